// The reaction module: reacting the cells over a time step on 1 to 4
// workers for four kinds of chemistry (a conservative NaCl water, water in
// equilibrium with calcite, calcite dissolving at a rate written in BASIC, a
// NaCl water whose only kinetic reaction has a rate of zero), as cells per
// second and per worker; warm re-equilibrations of a calcite-CO2 water after
// a small change of its totals; and the exchange of concentrations,
// SetConcentrations plus GetConcentrations of every cell. Run from the
// source folder, or with TERVA_TEST_DATA naming the tests folder. The
// speed-up at n workers is the rate at n over the rate at 1; the rebalancing
// of the cells over the workers settles over the first iterations; the
// third argument switches it off (fraction 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "reactmod/KestrimRM.h"

namespace {

using kestrim::KestrimRM;

void BM_SetGetConcentrations(benchmark::State& state) {
  const int cells = 10000;
  const int id = KestrimRM::CreateInstance(cells, static_cast<int>(state.range(0)));
  KestrimRM& rm = *KestrimRM::FindInstance(id);
  const int n = rm.GetThreadCount();
  for (int i = 0; i < n + 2; ++i)
    rm.GetWorker(i)->LoadDatabase(kestrim::test::test_database_path());
  kestrim::cxxSolution water(nullptr);
  water.totals["Na"] = 1e-3;
  water.totals["Cl"] = 1e-3;
  water.n_user = water.n_user_end = 1;
  rm.GetWorker(n)->engine().entities.solutions.emplace(1, water);
  rm.FindComponents();
  for (int c = 0; c < cells; ++c) {
    int w = 0;
    while (rm.GetEndCell()[static_cast<std::size_t>(w)] < c) ++w;
    water.n_user = water.n_user_end = c;
    rm.GetWorker(w)->engine().entities.solutions.insert_or_assign(c, water);
  }
  rm.EnableDensityVolume(false);
  std::vector<double> c(rm.GetComponents().size() * cells, 1.0);
  for (auto _ : state) {
    rm.SetConcentrations(c);
    rm.GetConcentrations(c);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * cells);
  KestrimRM::DestroyInstance(id);
}
BENCHMARK(BM_SetGetConcentrations)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Chemistry of the cells by the benchmark's first argument.
const char* const chemistry_inputs[] = {
    "SOLUTION 1\n  Na 10\n  Cl 10\nEND\n",
    "SOLUTION 1\n  Na 10\n  Cl 10\n  Ca 1\n  C 2\nEQUILIBRIUM_PHASES 1\n  Calcite 0 0.01\nEND\n",
    "SOLUTION 1\n  Na 10\n  Cl 10\nKINETICS 1\nCalcite\n  -m 0.001\n  -tol 1e-8\nEND\n",
    "SOLUTION 1\n  Na 10\n  Cl 10\nKINETICS 1\nInert\n  -formula NaCl 0\n  -m 0\nEND\n",
};
const char* const calcite_rate =
    "RATES\nCalcite\n  -start\n  10 rate = 1e-9 * (1 - SR(\"Calcite\"))\n"
    "  20 SAVE rate * TIME\n  -end\nInert\n  -start\n  10 SAVE 0\n  -end\nEND\n";

void BM_RunCells(benchmark::State& state) {
  const int cells = 600;
  const int kind = static_cast<int>(state.range(0));
  const int id = KestrimRM::CreateInstance(cells, static_cast<int>(state.range(1)));
  KestrimRM& rm = *KestrimRM::FindInstance(id);
  const int workers = rm.GetThreadCount();
  rm.EnableScreen(false);
  // Rebalancing at the module's default fraction, or none: cells of one kind
  // cost alike, so moving them only follows the noise of the timings.
  if (state.range(2) == 0) rm.AssignRebalanceFraction(0.0);
  if (rm.LoadDatabase(kestrim::test::test_database_path()) != 0 ||
      rm.RunString(true, true, false, calcite_rate) != 0 ||
      rm.RunString(false, true, false, chemistry_inputs[kind]) != 0) {
    state.SkipWithError(rm.GetErrorString().c_str());
    KestrimRM::DestroyInstance(id);
    return;
  }
  rm.FindComponents();
  rm.EnableSelectedOutput(false);
  std::vector<int> ic1(7 * static_cast<std::size_t>(cells), -1);
  for (int g = 0; g < cells; ++g) {
    ic1[static_cast<std::size_t>(g)] = 1;
    if (kind == 1) ic1[static_cast<std::size_t>(g + cells)] = 1;
    if (kind >= 2) ic1[static_cast<std::size_t>(g + 6 * cells)] = 1;
  }
  rm.AssignTimeStep(86400.0);
  rm.AssignTime(86400.0);
  // Every timed step starts from the same initial cells, so each iteration
  // does the same work whatever the number of iterations the worker count
  // leads to (the kinetic cells would otherwise get cheaper step by step).
  for (auto _ : state) {
    state.PauseTiming();
    rm.InitialKestrim2Module(ic1);
    state.ResumeTiming();
    if (rm.RunCells() != 0) {
      state.SkipWithError(rm.GetErrorString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["cells/s/worker"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * cells / workers, benchmark::Counter::kIsRate);
  KestrimRM::DestroyInstance(id);
}
BENCHMARK(BM_RunCells)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 3, 4}, {1, 0}})
    ->ArgNames({"chemistry", "workers", "rebalance"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Warm re-equilibrations of a water with calcite and CO2 gas on one worker:
// every cell was reacted once; then its totals change by 0.1 to 2 % and it
// is reacted again (timed). Change 0 mixes each cell with its neighbour,
// whose water holds 20 % more NaCl, as transport does (every component,
// water, hydrogen, oxygen and charge with the elements); change 1 scales the
// element totals alone, keeping hydrogen and oxygen, which changes the
// water's redox state. Reports re-equilibrations per second and the median
// Newton iterations of a cell.
const char* const calcite_co2_waters =
    "SOLUTION 1\n units mmol/kgw\n pH 7 charge\n Ca 1\n C 2\n Na 1\n Cl 1\n"
    "SOLUTION 2\n units mmol/kgw\n pH 7 charge\n Ca 1\n C 2\n Na 1.2\n Cl 1.2\n"
    "EQUILIBRIUM_PHASES 1\n Calcite 0 0.01\n CO2(g) -2 1\n"
    "SELECTED_OUTPUT 1\n -reset false\nUSER_PUNCH 1\n -headings iterations\n"
    " 10 PUNCH ITERATIONS\nEND\n";

void BM_WarmCalciteCO2(benchmark::State& state) {
  const int cells = 500;
  const bool elements_only = state.range(0) == 1;
  const int id = KestrimRM::CreateInstance(cells, 1);
  KestrimRM& rm = *KestrimRM::FindInstance(id);
  rm.EnableScreen(false);
  if (rm.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
      rm.RunString(true, true, false, calcite_co2_waters) != 0) {
    state.SkipWithError(rm.GetErrorString().c_str());
    KestrimRM::DestroyInstance(id);
    return;
  }
  rm.FindComponents();
  rm.EnableSelectedOutput(true);
  const std::size_t ncomps = rm.GetComponents().size();
  std::vector<int> ic1(7 * static_cast<std::size_t>(cells), -1);
  for (int g = 0; g < cells; ++g) {
    ic1[static_cast<std::size_t>(g)] = 1 + g % 2;
    ic1[static_cast<std::size_t>(g + cells)] = 1;
  }
  rm.AssignTimeStep(86400.0);
  std::vector<double> c, changed, iterations, row;
  const double sizes[] = {0.001, 0.002, 0.005, 0.01, 0.02};
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rm.InitialKestrim2Module(ic1);
    rm.AssignTime(86400.0);
    if (rm.RunCells() != 0) {
      state.SkipWithError(rm.GetErrorString().c_str());
      break;
    }
    rm.GetConcentrations(c);
    changed = c;
    for (int g = 0; g < cells; ++g) {
      const double size = sizes[(g / 2 + round) % 5];
      const double sign = (g + round) % 2 == 0 ? 1.0 : -1.0;
      for (std::size_t k = 0; k < ncomps; ++k) {
        const std::size_t at = static_cast<std::size_t>(g) + k * cells;
        if (elements_only) {
          if (k >= 4) changed[at] = c[at] * (1.0 + sign * size);
        } else {
          // 20 % more NaCl next door: a fraction f of it changes Na by 20 f.
          const std::size_t next = static_cast<std::size_t>((g + 1) % cells) + k * cells;
          const double f = size / 0.2;
          changed[at] = (1.0 - f) * c[at] + f * c[next];
        }
      }
    }
    rm.SetConcentrations(changed);
    rm.AssignTime(2 * 86400.0);
    state.ResumeTiming();
    if (rm.RunCells() != 0) {
      state.SkipWithError(rm.GetErrorString().c_str());
      break;
    }
    state.PauseTiming();
    rm.GetSelectedOutput(row);
    iterations.insert(iterations.end(), row.begin(), row.begin() + cells);
    ++round;
    state.ResumeTiming();
  }
  std::sort(iterations.begin(), iterations.end());
  if (!iterations.empty()) {
    state.counters["median_iterations"] = iterations[iterations.size() / 2];
    double mean = 0.0;
    for (double n : iterations) mean += n / static_cast<double>(iterations.size());
    state.counters["mean_iterations"] = mean;
  }
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["reequilibrations/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * cells, benchmark::Counter::kIsRate);
  KestrimRM::DestroyInstance(id);
}
BENCHMARK(BM_WarmCalciteCO2)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("elements_only")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
