// Whole equilibrium solves over the project's database kestrim.dat, driven
// through the model set-up as the calculation drivers do: an initial
// solution, then a reaction step of that water with its reactants. The
// expected values come from equilibrium_reference.py beside this file,
// which solves the same systems with the same constants independently.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/setup/mini_database.h"
#include "engine/setup/tidied_database.h"

namespace kestrim {
namespace {

using test::contains;

class Equilibrium : public test::TidiedDatabase {
 protected:
  void SetUp() override { load(test::kestrim_database_path()); }

  void read(const std::string& text) {
    hub.feed(text);
    e.dispatch_keywords();
    ASSERT_NO_THROW(e.tidy_after_read()) << hub.output();
  }

  // The initial calculation of solution n, stored again under n with the
  // totals of the solved species.
  int initial_solution(int n) {
    e.use.clear_selection();
    e.use.solution = {true, n, &e.entities.solutions.at(n)};
    e.run.run_state = RS_INITIAL_SOLUTION;
    EXPECT_EQ(e.prepare_model(), 1) << hub.output();
    e.set_initial_guesses(1);
    const int solved = e.solve_equilibrium();
    e.calc_sum_species();
    e.step.mass_water = e.model.water_mass_aq;
    e.save_solution(n);
    return solved;
  }

  // A reaction step of solution n with the equilibrium phases of number
  // pp (none when negative).
  int react(int n, int pp) {
    e.use.clear_selection();
    e.use.solution = {true, n, &e.entities.solutions.at(n)};
    if (pp >= 0) e.use.pp_assemblage = {true, pp, &e.entities.pp_assemblages.at(pp)};
    e.run.run_state = RS_REACTION;
    EXPECT_EQ(e.setup_step_totals(1.0), 1) << hub.output();
    e.use.solution.entity = &e.entities.solutions.at(-1);
    EXPECT_EQ(e.prepare_model(), 1) << hub.output();
    e.set_initial_guesses(0);
    const int solved = e.solve_equilibrium();
    e.calc_sum_species();
    return solved;
  }

  double ph() const { return -e.values_of(e.tables.hydrogen_ion_species).log_activity; }
  double total(const char* element) { return e.values_of(e.find_primary_master(element)).total; }
  const unknown_record* unknown_named(const char* label) const {
    for (long long i = 0; i < e.model.unknown_count; ++i) {
      const unknown_record* unknown = e.model.unknown_list[static_cast<std::size_t>(i)].get();
      if (unknown->label != nullptr && std::string(unknown->label) == label) return unknown;
    }
    return nullptr;
  }
};

TEST_F(Equilibrium, SodiumChlorideWaterKeepsItsPh) {
  read("SOLUTION 1\n  pH 7.0\n  Na 1\n  Cl 1\nEND\n");
  ASSERT_EQ(initial_solution(1), 1) << hub.output();
  EXPECT_NEAR(e.values_of(e.find_species("Na+")).log_gamma, -0.01541, 2e-4);
  EXPECT_NEAR(total("Na"), 1e-3, 1e-12);
  // The water reacts with nothing: its pH stays where it was.
  ASSERT_EQ(react(1, -1), 1) << hub.output();
  EXPECT_NEAR(ph(), 7.0, 5e-4);
  EXPECT_NEAR(total("Cl"), 1e-3, 1e-12);
  EXPECT_TRUE(contains(hub.hub.log.str(), "Number of iterations:"));
}

TEST_F(Equilibrium, CalciteAndCarbonDioxideInPureWater) {
  read("SOLUTION 1\n  pH 7.0\nEQUILIBRIUM_PHASES 1\n  Calcite 0 10\n  CO2(g) -3.5 10\nEND\n");
  ASSERT_EQ(initial_solution(1), 1) << hub.output();
  ASSERT_EQ(react(1, 1), 1) << hub.output();
  EXPECT_NEAR(ph(), 8.2791, 0.01);
  EXPECT_NEAR(total("Ca") / e.model.water_mass_aq, 0.49342e-3, 0.005e-3);
  // Saturation reached: calcite left with what did not dissolve.
  EXPECT_NEAR(unknown_named("Calcite")->total, 10.0 - total("Ca"), 1e-9);
}

TEST_F(Equilibrium, ScarceCalciteDissolvesCompletely) {
  read("SOLUTION 1\n  pH 7.0\nEQUILIBRIUM_PHASES 1\n  Calcite 0 1e-5\nEND\n");
  ASSERT_EQ(initial_solution(1), 1) << hub.output();
  ASSERT_EQ(react(1, 1), 1) << hub.output();
  EXPECT_EQ(unknown_named("Calcite")->total, 0.0);
  EXPECT_NEAR(total("Ca"), 1e-5, 1e-12);
  // Undersaturated at the end: pure water dissolves about 0.1 mmol.
  EXPECT_GT(unknown_named("Calcite")->residual_sum, 0.0);
}

TEST_F(Equilibrium, AcidWaterWithNegativeAlkalinity) {
  read("SOLUTION 1\n  pH 4.0\n  Na 1\n  Cl 1\n  Alkalinity -0.05\nEND\n");
  ASSERT_EQ(initial_solution(1), 1) << hub.output();
  // The alkalinity of the species is the one given, in equivalents.
  EXPECT_NEAR(e.results.total_alkalinity, -5e-5, 1e-10);
  // Carbonic acid dominates: at pH 4 nearly all of the carbon is CO2.
  EXPECT_NEAR(e.values_of(e.find_master_sorted("C(4)")).total, 11.666e-3, 0.1e-3);
}

TEST_F(Equilibrium, IterationLimitIsReportedAsFailure) {
  read("KNOBS\n  -iterations 1\nSOLUTION 1\n  pH 7.0\nEQUILIBRIUM_PHASES 1\n  Calcite 0 10\n"
       "  CO2(g) -3.5 10\nEND\n");
  ASSERT_EQ(initial_solution(1), 1) << hub.output();
  EXPECT_EQ(react(1, 1), 0);
  EXPECT_EQ(e.iteration_state.solve_failed, 1);
  EXPECT_TRUE(contains(hub.output() + hub.errors(), "Maximum iterations exceeded, 1"));
}

}  // namespace
}  // namespace kestrim
