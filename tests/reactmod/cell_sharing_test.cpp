// The sharing of a run's cells between workers, and the team of threads
// that runs the workers: without engines, a holder per cell stands for the
// engine that holds it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "reactmod/cell_sharing.h"
#include "reactmod/worker_team.h"
#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

using std::chrono::microseconds;

// Where every cell is, checked at every move: a cell moves only from where
// it is. Holders are worker numbers and `pool`.
class Holders final : public cell_sharing::mover {
 public:
  static constexpr int pool = -2;
  explicit Holders(const std::vector<int>& last) {
    for (int w = 0, c = 0; w < static_cast<int>(last.size()); ++w)
      for (; c <= last[static_cast<std::size_t>(w)]; ++c) owner.push_back(w);
    at = owner;
  }
  void to_pool(int worker, int cell) override { move(worker, pool, cell); }
  void from_pool(int worker, int cell) override { move(pool, worker, cell); }
  void between(int from, int to, int cell) override { move(from, to, cell); }
  int where(int cell) {
    const std::lock_guard<std::mutex> lock(mutex);
    return at[static_cast<std::size_t>(cell)];
  }

  std::vector<int> owner;
  std::vector<std::string> faults;

 private:
  void move(int from, int to, int cell) {
    const std::lock_guard<std::mutex> lock(mutex);
    int& here = at[static_cast<std::size_t>(cell)];
    if (here != from)
      faults.push_back("cell " + std::to_string(cell) + " moved from " + std::to_string(from) +
                       " but held by " + std::to_string(here));
    here = to;
  }
  std::mutex mutex;
  std::vector<int> at;
};

// A run of the cells: every worker on a thread of its own, each cell's
// reaction checked to happen in the engine of the worker that reacts it.
struct SharedRun {
  SharedRun(std::vector<int> first_cells, std::vector<int> last_cells, std::vector<double> last_seconds,
      microseconds spin = microseconds(200))
      : first(std::move(first_cells)),
        last(std::move(last_cells)),
        holders(last),
        sharing(first, last, last_seconds, holders, spin),
        reacted_by(holders.owner.size(), -1),
        reactions(holders.owner.size()) {}

  // Runs every worker; react(w, cell) is each reaction's own part (it may
  // wait or throw). Returns the workers whose part threw.
  template <class React>
  std::vector<int> go(React react) {
    const int workers = static_cast<int>(first.size());
    std::vector<int> failed(static_cast<std::size_t>(workers), 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
      threads.emplace_back([&, w] {
        try {
          sharing.work(w, [&, w](int cell) {
            if (holders.where(cell) != w) wrong_engine = true;
            react(w, cell);
            reacted_by[static_cast<std::size_t>(cell)] = w;
            ++reactions[static_cast<std::size_t>(cell)];
          });
        } catch (const std::runtime_error&) {
          failed[static_cast<std::size_t>(w)] = 1;
        }
      });
    for (std::thread& t : threads) t.join();
    sharing.return_cells();
    std::vector<int> which;
    for (int w = 0; w < workers; ++w)
      if (failed[static_cast<std::size_t>(w)] != 0) which.push_back(w);
    return which;
  }

  // Every cell back with its owner, none moved from where it was not.
  void expect_cells_home() {
    EXPECT_TRUE(holders.faults.empty()) << holders.faults.front();
    EXPECT_FALSE(wrong_engine) << "a cell was reacted by a worker whose engine did not hold it";
    for (std::size_t c = 0; c < holders.owner.size(); ++c) {
      EXPECT_EQ(holders.where(static_cast<int>(c)), holders.owner[c]) << "cell " << c;
      EXPECT_EQ(sharing.location(static_cast<int>(c)), cell_sharing::with_owner) << "cell " << c;
    }
  }

  std::vector<int> first, last;
  Holders holders;
  cell_sharing sharing;
  std::vector<int> reacted_by;
  std::vector<std::atomic<int>> reactions;
  std::atomic<bool> wrong_engine{false};
};

int reacted(const SharedRun& run, int from, int to) {
  int count = 0;
  for (int c = from; c <= to; ++c) count += run.reactions[static_cast<std::size_t>(c)].load();
  return count;
}

// Spins until the condition holds (another worker's progress).
template <class Condition>
void until(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

TEST(KestrimRMRunCellsSharing, EveryCellIsReactedOnceAndGoesBackToItsOwner) {
  struct Case {
    const char* name;
    std::vector<int> first, last;
    std::vector<double> seconds;  // of the last run; empty: none
  };
  std::vector<double> uneven(40, 1e-4);
  for (int c : {3, 17, 18, 31}) uneven[static_cast<std::size_t>(c)] = 5e-3;
  const Case cases[] = {
      {"no last run", {0, 10, 20}, {9, 19, 39}, {}},
      {"costly cells in three ranges", {0, 10, 20}, {9, 19, 39}, uneven},
      {"one cell each", {0, 1, 2, 3}, {0, 1, 2, 39}, uneven},
      {"all cells with one worker", {0, 39}, {38, 39}, uneven},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int repeat = 0; repeat < 20; ++repeat) {
      SharedRun run(c.first, c.last, c.seconds, microseconds(repeat % 2 == 0 ? 0 : 200));
      // A reaction as long as the cell took in the last run.
      const std::vector<int> failed = run.go([&](int, int cell) {
        const double seconds = c.seconds.empty() ? 1e-4 : c.seconds[static_cast<std::size_t>(cell)];
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
        }
      });
      EXPECT_TRUE(failed.empty());
      for (std::size_t cell = 0; cell < run.reactions.size(); ++cell)
        ASSERT_EQ(run.reactions[cell].load(), 1) << "cell " << cell << ", repeat " << repeat;
      run.expect_cells_home();
    }
  }
}

TEST(KestrimRMRunCellsSharing, CellsBeforeACostlyCellArePooledForTheOthers) {
  // Worker 0's cell 0 was costly: before it, worker 0 pools cells 1 to 9,
  // and reacts cell 0 only once they are all reacted, by worker 1.
  std::vector<double> seconds(11, 1e-3);
  seconds[0] = 1.0;
  SharedRun run({0, 10}, {9, 10}, seconds);
  run.go([&](int w, int cell) {
    if (w == 0 && cell == 0) until([&] { return reacted(run, 1, 9) == 9; });
  });
  for (int cell = 1; cell <= 9; ++cell) EXPECT_EQ(run.reacted_by[static_cast<std::size_t>(cell)], 1);
  EXPECT_EQ(run.sharing.taken(1), 9);
  EXPECT_EQ(run.sharing.taken(0), 0);
  EXPECT_EQ(reacted(run, 0, 10), 11);
  run.expect_cells_home();
}

TEST(KestrimRMRunCellsSharing, AWorkerThatAsksIsHandedTheLaterHalf) {
  // Worker 1 runs out after its one cell; worker 0 finishes cell 0 only
  // once worker 1 asks, and then hands it the later half of cells 1 to 9;
  // it finishes cell 1 only once worker 1 has reacted those.
  for (const int spin : {0, 200}) {
    SharedRun run({0, 10}, {9, 10}, {}, microseconds(spin));
    run.go([&](int w, int cell) {
      if (w == 0 && cell == 0) until([&] { return run.sharing.asking(1); });
      if (w == 0 && cell == 1) until([&] { return reacted(run, 6, 9) == 4; });
    });
    for (int cell = 6; cell <= 9; ++cell)
      EXPECT_EQ(run.reacted_by[static_cast<std::size_t>(cell)], 1) << "cell " << cell;
    EXPECT_EQ(run.reacted_by[1], 0);
    EXPECT_GE(run.sharing.taken(1), 4);
    EXPECT_EQ(reacted(run, 0, 10), 11);
    run.expect_cells_home();
  }
}

TEST(KestrimRMRunCellsSharing, AFailedWorkerReleasesTheWorkersWaitingOnIt) {
  // Workers 1 and 2 run out and wait; worker 0 fails at its first cell
  // once both wait (blocked, not spinning, after a while): both return,
  // worker 0's cells go back to it unreacted.
  for (const int spin : {0, 200}) {
    SharedRun run({0, 4, 5}, {3, 4, 5}, {}, microseconds(spin));
    const std::vector<int> failed = run.go([&](int w, int cell) {
      if (w != 0) return;
      until([&] { return run.sharing.asking(1) && run.sharing.asking(2); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      throw std::runtime_error("cell " + std::to_string(cell) + " failed");
    });
    EXPECT_EQ(failed, std::vector<int>{0});
    EXPECT_EQ(reacted(run, 0, 3), 0);
    EXPECT_EQ(reacted(run, 4, 5), 2);
    run.expect_cells_home();
  }
}

TEST(KestrimRMRunCellsTeam, EveryPartRunsOnceAtEachCallOnAThreadOfItsOwn) {
  for (const int threads : {1, 2, 3, 5}) {
    worker_team team(threads, std::make_unique<QuietMachine>());
    for (int call = 0; call < 200; ++call) {
      std::vector<std::thread::id> ran(static_cast<std::size_t>(threads));
      std::vector<int> runs(static_cast<std::size_t>(threads), 0);
      auto part = [&](int t) {
        ran[static_cast<std::size_t>(t)] = std::this_thread::get_id();
        ++runs[static_cast<std::size_t>(t)];
      };
      team.run(part);
      ASSERT_EQ(runs, std::vector<int>(static_cast<std::size_t>(threads), 1));
      EXPECT_EQ(ran[0], std::this_thread::get_id());
      std::map<std::thread::id, int> distinct;
      for (const std::thread::id id : ran) ++distinct[id];
      EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads));
    }
  }
}

TEST(KestrimRMRunCellsTeam, IndicesAreSplitInConsecutiveBlocksTheFirstOneLonger) {
  struct Case {
    int count, parts;
    std::vector<std::pair<int, int>> blocks;
  };
  const Case cases[] = {
      {5, 3, {{0, 1}, {2, 3}, {4, 4}}},
      {3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {2, 3, {{0, 0}, {1, 1}, {2, 1}}},
      {7, 1, {{0, 6}}},
  };
  for (const Case& c : cases)
    for (int t = 0; t < c.parts; ++t) {
      const index_block block = block_of(c.count, c.parts, t);
      EXPECT_EQ(std::make_pair(block.first, block.last), c.blocks[static_cast<std::size_t>(t)])
          << c.count << " over " << c.parts << ", part " << t;
    }
}

}  // namespace
}  // namespace kestrim::test
