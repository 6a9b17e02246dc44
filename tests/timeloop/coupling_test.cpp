#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fem/fem_mesh.h"
#include "model/zone_data.h"
#include "recording_module.h"
#include "timeloop/coupling.h"
#include "timeloop/timeloop.h"
#include "timeloop_fixture.h"

namespace {

// Every line must stand whole in the text, in the given order.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines,
                        const std::string& what) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    at = text.find(line + "\n", at);
    EXPECT_NE(at, std::string::npos) << what << ": " << line << "\n" << text;
    if (at == std::string::npos) return;
  }
}

// The share of the water a cell was sent that it holds after a reaction
// that gave it `change` of each component (mass fractions of the water
// sent, columns 1 to 5): the charge has no mass.
double MassAfter(const std::function<double(int)>& change) {
  double gained = 0.0;
  for (int k : {1, 2, 3, 5}) gained += change(k);
  return 1.0 + gained;
}

// Three nodes, species H2O, H, O, Charge, Cl (the fake's components).
class CouplingTest : public TimeLoopTest {
 protected:
  void SetUp() override {
    TimeLoopTest::SetUp();
    SmallModel(3, 5, 0);
    const char* const names[] = {"H2O", "H", "O", "Charge", "Cl"};
    for (int k = 1; k <= 5; ++k) gInitialStorage.SPCNAM(k) = names[k - 1];
    PrimaryStorage& ps = gPrimaryStorage;
    // Pressure heads of 0, 10 m (at 1 kg/L, with the single-precision
    // gravity) and -20 m.
    const double pressure[] = {0.0, 9.8100004196167e4, -1.962e5};
    for (int i = 1; i <= 3; ++i) {
      ps.PVEC(i) = pressure[i - 1];
      ps.SW(i) = i == 3 ? 0.5 : 1.0;
      ps.RHONOD(i) = 1000.0;
      ps.RHOEOS(i) = 1000.0;
      for (int k = 1; k <= 5; ++k) ps.UVEC(i, k) = 0.1 * k + 0.01 * i;
    }
    rm.density = {1.0, 0.9982, 1.0246};
  }

  // A model of three nodes whose species are the fake's components, named
  // in `names`, with the energy species k (0: none) in a run of kind `me`.
  void SpeciesModel(const std::vector<std::string>& names, int energy, int me) {
    textio::close_all();
    ResetModules();
    OpenListing("test.lst", kListingUnit);
    SmallModel(3, static_cast<int>(names.size()), 0);
    for (std::size_t k = 1; k <= names.size(); ++k) gInitialStorage.SPCNAM(k) = names[k - 1];
    gRunParameters.ME = me;
    gRunParameters.KENRGY = energy;
    PrimaryStorage& ps = gPrimaryStorage;
    for (int i = 1; i <= 3; ++i) {
      ps.RHONOD(i) = 1000.0;
      ps.RHOEOS(i) = 1000.0;
      ps.SW(i) = 1.0;
      for (std::size_t k = 1; k <= names.size(); ++k) ps.UVEC(i, k) = 0.1 * k + 0.01 * i;
    }
  }

  // Data set 20 holds species 5 (Cl) at node 2.
  static void HoldClAtNode2() {
    PrimaryStorage& ps = gPrimaryStorage;
    gInitialStorage.NUBCK(5) = 1;
    ps.UBCNodes.allocate(5);
    ps.UBCNodes(5).allocate(1);
    ps.UBCNodes(5)(1) = SpecifiedUNode{2, 0.52};
  }

  // Runs the set-up; returns the exit status (-1: it returned).
  int RunSetUp() {
    int status = 0;
    console = CaptureConsole([&] { coupling.SetUp(); }, status);
    return status;
  }

  RecordingModule rm;
  ModuleCoupling coupling{rm};
  std::string console;
};

TEST_F(CouplingTest, SetUpCallsTheModuleInOrderAndTakesItsDensities) {
  ASSERT_EQ(RunSetUp(), -1) << console;
  const std::vector<std::string> expected = {
      "NewModule(3,3)",
      "EnableErrors(1)",
      "SetErrorHandlerMode(0)",
      "SetComponentH2O(1)",
      "AssignRebalanceFraction(0.5)",
      "EnableRebalanceByCell(1)",
      "EnableDensityVolume(0)",
      "EnableUZSolidsPartition(0)",
      "SetFilePrefix(Advect_f90.new)",
      "OpenFiles",
      "SetUnitsSolution(3)",
      "SetUnitsPPassemblage(1)",
      "SetUnitsExchange(1)",
      "SetUnitsSurface(1)",
      "SetUnitsGasPhase(1)",
      "SetUnitsSSassemblage(1)",
      "SetUnitsKinetics(1)",
      "SetRepresentativeVolume(1)",
      "SetPorosity(0.25)",
      "SetSaturation",
      "SetTemperature(20)",
      "SetDensity",
      "SetPressure",
      "SetPrintChemistryMask(0)",
      "EnableChemistryPrint(0,1,0)",
      "LoadDatabase(kestrim.dat)",
      "RunFile(1,1,1,advect.kri)",
      "WarnUntakenDefinitions(1,-1,1,-1,-1,-1,1)",
      "RunString(1,0,1,DELETE; -all)",
      "FindComponents",
      "GetGfw",
      "ComponentName(1)", "WriteOutput",
      "ComponentName(2)", "WriteOutput",
      "ComponentName(3)", "WriteOutput",
      "ComponentName(4)", "WriteOutput",
      "ComponentName(5)", "WriteOutput",
      "EnableErrors(0)", "InitialConcentrations(1)", "EnableErrors(1)",
      "EnableErrors(0)", "InitialConcentrations(2)", "EnableErrors(1)",
      "InitialKestrim2Module(unmixed)",
      "SetTemperature(20)",
      "AssignTime(0)",
      "AssignTimeStep(0)",
      "GetConcentrations",
      "RunCells",
      "GetConcentrations",
      "GetDensity",
  };
  EXPECT_EQ(rm.calls, expected);

  // Solution 1 and kinetics 1 in every cell, nothing else.
  std::vector<int> ic1(21, -1);
  for (int i = 0; i < 3; ++i) ic1[i] = ic1[18 + i] = 1;
  EXPECT_EQ(rm.ic1, ic1);
  // 1 atm at zero pressure, 2 atm at 10 m of head, 1 atm under suction.
  EXPECT_EQ(rm.last_pressure, (std::vector<double>{1.0, 2.0, 1.0}));
  EXPECT_EQ(rm.last_saturation, (std::vector<double>{1.0, 1.0, 0.5}));
  EXPECT_EQ(rm.last_density, (std::vector<double>{1.0, 1.0, 1.0}));
  // RHONOD from the module's densities.
  EXPECT_DOUBLE_EQ(gPrimaryStorage.RHONOD(2), 998.2);
  EXPECT_DOUBLE_EQ(gPrimaryStorage.RHONOD(3), 1024.6);
  EXPECT_EQ(coupling.RMTIME(), 0.0);
  // Each component on the console and in the module's output file.
  EXPECT_NE(console.find(" Cl" + std::string(98, ' ')), std::string::npos) << console;
  ASSERT_EQ(rm.output.size(), 5u);
  EXPECT_EQ(rm.output[4], "Transported component 5: Cl, gram formula weight 35.45");
}

// The set-up's reaction of the cells given the script's water and
// reactants (an exchanger at the nodes' temperature): what it changed in a
// cell's water joins the node's water of the initial conditions, so that no
// element is made or lost when the first exchange sends the node's water;
// the set-up makes the initial state, and the water keeps its mass (no
// water is booked); a held node (the chloride of node 2) and a dry one
// (node 3) keep theirs, and the budgets' reaction line waits for the first
// exchange.
TEST_F(CouplingTest, TheSetUpsReactionJoinsTheNodesWater) {
  PrimaryStorage& ps = gPrimaryStorage;
  HoldClAtNode2();
  ps.SW(3) = 1e-7;
  rm.given.assign(15, 0.5);
  rm.set_up_change.resize(15);
  for (std::size_t i = 0; i < 15; ++i) rm.set_up_change[i] = 1e-3 * static_cast<double>(i + 1);
  const arrays::Array2<double> initial = ps.UVEC;
  ASSERT_EQ(RunSetUp(), -1) << console;
  for (int i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 5; ++k) {
      const double change = rm.set_up_change[static_cast<std::size_t>(i - 1 + 3 * (k - 1))];
      EXPECT_DOUBLE_EQ(ps.UVEC(i, k), initial(i, k) + (i == 1 ? change : 0.0)) << i << " " << k;
    }
  }
  EXPECT_TRUE(coupling.ReactedWater().empty());
  EXPECT_EQ(coupling.Transported(), nullptr);
}

// A node whose water data set 20 holds (here the chloride of node 2) is
// sent no water, and a dry node (node 3, below the module's 1e-6) is not
// reacted: both keep the transport's values, which the coupling keeps for
// the budgets; node 1 takes the reacted values (the fake doubles them) in
// its water with the mass they add.
TEST_F(CouplingTest, HeldAndDryNodesKeepTheTransportsValues) {
  PrimaryStorage& ps = gPrimaryStorage;
  HoldClAtNode2();
  ps.SW(3) = 1e-7;
  ASSERT_EQ(RunSetUp(), -1) << console;
  EXPECT_NE(Listing().find("Data set 20 holds the water of node(s) 2: the reaction module does "
                           "not react them"),
            std::string::npos);
  EXPECT_EQ(coupling.Transported(), nullptr);
  const arrays::Array2<double> sent = ps.UVEC;
  coupling.Exchange(60.0);
  EXPECT_EQ(rm.last_saturation, (std::vector<double>{1.0, 0.0, 1e-7}));
  const double mass = MassAfter([&](int k) { return sent(1, k); });
  for (int k = 1; k <= 5; ++k) {
    EXPECT_DOUBLE_EQ(ps.UVEC(1, k), 2.0 * sent(1, k) / mass) << k;
    EXPECT_EQ(ps.UVEC(2, k), sent(2, k)) << k;
    EXPECT_EQ(ps.UVEC(3, k), sent(3, k)) << k;
  }
  EXPECT_EQ(coupling.ReactedWater()[1], 0.0);
  EXPECT_EQ(coupling.ReactedWater()[2], 0.0);
  ASSERT_NE(coupling.Transported(), nullptr);
  EXPECT_TRUE(std::equal(sent.span().begin(), sent.span().end(),
                         coupling.Transported()->span().begin()));
}

// A sorbing species (Cl here, linear, Kd 0.1 m3/kg) keeps in the water its
// share of what the cell reacted: the water, which took the mass the
// reaction added, and the sorbed phase together gain what the cell
// reacted; the others take the module's values in that water, and a held
// node keeps the transport's.
TEST_F(CouplingTest, ASorbingSpeciesSharesTheReactedChangeWithTheSorbedPhase) {
  PrimaryStorage& ps = gPrimaryStorage;
  HoldClAtNode2();
  femtest::SetUpNodeZones();
  gInitialStorage.ADSMOD.fill(FixedText<10>("NONE"));
  gInitialStorage.ADSMOD(5) = "LINEAR";
  gRunParameters.RHOW0 = 1000.0;
  gRunParameters.NPBC = 1;  // an outlet: the nodes' water can take what the cells dissolve
  for (int i = 1; i <= 3; ++i) {
    gTervaZoneModule.NodeZone(i) = {0.25, 0.0, 0.0, 2650.0};  // POR, COMPMA, SOP, RHOS
    gTervaZoneModule.ProdSorpZone(i).CHI1(5) = 1e-4;
    ps.RHOEOS(i) = 1000.0;
  }
  ASSERT_EQ(RunSetUp(), -1) << console;
  // The water the time loop holds: saturations 1, 1 and 0.5.
  NodeWater water;
  for (int i = 1; i <= 3; ++i) {
    const double S = ps.SW(i);
    water.nodes.push_back({S, 0.25 * S, 0.0, 1000.0});
  }
  coupling.ShareWater(&water);
  const arrays::Array2<double> sent = ps.UVEC;
  coupling.Exchange(60.0);  // the fake doubles every value
  coupling.ShareWater(nullptr);
  const double solid = 0.75 * 2650.0 * 1e-4 * 1000.0;  // (1 - n) rhos Kd
  for (int i : {1, 3}) {
    const double mass = MassAfter([&](int k) { return sent(i, k); });
    for (int k = 1; k <= 4; ++k) {
      EXPECT_DOUBLE_EQ(ps.UVEC(i, k), 2.0 * sent(i, k) / mass) << i << " " << k;
    }
    // The water the node held (0.25 S of the node at 1000 kg/m3), and with
    // what the reaction gave it.
    const double held = 250.0 * ps.SW(i), after = held * mass;
    const double expected = (held * 2.0 * sent(i, 5) + solid * sent(i, 5)) / (after + solid);
    EXPECT_NEAR(ps.UVEC(i, 5), expected, 1e-14) << i;
  }
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(ps.UVEC(2, k), sent(2, k)) << k;
}

// Where the transport left an element below 0 (the chloride of node 1),
// the node keeps that part out of its cell with the charge, hydrogen and
// oxygen its carrier brings (here one of charge -1 and three oxygens, as
// ClO3- would), so that the cell reacts a water it could hold, and adds it
// back to what the cell gives: the carried part keeps its mass and charge.
TEST_F(CouplingTest, APartBelowZeroIsCarriedWithItsChargeHydrogenAndOxygen) {
  PrimaryStorage& ps = gPrimaryStorage;
  rm.carriers = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1.0, 0.0, 3.0};
  ASSERT_EQ(RunSetUp(), -1) << console;
  ps.UVEC(1, 5) = -1e-3;
  const arrays::Array2<double> transported = ps.UVEC;
  coupling.Exchange(60.0);
  // Mass fractions of the part carried: the chloride, its charge (gfw 1)
  // and its oxygen (gfw 16).
  const double moles = -1e-3 / 35.45;
  arrays::Array2<double> carried(3, 5, 0.0);
  carried(1, 5) = -1e-3;
  carried(1, 4) = moles * -1.0 * 1.0;
  carried(1, 3) = moles * 3.0 * 16.0;
  for (int i = 1; i <= 3; ++i) {
    const auto sent = [&](int k) { return transported(i, k) - carried(i, k); };
    for (int k = 1; k <= 5; ++k) {
      EXPECT_DOUBLE_EQ(rm.last_concentration[static_cast<std::size_t>(i - 1 + 3 * (k - 1))],
                       sent(k))
          << i << " " << k;
    }
    // The fake doubles what it was sent; the node takes the water that adds.
    const double mass = MassAfter(sent);
    for (int k = 1; k <= 5; ++k) {
      EXPECT_DOUBLE_EQ(ps.UVEC(i, k), (2.0 * sent(k) + carried(i, k)) / mass) << i << " " << k;
    }
  }
  ASSERT_NE(coupling.Deficit(), nullptr);
  EXPECT_EQ((*coupling.Deficit())(1, 5), 1e-3);
  EXPECT_EQ((*coupling.Deficit())(2, 5), 0.0);
}

TEST_F(CouplingTest, AScriptWithAnExchangerGivesEveryCellExchangeOne) {
  rm.exchange_species = 5;  // X-, NaX, KX, MgX2, CaX2
  rm.status["InitialKestrim2Module"] = -7;
  EXPECT_EQ(RunSetUp(), 1);
  // Solution 1, exchange 1 and kinetics 1 in every cell, and the failure
  // names them.
  std::vector<int> ic1(21, -1);
  for (int i = 0; i < 3; ++i) ic1[i] = ic1[6 + i] = ic1[18 + i] = 1;
  EXPECT_EQ(rm.ic1, ic1);
  const std::string listing = Listing();
  EXPECT_NE(listing.find("could not give every cell solution 1, exchange 1 and kinetics 1"),
            std::string::npos)
      << listing;
}

TEST_F(CouplingTest, ExchangeSendsTheNodesAndReplacesTheConcentrations) {
  ASSERT_EQ(RunSetUp(), -1) << console;
  PrimaryStorage& ps = gPrimaryStorage;
  const arrays::Array2<double> sent = ps.UVEC;
  ps.RHONOD(1) = 1010.0;
  ps.RHOEOS(1) = 1020.0;  // the water the transport left at node 1
  rm.density = {1.001, 1.002, 1.003};
  gRunParameters.ISTEP = 4;
  gRunParameters.TIME = 60.0;  // the time loop has advanced the model's time

  std::size_t from = rm.calls.size();
  coupling.Exchange(60.0);
  const std::vector<std::string> expected = {
      "EnableSelectedOutput(0)", "SetRepresentativeVolume(1)", "SetPorosity(0.25)",
      "SetSaturation",           "SetTemperature(20)",         "SetPressure",
      "SetDensity",              "SetConcentrations(3x5)",     "AssignTimeStep(60)",
      "AssignTime(60)",          "WriteLog",                   "WriteScreen",
      "RunCells",                "GetConcentrations",          "GetDensity",
  };
  EXPECT_EQ(rm.CallsFrom(from), expected);
  // The pressure uses the densities of the set-up run; the density sent is
  // that of the water the node stores (under transient flow the law's at
  // the transport's last iterate), not that of the coefficients.
  EXPECT_DOUBLE_EQ(rm.last_pressure[1], 1.0 + 1.0 / 0.9982);
  EXPECT_DOUBLE_EQ(rm.last_density[0], 1.02);
  EXPECT_EQ(rm.last_concentration, std::vector<double>(sent.span().begin(), sent.span().end()));
  for (int i = 1; i <= 3; ++i) {
    const double mass = MassAfter([&](int k) { return sent(i, k); });
    for (int k = 1; k <= 5; ++k) EXPECT_DOUBLE_EQ(ps.UVEC(i, k), 2.0 * sent(i, k) / mass);
  }
  EXPECT_DOUBLE_EQ(ps.RHONOD(1), 1010.0);  // the model's density stays
  EXPECT_EQ(rm.log.back(), "Step 4: reacting the cells over 60 s to time 60 s");

  // The module's clock is the model's time at the end of each step; the
  // next pressure uses the densities taken back now.
  gRunParameters.TIME = 90.0;
  from = rm.calls.size();
  coupling.Exchange(30.0);
  EXPECT_EQ(coupling.RMTIME(), 90.0);
  EXPECT_EQ(rm.CallsFrom(from)[8], "AssignTimeStep(30)");
  EXPECT_EQ(rm.CallsFrom(from)[9], "AssignTime(90)");
  EXPECT_DOUBLE_EQ(rm.last_pressure[1], 1.0 + 1.0 / 1.002);

  coupling.Close();
  EXPECT_EQ(rm.calls.back(), "CloseOutputFiles");
}

TEST_F(CouplingTest, SetUpFailuresEndTheRunWithTheirMessage) {
  const struct {
    const char* name;
    std::string failing;  // the routine that fails, or "" for the species
    std::vector<std::string> components;
    std::string message;
  } cases[] = {
      {"no module", "NewModule", {}, "The reaction module could not be created for 3 cells"},
      // The test's folder holds no database: the message says so.
      {"database", "LoadDatabase", {},
       "The reaction module could not load the database \"kestrim.dat\", which is not in the "
       "run's folder "},
      {"script", "RunFile", {}, "it could not be run (reaction script \"advect.kri\": 0 error(s)"},
      {"initial conditions", "InitialKestrim2Module", {}, "solution 1 and kinetics 1"},
      {"count", "", {"H2O", "H", "O", "Charge"},
       "Species do not match the components of the reaction module: expected 4 species, in "
       "this order: H2O, H, O, Charge; the model has 5: H2O, H, O, Charge, Cl"},
      {"names", "", {"H2O", "H", "O", "Charge", "Na"},
       "expected 5 species, in this order: H2O, H, O, Charge, Na;"},
  };
  for (const auto& c : cases) {
    RecordingModule module;
    if (!c.failing.empty()) module.status[c.failing] = c.failing == "NewModule" ? -1 : -7;
    if (!c.components.empty()) module.components = c.components;
    module.density = rm.density;
    ModuleCoupling failing(module);
    int status = 0;
    CaptureConsole([&] { failing.SetUp(); }, status);
    EXPECT_EQ(status, 1) << c.name;
    const std::string listing = Listing();
    EXPECT_NE(listing.find("     Data Set TER\n"), std::string::npos) << c.name;
    EXPECT_NE(listing.find(c.message), std::string::npos) << c.name << "\n" << listing;
    // Nothing reacts after a failed set-up.
    EXPECT_EQ(std::count(module.calls.begin(), module.calls.end(), "RunCells"), 0) << c.name;
    failing.Close();
    const bool opened = c.failing != "NewModule";
    EXPECT_EQ(module.calls.back() == "CloseOutputFiles", opened) << c.name;
    OpenListing("test.lst", kListingUnit);
  }
}

// The script's errors and warnings at set-up: counted on the console and in
// the listing, their first lines in the listing only (the module shows them
// on the console as they come); warnings let the run go on, errors end it.
TEST_F(CouplingTest, SetUpReportsTheScriptsErrorsAndWarnings) {
  std::string six;
  for (int i = 1; i <= 6; ++i) six += "WARNING: Could not find element in database, X" +
                                      std::to_string(i) + ".\n\tConcentration is set to zero.\n";
  const struct {
    const char* name;
    int run_status;
    std::string errors, warnings;
    int exit_status;  // -1: the set-up returns
    std::vector<std::string> lines;  // in the listing, in order; the first also on the console
    std::string message;             // of the error report ("" none)
  } cases[] = {
      {"clean", 0, "", "", -1, {" Reaction script \"advect.kri\": 0 error(s), 0 warning(s)"}, ""},
      {"misspelt keyword", 0, "",
       "WARNING: Could not find element in database, EQUILIBRIUM_PHASSES.\n"
       "\tConcentration is set to zero.\n",
       -1,
       {" Reaction script \"advect.kri\": 0 error(s), 1 warning(s)",
        "    WARNING: Could not find element in database, EQUILIBRIUM_PHASSES."},
       ""},
      {"many warnings", 0, "", six, -1,
       {" Reaction script \"advect.kri\": 0 error(s), 6 warning(s)",
        "    WARNING: Could not find element in database, X1.",
        "    WARNING: Could not find element in database, X5.",
        "    ... 1 more in Advect_f90.chem.txt"},
       ""},
      // Every instance that read the script repeats its errors: each counts once.
      {"error", -7,
       "ERROR: Phase not found in database, Calcit.\nERROR: Phase not found in database, Calcit.\n"
       "ERROR: KestrimRM failed.\nERROR: KestrimRM::RunFile\n",
       "", 1,
       {" Reaction script \"advect.kri\": 1 error(s), 0 warning(s)",
        "    ERROR: Phase not found in database, Calcit."},
       "Phase not found in database, Calcit. (reaction script \"advect.kri\": 1 error(s), "
       "module status -7)"},
  };
  for (const auto& c : cases) {
    RecordingModule module;
    module.density = rm.density;
    module.error_text = c.errors;
    module.warning_text = c.warnings;
    if (c.run_status < 0) module.status["RunFile"] = c.run_status;
    ModuleCoupling coupling(module);
    int status = 0;
    const std::string out = CaptureConsole([&] { coupling.SetUp(); }, status);
    EXPECT_EQ(status, c.exit_status) << c.name << "\n" << out;
    const std::string listing = Listing();
    ExpectLinesInOrder(listing, c.lines, c.name);
    ExpectLinesInOrder(out, {c.lines.front()}, c.name);
    for (std::size_t i = 1; i < c.lines.size(); ++i) {
      EXPECT_EQ(out.find(c.lines[i]), std::string::npos) << c.name << ": " << c.lines[i];
    }
    if (!c.message.empty()) {
      EXPECT_NE(listing.find("     Data Set TER\n"), std::string::npos) << c.name;
      EXPECT_NE(listing.find("     " + c.message + "\n"), std::string::npos)
          << c.name << "\n" << listing;
      EXPECT_EQ(std::count(module.calls.begin(), module.calls.end(), "RunCells"), 0) << c.name;
    }
    coupling.Close();
    OpenListing("test.lst", kListingUnit);
  }
}

// Solutions 1 and 2 of the script are listed in the module's components
// before the species are checked, so that a model whose species are not yet
// the components shows them before the species error; a model with a sea
// boundary lists solution 2 as its sea water instead.
TEST_F(CouplingTest, ListsTheScriptsWatersBeforeTheSpeciesCheck) {
  const std::vector<std::string> components = {"H2O", "H", "O", "Charge", "Ca", "Cl"};
  const struct {
    const char* name;
    bool sea;
    std::vector<std::string> lines;  // in the listing, in order
  } cases[] = {
      {"no sea boundary", false,
       {" Solution 1 of \"advect.kri\", as mass fractions of the components:",
        "    H2O         9.600000000000000E-01", "    Cl          1.950000000000000E-02",
        " Solution 2 of \"advect.kri\", as mass fractions of the components:",
        "    Ca          5.000000000000000E-05", "    Cl          1.400000000000000E-04",
        "     Species do not match the components of the reaction module: expected 6 species, "
        "in this order: H2O, H, O, Charge, Ca, Cl; the model has 5: H2O, H, O, Charge, Cl"}},
      {"sea boundary", true,
       {" Solution 1 of \"advect.kri\", as mass fractions of the components:",
        "    Cl          1.950000000000000E-02",
        "     Species do not match the components of the reaction module: expected 6 species, "
        "in this order: H2O, H, O, Charge, Ca, Cl; the model has 5: H2O, H, O, Charge, Cl"}},
  };
  for (const auto& c : cases) {
    gRunParameters.KPBCTV = c.sea ? -1 : 1;
    RecordingModule module;
    module.density = rm.density;
    module.components = components;
    module.gfw.assign(components.size(), 1.0);
    module.solutions[1] = {0.96, 2e-6, 9e-5, 0.0, 4e-4, 0.0195};
    module.solutions[2] = {0.9998, 1e-7, 1e-6, 0.0, 5e-5, 1.4e-4};
    ModuleCoupling coupling(module);
    int status = 0;
    CaptureConsole([&] { coupling.SetUp(); }, status);
    EXPECT_EQ(status, 1) << c.name;
    const std::string listing = Listing();
    ExpectLinesInOrder(listing, c.lines, c.name);
    EXPECT_EQ(listing.find("Solution 2 of") == std::string::npos, c.sea) << c.name;
    coupling.Close();
    OpenListing("test.lst", kListingUnit);
  }
}

// A sea boundary takes the script's solution 2 in every species; without it
// the fixed table, listed by species, and only for the ten species it fits.
// Above the sea either way water without solutes enters a seepage face.
TEST_F(CouplingTest, SeaWaterFromSolutionTwoOrTheFixedTable) {
  const std::vector<std::string> ten = {"H2O", "H", "O", "Charge", "Al", "B",
                                        "C", "Ca", "Cl", "Mar"};
  const std::vector<double> sea2 = {0.96, 2e-6, 9e-5, 1e-22, 0.0, 0.0, 0.0, 4e-4, 0.0195, 0.011};
  const struct {
    const char* name;
    std::vector<std::string> species;
    bool solution2;
    int exit_status;
    std::vector<std::string> lines;
  } cases[] = {
      {"solution 2", ten, true, -1,
       {" Sea boundary: nodes under the sea take solution 2 of \"advect.kri\", as mass "
        "fractions of the species:",
        "    H2O         9.600000000000000E-01", "    Cl          1.950000000000000E-02",
        "    Mar         1.100000000000000E-02"}},
      {"table", ten, false, -1,
       {" Sea boundary: \"advect.kri\" defines no solution 2; nodes under the sea take the "
        "fixed sea water:",
        "    H2O         9.959999918937683E-01", "    Charge     -1.791199973717392E-13",
        "    Cl          0.000000000000000E+00", "    Mar         3.500000000000000E-02"}},
      {"no table for these species", {"H2O", "H", "O", "Charge", "Cl", "Na"}, false, 1,
       {"     Error: define the sea water as SOLUTION 2 in \"advect.kri\": the sea boundary's "
        "fixed sea-water table fits only ten species, H2O, H, O, Charge and six elements, the "
        "tenth the sea salt (the model has 6: H2O, H, O, Charge, Cl, Na)"}},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    OpenListing("test.lst", kListingUnit);
    SmallModel(3, static_cast<int>(c.species.size()), 1);
    for (std::size_t k = 1; k <= c.species.size(); ++k) {
      gInitialStorage.SPCNAM(k) = c.species[k - 1];
    }
    gPrimaryStorage.PBCNodes(1).node = -3;
    gRunParameters.KPBCTV = -1;
    gRunParameters.TIDE(7) = 0.035;
    RecordingModule module;
    module.density = rm.density;
    module.components = c.species;
    module.gfw.assign(c.species.size(), 1.0);
    if (c.solution2) module.solutions[2] = sea2;
    ModuleCoupling coupling(module);
    int status = 0;
    const std::string out = CaptureConsole([&] { coupling.SetUp(); }, status);
    EXPECT_EQ(status, c.exit_status) << c.name << "\n" << out;
    const std::string listing = Listing();
    ExpectLinesInOrder(listing, c.lines, c.name);
    if (c.exit_status == -1) {
      EXPECT_NE(out.find(c.lines[0]), std::string::npos) << c.name;
    }
    // The boundary update gives the sea nodes what was listed.
    const RunParameters& rp = gRunParameters;
    arrays::Array1<double> pbcfacn(1, 0.0);
    const arrays::Array1<double> pold(3, 1.0);
    const auto& inflow = gPrimaryStorage.PBCNodes(1).UBC;
    if (c.solution2) {
      ASSERT_EQ(rp.SEAWAT.size(), sea2.size());
      SEEPBC(-1, 1, 1.0, pold, pbcfacn, 10.0);
      for (std::size_t k = 1; k <= sea2.size(); ++k) EXPECT_EQ(inflow(k), sea2[k - 1]) << k;
    } else {
      EXPECT_EQ(rp.SEAWAT.size(), 0u) << c.name;
    }
    // Above the sea, the seepage face lets in water without solutes.
    if (c.exit_status == -1) {
      SEEPBC(-1, 1, 1.0, pold, pbcfacn, -10.0);
      for (std::size_t k = 1; k <= c.species.size(); ++k)
        EXPECT_EQ(inflow(k), k == 1 ? 1.0 : 0.0) << c.name << " " << k;
    }
    coupling.Close();
  }
}

// A failure of the module in a time step ends the run through the error
// report: the step, the node of the failing cell (and how the module's
// count of its cells from 0 relates to it) and the module's message.
TEST_F(CouplingTest, AFailureInAStepNamesTheStepAndTheNode) {
  ASSERT_EQ(RunSetUp(), -1) << console;
  rm.status["RunCells"] = -7;
  rm.error_text =
      "ERROR: Chemistry cell 6, grid cell(s) 6, failed:\nERROR: Kinetics integration failed.\n"
      "ERROR: KestrimRM failed.\n";
  gRunParameters.ISTEP = 4;
  int status = 0;
  CaptureConsole([&] { coupling.Exchange(60.0); }, status);
  EXPECT_EQ(status, 1);
  const std::string listing = Listing();
  for (const std::string line :
       {"     Data Set TER", "     Reaction module failed in time step 4, node 7 (the module's "
                            "grid cell 6: it counts its cells from 0) (RM_RunCells, status -7):",
        "     ERROR: Chemistry cell 6, grid cell(s) 6, failed:",
        "     ERROR: Kinetics integration failed.", "     Abnormal Model Termination"}) {
    EXPECT_NE(listing.find(line + "\n"), std::string::npos) << line << "\n" << listing;
  }
  // Nothing is taken back from a failed run.
  EXPECT_EQ(rm.calls.back(), "RunCells");
}

// An energy species after the components: the module takes only the
// components' columns, and its cells react at the nodes' temperatures, at
// the set-up (also once they hold the script's solutions) and every step.
TEST_F(CouplingTest, AnEnergySpeciesAfterTheComponentsGivesTheCellsTheirTemperatures) {
  SpeciesModel({"H2O", "H", "O", "Charge", "Cl", "Temperature"}, 6, 0);
  PrimaryStorage& ps = gPrimaryStorage;
  const std::vector<double> temperatures{12.5, 35.0, -2.0};  // below 0 C is no mass fraction
  for (int i = 1; i <= 3; ++i) ps.UVEC(i, 6) = temperatures[static_cast<std::size_t>(i - 1)];
  ASSERT_EQ(RunSetUp(), -1) << console << Listing();
  EXPECT_EQ(std::count(rm.calls.begin(), rm.calls.end(), "SetTemperature(?)"), 2);
  const auto given = std::find(rm.calls.begin(), rm.calls.end(), "InitialKestrim2Module(unmixed)");
  ASSERT_NE(given, rm.calls.end());
  EXPECT_EQ(*(given + 1), "SetTemperature(?)");
  EXPECT_EQ(rm.last_temperature, temperatures);

  ps.UVEC(1, 6) = 15.0;  // the step's heat transport
  const arrays::Array2<double> sent = ps.UVEC;
  const std::size_t from = rm.calls.size();
  gRunParameters.TIME = 60.0;
  coupling.Exchange(60.0);
  EXPECT_EQ(rm.CallsFrom(from)[4], "SetTemperature(?)");
  EXPECT_EQ(rm.CallsFrom(from)[7], "SetConcentrations(3x5)");
  EXPECT_EQ(rm.CallsFrom(from)[13], "GetConcentrations");
  EXPECT_EQ(rm.last_temperature, (std::vector<double>{15.0, 35.0, -2.0}));
  EXPECT_EQ(rm.last_concentration,
            std::vector<double>(sent.span().begin(), sent.span().begin() + 15));
  for (int i = 1; i <= 3; ++i) {
    const double mass = MassAfter([&](int k) { return sent(i, k); });
    for (int k = 1; k <= 5; ++k) EXPECT_DOUBLE_EQ(ps.UVEC(i, k), 2.0 * sent(i, k) / mass);
    EXPECT_EQ(ps.UVEC(i, 6), sent(i, 6)) << "the temperature is the simulator's";
  }
}

TEST_F(CouplingTest, AMisplacedEnergySpeciesIsAnInputError) {
  const struct {
    const char* name;
    std::vector<std::string> species;
    int energy, me;
    std::string code, message;
  } cases[] = {
      {"energy first", {"Temperature", "H2O", "H", "O", "Charge", "Cl"}, 1, 0, " 3B",
       "Error: the energy species is species 1 of 6 in data set 3B; it must be the last, "
       "species 6, after the components of the reaction module (H2O, H, O, Charge, Cl)"},
      {"solutes only", {"H2O", "H", "O", "Charge", "Cl", "ENERGY"}, 0, -1, " 3B",
       "Error: species 6 \"ENERGY\" is a solute: data set 2A asks for solute transport only; "
       "to transport heat write 'TERVA SOLUTE ENERGY TRANSPORT'"},
      {"a component missing", {"H2O", "H", "O", "Charge", "Temperature"}, 5, 0, "TER",
       "Species do not match the components of the reaction module: expected 5 species, in "
       "this order: H2O, H, O, Charge, Cl; the model has 4: H2O, H, O, Charge, then the "
       "energy species"},
  };
  for (const auto& c : cases) {
    SpeciesModel(c.species, c.energy, c.me);
    RecordingModule module;
    module.density = rm.density;
    ModuleCoupling moduleCoupling(module);
    int status = 0;
    CaptureConsole([&] { moduleCoupling.SetUp(); }, status);
    EXPECT_EQ(status, 1) << c.name;
    const std::string listing = Listing();
    EXPECT_NE(listing.find("     Data Set " + c.code + "\n"), std::string::npos) << c.name;
    EXPECT_NE(listing.find(c.message), std::string::npos) << c.name << "\n" << listing;
    moduleCoupling.Close();
  }
}

// Heat alone has no water to react: the module is not set up.
TEST_F(CouplingTest, EnergyTransportAloneHasNoChemistry) {
  SpeciesModel({"Temperature"}, 1, +1);
  ASSERT_EQ(RunSetUp(), -1) << console;
  EXPECT_EQ(rm.calls, std::vector<std::string>{});
  EXPECT_NE(console.find(" Energy transport alone: no chemistry, the reaction module is not used"),
            std::string::npos)
      << console;
  EXPECT_NE(Listing().find("Energy transport alone"), std::string::npos);
  EXPECT_EQ(gPrimaryStorage.RHONOD(2), 1000.0);
  coupling.Exchange(10.0);
  EXPECT_FALSE(coupling.HasCells());
  EXPECT_EQ(coupling.Close(), "");
  EXPECT_EQ(rm.calls, std::vector<std::string>{});
}

}  // namespace
