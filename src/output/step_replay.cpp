/*
 * Steps through the step-length rule without solving anything, carrying the latest pressure and
 * transport solve steps along and recording the listed steps. The solve cycles count from ISTEP0 +
 * n, the step-length and listing cycles from n alone.
 */
#include "output/step_replay.h"

#include <algorithm>

#include "model/modules.h"

bool OnCycle(int n, int cycle) { return IsMultipleOf(n + gRunParameters.ISTEP0, cycle); }

bool SolvesOnCycle(int n, int cycle) {
  return OnCycle(n, cycle) || (n == 1 && gRunParameters.ISTEP0 == 0);
}

std::vector<ReplayedStep> ReplayOutputSteps(int cycle) {
  const RunParameters& rp = gRunParameters;
  std::vector<ReplayedStep> listed;
  double t = rp.TSTART;
  double dt = rp.DELT;
  int n = 0;
  int pressure = 0;
  int transport = 0;
  int previousPressure = 0;
  do {
    ++n;
    if (IsMultipleOf(n, rp.NDTCYC) && n > 1) {
      dt = std::min(dt * rp.DTFACT, rp.DTMAX);
    } else {
      dt = std::min(dt, rp.DTMAX);
    }
    t += dt;
    // Taken before pressure can move to n, so a step that solves the pressure still reports the
    // solve before it.
    previousPressure = pressure;
    if (SolvesOnCycle(n, rp.NPCYC)) pressure = n;
    if (SolvesOnCycle(n, rp.NUCYC)) transport = n;
    if (IsMultipleOf(n, cycle) || n == 1) {
      listed.push_back({n, t, pressure, previousPressure, transport, false});
    }
  } while (n < rp.MAXSTP && t < rp.TIMMAX);
  if (n > 1 && !IsMultipleOf(n, cycle)) {
    listed.push_back({n, t, pressure, previousPressure, transport, true});
  }
  return listed;
}
