// Batch reactions through an engine instance: a water in equilibrium with
// calcite and dolomite at a fixed CO2 pressure, one reaction per input
// string on one core, nothing printed. Reports reactions per second; the
// share of the time spent inside the equilibrium solver is measured with a
// sampling profiler on this program (the model of a finished run is released,
// so it cannot be solved again apart from the run).

#include <benchmark/benchmark.h>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace {

constexpr const char* water = "SOLUTION 1\n pH 7 charge\n Ca 1\n Mg 1\n C 2\nEND\n";
constexpr const char* reaction =
    "USE solution 1\n"
    "EQUILIBRIUM_PHASES 1\n Calcite 0 1\n Dolomite 0 1\n CO2(g) -2.0 10\nEND\n";

void BM_BatchCalciteDolomite(benchmark::State& state) {
  kestrim::IKestrim instance;
  if (instance.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
      instance.RunString(water) != 0) {
    state.SkipWithError("the database or the water could not be loaded");
    return;
  }
  for (auto _ : state) {
    if (instance.RunString(reaction) != 0) {
      state.SkipWithError("the batch reaction failed");
      return;
    }
  }
  state.counters["reactions_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchCalciteDolomite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
