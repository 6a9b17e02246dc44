// When the team's waits spin: the rule over the machine's readings, the
// team that takes its readings through a gauge, the quota read from the
// control groups' files and the readings of the running system.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

#include "reactmod/machine_gauge.h"
#include "reactmod/waits.h"
#include "reactmod/worker_team.h"

namespace kestrim::test {
namespace {

using std::chrono::microseconds;
constexpr double none = std::numeric_limits<double>::infinity();

// Readings a test gives the team.
machine_reading reading(int cores, double quota, double waiting) {
  machine_reading r;
  r.cores = cores;
  r.quota = quota;
  r.waiting = waiting;
  return r;
}

// A reading the machine gives so many times in a row.
struct Step {
  machine_reading now;
  int readings;
};

// What a rule judges after it has taken the steps' readings in order.
template <class Rule>
auto LastJudgement(Rule& rule, const std::vector<Step>& steps) {
  decltype(rule.judge(steps.front().now)) judged{};
  for (const Step& step : steps)
    for (int n = 0; n < step.readings; ++n) judged = rule.judge(step.now);
  return judged;
}

TEST(KestrimRMRunCellsTeamSpin, SpinsOnlyWhereEveryThreadHasAProcessorAndGetsIt) {
  const machine_reading quiet = reading(8, none, 0.0);
  struct Case {
    const char* what;
    int threads;
    std::vector<Step> steps;
    bool spins;  // after the last step
  };
  const Case cases[] = {
      {"a quiet machine with processors to spare", 3, {{quiet, 20}}, true},
      {"as many processors as threads", 3, {{reading(3, 3.0, 0.0), 20}}, true},
      {"a team larger than the mask", 3, {{reading(2, none, 0.0), 100}}, false},
      {"one thread on one processor", 1, {{reading(1, none, 0.0), 20}}, true},
      {"a quota below the team", 3, {{reading(8, 2.5, 0.0), 100}}, false},
      {"other load taking the processors", 3, {{reading(8, none, 0.3), 100}}, false},
      {"waits of a few per mille", 3, {{reading(8, none, 0.005), 40}}, true},
      {"a mask the system does not tell", 3, {{reading(0, none, 0.0), 100}}, false},
      {"waits the system does not tell", 3, {{reading(8, none, -1.0), 100}}, false},
      // The rule starts as on a busy machine: a few quiet readings first.
      {"the first readings", 3, {{quiet, 3}}, false},
      // A spinning team stops at once where it loses its processors, and
      // starts again only after a few quiet readings.
      {"the mask shrinks", 3, {{quiet, 20}, {reading(2, none, 0.0), 1}}, false},
      {"the mask grows again", 3, {{quiet, 20}, {reading(2, none, 0.0), 1}, {quiet, 3}}, false},
      {"and stays", 3, {{quiet, 20}, {reading(2, none, 0.0), 1}, {quiet, 20}}, true},
      {"the quota shrinks", 3, {{quiet, 20}, {reading(8, 2.0, 0.0), 1}}, false},
      // One reading at which a thread waited the whole time stops the
      // spins for a while.
      {"a reading of waiting", 3, {{quiet, 40}, {reading(8, none, 1.0), 1}, {quiet, 5}}, false},
      {"and after it", 3, {{quiet, 40}, {reading(8, none, 1.0), 1}, {quiet, 40}}, true},
  };
  for (const Case& c : cases) {
    spin_rule rule(c.threads);
    EXPECT_EQ(LastJudgement(rule, c.steps), c.spins ? spin_on_free_cores : microseconds(0))
        << c.what;
  }
}

// Readings that a test sets, and the threads that the team reports.
class ScriptedGauge final : public machine_gauge {
 public:
  explicit ScriptedGauge(machine_reading now) : now_(now) {}
  void add_thread() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    added_.insert(std::this_thread::get_id());
  }
  machine_reading read() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    readers_.insert(std::this_thread::get_id());
    ++reads_;
    return now_;
  }
  int reads() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }
  void set(machine_reading now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
  }
  std::set<std::thread::id> added() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return added_;
  }
  std::set<std::thread::id> readers() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return readers_;
  }

 private:
  std::mutex mutex_;
  machine_reading now_;
  std::set<std::thread::id> added_, readers_;
  int reads_ = 0;
};

TEST(KestrimRMRunCellsTeamSpin, TheTeamJudgesFromItsGaugeWithEveryThreadReported) {
  auto owned = std::make_unique<ScriptedGauge>(reading(2, none, 0.0));
  ScriptedGauge& gauge = *owned;
  worker_team team(3, std::move(owned), microseconds(0));
  std::vector<std::thread::id> ran(3);
  auto part = [&](int t) { ran[static_cast<std::size_t>(t)] = std::this_thread::get_id(); };
  for (int call = 0; call < 30; ++call) team.run(part);
  EXPECT_EQ(gauge.reads(), 30);
  EXPECT_EQ(team.spin(), microseconds(0)) << "three threads on two processors";
  // Every helper reported itself, and only the driving thread reads.
  EXPECT_EQ(gauge.added(), (std::set<std::thread::id>{ran[1], ran[2]}));
  EXPECT_EQ(gauge.readers(), std::set<std::thread::id>{std::this_thread::get_id()});

  gauge.set(reading(4, none, 0.0));
  for (int call = 0; call < 30; ++call) team.run(part);
  EXPECT_EQ(team.spin(), spin_on_free_cores) << "three threads on four quiet processors";
  gauge.set(reading(4, 2.0, 0.0));
  team.run(part);
  EXPECT_EQ(team.spin(), microseconds(0)) << "a quota of two processors";
}

TEST(KestrimRMRunCellsTeamSpin, TheTeamReadsTheMachineAtMostOnceAnInterval) {
  auto owned = std::make_unique<ScriptedGauge>(reading(2, none, 0.0));
  ScriptedGauge& gauge = *owned;
  worker_team team(3, std::move(owned), std::chrono::hours(1));
  auto part = [](int) {};
  for (int call = 0; call < 30; ++call) team.run(part);
  EXPECT_EQ(gauge.reads(), 1) << "the first call reads, the others within the hour do not";
  EXPECT_EQ(team.spin(), microseconds(0));
}

// The calls run their parts in turn on the calling thread only on one
// processor, and there while the calling thread does not wait for it
// behind other work; parts run at once (whose threads wait for one
// another) try the turns again after 40 readings.
TEST(KestrimRMRunCellsTeamSpin, PartsInTurnOnOneProcessorWithoutOtherWork) {
  const machine_reading quiet = reading(1, none, 0.0);
  const machine_reading busy = reading(1, none, 0.5);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool serial;  // after the last step
  };
  const Case cases[] = {
      {"a quiet processor", {{quiet, 5}}, true},
      {"waits the system does not tell", {{reading(1, none, -1.0), 5}}, true},
      {"a few per cent of waits", {{reading(1, none, 0.05), 5}}, true},
      {"other work on the processor", {{quiet, 3}, {busy, 1}}, false},
      {"threads that wait for one another", {{busy, 40}}, false},
      {"then the turns again", {{busy, 41}}, true},
      {"and other work sends the parts back", {{busy, 42}}, false},
      {"a quiet reading keeps the turns", {{busy, 41}, {quiet, 5}}, true},
      {"two processors", {{reading(2, none, 0.0), 1}}, false},
      {"a quota of one processor", {{reading(8, 1.0, 0.0), 3}}, true},
      {"a quota of half a processor", {{reading(8, 0.5, 0.0), 3}}, true},
      {"a quota of one and a half", {{reading(8, 1.5, 0.0), 1}}, false},
      {"the mask shrinks to one", {{reading(8, none, 0.0), 5}, {quiet, 39}}, false},
      {"and stays", {{reading(8, none, 0.0), 5}, {quiet, 40}}, true},
  };
  for (const Case& c : cases) {
    serial_rule rule;
    EXPECT_EQ(LastJudgement(rule, c.steps), c.serial) << c.what;
  }
}

// Parts run in turn: the calling thread runs every part, in order, and no
// thread of the team starts; where the process gains processors the parts
// run at once on the team's threads. serial_next() tells the way of the
// next call and holds it for that call, however the readings change
// meanwhile.
TEST(KestrimRMRunCellsTeamSpin, PartsInTurnRunOnTheCallingThread) {
  auto owned = std::make_unique<ScriptedGauge>(reading(1, none, 0.0));
  ScriptedGauge& gauge = *owned;
  worker_team team(3, std::move(owned), microseconds(0));
  const std::thread::id self = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> ran(3);
  auto part = [&](int t) {
    order.push_back(t);  // one thread at a time where the parts run in turn
    ran[static_cast<std::size_t>(t)] = std::this_thread::get_id();
  };
  struct Call {
    machine_reading now;
    bool serial;
  };
  const Call steps[] = {
      {reading(1, none, 0.0), true},  {reading(8, 1.0, 0.0), true},
      {reading(1, none, 0.0), true},  {reading(4, none, 0.0), false},
      {reading(8, 1.5, 0.0), false},
  };
  bool started = false;
  for (const Call& step : steps) {
    gauge.set(step.now);
    ASSERT_EQ(team.serial_next(), step.serial) << step.now.cores << " " << step.now.quota;
    // The way is held for the call that follows, whatever the readings.
    gauge.set(reading(step.serial ? 8 : 1, none, step.serial ? 0.0 : 0.9));
    if (step.serial) {
      order.clear();
      team.run(part);
      EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
      EXPECT_EQ(ran, std::vector<std::thread::id>(3, self));
      if (!started) {
        EXPECT_TRUE(gauge.added().empty()) << "no thread of the team started";
      }
    } else {
      std::vector<std::atomic<int>> calls(3);
      std::vector<std::thread::id> where(3);
      auto at_once = [&](int t) {
        where[static_cast<std::size_t>(t)] = std::this_thread::get_id();
        calls[static_cast<std::size_t>(t)].fetch_add(1);
      };
      team.run(at_once);
      for (const auto& count : calls) EXPECT_EQ(count.load(), 1);
      EXPECT_EQ(where[0], self);
      EXPECT_NE(where[1], self);
      EXPECT_NE(where[2], self);
      started = true;
    }
  }
}

// A control-group tree in a folder of its own: each file with its text.
struct GroupFile {
  const char* path;
  const char* text;
};

std::string group_tree(const std::filesystem::path& root, const std::vector<GroupFile>& files) {
  for (const GroupFile& file : files) {
    const std::filesystem::path at = root / file.path;
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at) << file.text;
  }
  std::filesystem::create_directories(root);
  return root.string();
}

TEST(KestrimRMRunCellsTeamSpin, TheQuotaIsTheSmallestOfTheGroupAndItsAncestors) {
  struct Case {
    const char* what;
    const char* groups;
    std::vector<GroupFile> files;
    double quota;
  };
  const Case cases[] = {
      {"unified, set on the parent",
       "0::/a/b\n",
       {{"cpu.max", "max 100000\n"}, {"a/cpu.max", "150000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
       1.5},
      {"unified, the group tighter than its parent",
       "0::/a/b\n",
       {{"a/cpu.max", "400000 100000\n"}, {"a/b/cpu.max", "50000 50000\n"}},
       1.0},
      {"unified, none set", "0::/a\n", {{"a/cpu.max", "max 100000\n"}}, none},
      {"unified, a container that sees its group as the root",
       "0::/elsewhere/c\n",
       {{"cpu.max", "200000 100000\n"}},
       2.0},
      {"the processor controller's hierarchy beside others",
       "7:memory:/g\n4:cpu,cpuacct:/g\n1:name=systemd:/g\n0::/g\n",
       {{"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
        {"cpu,cpuacct/g/cpu.cfs_quota_us", "250000\n"},
        {"cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"},
        {"memory/g/cpu.cfs_quota_us", "1000\n"},
        {"memory/g/cpu.cfs_period_us", "100000\n"}},
       2.5},
      {"the controller's hierarchy without a quota",
       "3:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       none},
      {"the controller's hierarchy mounted as cpu alone",
       "3:cpuacct,cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "50000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       0.5},
      {"an accounting controller is not the processor controller",
       "2:cpuacct:/\n",
       {{"cpuacct/cpu.cfs_quota_us", "50000\n"}, {"cpuacct/cpu.cfs_period_us", "100000\n"}},
       none},
      {"both hierarchies, the smaller counts",
       "4:cpu:/\n0::/u\n",
       {{"cpu/cpu.cfs_quota_us", "300000\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"},
        {"u/cpu.max", "200000 100000\n"}},
       2.0},
      {"unreadable texts and lines", "no colons\n0::/u\n",
       {{"u/cpu.max", "lots 100000\n"}}, none},
      {"no groups at all", "", {}, none},
  };
  // The process's own folder: tests run side by side.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("worker_team_groups_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  int n = 0;
  for (const Case& c : cases) {
    const std::string root = group_tree(folder / ("groups" + std::to_string(n++)), c.files);
    EXPECT_EQ(processor_quota(c.groups, root), c.quota) << c.what;
  }
  std::filesystem::remove_all(folder);
}

#if defined(__linux__)
// The running system's readings, pinned to one processor: a reported thread
// and another that both want it the whole time wait for it about half the
// time each, while the driving thread sleeps and hardly waits; the reading
// tells the reported thread's wait, and the mask counts one processor.
TEST(KestrimRMRunCellsTeamSpin, TheSystemReadsTheMaskAndTheWaitsOfEveryReportedThread) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  std::unique_ptr<machine_gauge> gauge = system_gauge();
  std::atomic<bool> added{false}, stop{false};
  std::thread helper([&] {
    gauge->add_thread();
    added.store(true);
    while (!stop.load()) spin_pause();
  });
  std::thread other([&] {
    while (!stop.load()) spin_pause();
  });
  while (!added.load()) std::this_thread::yield();
  const machine_reading first = gauge->read();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const machine_reading second = gauge->read();
  stop.store(true);
  helper.join();
  other.join();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);

  EXPECT_EQ(first.cores, 1);
  EXPECT_LT(first.waiting, 0.0) << "the first reading of the driving thread does not tell";
  EXPECT_EQ(second.cores, 1);
  EXPECT_GT(second.waiting, 0.2);
}

// The descriptors the process holds open, counted by its own folder of them.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A team judging the running system holds one descriptor, the driving
// thread's scheduler statistics, however many of its threads start and
// whenever they do: the files a run may hold open (the limit of which a
// start is refused under) do not depend on the team's threads, which start
// at the first call that runs the parts at once and, on a busy machine,
// later than the calls after it.
TEST(KestrimRMRunCellsTeamSpin, TheSystemsReadingsHoldOneDescriptor) {
  std::atomic<int> parts{0};
  auto part = [&](int) { parts.fetch_add(1); };
  // A team's threads run once first: what the threads' runtime opens for
  // itself at its start is not the team's.
  worker_team(2, std::make_unique<ScriptedGauge>(reading(8, none, 0.0))).run(part);
  const int before = open_descriptors();
  for (const int threads : {2, 8}) {
    parts.store(0);
    {
      worker_team team(threads, nullptr, microseconds(0));
      for (int call = 0; call < 5; ++call) team.run(part);
      EXPECT_EQ(parts.load(), 5 * threads);
      EXPECT_EQ(open_descriptors(), before + 1) << threads << " threads";
    }
    EXPECT_EQ(open_descriptors(), before) << threads << " threads";
  }
}
#endif

}  // namespace
}  // namespace kestrim::test
