// Models of a natural water over the project's database kestrim.dat, with
// several elements in more than one valence state: whatever the database
// holds, a prepared model keeps the rules the solver relies on.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/setup/mini_database.h"
#include "engine/setup/tidied_database.h"

namespace kestrim {
namespace {

using test::contains;

class KestrimModel : public test::TidiedDatabase {
 protected:
  void SetUp() override {
    load(test::kestrim_database_path());
    hub.feed(R"(
SOLUTION 1
    pH  7.6
    pe  4
    Ca  1.2
    Mg  0.5
    Na  2.1
    K   0.1
    Cl  2.0
    S   1.0
    Alkalinity 3.0
    N   0.2
    Fe  0.01
    Mn  0.001
    Si  0.2
    Al  0.001
    Sr  0.01
    Ba  0.001
    F   0.05
    B   0.01
END
)");
    e.dispatch_keywords();
    ASSERT_NO_THROW(e.tidy_after_read()) << hub.output();
    use(e.entities.solutions.at(1));
  }

  void use(cxxSolution& solution) {
    e.use.solution.in_use = true;
    e.use.solution.n_user = solution.n_user;
    e.use.solution.entity = &solution;
  }

  // Checks the rules of a prepared model.
  void expect_sound_model() {
    const long long n = e.model.unknown_count;
    std::set<const double*> residuals;
    for (long long i = 0; i < n; ++i) {
      const unknown_record& unknown = *e.model.unknown_list[static_cast<std::size_t>(i)];
      EXPECT_EQ(unknown.row, i);
      residuals.insert(&unknown.residual_sum);
      if (unknown.kind != UT_MASS_BALANCE) continue;
      // The first master is the basis; the others follow it.
      ASSERT_FALSE(unknown.masters.empty()) << unknown.label;
      for (std::size_t j = 0; j < unknown.masters.size(); ++j) {
        EXPECT_EQ(e.values_of(unknown.masters[j]).model_state, j == 0 ? 1 : 2) << unknown.label;
        EXPECT_EQ(e.values_of(unknown.masters[j]).unknown, &unknown) << unknown.label;
      }
    }
    // Every reaction of the model is written in basis species only.
    for (const species_record* species : e.model.model_species) {
      const reaction_record& reaction = e.values_of(species).model_reaction;
      for (std::size_t t = 1; t < reaction.term_count(); ++t) {
        const master_record* master = e.term_master(reaction.tokens[t].species);
        ASSERT_NE(master, nullptr) << species->name;
        EXPECT_EQ(e.values_of(master).model_state, 1)
            << species->name << " holds " << reaction.tokens[t].species->name;
      }
    }
    // Sums go to residuals of unknowns; Jacobian terms stay inside the
    // matrix, never in the residual column.
    for (const summation_pair& term : e.model.balance_pairs)
      EXPECT_EQ(residuals.count(term.target), 1u);
    for (const summation_triple& term : e.model.balance_triples)
      EXPECT_EQ(residuals.count(term.target), 1u);
    auto inside = [&](const double* element) {
      const long long index = element - e.model.jacobian_array.data();
      return index >= 0 && index < n * (n + 1) && index % (n + 1) < n;
    };
    for (const summation_pair& term : e.model.jacobian_pairs) EXPECT_TRUE(inside(term.target));
    for (const summation_triple& term : e.model.jacobian_triples) EXPECT_TRUE(inside(term.target));
    for (const jacobian_constant& term : e.model.jacobian_constants) EXPECT_TRUE(inside(term.target));
  }
};

TEST_F(KestrimModel, InitialSolutionWithValenceStates) {
  e.run.run_state = RS_INITIAL_SOLUTION;
  ASSERT_EQ(e.prepare_model(), 1) << hub.output();
  EXPECT_EQ(e.get_input_error_count(), 0) << hub.output();
  expect_sound_model();
  // Sulfide, nitrite, ammonium, ferric iron and Mn+3 follow their basis.
  for (const char* state : {"S(-2)", "N(3)", "N(0)", "N(-3)", "Fe(3)", "Mn(3)"})
    EXPECT_EQ(e.values_of(e.find_master_sorted(state)).model_state, 2) << state;
  // Carbon comes with the alkalinity; methane stays out.
  EXPECT_EQ(e.values_of(e.find_master_sorted("C(4)")).unknown, e.model.key_alkalinity);
  EXPECT_EQ(e.values_of(e.find_master_sorted("C(-4)")).model_state, 0);
}

TEST_F(KestrimModel, ReactionStepOfTheSameWater) {
  e.run.run_state = RS_INITIAL_SOLUTION;
  ASSERT_EQ(e.prepare_model(), 1) << hub.output();
  // The water of a reaction step: the converted totals, no input any more.
  cxxSolution& water = e.entities.solutions[2];
  water = e.entities.solutions.at(1);
  water.n_user = water.n_user_end = 2;
  water.initial_data.reset();
  water.new_def = false;
  // After the initial calculation carbon is a total of its own.
  water.totals.erase("Alkalinity");
  water.totals["C"] = 3e-3;
  water.total_o = 55.5;
  water.total_h = 111.0;
  for (auto& master : e.tables.master_table) e.values_of(*master).total = 0.0;
  for (const auto& [name, moles] : water.totals)
    if (const master_record* master = e.find_primary_master(name.c_str()))
      e.values_of(master).total += moles;
  use(water);
  e.run.run_state = RS_REACTION;
  int prepared = 0;
  ASSERT_NO_THROW(prepared = e.prepare_model()) << hub.output();
  ASSERT_EQ(prepared, 1) << hub.output();
  EXPECT_EQ(e.get_input_error_count(), 0) << hub.output();
  expect_sound_model();
  EXPECT_NE(e.model.key_oxygen, nullptr);
  // The same water again reuses the model.
  ASSERT_EQ(e.prepare_model(), 1);
  EXPECT_EQ(e.model.same_model, 1);
  expect_sound_model();
}

}  // namespace
}  // namespace kestrim
