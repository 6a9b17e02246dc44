// The module's threads: a team of a fixed number of threads that runs the
// parts of a parallel call at once, part 0 on the calling thread and each
// other part on a thread of the team. The team's threads are the threads of
// one OpenMP parallel region, opened at the team's first call by a thread
// of its own and held open as long as the team lives: between calls they
// wait for the next one as every wait of the module does (waits.h), they
// spin a while, then block, so that a machine with free cores does not wait
// for them to wake. A region per call would leave them, between calls, to
// the runtime's own wait, which spins unless the environment says
// otherwise, and which a program cannot set for itself once the runtime is
// loaded.
//
// Spinning pays only where the thread waited for has a core of its own. On
// a machine with more threads to run than cores a spinning thread takes the
// time slices that the others need, so the team spins only where every one
// of its threads can hold a processor of its own (spin_rule); elsewhere
// every wait blocks at once.
//
// Where the process may run on one processor only (its affinity mask, or a
// quota of at most one processor's worth of time) and no other work waits
// for it, the calling thread runs every part itself, one after the other:
// threads on one processor only take turns, and every turn is a hand-off
// through the kernel, a switch of threads and caches refilled (the column
// example ran 15 to 18 % faster so on one quiet processor). Beside other
// work on that processor the team's threads run the parts, as each thread
// has its share of the processor (the coastal example took 1.2 times as
// long on one thread beside two busy processes). The team's threads start
// at the first call that runs its parts at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "reactmod/machine_gauge.h"

namespace kestrim {

// Whether the team's waits spin, judged from the machine's readings
// (machine_gauge.h), which the team takes at a call at most every few
// milliseconds. They spin only where
//   - the affinity mask gives the process at least as many processors as
//     the team has threads (the driving thread and the helpers), and so
//     does its processor quota, and
//   - the team's threads get a processor when they can run: the mean share
//     of the time that the thread of the team that waited longest waited
//     for one (other load on the same processors), the latest readings
//     weighing most, stays under 2 %.
// The mean starts as on a busy machine, and starts so again after a
// reading that does not tell or a mask or quota too small for the team:
// the team spins once a few readings have shown that its threads get a
// processor when they can run.
class spin_rule {
 public:
  explicit spin_rule(int threads);
  // The spin of the waits until the next readings, from these.
  std::chrono::microseconds judge(const machine_reading& now);

 private:
  int threads_;
  double waiting_share_;
};

// Whether the team's calls run their parts one after the other on the
// calling thread (serial_rule.judge true), judged from the machine's
// readings: only where the process has one processor (a mask of one, or a
// quota of at most one), and there
//   - a call that ran its parts in turn sees the calling thread wait for
//     the processor while it could run (other work on it) 10 % of the time
//     or more: the next calls run them at once, on the team's threads;
//   - calls that run them at once see the threads wait for one another
//     (the readings do not tell other work from the team's own), so after
//     40 readings so the calls run in turn again, and the next reading
//     judges.
// Where the readings do not tell the waits, the way stays as it is; the
// rule starts with calls in turn.
class serial_rule {
 public:
  bool judge(const machine_reading& now);

 private:
  bool serial_ = true;
  int readings_at_once_ = 0;
};

class worker_team {
 public:
  // gauge: where the team reads the machine, the running system's when
  // none is given; read at a call when judge_every has passed since the
  // last reading (a reading of the system takes some microseconds, several
  // times as long as a call of a small model's team that spins).
  explicit worker_team(int threads, std::unique_ptr<machine_gauge> gauge = nullptr,
                       std::chrono::microseconds judge_every = std::chrono::milliseconds(5));
  ~worker_team();
  worker_team(const worker_team&) = delete;
  worker_team& operator=(const worker_team&) = delete;

  int size() const { return threads_; }
  // How long a thread of the team spins before it blocks, now.
  std::chrono::microseconds spin() const {
    return std::chrono::microseconds(spin_us_.load(std::memory_order_relaxed));
  }

  // Whether the next call runs its parts one after the other on the calling
  // thread (the process has one processor) rather than at once: judged from
  // the machine's readings now, and held until that call has returned. A
  // caller whose parts wait for one another runs them so only when this is
  // false.
  bool serial_next();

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
  // Sets the spin from the machine's readings, when judge_every has
  // passed since the last.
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
  // The spin (microseconds), written by the driving thread at each call and
  // read by every waiting thread; the rule that sets it and the readings
  // it judges.
  std::atomic<long> spin_us_{0};
  spin_rule rule_;
  serial_rule serial_rule_;
  std::unique_ptr<machine_gauge> gauge_;
  std::chrono::microseconds judge_every_;
  std::chrono::steady_clock::time_point next_judgement_{};
  // The calls run their parts one after the other (one processor), as the
  // last readings said; held_: serial_next() fixed it for the next call.
  bool serial_ = false;
  bool held_ = false;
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
