// Module data of the time loop (timeloop/timeloop.h): the state of the
// readers of the files it reads during the run, and its stage clock.
#pragma once

#include <limits>

#include "textio/textio.h"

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
