// Steady flow: the pressure solved without storage terms before step 1 (step
// 0), and again before a step whose boundary pressures or fluid source rates
// differ from those it was solved with (a block of the transient
// boundary-condition file, a sea level that moved).  The transport is given
// the flow of the last solution (TervaState::Flow).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/element_data.h"
#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "fem/elements.h"
#include "fem/nodal_terms.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

namespace {

// The boundary values of the moment: the factor and pressure of every
// specified-pressure node and the fluid source rate of every node.
struct Boundaries {
  std::vector<double> factors, pressures, sources;
};

Boundaries CurrentBoundaries(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  Boundaries b;
  for (int j = 1; j <= rp.NPBC; ++j) {
    b.factors.push_back(s.PBCFACN(j));
    b.pressures.push_back(ps.PBCNodes(j).PBC);
  }
  b.sources.assign(ps.QNODE.span().begin(), ps.QNODE.span().end());
  return b;
}

// Whether the steady flow kept was solved with the boundary values of the
// moment (all of them when the warm start's restart file gave the flow: its
// factors are taken).
bool SolvedWithTheseBoundaries(const TervaState& s, bool factorsToo) {
  const FlowField& field = s.Flow;
  const Boundaries now = CurrentBoundaries(s);
  return (!factorsToo || field.factors == now.factors) && field.pressures == now.pressures &&
         field.sources == now.sources;
}

// A pass of the steady pressure solution: the pressure equation, a new
// matrix, no projection in time; `itpic` the pass's outer iteration.
void StartSteadyPass(TervaState& s, int itpic) {
  s.ML = 1;
  gRunParameters.NOUMAT = 0;
  gRunParameters.ITPIC = itpic;
  s.PPROJF = 0.0;
}

// Solves the steady flow at the fluid state of the moment and keeps the
// boundary values it was solved with.  Its pressure becomes the previous
// one: the boundary updates of later steps classify the sea-boundary nodes
// by it, as the iterations of the solution left them.
void SolveSteadyFlow(TervaState& s) {
  StartSteadyPass(s, 0);
  s.UPROJF = 0.0;
  OuterIterations(s);
  gPrimaryStorage.POLD = gPrimaryStorage.PVEC;
  FlowField& field = s.Flow;
  Boundaries b = CurrentBoundaries(s);
  field.factors = std::move(b.factors);
  field.pressures = std::move(b.pressures);
  field.sources = std::move(b.sources);
  // The water of the nodes: the first solution gives it the densities that
  // solution took (the linear law at its fluid state); a flow solved again
  // moves other fluxes through the nodes but leaves them the water they
  // hold, which has no storage to change it under steady flow (the law's
  // density of the moment would change the water's mass, and the heat and
  // solutes in it, with nothing entering or leaving for it).
  const auto nn = static_cast<std::size_t>(std::max(gRunParameters.NN, 0));
  if (field.densities.size() != nn) {
    const auto densities = gPrimaryStorage.RHOEOS.span();
    field.densities.assign(densities.begin(), densities.end());
  }
  // So does the water of the specific storage, at the first solution's
  // pressure.
  if (field.waterPressures.size() != nn) {
    const auto pressures = gPrimaryStorage.PVEC.span();
    field.waterPressures.assign(pressures.begin(), pressures.end());
  }
  field.steady = true;
  // A kept transport matrix holds the flow before.
  s.MatrixDELT = 0.0;
}

// The water the nodes hold under steady flow: the specific storage's with
// the pores', with the densities of the first steady solution and, in
// saturated flow, at its pressures (of the restart's run, at a warm start:
// its water goes on).  A flow solved again leaves it as it is.  (An
// unsaturated steady flow is never solved again in a run: its water is
// that of the solution's saturations.)
void HoldSteadyWater(TervaState& s) {
  const PrimaryStorage& ps = gPrimaryStorage;
  const std::vector<double>& held = s.Flow.waterPressures;
  if (gRunParameters.KUNSAT != 0 || held.size() != ps.PVEC.size()) {
    s.Water = NodesWater(ps.PVEC, ps.UVEC, s.Flow.densities);
  } else {
    arrays::Array1<double> pressures(held.size());
    std::copy(held.begin(), held.end(), pressures.begin());
    s.Water = NodesWater(pressures, ps.UVEC, s.Flow.densities);
  }
  s.WaterStart = s.Water;
}

}  // namespace

void SteadyFlowStep(TervaState& s) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  rp.DTPREVU1 = rp.DTPREVU;
  rp.DTPPREV = rp.DTPREVP;
  rp.KSTFLO = 2;
  // No step has set a sea level yet: the boundary update sees the level at
  // the start time.
  s.SeaLevel = SeaLevelOfStep(true);
  // A warm start whose restart file holds the steady flow of the same
  // boundaries goes on with that flow: solved again at the fluid state of
  // the restart, it would not be the flow the run had.
  FlowField& field = s.Flow;
  const bool kept = rp.KSTART < 0 && field.steady && FlowKept(field);
  if (kept) {
    const std::vector<double> own(s.PBCFACN.span().begin(),
                                  s.PBCFACN.span().begin() + field.factors.size());
    for (std::size_t j = 0; j < field.factors.size(); ++j) s.PBCFACN(j + 1) = field.factors[j];
    if (SolvedWithTheseBoundaries(s, true)) {
      // The restart's specified pressures are the run's; data set 19 may
      // give others (a warning named them).
      textio::write_list(textio::kConsole,
                         ps.PBCRestartKept.empty()
                             ? "Steady flow: the flow of the restart file, solved with the same "
                               "boundary values"
                             : "Steady flow: the flow of the restart file, solved with its "
                               "specified pressures, which the run keeps (not those of data set "
                               "19)");
      // The values of the first iteration of a steady solution, the
      // nodes' densities of the law among them.
      StartSteadyPass(s, 1);
      s.IGOI = 0;
      s.KEND = 0;
      SetCoefficientValues(s);
      for (std::size_t j = 0; j < field.inflows.size(); ++j) ps.PBFLOW(j + 1) = field.inflows[j];
      GaussPointStates(s.States, false);
      KeptFlowVelocities(s.States, field);
      s.FlowFromRestart = true;
      HoldSteadyWater(s);
      return;
    }
    for (std::size_t j = 0; j < own.size(); ++j) s.PBCFACN(j + 1) = own[j];
  }
  SolveSteadyFlow(s);
  HoldSteadyWater(s);
}

namespace {

// Node numbers for a message: "4, 5 and 9"; beyond ten, the first ten and
// the count of the others.
std::string NodeList(const std::vector<int>& nodes) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(nodes.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) {
    text += (i == 0 ? "" : i + 1 == nodes.size() ? " and " : ", ") + std::to_string(nodes[i]);
  }
  if (nodes.size() > shown) text += " and " + std::to_string(nodes.size() - shown) + " more";
  return text;
}

}  // namespace

void RefuseChangingUnsaturatedSteadyFlow() {
  const RunParameters& rp = gRunParameters;
  // Steady transport makes one step, after which no flow is solved again.
  if (rp.KSTFLO != 1 || rp.KUNSAT == 0 || rp.KSTTRA == 1) return;
  std::vector<std::string> causes;
  const std::string file = textio::name_of(gFileTables.UnitTable(iTBC));
  for (const FlowChangingBlock& block : FlowChangingBlocks(rp.TIME, rp.TIMMAX)) {
    std::string cause = "the block of time " + std::string(RealToStr(block.time).stripped()) +
                        " s (line " + std::to_string(block.line) + " of " + file + ") changes ";
    if (!block.pressures.empty()) {
      cause += "the specified pressure of node(s) " + NodeList(block.pressures);
    }
    if (!block.sources.empty()) {
      cause += std::string(block.pressures.empty() ? "" : " and ") +
               "the fluid source rate of node(s) " + NodeList(block.sources);
    }
    causes.push_back(cause);
  }
  std::vector<int> sea;
  for (const SpecifiedPressureNode& record : gPrimaryStorage.PBCNodes) {
    if (record.node < 0) sea.push_back(-record.node);
  }
  const bool series = rp.CONTROL(3) == 1.0;
  if (!sea.empty() && (series || rp.TIDE(1) != 0.0 || rp.TIDE(2) != 0.0)) {
    causes.push_back(std::string(series ? "the sea-level series TIDE.INP" : "the tide of ET.INP") +
                     " moves the sea level at the sea-boundary node(s) " + NodeList(sea));
  }
  if (causes.empty()) return;
  std::string list;
  for (const std::string& cause : causes) list += (list.empty() ? "" : "; ") + cause;
  gErrorState.DSCODE = "  4";
  gErrorState.IOSTS = 0;
  INPERR("Error: STEADY flow with UNSATURATED flow (data set 4) is solved again whenever its "
         "boundaries change, and each new steady flow changes the water that unsaturated nodes "
         "hold, with the heat and solutes in it, that nothing brings in or takes out: " +
         list + ". Give TRANSIENT flow in data set 4, whose steps store what their flow brings");
}

void UpdateSteadyFlow(TervaState& s) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  // The sea-boundary nodes at the sea level of the step, by the steady
  // pressure.
  if (rp.KPBCTV < 0) UpdateSeaBoundaryQuietly(ps.POLD, s.PBCFACN, s.SeaLevel);
  if (SolvedWithTheseBoundaries(s, true)) return;

  const std::string line = "Boundary pressures or fluid source rates changed: the steady flow is "
                           "solved again at " +
                           std::string(FormatTimeUnits(rp.TIME).stripped());
  WriteToConsoleAndListing("(/, 1X, A)", line);
  const int ml = s.ML;
  const int noumat = rp.NOUMAT;
  SolveSteadyFlow(s);
  s.FlowSolvedAgain = true;
  if (s.SolverFailed) {
    s.KEND = -1;
    s.IGOI = s.SLVFAIL;
  }
  if (s.KEND == -1) EndSimulation(s);
  // The step goes on with its transport, with a matrix built for the new
  // flow.
  s.ML = ml;
  rp.NOUMAT = noumat == 1 ? 0 : noumat;
  rp.ITPIC = 0;
  rp.maxiter = 0;
}
