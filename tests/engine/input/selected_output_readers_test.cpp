/*
 * Feeds short input scripts to a PunchEngine and checks what the readers of titles, selected
 * output, rates and user programs leave behind. After a read, a test looks at the engine's maps
 * and tables, the count of input errors, the output text and, for punch files, the hub's list of
 * opened names. State lasts from one read to the next on the same engine, so tests of redefinition
 * depend on the order of their reads, while tests that loop over input cases build a new engine
 * for each. Many expected messages hold the number of a script line, so a line added to such a
 * script shifts them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output/punch_hub.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::PunchEngine;

using test::has;

// Copies the on flags in array order into a vector, so one comparison covers every column and also
// fails when the number of columns changes.
std::vector<bool> standard_columns(const SelectedOutput& definition) {
  std::vector<bool> on;
  for (const punch_switch& column : definition.columns) on.push_back(column.on);
  return on;
}

// Works for any entry type whose name converts to a string, which lets totals and molalities share
// it. The isotopes of a definition are plain strings and are compared without it.
template <class Entry>
std::vector<std::string> names_of(const std::vector<Entry>& list) {
  std::vector<std::string> names;
  for (const Entry& entry : list) names.push_back(entry.name);
  return names;
}

TEST(TitleReader, TitleTextFromTheKeywordLineAndTheLinesBelow) {
  // Text on the keyword line keeps the blanks after the keyword, so "TITLE  Test" gives a title
  // that starts with two blanks. When the keyword stands alone, no empty first line is added:
  // "only line" has no line break before it. The last case has neither text nor END and gives an
  // empty title without an error.
  struct Case {
    const char* input;
    const char* title;
  };
  for (const Case& c : {Case{"TITLE  Test\nfirst line\nsecond line\nEND\n",
                             "  Test\nfirst line\nsecond line"},
                        Case{"COMMENT  Test\nfirst line\nsecond line\nEND\n",
                             "  Test\nfirst line\nsecond line"},
                        Case{"TITLE\nonly line\nEND\n", "only line"},
                        Case{"TITLE\n", ""}}) {
    // A new engine for each case keeps last_title and the error count of one case out of the next.
    PunchEngine e;
    e.read(c.input);
    EXPECT_EQ(e.engine.read.simulation_title, c.title) << c.input;
    EXPECT_EQ(e.engine.read.last_title, c.title) << c.input;
    EXPECT_EQ(e.engine.read.input_error_count, 0) << c.input;
  }
}

TEST(TitleReader, TheLastTitleOutlivesTheRead) {
  PunchEngine e;
  e.read("TITLE first\nEND\n");
  // A read without a TITLE block empties simulation_title but leaves last_title alone. This is the
  // only difference between the two fields that the tests show, since after a read with a title
  // both hold the same text.
  e.read("PRINT\nEND\n");
  EXPECT_EQ(e.engine.read.simulation_title, "");
  EXPECT_EQ(e.engine.read.last_title, " first");
}

TEST(SelectedOutputReader, TheFirstDefinitionTakesTheDefaults) {
  PunchEngine e;
  e.read("SELECTED_OUTPUT\nEND\n");
  // The keyword without a number defines number 1. The assertion stops the test here if the map is
  // empty, because at(1) would throw.
  ASSERT_EQ(e.engine.selected_output_map.size(), 1u);
  const SelectedOutput& definition = e.engine.selected_output_map.at(1);
  EXPECT_EQ(definition.file_name, "selected_output_1.sel");
  EXPECT_EQ(e.hub.opened_names, std::vector<std::string>{"selected_output_1.sel"});
  EXPECT_NE(definition.punch_stream, nullptr) << "the definition owns its stream";
  // Opening the file during the read must not leave the hub pointing at it: the stream belongs to
  // the definition, and the hub has no current stream afterwards.
  EXPECT_EQ(e.hub.get_punch_stream(), nullptr);
  EXPECT_TRUE(definition.headings_pending);
  // The first eight columns are on and the last seven off. The order is that of the columns array,
  // so moving a column there changes this expectation too.
  EXPECT_EQ(standard_columns(definition),
            (std::vector<bool>{true, true, true, true, true, true, true, true, false, false,
                               false, false, false, false, false}));
  EXPECT_TRUE(definition.active && definition.user_punch.on && definition.inverse.on &&
              definition.new_line.on);
  // file_name_given stays false although file_name is filled in, so a default name can be told
  // from one set by -file.
  EXPECT_FALSE(definition.high_precision.on || definition.file_name_given);
  EXPECT_EQ(e.engine.read.input_error_count, 0);
}

TEST(SelectedOutputReader, OtherNumbersSwitchTheStandardColumnsOff) {
  PunchEngine e;
  // The line " Na" has no option of its own and continues the -totals list above it. Definition 5
  // has no options at all, yet it is created, because no definition of that number existed before.
  e.read("SELECTED_OUTPUT 2\n -totals Ca Mg\n Na\nSELECTED_OUTPUT 5\nEND\n");
  for (int number : {2, 5}) {
    const SelectedOutput& definition = e.engine.selected_output_map.at(number);
    EXPECT_EQ(standard_columns(definition), std::vector<bool>(PC_STANDARD_COUNT, false)) << number;
    // No option names these columns, yet they are marked as given: for a number other than 1, off
    // is a settled state and not a default still to be filled in.
    for (const punch_switch& column : definition.columns) EXPECT_TRUE(column.given);
    EXPECT_EQ(definition.file_name, "selected_output_" + std::to_string(number) + ".sel");
  }
  EXPECT_EQ(names_of(e.engine.selected_output_map.at(2).totals),
            (std::vector<std::string>{"Ca", "Mg", "Na"}));
}

TEST(SelectedOutputReader, DefinitionOneAgainKeepsItsSwitchesAndFileButNotItsLists) {
  PunchEngine e;
  // The keyword without a number and "SELECTED_OUTPUT 1" below address the same definition. The
  // blanks around the file name are not part of it.
  e.read("SELECTED_OUTPUT\n -file  mine.sel \n -temperature\n -totals Ca\nEND\n");
  e.read("SELECTED_OUTPUT 1\n -pH false\nEND\n");
  const SelectedOutput& definition = e.engine.selected_output_map.at(1);
  EXPECT_EQ(definition.file_name, "mine.sel");
  EXPECT_TRUE(definition.file_name_given);
  // The second block sets only -pH, so this column goes off while temperature keeps the state that
  // the first block gave it.
  EXPECT_FALSE(definition.columns[PC_PH].on);
  EXPECT_TRUE(definition.columns[PC_TEMPERATURE].on);
  // Neither block names this column. After the redefinition it is still on, as in the defaults,
  // and counts as given.
  EXPECT_TRUE(definition.columns[PC_SIMULATION].on && definition.columns[PC_SIMULATION].given);
  // Switches are carried over but lists are not: Ca is gone because the second block has no
  // -totals of its own.
  EXPECT_TRUE(definition.totals.empty());
  // The kept name is opened a second time, since a block with an option such as -pH builds the
  // definition anew.
  EXPECT_EQ(e.hub.opened_names, (std::vector<std::string>{"mine.sel", "mine.sel"}));
}

TEST(SelectedOutputReader, ActiveAndUserPunchAloneChangeTheOldDefinitionInPlace) {
  PunchEngine e;
  e.read("SELECTED_OUTPUT 3\n -totals Ca\n -pH\nEND\n");
  // The address is only compared later, never followed, so the test stays valid even if the stream
  // were replaced.
  const std::ostream* stream = e.engine.selected_output_map.at(3).punch_stream.get();
  // A block that holds only -active and -user_punch edits the existing definition. Any list or
  // column switch in it would have put it on the other path, where lists are lost and the file is
  // opened again.
  e.read("SELECTED_OUTPUT 3\n -active false\n -user_punch false\nEND\n");
  const SelectedOutput& definition = e.engine.selected_output_map.at(3);
  EXPECT_FALSE(definition.active);
  EXPECT_FALSE(definition.user_punch.on);
  EXPECT_TRUE(definition.user_punch.given);
  EXPECT_EQ(definition.punch_stream.get(), stream) << "the file is not opened again";
  EXPECT_EQ(names_of(definition.totals), std::vector<std::string>{"Ca"});
  EXPECT_TRUE(definition.columns[PC_PH].on);
  // The count backs up the pointer comparison above, because a new stream could by chance get the
  // address of a freed one.
  EXPECT_EQ(e.hub.opened_names.size(), 1u);

  e.read("SELECTED_OUTPUT 3\nEND\n");  // no option at all: nothing changes either
  EXPECT_EQ(e.engine.selected_output_map.at(3).punch_stream.get(), stream);
}

TEST(SelectedOutputReader, NamesWarningsAndLinesThatDoNotBelong) {
  PunchEngine e;
  // Whether a line without an option is data depends on the option before it. " stray data" comes
  // before any option and " more data" follows a switch, so neither can continue a list, and both
  // are errors like the unknown -nonsense.
  e.read(
      "SELECTED_OUTPUT 2\n"
      " stray data\n"
      " -totals Ca calcium [13C]\n"
      " -molalities (CO2)2 co3-2 H+\n"
      " -pH\n"
      " more data\n"
      " -isotopes R(13C) r13\n"
      " -nonsense\n"
      "END\n");
  const SelectedOutput& definition = e.engine.selected_output_map.at(2);
  // A refused name costs only itself: calcium is dropped with a warning, and the [13C] after it is
  // still taken. An opening bracket or parenthesis is accepted where a capital is expected, as in
  // [13C] and (CO2)2.
  EXPECT_EQ(names_of(definition.totals), (std::vector<std::string>{"Ca", "[13C]"}));
  EXPECT_EQ(names_of(definition.molalities), (std::vector<std::string>{"(CO2)2", "H+"}));
  // r13 is left out of the isotopes in the same way.
  EXPECT_EQ(definition.isotopes, std::vector<std::string>{"R(13C)"});
  const std::string out = e.output();
  EXPECT_TRUE(has(out, "WARNING: Expected element name to begin with upper case letter."));
  EXPECT_TRUE(has(out, "WARNING: Expected species name to begin with upper case letter."));
  // The message puts one blank before the line as it was written, so the expected text has two
  // blanks where the script has one.
  for (const char* line : {" stray data", " more data", " -nonsense"})
    EXPECT_TRUE(test::names_input_line(out, "SELECTED_OUTPUT", std::string(" ") + line))
        << line << "\n" << out;
  // The warnings for calcium and co3-2 are not part of this count.
  EXPECT_EQ(e.engine.read.input_error_count, 3) << "three lines, each one error";
}

TEST(SelectedOutputReader, HighPrecisionSetsTheConvergenceTolerance) {
  PunchEngine e;
  // Switching the option off must leave the tolerance at 1e-8. Both reads use one engine, so the
  // later 1e-12 is a change made by the second block. The knob belongs to the engine and not to
  // the definition, so it reaches beyond this one output.
  e.read("SELECTED_OUTPUT 2\n -high_precision false\nEND\n");
  EXPECT_FALSE(e.engine.selected_output_map.at(2).high_precision.on);
  EXPECT_EQ(e.engine.knobs.convergence_tolerance, 1e-8);
  e.read("SELECTED_OUTPUT 2\n -high_precision\nEND\n");
  EXPECT_TRUE(e.engine.selected_output_map.at(2).high_precision.on);
  EXPECT_EQ(e.engine.knobs.convergence_tolerance, 1e-12);
}

TEST(SelectedOutputReader, AFileThatCannotBeOpenedIsAnInputError) {
  PunchEngine e;
  // The name has to be refused before the read, because the file is opened while the block is
  // being read.
  e.hub.refused_name = "locked.sel";
  e.read("SELECTED_OUTPUT 4\n -file locked.sel\n -pH\nEND\n");
  EXPECT_TRUE(has(e.output(), "ERROR: Can`t open file, locked.sel."));
  EXPECT_GT(e.engine.read.input_error_count, 0);
  ASSERT_EQ(e.engine.selected_output_map.count(4), 1u) << "the definition is kept";
  // A kept definition can therefore have no stream, and code that goes through the map has to
  // allow for a null punch_stream.
  EXPECT_EQ(e.engine.selected_output_map.at(4).punch_stream, nullptr);
}

TEST(RatesReader, NamedRatesCollectTheirProgramLines) {
  PunchEngine e;
  e.read(
      "RATES\n"
      "Calcite\n"
      "-start\n"
      "10 REM first rate\n"
      "20 SAVE 1\n"
      "-end\n"
      "Pyrite\n"
      "-start\n"
      "10 SAVE 2\n"
      "-end\n"
      "END\n");
  // A reference to the table itself, so the checks after the second read see the new contents.
  auto& rates = e.engine.tables.rate_table;
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_STREQ(rates[0].name, "Calcite");
  // Each program line is stored with a ";" in front and none at the end, and the -start and -end
  // lines are left out. A program of two lines thus holds two semicolons.
  EXPECT_EQ(rates[0].program, ";10 REM first rate;20 SAVE 1");
  EXPECT_EQ(rates[0].needs_compile, 1);
  EXPECT_EQ(rates[1].program, ";10 SAVE 2");
  EXPECT_TRUE(e.engine.tables.rate_index_cache.empty());

  // Naming a rate again empties it and keeps its place, also twice in a block.
  e.read("RATES\nCalcite\n-start\n10 SAVE 3\n-end\ncalcite\n-start\n10 SAVE 4\n-end\nEND\n");
  // Names match without regard to case, so "calcite" finds the slot of "Calcite" and the table
  // keeps two entries. The slot takes the latest spelling, and "10 SAVE 3" is gone because the
  // second naming in the block emptied the program again.
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_STREQ(rates[0].name, "calcite");
  EXPECT_EQ(rates[0].program, ";10 SAVE 4");
  EXPECT_EQ(e.engine.read.input_error_count, 0);
}

TEST(RatesReader, ProgramLinesBeforeAnyNameAreAnError) {
  PunchEngine e;
  e.read("RATES\n-start\n10 SAVE 1\nEND\n");
  EXPECT_TRUE(has(e.output(),
                  "ERROR: RATES: No rate name has been defined before this program line.\n"
                  "ERROR: In the RATES block, line 3 of the input: 10 SAVE 1\n"))
      << e.output();
  EXPECT_GT(e.engine.read.input_error_count, 0);
  // The lines that were refused must not leave a rate without a name in the table.
  EXPECT_TRUE(e.engine.tables.rate_table.empty());
}

// A variable named like a function is said when the rates are read, once
// for each such line, naming the rate, the line and the reserved name; the
// rate programs without one read as before.
TEST(RatesReader, AStatementNoRunGetsPastIsAnInputErrorOfTheRate) {
  PunchEngine e;
  e.read(
      "RATES\n"
      "Gypsum\n"
      "-start\n"
      "10 sr = SR(\"Gypsum\")\n"
      "20 rate = 1e-8 * (1 - sr)\n"
      "30 IF rate > 0 THEN m = M - rate\n"
      "40 SAVE rate * TIME\n"
      "-end\n"
      "Calcite\n"
      "-start\n"
      "10 rate = 1e-9 * (1 - SR(\"Calcite\"))\n"
      "20 SAVE rate * TIME\n"
      "-end\n"
      "END\n");
  // Each expected text goes on after this with the program line itself, so the checks cover the
  // message and the line shown below it together.
  const std::string reserved =
      " is a reserved name (a word of the interpreter); a variable cannot take it.\n";
  EXPECT_EQ(e.engine.read.input_error_count, 3) << e.output();
  // Read where a value belongs, the name is the function, without its
  // argument.
  EXPECT_EQ(test::count_of(e.output(), "ERROR: Rate Gypsum, line 20 (line 5 of the input): missing a value before ).\n"
                                       " 20 rate = 1e-8 * (1 - sr)\n"),
            1)
      << e.output();
  EXPECT_EQ(test::count_of(e.output(), "ERROR: Rate Gypsum, line 10 (line 4 of the input): sr" + reserved +
                                     " 10 sr = SR(\"Gypsum\")\n"),
            1)
      << e.output();
  EXPECT_EQ(test::count_of(e.output(), "ERROR: Rate Gypsum, line 30 (line 6 of the input): m" + reserved +
                                     " 30 IF rate > 0 THEN m = M - rate\n"),
            1)
      << e.output();
  // The comma matters: messages name a rate as "Rate Calcite, line", so this looks for a message
  // about that rate and not for the bare word.
  EXPECT_FALSE(has(e.output(), "Calcite,"));
  ASSERT_EQ(e.engine.tables.rate_table.size(), 2u);  // kept as read
  EXPECT_EQ(e.engine.tables.rate_table[0].program.substr(0, 21), ";10 sr = SR(\"Gypsum\")");
}

// A line of a rate program that the grammar cannot take whole stops every
// run that reaches it: it is an input error when the rates are read, one
// for each such line, naming the rate, the line and the word met.
TEST(RatesReader, ALineTheGrammarCannotTakeIsAnInputErrorOfTheRate) {
  PunchEngine e;
  e.read(
      "RATES\n"
      "Fast\n"
      "-start\n"
      "10 SAVE 2 1e-6 * TIME\n"
      "20 GOTO 30 40\n"
      "30 SAVEE moles\n"
      "40 x = (1\n"
      "-end\n"
      "Slow\n"
      "-start\n"
      "10 SAVE 2, 1e-6 * TIME\n"
      "-end\n"
      "END\n");
  const std::string extra = "Extra information on line: ";
  // The last two texts are wrapped in std::string because all elements of the braced list must
  // have one type; the first two already have it through the concatenation with extra.
  for (const std::string& said :
       {"ERROR: Rate Fast, line 10 (line 4 of the input): " + extra +
            "1e-6 after the end of the SAVE statement (\",\" separates its items).\n"
            " 10 SAVE 2 1e-6 * TIME\n",
        "ERROR: Rate Fast, line 20 (line 5 of the input): " + extra + "40 after the end of the GOTO statement.\n"
            " 20 GOTO 30 40\n",
        std::string("ERROR: Rate Fast, line 30 (line 6 of the input): missing = after SAVEE, before moles (SAVEE is "
                    "no statement word: a misspelt statement?).\n 30 SAVEE moles\n"),
        std::string("ERROR: Rate Fast, line 40 (line 7 of the input): missing ) or ].\n 40 x = (1\n")})
    EXPECT_EQ(test::count_of(e.output(), said), 1) << said << e.output();
  EXPECT_EQ(e.engine.read.input_error_count, 4) << e.output();
  EXPECT_FALSE(has(e.output(), "Slow,"));
}

// A name that a rate program reads and no statement of it sets reads as 0
// (a text as empty, every element of an array as 0): a warning when the
// rates are read, once per name, naming the rate, the name as written and
// the line it is first read in; the rate is kept and no error counted.
// Whatever sets a name anywhere in the program (an assignment, FOR, DIM,
// READ, INPUT, a function's result variable) keeps it from the warning.
TEST(RatesReader, ANameReadButNeverSetIsWarnedOf) {
  // Shared middle of the warnings. A case puts the rate, line and name before it and "0." or "an
  // empty text." after it, depending on whether the name ends in $.
  const std::string unset =
      " is read, but no statement of the program sets it (a misspelt function or variable?): "
      "it reads as ";
  struct Case {
    const char* program;  // the lines between -start and -end
    // Expected texts without the "WARNING: " in front; an empty list means that the program must
    // cause no warning at all.
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"10 rate = 1e-9 * EXPP(0)\n20 SAVE rate * TIME",
       {"Rate R, line 10 (line 4 of the input): EXPP" + unset + "0.\n 10 rate = 1e-9 * EXPP(0)\n"}},
      {"10 rate = k * M\n20 SAVE rate * TIME * k",
       {"Rate R, line 10 (line 4 of the input): k" + unset + "0.\n 10 rate = k * M\n"}},
      {"10 x = c(2) + 1\n20 SAVE x * 0",
       {"Rate R, line 10 (line 4 of the input): c" + unset + "0.\n 10 x = c(2) + 1\n"}},
      {"10 PRINT Name$\n20 SAVE 0", {"Rate R, line 10 (line 4 of the input): Name$" + unset + "an empty text.\n"}},
      {"10 IF M > 0 THEN SAVE k1 * TIME ELSE SAVE k2",
       {"Rate R, line 10 (line 4 of the input): k1" + unset + "0.\n", "Rate R, line 10 (line 4 of the input): k2" + unset + "0.\n"}},
      // Set somewhere, in any order, by any statement.
      {"10 k = 1e-9\n20 SAVE k * TIME", {}},
      {"10 GOTO 30\n20 k = 1e-9\n30 SAVE k * TIME", {}},
      {"10 FOR i = 1 TO 3\n20 s = s + i\n30 NEXT i\n40 SAVE s * 0", {}},
      {"10 DIM c(3)\n20 SAVE c(1)", {}},
      {"10 DATA 1e-9\n20 READ k, a(1)\n30 SAVE k * a(1)", {}},
      {"10 IF M > 0 THEN r = 1 ELSE LET r = 0\n20 SAVE r * 0", {}},
      {"10 PUT(1e-9, 1)\n20 r = GET(1)\n30 SAVE r * TIME", {}},
      {"10 t = SYS(\"Na\", n, names$, types$, moles)\n20 SAVE n * moles(1) * 0", {}},
      {"10 f$ = KINETICS_FORMULA$(\"R\", n, elts$, coefs)\n20 SAVE n * coefs(1) * 0", {}},
      {"10 DIM c(3) : ERASE c\n20 SAVE 0", {}},
      {"10 REM k is the rate\n20 SAVE 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    PunchEngine e;
    e.read(std::string("RATES\nR\n-start\n") + c.program + "\n-end\nEND\n");
    EXPECT_EQ(e.engine.read.input_error_count, 0) << e.output();
    ASSERT_EQ(e.engine.tables.rate_table.size(), 1u);
    // Counts all warnings, so an unexpected extra one fails as well. The loop below then checks
    // that each expected text occurs once.
    EXPECT_EQ(test::count_of(e.output(), "WARNING: "), static_cast<int>(c.warnings.size()))
        << e.output();
    for (const std::string& warning : c.warnings)
      EXPECT_EQ(test::count_of(e.output(), "WARNING: " + warning), 1) << e.output();
  }
}

// The program of every block is checked whole as its block is read, a
// branch never taken included: each line no run takes as written is an
// input error naming the program, the line of the program and the line of
// the input it was read from; a line that a ";" began says what ";" does.
TEST(ProgramReaders, EveryBlocksProgramIsCheckedWhenItIsRead) {
  // End of the message for PRINTT only; the cases with other misspelt words spell out their own.
  const std::string misspelt = " (PRINTT is no statement word: a misspelt statement?).\n";
  struct Case {
    const char* input;
    std::string said;
  };
  const Case cases[] = {
      {"RATES\nR\n-start\n10 SAVE 1\n20 WEND 5\n-end\n",
       "ERROR: Rate R, line 20 (line 5 of the input): Extra information on line: 5 after the end "
       "of the WEND statement.\n 20 WEND 5\n"},
      {"CALCULATE_VALUES\nratio\n-start\n10 SAVEE 1\n-end\n",
       "ERROR: CALCULATE_VALUES ratio, line 10 (line 4 of the input): missing = after SAVEE, "
       "before 1 (SAVEE is no statement word: a misspelt statement?).\n 10 SAVEE 1\n"},
      {"USER_PRINT\n10 IF 1 THEN PRINT 1 ELSE PRINTT 2\n",
       "ERROR: USER_PRINT, line 10 (line 2 of the input): missing = after PRINTT, before 2" +
           misspelt + " 10 IF 1 THEN PRINT 1 ELSE PRINTT 2\n"},
      {"USER_PUNCH 3\n-headings a\n10 PUNCHH 1\n",
       "ERROR: USER_PUNCH 3, line 10 (line 3 of the input): missing = after PUNCHH, before 1 "
       "(PUNCHH is no statement word: a misspelt statement?).\n 10 PUNCHH 1\n"},
      {"USER_PRINT\n10 x = 1\n20 RESTORE 5\n",
       "ERROR: USER_PRINT, line 20 (line 3 of the input): RESTORE 5 names no line of the program "
       "(Undefined line 5).\n 20 RESTORE 5\n"},
      {"USER_PRINT\n10 PRINT a; b, 2\n",
       "ERROR: USER_PRINT (line 2 of the input): no line number: a line of a program begins with "
       "its number, from 1 to 4294967295. A \";\" ends a line of the input, as a line end does, "
       "so the text after it is a line of its own; \",\" separates the values of PRINT, PUNCH and "
       "SAVE.\n b, 2\n"},
      {"CALCULATE_VALUES\nv\n-start\n10 SAVE 1\n-end\nw\n-start\nv = 2\n-end\n",
       "ERROR: CALCULATE_VALUES w (line 8 of the input): no line number: a line of a program "
       "begins with its number, from 1 to 4294967295.\n v = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    PunchEngine e;
    // The cases leave out END so that it is added in one place. It comes last and does not shift
    // the line numbers in the messages.
    e.read(std::string(c.input) + "END\n");
    EXPECT_EQ(test::count_of(e.output(), c.said), 1) << e.output();
    // One message: it names its line, and no other line is named for it.
    EXPECT_EQ(test::count_of(e.output(), "ERROR: "), 1) << e.output();
    EXPECT_EQ(e.engine.read.input_error_count, 1) << e.output();
  }
}

TEST(UserPrintReader, OnlyTheLinesAfterTheLastOptionLineCount) {
  PunchEngine e;
  // An option line throws away the program lines collected so far in the block. Here -end drops
  // "10 PRINT 1", and the lines after it form the program.
  e.read("USER_PRINT\n10 PRINT 1\n-end\n20 PRINT 2\n30 PRINT 3\nEND\n");
  EXPECT_EQ(e.engine.user_print_program.program, ";20 PRINT 2;30 PRINT 3");
  EXPECT_STREQ(e.engine.user_print_program.name, "user defined Basic print routine");
  e.read("USER_PRINT\n-start\nEND\n");
  EXPECT_EQ(e.engine.user_print_program.program, ";20 PRINT 2;30 PRINT 3")
      << "a block without program lines keeps the program";
  // The unknown option is an error, but it does not stop the block: the line after it still
  // replaces the earlier program.
  e.read("USER_PRINT\n-bogus\n10 PRINT 4\nEND\n");
  EXPECT_EQ(e.engine.user_print_program.program, ";10 PRINT 4");
  EXPECT_TRUE(has(e.output(), "ERROR: Unknown input in USER_PRINT keyword."));
}

TEST(UserPunchReader, HeadingsAndProgramReplaceTheEarlierDefinition) {
  PunchEngine e;
  // Program lines keep their leading blank, so the stored text begins with "; 10" here, while the
  // unindented USER_PRINT lines give ";20".
  e.read("USER_PUNCH\n -headings Ca Mg\n 10 PUNCH 1, 2\nEND\n");
  ASSERT_EQ(e.engine.user_punch_map.count(1), 1u);
  const UserPunch& first = e.engine.user_punch_map.at(1);
  EXPECT_EQ(first.headings, (std::vector<std::string>{"Ca", "Mg"}));
  EXPECT_EQ(first.rate->program, "; 10 PUNCH 1, 2");
  EXPECT_STREQ(first.rate->name, "user defined Basic punch routine");
  EXPECT_EQ(first.rate->needs_compile, 1);

  e.read("USER_PUNCH 1 second\n -heading Na\n 10 PUNCH 3\n -end\n 20 PUNCH 4\nEND\n");
  const UserPunch& second = e.engine.user_punch_map.at(1);
  EXPECT_EQ(second.headings, std::vector<std::string>{"Na"});
  EXPECT_EQ(second.rate->program, "; 20 PUNCH 4");
  EXPECT_EQ(second.description, "second");

  e.read("USER_PUNCH 7\n -start\n 10 PUNCH 5\nEND\n");
  // Number 7 is added beside number 1, which was redefined in place and still counts once.
  EXPECT_EQ(e.engine.user_punch_map.size(), 2u);
  EXPECT_EQ(e.engine.read.input_error_count, 0);
}

}  // namespace
}  // namespace kestrim
