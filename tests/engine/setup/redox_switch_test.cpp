// Redox couples and basis switches: valence states expressed through the
// basis of their element, couples written for the electron, and the switch
// of a basis to a valence state that has become dominant.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

using test::contains;
using test::term_of;

// The coefficient of a species in a reaction; NaN when it has none.
double coef_of(const reaction_record& reaction, const char* name) {
  const reaction_token* term = term_of(reaction, name);
  return term != nullptr ? term->coef : std::nan("");
}

// Iron in two valence states, Fe(2) the basis of the iron balance.
struct IronWater : test::ModelEngine {
  IronWater() {
    reaction_water({{"Fe", 1e-5}});
    EXPECT_EQ(prepare(RS_REACTION), 1) << hub.output();
  }
  master_record* fe2 = e.master_to_define("Fe(2)");
  master_record* fe3 = e.master_to_define("Fe(3)");
};

TEST(RedoxSwitch, ValenceStatesFollowTheBasisOfTheirElement) {
  IronWater m;
  const unknown_record* iron = m.unknown_named("Fe");
  ASSERT_NE(iron, nullptr);
  ASSERT_EQ(iron->masters.size(), 2u);
  EXPECT_EQ(iron->masters[0], m.fe2);
  EXPECT_EQ(iron->masters[1], m.fe3);
  EXPECT_EQ(m.e.values_of(m.fe2).model_state, 1);
  EXPECT_EQ(m.e.values_of(m.fe3).model_state, 2);
  EXPECT_EQ(m.e.values_of(m.fe3).unknown, iron);
  // FeOH+2 = Fe+3 + H2O - H+ with Fe+3 = Fe+2 - e-: written in the basis
  // Fe+2, log K -2.19 - 13.03.
  const reaction_record& hydroxide = m.e.values_of(m.e.find_species("FeOH+2")).model_reaction;
  EXPECT_EQ(term_of(hydroxide, "Fe+3"), nullptr);
  EXPECT_EQ(coef_of(hydroxide, "Fe+2"), 1.0);
  EXPECT_EQ(coef_of(hydroxide, "e-"), -1.0);
  EXPECT_EQ(coef_of(hydroxide, "H2O"), 1.0);
  EXPECT_EQ(coef_of(hydroxide, "H+"), -1.0);
  EXPECT_NEAR(hydroxide.log_k_terms[LOGK_25], -2.19 - 13.03, 1e-12);
  // For the printed distribution FeOH+2 stays with its valence state.
  int listed = 0;
  for (const species_list_entry& entry : m.e.work.species_list)
    if (entry.species == m.e.find_species("FeOH+2")) {
      ++listed;
      EXPECT_EQ(entry.master_species, m.e.find_species("Fe+3"));
    }
  EXPECT_EQ(listed, 1);
}

TEST(RedoxSwitch, DominantValenceStateTakesTheBasis) {
  struct Case {
    double excess;  // log molality + log gamma of Fe+3 above log activity of Fe+2
    bool switched;
  };
  const Case cases[] = {{10.0, false}, {10.5, true}, {-3.0, false}};
  for (const Case& c : cases) {
    IronWater m;
    Kestrim& e = m.e;
    species_record* ferrous = e.species_to_define("Fe+2");
    species_record* ferric = e.species_to_define("Fe+3");
    e.values_of(ferrous).log_activity = -8.0;
    e.values_of(ferric).log_molality = -8.0 + c.excess + 0.25;
    e.values_of(ferric).log_gamma = -0.25;
    e.iteration_state.iterations = 7;
    EXPECT_EQ(e.swap_primary_bases(), c.switched ? 1 : 0) << c.excess;
    if (!c.switched) {
      EXPECT_EQ(e.values_of(m.fe2).model_state, 1);
      continue;
    }
    const unknown_record* iron = m.unknown_named("Fe");
    EXPECT_EQ(iron->masters[0], m.fe3);
    EXPECT_EQ(iron->masters[1], m.fe2);
    EXPECT_EQ(e.values_of(m.fe3).model_state, 1);
    EXPECT_EQ(e.values_of(m.fe2).model_state, 2);
    EXPECT_DOUBLE_EQ(e.values_of(ferric).log_activity, -8.0 + c.excess);
    EXPECT_DOUBLE_EQ(iron->log_activity, -8.0 + c.excess);
    EXPECT_TRUE(contains(m.hub.hub.log.str(), "Switching bases to Fe+3.\tIteration 7\n"));

    // The equations are rebuilt in the new basis: Fe+2 = Fe+3 + e-, log K
    // -13.03, and FeOH+2 keeps Fe+3.
    ASSERT_EQ(e.rebuild_model(), 1) << m.hub.output();
    const reaction_record& ferrous_state = e.values_of(m.fe2).model_reaction;
    EXPECT_EQ(ferrous_state.tokens[0].species, ferrous);
    EXPECT_EQ(coef_of(ferrous_state, "Fe+3"), 1.0);
    EXPECT_EQ(coef_of(ferrous_state, "e-"), 1.0);
    EXPECT_NEAR(ferrous_state.log_k_terms[LOGK_25], 13.03, 1e-12);
    const reaction_record& hydroxide = e.values_of(e.find_species("FeOH+2")).model_reaction;
    EXPECT_EQ(coef_of(hydroxide, "Fe+3"), 1.0);
    EXPECT_EQ(term_of(hydroxide, "Fe+2"), nullptr);
    EXPECT_EQ(coef_of(e.values_of(ferrous).model_reaction, "Fe+3"), 1.0);
  }
}

TEST(RedoxSwitch, LargestCandidateWinsAndTiesKeepTheFirst) {
  struct Case {
    double b, c;  // excess of two further valence states over the basis
    int winner;   // 0 none, 1 b, 2 c
  };
  const Case cases[] = {{10.5, 10.2, 1}, {10.2, 10.5, 2}, {10.5, 10.5, 1}, {9.0, 10.0, 0}};
  for (const Case& c : cases) {
    Kestrim e;
    std::deque<species_record> species(3);
    for (species_record& s : species) e.number_species(s);
    test::EngineMasters masters(e, 3);
    unknown_record& unknown = *e.model.unknown_list.emplace_back(e.create_unknown());
    e.model.unknown_count = 1;
    unknown.kind = UT_MASS_BALANCE;
    const double excess[] = {0.0, c.b, c.c};
    for (int i = 0; i < 3; ++i) {
      species[i].name = i == 0 ? "A" : i == 1 ? "B" : "C";
      e.values_of(species[i]).log_activity = -5.0;
      e.values_of(species[i]).log_molality = -5.0 + excess[i];
      masters[i].species = &species[i];
      e.values_of(masters[i]).model_state = i == 0 ? 1 : 2;
      unknown.masters.push_back(&masters[i]);
    }
    EXPECT_EQ(e.swap_primary_bases(), c.winner != 0 ? 1 : 0);
    EXPECT_EQ(unknown.masters[0], &masters[c.winner]) << c.b << " " << c.c;
  }
}

TEST(RedoxSwitch, CoupleOfTwoValenceStatesExpressesTheElectron) {
  test::ModelEngine m;
  m.read("SOLUTION 1\n  -redox Fe(2)/Fe(3)\n  Fe(2) 1\n  Fe(3) 0.1\nEND\n");
  m.use_solution(m.e.entities.solutions.at(1));
  ASSERT_EQ(m.prepare(RS_INITIAL_SOLUTION), 1) << m.hub.output();
  // e- = Fe+2 - Fe+3: Fe+2 = Fe+3 + e-, log K -13.03.
  const reaction_record& couple = m.e.model.redox_couples.at("Fe(2)/Fe(3)");
  EXPECT_EQ(couple.tokens[0].species, m.e.tables.electron_species);
  EXPECT_EQ(couple.tokens[0].coef, -1.0);
  EXPECT_EQ(coef_of(couple, "Fe+2"), 1.0);
  EXPECT_EQ(coef_of(couple, "Fe+3"), -1.0);
  EXPECT_NEAR(couple.log_k_terms[LOGK_25], -13.03, 1e-12);
  EXPECT_EQ(m.e.values_of(m.e.find_master_sorted("Fe(3)")).redox_couple, m.e.string_intern("Fe(2)/Fe(3)"));
}

TEST(RedoxSwitch, CoupleWithoutDataFallsBackToPe) {
  test::ModelEngine m;
  m.read("SOLUTION 1\n  -redox Fe(2)/Fe(3)\n  Fe(2) 1\nEND\n");
  m.use_solution(m.e.entities.solutions.at(1));
  ASSERT_EQ(m.prepare(RS_INITIAL_SOLUTION), 1) << m.hub.output();
  EXPECT_TRUE(contains(m.hub.output(),
                       "WARNING: Analytical data missing for redox couple, Fe(2)/Fe(3)\n\t Using pe "
                       "instead."))
      << m.hub.output();
  const reaction_record& couple = m.e.model.redox_couples.at("Fe(2)/Fe(3)");
  EXPECT_EQ(couple.term_count(), 2u);
  EXPECT_EQ(couple.tokens[1].species, m.e.tables.electron_species);
}

TEST(RedoxSwitch, ACoupleOfTheWatersOwnOxygenFallsBackToPeAndTheRunGoesOn) {
  // O(0) follows water through the couple itself, so the couple cannot be
  // written in the model's species: the warnings say that pe is used, and
  // the solution is calculated with the default pe.
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0);
  instance.EnableErrorString(true);
  ASSERT_EQ(instance.RunString("SOLUTION 1\n -redox O(0)/O(-2)\n pH 7\n Na 1\n Cl 1\nEND\n"), 0)
      << instance.GetErrorString();
  EXPECT_TRUE(contains(instance.GetWarningString(), "Using pe instead of O(-2)/O(0)."))
      << instance.GetWarningString();
  EXPECT_EQ(instance.GetErrorString(), "");
  const cxxSolution& solution = instance.engine().entities.solutions.at(1);
  EXPECT_EQ(solution.pe, 4.0);
  EXPECT_NEAR(solution.totals.entries().at("Na"), 1e-3, 1e-15);
}

TEST(RedoxSwitch, ReductionThatNeverEndsIsReportedOnce) {
  for (int report : {1, 0}) {
    test::ModelEngine m;
    Kestrim& e = m.e;
    // Two valence states, each written in terms of the other.
    std::deque<species_record> species(3);
    for (species_record& s : species) e.number_species(s);
    test::EngineMasters masters(e, 2);
    for (int i = 0; i < 3; ++i) species[i].name = i == 0 ? "X" : i == 1 ? "Y" : "Z";
    for (int i = 0; i < 2; ++i) {
      masters[i].species = &species[i + 1];
      e.values_of(masters[i]).model_state = 2;
      e.values_of(masters[i]).redox_couple = "pe";
      species[i + 1].secondary_master = &masters[i];
      e.values_of(masters[i]).model_reaction.tokens = {
          {&species[i + 1], -1.0, nullptr}, {&species[2 - i], 1.0, nullptr}, {}};
    }
    e.work.scratch_reaction.count = 0;
    reaction_record start;
    start.tokens = {{&species[0], -1.0, nullptr}, {&species[1], 1.0, nullptr}, {}};
    e.scratch_rxn_add(start, 1.0, 0);
    const int errors = e.read.input_error_count;
    EXPECT_EQ(e.reduce_to_model_species(report), 0);
    // Only a failure reported as an error stops the run; a warning leaves
    // the caller to go on.
    EXPECT_EQ(e.read.input_error_count, errors + (report != 0 ? 1 : 0));
    const std::string message =
        "Could not reduce equation to primary and secondary species that are in the model.  "
        "Species: X.";
    const std::string output = m.hub.output();
    EXPECT_TRUE(contains(output, (report != 0 ? "ERROR: " : "WARNING: ") + message)) << output;
    EXPECT_EQ(output.find(message), output.rfind(message));
  }
}

}  // namespace
}  // namespace kestrim
