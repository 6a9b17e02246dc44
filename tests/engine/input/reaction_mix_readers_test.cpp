/*
 * Checks the readers of reactions, of temperature and pressure schedules, and of mixes. Each test
 * feeds a block to a new engine through ReadScript, then compares the messages, the stored
 * entities and the entity selected for use. The readers differ in how they treat errors, and the
 * tests fix this: a faulty reaction or mix is stored under its first number but not copied over
 * its range, while a faulty schedule is not stored at all. Mixes of other entities go to a
 * separate list of pending mixes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::ReadScript;

// Copies the reactants into a plain map, so that they can be compared with a braced list whatever
// their order.
std::map<std::string, double> reactants_of(const cxxReaction& reaction) {
  std::map<std::string, double> entries;
  for (const auto& [name, coef] : reaction.reactant_list) entries[name] = coef;
  return entries;
}

// Covers the forms of reactant and steps lines that are accepted. A steps line either lists
// amounts, with a count of 0, or gives one amount to be divided into a count of equal increments.
TEST(ReactionReader, ReactantsAndSteps) {
  struct Case {
    const char* lines;
    std::map<std::string, double> reactants;
    std::vector<double> steps;
    const char* units;
    int count;
    bool equal;
  };
  // With no steps line there is one step of 1.0. Amounts are stored as written, next to their
  // unit: "1.0 mmol" stays 1.0 with mMol and is not turned into 0.001. "1.0 in 5" likewise keeps
  // the single step 1.0 with count 5, and the division is left for later.
  for (const Case& c : {
           // A reactant followed by another name takes the coefficient 1, and one that is named
           // again still has 1, not 2. A repeat is written out in the list, so "0.2 4*0.1 2*0.5
           // 0.3" gives 1 + 4 + 2 + 1 = 8 steps.
           Case{"CaCO3 1.0 NaCl 2", {{"CaCO3", 1}, {"NaCl", 2}}, {1.0}, "Mol", 0, false},
           Case{"CO2 NaCl 0.5", {{"CO2", 1}, {"NaCl", 0.5}}, {1.0}, "Mol", 0, false},
           Case{"CO2\n  CO2", {{"CO2", 1}}, {1.0}, "Mol", 0, false},
           Case{"CO2\n  1.0 2.0 3.0", {{"CO2", 1}}, {1, 2, 3}, "Mol", 0, false},
           Case{"CO2\n  0.2 4*0.1 2*0.5 0.3", {{"CO2", 1}},
                {0.2, 0.1, 0.1, 0.1, 0.1, 0.5, 0.5, 0.3}, "Mol", 0, false},
           Case{"CO2\n  1.0 mmol", {{"CO2", 1}}, {1.0}, "mMol", 0, false},
           Case{"CO2\n  1.0 moles", {{"CO2", 1}}, {1.0}, "Mol", 0, false},
           Case{"CO2\n  1.0 umol", {{"CO2", 1}}, {1.0}, "uMol", 0, false},
           Case{"CO2\n  1.0 mmol in 5 steps", {{"CO2", 1}}, {1.0}, "mMol", 5, true},
           Case{"CO2\n  1.0 in 5", {{"CO2", 1}}, {1.0}, "Mol", 5, true},
           Case{"CO2\n  1.0 mmol 5", {{"CO2", 1}}, {1.0}, "mMol", 5, true},
           Case{"CO2\n  -2e-3 in 2 Steps", {{"CO2", 1}}, {-2e-3}, "Mol", 2, true},
           Case{"CO2\n  0 -1 2*0", {{"CO2", 1}}, {0, -1, 0, 0}, "Mol", 0, false},
           // each line gives the reaction's unit; mol with or without "mol"
           Case{"CO2\n  0.1 0.2 mmol\n  3*0.1 MMOL", {{"CO2", 1}}, {0.1, 0.2, 0.1, 0.1, 0.1},
                "mMol", 0, false},
           Case{"CO2\n  1 mol\n  2", {{"CO2", 1}}, {1, 2}, "Mol", 0, false},
           Case{"CO2\n  1 umol in 4 steps", {{"CO2", 1}}, {1}, "uMol", 4, true},
       }) {
    // The block's number and indentation are added here, so a case needs its own indentation just
    // after a line break.
    ReadScript r(std::string("REACTION 1\n  ") + c.lines + "\nEND\n");
    EXPECT_EQ(r.errors(), 0) << c.lines << "\n" << r.output();
    const cxxReaction& reaction = r.engine.entities.reactions.at(1);
    EXPECT_EQ(reactants_of(reaction), c.reactants) << c.lines;
    EXPECT_EQ(reaction.steps, c.steps) << c.lines;
    EXPECT_EQ(reaction.units, c.units) << c.lines;
    EXPECT_EQ(reaction.count_steps, c.count) << c.lines;
    EXPECT_EQ(reaction.equal_increments, c.equal) << c.lines;
  }
}

// A word, a unit or a count that a steps line cannot take is an input error
// that names the word and shows the line; the line adds no step and no
// equal increments. Each of these once changed the steps without a word (or
// with one that named neither): "3*0.001 extra" took equal increments, a repeat of 0 left the default step of 1 mol, the unit of one
// line changed the amounts of another.
TEST(ReactionReader, WordsALineCannotTakeAreNamedWithTheLine) {
  struct Case {
    const char* lines;    // after the reactant line
    const char* message;  // after "REACTION steps: "
    std::vector<double> steps;
  };
  // The steps column is {1} wherever the first steps line fails, because the default step stays in
  // place. Where a valid line comes first, as in "0.1" followed by "0.2 mmol", that line's step is
  // kept.
  const Case cases[] = {
      {"0.5 NaCl", "\"NaCl\" is neither a number, a unit of moles (mol, mmol, umol) nor \"in n\".",
       {1}},
      {"3*0.001 extra", "\"extra\" is neither a number, a unit of moles", {1}},
      {"1.0 mmol 2.5", "the unit \"mmol\" is followed by the step \"2.5\"; a steps line takes "
       "one unit, after its last step, for all its steps.", {1}},
      {"1 2 mmol 5", "the unit \"mmol\" is followed by the step \"5\"", {1}},
      {"1.0 mmol 5 6", "\"6\" follows the equal increments \"5\"", {1}},
      {"1 mmol umol", "\"umol\" is a second unit after \"mmol\"", {1}},
      {"1.0 mg", "\"mg\" is no unit of moles (mol, mmol, umol).", {1}},
      {"1 in", "\"in\" is followed by no number of equal increments.", {1}},
      {"1 in 5x", "\"5x\" after \"in\" is no number of equal increments.", {1}},
      {"1 in two 5", "\"two\" after \"in\" is no number of equal increments.", {1}},
      {"1 2 in 5", "\"in\" follows 2 steps. To define equal increments, only one reaction "
       "increment should be defined.", {1}},
      {"3*1.5 in 2", "\"in\" follows 3 steps.", {1}},
      {"1 in 5 -cvode", "\"-cvode\" follows the equal increments \"in 5\", which divide the "
       "reaction's one amount; no step can follow them.", {1}},
      {"1 in 5 steps 2", "\"2\" follows the equal increments \"in 5\"", {1}},
      {"0.01 in 5\n  0.02", "\"0.02\" follows the equal increments \"in 5\"", {0.01}},
      {"2*x", "\"2*x\" is no repeat of an amount; a repeat is n*amount, as in 4*0.1.", {1}},
      {"0*0.1", "\"0*0.1\" is out of bounds; a count or a range of numbers stands for 1 to", {1}},
      {"1.5x in 2", "\"1.5x\" is not a number.", {1}},
      // the steps of a reaction take one unit
      {"0.1\n  0.2 mmol", "the unit \"mmol\" differs from that of the steps before it, mol; the "
       "steps of a reaction take one unit, written on each of its lines.", {0.1}},
      {"0.1 mmol\n  0.2", "the steps from \"0.2\" have no unit and are in mol, but the steps "
       "before them are in mmol;", {0.1}},
      {"0.1 umol\n  0.2 mmol", "the unit \"mmol\" differs from that of the steps before it, "
       "umol;", {0.1}},
  };
  for (const Case& c : cases) {
    ReadScript r(std::string("REACTION 1\n  NaCl\n  ") + c.lines + "\nEND\n");
    EXPECT_TRUE(r.faulted_with(std::string("REACTION steps: ") + c.message)) << c.lines;
    const std::string lines = c.lines;
    // Picks the last line of the case, which holds the fault. The 3 skips the line break and the
    // two blanks of indentation: in "0.1\n  0.2 mmol" the break is at index 3, so the text starts
    // at 6 with "0.2 mmol".
    const std::string shown = lines.substr(lines.rfind('\n') == std::string::npos
                                               ? 0
                                               : lines.rfind('\n') + 3);
    EXPECT_TRUE(test::names_input_line(r.output(), "REACTION", "   " + shown + "\n"))
        << c.lines << "\n" << r.output();
    // One fault must give one error, so a refused line may not set off further messages.
    EXPECT_EQ(r.errors(), 1) << c.lines;
    const cxxReaction& reaction = r.engine.entities.reactions.at(1);  // stored all the same
    EXPECT_EQ(reaction.steps, c.steps) << c.lines;
    // In one case the valid first line has already set the equal increments. The faulty second
    // line must not take them back; in the others the flag stays off.
    EXPECT_EQ(reaction.equal_increments, lines.starts_with("0.01 in 5\n")) << c.lines;
  }
}

TEST(ReactionReader, Faults) {
  struct Case {
    const char* lines;
    const char* message;
  };
  // A count must lie within bounds whether it follows "in" or stands before the asterisk: 0 is too
  // small and 2000000 too large. In the last case "%" stands where a coefficient is due.
  for (const Case& c : {
           Case{"1 in 0", "REACTION steps in: \"0\" is out of bounds"},
           Case{"2000000*0.1", "REACTION steps: \"2000000*0.1\" is out of bounds"},
           Case{"CO2 %", "Reading relative coefficient of reactant."},
       }) {
    ReadScript r(std::string("REACTION 1\n  ") + c.lines + "\nEND\n");
    EXPECT_TRUE(r.faulted_with(c.message)) << c.lines;
    EXPECT_EQ(r.engine.entities.reactions.count(1), 1u) << c.lines;  // stored all the same
    EXPECT_FALSE(r.engine.entities.reactions.at(1).equal_increments) << c.lines;
  }
}

TEST(ReactionReader, NumberRanges) {
  // The reader fills the range at once, so reactions 2, 3 and 4 all exist when the read ends.
  ReadScript r("REACTION 2-4 acid\n  HCl\n  0.1 0.2\nEND\n");
  ASSERT_EQ(r.errors(), 0);
  for (int n : {2, 3, 4}) {
    const cxxReaction& reaction = r.engine.entities.reactions.at(n);
    EXPECT_EQ(reaction.n_user, n);
    // The first reaction keeps the whole range, 2 to 4, while the copies are numbered 3 to 3 and 4
    // to 4, so that a copy does not claim the range again.
    EXPECT_EQ(reaction.n_user_end, n == 2 ? 4 : n);
    EXPECT_EQ(reaction.steps, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(reaction.description, "acid");
  }
  // The first number of the range is the one selected for use.
  EXPECT_EQ(r.engine.use.reaction.n_user, 2);

  // A block with errors is stored, but neither copied nor selected.
  ReadScript failed("REACTION 2-4\n  HCl %\nEND\n");
  EXPECT_GT(failed.errors(), 0);
  EXPECT_EQ(failed.engine.entities.reactions.size(), 1u);
  EXPECT_FALSE(failed.engine.use.reaction.in_use);

  // A range too long to fill is an input error; nothing is copied.
  ReadScript huge("REACTION 1-2000000000\n  HCl\nEND\n");
  EXPECT_TRUE(huge.has_error("Number range of REACTION: \"1-2000000000\" is out of bounds"));
  EXPECT_EQ(huge.engine.entities.reactions.size(), 1u);
  // When the end of the range is refused, the block falls back to its first number and is stored
  // as 1 to 1.
  EXPECT_EQ(huge.engine.entities.reactions.at(1).n_user_end, 1);
}

TEST(ScheduleReaders, TemperaturesAndPressures) {
  // Three blocks follow each other without END between them, so each reader must stop at the next
  // keyword and leave that line to be read.
  ReadScript r(
      "REACTION_TEMPERATURE 1-3 warming\n  25 50 75\n"
      "REACTION_PRESSURE 4\n  1 100 in 10\n"
      "MIX 1\n  1 1.0\nEND\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  for (int n : {1, 2, 3}) {
    const cxxTemperature& t = r.engine.entities.temperatures.at(n);
    EXPECT_EQ(t.temps, (std::vector<double>{25, 50, 75}));
    EXPECT_EQ(t.n_user, n);
    EXPECT_EQ(t.n_user_end, n == 1 ? 3 : n);
  }
  const cxxPressure& p = r.engine.entities.pressures.at(4);
  // Unlike a reaction, a pressure schedule takes two values before "in": they are kept as the pair
  // 1 and 100 with count 10, and are not written out as ten pressures.
  EXPECT_EQ(p.pressures, (std::vector<double>{1, 100}));
  EXPECT_EQ(p.count, 10);
  EXPECT_TRUE(p.equal_increments);
  EXPECT_EQ(r.engine.use.temperature.n_user, 1);
  EXPECT_EQ(r.engine.use.pressure.n_user, 4);
  EXPECT_EQ(r.engine.entities.mixes.count(1), 1u);  // the block after a schedule is read
}

TEST(ScheduleReaders, AScheduleWithErrorsIsNotStoredNorSelected) {
  // One bad value spoils the whole schedule, even after a good one as in "25 -300". The last case
  // is refused because three values stand before "in".
  for (const char* body : {"25 -300", "-300", "25 abc", "25 50 75 in 3"}) {
    ReadScript r(std::string("REACTION_TEMPERATURE 2-3\n  ") + body + "\nEND\n");
    EXPECT_GT(r.hub.io.get_error_count(), 0) << body;
    EXPECT_TRUE(r.engine.entities.temperatures.empty()) << body;
    // A schedule that is not stored must not be selected either, or the selection would name a
    // number that does not exist.
    EXPECT_FALSE(r.engine.use.temperature.in_use) << body;
  }
}

// Temperatures and pressures of a schedule lie in the input's ranges: above
// absolute zero and at most 1000 C, above 0 and at most 1e5 atm. A value
// beyond them, finite or not, is named with its line; the bounds
// themselves are taken.
TEST(ScheduleReaders, ValuesBeyondTheirRangeAreNamedWithTheLine) {
  struct Case {
    const char* block;
    const char* body;
    std::string message;  // "" for a schedule taken
  };
  // The end of the message is the same for every value out of range, so each case adds just the
  // block and the word it names.
  const std::string temperature = "is no temperature of the input, which lies above -273.15 C "
                                  "(absolute zero) and at most 1000 C.";
  const std::string pressure =
      "is no pressure of the input, which lies above 0 and at most 1e5 atm.";
  // 1e308 is still a finite double and gets the range message, while 1e999 is too large for a
  // double and gets a message of its own. The last two cases are taken: 1000 C and 1e5 atm are the
  // upper bounds, and the other values lie just above the lower ones.
  const Case cases[] = {
      {"REACTION_TEMPERATURE", "25 1e308", "REACTION_TEMPERATURE: \"1e308\" " + temperature},
      {"REACTION_TEMPERATURE", "-273.15", "REACTION_TEMPERATURE: \"-273.15\" " + temperature},
      {"REACTION_TEMPERATURE", "1000.1 0 in 2", "REACTION_TEMPERATURE: \"1000.1\" " + temperature},
      {"REACTION_TEMPERATURE", "1e999", "REACTION_TEMPERATURE: \"1e999\" is not a finite number."},
      {"REACTION_PRESSURE", "1 1e308", "REACTION_PRESSURE: \"1e308\" " + pressure},
      {"REACTION_PRESSURE", "0", "REACTION_PRESSURE: \"0\" " + pressure},
      {"REACTION_PRESSURE", "100000.5", "REACTION_PRESSURE: \"100000.5\" " + pressure},
      {"REACTION_TEMPERATURE", "-273.1 1000", ""},
      {"REACTION_PRESSURE", "1e-9 1e5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " " + c.body);
    ReadScript r(std::string(c.block) + " 2\n  " + c.body + "\nEND\n");
    // "REACTION_" has nine characters, so the character at index 9 is the T of TEMPERATURE or the
    // P of PRESSURE and tells which map to look in.
    const bool stored = c.block[9] == 'T' ? r.engine.entities.temperatures.count(2) == 1
                                          : r.engine.entities.pressures.count(2) == 1;
    // The accepted cases end here, since there is no message to look for.
    if (c.message.empty()) {
      EXPECT_EQ(r.errors(), 0) << r.output();
      EXPECT_TRUE(stored);
      continue;
    }
    EXPECT_TRUE(r.faulted_with(c.message));
    EXPECT_TRUE(test::names_input_line(r.output(), c.block, std::string("   ") + c.body + "\n"))
        << r.output();
    // Nothing may be stored under the number, even when another value on the line is good, as the
    // 25 before 1e308.
    EXPECT_FALSE(stored);
  }
}

TEST(MixReaders, MixLines) {
  // Covers repeated, fractional and negative numbers, and a negative fraction, which are all
  // accepted.
  ReadScript r("MIX 3-5 blend\n  1 0.5\n  2 0.5\n  1 0.25\n  1.7 0.25\n  -1 0.5\n  4 -0.1\nEND\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  for (int n : {3, 4, 5}) {
    const cxxMix& mix = r.engine.entities.mixes.at(n);
    // Fractions given for one number are added up. 1.7 is cut to 1, so solution 1 gets 0.5 + 0.25
    // + 0.25 = 1.0. These sums are exact in binary, so the maps can be compared without a
    // tolerance.
    EXPECT_EQ(mix.fractions, (std::map<int, double>{{-1, 0.5}, {1, 1.0}, {2, 0.5}, {4, -0.1}}))
        << n;
    EXPECT_EQ(mix.n_user, n);
    // As with reactions, the first mix keeps the range and the copies are numbered n to n.
    EXPECT_EQ(mix.n_user_end, n == 3 ? 5 : n);
  }
  EXPECT_EQ(r.engine.use.mix.n_user, 3);

  // A mix of exchangers is not a mix entity. It waits in the read state under its kind, and
  // neither the stored mixes nor the selected mix may change.
  ReadScript pending("EXCHANGE_MIX 3-5\n  1 0.5\n  2 0.5\nEND\n");
  ASSERT_EQ(pending.errors(), 0) << pending.output();
  EXPECT_TRUE(pending.engine.entities.mixes.empty());
  EXPECT_FALSE(pending.engine.use.mix.in_use);
  const auto& mixes = pending.engine.read.entity_mixes[EK_EXCHANGE];
  ASSERT_EQ(mixes.size(), 1u);
  // The range is not filled at this point: there is one entry under 3, and its end of 5 is kept
  // for when the mix is carried out.
  EXPECT_EQ(mixes.at(3).n_user_end, 5);
  EXPECT_EQ(mixes.at(3).fractions, (std::map<int, double>{{1, 0.5}, {2, 0.5}}));
}

TEST(MixReaders, Faults) {
  struct Case {
    const char* keyword;
    const char* lines;
    const char* message;
  };
  // The wording depends on the keyword: MIX speaks of a solution number, the mixes of other kinds
  // of a number. A block without a mixing line is an error for both.
  for (const Case& c : {
           Case{"MIX", "1", "Expected a mixing fraction."},
           Case{"MIX", "a 0.5", "Expected a solution number in mix input."},
           Case{"SOLUTION_MIX", "a 0.5", "Expected a number in mix input."},
           Case{"MIX", "", "Must define at least one solution number and mixing fraction for MIX input."},
           Case{"SURFACE_MIX", "", "Must define at least one number and mixing fraction for mix input."},
       }) {
    ReadScript r(std::string(c.keyword) + " 3-5\n  " + c.lines + "\nEND\n");
    EXPECT_TRUE(r.faulted_with(c.message)) << c.keyword << " " << c.lines;
    // Stored under its first number only, and not selected.
    EXPECT_FALSE(r.engine.use.mix.in_use);
    if (std::string(c.keyword) == "MIX") {
      // The range 3-5 is not filled after an error, and the faulty line leaves no fraction behind.
      EXPECT_EQ(r.engine.entities.mixes.size(), 1u);
      EXPECT_TRUE(r.engine.entities.mixes.at(3).fractions.empty());
    } else {
      // Pending mixes are kept by kind, so the keyword decides where to look. Only two such
      // keywords occur in the cases; a further one would need its kind added here.
      int kind = std::string(c.keyword) == "SURFACE_MIX" ? EK_SURFACE : EK_SOLUTION;
      // After an error the end is cut back to the first number, 3, whereas the valid EXCHANGE_MIX
      // block above kept its end of 5. This keeps a faulty mix from spreading over its range
      // later.
      EXPECT_EQ(r.engine.read.entity_mixes[kind].at(3).n_user_end, 3);
    }
  }
}

}  // namespace
}  // namespace kestrim
