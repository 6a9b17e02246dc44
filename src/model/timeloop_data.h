// Module data of the time loop (timeloop/timeloop.h): the state of the
// readers of the files it reads during the run, and its stage clock.
#pragma once

#include <cmath>
#include <limits>

#include "model/modules.h"
#include "textio/textio.h"

// The driver's time tolerance: the single-precision 1e-10.  TIME is "at" an
// observation or print time when it lies closer than this.
inline constexpr double kTimeTolerance = 1.000000013351432e-10;

// True when an output-time file is listed and TIME is at its next print
// time: the step writes the files of the print times.
inline bool AtPrintTime() {
  const RunParameters& rp = gRunParameters;
  return Listed(iOTM) && std::fabs(rp.TIME - rp.DPTIME) < kTimeTolerance;
}

// Module data of the readers of the output-time and transient
// boundary-condition files.
struct TimeLoopFiles {
  bool TBCMODE = true;          // ReadTransientBC: true next start time, false the block
  textio::FixedText<20> CTERM;  // the last time token read
  // The last time read from each file: each file's times must increase.
  double LastPrintTime = -std::numeric_limits<double>::infinity();
  double LastBlockTime = -std::numeric_limits<double>::infinity();
};
inline TimeLoopFiles gTimeLoopFiles;

// CPU-independent (wall-clock) time spent in the stages of the time loop
// since the start of the run, in seconds, for performance reports.
struct TimeLoopClock {
  double Integration = 0.0;  // element integration
  double Assembly = 0.0;     // nodewise and boundary terms
  double SolveP = 0.0;       // pressure solutions
  double SolveU = 0.0;       // transport solutions
  double Writers = 0.0;      // result writers of the output stage
  double Reaction = 0.0;     // the reaction module's runs of the cells in the exchanges
  double Coupling = 0.0;     // the rest of the exchanges: conversions, sets and gets
  double Total = 0.0;        // the whole of TERVA
  int Steps = 0;             // time steps done (step 0 not counted)
};
inline TimeLoopClock gTimeLoopClock;
