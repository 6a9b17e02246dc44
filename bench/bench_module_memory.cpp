// Memory of a reaction module: the resident memory that a module of 1,000
// cells with 1 to 8 workers adds once the project's database kestrim.dat is
// loaded into all of its engine instances (the workers, the initial-condition
// instance and the utility instance). Reported per module and per engine
// instance, in kilobytes. The allocator keeps memory that an earlier module
// gave back, so run one worker count per process:
//   bench_module_memory --benchmark_filter='BM_ModuleMemory/8/'

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "engine/engine_test_support.h"
#include "reactmod/KestrimRM.h"

namespace {

using kestrim::KestrimRM;

// Resident memory of this process, in kilobytes.
double resident_kb() {
  long pages_total = 0;
  long pages_resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0.0;
  if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  std::fclose(statm);
  return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_ModuleMemory(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  double added_kb = 0.0;
  int instances = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const double before = resident_kb();
    const int id = KestrimRM::CreateInstance(1000, workers);
    KestrimRM& rm = *KestrimRM::FindInstance(id);
    rm.EnableScreen(false);
    if (rm.LoadDatabase(kestrim::test::kestrim_database_path()) != 0) {
      state.SkipWithError(rm.GetErrorString().c_str());
      KestrimRM::DestroyInstance(id);
      return;
    }
    added_kb = resident_kb() - before;
    instances = rm.GetThreadCount() + 2;
    KestrimRM::DestroyInstance(id);
  }
  state.counters["module_kB"] = added_kb;
  state.counters["per_instance_kB"] = added_kb / instances;
}
BENCHMARK(BM_ModuleMemory)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
