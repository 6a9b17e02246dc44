/*
 * Tests the small numbered blocks of the input: mixes, temperature and pressure schedules,
 * reactions, and the user punch record. Most tests feed text through a parser into an entity, then
 * compare its fields, the parser's error count and the messages caught by a StringHub; others
 * compare the text of write_raw exactly, spaces included. Reading goes on after many faults, so
 * the tests also fix which values survive one. The last test follows the ownership of a compiled
 * program through moves until its engine releases it.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/classes/EngineServices.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/Temperature.h"
#include "engine/classes/UserPunch.h"
#include "engine/engine_test_support.h"
#include "engine/base/records.h"

namespace kestrim {
namespace {

using test::StringHub;
using test::TextParser;

// --- mix ----------------------------------------------------------------------

TEST(Mix, RawForm) {
  cxxMix mix;
  mix.n_user = 2;
  mix.description = "boundary";
  // Added as 3, then 1, but written in ascending order, since the fractions are kept in a map
  // sorted by solution number.
  mix.add_fraction(3, 0.75);
  mix.add_fraction(1, 0.25);
  std::ostringstream os;
  mix.write_raw(os, 0);
  EXPECT_EQ(os.str(), "MIX_RAW                      2 boundary\n"
                      "  1     0.25\n  3     0.75\n");
  int other = 9;
  std::ostringstream renumbered;
  // The pointer replaces the entity's own number in the header, and the indent of 1 puts two
  // spaces before it. The space before the line end stays even with an empty description.
  cxxMix().write_raw(renumbered, 1, &other);
  EXPECT_EQ(renumbered.str(), "  MIX_RAW                      9 \n");
}

TEST(Mix, ReadingDataLines) {
  StringHub hub;
  // Solution 1 comes twice and the later 0.25 replaces 0.5. The lines with "x" and "y" are
  // dropped, each with an error, and reading goes on. "-fraction" ends the block, so "6 0.6" is
  // never read.
  TextParser p("MIX_RAW 5 two\n"
               "  1 0.5\n  1 0.25\n  -1 0.125\n  x 0.3\n  2 y\n  4 1e-3\n"
               "  -fraction 3\n  6 0.6\n",
               &hub.io);
  cxxMix mix;
  mix.read_raw(p.parser);
  EXPECT_EQ(mix.n_user, 5);
  EXPECT_EQ(mix.description, "two");
  EXPECT_EQ(mix.fractions, (std::map<int, double>{{-1, 0.125}, {1, 0.25}, {4, 1e-3}}));
  // Three messages but two errors: the one about unknown input is written without being counted.
  EXPECT_EQ(p.parser.get_parse_errors(), 2);
  const std::string errors = hub.error.str();
  EXPECT_NE(errors.find("Expected integer value for solution number."), std::string::npos);
  EXPECT_NE(errors.find("Expected numeric value for solution fraction."), std::string::npos);
  EXPECT_NE(errors.find("Unknown input in MIX_COMP_RAW keyword."), std::string::npos);
  // The option line ended the block and stays current.
  EXPECT_EQ(p.parser.get_line(), "  -fraction 3");

  // Unlike reading, add_fraction adds to a fraction already there: 0.25 + 0.25 = 0.5.
  mix.add_fraction(1, 0.25);
  EXPECT_EQ(mix.fractions[1], 0.5);
  // The vectors start with old content to show that to_vectors replaces it rather than appending;
  // an empty mix leaves both empty.
  std::vector<int> numbers = {7};
  std::vector<double> fractions = {7.0};
  mix.to_vectors(numbers, fractions);
  EXPECT_EQ(numbers, (std::vector<int>{-1, 1, 4}));
  cxxMix().to_vectors(numbers, fractions);
  EXPECT_TRUE(numbers.empty());
  EXPECT_TRUE(fractions.empty());
}

// --- temperature and pressure schedules --------------------------------------

struct ScheduleCase {
  // Shown when a check fails, but also compared at the end of the loop: the case named "option
  // line" expects another return value, so renaming it changes the test.
  const char* name;
  std::string data;
  std::vector<double> values;
  bool equal_increments;
  int count;
  std::string message;  // after "REACTION_TEMPERATURE: "; empty for none
  std::string shown;    // the line the message shows
};

// A word, a unit or a count that a line cannot take is an input error that
// names the word, followed by the line; each once changed the schedule
// without a word ("0 100 to 5" took "to" for "in", "0 100 in 3 steps 5"
// dropped the 5) or named neither.
TEST(Schedules, PlainInput) {
  // Begins with the quotation mark that closes the quoted count; the loop puts the opening mark
  // and the count in front.
  const std::string rule =
      "\" is out of bounds; a count or a range of numbers stands for 1 to 1000000 numbers, each "
      "from -2147483648 to 2147483647.";
  const ScheduleCase cases[] = {
      {"list", "25 30 40\n", {25, 30, 40}, false, 0, "", ""},
      {"increments", "0 100 in 11 steps\n", {0, 100}, true, 11, "", ""},
      {"over two lines", "0\n100 in 5\n", {0, 100}, true, 5, "", ""},
      {"in any case", "0 100 IN 2 Step\n", {0, 100}, true, 2, "", ""},
      {"one word then number", "0 in 5\n", {0}, false, 0,
       "\"in\" follows 1 value. To define equal increments, exactly two temperatures "
       "should be defined.", "0 in 5"},
      {"another word for in", "0 100 to 5\n", {0, 100}, false, 0,
       "\"to\" is neither a number nor \"in n\".", "0 100 to 5"},
      {"count 0", "0 100 in 0\n", {0, 100}, false, 0, "", "0 100 in 0"},
      {"count too large", "0 100 in 1000001\n", {0, 100}, false, 0, "", "0 100 in 1000001"},
      {"count beyond int", "0 100 in 2147483648\n", {0, 100}, false, 0, "",
       "0 100 in 2147483648"},
      {"count with letters", "0 100 in 5x\n", {0, 100}, false, 0,
       "\"5x\" after \"in\" is no number of equal increments.", "0 100 in 5x"},
      {"number with letters", "25x 30\n", {}, false, 0, "\"25x\" is not a number.", "25x 30"},
      {"count word", "0 100 in x\n", {0, 100}, false, 0,
       "\"x\" after \"in\" is no number of equal increments.", "0 100 in x"},
      {"no count", "0 100 in\n", {0, 100}, false, 0,
       "\"in\" is followed by no number of equal increments.", "0 100 in"},
      {"a number after the count", "0 100 in 3 steps 5\n", {0, 100}, true, 3,
       "\"5\" follows the equal increments \"in 3\"; nothing can follow them.",
       "0 100 in 3 steps 5"},
      {"a line after increments", "0 100 in 3\n200\n", {0, 100}, true, 3,
       "\"200\" follows the equal increments \"in 3\"; nothing can follow them.", "200"},
      {"other token", "10 +5\n", {10}, false, 0, "\"+5\" is neither a number nor \"in n\".",
       "10 +5"},
      {"option line", "10\n-steps 2\n20\n", {10}, false, 0,
       "\"-steps\": the block takes no options, only temperatures.", "-steps 2"},
  };
  // Values read before a fault are kept, those after it on the same line are not: "25x 30" leaves
  // an empty list, and "0 100 in 5x" keeps 0 and 100 but sets no increments. Each faulty case must
  // count exactly one error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringHub hub;
    std::istringstream in("REACTION_TEMPERATURE 1\n" + c.data + "END\n");
    CParser parser(in, &hub.io);
    parser.set_echo_mode(CParser::echo_off);
    // Moves the parser onto the keyword line, from which parse goes on to the data lines.
    parser.next_line_classified("t", true, true);
    cxxTemperature schedule(&hub.io);
    int last = schedule.parse(parser);
    EXPECT_EQ(schedule.temps, c.values);
    EXPECT_EQ(schedule.equal_increments, c.equal_increments);
    EXPECT_EQ(schedule.count_temps, c.count);
    // Decided by shown, not by message: the cases with a count out of bounds leave message empty
    // because their text is built from rule.
    const bool faulted = !c.shown.empty();
    EXPECT_EQ(parser.get_parse_errors(), faulted ? 1 : 0);
    const std::string errors = hub.error.str();
    if (faulted) {
      // Cuts out the word after " in ": for "0 100 in 0" the match is at 5, so the cut starts at 9
      // and is 10 - 5 - 4 = 1 character long. The result matters only when message is empty. Data
      // without " in " makes the start wrap round to 3, so such data must have at least 3
      // characters or substr throws.
      const std::string count = c.data.substr(c.data.find(" in ") + 4, c.data.find('\n') -
                                                                           c.data.find(" in ") - 4);
      const std::string message = c.message.empty()
                                      ? "Equal increments of temperatures: \"" + count + rule
                                      : "REACTION_TEMPERATURE: " + c.message;
      EXPECT_NE(errors.find("ERROR: " + message + "\n"), std::string::npos) << errors;
      EXPECT_NE(errors.find("ERROR: " + c.shown + "\n"), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
    // The return value tells what stopped the parse. An option line ends it at once, so the 20
    // after "-steps 2" is not read; otherwise it runs on to END, which counts as a keyword line.
    EXPECT_EQ(last, std::string(c.name) == "option line" ? CParser::option_line
                                                          : CParser::keyword_line);
  }
  StringHub hub;
  TextParser p("REACTION_PRESSURE\n1 2 3 in 4\n", &hub.io);
  cxxPressure pressure(&hub.io);
  pressure.parse(p.parser);
  EXPECT_EQ(pressure.pressures, (std::vector<double>{1, 2, 3}));
  EXPECT_NE(hub.error.str().find("REACTION_PRESSURE: \"in\" follows 3 values. To define equal "
                                 "increments, exactly two pressures should be defined."),
            std::string::npos);
  // A pressure is greater than 0 and at most 1e5 atm, and no value is
  // infinite.
  struct Refused {
    // The line is expected back whole in the errors, while message may be just the start of the
    // expected text, since it is searched for without a line end.
    const char* line;
    const char* message;
  };
  // Covers a negative value, the excluded lower bound 0, a value above 1e5, and 1e999, which is
  // too large for a double and gets a message of its own.
  for (const Refused& c : {Refused{"1 -2", "\"-2\" is no pressure of the input, which lies above "
                                           "0 and at most 1e5 atm."},
                           Refused{"1 0", "\"0\" is no pressure"},
                           Refused{"1 2e5", "\"2e5\" is no pressure"},
                           Refused{"1 1e999", "\"1e999\" is not a finite number."}}) {
    StringHub refused;
    TextParser q(std::string("REACTION_PRESSURE\n") + c.line + "\n", &refused.io);
    cxxPressure schedule(&refused.io);
    schedule.parse(q.parser);
    EXPECT_EQ(q.parser.get_parse_errors(), 1) << c.line;
    EXPECT_NE(refused.error.str().find(std::string("ERROR: REACTION_PRESSURE: ") + c.message),
              std::string::npos)
        << refused.error.str();
    EXPECT_NE(refused.error.str().find(std::string("ERROR: ") + c.line + "\n"), std::string::npos)
        << refused.error.str();
  }
}

TEST(Schedules, ValueOfAStep) {
  cxxTemperature list;
  EXPECT_EQ(list.temp_at_step(3), 1.0);  // nothing listed
  list.temps = {25, 30, 40};
  EXPECT_EQ(list.temp_count(), 3);
  EXPECT_EQ(list.temp_at_step(1), 25);
  EXPECT_EQ(list.temp_at_step(3), 40);
  // Steps past the end of a list keep its last value.
  EXPECT_EQ(list.temp_at_step(9), 40);

  cxxTemperature ramp;
  ramp.temps = {0, 100};
  ramp.equal_increments = true;
  // Eleven points make ten intervals, so step 2 is 0 + 100 / 10 = 10 and step 11 reaches 100.
  // Later steps stay there.
  ramp.count_temps = 11;
  EXPECT_EQ(ramp.temp_count(), 11);
  EXPECT_DOUBLE_EQ(ramp.temp_at_step(1), 0);
  EXPECT_DOUBLE_EQ(ramp.temp_at_step(2), 10);
  EXPECT_DOUBLE_EQ(ramp.temp_at_step(11), 100);
  EXPECT_DOUBLE_EQ(ramp.temp_at_step(12), 100);
  // A single point has no interval, and dividing by count - 1 would divide by zero. Step 1 gives
  // the start and any step beyond the count the end value.
  ramp.count_temps = 1;
  EXPECT_DOUBLE_EQ(ramp.temp_at_step(1), 0);
  EXPECT_DOUBLE_EQ(ramp.temp_at_step(2), 100);

  // Equal increments with one value (possible from a raw block) stay within
  // the list, with the error.
  StringHub hub;
  cxxPressure single(&hub.io);
  single.pressures = {3};
  single.equal_increments = true;
  single.count = 4;
  EXPECT_EQ(single.pressure_at_step(2), 3);
  EXPECT_NE(hub.error.str().find("Number of pressures not equal to 2 for equal increments."),
            std::string::npos);
}

TEST(Schedules, RawLayoutAndFlags) {
  cxxTemperature seven;
  seven.n_user = 4;
  // Seven values need a second row, since the first takes five. count_temps is written as 0
  // because it is used only with equal increments; a plain list is counted by its length.
  seven.temps = {1, 2, 3, 4, 5, 6, 7};
  std::ostringstream os;
  seven.write_raw(os, 0);
  EXPECT_EQ(os.str(),
            "REACTION_TEMPERATURE_RAW     4 \n"
            "  -count_temps               7\n"
            "  -equal_increments          0\n"
            "  -temps                     \n"
            "    1 2 3 4 5 \n"
            "    6 7 \n");

  cxxPressure plain;
  plain.pressures = {2};
  std::ostringstream pressure_raw;
  plain.write_raw(pressure_raw, 0);
  // The texts differ beyond the names: "-temps" is padded with spaces and "-pressures" is not, and
  // the comparison is exact. The 1 in the header is the default number.
  EXPECT_EQ(pressure_raw.str(),
            "REACTION_PRESSURE_RAW        1 \n"
            "  -count                     0\n"
            "  -equal_increments          0\n"
            "  -pressures\n"
            "    2 \n");

  StringHub hub;
  // "2" is no boolean. The row "5 x 6" ends at x without a message, and the next row adds 7 to the
  // same list. "-bogus" ends the block, so "-count_temps 3" is not reached.
  TextParser p("REACTION_TEMPERATURE_RAW 2\n -equal_increments 2\n -temps 5 x 6\n 7\n"
               " -bogus\n -count_temps 3\n",
               &hub.io);
  cxxTemperature read;
  // Set beforehand, so the check below shows that a bad value turns the flag off instead of
  // leaving it as it was.
  read.equal_increments = true;
  // The second argument asks for the required options to be checked, which brings the error about
  // the missing count_temps.
  read.read_raw(p.parser, true);
  EXPECT_FALSE(read.equal_increments);
  EXPECT_EQ(read.temps, (std::vector<double>{5, 7}));  // x ends the line
  EXPECT_EQ(read.count_temps, 0);                       // the block ended before it
  // The bad boolean and the missing count are the two; as in the mix, the unknown option is
  // reported but not counted.
  EXPECT_EQ(p.parser.get_parse_errors(), 2);
  const std::string errors = hub.error.str();
  EXPECT_NE(errors.find("Expected boolean value for equalIncrements."), std::string::npos);
  EXPECT_NE(errors.find("Unknown input in TEMPERATURE_COMP_RAW keyword."), std::string::npos);
  EXPECT_NE(errors.find("Count_temps not defined for REACTION_TEMPERATURE_RAW input."),
            std::string::npos);
}

// --- reaction -----------------------------------------------------------------

TEST(Reaction, DefaultsAndStepCount) {
  cxxReaction reaction;
  EXPECT_EQ(reaction.units, "Mol");
  EXPECT_EQ(reaction.step_count(), 0);
  reaction.steps = {1, 2, 3};
  EXPECT_EQ(reaction.step_count(), 3);
  reaction.equal_increments = true;
  // With equal increments the count comes from this field, and the three listed steps no longer
  // matter to it.
  reaction.count_steps = 4;
  EXPECT_EQ(reaction.step_count(), 4);
  // A null pointer clears the units; they do not fall back to "Mol".
  reaction.assign_units(nullptr);
  EXPECT_EQ(reaction.units, "");
}

TEST(Reaction, StepRowsAndReading) {
  cxxReaction reaction;
  // Twelve steps show the row lengths: five in the first row, then six, then the rest. A schedule
  // with five or fewer would not show the change.
  for (int i = 1; i <= 12; ++i) reaction.steps.push_back(i);
  std::ostringstream os;
  reaction.write_raw(os, 0);
  EXPECT_NE(os.str().find("  -steps\n    1 2 3 4 5 \n    6 7 8 9 10 11 \n    12 \n"),
            std::string::npos);

  StringHub hub;
  // The first "-steps" replaces the twelve old steps and the second adds to the new ones. "abc"
  // and "+3" each end their row, so 4 and 3 are lost, and the row with 0.5 continues the list.
  // "-count_steps" closes it, so "7 8" is unknown input.
  TextParser p("REACTION_MODIFY 1\n -steps 1 2e-3 abc 4\n -steps -1.5e-2 +3\n 0.5\n"
               " -count_steps 2\n 7 8\n",
               &hub.io);
  // False leaves out the check for required options, as fits a block that changes only some
  // fields. That is why the error count below is 0 although a message was written.
  reaction.read_raw(p.parser, false);
  EXPECT_EQ(reaction.steps, (std::vector<double>{1, 2e-3, -1.5e-2, 0.5}));
  EXPECT_EQ(reaction.count_steps, 2);
  EXPECT_NE(hub.error.str().find("Unknown input in IRREV_COMP_RAW keyword."),
            std::string::npos);
  EXPECT_EQ(p.parser.get_parse_errors(), 0);
}

TEST(Reaction, ListsAndRequiredOptions) {
  StringHub hub;
  // Without a dash, "Units 2" is a reactant of the open list; "-units" is the option. It has no
  // value here, so the units stay "Mol" and count as not defined.
  TextParser p("REACTION_RAW 3 salt\n -reactant_list NaCl 1\n Units 2\n Gypsum x\n"
               " -units\n -element_list\n Na 1\n",
               &hub.io);
  cxxReaction reaction;
  reaction.read_raw(p.parser, true);
  EXPECT_EQ(reaction.n_user, 3);
  EXPECT_EQ(reaction.reactant_list.entries(),
            (cxxNameCoef::map_type{{"NaCl", 1}, {"Units", 2}}));
  EXPECT_EQ(reaction.element_list.entries(), (cxxNameCoef::map_type{{"Na", 1}}));
  EXPECT_EQ(reaction.units, "Mol");
  const std::string errors = hub.error.str();
  EXPECT_NE(errors.find("Expected reactant formula and coefficient."), std::string::npos);
  EXPECT_NE(errors.find("Units not defined for REACTION_RAW input."), std::string::npos);
  EXPECT_NE(errors.find("Equal_increments not defined for REACTION_RAW input."),
            std::string::npos);
  EXPECT_NE(errors.find("Count_steps not defined for REACTION_RAW input."), std::string::npos);
  // One error for the coefficient "x" and one for each of the three required options.
  EXPECT_EQ(p.parser.get_parse_errors(), 4);
}

// --- user punch -----------------------------------------------------------------

TEST(UserPunch, ProgramReleasedOnceByItsEngine) {
  UserPunch fresh;
  EXPECT_EQ(fresh.n_user, 1);
  EXPECT_TRUE(fresh.headings.empty());
  EXPECT_EQ(fresh.rate, nullptr);

  // Declared outside the inner block so that it outlives the records: the release of a program
  // calls back into this engine through a plain pointer.
  test::TestEngine engine;
  auto* program = new rate_record;
  program->name = "user defined Basic punch routine";
  program->program = "10 PUNCH 1";
  {
    std::map<int, UserPunch> records;
    UserPunch read(1, nullptr);
    read.n_user = 4;
    read.headings = {"pH"};
    records.emplace(4, std::move(read));
    // From here the owner is responsible for the program allocated above, and it carries the
    // engine to be told of the release.
    records.at(4).rate = OwnedRateProgram(program, RateProgramRelease{&engine});
    // The move leaves null behind. Otherwise both the record in the map and moved would release
    // the program when the block ends.
    UserPunch moved = std::move(records.at(4));
    EXPECT_EQ(records.at(4).rate, nullptr);
    EXPECT_EQ(moved.headings, (std::vector<std::string>{"pH"}));
  }
  // An ASSERT, since the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(engine.cleared.size(), 1u);
  EXPECT_EQ(engine.cleared[0], program);

  {  // a program no engine compiled is deleted without asking an engine
    UserPunch without_engine;
    without_engine.rate = OwnedRateProgram(new rate_record);
  }
  // Still 1: the second program was released without reaching the engine.
  EXPECT_EQ(engine.cleared.size(), 1u);
}

}  // namespace
}  // namespace kestrim
