/*
 * Runs short KINETICS blocks through the reader and compares the stored record, the error count
 * and the printed messages with what each input should give. Most tests build their script with
 * KineticsRead, which puts the lines under test after one reactant named Calcite, and then look
 * the block up by its number 1. Good input must leave no error, while faulty input must name its
 * fault and still leave a stored block, so that the untouched settings can be checked. The values
 * in the Defaults test are therefore the baseline for the fault tests further down.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::ReadScript;

// A KINETICS 1 block with the rate Calcite and the given lines after it.
struct KineticsRead : ReadScript {
  // Only the first of the given lines is indented here, and the last newline is added here too. A
  // caller with several lines writes "\n  " between them and leaves the end of the last one open.
  explicit KineticsRead(const std::string& lines)
      : ReadScript("KINETICS 1\n  Calcite\n  " + lines + "\nEND\n") {}
  // at() throws when no block 1 was stored, so the fault tests also depend on the reader keeping a
  // block that had errors.
  const cxxKinetics& kinetics() const { return engine.entities.kinetics.at(1); }
  const cxxKineticsComp& calcite() const { return kinetics().kinetics_comps.at(0); }
};

// Copies the formula into a map so that a comparison does not depend on the order of the entries.
// A name met twice would keep its last coefficient, so adding up repeats is the reader's work, not
// done here.
std::map<std::string, double> formula_of(const cxxKineticsComp& comp) {
  std::map<std::string, double> entries;
  for (const auto& [name, coef] : comp.namecoef) entries[name] = coef;
  return entries;
}

TEST(KineticsReader, Defaults) {
  ReadScript r("KINETICS 1\n  Calcite\nEND\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  const cxxKinetics& k = r.engine.entities.kinetics.at(1);
  ASSERT_EQ(k.kinetics_comps.size(), 1u);
  const cxxKineticsComp& c = k.kinetics_comps[0];
  EXPECT_EQ(c.rate_name, "Calcite");
  EXPECT_EQ(c.tol, 1e-8);
  EXPECT_EQ(c.m, 1.0);
  EXPECT_EQ(c.m0, 1.0);
  // Without a -formula line the reactant stands for itself: the rate name becomes the formula,
  // with the coefficient 1.
  EXPECT_EQ(formula_of(c), (std::map<std::string, double>{{"Calcite", 1.0}}));
  EXPECT_EQ(k.steps, std::vector<double>{1.0});
  EXPECT_FALSE(k.equal_increments);
  EXPECT_EQ(k.step_divide, 1.0);
  EXPECT_EQ(k.rk, 3);
  EXPECT_EQ(k.bad_step_max, 500);
  EXPECT_FALSE(k.use_cvode);
  EXPECT_EQ(k.cvode_steps, 100);
  EXPECT_EQ(k.cvode_order, 5);
  EXPECT_TRUE(r.engine.use.kinetics.in_use);
  EXPECT_EQ(r.engine.use.kinetics.n_user, 1);
  EXPECT_TRUE(r.engine.read.defined_numbers[EK_KINETICS].empty());
}

// An amount given alone sets both fields, so "-m 2" gives m = 2 and m0 = 2, and "-m0 3" gives 3
// for both. When both are given each keeps its own value, and the 0 in "-m 0" counts as given: m0
// = 5 must not replace it.
TEST(KineticsReader, AmountsOfReactant) {
  struct Case {
    const char* lines;
    double m, m0;
  };
  for (const Case& c : {Case{"-m 2", 2, 2}, Case{"-m0 3", 3, 3}, Case{"-m 0\n  -m0 5", 0, 5}}) {
    KineticsRead r(c.lines);
    EXPECT_EQ(r.errors(), 0) << c.lines;
    EXPECT_EQ(r.calcite().m, c.m) << c.lines;
    EXPECT_EQ(r.calcite().m0, c.m0) << c.lines;
  }
}

TEST(KineticsReader, ParametersAndFormula) {
  KineticsRead r("-parms 1.5 abc 2\n  -tol 1e-6\n  -formula CaCO3 2 NaCl\n  Pyrite\n"
                 "  -formula FeS2 FeS2");
  ASSERT_EQ(r.errors(), 0) << r.output();
  // The mixed list "1.5 abc 2" is split by kind: numbers and words go to separate lists, each in
  // input order, and the place of "abc" between the two numbers is not kept.
  EXPECT_EQ(r.calcite().d_params, (std::vector<double>{1.5, 2}));
  EXPECT_EQ(r.calcite().text_params, std::vector<std::string>{"abc"});
  EXPECT_EQ(r.calcite().tol, 1e-6);
  // A formula with no number after it gets the coefficient 1, as NaCl does here.
  EXPECT_EQ(formula_of(r.calcite()), (std::map<std::string, double>{{"CaCO3", 2}, {"NaCl", 1}}));
  const cxxKineticsComp& pyrite = r.kinetics().kinetics_comps.at(1);
  EXPECT_EQ(pyrite.rate_name, "Pyrite");
  // The same formula written twice adds up: FeS2 with 1 and again 1 gives 2. This line also
  // belongs to Pyrite, the latest reactant named, and not to Calcite.
  EXPECT_EQ(formula_of(pyrite), (std::map<std::string, double>{{"FeS2", 2}}));

  // A coefficient with no formula before it is an error, but the reader goes on and the 2 is still
  // stored.
  KineticsRead fault("-formula 2");
  EXPECT_TRUE(fault.has_error("No phase or chemical formula has been defined."));
  EXPECT_GT(fault.errors(), 0);
  EXPECT_EQ(formula_of(fault.calcite()), (std::map<std::string, double>{{"", 2}}));
}

// Steps are stored in seconds whatever their unit: 1.5 day is 1.5 * 86400 = 129600, and a year is
// 365.25 days, or 31557600 s. A repeat is written out and the unit applies to each of its steps,
// so "4*0.25 HOURS" gives four steps of 900. With "in n" the list holds the one total time, and
// count holds n.
TEST(KineticsReader, Steps) {
  struct Case {
    const char* line;
    std::vector<double> steps;
    // Stays 0 unless the line asks for equal increments with "in".
    int count;
    bool equal;
  };
  for (const Case& c : {Case{"-steps 3600 in 10", {3600}, 10, true},
                        Case{"-steps 1 2 hour", {3600, 7200}, 0, false},
                        Case{"-steps 1.5 day", {129600}, 0, false},
                        Case{"-steps 2 min", {120}, 0, false},
                        Case{"-steps 1 year", {31557600}, 0, false},
                        Case{"-steps 3600 in 10 steps", {3600}, 10, true},
                        // the word after the count does not replace the unit
                        Case{"-steps 1 hour in 10 steps", {3600}, 10, true},
                        Case{"-steps 1 in 4 Steps d", {86400}, 4, true},
                        Case{"-steps 1 day in 2", {86400}, 2, true},
                        Case{"-steps 1e2 .5 s", {100, 0.5}, 0, false},
                        Case{"-steps 2*10 3", {10, 10, 3}, 0, false},
                        Case{"-steps 1\n  -time_steps 2 3", {1, 2, 3}, 0, false},
                        Case{"-s 7", {7}, 0, false},
                        // a step of 0 reacts nothing (kinetics defined for later)
                        Case{"-steps 0 2*0", {0, 0, 0}, 0, false},
                        // each line gives the block's unit; seconds with or without "s"
                        Case{"-steps 1 2 hour\n  -steps 4*0.25 HOURS",
                             {3600, 7200, 900, 900, 900, 900}, 0, false},
                        Case{"-steps 600 s\n  -steps 4*900", {600, 900, 900, 900, 900}, 0, false},
                        Case{"-steps 1 h\n  -steps 2 hr", {3600, 7200}, 0, false},
                        // the total of one line divided on the next
                        Case{"-steps 1 hour\n  -steps in 4", {3600}, 4, true}}) {
    KineticsRead r(c.line);
    EXPECT_EQ(r.errors(), 0) << c.line << "\n" << r.output();
    EXPECT_EQ(r.kinetics().steps, c.steps) << c.line;
    EXPECT_EQ(r.kinetics().count, c.count) << c.line;
    EXPECT_EQ(r.kinetics().equal_increments, c.equal) << c.line;
  }
}

// Some options may stand without a value: a bare -runge_kutta raises no error and a bare -cvode
// switches the integrator on. A fractional order is cut, not rounded, so 6.9 gives 6, and 0 is a
// valid bad_step_max.
TEST(KineticsReader, IntegratorSettings) {
  KineticsRead r("-step_divide 10\n  -runge_kutta\n  -rk 6.9\n  -bad_step_max 0\n"
                 "  -cvode_steps 200\n  -cvode_order 2\n  -cvode");
  ASSERT_EQ(r.errors(), 0) << r.output();
  EXPECT_EQ(r.kinetics().step_divide, 10.0);
  EXPECT_EQ(r.kinetics().rk, 6);
  EXPECT_EQ(r.kinetics().bad_step_max, 0);
  EXPECT_EQ(r.kinetics().cvode_steps, 200);
  EXPECT_EQ(r.kinetics().cvode_order, 2);
  EXPECT_TRUE(r.kinetics().use_cvode);
  struct Case {
    const char* line;
    bool on;
  };
  // Shows that a value after -cvode decides the setting, so "false" must not be read as the bare
  // option, which would switch it on.
  for (const Case& c : {Case{"-cvode true", true}, Case{"-cvode 1", true},
                        Case{"-cvode false", false}})
    EXPECT_EQ(KineticsRead(c.line).kinetics().use_cvode, c.on) << c.line;
}

// Each row holds one faulty option, and after its message the block must still have the values of
// a new one. A reader that stored a value before checking it, such as the order 6 of -cvode_order
// where 1 to 5 are allowed, would fail here.
TEST(KineticsReader, FaultsLeaveTheSettings) {
  struct Case {
    const char* lines;
    const char* message;
  };
  for (const Case& c : {
           Case{"-steps 2*x", "KINETICS -steps: \"2*x\" is no repeat of a step"},
           Case{"-steps 2000000*1", "KINETICS -steps: \"2000000*1\" is out of bounds"},
           Case{"-m abc", "Expecting numerical value for moles of reactant (m), but found:\n  abc"},
           Case{"-m0 x", "Expecting numerical value for initial moles of reactant (m0)"},
           Case{"-tol x", "Expecting numerical value for tolerance, but found:"},
           Case{"-tol 0", "Tolerance must be greater than 0"},
           Case{"-tol -1e-8", "Tolerance must be greater than 0"},
           Case{"-step_divide x", "Expecting numerical value for step_divide."},
           Case{"-step_divide 0", "Step_divide must be greater than 0"},
           Case{"-rk x", "Expecting order for Runge-Kutta method."},
           Case{"-bad_step_max x", "Expecting maximal bad steps number."},
           Case{"-bad_step_max -1", "Bad_step_max must not be negative"},
           Case{"-cvode_steps x", "Expecting maximum number of steps for one call to cvode."},
           Case{"-cvode_order 0", "Expecting number of terms (order) used in cvode (1-5)."},
           Case{"-cvode_order 6", "Expecting number of terms (order) used in cvode (1-5)."},
           Case{"-bogus", "Unknown input in KINETICS keyword."},
       }) {
    KineticsRead r(c.lines);
    EXPECT_TRUE(r.faulted_with(c.message)) << c.lines;
    const cxxKinetics& k = r.kinetics();
    EXPECT_EQ(k.steps, std::vector<double>{1.0}) << c.lines;
    EXPECT_FALSE(k.equal_increments) << c.lines;
    EXPECT_EQ(k.step_divide, 1.0) << c.lines;
    EXPECT_EQ(k.rk, 3) << c.lines;
    EXPECT_EQ(k.bad_step_max, 500) << c.lines;
    EXPECT_EQ(k.cvode_order, 5) << c.lines;
    EXPECT_EQ(r.calcite().tol, 1e-8) << c.lines;
    EXPECT_EQ(r.calcite().m, 1.0) << c.lines;
  }
  // A reactant option ahead of the first rate line has no reactant to belong to. It is reported
  // and dropped, not held back for Calcite, whose tolerance stays at 1e-8.
  ReadScript early("KINETICS 1\n  -tol 1e-6\n  Calcite\nEND\n");
  EXPECT_TRUE(early.has_error("No rate name has been defined. KINETICS: -tol belongs to the "
                              "reactant of a rate line, which must come before it."))
      << early.output();
  EXPECT_EQ(early.engine.entities.kinetics.at(1).kinetics_comps.at(0).tol, 1e-8);
  // A stray word is no rate name: named with its line where it is read,
  // not at the first reaction as a rate that was not found.
  ReadScript stray("KINETICS 1\n  Calcite\n  , -m 2\nEND\n");
  EXPECT_TRUE(stray.faulted_with("KINETICS: \",\" is no rate name; a line that is no option "
                                 "starts a reactant with the name of its rate."));
  EXPECT_TRUE(test::names_input_line(stray.output(), "KINETICS", "   , -m 2\n")) << stray.output();
  // The stray line must not add a second reactant beside Calcite.
  EXPECT_EQ(stray.engine.entities.kinetics.at(1).kinetics_comps.size(), 1u);
}

// A word, a unit or a count that a -steps line cannot take is an input error
// that names the word and shows the line; the line adds no step and no equal
// increments. Each of these once changed the steps without a word: a dropped
// unit ("1 day 2 hour" gave 3,600 and 7,200 s), a number after the equal
// increments, a repeat of 0 (which left the default step of 1 s), the unit
// of one line changing the steps of another.
TEST(KineticsReader, WordsALineCannotTakeAreNamedWithTheLine) {
  struct Case {
    const char* lines;
    const char* message;    // after "KINETICS -steps: "
    const char* shown;      // the line as the error shows it, after its "-"
    // What the block holds afterwards: the default step of 1 s when the faulty line is the only
    // one, or the steps of the good line before it, as in {3600, 7200}.
    std::vector<double> steps;
  };
  // Several rows differ only in where the word stands, because its place decides the message: a
  // number after a unit, after "in n" or after a lone "in" is a different case each time. The
  // limit applies after conversion: 1e13 y is about 3.16e20 s, above 1e20, though 1e13 alone is
  // below it.
  const Case cases[] = {
      {"-steps 1 day 2 hour", "the unit \"day\" is followed by the step \"2\"; a -steps line takes "
       "one unit, after its last step, for all its steps.", "steps 1 day 2 hour", {1}},
      {"-steps 30 sec 2 Minutes", "the unit \"sec\" is followed by the step \"2\"",
       "steps 30 sec 2 Minutes", {1}},
      {"-steps 1 hour day", "\"day\" is a second unit after \"hour\"", "steps 1 hour day", {1}},
      {"-steps 1 in 2 hours h", "\"h\" is a second unit after \"hours\"", "steps 1 in 2 hours h",
       {1}},
      {"-steps hour 5", "the unit \"hour\" follows no step of its line.", "steps hour 5", {1}},
      {"-steps 3600 in 10 steps 5",
       "\"5\" follows the equal increments \"in 10\", which divide the block's one total time; no "
       "step can follow them.", "steps 3600 in 10 steps 5", {1}},
      {"-steps 3600 in 10\n  -steps 100", "\"100\" follows the equal increments \"in 10\"",
       "steps 100", {3600}},
      {"-steps 3600 in 10 steps steps", "\"steps\" is neither a number nor a time unit",
       "steps 3600 in 10 steps steps", {1}},
      {"-steps 3*1.5 hour in 2", "\"in\" follows 3 steps. To define equal time increments, only "
       "one total time should be defined.", "steps 3*1.5 hour in 2", {1}},
      {"-steps 100 200 in 5", "\"in\" follows 2 steps.", "steps 100 200 in 5", {1}},
      {"-steps 3600 in 10\n  -steps in 5", "\"in\" follows the equal increments \"in 10\"",
       "steps in 5", {3600}},
      {"-steps in 5", "\"in\" follows no step.", "steps in 5", {1}},
      {"-steps 100 in", "\"in\" is followed by no number of equal time increments.",
       "steps 100 in", {1}},
      {"-steps 100 in x", "\"x\" after \"in\" is no number of equal time increments.",
       "steps 100 in x", {1}},
      {"-steps 100 in 5x", "\"5x\" after \"in\" is no number of equal time increments.",
       "steps 100 in 5x", {1}},
      {"-steps 0*5", "\"0*5\" is out of bounds; a count or a range of numbers stands for 1 to "
       "1000000 numbers", "steps 0*5", {1}},
      {"-steps -5", "\"-5\" is no time step; a time step is 0 or more.", "steps -5", {1}},
      {"-steps 10 3*-1", "\"3*-1\" is no time step", "steps 10 3*-1", {1}},
      {"-steps 2*x", "\"2*x\" is no repeat of a step; a repeat is n*step, as in 4*10.",
       "steps 2*x", {1}},
      {"-steps 1.5x", "\"1.5x\" is not a number.", "steps 1.5x", {1}},
      // a step beyond the largest of the input once its unit applies, or as
      // written: 1e20 s (about three million million years)
      {"-steps 1 1e308 y", "\"1e308\" y is beyond the largest step of the input, 1e+20 s.",
       "steps 1 1e308 y", {1}},
      {"-steps 1e308", "\"1e308\" is beyond the largest step of the input, 1e+20 s.",
       "steps 1e308", {1}},
      {"-steps 1e13 y", "\"1e13\" y is beyond the largest step of the input", "steps 1e13 y",
       {1}},
      {"-steps - 5", "\"-\" is not a number.", "steps - 5", {1}},
      {"-steps 100 true", "\"true\" is neither a number nor a time unit (s, min, h, d, y; or "
       "\"in n\").", "steps 100 true", {1}},
      {"-steps 1 month", "\"month\" is neither a number nor a time unit", "steps 1 month", {1}},
      {"-steps 1 ms", "\"ms\" is neither a number nor a time unit", "steps 1 ms", {1}},
      {"-steps 10 in 2 hours x", "\"x\" is neither a number nor a time unit",
       "steps 10 in 2 hours x", {1}},
      // the steps of a block take one unit
      {"-steps 1 2 hour\n  -steps 4*900",
       "the steps from \"4*900\" have no unit and are in seconds, but the steps before them are "
       "in \"hour\"; the steps of a block take one unit, written on each of its -steps lines.",
       "steps 4*900", {3600, 7200}},
      {"-steps 4*900\n  -steps 1 2 hour",
       "the unit \"hour\" differs from that of the steps before it, seconds (no unit); the steps "
       "of a block take one unit", "steps 1 2 hour", {900, 900, 900, 900}},
      {"-steps 1 day\n  -steps 2 hour",
       "the unit \"hour\" differs from that of the steps before it, \"day\"", "steps 2 hour",
       {86400}},
  };
  for (const Case& c : cases) {
    KineticsRead r(c.lines);
    EXPECT_TRUE(r.faulted_with(std::string("KINETICS -steps: ") + c.message)) << c.lines;
    // The script indents the line by two spaces and the error is expected to show it after three,
    // hence the spaces put before the dash.
    EXPECT_TRUE(test::names_input_line(r.output(), "KINETICS", std::string("   -") + c.shown + "\n"))
        << c.lines << "\n" << r.output();
    // Exactly one error is allowed, so the rest of a line must not raise more once a word in it
    // has been refused.
    EXPECT_EQ(r.errors(), 1) << c.lines;
    EXPECT_EQ(r.kinetics().steps, c.steps) << c.lines;
    // Picks the rows whose first line is a complete "3600 in 10" and whose second line is faulty;
    // only there do the increments survive. The newline in the prefix matters: "-steps 3600 in 10
    // steps 5" is itself the faulty line and must leave count at 0.
    const bool divided = std::string(c.lines).starts_with("-steps 3600 in 10\n");
    EXPECT_EQ(r.kinetics().equal_increments, divided) << c.lines;
    EXPECT_EQ(r.kinetics().count, divided ? 10 : 0) << c.lines;
  }
}

// An option written after another on its line is named as such, and the
// line is read up to it: "-cvode true" after the steps once added a step of
// 0 s, took "true" for a time unit and left the stiff integrator off.
TEST(KineticsReader, AnOptionAfterAnotherIsNamed) {
  const char* const option_rule = "; give each option a line of its own.";
  for (const char* line : {"-steps 100 -cvode true", "-steps 100 -c"}) {
    KineticsRead r(line);
    // Cuts the second option out of the line as it was written. "-steps 100 " is 11 characters
    // long, so the option starts at index 11. In the first line the next space is at 17, which
    // gives 6 characters, "-cvode"; in the second there is none, and substr stops at the end of
    // the text with "-c".
    const std::string option = std::string(line).substr(11, std::string(line).find(' ', 11) - 11);
    EXPECT_TRUE(r.faulted_with("KINETICS: the option " + option +
                               " is written on the line of -steps" + option_rule))
        << line;
    // The part before the second option counts although the line has an error: the step of 100 is
    // stored.
    EXPECT_EQ(r.kinetics().steps, std::vector<double>{100}) << line;
    EXPECT_FALSE(r.kinetics().use_cvode) << line;
  }

  // Any option of KINETICS after another: the first one is read, the rest of
  // the line is not.
  KineticsRead cvode_first("-cvode true -steps 100");
  EXPECT_TRUE(cvode_first.faulted_with("KINETICS: the option -steps is written on the line of -cvode"));
  EXPECT_TRUE(cvode_first.kinetics().use_cvode);
  EXPECT_EQ(cvode_first.kinetics().steps, std::vector<double>{1.0});
  // The same rule for options of a reactant: m takes its 2, while the tolerance written behind it
  // stays at the default.
  KineticsRead amount("-m 2 -tol 1e-6");
  EXPECT_TRUE(amount.faulted_with("KINETICS: the option -tol is written on the line of -m"));
  EXPECT_EQ(amount.calcite().m, 2.0);
  EXPECT_EQ(amount.calcite().tol, 1e-8);
  // Negative numbers and exponents are no options.
  KineticsRead numbers("-parms -1 -2.5e-3 -.5\n  -formula CaCO3 -1");
  EXPECT_EQ(numbers.errors(), 0) << numbers.output();
  EXPECT_EQ(numbers.calcite().d_params, (std::vector<double>{-1, -2.5e-3, -0.5}));
}

}  // namespace
}  // namespace kestrim
