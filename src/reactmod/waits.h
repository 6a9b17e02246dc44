// Waits of the module's threads for one another. A waiting thread first
// spins for a short while, which answers at once when the thread it waits
// for runs on a core of its own and is about to finish; then it blocks in
// the kernel until it is woken, which leaves its processor to the thread it
// waits for and to other work on a machine that has more to do than cores.
// A thread that spun on would take the time slices of the very thread it
// waits for, and on a busy machine make the run several times slower.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kestrim {

// How long a waiting thread spins before it blocks while the machine has
// free cores (worker_team.h: none where it has not). A blocked thread takes
// tens of microseconds to wake, up to a tenth of a millisecond in a virtual
// machine: a wait shorter than the spin costs no wake, and one longer costs
// a wake of at most a fiftieth of it. The spin covers the gaps between the
// parallel calls of a coupled step and those between the steps of a small
// model, which the serial solution of the flow and the transport takes (1
// to 4 ms in the coastal example, which ran 5 to 8 % longer with a spin of
// half a millisecond than with the OpenMP runtime's spinning wait).
inline constexpr std::chrono::microseconds spin_on_free_cores{5000};

// One turn of a spin, which tells the processor that the thread waits.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Blocks the calling thread while word holds seen (or until a spurious
// wake). The kernel's own wait where there is one: the standard library's
// wait yields the processor a few times before it blocks, and on a machine
// without a free core every yield gives a whole time slice to other work.
inline void block_while(const std::atomic<unsigned>& word, unsigned seen) {
#if defined(__linux__)
  static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned));
  syscall(SYS_futex, reinterpret_cast<const unsigned*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
          nullptr, 0);
#else
  word.wait(seen, std::memory_order_acquire);
#endif
}

// Wakes every thread blocked on word; called after a change of the word.
inline void wake_all(std::atomic<unsigned>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
          nullptr, 0);
#else
  word.notify_all();
#endif
}

// Waits until ready(value of word) holds, and returns that value: spins for
// at most `spin`, then blocks. Whoever changes the word calls wake_all(word)
// after the change.
template <class Ready>
unsigned await(const std::atomic<unsigned>& word, Ready&& ready, std::chrono::microseconds spin) {
  unsigned seen = word.load(std::memory_order_acquire);
  if (ready(seen)) return seen;
  const auto spun = std::chrono::steady_clock::now() + spin;
  // The clock is read every few turns only: a turn takes a few tens of
  // nanoseconds.
  for (unsigned turn = 1; spin.count() > 0; ++turn) {
    spin_pause();
    seen = word.load(std::memory_order_acquire);
    if (ready(seen)) return seen;
    if (turn % 16 == 0 && std::chrono::steady_clock::now() >= spun) break;
  }
  for (;;) {
    block_while(word, seen);
    seen = word.load(std::memory_order_acquire);
    if (ready(seen)) return seen;
  }
}

}  // namespace kestrim
