// Runs of cells with kinetics through an engine instance on one core: 1,000
// cells, each a water in equilibrium with calcite and a reactant that decays
// at a first-order rate given as a BASIC program, reacted over one time step
// per RUN_CELLS block, nothing printed. Reports cells per second; the shares
// of the time in the rate programs, the integrator and the equilibria are
// measured with a sampling profiler on this program.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace {

constexpr int cells = 1000;

std::string cell_definitions() {
  const std::string range = "1-" + std::to_string(cells);
  return "SOLUTION " + range + "\n pH 7 charge\n Ca 1\n C 2\n Na 1\n Cl 1\n"
         "EQUILIBRIUM_PHASES " + range + "\n Calcite 0 0.01\n"
         "RATES\nDecay\n -start\n 10 moles = 1e-5 * M * TIME\n 20 SAVE moles\n -end\n"
         "KINETICS " + range + "\nDecay\n -formula NaCl 1\n -m 0.001\n -tol 1e-8\n -steps 0\n"
         "END\n";
}

void BM_RunCellsCalciteAndDecay(benchmark::State& state) {
  kestrim::IKestrim instance;
  if (instance.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
      instance.RunString("KNOBS\n -logfile false\nPRINT\n -reset false\nEND\n") != 0 ||
      instance.RunString(cell_definitions()) != 0) {
    state.SkipWithError("the database or the cells could not be loaded");
    return;
  }
  const std::string run =
      "RUN_CELLS\n -cells 1-" + std::to_string(cells) + "\n -time_step 86400\nEND\n";
  for (auto _ : state) {
    if (instance.RunString(run) != 0) {
      state.SkipWithError(instance.GetErrorString().c_str());
      return;
    }
  }
  state.counters["cells_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * cells, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunCellsCalciteAndDecay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
