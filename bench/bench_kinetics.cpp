// Runs of cells with kinetics through an engine instance on one core: 1,000
// cells, each a water in equilibrium with calcite and a reactant that decays
// at a first-order rate given as a BASIC program, reacted over one time step
// per RUN_CELLS block, nothing printed. Reports cells per second; the shares
// of the time in the rate programs, the integrator and the equilibria are
// measured with a sampling profiler on this program.
//
// BM_PulseAcrossTheStep measures how well the Runge-Kutta integrator meets
// a rate that acts for a short while inside a step: NaCl dissolving at
// 1e-6 mol/s for 200 s, 2e-4 mol, in one step of 4000 s, the pulse placed
// at 12 offsets across the step (150, 450, ... 3450 s), in several waters,
// as a run of cells (the reaction module's path) and as a batch reaction of
// a script; and the stiff integrator over the same step, over ten steps of
// 400 s, and in a batch reaction of ten incremental steps. Reports the least
// and the most reacted of the 2e-4 mol and the largest relative departure.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/kinetics/rate_shapes.h"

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

// Waters of the pulse measurement (mmol/kgw).
const char* const pulse_waters[] = {
    // 0: dilute sodium chloride
    " units mmol/kgw\n temp 20\n pH 7 charge\n Na 1\n Cl 1\n",
    // 1: dilute potassium chloride with traces of sodium and fluoride
    " units mmol/kgw\n temp 20\n pH 7 charge\n K 1\n Cl 1\n Na 1e-6\n F 1e-6\n",
    // 2: fresh water of calcite and soil CO2
    " units mmol/kgw\n temp 20\n pH 7.3 charge\n Ca 2\n C(4) 4.5\n Na 0.5\n Cl 0.5\n",
    // 3: sea water
    (" units mmol/kgw\n temp 20\n pH 8.1\n Na 485\n K 10.6\n Mg 54.7\n Ca 10.7\n"
     " S(6) 29.3\n Cl 565 charge\n"),
    // 4: nearly pure water
    " units mmol/kgw\n temp 20\n pH 7 charge\n Na 1e-6\n Cl 1e-6\n",
};

// How the pulse is reacted (range(1)).
enum PulseWay {
  rk_cells,         // Runge-Kutta, one run of cells over 4000 s
  rk_batch,         // Runge-Kutta, a batch reaction of one step of 4000 s
  stiff_cells,      // the stiff integrator, one run of cells over 4000 s
  stiff_cells_400,  // the stiff integrator, ten runs of cells of 400 s
  stiff_batch_10,   // the stiff integrator, -steps 4000 in 10, incremental
};

// range(0): the water; range(1): the way (PulseWay).
void BM_PulseAcrossTheStep(benchmark::State& state) {
  const char* water = pulse_waters[state.range(0)];
  const auto way = static_cast<PulseWay>(state.range(1));
  const bool stiff = way >= stiff_cells;
  double least = 1.0, most = 0.0;
  for (auto _ : state) {
    least = 1.0;
    most = 0.0;
    for (int k = 0; k < 12; ++k) {
      const double from = 150.0 + 300.0 * k;
      kestrim::IKestrim instance;
      if (instance.LoadDatabase(kestrim::test::kestrim_database_path()) != 0) {
        state.SkipWithError("the database could not be loaded");
        return;
      }
      const std::string rate =
          "RATES\nPulse\n -start\n 10 rate = 0\n"
          " 20 IF SIM_TIME > PARM(1) AND SIM_TIME < PARM(2) THEN rate = 1e-6\n"
          " 30 SAVE rate * TIME\n -end\n";
      const std::string kinetics = "KINETICS 1\nPulse\n -formula NaCl 1\n -m 1\n -parms " +
                                   std::to_string(from) + " " + std::to_string(from + 200.0) +
                                   "\n" + (stiff ? " -cvode true\n" : "");
      std::string script = "PRINT\n -reset false\n" + rate + "SOLUTION 1\n" + water;
      if (way == rk_batch) {
        script += kinetics + " -steps 4000\nEND\n";
      } else if (way == stiff_batch_10) {
        script += kinetics + " -steps 4000 in 10\nINCREMENTAL_REACTIONS true\nEND\n";
      } else {
        script += "END\n" + kinetics + "END\n";
        const int runs = way == stiff_cells_400 ? 10 : 1;
        const double step = 4000.0 / runs;
        for (int r = 0; r < runs; ++r)
          script += "RUN_CELLS\n -cells 1\n -start_time " + std::to_string(r * step) +
                    "\n -time_step " + std::to_string(step) + "\nEND\n";
      }
      if (instance.RunString(script) != 0) {
        state.SkipWithError(instance.GetErrorString().c_str());
        return;
      }
      const double reacted = 1.0 - instance.engine().entities.kinetics.at(1).kinetics_comps[0].m;
      least = std::min(least, reacted);
      most = std::max(most, reacted);
    }
  }
  state.counters["least_mol"] = least;
  state.counters["most_mol"] = most;
  state.counters["worst_rel"] = std::max(2e-4 - least, most - 2e-4) / 2e-4;
}
BENCHMARK(BM_PulseAcrossTheStep)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {rk_cells, rk_batch, stiff_cells, stiff_cells_400, stiff_batch_10}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// range(0): log10 of k (mol/s); range(1): 1 for the stiff integrator;
// range(2): 1 for the rate that reads the clock.
void BM_FastRateStrip(benchmark::State& state) {
  const double k = std::pow(10.0, static_cast<double>(state.range(0)));
  const bool stiff = state.range(1) != 0;
  const bool clock = state.range(2) != 0;
  kestrim::IKestrim instance;
  if (instance.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
      instance.RunString("KNOBS\n -logfile false\nPRINT\n -reset false\nEND\n") != 0) {
    state.SkipWithError("the database could not be loaded");
    return;
  }
  char parms[64];
  std::snprintf(parms, sizeof parms, "%.17g", k);
  const std::string cells =
      "SOLUTION 1-10\n units mmol/kgw\n pH 7 charge\n K 1\n Cl 1\n Na 1e-6\nEND\n"
      "RATES\nFast\n -start\n 10 SAVE PARM(1) * TIME" + std::string(clock ? " + 0 * SIM_TIME" : "") +
      "\n -end\n"
      "KINETICS 1-10\nFast\n -formula NaCl 1\n -m 0.001\n -parms " +
      std::string(parms) + "\n" + (stiff ? " -cvode true\n" : "") + "END\n";
  const std::string run = "RUN_CELLS\n -cells 1-10\n -time_step 3600\nEND\n";
  double most_left = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    if (instance.RunString(cells) != 0) {
      state.SkipWithError(instance.GetErrorString().c_str());
      return;
    }
    state.ResumeTiming();
    if (instance.RunString(run) != 0) {
      state.SkipWithError(instance.GetErrorString().c_str());
      return;
    }
    for (int n = 1; n <= 10; ++n)
      most_left = std::max(most_left, instance.engine().entities.kinetics.at(n).kinetics_comps[0].m);
  }
  state.counters["most_left_mol"] = most_left;
}
BENCHMARK(BM_FastRateStrip)
    ->ArgsProduct({{-2, 0, 2, 4}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// range(0): the shape (its index in rate_shapes()); range(1): 1 for the
// stiff integrator; range(2): log10 of k over the shape's early k.
void BM_RateShapes(benchmark::State& state) {
  const auto& shape = kestrim::test::rate_shapes().at(static_cast<std::size_t>(state.range(0)));
  const bool stiff = state.range(1) != 0;
  const double k = shape.early * std::pow(10.0, static_cast<double>(state.range(2)));
  kestrim::test::shape_result result;
  for (auto _ : state) result = kestrim::test::run_shape(shape, k, stiff, 10000.0, 3);
  if (!result.error.empty()) {
    state.SkipWithError(result.error.c_str());
    return;
  }
  state.SetLabel(shape.name);
  state.counters["equilibria"] = static_cast<double>(result.equilibria);
  state.counters["left_mol"] = result.left.at(0);
  state.counters["departure_mol"] = *std::max_element(result.worst.begin(), result.worst.end());
}
BENCHMARK(BM_RateShapes)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1}, {0, 2, 4, 6}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
