// Warm re-equilibration of one cell of the reaction module holding a
// Na-Ca-Mg-K-Cl-carbonate water, an exchanger and a two-site hydrous ferric
// oxide: each timed equilibration starts from the cell's last state with
// its sodium total changed by 1 % (up and down in turn, so the state does
// not drift). The surface has no diffuse layer, or a Donnan layer (second
// argument 1). One worker; reports equilibrations per second and, per
// equilibration, the Newton iterations and the passes of the surface
// model's outer loop over the diffuse layer (g iterations). Run from the
// source folder, or with TERVA_TEST_DATA naming the tests folder.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"

namespace {

using kestrim::KestrimRM;

std::string cell_input(bool donnan) {
  return std::string(
             "SOLUTION 1\n units mmol/kgw\n pH 7.5\n Na 5\n Ca 2\n Mg 1\n K 0.2\n Cl 6\n"
             " C 4 charge\n"
             "EXCHANGE 1\n X 0.05\n -equilibrate 1\n"
             "SURFACE 1\n Hfo_wOH 2e-3 600 0.5\n Hfo_sOH 5e-5\n -equilibrate 1\n") +
         (donnan ? " -donnan 1e-8\n" : "") + "END\n";
}

void BM_WarmSorptionCell(benchmark::State& state) {
  const bool donnan = state.range(0) != 0;
  const int id = KestrimRM::CreateInstance(1, 1);
  KestrimRM& rm = *KestrimRM::FindInstance(id);
  rm.EnableScreen(false);
  if (rm.LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
      rm.RunString(true, true, false, cell_input(donnan)) != 0) {
    state.SkipWithError(rm.GetErrorString().c_str());
    KestrimRM::DestroyInstance(id);
    return;
  }
  rm.FindComponents();
  rm.EnableSelectedOutput(false);
  std::vector<int> ic1(7, -1);
  ic1[0] = 1;  // solution
  ic1[2] = 1;  // exchanger
  ic1[3] = 1;  // surface
  std::size_t na = 0;
  const auto& components = rm.GetComponents();
  while (na < components.size() && components[na] != "Na") ++na;
  if (na == components.size() || rm.InitialKestrim2Module(ic1) != 0 || rm.RunCells() != 0) {
    state.SkipWithError(rm.GetErrorString().c_str());
    KestrimRM::DestroyInstance(id);
    return;
  }
  kestrim::Kestrim& engine = rm.GetWorker(0)->engine();
  std::vector<double> c;
  double newton = 0.0;
  double g_passes = 0.0;
  bool up = true;
  for (auto _ : state) {
    state.PauseTiming();
    rm.GetConcentrations(c);
    c[na] *= up ? 1.01 : 1.0 / 1.01;
    up = !up;
    rm.SetConcentrations(c);
    state.ResumeTiming();
    if (rm.RunCells() != 0) {
      state.SkipWithError(rm.GetErrorString().c_str());
      break;
    }
    newton += engine.iteration_state.iteration_total;
    g_passes += engine.layers.g_iterations;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["equilibrations_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["newton_per_eq"] = newton / n;
  state.counters["g_iterations_per_eq"] = g_passes / n;
  KestrimRM::DestroyInstance(id);
}
BENCHMARK(BM_WarmSorptionCell)->Arg(0)->Arg(1)->ArgName("donnan")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
