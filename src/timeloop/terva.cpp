// The simulation driver: set-up, the loop over the time steps and the end of
// the simulation.
#include <algorithm>
#include <chrono>
#include <span>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fem/nodal_terms.h"
#include "model/errors.h"
#include "model/file_units.h"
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

// Lines that say what stopped a step that did not converge and what to
// change: the iteration limit, the step and the largest changes of the last
// iteration against their criteria; or the failed linear solve.
std::vector<std::string> NonConvergenceAdvice(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  auto text = [](double v) { return std::string(RealToStr(v).stripped()); };
  std::vector<std::string> lines;
  const bool steady = s.ML == 1 && rp.KSTFLO == 2;
  std::string step = "Time step " + std::to_string(rp.ISTEP);
  if (steady) {
    step = rp.ISTEP == 0 ? "The steady flow (time step 0)"
                         : "The steady flow solved again before time step " +
                               std::to_string(rp.ISTEP);
  }
  if (s.SolverFailed) {
    lines.push_back(step + ": the linear solver failed for the " +
                    (s.SLVFAIL == 1 ? "pressure" : s.SLVFAIL == 2 ? "transport" :
                                                                    "pressure and transport") +
                    " equation (data set 7B/7C solver settings).");
    lines.push_back("Shorten the time step (DELT, DTMAX of data set 6) or choose another solver"
                    " or a larger solver iteration limit (data sets 7B, 7C).");
    return lines;
  }
  lines.push_back(step + " did not converge within ITRMAX = " + std::to_string(rp.ITRMAX) +
                  " outer iterations (data set 7A).");
  // A change that stays many orders above its criterion from the first
  // iteration on is no matter of a few more iterations: the input is more
  // likely wrong (a permeability in darcy or cm2, a head in m where a
  // pressure in Pa belongs, a concentration in mg/l) or the criterion far too
  // small.
  constexpr double kFarAbove = 1.0e4;  // four orders of magnitude
  const auto farAbove = [&](const std::string& what, double smallest, const char* criterion,
                            double value, const char* units) {
    if (!(smallest > kFarAbove * value)) return;
    lines.push_back("The largest " + what + " change stayed more than four orders of magnitude "
                    "above " + criterion + " in every iteration of the step (the smallest was " +
                    text(smallest) + "): the input may be wrong rather than ITRMAX too small; "
                    "check " + units + " and " + criterion + " itself.");
  };
  if (s.PressureFailed && rp.ITRMAX > 1 && rp.DPMAX > rp.CRITP) {
    lines.push_back("Largest pressure change of the last iteration: " + text(rp.DPMAX) +
                    " at node " + std::to_string(rp.NDPMAX) + " (criterion CRITP " +
                    text(rp.CRITP) + ")");
    farAbove("pressure", s.SmallestPressureChange, "CRITP", rp.CRITP,
             "the units of the input (permeabilities in m2, pressures in Pa, not heads in m; "
             "viscosity in kg/(m s); densities in kg/m3)");
  }
  if (!s.SeepageSwitched.empty()) {
    std::string nodes;
    for (int n : s.SeepageSwitched) nodes += (nodes.empty() ? "" : ", ") + std::to_string(n);
    lines.push_back("Sea-boundary node(s) " + nodes +
                    " above the sea level: the pressure of the last iteration contradicts their"
                    " state (a seepage face taking water in, or dry ground under pressure)");
  }
  for (int k = 1; k <= rp.NSPEC && static_cast<std::size_t>(k) <= ini.UCHMAX.size(); ++k) {
    if (!(ini.UCHMAX(k) > ini.CRITU(k))) continue;
    const std::string name(ini.SPCNAM(k).stripped());
    lines.push_back("Largest change of " + name + " in the last iteration: " +
                    text(ini.UCHMAX(k)) + " at node " + std::to_string(ini.UCHNOD(k)) +
                    " (criterion CRITU " + text(ini.CRITU(k)) + ")");
    if (static_cast<std::size_t>(k) <= s.SmallestSpeciesChange.size()) {
      farAbove(name, s.SmallestSpeciesChange[static_cast<std::size_t>(k - 1)],
               ("CRITU(" + std::to_string(k) + ")").c_str(), ini.CRITU(k),
               k == rp.KENRGY ? "the units of the temperatures (C) and of the heat terms"
                              : "the units of the species values (mass fractions, not mg/l)");
    }
  }
  lines.push_back(steady ? "Raise ITRMAX (data set 7A): the steady flow is found by iteration."
                         : "Raise ITRMAX (data set 7A) or shorten the time step (DELT, DTMAX of"
                           " data set 6).");
  return lines;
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
  WriteToConsoleAndListing("(/, /, 1X, A)", line);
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

  RefuseChangingUnsaturatedSteadyFlow();
  s.PBCFACN.allocate(static_cast<std::size_t>(std::max(rp.NBCNOD, 0)), 0.0);
  for (int i = 1; i <= rp.NPBC; ++i) s.PBCFACN(i) = rp.PBCFAC;
  // The steady flow of a warm start's restart file, if it held one.
  s.Flow = std::move(gRestartFlow);
  gRestartFlow = FlowField{};

  ps.VELMAG.fill(0.0);
  ps.VELANG1.fill(0.0);
  ps.VELANG2.fill(0.0);
  rp.DNTIME = 0.0;
  rp.DPTIME = 0.0;
  rp.ISTEP = 0;

  if (Listed(iOTM)) {
    // Print times at or before the start time are passed over; the first
    // step is cut to the next one like any later step, so that a shorter
    // re-run of it cannot pass one over.
    rp.DPTIME = rp.TIME;
    textio::write_list(textio::kConsole, "Reading first user specified Output TiMe...");
    if (rp.DELT > 0.0) {
      do {
        ReadNextPrintTime();
      } while (Reached(rp.DPTIME, rp.TIME) && rp.DPTIME < rp.TIMMAX + 1.0);
      if (rp.DPTIME < rp.TIMMAX + 1.0) CheckLaterPrintTimes();
    }
  }
  s.DTSAVE = rp.DELT;
  SetElapsedTimeUnits();

  gTimeLoopFiles.TBCMODE = true;
  if (Listed(iTBC)) {
    textio::write_list(textio::kConsole, "Reading transient BC data...");
    ReadTransientBC();
    // Every block is read and checked now: a fault in a later one refuses
    // the start rather than ending the run when its time comes.
    if (rp.DNTIME < rp.TIMMAX + 1.0) CheckLaterTransientBlocks();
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
  EndIfStopRequested(false);
  // The reaction module; RHONOD becomes the density of the reacted initial
  // solutions.
  // A warm start's density of the water its run held last, before the
  // module gives RHONOD the densities of its solutions.
  const arrays::Array1<double> restartDensity = gRunParameters.KSTART < 0 ? ps.RHONOD
                                                                          : arrays::Array1<double>{};
  if (s.Coupling != nullptr) s.Coupling->SetUp();
  TakeStartingWater(s, rp.KSTART < 0 ? &restartDensity : nullptr);
  s.TransportWater = s.Water;
  CloseTransportPeriod(s);
  TakeRestartCycle(s);
  TakeStartingBounds(s);

  if (rp.KSTTRA != 1) {
    textio::write_list(textio::kConsole, "Outputting initial/starting conditions to fLST...");
    s.ML = 0;
    s.KEND = 0;
    s.IGOI = 0;
    const StageTimer timer(gTimeLoopClock.Writers);
    WriteListingPage(s);
  }
  // Everything the run needs is read and set up.  Its files replace those
  // of an earlier run once it has written a step (WriteStepOutput): a start
  // refused until here, or a run that ends before, leaves them as they were.
  EndIfStopRequested(false);
  EndSetUpFiles();
  textio::write_list(textio::kConsole,
                     "Allocation/Initialization complete...Beginning Time Steps");
}

void TakeReactedWater(TervaState& s, const std::vector<double>& gained) {
  const int nn = gRunParameters.NN;
  if (gained.size() != static_cast<std::size_t>(std::max(nn, 0))) return;
  for (NodeWater* water : {&s.Water, &s.TransportWater}) {
    if (!water->Holds(nn)) continue;
    for (std::size_t i = 0; i < gained.size(); ++i) {
      NodeWaterValue& w = water->nodes[i];
      if (w.Volume() > 0.0) w.rho += gained[i] / w.Volume();
    }
  }
  // Under steady flow the nodes' water keeps its mass, and what the
  // reactions gave it.
  std::vector<double>& densities = s.Flow.densities;
  if (gRunParameters.KSTFLO == 2 && s.Water.Holds(nn) && densities.size() == gained.size()) {
    for (std::size_t i = 0; i < gained.size(); ++i) densities[i] = s.Water.nodes[i].rho;
  }
}

void CloseTransportPeriod(TervaState& s) {
  s.TransportStartWater = s.TransportWater;
  s.TransportStartU = gPrimaryStorage.UVEC;
}

SolutionCycle CarriedCycle(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  SolutionCycle c;
  if (!TransportPeriodsOwn() || rp.ISTEP < 1) return c;
  c.held = true;
  c.step = rp.ISTEP0 + rp.ISTEP;
  c.ML = s.ML;
  c.NPCYC = rp.NPCYC;
  c.NUCYC = rp.NUCYC;
  c.TSOLP = s.TSOLP;
  c.TSOLU = s.TSOLU;
  c.DTPPREV = rp.DTPPREV;
  c.DTPREVU1 = rp.DTPREVU1;
  if (FlowKept(s.Flow)) {
    c.flow.values = s.Flow.values;
    c.flow.inflows = s.Flow.inflows;
    c.flow.tests = s.Flow.tests;
  }
  const std::span<const double> density = ps.RHONOD.span(), volumes = ps.VOLNOD.span();
  c.density.assign(density.begin(), density.end());
  c.volumes.assign(volumes.begin(), volumes.end());
  c.flowLead = s.FlowLead;
  c.inflowLead = s.InflowLead;
  c.flowWaterRate = s.FlowWaterRate;
  c.transportWater = s.TransportWater;
  // A step that solved the transport starts the next period with the
  // state it ends with (CloseTransportPeriod).
  const bool closes = s.ML != 1;
  c.transportStartWater = closes ? s.TransportWater : s.TransportStartWater;
  const std::span<const double> start = closes ? ps.UVEC.span() : s.TransportStartU.span();
  c.transportStartU.assign(start.begin(), start.end());
  c.pendingWater = s.Reacted.pendingWater;
  const std::span<const double> gains = s.Reacted.pendingGains.span();
  c.pendingGains.assign(gains.begin(), gains.end());
  return c;
}

void TakeRestartCycle(TervaState& s) {
  RunParameters& rp = gRunParameters;
  SolutionCycle& c = gRestartCycle;
  if (!c.held) return;
  if (!TransportPeriodsOwn() || c.NPCYC != rp.NPCYC || c.NUCYC != rp.NUCYC) {
    if (c.ML != 0) {
      gErrorState.DSCODE = "ICS";
      gErrorState.IOSTS = 0;
      INPERR("Error: the restart file was written at step " + std::to_string(c.step) +
             " of a run that solved the pressure every " + std::to_string(c.NPCYC) +
             " and the transport every " + std::to_string(c.NUCYC) +
             " steps (NPCYC, NUCYC), a step that solved one of them alone: its transport has "
             "not yet moved with all its flow, nor booked all its reactions.  This run " +
             (TransportPeriodsOwn() ? "gives NPCYC [" + std::to_string(rp.NPCYC) +
                                          "] and NUCYC [" + std::to_string(rp.NUCYC) + "]"
                                    : std::string("solves both equations every step")) +
             ": give data set 6 the cycles of the restart's run, or start from a restart "
             "written at a step that solved both");
    }
    c = SolutionCycle{};
    return;
  }
  rp.ISTEP0 = c.step;
  s.TSOLP = c.TSOLP;
  s.TSOLU = c.TSOLU;
  rp.DTPPREV = c.DTPPREV;
  rp.DTPREVU1 = c.DTPREVU1;
  if (FlowKept(c.flow)) s.Flow = std::move(c.flow);
  PrimaryStorage& ps = gPrimaryStorage;
  if (c.density.size() == ps.RHONOD.size()) {
    std::copy(c.density.begin(), c.density.end(), ps.RHONOD.span().begin());
  }
  if (c.volumes.size() == ps.VOLNOD.size()) {
    std::copy(c.volumes.begin(), c.volumes.end(), ps.VOLNOD.span().begin());
  }
  s.FlowLead = std::move(c.flowLead);
  s.InflowLead = std::move(c.inflowLead);
  s.FlowWaterRate = std::move(c.flowWaterRate);
  const int nn = rp.NN;
  if (c.transportWater.Holds(nn)) s.TransportWater = std::move(c.transportWater);
  if (c.transportStartWater.Holds(nn)) s.TransportStartWater = std::move(c.transportStartWater);
  if (c.transportStartU.size() == ps.UVEC.size()) {
    s.TransportStartU = ps.UVEC;
    std::copy(c.transportStartU.begin(), c.transportStartU.end(), s.TransportStartU.span().begin());
  }
  s.Reacted.pendingWater = std::move(c.pendingWater);
  if (c.pendingGains.size() == ps.UVEC.size()) {
    s.Reacted.pendingGains.allocate(ps.UVEC.extent1(), ps.UVEC.extent2(), 0.0);
    std::copy(c.pendingGains.begin(), c.pendingGains.end(), s.Reacted.pendingGains.span().begin());
  }
  c = SolutionCycle{};
}

namespace {

// Adds `step` to `pending` and makes `booked` the sum; the pending sum
// starts anew when the step's budget books it (`closes`).
void Book(std::span<const double> step, std::span<double> pending, std::span<double> booked,
          bool closes) {
  for (std::size_t i = 0; i < step.size(); ++i) {
    booked[i] = pending[i] + step[i];
    pending[i] = closes ? 0.0 : booked[i];
  }
}

void Book(const std::vector<double>& step, std::vector<double>& pending,
          std::vector<double>& booked, bool closes) {
  pending.resize(step.size(), 0.0);
  booked.resize(step.size());
  Book(step, std::span<double>(pending), std::span<double>(booked), closes);
}

void Book(const arrays::Array2<double>& step, arrays::Array2<double>& pending,
          arrays::Array2<double>& booked, bool closes) {
  if (pending.extent1() != step.extent1() || pending.extent2() != step.extent2()) {
    pending.allocate(step.extent1(), step.extent2(), 0.0);
  }
  booked.allocate(step.extent1(), step.extent2());
  Book(step.span(), pending.span(), booked.span(), closes);
}

}  // namespace

void ReactionStep(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  if (rp.ISTEP == 0 && rp.KSTFLO == 2) {
    // The steady flow's water replaced the starting water: the species'
    // budgets start from it.
    s.TransportWater = s.Water;
    CloseTransportPeriod(s);
  }
  // A warm start that goes on with the restart's steady flow solved nothing
  // in step 0: its water is the restart's, reacted at the restart's time,
  // and a run without the break would not react it again there.
  if (s.Coupling == nullptr || (rp.ISTEP == 0 && s.FlowFromRestart)) return;
  // The step covered the time from its start to TIME (the steady-flow step
  // 0 covers none), whatever DELT the next step will take.
  s.Coupling->Exchange(rp.ISTEP == 0 ? 0.0 : rp.TIME - s.StepStartTime);
  const std::vector<double>& water = s.Coupling->ReactedWater();
  TakeReactedWater(s, water);
  // Booked by the step's budgets: the fluid budget of a step that solved
  // the pressure, the species' budgets of one that solved the transport.
  TervaState::ReactionBooks& books = s.Reacted;
  books.stepWater = water;
  Book(water, books.pendingWater, books.water, BudgetMode(s) != 2);
  if (const arrays::Array2<double>* gains = s.Coupling->Gains()) {
    Book(*gains, books.pendingGains, books.gains, s.ML != 1);
  }
}

void EndSimulation(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const int lst = ListingUnit();
  textio::write_list(textio::kConsole, "S I M U L A T I O N   E N D E D");
  textio::write_list(gFileTables.UnitTable(iSMY), "S I M U L A T I O N   E N D E D");
  // A step that did not converge is not stored (WriteStepOutput).
  if (rp.NSTORE > 0 && Listed(iRST) && s.KEND != -1) {
    textio::write_fmt(lst, R"f((/, /, /, /, /, /, 11X, A))f",
                      "*** LAST SOLUTION HAS BEEN STORED ON UNIT fRST ***");
  }
  gErrorState.DSCODE = "TER";
  if (s.KEND == -1) {
    textio::write_list(textio::kConsole, s.IGOI);
    for (const std::string& line : NonConvergenceAdvice(s)) {
      WriteToConsoleAndListing("(1X, A)", line);
    }
    gErrorState.RunTime = true;
    INPERR(NonConvergenceMessage(s));
  }
  // The run's files that no step wrote (a budget the run does not write)
  // replace those of an earlier run too.
  PublishResultFiles();
  if (s.Coupling != nullptr) s.Coupling->Publish();
  RemarkRunEnd(s);
  // Said: a failure after this point does not say it again.
  SetFailureRemarks(nullptr);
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
    RequirePhysicalBounds(s);
    ReactionStep(s);
    WriteStepOutput(s);
    AfterStep(s);
    done = s.KEND != 0;
    if (!done) EndIfStopRequested(true);
  }
  while (!done) {
    BeginStep(s);
    s.SeaLevel = SeaLevelOfStep();
    ChooseStepLength(s);
    if (rp.KSTFLO == 2) UpdateSteadyFlow(s);
    AdvanceTime(s);
    do {
      OuterIterations(s);
      EndTest(s);
    } while (AdaptiveTest(s));
    TakeStepWater(s);
    // A diverged step goes neither to the reaction module nor to the files.
    RequirePhysicalBounds(s);
    // Only the accepted attempt reacts: a failed one is computed again from
    // the state it started from, and reacting it too would react the cells
    // twice over the same time.
    ReactionStep(s);
    WriteStepOutput(s);
    if (s.ML != 1) CloseTransportPeriod(s);
    TakeNextStepLength(s);
    AfterStep(s);
    ++gTimeLoopClock.Steps;
    done = s.KEND != 0;
    // A stop asked for meanwhile ends the run here, its step written whole.
    if (!done) EndIfStopRequested(true);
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
  // The coupling reads the run's flow while the run lasts.
  coupling.ShareFlow(&s.Flow);
  coupling.ShareWater(&s.TransportWater);
  // A run that fails after its cells have reacted still gives, after the
  // error report, what their reaction counted (a rate program's divisions
  // by zero), as a run that ends normally gives it at its end.
  SetFailureRemarks([&coupling] { return coupling.RunEndRemarks(); });
  struct Unshare {
    ReactionCoupling& coupling;
    ~Unshare() {
      SetFailureRemarks(nullptr);
      coupling.ShareFlow(nullptr);
      coupling.ShareWater(nullptr);
    }
  } unshare{coupling};
  try {
    RunTimeLoop(s);
  } catch (const TervaStop&) {
    coupling.Close();  // the module's files are complete at every end
    throw;
  }
  // A run whose module files are cut short does not end normally.
  const std::string refused = coupling.Close();
  if (!refused.empty()) {
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = textio::kErrWrite;
    INPERR(refused);
  }
}
