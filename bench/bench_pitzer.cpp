// The Pitzer model on one core with the project's Pitzer database:
//   - warm re-equilibration of sea water concentrated three times (by
//     evaporation) with gypsum, one RUN_CELLS request per iteration, the
//     cell's solution saved back each time, nothing printed;
//   - the Pitzer equations alone, evaluated for that water's species (about
//     a dozen species and a hundred active parameters).
// Reports equilibrations and evaluations per second, and the Newton and
// gamma iterations of the last equilibration. The share of the time in the
// forward-difference Jacobian is measured with a sampling profiler on this
// program.

#include <benchmark/benchmark.h>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace {

constexpr const char* sea_water_three_times = R"(SOLUTION 1 sea water
 -units mol/kgw
 pH 8.1
 Na 0.48606 charge
 K  0.01058
 Mg 0.05474
 Ca 0.01065
 Cl 0.56576
 S  0.02927
 C  0.00206
END
USE SOLUTION 1
REACTION 2
 H2O -1
 37.0 moles
SAVE SOLUTION 1
END
EQUILIBRIUM_PHASES 1
 Gypsum 0 0
END
)";
constexpr const char* cell = "RUN_CELLS\n -cells 1\nEND\n";

bool load(kestrim::IKestrim& instance, benchmark::State& state) {
  if (instance.LoadDatabase(kestrim::test::kestrim_pitzer_database_path()) != 0 ||
      instance.RunString(sea_water_three_times) != 0 || instance.RunString(cell) != 0) {
    state.SkipWithError("the database or the water could not be loaded");
    return false;
  }
  return true;
}

void BM_PitzerSeaWaterWarm(benchmark::State& state) {
  kestrim::IKestrim instance;
  if (!load(instance, state)) return;
  for (auto _ : state) {
    if (instance.RunString(cell) != 0) {
      state.SkipWithError("the equilibration failed");
      return;
    }
  }
  const kestrim::Kestrim& engine = instance.engine();
  state.counters["equilibrations_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["iterations"] = engine.results.overall_iterations;
  state.counters["gamma_iterations"] = engine.results.gamma_iterations;
}
BENCHMARK(BM_PitzerSeaWaterWarm)->Unit(benchmark::kMicrosecond);

void BM_PitzerEquations(benchmark::State& state) {
  kestrim::IKestrim instance;
  if (!load(instance, state)) return;
  kestrim::Kestrim& engine = instance.engine();
  for (auto _ : state) {
    engine.pitzer_activity_coefficients();
    benchmark::DoNotOptimize(engine.ion_interaction_state.osmotic_coefficient);
  }
  state.counters["evaluations_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["species"] = static_cast<double>(engine.ion_interaction_state.species_slots.size());
  state.counters["parameters"] = static_cast<double>(engine.ion_interaction_state.parameters.size());
}
BENCHMARK(BM_PitzerEquations)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
