/*
 * Exercises the input parser from raw text up to option tables: joining, splitting and classifying
 * lines, reading numbers and tokens, matching option names, and normalising element names, units
 * and redox couples. Typically a test feeds a short text to a CParser, makes a line current and
 * compares the returned code, the edited line and any messages collected by a StringHub. The line
 * position is shared state: get_option leaves it behind the option word, and copy_token_at and the
 * line stream go on from there. The last tests check the option tables and drive read_raw_options
 * with a small table of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/Kinetics.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/RawOptions.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/SolutionIsotope.h"
#include "engine/classes/Temperature.h"
#include "engine/classes/GasComp.h"
#include "engine/classes/KineticsComp.h"
#include "engine/classes/Parser.h"
#include "engine/classes/SS.h"
#include "engine/state/StorageBinList.h"
#include "engine/classes/Solution.h"
#include "engine/classes/Surface.h"
#include "engine/base/keywords.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::StringHub;
using test::TextParser;

// What the parser reports for one logical line: line has its comment cut off, raw still contains
// it.
struct Line {
  CParser::LineType type;
  std::string line;
  std::string raw;
};

// Runs the parser over the text until the input ends and returns what it saw. End of input and END
// keyword lines are both allowed, so neither raises an error here.
std::vector<Line> classify_all(const std::string& text) {
  std::istringstream in(text);
  CParser parser(in, nullptr);
  parser.set_echo_mode(CParser::echo_off);
  std::vector<Line> lines;
  for (;;) {
    CParser::LineType type = parser.next_line_classified("test", true, true);
    if (type == CParser::end_of_input) {
      EXPECT_EQ(parser.get_line(), "");
      // End of input looks like an END line to callers that test the keyword, although the line
      // itself is empty.
      EXPECT_EQ(parser.get_line_keyword(), KEY_END);
      // Once exhausted, the parser stays exhausted.
      EXPECT_EQ(parser.next_line_classified("test", true, true), CParser::end_of_input);
      return lines;
    }
    lines.push_back({type, parser.get_line(), parser.get_raw_line()});
  }
}

// A number read from the line takes what the stream's own extraction
// takes: the same value, the same result, the same flags and the same place
// for the next read, after a word and after a first number too.
TEST(ParserNumbers, ReadDoubleReadsAsTheStreamDoes) {
  // The texts sit where number readers tend to differ: exponents without digits, doubled signs,
  // hexadecimal, inf and nan, a second decimal point, values beyond the range of a double, and
  // nothing at all.
  const char* const texts[] = {
      "1.5",     " -2e-3 x", "1e",    "1e+",    "1E+2.5",  ".",         "-.5",
      "+5",      "+-5",      "0x10",  "inf",    "nan",     "1.5.3",     "1e400",
      "-1e400",  "1e-400",   "12abc", "",       "   ",     "5 6",       ".e5",
      "00012.50", "7\t",    "1234567890123456789012345678901234567890123456789012345678901234567",
  };
  for (const char* text : texts) {
    for (const std::string before : {"", "word ", "3 "}) {
      // The leading "x" keeps the line from being blank, and so skipped, when the text is empty.
      // It also keeps a minus sign away from the start, where it could matter for the line type.
      const std::string line = " x " + before + text;
      SCOPED_TRACE("[" + line + "]");
      std::istringstream in(line + "\n");
      CParser parser(in, nullptr);
      parser.set_echo_mode(CParser::echo_off);
      parser.next_line_classified("test", true, true);
      std::istringstream& stream = parser.get_line_stream();
      // The reference stream is built from the parser's own line after it was read, so both
      // streams hold the same characters and their positions can be compared.
      std::istringstream expected(parser.get_line());
      std::string word;
      stream >> word;
      expected >> word;
      if (!before.empty()) {
        stream >> word;
        expected >> word;
      }
      // Extraction stores 0 when the text is no number, but leaves the variable alone when only
      // blanks remain. The start value -7 makes these two outcomes distinguishable.
      double value = -7.0, expected_value = -7.0;
      EXPECT_EQ(parser.read_double(value), static_cast<bool>(expected >> expected_value));
      // Comparing bytes tells -0.0 from 0.0 and lets a NaN equal itself, neither of which == would
      // do.
      EXPECT_EQ(std::memcmp(&value, &expected_value, sizeof value), 0)
          << value << " " << expected_value;
      EXPECT_EQ(stream.rdstate(), expected.rdstate());
      // tellg returns -1 on a failed stream, so the flags are cleared before the places are
      // compared; otherwise two failures would match wherever they stopped.
      stream.clear();
      expected.clear();
      EXPECT_EQ(stream.tellg(), expected.tellg());
    }
  }
}

TEST(ParserLines, ReadingJoiningAndClassifying) {
  using L = CParser::LineType;
  struct Case {
    const char* name;
    std::string text;
    std::vector<Line> expected;
  };
  // A semicolon splits a line unless it stands in a comment or behind a backslash. A backslash at
  // the line end, even with blanks after it, joins the next line, and only the backslash and the
  // line end disappear. A dash makes an option line only when a letter follows it, so "-1 2", "-"
  // and "--temp" are data.
  const std::vector<Case> cases = {
      {"keyword and option on one line", "SOLUTION 1; -temp 25\n",
       {{L::keyword_line, "SOLUTION 1", "SOLUTION 1"},
        {L::option_line, " -temp 25", " -temp 25"}}},
      {"semicolon inside a comment", "-pH 7 # acid; neutral\n",
       {{L::option_line, "-pH 7 ", "-pH 7 # acid; neutral"}}},
      {"blank and backslash join lines", "Ca 1 \\\n2\n",
       {{L::data_line, "Ca 1 2", "Ca 1 2"}}},
      {"blanks after the backslash stay", "Ca 1\\  \n2\n",
       {{L::data_line, "Ca 1  2", "Ca 1  2"}}},
      {"backslash before semicolon", "a\\;b\n", {{L::data_line, "a\\;b", "a\\;b"}}},
      {"blank and comment lines skipped", "\n  \t\n# note\nx\n",
       {{L::data_line, "x", "x"}}},
      {"last line without line end", "Ca 1", {{L::data_line, "Ca 1", "Ca 1"}}},
      {"dashes", "-1 2\n-\n--temp\n-temp\n",
       {{L::data_line, "-1 2", "-1 2"},
        {L::data_line, "-", "-"},
        {L::data_line, "--temp", "--temp"},
        {L::option_line, "-temp", "-temp"}}},
      {"END in any case", "end\nEND\nEnD x\n",
       {{L::keyword_line, "end", "end"},
        {L::keyword_line, "END", "END"},
        {L::keyword_line, "EnD x", "EnD x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = classify_all(c.text);
    // A wrong count stops the test here, since the loop below indexes both lists with the same i.
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].type, c.expected[i].type);
      EXPECT_EQ(lines[i].line, c.expected[i].line);
      EXPECT_EQ(lines[i].raw, c.expected[i].raw);
    }
  }
}

TEST(ParserLines, EchoModes) {
  const std::string text = "\n# skipped\n1 2 # c\nEND\n";
  // Each mode gets its own hub and its own parser, so the output returned belongs to that mode
  // alone.
  auto echoed = [&](CParser::EchoMode mode) {
    StringHub hub;
    std::istringstream in(text);
    CParser parser(in, &hub.io);
    parser.set_echo_mode(mode);
    // The body is empty because reading a line is what triggers the echo.
    while (parser.next_line_classified("t", true, true) != CParser::end_of_input) {
    }
    return hub.output.str();
  };
  // The echo is a tab and the raw line, comment included. The blank line and the line holding only
  // a comment are not echoed in this mode either.
  EXPECT_EQ(echoed(CParser::echo_every_line), "\t1 2 # c\n\tEND\n");
  EXPECT_EQ(echoed(CParser::echo_data_lines), "\t1 2 # c\n");
  EXPECT_EQ(echoed(CParser::echo_keyword_lines), "\tEND\n");
  EXPECT_EQ(echoed(CParser::echo_off), "");
}

TEST(ParserLines, DisallowedEndAndKeyword) {
  StringHub hub;
  std::istringstream in("END\n");
  CParser parser(in, &hub.io);
  parser.set_echo_mode(CParser::echo_off);
  // The first flag allows end of input, the second allows a keyword. A forbidden keyword counts
  // one error but is still returned as a keyword line, so the caller can stop its block there.
  EXPECT_EQ(parser.next_line_classified("temps", true, false), CParser::keyword_line);
  EXPECT_EQ(parser.get_parse_errors(), 1);
  EXPECT_NE(hub.error.str().find(
                "Expected data for temps, but got a keyword ending data block."),
            std::string::npos);
  // The only line is used up by now, so this call meets the end of input. Where that is not
  // allowed, reading stops with an exception instead of a return code.
  EXPECT_THROW(parser.next_line_classified("temps", false, true), KestrimStop);
  EXPECT_NE(hub.error.str().find("Unexpected eof while reading temps\nExecution terminated.\n"),
            std::string::npos);
}

TEST(ParserLines, ParserOverTheHub) {
  // A parser without a hub to read from is refused at construction.
  EXPECT_THROW(CParser parser(nullptr), KestrimStop);

  KSTR_io io;
  std::istringstream in("REACTION_TEMPERATURE 1\n 25 30 # c\nEND\n");
  io.push_input_stream(&in, false);
  // The hub reads the first line before the parser exists. The parser must take over this line
  // with its type and keyword, which the next three checks confirm before it reads on by itself.
  ASSERT_EQ(io.read_line(), CParser::keyword_line);
  CParser parser(&io);
  EXPECT_EQ(parser.get_line(), "REACTION_TEMPERATURE 1");
  EXPECT_EQ(parser.get_line_type(), CParser::keyword_line);
  EXPECT_EQ(parser.get_line_keyword(), KEY_REACTION_TEMPERATURE);
  parser.set_echo_mode(CParser::echo_off);
  EXPECT_EQ(parser.next_line_classified("t", true, true), CParser::data_line);
  EXPECT_EQ(parser.get_line(), " 25 30 ");
  EXPECT_EQ(parser.get_raw_line(), " 25 30 # c");
  EXPECT_EQ(parser.next_line_classified("t", true, true), CParser::keyword_line);
  EXPECT_EQ(parser.get_line_keyword(), KEY_END);
  // What the parser read is consumed for the hub too.
  EXPECT_EQ(io.read_line(), CParser::end_of_input);
}

// --- options -----------------------------------------------------------------

const std::vector<std::string> temp_options = {"temps", "equal_increments",
                                               "count_temps"};

// Returns the code get_option gives for the first line of the text: an index into options, or -1
// at end of input, -2 for a keyword line, -3 for an unknown option and -4 for a data line. When
// line is given it receives the current line as it stands after matching.
int option_of(const std::string& text, const std::vector<std::string>& options,
              std::string* line = nullptr, bool list_active = false) {
  std::istringstream in(text);
  CParser parser(in, nullptr);
  parser.set_echo_mode(CParser::echo_off);
  CParser::StreamPos pos = 0;
  int result = parser.get_option(options, pos, list_active);
  if (line) *line = parser.get_line();
  return result;
}

TEST(ParserOptions, MatchingByPrefixAndExactDataWords) {
  struct Case {
    const char* text;
    int expected;
  };
  // After a dash, any beginning of a name matches without regard to case, and the first such entry
  // in the table wins. "-tempsx" is longer than the name and fails. Without a dash the full name
  // is needed, so "temps 20 30" is option 0 while "temp 20 30" is data.
  const Case cases[] = {
      {"-t", 0},        {"-te", 0},     {"-temps", 0},       {"-TEMPS 1", 0},
      {"-e", 1},        {"-c", 2},      {"-count", 2},       {"-tempsx", -3},
      {"-x", -3},       {"temps 20 30", 0}, {"TEMPS 20", 0}, {"temp 20 30", -4},
      {"20 30", -4},    {"REACTION_TEMPERATURE", -2}, {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(option_of(c.text, temp_options), c.expected) << c.text;
  // A full name selects its entry even where an earlier entry begins with it.
  const std::vector<std::string> ratio = {"ratio", "ratio_uncertainty_defined",
                                          "ratio_uncertainty"};
  // "ratio_uncertainty" also begins entry 1, but it is the full name of entry 2, so the search may
  // not stop at the first prefix match. The shorter "ratio_u" is no full name and takes entry 1.
  EXPECT_EQ(option_of("-ratio_uncertainty 0.1", ratio), 2);
  EXPECT_EQ(option_of("-ratio_u 1", ratio), 1);
  EXPECT_EQ(option_of("-rat 1", ratio), 0);
  // An empty table matches nothing, yet the dash still decides between an unknown option and a
  // data line.
  EXPECT_EQ(option_of("-temps", {}), -3);
  EXPECT_EQ(option_of("temps", {}), -4);
}

// The order of a class's table decides its abbreviations.
TEST(ParserOptions, AbbreviationsOfTheClassTables) {
  struct Case {
    const char* text;
    const std::vector<std::string>& table;
    int expected;
  };
  // Inserting or moving a table entry can change both the index and what a short form selects. For
  // cxxGasComp, "-ph" reaches entry 0, which therefore begins with "p" as well; that "-p" still
  // gives 5 shows a full name winning over an earlier prefix.
  const Case cases[] = {
      {"-t", cxxSolution::option_table(), 0},     {"-tc", cxxSolution::option_table(), 5},
      {"-p", cxxSolution::option_table(), 7},     {"-m", cxxSolution::option_table(), 9},
      {"-Isotope", cxxSolution::option_table(), 3},
      {"-type", cxxSurface::option_table(), 7},   {"-t", cxxSurface::option_table(), 4},
      {"-p", cxxGasComp::option_table(), 5},      {"-ph", cxxGasComp::option_table(), 0},
      {"-init", cxxSScomp::option_table(), 1},    {"-init_moles", cxxSScomp::option_table(), 3},
      {"-dn", cxxSS::option_table(), 17},         {"-m", cxxKineticsComp::option_table(), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(option_of(c.text, c.table), c.expected) << c.text;
}

TEST(ParserOptions, DeleteAndDumpSelections) {
  // The sizes are fixed first because the expected values below are positions, which an added or
  // removed entry may shift.
  ASSERT_EQ(storage_bin_list_options().size(), 19u);
  ASSERT_EQ(dumper_options().size(), 28u);
  struct Case {
    const char* text;
    const std::vector<std::string>& table;
    int expected;
  };
  const auto& del = storage_bin_list_options();
  const auto& dump = dumper_options();
  // The same short form can mean different positions in the two tables: "-s" is 0 for delete and 5
  // for dump. Words without a dash need the full name, so "CELLS" gives 15 where "-c" stops at 14,
  // and "Solutions" gives 6 where "-s" stops at 5.
  const Case cases[] = {
      {"-s", del, 0},          {"-so", del, 0},         {"-ss", del, 5},
      {"-c", del, 14},         {"-e", del, 2},          {"-r", del, 11},
      {"-reaction_t", del, 16}, {"-reaction_p", del, 18}, {"-p", del, 1},
      {"-pr", del, 17},        {"CELLS 1-3", del, 15},  {"-s 1", dump, 5},
      {"-e", dump, 9},         {"-a", dump, 1},         {"-al", dump, 2},
      {"-f out.dmp", dump, 0}, {"-c", dump, 3},         {"-t", dump, 22},
      {"Solutions 2", dump, 6},
      {"Reaction_Pressures 2", dump, -2},  // a keyword ends the block
  };
  for (const auto& c : cases) EXPECT_EQ(option_of(c.text, c.table), c.expected) << c.text;
}

TEST(ParserOptions, MatchedOptionWordIsRewritten) {
  std::istringstream in("-t 10 20 # comment\n");
  CParser parser(in, nullptr);
  parser.set_echo_mode(CParser::echo_off);
  CParser::StreamPos pos = 0;
  ASSERT_EQ(parser.get_option(temp_options, pos), 0);
  // The abbreviation is replaced by the full name without its dash, in the line and in the raw
  // line, which alone keeps the comment.
  EXPECT_EQ(parser.get_line(), "temps 10 20 ");
  EXPECT_EQ(parser.get_raw_line(), "temps 10 20 # comment");
  std::string token;
  // After the rewrite pos must point behind "temps", not behind the shorter "-t", or this would
  // return part of the option word.
  EXPECT_EQ(parser.copy_token_at(token, pos), CParser::number_token);
  EXPECT_EQ(token, "10");
  double value = 0;
  // copy_token_at moves the line stream as well, so plain extraction continues behind "10" and
  // finds 20.
  parser.get_line_stream() >> value;
  EXPECT_EQ(value, 20);
}

TEST(ParserOptions, DataLineWordNamesAnOptionOnlyOutsideAList) {
  const std::vector<std::string> options = {"la", "charge_balance", "totals"};
  std::string line;
  EXPECT_EQ(option_of("La 1e-3", options, &line, false), 0);
  // "La" may be an element name inside a list. With list_active set, a word without a dash is
  // therefore taken as data even if it equals an option name, and only the dashed form on the next
  // line still selects the option.
  EXPECT_EQ(option_of("La 1e-3", options, &line, true), CParser::option_none);
  EXPECT_EQ(option_of("-la 1", options, &line, true), 0);
}

TEST(ParserOptions, KeywordLineStaysCurrent) {
  std::istringstream in("SOLUTION_RAW 2\n");
  CParser parser(in, nullptr);
  parser.set_echo_mode(CParser::echo_off);
  CParser::StreamPos pos = 0;
  EXPECT_EQ(parser.get_option(temp_options, pos), CParser::option_keyword);
  EXPECT_EQ(parser.get_line(), "SOLUTION_RAW 2");
  EXPECT_EQ(parser.get_line_keyword(), KEY_SOLUTION_RAW);
  // Asking again about the same line gives the same answer, so an outer reader can still see the
  // keyword that ended an inner block.
  EXPECT_EQ(parser.get_option_current(temp_options, pos, true), CParser::option_keyword);
}

TEST(ParserOptions, CurrentLineUnknownOptionAndDataLine) {
  StringHub hub;
  std::istringstream in("-bogus 1\nfree text\n");
  CParser parser(in, &hub.io);
  parser.set_echo_mode(CParser::echo_off);
  parser.next_line_classified("t", true, true);
  // A start value other than 0 makes it visible that the call resets the position.
  CParser::StreamPos pos = 5;
  EXPECT_EQ(parser.get_option_current(temp_options, pos, true), CParser::option_unknown);
  EXPECT_EQ(pos, CParser::StreamPos(0));
  EXPECT_EQ(parser.get_parse_errors(), 1);
  // The ten characters are the tab, the eight of "-bogus 1" and the line end. The offending line
  // is shown even though echoing is off, so the message has its context.
  EXPECT_EQ(hub.output.str().substr(0, 10), "\t-bogus 1\n");
  EXPECT_NE(hub.error.str().find("ERROR: Unknown option.\n"), std::string::npos);

  parser.next_line_classified("t", true, true);
  // A data line is not an error but is written out all the same, again in spite of echo_off.
  EXPECT_EQ(parser.get_option_current(temp_options, pos, false), CParser::option_none);
  EXPECT_NE(hub.output.str().find("\tfree text\n"), std::string::npos);

  // Without a hub the echo of a data line goes to the console, not to a
  // missing hub.
  TextParser bare("free text\n");
  // Capturing starts after the parser is set up, so only what get_option_current prints is
  // compared.
  testing::internal::CaptureStdout();
  EXPECT_EQ(bare.parser.get_option_current(temp_options, pos, false), CParser::option_none);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tfree text\n\n");
}

TEST(ParserTokens, KindsAndExhaustion) {
  TextParser text("1.5 -2.5 +3 x\n");
  CParser::StreamPos pos = 0;
  std::string token;
  // A minus sign starts a number but a plus sign does not, so "+3" is of the other kind. Once the
  // line is used up, each further call returns empty_token instead of failing.
  const CParser::TokenKind kinds[] = {CParser::number_token, CParser::number_token,
                                      CParser::other_token, CParser::lower_token,
                                      CParser::empty_token, CParser::empty_token};
  for (auto kind : kinds) EXPECT_EQ(text.parser.copy_token_at(token, pos), kind);
  EXPECT_EQ(token, "");

  std::string blanks = "   \t ";
  auto cursor = blanks.cbegin();
  // Blanks alone give an empty token, and the cursor still moves to the end, so a loop over tokens
  // finishes.
  EXPECT_EQ(extract_token(token, cursor, blanks.cend()), CParser::empty_token);
  EXPECT_TRUE(cursor == blanks.cend());
  std::string words = "  Ca 1";
  cursor = words.cbegin();
  EXPECT_EQ(extract_token(token, cursor, words.cend()), CParser::upper_token);
  EXPECT_EQ(token, "Ca");
  // The cursor stops on the blank behind the token, which is left for the next call to skip.
  EXPECT_EQ(*cursor, ' ');

  TextParser peek("Fe 2\n");
  // Peeking must not use up the token: the stream extraction that follows still gets "Fe".
  EXPECT_EQ(peek.parser.peek_token_type(), CParser::upper_token);
  std::string first;
  peek.parser.get_line_stream() >> first;
  EXPECT_EQ(first, "Fe");
  EXPECT_EQ(classify_token("[13C]"), CParser::other_token);
}

// --- element names, units, redox couples ------------------------------------

TEST(ParserText, ElementNames) {
  struct Case {
    std::string text;
    int result;
    std::string element;
    // What is left between the cursor and the end of the text after the call.
    std::string rest;
    std::string message = "";
    int parse_errors = 0;
  };
  // A name ends before a digit, a parenthesis or the next capital letter, so "FeCl" gives "Fe" and
  // leaves "Cl". An underscore continues it, and a bracketed isotope counts as one name. An
  // unclosed bracket still hands back the text it took and counts an error, whereas an empty
  // string only writes its message.
  const Case cases[] = {
      {"Fe(2)", 1, "Fe", "(2)"},  {"[13C](4)", 1, "[13C]", "(4)"},
      {"Fe2", 1, "Fe", "2"},      {"FeCl", 1, "Fe", "Cl"},
      {"Alkalinity", 1, "Alkalinity", ""}, {"Ca_x", 1, "Ca_x", ""},
      {"[13C", 0, "[13C", "", "No ending bracket (]) for element name", 1},
      {"", 0, "", "", "Empty string in get_elt.  Expected an element name.", 0},
  };
  for (const auto& c : cases) {
    StringHub hub;
    TextParser p("x\n", &hub.io);
    auto cursor = c.text.cbegin();
    std::string element;
    EXPECT_EQ(p.parser.get_elt(cursor, c.text.cend(), element), c.result) << c.text;
    EXPECT_EQ(element, c.element) << c.text;
    EXPECT_EQ(std::string(cursor, c.text.cend()), c.rest) << c.text;
    // The whole error text is compared, so successful cases must write nothing at all.
    EXPECT_EQ(hub.error.str(), c.message.empty() ? "" : "\nERROR: " + c.message + "\n")
        << c.text;
    EXPECT_EQ(p.parser.get_parse_errors(), c.parse_errors) << c.text;
  }
}

TEST(ParserText, ConcentrationUnits) {
  struct Case {
    std::string units;
    bool accepted;
    std::string canonical;
  };
  // Spelled-out names, letter case and ppm or ppb are brought to one form, and an "as ..." tail is
  // dropped. "mol/kg" is rejected because it does not say whether water or solution is meant, but
  // its text is normalised anyway.
  const Case cases[] = {
      {"mmol/kgw", true, "mMol/kgw"},     {"Millimoles/Liter", true, "mMol/l"},
      {"ppm", true, "mg/kgs"},            {"mg/L as CaCO3", true, "mg/l"},
      {"mmol/kg H2O", true, "mMol/kgw"},  {"meq/L", true, "meq/l"},
      {"micromol/kgh", true, "uMol/kgw"}, {"mol/kg", false, "Mol/kg"},
      {"ppb", true, "ug/kgs"},            {"equivalents/l", true, "eq/l"},
  };
  for (const auto& c : cases) {
    StringHub hub;
    TextParser p("x\n", &hub.io);
    std::string units = c.units;
    EXPECT_EQ(p.parser.canonical_units(units, true), c.accepted) << c.units;
    EXPECT_EQ(units, c.canonical) << c.units;
    // The message quotes the normalised unit, not the user's spelling, and must appear exactly
    // when the unit is refused.
    EXPECT_EQ(hub.error.str().find("Unknown unit, " + c.canonical) != std::string::npos,
              !c.accepted)
        << c.units;
  }
  TextParser quiet("x\n");
  std::string units = "furlongs";
  // With false as second argument a refusal shows only in the return value, and no error is
  // counted.
  EXPECT_FALSE(quiet.parser.canonical_units(units, false));
  EXPECT_EQ(quiet.parser.get_base_error_count(), 0);
}

TEST(ParserText, RedoxCouples) {
  struct Case {
    std::string couple;
    bool valid;
    std::string result;  // normalised couple, or the message
    int parse_errors;
  };
  // The halves are ordered as text, not by number: "X(10)" comes before "X(2)" because '1' sorts
  // before '2', and "S(-2)" before "S(6)" because '-' sorts before the digits. A plus sign inside
  // the parentheses is dropped first, so Fe(+2) and Fe(2) end up as the same couple.
  const Case cases[] = {
      {"PE", true, "pe", 0},
      {"Fe(+2)/Fe(+3)", true, "Fe(2)/Fe(3)", 0},
      {"Fe(3)/Fe(2)", true, "Fe(2)/Fe(3)", 0},
      {"S(6)/S(-2)", true, "S(-2)/S(6)", 0},
      {"X(2)/X(10)", true, "X(10)/X(2)", 0},
      {"[13C](4)/[13C](-4)", true, "[13C](-4)/[13C](4)", 0},
      {"Fe(2)/Mn(3)", false,
       "Redox couple must be two redox states of the same element, Fe(2)/Mn(3).", 0},
      {"Fe(2)/Fe(2)", false, "Both parts of redox couple are the same, Fe(2)/Fe(2).", 0},
      {"Fe/Fe(3)", false,
       "Element name must be followed by parentheses in redox couple, Fe/Fe(3).", 1},
      {"Fe(2/Fe(3)", false,
       "End of line or  / encountered before end of parentheses, Fe(2/Fe(3).", 0},
      {"Fe(2)Fe(3)", false,
       " / must follow parentheses ending first half of redox couple, Fe(2)Fe(3).", 0},
  };
  for (const auto& c : cases) {
    StringHub hub;
    TextParser p("x\n", &hub.io);
    // read_redox_couple rewrites its argument, so it works on a copy and the table entry stays
    // intact for the failure messages.
    std::string couple = c.couple;
    EXPECT_EQ(p.parser.read_redox_couple(couple), c.valid) << c.couple;
    if (c.valid) {
      EXPECT_EQ(couple, c.result);
    } else {
      EXPECT_NE(hub.error.str().find("ERROR: " + c.result + "\n"), std::string::npos)
          << hub.error.str();
    }
    EXPECT_EQ(p.parser.get_parse_errors(), c.parse_errors) << c.couple;
  }
  StringHub hub;
  TextParser p("x\n", &hub.io);
  std::string empty;
  // The empty string produces two messages: the one from reading the element name, and then the
  // one about the parentheses, since the check goes on after the first.
  EXPECT_FALSE(p.parser.read_redox_couple(empty));
  EXPECT_NE(hub.error.str().find("Empty string in get_elt.  Expected an element name."),
            std::string::npos);
  EXPECT_NE(hub.error.str().find("Element name must be followed by parentheses"),
            std::string::npos);
}

// A name given twice in one table leaves its second entry unreachable.
TEST(RawOptionTables, EveryNameOnceInItsTable) {
  // A table not listed here is not checked, so a new option table needs its own row.
  const std::pair<const char*, const std::vector<std::string>*> tables[] = {
      {"solution", &cxxSolution::option_table()},
      {"isotope", &isotope_option_list()},
      {"exchange", &cxxExchange::option_table()},
      {"exchanger", &cxxExchComp::option_table()},
      {"surface", &cxxSurface::option_table()},
      {"site", &cxxSurfaceComp::option_table()},
      {"plane", &cxxSurfaceCharge::option_table()},
      {"gas phase", &cxxGasPhase::option_table()},
      {"gas", &cxxGasComp::option_table()},
      {"phases", &cxxPPassemblage::option_table()},
      {"phase", &cxxPPassemblageComp::option_table()},
      {"solid solutions", &cxxSSassemblage::option_table()},
      {"solid solution", &cxxSS::option_table()},
      {"end member", &cxxSScomp::option_table()},
      {"kinetics", &cxxKinetics::option_table()},
      {"reactant", &cxxKineticsComp::option_table()},
      {"reaction", &cxxReaction::option_table()},
      {"temperature", &cxxTemperature::option_table()},
      {"pressure", &cxxPressure::option_table()},
      {"delete", &storage_bin_list_options()},
      {"dump", &dumper_options()},
  };
  for (const auto& [what, names] : tables) {
    // An empty table would pass the comparison below without showing anything.
    ASSERT_FALSE(names->empty()) << what;
    // A set keeps one copy of each name, so a repeated name makes it smaller than the table.
    const std::set<std::string> unique(names->begin(), names->end());
    EXPECT_EQ(unique.size(), names->size()) << what;
  }
}

// A small entity for the loop of the tables: a number, a list and a word.
struct Probe {
  double number = 0.0;
  cxxNameCoef items{cxxNameCoef::kind_totals};
  std::string word;
};

// Each row ties an option name to a member of Probe and to the message for a value that cannot be
// read. The -1.0 is the fallback for number, chosen apart from its initial 0.0 so that the test
// can tell them apart.
constexpr RawOption<Probe> probe_options[] = {
    raw_real("number", &Probe::number, "Expected numeric value for number.", -1.0),
    raw_list("items", &Probe::items, "Expected name and value for items."),
    raw_word("word", &Probe::word, "Expected string value for word."),
};

// The names are derived from probe_options itself, so an index found by name matching refers to
// the same row there. The static vector lets callers keep the reference.
const std::vector<std::string>& probe_names() {
  static const std::vector<std::string> names = raw_option_names(probe_options);
  return names;
}

// Data lines continue a list; after a single value (block rule "none") a
// data line is unknown input: reported (not counted), and it ends the block
// and stays current. A value that cannot be read takes its fallback and
// counts one input error.
TEST(RawOptionTables, BlockRulesDecideWhatADataLineContinues) {
  StringHub hub;
  // The second "-number" comes after the list on purpose: it replaces the list as the last option,
  // so the "7" behind it has nothing to continue.
  TextParser text(
      "PROBE_RAW\n"
      "  -number 2.5\n"
      "  -items\n"
      "    Ca 1.5\n"
      "    Mg 2\n"
      "  -number x\n"
      "  7\n"
      "  -word never\n",
      &hub.io);
  Probe probe;
  RawReader reader(text.parser, probe_names());
  read_raw_options(reader, probe, probe_options, true,
                   {.after_option = RawNext::none, .unknown_block = "PROBE"});
  // The first value 2.5 was stored and then overwritten by the fallback when "x" could not be
  // read.
  EXPECT_EQ(probe.number, -1.0);
  // Both data lines behind "-items" went into the list. The size is asserted first because the
  // next check dereferences the result of find.
  ASSERT_EQ(probe.items.size(), 2u);
  EXPECT_EQ(probe.items.find("Mg")->second, 2.0);
  // The block ended at "7", so the "-word" line behind it was never applied.
  EXPECT_EQ(probe.word, "");
  EXPECT_NE(text.parser.get_line().find('7'), std::string::npos);
  const std::string errors = hub.error.str();
  EXPECT_NE(errors.find("Expected numeric value for number."), std::string::npos) << errors;
  EXPECT_NE(errors.find("Unknown input in PROBE keyword."), std::string::npos) << errors;
  EXPECT_EQ(text.parser.get_parse_errors(), 1);  // the bad number only

  // Requirements are named as in the table; a name it lacks is a fault of
  // the reader and must not pass as "not given".
  EXPECT_TRUE(reader.seen("items"));
  EXPECT_FALSE(reader.seen("word"));
  // The misspelling is deliberate: a name absent from the table has to throw, whereas "word" is in
  // the table and was merely not given.
  EXPECT_THROW((void)reader.seen("wrod"), std::logic_error);
}

}  // namespace
}  // namespace kestrim
