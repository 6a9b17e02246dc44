/*
 * Feeds short KNOBS and PRINT blocks, and lists of number ranges, to a fresh engine and checks the
 * settings, hub switches, messages and error counts that come out. Reader feeds its text and
 * dispatches the keywords during construction, so a test can inspect the engine at once; a further
 * block needs another feed and then another dispatch. The range test calls the engine's list
 * reader directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;
using test::same14;

using test::has;

using test::count_of;

// Reads one simulation of text into a fresh engine.
struct Reader : EngineWithHub {
  explicit Reader(const std::string& text) {
    feed(text);
    engine.dispatch_keywords();
  }
};

TEST(KnobsReader, ValuesAndTheirDerivedSettings) {
  Reader r(
      "KNOBS\n"
      " -iterations 250\n"
      " -tolerance 1e-14\n"
      " -step_size 20\n"
      " -pe_step 5\n"
      " -convergence_tolerance 1e-10\n"
      " -tries 20\n"
      " -equi_delay 3\n"
      " -minimum_total 1e-20\n"
      " -diagonal_scale 0\n"
      " -debug_model\n"
      " -numerical_fixed_volume f\n"
      "END\n");
  const KnobSettings& k = r.engine.knobs;
  EXPECT_EQ(k.iterations, 250);
  EXPECT_EQ(k.tolerance, 1e-14);
  EXPECT_EQ(k.step_size, 20.0);
  EXPECT_EQ(k.pe_step_size, 5.0);
  EXPECT_EQ(k.convergence_tolerance, 1e-10);
  EXPECT_EQ(k.tries, 20);
  EXPECT_EQ(k.equi_delay, 3);
  EXPECT_EQ(k.minimum_total, 1e-20);
  // The two limits follow minimum_total by a factor of 100 either way: 1e-20 gives 1e-22 and
  // 1e-18. They are compared through same14, as a computed value need not equal the literal bit
  // for bit.
  EXPECT_TRUE(same14(k.minimum_total_low, 1e-22));
  EXPECT_TRUE(same14(k.minimum_total_high, 1e-18));
  EXPECT_EQ(k.diagonal_scale, 1) << "any word but one beginning with f switches on";
  EXPECT_EQ(k.debug_model, 1);
  EXPECT_EQ(k.numerical_fixed_volume, 0);
  EXPECT_EQ(r.engine.read.input_error_count, 0);
}

// An option with no number, or with a word such as x in its place, keeps the default and is not an
// error; the lower limit stays at its default too.
TEST(KnobsReader, AMissingNumberLeavesTheSetting) {
  Reader r("KNOBS\n -iterations\n -convergence_tolerance\n -minimum_total x\nEND\n");
  EXPECT_EQ(r.engine.knobs.iterations, 100);
  EXPECT_EQ(r.engine.knobs.convergence_tolerance, 1e-8);
  EXPECT_EQ(r.engine.knobs.minimum_total, 1e-25);
  EXPECT_EQ(r.engine.knobs.minimum_total_low, 1e-27);
  EXPECT_EQ(r.engine.read.input_error_count, 0);
}

TEST(KnobsReader, ValuesThatWouldStallTheSolverAreRefused) {
  // The refused values mark the bounds: step sizes must exceed 1, the two counts must be at least
  // 1, and the tolerances and the minimum total must be above 0. nan compares false with every
  // number, so a check such as value <= 0 would not catch it.
  for (const char* line : {"-step_size 1", "-step_size -3", "-pe_step_size 0.5", "-iterations 0",
                           "-tries -1", "-try 0", "-tolerance 0", "-convergence_tolerance -1e-8",
                           "-minimum_total 0", "-min_total -1e-30", "-tolerance nan"}) {
    Reader r(std::string("KNOBS\n ") + line + "\nEND\n");
    const KnobSettings defaults;
    const KnobSettings& k = r.engine.knobs;
    EXPECT_GT(r.engine.read.input_error_count, 0) << line;
    EXPECT_TRUE(has(r.output(), "expected a value greater than")) << line;
    EXPECT_EQ(k.step_size, defaults.step_size) << line;
    EXPECT_EQ(k.pe_step_size, defaults.pe_step_size) << line;
    EXPECT_EQ(k.iterations, defaults.iterations) << line;
    EXPECT_EQ(k.tries, defaults.tries) << line;
    EXPECT_EQ(k.tolerance, defaults.tolerance) << line;
    EXPECT_EQ(k.convergence_tolerance, defaults.convergence_tolerance) << line;
    EXPECT_EQ(k.minimum_total, defaults.minimum_total) << line;
    EXPECT_EQ(k.minimum_total_high, defaults.minimum_total_high) << line;
  }
  Reader r("KNOBS\n -step_size 1.001\n -iterations 1\n -tries 1\n -minimum_total 1e-300\nEND\n");
  EXPECT_EQ(r.engine.read.input_error_count, 0) << "the nearest good values are taken";
  EXPECT_EQ(r.engine.knobs.step_size, 1.001);
}

TEST(KnobsReader, TheLogSwitchAlsoSwitchesTheHubsLog) {
  Reader r("KNOBS\n -logfile\nEND\n");
  EXPECT_EQ(r.engine.knobs.logfile, 1);
  EXPECT_TRUE(r.hub.io.get_log_on());
  // The second block goes to the same engine, where logging is already on, so that false has
  // something to switch off. The option is accepted with and without the underscore.
  r.feed("KNOBS\n -log_file false\nEND\n");
  r.engine.dispatch_keywords();
  EXPECT_FALSE(r.hub.io.get_log_on());
}

TEST(KnobsReader, UnknownOptionsAndDataLinesAreCountedAndTheBlockGoesOn) {
  Reader r("KNOBS\n -xyz 1\n 42\n -iterations 7\nEND\n");
  const std::string out = r.output();
  EXPECT_EQ(count_of(out, "ERROR: Unknown option."), 1);
  EXPECT_EQ(count_of(out, "ERROR: Unknown input in KNOBS keyword."), 2);
  EXPECT_TRUE(has(out, "ERROR: Unknown input in KNOBS keyword.\nERROR: In the KNOBS block, line 3 of the input:  42"));
  EXPECT_EQ(r.engine.read.input_error_count, 2) << "two lines, each one error";
  EXPECT_EQ(r.engine.knobs.iterations, 7);
}

TEST(PrintReader, ResetChangesExactlyTheReportSwitches) {
  // The order matters: -reset false clears the switches first, then -species true turns its own
  // back on.
  Reader r("PRINT\n -reset false\n -species true\nEND\n");
  const PrintSettings& p = r.engine.print;
  for (int value : {p.gas_phase, p.equilibrium_phases, p.surface, p.exchange, p.totals, p.eh,
                    p.saturation_indices, p.reaction, p.mix, p.use, p.inverse_modeling,
                    p.kinetics, p.user_print, p.solid_solutions, p.headings, p.echo_input,
                    p.initial_isotopes, p.isotope_ratios, p.isotope_alphas})
    EXPECT_EQ(value, 0);
  EXPECT_EQ(p.species, 1);
  for (int value : {p.selected_output, p.status, p.dump, p.user_graph}) EXPECT_EQ(value, 1);
  EXPECT_EQ(p.warning_limit, 100);
  // Here print.echo_input is 0 while the hub still echoes; an explicit -echo_input false, in the
  // next test, turns both off.
  EXPECT_TRUE(r.hub.io.get_echo_on()) << "reset leaves the hub's echo switch";
  EXPECT_TRUE(r.hub.io.get_punch_on());
  EXPECT_EQ(r.engine.read.input_error_count, 0);
}

TEST(PrintReader, StreamSwitchesFollowTheirSettings) {
  Reader r("PRINT\n -selected_output false\n -dump false\n -echo_input false\nEND\n");
  EXPECT_EQ(r.engine.print.selected_output, 0);
  EXPECT_EQ(r.engine.print.dump, 0);
  EXPECT_EQ(r.engine.print.echo_input, 0);
  EXPECT_FALSE(r.hub.io.get_punch_on());
  EXPECT_FALSE(r.hub.io.get_dump_on());
  EXPECT_FALSE(r.hub.io.get_echo_on());
}

TEST(PrintReader, StatusSwitchAndInterval) {
  struct Case {
    const char* line;
    int status;
    int interval;
  };
  // A number alone counts as on and sets the interval; 2.7 is cut to 2 and -5 is raised to 0.
  // Without a number the interval stays at 250.
  for (const Case& c : {Case{"-status false", 0, 250}, Case{"-status true 500", 1, 500},
                        Case{"-status 500", 1, 500}, Case{"-status t 2.7", 1, 2},
                        Case{"-status -5", 1, 0}, Case{"-status f x", 0, 250},
                        Case{"-status", 1, 250}}) {
    Reader r(std::string("PRINT\n ") + c.line + "\nEND\n");
    EXPECT_EQ(r.engine.print.status, c.status) << c.line;
    EXPECT_EQ(r.engine.messages.status_interval, c.interval) << c.line;
  }
}

TEST(PrintReader, WarningLimitCensorAndOtherValues) {
  struct Case {
    const char* line;
    int limit;
    double censor;
  };
  for (const Case& c : {Case{"-warnings 0", 0, 0.0}, Case{"-warning -1", -1, 0.0},
                        Case{"-warnings", 100, 0.0}, Case{"-censor_species 1e-3", 100, 1e-3}}) {
    Reader r(std::string("PRINT\n ") + c.line + "\nEND\n");
    EXPECT_EQ(r.engine.print.warning_limit, c.limit) << c.line;
    EXPECT_EQ(r.engine.print.censor_species, c.censor) << c.line;
  }
  // The first line sets 0.1 so that the bare second one can be seen to put it back to 0, unlike a
  // KNOBS number, which is kept when its word is missing.
  Reader r("PRINT\n -censor_species 0.1\n -censor_species\n -alkalinity\n -high_precision\nEND\n");
  EXPECT_EQ(r.engine.print.censor_species, 0.0) << "no word gives 0";
  EXPECT_EQ(r.engine.print.alkalinity, 1);
  EXPECT_EQ(r.engine.print.high_precision, 1);
}

TEST(PrintReader, ZeroWarningsSilenceTheWarnings) {
  EngineWithHub e;
  e.feed("PRINT\n -warnings 0\nEND\n");
  e.engine.dispatch_keywords();
  e.engine.report_warning("quiet please");
  EXPECT_FALSE(has(e.output(), "quiet please"));
}

TEST(PrintReader, AnUnknownOptionGivesFourMessagesAndOneError) {
  Reader r("PRINT\n -nothing\n -species false\nEND\n");
  const std::string out = r.output();
  // Both messages are followed by the position of the line, which makes four error lines, yet the
  // count rises by one.
  EXPECT_EQ(count_of(out, "ERROR: Unknown option.\nERROR: In the PRINT block, line 2 of the input:  -nothing\n"), 1);
  EXPECT_EQ(count_of(out, "ERROR: Unknown input in PRINT keyword.\nERROR: In the PRINT block, line 2 of the input:  -nothing\n"), 1);
  EXPECT_EQ(r.engine.read.input_error_count, 1);
  EXPECT_EQ(r.engine.print.species, 0);
}

TEST(NumberRanges, ARangeIsFilledOnlyUpToItsCap) {
  EngineWithHub e;
  std::vector<int> values;
  const char* cursor = "1-4 9 1-2000000000 x";
  e.engine.read_integer_list_with_ranges(cursor, 0, values);
  // The third range is too long, so just its first number, 1, is stored.
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 9, 1}));
  EXPECT_STREQ(cursor, " x");
  EXPECT_TRUE(has(e.output(), "ERROR: Input number list: \"1-2000000000\" is out of bounds"));
  EXPECT_GT(e.engine.read.input_error_count, 0);

  EngineWithHub f;
  std::vector<int> longest;
  const char* text = "1-1000000 0-1000000";
  // The first range holds 1000000 numbers and is filled; 0-1000000 holds one more, goes over the
  // cap and leaves its 0, so the size is 1000000 + 1.
  f.engine.read_integer_list_with_ranges(text, 0, longest);
  EXPECT_EQ(longest.size(), 1000001u) << "the longest range, then the first number of the next";
  EXPECT_EQ(longest.back(), 0);

  std::vector<int> top;
  const char* highest = "2147483645-2147483647";
  // The range ends at the largest 32-bit int, where a loop that steps an int past the last number
  // would overflow.
  f.engine.read_integer_list_with_ranges(highest, 0, top);
  EXPECT_EQ(top, (std::vector<int>{2147483645, 2147483646, 2147483647}));
}

}  // namespace
}  // namespace kestrim
