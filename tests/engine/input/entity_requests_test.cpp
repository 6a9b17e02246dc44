/*
 * Checks how the lines that select, save, copy and delete numbered entities become requests kept
 * in the engine, and how such requests are carried out. ReadScript reads a script in its
 * constructor, after which the tests inspect the selections in use, the save table, the copy lists
 * held per entity kind, and the messages. A refused SAVE or COPY line must leave no request behind
 * while the read goes on to END. The delete tests set requests by hand and apply them, since
 * applying is a step separate from reading, and a request must take effect once at most.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/keywords.h"
#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;
using test::ReadScript;

// A missing number becomes 1 with a warning, 0 is an accepted number, and "none" switches the item
// off and stores -2 as its number.
TEST(UseReader, Selections) {
  {
    ReadScript r("USE solution 2\nUSE mix none\nUSE equilibrium_phases\nUSE reaction_pressure 7\n"
                 "USE gas_phase 0\nEND\n");
    EXPECT_EQ(r.errors(), 0) << r.output();
    EXPECT_TRUE(r.engine.use.solution.in_use);
    EXPECT_EQ(r.engine.use.solution.n_user, 2);
    EXPECT_FALSE(r.engine.use.mix.in_use);
    EXPECT_EQ(r.engine.use.mix.n_user, -2);
    EXPECT_TRUE(r.engine.use.pp_assemblage.in_use);
    EXPECT_EQ(r.engine.use.pp_assemblage.n_user, 1);
    EXPECT_TRUE(r.has_warning("No number given, 1 assumed."));
    EXPECT_EQ(r.engine.use.pressure.n_user, 7);
    EXPECT_TRUE(r.engine.use.gas_phase.in_use);
    EXPECT_EQ(r.engine.read.keyword_counts[KEY_END], 1);  // END reached the dispatcher
  }
  {  // a range: its first number, with three warnings
    ReadScript r("USE solution 1-3\nEND\n");
    EXPECT_EQ(r.errors(), 0);
    EXPECT_EQ(r.engine.use.solution.n_user, 1);
    EXPECT_TRUE(r.engine.use.solution.in_use);
    EXPECT_TRUE(r.has_warning("USE does not accept a range of numbers, 1-3."));
    EXPECT_TRUE(r.has_warning("Only solution 1 will be used in the batch-reaction calculation."));
    EXPECT_TRUE(r.has_warning("NOTE--USE is not needed for ADVECTION and TRANSPORT calculations."));
  }
  {
    // The leading minus draws the range warning as well as the error, and the selection stays off.
    ReadScript r("USE solution -1\nEND\n");
    EXPECT_TRUE(r.has_error("Number must be a positive integer."));
    EXPECT_TRUE(r.has_warning("USE does not accept a range of numbers, -1."));
    EXPECT_FALSE(r.engine.use.solution.in_use);
  }
  for (const char* line : {"USE cells 1", "USE solution_mix 1", "USE"}) {
    ReadScript r(std::string(line) + "\nEND\n");
    EXPECT_TRUE(r.has_error("Unknown item in USE keyword")) << line;
    EXPECT_GT(r.errors(), 0) << line;
    // A refused item does not end the read: END is still reached and counted.
    EXPECT_EQ(r.engine.read.keyword_counts[KEY_END], 1) << line;
  }
}

// A number chosen by USE stands against a block defined after it, so mix 9 stays although MIX 1
// follows. "none" is no such choice: the later MIX 1 is put in use under its own number.
TEST(UseReader, BlocksDoNotOverrideAnEarlierChoice) {
  ReadScript chosen("USE mix 9\nMIX 1\n  1 1\nEND\n");
  EXPECT_EQ(chosen.engine.use.mix.n_user, 9);
  ReadScript none("USE mix none\nMIX 1\n  1 1\nEND\n");
  EXPECT_TRUE(none.engine.use.mix.in_use);
  EXPECT_EQ(none.engine.use.mix.n_user, 1);
}

// A request is stored as a first and a last number. A single number fills both, so "5" becomes 5
// to 5, and a missing number becomes 1.
TEST(SaveReader, Requests) {
  ReadScript r("SAVE solution 5-7\nSAVE equilibrium_phases 5\nSAVE exchange\nEND\n");
  EXPECT_EQ(r.errors(), 0) << r.output();
  const save_request& solution = r.engine.read.save[SAVE_SOLUTION];
  EXPECT_EQ(solution.flag, 1);
  EXPECT_EQ(solution.n_user, 5);
  EXPECT_EQ(solution.n_user_end, 7);
  EXPECT_EQ(r.engine.read.save[SAVE_PP_ASSEMBLAGE].n_user_end, 5);
  EXPECT_EQ(r.engine.read.save[SAVE_EXCHANGE].n_user, 1);
  EXPECT_TRUE(r.has_warning("No number given, 1 assumed."));

  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c :
       {Case{"SAVE kinetics 1",
             "Expecting keyword solution, equilibrium_phases, exchange, surface, gas_phase, or "
             "solid_solutions."},
        Case{"SAVE solution 1-5000000", "SAVE: \"1-5000000\" is out of bounds"},
        Case{"SAVE solution 1-2147483648", "SAVE: \"1-2147483648\" is out of bounds"},
        Case{"SAVE solution -2", "Number must be a positive integer."}}) {
    // Neither range is cut down to what would fit: 1-5000000 stands for too many numbers and
    // 2147483648 is one more than int holds, so both lines are refused whole and the flag stays 0.
    ReadScript bad(std::string(c.line) + "\nEND\n");
    EXPECT_TRUE(bad.faulted_with(c.message)) << c.line;
    EXPECT_EQ(bad.engine.read.save[SAVE_SOLUTION].flag, 0) << c.line;
  }
}

// A copy request is spread over three parallel vectors under one index: source, first target, last
// target. The use of at() turns a missing entry into an exception instead of a read past the end.
std::vector<int> request_of(const range_list& list, std::size_t i) {
  return {list.sources.at(i), list.starts.at(i), list.ends.at(i)};
}

TEST(CopyReader, Requests) {
  ReadScript r("COPY solution 1 2-10\nCOPY cell 1 5\nCOPY reaction_temperature 2 3\nEND\n");
  // Ends the test here on an error, because the entries looked up below might then not exist.
  ASSERT_EQ(r.errors(), 0) << r.output();
  const auto& lists = r.engine.read.copy_lists;
  EXPECT_EQ(lists[EK_SOLUTION].sources.size(), 2u);
  EXPECT_EQ(request_of(lists[EK_SOLUTION], 0), (std::vector<int>{1, 2, 10}));
  // "COPY cell" adds its request to the list of each entity kind. The solution list already holds
  // the line before it, so there the request has index 1 and elsewhere 0. The single target 5 is
  // stored as the range 5 to 5.
  for (int kind = 0; kind < EK_COUNT; ++kind)
    EXPECT_EQ(request_of(lists[kind], kind == EK_SOLUTION ? 1 : 0), (std::vector<int>{1, 5, 5}))
        << kind;
  EXPECT_EQ(request_of(lists[EK_TEMPERATURE], 1), (std::vector<int>{2, 3, 3}));

  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c : {
           Case{"COPY foo 1 2", "Unknown input in COPY data block."},
           Case{"COPY solution", "COPY: no source number follows \"solution\"."},
           Case{"COPY solution x 2", "COPY: \"x\" is no source number; a source is a whole "
                                     "number."},
           Case{"COPY solution 1 x", "COPY: \"x\" is neither a number nor a range of numbers n-m."},
           Case{"COPY solution 1 abc-3", "COPY: \"abc-3\" is neither a number nor a range"},
           Case{"COPY solution 1", "COPY: no target number or range n-m follows the source \"1\"."},
           Case{"COPY solution 1 -3", "COPY: \"-3\": a target number must not be negative."},
           Case{"COPY solution 1 2--3", "COPY: \"2--3\": a target number must not be negative."},
           Case{"COPY solution 1 2-2000000000", "COPY: \"2-2000000000\" is out of bounds"},
           Case{"COPY solution 1 2-2147483648", "COPY: \"2-2147483648\" is out of bounds"},
           Case{"COPY solution 2147483648 2", "COPY: \"2147483648\" is no source number;"},
           Case{"COPY cell 1 20 extra", "COPY: \"extra\" follows the target \"20\"; a COPY line "
                                        "takes one source and one target number or range."},
           Case{"COPY solution 1 2 3", "COPY: \"3\" follows the target \"2\";"},
           Case{"COPY phases 1 2", "Expecting keyword solution, mix, kinetics, reaction"},
       }) {
    // A line is judged as a whole before anything is stored. The case "COPY cell 1 20 extra" shows
    // why every list is looked at: stored too early, it would have left a request in all of them.
    ReadScript bad(std::string(c.line) + "\nEND\n");
    EXPECT_TRUE(bad.faulted_with(c.message)) << c.line;
    EXPECT_TRUE(test::names_input_line(bad.output(), "COPY", " " + std::string(c.line) + "\n"))
        << c.line;  // the line as read
    EXPECT_EQ(bad.errors(), 1) << c.line;
    for (const range_list& list : bad.engine.read.copy_lists)
      EXPECT_TRUE(list.sources.empty()) << c.line;
    EXPECT_EQ(bad.engine.read.keyword_counts[KEY_END], 1) << c.line;
  }
}

TEST(DeleteRequest, RemovesTheSelectedEntitiesOnce) {
  EngineWithHub e;
  for (int n = 1; n <= 6; ++n) {
    // The key in the map and the number inside the entity are set alike, as for entities that were
    // read.
    e.engine.entities.solutions[n].n_user = n;
    e.engine.entities.reactions[n].n_user = n;
    e.engine.entities.mixes[n].n_user = n;
  }
  StorageBinList& request = e.engine.delete_list;
  EXPECT_EQ(e.engine.apply_delete_request(), 1);  // nothing asked: nothing changes
  EXPECT_EQ(e.engine.entities.solutions.size(), 6u);

  request.solution.given = true;
  // Number 9 has no solution and is passed over without an error; 2 and 5 go, which leaves four of
  // the six.
  request.solution.numbers = {2, 5, 9};
  request.reaction.given = true;  // without numbers: every reaction
  EXPECT_EQ(e.engine.apply_delete_request(), 1);
  std::vector<int> left;
  for (const auto& entry : e.engine.entities.solutions) left.push_back(entry.first);
  EXPECT_EQ(left, (std::vector<int>{1, 3, 4, 6}));
  EXPECT_TRUE(e.engine.entities.reactions.empty());
  EXPECT_EQ(e.engine.entities.mixes.size(), 6u);
  // Both parts have to be reset. If the numbers alone were cleared, the item would still be given
  // without numbers, and the next call would delete every solution.
  for (const NumberSelection* item : request.entity_selections()) {
    EXPECT_FALSE(item->given);
    EXPECT_TRUE(item->numbers.empty());
  }
  e.engine.apply_delete_request();  // the request is gone
  EXPECT_EQ(e.engine.entities.solutions.size(), 4u);
}

TEST(DeleteRequest, RequestsOfAStoppedReadAreDroppedByTheNextRead) {
  // A read that stopped with an error leaves its requests behind; the next
  // read must not carry them out.
  EngineWithHub e;
  e.engine.entities.solutions[1].n_user = 1;
  // Given without numbers asks for all solutions, so carrying out this leftover would empty the
  // map.
  e.engine.delete_list.solution.given = true;
  // The leftover mix and the copy to 2 through 3 would each add solutions. Exactly one solution,
  // number 1, at the end shows that none of the three was carried out.
  e.engine.read.entity_mixes[EK_SOLUTION][5].fractions = {{1, 1.0}};
  e.engine.read.copy_lists[EK_SOLUTION].sources = {1};
  e.engine.read.copy_lists[EK_SOLUTION].starts = {2};
  e.engine.read.copy_lists[EK_SOLUTION].ends = {3};
  // Any new read has to drop the old requests, but its own must survive until they are applied. No
  // mix 1 is defined here, and the request is still taken off the list.
  e.feed("COPY mix 1 2\nEND\n");
  e.engine.dispatch_keywords();
  e.engine.apply_entity_mixes();
  e.engine.copy_keyword_entities();
  e.engine.apply_delete_request();
  EXPECT_EQ(e.engine.entities.solutions.size(), 1u);
  EXPECT_EQ(e.engine.entities.solutions.count(1), 1u);
  EXPECT_TRUE(e.engine.read.copy_lists[EK_SOLUTION].sources.empty());
  EXPECT_EQ(e.engine.read.copy_lists[EK_MIX].sources.size(), 0u);  // carried out and emptied
}

}  // namespace
}  // namespace kestrim
