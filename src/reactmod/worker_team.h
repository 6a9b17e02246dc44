// The module's threads: a team of a fixed number of threads that runs the
// parts of a parallel call at once, part 0 on the calling thread and each
// other part on a thread of the team. The team's threads are the threads of
// one OpenMP parallel region, opened at the team's first call by a thread
// of its own and held open as long as the team lives: between calls they
// wait for the next one as every wait of the module does (waits.h), they
// spin a while, then block, so that a machine with free cores does not wait
// for them to wake. A region per call would leave them, between calls, to
// the runtime's own wait, which spins (about 300,000 turns in the GNU
// runtime) unless the environment says otherwise, and which a program
// cannot set for itself once the runtime is loaded.
//
// Spinning pays only where the thread waited for has a core of its own. On
// a machine with more work than cores a spinning thread takes the time
// slices that the others need (a coupled example ran 1.5 times as long
// with spins of 300 microseconds as without), so the team spins only while
// the machine has cores to spare: at every call it reads how long the
// calling thread has waited for a processor while it could run since the
// last call (the kernel's run-queue delay), and spins only while that is a
// small share of the time (on a machine with free cores well under a
// hundredth, on one with twice as much work as cores a sixth to a third).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrim {

// The time the calling thread has waited for a processor while it could
// run, read from the kernel (Linux); a thread that drives the team in place
// of another is read from then on.
class run_delay_clock {
 public:
  run_delay_clock() = default;
  ~run_delay_clock();
  run_delay_clock(const run_delay_clock&) = delete;
  run_delay_clock& operator=(const run_delay_clock&) = delete;
  // The share of the time since the last reading that the calling thread
  // waited; negative at the first reading of a thread and where the system
  // does not tell.
  double share_since_last();

 private:
  int file_ = -1;
  long thread_ = 0;
  double last_delay_ = 0.0;  // nanoseconds
  double last_time_ = 0.0;   // nanoseconds
};

class worker_team {
 public:
  explicit worker_team(int threads);
  ~worker_team();
  worker_team(const worker_team&) = delete;
  worker_team& operator=(const worker_team&) = delete;

  int size() const { return threads_; }
  // How long a thread of the team spins before it blocks, now.
  std::chrono::microseconds spin() const {
    return std::chrono::microseconds(spin_us_.load(std::memory_order_relaxed));
  }

  // Calls part(t) for every t from 0 to size() - 1, at once, and returns
  // when every part has returned. part must not throw. Where the system
  // refuses a thread, the calling thread runs that thread's part after its
  // own.
  template <class Part>
  void run(Part& part) {
    run_parts([](void* context, int t) { (*static_cast<Part*>(context))(t); }, &part);
  }

 private:
  void run_parts(void (*call)(void*, int), void* context);
  void serve(int t, unsigned generation);
  // Sets the spin from the calling thread's waits for a processor since
  // the last call.
  void judge_machine();

  // Opens the parallel region whose threads serve parts 1, 2, ... and
  // returns how many it has (fewer where the system refuses threads).
  int start_helpers();

  static constexpr unsigned unknown_count = ~0u;

  int threads_;
  std::thread host_;  // opens the region and serves part 1
  int helpers_ = 0;   // threads that serve parts 1 to helpers_
  // The number of threads of the region, once it is open.
  std::atomic<unsigned> region_threads_{unknown_count};
  bool started_ = false;
  // A new call: its count, and the part to run (written before the count).
  std::atomic<unsigned> generation_{0};
  void (*call_)(void*, int) = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stopping_{false};
  // The team's threads still in their parts of the current call.
  std::atomic<unsigned> unfinished_{0};
  // The spin (microseconds); the mean share of the time that the calling
  // thread waited for a processor, the latest calls weighing most, and
  // what the share is taken from.
  std::atomic<long> spin_us_{0};
  double waiting_share_;
  run_delay_clock delays_;
};

// The indices first to last (inclusive; empty when last < first) that part
// t of `parts` takes of count indices, in the order of the parts: each part
// a block of count / parts indices, the first count % parts parts one more.
struct index_block {
  int first;
  int last;
};
index_block block_of(int count, int parts, int t);

}  // namespace kestrim
