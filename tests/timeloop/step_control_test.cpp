// Stages of the simulation driver one by one: solution mode and step length
// with their cuts, the time advance, the end test, the adaptive re-run and
// the report that ends a run that did not converge.
#include <cmath>
#include <functional>

#include "timeloop_fixture.h"

namespace {

class StepControlTest : public TimeLoopTest {
 protected:
  void SetUp() override {
    TimeLoopTest::SetUp();
    Model();
  }

  // A model of four nodes with one specified pressure, steps of 10 s.
  void Model() {
    Fresh("");
    s = TervaState{};
    SmallModel(4, 1, 1);
    RunParameters& rp = gRunParameters;
    rp.DELT = 10.0;
    rp.DTFACT = 1.0;
    rp.DTMAX = 1.0e9;
    rp.NDTCYC = 1;
    rp.TIMMAX = 1.0e6;
    rp.MAXSTP = 1000;
    rp.NPCYC = 1;
    rp.NUCYC = 1;
    rp.ITRMAX = 1;
    rp.DTPREVP = rp.DTPREVU = 1.0e17;
    gAtsParameters.dtmin = 10.0;
    s.DTSAVE = rp.DELT;
  }

  // Stages 1 to 3 of a step; the transport matrix counts as built whenever
  // the step solves the transport with a new matrix.
  void Step() {
    BeginStep(s);
    ChooseStepLength(s);
    AdvanceTime(s);
    if (s.ML != 1 && gRunParameters.NOUMAT != 1) s.MatrixDELT = gRunParameters.DELT;
  }

  // The set-up and then up to n steps until the end test stops the run,
  // without the output; `each` records the step before the step length
  // that was cut comes back.
  void RunSteps(int n, const std::function<void()>& each) {
    Read([&] {
      SetUpTimeLoop(s);
      for (int step = 1; step <= n && s.KEND == 0; ++step) {
        Step();
        each();
        EndTest(s);
        AfterStep(s);
      }
    });
  }

  // The end time and the first specified pressure of each step.
  void RunSteps(int n, std::vector<double>& times, std::vector<double>& pressures) {
    RunSteps(n, [&] {
      times.push_back(gRunParameters.TIME);
      pressures.push_back(gPrimaryStorage.PBCNodes(1).PBC);
    });
  }

  TervaState s;
};

TEST_F(StepControlTest, SolutionModesAndTheKeptTransportMatrix) {
  RunParameters& rp = gRunParameters;
  rp.NPCYC = 3;
  std::vector<int> modes, kept;
  for (int step = 1; step <= 11; ++step) {
    Step();
    modes.push_back(s.ML);
    kept.push_back(rp.NOUMAT);
  }
  EXPECT_EQ(modes, (std::vector<int>{0, 2, 0, 2, 2, 0, 2, 2, 0, 2, 2}));
  EXPECT_EQ(kept, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));

  Model();
  rp.NUCYC = 4;
  modes.clear();
  for (int step = 1; step <= 5; ++step) {
    Step();
    modes.push_back(s.ML);
  }
  EXPECT_EQ(modes, (std::vector<int>{0, 1, 1, 0, 1}));
}

// A step of transport alone takes the inflows at the specified pressures of
// the flow kept from the last pressure solution, not those of the pressure
// of now; without a flow kept, it ends the run.
TEST_F(StepControlTest, ATransportOnlyStepTakesTheInflowsOfTheFlowKept) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  s.PBCFACN.allocate(static_cast<std::size_t>(rp.NBCNOD), 1.0);
  ps.PBCNodes(1).node = 2;
  ps.PBCNodes(1).PBC = 100.0;
  ps.PVEC.fill(40.0);  // an inflow of 60 at this pressure
  s.ML = 2;
  rp.ITPIC = 1;
  rp.NOUMAT = 0;
  s.Flow.inflows = {2.5};
  Read([&] { SetCoefficientValues(s); });
  EXPECT_EQ(ps.PBFLOW(1), 2.5);
  EXPECT_EQ(ps.PITR(2), 40.0);

  s.Flow.inflows.clear();
  ExpectInputError([&] { SetCoefficientValues(s); }, "TER",
                   "Time step 0: the transport has no flow to move with (no pressure solved "
                   "before it and no steady flow read)");
}

TEST_F(StepControlTest, SolutionStepLengthsAndProjection) {
  RunParameters& rp = gRunParameters;
  rp.NUCYC = 4;
  Step();  // both equations over 10 s
  EXPECT_EQ(rp.DTPREVP, 10.0);
  EXPECT_EQ(rp.DTPPREV, 1.0e17);
  Step();  // pressure only
  EXPECT_EQ(s.ML, 1);
  EXPECT_EQ(s.PPROJF, 0.5);
  Step();  // pressure only: the transport step length keeps growing
  EXPECT_EQ(rp.DTPREVU, 20.0);
  EXPECT_EQ(s.TSOLU, 10.0);
  Step();  // both again
  EXPECT_EQ(s.ML, 0);
  EXPECT_EQ(rp.DTPREVU, 30.0);
  EXPECT_EQ(rp.DTPREVU1, 20.0);
  EXPECT_EQ(s.UPROJF, 0.75);
  EXPECT_EQ(s.TSOLU, 40.0);
}

TEST_F(StepControlTest, MultiplierHeldBackAfterHardSteps) {
  RunParameters& rp = gRunParameters;
  rp.DTFACT = 3.0;
  rp.DTMAX = 50.0;
  gAtsParameters.ATSON = true;
  gAtsParameters.LContinue = true;
  Step();
  EXPECT_EQ(rp.DELT, 10.0);  // step 1 is never multiplied
  Step();
  EXPECT_EQ(rp.DELT, 30.0);
  s.DTGROW = false;
  Step();
  EXPECT_DOUBLE_EQ(rp.DELT, 30.0);
  s.DTGROW = true;
  Step();
  EXPECT_EQ(rp.DELT, 50.0);  // never beyond DTMAX
}

TEST_F(StepControlTest, EndOfTheRunAtTimmaxOrMaxstp) {
  RunParameters& rp = gRunParameters;
  rp.TIMMAX = 25.0;
  rp.MAXSTP = 3;
  Step();
  EndTest(s);
  EXPECT_EQ(s.KEND, 0);
  Step();
  Step();  // cut to TIMMAX at the step that also reaches MAXSTP
  EXPECT_EQ(rp.DELT, 5.0);
  EXPECT_EQ(rp.TIME, 25.0);
  EndTest(s);
  EXPECT_EQ(s.KEND, 2);

  Model();
  rp.MAXSTP = 2;
  Step();
  Step();
  EndTest(s);
  EXPECT_EQ(s.KEND, 1);
  s.KEND = -1;  // not converged: stays so
  EndTest(s);
  EXPECT_EQ(s.KEND, -1);
  s.KEND = 0;
  s.SolverFailed = true;
  s.SLVFAIL = 3;
  EndTest(s);
  EXPECT_EQ(s.KEND, -1);
  EXPECT_EQ(s.IGOI, 3);
}

// What the end of a run that ends normally says: MAXSTP before TIMMAX only
// where the run was cut short of a TIMMAX it could reach (not for steady
// transport, whose MAXSTP the program sets, nor a run of the steady flow
// alone), and the species whose budgets the run found unbalanced or that
// the reaction step added to, their steps as ranges (at most ten); a fluid
// budget found unbalanced and the water of a density stored a step late,
// each with the way out of its kind of run.
TEST_F(StepControlTest, RemarksAtTheEndOfARun) {
  const std::string note =
      " NOTE: MAXSTP = 2 time steps (data set 6) ended the run at 20.00000 s, before TIMMAX = "
      "1000000. s (11.5741 DAYS)";
  const struct {
    int KEND;
    double TIMMAX;
    int MAXSTP, KSTTRA;
    bool noted;
  } cases[] = {
      {1, 1.0e6, 2, 0, true},
      {2, 1.0e6, 2, 0, false},    // TIMMAX reached
      {1, 20.0, 2, 0, false},     // both at once
      {1, 1.0e30, 2, 0, false},   // no end time
      {1, 1.0e6, 2, 1, false},    // steady transport
      {1, 1.0e6, 0, 0, false},    // the steady flow alone
  };
  for (const auto& c : cases) {
    Model();
    RunParameters& rp = gRunParameters;
    rp.TIME = 20.0;
    rp.TIMMAX = c.TIMMAX;
    rp.MAXSTP = c.MAXSTP;
    rp.KSTTRA = c.KSTTRA;
    s.KEND = c.KEND;
    const std::string console = CaptureConsole([&] { RemarkRunEnd(s); });
    EXPECT_EQ(console == note + "\n", c.noted) << c.KEND << " " << c.TIMMAX << console;
  }

  Model();
  SmallModel(4, 2, 1);
  gInitialStorage.SPCNAM(1) = "Cl";
  gInitialStorage.SPCNAM(2) = "Temperature";
  s.KEND = 2;
  s.Balance.resize(2);
  TervaState::SpeciesWatch& cl = s.Balance[0];
  cl.steps = 40;
  for (int step = 1; step <= 24; step += 2) cl.unbalanced.emplace_back(step, step);
  cl.unbalanced.back().second = 30;
  cl.unbalancedSteps = 18;
  cl.largestShare = 0.0234567;
  cl.largestStep = 7;
  cl.deficit = 2.5e-3;
  cl.deficitSteps = 12;
  cl.deficitStep = 9;
  s.Balance[1].steps = 40;  // balanced, nothing added
  const std::string console = CaptureConsole([&] { RemarkRunEnd(s); });
  EXPECT_EQ(console,
            " WARNING: the budget of Cl does not balance: in 18 of 40 transport steps (steps 1, "
            "3, 5, 7, 9, 11, 13, 15, 17, 19, ...) its stored change departed from its net inflow "
            "by more than 1.00 % of the gross flux, by at most 2.35 % (step 7); the budgets of "
            "the listing (CBUDG of data set 8A) show its terms\n"
            " NOTE: the transport left mass fractions of Cl below 0 in 12 steps (a sharp front "
            "under Galerkin weighting, UPWFAC of data set 5): the reaction module reacted them at "
            "0 and the nodes carried the part below 0 through the reaction step, at most "
            "2.500000E-03 kg of it (step 9); no mass was added\n");
  EXPECT_NE(Listing().find(console), std::string::npos);

  // The fluid budget past its share and the water of a density stored a
  // step late, with the way out of each kind of run.
  s.Balance.clear();
  s.Fluid.steps = 48;
  s.Fluid.unbalanced = {{1, 4}, {9, 9}};
  s.Fluid.unbalancedSteps = 5;
  s.Fluid.largestShare = 0.133;
  s.Fluid.largestStep = 3;
  s.Fluid.held = -4.5;
  s.Fluid.passed = -1.5;
  s.Fluid.entered = 47.0;
  s.Fluid.booked = -2.0;
  s.DensityLag.steps = 48;
  s.DensityLag.largestShare = 0.0937;
  s.DensityLag.largestStep = 2;
  s.DensityLag.unbooked = -1.0;
  const struct {
    int ITRMAX, NPCYC;
    std::string why, way;  // no why: each step stores its own change of density
  } runs[] = {
      {1, 1, "one pass a step, ITRMAX = 1", "ITRMAX above 1 (data set 7A)"},
      {5, 2, "steps that solve the pressure or the transport alone, NPCYC or NUCYC of data set 6 "
             "above 1",
       "every step solving the pressure and the transport (NPCYC and NUCYC of data set 6 at 1)"},
      {5, 1, "", "smaller criteria of the outer iterations (CRITP and CRITU of data set 7A)"},
  };
  for (const auto& run : runs) {
    gRunParameters.ITRMAX = run.ITRMAX;
    gRunParameters.NPCYC = run.NPCYC;
    const std::string way = run.way + " or shorter steps (DELT, DTMAX of data set 6)";
    std::string expected =
        " WARNING: the fluid budget does not balance: in 5 of 48 steps that solved the pressure "
        "(steps 1-4, 9) the water it stored departed from its net inflow by more than 1.00 % of "
        "the gross flux, by at most 13.3 % (step 3); the error column of TOTAL_FLUID_MASS.DAT and "
        "the budgets of the listing (CBUDG of data set 8A) show its terms; " + way +
        " bring it closer\n";
    // The lag's note stands only where a step's change of density waits.
    s.DensityLag.steps = run.why.empty() ? 0 : 48;
    if (!run.why.empty()) {
      expected += " NOTE: TRANSIENT flow with a density law (" + run.why +
                  ") stores the water a step's change of density brings in the step after: the "
                  "water the nodes hold departed from the fluid budget by up to 9.37 % of a "
                  "step's inflow (step 2), by -3.000000 kg over the run from what the sources, "
                  "specified pressures and reactions passed (-1.500000 kg; 47.00000 kg entered; "
                  "the water held, at the law's density of the nodes' values, changed by "
                  "-4.500000 kg): -2.000000 kg that the fluid budget stored beyond its net "
                  "inflow (its error column) and -1.000000 kg of changes of density not yet "
                  "stored, with the heat and solutes in them; " + way +
                  " bring the water closer\n";
    }
    EXPECT_EQ(CaptureConsole([&] { RemarkRunEnd(s); }), expected) << run.ITRMAX;
  }
}

TEST_F(StepControlTest, ObservationAndPrintTimesCutSteps) {
  RunParameters& rp = gRunParameters;
  gOBS.ObsTimes.allocate(3);
  gOBS.ObsTimes(1) = 5.0;  // passed by the first step, which is never cut
  gOBS.ObsTimes(2) = 25.0;
  gOBS.ObsTimes(3) = 100.0;
  ListFile(iOTM, "run.otm", "25.0\n33.3\nEND\n");
  Read([] { ReadNextPrintTime(); });
  rp.TIME = 0.0;
  std::vector<double> times;
  Read([&] {
    for (int step = 1; step <= 5; ++step) {
      Step();
      times.push_back(rp.TIME);
      AfterStep(s);
      EXPECT_EQ(rp.DELT, 10.0) << "step " << step;
    }
  });
  // The observation and the print time at 25 s cut one step; the print
  // time 33.3 s another.
  EXPECT_EQ(times, (std::vector<double>{10.0, 20.0, 25.0, 33.3, 33.3 + 10.0}));
  EXPECT_EQ(rp.DPTIME, rp.TIMMAX + 1.0);
  EXPECT_FALSE(s.OBSCUT);
}

// An output-time file that holds only "END" cuts no step, not even a first
// step that ends after the end of the run.
TEST_F(StepControlTest, AnEndOfPrintTimesCutsNoStep) {
  RunParameters& rp = gRunParameters;
  rp.TIMMAX = 5.0;
  ListFile(iOTM, "run.otm", "END\n");
  Read([] { ReadNextPrintTime(); });
  rp.TIME = 0.0;
  Read([&] { Step(); });
  EXPECT_EQ(rp.TIME, 10.0);
  EXPECT_EQ(rp.DELT, 10.0);
}

TEST_F(StepControlTest, BoundaryConditionTimesAndTheShortStepAfterThem) {
  // A block at the start time applies from the first step; the block at
  // 5 s, passed by the uncut first step, is read before step 2; the block
  // at 37 s cuts a step and is read after it.  The next step starts with
  // the smallest step of the adaptive time-step file; without that file it
  // keeps the length it had.
  const struct {
    bool ats;
    std::vector<double> times;
  } cases[] = {
      {true, {10.0, 20.0, 30.0, 37.0, 39.0, 41.0}},
      {false, {10.0, 20.0, 30.0, 37.0, 44.0, 51.0}},
  };
  for (const auto& c : cases) {
    Model();
    RunParameters& rp = gRunParameters;
    gAtsParameters.ATSON = c.ats;
    gAtsParameters.LContinue = true;
    gAtsParameters.dtmin = 2.0;
    ListFile(iTBC, "run.tbc", "0.0\n0 0 0 0\n5.0\n1 0 0 0\n1 111.0 0.0\n0\n37.0\n"
                              "1 0 0 0\n1 222.0 0.0\n0\nEND\n");
    gPrimaryStorage.PBCNodes(1).node = 1;
    std::vector<double> times;
    std::vector<double> pressures;
    RunSteps(6, times, pressures);
    EXPECT_EQ(times, c.times) << c.ats;
    EXPECT_EQ(pressures, (std::vector<double>{0.0, 111.0, 111.0, 111.0, 222.0, 222.0}));
    EXPECT_EQ(rp.DNTIME, rp.TIMMAX + 1.0);
    const std::string listing = Listing();
    for (const char* time : {"0.0000", "5.0000", "37.0000"}) {
      EXPECT_NE(listing.find(std::string("\n\n READING TRANSIENT B.C.s BEGINNING AT TIME ") +
                             time + " SEC\n"),
                std::string::npos)
          << time << listing;
    }
  }
}

TEST_F(StepControlTest, ABlockIsReadOnlyAfterTheStepThatReachesItsTime) {
  // The step from 20 s would end at the block time 30 s, but the print time
  // 25 s cuts it: the block waits for the step that does end at 30 s.
  ListFile(iOTM, "run.otm", "25.0\nEND\n");
  ListFile(iTBC, "run.tbc", "30.0\n1 0 0 0\n1 111.0 0.0\n0\nEND\n");
  gPrimaryStorage.PBCNodes(1).node = 1;
  std::vector<double> times;
  std::vector<double> pressures;
  RunSteps(5, times, pressures);
  EXPECT_EQ(times, (std::vector<double>{10.0, 20.0, 25.0, 30.0, 40.0}));
  EXPECT_EQ(pressures, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 111.0}));
}

TEST_F(StepControlTest, TimesWithinTheToleranceAreReachedWithoutASliverOfAStep) {
  // Steps of 0.1 s add up to 0.7999999999999999 s after eight steps and to
  // 0.9999999999999999 s after ten: the print time 0.8 s and TIMMAX 1 s are
  // reached there, not by a further step of 1e-16 s.
  RunParameters& rp = gRunParameters;
  rp.DELT = 0.1;
  rp.TIMMAX = 1.0;
  s.DTSAVE = rp.DELT;
  ListFile(iOTM, "run.otm", "0.8\nEND\n");
  std::vector<double> times;
  RunSteps(20, [&] { times.push_back(rp.TIME); });
  ASSERT_EQ(times.size(), 10u);
  EXPECT_EQ(times[7], 0.8);
  EXPECT_EQ(times[9], 1.0);
  EXPECT_EQ(s.KEND, 2);
  EXPECT_EQ(rp.DPTIME, rp.TIMMAX + 1.0);

  // From 2^20 s on the tolerance is below half the spacing of the numbers:
  // a step that ends exactly at an observation time still passes it.
  Model();
  rp.TIME = 2.0e6;
  gOBS.ObsTimes.allocate(2);
  gOBS.ObsTimes(1) = 2.0e6 + 20.0;
  gOBS.ObsTimes(2) = 2.0e6 + 40.0;
  times.clear();
  for (int step = 1; step <= 4; ++step) {
    Step();
    times.push_back(rp.TIME - 2.0e6);
    AfterStep(s);
  }
  EXPECT_EQ(times, (std::vector<double>{10.0, 20.0, 30.0, 40.0}));
}

TEST_F(StepControlTest, KeptMatrixOnlyForTheStepLengthItWasBuiltWith) {
  RunParameters& rp = gRunParameters;
  rp.NPCYC = 3;
  gOBS.ObsTimes.allocate(1);
  gOBS.ObsTimes(1) = 35.0;
  std::vector<int> kept;
  for (int step = 1; step <= 6; ++step) {
    Step();
    kept.push_back(rp.NOUMAT);
    AfterStep(s);
  }
  // Step 4 is cut to 35 s; step 5 comes back to 10 s and must rebuild the
  // matrix built for 5 s.
  EXPECT_EQ(kept, (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rp.TIME, 55.0);
}

TEST_F(StepControlTest, KeptMatrixRebuiltAfterABoundaryBlock) {
  // The block read after step 4 (at 40 s) may change the fluid-source rates
  // that the transport matrix holds: step 5 builds it anew, step 8 keeps it.
  RunParameters& rp = gRunParameters;
  rp.NPCYC = 3;
  ListFile(iTBC, "run.tbc", "40.0\n0 0 0 0\nEND\n");
  std::vector<int> kept;
  RunSteps(8, [&] { kept.push_back(rp.NOUMAT); });
  EXPECT_EQ(kept, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(rp.TIME, 80.0);
}

// ---------------------------------------------------------- adaptive steps ---

class AdaptiveStepTest : public StepControlTest {
 protected:
  void SetUp() override {
    StepControlTest::SetUp();
    AtsParameters& ats = gAtsParameters;
    ats.ATSON = true;
    ats.imaxtarget = 10;
    ats.dtmin = 10.0;
    ats.LContinue = false;
    RunParameters& rp = gRunParameters;
    rp.DELT = 100.0;
    rp.DTFACT = 2.0;
    rp.TIME = 1000.0;
    s.TSOLP = s.TSOLU = 1000.0;
  }

  // A step whose solutions change the state and needed `iterations`.
  bool Attempt(int iterations) {
    PrimaryStorage& ps = gPrimaryStorage;
    ps.PVEC.fill(ps.PVEC(1) + 1.0);
    ps.UM2.fill(ps.UM2(1, 1) + 1.0);
    ps.UVEC.fill(ps.UVEC(1, 1) + 1.0);
    gRunParameters.maxiter = iterations;
    bool rerun = false;
    console = CaptureConsole([&] { rerun = AdaptiveTest(s); });
    return rerun;
  }

  std::string console;
};

TEST_F(AdaptiveStepTest, ShortenedAndRunAgainFromItsStart) {
  RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  CaptureConsole([&] { Step(); });
  EXPECT_EQ(rp.TIME, 1100.0);
  ASSERT_TRUE(Attempt(25));
  EXPECT_EQ(rp.DELT, 25.0);
  EXPECT_EQ(rp.TIME, 1025.0);
  EXPECT_EQ(rp.DTPREVP, 25.0);
  EXPECT_EQ(rp.DTPPREV, 1.0e17);  // the step before the attempt, not the attempt
  EXPECT_EQ(rp.ISTEP, 1);
  EXPECT_EQ(rp.ITPIC, 0);
  EXPECT_EQ(rp.maxiter, 0);
  EXPECT_EQ(rp.NMaxCount, 1);
  EXPECT_EQ(ps.PVEC(1), 0.0);
  EXPECT_EQ(ps.UVEC(4, 1), 0.0);
  EXPECT_EQ(ps.UM2(1, 1), 0.0);
  EXPECT_TRUE(s.ATSHOLD);
  const std::string stars = " " + std::string(57, '*');
  EXPECT_NE(console.find(stars + "\n FAILED USER-DEFINED CONVERGENCE CRITERIA ON TIMESTEP     1\n"
                                 " current total time: 18.3333 MIN\n"
                                 "  previous timestep: 1.6667 MIN\n"
                                 "       new timestep: 25.0000 SEC\n"
                                 "            maxiter:    25\n"
                                 "         imaxtarget:    10\n" +
                         stars + "\n" + stars + "\n RERUNNING TIMESTEP     1\n"
                                 "         NMaxCount:     1\n" + stars + "\n"),
            std::string::npos)
      << console;
  EXPECT_NE(Listing().find(" RERUNNING TIMESTEP     1"), std::string::npos);

  // The re-run keeps the state saved at the start of the first attempt.
  ASSERT_TRUE(Attempt(25));
  EXPECT_EQ(rp.DELT, 10.0);
  EXPECT_EQ(rp.TIME, 1010.0);
  EXPECT_EQ(ps.PVEC(2), 0.0);
  EXPECT_EQ(rp.NMaxCount, 2);
  // At the smallest step the step is accepted, whatever it needed.
  EXPECT_FALSE(Attempt(25));
  EXPECT_EQ(rp.NMaxCount, 0);
  EXPECT_FALSE(s.DTGROW);
}

TEST_F(AdaptiveStepTest, AcceptedSteps) {
  RunParameters& rp = gRunParameters;
  CaptureConsole([&] { Step(); });
  EXPECT_FALSE(Attempt(10));  // exactly the target
  EXPECT_FALSE(s.DTGROW);     // but more than half of it
  EXPECT_EQ(rp.DELT, 100.0);
  EXPECT_EQ(console, "");
  EXPECT_FALSE(Attempt(5));
  EXPECT_TRUE(s.DTGROW);

  // Going on: the report, the shorter step from the next step on.  Until
  // the step's output is done DELT stays the step's own length.
  gAtsParameters.LContinue = true;
  EXPECT_FALSE(Attempt(11));
  EXPECT_EQ(rp.DELT, 100.0);
  EXPECT_EQ(rp.TIME, 1100.0);
  EXPECT_NE(console.find("FAILED USER-DEFINED CONVERGENCE CRITERIA"), std::string::npos);
  EXPECT_NE(console.find("new timestep: 25.0000 SEC"), std::string::npos) << console;
  EXPECT_EQ(console.find("RERUNNING"), std::string::npos);
  EXPECT_EQ(s.DTSAVE, 25.0);
  TakeNextStepLength(s);
  EXPECT_EQ(rp.DELT, 25.0);
  TakeNextStepLength(s);  // taken once only
  EXPECT_EQ(rp.DELT, 25.0);

  // After NConvMax re-runs the next failing attempt is accepted: it keeps
  // the length of the re-run, 25 s, until its output is done.
  gAtsParameters.LContinue = false;
  gAtsParameters.NConvMax = 1;
  rp.DELT = 100.0;
  CaptureConsole([&] { Step(); });
  EXPECT_TRUE(Attempt(11));
  EXPECT_FALSE(Attempt(11));
  EXPECT_EQ(rp.DELT, 25.0);
  EXPECT_EQ(rp.TIME - s.StepStartTime, 25.0);
  TakeNextStepLength(s);
  EXPECT_EQ(rp.DELT, 10.0);
}

TEST_F(AdaptiveStepTest, StepsThatCannotShortenAndTheSteadyStep) {
  RunParameters& rp = gRunParameters;
  rp.maxiter = 50;
  EXPECT_FALSE(AdaptiveTest(s));  // ISTEP 0: the steady step is never re-run
  EXPECT_EQ(rp.maxiter, 0);
  EXPECT_EQ(rp.TIME, 1000.0);

  rp.DTFACT = 1.0;
  CaptureConsole([&] { Step(); });
  rp.maxiter = 50;
  ExpectInputError([&] { AdaptiveTest(s); }, "TER",
                   "Adaptive time stepping cannot shorten time step 1: the time step multiplier "
                   "DTFACT [1.000000] must be greater than 1");
}

// --------------------------------------------------- end of the simulation ---

TEST_F(StepControlTest, ClosingLinesAndTheReportOfFailedEquations) {
  s.KEND = 2;
  Read([&] { EndSimulation(s); });
  ExpectBlock(ListingLines(),
              {Blanks(11) + "TERVA SIMULATION TERMINATED AT COMPLETION OF TIME PERIOD",
               Blanks(11) + "***** ********** ********** ** ********** ** **** ******"});

  const struct {
    bool p, solute, heat;
    const char* failed;
  } cases[] = {
      {true, false, false, "pressure"},
      {false, true, false, "solute transport"},
      {false, false, true, "heat transport"},
      {true, true, false, "pressure and solute transport"},
      {true, false, true, "pressure and heat transport"},
      {true, true, true, "pressure, solute transport, and heat transport"},
      {false, true, true, "solute transport and heat transport"},
  };
  for (const auto& c : cases) {
    Fresh("");
    s.KEND = -1;
    s.PressureFailed = c.p;
    s.SoluteFailed = c.solute;
    s.HeatFailed = c.heat;
    ExpectInputError([&] { EndSimulation(s); }, "TER",
                     std::string("Error: Simulation terminated due to non-convergent ") + c.failed +
                         " solution",
                     c.failed);
  }
}

}  // namespace
