// Batch reactions through an engine instance: a water in equilibrium with
// calcite and dolomite at a fixed CO2 pressure, one reaction per input
// string on one core, nothing printed. Reports reactions per second and the
// share of the time spent outside the equilibrium solver (the solve of the
// same prepared model, repeated apart, is the time inside it).

#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace {

using clock_type = std::chrono::steady_clock;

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
  kestrim::Kestrim& engine = instance.engine();
  double run_seconds = 0.0;
  double solve_seconds = 0.0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    if (instance.RunString(reaction) != 0) {
      state.SkipWithError("the batch reaction failed");
      return;
    }
    const auto ran = clock_type::now();
    state.PauseTiming();
    const auto solve_start = clock_type::now();
    engine.set_initial_guesses(0);
    benchmark::DoNotOptimize(engine.solve_equilibrium());
    solve_seconds += std::chrono::duration<double>(clock_type::now() - solve_start).count();
    state.ResumeTiming();
    run_seconds += std::chrono::duration<double>(ran - start).count();
  }
  state.counters["reactions_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["outside_solver_share"] = run_seconds > 0.0 ? 1.0 - solve_seconds / run_seconds
                                                             : 0.0;
}
BENCHMARK(BM_BatchCalciteDolomite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
