// The module's threads: helpers that sleep on a condition variable until a
// region starts, run their share and report it done.

#include "reactmod/parallel.h"

#include <system_error>

#include "runtime/runtime.h"

namespace kestrim {

// Runs a loop over indices on the calling thread and sleeping helpers, giving one status per
// index. run publishes the body, count and status vector under the mutex, raises region_ and wakes
// the helpers, then works share 0 itself and waits for unfinished_ to reach zero. An index whose
// body throws gets -7.
ParallelThreads::ParallelThreads(int nthreads) {
  for (int share = 1; share < nthreads; ++share) {
    try {
      helpers_.emplace_back([this, share] { serve(share); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

ParallelThreads::~ParallelThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void ParallelThreads::serve(int share) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing region_ with the last number served keeps a stray wakeup from starting work and
      // a helper from serving one region twice.
      start_.wait(lock, [&] { return stopping_ || region_ != seen; });
      if (stopping_) return;
      seen = region_;
    }
    run_share(share);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--unfinished_ == 0) done_.notify_one();
  }
}

void ParallelThreads::run_share(int share) {
  runtime::enable_flush_to_zero();
  // The static split: the first count % threads shares take one index more.
  const int threads = thread_count();
  const int each = count_ / threads, extra = count_ % threads;
  // With 10 indices and 4 threads, each is 2 and extra is 2: the shares are 0-2, 3-5, 6-7 and 8-9.
  const int first = share * each + (share < extra ? share : extra);
  const int last = first + each + (share < extra ? 1 : 0);
  for (int i = first; i < last; ++i) {
    int& status = (*statuses_)[static_cast<std::size_t>(i)];
    try {
      status = (*body_)(i);
    } catch (...) {
      status = -7;
    }
  }
}

std::vector<int> ParallelThreads::run(int count, const std::function<int(int)>& body) {
  std::vector<int> statuses(static_cast<std::size_t>(count > 0 ? count : 0), 0);
  if (count <= 0) return statuses;
  std::unique_lock<std::mutex> lock(mutex_);
  // A call made while a region runs loops on its own thread, since the published fields still
  // belong to that region.
  if (in_region_ || helpers_.empty()) {
    lock.unlock();
    runtime::enable_flush_to_zero();
    for (int i = 0; i < count; ++i) {
      try {
        statuses[static_cast<std::size_t>(i)] = body(i);
      } catch (...) {
        statuses[static_cast<std::size_t>(i)] = -7;
      }
    }
    return statuses;
  }
  in_region_ = true;
  count_ = count;
  body_ = &body;
  statuses_ = &statuses;
  unfinished_ = static_cast<int>(helpers_.size());
  ++region_;
  lock.unlock();
  start_.notify_all();
  run_share(0);
  lock.lock();
  // body_ and statuses_ point at the caller's function and this call's vector, so both must
  // outlive the helpers' work.
  done_.wait(lock, [&] { return unfinished_ == 0; });
  in_region_ = false;
  body_ = nullptr;
  statuses_ = nullptr;
  return statuses;
}

}  // namespace kestrim
