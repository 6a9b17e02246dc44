// The process-wide tables of engine instances, reaction modules and the call
// interface's per-module state: used from several threads at once, and still
// there for instances destroyed after the end of main.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "reactmod/api/RM_interface.h"
#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

// Two threads create, use and destroy modules (through the call interface
// and directly) and engine instances of both kinds, all at once, while a third finds a
// module that lives throughout, taking no other lock in between.
TEST(HandleRegistries, ModulesAndInstancesComeAndGoOnTwoThreadsAtOnce) {
  constexpr int rounds = 6;
  struct Seen {
    std::vector<int> module_ids;
    std::vector<std::uint64_t> instance_indices;
    int faults = 0;
  };
  Seen seen[2];
  const int keeper = RM_NewModule(5, 1);
  ASSERT_GE(keeper, 0);
  std::atomic<int> ready{0};
  std::atomic<bool> done{false};
  auto work = [&](Seen& mine) {
    ready.fetch_add(1);
    while (ready.load() < 3) std::this_thread::yield();
    const std::vector<double> porosity(2, 0.3);
    for (int r = 0; r < rounds; ++r) {
      const int id = RM_NewModule(2, 1);
      mine.module_ids.push_back(id);
      if (id < 0 || RM_GridCellTotal(id) != 2 || RM_SetPorosity(id, porosity) != 0 ||
          RM_FreeModule(id) != 0 || RM_GridCellTotal(id) != -6)
        ++mine.faults;
      const int direct = KestrimRM::CreateInstance(3, 1);
      mine.module_ids.push_back(direct);
      if (KestrimRM::FindInstance(direct) == nullptr || KestrimRM::DestroyInstance(direct) != 0 ||
          KestrimRM::FindInstance(direct) != nullptr)
        ++mine.faults;
      auto instance = std::make_unique<IKestrim>();
      mine.instance_indices.push_back(instance->InstanceIndex());
      auto module_side = std::make_unique<IKestrimNorvo>();
      const std::uint64_t number = module_side->InstanceIndex();
      mine.instance_indices.push_back(number);
      if (IKestrimNorvo::FindInstance(number) != module_side.get()) ++mine.faults;
      module_side.reset();
      if (IKestrimNorvo::FindInstance(number) != nullptr) ++mine.faults;
    }
  };
  int lookups = 0, missed = 0;
  std::thread reader([&] {
    bool first = true;
    do {
      if (KestrimRM::FindInstance(keeper) == nullptr) ++missed;
      ++lookups;
      if (first) ready.fetch_add(1);  // the others start after the first lookup
      first = false;
    } while (!done.load(std::memory_order_relaxed) && lookups < 10000000);
  });
  std::thread first(work, std::ref(seen[0]));
  work(seen[1]);
  first.join();
  done.store(true, std::memory_order_relaxed);
  reader.join();
  EXPECT_EQ(RM_FreeModule(keeper), 0);

  EXPECT_GT(lookups, 0);
  EXPECT_EQ(missed, 0);
  std::set<int> ids;
  std::set<std::uint64_t> indices;
  for (const Seen& s : seen) {
    EXPECT_EQ(s.faults, 0);
    ids.insert(s.module_ids.begin(), s.module_ids.end());
    indices.insert(s.instance_indices.begin(), s.instance_indices.end());
  }
  EXPECT_EQ(ids.size(), 4u * rounds);  // every id given once
  EXPECT_EQ(indices.size(), 4u * rounds);
  EXPECT_EQ(ids.count(-1), 0u);
}

// The module's engine instances are found by their instance numbers while
// they live, and only they: an instance of another kind is not one of them.
// They run without screen status lines.
TEST(HandleRegistries, ModuleSideInstancesAreFoundByTheirNumbers) {
  Module m(4, 2);
  IKestrim plain;
  for (int i = 0; i < 2; ++i) {
    IKestrimNorvo& worker = m.worker(i);
    EXPECT_EQ(IKestrimNorvo::FindInstance(worker.InstanceIndex()), &worker);
    EXPECT_EQ(worker.engine().instance.norvo_mode, 1);
  }
  EXPECT_EQ(IKestrim::FindInstance(plain.InstanceIndex()), &plain);
  EXPECT_EQ(IKestrimNorvo::FindInstance(plain.InstanceIndex()), nullptr);
  EXPECT_EQ(plain.engine().instance.norvo_mode, 0);

  auto gone = std::make_unique<IKestrimNorvo>();
  const std::uint64_t number = gone->InstanceIndex();
  EXPECT_EQ(IKestrimNorvo::FindInstance(number), gone.get());
  gone.reset();
  EXPECT_EQ(IKestrimNorvo::FindInstance(number), nullptr);
  EXPECT_EQ(IKestrim::FindInstance(number), nullptr);
}

// Two threads destroy the same modules at once: each module is destroyed
// once, and the other thread is told that no module has the id.
TEST(HandleRegistries, AModuleDestroyedOnTwoThreadsAtOnceIsDestroyedOnce) {
  constexpr int rounds = 4;
  for (int r = 0; r < rounds; ++r) {
    const int id = KestrimRM::CreateInstance(2, 1);
    ASSERT_GE(id, 0);
    std::atomic<int> ready{0};
    int results[2] = {1, 1};
    auto destroy = [&](int& result) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      result = KestrimRM::DestroyInstance(id);
    };
    std::thread other(destroy, std::ref(results[0]));
    destroy(results[1]);
    other.join();
    EXPECT_EQ(std::min(results[0], results[1]), -6);
    EXPECT_EQ(std::max(results[0], results[1]), 0);
  }
}

// Held in a static object, an instance and a module are destroyed after the
// end of main, after every function-local static of the program made during
// the run. They must find their tables still there; a fault after main ends
// the process with status 3.
struct HeldPastMain {
  std::unique_ptr<IKestrim> instance;
  int module = -1;
  int rm_module = -1;
  ~HeldPastMain() {
    if (!instance) return;
    const std::uint64_t index = instance->InstanceIndex();
    instance.reset();
    const bool gone = KestrimRM::DestroyInstance(module) == 0 && RM_FreeModule(rm_module) == 0 &&
                      KestrimRM::FindInstance(module) == nullptr &&
                      RM_GridCellTotal(rm_module) == -6;
    // The tables still number and find what is made now.
    IKestrim later;
    const int again = RM_NewModule(2, 1);
    const bool working = later.InstanceIndex() > index && again >= 0 &&
                         RM_GridCellTotal(again) == 2 && RM_FreeModule(again) == 0;
    if (!gone || !working) {
      std::fprintf(stderr, "handle tables after main: %s\n", gone ? "cannot make new ones"
                                                                  : "held ones not removed");
      std::_Exit(3);
    }
  }
};
HeldPastMain held_past_main;

TEST(HandleRegistries, InstancesHeldInStaticObjectsAreDestroyedAfterMain) {
  held_past_main.instance = std::make_unique<IKestrim>();
  held_past_main.module = KestrimRM::CreateInstance(2, 1);
  held_past_main.rm_module = RM_NewModule(3, 1);
  ASSERT_GE(held_past_main.module, 0);
  ASSERT_GE(held_past_main.rm_module, 0);
  // Made during the run, after the holder: the engine's tables may be
  // made on first use only now.
  IKestrim during_run;
  EXPECT_GT(during_run.InstanceIndex(), held_past_main.instance->InstanceIndex());
}

}  // namespace
}  // namespace kestrim::test
