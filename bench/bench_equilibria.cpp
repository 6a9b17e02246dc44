// One-off equilibria through an engine instance's text interface on one
// core, nothing printed: a water with calcite and CO2 gas re-equilibrated
// in place by a RUN_CELLS block (a warm start from its last state), and the
// same water reacted afresh with calcite and CO2 gas by a batch reaction
// (USE solution, EQUILIBRIUM_PHASES). The argument picks the database: 0 the
// project's database, 1 the team's small test database. Reports equilibria
// per second.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace {

constexpr const char* water =
    "SOLUTION 1\n units mmol/kgw\n pH 7 charge\n Ca 1\n C 2\n Na 1\n Cl 1\n"
    "EQUILIBRIUM_PHASES 1\n Calcite 0 0.01\n CO2(g) -2 1\nEND\n";
constexpr const char* reequilibration = "RUN_CELLS\n -cells 1\nEND\n";
constexpr const char* batch =
    "USE solution 1\nEQUILIBRIUM_PHASES 2\n Calcite 0 0.01\n CO2(g) -2.5 1\nEND\n";

std::string database(const benchmark::State& state) {
  return state.range(0) == 0 ? kestrim::test::kestrim_database_path()
                             : kestrim::test::test_database_path();
}

void run(benchmark::State& state, const char* text) {
  kestrim::IKestrim instance;
  if (instance.LoadDatabase(database(state)) != 0 || instance.RunString(water) != 0 ||
      instance.RunString(reequilibration) != 0) {
    state.SkipWithError("the database or the water could not be loaded");
    return;
  }
  for (auto _ : state) {
    if (instance.RunString(text) != 0) {
      state.SkipWithError(instance.GetErrorString().c_str());
      return;
    }
  }
  state.counters["equilibria_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RunCellsReequilibration(benchmark::State& state) { run(state, reequilibration); }
BENCHMARK(BM_RunCellsReequilibration)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("test_db")
    ->Unit(benchmark::kMicrosecond);

void BM_BatchCalciteCO2(benchmark::State& state) { run(state, batch); }
BENCHMARK(BM_BatchCalciteCO2)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("test_db")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
