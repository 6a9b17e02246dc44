/*
 * Runs RDICS, the reader of the initial conditions, on input built in memory for cold starts
 * (KSTART 1) and warm starts (KSTART -1), and checks the fields, times and densities it leaves in
 * the global storage or the error it reports. A test first builds a small model, then sets the
 * parameters that differ from the model's defaults, hands over the text, and only then reads. That
 * order matters because building the model overwrites those parameters. Tests that loop over cases
 * reset the global modules before each one, as the cases share this state.
 */
#include "input/initial_conditions.h"

#include <cmath>
#include <string>
#include <vector>

#include "list_fixture.h"
#include "model/zone_data.h"

namespace {

// Shared set-up and checks for the tests of RDICS. Its helpers are static and work on the global
// modules, so a test can repeat the whole sequence for each of its cases.
class InitialConditionTest : public ListInputTest {
 protected:
  // A model of NN nodes and NSPEC species without specified values, with the
  // controls the initial conditions read.
  static void IcsModel(int NN, int NSPEC, int KSTART, int NPBC = 0) {
    Counts counts;
    counts.NN = NN;
    counts.NSPEC = NSPEC;
    // With more than one species the last one is the energy species, so in a two-species model
    // species 1 is a solute and species 2 the temperature. A single species is a solute and KENRGY
    // is 0.
    counts.ME = NSPEC == 1 ? -1 : 0;
    counts.KENRGY = NSPEC == 1 ? 0 : NSPEC;
    counts.NPBC = NPBC;
    // The per-species lists need one entry for each species. All species are called "S", which the
    // expected error texts quote as [S].
    counts.NUBCK.assign(NSPEC, 0);
    counts.NSOUK.assign(NSPEC, 0);
    counts.names.assign(NSPEC, "S");
    Model(counts);
    RunParameters& rp = gRunParameters;
    // These values are written on every call, so a test that needs another DELT, TIMMAX or RHOW0
    // must set it after this helper.
    rp.KSTART = KSTART;
    rp.DELT = 60.0;
    // Far beyond the start times the tests use, so that the check of TIMMAX against TSTART does
    // not interfere unless a test lowers it.
    rp.TIMMAX = 1.0e30;
    rp.RHOW0 = 1000.0;
    rp.CS = 840.0;
    gTervaZoneModule.NodeZoneNo.allocate(NN);
    // Each node is a zone of its own.
    for (int i = 1; i <= NN; ++i) gTervaZoneModule.NodeZoneNo(i) = i;
  }
  // Calls the reader with the global arrays as its arguments and catches its listing and exit
  // status. A status of -1 stands for a read that came back normally, 1 for one that stopped with
  // an error.
  static std::string Rdics(std::string& listing, int& status) {
    PrimaryStorage& p = gPrimaryStorage;
    return Run(
        [&] {
          RDICS(p.PVEC, p.UVEC, p.POLD, p.UM1, p.UM2, p.CS1, p.CS2, p.CS3, p.SORBL, p.SORBR,
                p.RHONOD, p.SW, p.DSATDP, p.PBVAL, p.PBNODE, gRunParameters.KPBCTV);
        },
        listing, status);
  }
  // For input that must be accepted. The listing is printed when the read stops, since it holds
  // the reason. The fatal assertion leaves only this helper, so the checks in the calling test
  // still run after a failure.
  static void ExpectRead() {
    std::string listing;
    int status = 0;
    Rdics(listing, status);
    ASSERT_EQ(status, -1) << listing;
    EXPECT_EQ(gErrorState.DSCODE, "ICS");
  }
  // Entries that every start sets to 0.0 hold something else before.
  static void Soil() {
    // The 3.0 is arbitrary but not zero: without it, arrays that were zero from the start would
    // pass ExpectCleared even if the reader never touched them.
    PrimaryStorage& p = gPrimaryStorage;
    p.SORBL.fill(3.0);
    p.SORBR.fill(3.0);
    p.DSATDP.fill(3.0);
  }
  // Counterpart of Soil, to be called after the read.
  static void ExpectCleared() {
    const PrimaryStorage& p = gPrimaryStorage;
    for (const auto* a : {&p.SORBL, &p.SORBR, &p.DSATDP}) {
      for (double v : *a) EXPECT_EQ(v, 0.0);
    }
  }
};

TEST_F(InitialConditionTest, ColdStartUniformAndNonuniform) {
  IcsModel(5, 1, 1);
  Soil();
  // A saturated run must overwrite this with 1.0, which is checked below.
  gPrimaryStorage.SW.fill(0.5);
  // Text after the value or keyword on a line is ignored, as 'ignored' and extra show, and comment
  // lines may precede a block. The five node values are spread over two lines and separated by
  // blanks and a comma; the read must end with the fifth.
  Ics("# start\n86400.0 'ignored'\n# pressure\n'UNIFORM'\n0.0\n# species\nNONUNIFORM extra\n"
      "0.0 0.01,0.02\n0.03 0.0357\nnot read\n");
  ExpectRead();
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  EXPECT_EQ(rp.TSTART, 86400.0);
  EXPECT_EQ(rp.TIME, 86400.0);
  // A cold start has no previous step, so both previous step lengths are set to DELT times 1e16,
  // here 60 s times 1e16.
  EXPECT_EQ(rp.DTPREVP, 60.0e16);
  EXPECT_EQ(rp.DTPREVU, 60.0e16);
  const double u[] = {0.0, 0.01, 0.02, 0.03, 0.0357};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(p.PVEC(i), 0.0);
    // The old pressures, and UM1 and UM2 below, start equal to the current values, as if nothing
    // had changed before the first step.
    EXPECT_EQ(p.POLD(i), 0.0);
    EXPECT_EQ(p.SW(i), 1.0);
    EXPECT_EQ(p.UVEC(i, 1), u[i - 1]);
    EXPECT_EQ(p.UM1(i, 1), u[i - 1]);
    EXPECT_EQ(p.UM2(i, 1), u[i - 1]);
    EXPECT_EQ(p.CS1(i, 1), 0.0);
    EXPECT_EQ(p.RHONOD(i), 1000.0);  // DRWDU 0
  }
  ExpectCleared();
  std::string line;
  // The line after the last value is still waiting on the unit, so the reader consumed exactly its
  // own input.
  EXPECT_EQ(textio::read_line(kIcsUnit, line), 0);
  EXPECT_EQ(line, "not read");
}

TEST_F(InitialConditionTest, LinearDensityLaw) {
  // RHONOD = RHOW0 + sum over k of DRWDU(k) (U(k) - URHOW0(k)), by hand.
  const struct {
    const char* name;
    double RHOW0;
    std::vector<double> DRWDU, URHOW0, U;
    double RHONOD;
  } cases[] = {
      {"sea water", 1000.0, {700.0}, {0.0}, {0.0357}, 1024.99},
      {"fresh water", 1000.0, {700.0}, {0.0}, {0.0}, 1000.0},
      {"reference above U", 998.2, {700.0}, {0.01}, {0.0}, 991.2},
      {"salt and heat", 1000.0, {700.0, -0.375}, {0.0, 20.0}, {0.0357, 30.0}, 1021.24},
  };
  for (const auto& c : cases) {
    ResetModules();
    const int nspec = static_cast<int>(c.U.size());
    IcsModel(2, nspec, 1);
    // Set after IcsModel, which writes 1000.0 here.
    gRunParameters.RHOW0 = c.RHOW0;
    std::string ics = "0.0\nUNIFORM\n1.0\n";
    for (int k = 1; k <= nspec; ++k) {
      // The model arrays count from 1 and the vectors of the case from 0.
      gInitialStorage.DRWDU(k) = c.DRWDU[k - 1];
      gInitialStorage.URHOW0(k) = c.URHOW0[k - 1];
      // The species number is written even for a single species, where the reader does not need
      // it.
      ics += "UNIFORM " + std::to_string(k) + "\n" + textio::sformat("(E23.16)", c.U[k - 1]) + "\n";
    }
    Ics(ics);
    ExpectRead();
    for (int i = 1; i <= 2; ++i) {
      // A tolerance is needed because the values pass through decimal text and a floating-point
      // sum.
      EXPECT_NEAR(gPrimaryStorage.RHONOD(i), c.RHONOD, 1e-10) << c.name;
    }
  }
}

TEST_F(InitialConditionTest, ColdStartSpeciesBlocksInAnyOrder) {
  IcsModel(3, 2, 1);
  // The number after the keyword, not the order of the blocks, decides which species is filled. It
  // may be quoted or follow a comma, as '2' and "UNIFORM,1" show.
  Ics("0.0\nUNIFORM\n5.0\n# temperature first\n'NONUNIFORM' '2'\n10.0 11.0 12.0\n"
      "# then salt\n# comments may stand between blocks\nUNIFORM,1\n0.035\n");
  ExpectRead();
  const PrimaryStorage& p = gPrimaryStorage;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(p.UVEC(i, 1), 0.035);
    // Gives 10, 11 and 12 for nodes 1 to 3, the values of the block that came first in the text.
    EXPECT_EQ(p.UVEC(i, 2), 9.0 + i);
    EXPECT_EQ(p.PVEC(i), 5.0);
    // The energy species' sorption column holds the solid's heat capacity.
    EXPECT_EQ(p.CS1(i, 1), 0.0);
    // Equal to CS as set by IcsModel; species 2 is the energy species of this model.
    EXPECT_EQ(p.CS1(i, 2), 840.0);
  }
}

TEST_F(InitialConditionTest, ColdStartUnsaturatedSaturations) {
  IcsModel(4, 1, 1);
  RunParameters& rp = gRunParameters;
  // Asks for the unsaturated start. The read changes it to 3, which is checked below.
  rp.KUNSAT = 1;
  rp.SWCC(1) = 0.25;  // residual saturation
  rp.SWCC(2) = 0.5;   // alpha, per metre of head
  rp.SWCC(3) = 2.0;   // n
  Soil();
  // Covers both branches of the curve: two pressures below 0, the boundary 0.0 and one above it.
  // From 0 upwards the saturation must be exactly 1.
  Ics("0.0\nNONUNIFORM\n-1000.0 0.0 -98000.0 2.5\nUNIFORM\n0.0\n");
  ExpectRead();
  EXPECT_EQ(rp.KUNSAT, 3);
  // Van Genuchten with m = 1 - 1/n and alpha acting on pressure as
  // alpha / 9800: S = Sr + (1 - Sr) / sqrt(1 + (alpha |p| / 9800)^2).
  const auto curve = [](double p) {
    // With n = 2 the exponent m is 0.5, hence the square root. For -98000 x is 0.5 * 98000 / 9800
    // = 5, so S = 0.25 + 0.75 / sqrt(26), about 0.397.
    const double x = 0.5 * -p / 9800.0;
    return 0.25 + 0.75 / std::sqrt(1.0 + x * x);
  };
  const PrimaryStorage& ps = gPrimaryStorage;
  EXPECT_NEAR(ps.SW(1), curve(-1000.0), 1e-9);
  EXPECT_EQ(ps.SW(2), 1.0);
  EXPECT_NEAR(ps.SW(3), curve(-98000.0), 1e-9);
  // The same node worked out by hand, so that a slip in the lambda above cannot hide one in the
  // reader.
  EXPECT_NEAR(ps.SW(3), 0.25 + 0.75 / std::sqrt(26.0), 1e-9);
  EXPECT_EQ(ps.SW(4), 1.0);
  ExpectCleared();
}

TEST_F(InitialConditionTest, ColdStartTimeVaryingSpecifiedPressuresTakeTheInitialPressure) {
  IcsModel(8, 1, 1, 2);
  auto& records = gPrimaryStorage.PBCNodes;
  // A positive node number: the specified pressure given here must survive the read.
  records(1).node = 5;
  records(1).PBC = 12.0;
  // A negative node number marks a time-varying pressure. Its record takes the initial pressure of
  // node 7, the absolute value, which is 7.5 in the text below.
  records(2).node = -7;
  gRunParameters.KPBCTV = -1;
  Ics("0.0\nNONUNIFORM\n1 2 3 4 5 6 7.5 8\nUNIFORM\n0.0\n");
  ExpectRead();
  EXPECT_EQ(records(1).PBC, 12.0);
  EXPECT_EQ(records(2).PBC, 7.5);
}

TEST_F(InitialConditionTest, WarmStartFromARestartFile) {
  // The restart layout: the times with a mantissa below 1, the keyword lines
  // and blocks of four E20.13 values a line.
  const int nn = 6;
  // Two species and two specified pressures, so that the blocks kept per species and the closing
  // line of pressures both occur.
  IcsModel(nn, 2, -1, 2);
  Soil();
  const auto block = [&](double base) {
    std::vector<double> v;
    // Eighths are exact in binary and short in decimal, so they survive the 13 digits of the
    // format and can be compared with EXPECT_EQ. Each block has its own base, so a block read into
    // the wrong array shows up at once: 90.125 can only be POLD at node 1.
    for (int i = 1; i <= nn; ++i) v.push_back(base + i / 8.0);
    return textio::sformat("(E20.13, 1X, E20.13, 1X, E20.13, 1X, E20.13)", v) + "\n";
  };
  std::string file = "    0.1234560000E+05    0.3600000000E+04    0.1800000000E+04\n";
  // Blocks in order: pressures, then after the second keyword U of species 1 and 2, POLD, UM1 of
  // both species, CS1 of both species, RHONOD and SW. The line with the two specified pressures
  // closes the file. The order carries the meaning, as nothing but the two keywords labels a
  // block.
  file += "'NONUNIFORM'\n" + block(100.0) + "'NONUNIFORM'\n" + block(1.0) + block(2.0) +
          block(90.0) + block(3.0) + block(4.0) + block(5.0) + block(6.0) + block(1000.0) +
          block(0.0) + textio::sformat("(E20.13, 1X, E20.13)", -15.5, 250.0) + "\n";
  Ics(file);
  ExpectRead();
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  EXPECT_EQ(rp.TSTART, 12345.6);
  EXPECT_EQ(rp.TIME, 12345.6);
  // The second and third values of the first line. Unlike a cold start, a warm start takes the
  // previous step lengths from the file.
  EXPECT_EQ(rp.DTPREVP, 3600.0);
  EXPECT_EQ(rp.DTPREVU, 1800.0);
  for (int i = 1; i <= nn; ++i) {
    const double f = i / 8.0;
    EXPECT_EQ(p.PVEC(i), 100.0 + f);
    EXPECT_EQ(p.UVEC(i, 1), 1.0 + f);
    EXPECT_EQ(p.UVEC(i, 2), 2.0 + f);
    EXPECT_EQ(p.POLD(i), 90.0 + f);
    EXPECT_EQ(p.UM1(i, 1), 3.0 + f);
    EXPECT_EQ(p.UM1(i, 2), 4.0 + f);
    // The file has no block for UM2; it takes the values of UM1.
    EXPECT_EQ(p.UM2(i, 1), 3.0 + f);
    EXPECT_EQ(p.UM2(i, 2), 4.0 + f);
    EXPECT_EQ(p.CS1(i, 1), 5.0 + f);
    EXPECT_EQ(p.CS1(i, 2), 6.0 + f);
    EXPECT_EQ(p.RHONOD(i), 1000.0 + f);
    // The base of the saturation block is 0, leaving i / 8 alone.
    EXPECT_EQ(p.SW(i), f);
  }
  EXPECT_EQ(p.PBCNodes(1).PBC, -15.5);
  EXPECT_EQ(p.PBCNodes(2).PBC, 250.0);
  ExpectCleared();
}

TEST_F(InitialConditionTest, WarmStartWithoutSpecifiedPressuresReadsAnEmptyLine) {
  // With no specified pressures the reader still takes one line for them after the saturations. An
  // empty line satisfies it; a file that ends before that line is an error.
  for (const bool lastLine : {true, false}) {
    ResetModules();
    IcsModel(1, 1, -1);
    Ics(std::string("0.0 1.0 2.0\nNONUNIFORM\n1.0\nNONUNIFORM\n2.0\n3.0\n4.0\n5.0\n6.0\n0.5\n") +
        (lastLine ? "\n" : ""));
    std::string listing;
    int status = 0;
    Rdics(listing, status);
    EXPECT_EQ(status, lastLine ? -1 : 1);
    // The message must appear exactly when the line is absent, so one comparison covers both
    // passes.
    EXPECT_EQ(Contains(listing, "     Error specifying PBC values for warm start\n"), !lastLine);
    if (lastLine) {
      EXPECT_EQ(gPrimaryStorage.SW(1), 0.5);
    }
  }
}

TEST_F(InitialConditionTest, StartTimesWithinTheLimitsAreKept) {
  // Both times are within the range allowed for TSTART and still move when a step is added:
  // doubles near 1e15 are 0.125 apart, so DELT of 60 s is not lost in rounding.
  for (const double start : {-1.0e12, 1.0e15}) {
    ResetModules();
    IcsModel(2, 1, 1);
    Ics(textio::sformat("(E25.16)", start) + "\nUNIFORM\n0.0\nUNIFORM\n0.0\n");
    std::string listing;
    int status = 0;
    Rdics(listing, status);
    ASSERT_EQ(status, -1) << start << listing;
    EXPECT_EQ(gRunParameters.TIME, start);
  }
}

// The run ends with the step that reaches TIMMAX: a TIMMAX at or before the
// start time, cold or warm, is refused, unless the run solves the steady
// flow alone (MAXSTP 0).
TEST_F(InitialConditionTest, TimmaxMustFollowTheStartTime) {
  const std::string cold = "86400.0\nUNIFORM\n0.0\nUNIFORM\n0.0\n";
  // Ends after the keyword of the pressures. The expected refusal shows that TIMMAX is checked
  // before the pressure values are needed.
  const std::string warm = "86400.0 1 2\nNONUNIFORM\n";  // enough for the check
  // A TIMMAX equal to the start time, 86400, is refused like an earlier one. The two rows with
  // MAXSTP 0 differ in KSTFLO alone: 1 lifts the check, 0 does not.
  const struct {
    int KSTART;
    double TIMMAX;
    int MAXSTP, KSTFLO;
    const char* refused;  // the start's name, or nullptr: accepted
  } cases[] = {
      {1, 90000.0, 10, 0, nullptr},
      {1, 86400.0, 10, 0, "the initial conditions"},
      {1, -1.0e308, 10, 0, "the initial conditions"},
      {-1, 3600.0, 10, 0, "the restart file"},
      {1, 0.0, 0, 1, nullptr},  // the steady flow alone
      {1, 0.0, 0, 0, "the initial conditions"},  // a transient run still makes step 1
  };
  for (const auto& c : cases) {
    ResetModules();
    IcsModel(2, 1, c.KSTART);
    // Replaces the very late TIMMAX that IcsModel sets.
    gRunParameters.TIMMAX = c.TIMMAX;
    gRunParameters.MAXSTP = c.MAXSTP;
    gRunParameters.KSTFLO = c.KSTFLO;
    Ics(c.KSTART > 0 ? cold : warm);
    std::string listing;
    int status = 0;
    Rdics(listing, status);
    if (c.refused == nullptr) {
      EXPECT_EQ(status, -1) << c.TIMMAX << listing;
      continue;
    }
    EXPECT_EQ(status, 1) << c.TIMMAX;
    // The message writes TIMMAX in the program's own number format, so the expected text goes
    // through the same conversion with its padding stripped.
    EXPECT_TRUE(Contains(listing, "     Error: TIMMAX [" +
                                      std::string(RealToStr(c.TIMMAX).stripped()) +
                                      "] of data set 6 is not after the start time TSTART "
                                      "[86400.0] of " +
                                      c.refused +
                                      " model.ics: TIMMAX is the time at which the run ends, "
                                      "not a duration\n"))
        << c.TIMMAX << listing;
  }
}

// The values of a water, by the rule of their kind, with the reaction
// module: mass fractions within 0 to 1 (the charge may be below 0, the
// water's own H2O must be above 0), the temperature beside them within 0 to
// 300 C; each refused value is named as written with its line.  A restart
// file holds what a run carried: round-off below 0 and above 1 is taken
// there, a water without water is not.  Without the module (and in a run of
// heat alone) a temperature whose viscosity the temperature law gives must
// lie above the law's pole, -133.15 C.
TEST_F(InitialConditionTest, ValuesAreCheckedByTheRuleOfTheirKind) {
  const auto cold = [](const std::string& h2o, const std::string& cl,
                       const std::string& charge = "-1e-9", const std::string& t = "20.0") {
    return "0.0\nUNIFORM\n1.0\nUNIFORM 1\n" + h2o + "\nUNIFORM 2\n" + cl +
           "\nUNIFORM 3\n" + charge + "\nNONUNIFORM 4\n20.0 " + t + "\n";
  };
  const auto warm = [](const std::string& h2o, const std::string& cl) {
    // Used twice in the text below, once for the UM1 blocks and once for the CS1 blocks of the
    // four species.
    const std::string species = "1 1\n1 1\n0 0\n20 20\n";
    return "0 1 2\nNONUNIFORM\n1 1\nNONUNIFORM\n" + h2o + " 0.99\n" + cl +
           " 1e-5\n0 0\n20 20\n1 1\n" + species + species + "1000 1000\n1 1\n\n";
  };
  const std::string mass = " (a mass fraction: kg of the component per kg of solution; 1 mg/kg "
                           "is 1.0E-06)";
  // Rows with the same values show what each condition changes: H2O of -1 and Cl of 80.1 pass when
  // the module is off. The limit at the pole is itself excluded, since -133.0 passes and -133.15
  // does not.
  const struct {
    const char* name;
    bool module;
    int KSTART;
    std::string ics;
    std::string message;  // empty: taken
  } cases[] = {
      {"a water", true, 1, cold("0.99", "1e-5"), ""},
      {"Cl below 0", true, 1, cold("0.99", "-8e-5"),
       "Error: Species 2 [Cl] at every node of the initial conditions [-8e-5] must be within 0 "
       "to 1" + mass + " (line 7 of file model.ics)"},
      {"Cl in mg/kg", true, 1, cold("0.99", "80.1"),
       "Error: Species 2 [Cl] at every node of the initial conditions [80.1] must be within 0 to "
       "1" + mass + " (line 7 of file model.ics)"},
      {"no water", true, 1, cold("0.0", "1e-5"),
       "Error: Species 1 [H2O] at every node of the initial conditions [0.0] must be above 0 and "
       "at most 1 (the mass fraction of the water itself, kg per kg of solution: a water without "
       "water is none) (line 5 of file model.ics)"},
      {"a charge below 0", true, 1, cold("0.99", "1e-5", "-0.5"), ""},
      {"a temperature in kelvin", true, 1, cold("0.99", "1e-5", "0", "333.15e0"),
       "Error: Species 4 [ENERGY] at node 2 of the initial conditions [333.15e0] must be within "
       "0 to 300 (a temperature in degrees C, not K, that the reaction module's data for water "
       "cover) (line 11 of file model.ics)"},
      {"a restart's round-off", true, -1, warm("1.0000001", "-1e-12"), ""},
      {"a restart without water", true, -1, warm("0", "1e-5"),
       "Error: Species 1 [H2O] at node 1 of the restart file [0] must be above 0 (the mass "
       "fraction of the water itself: a water without water is none) (line 5 of file "
       "model.ics)"},
      {"without the module", false, 1, cold("-1", "80.1", "0", "-133.0"), ""},
      {"the viscosity's pole", false, 1, cold("-1", "80.1", "0", "-133.15"),
       "Error: Species 4 [ENERGY] at node 2 of the initial conditions [-133.15] must be above "
       "-133.15 (a temperature in degrees C: the temperature law of the viscosity, data set 9A, "
       "has its pole there) (line 11 of file model.ics)"},
  };
  for (const auto& c : cases) {
    ResetModules();
    IcsModel(2, 4, c.KSTART);
    const char* const names[] = {"H2O", "Cl", "Charge", "ENERGY"};
    // IcsModel calls every species "S"; these names replace that, and the messages quote them.
    // Species 4 is the last and so the energy species.
    for (int k = 1; k <= 4; ++k) gInitialStorage.SPCNAM(k) = names[k - 1];
    gInitialStorage.VISC0(4) = 1.0;
    gRunParameters.ModuleReacts = c.module;
    Ics(c.ics);
    std::string listing;
    int status = 0;
    Rdics(listing, status);
    // One check serves both kinds of row, and the listing printed with it shows why a read
    // stopped.
    EXPECT_EQ(status, c.message.empty() ? -1 : 1) << c.name << listing;
    if (c.message.empty()) continue;
    EXPECT_EQ(gErrorState.DSCODE, "ICS") << c.name;
    EXPECT_TRUE(Contains(listing, "     " + c.message + "\n")) << c.name << listing;
  }
}

TEST_F(InitialConditionTest, Errors) {
  const std::string warm = "0 1 2\nNONUNIFORM\n1 1\nNONUNIFORM\n";
  // Most texts stop at the faulty value, which also shows that the reader stops there. With two
  // species a keyword line needs a second text, which is then read as an integer and must lie
  // within 1 to NSPEC without repeating. A TSTART of 1.0E20 is inside the permitted range but
  // fails the next check: doubles there are 16384 apart, so adding 60 s changes nothing.
  const struct {
    const char* name;
    int KSTART;
    int NSPEC;
    std::string ics;
    const char* message;
  } cases[] = {
      {"cold TSTART", 1, 1, "start\n", "Error specifying TSTART for cold start"
       ": line 1 of file model.ics holds [start] where value 1, a number, belongs"},
      {"cold CPUNI missing", 1, 1, "0.0\n", "Comment Line Read from model.ics"},
      // A misspelt keyword is named with its line and what its block gives.
      {"cold CPUNI keyword", 1, 1, "0.0\nUNIFORMLY\n",
       "Error: the block of the pressures in line 2 of file model.ics begins with [UNIFORMLY], "
       "which must be \"UNIFORM\" or \"NONUNIFORM\" (in capitals) for a cold start"},
      {"cold PUNI", 1, 1, "0.0\nUNIFORM\nx\n", "Error specifying PUNI for cold start"
       ": line 3 of file model.ics holds [x] where value 1, a number, belongs"},
      {"cold PVEC", 1, 1, "0.0\nNONUNIFORM\n1.0\n", "Error specifying PVEC for cold start"
       ": the file model.ics ends after line 3 where value 2, a number, belongs"},
      {"cold CUUNI unreadable", 1, 1, "0.0\nUNIFORM\n1.0\n'UNIFORM\n",
       "Error specifying CUUNI and/or species number for cold start: line 4 of file model.ics "
       "holds ['UNIFORM] where value 1, a text, belongs"},
      {"cold species text", 1, 2, "0.0\nUNIFORM\n1.0\nUNIFORM\n",
       "Error specifying CUUNI and/or species number for cold start: the file model.ics ends "
       "after line 4 where value 2, a text, belongs"},
      {"cold species number", 1, 2, "0.0\nUNIFORM\n1.0\nUNIFORM one\n",
       "Error specifying CSPE or KK for cold start"
       ": the line holds [one] where value 1, an integer, belongs"},
      {"cold species above NSPEC", 1, 2, "0.0\nUNIFORM\n1.0\nUNIFORM 3\n0.0\n",
       "Error: species number [3] is outside 1 to NSPEC [2] for cold start"},
      {"cold species 0", 1, 2, "0.0\nUNIFORM\n1.0\nUNIFORM 0\n0.0\n",
       "Error: species number [0] is outside 1 to NSPEC [2] for cold start"},
      {"cold species twice", 1, 2, "0.0\nUNIFORM\n1.0\nUNIFORM 2\n0.0\nUNIFORM 2\n0.0\n",
       "Error: species number [2] is given twice for cold start"},
      {"cold CUUNI keyword", 1, 1, "0.0\nUNIFORM\n1.0\nuniform\n0.0\n",
       "Error: the block of species 1 [S] in line 4 of file model.ics begins with "
       "[uniform], which must be \"UNIFORM\" or \"NONUNIFORM\" (in capitals) for a cold start"},
      {"cold CUUNI keyword of species 2", 1, 2,
       "0.0\nUNIFORM\n1.0\n# species 2\n'UNIFROM' 2\n0.0\n",
       "Error: the block of species 2 [S] in line 5 of file model.ics begins with "
       "[UNIFROM], which must be \"UNIFORM\" or \"NONUNIFORM\" (in capitals) for a cold start"},
      {"cold UUNI", 1, 1, "0.0\nUNIFORM\n1.0\nUNIFORM\n", "Error specifying UUNI for cold start"
       ": the file model.ics ends where value 1, a number, belongs"},
      {"cold UVEC", 1, 2, "0.0\nUNIFORM\n1.0\nNONUNIFORM 2\n1.0 x\n",
       "Error specifying UVEC(2) values for cold start"
       ": line 5 of file model.ics holds [x] where value 2, a number, belongs"},
      {"warm times", -1, 1, "0 1\n", "Error specifying warm start temporal information"
       ": the file model.ics ends after line 1 where value 3, a number, belongs"},
      {"warm CPUNI uniform", -1, 1, "0 1 2\nUNIFORM\n",
       "Error: the block of the pressures in line 2 of file model.ics begins with [UNIFORM], "
       "which must be \"NONUNIFORM\" for a warm start"},
      {"warm CPUNI unreadable", -1, 1, "0 1 2\n'NONUNIFORM\n",
       "Error specifying CPUNI for warm start"
       ": line 2 of file model.ics holds ['NONUNIFORM] where value 1, a text, belongs"},
      {"warm PVEC", -1, 1, "0 1 2\nNONUNIFORM\n1\n",
       "Error specifying PVEC values for warm start: the file model.ics ends after line 3 where "
       "value 2, a number, belongs"},
      {"warm CUUNI", -1, 1, "0 1 2\nNONUNIFORM\n1 1\nUNIFORM\n",
       "Error: the block of the species in line 4 of file model.ics begins with [UNIFORM], which "
       "must be \"NONUNIFORM\" for a warm start"},
      {"warm CUUNI unreadable", -1, 1, "0 1 2\nNONUNIFORM\n1 1\n'x\n",
       "Error specifying CUUNI for warm start"
       ": line 4 of file model.ics holds ['x] where value 1, a text, belongs"},
      {"warm comment between species", -1, 2, warm + "1 1\n# salt done\n2 2\n",
       "Error specifying UVEC(2) values for warm start"
       ": line 6 of file model.ics holds [#] where value 1, a number, belongs (a comment line, "
       "\"#\" in column 1, may stand only before a data set or before the first line of a "
       "list)"},
      {"warm POLD", -1, 1, warm + "1 1\n1\n",
       "Error specifying PVEC values for warm start: the file model.ics ends after line 6 where "
       "value 2, a number, belongs"},
      {"warm UM1", -1, 2, warm + "1 1\n2 2\n3 3\n4 4\nx\n",
       "Error specifying UM1(2) values for warm start"
       ": line 9 of file model.ics holds [x] where value 1, a number, belongs"},
      {"warm CS1", -1, 1, warm + "1 1\n3 3\n4 4\n",
       "Error specifying CS1(1) values for warm start"
       ": the file model.ics ends where value 1, a number, belongs"},
      {"warm RCIT", -1, 1, warm + "1 1\n3 3\n4 4\n5 5\n",
       "Error specifying RCIT values for warm start"
       ": the file model.ics ends where value 1, a number, belongs"},
      {"warm SW", -1, 1, warm + "1 1\n3 3\n4 4\n5 5\n6 6\n",
       "Error specifying SW values for warm start"
       ": the file model.ics ends where value 1, a number, belongs"},
      // Start times whose run could not be written, or that a step of DELT
      // (60 s) leaves where they are.
      {"cold TSTART beyond the limit", 1, 1, "1.0E21\nUNIFORM\n0.0\nUNIFORM\n0.0\n",
       "Error: TSTART [1.0E21] must lie between -1.000000E+20 and 1.000000E+20 seconds (line 1 "
       "of file model.ics)"},
      {"cold TSTART of the largest double", 1, 1, "-1.7976931348623157E308\n",
       "Error: TSTART [-1.7976931348623157E308] must lie between -1.000000E+20 and 1.000000E+20 "
       "seconds (line 1 of file model.ics)"},
      {"warm TSTART unmoved by a step", -1, 1, "1.0E20 1 2\n",
       "Error: TSTART [1.0E20] (line 1 of file model.ics) is too far from 0 for the initial time "
       "step DELT [60.00000] to change it"},
  };
  for (const auto& c : cases) {
    ResetModules();
    // Two nodes in every row, so a block with a single value is incomplete.
    IcsModel(2, c.NSPEC, c.KSTART);
    Ics(c.ics);
    std::string listing;
    int status = 0;
    Rdics(listing, status);
    EXPECT_EQ(status, 1) << c.name;
    // The data set code is the same for cold and warm starts, whichever value was refused.
    EXPECT_EQ(gErrorState.DSCODE, "ICS") << c.name;
    // The five blanks before and the line end after the message make this a match of the whole
    // message, so extra text behind it would fail.
    EXPECT_TRUE(Contains(listing, std::string("     ") + c.message + "\n")) << c.name << listing;
  }
}

}  // namespace
