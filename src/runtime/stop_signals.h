// The signals that ask a run to stop (an interrupt from the terminal,
// SIGINT, and a termination request, SIGTERM): caught so that the run ends
// at a point where its files are whole, rather than at whatever write the
// signal meets.
#pragma once

namespace runtime {

// Catches SIGINT and SIGTERM: the first of them is only recorded (the run
// looks for it at its safe points, stop_signal) and puts back the default
// action of both, so that a second one ends the process at once.  Forgets
// a signal recorded before.
void catch_stop_signals();

// Puts back the default action of SIGINT and SIGTERM.
void release_stop_signals();

// The signal recorded since catch_stop_signals, 0 when none came.
int stop_signal();

// "SIGINT" or "SIGTERM" (else "a stop signal").
const char* stop_signal_name(int signal);

}  // namespace runtime
