// A compiled kinetic rate program of the shape of a mineral dissolution rate
// (saturation index, rate constants at temperature, a surface-area term,
// SAVE), run again and again as the kinetics integration runs it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "engine/instance/Kestrim.h"

namespace {

using kestrim::Kestrim;

const char* const rate_program =
    "10 si_cc = SI(\"Calcite\")\n"
    "20 IF (M <= 0 AND si_cc < 0) THEN GOTO 100\n"
    "30 k1 = 10^(0.198 - 444.0 / TK)\n"
    "40 k2 = 10^(2.84 - 2177.0 / TK)\n"
    "50 k3 = 10^(-5.86 - 317.0 / TK)\n"
    "60 area = PARM(1) * (M / M0)^0.67\n"
    "70 rate = area * (k1 * ACT(\"H+\") + k2 * "
    "ACT(\"CO2\") + k3) * (1 - 10^(2/3 * si_cc))\n"
    "80 moles = rate * TIME\n"
    "90 IF moles > M THEN moles = M\n"
    "100 SAVE moles\n";

// An engine whose water has the species and the phase the program reads.
void set_up_water(Kestrim& engine) {
  // No equilibrium is solved here, so the logarithms must be made consistent by hand: for H+, -7.9
  // and -0.05 give a log activity of -7.95.
  auto add = [&](const char* name, double charge, double lm, double lg) {
    kestrim::species_record* s = engine.find_or_add_species(name, charge, 1);
    engine.values_of(s).in_model = 1;
    engine.values_of(s).log_molality = lm;
    engine.values_of(s).log_gamma = lg;
    engine.values_of(s).log_activity = lm + lg;
    return s;
  };
  add("H+", 1.0, -7.9, -0.05);
  add("CO2", 0.0, -4.5, 0.0);
  kestrim::species_record* calcium = add("Ca+2", 2.0, -2.9, -0.1);
  kestrim::species_record* carbonate = add("CO3-2", -2.0, -5.3, -0.2);
  kestrim::phase_record* calcite = engine.find_or_add_phase("Calcite");
  engine.values_of(calcite).in_model = 1;
  engine.values_of(calcite).log_k_now = -8.48;
  // The phase comes first with -1, then its ions, and an empty token closes the list. The ions'
  // log activities, -3.0 and -5.5, sum to -8.5 against a log K of -8.48, so the saturation index
  // is about -0.02: slightly undersaturated, hence dissolution.
  engine.values_of(calcite).model_reaction.tokens = {{nullptr, -1.0, calcite->name},
                                                     {calcium, 1.0, calcium->name},
                                                     {carbonate, 1.0, carbonate->name},
                                                     {}};
  engine.basic.rate_m = 0.9;
  engine.basic.rate_m0 = 1.0;
  engine.basic.rate_time = 3600.0;
  engine.basic.rate_parms = {5.0, 0.6};
}

void BM_RateProgram(benchmark::State& state) {
  Kestrim engine;
  engine.io->set_output_on(false);
  set_up_water(engine);
  kestrim::compiled_basic_program program;
  // Compiled once before the loop, so the timing covers execution alone.
  if (engine.engine_basic_compile(rate_program, program) != 0) {
    state.SkipWithError("the rate program does not compile");
    return;
  }
  for (auto _ : state) {
    // Cleared before each run, so that no result carries over from the run before.
    engine.basic.save_value = std::nan("");
    if (engine.engine_basic_execute("run", program) != 0) {
      state.SkipWithError("the rate program failed");
      return;
    }
    benchmark::DoNotOptimize(engine.basic.save_value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RateProgram);

}  // namespace

BENCHMARK_MAIN();
