// Expressions of the BASIC interpreter: operator levels and their type
// rules, the number format, the general functions and the conversions of
// numbers to integers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/basic/basic_fixture.h"
#include "engine/worker_stack.h"

namespace kestrim::test {
namespace {

// The value of a numeric expression, SAVEd by a one-line program.
double value_of(const std::string& expression) {
  BasicRun r;
  EXPECT_EQ(r.run("10 SAVE " + expression), 0) << expression << "\n" << r.output();
  return r.saved();
}

// What PRINT writes for an expression.
std::string printed(const std::string& expression) {
  BasicRun r;
  EXPECT_EQ(r.run("10 PRINT " + expression), 0) << expression << "\n" << r.output();
  return r.output();
}

TEST(BasicExpressions, ValuesOfOperatorsAndFunctions) {
  const double close = -1.0;  // compared to 12 significant digits, not exactly
  struct Case {
    const char* expression;
    double expected;
    double exact = 0.0;  // close: compared to 12 digits
  };
  const Case cases[] = {
      // Unary minus binds tighter than "^"; powers go through exp and log.
      {"-2^2", 4.0, close},
      {"2^3", 7.999999999999998},
      {"2^3^2", std::exp(std::exp(2 * std::log(3.0)) * std::log(2.0))},
      {"0^0", 0.0},
      {"0^-1", 0.0},
      {"(-2)^3", -8.0, close},
      {"7 MOD 3", 1.0000000000000098},
      {"7 MOD -3", 1.0000000000000098},
      {"-7 MOD 3", -1.0000000000000098},
      {"0 MOD 5", 0.0},
      {"5 MOD 5", 9.769962616701378e-15},
      {"5 AND 3", 1.0},
      {"5 OR 2", 7.0},
      {"6 XOR 3", 5.0},
      {"1.9 AND 1", 1.0},
      {"NOT 0", -1.0},
      {"NOT 1", -2.0},
      {"NOT(1=1)", -2.0},
      // NOT takes the nearest whole number (a half upward); AND, OR and XOR
      // cut the fraction off.
      {"NOT 0.5", -2.0},
      {"NOT 1.5", -3.0},
      {"NOT -0.5", -1.0},
      {"0.5 AND 1", 0.0},
      {"1.5 OR 0", 1.0},
      {"\"abc\" < \"abd\"", 1.0},
      {"\"ab\" < \"abc\"", 1.0},
      {"\"b\" > \"a\" + \"z\"", 1.0},
      {"3 - 2 * 4 / 2", -1.0},
      {"SQR 3 + 1", 10.0},
      {"SQRT(16)", 4.0},
      {"ABS(-2.5) + SGN(-3) + SGN(0)", 1.5},
      {"CEIL(1.2) + FLOOR(-1.2)", 0.0},
      {"LEN(\"hello\")", 5.0},
      {"ASC(\"A\")", 65.0},
      {"INSTR(\"abcabc\", \"ca\")", 3.0},
      {"INSTR(\"abc\", \"x\")", 0.0},
      {"VAL(\"12abc\")", 12.0},
      {"VAL(\"2*3\")", 6.0},
      {"VAL(\"\")", 0.0},
      {"LOG10(1000)", 3.0, close},
      {"PEEK(12345)", 0.0},
  };
  for (const Case& c : cases) {
    const double got = value_of(c.expression);
    if (c.exact == close)
      EXPECT_NEAR(got, c.expected, 1e-12 * std::fabs(c.expected)) << c.expression;
    else
      EXPECT_EQ(got, c.expected) << c.expression;
  }
  // Right-associative: 2^3^2 is 2^9, not (2^3)^2.
  EXPECT_NEAR(value_of("2^3^2"), value_of("2^9"), 1e-12 * 512);
}

TEST(BasicExpressions, ChainedRelationsCompareTheirResults) {
  // 1 < 2 gives 1, then 1 < 1 gives 0.
  EXPECT_EQ(value_of("1 < 2 < 1"), 0.0);
  EXPECT_EQ(value_of("1 < 2 < 2"), 1.0);
}

TEST(BasicExpressions, ZeroDivideWarnsOnceAndGivesZero) {
  BasicRun r;
  ASSERT_EQ(r.run("10 x = 1 / 0\n20 SAVE x + 5"), 0);
  EXPECT_EQ(r.saved(), 5.0);
  EXPECT_EQ(r.count_in_output("WARNING: Zero divide in BASIC line\n 10  x = 1 "
                              "/ 0.\nValue set to zero."),
            1)
      << r.output();
}

TEST(BasicExpressions, NumberFormatOfPrintAndStr) {
  EXPECT_EQ(printed("STR$(0.5)"), "  5.0000e-01 \n");
  EXPECT_EQ(printed("STR$(5)"), "           5 \n");
  EXPECT_EQ(printed("5, -0.25"), "           5  -2.5000e-01 \n");
  EXPECT_EQ(printed("STR_F$(3.14159, 8, 2)"), "    3.14 \n");
  EXPECT_EQ(printed("STR_E$(1234.5, 1, 3)"), "1.234e+03 \n");
}

TEST(BasicExpressions, TextFunctions) {
  struct Case {
    const char* expression;
    const char* text;
  };
  const Case cases[] = {
      {"MID$(\"abcdef\", 2, 3)", "bcd"},     {"MID$(\"abcdef\", 0, 2)", "ab"},
      {"MID$(\"abcdef\", 4)", "def"},        {"MID$(\"abc\", 9, 2)", ""},
      {"LTRIM(\"  a b \")", "a b "},         {"RTRIM(\"  a b \t\")", "  a b"},
      {"TRIM((\"\t a \" + CHR$(10)))", "a"}, {"PAD(\"ab\", 4) + \"|\"", "ab  |"},
      {"PAD$(\"abcdef\", 2)", "abcdef"},     {"CHR$(65) + CHR$(0) + \"x\"", "Ax"},
      {"\"con\" + \"cat\"", "concat"},       {"VAL('\"in\" + \"side\"')", "inside"},
  };
  for (const Case& c : cases) {
    BasicRun r;
    ASSERT_EQ(r.run(std::string("10 a$ = ") + c.expression + "\n20 PRINT \"[\" + a$ + \"]\""), 0)
        << c.expression << "\n"
        << r.output();
    EXPECT_EQ(r.output(), std::string("[") + c.text + "] \n") << c.expression;
  }
}

TEST(BasicExpressions, ErrorsStopWithTheirMessages) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"10 x = (-8)^(1/3)",
       "Syntax_error : negative number cannot be raised "
       "to a fractional power. in line: "},
      {"10 x = 1 = \"a\"", "Type mismatch error in line: "},
      {"10 x = \"a\" - \"b\"", "Type mismatch error: found char, but need a number for - "},
      {"10 x = \"a\" + 1", "Type mismatch error: found char, but need a number for + or - "},
      {"10 x = \"a\" * 2", "Type mismatch error: found char, but need a number for * or /"},
      {"10 x = \"a\" ^ 2", "Type mismatch error: not a number before ^"},
      {"10 x = 2 ^ \"a\"", "Type mismatch error: not a number after ^"},
      {"10 x = \"a\" AND 1", "Type mismatch error in line: "},
      {"10 x = SIN \"a\"", "Type mismatch error: found characters, not a number"},
      {"10 x = LEN 3", "Type mismatch error: Expected quoted string or character variable."},
      {"10 x =", "Syntax_error : missing variable or command"},
      {"10 x = THEN", "Syntax_error : missing \" or ("},
      {"10 x = MID$(\"abc\" 2)", "Syntax_error : missing ,"},
      // Values that are no integer where an integer is needed.
      {"10 x = 1E10 AND 1", "Number out of integer range"},
      {"10 x = SQRT(-1) OR 1", "Number out of integer range"},
      {"10 x = NOT 1E300", "Number out of integer range"},
      {"10 x = (-2)^1E10", "Number out of integer range"},
      {"10 GOTO 1E20", "Number out of integer range"},
      {"10 GOSUB SQRT(-1)", "Number out of integer range"},
      {"10 a(SQRT(-1)) = 1", "Bad subscript"},
      {"10 x = CHR$(1E12)", "Number out of integer range"},
  };
  for (const Case& c : cases) {
    BasicRun r;
    EXPECT_EQ(r.run(c.line), KBasic::escape_error) << c.line;
    EXPECT_NE(r.output().find(std::string("ERROR: ") + c.message), std::string::npos)
        << c.line << "\n"
        << r.output();
    // The location follows the message: the number and the text after it.
    const std::string line = c.line;
    EXPECT_NE(r.output().find(" in BASIC line\n 10 " + line.substr(2)), std::string::npos)
        << r.output();
  }
}

// The evaluator recurses once per level of nesting (a parenthesis, a sign,
// NOT, a function), on whatever thread runs the program: one level more
// than the limit stops the program with an error naming its line, so that
// no program overflows the stack of a worker thread, and the count starts
// from 0 again for the next program. A chain of powers nests nothing,
// however long.
TEST(BasicExpressions, NestingIsBoundedOnAWorkersStack) {
  const int limit = KBasic::max_expression_depth;
  auto repeat = [](const std::string& part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  auto parentheses = [&](int n) { return repeat("(", n) + "1" + repeat(")", n); };
  auto absolutes = [&](int n) { return repeat("ABS(", n) + "1" + repeat(")", n); };
  struct Case {
    std::string expression;
    bool runs;
    double value;
  };
  const Case cases[] = {
      {parentheses(limit), true, 1.0},
      {parentheses(limit + 1), false, 0.0},
      {parentheses(10000), false, 0.0},
      {repeat("-", limit) + "1", true, 1.0},
      {repeat("-", limit + 1) + "1", false, 0.0},
      {repeat("-", 50000) + "1", false, 0.0},
      {repeat("NOT ", limit) + "0", true, 0.0},
      {repeat("NOT ", limit + 1) + "0", false, 0.0},
      // A function and the parenthesis of its argument are two levels.
      {absolutes(limit / 2), true, 1.0},
      {absolutes(limit / 2 + 1), false, 0.0},
      {absolutes(10000), false, 0.0},
      {repeat("1^", 100000) + "2", true, 1.0},
  };
  run_on_worker_stack([&] {
    BasicRun r;
    for (const Case& c : cases) {
      r.hub.output.str("");
      const std::string line = "10 SAVE " + c.expression;
      const std::string shown = line.substr(0, 40);
      if (c.runs) {
        EXPECT_EQ(r.run(line), 0) << shown << "\n" << r.output();
        EXPECT_EQ(r.saved(), c.value) << shown;
      } else {
        EXPECT_EQ(r.run(line), KBasic::escape_error) << shown;
        EXPECT_TRUE(has(r.output(), "ERROR: Expression nested deeper than 256 levels (parentheses, "
                                    "signs, NOT, functions).\n"))
            << shown << "\n" << r.output().substr(0, 400);
        EXPECT_TRUE(has(r.output(), " in BASIC line\n 10  SAVE ")) << shown;
      }
      EXPECT_EQ(r.engine.basic.expression_depth, 0) << shown;
    }
  });
}

TEST(BasicExpressions, ArraysOnFirstUseAndSubscripts) {
  BasicRun r;
  ASSERT_EQ(r.run("10 a(10) = 4: a(2.5) = 3: b$(1, 2) = \"x\"\n"
                  "20 SAVE a(10) + a(3) + LEN(b$(1, 2))"),
            0)
      << r.output();
  EXPECT_EQ(r.saved(), 8.0);
  for (const char* line :
       {"10 a(11) = 1", "10 a(-1) = 1", "10 a(1, 2, 3, 4, 5) = 1", "10 DIM a(3): x = a"}) {
    BasicRun bad;
    EXPECT_EQ(bad.run(line), KBasic::escape_error) << line;
    EXPECT_NE(bad.output().find("ERROR: Bad subscript"), std::string::npos) << line;
  }
  BasicRun fewer;
  EXPECT_EQ(fewer.run("10 DIM a(2, 2): x = a(1)"), KBasic::escape_error);
  EXPECT_NE(fewer.output().find(": missing ,"), std::string::npos) << fewer.output();
}

TEST(BasicExpressions, FormatWidthsAreBounded) {
  BasicRun r;
  ASSERT_EQ(r.run("10 SAVE LEN(STR_F$(1, 100000, 2)) + LEN(STR_E$(1, 3, "
                  "100000)) / 1000"),
            0)
      << r.output();
  // Width 256 at most; precision 256 at most ("1." and 256 digits and "e+00").
  EXPECT_NEAR(r.saved(), 256 + 262 / 1000.0, 1e-12);
}

TEST(BasicExpressions, ProgramTextIsNeverAFormat) {
  BasicRun r;
  ASSERT_EQ(r.run("10 PRINT \"%s%n%d\", STR_F$(1, 2, 0)"), 0);
  EXPECT_EQ(r.output(), "%s%n%d  1 \n");
}

TEST(BasicExpressions, SavedValuesAreSharedByThePrograms) {
  BasicRun r;
  ASSERT_EQ(r.run("10 PUT(1.5, 2, 3): PUT(7)"), 0);
  EXPECT_EQ(r.engine.instance.saved_values.at("2,3,"), 1.5);
  EXPECT_EQ(r.engine.instance.saved_values.at(""), 7.0);
  compiled_basic_program other;
  ASSERT_EQ(r.engine.engine_basic_compile("10 SAVE GET(2, 3) + GET() + 10 * "
                                          "EXISTS(2, 3) + 100 * EXISTS(3) + GET(9)",
                                          other),
            0);
  ASSERT_EQ(r.engine.engine_basic_execute("run", other), 0);
  EXPECT_EQ(r.saved(), 18.5);
}

}  // namespace
}  // namespace kestrim::test
