/*
 * Feeds keyword text to an engine and checks what the dispatcher and the readers of single lines
 * make of it. The dispatcher tests queue a script, call dispatch_keywords once for a simulation
 * and then compare its result, the counters in read and the text written to the output. A result
 * of 1 means a simulation was read, -1 that the input held nothing to simulate. The option tests
 * go one level lower and call the line readers themselves, checking the value returned, the
 * position left in the line and the errors counted.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/base/keywords.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;

using test::count_of;

// Lines of white space count as no input at all, so the very first call returns -1 instead of
// reporting an empty simulation.
TEST(Dispatcher, BlankInputEndsTheReadWithoutWarnings) {
  EngineWithHub e;
  e.feed("\n   \n\n");
  EXPECT_EQ(e.engine.dispatch_keywords(), -1);
  EXPECT_EQ(e.engine.read.warning_count, 0);
}

// A line of no keyword where a keyword belongs is an input error, named
// once with its file, its line, its first word and the keyword it perhaps
// misspells; the lines after it up to the next keyword are passed over.
TEST(Dispatcher, TextWhereAKeywordBelongsIsOneErrorNamingTheLine) {
  const std::string unknown =
      ". Unknown input, no keyword has been specified. The lines up to the next keyword are not "
      "read.";
  const struct {
    const char* name;
    std::string input;
    int reads;  // calls of the dispatcher; the last one meets the line
    int result;
    std::string error;
  } cases[] = {
      {"before the first keyword", "stray words\nmore\nEND\n", 1, 1,
       "Line 1 of file script.kri begins with \"stray\", which is no keyword" + unknown},
      {"a misspelt keyword after END", "SOLUTION 1\nEND\n# the second\nSOLUTON 2\n  Ca 1\nEND\n", 2,
       1, "Line 4 of file script.kri begins with \"SOLUTON\", which is no keyword (perhaps SOLUTION)" +
              unknown},
      {"nothing but text", "\nwords\n", 1, -1,
       "Line 2 of file script.kri begins with \"words\", which is no keyword" + unknown},
  };
  for (const auto& c : cases) {
    EngineWithHub e;
    e.hub.io.push_input_stream(new std::istringstream(c.input), true, "script.kri");
    int result = 0;
    for (int i = 0; i < c.reads; ++i) result = e.engine.dispatch_keywords();
    EXPECT_EQ(result, c.result) << c.name;
    // The two counts work together: one "ERROR: " in the whole output, and one exact message
    // closed by a newline, so the single error is this one with nothing added to it.
    EXPECT_EQ(count_of(e.output(), "ERROR: "), 1) << c.name << "\n" << e.output();
    EXPECT_EQ(count_of(e.output(), "ERROR: " + c.error + "\n"), 1) << c.name << "\n" << e.output();
    EXPECT_EQ(count_of(e.output(), "WARNING"), 0) << c.name;
    EXPECT_GT(e.engine.read.input_error_count, 0) << c.name;
  }
}

// A data line whose first word looks like a misspelt keyword is read by the
// block before it; when a message follows, the line is named first, once.
TEST(Dispatcher, AMisspeltKeywordReadAsDataIsNamedBeforeTheMessagesItCauses) {
  EngineWithHub e;
  e.hub.io.push_input_stream(
      new std::istringstream("RATES\nInert\n-start\n10 SAVE 0\n-end\nKINETIC 1\nInert\n"
                             "  -formula NaCl 0\n  -m 1\nEND\n"),
      true, "script.kri");
  // KINETIC is the sixth line, counted from RATES, and has to be named by that number although the
  // RATES block has already taken it as data.
  EXPECT_EQ(e.engine.dispatch_keywords(), 1);
  const std::string hint =
      "ERROR: Line 6 of file script.kri begins with \"KINETIC\", which is no keyword (perhaps "
      "KINETICS): the RATES block above reads it as its own data.\n";
  const std::string output = e.output();
  EXPECT_EQ(count_of(output, hint), 1) << output;
  EXPECT_LT(output.find(hint), output.find("ERROR: Unknown option.")) << output;

  // Without a message after it, a name that looks like a keyword is data.
  EngineWithHub quiet;
  quiet.feed("RATES\nPhase\n-start\n10 SAVE 0\n-end\nEND\n");
  EXPECT_EQ(quiet.engine.dispatch_keywords(), 1);
  EXPECT_EQ(quiet.engine.read.input_error_count, 0);
  EXPECT_EQ(count_of(quiet.output(), "no keyword"), 0) << quiet.output();
}

// The counters describe one read only. The first simulation has one USER_GRAPH and the second has
// two, so a count of 2 after the second call, and not 3, shows that the dispatcher cleared them
// before reading on.
TEST(Dispatcher, EachSimulationIsOneReadWithFreshCounters) {
  EngineWithHub e;
  e.feed("USER_GRAPH\n anything at all\nEND\nUSER_GRAPH\nUSER_GRAPH\n");
  EXPECT_EQ(e.engine.dispatch_keywords(), 1);
  EXPECT_EQ(e.engine.read.keyword_counts[KEY_USER_GRAPH], 1);
  EXPECT_EQ(e.engine.dispatch_keywords(), 1);  // ends without END
  EXPECT_EQ(e.engine.read.keyword_counts[KEY_USER_GRAPH], 2);
  EXPECT_EQ(e.engine.read.keyword_counts[KEY_END], 1);  // the end of input reads as END
  EXPECT_EQ(e.engine.read.input_error_count, 0);
  EXPECT_EQ(e.engine.dispatch_keywords(), -1);
}

TEST(Dispatcher, IncrementalReactionsFlag) {
  struct Case {
    const char* line;
    int expected;
  };
  for (const Case& c : {Case{"INCREMENTAL_REACTIONS", 1}, Case{"INCREMENTAL_REACTIONS true", 1},
                        Case{"INCREMENTAL_REACTIONS false", 0}, Case{"incremental F", 0}}) {
    EngineWithHub e;
    // Starts from a value that no case expects, so the 0 or 1 found afterwards was written by the
    // reader. The bare keyword stands for true.
    e.engine.read.incremental_reactions = -1;
    e.feed(std::string(c.line) + "\nEND\n");
    e.engine.dispatch_keywords();
    EXPECT_EQ(e.engine.read.incremental_reactions, c.expected) << c.line;
    EXPECT_EQ(e.engine.read.input_error_count, 0) << c.line;
  }
  EngineWithHub e;
  // The keyword takes no data lines. The message repeats the line with its two leading blanks,
  // which is why three blanks stand before the word.
  e.feed("INCREMENTAL_REACTIONS\n  junk\nEND\n");
  e.engine.dispatch_keywords();
  EXPECT_NE(e.output().find("ERROR: Unknown input:   junk"), std::string::npos);
  EXPECT_GT(e.engine.read.input_error_count, 0);
}

TEST(Dispatcher, DatabaseKeywordRules) {
  {  // first keyword of a run: a warning, the run goes on
    EngineWithHub e;
    e.feed("DATABASE some.dat\nUSER_GRAPH\nEND\n");
    EXPECT_EQ(e.engine.dispatch_keywords(), 1);
    EXPECT_NE(e.output().find("WARNING: DATABASE keyword is ignored by IKestrim."), std::string::npos);
    EXPECT_EQ(e.engine.read.input_error_count, 0);
  }
  {  // after another keyword: an error
    EngineWithHub e;
    e.feed("USER_GRAPH\nDATABASE some.dat\nEND\n");
    e.engine.dispatch_keywords();
    EXPECT_NE(e.output().find("ERROR: DATABASE must be the first keyword in the input file."),
              std::string::npos);
    EXPECT_GT(e.engine.read.input_error_count, 0);
  }
  {  // inside a database: silent
    EngineWithHub e;
    // Has to be set before the dispatch. The script is the one that gave an error in the block
    // above, so the flag alone makes the difference.
    e.engine.read.quiet_read = 1;
    e.feed("USER_GRAPH\nDATABASE some.dat\nEND\n");
    e.engine.dispatch_keywords();
    EXPECT_EQ(e.output().find("WARNING"), std::string::npos);
    EXPECT_EQ(e.output().find("ERROR"), std::string::npos);
    EXPECT_EQ(e.engine.read.input_error_count, 0);
  }
}


// Reads one line of a block through get_option.
struct OptionLine {
  EngineWithHub e;
  int result;
  const char* next;
  OptionLine(const std::string& line, std::vector<const char*> options) {
    e.engine.print.echo_input = 0;
    e.feed(line + "\n");
    // The result is the index of the matched option in the list, or a negative code: -3 for an
    // unknown option, which is also counted as an error, and -4 for a line that is data.
    result = e.engine.get_option(options.data(), static_cast<int>(options.size()), next);
  }
};

// With a dash, an abbreviation in either case takes the first option it begins, so the order of
// the list matters: "-t" gives temp (0), while "-tempe" is longer than temp and falls to
// temperature (1). Without a dash the word must be complete: "temp 25" is the option, "tem 25" is
// data. A dash before a digit is a negative number, so "-5 3" is data as well.
TEST(Options, OptionWordsMatchTheFirstOptionTheyBegin) {
  const std::vector<const char*> options = {"temp", "temperature", "units"};
  struct Case {
    const char* line;
    int expected;
  };
  for (const Case& c : {Case{"-t 25", 0}, Case{"-tempe 25", 1}, Case{"-TEMP", 0}, Case{"-u", 2},
                        Case{"temp 25", 0}, Case{"tem 25", -4}, Case{"-5 3", -4}}) {
    OptionLine line(c.line, options);
    EXPECT_EQ(line.result, c.expected) << c.line;
  }
  OptionLine unknown("-x 1", options);
  EXPECT_EQ(unknown.result, -3);
  EXPECT_NE(unknown.e.output().find("ERROR: Unknown option."), std::string::npos);
  EXPECT_GT(unknown.e.engine.read.input_error_count, 0);
}

TEST(Options, TheLineAsReadTakesTheFullOptionName) {
  // The stored line loses the dash and has the abbreviation written out, while next points just
  // behind the option word, at the blank before its value.
  OptionLine line("-t 25", {"temp", "temperature"});
  EXPECT_EQ(line.e.engine.read.line_as_read, "temp 25");
  EXPECT_STREQ(line.next, " 25");
}

TEST(Options, IntegerListsWithRanges) {
  struct Case {
    const char* text;
    std::vector<int> values;
    const char* error;  // null: none
    const char* rest;
  };
  // A faulty range still leaves its first number in the list: "5-3" keeps 5 and "-5" keeps -5,
  // each with a counted error. A word that is no number ends the list without an error and stays
  // unread, so "7 x" leaves " x" for the caller.
  const Case cases[] = {
      {"1-5", {1, 2, 3, 4, 5}, nullptr, ""},
      {"3-3", {3}, nullptr, ""},
      {"5-3", {5}, "Expected an integer range n-m, with n <= m.", ""},
      {"-5", {-5}, "Expected an integer range n-m.", ""},
      {"7 x", {7}, nullptr, " x"},
  };
  for (const Case& c : cases) {
    EngineWithHub e;
    std::vector<int> values;
    const char* cursor = c.text;
    e.engine.read_integer_list_with_ranges(cursor, 0, values);
    EXPECT_EQ(values, c.values) << c.text;
    EXPECT_STREQ(cursor, c.rest) << c.text;
    if (c.error != nullptr) {
      EXPECT_NE(e.output().find(c.error), std::string::npos) << c.text;
      EXPECT_GT(e.engine.read.input_error_count, 0) << c.text;
    } else {
      EXPECT_EQ(e.engine.read.input_error_count, 0) << c.text;
    }
  }
}

TEST(Options, NumberRangeAndDescriptionOfAKeywordLine) {
  Kestrim engine;
  int n = 0, end = 0;
  std::string description;
  engine.read_number_range_description("INVERSE_MODELING 2-4 test", n, end, description, 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(description, "test");
  // The variables still hold 2, 4 and "test" from the call above, so this also proves that the
  // reader writes its defaults, 1 to 1 and an empty description, when the line gives none.
  engine.read_number_range_description("INVERSE_MODELING", n, end, description, 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(description, "");
}

TEST(Options, TrueFalseListsStopAtAnyOtherWord) {
  EngineWithHub e;
  std::vector<bool> values;
  // The values read before the offending word stay in the list, so a caller must look at the
  // result and not at the list alone.
  EXPECT_FALSE(e.engine.read_true_false_list("true F yes", values));
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
  EXPECT_NE(e.output().find("Expected TRUE or FALSE."), std::string::npos);
}

}  // namespace
}  // namespace kestrim
