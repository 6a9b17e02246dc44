// A cell's reaction depends on the cell's own values only, not on the cells
// that the worker reacting it happened to react before: the workers share
// out the cells and rebalance them by time, so that which worker reacts a
// cell, and after which cell, changes from step to step. The same waters
// reacted by one worker in either order, by two workers or by four (one
// cell each, as a fresh instance) give the same values bit for bit.

#include <bit>
#include <cstdint>
#include <cstring>

#include "../reactmod_test_support.h"

namespace kestrim::test::cell_independence {
namespace {

// Two pore waters of a coastal sand as the module holds them after some
// steps (0.25 kg of water per cell): fresh water with a little sea water.
// No redox couple poises them (no oxygen, hydrogen, methane or sulfide to
// speak of), so their pe drifted, to 12.8 in the first and -3.8 in the
// second. Reacting the first, the solver switches the balances of carbon
// and sulfur to methane and sulfide as their bases (the test checks it); a
// reused model kept those bases, and the second water, reacted after the
// first, started in them and ended apart, in the twelfth digit or so, from
// the same water reacted on its own.
const char* const waters = R"(
SOLUTION_RAW 1
  -temp 20
  -total_h 27.745
  -total_o 13.8752
  -cb 0
  -totals
    C 0.00099
    Ca 0.00063
    Cl 0.0019
    K 2.2e-05
    Mg 7.8e-05
    Na 0.0015
    S 9.1e-05
  -pH 7.25
  -pe 12.8
  -mu 0.015
  -ah2o 1
  -mass_water 0.25
  -total_alkalinity 0.00089
SOLUTION_RAW 2
  -temp 20
  -total_h 27.748
  -total_o 13.8763
  -cb 0
  -totals
    C 0.00098
    Ca 0.00051
    Cl 0.00043
    K 2e-06
    Mg 3e-06
    Na 0.00033
    S 1.7e-05
  -pH 7.29
  -pe -3.8
  -mu 0.0073
  -ah2o 1
  -mass_water 0.25
  -total_alkalinity 0.00089
END
)";

// The grid cells hold the waters 1, 2, 1, 2. With one worker and the grid
// order, each second water follows a first; in the reversed order the last
// cell is reacted first, alone.
struct Layout {
  int workers;
  bool reversed;  // chemistry cells in the reverse order of the grid cells
};
const Layout layouts[] = {{1, false}, {1, true}, {2, false}, {2, true}, {4, false}};
constexpr int cells = 4;

int water_of(int grid_cell) { return grid_cell % 2 == 0 ? 1 : 2; }

// Every value the module gives for a grid cell, and every value of its
// reacted solution, each with a name to tell which one differs.
using Values = std::vector<std::pair<std::string, double>>;

void add_solution(Values& values, const cxxSolution& s) {
  const std::pair<const char*, double> scalars[] = {
      {"pH", s.ph},
      {"pe", s.pe},
      {"mu", s.mu},
      {"ah2o", s.ah2o},
      {"total_h", s.total_h},
      {"total_o", s.total_o},
      {"cb", s.cb},
      {"mass_water", s.mass_water},
      {"density", s.density},
      {"soln_vol", s.soln_vol},
      {"alkalinity", s.total_alkalinity}};
  for (const auto& [name, value] : scalars) values.emplace_back(name, value);
  for (const auto& [name, value] : s.totals) values.emplace_back("total " + name, value);
  for (const auto& [name, value] : s.activities) values.emplace_back("log activity " + name, value);
  for (const auto& [name, value] : s.gammas) values.emplace_back("log gamma " + name, value);
}

struct Outcome {
  std::vector<Values> cells;  // by grid cell
  std::string failure;
  std::string basis_of_carbon;  // after reacting grid cell 0 (four workers)
};

Outcome react(const Layout& layout) {
  Outcome run;
  Module m(cells, layout.workers);
  KestrimRM& rm = *m.rm;
  if (rm.LoadDatabase(kestrim_database_path()) != 0 ||
      rm.RunString(false, true, false, waters) != 0) {
    run.failure = rm.GetErrorString();
    return run;
  }
  rm.FindComponents();
  rm.EnableSelectedOutput(false);
  std::vector<int> grid2chem(cells);
  for (int g = 0; g < cells; ++g)
    grid2chem[static_cast<std::size_t>(g)] = layout.reversed ? cells - 1 - g : g;
  if (rm.CreateMapping(grid2chem) != 0) {
    run.failure = rm.GetErrorString();
    return run;
  }
  IKestrimNorvo& definitions = m.worker(layout.workers);  // the initial-conditions instance
  for (int g = 0; g < cells; ++g) {
    const int c = grid2chem[static_cast<std::size_t>(g)];
    cxxSolution water = *definitions.FindSolution(water_of(g));
    water.n_user = water.n_user_end = c;
    put_solution(m.worker(m.owner(c)), water);
  }
  rm.AssignTimeStep(1800.0);
  std::vector<double> c;
  if (rm.RunCells() != 0 || rm.GetConcentrations(c) != 0) {
    run.failure = rm.GetErrorString();
    return run;
  }
  const std::vector<std::string>& components = rm.GetComponents();
  for (int g = 0; g < cells; ++g) {
    Values values;
    for (std::size_t k = 0; k < components.size(); ++k)
      values.emplace_back("concentration " + components[k],
                          c[static_cast<std::size_t>(g) + k * cells]);
    const int chem = grid2chem[static_cast<std::size_t>(g)];
    add_solution(values, *m.worker(m.owner(chem)).FindSolution(chem));
    run.cells.push_back(values);
  }
  if (layout.workers == cells) {
    const Kestrim& engine = m.worker(m.owner(grid2chem[0])).engine();
    for (long long i = 0; i < engine.model.unknown_count; ++i) {
      const unknown_record& unknown = *engine.model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.label != nullptr && std::strcmp(unknown.label, "C") == 0 &&
          !unknown.masters.empty())
        run.basis_of_carbon = unknown.masters[0]->species->name;
    }
  }
  return run;
}

TEST(KestrimRMCellIndependence, ResultsDoNotDependOnWorkersOrOrder) {
  std::vector<Outcome> runs;
  for (const Layout& layout : layouts) {
    runs.push_back(react(layout));
    ASSERT_EQ(runs.back().cells.size(), static_cast<std::size_t>(cells)) << runs.back().failure;
  }
  // Without the switch of bases the waters would not show the fault.
  EXPECT_EQ(runs.back().basis_of_carbon, "CH4");
  const Outcome& first = runs.front();
  for (std::size_t r = 1; r < runs.size(); ++r)
    for (int g = 0; g < cells; ++g) {
      const Values& expected = first.cells[static_cast<std::size_t>(g)];
      const Values& found = runs[r].cells[static_cast<std::size_t>(g)];
      ASSERT_EQ(found.size(), expected.size()) << "layout " << r << ", grid cell " << g;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].first, expected[i].first);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(found[i].second),
                  std::bit_cast<std::uint64_t>(expected[i].second))
            << "layout " << r << " (" << layouts[r].workers << " workers"
            << (layouts[r].reversed ? ", reversed" : "") << "), grid cell " << g << ", "
            << expected[i].first << ": " << found[i].second << " instead of " << expected[i].second;
      }
    }
}

}  // namespace
}  // namespace kestrim::test::cell_independence
