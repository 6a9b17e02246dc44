// A TRANSPORT column through an engine instance on one core: 100 cells of a
// calcite-saturated water flushed by a NaCl water over 100 shifts with
// dispersion, nothing printed. Reports cell reactions (equilibrium
// calculations of a cell) per second, with mixing by dispersion and with
// species-specific diffusion (-multi_d). The share of the -multi_d run
// spent in the diffusion routines is measured with a sampling profiler on
// this program.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace {

constexpr const char* column =
    "PRINT\n -status false\n"
    "SOLUTION 0\n Na 10\n Cl 10\n"
    "SOLUTION 1-100\n pH 7 charge\n Ca 1\n C 2\n"
    "EQUILIBRIUM_PHASES 1-100\n Calcite 0 10\nEND\n";

std::string transport(const char* options) {
  return std::string("TRANSPORT\n -cells 100\n -shifts 100\n -lengths 0.1\n -dispersivities 0.01\n"
                     " -time_step 1 day\n") +
         options + "END\n";
}

void run_column(benchmark::State& state, const char* options) {
  const std::string input = transport(options);
  double reactions = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    kestrim::IKestrim instance;
    instance.EnableWarningString(true);
    if (instance.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
        instance.RunString(column) != 0) {
      state.SkipWithError("the database or the column could not be loaded");
      return;
    }
    state.ResumeTiming();
    if (instance.RunString(input) != 0) {
      state.SkipWithError(instance.GetErrorString().c_str());
      return;
    }
    state.PauseTiming();
    // Cells are reacted after every mix run and after every shift.
    int cells = 0, shifts = 0, mix_runs = 0;
    const std::string& warnings = instance.GetWarningString();
    const std::size_t at = warnings.find("Calculating transport:");
    if (at == std::string::npos ||
        std::sscanf(warnings.c_str() + at,
                    "Calculating transport: %d (mobile) cells, %d shifts, %d mixruns", &cells,
                    &shifts, &mix_runs) != 3) {
      state.SkipWithError("the start message of the run is missing");
      return;
    }
    reactions += static_cast<double>(cells) * shifts * (mix_runs + 1) + cells + 2;
    state.counters["mix_runs"] = mix_runs;
    state.ResumeTiming();
  }
  state.counters["cell_reactions_per_s"] =
      benchmark::Counter(reactions, benchmark::Counter::kIsRate);
}

void BM_TransportDispersion(benchmark::State& state) { run_column(state, ""); }
BENCHMARK(BM_TransportDispersion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TransportMultiD(benchmark::State& state) {
  run_column(state, " -multi_d true 1e-9 0.3 0.05 1\n -porosities 0.3\n");
}
BENCHMARK(BM_TransportMultiD)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
