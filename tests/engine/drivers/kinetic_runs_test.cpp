// Kinetic reactions integrated over batch-reaction steps and over runs of
// cells. Expected values are closed forms (first- and zero-order decay) or
// the equilibrium that a kinetic dissolution approaches, calculated apart.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

struct Cells {
  IKestrim instance;
  Kestrim& e = instance.engine();

  Cells() {
    EXPECT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
    instance.EnableErrorString(true);
  }
  void run(const std::string& text) {
    ASSERT_EQ(instance.RunString(text), 0) << instance.GetErrorString();
  }
  double total(int solution, const char* element) {
    const cxxSolution& s = e.entities.solutions.at(solution);
    return s.totals.entries().at(element);
  }
  double remaining(int kinetics) { return e.entities.kinetics.at(kinetics).kinetics_comps.at(0).m; }
};

const char* const decay_rates =
    "RATES\n"
    "First\n -start\n 10 moles = 1e-4 * M * TIME\n 20 SAVE moles\n -end\n"
    "Zero\n -start\n 10 moles = 1e-7 * TIME\n 20 SAVE moles\n -end\n";

std::string decay_input(const char* rate, const char* stiff, const char* steps) {
  return std::string("SOLUTION 1\n pH 7\n Na 1\n Cl 1\n") + decay_rates +
         "KINETICS 1\n" + rate + "\n -formula NaCl 1\n -m 0.001\n -m0 0.001\n -tol 1e-10\n" +
         " -steps " + steps + "\n -cvode " + stiff + "\nSAVE solution 2\nEND\n";
}

// A reactant that decays with rate k m releases NaCl: after t seconds
// m = m0 exp(-kt), and the solution holds its own 1 mmol plus what decayed.
TEST(KineticBatch, FirstOrderDecayWithBothIntegrators) {
  for (const char* stiff : {"false", "true"}) {
    Cells t;
    t.run(decay_input("First", stiff, "10000"));
    const double m = 1e-3 * std::exp(-1.0);
    EXPECT_NEAR(t.remaining(1), m, 1e-8) << "stiff " << stiff;
    EXPECT_NEAR(t.total(2, "Na"), 1e-3 + (1e-3 - m), 1e-8) << "stiff " << stiff;
    EXPECT_NEAR(t.total(2, "Cl"), t.total(2, "Na"), 1e-12);
  }
}

// A zero-order reactant loses the same amount in every incremental step.
TEST(KineticBatch, ZeroOrderDecayIsLinearOverIncrementalSteps) {
  Cells t;
  t.run(std::string("INCREMENTAL_REACTIONS true\n") + decay_input("Zero", "false", "100 200 300"));
  EXPECT_NEAR(t.remaining(1), 1e-3 - 1e-7 * 600, 1e-12);
  // The solution's totals converge to the solver's relative tolerance.
  EXPECT_NEAR(t.total(2, "Na"), 1e-3 + 1e-7 * 600, 1e-8 * 1e-3);
}

// Kinetic calcite dissolution, rate k (1 - Omega), approaches saturation:
// the water ends with SI 0 and the calcium of the same water equilibrated
// with calcite directly.
TEST(KineticBatch, CalciteDissolutionApproachesSaturation) {
  for (const char* stiff : {"false", "true"}) {
    Cells t;
    t.run("SOLUTION 1\n pH 7 charge\n C 2\nEND\n"
          "USE solution 1\nEQUILIBRIUM_PHASES 1\n Calcite 0 10\nSAVE solution 3\nEND\n"
          "RATES\nCalcite\n -start\n 10 moles = 1e-6 * (1 - SR(\"Calcite\")) * TIME\n"
          " 20 SAVE moles\n -end\n"
          "USE solution 1\nKINETICS 1\nCalcite\n -m 0.01\n -tol 1e-9\n -steps 1e6\n"
          " -cvode " + std::string(stiff) + "\nSAVE solution 2\nEND\n");
    const double ca_equilibrium = t.total(3, "Ca");
    EXPECT_GT(ca_equilibrium, 1e-4);
    EXPECT_NEAR(t.total(2, "Ca") / ca_equilibrium, 1.0, 1e-3) << "stiff " << stiff;
    EXPECT_NEAR(t.remaining(1), 0.01 - t.total(2, "Ca"), 1e-8 * ca_equilibrium) << "stiff " << stiff;
  }
}

// A rate that grows with the elapsed time, k t (SIM_TIME or TOTAL_TIME),
// over the time from t0 to t1 consumes k (t1^2 - t0^2) / 2: in a batch
// reaction (from 0), a run of cells from its start time, TRANSPORT and
// ADVECTION from their initial time, with both integrators.
TEST(KineticBatch, RatesSeeTheElapsedTime) {
  const double k = 1e-12, t0 = 2e4, T = 1e5;
  struct Case {
    const char* what;
    std::string input;
    double from, to;
    int cells;
  };
  const Case cases[] = {
      {"batch reaction", "USE solution 1\nUSE kinetics 1\n", 0.0, T, 1},
      {"run of cells", "RUN_CELLS\n -cells 1\n -start_time 20000\n -time_step 1e5\n", t0, t0 + T,
       1},
      // Cell 1 takes the inflow: it reacts half of each step before the
      // shift and half after it.
      {"transport",
       "TRANSPORT\n -cells 2\n -shifts 4\n -time_step 25000\n -initial_time 20000\n"
       " -lengths 1\n -dispersivities 0\n -diffusion_coefficient 0\n",
       t0, t0 + T, 2},
      {"advection", "ADVECTION\n -cells 2\n -shifts 4\n -time_step 25000\n -initial_time 20000\n",
       t0, t0 + T, 2}};
  for (const char* function : {"SIM_TIME", "TOTAL_TIME"})
    for (const char* stiff : {"false", "true"})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + function + ", stiff " + stiff);
        Cells t;
        t.run(std::string("RATES\nClock\n -start\n 10 SAVE 1e-12 * TIME * ") + function +
              "\n -end\nSOLUTION 0-2\n Na 1\n Cl 1\nEND\nKINETICS 1-2\nClock\n -formula NaCl 1\n"
              " -m 1\n -tol 1e-10\n -steps 1e5\n -cvode " + stiff + "\n" + c.input + "END\n");
        const double consumed = k * (c.to * c.to - c.from * c.from) / 2.0;
        for (int cell = 1; cell <= c.cells; ++cell)
          EXPECT_NEAR(1.0 - t.remaining(cell), consumed, 1e-6 * consumed) << "cell " << cell;
      }
}

// RUN_CELLS reacts the listed cells that have a solution, in ascending
// order, and saves each result under the cell's own number.
TEST(RunCells, ListedCellsWithASolutionAreReacted) {
  Cells t;
  t.run("SOLUTION 1-3\n Na 1\n Cl 1\nSOLUTION 5\n Na 1\n Cl 1\nSOLUTION 7\n Na 1\n Cl 1\nEND\n"
        "REACTION 1-7\n NaCl 1\n 0.001\nEND\n"
        "RUN_CELLS\n -cells 3-1 7\nEND\n");
  for (int n : {1, 2, 3, 7}) EXPECT_NEAR(t.total(n, "Na"), 2e-3, 1e-12) << "cell " << n;
  EXPECT_NEAR(t.total(5, "Na"), 1e-3, 1e-12);
  EXPECT_FALSE(t.e.run_cells_settings.cells.given);  // consumed by the run
  EXPECT_FALSE(t.e.run_cells_settings.running);
}

// A REACTION in 3 steps over a time step: each step starts from the cell's
// reactants and reacts the kinetics over dt/3, 2dt/3 and dt; only the last
// step is saved. Consecutive blocks without a start time continue in time.
TEST(RunCells, StepsSplitTheTimeStepAndTheLastIsSaved) {
  Cells t;
  t.instance.SetCurrentSelectedOutputUserNumber(1);
  t.instance.EnableSelectedOutputString(true);
  t.run(std::string("SOLUTION 4\n Na 1\n Cl 1\n") + decay_rates +
        "KINETICS 4\nZero\n -formula NaCl 1\n -m 0.001\n -tol 1e-10\n"
        // no time here: this simulation's own batch reaction leaves it as it is
        " -steps 0\n"
        "REACTION 4\n CaCl2 1\n 0.003 in 3 steps\nEND\n");
  t.run("SELECTED_OUTPUT 1\n -reset false\n -step\n -time\n -totals Na Ca\n"
        "RUN_CELLS\n -cells 4\n -start_time 1000\n -time_step 3000\nEND\n");
  auto value = [&](int row, int column) {
    Var v;
    VarInit(&v);
    t.instance.GetSelectedOutputValue(row, column, &v);
    const double x = v.type == VarDouble ? v.double_value : v.type == VarLong ? v.long_value : NAN;
    VarClear(&v);
    return x;
  };
  for (int k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(value(k, 0), 1000.0 * k) << "step " << k;
    EXPECT_EQ(value(k, 1), k);
    EXPECT_NEAR(value(k, 2), 1e-3 + 1e-4 * k, 1e-8 * 1e-3) << "step " << k;
    EXPECT_NEAR(value(k, 3), 1e-3 * k, 1e-8 * 1e-3) << "step " << k;
  }
  EXPECT_NEAR(t.total(4, "Na"), 1.3e-3, 1e-8 * 1e-3);
  EXPECT_NEAR(t.total(4, "Ca"), 3e-3, 1e-8 * 1e-3);
  EXPECT_NEAR(t.remaining(4), 1e-3 - 3e-4, 1e-12);
  EXPECT_DOUBLE_EQ(t.e.run.simulation_time, 4000.0);

  // The next block continues at 4000 s; one step over the whole time step.
  t.e.run.single_step_cells = 1;
  t.run("RUN_CELLS\n -cells 4\n -time_step 1000\nEND\n");
  EXPECT_DOUBLE_EQ(t.e.run.simulation_time, 5000.0);
  EXPECT_NEAR(t.remaining(4), 1e-3 - 4e-4, 1e-12);

  // A block whose cells have no water reacts nothing and leaves the time.
  t.run("RUN_CELLS\n -cells 8-9\n -time_step 1000\nEND\n");
  EXPECT_DOUBLE_EQ(t.e.run.simulation_time, 5000.0);
}

// A cell's result depends on its own reactants only, not on the cells the
// engine reacted before it: reacted first or after the others, every cell
// comes out bit for bit the same.
TEST(RunCells, ACellsResultDoesNotDependOnTheCellsBeforeIt) {
  const std::string cells =
      "SOLUTION 1\n Na 10\n Cl 10\nSOLUTION 2\n Na 20\n Cl 20\n Ca 1\n C 2\n"
      "SOLUTION 3\n pH 6 charge\n Na 1\n Cl 5\n Ca 2\n"
      "EQUILIBRIUM_PHASES 2\n Calcite 0 0.01\n" +
      std::string(decay_rates) +
      "KINETICS 1 3\nFirst\n -formula NaCl 1\n -m 0.001\n -tol 1e-10\nEND\n";
  auto react = [&](const std::vector<int>& order) {
    auto t = std::make_unique<Cells>();
    t->run(cells);
    for (int n : order)
      t->run("RUN_CELLS\n -cells " + std::to_string(n) +
             "\n -start_time 0\n -time_step 5000\nEND\n");
    return t;
  };
  const auto forward = react({1, 2, 3});
  const auto backward = react({3, 2, 1});
  for (int n : {1, 2, 3}) {
    const auto alone = react({n});
    for (const Cells* other : {forward.get(), backward.get()}) {
      const cxxSolution& a = alone->e.entities.solutions.at(n);
      const cxxSolution& b = other->e.entities.solutions.at(n);
      EXPECT_EQ(a.ph, b.ph) << n;
      EXPECT_EQ(a.pe, b.pe) << n;
      EXPECT_EQ(a.mu, b.mu) << n;
      EXPECT_EQ(a.mass_water, b.mass_water) << n;
      EXPECT_EQ(a.total_h, b.total_h) << n;
      EXPECT_EQ(a.total_o, b.total_o) << n;
      EXPECT_EQ(a.cb, b.cb) << n;
      EXPECT_EQ(a.totals.entries(), b.totals.entries()) << n;
    }
  }
}

}  // namespace
}  // namespace kestrim::test
