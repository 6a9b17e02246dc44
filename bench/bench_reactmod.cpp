// The reaction module's exchange of concentrations: SetConcentrations plus
// GetConcentrations of every cell, per cell, on 1 to 4 workers (run from the
// source folder, or with TERVA_TEST_DATA naming the tests folder). Reacting
// the cells is measured once the engine's calculations exist.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
