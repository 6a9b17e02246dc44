#include "runtime/stop_signals.h"

#include <csignal>

namespace runtime {
namespace {

// Written by the handler alone, read by the run.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void RecordStopSignal(int signal) {
  gStopSignal = signal;
  // A second request is not held back: the default action ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
}

void Install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  // Reads and writes the signal meets go on where they were.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void catch_stop_signals() {
  gStopSignal = 0;
  Install(RecordStopSignal);
}

void release_stop_signals() { Install(SIG_DFL); }

int stop_signal() { return gStopSignal; }

const char* stop_signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a stop signal";
  }
}

}  // namespace runtime
