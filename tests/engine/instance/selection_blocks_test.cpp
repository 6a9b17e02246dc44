/*
 * Feeds short RUN_CELLS, DELETE and DUMP blocks to an engine and compares the settings, messages
 * and error counts they leave behind. NumberSelection, which holds lists of entity numbers, is
 * first tested alone, without an engine. The other tests build a Block, whose constructor does the
 * whole read, so the results can be inspected right after the declaration. Each text gets a fresh
 * Block, so no settings carry over between cases. The first dump test also fills the engine's
 * entities by hand and parses what the dump writes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/base/keywords.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;

// Reads one block of the given text through the dispatcher's readers.
struct Block {
  EngineWithHub e;
  // The added "\nEND\n" ends the last line and closes the block, so callers pass the text without
  // a final newline. The text must be fed before dispatch_keywords() runs, because that call does
  // the reading.
  explicit Block(const std::string& text) {
    e.engine.print.echo_input = 0;
    e.feed(text + "\nEND\n");
    e.engine.dispatch_keywords();
  }
  Kestrim& engine() { return e.engine; }
};

TEST(NumberSelection, RangesInEitherOrderAndNegativeBounds) {
  struct Case {
    const char* token;
    std::set<int> numbers;
  };
  // Bounds are inclusive and may come in either order, so "5-3" gives 3, 4, 5. A minus sign that
  // opens a bound is its sign and not the range dash: "1--1" runs from 1 down to -1 and gives -1,
  // 0, 1.
  const Case cases[] = {{"4", {4}},          {"1-3", {1, 2, 3}}, {"5-3", {3, 4, 5}},
                        {"-2", {-2}},        {"1--1", {-1, 0, 1}}, {"3-3", {3}}};
  for (const Case& c : cases) {
    NumberSelection selection;
    selection.add_range(c.token);
    EXPECT_TRUE(selection.given) << c.token;
    EXPECT_EQ(selection.numbers, c.numbers) << c.token;
  }
  // The longest range allowed; a longer one, a bound beyond int and a word
  // that is no range change nothing and say why.
  NumberSelection longest;
  // Both ends count: -1000000 to -1 is exactly 1000000 numbers, the limit. The second argument is
  // the text that opens a message, and an empty return means the token was taken.
  EXPECT_EQ(longest.add_range("-1000000--1", "RUN_CELLS -cells"), "");
  EXPECT_EQ(longest.numbers.size(), 1000000u);
  EXPECT_EQ(*longest.numbers.begin(), -1000000);
  EXPECT_EQ(*longest.numbers.rbegin(), -1);
  const std::string rule =
      " is out of bounds; a count or a range of numbers stands for 1 to 1000000 numbers, each from "
      "-2147483648 to 2147483647.";
  // "1-1000001" is one number too long. 2147483648 is one above the largest int, and is tried as
  // either bound so that both conversions are covered.
  const Case refused[] = {{"1-1000001", {}}, {"1-2147483647", {}}, {"2147483648-2", {}},
                          {"2-2147483648", {}}, {"1-x", {}}, {"1.5", {}}, {"-", {}}};
  for (const Case& c : refused) {
    NumberSelection selection;
    const std::string fault = selection.add_range(c.token, "DUMP -cells");
    // Chooses which of the two messages to expect, by looking only for the characters used in the
    // list above. A new malformed token with another letter, such as "1-y", would count as numeric
    // here and expect the wrong message.
    const bool numeric = std::string(c.token).find_first_of("x.") == std::string::npos &&
                         std::string(c.token) != "-";
    EXPECT_EQ(fault, "DUMP -cells: \"" + std::string(c.token) + "\"" +
                         (numeric ? rule : " is neither a number nor a range of numbers n-m."))
        << c.token;
    EXPECT_FALSE(selection.given) << c.token;
    EXPECT_TRUE(selection.numbers.empty()) << c.token;
  }
}

TEST(RunCells, OptionsWithTimeUnitsAndContinuationLines) {
  // The line " 9" has no option word and so continues -cells. The reversed range 3-1 gives 1, 2,
  // 3, and 7 and 9 complete the set.
  Block b("RUN_CELLS\n -cells 3-1 7\n 9\n -start_time 1 y\n -time_step 5 min");
  const runner& r = b.engine().run_cells_settings;
  EXPECT_EQ(r.cells.numbers, (std::set<int>{1, 2, 3, 7, 9}));
  EXPECT_DOUBLE_EQ(r.start_time, 365.25 * 86400.0);
  EXPECT_DOUBLE_EQ(r.time_step, 300.0);
  EXPECT_EQ(b.engine().get_input_error_count(), 0);

  // Expected values are in seconds; not_given marks the option that the line leaves out.
  struct Time {
    const char* line;
    double start_time;
    double time_step;
  };
  // Units are converted on reading: 2 Hours is 2 x 3600 = 7200 s and -10 min is -600 s. A start
  // time may be negative, and a typed 0 must stay distinct from not_given for both settings.
  for (const Time& t : {Time{"-time_step 7200 s", runner::not_given, 7200},
                        Time{"-time_step 2 Hours", runner::not_given, 7200},
                        Time{"-step 1.5e3", runner::not_given, 1500},
                        // the cells' equilibrium without kinetic time
                        Time{"-time_step 0", runner::not_given, 0},
                        Time{"-start_time -10 min", -600, runner::not_given},
                        Time{"-start_time 0", 0, runner::not_given}}) {
    Block read(std::string("RUN_CELLS\n -cells 1\n ") + t.line);
    EXPECT_EQ(read.engine().get_input_error_count(), 0) << t.line << read.e.output();
    // The comparison is exact, so not_given has to be a value that equals itself; a NaN would fail
    // here.
    EXPECT_EQ(read.engine().run_cells_settings.start_time, t.start_time) << t.line;
    EXPECT_EQ(read.engine().run_cells_settings.time_step, t.time_step) << t.line;
  }

  Block again("RUN_CELLS\n -cells 1");  // every block replaces the settings
  EXPECT_EQ(again.engine().run_cells_settings.start_time, runner::not_given);

  // Numbers directly below the keyword have no option to continue, unlike the " 9" above, so they
  // are an error.
  Block bad("RUN_CELLS\n 7 8");
  EXPECT_NE(bad.e.output().find("Unknown input reading RUN_CELLS definition."),
            std::string::npos);
  EXPECT_GT(bad.engine().get_input_error_count(), 0);
}

TEST(Delete, SelectionsByKindCellsAndAll) {
  Block cells("DELETE\n -cells 1-3");
  StorageBinList& list = cells.engine().delete_list;
  // One -cells line has to reach the selection of each entity kind in the list, not just one of
  // them.
  for (NumberSelection* item : list.entity_selections()) {
    EXPECT_TRUE(item->given);
    EXPECT_EQ(item->numbers, (std::set<int>{1, 2, 3}));
  }

  // A selection that is given but has no numbers stands for all entities of its kind. The later
  // -all therefore has to drop the 5 read just before it.
  Block all("DELETE\n -solution 5\n -all");
  for (NumberSelection* item : all.engine().delete_list.entity_selections()) {
    EXPECT_TRUE(item->given);
    EXPECT_TRUE(item->numbers.empty());
  }

  // The 4 after the bad word is valid, yet it must not be taken either: a refused word leaves the
  // selection untouched.
  Block bad("DELETE\n -solution abc 4");
  EXPECT_NE(bad.e.output().find("DELETE -solution: \"abc\" is neither a number nor a range"),
            std::string::npos);
  EXPECT_FALSE(bad.engine().delete_list.solution.given);
  EXPECT_TRUE(bad.engine().delete_list.solution.numbers.empty());
}

// A word, a unit or a number that a line of RUN_CELLS, DELETE or DUMP cannot
// take is one input error that names the word, followed by the line; the
// setting stays as it was. "-time_step 1 fortnight" once ran 1 s, "-5" was
// taken, "7200 s please" dropped its last word, and a word among the cells
// was named by none of the messages.
TEST(SelectionBlocks, WordsALineCannotTakeAreNamedWithTheLine) {
  // The message is searched for as a substring, so some rows hold only its beginning.
  struct Case {
    const char* block;
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"RUN_CELLS", "-time_step 1 fortnight",
       "RUN_CELLS -time_step: \"fortnight\" is no unit of time (s, min, h, d, y)."},
      {"RUN_CELLS", "-time_step 5 ms", "RUN_CELLS -time_step: \"ms\" is no unit of time"},
      {"RUN_CELLS", "-time_step -5",
       "RUN_CELLS -time_step: \"-5\" is no time step; a time step is 0 or more."},
      {"RUN_CELLS", "-time_step -0.5 h", "RUN_CELLS -time_step: \"-0.5\" is no time step"},
      {"RUN_CELLS", "-time_step 7200 s please",
       "RUN_CELLS -time_step: \"please\" follows the time and its unit \"s\"; the line takes "
       "nothing more."},
      {"RUN_CELLS", "-time_step 1e999", "RUN_CELLS -time_step: \"1e999\" is not a finite number."},
      {"RUN_CELLS", "-time_step 5x", "RUN_CELLS -time_step: \"5x\" is not a finite number."},
      {"RUN_CELLS", "-time_step", "Expected time_step for RUN_CELLS."},
      {"RUN_CELLS", "-time_step 1e308 y",
       "RUN_CELLS -time_step: \"1e308\" y is beyond the largest time of the input, 1e+20 s."},
      {"RUN_CELLS", "-time_step 1e21",
       "RUN_CELLS -time_step: \"1e21\" is beyond the largest time of the input, 1e+20 s."},
      {"RUN_CELLS", "-start_time 1e307 year",
       "RUN_CELLS -start_time: \"1e307\" year is beyond the largest time"},
      {"RUN_CELLS", "-start_time 1 fortnight",
       "RUN_CELLS -start_time: \"fortnight\" is no unit of time"},
      {"RUN_CELLS", "-cells 1-3 extra",
       "RUN_CELLS -cells: \"extra\" is neither a number nor a range of numbers n-m."},
      {"DELETE", "-solution abc",
       "DELETE -solution: \"abc\" is neither a number nor a range of numbers n-m."},
      {"DELETE", "-cells 2 1.5", "DELETE -cells: \"1.5\" is neither a number nor a range"},
      {"DUMP", "-solution 1 x", "DUMP -solution: \"x\" is neither a number nor a range"},
  };
  for (const Case& c : cases) {
    // The -cells line must read without error in all three blocks, since exactly one error is
    // expected below.
    Block b(std::string(c.block) + "\n -cells 1\n " + c.line);
    const std::string text = b.e.output();
    EXPECT_NE(text.find(std::string("ERROR: ") + c.message), std::string::npos)
        << c.line << "\n" << text;
    // The line as read, its option word written out (without its "-"), with
    // its block and place.
    EXPECT_TRUE(test::names_input_line(text, c.block, std::string("  ") + (c.line + 1) + "\n"))
        << c.line << "\n" << text;
    EXPECT_EQ(b.engine().get_input_error_count(), 1) << c.line;
    // For the DELETE and DUMP rows this checks that the settings still have their initial values,
    // as no RUN_CELLS block was read.
    const runner& r = b.engine().run_cells_settings;
    EXPECT_EQ(r.time_step, runner::not_given) << c.line;
    EXPECT_EQ(r.start_time, runner::not_given) << c.line;
  }
}

// The "KEYWORD number" of every raw header line of a dump.
std::set<std::string> raw_headers(const std::string& dump) {
  // Being a set, it shows which headers occur but not how often; a header written twice counts
  // once.
  std::set<std::string> headers;
  std::istringstream lines(dump);
  std::string keyword;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int n;
    // The tests run left to right: a blank line stops at the first, and a keyword without an
    // integer after it stops at the last.
    if (words >> keyword && keyword.ends_with("_RAW") && words >> n)
      headers.insert(keyword + " " + std::to_string(n));
  }
  return headers;
}

TEST(Dump, SelectedEntitiesAreWrittenWithoutScratchNumbers) {
  Block b("DUMP\n -solution 1 2\n -cells 3");
  Kestrim& engine = b.engine();
  // -2 plays the scratch number, and 4 is an ordinary number that the block does not select.
  for (int n : {-2, 1, 2, 3, 4}) {
    cxxSolution& s = engine.entities.solutions[n];
    s.n_user = s.n_user_end = n;
    cxxMix& m = engine.entities.mixes[n];
    m.n_user = m.n_user_end = n;
  }
  std::ostringstream out;
  engine.dump_entities(out);
  // -cells 3 adds 3 to solutions and mixes alike, while -solution adds 1 and 2 to solutions only,
  // so 3 is the only mix written.
  EXPECT_EQ(raw_headers(out.str()),
            (std::set<std::string>{"SOLUTION_RAW 1", "SOLUTION_RAW 2", "SOLUTION_RAW 3",
                                   "MIX_RAW 3"}));
  EXPECT_NE(out.str().find("USE reaction_pressure none\n"), std::string::npos);
  // The dump clears its selection, which is why the second dump below has to set one again.
  EXPECT_FALSE(engine.dump_settings.has_selection());  // consumed

  engine.dump_settings.reset_items(true);  // -all
  std::ostringstream all;
  engine.dump_entities(all);
  std::set<std::string> headers = raw_headers(all.str());
  EXPECT_EQ(headers.size(), 8u);  // solutions and mixes 1 to 4
  EXPECT_EQ(headers.count("SOLUTION_RAW -2"), 0u);
}

TEST(Dump, FileAndAppendOptions) {
  struct Case {
    const char* lines;
    bool append;
    const char* file;
  };
  // A bare -append means true and "F" is read as false. Blanks around a file name are dropped, and
  // -file without a name keeps dump.out.
  const Case cases[] = {{"-append", true, "dump.out"},         {"-append true", true, "dump.out"},
                        {"-append yes", true, "dump.out"},     {"-append false", false, "dump.out"},
                        {"-append F", false, "dump.out"},      {"-file  out.dmp ", false, "out.dmp"},
                        {"-file", false, "dump.out"}};
  for (const Case& c : cases) {
    Block b(std::string("DUMP\n") + c.lines);
    EXPECT_EQ(b.engine().dump_settings.append, c.append) << c.lines;
    EXPECT_EQ(b.engine().dump_settings.file_name, c.file) << c.lines;
    EXPECT_TRUE(b.engine().dump_settings.dump_requested);
    // Options alone still request a dump, but they must not select anything.
    EXPECT_FALSE(b.engine().dump_settings.has_selection()) << c.lines;
  }
}

}  // namespace
}  // namespace kestrim
