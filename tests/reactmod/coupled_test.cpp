// A coupled scenario: about a thousand cells carried through transport steps
// (a cyclic shift of the water by one cell per step) and reacted on one and
// on three workers. A third of the cells hold calcite at equilibrium,
// another third dissolve calcite by a rate written in BASIC, the rest only
// carry their water, so cells differ in cost and the ranges are rebalanced
// at every step with fraction 1. Chloride is conservative: its moles are
// the same after every Set, Run and Get; dry cells are not touched; results
// do not depend on the workers.

#include <cmath>
#include <cstdlib>

#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

struct Scenario {
  const char* name;
  int cells;
  int steps;
  int dry_first, dry_last;  // grid cells kept dry
};

// Every step's concentrations; empty, with the messages in failure, when the
// set-up fails.
std::vector<std::vector<double>> run_scenario(const Scenario& s, int nthreads,
                                              std::string& failure) {
  std::vector<std::vector<double>> history;
  Module m(s.cells, nthreads);
  KestrimRM& rm = *m.rm;
  // The rate is needed where cells react; the initial conditions only in
  // the instance that gives them, so that no worker holds stray solutions.
  // The solver's warnings of negative moles, from which it recovers on the
  // way to calcite equilibrium, are expected here: the engines keep them to
  // themselves.
  const std::string rates =
      "PRINT\n  -warnings 0\n"
      "RATES\nCalcite\n  -start\n  10 rate = 1e-9 * (1 - SR(\"Calcite\"))\n"
      "  20 SAVE rate * TIME\n  -end\nEND\n";
  const std::string definitions =
      "SOLUTION 1\n  Na 10\n  Cl 10\nSOLUTION 2\n  Na 20\n  Cl 20\n  Ca 1\n  C 2\n"
      "EQUILIBRIUM_PHASES 1\n  Calcite 0 0.01\n"
      "KINETICS 1\nCalcite\n  -m 0.001\n  -tol 1e-8\nEND\n";
  if (rm.LoadDatabase(test_database_path()) != 0 || rm.RunString(true, true, false, rates) != 0 ||
      rm.RunString(false, true, false, definitions) != 0) {
    failure = rm.GetErrorString();
    return history;
  }
  rm.FindComponents();
  rm.EnableDensityVolume(false);
  rm.AssignRebalanceFraction(1.0);
  rm.EnableSelectedOutput(false);
  const auto n = static_cast<std::size_t>(s.cells);
  std::vector<int> ic1(7 * n, -1);
  for (std::size_t g = 0; g < n; ++g) {
    ic1[g] = g % 3 == 0 ? 2 : 1;
    if (g % 3 == 0) ic1[g + n] = 1;      // calcite at equilibrium
    if (g % 3 == 1) ic1[g + 6 * n] = 1;  // calcite dissolving at a rate
  }
  if (rm.InitialKestrim2Module(ic1) != 0) {
    failure = rm.GetErrorString();
    return history;
  }
  std::vector<double> saturation(n, 1.0);
  for (int g = s.dry_first; g <= s.dry_last; ++g) saturation[static_cast<std::size_t>(g)] = 0.0;
  rm.SetSaturation(saturation);
  rm.AssignTimeStep(86400.0);
  std::vector<double> c;
  if (rm.RunCells() != 0 || rm.GetConcentrations(c) != 0) {
    failure = rm.GetErrorString();
    return history;
  }
  history.push_back(c);
  const std::size_t cl = 4;  // H2O, H, O, Charge, then C, Ca, Cl, Na
  EXPECT_EQ(rm.GetComponents()[cl + 2], "Cl");
  auto chloride_moles = [&](const std::vector<double>& values) {
    double moles = 0.0;  // mg/L times the cell's 0.1 L of water
    for (std::size_t g = 0; g < n; ++g) moles += values[g + (cl + 2) * n] * 0.1;
    return moles;
  };
  const double total = chloride_moles(c);
  for (int step = 1; step <= s.steps; ++step) {
    // Transport: every wet cell takes the water of the wet cell before it.
    std::vector<double> moved = c;
    std::vector<std::size_t> wet;
    for (std::size_t g = 0; g < n; ++g)
      if (saturation[g] > 0.0) wet.push_back(g);
    for (std::size_t i = 0; i < wet.size(); ++i)
      for (std::size_t k = 0; k < rm.GetComponents().size(); ++k)
        moved[wet[i] + k * n] = c[wet[(i + wet.size() - 1) % wet.size()] + k * n];
    rm.AssignTime(86400.0 * step);
    EXPECT_EQ(rm.SetConcentrations(moved), 0);
    EXPECT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
    std::vector<double> next;
    EXPECT_EQ(rm.GetConcentrations(next), 0);
    EXPECT_NEAR(chloride_moles(next), total, 1e-12 * total) << step;
    for (int g = s.dry_first; g <= s.dry_last; ++g)
      for (std::size_t k = 0; k < rm.GetComponents().size(); ++k)
        EXPECT_EQ(next[static_cast<std::size_t>(g) + k * n], c[static_cast<std::size_t>(g) + k * n]);
    for (int w = 0; w < rm.GetThreadCount(); ++w)
      EXPECT_LE(rm.GetStartCell()[static_cast<std::size_t>(w)], rm.GetEndCell()[static_cast<std::size_t>(w)]);
    for (int cell = 0; cell < s.cells; ++cell) {
      int holders = 0;
      for (int w = 0; w < rm.GetThreadCount(); ++w) holders += m.worker(w).FindSolution(cell) != nullptr;
      EXPECT_EQ(holders, 1) << cell;
    }
    c = next;
    history.push_back(c);
  }
  return history;
}

// The scenario the CI runs, and the full one of 200 steps when
// TERVA_LONG_TESTS is set.
const Scenario scenarios[] = {
    {"short", 999, 12, 500, 509},
    {"full", 1000, 200, 500, 509},
};

TEST(KestrimRMCoupled, OneAndThreeWorkersAgree) {
  for (const Scenario& scenario : scenarios) {
    if (scenario.steps > 20 && std::getenv("TERVA_LONG_TESTS") == nullptr) continue;
    SCOPED_TRACE(scenario.name);
    std::string failure;
    const auto one = run_scenario(scenario, 1, failure);
    ASSERT_FALSE(one.empty()) << failure;
    const auto three = run_scenario(scenario, 3, failure);
    ASSERT_FALSE(three.empty()) << failure;
    ASSERT_EQ(three.size(), one.size());
    for (std::size_t step = 0; step < one.size(); ++step)
      for (std::size_t i = 0; i < one[step].size(); ++i)
        ASSERT_NEAR(three[step][i], one[step][i], 1e-10 * std::max(1.0, std::fabs(one[step][i])))
            << "step " << step << " value " << i;
  }
}

}  // namespace
}  // namespace kestrim::test
