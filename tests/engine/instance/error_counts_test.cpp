// A faulty script reports each fault it holds as one error: the count a run
// returns is the number of faults, whichever reader found them and however
// many lines of messages each one takes (the message and the line as read,
// an unknown option named by the option reader and by its block, details
// written before the fault is counted).

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

TEST(InputErrorCounts, EachFaultIsOneError) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string script;
    int errors;
    const char* said;  // a message the fault gives
  };
  const std::string water = "SOLUTION 1\n Na 1\n Cl 1\n";
  // The rate a KINETICS block names (one that no RATES block defines is a
  // fault of its own).
  const std::string rate = "RATES\nCalcite\n -start\n 10 SAVE 0\n -end\n";
  const Case cases[] = {
      {"a NUL byte", "SOLUTION 1\n Na 1\0\n Cl 1\nEND\n"s, 1,
       "A NUL byte in line 2"},
      {"a line of no keyword", "SOLUTON 1\n Na 1\nEND\n", 1, "which is no keyword"},
      {"a word for pH", "SOLUTION 1\n Na 1\n pH seven\nEND\n", 1, "Concentration data error"},
      {"a word for the density", "SOLUTION 1\n -density abc\nEND\n", 1,
       "Expecting numeric value for density."},
      {"an unknown unit", "SOLUTION 1\n units furlong/l\n Na 1\nEND\n", 1, "Unknown unit"},
      {"a unit that does not fit the default", "SOLUTION 1\n units mmol/kgw\n Na 1 mg/l\nEND\n",
       1, "not compatible with default units"},
      {"an unknown redox couple", "SOLUTION 1\n -redox Fe(2)/Q\n Na 1\nEND\n", 1, "ERROR:"},
      {"an unknown option of SOLUTION", "SOLUTION 1\n -foo\nEND\n", 1,
       "Unknown input in SOLUTION keyword."},
      {"an unknown option of a spread heading", "SOLUTION_SPREAD\nNa\t-foo\n1\t2\nEND\n", 1,
       "Unknown option."},
      {"an unknown option of EQUILIBRIUM_PHASES",
       water + "EQUILIBRIUM_PHASES 1\n -foo\n Calcite 0 1\nEND\n", 1,
       "Unknown input in EQUILIBRIUM_PHASES keyword."},
      {"an unknown option of KINETICS", water + rate + "KINETICS 1\nCalcite\n -foo\nEND\n", 1,
       "Unknown option."},
      {"an unknown option of KNOBS", "KNOBS\n -iterationz 10\n" + water + "END\n", 1,
       "Unknown input in KNOBS keyword."},
      {"a data line in KNOBS", "KNOBS\n 10\n" + water + "END\n", 1,
       "Unknown input in KNOBS keyword."},
      {"an unknown option of PRINT", "PRINT\n -foo true\n" + water + "END\n", 1,
       "Unknown input in PRINT keyword."},
      {"an unknown option of SELECTED_OUTPUT", "SELECTED_OUTPUT\n -foo\n" + water + "END\n", 1,
       "Unknown input in SELECTED_OUTPUT keyword."},
      {"a data line in SELECTED_OUTPUT", "SELECTED_OUTPUT\n stray\n" + water + "END\n", 1,
       "Unknown input in SELECTED_OUTPUT keyword."},
      {"an unknown option of RATES", "RATES\nX\n -foo\n" + water + "END\n", 1,
       "Unknown input in RATES keyword."},
      {"an unknown option of USER_PUNCH", "USER_PUNCH\n -foo\n" + water + "END\n", 1,
       "Unknown input in USER_PUNCH keyword."},
      {"an unknown option of ISOTOPE_RATIOS", "ISOTOPE_RATIOS\n -foo\n" + water + "END\n", 1,
       "Unknown input in ISOTOPE_RATIOS keyword."},
      {"a data line in INVERSE_MODELING", "INVERSE_MODELING\n 1 2 3\nEND\n", 1,
       "Unknown input in INVERSE_MODELING keyword."},
      {"an unknown option of TRANSPORT",
       "SOLUTION 0-2\n Na 1\n Cl 1\nTRANSPORT\n -cells 2\n -foo\nEND\n", 1, "Unknown option."},
      {"a negative time step of TRANSPORT",
       "SOLUTION 0-2\n Na 1\n Cl 1\nTRANSPORT\n -cells 2\n -time_step -5\nEND\n", 1,
       "Time step must not be negative."},
      {"a word for a saturation index", water + "EQUILIBRIUM_PHASES 1\n Calcite x\nEND\n", 1,
       "Expected saturation index."},
      {"a word in a raw block", water + "END\nSOLUTION_MODIFY 1\n -temp abc\nEND\n", 1,
       "Expected numeric value for temperature."},
      {"a species equation that does not parse",
       "SOLUTION_SPECIES\nNa+ + Cl- = NaCl(\n" + water + "END\n", 1, "Parsing equation."},
      {"a mole-balance formula that does not parse",
       "SOLUTION_SPECIES\nNa+ + Cl- = NaCl\n log_k -1\n -mole_balance Na(Cl\n" + water + "END\n",
       1, "Unbalanced parentheses"},
      {"a master species of no element", "SOLUTION_MASTER_SPECIES\n qq Qq+ 0 1 1\n" + water +
       "END\n", 1, "Reading element for master species."},
      {"a phase without its equation", "PHASES\nFoo\n -log_k 1\n" + water + "END\n", 1,
       "Expecting equation for phase Foo."},
      {"a word among the cells of RUN_CELLS", water + "RUN_CELLS\n -cells 1 extra\nEND\n", 1,
       "RUN_CELLS -cells: \"extra\""},
      {"a unit of RUN_CELLS that is no unit", water + "RUN_CELLS\n -time_step 1 fortnight\nEND\n",
       1, "\"fortnight\" is no unit of time"},
      {"a word of REACTION_TEMPERATURE", water + "REACTION_TEMPERATURE 1\n 20 40 to 3\nEND\n", 1,
       "REACTION_TEMPERATURE: \"to\""},
      {"a word of a KINETICS -steps line",
       water + rate + "KINETICS 1\nCalcite\n -steps 3600 in 10 steps 5\nEND\n", 1, "\"5\" follows"},
      {"a fault of SOLUTION and one of DELETE",
       "SOLUTION 1\n Na 1\n pH seven\nDELETE\n -solution abc\nEND\n", 2,
       "DELETE -solution: \"abc\""},
      {"two faults in two blocks",
       "SOLUTION 1\n Na 1\n pH seven\nEQUILIBRIUM_PHASES 1\n Calcite x\nEND\n", 2,
       "Expected saturation index."},
      {"three faults in one block", "SOLUTION 1\n -foo\n pH seven\n units furlong/l\nEND\n", 3,
       "Unknown unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IKestrim instance;
    ASSERT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
    instance.EnableErrorString(true);
    EXPECT_EQ(instance.RunString(c.script), c.errors) << instance.GetErrorString();
    EXPECT_NE(instance.GetErrorString().find(c.said), std::string::npos)
        << instance.GetErrorString();
  }
}

// Every error of the input names where it is. While a block is read, the
// line the errors were written on follows them, with its block and place,
// once however many messages it has, unless a message names its line
// itself. An error found after its block was read (a phase, a rate, an
// element of a reaction, a phase of a solution) is followed by the line of
// the block that holds the name it names after its first comma, or by the
// block's first line.
TEST(InputErrorPlaces, EveryErrorNamesItsBlockAndLine) {
  struct Case {
    const char* what;
    std::string script;
    std::string said;      // once in the errors
    std::string not_said;  // nowhere ("" for no such text)
  };
  const std::string rate = "RATES\nSalt\n -start\n 10 SAVE 0\n -end\n";
  const Case cases[] = {
      {"a message without its line", "SOLUTION 1\nINCREMENTAL_REACTIONS true\n  extra\nEND\n",
       "ERROR: Unknown input:   extra\nERROR: In the INCREMENTAL_REACTIONS block, line 3 of the "
       "input:   extra\n",
       ""},
      {"two messages of one line", rate + "KINETICS 1\nSalt\n -formula 2* 0\nEND\n",
       "ERROR: No phase or chemical formula has been defined.\nERROR: No phase or chemical formula "
       "has been defined.\nERROR: In the KINETICS block, line 8 of the input:  -formula 2* 0\n",
       ""},
      {"a message that names its line", "SOLUTON 1\nEND\n",
       "ERROR: Line 1 of the input begins with \"SOLUTON\"", "In the input, line 1"},
      {"a line of a block gathered before it is read",
       "RUN_CELLS\n -cells 1\n -time_step 1 h x\nEND\n",
       "ERROR: In the RUN_CELLS block, line 3 of the input:  time_step 1 h x\n", "begun at"},
      {"a phase found after the read",
       "SOLUTION 1\nEQUILIBRIUM_PHASES 1\n Calcite 0 1\n Calcit 0 1\nEND\n",
       "ERROR: Phase not found in database, Calcit.\nERROR: In the EQUILIBRIUM_PHASES block, line "
       "4 of the input:  Calcit 0 1\n",
       ""},
      {"a phase of a solution", "SOLUTION 1\n pH 7 w\n Na 1\nEND\n",
       "ERROR: Expected a mineral name, w: no phase of that name sets H(1) of SOLUTION 1.\nERROR: "
       "In the SOLUTION block, line 2 of the input:  pH 7 w\n",
       ""},
      {"an element of a reaction", "SOLUTION 1\nREACTION 1\n NaCl 1\n Qq 1\n 0.001\nEND\n",
       "ERROR: Element or phase not defined in database, Qq.\nERROR: In the REACTION block, line 4 "
       "of the input:  Qq 1\n",
       ""},
      {"a rate that its batch reaction takes", "SOLUTION 1\nKINETICS 1\nSlat\n -steps 10\nEND\n",
       "ERROR: Rate not found: KINETICS 1 names the rate of a reactant that no RATES block of the "
       "input defines, Slat.\nERROR: In the KINETICS block, line 3 of the input: Slat\n",
       ""},
      {"a rate at the end of the input", rate + "KINETICS 2\nSalt\nSlat\nEND\nSOLUTION 1\nEND\n",
       "ERROR: Rate not found: KINETICS 2 names the rate of a reactant that no RATES block of the "
       "input defines, Slat.\nERROR: In the KINETICS block, line 8 of the input: Slat\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IKestrim instance;
    ASSERT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
    instance.EnableErrorString(true);
    EXPECT_GT(instance.RunString(c.script), 0);
    const std::string errors = instance.GetErrorString();
    EXPECT_EQ(count_of(errors, c.said), 1) << errors;
    if (!c.not_said.empty()) {
      EXPECT_FALSE(has(errors, c.not_said)) << errors;
    }
  }
}

}  // namespace
}  // namespace kestrim::test
