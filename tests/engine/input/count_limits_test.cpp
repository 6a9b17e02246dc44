// Every count and number range of the engine's input keeps to one rule, at
// most 1,000,000 numbers (a count of increments and a repeat at least 1),
// and breaks it with one message that names where it was read and the word
// as written; numbers beyond int are refused the same way instead of
// wrapping. What such a line would have set is left as it was.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::ReadScript;

std::string rule_message(const std::string& where, const std::string& word, int least) {
  return where + ": \"" + word + "\" is out of bounds; a count or a range of numbers stands for " +
         std::to_string(least) + " to 1000000 numbers, each from -2147483648 to 2147483647.";
}

const char* const kinetics_head = "KINETICS 1\n  Calcite\n";

TEST(CountLimits, EveryReaderRefusesWithTheOneMessage) {
  struct Case {
    std::string script;
    const char* where;
    const char* word;
    int least;
  };
  const Case cases[] = {
      {"REACTION 1\n  NaCl\n  1 in 2147483647 steps\n", "REACTION steps in", "2147483647", 1},
      {"REACTION 1\n  NaCl\n  1 in 2147483648\n", "REACTION steps in", "2147483648", 1},
      {"REACTION 1\n  NaCl\n  1 in -3\n", "REACTION steps in", "-3", 1},
      {"REACTION 1\n  NaCl\n  1000001*0.1\n", "REACTION steps", "1000001*0.1", 1},
      {"REACTION 1\n  NaCl\n  -1*0.1\n", "REACTION steps", "-1*0.1", 1},
      {"REACTION 1\n  NaCl\n  0*0.1\n", "REACTION steps", "0*0.1", 1},
      {std::string(kinetics_head) + "  -steps 100 in -3\n", "KINETICS -steps in", "-3", 1},
      {std::string(kinetics_head) + "  -steps 100 in -2147483648\n", "KINETICS -steps in",
       "-2147483648", 1},
      {std::string(kinetics_head) + "  -steps 100 in 0\n", "KINETICS -steps in", "0", 1},
      {std::string(kinetics_head) + "  -steps 9999999999*1\n", "KINETICS -steps", "9999999999*1",
       1},
      {std::string(kinetics_head) + "  -steps 0*5\n", "KINETICS -steps", "0*5", 1},
      {"TRANSPORT\n  -lengths 0*5\n", "TRANSPORT", "0*5", 1},
      {"REACTION_TEMPERATURE 1\n  10 20 in 1000001\n", "Equal increments of temperatures",
       "1000001", 1},
      {"REACTION_PRESSURE 1\n  1 2 in 2000000000\n", "Equal increments of pressures",
       "2000000000", 1},
      {"RUN_CELLS\n  -cells 1-2147483647\n", "RUN_CELLS -cells", "1-2147483647", 1},
      {"RUN_CELLS\n  -cells 2147483648-2\n", "RUN_CELLS -cells", "2147483648-2", 1},
      {"DUMP\n  -cells 1-2147483647\n", "DUMP -cells", "1-2147483647", 1},
      {"DUMP\n  -solution 5 1000001-1\n", "DUMP -solution", "1000001-1", 1},
      {"DELETE\n  -cells 1-2147483647\n", "DELETE -cells", "1-2147483647", 1},
      {"DELETE\n  -solution -2147483649\n", "DELETE -solution", "-2147483649", 1},
      {"COPY solution 1 2-1000002\n", "COPY", "2-1000002", 1},
      {"SAVE solution 1-1000001\n", "SAVE", "1-1000001", 1},
      {"SOLUTION 1-1000001\n", "Number range of SOLUTION", "1-1000001", 1},
      {"TRANSPORT\n  -print_cells 1-2000000\n", "TRANSPORT number list", "1-2000000", 1},
      {"TRANSPORT\n  -shifts 2147483647\n", "TRANSPORT -shifts", "2147483647", 0},
      {"TRANSPORT\n  -stagnant 2000000\n", "TRANSPORT -stagnant", "2000000", 0},
      {"ADVECTION\n  -shifts -1\n", "ADVECTION -shifts", "-1", 0},
      {"ADVECTION\n  -cells 2147483648\n", "ADVECTION -cells", "2147483648", 0},
      {"REACTION_RAW 1\n  -steps\n    1\n  -count_steps 2000000\n  -equal_increments 1\n",
       "-count_steps", "2000000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ReadScript r(c.script + "END\n");
    // Counted as an input error (by the engine or by its parser), which
    // ends the run before anything is calculated.
    EXPECT_GT(r.engine.get_input_error_count(), 0) << r.output();
    EXPECT_TRUE(r.has_error(rule_message(c.where, c.word, c.least))) << r.output();
    const Kestrim& e = r.engine;
    // Nothing of what the word stood for is kept.
    if (e.entities.reactions.count(1) != 0) {
      EXPECT_FALSE(e.entities.reactions.at(1).equal_increments);
      EXPECT_EQ(e.entities.reactions.at(1).steps, std::vector<double>{1.0});
    }
    if (e.entities.kinetics.count(1) != 0) {
      EXPECT_FALSE(e.entities.kinetics.at(1).equal_increments);
      EXPECT_EQ(e.entities.kinetics.at(1).steps, std::vector<double>{1.0});
    }
    EXPECT_TRUE(e.entities.temperatures.empty());
    EXPECT_TRUE(e.entities.pressures.empty());
    EXPECT_TRUE(e.run_cells_settings.cells.numbers.empty());
    for (const NumberSelection* item :
         const_cast<StorageBinList&>(e.delete_list).entity_selections()) {
      EXPECT_FALSE(item->given);  // given without numbers would delete all
      EXPECT_TRUE(item->numbers.empty());
    }
    for (const NumberSelection* item :
         const_cast<StorageBinList&>(e.dump_settings.list).entity_selections())
      EXPECT_LE(item->numbers.size(), 1u);
    for (const range_list& list : e.read.copy_lists) EXPECT_TRUE(list.sources.empty());
    EXPECT_EQ(e.read.save[SAVE_SOLUTION].flag, 0);
    EXPECT_LE(e.entities.solutions.size(), 1u);
  }
}

// The bounds themselves are allowed: 1,000,000 numbers in a count, a repeat
// and a range, and ranges over the whole of int that stand for few numbers.
TEST(CountLimits, TheBoundsAreAllowed) {
  ReadScript reaction("REACTION 1\n  NaCl\n  1000000*0.1\nEND\n");
  EXPECT_EQ(reaction.errors(), 0) << reaction.output();
  ReadScript increments("REACTION 2\n  NaCl\n  1 in 1000000 steps\nEND\n");
  EXPECT_EQ(increments.engine.entities.reactions.at(2).count_steps, 1000000);
  EXPECT_TRUE(increments.engine.entities.reactions.at(2).equal_increments);
  EXPECT_EQ(reaction.engine.entities.reactions.at(1).steps.size(), 1000000u);

  ReadScript kinetics(std::string(kinetics_head) + "  -steps 100 in 1000000\nEND\n");
  EXPECT_EQ(kinetics.errors(), 0) << kinetics.output();
  EXPECT_EQ(kinetics.engine.entities.kinetics.at(1).count, 1000000);

  ReadScript top("RUN_CELLS\n  -cells 2147483646-2147483647 -2147483648--2147483647\nEND\n");
  EXPECT_EQ(top.errors(), 0) << top.output();
  EXPECT_EQ(top.engine.run_cells_settings.cells.numbers,
            (std::set<int>{-2147483647 - 1, -2147483647, 2147483646, 2147483647}));

  ReadScript longest("RUN_CELLS\n  -cells 1-1000000\nEND\n");
  EXPECT_EQ(longest.errors(), 0);
  EXPECT_EQ(longest.engine.run_cells_settings.cells.numbers.size(), 1000000u);
}

}  // namespace
}  // namespace kestrim
