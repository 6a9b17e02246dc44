// The ways the kinetic steps of a run were taken, counted by the engines of
// a reaction module: the share of cell-steps of each way, the equilibria
// and the Newton solves (those that carry an equilibrium on for changed
// totals included) per cell-step of that way, and the Newton iterations
// per equilibrium; and the predictions that missed (steps whose first
// equilibrium was calculated again with nothing reacted).
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <iterator>
#include <string>

#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"

namespace bench_ways {

using state_t = kestrim::kinetic_integration_state;

struct WayCounts {
  std::array<double, state_t::way_count> steps{}, equilibria{}, solves{}, iterations{};
  double missed = 0.0;

  // Adds the counts the module's workers' engines hold.
  void add(kestrim::KestrimRM& rm) {
    for (int w = 0; w < rm.GetThreadCount(); ++w) {
      const state_t& s = rm.GetWorker(w)->engine().kinetic_state;
      missed += static_cast<double>(s.predictions_missed);
      for (std::size_t k = 0; k < steps.size(); ++k) {
        steps[k] += static_cast<double>(s.way_steps[k]);
        equilibria[k] += static_cast<double>(s.way_equilibria[k]);
        solves[k] += static_cast<double>(s.way_solves[k]);
        iterations[k] += static_cast<double>(s.way_iterations[k]);
      }
    }
  }

  WayCounts& operator+=(const WayCounts& other) {
    missed += other.missed;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      steps[k] += other.steps[k];
      equilibria[k] += other.equilibria[k];
      solves[k] += other.solves[k];
      iterations[k] += other.iterations[k];
    }
    return *this;
  }

  void report(benchmark::State& state) const {
    static const char* const names[] = {"kept",      "added",  "folded",  "predicted",
                                         "end_rates", "secant", "relaxed", "integrated"};
    static_assert(std::size(names) == state_t::way_count);
    double all = 0.0;
    for (const double n : steps) all += n;
    if (!(all > 0.0)) return;
    state.counters["predictions_missed"] = missed;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const std::string name = names[k];
      state.counters["way_" + name + "_pct"] = 100.0 * steps[k] / all;
      state.counters["way_" + name + "_eq"] = steps[k] > 0.0 ? equilibria[k] / steps[k] : 0.0;
      state.counters["way_" + name + "_solves"] = steps[k] > 0.0 ? solves[k] / steps[k] : 0.0;
      state.counters["way_" + name + "_it_per_eq"] =
          equilibria[k] > 0.0 ? iterations[k] / equilibria[k] : 0.0;
    }
  }
};

}  // namespace bench_ways
