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

// Inverse models of a mixture of two waters reacted with four phases,
// searched over three waters and ten phases, nothing printed. Reports the
// optimiser calls of one search.
constexpr const char* waters =
    "SOLUTION 1\n units mmol/kgw\n pH 7.6\n Ca 1.2\n Mg 0.4\n Na 0.5\n K 0.05\n Cl 0.6\n"
    " S(6) 0.2\n F 0.01\n Sr 0.002\n Alkalinity 2.6\n"
    "SOLUTION 2\n units mmol/kgw\n pH 7.1\n Ca 6\n Mg 3\n Na 40\n K 1\n Cl 45\n S(6) 5\n"
    " F 0.05\n Sr 0.05\n Alkalinity 3.0\nEND\n"
    "MIX 1\n 1 0.8\n 2 0.2\n"
    "REACTION 1\n Calcite 0.3\n Dolomite 0.2\n Gypsum 1.0\n CO2(g) 0.5\n 1e-3 moles\n"
    "SAVE solution 3\nEND\n";
constexpr const char* inverse =
    "PRINT\n -inverse_modeling false\n"
    "INVERSE_MODELING 1\n -solutions 1 2 3\n -uncertainty 0.05\n -balances\n  F\n  Sr\n"
    " -phases\n  Calcite\n  Dolomite\n  Gypsum\n  Halite\n  Sylvite\n  Fluorite\n  CO2(g)\n"
    "  Celestite\n  Strontianite\n  Anhydrite\nEND\n";

void BM_InverseSearch(benchmark::State& state) {
  kestrim::IKestrim instance;
  if (instance.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
      instance.RunString(waters) != 0) {
    state.SkipWithError("the database or the waters could not be loaded");
    return;
  }
  for (auto _ : state) {
    if (instance.RunString(inverse) != 0) {
      state.SkipWithError("the inverse search failed");
      return;
    }
  }
  state.counters["cl1_calls"] = instance.engine().inverse.cl1_calls;
}
BENCHMARK(BM_InverseSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
