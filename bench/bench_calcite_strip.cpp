// A strip of cells through which CO2-rich water dissolves calcite, run
// through the reaction module for 400 steps on three workers: every step
// the waters move half a cell downstream (upwind differences, Courant
// number 0.5: the transport of a coupled run, without its flow solution),
// the CO2-rich water entering the first cell, and the module reacts every
// cell with a fast calcite rate. The calcite of the cells near the inlet is
// used up as the run goes on; behind the dissolution front the water
// arrives at equilibrium with calcite. Once with the stiff integrator
// (stiff:1), once with Runge-Kutta (stiff:0).
//
// Two strips: 200 cells, steps of one hour and a rate constant of 1e-6
// mol/s (equilibrium within minutes: a cell that the front reaches
// integrates for a few steps); and the fast strip (fast:1), 202 cells,
// steps of 1000 s and a rate constant a hundred times larger (relaxation
// within seconds to tens of seconds: about one cell-step in five
// integrates, near the front and where the arriving water is just out of
// equilibrium).
//
// TERVA_STRIP_STEPS sets another number of steps (a shorter run under an
// instruction counter).
//
// Counters: cell_steps, equilibria per cell-step (mean, median and the largest)
// counted by the engine, and per integrated cell-step (those with more than two
// equilibria: a step that reacts what the rates at its ends give takes two, or
// one where that change is added to the water of its first equilibrium, one
// that reacts nothing one); the workers' idle share (their wait for cells
// within a run and for the slowest after it, over workers times wall time) with
// the least idle share any split into contiguous ranges could reach, with a
// cell's equilibria as its cost: the best such split knowing each step's costs
// beforehand, and the bound that the costliest cell of a step sets; the time of
// a cell-step in microseconds of wall time; the share of cell-steps reacted by
// a worker whose range does not hold the cell (handed to it within a run); and
// the shares of cell-steps of one equilibrium (unreacted_pct: nothing reacted,
// or the change added to the water of that equilibrium or reacted within
// it), of those that
// reacted what the rates at the step's ends give with an equilibrium after
// the change (two equilibria, no integration) and of those whose calcite is
// used up; and the engines' counts by the way each step was taken
// (bench/kinetic_ways.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/Kestrim.h"
#include "kinetic_ways.h"
#include "reactmod/KestrimRM.h"

namespace {

using kestrim::KestrimRM;

// The size of a strip, its time step and its rate constant (mol/s).
struct Strip {
  int cells;
  double step;
  const char* rate;
};
constexpr Strip kSlowStrip = {200, 3600.0, "1e-6"};
constexpr Strip kFastStrip = {202, 1000.0, "1e-4"};
// The coastal example's chemistry in a strip: its time step, 30 minutes.
constexpr Strip kCoastalStrip = {200, 1800.0, "1e-9"};

int StripSteps() {
  const char* steps = std::getenv("TERVA_STRIP_STEPS");
  return steps != nullptr && std::atoi(steps) > 0 ? std::atoi(steps) : 400;
}

// Cell water: a dilute sodium chloride water at equilibrium with calcite at
// a soil's CO2 pressure; inflow: the same water with 0.1 atm CO2 and no
// calcium. Calcite, 6 mmol per kg of water in every cell, dissolves and
// grows at k (1 - SR), k the strip's rate constant per kg of water; a cell
// without calcite does not dissolve any. With reads_clock the rate program
// reads the simulation time in a line that changes nothing: every interval
// is integrated by the solver, in steps of at most a tenth of it.
std::string chemistry(bool stiff, const char* rate, bool reads_clock = false) {
  return std::string(
             "SOLUTION 1\n units mmol/kgw\n temp 20\n pH 7 charge\n Na 1\n Cl 1\n"
             "EQUILIBRIUM_PHASES 1\n Calcite 0 10\n CO2(g) -2.5 10\nSAVE solution 1\nEND\n"
             "SOLUTION 2\n units mmol/kgw\n temp 20\n pH 5 charge\n Na 1\n Cl 1\n"
             "EQUILIBRIUM_PHASES 2\n CO2(g) -1.0 10\nSAVE solution 2\nEND\n"
             "RATES\nCalcite\n -start\n") +
         (reads_clock ? " 5 t = SIM_TIME\n" : "") +
         " 10 rate = 0\n 20 x = SI(\"Calcite\")\n 30 IF (M > 0 OR x > 0) THEN rate = " + rate +
         " * (1 - 10^x)\n 40 SAVE rate * TIME\n -end\n"
         "KINETICS 1\nCalcite\n -m 0.0006\n -tol 1e-8\n" +
         (stiff ? " -cvode true\n" : "") + "END\n";
}

// The chemistry of the bundled coastal example (examples/coastal: fresh
// water in calcite sand with an exchanger, sea water flowing in, calcite
// at 1e-9 (1 - SR) mol/s), with the stiff integrator or (stiff false) the
// example's own Runge-Kutta; with reads_clock its rate program reads the
// simulation time in a line that changes nothing.
std::string coastal_chemistry(bool reads_clock, bool stiff) {
  std::ifstream file(kestrim::test::test_data_path("../examples/coastal/advect.kri"));
  std::ostringstream text;
  text << file.rdbuf();
  std::string script = text.str();
  const std::string rate_line = "    10 rate = 1e-9", tol_line = "    -tol    1e-8\n";
  const std::size_t rate = script.find(rate_line), tol = script.find(tol_line);
  if (rate == std::string::npos || tol == std::string::npos) return "";
  if (stiff) script.insert(tol + tol_line.size(), "    -cvode true\n");
  if (reads_clock) script.insert(rate, "    5 t = SIM_TIME\n");
  return script;
}

// What no split of one step's cells could better, the cost of a cell
// taken as its equilibria: the wall time (in equilibria) of the best split
// into contiguous ranges, one per worker, and the bound that the costliest
// single cell sets (a cell runs on one worker); both added over the steps.
void split_floors(const std::vector<double>& cost, int workers, double& best_split_wall,
                  double& one_cell_wall, double& total_work) {
  double sum = 0.0, largest = 0.0;
  for (const double c : cost) {
    sum += c;
    largest = std::max(largest, c);
  }
  total_work += sum;
  one_cell_wall += std::max(largest, sum / workers);
  // The least largest range: bisection on the bound, ranges filled greedily.
  double low = std::max(largest, sum / workers), high = sum;
  for (int i = 0; i < 60 && high - low > 1e-9 * high; ++i) {
    const double bound = 0.5 * (low + high);
    int ranges = 1;
    double filled = 0.0;
    for (const double c : cost) {
      if (filled + c > bound) {
        ++ranges;
        filled = 0.0;
      }
      filled += c;
    }
    (ranges <= workers ? high : low) = bound;
  }
  best_split_wall += high;
}

// A strip in a module of its own: its cells at the cell water, the inflow
// and the concentrations of the last step.
struct StripModule {
  int id = -1;
  KestrimRM* rm = nullptr;
  std::vector<double> c, inflow;
  std::size_t ncomps = 0;
  int cells = 0;

  StripModule(int ncells, const std::string& chemistry, double step, bool exchanger = false)
      : cells(ncells) {
    id = KestrimRM::CreateInstance(cells, 3);
    rm = KestrimRM::FindInstance(id);
    rm->EnableScreen(false);
    if (rm->LoadDatabase(kestrim::test::kestrim_database_path()) != 0 ||
        rm->RunString(true, true, false, chemistry) != 0)
      return;
    rm->FindComponents();
    rm->EnableSelectedOutput(false);
    ncomps = rm->GetComponents().size();
    std::vector<int> ic1(7 * static_cast<std::size_t>(cells), -1);
    for (int g = 0; g < cells; ++g) {
      ic1[static_cast<std::size_t>(g)] = 1;
      ic1[static_cast<std::size_t>(g + 6 * cells)] = 1;
      if (exchanger) ic1[static_cast<std::size_t>(g + 2 * cells)] = 1;
    }
    if (rm->InitialKestrim2Module(ic1) != 0 || rm->InitialKestrim2Concentrations(inflow, {2}) != 0 ||
        rm->GetConcentrations(c) != 0)
      ncomps = 0;
    rm->AssignTimeStep(step);
  }
  ~StripModule() { KestrimRM::DestroyInstance(id); }
  StripModule(const StripModule&) = delete;
  StripModule& operator=(const StripModule&) = delete;
  bool ready() const { return ncomps > 0; }

  // The waters half a cell downstream, set in the cells.
  void transport() {
    for (std::size_t k = 0; k < ncomps; ++k) {
      double* column = &c[k * cells];
      for (int i = cells - 1; i > 0; --i) column[i] += 0.5 * (column[i - 1] - column[i]);
      column[0] += 0.5 * (inflow[k] - column[0]);
    }
    rm->SetConcentrations(c);
  }
  // The equilibria of cell n in the last run and the way its kinetic step
  // was taken (the workers' lists in worker order are the cells' in cell
  // order).
  int equilibria_of(int n) { return of_cell(&kestrim::IKestrimNorvo::cell_equilibria, n); }
  int way_of(int n) { return of_cell(&kestrim::IKestrimNorvo::cell_ways, n); }
  int of_cell(std::vector<int> kestrim::IKestrimNorvo::*list, int n) {
    for (int w = 0;; ++w) {
      const std::vector<int>& values = rm->GetWorker(w)->*list;
      if (n < static_cast<int>(values.size())) return values[static_cast<std::size_t>(n)];
      n -= static_cast<int>(values.size());
    }
  }
  // The engine that holds cell n.
  kestrim::Kestrim& holder(int n) {
    for (int w = 0;; ++w)
      if (rm->GetWorker(w)->engine().entities.solutions.contains(n)) return rm->GetWorker(w)->engine();
  }
};

void BM_CalciteStrip(benchmark::State& state) {
  const bool stiff = state.range(0) == 1;
  const Strip strip = state.range(1) == 1 ? kFastStrip : kSlowStrip;
  const int cells = strip.cells;
  std::vector<int> equilibria;
  double unreacted = 0.0, by_end_rates = 0.0, used_up = 0.0;
  double worker_busy = 0.0, worker_idle = 0.0, taken = 0.0;
  double best_split_wall = 0.0, one_cell_wall = 0.0, total_work = 0.0;
  bench_ways::WayCounts ways;
  for (auto _ : state) {
    StripModule module(cells, chemistry(stiff, strip.rate), strip.step);
    KestrimRM& rm = *module.rm;
    if (!module.ready()) {
      state.SkipWithError(rm.GetErrorString().c_str());
      return;
    }
    const int steps = StripSteps();
    for (int s = 1; s <= steps; ++s) {
      module.transport();
      rm.AssignTime(s * strip.step);
      if (rm.RunCells() != 0) {
        state.SkipWithError(rm.GetErrorString().c_str());
        break;
      }
      rm.GetConcentrations(module.c);
      std::vector<double> cost;
      double slowest = 0.0;
      for (int w = 0; w < rm.GetThreadCount(); ++w)
        slowest = std::max(slowest, rm.GetWorker(w)->worker_run_time);
      for (int w = 0; w < rm.GetThreadCount(); ++w) {
        // A worker's wait for cells within the run, and its wait for the
        // slowest after it.
        worker_busy += rm.GetWorker(w)->worker_run_time - rm.GetWorker(w)->worker_wait_time;
        taken += rm.GetWorker(w)->cells_taken;
        worker_idle += slowest - rm.GetWorker(w)->worker_run_time + rm.GetWorker(w)->worker_wait_time;
        for (const int count : rm.GetWorker(w)->cell_equilibria) cost.push_back(count);
      }
      split_floors(cost, rm.GetThreadCount(), best_split_wall, one_cell_wall, total_work);
      for (int w = 0; w < rm.GetThreadCount(); ++w) {
        const std::vector<int>& counts = rm.GetWorker(w)->cell_equilibria;
        equilibria.insert(equilibria.end(), counts.begin(), counts.end());
        for (const int count : counts) {
          if (count == 1) unreacted += 1.0;
          if (count == 2) by_end_rates += 1.0;
        }
      }
      for (int w = 0; w < rm.GetThreadCount(); ++w)
        for (const auto& [n, kinetics] : rm.GetWorker(w)->engine().entities.kinetics)
          if (n >= 0 && !kinetics.kinetics_comps.empty() && kinetics.kinetics_comps[0].m <= 0.0)
            used_up += 1.0;
    }
    ways.add(rm);
  }
  if (equilibria.empty()) return;
  const auto n = static_cast<double>(equilibria.size());
  double sum = 0.0, integrated = 0.0, integrated_sum = 0.0;
  for (const int count : equilibria) {
    sum += count;
    if (count > 2) {
      integrated += 1.0;
      integrated_sum += count;
    }
  }
  std::sort(equilibria.begin(), equilibria.end());
  state.counters["cell_steps"] = n;
  state.counters["eq_mean"] = sum / n;
  state.counters["eq_median"] = equilibria[equilibria.size() / 2];
  state.counters["eq_max"] = equilibria.back();
  state.counters["eq_p90"] = equilibria[equilibria.size() * 9 / 10];
  state.counters["eq_p99"] = equilibria[equilibria.size() * 99 / 100];
  double top = 0.0;
  for (std::size_t i = equilibria.size() * 99 / 100; i < equilibria.size(); ++i) top += equilibria[i];
  state.counters["eq_top1pct_share"] = top / sum;
  state.counters["integrated_pct"] = 100.0 * integrated / n;
  state.counters["eq_per_integrated"] = integrated > 0.0 ? integrated_sum / integrated : 0.0;
  state.counters["unreacted_pct"] = 100.0 * unreacted / n;
  state.counters["end_rates_pct"] = 100.0 * by_end_rates / n;
  state.counters["used_up_pct"] = 100.0 * used_up / n;
  state.counters["idle_share"] = worker_idle / (worker_busy + worker_idle);
  state.counters["taken_pct"] = 100.0 * taken / n;
  // Floors of 0 come out a rounding error below it; they are shown as 0.
  state.counters["idle_floor_best_split"] = std::max(0.0, 1.0 - total_work / (3.0 * best_split_wall));
  state.counters["idle_floor_one_cell"] = std::max(0.0, 1.0 - total_work / (3.0 * one_cell_wall));
  ways.report(state);
  state.counters["us_per_cell_step"] = benchmark::Counter(
      n * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Every entity of a cell in numbers that can be compared, each keyed by
// its entity, component, option and name: the amounts (moles: the water's
// element totals, the exchangers' totals, the reactants left), the water
// (moles: its hydrogen and oxygen, which hold the water itself, and its
// charge, all three balanced within the equilibrium solver's limits) and
// the logarithms (the water's pH, the exchangers' log activities; not its
// pe, which no redox pair of these waters fixes, nor the activities that
// follow it).
struct CellNumbers {
  std::map<std::string, double> amounts, water, logs;
};

CellNumbers numbers_of(const kestrim::Kestrim& engine, int n) {
  CellNumbers numbers;
  std::istringstream in(kestrim::test::raw_entities(engine, n, n));
  std::string kind, component, option;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first.starts_with('#')) continue;
    double value = 0.0;
    const bool has_value = static_cast<bool>(words >> value);
    if (first.ends_with("_RAW")) {
      kind = first;
      component.clear();
      option.clear();
      continue;
    }
    if (first.starts_with('-')) {
      option = first;
      if (option == "-component") {
        std::istringstream(line) >> first >> component;
        continue;
      }
      const std::string key = kind + " " + component + " " + option;
      if (!has_value) continue;
      if (kind == "SOLUTION_RAW" &&
          (option == "-total_h" || option == "-total_o" || option == "-cb"))
        numbers.water[key] = value;
      if (kind == "KINETICS_RAW" && option == "-m") numbers.amounts[key] = value;
      if ((kind == "SOLUTION_RAW" && option == "-pH") ||
          (kind == "EXCHANGE_RAW" && option == "-la"))
        numbers.logs[key] = value;
      continue;
    }
    // An entry of the option above it.
    std::istringstream entry(line);
    std::string name;
    if (!(entry >> name >> value)) continue;
    const std::string key = kind + " " + component + " " + option + " " + name;
    // The totals by element (a valence state counts to its element: one
    // water may list an element whole, the other by its states).
    if (option == "-totals" && (kind == "SOLUTION_RAW" || kind == "EXCHANGE_RAW"))
      numbers.amounts[kind + " " + component + " " + option + " " +
                      name.substr(0, name.find('('))] += value;
  }
  return numbers;
}

// The largest difference of two cells' amounts and water, in moles, and
// of their logarithms (an amount one side lacks counts as 0 there).
std::array<double, 3> largest_differences(const CellNumbers& a, const CellNumbers& b) {
  const auto largest = [](const std::map<std::string, double>& x,
                          const std::map<std::string, double>& y, bool amounts) {
    double d = 0.0;
    for (const auto& [key, value] : x) {
      const auto found = y.find(key);
      if (found == y.end() && !amounts) continue;
      d = std::max(d, std::fabs(value - (found == y.end() ? 0.0 : found->second)));
    }
    for (const auto& [key, value] : y)
      if (amounts && !x.contains(key)) d = std::max(d, std::fabs(value));
    return d;
  };
  return {largest(a.amounts, b.amounts, true), largest(a.water, b.water, true),
          largest(a.logs, b.logs, false)};
}

// Accuracy of each cell-step by the way it was taken: every step, the strip
// as it runs hands each cell, as it stands before reacting, to two more
// strips: one whose rate reads the clock, so that the integrator (the
// strip's own) integrates every interval, with the reactants' tolerances
// (the integrator's own accuracy), and a reference that does the same with
// tolerances a hundred times smaller. Every entity of every cell is
// compared with the reference after the step (CellNumbers): the largest
// difference of an amount and of the water, in units of the calcite's
// tolerance, and of a logarithm, by the way the run took the step (kept at the first
// equilibrium with nothing reacted, the change added to its water, folded
// within it, predicted by it, taken by the equilibrium after the change or
// after a secant, relaxed, integrated) and for the solver strip; with the
// cell-steps of each way and how many of them end more than one tolerance
// from the reference. Strips: 0 the slow, 1 the fast, 2 the coastal
// example's chemistry (its exchanger in every cell, sea water flowing in);
// with the stiff integrator (stiff:1) or Runge-Kutta (stiff:0, the coastal
// example's own).
void BM_CalciteStripAccuracy(benchmark::State& state) {
  const bool coastal = state.range(0) == 2;
  const bool stiff = state.range(1) == 1;
  const Strip strip = state.range(0) == 1 ? kFastStrip : coastal ? kCoastalStrip : kSlowStrip;
  auto chemistry_of = [&strip, coastal, stiff](bool reads_clock) {
    return coastal ? coastal_chemistry(reads_clock, stiff)
                   : chemistry(stiff, strip.rate, reads_clock);
  };
  constexpr double tolerance = 1e-8;
  const int cells = strip.cells;
  using way = kestrim::kinetic_integration_state::step_way;
  // The groups compared: the ways (end_rates with secant), and the solver.
  static const char* const groups[] = {"kept",     "added",   "folded",     "predicted",
                                       "end_rates", "relaxed", "integrated", "solver"};
  const auto group_of = [](int taken) {
    switch (taken) {
      case way::way_kept: return 0;
      case way::way_added: return 1;
      case way::way_folded: return 2;
      case way::way_predicted: return 3;
      case way::way_end_rates:
      case way::way_secant: return 4;
      case way::way_relaxed: return 5;
      default: return 6;
    }
  };
  constexpr int group_count = std::size(groups);
  double amounts[group_count] = {}, water[group_count] = {}, logs[group_count] = {},
         steps[group_count] = {}, beyond[group_count] = {};
  for (auto _ : state) {
    StripModule run(cells, chemistry_of(false), strip.step, coastal);
    StripModule by_solver(cells, chemistry_of(true), strip.step, coastal);
    StripModule reference(cells, chemistry_of(true), strip.step, coastal);
    if (!run.ready() || !by_solver.ready() || !reference.ready()) {
      state.SkipWithError("a strip could not be set up");
      return;
    }
    // The cell as the run holds it, into another strip, with its
    // reactants' tolerances times factor (the Runge-Kutta integration of a
    // fast rate to a small tolerance rejects many steps: as many as it
    // needs).
    auto hand = [&run](StripModule& to, int n, double factor) {
      kestrim::cxxStorageBin bin(nullptr);
      run.holder(n).engine_cell_to_storage_bin(bin, n);
      kestrim::Kestrim& engine = to.holder(n);
      engine.storage_bin_cell_to_engine(bin, n);
      kestrim::cxxKinetics& kinetics = engine.entities.kinetics.at(n);
      kinetics.bad_step_max = 1000000;
      for (kestrim::cxxKineticsComp& comp : kinetics.kinetics_comps) comp.tol *= factor;
    };
    // Cell n of a strip against the reference, into group g.
    auto compare = [&](StripModule& a, int n, int g) {
      const auto [da, dw, dl] = largest_differences(numbers_of(a.holder(n), n),
                                                    numbers_of(reference.holder(n), n));
      amounts[g] = std::max(amounts[g], da / tolerance);
      water[g] = std::max(water[g], dw / tolerance);
      logs[g] = std::max(logs[g], dl);
      steps[g] += 1.0;
      if (da > tolerance) beyond[g] += 1.0;
    };
    const int steps_run = StripSteps();
    for (int s = 1; s <= steps_run; ++s) {
      run.transport();
      for (int n = 0; n < cells; ++n) {
        hand(by_solver, n, 1.0);
        hand(reference, n, 0.01);
      }
      for (StripModule* module : {&run, &by_solver, &reference}) {
        module->rm->AssignTime(s * strip.step);
        if (module->rm->RunCells() != 0) {
          state.SkipWithError(module->rm->GetErrorString().c_str());
          return;
        }
      }
      run.rm->GetConcentrations(run.c);
      for (int n = 0; n < cells; ++n) {
        compare(run, n, group_of(run.way_of(n)));
        compare(by_solver, n, group_count - 1);
      }
    }
  }
  for (int g = 0; g < group_count; ++g) {
    const std::string name = groups[g];
    state.counters[name + "_steps"] = steps[g];
    state.counters[name + "_amounts"] = amounts[g];
    state.counters[name + "_water"] = water[g];
    state.counters[name + "_logs"] = logs[g];
    state.counters[name + "_beyond_tol"] = beyond[g];
  }
}
BENCHMARK(BM_CalciteStripAccuracy)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->ArgNames({"strip", "stiff"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_CalciteStrip)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->ArgNames({"stiff", "fast"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
