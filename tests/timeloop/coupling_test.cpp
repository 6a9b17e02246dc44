#include <string>
#include <vector>

#include "recording_module.h"
#include "timeloop/coupling.h"
#include "timeloop_fixture.h"

namespace {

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
      for (int k = 1; k <= 5; ++k) ps.UVEC(i, k) = 0.1 * k + 0.01 * i;
    }
    rm.density = {1.0, 0.9982, 1.0246};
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
      "SetFilePrefix(Advect_f90)",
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
      "RunString(1,0,1,DELETE; -all)",
      "FindComponents",
      "GetGfw",
      "ComponentName(1)", "WriteOutput",
      "ComponentName(2)", "WriteOutput",
      "ComponentName(3)", "WriteOutput",
      "ComponentName(4)", "WriteOutput",
      "ComponentName(5)", "WriteOutput",
      "InitialKestrim2Module(unmixed)",
      "AssignTime(0)",
      "AssignTimeStep(0)",
      "RunCells",
      "GetDensity",
      "SetErrorHandlerMode(2)",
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

TEST_F(CouplingTest, ExchangeSendsTheNodesAndReplacesTheConcentrations) {
  ASSERT_EQ(RunSetUp(), -1) << console;
  PrimaryStorage& ps = gPrimaryStorage;
  const arrays::Array2<double> sent = ps.UVEC;
  ps.RHONOD(1) = 1010.0;
  rm.density = {1.001, 1.002, 1.003};
  gRunParameters.ISTEP = 4;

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
  // the model's.
  EXPECT_DOUBLE_EQ(rm.last_pressure[1], 1.0 + 1.0 / 0.9982);
  EXPECT_DOUBLE_EQ(rm.last_density[0], 1.01);
  EXPECT_EQ(rm.last_concentration, std::vector<double>(sent.span().begin(), sent.span().end()));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_DOUBLE_EQ(ps.UVEC.span()[i], 2.0 * sent.span()[i]);
  }
  EXPECT_DOUBLE_EQ(ps.RHONOD(1), 1010.0);  // the model's density stays
  EXPECT_EQ(rm.log.back(), "Step 4: reacting the cells over 60 s to time 60 s");

  // The module's clock counts every exchange; the next pressure uses the
  // densities taken back now.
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
      {"database", "LoadDatabase", {}, "The reaction module could not load the database"},
      {"script", "RunFile", {}, "The reaction module could not run the script \"advect.kri\""},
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

}  // namespace
