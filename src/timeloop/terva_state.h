// The state that the stages of the simulation driver TERVA share for the
// whole run, and the stages themselves.  TERVA (terva.cpp) owns one
// TervaState and calls the stages in the order of a time step:
//
//   BeginStep, SeaLevelOfStep, ChooseStepLength, AdvanceTime,
//   OuterIterations, EndTest, AdaptiveTest (which may restore the step and
//   send it back to OuterIterations), WriteStepOutput, AfterStep.
//
// The stages are declared here so that tests can drive them one by one.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "arrays/arrays.h"
#include "model/element_data.h"
#include "model/nodal_data.h"
#include "textio/textio.h"

class ReactionCoupling;
struct BudgetInput;
struct StepBudgets;

struct TervaState {
  textio::FixedText<80> TITLE1, TITLE2;  // title lines of data set 1 for the writers

  int ML = 0;           // solution mode of the step: 0 P and U, 1 P only, 2 U only
  double TSOLP = 0.0;   // time of the last pressure solution
  double TSOLU = 0.0;   // time of the last transport solution
  double PPROJF = 0.0;  // projection factors of the step's first iteration
  double UPROJF = 0.0;
  double DTSAVE = 0.0;  // step length held back while a step is cut
  int KEND = 0;         // 0 go on, 1 MAXSTP reached, 2 TIMMAX reached, -1 not converged
  int IGOI = 0;         // non-convergence count of the last outer iteration
  int SLVFAIL = 0;      // failed linear solves of the step: 1 P, 2 U, 3 P then U
  bool SolverFailed = false;
  double SavedCW = 0.0;  // heat capacities as read, for the energy species
  double SavedCS = 0.0;

  // Which equations failed in the step (solver failure or no convergence in
  // the last iteration), for the closing message of a run that stops.
  bool PressureFailed = false;
  bool SoluteFailed = false;
  bool HeatFailed = false;
  // The smallest of the largest changes of the step's outer iterations, of
  // the pressure and of each species (index k - 1): a change that stays far
  // above its criterion from the first iteration on points to the input.
  double SmallestPressureChange = 0.0;
  std::vector<double> SmallestSpeciesChange;

  // Step length and cuts.
  bool OBSCUT = false;   // the step was cut to an observation time
  bool BCSTEP = false;   // the step ends at the next block time of the TBC file
  int ObsIndex = 1;      // the next observation time in ObsTimes
  bool EndsAtCut = false;  // the step ends exactly at StepEnd (a cut)
  double StepEnd = 0.0;
  double StepStartTime = 0.0;  // TIME at the start of the step (of its last attempt)
  double MatrixDELT = 0.0;  // step length the transport matrix was built with; 0
                            // once it holds outdated boundary values

  bool FlowSolvedAgain = false;  // the step solved the steady flow again (its
                                 // fluid budget is written)
  bool FlowFromRestart = false;  // the steady flow is the restart file's: step 0
                                 // solved nothing

  // The fluid state of the iterate at the Gauss points, evaluated once per
  // outer iteration for all its element sweeps, and the flow the transport
  // moves with: that of the last pressure solution, or the steady flow
  // (that of the restart file at a warm start).
  PointStates States;
  FlowField Flow;

  // The water every node holds (NodeWater): during a step that at its
  // start, which the step's storage changes; from the acceptance of a step
  // to the next, that at its end, with the step's start in WaterStart, for
  // the reaction step's exchange and the budgets.  Under steady flow the
  // water the first steady solution gave the nodes.
  NodeWater Water, WaterStart;

  // What the reaction steps gave the nodes, for the budgets of the periods
  // they cover (kg per m3 of node): the water by node (index i - 1) that the
  // step's reaction step gave (stepWater) and those since the last step
  // that solved the pressure, this one's included (water); the mass of
  // every species in the water and its sorbed phase (NN x NSPEC) that the
  // reaction steps since the last step that solved the transport gave
  // (gains); and the sums of the steps whose budgets are still to come
  // (the steps since that solved the pressure, or the transport, alone).
  struct ReactionBooks {
    std::vector<double> stepWater, water, pendingWater;
    arrays::Array2<double> gains, pendingGains;
  } Reacted;
  // The water the transport holds its solutes in, which the reaction
  // module's cells react: the water the nodes hold, at the end of a step
  // that solved the pressure and the transport; with steps that solve one
  // alone (TransportPeriodsOwn), the water of the last step that solved
  // the transport, with the water the flow it moved with brought, and
  // every reaction step's since.  And the state at the end of the last
  // step that solved the transport (or at the start, or at the steady
  // flow's first solution), as its reaction step left it: that water and
  // the nodes' values U, from which the species' budgets book the change
  // of what the nodes hold.
  NodeWater TransportWater, TransportStartWater;
  arrays::Array2<double> TransportStartU;
  // With the transport's own periods: the water the flow of the last
  // pressure solved brings each node, kg per m3 of node and second (node
  // i at i - 1), which a step of transport alone moves with it.
  std::vector<double> FlowWaterRate;
  // With steps that solve the pressure or the transport alone
  // (TransportPeriodsOwn): the mass flux times the time (the layout of
  // FlowField::values, its density slots unused) that the pressures solved
  // brought since the last step that solved both, less what the transport
  // moved since; and the flow the transport of the step moves with
  // (TakeTransportFlow), which brings its water over the transport's step.
  // The same of the water entering at each specified-pressure node
  // (InflowLead, NPBC entries), which the transport's flow holds as its
  // inflows.
  std::vector<double> FlowLead, InflowLead;
  FlowField TransportFlow;

  // What the solution of a step may reach before it counts as diverged
  // (physical_bounds.cpp): the highest and the lowest pressure the model's
  // start and boundaries gave so far, the fluid sources' scale (the largest
  // viscosity of an accepted step, the smallest permeability and the length
  // over which a source's water must cross an element), and the range of
  // the temperatures the model was given; the nodes that share an element
  // with each fluid-source node (what a sink draws its water from).
  struct Bounds {
    bool set = false;
    double highest = 0.0;  // at least 0
    double lowest = 0.0;   // at most 0
    double viscosity = 0.0;
    double sourceResistance = 0.0;  // 1 / (k_min times the length), 0 when unknown
    double hydrostatic = 0.0;       // twice RHOW0 times |g| times the mesh's extent
    bool temperatures = false;      // a temperature was given
    double low = 0.0, high = 0.0;
    // Energy sources or production acted in a step of the run: the heat
    // they made stays after them (a block that ends a source), so the
    // temperatures are bounded no more.
    bool heatMade = false;
    // A pressure below a vacuum in saturated flow has been named (once a run).
    bool belowVacuumNamed = false;
    std::vector<std::vector<int>> neighbours;  // by node (index i - 1), filled for source nodes
  } Limits;

  double SeaLevel = 0.0;              // sea level of the step
  arrays::Array1<double> PBCFACN;     // factor of each specified-pressure node (NBCNOD)
  // Sea-boundary nodes above the sea switched within the step (per record:
  // 1 switched off, 2 made a seepage face), and the nodes that the last
  // iteration's pressure gave the wrong state (SeepageSwitches).
  std::vector<int> SeepageChanged;
  std::vector<int> SeepageSwitched;

  // Adaptive stepping.
  bool ATSHOLD = false;  // a re-run is in progress: the saved state stays
  bool DTGROW = true;    // the last step was easy enough for the multiplier
  double NextDELT = 0.0;  // the shorter step length of the next step, set by the
                          // test of a step accepted as it is (0: none); DELT
                          // keeps the step's own length until its output is done
  struct StepStart {
    double TIME = 0.0, DTPREVP = 0.0, DTPREVU = 0.0, DTPPREV = 0.0, DTPREVU1 = 0.0;
    double TSOLP = 0.0, TSOLU = 0.0;
  } Saved;                            // the step's start, for a re-run
  arrays::Array1<double> PBCFACNSV;

  // The reaction coupling of the run (timeloop/coupling.h); none in tests
  // that drive the stages without chemistry.
  ReactionCoupling* Coupling = nullptr;

  // The steps of the run whose budget did not balance: whose stored change
  // departed from the net inflow by more than kUnbalancedShare of the gross
  // flux, as ranges of step numbers, and the largest departure.
  struct BalanceShares {
    int steps = 0;  // steps watched
    int unbalancedSteps = 0;
    std::vector<std::pair<int, int>> unbalanced;
    double largestShare = 0.0;  // the largest departure, as a share of the gross flux
    int largestStep = 0;
  };

  // The budget of each species (1 to NSPEC, at index k - 1) over the run
  // (its transport steps), for the remarks at its end (WatchBalances).
  struct SpeciesWatch : BalanceShares {
    // The steps in which the nodes carried mass fractions below 0 through
    // the reaction step (which reacted them at 0), and the largest mass
    // below 0 carried, with its step.
    int deficitSteps = 0;
    double deficit = 0.0;
    int deficitStep = 0;
  };
  std::vector<SpeciesWatch> Balance;

  // The fluid budget of every step that solved the transient pressure,
  // over the run, for the remarks at its end (WatchBalances): its shares,
  // and in kg the change of the water the nodes hold (at the law's density
  // of their values), what the sources, specified pressures and reactions
  // passed (the net inflow) and what entered, and the budget's stored
  // change less its net inflow (the error column's water).
  struct FluidWatch : BalanceShares {
    double held = 0.0, passed = 0.0, entered = 0.0, booked = 0.0;
  } Fluid;

  // Under transient flow with a density law whose flow stores the water of
  // a step's change of density in the step after (StepsOwnDensityChange
  // false): the change of the water the nodes hold by their law's density
  // that the fluid budget did not book, for the remark at the end of the
  // run (WatchBalances); and the largest departure of a step's water (the
  // fluid budget's and that change's together) from what passed.
  struct DensityLagWatch {
    int steps = 0;              // steps watched
    double largestShare = 0.0;  // of a step's inflow (or outflow, the larger)
    int largestStep = 0;
    double unbooked = 0.0;  // kg over the run
  } DensityLag;
};

// The share of the gross flux by which a species' stored change may depart
// from its net inflow in a step before the end of the run names it.  A
// departure below kRoundOffShare of what the nodes' fluid holds, over the
// step's length, is round-off (a model at rest, whose fluxes are round-off
// themselves).
inline constexpr double kUnbalancedShare = 0.01;
inline constexpr double kRoundOffShare = 1.0e-9;

// Set-up before the first step (everything up to the steady-flow step 0),
// the reaction module's included; it ends by taking note of the files the
// set-up wrote (EndSetUpFiles), which take their names with the first step
// written (WriteStepOutput).
void SetUpTimeLoop(TervaState& s);
// The steady pressure solution before step 1, when flow is steady (or, at a
// warm start whose restart file holds the steady flow of the same boundary
// values, that flow).
void SteadyFlowStep(TervaState& s);
// Refuses (through INPERR, code "  4") a steady flow over unsaturated nodes
// whose boundaries change during the run: blocks of the transient
// boundary-condition file that change specified pressures or fluid source
// rates, or a sea level that moves at sea-boundary nodes.  Each new steady
// flow would change the water the unsaturated nodes hold, and the heat and
// solutes in it, with nothing entering or leaving for it.
void RefuseChangingUnsaturatedSteadyFlow();
// Under steady flow, before the time advance of a step: the sea-boundary
// nodes at the step's sea level by the steady pressure; when a boundary
// pressure, a specified-pressure factor or a fluid source rate differs from
// those of the steady flow, the steady flow is solved again at the fluid
// state of the step's start (a solution that does not converge ends the
// run).
void UpdateSteadyFlow(TervaState& s);
// The values the coefficients of an outer iteration are built from, by the
// step's ML; on the first iteration (ITPIC 1) with the projection of the
// step and the shift of the old time levels.
void SetCoefficientValues(const TervaState& s);
// The fluid inflow at each specified-pressure node at the pressure P
// (PBFLOW).
void UpdateSpecifiedPressureInflows(const TervaState& s, const arrays::Array1<double>& P);
// Whether the time loop holds a flow for the mesh.
bool FlowKept(const FlowField& flow);
// Whether the transport of the step moves with a flow of its own
// (TransportFlow): under the transport's own periods (TransportPeriodsOwn,
// fem/nodal_terms.h), in a step that solved the pressure and the transport.
bool MovesWithOwnFlow(const TervaState& s);
// The solution mode a step's budgets are booked with: a steady flow solved
// again before the step books it as a step that solved the pressure and the
// transport (ML 0).
inline int BudgetMode(const TervaState& s) { return s.FlowSolvedAgain ? 0 : s.ML; }

// Stage 1: the next step number, ML and NOUMAT reset.
void BeginStep(TervaState& s);
// Stage 3: solution mode, step length with its multiplier and the cuts to
// TIMMAX and the observation, boundary-condition and print times; the
// transport matrix is kept only for a step of the length it was built with.
void ChooseStepLength(TervaState& s);
// Saves the state for a re-run (adaptive stepping), advances TIME and sets
// the solution step lengths and projection factors.
void AdvanceTime(TervaState& s);
// The start of the step, kept for a re-run: TIME, the solution step lengths
// and every array of the old time level (step_start.cpp, below both the time
// advance and the adaptive test, which use it).
void SaveForRerun(TervaState& s);
// Puts back the start of the step that SaveForRerun kept.
void RestoreStepStart(TervaState& s);
// Outer iterations until convergence or ITRMAX.
void OuterIterations(TervaState& s);
// The water the nodes hold at the start of the run (Water and WaterStart):
// at their pressures with the law's density of their values; at a warm
// start under transient flow with the density `restart` the run stored
// last (the restart file's, where given), so that it goes on as the run
// did.
void TakeStartingWater(TervaState& s, const arrays::Array1<double>* restart = nullptr);
// After a step is accepted: the water held at its start goes to WaterStart,
// and a step that solved the transient flow's pressure leaves the nodes the
// water at the pressure solved, with the density its storage took (the
// law's at the iterate UITR).
void TakeStepWater(TervaState& s);
// Ends the run through INPERR (code "TER") when a value of the pressure
// (species 0) or of species k (1 to NSPEC; -1 for all of them and the
// pressure) is not a finite number, naming the step, the node, the species
// and the stage (`after`): such a step is never written.
void RequireFinite(const TervaState& s, int k, const char* after);
// The plain physical bounds of the solution (docs/input.md, data set 7A)
// from the model's start: its initial pressures and temperatures, gravity,
// mesh and permeabilities.  Called once at set-up.
void TakeStartingBounds(TervaState& s);
// Ends the run through INPERR (code "TER") when the solution of the step
// just solved leaves the plain physical bounds, naming the step, the node,
// the value and the bound, and the way out: such a step diverged and is
// neither reacted nor written.  A node whose water ran out (WaterRunsOut)
// is named first, with shorter steps and a smaller rate as the way out;
// then a pressure beyond the bounds, with ITRMAX.  A step it accepts whose
// saturated flow left a pressure below a vacuum is named once a run
// (WarnBelowVacuum).
void RequirePhysicalBounds(TervaState& s);
// Under saturated flow, the first step whose pressure solution leaves a
// node below a vacuum (the atmosphere's pressure below 0), which no water
// holds: a warning on the console and in the listing names the step, the
// node of the lowest pressure, the pressure and its likely causes; the run
// goes on.  Later steps are not named.
void WarnBelowVacuum(TervaState& s);
// Whether the pressure solution of the step leaves a node without water: a
// node that holds less than no water at a pressure below the lowest the
// model's start and boundaries give, or a fluid sink at a node the step
// left unsaturated that took more water in the step than its node and the
// nodes that share an element with it held at the step's start (`start`,
// the time loop's held water of that time, where it holds every node).
// With `what` the node and the amounts are said there.
bool WaterRunsOut(TervaState& s, const NodeWater& start, std::string* what = nullptr);
// Stage 6: KEND of the step.
void EndTest(TervaState& s);
// Stage 7: true when the step was shortened and restored for a re-run.  A
// step accepted as it is although it needed too many iterations keeps its
// own length in DELT; the shorter length waits in NextDELT.
bool AdaptiveTest(TervaState& s);
// After the output of a step: DELT becomes the shorter length that the
// adaptive test set for the next step, if any.
void TakeNextStepLength(TervaState& s);
// The reaction exchange of the accepted step over the time it covered (0
// for the steady-flow step 0), between the adaptive test and the output.
// A failed attempt is never reacted.  The nodes' water takes the water the
// reaction gave (TakeReactedWater), and what it gave is booked (Reacted).
void ReactionStep(TervaState& s);
// Adds the water `gained` (kg per m3 of node, by node) to the water the
// nodes hold, and to the water the transport holds its solutes in; under
// steady flow also to the densities of the steady flow's water, which the
// restart keeps.
void TakeReactedWater(TervaState& s, const std::vector<double>& gained);
// After the output of a step: a step that solved the transport starts the
// next period of the species' budgets (TransportStartWater, TransportStartU,
// TransportWater) with the state it ends with.
void CloseTransportPeriod(TervaState& s);
// What the run's solution cycles carry to the next step (SolutionCycle),
// for the restart: held where the run solves the pressure or the transport
// alone on some steps (TransportPeriodsOwn) and has taken a step; the
// start of the species' budgets' period as the step leaves it to the next
// (CloseTransportPeriod after a step that solved the transport).
SolutionCycle CarriedCycle(const TervaState& s);
// A warm start's set-up, after the starting water (TakeStartingWater) and
// the transport's period: takes over the solution cycle of the restart
// file (gRestartCycle), so that the run goes on with the cycles, the flow,
// the water and the reactions its restart's run had reached.  A restart
// written with other cycles (NPCYC, NUCYC) than the run's, or by a run
// whose transport had periods of its own where this one has none: the run
// starts its own cycles where the restart's step solved both equations,
// and otherwise refuses the start (code "ICS"), naming both cycles.
void TakeRestartCycle(TervaState& s);
// Stage 8: the writers due at the step.
void WriteStepOutput(TervaState& s);
// Stage 9: restore of a cut step length, the next boundary-condition block
// and print time.
void AfterStep(TervaState& s);
// The closing lines; the report that ends a run that did not converge.
// Ends the run through INPERR (code "TER") when SIGINT or SIGTERM asked it
// to stop: during the set-up (not `afterStep`) as a refused start, which
// leaves the files of an earlier run as they were; after a step, saying
// what the folder holds: the steps written, each whole, the files of an
// earlier run that no step of this run has replaced yet (all of them,
// before the run has written a step), and whose state the restart file
// holds.  Called at the safe points only: the end of the set-up and after
// each step's writing.
void EndIfStopRequested(bool afterStep);
void EndSimulation(TervaState& s);
// The input of the budgets of the step (MASBAL) from the time loop's state:
// the solution mode booked, the heat capacity as read, the specified-pressure
// factors, the density of the water each node stores and what the reaction
// step made of U; written or only booked.
BudgetInput StepBudgetInput(const TervaState& s, int mode, const arrays::Array1<double>& density,
                            bool written);
// After the reaction step of a step: the balance of every species' budget
// of a step that solved the transport (as MASBAL books it, with the nodes'
// stored water densities `density`, whether or not the budgets are
// written) and the mass the reaction step added, kept in Balance; and the
// fluid budget of a step that solved the transient pressure, in Fluid.
void WatchBalances(TervaState& s, const arrays::Array1<double>& density);
// The same from the step's budgets as MASBAL returned them (with the input
// WatchBalances above books them with); also the fluid budget of a step
// that solved the transient pressure (Fluid) and the water of a change of
// density that a flow storing it a step late leaves unbooked (DensityLag).
void WatchBalances(TervaState& s, const StepBudgets& books);
// Remarks of a run that ends normally, on the console and in the listing:
// that MAXSTP ended it before TIMMAX; each species whose budget did not
// balance (the steps, the largest share); the steps in which the nodes
// carried mass fractions below 0 through the reaction step, and the largest
// mass below 0 carried; a fluid budget that did not balance, and with the
// way out; where a flow stores the change of density a step late, the
// whole departure of the water the nodes hold from what the boundaries,
// sources and reactions passed, with the part that change left unbooked.
void RemarkRunEnd(const TervaState& s);

// The listing page of the step (3-D meshes; the initial conditions at step
// 0); 2-D runs get none.
void WriteListingPage(const TervaState& s);
// Announces and reads the block of the TBC file that starts at DNTIME, then
// the start time of the block after it; the transport matrix is then built
// anew.
void ReadDueBoundaryBlock(TervaState& s);
// Elapsed time TIME in minutes, hours, days, weeks, months and years.
void SetElapsedTimeUnits();

// Wall-clock seconds since t0, for the stage times of TimeLoopClock.
inline double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Adds the wall-clock seconds of its scope to one stage time of
// TimeLoopClock.
class StageTimer {
 public:
  explicit StageTimer(double& stageTime) : stageTime_(stageTime) {}
  ~StageTimer() { stageTime_ += SecondsSince(start_); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  double& stageTime_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
