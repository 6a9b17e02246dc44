// Replay of the time-step schedule.
//
// The observation times of a run are worked out at start-up by replaying
// the time loop's step-length rule from the starting time: the step length
// is multiplied by DTFACT every NDTCYC steps and never exceeds DTMAX, and
// the run ends at MAXSTP steps or once TIMMAX is reached.  The replay knows
// nothing of later cuts (output, observation or boundary-condition times,
// adaptive re-runs), so it is a prediction that the run may not follow; the
// result files list the steps they actually hold once the run ends.
#pragma once

#include <vector>

// True when n is a positive multiple of cycle; a cycle below 1 has none.
inline bool IsMultipleOf(int n, int cycle) { return cycle >= 1 && n % cycle == 0; }

// Whether step n of the run is on `cycle` (NPCYC, NUCYC) in the run's
// cycles, which count from a warm start's restart on (step ISTEP0 + n).
bool OnCycle(int n, int cycle);
// Whether step n of the run solves the equation of `cycle`: a step on it,
// and the first step of a run whose cycles start with it (ISTEP0 0).
bool SolvesOnCycle(int n, int cycle);

// One listed step of the replay.
struct ReplayedStep {
  int step = 0;                  // step number
  double time = 0.0;             // simulation time at the end of the step
  int pressureStep = 0;          // latest step that solves the pressure, this one included
  int previousPressureStep = 0;  // the same before this step
  int transportStep = 0;         // latest step that solves the transport
  bool closing = false;          // the last step, listed although not on the cycle
};

// Replays the schedule from TSTART with the current step length DELT and
// lists step 1, every step that is a multiple of `cycle` and, when it is not
// one of those, the last step.  A cycle below 1 lists only the first and the
// last step.  The pressure is solved on step 1 and every NPCYC-th step, the
// transport on step 1 and every NUCYC-th step.
std::vector<ReplayedStep> ReplayOutputSteps(int cycle);
