// The module's parallel regions: every index runs once, in contiguous
// shares on distinct threads, the calling thread taking the first; a body
// that throws reports -7; a region started inside a region runs on its
// caller; the threads take region after region.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "reactmod/parallel.h"

namespace kestrim::test {
namespace {

// A ParallelThreads object splits the indices of each region among its threads and returns one
// status per index, in index order. The tests record which thread ran what and compare that with
// the expected split, then nest regions and repeat them on the same object.
TEST(ParallelThreads, SharesRunOnceOnTheirThreads) {
  ParallelThreads threads(3);
  ASSERT_EQ(threads.thread_count(), 3);
  const struct {
    int count;
    std::vector<int> share;  // the share of each index
  } cases[] = {
      {7, {0, 0, 0, 1, 1, 2, 2}},
      {5, {0, 0, 1, 1, 2}},
      {2, {0, 1}},
      {1, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<std::thread::id> ran_on(static_cast<std::size_t>(c.count));
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
    const std::vector<int> statuses = threads.run(c.count, [&](int i) {
      ran_on[static_cast<std::size_t>(i)] = std::this_thread::get_id();
      ++runs[static_cast<std::size_t>(i)];
      // The failing index is the last, so the statuses before it must still come back as the body
      // returned them.
      if (i == c.count - 1) throw std::runtime_error("the last index fails");
      return i;
    });
    ASSERT_EQ(statuses.size(), static_cast<std::size_t>(c.count));
    std::map<int, std::thread::id> thread_of_share;
    for (int i = 0; i < c.count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      EXPECT_EQ(runs[k], 1) << i;
      EXPECT_EQ(statuses[k], i == c.count - 1 ? -7 : i) << i;
      // emplace keeps the first thread seen for a share, so later indices of that share are
      // compared with it.
      const auto at = thread_of_share.emplace(c.share[k], ran_on[k]).first;
      EXPECT_EQ(at->second, ran_on[k]) << "index " << i << " left its share's thread";
    }
    EXPECT_EQ(thread_of_share.at(0), std::this_thread::get_id());
    for (const auto& [share, id] : thread_of_share)
      for (const auto& [other, other_id] : thread_of_share) {
        if (share != other) {
          EXPECT_NE(id, other_id) << share << " " << other;
        }
      }
  }
}

TEST(ParallelThreads, ARegionInsideARegionRunsOnItsCaller) {
  ParallelThreads threads(2);
  std::vector<int> inner_sum(2, 0);
  const std::vector<int> statuses = threads.run(2, [&](int i) {
    const std::thread::id outer = std::this_thread::get_id();
    // An inner index on its caller's thread adds j + 1, giving 1 + 2 + 3 = 6; one on another
    // thread would add -1 and spoil the sum.
    const std::vector<int> inner = threads.run(3, [&](int j) {
      return std::this_thread::get_id() == outer ? j + 1 : -1;
    });
    // Each outer index writes its own element, so no lock is needed.
    for (int v : inner) inner_sum[static_cast<std::size_t>(i)] += v;
    return 0;
  });
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  EXPECT_EQ(inner_sum, (std::vector<int>{6, 6}));
}

TEST(ParallelThreads, RegionAfterRegion) {
  ParallelThreads threads(4);
  long long total = 0;
  for (int region = 0; region < 2000; ++region) {
    const std::vector<int> statuses = threads.run(4, [&](int i) { return region + i; });
    for (int s : statuses) total += s;
  }
  // A region adds 4 * region + (0 + 1 + 2 + 3), which over 2000 regions comes to 7996000 + 12000 =
  // 8008000.
  EXPECT_EQ(total, 4LL * (1999LL * 2000 / 2) + 2000LL * 6);
}

}  // namespace
}  // namespace kestrim::test
