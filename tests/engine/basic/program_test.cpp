// The BASIC token table, the tokenizer and the program model: compile, run,
// stored lines, command lines and the release of programs.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/basic/basic_fixture.h"
#include "engine/basic/basic_tokens.h"

namespace kestrim::test {
namespace {

TEST(BasicTokenTable, RowsCodesAndMessageNames) {
  const auto& table = basic_token_table();
  EXPECT_EQ(table.size(), 204u);
  struct Case {
    const char* text;
    int code;  // -1: not in the table
  };
  const Case cases[] = {{"goto", 46},
                        {"go to", 46},
                        {"bye", 68},
                        {"quit", 68},
                        {"sqr", 25},
                        {"sqrt", 26},
                        {"]", 11},
                        {"[", -1},
                        {"eq_frac", 102},
                        {"equiv_frac", 102},
                        {"kinetics_formula$", 127},
                        {"velocity_z", 210},
                        {"sq", -1}};
  for (const Case& c : cases) {
    auto found = table.find(c.text);
    EXPECT_EQ(found == table.end() ? -1 : found->second, c.code) << c.text;
  }
  for (int code : {19, 103, 116, 117, 118, 128, 154}) EXPECT_EQ(basic_token_name(code), "") << code;
  EXPECT_EQ(basic_token_name(basic_goto), "go to");
  EXPECT_EQ(basic_token_name(basic_lparen), "( or [");
  EXPECT_EQ(basic_token_name(basic_rparen), ") or ]");
  EXPECT_EQ(basic_token_name(basic_comma), ",");
  EXPECT_EQ(basic_token_name(basic_then), "then");
}

TEST(BasicProgram, CompileStoresLinesAndRunsCommands) {
  BasicRun empty;
  EXPECT_EQ(empty.compile(""), 0);
  EXPECT_TRUE(empty.program->lines.empty());

  BasicRun r;
  // ";" separates lines like a line end; a later line replaces an earlier
  // one of the same number, and a number alone deletes its line.
  ASSERT_EQ(r.compile(";10 x = 1;20 SAVE x;10 x = 2\n30 SAVE 9\n30\nPRINT \"now\""), 0);
  ASSERT_EQ(r.program->lines.size(), 2u);
  EXPECT_EQ(r.program->lines.at(10).text,
            " x = 2");              // the text after the number
  EXPECT_EQ(r.output(), "now \n");  // the unnumbered line ran at compile time
  ASSERT_EQ(r.execute("run"), 0);
  EXPECT_EQ(r.saved(), 2.0);
}

TEST(BasicProgram, RunsStartWithClearedVariables) {
  BasicRun r;
  ASSERT_EQ(r.compile("10 SAVE x + a(1) + LEN(s$)\n20 x = 5: a(1) = 2: s$ = \"abc\""), 0);
  ASSERT_EQ(r.execute("run"), 0);
  ASSERT_EQ(r.execute("run"), 0);
  EXPECT_EQ(r.saved(), 0.0);
  for (const auto& variable : r.program->variables) {
    EXPECT_EQ(variable->number, 0.0);
    EXPECT_TRUE(variable->text.empty());
    EXPECT_EQ(variable->dimension_count, 0);
  }
}

TEST(BasicProgram, TokenizerResolvesNamesAndKeywords) {
  BasicRun r;
  ASSERT_EQ(r.compile("10 SinX = SIN(0) + Sin 0 + 1.5e3 + .5\n"
                      "20 abcdefghijklmnopqrstuvwxyz = 1\n"
                      "30 SAVE sinx + ABCDEFGHIJKLMNOPQRSTzzz"),
            0);
  ASSERT_EQ(r.execute("run"), 0);
  EXPECT_EQ(r.saved(), 1501.5);
  // Names agree in their first 20 characters.
  int long_names = 0;
  for (const auto& variable : r.program->variables)
    if (variable->name == "abcdefghijklmnopqrst") ++long_names;
  EXPECT_EQ(long_names, 1);

  BasicRun tokens;
  ASSERT_EQ(tokens.compile("10 PRINT 1.5e: x# = 1"), 0);
  const auto& line = tokens.program->lines.at(10).tokens;
  ASSERT_GE(line.size(), 9u);
  EXPECT_EQ(line[1].kind, basic_number);
  EXPECT_EQ(line[1].number, 1.5);
  EXPECT_EQ(line[2].kind, basic_name);
  EXPECT_EQ(line[2].variable->name, "e");
  EXPECT_EQ(line[5].kind, basic_bad_char);
  EXPECT_EQ(line[5].character, '#');
}

TEST(BasicProgram, LineErrorsOfTheTokenizerAreFatal) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"10 x = (1 + 2", "ERROR:  missing ) or ] in BASIC line\n 10  x = (1 + 2"},
      {"10 x = 1 + 2)", "ERROR:  missing ( or [ in BASIC line\n 10  x = 1 + 2)"},
      {"10 x$ = \"abc", "ERROR:  missing \" or ' in BASIC line\n 10  x$ = \"abc"},
  };
  for (const Case& c : cases) {
    BasicRun r;
    EXPECT_THROW(r.compile(c.text), KestrimStop) << c.text;
    EXPECT_NE(r.output().find(c.message), std::string::npos) << r.output();
    // What was stored before the stop stays with the program.
    EXPECT_NE(r.program, nullptr);
  }
  BasicRun balanced;
  EXPECT_EQ(balanced.compile("10 x = (1) + (2): REM ( unbalanced"), 0);
  BasicRun val;
  ASSERT_EQ(val.compile("10 x = VAL(\"(\")"), 0);
  EXPECT_THROW(val.execute("run"), KestrimStop);
}

TEST(BasicProgram, ANumberedLineTooLargeIsRefused) {
  BasicRun r;
  EXPECT_EQ(r.compile("99999999999 x = 1\n10 SAVE 1"), KBasic::escape_error);
  EXPECT_EQ(r.program->lines.size(), 1u);
  EXPECT_NE(r.output().find("Line number too large"), std::string::npos);
}

TEST(BasicProgram, CommandLineLoopsEndWithTheirLine) {
  BasicRun r;
  // The FOR of the first command line does not survive into the second.
  EXPECT_EQ(r.compile("FOR i = 1 TO 3\nNEXT i"), KBasic::escape_error);
  EXPECT_NE(r.output().find("NEXT without FOR"), std::string::npos);
  BasicRun loop;
  ASSERT_EQ(loop.compile("FOR i = 1 TO 3: PRINT i,: NEXT i"), 0);
  EXPECT_EQ(loop.output(), "           1            2            3 ");
}

TEST(BasicProgram, ReleaseThroughTheInterpreter) {
  BasicRun r;
  ASSERT_EQ(r.compile("10 x = 1\n20 SAVE x"), 0);
  EXPECT_EQ(r.execute("new; quit"), 0);
  EXPECT_TRUE(r.program->lines.empty());
  EXPECT_TRUE(r.program->variables.empty());

  // The engine releases a rate's compiled program when the rate is cleared.
  rate_record rate;
  rate.program = "10 SAVE 3";
  ASSERT_EQ(r.engine.engine_basic_compile(rate.program, rate.compiled_program), 0);
  ASSERT_EQ(r.engine.engine_basic_execute("run", rate.compiled_program), 0);
  EXPECT_EQ(r.saved(), 3.0);
  EXPECT_EQ(r.engine.clear_rate_program(&rate), 1);
  EXPECT_EQ(rate.compiled_program, nullptr);
  EXPECT_TRUE(rate.program.empty());
}

// A program reads the clock through SIM_TIME and TOTAL_TIME, or through
// what may read it (the host's CALLBACK, another program's CALC_VALUE); the
// length of the rate's step (TIME), of the kinetic step (KIN_TIME), the
// moles left (M) and stored values (PUT, GET) are no clock. A word in a
// string or a REM is no call.
TEST(BasicProgram, ProgramsThatReadTheClock) {
  struct Case {
    const char* program;
    bool reads_clock;
  };
  const Case cases[] = {
      {"10 SAVE 1e-6 * TIME", false},
      {"10 IF KIN_TIME > 10 THEN SAVE M * TIME\n20 SAVE 0", false},
      {"10 PUT(GET(1) + 1, 1)\n20 SAVE 0", false},
      {"10 REM SIM_TIME\n20 PRINT \"TOTAL_TIME\"\n30 SAVE 0", false},
      {"10 IF SIM_TIME > 1000 THEN SAVE TIME\n20 SAVE 0", true},
      {"10 SAVE TOTAL_TIME * 0", true},
      {"10 SAVE CALLBACK(1, 2, \"x\") * TIME", true},
      {"10 SAVE CALC_VALUE(\"r\") * TIME", true},
  };
  for (const Case& c : cases) {
    BasicRun r;
    rate_record rate;
    ASSERT_EQ(r.engine.engine_basic_compile(c.program, rate.compiled_program), 0) << c.program;
    EXPECT_EQ(r.engine.engine_basic_reads_clock(rate.compiled_program), c.reads_clock)
        << c.program;
  }
  // A program not compiled counts as one that reads it.
  BasicRun r;
  EXPECT_TRUE(r.engine.engine_basic_reads_clock(compiled_basic_program()));
}

TEST(BasicProgram, SeveralEnginesRunAtOnce) {
  // Each engine has its own interpreter and values; the constant tables are
  // shared.
  std::vector<std::thread> threads;
  std::vector<double> results(4, 0.0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &results] {
      BasicRun r;
      double sum = 0.0;
      for (int i = 0; i < 200; ++i) {
        r.run("10 PUT(" + std::to_string(t) +
              ", 1)\n20 FOR k = 1 TO 10: s = s + GET(1): NEXT k\n"
              "30 SAVE s");
        sum += r.saved();
      }
      results[t] = sum;
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t], 200.0 * 10 * t);
}

}  // namespace
}  // namespace kestrim::test
