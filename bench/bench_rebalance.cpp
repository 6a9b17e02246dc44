// The split of the cells over the workers behind a moving front: a strip of
// cells through which CO2-rich water is carried one cell per step (the
// transport of this benchmark is that shift), dissolving calcite at a fast
// rate under the stiff integrator, reacted on three workers. Calcite is
// used up behind the front and at equilibrium ahead of it, so the front's
// cells hold most of the work, and it moves. Reports the run time and how
// the workers spent it: busy is the sum of the workers' own times, idle the
// time each worker waits at the end of a step for the slowest, as shares of
// workers times steps' wall time, over the whole run and over its first 40
// steps. TERVA_BENCH_STEPS=1 prints the busy and idle time of every worker
// in every step to the standard error stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "reactmod/IKestrimNorvo.h"
#include "reactmod/KestrimRM.h"

namespace {

using kestrim::KestrimRM;

const char* const rates =
    "RATES\nCalcite\n -start\n 10 moles = 0\n 20 x = SI(\"Calcite\")\n"
    " 30 IF (M <= 0 AND x < 0) OR ABS(x) < 1e-3 THEN GOTO 60\n 40 moles = 1e-7 * (1 - 10^x) * TIME\n"
    " 50 IF (moles > M) THEN moles = M\n 60 SAVE moles\n -end\nEND\n";
const char* const definitions =
    "SOLUTION 1\n units mmol/kgw\n pH 7 charge\n Ca 1\n C(4) 2\n Na 1\n Cl 1\n"
    "SOLUTION 2\n units mmol/kgw\n pH 5 charge\n C(4) 40\n Na 1\n Cl 1\n"
    "KINETICS 1\nCalcite\n -m 0.002\n -tol 1e-8\n -cvode true\nEND\n";

void BM_MovingFront(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  const int steps = static_cast<int>(state.range(1));
  const int nthreads = 3;
  const bool print_steps = std::getenv("TERVA_BENCH_STEPS") != nullptr;
  double busy = 0.0, idle = 0.0, busy40 = 0.0, idle40 = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const int id = KestrimRM::CreateInstance(cells, nthreads);
    KestrimRM& rm = *KestrimRM::FindInstance(id);
    rm.EnableScreen(false);
    const char* fraction = std::getenv("TERVA_BENCH_FRACTION");
    if (fraction != nullptr) rm.AssignRebalanceFraction(std::atof(fraction));
    std::FILE* cell_file = nullptr;
    if (const char* name = std::getenv("TERVA_BENCH_CELL_TIMES")) cell_file = std::fopen(name, "w");
    if (rm.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
        rm.RunString(true, true, false, rates) != 0 ||
        rm.RunString(false, true, false, definitions) != 0) {
      state.SkipWithError(rm.GetErrorString().c_str());
      KestrimRM::DestroyInstance(id);
      return;
    }
    rm.FindComponents();
    rm.EnableSelectedOutput(false);
    const auto n = static_cast<std::size_t>(cells);
    std::vector<int> ic1(7 * n, -1);
    ic1[0] = 2;  // the inflow
    for (std::size_t g = 1; g < n; ++g) {
      ic1[g] = 1;
      ic1[g + 6 * n] = 1;
    }
    rm.InitialKestrim2Module(ic1);
    const double dt = 3600.0;
    rm.AssignTimeStep(dt);
    rm.AssignTime(0.0);
    std::vector<double> c, inflow;
    state.ResumeTiming();
    rm.RunCells();
    rm.GetConcentrations(c);
    const std::size_t ncomps = rm.GetComponents().size();
    inflow.resize(ncomps);
    for (std::size_t k = 0; k < ncomps; ++k) inflow[k] = c[k * n];
    for (int step = 1; step <= steps; ++step) {
      std::vector<double> moved(c.size());
      for (std::size_t k = 0; k < ncomps; ++k) {
        moved[k * n] = inflow[k];
        for (std::size_t g = 1; g < n; ++g) moved[g + k * n] = c[g - 1 + k * n];
      }
      rm.AssignTime(dt * step);
      rm.SetConcentrations(moved);
      if (rm.RunCells() != 0) {
        state.SkipWithError(rm.GetErrorString().c_str());
        break;
      }
      rm.GetConcentrations(c);
      if (cell_file != nullptr) {
        for (int w = 0; w < nthreads; ++w)
          for (double t : rm.GetWorker(w)->cell_times) std::fprintf(cell_file, "%.6e ", t);
        std::fprintf(cell_file, "\n");
      }
      double slowest = 0.0;
      for (int w = 0; w < nthreads; ++w)
        slowest = std::max(slowest, rm.GetWorker(w)->worker_run_time);
      if (print_steps) std::fprintf(stderr, "%4d", step);
      for (int w = 0; w < nthreads; ++w) {
        const double t = rm.GetWorker(w)->worker_run_time;
        busy += t;
        idle += slowest - t;
        if (step <= 40) {
          busy40 += t;
          idle40 += slowest - t;
        }
        if (print_steps)
          std::fprintf(stderr, "  w%d %4d-%4d busy %7.2f ms idle %7.2f ms", w,
                       rm.GetStartCell()[static_cast<std::size_t>(w)],
                       rm.GetEndCell()[static_cast<std::size_t>(w)], 1e3 * t,
                       1e3 * (slowest - t));
      }
      if (print_steps) std::fprintf(stderr, "\n");
    }
    state.PauseTiming();
    if (cell_file != nullptr) std::fclose(cell_file);
    if (const char* name = std::getenv("TERVA_BENCH_RESULT")) {
      if (std::FILE* result = std::fopen(name, "w")) {
        for (double v : c) std::fprintf(result, "%.17g\n", v);
        std::fclose(result);
      }
    }
    KestrimRM::DestroyInstance(id);
    state.ResumeTiming();
  }
  state.counters["idle_share"] = idle / (busy + idle);
  state.counters["idle_share_first40"] = idle40 / (busy40 + idle40);
  state.counters["busy_s"] = busy / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MovingFront)
    ->Args({202, 400})
    ->ArgNames({"cells", "steps"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
