#include "reactmod/worker_team.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "reactmod/waits.h"

namespace kestrim {

namespace {

// The mean share of the time that the calling thread waits for a processor
// below which the team spins, and the weight of the latest call in the
// mean (one call at which the thread waited the whole time stops the spins
// for about twenty calls).
constexpr double waiting_share_to_spin = 0.02;
constexpr double latest_call_weight = 1.0 / 16.0;

double nanoseconds_now() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The team whose part the calling thread serves, if any.
thread_local const worker_team* serving_team = nullptr;

}  // namespace

run_delay_clock::~run_delay_clock() {
#if defined(__linux__)
  if (file_ >= 0) close(file_);
#endif
}

double run_delay_clock::share_since_last() {
#if defined(__linux__)
  // The second number of the thread's scheduler statistics is the time it
  // has spent runnable on a run queue, in nanoseconds.
  const long thread = syscall(SYS_gettid);
  bool first = false;
  if (thread != thread_ || file_ < 0) {
    if (file_ >= 0) close(file_);
    file_ = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    thread_ = thread;
    first = true;
  }
  if (file_ < 0) return -1.0;
  char text[96];
  const ssize_t got = pread(file_, text, sizeof text - 1, 0);
  if (got <= 0) return -1.0;
  text[got] = '\0';
  unsigned long long running = 0, waiting = 0;
  if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return -1.0;
  const double delay = static_cast<double>(waiting), now = nanoseconds_now();
  const double share = (delay - last_delay_) / std::max(now - last_time_, 1.0);
  last_delay_ = delay;
  last_time_ = now;
  return first ? -1.0 : share;
#else
  return -1.0;
#endif
}

index_block block_of(int count, int parts, int t) {
  const int share = count / parts;
  const int more = count % parts;
  const int first = t * share + (t < more ? t : more);
  return {first, first + share + (t < more ? 1 : 0) - 1};
}

// The team starts as on a busy machine: it spins once a few calls have shown
// that the calling thread gets a processor when it can run.
worker_team::worker_team(int threads)
    : threads_(threads > 1 ? threads : 1), waiting_share_(2.0 * waiting_share_to_spin) {}

worker_team::~worker_team() {
  if (!host_.joinable()) return;
  stopping_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  wake_all(generation_);
  // A team ended by one of its own threads (a process ended from inside a
  // part) cannot wait for the region, which waits for that thread.
  if (serving_team == this)
    host_.detach();
  else
    host_.join();
}

int worker_team::start_helpers() {
  const unsigned generation = generation_.load(std::memory_order_relaxed);
  try {
    host_ = std::thread([this, generation] {
#pragma omp parallel num_threads(threads_ - 1)
      {
        const int t = omp_get_thread_num() + 1;
        if (t == 1) {
          region_threads_.store(static_cast<unsigned>(omp_get_num_threads()),
                                std::memory_order_release);
          wake_all(region_threads_);
        }
        serving_team = this;
        serve(t, generation);
      }
    });
  } catch (const std::system_error&) {
    return 0;  // the calling thread runs every part
  }
  return static_cast<int>(await(
      region_threads_, [](unsigned n) { return n != unknown_count; }, std::chrono::microseconds(0)));
}

void worker_team::judge_machine() {
  const double share = delays_.share_since_last();
  // Where the system does not tell, the team does not spin.
  if (share < 0.0) {
    waiting_share_ = 2.0 * waiting_share_to_spin;
  } else {
    waiting_share_ += (std::min(share, 1.0) - waiting_share_) * latest_call_weight;
  }
  spin_us_.store(waiting_share_ < waiting_share_to_spin ? spin_on_free_cores.count() : 0,
                 std::memory_order_relaxed);
}

void worker_team::run_parts(void (*call)(void*, int), void* context) {
  if (threads_ == 1) {
    call(context, 0);
    return;
  }
  if (!started_) {
    started_ = true;
    helpers_ = start_helpers();
  }
  judge_machine();
  const int helpers = helpers_;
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
