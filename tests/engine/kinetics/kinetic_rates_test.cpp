// Rates of kinetic reactants from their RATES programs, and the element
// moles of the kinetic reaction, over the project's database.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim {
namespace {

class KineticRates : public ::testing::Test {
 protected:
  KineticRates() {
    EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0)
        << instance.GetErrorString();
    EXPECT_EQ(instance.RunString("RATES\n"
                                 "Decay\n-start\n10 SAVE M * PARM(1) * TIME + M0\n-end\n"
                                 "Idle\n-start\n10 x = 1\n-end\n"
                                 "Broken\n-start\n10 SAVE 1 + \"a\"\n-end\n"
                                 "END\n"),
              0)
        << instance.GetErrorString();
  }
  cxxKineticsComp& add(const std::string& rate, double m) {
    kinetics.kinetics_comps.reserve(8);  // references to earlier reactants stay valid
    cxxKineticsComp& comp = kinetics.kinetics_comps.emplace_back();
    comp.rate_name = rate;
    comp.m = comp.m0 = m;
    return comp;
  }
  // The error message of a stopped evaluation.
  std::string stop_message() {
    try {
      e.evaluate_kinetic_rates(kinetics, 1.0);
    } catch (const KestrimStop&) {
      return instance.GetErrorString();
    }
    return "no stop";
  }

  IKestrim instance;
  Kestrim& e = instance.engine();
  cxxKinetics kinetics;
};

TEST_F(KineticRates, RatesAreAddedToTheMoles) {
  cxxKineticsComp& first = add("Decay", 2.0);
  first.d_params = {0.5};
  first.m0 = 0.25;
  cxxKineticsComp& second = add("decay", 4.0);  // names are found in any case
  second.d_params = {0.1};
  second.moles = 1.0;
  ASSERT_EQ(e.evaluate_kinetic_rates(kinetics, 3.0), 1);
  EXPECT_DOUBLE_EQ(first.moles, 2.0 * 0.5 * 3.0 + 0.25);
  EXPECT_DOUBLE_EQ(second.moles, 1.0 + 4.0 * 0.1 * 3.0 + 4.0);
  EXPECT_EQ(e.basic.rate_time, 3.0);
}

TEST_F(KineticRates, FaultsOfTheRatesStopTheRun) {
  struct Case {
    const char* rate;
    const char* message;
  } cases[] = {
      {"Unknown", "Rate not found for Unknown"},
      {"Idle", "Moles of reaction not SAVEed for Idle."},
      {"Broken", "Rate Broken: its program failed in line 10: "},
  };
  for (const Case& c : cases) {
    kinetics.kinetics_comps.clear();
    add(c.rate, 1.0);
    EXPECT_NE(stop_message().find(c.message), std::string::npos) << c.rate;
  }
}

TEST_F(KineticRates, TheKineticReactionSumsTheReactedElements) {
  e.kinetic_state.kinetics_m_start = {1.0, 0.2, 5.0};
  cxxKineticsComp& calcite = add("Calcite", 1.0);
  calcite.namecoef.accumulate("Calcite", 1.0);  // a phase: its formula CaCO3
  calcite.moles = 0.1;
  cxxKineticsComp& salt = add("Salt", 0.2);
  salt.namecoef.accumulate("NaCl", 2.0);  // a formula
  salt.moles = 0.5;  // more than the 0.2 mol at the start of the step
  cxxKineticsComp& idle = add("Idle", 5.0);
  idle.namecoef.accumulate("KBr", 1.0);
  idle.reaction_elements.accumulate("K", 7.0);  // kept from an earlier build
  ASSERT_EQ(e.build_kinetic_reaction(kinetics), 1);
  EXPECT_DOUBLE_EQ(salt.moles, 0.2);
  EXPECT_EQ(salt.m, 0.0);
  EXPECT_DOUBLE_EQ(kinetics.totals["Ca"], 0.1);
  EXPECT_DOUBLE_EQ(kinetics.totals["C"], 0.1);
  EXPECT_DOUBLE_EQ(kinetics.totals["O"], 0.3);
  EXPECT_DOUBLE_EQ(kinetics.totals["Na"], 0.4);
  EXPECT_DOUBLE_EQ(kinetics.totals["Cl"], 0.4);
  EXPECT_EQ(kinetics.totals.find("K"), kinetics.totals.end());
  EXPECT_EQ(idle.reaction_elements["K"], 7.0);
  EXPECT_EQ(e.get_input_error_count(), 0);
}

TEST_F(KineticRates, TiedExchangersFollowAndBadFormulasAreInputErrors) {
  e.kinetic_state.kinetics_m_start = {1.0};
  cxxKineticsComp& calcite = add("Calcite", 1.0);
  calcite.namecoef.accumulate("Calcite", 1.0);
  calcite.namecoef.accumulate("Xx(", 1.0);
  calcite.moles = 0.1;
  cxxExchange exchange;
  cxxExchComp& site = exchange.exchange_comps.emplace_back();
  site.formula = "CaX2";
  site.rate_name = "calcite";
  site.phase_proportion = 0.5;
  e.use.exchange.entity = &exchange;
  ASSERT_EQ(e.build_kinetic_reaction(kinetics), 1);
  e.use.exchange.entity = nullptr;
  // Calcite dissolves 0.1 mol; the exchanger shrinks by 0.05 mol of CaX2.
  EXPECT_NEAR(kinetics.totals["Ca"], 0.05, 1e-15);
  EXPECT_NEAR(kinetics.totals["X"], -0.1, 1e-15);
  EXPECT_NE(instance.GetErrorString().find("Error in -formula: Xx("), std::string::npos);
  EXPECT_GT(e.get_input_error_count(), 0);
}

// What a rate program's arithmetic gives, in a run of cell 3 as the
// reaction module makes it: a division by zero is set to zero (the
// interpreter's rule) with one warning per rate and line for the whole life
// of the engine, however often it comes, and counted by rate and line; moles
// that are not a finite number stop the run naming the rate, the cell and
// the value; a program that SAVEs nothing stops it as before.
TEST(KineticRateValues, DivisionsByZeroAreCountedAndValuesThatAreNotNumbersStop) {
  const std::string warned = ": value set to zero (said once for the rate and line).\n ";
  struct Case {
    const char* program;  // of rate R, after line 5, which counts its runs
    const char* error;    // "" for a run that ends normally
    // The lines that divide by zero, as the warning shows them, with their
    // divisions by zero in one run of the program.
    std::vector<std::tuple<std::uint32_t, std::string, int>> divided;
  };
  const Case cases[] = {
      {"10 SAVE 1e-9 * M/(M0-M0) * TIME", "", {{10, "SAVE 1e-9 * M/(M0-M0) * TIME", 1}}},
      {"10 SAVE 1e-9 / (M - M)", "", {{10, "SAVE 1e-9 / (M - M)", 1}}},
      {"10 x = 1 / (M0 - M0) : y = 2 / 0\n20 z = 3 / (x + y)\n30 SAVE 1e-9 * TIME",
       "",
       {{10, "x = 1 / (M0 - M0) : y = 2 / 0", 2}, {20, "z = 3 / (x + y)", 1}}},
      {"10 SAVE SQRT(-1)",
       "Rate R, cell 3: the moles of reaction its program SAVEd, nan, are not a finite number.",
       {}},
      {"10 SAVE EXP(1000) * TIME",
       "Rate R, cell 3: the moles of reaction its program SAVEd, inf, are not a finite number.",
       {}},
      {"10 SAVE 1e-9 * TIME\n20 SAVE -EXP(1000)",
       "Rate R, cell 3: the moles of reaction its program SAVEd, -inf, are not a finite number.",
       {}},
      {"10 x = SQRT(-1)", "Moles of reaction not SAVEed for R.", {}},
      // Neighbours: the same arithmetic without a division by zero or a
      // value that is not a number.
      {"10 SAVE 1e-9 * M / M0 * TIME", "", {}},
      {"10 SAVE 0 * SQRT(4) + 1e-9 * TIME / (M0 - M0 + 1)", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    IKestrim instance;
    ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0);
    std::string warnings;  // of the runs of the cell
    const std::string script =
        std::string("RATES\nR\n-start\n5 PUT(GET(1) + 1, 1)\n") + c.program +
        "\n-end\nSOLUTION 3\n units mmol/kgw\n Na 1\n Cl 1\nEND\nKINETICS 3\nR\n-formula NaCl 1\n"
        "-m 0.001\nEND\n";
    ASSERT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    const std::string cell = "RUN_CELLS\n-cells 3\n-time_step 1000\nEND\n";
    const int first = instance.RunString(cell);
    warnings += instance.GetWarningString();
    Kestrim& e = instance.engine();
    if (*c.error != '\0') {
      EXPECT_NE(first, 0);
      EXPECT_EQ(test::count_of(instance.GetErrorString(), std::string("ERROR: ") + c.error), 1)
          << instance.GetErrorString();
      continue;
    }
    ASSERT_EQ(first, 0) << instance.GetErrorString();
    ASSERT_EQ(instance.RunString(cell), 0) << instance.GetErrorString();
    warnings += instance.GetWarningString();
    // Every run of the program divided by zero in each line of the list.
    const double runs = e.instance.saved_values.at("1,");
    EXPECT_GE(runs, 2.0);
    EXPECT_EQ(e.basic.zero_divides.size(), c.divided.size());
    EXPECT_EQ(test::count_of(warnings, "WARNING: Zero divide"),
              static_cast<int>(c.divided.size()))
        << warnings;
    for (const auto& [line, text, per_run] : c.divided) {
      const auto found = e.basic.zero_divides.find({"R", line});
      ASSERT_NE(found, e.basic.zero_divides.end()) << line;
      EXPECT_EQ(found->second.count, per_run * static_cast<long long>(runs)) << line;
      const std::string number = std::to_string(line);
      EXPECT_EQ(test::count_of(warnings, "WARNING: Zero divide in rate R, BASIC line " + number +
                                             warned + number + " " + text + "\n"),
                1)
          << warnings;
    }
  }
}

}  // namespace
}  // namespace kestrim
