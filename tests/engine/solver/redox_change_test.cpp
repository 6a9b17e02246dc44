// A calculated water whose element totals change without their hydrogen and
// oxygen, as transport hands them over: more of the elements is a reduction
// (methane and hydrogen form, pe falls from about +11 to -4), less is an
// oxidation (oxygen forms). The new equilibrium is checked by hand: the
// electrons the changed totals bring are those that CH4, H2 and O2 took up,
// and CH4 / CO2 follows pe and pH through the log K of the database. A warm
// start reaches it in a few Newton iterations.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {
namespace {

const char* const calcite_co2_water = R"(SOLUTION 1
  units mmol/kgw
  pH 7 charge
  Ca 1
  C 2
  Na 1
  Cl 1
EQUILIBRIUM_PHASES 1
  Calcite 0 0.01
  CO2(g) -2 1
SELECTED_OUTPUT 1
  -reset false
USER_PUNCH 1
  -headings iterations pe pH la_CH4 la_CO2 la_H2O CH4 H2 O2 C Ca Na Cl
  10 w = TOT("water")
  20 PUNCH ITERATIONS, -LA("e-"), -LA("H+"), LA("CH4"), LA("CO2"), LA("H2O")
  30 PUNCH MOL("CH4") * w, MOL("H2") * w, MOL("O2") * w
  40 PUNCH TOT("C") * w, TOT("Ca") * w, TOT("Na") * w, TOT("Cl") * w
END
)";

enum Column { iterations, pe, ph, la_ch4, la_co2, la_h2o, ch4, h2, o2, c, ca, na, cl, columns };

// log K at 25 C from the analytical expressions of data/kestrim.dat.
double log_k(double a1, double a2, double a3, double a4, double a5) {
  const double t = 298.15;
  return a1 + a2 * t + a3 / t + a4 * std::log10(t) + a5 / (t * t);
}

struct Cell {
  IKestrim instance;
  Cell() {
    EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0) << instance.GetErrorString();
    EXPECT_EQ(instance.RunString(calcite_co2_water), 0) << instance.GetErrorString();
    instance.engine().run.single_step_cells = 1;
  }
  // Reacts the cell's water with its phases over a day; the punched row
  // (the table holds the run's rows only: row 1 is the cell's).
  std::vector<double> react(double start) {
    runner settings;
    settings.start_time = start;
    settings.time_step = 86400.0;
    settings.cells.numbers = {1};
    settings.cells.given = true;
    EXPECT_EQ(instance.RunCells(settings), 0) << instance.GetErrorString();
    std::vector<double> row(columns, 0.0);
    for (int k = 0; k < columns; ++k) {
      Var v;
      EXPECT_EQ(instance.GetSelectedOutputValue(1, k, &v), 0);
      row[static_cast<std::size_t>(k)] = v.type == VarLong ? static_cast<double>(v.long_value)
                                                           : v.double_value;
      VarClear(&v);
    }
    return row;
  }
};

TEST(RedoxChange, ElementTotalsChangedWithoutHydrogenAndOxygenMoveTheRedoxStateInFewIterations) {
  // CO3-2 + 10H+ + 8e- = CH4 + 3H2O; CO3-2 + H+ = HCO3-; HCO3- + H+ = CO2 + H2O.
  const double k_ch4 = log_k(-72.11937636, 0, 16796.16806, 21.81752505, 0);
  const double k_hco3 = log_k(107.8871, 0.03252849, -5151.79, -38.92561, 563713.9);
  const double k_co2 = log_k(356.3094, 0.06091964, -21834.37, -126.8339, 1684915);
  for (const double change : {0.001, 0.02, -0.001, -0.02}) {
    SCOPED_TRACE(change);
    Cell cell;
    const std::vector<double> before = cell.react(0.0);
    ASSERT_GT(before[pe], 10.0);

    cxxSolution& water = cell.instance.engine().entities.solutions.at(1);
    std::map<std::string, double> totals;
    for (const auto& [name, v] : water.totals) totals[name] = v * (1.0 + change);
    water.refresh_from_totals(water.total_h, water.total_o, water.cb, totals);
    const std::vector<double> after = cell.react(86400.0);

    if (change > 0.0)
      EXPECT_LT(after[pe], -3.0);
    else
      EXPECT_GT(after[pe], 12.0);
    EXPECT_LE(after[iterations], 5.0);
    // Electrons: C +4, Ca +2, Na +1, Cl -1 as the totals carry them; calcite
    // and CO2 gas carry none.
    const double brought =
        change * (4.0 * before[c] + 2.0 * before[ca] + before[na] - before[cl]);
    const double taken = 8.0 * (after[ch4] - before[ch4]) + 2.0 * (after[h2] - before[h2]) -
                         4.0 * (after[o2] - before[o2]);
    EXPECT_NEAR(taken, brought, 1e-3 * std::fabs(brought));
    EXPECT_NEAR(after[la_ch4] - after[la_co2],
                k_ch4 - k_hco3 - k_co2 - 8.0 * after[ph] - 8.0 * after[pe] - 2.0 * after[la_h2o],
                1e-9);
  }
}

}  // namespace
}  // namespace kestrim
