// Steady flow: the pressure solved without storage terms before step 1 (step
// 0), and again before a step whose boundary pressures or fluid source rates
// differ from those it was solved with (a block of the transient
// boundary-condition file, a sea level that moved).  The transport is given
// the flow of the last solution (TervaState::Flow).
#include <cstdlib>
#include <string>
#include <vector>

#include "model/element_data.h"
#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "fem/elements.h"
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
  field.steady = true;
  // A kept transport matrix holds the flow before.
  s.MatrixDELT = 0.0;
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
  const bool kept = rp.KSTART < 0 && field.steady &&
                    (std::abs(rp.MSHTYP) == 3 ? field.Kept<3>(rp.NE) : field.Kept<2>(rp.NE));
  if (kept) {
    const std::vector<double> own(s.PBCFACN.span().begin(),
                                  s.PBCFACN.span().begin() + field.factors.size());
    for (std::size_t j = 0; j < field.factors.size(); ++j) s.PBCFACN(j + 1) = field.factors[j];
    if (SolvedWithTheseBoundaries(s, true)) {
      textio::write_list(textio::kConsole,
                         "Steady flow: the flow of the restart file, solved with the same "
                         "boundary values");
      // The values of the first iteration of a steady solution, the
      // nodes' densities of the law among them.
      StartSteadyPass(s, 1);
      s.IGOI = 0;
      s.KEND = 0;
      SetCoefficientValues(s);
      for (std::size_t j = 0; j < field.inflows.size(); ++j) ps.PBFLOW(j + 1) = field.inflows[j];
      GaussPointStates(s.States, false);
      KeptFlowVelocities(s.States, field);
      return;
    }
    for (std::size_t j = 0; j < own.size(); ++j) s.PBCFACN(j + 1) = own[j];
  }
  SolveSteadyFlow(s);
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
