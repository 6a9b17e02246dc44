#include <string>
#include <vector>

#include "input/zones.h"
#include "output/output_fixture.h"

namespace {

// The solute's rate of change with the mass of fluid in the budget model of
// BudgetTest: U (1.01, 1.02) times the fluid's storage of each node.
constexpr double kFluidMassChange = 1.01 * 0.6886 + 1.02 * 0.8286;

// Two nodes, one species, one zone per node; every term of the budgets has
// a value that is easy to follow by hand (see the expected records).
class BudgetTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    MakeBudgetModel(2, 1);
  }

  void MakeBudgetModel(int nn, int nspec) {
    MakeModel(nn, 1, nspec, 3);
    RunParameters& rp = gRunParameters;
    rp.ISTEP = 1;
    rp.DTPREVP = rp.DTPREVU = rp.DTPREVU1 = 10.0;
    rp.RHOW0 = 1000.0;
    rp.CW = 4182.0;
    rp.NSOP = 1;
    InitialStorage& ini = gInitialStorage;
    ini.DRWDU.fill(700.0);
    ini.UBCFAC.fill(10.0);
    PrimaryStorage& p = gPrimaryStorage;
    for (int i = 1; i <= nn; ++i) {
      p.VOLNOD(i) = 2.0;
      p.RHOEOS(i) = 1000.0;
      p.POLD(i) = p.PVEC(i) - 10.0;
      for (int k = 1; k <= nspec; ++k) {
        p.UM1(i, k) = k;
        p.UM2(i, k) = k - 0.01;
        p.UINFLW(i, k) = 2.0;
      }
    }
    p.UITR = p.UVEC;
    p.CS2.allocate(nn);
    p.CS3.allocate(nn);
    p.QSNODE.allocate(3);
    p.USNODE.allocate(2, nspec);
    p.PBFLOW.allocate(4);
    PBCFACN.allocate(1, 0.01);
    TervaZoneModule::Data& z = gTervaZoneModule;
    z.NodeZone.allocate(nn);
    z.NodeZoneNo.allocate(nn);
    z.ProdSorpZone.allocate(nn);
    for (int i = 1; i <= nn; ++i) {
      z.NodeZoneNo(i) = i;
      z.NodeZone(i) = NodeZoneRecord{0.25, 0.0, 1.0e-4, 2600.0};
      ProdSorpRecord& r = z.ProdSorpZone(i);
      for (auto* a : {&r.PRODF0, &r.PRODS0, &r.PRODF1, &r.PRODS1, &r.CHI1, &r.CHI2}) {
        a->allocate(nspec);
      }
      r.PRODF1.fill(1.0e-3);
      r.PRODF0.fill(2.0e-3);
      r.PRODS0.fill(1.0e-4);
    }
  }

  // Fluid sources at both nodes, a specified pressure at node 2 and a
  // specified U at node 1; species 1 sorbs linearly.
  void AddSourcesAndBoundaries() {
    RunParameters& rp = gRunParameters;
    PrimaryStorage& p = gPrimaryStorage;
    rp.NSOP = 3;
    p.QSNODE(1) = 1;
    p.QSNODE(2) = 2;
    p.QNODE(1) = 0.5;
    p.QNODE(2) = -0.2;
    p.QUSRC(1, 1) = 0.3;
    rp.NPBC = 1;
    p.PBCNodes.allocate(1);
    p.PBCNodes(1).node = 2;
    p.PBCNodes(1).PBC = 2100.0;
    p.PBCNodes(1).UBC.allocate(rp.NSPEC, 3.0);
    // The water entering there as the time loop hands it: the flow of the
    // pressure solved, 0.01 (2100 - 2000).
    p.PBFLOW(1) = 1.0;
    InitialStorage& ini = gInitialStorage;
    ini.NUBCK(1) = 1;
    p.UBCNodes.allocate(rp.NSPEC);
    p.UBCNodes(1).allocate(1);
    p.UBCNodes(1)(1) = SpecifiedUNode{1, 2.01};
    ini.ADSMOD(1) = "LINEAR";
    for (int i = 1; i <= rp.NN; ++i) gTervaZoneModule.ProdSorpZone(i).CHI1(1) = 1.0e-3;
  }

  void OpenBudgetFiles() {
    OpenFixed(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT");
    OpenFixed(kNodewiseFluidMassUnit, "NODEWISE_FLUID_MSSS.DAT");
    OpenFixed(kTotalSoluteMassUnit, "TOTAL_SOLUTE_MASS.DAT");
    OpenFixed(kNodewiseSoluteMassUnit, "NODEWISE_SOLUTE_MASS.DAT");
    OpenFixed(kBoundarySaltFluxUnit, "BOUNDARY_SALT_FLUX.DAT");
    OpenFixed(kBoundaryWaterFluxUnit, "BOUNDARY_WATER_FLUX.DAT");
  }

  // The budgets' input of a step of mode ML with the nodes' densities
  // RHOEOS, and the water held at the step's start and end where Hold gave
  // it.
  BudgetInput Input(int ML, int KTVSUM = 4, bool written = true) {
    const bool held = start_.Holds(gRunParameters.NN);
    return BudgetInput{.ML = ML,
                       .KTVSUM = KTVSUM,
                       .CW = gRunParameters.CW,
                       .PBCFACN = PBCFACN,
                       .density = gPrimaryStorage.RHOEOS,
                       .written = written,
                       .start = held ? &start_ : nullptr,
                       .end = held ? &end_ : nullptr};
  }

  // The water the nodes hold, saturated: at the step's start the pores'
  // 0.25 and the specific storage's 1e-4 POLD, at its end 1e-4 PVEC, of
  // density RHOEOS at the end; the values of species k at the start lie
  // dU[k - 1] below UITR, the density 700 dU below.
  void Hold(const std::vector<double>& dU) {
    const RunParameters& rp = gRunParameters;
    const PrimaryStorage& p = gPrimaryStorage;
    const std::size_t nn = static_cast<std::size_t>(rp.NN);
    start_.nodes.resize(nn);
    end_.nodes.resize(nn);
    start_.U.resize(nn * dU.size());
    end_.U.resize(nn * dU.size());
    for (int i = 1; i <= rp.NN; ++i) {
      const std::size_t at = static_cast<std::size_t>(i - 1);
      double change = 0.0;
      for (std::size_t k = 0; k < dU.size(); ++k) {
        end_.U[k * nn + at] = p.UITR(i, static_cast<int>(k) + 1);
        start_.U[k * nn + at] = end_.U[k * nn + at] - dU[k];
        change += 700.0 * dU[k];
      }
      end_.nodes[at] = {1.0, 0.25, 1.0e-4 * p.PVEC(i), p.RHOEOS(i)};
      start_.nodes[at] = {1.0, 0.25, 1.0e-4 * p.POLD(i), p.RHOEOS(i) - change};
    }
  }

  // Runs the budgets; returns the console text.
  std::string Run(int ML, int KTVSUM = 4) {
    return CaptureConsole([&] { MASBAL(Input(ML, KTVSUM)); });
  }

  arrays::Array1<double> PBCFACN;
  NodeWater start_, end_;
};

TEST_F(BudgetTest, FluidAndSoluteBudgetsOfAStep) {
  AddSourcesAndBoundaries();
  OpenBudgetFiles();
  Hold({0.01});
  Run(0);
  // Fluid: storage 0.2 per node from the pressure (1e-4 x 10 of water at
  // the end's density); from the concentration (700 x 0.01 / 10 per volume
  // of water held at the step's start, V 2) 0.35 in the pores' water and
  // 0.1386 and 0.2786 in the specific storage's (1e-4 POLD i of 990 and
  // 1990 Pa); sources +0.5 and -0.2; inflow 1.0 at the
  // specified pressure.  NET 1.3, ACT 0.5 (1.5172 + 0.5 + 0.2 + 1.0), ERR
  // (1.5172 - 1.3) 100 / ACT.
  EXPECT_EQ(Text(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT"),
            "     1" + textio::sformat("(11E15.7)", 0.4, 1.1172, 0.0, 0.0, 0.0, 0.0, 1.5172, 1.5,
                                       -0.2, 1.3, 21.72 / 1.6086) +
                "\n");
  EXPECT_EQ(Text(kNodewiseFluidMassUnit, "NODEWISE_FLUID_MSSS.DAT"),
            "       2  1.0000000E+00\n");
  // Solute: du = 0.001 i; Su 2.494 x 0.993 (1.5 in the pores' water, 0.994
  // in the specific storage's, 1e-4 POLD i of 990 and 1990 Pa, at the
  // density held at the step's start, 993); adsorbate 11.7
  // (CS1 = 1e-3 x 1000); fluid mass change U times the fluid's storage,
  // 0.6886 and 0.8286 (U 1.01 and 1.02); productions 1.015, 0, 2.0, 0.78;
  // sources 0.3 and 0.796; specified pressure 3.0; specified concentration
  // 10.0.
  EXPECT_EQ(Text(kTotalSoluteMassUnit, "TOTAL_SOLUTE_MASS.DAT"),
            "     1" + textio::sformat("(2E15.7)", 2.476542 + 11.7 + kFluidMassChange, 17.891) +
                "\n");
  EXPECT_EQ(Text(kNodewiseSoluteMassUnit, "NODEWISE_SOLUTE_MASS.DAT"),
            "       1       2  3.0000000E+00\n");
  // An irregular mesh has no rows: no boundary records.
  EXPECT_EQ(Text(kBoundaryWaterFluxUnit, "BOUNDARY_WATER_FLUX.DAT"), "");
  EXPECT_EQ(Text(kBoundarySaltFluxUnit, "BOUNDARY_SALT_FLUX.DAT"), "");

  const std::vector<std::string> lst = FileLines(30, "test.lst");
  const std::vector<std::string> expected = {
      "1",
      "",
      "",
      B(11) + "[SPECIES   1] - Species1",
      "",
      "",
      B(11) + "S O L U T E   B U D G E T      AFTER TIME STEP     1,   IN (SOLUTE MASS/SECOND)",
      "",
      "",
      B(11) + "  2.4765420E+00" + B(5) +
          "NET RATE OF INCREASE(+)/DECREASE(-) OF SOLUTE DUE TO CONCENTRATION CHANGE",
      B(11) + "  1.1700000E+01" + B(5) + "NET RATE OF INCREASE(+)/DECREASE(-) OF ADSORBATE",
      B(11) + "  1.5406580E+00" + B(5) +
          "NET RATE OF INCREASE(+)/DECREASE(-) OF SOLUTE DUE TO CHANGE IN MASS OF FLUID",
      "",
      B(11) + "  1.0150000E+00" + B(5) + "NET FIRST-ORDER PRODUCTION(+)/DECAY(-) OF SOLUTE",
      B(11) + "  0.0000000E+00" + B(5) + "NET FIRST-ORDER PRODUCTION(+)/DECAY(-) OF ADSORBATE",
      B(11) + "  2.0000000E+00" + B(5) + "NET ZERO-ORDER PRODUCTION(+)/DECAY(-) OF SOLUTE",
      B(11) + "  7.8000000E-01" + B(5) + "NET ZERO-ORDER PRODUCTION(+)/DECAY(-) OF ADSORBATE",
      B(11) + "  7.9600000E-01" + B(5) + "NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH FLUID SOURCES AND SINKS",
      B(11) + "  3.0000000E+00" + B(5) +
          "NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH INFLOWS OR OUTFLOWS AT POINTS OF SPECIFIED PRESSURE",
      B(11) + "  3.0000000E-01" + B(5) + "NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH SOLUTE SOURCES AND SINKS",
      B(11) + "  1.0000000E+01" + B(5) +
          "NET GAIN(+)/LOSS(-) OF SOLUTE AT POINTS OF SPECIFIED CONCENTRATION",
      "",
      "",
      "",
      B(22) + "SOLUTE SOURCES OR SINKS AT FLUID SOURCES AND SINKS",
      "",
      B(22) + " NODE" + B(8) + "SOURCE(+)/SINK(-)",
      B(32) + "(SOLUTE MASS/SECOND)",
      "",
      B(18) + "        1" + B(10) + "  1.0000000E+00",
      B(18) + "        2" + B(10) + " -2.0400000E-01",
      "",
      "",
      "",
      B(22) + "SOLUTE SOURCES OR SINKS DUE TO FLUID INFLOWS OR OUTFLOWS AT POINTS OF SPECIFIED PRESSURE",
      "",
      B(22) + " NODE" + B(8) + "SOURCE(+)/SINK(-)",
      B(32) + "(SOLUTE MASS/SECOND)",
      "",
      B(18) + "        2" + B(10) + "  3.0000000E+00",
      "",
      "",
      "",
      B(22) + "SOLUTE SOURCES OR SINKS DUE TO SPECIFIED CONCENTRATIONS",
      "",
      B(22) + " NODE" + B(10) + "GAIN(+)/LOSS(-)",
      B(30) + "  (SOLUTE MASS/SECOND)",
      "",
      B(18) + "        1" + B(10) + "  1.0000000E+01",
  };
  ASSERT_EQ(lst.size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) EXPECT_EQ(lst[j], expected[j]) << j;
}

TEST_F(BudgetTest, TheSimulationStateIsTheSameAfterTheBudgets) {
  AddSourcesAndBoundaries();
  OpenBudgetFiles();
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  // Unsaturated mode 3, a node under suction, stale values in every array
  // that the budgets recompute.
  rp.KUNSAT = 3;
  rp.KSPEC = 1;
  rp.SWCC(1) = 0.1;
  rp.SWCC(2) = 1.0;
  rp.SWCC(3) = 2.0;
  p.PVEC(1) = -5000.0;
  p.SW.fill(0.7);
  p.DSATDP.fill(0.3);
  p.PBFLOW.fill(9.0);
  p.CS1.fill(5.0);
  p.SORBL.fill(6.0);
  p.SORBR.fill(7.0);
  p.CS2.fill(8.0);
  p.CS3.fill(9.0);
  const PrimaryStorage before = p;
  rp.CW = 1.0;  // as a transport pass of a solute leaves it
  const StepBudgets books = MASBAL(Input(0));
  EXPECT_EQ(rp.KUNSAT, 3);
  EXPECT_EQ(rp.KSPEC, 1);
  for (auto member : {&PrimaryStorage::SW, &PrimaryStorage::DSATDP, &PrimaryStorage::PBFLOW,
                      &PrimaryStorage::SORBL, &PrimaryStorage::SORBR, &PrimaryStorage::CS2,
                      &PrimaryStorage::CS3}) {
    EXPECT_EQ(p.*member, before.*member);
  }
  EXPECT_EQ(p.CS1, before.CS1);
  EXPECT_EQ(rp.CW, 1.0);
  // The budget used the recomputed sorption (not the stale 5.0): the
  // adsorbate rate is that of CS1 = 1.
  ASSERT_EQ(books.lines.size(), 1u);
  EXPECT_NEAR(books.lines[0].Sa, 11.7, 1e-12);
  EXPECT_NE(Text(30, "test.lst").find("  1.1700000E+01     NET RATE OF INCREASE(+)/DECREASE(-) OF ADSORBATE"),
            std::string::npos);
}

TEST_F(BudgetTest, SolutionModeSelectsTheBudgets) {
  AddSourcesAndBoundaries();
  OpenBudgetFiles();
  gPrimaryStorage.PBFLOW(1) = -2.0;  // left by the time loop
  Run(2);
  // Transport only: no fluid records; the specified-pressure outflow of the
  // time loop carries the node's concentration out.
  EXPECT_EQ(Text(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT"), "");
  EXPECT_EQ(Text(kNodewiseFluidMassUnit, "NODEWISE_FLUID_MSSS.DAT"), "");
  EXPECT_EQ(Text(kNodewiseSoluteMassUnit, "NODEWISE_SOLUTE_MASS.DAT"),
            "       1       2 -2.0400000E+00\n");

  StartClean();
  MakeBudgetModel(2, 1);
  AddSourcesAndBoundaries();
  OpenBudgetFiles();
  gPrimaryStorage.QSNODE(2) = -2;  // a time-varying fluid source
  Run(1, 2);
  // Pressure only: the fluid records and the time-varying sources, no
  // species block.
  EXPECT_NE(Text(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT"), "");
  EXPECT_EQ(Text(kTotalSoluteMassUnit, "TOTAL_SOLUTE_MASS.DAT"), "");
  EXPECT_EQ(FileLines(30, "test.lst"),
            (std::vector<std::string>{"1", "", "", "", B(22) + "TIME-DEPENDENT FLUID SOURCES OR SINKS",
                                      "", B(22) + " NODE" + B(5) + "INFLOW(+)/OUTFLOW(-)",
                                      B(37) + "  (MASS/SECOND)", "", "",
                                      B(18) + "        2" + B(10) + " -2.0000000E-01"}));
}

TEST_F(BudgetTest, SteadyStatesAndAnEmptyBudget) {
  OpenBudgetFiles();
  RunParameters& rp = gRunParameters;
  rp.KSTFLO = 2;
  rp.KSTTRA = 1;
  rp.NN1 = 2;
  // Step lengths that would divide by zero if the steady terms were formed.
  rp.DTPREVP = rp.DTPREVU = rp.DTPREVU1 = 0.0;
  Run(0);
  // No rate of change either at the first node of the row, although P and U
  // differ from their values of the step before.
  EXPECT_EQ(Text(kBoundarySaltFluxUnit, "BOUNDARY_SALT_FLUX.DAT"),
            "       1       1" + textio::sformat("(6E15.7)", 0, 0, 0, 0, 0, 0) + "\n");
  // Every term is 0 and so is ERR.
  EXPECT_EQ(Text(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT"),
            "     1" + textio::sformat("(11E15.7)", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) + "\n");
  // Only the zero-order production and the inflow remain.
  EXPECT_EQ(Text(kTotalSoluteMassUnit, "TOTAL_SOLUTE_MASS.DAT"),
            "     1" + textio::sformat("(2E15.7)", 0.0, 1.015 + 2.0 + 0.78) + "\n");
}

TEST_F(BudgetTest, TheFluidMassChangesWithTheDensityOfEverySpecies) {
  StartClean();
  MakeBudgetModel(2, 2);
  OpenBudgetFiles();
  // Species 1 did not change in the step before; species 2 did, and so did
  // the density and the mass of the fluid that carries species 1.
  PrimaryStorage& p = gPrimaryStorage;
  for (int i = 1; i <= 2; ++i) p.UM2(i, 1) = p.UM1(i, 1);
  Hold({0.0, 0.01});
  Run(0);
  // Per node and unit U: 2 (1e-4 x 1000 x 10 / 10 + (0.25 + 1e-4 POLD) x
  // 700 x 0.01 / 10).
  const std::string lst = Text(30, "test.lst");
  EXPECT_NE(lst.find(B(11) + "  1.5406580E+00" + B(5) +
                     "NET RATE OF INCREASE(+)/DECREASE(-) OF SOLUTE DUE TO CHANGE IN MASS OF FLUID"),
            std::string::npos)
      << lst;
}

TEST_F(BudgetTest, EnergySpeciesAndBoundaryRecords) {
  StartClean();
  MakeBudgetModel(15, 2);
  OpenBudgetFiles();
  RunParameters& rp = gRunParameters;
  rp.NN1 = 5;
  rp.KENRGY = 2;
  // A time-varying solute source, but no specified pressures: no table.
  gInitialStorage.NSOUK(1) = 1;
  gPrimaryStorage.USNODE(1, 1) = -3;
  Run(0, 2);
  const std::string lst = Text(30, "test.lst");
  EXPECT_NE(lst.find("[SPECIES   2] - Species2"), std::string::npos);
  EXPECT_NE(lst.find("E N E R G Y   B U D G E T      AFTER TIME STEP     1,   IN (ENERGY/SECOND)"),
            std::string::npos);
  EXPECT_EQ(lst.find("TIME-DEPENDENT"), std::string::npos);
  // One solute record: the energy species has none.
  EXPECT_EQ(FileLines(kTotalSoluteMassUnit, "TOTAL_SOLUTE_MASS.DAT").size(), 1u);
  // Rows start at nodes 1, 6 and 11; the salt fluxes belong to the last species.
  const std::vector<std::string> water = FileLines(kBoundaryWaterFluxUnit, "BOUNDARY_WATER_FLUX.DAT");
  ASSERT_EQ(water.size(), 3u);
  EXPECT_EQ(water[1].substr(0, 8), "       6");
  const std::vector<std::string> salt = FileLines(kBoundarySaltFluxUnit, "BOUNDARY_SALT_FLUX.DAT");
  ASSERT_EQ(salt.size(), 3u);
  EXPECT_EQ(salt[2].substr(0, 16), "       2      11");
}

TEST_F(BudgetTest, TheBudgetsReturnTheBalancesTheWatchBooks) {
  AddSourcesAndBoundaries();
  OpenBudgetFiles();
  for (int ML : {0, 1, 2}) {
    const std::string listing = Text(30, "test.lst");
    const std::string fluid = Text(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT");
    const StepBudgets books = MASBAL(Input(ML, 4, false));
    const std::vector<SpeciesBalance>& watched = books.balances;
    // Booked only: nothing written.
    EXPECT_EQ(Text(30, "test.lst"), listing) << ML;
    EXPECT_EQ(Text(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT"), fluid) << ML;
    EXPECT_EQ(books.fluid, ML != 2) << ML;
    std::vector<SpeciesBalance> booked;
    CaptureConsole([&] { booked = MASBAL(Input(ML)).balances; });
    ASSERT_EQ(booked.size(), ML == 1 ? 0u : 1u) << ML;
    ASSERT_EQ(booked.size(), watched.size()) << ML;
    if (ML != 1) {
      EXPECT_GT(booked[0].gross, 0.0);
    }
    for (std::size_t k = 0; k < booked.size(); ++k) {
      EXPECT_EQ(booked[k].stored, watched[k].stored) << ML;
      EXPECT_EQ(booked[k].net, watched[k].net) << ML;
      EXPECT_EQ(booked[k].gross, watched[k].gross) << ML;
      EXPECT_EQ(booked[k].deficit, watched[k].deficit) << ML;
      EXPECT_EQ(booked[k].content, watched[k].content) << ML;
    }
  }
}

}  // namespace
