/*
 * Exercises finish_solutions, which gives waiting unnumbered solutions their numbers and checks
 * the elements of newly read ones against the master table. The numbering test fills the entity
 * maps by hand, while the element test reads its input through dispatch_keywords. Both rely on
 * read.defined_numbers: numbering adds to it, and the element check covers just the numbers it
 * holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;

cxxSolution unnumbered(double tc) {
  cxxSolution solution;
  solution.n_user = solution.n_user_end = -1;
  solution.tc = tc;
  return solution;
}

TEST(SolutionTidy, NumbersTheWaitingSolutions) {
  struct Case {
    int save_last;  // 0: no SAVE request
    int first_number;
  };
  // The first number lies above the highest one taken by a range end or a SAVE request. Solution 2
  // ends at 3, so without SAVE numbering starts at 4; a SAVE up to 10 gives 11; a SAVE up to 2 is
  // below 3 and leaves 4.
  for (const Case& c : {Case{0, 4}, Case{10, 11}, Case{2, 4}}) {
    EngineWithHub e;
    for (int n : {1, 2}) e.engine.entities.solutions[n].n_user = n;
    e.engine.entities.solutions[2].n_user_end = 3;
    if (c.save_last != 0) e.engine.read.save[SAVE_SOLUTION] = {1, c.save_last, c.save_last};
    e.engine.entities.unnumbered_solutions = {unnumbered(5.0), unnumbered(6.0)};
    e.engine.use.solution.in_use = true;
    // A use number of -1 stands for a solution still without a number, so it must become the
    // number given to the first waiting one.
    e.engine.use.solution.n_user = -1;

    EXPECT_EQ(e.engine.finish_solutions(), 1);
    const int n = c.first_number;
    EXPECT_TRUE(e.engine.entities.unnumbered_solutions.empty());
    ASSERT_EQ(e.engine.entities.solutions.count(n + 1), 1u) << c.save_last;
    EXPECT_EQ(e.engine.entities.solutions.at(n).tc, 5.0) << c.save_last;
    EXPECT_EQ(e.engine.entities.solutions.at(n + 1).tc, 6.0) << c.save_last;
    EXPECT_EQ(e.engine.entities.solutions.at(n + 1).n_user, n + 1);
    EXPECT_EQ(e.engine.entities.solutions.at(n + 1).n_user_end, n + 1);
    EXPECT_EQ(e.engine.use.solution.n_user, n) << c.save_last;
    EXPECT_EQ(e.engine.read.defined_numbers[EK_SOLUTION], (std::set<int>{n, n + 1}));
  }
  // A use number already chosen stays at 2, although the only solution is numbered 1 from an empty
  // map.
  EngineWithHub chosen;
  chosen.engine.use.solution.n_user = 2;
  chosen.engine.entities.unnumbered_solutions = {unnumbered(5.0)};
  chosen.engine.finish_solutions();
  EXPECT_EQ(chosen.engine.use.solution.n_user, 2);
  EXPECT_EQ(chosen.engine.entities.solutions.count(1), 1u);
}

TEST(SolutionTidy, ElementsUnknownToTheDatabaseAreSetToZero) {
  EngineWithHub e;
  for (const char* name : {"Ca", "Na"}) {
    master_record* master = e.engine.new_master();
    master->element = e.engine.find_or_add_element(name);
    e.engine.tables.master_table.emplace_back(master);
  }
  e.feed("SOLUTION 1\n  pH 7 charge\n  pe 4 O2(g) -0.7\n  Ca 1\n  Xx 2\n  Na 3 mg/kgw\n"
         "SOLUTION 2\n  Xx 5\nEND\n");
  e.engine.dispatch_keywords();
  ASSERT_EQ(e.engine.read.input_error_count, 0) << e.output();
  e.engine.read.defined_numbers[EK_SOLUTION].erase(2);  // only solution 1 is checked
  // A nonzero amount is planted so that the 0.0 expected below proves a reset.
  e.engine.entities.solutions.at(1).initial_data->comps.at("H(1)").amount = 9.0;

  EXPECT_EQ(e.engine.finish_solutions(), 1);
  const auto& comps = e.engine.entities.solutions.at(1).initial_data->comps;
  EXPECT_EQ(comps.at("Ca").concentration, 1.0);
  EXPECT_EQ(comps.at("Na").concentration, 3.0);
  EXPECT_EQ(comps.at("Xx").concentration, 0.0);
  EXPECT_EQ(comps.at("H(1)").amount, 0.0);
  EXPECT_EQ(comps.at("E").amount, 0.0);
  EXPECT_NE(e.output().find("WARNING: Could not find element in database, Xx.\n\tConcentration "
                            "is set to zero."),
            std::string::npos);
  EXPECT_EQ(e.engine.read.warning_count, 1);
  EXPECT_EQ(e.engine.read.input_error_count, 0);  // a warning only
  // Solution 2 keeps its unknown element at 5.0 because its number was erased above, which is also
  // why one warning is counted and not two.
  EXPECT_EQ(e.engine.entities.solutions.at(2).initial_data->comps.at("Xx").concentration, 5.0);
}

}  // namespace
}  // namespace kestrim
