// The direct run of cells against the RUN_CELLS text the reaction module
// writes for a cell: the same cells, output and selected output, bit for
// bit; and kinetic cells whose rates are zero, which are equilibrated once.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {
namespace {

// Cell 1: water with calcite and CO2 gas; cell 2: a kinetic reaction whose
// rate is 0 (its program counts its calls); cell 3: that one and a decay at
// a non-zero rate; cell 5: the reaction of rate 0 with an exchanger, a
// surface, a gas phase and a solid solution.
const char* const cells_script = R"(RATES
Inert
  -start
  10 PUT(GET(2) + 1, 2)
  20 SAVE 0
  -end
Decay
  -start
  10 PUT(GET(1) + 1, 1)
  20 SAVE 2e-6 * M * TIME
  -end
SOLUTION 1-3
  units mmol/kgw
  pH 7 charge
  Ca 1
  C 2
  Na 1
  Cl 1
EQUILIBRIUM_PHASES 1
  Calcite 0 0.01
  CO2(g) -2 1
KINETICS 2
Inert
  -formula NaCl 0
  -m 0
KINETICS 3
Inert
  -formula NaCl 0
  -m 0
Decay
  -formula NaCl 1
  -m 0.001
  -tol 1e-10
SOLUTION 5
  units mmol/kgw
  pH 8
  Na 20
  Ca 2
  Sr 0.1
  Cl 24 charge
  C 2
EXCHANGE 5
  X 0.01
  -equilibrate 5
SURFACE 5
  Hfo_wOH 2e-4 600 0.2
  -equilibrate 5
GAS_PHASE 5
  -fixed_volume
  -volume 0.1
  CO2(g) 0.001
  O2(g) 0.2
SOLID_SOLUTIONS 5
  CaSr
    -comp Calcite 2e-3
    -comp Strontianite 2e-4
KINETICS 5
Inert
  -formula NaCl 0
  -m 0
SELECTED_OUTPUT 1
  -reset false
USER_PUNCH 1
  -headings Ca C pH iterations decay inert_calls
  10 PUNCH TOT("Ca"), TOT("C"), -LA("H+"), ITERATIONS, KIN("Decay"), GET(2)
END
)";

// The text the reaction module wrote for one cell of one step.
std::string cell_text(double start, double step, int cell) {
  char text[256];
  std::snprintf(text, sizeof text,
                "RUN_CELLS\n  -start_time %.17g\n  -time_step  %.17g\n  -cells      %d\nEND\n",
                start, step, cell);
  return text;
}

// The output up to the framed line of the run's wall-clock time.
std::string untimed(const std::string& output) {
  const std::size_t at = output.find("End of Run after ");
  if (at == std::string::npos || at < 2) return output;
  return output.substr(0, output.rfind('\n', at - 2));
}

runner cell_settings(double start, double step, int cell) {
  runner settings;
  settings.start_time = start;
  settings.time_step = step;
  settings.cells.numbers = {cell};
  settings.cells.given = true;
  return settings;
}

// The cells' script with the kinetics of cells 2 and 3 integrated by the
// stiff integrator.
std::string stiff_cells_script() {
  std::string script = cells_script;
  for (const char* block : {"KINETICS 2\n", "KINETICS 3\n"}) {
    const std::size_t at = script.find(block);
    script.insert(at + std::string(block).size(), "  -cvode true\n");
  }
  return script;
}

struct Worker {
  IKestrim instance;
  explicit Worker(const std::string& script = cells_script) {
    EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0) << instance.GetErrorString();
    EXPECT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    instance.engine().run.single_step_cells = 1;
    instance.EnableSelectedOutputString(true);
  }
  Kestrim& engine() { return instance.engine(); }
  // Every reactant of the engine: the fields of its solutions, phases and
  // kinetics, then every entity of every kind in raw form, numbers to 17
  // digits.
  std::string entities() {
    std::ostringstream os;
    os.precision(17);
    for (const auto& [n, s] : engine().entities.solutions) {
      os << "solution " << n << ' ' << s.ph << ' ' << s.pe << ' ' << s.mu << ' ' << s.ah2o << ' '
         << s.mass_water << ' ' << s.total_h << ' ' << s.total_o << ' ' << s.cb << ' ' << s.density
         << '\n';
      for (const auto& [name, v] : s.totals) os << "  " << name << ' ' << v << '\n';
      for (const auto& [name, v] : s.activities) os << "  la " << name << ' ' << v << '\n';
    }
    for (const auto& [n, pp] : engine().entities.pp_assemblages)
      for (const auto& [name, comp] : pp.pp_assemblage_comps)
        os << "phase " << n << ' ' << name << ' ' << comp.moles << ' ' << comp.si << '\n';
    for (const auto& [n, k] : engine().entities.kinetics) {
      os << "kinetics " << n << " rk " << k.rk << '\n';
      for (const cxxKineticsComp& comp : k.kinetics_comps)
        os << "  " << comp.rate_name << ' ' << comp.m << ' ' << comp.moles << '\n';
    }
    return os.str() + test::raw_entities(engine(), INT_MIN, INT_MAX);
  }
  // A number of the selected-output row of the last cell.
  double value(int column) {
    Var v;
    EXPECT_EQ(instance.GetSelectedOutputValue(1, column, &v), 0);
    const double x = v.type == VarLong ? static_cast<double>(v.long_value) : v.double_value;
    VarClear(&v);
    return x;
  }
  // The selected-output row of the last cell, to 17 digits.
  std::string row() {
    std::ostringstream os;
    os.precision(17);
    for (int c = 0; c < instance.CurrentSelectedOutputColumns(); ++c) {
      Var v;
      instance.GetSelectedOutputValue(1, c, &v);
      if (v.type == VarDouble) os << v.double_value << ' ';
      if (v.type == VarLong) os << v.long_value << ' ';
      VarClear(&v);
    }
    return os.str();
  }
};

TEST(RunCellsDirect, ReactsCellsAsTheirRunCellsTextDoes) {
  Worker text, direct;
  for (bool printed : {false, true}) {
    for (Worker* w : {&text, &direct}) {
      w->instance.EnableOutputString(printed);
      w->engine().print.echo_input = printed ? 1 : 0;
    }
    for (int step = 1; step <= 3; ++step) {
      const double dt = 86400.0 / 7.0;  // not a short decimal
      const double start = (step - 1) * dt + (printed ? 3 * dt : 0.0);
      for (int cell : {1, 2, 3, 5}) {
        // The transport of the step: a little more or less of every element.
        for (Worker* w : {&text, &direct}) {
          cxxSolution& water = w->engine().entities.solutions.at(cell);
          std::map<std::string, double> totals;
          for (const auto& [name, v] : water.totals) totals[name] = v * (1.0 + 0.003 * step);
          water.refresh_from_totals(water.total_h, water.total_o, water.cb, totals);
        }
        ASSERT_EQ(text.instance.RunString(cell_text(start, dt, cell)), 0)
            << text.instance.GetErrorString();
        ASSERT_EQ(direct.instance.RunCells(cell_settings(start, dt, cell)), 0)
            << direct.instance.GetErrorString();
        EXPECT_EQ(direct.entities(), text.entities()) << "cell " << cell << " step " << step;
        EXPECT_EQ(direct.row(), text.row()) << "cell " << cell;
        EXPECT_EQ(untimed(direct.instance.GetOutputString()),
                  untimed(text.instance.GetOutputString()));
        EXPECT_EQ(direct.engine().run.simulation_time, text.engine().run.simulation_time);
      }
    }
  }
  // The printed run echoes the block as the text gives it.
  EXPECT_NE(direct.instance.GetOutputString().find("\tRUN_CELLS\n\t  -start_time "),
            std::string::npos);
  EXPECT_EQ(direct.instance.GetErrorString(), text.instance.GetErrorString());
}

// A cell whose only kinetic reaction has a rate of 0 over the step is the
// cell's equilibrium alone: the same water as without the reaction, from one
// equilibrium; a reaction with a rate beside it is still integrated. Both
// integrators.
TEST(RunCellsDirect, ZeroRatesEquilibrateOnceAndOtherRatesStillIntegrate) {
  for (const bool stiff : {false, true}) {
    SCOPED_TRACE(stiff ? "stiff" : "Runge-Kutta");
    Worker w(stiff ? stiff_cells_script() : std::string(cells_script));
    Kestrim& e = w.engine();
    ASSERT_EQ(e.entities.kinetics.at(3).use_cvode, stiff);
    // Cell 4: the water of cell 2 without kinetics.
    ASSERT_EQ(w.instance.RunString("SOLUTION 4\n units mmol/kgw\n pH 7 charge\n Ca 1\n C 2\n"
                                   " Na 1\n Cl 1\nEND\n"),
              0);
    const double dt = 86400.0;
    ASSERT_EQ(w.instance.RunCells(cell_settings(0.0, dt, 4)), 0) << w.instance.GetErrorString();
    const cxxSolution alone = e.entities.solutions.at(4);
    const int alone_iterations = e.iteration_state.iterations;
    const double calls_before = w.value(5);
    ASSERT_EQ(w.instance.RunCells(cell_settings(0.0, dt, 2)), 0) << w.instance.GetErrorString();
    const cxxSolution& kinetic = e.entities.solutions.at(2);
    // The same equilibrium, reached from another model of the engine; the
    // rate program runs at the start and the end of the step only.
    EXPECT_EQ(e.iteration_state.iterations, alone_iterations);
    EXPECT_EQ(w.value(5) - calls_before, 2.0);
    EXPECT_NEAR(kinetic.ph, alone.ph, 1e-12);
    EXPECT_NEAR(kinetic.mass_water, alone.mass_water, 1e-14);
    for (const auto& [name, total] : alone.totals)
      EXPECT_NEAR(kinetic.element_total(name), total, 1e-12 * total) << name;
    EXPECT_EQ(e.entities.kinetics.at(2).kinetics_comps[0].m, 0.0);

    ASSERT_EQ(w.instance.RunCells(cell_settings(0.0, dt, 3)), 0) << w.instance.GetErrorString();
    const cxxKinetics& both = e.entities.kinetics.at(3);
    const double decayed = 0.001 * (1.0 - std::exp(-2e-6 * dt));
    EXPECT_NEAR(0.001 - both.kinetics_comps[1].m, decayed, 1e-5 * decayed);
    EXPECT_EQ(both.kinetics_comps[0].m, 0.0);
    EXPECT_NEAR(e.entities.solutions.at(3).element_total("Na") - alone.element_total("Na"),
                decayed, 1e-5 * decayed);
    EXPECT_GT(e.iteration_state.iterations, alone_iterations);  // more than one equilibrium
  }
}

// What a reacted cell keeps is what its last equilibrium gives: its saved
// solution equals, in its raw form, the one the engine saves afterwards from
// the model it ended with; for a cell whose rates are zero (with and without
// equilibrium phases, and with every other kind of reactant) and one with a
// rate, over steps that change the water as transport does, with both
// integrators.
TEST(RunCellsDirect, ACellKeepsTheSolutionItsLastEquilibriumGives) {
  for (const bool stiff : {false, true}) {
    SCOPED_TRACE(stiff ? "stiff" : "Runge-Kutta");
    Worker w(stiff ? stiff_cells_script() : std::string(cells_script));
    Kestrim& e = w.engine();
    ASSERT_EQ(w.instance.RunString(std::string("KINETICS 1\n") + (stiff ? "  -cvode true\n" : "") +
                                   "Inert\n  -formula NaCl 0\n  -m 0\nEND\n"),
              0)
        << w.instance.GetErrorString();
    const auto raw = [](const cxxSolution& solution) {
      std::ostringstream os;
      os.precision(17);
      const int n = 0;
      solution.write_raw(os, 0, &n);
      return os.str();
    };
    const double dt = 86400.0 / 7.0;
    for (int step = 1; step <= 2; ++step)
      for (int cell : {1, 2, 3, 5}) {
        SCOPED_TRACE("cell " + std::to_string(cell) + " step " + std::to_string(step));
        cxxSolution& water = e.entities.solutions.at(cell);
        std::map<std::string, double> totals;
        for (const auto& [name, v] : water.totals) totals[name] = v * (1.0 + 0.01 * step);
        water.refresh_from_totals(water.total_h, water.total_o * (1.0 + 1e-4), water.cb, totals);
        ASSERT_EQ(w.instance.RunCells(cell_settings((step - 1) * dt, dt, cell)), 0)
            << w.instance.GetErrorString();
        e.save_solution(99);
        EXPECT_EQ(raw(e.entities.solutions.at(cell)), raw(e.entities.solutions.at(99)));
      }
  }
}

}  // namespace
}  // namespace kestrim
