// Floating-point mode and the process CPU clock.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace {

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The mode is set on a thread of its own so that the other tests keep the
// default arithmetic.
TEST(FloatingPointMode, FlushesDenormalsToZeroAndWorkersInheritIt) {
#if !defined(__SSE__) && !defined(__x86_64__)
  GTEST_SKIP() << "the processor has no SSE control register for the modes";
#endif
  std::thread([] {
    volatile double tiny = 1e-300;
    volatile double denormal = 1e-310;
    EXPECT_NE(tiny * 1e-10, 0.0);  // a denormal result by default
    runtime::enable_flush_to_zero();
    EXPECT_TRUE(runtime::flush_to_zero_enabled());
    EXPECT_EQ(tiny * 1e-10, 0.0);     // flush-to-zero
    EXPECT_EQ(denormal * 1.0, 0.0);   // denormals-are-zero
    EXPECT_EQ(denormal + 0.0, 0.0);
    EXPECT_DOUBLE_EQ(tiny * 1e-5, 1e-305);  // normal results are untouched
    bool inherited = false;
    std::thread([&] { inherited = runtime::flush_to_zero_enabled(); }).join();
    EXPECT_TRUE(inherited);
  }).join();
  EXPECT_FALSE(runtime::flush_to_zero_enabled());
}

TEST(CpuClock, CountsTheWorkOfEveryThread) {
  const double start = runtime::cpu_seconds();
  constexpr int kWorkers = 3;
  std::vector<double> used(kWorkers, 0.0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&used, w] {
      const double t0 = thread_cpu_seconds();
      volatile double sink = 0.0;
      // Spin until this thread has used a measurable amount of CPU time.
      while (thread_cpu_seconds() - t0 < 0.05) {
        for (int k = 0; k < 10000; ++k) sink = sink + 1.0;
      }
      used[static_cast<std::size_t>(w)] = thread_cpu_seconds() - t0;
    });
  }
  for (auto& t : workers) t.join();
  const double elapsed = runtime::cpu_seconds() - start;
  double workers_total = 0.0;
  for (double u : used) workers_total += u;
  // The process clock holds at least what the workers used themselves.
  EXPECT_GE(elapsed, workers_total);
  EXPECT_GE(runtime::cpu_seconds(), start + elapsed);  // it never runs back
}

}  // namespace
