/*
 * Checks how numbered entities are duplicated and blended in the maps that hold them. The copy
 * functions are first called directly on local maps. Later tests feed keyword text to an engine,
 * fill in the source entities by hand, and then run the step that carries out the stored requests.
 * The order matters: reading only records a request, and the sources need to exist when it is
 * applied. The last test covers resetting a solution's input record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;
using test::ReadScript;

cxxReaction reaction_numbered(int n, int end, double step) {
  cxxReaction reaction;
  reaction.n_user = n;
  reaction.n_user_end = end;
  reaction.description = "source";
  reaction.reactant_list["HCl"] = 1.0;
  reaction.steps = {step};
  return reaction;
}

// A std::map iterates in ascending key order, so the result compares directly with a sorted list,
// whatever the insertion order.
std::vector<int> numbers_of(const auto& map) {
  std::vector<int> numbers;
  for (const auto& entry : map) numbers.push_back(entry.first);
  return numbers;
}

TEST(EntityCopies, RangeCopies) {
  std::map<int, cxxReaction> reactions;
  reactions[3] = reaction_numbered(3, 5, 0.5);
  reactions[5] = reaction_numbered(5, 5, 9.0);  // overwritten by the copy
  // Writes 4 and 5 from entity 3. The old 5 had a step of 9.0, so finding 0.5 there shows it was
  // replaced, not kept.
  Kestrim::copy_entity_to_range(reactions, 3, 5);
  EXPECT_EQ(numbers_of(reactions), (std::vector<int>{3, 4, 5}));
  for (int n : {4, 5}) {
    EXPECT_EQ(reactions.at(n).n_user, n);
    EXPECT_EQ(reactions.at(n).n_user_end, n);
    EXPECT_EQ(reactions.at(n).steps, std::vector<double>{0.5});
    EXPECT_EQ(reactions.at(n).description, "source");
  }
  EXPECT_EQ(reactions.at(3).n_user_end, 5);  // the source keeps its range

  for (auto [n, m] : {std::pair{5, 5}, {5, 3}, {7, 9}}) {  // n >= m, or no entity n
    std::map<int, cxxReaction> unchanged;
    unchanged[5] = reaction_numbered(5, 5, 1.0);
    Kestrim::copy_entity_to_range(unchanged, n, m);
    EXPECT_EQ(numbers_of(unchanged), std::vector<int>{5}) << n << "-" << m;
  }

  std::map<int, cxxSolution> solutions;
  // Only the map key identifies this source, as its own n_user is never set here.
  solutions[1].tc = 40.0;
  Kestrim::copy_solution_range(solutions, 1, 2);
  EXPECT_EQ(solutions.at(2).tc, 40.0);
  std::map<int, cxxMix> mixes;
  // With no mix 1 yet, the result is null. Once the source exists, the same call returns a pointer
  // to the new element inside the map.
  EXPECT_EQ(Kestrim::copy_mix_to(mixes, 1, 2), nullptr);
  mixes[1].fractions = {{1, 0.5}};
  cxxMix* copy = Kestrim::copy_mix_to(mixes, 1, 2);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy, &mixes.at(2));
  EXPECT_EQ(copy->n_user_end, 2);
  EXPECT_EQ(copy->fractions, mixes.at(1).fractions);
}

TEST(EntityCopies, CopyRequestsOfASimulation) {
  EngineWithHub e;
  // Solution 8 never exists and 6-5 runs backwards, so neither request may create an entry or
  // count as an input error.
  e.feed("COPY solution 1 1-3\nCOPY solution 8 9\nCOPY solution 1 6-5\nCOPY cell 2 7\nEND\n");
  e.engine.dispatch_keywords();
  ASSERT_EQ(e.engine.read.input_error_count, 0);
  // The two temperatures differ so that the order of requests shows: solution 7 would get 20 if
  // the cell were copied before solution 2 is overwritten.
  e.engine.entities.solutions[1].tc = 10.0;
  e.engine.entities.solutions[2].tc = 20.0;
  e.engine.entities.reactions[2] = reaction_numbered(2, 2, 0.1);
  e.engine.changed.changed_copy = 1;

  EXPECT_EQ(e.engine.copy_keyword_entities(), 1);
  const auto& solutions = e.engine.entities.solutions;
  EXPECT_EQ(numbers_of(solutions), (std::vector<int>{1, 2, 3, 7}));
  EXPECT_EQ(solutions.at(1).tc, 10.0);  // the source itself is left alone
  EXPECT_EQ(solutions.at(2).tc, 10.0);
  EXPECT_EQ(solutions.at(3).n_user, 3);
  // Requests run in the order read: the cell request copies solution 2 as
  // the first request left it.
  EXPECT_EQ(solutions.at(7).tc, 10.0);
  // A cell copy takes the entities of other kinds numbered 2 as well, here the reaction.
  EXPECT_EQ(numbers_of(e.engine.entities.reactions), (std::vector<int>{2, 7}));
  EXPECT_EQ(e.engine.entities.reactions.at(7).n_user_end, 7);
  EXPECT_TRUE(e.engine.entities.mixes.empty());  // a missing source is skipped
  // The requests are used up by the call, so none is left over for a later one.
  for (const range_list& list : e.engine.read.copy_lists) EXPECT_TRUE(list.sources.empty());
  EXPECT_EQ(e.engine.changed.changed_copy, 0);
  EXPECT_EQ(e.output().find("ERROR"), std::string::npos);
}

TEST(EntityCopies, EntityMixesAreBuiltAtTheEnd) {
  ReadScript r(
      "SOLUTION_MIX 10-12 half and half\n  1 0.5\n  2 0.5\n"
      "EQUILIBRIUM_PHASES_MIX 5\n  1 0.5\n  2 0.25\nEND\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  Kestrim& engine = r.engine;
  cxxSolution& one = engine.entities.solutions[1];
  one.n_user = 1;
  // Unequal water masses tell a water-weighted temperature from a plain average, which would give
  // 20 instead of 25.
  one.mass_water = 1.0;
  one.tc = 10.0;
  one.totals["Ca"] = 2.0;
  cxxSolution& two = engine.entities.solutions[2];
  two.n_user = 2;
  two.mass_water = 3.0;
  two.tc = 30.0;
  two.totals["Na"] = 4.0;
  cxxPPassemblage& rock = engine.entities.pp_assemblages[1];
  rock.pp_assemblage_comps["Calcite"].name = "Calcite";
  rock.pp_assemblage_comps["Calcite"].moles = 10.0;
  cxxPPassemblage& vein = engine.entities.pp_assemblages[2];
  vein.pp_assemblage_comps["Calcite"].name = "Calcite";
  vein.pp_assemblage_comps["Calcite"].moles = 4.0;
  vein.pp_assemblage_comps["Dolomite"].name = "Dolomite";
  vein.pp_assemblage_comps["Dolomite"].moles = 2.0;

  engine.apply_entity_mixes();
  // Half of each: water 0.5 + 1.5 kg, Ca 1 mol, Na 2 mol, and the
  // temperature averaged by water mass, (0.5 * 10 + 1.5 * 30) / 2 = 25 C.
  EXPECT_EQ(numbers_of(engine.entities.solutions), (std::vector<int>{1, 2, 10, 11, 12}));
  for (int n : {10, 11, 12}) {
    const cxxSolution& mixed = engine.entities.solutions.at(n);
    EXPECT_EQ(mixed.n_user, n);
    EXPECT_DOUBLE_EQ(mixed.mass_water, 2.0);
    EXPECT_DOUBLE_EQ(mixed.tc, 25.0);
    EXPECT_DOUBLE_EQ(mixed.element_total("Ca"), 1.0);
    EXPECT_DOUBLE_EQ(mixed.element_total("Na"), 2.0);
  }
  // Calcite 0.5 * 10 + 0.25 * 4 = 6 mol, dolomite 0.25 * 2 = 0.5 mol.
  const cxxPPassemblage& mixed = engine.entities.pp_assemblages.at(5);
  // The fractions 0.5 and 0.25 are applied as given, not scaled to sum to 1; scaling would give 6
  // / 0.75 = 8 mol.
  EXPECT_DOUBLE_EQ(mixed.pp_assemblage_comps.at("Calcite").moles, 6.0);
  EXPECT_DOUBLE_EQ(mixed.pp_assemblage_comps.at("Dolomite").moles, 0.5);
  for (const auto& pending : engine.read.entity_mixes) EXPECT_TRUE(pending.empty());
}

TEST(EntityCopies, AFreshInputRecord) {
  EngineWithHub e;
  cxxSolution solution;
  // Start from a record with non-default units and one component, so that anything surviving the
  // reset would show.
  solution.initial_data = std::make_unique<cxxISolution>();
  solution.initial_data->units = "mg/l";
  solution.initial_data->comps["Ca"].concentration = 1.0;
  e.engine.reset_initial_data(solution);
  ASSERT_TRUE(solution.initial_data);
  EXPECT_EQ(solution.initial_data->units, "mMol/kgw");
  EXPECT_STREQ(solution.initial_data->default_redox, "pe");
  EXPECT_TRUE(solution.initial_data->comps.empty());
}

}  // namespace
}  // namespace kestrim
