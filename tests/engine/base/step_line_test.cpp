// The grammar of step lines, which KINETICS -steps, the REACTION steps and
// the RUN_CELLS times read: one table of lines and what each gives, with a
// block whose units are the words "u" and "v". What each block makes of its
// own units is tested with its reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/step_line.h"

namespace kestrim {
namespace {

std::string unit_or_fault(const std::string& word) {
  return word == "u" || word == "v" ? std::string() : "\"" + word + "\" is no unit.";
}

step_line_rules rules_of(bool non_negative, bool count_after_unit, bool increments = true) {
  return {.words = {.where = "BLOCK -steps",
                    .value = "step",
                    .a_value = "a step",
                    .repeat = "4*10",
                    .line = "a -steps line",
                    .increments = "equal increments",
                    .divided = "the one total",
                    .one_value = "only one total should be defined.",
                    .no_value = "no step"},
          .non_negative = non_negative,
          .increments = increments,
          .count_after_unit = count_after_unit,
          .unit_fault = unit_or_fault};
}

TEST(StepLine, TheGrammarOfALine) {
  struct Case {
    const char* text;
    std::vector<double> values;
    const char* unit;
    int increments;
    const char* fault;  // the message after "BLOCK -steps: " ("" none)
    std::size_t values_before = 0;
    const char* increments_before = "";
    bool non_negative = true;
    bool count_after_unit = false;
  };
  const Case cases[] = {
      {"1 2.5 .5 1e2", {1, 2.5, 0.5, 100}, "", 0, ""},
      {"2*10 3 0 2*0", {10, 10, 3, 0, 0, 0}, "", 0, ""},
      {"1 2 u", {1, 2}, "u", 0, ""},
      {"5 in 3", {5}, "", 3, ""},
      {"5 IN 3 Steps", {5}, "", 3, ""},
      {"5 u in 3 step", {5}, "u", 3, ""},
      {"5 in 3 steps u", {5}, "u", 3, ""},
      {"in 4", {}, "", 4, "", 1},  // the one total on a line before
      {"", {}, "", 0, ""},
      {"-1 2*-0.5", {-1, -0.5, -0.5}, "", 0, "", 0, "", false},  // amounts may be negative
      {"1 u 5", {1}, "u", 5, "", 0, "", true, true},  // a count after the one value's unit
      // faults, each naming the word
      {"1 u 2", {}, "", 0, "the unit \"u\" is followed by the step \"2\"; a -steps line takes one "
                           "unit, after its last step, for all its steps."},
      {"1 2 u 5", {}, "", 0, "the unit \"u\" is followed by the step \"5\"", 0, "", true, true},
      {"1 u v", {}, "", 0, "\"v\" is a second unit after \"u\""},
      {"u 5", {}, "", 0, "the unit \"u\" follows no step of its line."},
      {"1 w", {}, "", 0, "\"w\" is no unit."},
      {"1 in 3 steps steps", {}, "", 0, "\"steps\" is no unit."},
      {"1 2 in 3", {}, "", 0, "\"in\" follows 2 steps. To define equal increments, only one total "
                              "should be defined."},
      {"in 3", {}, "", 0, "\"in\" follows no step."},
      {"1 in", {}, "", 0, "\"in\" is followed by no number of equal increments."},
      {"1 in x", {}, "", 0, "\"x\" after \"in\" is no number of equal increments."},
      {"1 in 3 4", {}, "", 0, "\"4\" follows the equal increments \"in 3\", which divide the one "
                              "total; no step can follow them."},
      {"4", {}, "", 0, "\"4\" follows the equal increments \"in 3\"", 1, "in 3"},
      {"in 5", {}, "", 0, "\"in\" follows the equal increments \"in 3\"", 1, "in 3"},
      {"2*x", {}, "", 0, "\"2*x\" is no repeat of a step; a repeat is n*step, as in 4*10."},
      {"x*2", {}, "", 0, "\"x*2\" is no unit."},
      {"1.5x", {}, "", 0, "\"1.5x\" is not a number."},
      {"-", {}, "", 0, "\"-\" is not a number."},
      {"-5", {}, "", 0, "\"-5\" is no time step; a time step is 0 or more."},
      {"10 3*-1", {}, "", 0, "\"3*-1\" is no time step"},
  };
  for (const Case& c : cases) {
    const step_line line = read_step_line(c.text, rules_of(c.non_negative, c.count_after_unit),
                                          c.values_before, c.increments_before);
    if (*c.fault == '\0') {
      EXPECT_EQ(line.fault, "") << c.text;
      EXPECT_EQ(line.values, c.values) << c.text;
      EXPECT_EQ(line.unit, c.unit) << c.text;
      EXPECT_EQ(line.increments, c.increments) << c.text;
    } else {
      EXPECT_EQ(line.fault.rfind(std::string("BLOCK -steps: ") + c.fault, 0), 0u)
          << c.text << "\n" << line.fault;
    }
  }
  // A value that is not finite is handed to the block, which names it as
  // it names every such number.
  for (const char* text : {"1 1e999 u", "2*1e999"}) {
    const step_line line = read_step_line(text, rules_of(true, false), 0, "");
    EXPECT_EQ(line.not_finite, "1e999") << text;
    EXPECT_EQ(line.fault, "") << text;
  }
  // Counts out of bounds name the word with the rule of counts.
  for (const char* text : {"0*5", "2000000*1", "1 in 0", "1 in 99999999999"}) {
    const step_line line = read_step_line(text, rules_of(true, false), 0, "");
    EXPECT_NE(line.fault.find("is out of bounds; a count or a range of numbers stands for 1 to"),
              std::string::npos)
        << text << "\n" << line.fault;
  }
}

// A line of one value and its unit (the RUN_CELLS times).
TEST(StepLine, ALineOfOneValue) {
  const step_line_rules rules = rules_of(true, false, false);
  const step_line ok = read_step_line("7200 u", rules, 0, "");
  EXPECT_EQ(ok.fault, "");
  EXPECT_EQ(ok.values, std::vector<double>{7200});
  EXPECT_EQ(ok.unit, "u");
  struct Case {
    const char* text;
    const char* fault;
  };
  for (const Case& c : {Case{"2 3", "\"3\" is no unit."},
                        Case{"2 u please", "\"please\" follows the step and its unit \"u\"; the "
                                           "line takes nothing more."},
                        Case{"x", "\"x\" is not a finite number."},
                        Case{"1e999", "\"1e999\" is not a finite number."},
                        Case{"-1 u", "\"-1\" is no time step; a time step is 0 or more."},
                        Case{"-1 w", "\"w\" is no unit."}}) {
    const step_line line = read_step_line(c.text, rules, 0, "");
    EXPECT_EQ(line.fault, std::string("BLOCK -steps: ") + c.fault) << c.text;
  }
}

// A value that its unit takes beyond the largest the block takes, finite
// or not, is named as written, of either sign; the largest itself is taken.
TEST(StepLine, AValueBeyondTheLargestInItsUnitIsNamed) {
  const step_line_rules rules = rules_of(true, false);
  const step_line line = read_step_line("1 1e308 u", rules, 0, "");
  ASSERT_EQ(line.fault, "");
  EXPECT_EQ(step_scale_fault(rules.words, line, 3600.0, "s", 1e20),
            "BLOCK -steps: \"1e308\" u is beyond the largest step of the input, 1e+20 s.");
  EXPECT_EQ(step_scale_fault(rules.words, line, 1.0, "s", 1e20),
            "BLOCK -steps: \"1e308\" u is beyond the largest step of the input, 1e+20 s.");
  EXPECT_EQ(step_scale_fault(rules.words, line, 1e-290, "s", 1e20), "");
  const step_line negative = read_step_line("-1e21", rules_of(false, false), 0, "");
  EXPECT_EQ(step_scale_fault(rules.words, negative, 1.0, "s", 1e20),
            "BLOCK -steps: \"-1e21\" is beyond the largest step of the input, 1e+20 s.");
}

}  // namespace
}  // namespace kestrim
