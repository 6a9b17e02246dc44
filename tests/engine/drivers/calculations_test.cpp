// Whole calculations through an engine instance: initial solutions, batch
// reactions with their saving and selected output, and the retries of an
// equilibrium that does not converge. Expected chemistry comes from
// nacl_gamma_check.py (beside this file), from hand calculation or from
// textbook figures of sea water.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

struct Instance {
  IKestrim instance;
  Kestrim& e = instance.engine();

  explicit Instance(const std::string& database) {
    EXPECT_EQ(instance.LoadDatabase(database), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
    instance.EnableErrorString(true);
  }
  int run(const std::string& text) { return instance.RunString(text); }
  std::string output() const { return instance.GetOutputString(); }

  // The numbers after a name at the start of a line (leading blanks and
  // tabs ignored) in the part of the output after `after`.
  std::vector<double> row(const std::string& name, const std::string& after = "") const {
    const std::string text = output();
    std::size_t from = after.empty() ? 0 : text.find(after);
    if (from == std::string::npos) return {};
    std::istringstream lines(text.substr(from));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string first;
      if (!(words >> first) || first != name) continue;
      std::vector<double> values;
      for (double v; words >> v;) values.push_back(v);
      return values;
    }
    return {};
  }

  double value(int n, int row, int column) {
    instance.SetCurrentSelectedOutputUserNumber(n);
    Var v;
    VarInit(&v);
    instance.GetSelectedOutputValue(row, column, &v);
    double x = v.type == VarDouble ? v.double_value : v.type == VarLong ? v.long_value : NAN;
    VarClear(&v);
    return x;
  }
  // The column of table n under a heading; -1 when there is none.
  int column(int n, const std::string& name) {
    for (int c = 0; c < 40; ++c)
      if (heading(n, c) == name) return c;
    return -1;
  }
  std::string heading(int n, int column) {
    instance.SetCurrentSelectedOutputUserNumber(n);
    Var v;
    VarInit(&v);
    instance.GetSelectedOutputValue(0, column, &v);
    std::string text = v.type == VarString && v.text != nullptr ? v.text : "";
    VarClear(&v);
    return text;
  }
};

// Runs the first input of a test, which must run without errors.
#define RUN_FIRST(t, text) ASSERT_EQ((t).run(text), 0) << (t).instance.GetErrorString()

TEST(InitialSolutions, NaClWaterKeepsItsPhAndGivesTheDebyeHueckelGamma) {
  Instance t(test_database_path());
  RUN_FIRST(t, "SOLUTION 1\n pH 7\n Na 1\n Cl 1\nEND\n");
  const std::string out = t.output();
  EXPECT_NE(out.find("Beginning of initial solution calculations."), std::string::npos);
  EXPECT_NE(out.find("Initial solution 1."), std::string::npos);
  EXPECT_NE(out.find("Distribution of species"), std::string::npos);
  EXPECT_NE(out.find("pH  =   7.000"), std::string::npos);
  // Molality, activity, log molality, log activity, log gamma.
  const std::vector<double> na = t.row("Na+", "Distribution of species");
  ASSERT_GE(na.size(), 5u);
  EXPECT_NEAR(na[4], -0.01549, 6e-4);  // nacl_gamma_check.py

  const cxxSolution& saved = t.e.entities.solutions.at(1);
  EXPECT_FALSE(saved.new_def);
  EXPECT_NEAR(saved.totals.entries().at("Na"), 1e-3, 1e-9);
  EXPECT_NEAR(saved.ph, 7.0, 1e-9);
}

TEST(InitialSolutions, RangeGivesNumberedCopies) {
  Instance t(test_database_path());
  RUN_FIRST(t, "SOLUTION 1-3 Three waters\n Na 1\n Cl 1\nEND\n");
  for (int n = 1; n <= 3; ++n) {
    const cxxSolution& s = t.e.entities.solutions.at(n);
    EXPECT_EQ(s.n_user, n);
    EXPECT_EQ(s.n_user_end, n);
    EXPECT_EQ(s.description, "Three waters");
  }
}

// Standard sea water: calcite is supersaturated (Omega about 5 to 6, SI
// about +0.7 to +0.8), about half of the sulfate is free, and most of the
// carbonate ion is bound in pairs with Mg, Ca and Na (Garrels and Thompson
// 1962; Stumm and Morgan, Aquatic Chemistry, ch. 6).
TEST(InitialSolutions, SeaWaterSpeciation) {
  Instance t(kestrim_database_path());
  RUN_FIRST(t, "SOLUTION 1 Sea water\n units ppm\n temp 25\n pH 8.22\n pe 8.451\n"
                  " density 1.023\n Ca 412.3\n Mg 1291.8\n Na 10768.0\n K 399.1\n"
                  " Cl 19353.0\n Alkalinity 141.682 as HCO3\n S(6) 2712.0\nEND\n");
  const std::vector<double> calcite = t.row("Calcite", "Saturation indices");
  ASSERT_FALSE(calcite.empty());
  EXPECT_GT(calcite[0], 0.6);
  EXPECT_LT(calcite[0], 0.9);

  auto molality = [&](const char* species) {
    const std::vector<double> values = t.row(species, "Distribution of species");
    return values.empty() ? 0.0 : values[0];
  };
  const double so4 = molality("SO4-2");
  const double s6 = t.row("S(6)", "Distribution of species").at(0);
  EXPECT_GT(so4 / s6, 0.35);
  EXPECT_LT(so4 / s6, 0.65);
  const double co3 = molality("CO3-2");
  const double paired = molality("MgCO3") + molality("CaCO3") + molality("NaCO3-");
  EXPECT_GT(paired, co3);
}

// Selected-output columns: a REACTION in 5 steps with 3 temperatures gives
// 5 steps at 25, 50, 75, 75 and 75 C; the rows carry the same pH as the
// printed results; calcium in the water plus calcite and carbon in the water
// plus calcite equal the amounts put in after every incremental step.
TEST(BatchReactions, StepsTemperaturesAndMassBalance) {
  Instance t(test_database_path());
  t.instance.SetCurrentSelectedOutputUserNumber(1);
  t.instance.EnableSelectedOutputString(true);
  RUN_FIRST(t, "SOLUTION 1\n pH 7 charge\n C 1\nEND\n");
  ASSERT_EQ(t.run("SELECTED_OUTPUT 1\n -reset false\n -step\n -temperature\n -ph\n -water\n"
                  " -totals Ca C\n -equilibrium_phases Calcite\n"
                  "USE solution 1\nEQUILIBRIUM_PHASES 1\n Calcite 0 0.01\n"
                  "REACTION 1\n CO2 1\n 0.002 in 5 steps\n"
                  "REACTION_TEMPERATURE 1\n 25 50 75\nINCREMENTAL_REACTIONS true\n"
                  "SAVE solution 2-4\nEND\n"),
            0)
      << t.instance.GetErrorString();
  const int step = t.column(1, "step");
  const int temp = t.column(1, "temp(C)");
  const int ph = t.column(1, "pH");
  const int mass = t.column(1, "mass_H2O");
  const int ca_column = t.column(1, "Ca(mol/kgw)");
  const int c_column = t.column(1, "C(mol/kgw)");
  const int calcite_column = t.column(1, "Calcite");
  ASSERT_GE(std::min({step, temp, ph, mass, ca_column, c_column, calcite_column}), 0);
  const double temperatures[] = {25, 50, 75, 75, 75};
  const double water0 = 1.0;
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(t.value(1, k, step), k);
    EXPECT_DOUBLE_EQ(t.value(1, k, temp), temperatures[k - 1]);
    const double water = t.value(1, k, mass);
    const double ca = t.value(1, k, ca_column) * water;
    const double c = t.value(1, k, c_column) * water;
    const double calcite = t.value(1, k, calcite_column);
    EXPECT_NEAR(ca + calcite, 0.01, 1e-10) << "step " << k;  // convergence tolerance 1e-8
    EXPECT_NEAR(c + calcite, 0.001 * water0 + 0.01 + 0.0004 * k, 1e-9) << "step " << k;
  }
  // The printed pH of the last step is the one in the last row.
  const std::string out = t.output();
  const std::size_t last = out.rfind("pH  = ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NEAR(std::stod(out.substr(last + 6, 12)), t.value(1, 5, ph), 5e-4);

  // The result of the last step is saved under 2 and copied to 3 and 4.
  for (int n = 2; n <= 4; ++n) {
    EXPECT_EQ(t.e.entities.solutions.at(n).n_user, n);
    // Each input string counts its simulations from 1.
    EXPECT_EQ(t.e.entities.solutions.at(n).description, "Solution after simulation 1.");
  }
  EXPECT_TRUE(t.e.entities.solutions.contains(-2));
}

// A reacted water's hydrogen and oxygen are what it had plus what the
// reactions added: here 0.004 mol of CO2 + 0.5 HCl (H 0.002, O 0.008) and
// the calcite that dissolved (3 O per Ca, all the water's Ca). Summed from
// the species they would match only to the convergence tolerance.
TEST(BatchReactions, ReactedWaterKeepsTheHydrogenAndOxygenItTook) {
  Instance t(test_database_path());
  // A loose tolerance leaves the species' sums further from the balances.
  RUN_FIRST(t, "KNOBS\n -convergence_tolerance 1e-4\nSOLUTION 1\n Na 10\n Cl 10\nEND\n");
  const double h_in = t.e.entities.solutions.at(1).total_h;
  const double o_in = t.e.entities.solutions.at(1).total_o;
  ASSERT_EQ(t.run("USE solution 1\nEQUILIBRIUM_PHASES 1\n Calcite 0 0.01\n"
                  "REACTION 1\n CO2 1 HCl 0.5\n 0.004\nSAVE solution 2\nEND\n"),
            0)
      << t.instance.GetErrorString();
  const cxxSolution& out = t.e.entities.solutions.at(2);
  const double calcite = out.element_total("Ca");
  EXPECT_GT(calcite, 1e-4);
  EXPECT_NEAR(out.total_h, h_in + 0.002, 4 * DBL_EPSILON * h_in);
  EXPECT_NEAR(out.total_o, o_in + 0.008 + 3.0 * calcite, 4 * DBL_EPSILON * o_in);
}

// With one try a failed equilibrium stops the run at once; the reactants
// are written, renumbered, to the instance's file of the failed calculation.
TEST(RetryLadder, FailureWritesTheReactantsAndStops) {
  Instance t(test_database_path());
  t.instance.EnableErrorString(true);
  RUN_FIRST(t, "SOLUTION 1\n Na 1\n Cl 1\nEND\n");
  const std::string file = t.e.instance.error_file_name;
  EXPECT_NE(file, "error.inp");  // a name of the instance's own
  std::remove(file.c_str());
  EXPECT_GT(t.run("KNOBS\n -iterations 1\n -tries 1\nUSE solution 1\n"
                  "REACTION 1\n NaCl 1\n 0.5\nEND\n"),
            0);
  EXPECT_NE(t.instance.GetErrorString().find(
                "Numerical method failed on all combinations of convergence parameters"),
            std::string::npos);
  const std::string written = file_text(file);
  EXPECT_NE(written.find("SOLUTION_RAW"), std::string::npos);
  EXPECT_EQ(written.find("SOLUTION_RAW -"), std::string::npos);  // no working numbers
  EXPECT_NE(written.find("REACTION_RAW"), std::string::npos);
  std::remove(file.c_str());
  // The settings are those of KNOBS again.
  EXPECT_EQ(t.e.knobs.iterations, 1);
}

// The failed state is printed whole, whatever PRINT switched off; the
// instance's later runs print as PRINT asked again.
TEST(RetryLadder, TheFailurePrintLeavesThePrintSwitchesAsTheyWere) {
  Instance t(test_database_path());
  t.instance.EnableOutputString(true);
  RUN_FIRST(t, "PRINT\n -species false\n -saturation_indices false\nSOLUTION 1\n Na 1\n Cl 1\nEND\n");
  const std::string species = "Distribution of species";
  const std::string indices = "Saturation indices";
  EXPECT_EQ(t.instance.GetOutputString().find(species), std::string::npos);
  EXPECT_GT(t.run("KNOBS\n -iterations 1\n -tries 1\nUSE solution 1\n"
                  "REACTION 1\n NaCl 1\n 0.5\nEND\n"),
            0);
  std::remove(t.e.instance.error_file_name.c_str());
  EXPECT_NE(t.instance.GetOutputString().find(species), std::string::npos);
  EXPECT_NE(t.instance.GetOutputString().find(indices), std::string::npos);
  EXPECT_EQ(t.e.print.species, 0);
  EXPECT_EQ(t.e.print.saturation_indices, 0);
  ASSERT_EQ(t.run("KNOBS\n -iterations 100\nSOLUTION 2\n Na 2\n Cl 2\nEND\n"), 0)
      << t.instance.GetErrorString();
  EXPECT_EQ(t.instance.GetOutputString().find(species), std::string::npos);
  EXPECT_EQ(t.instance.GetOutputString().find(indices), std::string::npos);
}

TEST(RetryLadder, RungsChangeTheSettingsAndGiveThemBack) {
  Instance t(test_database_path());
  t.instance.EnableWarningString(true);
  RUN_FIRST(t, "SOLUTION 1\n Na 1\n Cl 1\nEND\n");
  EXPECT_GT(t.run("KNOBS\n -iterations 1\n -tries 4\nUSE solution 1\n"
                  "REACTION 1\n NaCl 1\n 0.5\nEND\n"),
            0);
  const std::string warnings = t.instance.GetWarningString();
  EXPECT_NE(warnings.find("Trying smaller step size, pe step size 10, 5 ..."), std::string::npos);
  EXPECT_NE(warnings.find("Trying reduced tolerance 1e-16 ..."), std::string::npos);
  EXPECT_NE(warnings.find("Trying increased tolerance 1e-14 ..."), std::string::npos);
  EXPECT_EQ(count_of(warnings, "Numerical method failed with this set of convergence parameters."),
            4);
  std::remove(t.e.instance.error_file_name.c_str());
  EXPECT_EQ(t.e.knobs.iterations, 1);
  EXPECT_EQ(t.e.knobs.step_size, 100.0);
  EXPECT_EQ(t.e.knobs.tolerance, 1e-15);
}

// Each rung of the retries: the settings its try solves with, changed from
// those of KNOBS (100 iterations, tolerance 1e-15, step sizes 100 and 10, no
// diagonal scaling, pure-phase columns unscaled, no delayed removal, column
// floor 1e-10), the solver switches it turns on, and its warning. With
// Pitzer or SIT data in force the rungs that scale columns or change the
// optimiser's equations are skipped, as rung 8 is without equilibrium
// phases. Through a run, the floor of rung 9 reaches the solver and the next
// calculation has the floor of KNOBS again.
TEST(RetryLadder, EachRungGivesItsTryItsSettings) {
  struct Rung {
    int k;
    bool specific_ion;
    bool phases;
    const char* warning;  // nullptr: the rung is skipped
    void (*change)(SolveSettings&);
    int gamma_unknowns_always;
    int optimize_skip_iterations;
    int positive_total_rows;
  };
  using S = SolveSettings;
  const Rung rungs[] = {
      {1, false, true, "Trying smaller step size, pe step size 10, 5 ...",
       [](S& s) { s.iterations = 200; s.step_size = 10.0; s.pe_step_size = 5.0; }, 0, 0, 0},
      {2, false, true, "Trying reduced tolerance 1e-16 ...",
       [](S& s) { s.iterations = 200; s.tolerance = 1e-16; }, 0, 0, 0},
      {3, false, true, "Trying increased tolerance 1e-14 ...",
       [](S& s) { s.iterations = 200; s.tolerance = 1e-14; }, 0, 0, 0},
      {4, false, true, "Trying diagonal scaling ...",
       [](S& s) { s.iterations = 200; s.diagonal_scale = 1; }, 1, 0, 0},
      {4, true, true, "Trying diagonal scaling ...",
       [](S& s) { s.iterations = 200; s.diagonal_scale = 1; }, 1, 0, 0},
      {5, false, true, "Trying diagonal scaling and reduced tolerance 1e-16 ...",
       [](S& s) { s.iterations = 200; s.diagonal_scale = 1; s.tolerance = 1e-16; }, 0, 0, 0},
      {6, false, true, "Trying scaling pure_phase columns 1e-10 ...",
       [](S& s) { s.iterations = 200; s.pure_phase_column_scale = 1e-10; }, 0, 0, 0},
      {6, true, true, nullptr, nullptr, 0, 0, 0},
      {7, false, true, "Trying scaling pure_phase columns and diagonal scale 1e-10 ...",
       [](S& s) { s.iterations = 200; s.pure_phase_column_scale = 1e-10; s.diagonal_scale = 1; },
       0, 0, 0},
      {7, true, true, nullptr, nullptr, 0, 0, 0},
      {8, false, true, "Trying delay removal of equilibrium phases 1 ...",
       [](S& s) { s.equi_delay = 1; }, 0, 0, 0},
      {8, false, false, nullptr, nullptr, 0, 0, 0},
      {9, false, true, "Trying increased scaling 1e-09 ...",
       [](S& s) { s.iterations = 200; s.column_floor = 1e-9; }, 0, 0, 0},
      {9, true, true, nullptr, nullptr, 0, 0, 0},
      {10, false, true, "Skipping optimize equations for first 5 iterations ...", [](S&) {}, 0,
       5, 0},
      {10, true, true, nullptr, nullptr, 0, 0, 0},
      {11, false, true, "Adding inequality to make concentrations greater than zero.",
       [](S&) {}, 0, 0, 1},
      {11, true, true, nullptr, nullptr, 0, 0, 0},
      {12, false, true, "Trying reduced tolerance 1e-17 ...",
       [](S& s) { s.iterations = 200; s.tolerance = 1e-17; }, 0, 0, 0},
      {13, true, true, "Trying reduced tolerance 1e-18 ...",
       [](S& s) { s.iterations = 200; s.tolerance = 1e-18; }, 0, 0, 0},
  };
  EngineWithHub w;
  Kestrim& e = w.engine;
  const SolveSettings saved = e.knobs.for_solve();
  ASSERT_EQ(saved.column_floor, 1e-10);
  for (const Rung& rung : rungs) {
    SCOPED_TRACE(::testing::Message() << "rung " << rung.k << (rung.specific_ion ? " Pitzer" : ""));
    e.aqueous.activity_model =
        rung.specific_ion ? ActivityModel::pitzer : ActivityModel::ion_association;
    e.drivers.gamma_unknowns_always = 0;
    e.iteration_state.optimize_skip_iterations = 0;
    e.iteration_state.positive_total_rows = 0;
    w.hub.output.str("");
    SolveSettings settings = saved;
    const int applied = e.apply_retry_rung(rung.k, saved, settings, rung.phases);
    SolveSettings expected = saved;
    if (rung.change != nullptr) rung.change(expected);
    EXPECT_EQ(applied, rung.warning != nullptr ? 1 : 0);
    EXPECT_EQ(settings.iterations, expected.iterations);
    EXPECT_DOUBLE_EQ(settings.tolerance, expected.tolerance);
    EXPECT_EQ(settings.step_size, expected.step_size);
    EXPECT_EQ(settings.pe_step_size, expected.pe_step_size);
    EXPECT_EQ(settings.diagonal_scale, expected.diagonal_scale);
    EXPECT_EQ(settings.pure_phase_column_scale, expected.pure_phase_column_scale);
    EXPECT_EQ(settings.equi_delay, expected.equi_delay);
    EXPECT_DOUBLE_EQ(settings.column_floor, expected.column_floor);
    EXPECT_EQ(e.drivers.gamma_unknowns_always, rung.gamma_unknowns_always);
    EXPECT_EQ(e.iteration_state.optimize_skip_iterations, rung.optimize_skip_iterations);
    EXPECT_EQ(e.iteration_state.positive_total_rows, rung.positive_total_rows);
    const std::string warnings = w.output();
    if (rung.warning != nullptr)
      EXPECT_TRUE(has(warnings, std::string("WARNING: ") + rung.warning)) << warnings;
    else
      EXPECT_EQ(warnings, "");
  }

  // Step sizes of KNOBS already as small as rung 1's: it is skipped.
  SolveSettings small = saved;
  small.step_size = 10.0;
  small.pe_step_size = 5.0;
  SolveSettings unchanged = small;
  EXPECT_EQ(e.apply_retry_rung(1, small, unchanged, true), 0);
  EXPECT_EQ(unchanged.iterations, 100);

  // Rung 8 has no phases to delay: the tenth try is rung 9's.
  Instance t(test_database_path());
  RUN_FIRST(t, "SOLUTION 1\n Na 1\n Cl 1\nEND\n");
  EXPECT_GT(t.run("KNOBS\n -iterations 1\n -tries 10\nUSE solution 1\n"
                  "REACTION 1\n NaCl 1\n 0.5\nEND\n"),
            0);
  std::remove(t.e.instance.error_file_name.c_str());
  EXPECT_DOUBLE_EQ(t.e.iteration_state.settings.column_floor, 1e-9);
  EXPECT_EQ(t.e.iteration_state.settings.iterations, 2);
  EXPECT_EQ(t.run("KNOBS\n -iterations 100\n -tries 1\nUSE solution 1\n"
                  "REACTION 1\n NaCl 1\n 0.001\nEND\n"),
            0)
      << t.instance.GetErrorString();
  EXPECT_EQ(t.e.iteration_state.settings.column_floor, 1e-10);
}

// The KNOBS switch of numerical derivatives for fixed-volume gas phases is a
// setting: the end of a calculation's retries clears only the switch the
// solver turned on for a failing gas phase.
TEST(RetryLadder, TheNumericalGasSwitchOfKnobsOutlastsACalculation) {
  Instance t(test_database_path());
  RUN_FIRST(t, "SOLUTION 1\n Na 1\n Cl 1\nEND\n");
  ASSERT_EQ(t.run("KNOBS\n -numerical_fixed_volume true\nUSE solution 1\n"
                  "REACTION 1\n NaCl 1\n 0.001\nEND\n"),
            0)
      << t.instance.GetErrorString();
  EXPECT_EQ(t.e.knobs.numerical_fixed_volume, 1);
  EXPECT_EQ(t.e.numerical_fixed_volume_on(), 1);
  EXPECT_EQ(t.e.iteration_state.numerical_fixed_volume_forced, 0);
}

}  // namespace
}  // namespace kestrim::test
