// Statements of the BASIC interpreter: flow of control, arrays and DATA,
// PRINT, PUNCH and SAVE, and the editing commands of command texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/basic/basic_fixture.h"

namespace kestrim::test {
namespace {

TEST(BasicStatements, FlowOfControl) {
  struct Case {
    const char* name;
    const char* program;
    double saved;
  };
  const Case cases[] = {
      {"FOR 1 TO 0 skips its body",
       "10 n = 0\n20 FOR i = 1 TO 0\n30 n = n + 1\n40 NEXT i\n50 SAVE n + 10 * "
       "i",
       10.0},
      {"FOR 3 TO 1 STEP -1 runs three times",
       "10 FOR i = 3 TO 1 STEP -1: n = n * 10 + i: NEXT i\n20 SAVE n", 321.0},
      {"a finished FOR leaves the variable past the limit", "10 FOR i = 1 TO 3\n20 NEXT\n30 SAVE i",
       4.0},
      {"FOR with step 0 runs only at the limit",
       "10 FOR i = 1 TO 5 STEP 0: n = n + 1: NEXT i\n20 FOR j = 2 TO 2 STEP 0\n"
       "30 n = n + 10: IF n > 40 THEN GOTO 50\n40 NEXT j\n50 SAVE n",
       50.0},
      {"a skipped FOR passes nested loops of other variables",
       "10 FOR i = 1 TO 0: FOR j = 1 TO 2: n = n + 1: NEXT j: NEXT i: SAVE n + "
       "7",
       7.0},
      {"NEXT of the outer variable ends the inner loop",
       "10 FOR i = 1 TO 2\n20 FOR j = 1 TO 5\n30 n = n + 1\n40 NEXT i\n50 SAVE "
       "n",
       2.0},
      {"IF with line numbers after THEN and ELSE",
       "10 IF 0 THEN 20 ELSE 30\n20 SAVE 1: END\n30 SAVE 2", 2.0},
      {"nested IF: a false outer condition continues after the second ELSE",
       "10 x = 0: IF 0 THEN IF 1 THEN x = 1 ELSE x = 2 ELSE x = 3\n20 SAVE x", 3.0},
      {"nested IF: the inner ELSE", "10 IF 1 THEN IF 0 THEN x = 1 ELSE x = 2 ELSE x = 3\n20 SAVE x",
       2.0},
      {"a true IF skips its ELSE", "10 IF 1 THEN x = 1 ELSE x = 2: x = 9\n20 SAVE x", 1.0},
      {"ON beyond its list jumps nowhere",
       "10 x = 1: ON 3 GOTO 100, 200: x = 5\n20 SAVE x: END\n100 SAVE 100\n200 "
       "SAVE 200",
       5.0},
      {"ON 0 jumps nowhere", "10 ON 0 GOTO 100: SAVE 7: END\n100 SAVE 100", 7.0},
      {"ON picks its entry", "10 ON 2 GOTO 100, 200\n100 SAVE 100: END\n200 SAVE 200", 200.0},
      {"ON GOSUB returns after the ON statement",
       "10 ON 2 GOSUB 100, 200: x = x + 1\n20 SAVE x: END\n100 x = 10: "
       "RETURN\n200 x = 20: RETURN",
       21.0},
      {"GOSUB and RETURN", "10 GOSUB 100: x = x * 2\n20 SAVE x: END\n100 x = 3\n110 RETURN", 6.0},
      {"WHILE and WEND", "10 WHILE i < 4\n20 i = i + 1\n30 WEND\n40 SAVE i", 4.0},
      {"a false WHILE skips to its WEND", "10 WHILE 0: WHILE 1: x = 5: WEND: WEND: SAVE x + 1",
       1.0},
      {"READ, DATA and RESTORE",
       "10 READ a, b$, c\n20 RESTORE 40: READ d\n30 SAVE a + LEN(b$) + c + d\n"
       "40 DATA 1, \"xyz\"\n50 DATA 2 * 5",
       15.0},
      {"ERASE undimensions", "10 DIM a(2): a(1) = 4: ERASE a: a = 3: SAVE a", 3.0},
      {"DIM extents",
       "10 DIM a(3), b$(1, 2): a(3) = 2: b$(1, 2) = \"ab\": SAVE a(3) + "
       "LEN(b$(1, 2))",
       4.0},
      {"SAVE keeps the last value", "10 SAVE 1, 2, 3", 3.0},
      {"END ends the program", "10 SAVE 1: END: SAVE 2\n20 SAVE 3", 1.0},
      {"STOP-free REM", "10 SAVE 4: REM (an unbalanced comment", 4.0},
      {"POKE changes nothing", "10 POKE 1000, 255: GOTOXY 1, 2: SAVE 6", 6.0},
  };
  for (const Case& c : cases) {
    BasicRun r;
    EXPECT_EQ(r.run(c.program), 0) << c.name << "\n" << r.output();
    EXPECT_EQ(r.saved(), c.saved) << c.name;
  }
}

TEST(BasicStatements, FlowErrors) {
  struct Case {
    const char* program;
    const char* message;
    const char* line;  // the location report, "" for none
  };
  const Case cases[] = {
      {"10 READ a, b\n20 DATA 1", "Out of Data", "10 READ a, b"},
      {"10 DIM a(-1)", "Bad subscript", "10 DIM a(-1)"},
      {"10 DIM a(SQRT(-1))", "Bad subscript", "10 DIM a(SQRT(-1))"},
      {"10 DIM a(100000, 100000, 100000)", "Array too large in DIM", ""},
      {"10 DIM a(1, 1, 1, 1, 1)", "Bad subscript", ""},
      {"10 DIM a(2): DIM a(3)", "Array already dimensioned before", ""},
      {"10 DIM", "Syntax_error : error in DIM command", ""},
      {"10 FOR i = 1 TO 0\n20 x = 1", "FOR without NEXT", "10 FOR i = 1 TO 0"},
      {"10 NEXT i", "NEXT without FOR", ""},
      {"10 GOSUB 20\n20 NEXT", "NEXT without FOR", ""},
      {"10 WHILE 0\n20 x = 1", "WHILE without WEND", "10 WHILE 0"},
      {"10 WEND", "WEND without WHILE", ""},
      {"10 RETURN", "RETURN without GOSUB", ""},
      {"10 GOTO 99", "Undefined line 99", "10 GOTO 99"},
      {"10 x = 1 2", "Extra information on line", "10 x = 1 2"},
      {"10 THEN", "Illegal command in line: THEN begins no statement\n", "10 THEN"},
      {"10 sr = 1", "Illegal command in line: sr is a reserved name", "10 sr = 1"},
      {"10 FOR a$ = 1 TO 2", "Syntax_error : error in FOR command", ""},
      {"10 x$ = 1", "Type mismatch error: Expected quoted string or character variable.", ""},
      {"10 SAVE \"a\"", "Syntax_error : in SAVE command", ""},
      {"10 DEL", "Syntax_error : no variable name after del", ""},
      // The control variable's array is gone when NEXT looks for it.
      {"10 DIM a(2): FOR a(1) = 1 TO 3: ERASE a: NEXT", "Bad subscript", ""},
  };
  for (const Case& c : cases) {
    BasicRun r;
    EXPECT_EQ(r.run(c.program), KBasic::escape_error) << c.program;
    EXPECT_NE(r.output().find(std::string("ERROR: ") + c.message), std::string::npos)
        << c.program << "\n"
        << r.output();
    if (*c.line != '\0') {
      // The line's number, a blank and its text after the number.
      const std::string text = c.line;
      const std::size_t blank = text.find(' ');
      const std::string line = text.substr(0, blank) + " " + text.substr(blank);
      EXPECT_NE(r.output().find("ERROR:  in BASIC line\n " + line), std::string::npos)
          << r.output();
    }
  }
}

// A statement that begins with a word of the interpreter that begins no
// statement, or a reserved name as the variable of an assignment, FOR,
// DIM, READ or INPUT, is found without running the program, at every place
// a statement begins, naming the word as written. Run, such a line stops
// with the same reason (an assignment without LET: as an illegal command).
TEST(BasicStatements, WordsThatBeginNoStatementAreFoundBeforeARun) {
  const std::string reserved =
      " is a reserved name (a word of the interpreter); a variable cannot take it";
  const std::string illegal = "Illegal command in line: ";
  struct Case {
    const char* program;
    unsigned line;  // 0: no fault
    std::string error;
    const char* text;
    std::string run_error;  // of the run with errors held
  };
  const Case cases[] = {
      {"10 sr = SR(\"Gypsum\")\n20 SAVE 1", 10, "sr" + reserved, "sr = SR(\"Gypsum\")",
       illegal + "sr" + reserved},
      {"10 x = 1 : m = 2", 10, "m" + reserved, "x = 1 : m = 2", illegal + "m" + reserved},
      {"10 IF 1 > 0 THEN time = 5", 10, "time" + reserved, "IF 1 > 0 THEN time = 5",
       illegal + "time" + reserved},
      {"10 IF 0 THEN y = 1 ELSE si = 2", 10, "si" + reserved, "IF 0 THEN y = 1 ELSE si = 2",
       illegal + "si" + reserved},
      {"10 LET tot = 1", 10, "tot" + reserved, "LET tot = 1", "tot" + reserved},
      {"10 FOR m0 = 1 TO 2\n20 NEXT", 10, "m0" + reserved, "FOR m0 = 1 TO 2", "m0" + reserved},
      {"10 parm(1 + (2)) = 3", 10, "parm" + reserved, "parm(1 + (2)) = 3",
       illegal + "parm" + reserved},
      {"10 TotMol = 1", 10, "TotMol" + reserved, "TotMol = 1", illegal + "TotMol" + reserved},
      {"10 DIM time(3)", 10, "time" + reserved, "DIM time(3)", "time" + reserved},
      {"10 DIM a(2), Time(3)", 10, "Time" + reserved, "DIM a(2), Time(3)", "Time" + reserved},
      {"10 DATA 1, 2\n20 READ tot", 20, "tot" + reserved, "READ tot", "tot" + reserved},
      {"10 DATA 1, 2\n20 READ x, totmol", 20, "totmol" + reserved, "READ x, totmol",
       "totmol" + reserved},
      {"10 INPUT si", 10, "si" + reserved, "INPUT si", "si" + reserved},
      {"10 x = 1 : INPUT x, sr", 10, "sr" + reserved, "x = 1 : INPUT x, sr", "sr" + reserved},
      {"10 x = 1\n20 SR(\"x\")", 20, "SR begins no statement", "SR(\"x\")",
       illegal + "SR begins no statement"},
      {"10 THEN", 10, "THEN begins no statement", "THEN", illegal + "THEN begins no statement"},
      {"10 5", 10, "5 begins no statement", "5", illegal + "5 begins no statement"},
      // Neighbours: reserved words inside the expressions of the variables'
      // subscripts and extents, names that begin with a reserved word.
      {"10 rate = SR(\"Gypsum\") * M\n20 SAVE rate * TIME", 0, "", "", ""},
      {"10 IF 1 THEN 30 ELSE 40\n30 x = 1\n40 END", 0, "", "", ""},
      {"10 REM sr = 1\n20 x = 1 : REM m = 2\n30 PRINT \"sr = 1\"", 0, "", "", ""},
      {"10 save_it = 1 : time_step = 2 : DATA 1, 2 : READ a", 0, "", "", ""},
      {"10 DIM times(3), a(TOT(\"Na\") + 2) : DATA 1, 2 : READ total, a(M)", 0, "", "", ""},
      {"10 INPUT x", 0, "", "", ""},  // fails when run, for INPUT itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    BasicRun r;
    const std::vector<KBasic::Failure> faults =
        r.engine.basic_interpreter().check_statements(c.program);
    if (c.line == 0) {
      EXPECT_TRUE(faults.empty());
      continue;
    }
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].line, c.line);
    EXPECT_EQ(faults[0].error, c.error);
    EXPECT_EQ(faults[0].text, c.text);
    EXPECT_EQ(r.errors(), "");  // found, not reported
    // A run with its errors held stops in that line, for the same reason.
    compiled_basic_program program;
    ASSERT_EQ(r.engine.engine_basic_compile(c.program, program, true), 0);
    EXPECT_NE(r.engine.engine_basic_execute("run", program, true), 0);
    const KBasic::Failure& failure = r.engine.basic_interpreter().failure();
    EXPECT_EQ(failure.line, c.line);
    EXPECT_EQ(failure.error, c.run_error);
    EXPECT_EQ(r.errors(), "");  // held, not written
  }
  // One fault per line; every faulty line of the text.
  BasicRun r;
  const auto faults = r.engine.basic_interpreter().check_statements(
      ";10 m = 1 : si = 2;20 x = 1;30 la = 3");
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].line, 10u);
  EXPECT_EQ(faults[1].line, 30u);
  EXPECT_EQ(faults[1].error, "la" + reserved);
}

// Every line is walked whole before a run, both branches of an IF
// included, nothing computed: a word left after a complete statement (two
// values written together, a line number after another), a misspelt
// statement word read as a variable without "=", and a quote or
// parenthesis left open are found, naming the word met. Run, a statement
// with a word left over stops with the same error where it stands, also
// one that jumps or returns (which would otherwise leave the rest unseen);
// the DATA item that a READ takes, likewise.
TEST(BasicStatements, LinesTheGrammarCannotTakeAreFoundBeforeARun) {
  const std::string extra = "Extra information on line: ";
  const std::string items = " (\",\" separates its items)";
  const std::string& listed = items;
  struct Case {
    const char* program;
    unsigned line;      // 0: no fault
    std::string error;  // of the check
    bool runs_into_it;  // a run meets the word left over: it stops with the same error
  };
  const Case cases[] = {
      {"10 SAVE 2 1e-6 * TIME", 10, extra + "1e-6 after the end of the SAVE statement" + items,
       true},
      {"10 SAVE 1e-6 TIME", 10, extra + "TIME after the end of the SAVE statement" + items, true},
      {"10 SAVE (1e-6) (TIME)", 10, extra + "( after the end of the SAVE statement" + items, true},
      {"10 SAVE 1, 2 3", 10, extra + "3 after the end of the SAVE statement" + items, true},
      {"10 PRINT \"a\" \"b\"", 10, extra + "\"b\" after the end of the PRINT statement" + items,
       true},
      {"10 PUNCH 1 x", 10, extra + "x after the end of the PUNCH statement" + items, true},
      {"10 GOTO 20 30\n20 SAVE 20: END\n30 SAVE 30", 10,
       extra + "30 after the end of the GOTO statement", true},
      {"10 GOSUB 20 30\n15 END\n20 RETURN\n30 RETURN", 10,
       extra + "30 after the end of the GOSUB statement", true},
      {"10 GOSUB 20: END\n20 RETURN 5", 20, extra + "5 after the end of the RETURN statement",
       true},
      {"10 SAVE 1: END 2", 10, extra + "2 after the end of the END statement", true},
      {"10 IF 1 THEN 20 30\n20 END\n30 END", 10,
       extra + "30 after the end of the line number after THEN", true},
      {"10 IF 0 THEN 20 ELSE 30 40\n20 END\n30 END", 10,
       extra + "40 after the end of the line number after ELSE", true},
      {"10 IF 1 THEN x = 1 ELSE x = 2 3", 10, extra + "3 after the end of the assignment", false},
      {"10 WHILE 0 1\n20 WEND", 10, extra + "1 after the end of the WHILE statement", true},
      {"10 WHILE\n20 i = i + 1\n30 WEND i >= 3 i", 30,
       extra + "i after the end of the WEND statement", true},
      {"10 FOR i = 1 TO 0 2\n20 NEXT i", 10, extra + "2 after the end of the FOR statement", true},
      {"10 FOR i = 1 TO 2\n20 NEXT i j", 20, extra + "j after the end of the NEXT statement", true},
      {"10 ON 1 GOTO 20 30\n20 END\n30 END", 10,
       extra + "30 after the end of the ON statement" + listed, true},
      {"10 READ a\n20 DATA 1 2", 20, extra + "2 after the end of the DATA statement" + listed,
       true},
      {"10 x = 1 2", 10, extra + "2 after the end of the assignment", true},
      {"10 x = TC(1)", 10, extra + "( after the end of the assignment", true},
      {"10 moles = 1\n100 SAVEE moles", 100,
       "missing = after SAVEE, before moles (SAVEE is no statement word: a misspelt statement?)",
       false},
      {"10 x = SQRT(2", 10, "missing ) or ]", false},
      {"10 x = 2)", 10, "missing ( or [", false},
      {"10 PRINT \"a", 10, "missing \" or '", false},
      {"10 SAVE (1e-6 TIME)", 10, "missing ) or ] before TIME", false},
      {"10 x = 1 +", 10, "missing a value at the end of the line", false},
      {"10 x = SIN", 10, "missing a value at the end of the line", false},
      {"10 x = MID$(\"a\")", 10, "MID$ takes 2 to 3 values in its parentheses, not 1", false},
      {"10 x = MID$(\"a\" 2)", 10, "missing , or ) or ] before 2", false},
      {"10 x = ABS(1 2)", 10, "missing ) or ] before 2", false},
      {"10 FOR i = 1 STEP 2", 10, "missing TO before STEP", false},
      {"10 SAVE", 10, "missing the value of SAVE at the end of the line", false},
      // Neighbours that are whole.
      {"10 SAVE 2, 1e-6 * TIME: SAVE 1, 2", 0, "", false},
      {"10 PRINT \"a\", \"b\",\n20 PRINT", 0, "", false},
      {"10 ON 2 GOTO 20, 30\n20 END\n30 IF 1 THEN 40 ELSE 50\n40 END\n50 END", 0, "", false},
      {"10 DATA 1, -2, \"x\": READ a, b, c$: RESTORE", 0, "", false},
      {"10 x = SIN 1 + ACT \"H+\" - NOT 1 * -LOG10(2)", 0, "", false},
      {"10 x = GET() + GET(1, 2) + EXISTS(3)\n20 PUT(x, 1)", 0, "", false},
      {"10 n = SYS(\"Ca\", c, n$, t$, m) + SYS(\"Ca\")", 0, "", false},
      {"10 FOR i = 3 TO 1 STEP -1: NEXT\n20 WHILE: WEND\n30 GOSUB 40: END\n40 RETURN", 0,
       "", false},
      {"10 DIM a(2), b$(1, 2): a(1) = 2: ERASE a, b$\n20 REM SAVE 1 2 (", 0, "", false},
      {"10 IF 1 THEN IF 0 THEN x = 1 ELSE x = 2 ELSE x = 3: SAVE x", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    BasicRun r;
    const std::vector<KBasic::Failure> faults =
        r.engine.basic_interpreter().check_statements(c.program);
    if (c.line == 0) {
      EXPECT_TRUE(faults.empty()) << faults.front().error;
      continue;
    }
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].line, c.line);
    EXPECT_EQ(faults[0].error, c.error);
    EXPECT_EQ(r.errors(), "");  // found, not reported
    if (!c.runs_into_it) continue;
    compiled_basic_program program;
    ASSERT_EQ(r.engine.engine_basic_compile(c.program, program, true), 0);
    EXPECT_EQ(r.engine.engine_basic_execute("run", program, true), KBasic::escape_error);
    const KBasic::Failure& failure = r.engine.basic_interpreter().failure();
    EXPECT_EQ(failure.line, c.line);
    EXPECT_NE(failure.error.find(c.error), std::string::npos) << failure.error;
  }
}

// Every line of a program text must be a stored line whose words a run
// takes as written: a line without a usable number (which compile would
// run as a command, or refuse), a number alone (which removes a line), a
// word after WEND, a line number that names no line, and a DIM beyond the
// largest array are each found before a run, one fault per line, naming
// the line as written. ";" cuts a text into lines as a line end does, so a
// value after it becomes a line of its own. Run, the same programs stop
// in the line named, where a run reaches it.
TEST(BasicStatements, LinesNoRunTakesAsWrittenAreFoundBeforeARun) {
  const std::string numbered = ": a line of a program begins with its number, from 1 to 4294967295";
  struct Case {
    const char* program;
    unsigned line;       // 0: a line without a usable number
    std::string error;   // "" for a whole program
    std::string text;    // the line as the fault shows it
    std::size_t segment; // of the text
    const char* run_error;  // the error of a run that reaches it ("" for none)
  };
  const Case cases[] = {
      {"10 WHILE n < 3\n20 n = n + 1\n30 WEND 5\n40 SAVE n", 30,
       "Extra information on line: 5 after the end of the WEND statement", "WEND 5", 2,
       "Extra information on line: 5 after the end of the WEND statement"},
      {"10 WHILE\n20 i = i + 1\n30 WEND i >= 3\n40 SAVE i", 30,
       "Extra information on line: i after the end of the WEND statement", "WEND i >= 3", 2,
       "Extra information on line: i after the end of the WEND statement"},
      {"10 DATA 1\n20 RESTORE 5\n30 READ a: SAVE a", 20,
       "RESTORE 5 names no line of the program (Undefined line 5)", "RESTORE 5", 1,
       "Undefined line 5"},
      {"10 IF M > 0 THEN GOTO 99\n20 SAVE 0", 10,
       "GOTO 99 names no line of the program (Undefined line 99)", "IF M > 0 THEN GOTO 99", 0, ""},
      {"10 IF 1 THEN 20 ELSE 98\n20 SAVE 0", 10,
       "ELSE 98 names no line of the program (Undefined line 98)", "IF 1 THEN 20 ELSE 98", 0,
       ""},
      {"10 ON 2 GOSUB 20, 99\n20 SAVE 0: RETURN", 10,
       "GOSUB 99 names no line of the program (Undefined line 99)", "ON 2 GOSUB 20, 99", 0,
       "Undefined line 99"},
      {"10 x = 1\n20 RUN 5", 20, "RUN 5 names no line of the program (Undefined line 5)",
       "RUN 5", 1, "Undefined line 5"},
      {"10 SAVE 1\nx = 2", 0, "no line number" + numbered, "x = 2", 1, ""},
      {"10 SAVE 1\n  -5 SAVE 2", 0, "the line number -5 is below 1" + numbered, "-5 SAVE 2", 1,
       ""},
      {"10 SAVE 1\n0 SAVE 2", 0, "the line number 0 is below 1" + numbered, "0 SAVE 2", 1, ""},
      {"10 SAVE 1\n99999999999 SAVE 2", 0,
       "the line number 99999999999 is above 4294967295" + numbered, "99999999999 SAVE 2", 1, ""},
      // Not tokenized: its open parenthesis is no fatal error of the engine.
      {"10 SAVE 1\n-1 SAVE 1e-9 * TIME)", 0, "the line number -1 is below 1" + numbered,
       "-1 SAVE 1e-9 * TIME)", 1, ""},
      {";10 PRINT a; b, 2\n20 SAVE 0", 0, "no line number" + numbered, "b, 2", 2, ""},
      {"10 SAVE 1; 2", 2,
       "no statement after the line number: a number alone removes line 2 of the program", "",
       1, ""},
      {"10 DIM a(100000, 100000)", 10,
       "Array too large in DIM: a would hold more than 10000000 elements", "DIM a(100000, 100000)",
       0, "Array too large in DIM: a would hold more than 10000000 elements"},
      {"10 DIM a(10000000)", 10,
       "Array too large in DIM: a would hold more than 10000000 elements", "DIM a(10000000)", 0,
       ""},
      // Neighbours that are whole: a line named that exists, an expression
      // after GOTO (worked out as it runs), the largest array.
      {"10 DATA 1\n20 RESTORE 10: READ a: GOTO 10 * a + 20\n30 SAVE a", 0, "", "", 0, ""},
      {"10 WHILE n < 3: n = n + 1: WEND\n20 RUN", 0, "", "", 0, ""},
      {"10 DIM a(9999999)\n20 DIM b(3160, 3161)", 0, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    BasicRun r;
    const std::vector<KBasic::Failure> faults =
        r.engine.basic_interpreter().check_statements(c.program);
    if (c.error.empty()) {
      EXPECT_TRUE(faults.empty()) << faults.front().error;
      continue;
    }
    ASSERT_EQ(faults.size(), 1u) << faults.back().error;
    EXPECT_EQ(faults[0].line, c.line);
    EXPECT_EQ(faults[0].error, c.error);
    EXPECT_EQ(faults[0].text, c.text);
    EXPECT_EQ(faults[0].segment, c.segment);
    EXPECT_EQ(r.errors(), "");  // found, not reported
    if (*c.run_error == '\0') continue;
    compiled_basic_program program;
    ASSERT_EQ(r.engine.engine_basic_compile(c.program, program, true), 0);
    EXPECT_EQ(r.engine.engine_basic_execute("run", program, true), KBasic::escape_error);
    const KBasic::Failure& failure = r.engine.basic_interpreter().failure();
    EXPECT_EQ(failure.line, c.line);
    EXPECT_NE(failure.error.find(c.run_error), std::string::npos) << failure.error;
  }
}

TEST(BasicStatements, StopIsABreakWithItsLine) {
  BasicRun r;
  EXPECT_EQ(r.run("10 x = 1\n20 STOP\n30 SAVE 5"), KBasic::escape_break);
  EXPECT_NE(r.output().find("WARNING: Break\n"), std::string::npos) << r.output();
  EXPECT_NE(r.output().find("ERROR:  in BASIC line\n 20  STOP"), std::string::npos);
  EXPECT_EQ(r.saved(), 0.0);
}

TEST(BasicStatements, AnErrorGives42AndTheOwnerCanRunAgain) {
  BasicRun r;
  EXPECT_EQ(r.run("10 SAVE 1\n20 x = 1 +\n30 SAVE 3"), KBasic::escape_error);
  EXPECT_EQ(r.saved(), 1.0);
  EXPECT_EQ(r.execute("run"), KBasic::escape_error);
  EXPECT_EQ(r.engine.basic.interpreter->escape_code(), KBasic::escape_error);
}

TEST(BasicStatements, PrintLinesAndNoNewline) {
  struct Case {
    const char* program;
    const char* output;
  };
  const Case cases[] = {
      {"10 PRINT \"a\", 1,\n20 PRINT \"b\"", "a            1 b \n"},
      {"10 PRINT \"a\", NO_NEWLINE$, \"b\"\n20 PRINT \"c\"", "a c \n"},
      {"10 ? \"q\"", "q \n"},
      {"10 PRINT", "\n"},
      {"10 PRINT \"x\" + EOL$ + \"y\"", "x\ny \n"},
  };
  for (const Case& c : cases) {
    BasicRun r;
    ASSERT_EQ(r.run(c.program), 0) << c.program;
    EXPECT_EQ(r.output(), c.output) << c.program;
  }
}

// A hub that records the values PUNCH files under their headings.
class RecordingHub : public KSTR_io {
 public:
  struct Value {
    std::string heading;
    std::string text;
  };
  void punch_string(const char* heading, const char* format, const char* value) override {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    values.push_back({heading, buffer});
  }
  void punch_double(const char* heading, const char* format, double value) override {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    values.push_back({heading, buffer});
  }
  std::vector<Value> values;
  std::ostringstream output;
};

TEST(BasicStatements, PunchFilesValuesUnderTheHeadings) {
  RecordingHub hub;
  hub.set_output_stream(&hub.output);
  Kestrim engine(&hub);
  UserPunch punch(1, &hub);
  punch.headings = {"short", "long", "n"};
  engine.current_user_punch = &punch;
  engine.punch_value_index = 0;
  compiled_basic_program program;
  ASSERT_EQ(engine.engine_basic_compile("10 PUNCH \"abcde\", \"thirteen chars\", "
                                        "2.5\n20 PUNCH \"%n\", EOL_NOTAB$, 7",
                                        program),
            0);
  ASSERT_EQ(engine.engine_basic_execute("run", program), 0);
  ASSERT_EQ(hub.values.size(), 6u);
  EXPECT_EQ(hub.values[0].heading, "short");
  EXPECT_EQ(hub.values[0].text, "       abcde\t");
  EXPECT_EQ(hub.values[1].text, "thirteen chars\t");
  EXPECT_EQ(hub.values[2].heading, "n");
  EXPECT_EQ(hub.values[2].text, "  2.5000e+00\t");
  EXPECT_EQ(hub.values[3].heading, "no_heading_1");
  EXPECT_EQ(hub.values[3].text, "          %n\t");
  EXPECT_EQ(hub.values[4].text, "           \n");  // no tab after EOL_NOTAB$
  EXPECT_EQ(hub.values[5].heading, "no_heading_3");
  EXPECT_EQ(engine.punch_value_index, 6);
  // One warning about the headings, however many values go past them.
  const std::string out = hub.output.str();
  EXPECT_EQ(out.find("USER_PUNCH: Headings count"), out.rfind("USER_PUNCH: Headings count"));
  EXPECT_NE(out.find("USER_PUNCH: Headings count"), std::string::npos);
}

TEST(BasicStatements, ChangeSurfRecordsRequests) {
  BasicRun r;
  r.engine.start_engine();
  ASSERT_EQ(r.run("10 CHANGE_SURF(\"Hfo\", 0.5, \"Sfo\", 1e-10, 3)\n"
                  "20 CHANGE_SURF(\"Hfo\", 0.2, \"Sfo\", 2e-10, 0)"),
            0)
      << r.output();
  const auto& requests = r.engine.change_surf_requests;
  ASSERT_EQ(r.engine.change_surf_count, 2);
  ASSERT_GE(requests.size(), 3u);
  EXPECT_STREQ(requests[0].comp_name, "Hfo");
  EXPECT_STREQ(requests[0].new_comp_name, "Sfo");
  EXPECT_EQ(requests[0].fraction, 0.5);
  EXPECT_EQ(requests[0].cell_no, 3);
  EXPECT_EQ(requests[0].more_follows, 1);
  EXPECT_EQ(requests[1].cell_no, -99);  // cell 0 stands for no cell
  EXPECT_EQ(requests[1].more_follows, 1);
  EXPECT_EQ(requests[2].cell_no, -99);
  EXPECT_EQ(requests[2].more_follows, 0);
}

TEST(BasicStatements, ListWritesTheListingForm) {
  BasicRun r;
  ASSERT_EQ(r.compile("20 IF x<>2 THEN GOTO 10 ELSE PRINT SQRT(x), NOT y\n"
                      "10 a$ = 'say \"hi\"': b = \"it's\": REM note\n"
                      "30 x = totmol(\"Ca\") + dh_av + sum_s_s(\"a\") AND 1.5 "
                      "MOD 2 <= {\n"),
            0);
  ASSERT_EQ(r.execute("list"), 0);
  EXPECT_EQ(r.output(),
            "10 a$ = 'say \"hi\"' : b = \"it's\" : REM note\n"
            "20 IF x <> 2 THEN GOTO 10 ELSE PRINTSQRT(x),NOT y\n"
            "30 x = TOTMOLE(\"Ca\")+DH_Av+SUM_s_s(\"a\") AND "
            "1.5000e+00 MOD 2 <= {{}\n");
  BasicRun ranges;
  ASSERT_EQ(ranges.compile("10 a=1\n20 a=2\n30 a=3\n40 a=4"), 0);
  ASSERT_EQ(ranges.execute("list 20; list -20, 40-"), 0);
  EXPECT_EQ(ranges.output(), "20 a = 2\n10 a = 1\n20 a = 2\n40 a = 4\n");
}

TEST(BasicStatements, RenumFollowsReferences) {
  BasicRun r;
  ASSERT_EQ(r.compile("5 GOSUB 7\n7 IF x THEN 9 ELSE 5\n9 GOTO 77"), 0);
  ASSERT_EQ(r.execute("renum 100, 5; list"), 0);
  EXPECT_EQ(r.output(),
            "Undefined line 77 in line 110\n"
            "100 GOSUB 105\n105 IF x THEN 110 ELSE 100\n110 GOTO 77\n");
  BasicRun bad;
  ASSERT_EQ(bad.compile("10 x = 1\n20 x = 2"), 0);
  EXPECT_EQ(bad.execute("renum 10, 0"), KBasic::escape_error);
  EXPECT_EQ(bad.program->lines.size(), 2u);  // no line lost
}

TEST(BasicStatements, DelAndNewLeaveTheOwnersProgramValid) {
  BasicRun r;
  ASSERT_EQ(r.compile("10 SAVE 1\n20 DEL 10, 20\n30 SAVE 3\n40 SAVE 4"), 0);
  ASSERT_EQ(r.execute("run"), 0);
  // Line 20 deleted line 10 and itself: the run ended there.
  EXPECT_EQ(r.saved(), 1.0);
  ASSERT_EQ(r.program->lines.size(), 2u);
  EXPECT_EQ(r.execute("run"), 0);
  EXPECT_EQ(r.saved(), 4.0);

  BasicRun fresh;
  ASSERT_EQ(fresh.compile("10 x = 5: NEW: SAVE x\n20 SAVE 2"), 0);
  ASSERT_EQ(fresh.execute("run"), 0);
  EXPECT_TRUE(fresh.program->lines.empty());
  EXPECT_TRUE(fresh.program->variables.empty());
  EXPECT_EQ(fresh.execute("run"), 0);
  EXPECT_EQ(fresh.execute("new; quit"), 0);
}

// The depth of GOSUB calls is kept as records come and go, so that its
// limit costs nothing per call however many FOR and WHILE records lie
// below: a program that leaves 20,000 WHILE records open and then calls a
// subroutine again and again runs until the statement limit stops it. Calls
// nested above those records still meet the limit at 10,001, also after a
// first nesting has returned; a RETURN discards the FOR records opened
// above its call.
TEST(BasicStatements, OpenLoopsDoNotSlowTheGosubLimit) {
  const std::string loops = "10 WHILE 1\n20 i = i + 1\n30 IF i < 20000 THEN GOTO 10\n";
  BasicRun endless;
  EXPECT_EQ(endless.run(loops + "40 GOSUB 100\n50 GOTO 40\n100 RETURN"), KBasic::escape_error);
  EXPECT_NE(endless.output().find("ERROR: Program stopped after 10000000 statements; it may "
                                  "never end."),
            std::string::npos)
      << endless.output();

  for (const int depth : {10000, 10001}) {
    BasicRun r;
    const int code = r.run(loops + "40 GOSUB 100\n50 d = 0\n60 GOSUB 100\n70 SAVE d: END\n" +
                           "100 d = d + 1\n110 FOR j = 1 TO 2\n120 IF d < " +
                           std::to_string(depth) + " THEN GOSUB 100\n130 RETURN");
    if (depth == 10000) {
      EXPECT_EQ(code, 0) << r.output();
      EXPECT_EQ(r.saved(), 10000.0);
    } else {
      EXPECT_EQ(code, KBasic::escape_error);
      EXPECT_NE(r.output().find("ERROR: GOSUB nested deeper than 10000 calls"), std::string::npos)
          << r.output();
    }
  }
}

TEST(BasicStatements, LoadMergeAndRunFromFiles) {
  const std::string base = "basic_load_test";
  {
    std::ofstream file(base + ".TEXT");
    file << "10 x = 7\n20 SAVE x + y\nno number here\n";
  }
  BasicRun r;
  ASSERT_EQ(r.compile("5 y = 100"), 0);
  ASSERT_EQ(r.execute("merge \"" + base + "\"; run"), 0);
  EXPECT_EQ(r.saved(), 107.0);
  EXPECT_NE(r.output().find("Bad line in file\n"), std::string::npos);
  ASSERT_EQ(r.execute("load \"" + base + "\"; run"), 0);
  EXPECT_EQ(r.saved(), 7.0);
  EXPECT_EQ(r.program->lines.size(), 2u);
  ASSERT_EQ(r.execute("run \"" + base + "\", 20"), 0);
  EXPECT_EQ(r.saved(), 0.0);
  // A file that cannot be opened is a file error; the program stays.
  EXPECT_EQ(r.execute("load \"" + base + "_missing\""), KBasic::escape_file);
  EXPECT_NE(r.output().find("WARNING: I/O Error 10"), std::string::npos);
  EXPECT_EQ(r.program->lines.size(), 2u);
  std::remove((base + ".TEXT").c_str());
  // A line beyond the limit of the engine's input lines is an error naming
  // the file and the line, read no further.
  {
    std::ofstream file(base + "_long.TEXT");
    file << "10 x = 1\n20 REM " << std::string(KSTR_io::max_line_length, 'x') << "\n";
  }
  EXPECT_EQ(r.execute("load \"" + base + "_long\""), KBasic::escape_error);
  EXPECT_NE(r.output().find("ERROR: More than 1048576 characters in line 2 of file " + base +
                            "_long.TEXT."),
            std::string::npos);
}

TEST(BasicStatements, InputIsRefused) {
  BasicRun r;
  ASSERT_EQ(r.compile("10 INPUT x"), 0);
  // An error of the program in its line, which a rate's failure names.
  EXPECT_EQ(r.execute("run"), KBasic::escape_error);
  EXPECT_NE(r.output().find("ERROR: Basic command INPUT is not a legal command in KESTRIM.\n"
                            "ERROR:  in BASIC line\n 10  INPUT x"),
            std::string::npos)
      << r.output();
  // The interpreter is ready for the next program.
  EXPECT_EQ(r.run("10 SAVE 2"), 0);
  EXPECT_EQ(r.saved(), 2.0);
}

}  // namespace
}  // namespace kestrim::test
