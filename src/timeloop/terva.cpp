// The simulation driver: set-up, the loop over the time steps and the end of
// the simulation.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "model/errors.h"
#include "model/utils.h"
#include "output/output.h"
#include "timeloop/coupling.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

namespace {

// The message that ends a run whose last step did not converge, naming the
// equations that failed.
std::string NonConvergenceMessage(const TervaState& s) {
  std::string failed;
  if (s.PressureFailed && s.SoluteFailed && s.HeatFailed) {
    failed = "pressure, solute transport, and heat transport";
  } else if (s.PressureFailed && s.SoluteFailed) {
    failed = "pressure and solute transport";
  } else if (s.PressureFailed && s.HeatFailed) {
    failed = "pressure and heat transport";
  } else if (s.SoluteFailed && s.HeatFailed) {
    failed = "solute transport and heat transport";
  } else if (s.SoluteFailed) {
    failed = "solute transport";
  } else if (s.HeatFailed) {
    failed = "heat transport";
  } else {
    failed = "pressure";
  }
  return "Error: Simulation terminated due to non-convergent " + failed + " solution";
}

}  // namespace

void WriteListingPage(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  auto page = std::abs(rp.MSHTYP) == 3 ? LSTSOL : LSTSOL2D;
  page(s.ML, s.KEND, ps.PVEC, ps.UVEC, ps.VELMAG, ps.VELANG1, ps.VELANG2, ps.SW);
}

void SetElapsedTimeUnits() {
  RunParameters& rp = gRunParameters;
  rp.TIMEMIN = rp.TIME / 60.0;
  rp.TIMEHR = rp.TIMEMIN / 60.0;
  rp.TIMEDAY = rp.TIMEHR / 24.0;
  rp.TIMEWK = rp.TIMEDAY / 7.0;
  rp.TIMEMON = rp.TIMEDAY / 30.4375;
  rp.TIMEYR = rp.TIMEDAY / 365.25;
}

void ReadDueBoundaryBlock(TervaState& s) {
  RunParameters& rp = gRunParameters;
  const std::string line = "READING TRANSIENT B.C.s BEGINNING AT TIME " +
                           std::string(FormatTimeUnits(rp.DNTIME).stripped());
  for (int unit : {textio::kConsole, ListingUnit()}) {
    textio::write_fmt(unit, "(/, /, 1X, A)", line);
  }
  gTimeLoopFiles.TBCMODE = false;
  ReadTransientBC();
  gTimeLoopFiles.TBCMODE = true;
  ReadTransientBC();
  // New source rates and boundary values: a kept transport matrix holds the
  // old ones.
  s.MatrixDELT = 0.0;
}

void SetUpTimeLoop(TervaState& s) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  AtsParameters& ats = gAtsParameters;

  s.PBCFACN.allocate(static_cast<std::size_t>(std::max(rp.NBCNOD, 0)), 0.0);
  for (int i = 1; i <= rp.NPBC; ++i) s.PBCFACN(i) = rp.PBCFAC;

  ps.VELMAG.fill(0.0);
  ps.VELANG1.fill(0.0);
  ps.VELANG2.fill(0.0);
  rp.DNTIME = 0.0;
  rp.DPTIME = 0.0;
  rp.ISTEP = 0;

  if (Listed(iOTM)) {
    // Print times before the end of the first step are passed over.
    rp.DPTIME = rp.TIME;
    textio::write_list(textio::kConsole, "Reading first user specified Output TiMe...");
    if (rp.DELT > 0.0) {
      do {
        ReadNextPrintTime();
      } while (rp.TIME + rp.DELT > rp.DPTIME && rp.DPTIME < rp.TIMMAX + 1.0);
    }
  }
  s.DTSAVE = rp.DELT;
  SetElapsedTimeUnits();

  gTimeLoopFiles.TBCMODE = true;
  if (Listed(iTBC)) {
    textio::write_list(textio::kConsole, "Reading transient BC data...");
    ReadTransientBC();
    // Blocks that start at or before the start time apply from the first
    // step.
    while (Reached(rp.DNTIME, rp.TIME) && rp.DNTIME < rp.TIMMAX + 1.0) ReadDueBoundaryBlock(s);
  }

  s.TSOLP = rp.TIME;
  s.TSOLU = rp.TIME;
  s.SavedCW = rp.CW;
  s.SavedCS = rp.CS;
  if (ats.ATSON) {
    rp.maxiter = 0;
    rp.NMaxCount = 0;
  }
  // The reaction module; RHONOD becomes the density of the reacted initial
  // solutions.
  if (s.Coupling != nullptr) s.Coupling->SetUp();

  if (rp.KSTTRA != 1) {
    textio::write_list(textio::kConsole, "Outputting initial/starting conditions to fLST...");
    s.ML = 0;
    s.KEND = 0;
    s.IGOI = 0;
    const StageTimer timer(gTimeLoopClock.Writers);
    WriteListingPage(s);
  }
  textio::write_list(textio::kConsole,
                     "Allocation/Initialization complete...Beginning Time Steps");
}

void SteadyFlowStep(TervaState& s) {
  RunParameters& rp = gRunParameters;
  rp.DTPREVU1 = rp.DTPREVU;
  rp.DTPPREV = rp.DTPREVP;
  s.ML = 1;
  rp.NOUMAT = 0;
  rp.KSTFLO = 2;
  rp.ITPIC = 0;
  s.PPROJF = 0.0;
  s.UPROJF = 0.0;
  // No step has set a sea level yet: the boundary update sees the level at
  // the start time.
  s.SeaLevel = SeaLevelOfStep(true);
  OuterIterations(s);
}

void ReactionStep(TervaState& s, double dt) {
  if (s.Coupling != nullptr) s.Coupling->Exchange(dt);
}

void EndSimulation(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const int lst = ListingUnit();
  textio::write_list(textio::kConsole, "S I M U L A T I O N   E N D E D");
  textio::write_list(gFileTables.UnitTable(iSMY), "S I M U L A T I O N   E N D E D");
  if (rp.NSTORE > 0 && Listed(iRST)) {
    textio::write_fmt(lst, R"f((/, /, /, /, /, /, 11X, A))f",
                      "*** LAST SOLUTION HAS BEEN STORED ON UNIT fRST ***");
  }
  gErrorState.DSCODE = "TER";
  if (s.KEND == -1) {
    textio::write_list(textio::kConsole, s.IGOI);
    INPERR(NonConvergenceMessage(s));
  }
  const bool period = s.KEND == 2;
  textio::write_fmt(lst, R"f((/, /, /, /, /, /, /, /, 11X, A, /, 11X, A))f",
                    period ? "TERVA SIMULATION TERMINATED AT COMPLETION OF TIME PERIOD"
                           : "TERVA SIMULATION TERMINATED AT COMPLETION OF TIME STEPS",
                    period ? "***** ********** ********** ** ********** ** **** ******"
                           : "***** ********** ********** ** ********** ** **** *****");
}

void TERVA(const FixedText<80>& TITLE1, const FixedText<80>& TITLE2) {
  RmCoupling module;
  TERVA(TITLE1, TITLE2, module.coupling());
}

namespace {

void RunTimeLoop(TervaState& s) {
  const auto start = std::chrono::steady_clock::now();
  RunParameters& rp = gRunParameters;
  SetUpTimeLoop(s);
  bool done = false;
  if (rp.KSTFLO == 1) {
    SteadyFlowStep(s);
    EndTest(s);
    AdaptiveTest(s);
    ReactionStep(s, 0.0);
    WriteStepOutput(s);
    AfterStep(s);
    done = s.KEND != 0;
  }
  while (!done) {
    BeginStep(s);
    s.SeaLevel = SeaLevelOfStep();
    ChooseStepLength(s);
    AdvanceTime(s);
    do {
      OuterIterations(s);
      EndTest(s);
    } while (AdaptiveTest(s));
    ReactionStep(s, rp.DELT);
    WriteStepOutput(s);
    AfterStep(s);
    ++gTimeLoopClock.Steps;
    done = s.KEND != 0;
  }
  gTimeLoopClock.Total += SecondsSince(start);
  EndSimulation(s);
}

}  // namespace

void TERVA(const FixedText<80>& TITLE1, const FixedText<80>& TITLE2, ReactionCoupling& coupling) {
  TervaState s;
  s.TITLE1 = TITLE1;
  s.TITLE2 = TITLE2;
  s.Coupling = &coupling;
  try {
    RunTimeLoop(s);
  } catch (const TervaStop&) {
    coupling.Close();  // the module's files are complete at every end
    throw;
  }
  coupling.Close();
}
