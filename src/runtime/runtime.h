// Process-wide services of the platform: floating-point mode, CPU clock and
// the size of the computer's memory.
#pragma once

namespace runtime {

// Sets flush-to-zero (denormal results become 0) and denormals-are-zero
// (denormal operands read as 0) for the calling thread; the run calls it once
// at start-up, before any worker thread exists, so the workers inherit it
// where the platform propagates the mode.
void enable_flush_to_zero();
// True when both modes are set on the calling thread.
bool flush_to_zero_enabled();

// Ignores the signal that a write beyond the process's file-size limit
// raises (SIGXFSZ), which would otherwise end the process without a word:
// the write fails instead, and the writer's own check reports the file.
void ignore_file_size_signal();

// CPU time of the whole process in seconds, worker threads included.
double cpu_seconds();

// Bytes of memory the computer has for a process: its physical memory plus
// its swap space (0 when the platform does not tell).  Storage larger than
// this can never be held, whatever the allocator promises first.
long long memory_bytes();

}  // namespace runtime
