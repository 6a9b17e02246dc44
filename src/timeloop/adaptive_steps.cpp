// Adaptive time stepping: a step whose iterative solutions needed more
// iterations than the target is shortened and, unless the file says to go
// on, computed again from the state it started from.
#include <algorithm>
#include <string>

#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

bool AdaptiveTest(TervaState& s) {
  RunParameters& rp = gRunParameters;
  const AtsParameters& ats = gAtsParameters;
  if (!ats.ATSON) return false;
  // The steady-flow step 0 keeps its time: it is never shortened.
  if (rp.ISTEP == 0) {
    rp.maxiter = 0;
    return false;
  }
  s.ATSHOLD = false;
  s.DTGROW = ats.imaxtarget / 2 >= rp.maxiter;
  // A step that left a node without water is too long as well.
  std::string dried;
  // The step not yet accepted: the water the time loop holds is still its
  // start's.
  const bool dries = rp.DELT > ats.dtmin && WaterRunsOut(s, s.Water, &dried);
  if (dries) s.DTGROW = false;
  if (!dries && (rp.maxiter <= ats.imaxtarget || rp.DELT <= ats.dtmin)) {
    rp.maxiter = 0;
    rp.NMaxCount = 0;
    return false;
  }

  const double previous = rp.DELT;
  const double shorter = std::max(ats.dtmin, rp.DELT / rp.DTFACT / rp.DTFACT);
  const bool rerun = !ats.LContinue && rp.NMaxCount < ats.NConvMax;
  if (rerun && !(shorter < previous)) {
    gErrorState.DSCODE = "TER";
    INPERR("Adaptive time stepping cannot shorten time step " +
           std::string(IntToStr(rp.ISTEP).stripped()) + ": the time step multiplier DTFACT [" +
           std::string(RealToStr(rp.DTFACT).stripped()) + "] must be greater than 1");
  }
  // A step length held back by a cut must not bring the old length back.
  s.DTSAVE = shorter;
  if (dries) {
    WriteToConsoleAndListing(
        R"f((1X, 57("*"), /, 1X, "WATER OF A NODE RUNS OUT ON TIMESTEP", 1X, I5, /, 1X, A, /, )f"
        R"f(1X, "current total time:", 1X, A, /, 1X, " previous timestep:", 1X, A, /, )f"
        R"f(1X, "      new timestep:", 1X, A, /, 1X, 57("*")))f",
        rp.ISTEP, dried, TimeText(rp.TIME), TimeText(previous), TimeText(shorter));
  } else {
    WriteToConsoleAndListing(
        R"f((1X, 57("*"), /, 1X, "FAILED USER-DEFINED CONVERGENCE CRITERIA ON TIMESTEP", 1X, )f"
        R"f(I5, /, 1X, "current total time:", 1X, A, /, 1X, " previous timestep:", 1X, A, /, )f"
        R"f(1X, "      new timestep:", 1X, A, /, 1X, "           maxiter:", 1X, I5, /, )f"
        R"f(1X, "        imaxtarget:", 1X, I5, /, 1X, 57("*")))f",
        rp.ISTEP, TimeText(rp.TIME), TimeText(previous), TimeText(shorter), rp.maxiter,
        ats.imaxtarget);
  }
  rp.maxiter = 0;
  if (!rerun) {
    // Accepted as it is: the step is reacted and written with its own
    // length; the shorter one applies from the next step on.
    s.NextDELT = shorter;
    rp.NMaxCount = 0;
    return false;
  }

  rp.DELT = shorter;
  ++rp.NMaxCount;
  WriteToConsoleAndListing(
      R"f((1X, 57("*"), /, 1X, "RERUNNING TIMESTEP", 1X, I5, /, 1X, "        NMaxCount:", 1X, )f"
      R"f(I5, /, 1X, 57("*")))f",
      rp.ISTEP, rp.NMaxCount);
  rp.ITPIC = 0;
  RestoreStepStart(s);
  s.ATSHOLD = true;
  // The step no longer ends at a cut time.
  s.EndsAtCut = false;
  s.BCSTEP = false;
  if (rp.NOUMAT == 1 && rp.DELT != s.MatrixDELT) rp.NOUMAT = 0;
  AdvanceTime(s);
  return true;
}

void TakeNextStepLength(TervaState& s) {
  if (s.NextDELT > 0.0) gRunParameters.DELT = s.NextDELT;
  s.NextDELT = 0.0;
}
