// Fixtures of the reaction-module tests: a module made and destroyed with
// the test, its hub's messages and screen text captured, and reactants put
// straight into the engines.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"

namespace kestrim::test {

// The readings of a machine of `cores` processors on which nothing else
// runs, as a team's gauge takes them: the team runs its parts at once on
// threads of its own and its workers share the cells, whatever machine the
// test runs on (on one processor without other work the calling thread
// would run every part in turn).
class QuietMachine final : public machine_gauge {
 public:
  explicit QuietMachine(int cores = 8) {
    now_.cores = cores;
    now_.waiting = 0.0;
  }
  void add_thread() override {}
  machine_reading read() override { return now_; }

 private:
  machine_reading now_;
};

struct Module {
  int id;
  KestrimRM* rm;
  std::ostringstream screen;  // the hub's standard-error text: errors and screen lines
  Module(int ngrid, int nthreads) {
    id = KestrimRM::CreateInstance(ngrid, nthreads);
    rm = KestrimRM::FindInstance(id);
    rm->GetHub()->set_error_stream(&screen);  // the workers keep the standard error stream
  }
  ~Module() { KestrimRM::DestroyInstance(id); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  IKestrimNorvo& worker(int i) { return *rm->GetWorker(i); }
  // The worker whose range holds chemistry cell c.
  int owner(int c) const {
    int w = 0;
    while (rm->GetEndCell()[static_cast<std::size_t>(w)] < c) ++w;
    return w;
  }
  // Loads the team's test database into every engine instance.
  void load_test_database() {
    for (int i = 0; i < rm->GetThreadCount() + 2; ++i)
      ASSERT_EQ(worker(i).LoadDatabase(test_database_path()), 0);
  }
};

// A solution of 1 kg of water with the given element totals (moles).
inline cxxSolution water_with(const std::map<std::string, double>& totals, int n) {
  cxxSolution solution(nullptr);
  solution.n_user = solution.n_user_end = n;
  for (const auto& [name, moles] : totals) solution.totals[name] = moles;
  return solution;
}

inline void put_solution(IKestrimNorvo& instance, const cxxSolution& solution) {
  instance.engine().entities.solutions.insert_or_assign(solution.n_user, solution);
}

// Every equilibrium-phase assemblage with one phase of the given moles.
inline cxxPPassemblage assemblage_of(double moles, int n) {
  cxxPPassemblage pp(nullptr);
  pp.n_user = pp.n_user_end = n;
  cxxPPassemblageComp comp(nullptr);
  comp.name = "Calcite";
  comp.moles = moles;
  pp.pp_assemblage_comps.emplace("Calcite", comp);
  return pp;
}

}  // namespace kestrim::test
