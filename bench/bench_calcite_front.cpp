// Equilibria per cell-step of the fast calcite front inside a coupled run
// (bench/calcite_front.py writes the column into a folder, named by
// TERVA_FRONT_DIR): the whole program runs in a copy of the folder, its
// reaction module reached through a module that forwards every call and,
// after each run of the cells over a time step, adds up the equilibria the
// engines counted for every cell.
//
// Counters, as bench_calcite_strip's: cell_steps; equilibria per cell-step
// (mean, median, the 90th percentile and the largest); the shares of
// cell-steps of one equilibrium (nothing reacted, or the change by the rates
// at the step's ends added to its water or reacted within it), of two (that
// change with an equilibrium after it) and of more (integrated), with
// the equilibria per integrated cell-step; and the processor and wall time
// of the run per cell-step in microseconds (the whole run: flow, transport
// and chemistry).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console_to_file.h"
#include "driver/main2d3d.h"
#include "kinetic_ways.h"
#include "reactmod/KestrimRM.h"
#include "timeloop/coupling.h"

namespace {

// User plus system time of the whole process, all its threads together, so a difference of two
// readings can exceed the wall time between them when several workers run.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Stands between the coupling and the real module. Only AssignTimeStep and RunCells do more than
// forward: the first remembers the step, the second reads the workers' counts once the cells have
// run. A method added to ReactionModule needs its forward here too, or the call would not reach
// inner_.
class CountingModule final : public ReactionModule {
 public:
  // Grows over all the counted runs of the module's life and is never cleared here; the benchmark
  // reads it after the program has ended.
  std::vector<int> equilibria;  // one entry per cell-step of a time step
  bench_ways::WayCounts ways;    // the engines' counts after the last run

  int NewModule(int nxyz, int nthreads) override { return inner_.NewModule(nxyz, nthreads); }
  int FreeModule(int id) override { return inner_.FreeModule(id); }
  int EnableErrors(int id, int on) override { return inner_.EnableErrors(id, on); }
  int SetErrorHandlerMode(int id, int mode) override {
    return inner_.SetErrorHandlerMode(id, mode);
  }
  int SetComponentH2O(int id, int on) override { return inner_.SetComponentH2O(id, on); }
  int AssignRebalanceFraction(int id, double fraction) override {
    return inner_.AssignRebalanceFraction(id, fraction);
  }
  int EnableRebalanceByCell(int id, int on) override {
    return inner_.EnableRebalanceByCell(id, on);
  }
  int EnableDensityVolume(int id, int on) override { return inner_.EnableDensityVolume(id, on); }
  int EnableUZSolidsPartition(int id, int on) override {
    return inner_.EnableUZSolidsPartition(id, on);
  }
  int SetFilePrefix(int id, const std::string& prefix) override {
    return inner_.SetFilePrefix(id, prefix);
  }
  int OpenFiles(int id) override { return inner_.OpenFiles(id); }
  int CloseOutputFiles(int id) override { return inner_.CloseOutputFiles(id); }
  int SetUnitsSolution(int id, int code) override { return inner_.SetUnitsSolution(id, code); }
  int SetUnits(int id, ReactantUnits kind, int code) override {
    return inner_.SetUnits(id, kind, code);
  }
  int SetRepresentativeVolume(int id, std::span<const double> v) override {
    return inner_.SetRepresentativeVolume(id, v);
  }
  int SetPorosity(int id, std::span<const double> p) override { return inner_.SetPorosity(id, p); }
  int SetSaturation(int id, std::span<const double> s) override {
    return inner_.SetSaturation(id, s);
  }
  int SetTemperature(int id, std::span<const double> t) override {
    return inner_.SetTemperature(id, t);
  }
  int SetDensity(int id, std::span<const double> d) override { return inner_.SetDensity(id, d); }
  int SetPressure(int id, std::span<const double> p) override { return inner_.SetPressure(id, p); }
  int SetPrintChemistryMask(int id, std::span<const int> mask) override {
    return inner_.SetPrintChemistryMask(id, mask);
  }
  int ErrorCodeText(int id, int status) override { return inner_.ErrorCodeText(id, status); }
  int EnableChemistryPrint(int id, int workers, int initial, int utility) override {
    return inner_.EnableChemistryPrint(id, workers, initial, utility);
  }
  int LoadDatabase(int id, const std::string& name) override {
    return inner_.LoadDatabase(id, name);
  }
  int RunFile(int id, int workers, int initial, int utility, const std::string& name) override {
    return inner_.RunFile(id, workers, initial, utility, name);
  }
  int RunString(int id, int workers, int initial, int utility, const std::string& text) override {
    return inner_.RunString(id, workers, initial, utility, text);
  }
  int FindComponents(int id) override { return inner_.FindComponents(id); }
  int GetGfw(int id, std::span<double> gfw) override { return inner_.GetGfw(id, gfw); }
  int ComponentName(int id, int i, std::string& name) override {
    return inner_.ComponentName(id, i, name);
  }
  int WriteOutput(int id, const std::string& text) override { return inner_.WriteOutput(id, text); }
  int WriteLog(int id, const std::string& text) override { return inner_.WriteLog(id, text); }
  int WriteScreen(int id, const std::string& text) override { return inner_.WriteScreen(id, text); }
  int InitialKestrim2Module(int id, std::span<const int> ic1, std::span<const int> ic2,
                            std::span<const double> f1, int rows) override {
    return inner_.InitialKestrim2Module(id, ic1, ic2, f1, rows);
  }
  int WarnUntakenDefinitions(int id, std::span<const int> taken) override {
    return inner_.WarnUntakenDefinitions(id, taken);
  }
  int AssignTime(int id, double time) override { return inner_.AssignTime(id, time); }
  int EnableSelectedOutput(int id, int on) override { return inner_.EnableSelectedOutput(id, on); }
  int SetConcentrations(int id, std::span<const double> c, int rows, int columns) override {
    return inner_.SetConcentrations(id, c, rows, columns);
  }
  int GetConcentrations(int id, std::span<double> c, int rows, int columns) override {
    return inner_.GetConcentrations(id, c, rows, columns);
  }
  int GetDensity(int id, std::span<double> d) override { return inner_.GetDensity(id, d); }
  int SetDumpFileName(int id, const std::string& name) override {
    return inner_.SetDumpFileName(id, name);
  }
  int DumpModule(int id, int on, int append) override { return inner_.DumpModule(id, on, append); }
  int InitialConcentrations(int id, std::span<double> c, int n, std::span<const int> bc1) override {
    return inner_.InitialConcentrations(id, c, n, bc1);
  }
  int ExchangeSpeciesTotal(int id) override { return inner_.ExchangeSpeciesTotal(id); }
  // RunCells takes no time step, so the step is kept here for it to test.
  int AssignTimeStep(int id, double dt) override {
    time_step_ = dt;
    return inner_.AssignTimeStep(id, dt);
  }
  // The cells run first and the counts are read straight after, since the workers' lists describe
  // the latest run. The inner status is returned unchanged, so the coupling sees a failure just as
  // it would without the counting.
  int RunCells(int id) override {
    const int status = inner_.RunCells(id);
    kestrim::KestrimRM* rm = kestrim::KestrimRM::FindInstance(id);
    // Runs without a time step, including any before the first AssignTimeStep (time_step_ starts
    // at 0), are not cell-steps and would distort the shares. A failed run adds nothing.
    if (status == 0 && time_step_ > 0.0 && rm != nullptr) {
      for (int w = 0; w < rm->GetThreadCount(); ++w) {
        const std::vector<int>& counts = rm->GetWorker(w)->cell_equilibria;
        // Lists are appended worker after worker and run after run. Which cell an entry belongs to
        // is lost, which does no harm because the benchmark only sums, classes and sorts them.
        equilibria.insert(equilibria.end(), counts.begin(), counts.end());
      }
      // The engines' counts run on from one time step to the next, so the total is replaced after
      // each run; adding to the old one would count earlier steps again.
      ways = {};
      ways.add(*rm);
    }
    return status;
  }

 private:
  RmReactionModule inner_;
  double time_step_ = 0.0;
};

void BM_CalciteFront(benchmark::State& state) {
  const char* from = std::getenv("TERVA_FRONT_DIR");
  if (from == nullptr) {
    state.SkipWithError("TERVA_FRONT_DIR names no folder (bench/calcite_front.py write)");
    return;
  }
  // The process id in the name keeps two benchmarks running at once out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("terva-bench-front-" + std::to_string(getpid()));
  // The working directory belongs to the whole process. It is restored after each run, which also
  // lets a relative TERVA_FRONT_DIR resolve in a further iteration.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::vector<int> equilibria;
  bench_ways::WayCounts ways;
  double processor = 0.0, wall = 0.0;
  for (auto _ : state) {
    // Leftovers of an earlier run would make the copy fail on files that already exist. The copy
    // takes the files directly in the folder but not its subfolders.
    std::filesystem::remove_all(dir);
    std::filesystem::copy(from, dir);
    std::filesystem::current_path(dir);
    // Declared outside the block below so that it outlives the coupling that refers to it and its
    // counts can still be read afterwards.
    CountingModule module;
    int status = 0;
    {
      // The coupling and the console redirection end with this block, before the working directory
      // changes back and the folder is removed.
      ModuleCoupling coupling(module);
      const bench_console::ConsoleToFile console("console.txt");
      // argv needs writable characters, so the name is an array rather than a literal; the null
      // pointer closes the list as for a real main.
      char program[] = "terva";
      char* argv[] = {program, nullptr};
      // Both clocks start after the copy and the redirection, so the times per cell-step leave out
      // the preparation of the folder.
      const double p0 = ProcessorSeconds();
      const auto w0 = std::chrono::steady_clock::now();
      status = Main2D3D(1, argv, &coupling);
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
      processor += ProcessorSeconds() - p0;
    }
    std::filesystem::current_path(previous);
    // On failure the function returns before the folder is removed, so console.txt and the
    // program's other files stay there to be read.
    if (status != 0) {
      state.SkipWithError(("the run did not end normally; see " + dir.string()).c_str());
      return;
    }
    equilibria.insert(equilibria.end(), module.equilibria.begin(), module.equilibria.end());
    ways += module.ways;
    std::filesystem::remove_all(dir);
  }
  // With no counted cell-step, the divisions by n and the look at the last element below would be
  // invalid.
  if (equilibria.empty()) return;
  const auto n = static_cast<double>(equilibria.size());
  double sum = 0.0, integrated = 0.0, integrated_sum = 0.0, unreacted = 0.0, end_rates = 0.0;
  // For counts 1, 1, 2 and 7: the sum is 11 and the mean 2.75, half of the cell-steps are
  // unreacted, a quarter went by the end rates, and a quarter is integrated with 7 equilibria
  // each.
  for (const int count : equilibria) {
    sum += count;
    if (count == 1) unreacted += 1.0;
    if (count == 2) end_rates += 1.0;
    if (count > 2) {
      integrated += 1.0;
      integrated_sum += count;
    }
  }
  // The median, the percentile and the largest value are read by position, so the list must be
  // sorted first.
  std::sort(equilibria.begin(), equilibria.end());
  state.counters["cell_steps"] = n;
  state.counters["equilibria"] = sum;
  state.counters["eq_mean"] = sum / n;
  // For an even number of entries this is the upper of the two middle ones: of 1, 1, 2, 7 it gives
  // 2. The percentile index 4 * 9 / 10 = 3 gives 7; integer division keeps both indices inside the
  // list.
  state.counters["eq_median"] = equilibria[equilibria.size() / 2];
  state.counters["eq_p90"] = equilibria[equilibria.size() * 9 / 10];
  state.counters["eq_max"] = equilibria.back();
  state.counters["unreacted_pct"] = 100.0 * unreacted / n;
  state.counters["end_rates_pct"] = 100.0 * end_rates / n;
  state.counters["integrated_pct"] = 100.0 * integrated / n;
  // A run in which no cell-step was integrated reports 0 instead of dividing zero by zero.
  state.counters["eq_per_integrated"] = integrated > 0.0 ? integrated_sum / integrated : 0.0;
  ways.report(state);
  state.counters["us_processor_per_cell_step"] = 1e6 * processor / n;
  state.counters["us_wall_per_cell_step"] = 1e6 * wall / n;
}
// One iteration is a whole coupled run, so it is not repeated to steady the timing. The time
// reported by the library is wall time and includes copying and removing the folder, unlike
// us_wall_per_cell_step.
BENCHMARK(BM_CalciteFront)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
