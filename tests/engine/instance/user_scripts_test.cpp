// Scripts run as a user runs them, through the instance only: labels of
// initial solutions, the amount of a REACTION in the results, numbers that
// are not finite, BASIC programs that would never end, and master-species
// lines that fail to read. Every script runs over the test database and
// over kestrim.dat; the expected values are worked out by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim::test {
namespace {

// A user of one instance with a database loaded, output and selected
// output captured as strings.
struct User {
  IKestrim instance;
  explicit User(const std::string& database) {
    EXPECT_EQ(instance.LoadDatabase(database), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
    instance.EnableSelectedOutputString(true);
  }
  int run(const std::string& script) { return instance.RunString(script); }
  std::string errors() { return instance.GetErrorString(); }
  std::string output() const { return instance.GetOutputString(); }
  // The selected-output rows below the heading line, each split at tabs
  // into its trimmed fields.
  std::vector<std::vector<std::string>> rows() const {
    std::vector<std::vector<std::string>> result;
    std::istringstream lines(instance.GetSelectedOutputString());
    std::string line;
    std::getline(lines, line);  // headings
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) {
        const std::size_t first = cell.find_first_not_of(' ');
        fields.push_back(first == std::string::npos ? std::string() : cell.substr(first));
      }
      result.push_back(fields);
    }
    return result;
  }
};

std::vector<std::string> databases() { return {test_database_path(), kestrim_database_path()}; }

using test::has;

TEST(UserScripts, EachInitialSolutionIsLabelledWithItsOwnNumberAndDescription) {
  for (const std::string& database : databases()) {
    SCOPED_TRACE(database);
    User user(database);
    ASSERT_EQ(user.run("SELECTED_OUTPUT\n -reset false\n -state\n -soln\n"
                       "USER_PUNCH\n -headings cell description\n 10 PUNCH CELL_NO, DESCRIPTION\n"
                       "SOLUTION 1 first\nSOLUTION 2 second\nSOLUTION 3 third\nEND\n"),
              0)
        << user.errors();
    const auto rows = user.rows();
    ASSERT_EQ(rows.size(), 3u) << user.instance.GetSelectedOutputString();
    const char* names[] = {"first", "second", "third"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_GE(rows[i].size(), 4u);
      EXPECT_EQ(rows[i][0], "i_soln");
      EXPECT_EQ(std::stoi(rows[i][1]), static_cast<int>(i) + 1);
      EXPECT_EQ(std::stod(rows[i][2]), static_cast<double>(i) + 1);
      EXPECT_EQ(rows[i][3], names[i]);
    }
  }
}

// NaCl added to 1 kg of pure water in three independent steps: the amount
// of each step is the step's value; all of its sodium is in the water.
TEST(UserScripts, TheAmountOfAReactionReachesTheColumnRxnAndThePrintedBlock) {
  for (const std::string& database : databases()) {
    SCOPED_TRACE(database);
    User user(database);
    ASSERT_EQ(user.run("SELECTED_OUTPUT\n -reset false\n -state\n -reaction\n -totals Na\n"
                       "USER_PUNCH\n -headings rxn\n 10 PUNCH RXN\n"
                       "SOLUTION 1\nREACTION 1\n NaCl 1\n 0.001 0.002 0.005 moles\nEND\n"),
              0)
        << user.errors();
    const auto rows = user.rows();
    ASSERT_EQ(rows.size(), 4u) << user.instance.GetSelectedOutputString();
    EXPECT_EQ(rows[0][0], "i_soln");
    EXPECT_EQ(rows[0][1], "-99");  // no reaction in an initial calculation
    EXPECT_EQ(std::stod(rows[0][3]), 0.0);
    const double amounts[] = {0.001, 0.002, 0.005};
    for (int step = 0; step < 3; ++step) {
      const auto& row = rows[static_cast<std::size_t>(step) + 1];
      const double amount = amounts[step];
      EXPECT_EQ(row[0], "react");
      EXPECT_NEAR(std::stod(row[1]), amount, 1e-12);
      EXPECT_NEAR(std::stod(row[2]), amount, 1e-6 * amount);  // Na, mol/kgw
      EXPECT_NEAR(std::stod(row[3]), amount, 1e-12);
    }
    const std::string output = user.output();
    for (const char* line : {"\t  1.000e-03 moles of the following reaction have been added:",
                             "\t  2.000e-03 moles of the following reaction have been added:",
                             "\t  5.000e-03 moles of the following reaction have been added:"})
      EXPECT_TRUE(has(output, line)) << line;
    EXPECT_FALSE(has(output, "0.000e+00 moles of the following reaction"));
  }
}

// The printed reaction block lists the elements of its reactants, counted
// by hand: NaCl 1 and CaCl2 0.5 give Ca 0.5, Cl 1 + 2 x 0.5 = 2 and Na 1
// relative moles, in every step of a batch reaction and of a run of cells.
TEST(UserScripts, TheReactionBlockListsTheElementsOfItsReactants) {
  const std::string elements =
      "\t                 Relative\n"
      "\tElement             moles\n"
      "\tCa                   0.50000\n"
      "\tCl                   2.00000\n"
      "\tNa                   1.00000\n\n";
  for (const std::string& database : databases()) {
    SCOPED_TRACE(database);
    User user(database);
    ASSERT_EQ(user.run("SOLUTION 1\nREACTION 1\n NaCl 1\n CaCl2 0.5\n 0.001 0.002 moles\nEND\n"
                       "RUN_CELLS\n -cells 1\nEND\n"),
              0)
        << user.errors();
    const std::string output = user.output();
    std::size_t blocks = 0;
    for (std::size_t at = output.find(elements); at != std::string::npos;
         at = output.find(elements, at + 1))
      ++blocks;
    // The two steps of the batch reaction and the two of the cell.
    EXPECT_EQ(blocks, 4u) << output;
  }
}

// A number that reads as an infinity is refused where it is read, as an
// input error that names the keyword and the number as typed; nothing is
// calculated.
TEST(UserScripts, NumbersThatAreNotFiniteAreRefusedWhenRead) {
  const std::string rates = "RATES\nSlow\n -start\n 10 SAVE PARM(1) * TIME\n -end\n";
  const std::string million_digits = "1" + std::string(1000000, '0');
  // A line the grammar cannot take is refused as the input is read (the
  // count of its errors closes the read), before any run.
  const std::string refused = "ERROR: Calculations terminating due to input errors.";
  struct Case {
    std::string script;
    std::string message;
    int errors = 1;
  } cases[] = {
      {"SOLUTION 1\n Na 1e400\n Cl 1\nEND\n", "SOLUTION: the number 1e400 is not finite."},
      {"SOLUTION 1\n pH 1e400\nEND\n", "SOLUTION: the number 1e400 is not finite."},
      {"SOLUTION 1\n pe -1e400\nEND\n", "SOLUTION: the number -1e400 is not finite."},
      {"SOLUTION 1\n -temp 1e400\nEND\n", "SOLUTION: the number 1e400 is not finite."},
      {"SOLUTION 1\n Na " + million_digits + "\nEND\n",
       "SOLUTION: the number 1000000000000000000000000000000000000000... (1000001 characters) is "
       "not finite."},
      {rates + "KINETICS 1\nSlow\n -formula NaCl\n -parms 1 1e400\n -steps 100\nSOLUTION 1\nEND\n",
       "KINETICS: the number 1e400 is not finite."},
      {"SOLUTION 1\nREACTION 1\n NaCl 1\n 0.001 1e400 moles\nEND\n",
       "REACTION: the number 1e400 is not finite."},
      {"SOLUTION 1\nREACTION 1\n NaCl 1\n 3*1e400 moles\nEND\n",
       "REACTION: the number 1e400 is not finite."},
      {"SOLUTION 1\nREACTION 1\n NaCl 1e400\n 0.001\nEND\n",
       "REACTION: the number 1e400 is not finite."},
      {"SOLUTION 1\nEQUILIBRIUM_PHASES 1\n Halite 0 1e400\nEND\n",
       "EQUILIBRIUM_PHASES: the number 1e400 is not finite."},
      {"SOLUTION 1\nEND\nMIX 1\n 1 1e400\nEND\n", "MIX: the number 1e400 is not finite."},
      {"SOLUTION_SPECIES\nNa+ + Cl- = NaCl\n -log_k 1e400\nEND\n",
       "SOLUTION_SPECIES: the number 1e400 is not finite."},
      {"SOLUTION_MASTER_SPECIES\nNa Na+ 0 Na 1e400\nEND\n",
       "SOLUTION_MASTER_SPECIES: the number 1e400 is not finite."},
  };
  for (const std::string& database : databases()) {
    SCOPED_TRACE(database);
    for (const Case& c : cases) {
      User user(database);
      EXPECT_NE(user.run(c.script), 0) << c.message;
      const std::string errors = user.errors();
      EXPECT_TRUE(has(errors, "ERROR: " + c.message))
          << c.message << "\n" << errors.substr(0, 2000);
      EXPECT_TRUE(has(errors, "Calculations terminating due to input errors.")) << c.message;
      EXPECT_TRUE(user.rows().empty()) << c.message;
    }
  }
}

// Numbers that the input takes but that overflow in the calculation: the
// totals of 1e20 mol (the largest amount of a step) of a reactant of
// coefficient 1e300 are infinite. The calculation fails; no equation whose
// residual is not a number counts as converged.
TEST(UserScripts, ACalculationThatOverflowsFailsAndNeverConverges) {
  for (const std::string& database : databases()) {
    SCOPED_TRACE(database);
    User user(database);
    EXPECT_NE(user.run("SELECTED_OUTPUT\n -reset false\n -state\n"
                       "SOLUTION 1\nREACTION 1\n NaCl 1e300\n 1e20 moles\nEND\n"),
              0);
    const std::string errors = user.errors();
    EXPECT_TRUE(has(errors, "Na has not converged.")) << errors;
    EXPECT_TRUE(has(errors, "Cl has not converged.")) << errors;
    EXPECT_TRUE(
        has(errors, "Numerical method failed on all combinations of convergence parameters"))
        << errors;
    const auto rows = user.rows();
    for (const auto& row : rows) EXPECT_NE(row[0], "react");
  }
  // A rate whose moles overflow stops the integration at once.
  User user(test_database_path());
  EXPECT_NE(user.run("RATES\nSlow\n -start\n 10 SAVE 1e200 * 1e200 * TIME\n -end\n"
                     "KINETICS 1\nSlow\n -formula NaCl\n -m 1\n -steps 100\nSOLUTION 1\nEND\n"),
            0);
  EXPECT_TRUE(has(user.errors(),
                  "Rate Slow, cell 1: the moles of reaction its program SAVEd, inf, are not a "
                  "finite number."))
      << user.errors();
}

// Programs that would never end stop at the statement or nesting limit
// with an error that names the program and the line; the run reports the
// failure.  (No time is asserted: the limits, not a clock, stop them.)
TEST(UserScripts, EndlessProgramsStopWithAnError) {
  const std::string kinetics =
      "KINETICS 1\nLoop\n -formula NaCl\n -m 1\n -steps 100\nSOLUTION 1\nEND\n";
  const std::string punch = "SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings x\n";
  const std::string statements = "Program stopped after 10000000 statements; it may never end.";
  const std::string nesting = "GOSUB nested deeper than 10000 calls; the program may never return.";
  // A rate's or a USER_PUNCH program says it in one message that names the
  // program and the line.
  // A line the grammar cannot take is refused as the input is read (the
  // count of its errors closes the read), before any run.
  const std::string refused = "ERROR: Calculations terminating due to input errors.";
  struct Case {
    std::string script;
    std::string message;
    int errors = 1;
  } cases[] = {
      {"RATES\nLoop\n -start\n 10 GOTO 10\n -end\n" + kinetics,
       "ERROR: Rate Loop: its program failed in line 10: " + statements + "\n 10  GOTO 10\n"},
      {"RATES\nLoop\n -start\n 10 x = 1\n 20 GOSUB 20\n -end\n" + kinetics,
       "ERROR: Rate Loop: its program failed in line 20: " + nesting + "\n 20  GOSUB 20\n"},
      {punch + " 10 GOTO 10\nSOLUTION 1\nEND\n",
       "ERROR: USER_PUNCH: its program failed in line 10: " + statements + "\n 10  GOTO 10\n"},
      {punch + " 10 GOSUB 10\nSOLUTION 1\nEND\n",
       "ERROR: USER_PUNCH: its program failed in line 10: " + nesting + "\n 10  GOSUB 10\n"},
      {punch + " 10 x = 1\n 20 PUNCH (x + 1))\nSOLUTION 1\nEND\n",
       "ERROR: USER_PUNCH 1, line 20 (line 6 of the input): missing ( or [.\n 20 PUNCH (x + 1))\n" +
           refused,
       2},
      {"USER_PRINT\n 10 PRINT \"open\n 20 PRINT 1\nSOLUTION 1\nEND\n",
       "ERROR: USER_PRINT, line 10 (line 2 of the input): missing \" or '.\n 10 PRINT \"open\n" +
           refused,
       2},
      {"USER_PRINT\n 10 x = 1\n 20 PRINT x +\nSOLUTION 1\nEND\n",
       "ERROR: USER_PRINT, line 20 (line 3 of the input): missing a value at the end of the "
       "line.\n",
       2},
  };
  for (const Case& c : cases) {
    User user(test_database_path());  // no USER_PUNCH of the case before
    EXPECT_NE(user.run(c.script), 0) << c.script;
    const std::string errors = user.errors();
    EXPECT_TRUE(has(errors, c.message)) << errors;
    EXPECT_EQ(count_of(errors, "ERROR:"), c.errors) << errors;  // said once
  }
}

// An unbalanced text given to VAL as the program runs stops the rate at
// the line that gave it, named with the rate.
TEST(UserScripts, AnUnbalancedTextInValStopsTheRateAtItsLine) {
  User user(test_database_path());
  EXPECT_NE(user.run("RATES\nSlow\n -start\n 10 x = 1\n 20 SAVE 1e-9 * VAL(\"2)\")\n -end\n"
                     "KINETICS 1\nSlow\n -formula NaCl\n -m 1\n -steps 10\nSOLUTION 1\nEND\n"),
            0);
  const std::string errors = user.errors();
  EXPECT_TRUE(has(errors, "ERROR: Rate Slow: its program failed in line 20: missing ( or [ in the "
                          "text given to VAL, \"2)\"\n 20  SAVE 1e-9 * VAL(\"2)\")\n"))
      << errors;
  EXPECT_EQ(count_of(errors, "ERROR:"), 1) << errors;
}

// A cell whose rate program stops the run is not run again by the next
// input of the instance.
TEST(UserScripts, ARunOfCellsThatFailsIsNotRepeated) {
  User user(test_database_path());
  ASSERT_EQ(user.run("RATES\nBroken\n -start\n 10 SAVE \"a\"\n -end\n"
                     "SOLUTION 1\nEND\nKINETICS 1\nBroken\n -formula NaCl\n -m 1\nEND\n"),
            0)
      << user.errors();
  EXPECT_NE(user.run("RUN_CELLS\n -cells 1\n -time_step 10\nEND\n"), 0);
  EXPECT_TRUE(has(user.errors(),
                  "ERROR: Rate Broken: its program failed in line 10: Syntax_error : in SAVE "
                  "command\n 10  SAVE \"a\"\n"))
      << user.errors();
  EXPECT_EQ(user.run("SOLUTION 2\nEND\n"), 0) << user.errors();
  EXPECT_FALSE(has(user.output(), "Beginning of run as cells."));
}

// Honest programs near the limits run: 10,000 nested GOSUB calls, and a
// loop of a million passes.
TEST(UserScripts, ProgramsWithinTheLimitsRun) {
  struct Case {
    int depth;
    bool runs;
  } cases[] = {{10000, true}, {10001, false}};
  for (const Case& c : cases) {
    User user(test_database_path());
    const std::string program = " 10 GOSUB 100\n 20 PUNCH d\n 30 END\n 100 d = d + 1\n" +
                                std::string(" 110 IF d < ") + std::to_string(c.depth) +
                                " THEN GOSUB 100\n 120 RETURN\n";
    const int result =
        user.run("SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings depth\n" + program +
                 "SOLUTION 1\nEND\n");
    if (!c.runs) {
      EXPECT_NE(result, 0);
      EXPECT_TRUE(has(user.errors(), "GOSUB nested deeper than 10000 calls")) << user.errors();
      continue;
    }
    ASSERT_EQ(result, 0) << user.errors();
    ASSERT_EQ(user.rows().size(), 1u);
    EXPECT_EQ(std::stod(user.rows()[0][0]), c.depth);
  }
  User user(test_database_path());
  ASSERT_EQ(user.run("SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings sum\n"
                     " 10 FOR i = 1 TO 1000000\n 20 s = s + 1\n 30 NEXT i\n 40 PUNCH s\n"
                     "SOLUTION 1\nEND\n"),
            0)
      << user.errors();
  EXPECT_EQ(std::stod(user.rows()[0][0]), 1e6);
}

// A master-species line that fails to read leaves the tables as they were:
// the tidy that follows and the next run work on whole records only.
TEST(UserScripts, MasterSpeciesLinesThatFailLeaveTheTablesAsTheyWere) {
  auto masters = [](IKestrim& instance) {
    std::vector<std::pair<std::string, const master_record*>> list;
    for (const auto& master : instance.engine().tables.master_table)
      list.emplace_back(master->element->name, master.get());
    return list;
  };
  const std::string calcium = "SELECTED_OUTPUT\n -reset false\n -totals Ca\n"
                              "SOLUTION 1\n Ca 1\n Cl 2\nEND\n";
  for (const char* block :
       {"SURFACE_MASTER_SPECIES\n Hfo_w e-\nEND\n",        // species that is no species
        "SOLUTION_MASTER_SPECIES\n Ca ca+2 0 Ca 40.08\nEND\n",  // redefinition, bad species
        "SOLUTION_MASTER_SPECIES\n Ca Ca+2 x Ca 40.08\nEND\n",  // redefinition, bad alkalinity
        "EXCHANGE_MASTER_SPECIES\n Ca +\nEND\n"}) {
    SCOPED_TRACE(block);
    User user(test_database_path());
    const auto before = masters(user.instance);
    const std::size_t species = user.instance.engine().tables.species_table.size();
    EXPECT_NE(user.run(block), 0);
    EXPECT_EQ(masters(user.instance), before);
    EXPECT_EQ(user.instance.engine().tables.species_table.size(), species);
    ASSERT_EQ(user.run(calcium), 0) << user.errors();
    ASSERT_EQ(user.rows().size(), 1u);
    EXPECT_NEAR(std::stod(user.rows()[0][0]), 1e-3, 1e-9);  // 1 mmol/kgw as typed
  }
}

// A component redefined by a whole line keeps its record: elements and
// species that pointed to the old definition still point to a live record
// when a later tidy stops early (here at a species without reaction) and
// the next run uses them.
TEST(UserScripts, ARedefinedMasterSpeciesOutlivesATidyThatStops) {
  User user(test_database_path());
  const master_record* calcium = nullptr;
  for (const auto& master : user.instance.engine().tables.master_table)
    if (std::string(master->element->name) == "Ca") calcium = master.get();
  ASSERT_NE(calcium, nullptr);
  EXPECT_NE(user.run("SOLUTION_MASTER_SPECIES\n Ca CaNew+2 0 Ca 40.08\nEND\n"), 0);
  EXPECT_TRUE(has(user.errors(), "Reaction for species has not been defined, CaNew+2."));
  const master_record* redefined = nullptr;
  for (const auto& master : user.instance.engine().tables.master_table)
    if (std::string(master->element->name) == "Ca") redefined = master.get();
  EXPECT_EQ(redefined, calcium);
  EXPECT_STREQ(calcium->species->name, "CaNew+2");
  // The next run reads the elements' links to the record; the species
  // has no reaction, so the solution cannot be calculated.
  EXPECT_NE(user.run("SOLUTION 1\n Ca 1\n Cl 2\nEND\n"), 0);
  EXPECT_TRUE(has(user.errors(), "Model failed to converge for initial solution")) << user.errors();
}

// A garbled master-species line in a database is reported by the load;
// the instance stays usable.
TEST(UserScripts, AGarbledDatabaseLineIsReportedByTheLoad) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("user_scripts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string database = (folder / "garbled.dat").string();
  {
    // The lines go before the END that closes the database.
    std::string text = file_text(test_database_path());
    const std::size_t end = text.rfind("\nEND");
    ASSERT_NE(end, std::string::npos);
    text.insert(end + 1,
                "SURFACE_MASTER_SPECIES\n Hfo_w e-\nSOLUTION_MASTER_SPECIES\n Na Na+ 0 Na\n");
    std::ofstream(database) << text;
  }
  IKestrim instance;
  EXPECT_NE(instance.LoadDatabase(database), 0);
  const std::string errors = instance.GetErrorString();
  EXPECT_TRUE(has(errors, "Reading surface master species name.")) << errors;
  EXPECT_TRUE(has(errors, "Expected gram formula weight for element, Na.")) << errors;
  EXPECT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
  EXPECT_EQ(instance.RunString("SOLUTION 1\n Na 1\n Cl 1\nEND\n"), 0) << instance.GetErrorString();
  std::filesystem::remove_all(folder);
}

// The viscosity that BASIC reads is that of the calculation: pure water at
// 10 and 50 C has 1.3059 and 0.5465 mPa s (IAPWS 2008 tables).
TEST(UserScripts, TheViscosityOfWaterFollowsTheTemperature) {
  User user(kestrim_database_path());
  ASSERT_EQ(user.run("SELECTED_OUTPUT\n -reset false\n"
                     "USER_PUNCH\n -headings t viscos_0\n 10 PUNCH TC, VISCOS_0\n"
                     "SOLUTION 1\n -temp 10\n Na 1\n Cl 1\n"
                     "SOLUTION 2\n -temp 50\n Na 1\n Cl 1\nEND\n"),
            0)
      << user.errors();
  const auto rows = user.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NEAR(std::stod(rows[0][1]), 1.3059, 2e-4);
  EXPECT_NEAR(std::stod(rows[1][1]), 0.5465, 2e-4);
}

// Temperatures and pressures far out of range are refused where they are
// read, naming the value and the line, before any calculation takes them;
// the largest ones are taken.
TEST(UserScripts, ExtremeTemperaturesAndPressuresAreRefusedWithTheirLine) {
  struct Case {
    const char* option;
    std::string said;
  } cases[] = {
      {"-temp 1e308", "ERROR: Temperature 1e+308 C is above 1000 C, the highest temperature of "
                      "the input.\nERROR: In the SOLUTION block, line 2 of the input:  -temp 1e308\n"},
      {"-temp 1000.5", "ERROR: Temperature 1000.5 C is above 1000 C"},
      {"-pressure 1e300", "ERROR: SOLUTION: 1e+300 atm is beyond the largest pressure of the "
                          "input, 100000 atm.\nERROR: In the SOLUTION block, line 2 of the "
                          "input:  -pressure 1e300\n"},
      {"-temp 1000", ""},
      {"-pressure 1e5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    User user(test_database_path());
    const int errors = user.run(std::string("SOLUTION 1\n ") + c.option + "\n Na 1\n Cl 1\nEND\n");
    if (c.said.empty()) {
      EXPECT_FALSE(has(user.errors(), "of the input")) << user.errors();
      continue;
    }
    EXPECT_NE(errors, 0);
    EXPECT_TRUE(has(user.errors(), c.said)) << user.errors();
  }
}

}  // namespace
}  // namespace kestrim::test
