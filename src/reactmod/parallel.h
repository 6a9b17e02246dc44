// The module's parallel regions: a loop over instance indices with a fixed
// thread count and a static split, on threads the module keeps. Between
// regions and while a thread waits for the others at the end of one, it
// sleeps: a waiting thread takes no processor time from the busy ones, nor
// from the rest of the program (the simulator's transport between two runs
// of the cells), which matters most on a machine with few cores. Every
// thread sets flush-to-zero and denormals-are-zero first, so that a cell's
// result does not depend on the thread that reacts it. No exception leaves
// a region: an index whose body throws reports -7.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrim {

class ParallelThreads {
 public:
  // The calling thread and nthreads - 1 threads started here; fewer when the
  // system refuses to start more (the shares then go to the threads there are).
  explicit ParallelThreads(int nthreads);
  ~ParallelThreads();
  ParallelThreads(const ParallelThreads&) = delete;
  ParallelThreads& operator=(const ParallelThreads&) = delete;

  // Runs body(i) for i from 0 to count - 1, split into one contiguous share
  // per thread (the calling thread takes the first), and returns each
  // index's status once all are done. A region started from inside a region
  // runs on its calling thread alone.
  std::vector<int> run(int count, const std::function<int(int)>& body);

  // The threads the regions run on, the calling thread included.
  int thread_count() const { return static_cast<int>(helpers_.size()) + 1; }

 private:
  void serve(int share);
  void run_share(int share);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::uint64_t region_ = 0;  // counts the regions started
  int unfinished_ = 0;        // helper shares of the current region not done
  bool stopping_ = false;
  bool in_region_ = false;
  int count_ = 0;
  const std::function<int(int)>* body_ = nullptr;
  std::vector<int>* statuses_ = nullptr;
};

}  // namespace kestrim
