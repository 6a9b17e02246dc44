#include "reactmod/worker_team.h"

#include <sys/resource.h>

#include <system_error>

#include "reactmod/waits.h"

namespace kestrim {

namespace {

// Calls without an involuntary switch of the process's threads after which
// the machine counts as having free cores again: on a machine with more
// work than cores one comes at nearly every call, on one with free cores one
// in tens to hundreds of calls.
constexpr int unswitched_calls_to_spin = 8;

}  // namespace

index_block block_of(int count, int parts, int t) {
  const int share = count / parts;
  const int more = count % parts;
  const int first = t * share + (t < more ? t : more);
  return {first, first + share + (t < more ? 1 : 0) - 1};
}

worker_team::worker_team(int threads) : threads_(threads > 1 ? threads : 1) {}

worker_team::~worker_team() {
  if (helpers_.empty()) return;
  stopping_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  wake_all(generation_);
  for (std::thread& helper : helpers_) {
    // A team ended by one of its own threads (a process ended from inside a
    // part) cannot wait for that thread.
    if (helper.get_id() == std::this_thread::get_id())
      helper.detach();
    else
      helper.join();
  }
}

void worker_team::judge_machine() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return;
  const long switches = usage.ru_nivcsw;
  if (switches_ >= 0 && switches != switches_)
    calls_unswitched_ = 0;
  else if (calls_unswitched_ < unswitched_calls_to_spin)
    ++calls_unswitched_;
  switches_ = switches;
  spin_us_.store(calls_unswitched_ >= unswitched_calls_to_spin ? spin_on_free_cores.count() : 0,
                 std::memory_order_relaxed);
}

void worker_team::run_parts(void (*call)(void*, int), void* context) {
  if (threads_ == 1) {
    call(context, 0);
    return;
  }
  if (!started_) {
    started_ = true;
    const unsigned generation = generation_.load(std::memory_order_relaxed);
    try {
      for (int t = 1; t < threads_; ++t)
        helpers_.emplace_back([this, t, generation] { serve(t, generation); });
    } catch (const std::system_error&) {
      // The calling thread runs the parts of the threads not started.
    }
  }
  judge_machine();
  const int helpers = static_cast<int>(helpers_.size());
  if (helpers > 0) {
    call_ = call;
    context_ = context;
    unfinished_.store(static_cast<unsigned>(helpers), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    wake_all(generation_);
  }
  call(context, 0);
  for (int t = helpers + 1; t < threads_; ++t) call(context, t);
  if (helpers > 0) await(unfinished_, [](unsigned n) { return n == 0; }, spin());
}

void worker_team::serve(int t, unsigned generation) {
  for (;;) {
    generation = await(generation_, [generation](unsigned g) { return g != generation; }, spin());
    if (stopping_.load(std::memory_order_relaxed)) return;
    call_(context_, t);
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake_all(unfinished_);
  }
}

}  // namespace kestrim
