// Step number, solution mode, step length with its cuts, the time advance
// with the solution step lengths, and the end test of a time step.
#include <algorithm>

#include "model/modules.h"
#include "output/step_replay.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

namespace {

double EndOfStep(const TervaState& s, double t) {
  return s.EndsAtCut ? s.StepEnd : t + gRunParameters.DELT;
}

// Makes the step that starts at t end exactly at `target` when it would end
// after it, or short of it by less than the tolerance: a time that close is
// reached by stretching the step, never by a sliver of a step of its own.
// Returns true when the step was cut shorter.
bool EndAt(TervaState& s, double t, double target) {
  const double end = EndOfStep(s, t);
  if (!(target - end < kTimeTolerance) || end == target) return false;
  gRunParameters.DELT = target - t;
  s.EndsAtCut = true;
  s.StepEnd = target;
  return end > target;
}

// The times that "END" gives (TIMMAX + 1) are never reached.
bool Reachable(double time) { return time < gRunParameters.TIMMAX + 1.0; }

// With an output-time file: the print times reached at t were written by
// earlier steps; the step ends at the next one when it would pass it, its
// uncut length held back (unless an observation cut holds it already). The
// time of "END" cuts no step (the first step has no cut to TIMMAX before
// this one).
void CutToPrintTime(TervaState& s, double t) {
  RunParameters& rp = gRunParameters;
  if (!Listed(iOTM)) return;
  while (Reached(rp.DPTIME, t) && Reachable(rp.DPTIME)) ReadNextPrintTime();
  const double uncut = rp.DELT;
  if (Reachable(rp.DPTIME) && EndAt(s, t, rp.DPTIME) && !s.OBSCUT) s.DTSAVE = uncut;
}

}  // namespace

void BeginStep(TervaState& s) {
  RunParameters& rp = gRunParameters;
  ++rp.ISTEP;
  rp.ITPIC = 0;
  s.ML = 0;
  rp.NOUMAT = 0;
  s.FlowSolvedAgain = false;
}

void ChooseStepLength(TervaState& s) {
  RunParameters& rp = gRunParameters;
  const AtsParameters& ats = gAtsParameters;
  const arrays::Array1<double>& obsTimes = gOBS.ObsTimes;
  const int istep = rp.ISTEP;
  const double t = rp.TIME;
  s.EndsAtCut = false;

  // A block of the boundary-condition file whose start time has passed (the
  // first step is never cut) is read before the step.
  if (Listed(iTBC)) {
    while (Reached(rp.DNTIME, t) && Reachable(rp.DNTIME)) ReadDueBoundaryBlock(s);
  }

  // With one species, a single iteration and no pressure solution in this
  // step or the last, the transport matrix of the last step is kept.
  if (!OnCycle(istep - 1, rp.NPCYC) && !OnCycle(istep, rp.NPCYC) && istep >= 3 &&
      rp.ITRMAX == 1 && rp.NSPEC == 1) {
    rp.NOUMAT = 1;
  }
  // The equations of the step by the run's cycles (a warm start's go on
  // from its restart's step).
  const auto cycleMode = [&] {
    if (!OnCycle(istep, rp.NPCYC)) s.ML = 2;
    if (!OnCycle(istep, rp.NUCYC)) s.ML = 1;
  };
  // The first step of a transient-flow run solves both equations with the
  // initial step length, cut only to a print time: every print time after
  // the start time is written, also one that a shortened re-run of the
  // step would end before.  A warm start that goes on with its restart's
  // cycles solves what its step of the cycles solves.
  if (istep == 1 && rp.KSTFLO != 2) {
    if (rp.ISTEP0 > 0) cycleMode();
    CutToPrintTime(s, t);
    return;
  }

  cycleMode();

  if (IsMultipleOf(istep, rp.NDTCYC) && istep >= 2) {
    double d = rp.DELT * rp.DTFACT;
    if (ats.ATSON && !s.DTGROW) d /= rp.DTFACT;
    rp.DELT = std::min(rp.DTMAX, d);
  }
  // The step after a boundary-condition time starts with the smallest step
  // of the adaptive time-step file (without that file it keeps its length);
  // the cuts below still apply to it.
  if (s.BCSTEP) {
    if (ats.ATSON && ats.dtmin > 0.0) rp.DELT = ats.dtmin;
    s.BCSTEP = false;
  }

  if (rp.TIMMAX > t) EndAt(s, t, rp.TIMMAX);

  // Observation times reached at t were passed by earlier steps.
  const int ntobs = static_cast<int>(obsTimes.size());
  while (s.ObsIndex <= ntobs && Reached(obsTimes(s.ObsIndex), t)) ++s.ObsIndex;
  if (s.ObsIndex <= ntobs) {
    const double uncut = rp.DELT;
    if (EndAt(s, t, obsTimes(s.ObsIndex))) {
      s.DTSAVE = uncut;
      s.OBSCUT = true;
    }
  }

  if (Listed(iTBC)) EndAt(s, t, rp.DNTIME);

  CutToPrintTime(s, t);
  // The next block is read after the step only when the step ends at its
  // start time: a print time before it may have cut the step shorter.
  if (Listed(iTBC) && EndOfStep(s, t) == rp.DNTIME) s.BCSTEP = true;

  // The kept transport matrix holds the storage terms of its step length.
  if (rp.NOUMAT == 1 && rp.DELT != s.MatrixDELT) rp.NOUMAT = 0;
}

void AdvanceTime(TervaState& s) {
  RunParameters& rp = gRunParameters;
  const AtsParameters& ats = gAtsParameters;
  if (ats.ATSON && !ats.LContinue && !s.ATSHOLD) SaveForRerun(s);

  s.StepStartTime = rp.TIME;
  rp.TIME = EndOfStep(s, rp.TIME);
  SetElapsedTimeUnits();
  if (s.ML != 2) rp.DTPPREV = rp.DTPREVP;
  if (s.ML != 1) rp.DTPREVU1 = rp.DTPREVU;
  rp.DTPREVP = rp.TIME - s.TSOLP;
  rp.DTPREVU = rp.TIME - s.TSOLU;
  s.PPROJF = rp.DTPPREV > 0.0 ? rp.DTPREVP / rp.DTPPREV * 0.5 : 0.0;
  s.UPROJF = rp.DTPREVU1 > 0.0 ? rp.DTPREVU / rp.DTPREVU1 * 0.5 : 0.0;
  if (s.ML != 2) s.TSOLP = rp.TIME;
  if (s.ML != 1) s.TSOLU = rp.TIME;
}

void EndTest(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  if (s.SolverFailed) {
    s.KEND = -1;
    if (s.SLVFAIL >= 1) s.IGOI = s.SLVFAIL;
  }
  if (s.KEND == -1) return;
  if (rp.ISTEP >= rp.MAXSTP) s.KEND = 1;
  if (rp.TIME >= rp.TIMMAX) s.KEND = 2;
}
