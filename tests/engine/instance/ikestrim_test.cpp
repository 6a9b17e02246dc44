/*
 * Runs IKestrim instances from the outside, the way a host program does: load a database, run
 * text, then read back errors, output, dump and selected-output tables. A database has to be
 * loaded before a run succeeds, and the tests check what a refused run, a failed read or a second
 * load leaves behind. Pairs of instances also work on two threads at once and have to give equal
 * tables and dumps, which guards against state shared between engines. The last test compares a
 * run with its output text switched off to one with it on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {
namespace {

TEST(Instance, NumbersAreNeverReusedAndNameTheFiles) {
  std::uint64_t first;
  {
    // This instance is destroyed at the end of the inner block, before b and c exist. If numbers
    // were handed back, b would get the number of a, and its default files would overwrite those
    // of a.
    IKestrim a;
    first = a.InstanceIndex();
    EXPECT_EQ(a.DefaultFileName("kestrim", "out"), "kestrim." + std::to_string(first) + ".out");
    EXPECT_EQ(a.SelectedOutputFileName(2), "selected_2." + std::to_string(first) + ".out");
  }
  IKestrim b;
  IKestrim c;
  // The exact steps of 1 hold only while nothing else in the process creates an instance between
  // these lines.
  EXPECT_EQ(b.InstanceIndex(), first + 1);
  EXPECT_EQ(c.InstanceIndex(), first + 2);
}

TEST(Instance, ARunBeforeAnyDatabaseIsRefused) {
  IKestrim instance;
  EXPECT_EQ(instance.RunString("END\n"), 1);
  EXPECT_NE(instance.GetErrorString().find("RunString: No database is loaded"),
            std::string::npos);
  // With the error string switched off, the getter returns a fixed notice in place of the messages
  // of the refused run.
  instance.set_error_on(false);
  EXPECT_EQ(instance.GetErrorString(), "GetErrorString: ErrorOn not set.\n");
}

TEST(Instance, AMissingFileIsAFatalErrorOfTheRun) {
  IKestrim instance;
  EXPECT_GT(instance.LoadDatabase("/nonexistent/kestrim.dat"), 0);
  EXPECT_NE(instance.GetErrorString().find("LoadDatabase: Unable to open:\"/nonexistent/kestrim.dat\"."),
            std::string::npos);
  // The stream stack is empty again: a later run reads nothing stale.
  EXPECT_EQ(instance.current_input_stream(), nullptr);
}

// The reaction module's workers send their messages to the console with the
// error file switched on: the console stays theirs run after run, and the
// file, which each run would otherwise truncate, is never opened.
TEST(Instance, AConsoleErrorStreamStaysThroughRuns) {
  IKestrim instance;
  instance.set_error_stream(&std::cerr);
  instance.EnableErrorFile(true);
  const std::string file = instance.DefaultFileName("kestrim", "err");
  // Removes a file left by an earlier execution of the test, since the last check takes its
  // absence as proof that no run opened it.
  std::remove(file.c_str());
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0) << instance.GetErrorString();
  // Two runs, because the stream could survive the first and be replaced at the start or end of
  // the next.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(instance.RunString("SOLUTION 1\n Na 1\n Cl 1\nEND\n"), 0);
    EXPECT_EQ(instance.get_error_stream(), &std::cerr);
  }
  // Opening for reading does not create the file, so a null result means that it does not exist.
  EXPECT_EQ(std::fopen(file.c_str(), "r"), nullptr);
}

// A database reset returns the definitions, the simulation and the
// calculation scratch to their defaults, and keeps what the instance keeps
// for its life: the name of its file of failed calculations and the values
// that BASIC programs PUT.
TEST(Instance, ADatabaseResetKeepsOnlyWhatTheInstanceKeepsForItsLife) {
  IKestrim instance;
  instance.EnableOutputString(true);
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0) << instance.GetErrorString();
  const Kestrim& e = instance.engine();
  const std::string error_file = e.instance.error_file_name;
  // Changes one thing of each kind before the second load: a setting (70 iterations), an entity
  // (solution 1), the unknowns of a calculation, and a value stored by PUT.
  ASSERT_EQ(instance.RunString("KNOBS\n -iterations 70\nUSER_PRINT\n 10 PUT(4321.5, 1)\n"
                               "SOLUTION 1\n Na 1\n Cl 1\nEND\n"),
            0)
      << instance.GetErrorString();
  // These two checks make sure there is something to clear. Without them the checks after the
  // second load would also pass on a run that had set nothing up.
  ASSERT_GT(e.model.unknown_count, 0);
  ASSERT_FALSE(e.entities.solutions.empty());

  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0) << instance.GetErrorString();
  // The 70 iterations set by KNOBS are gone and the default of 100 is back.
  EXPECT_EQ(e.knobs.iterations, 100);
  EXPECT_TRUE(e.entities.solutions.empty());
  EXPECT_EQ(e.model.unknown_count, 0);
  EXPECT_EQ(e.instance.error_file_name, error_file);
  // This script has no PUT, so GET(1) can print 4321.5 only if the value outlived the second load.
  ASSERT_EQ(instance.RunString("USER_PRINT\n 10 PRINT \"kept\", GET(1)\n"
                               "SOLUTION 1\n Na 1\n Cl 1\nEND\n"),
            0)
      << instance.GetErrorString();
  EXPECT_NE(instance.GetOutputString().find("kept   4.3215e+03"), std::string::npos)
      << instance.GetOutputString();
}

TEST(Instance, SelectedOutputNumbers) {
  IKestrim instance;
  // A negative user number is refused with -3 and leaves the current number at 1. Number 4 is
  // accepted although no SELECTED_OUTPUT defines it, since the choice is only checked when a value
  // is read.
  EXPECT_EQ(instance.SetCurrentSelectedOutputUserNumber(-1), -3);
  EXPECT_EQ(instance.CurrentSelectedOutputNumber(), 1);
  EXPECT_EQ(instance.SetCurrentSelectedOutputUserNumber(4), 0);
  EXPECT_EQ(instance.CurrentSelectedOutputNumber(), 4);
}

TEST(Instance, RunsCountSimulationsAndDump) {
  IKestrim instance;
  instance.EnableOutputString(true);
  instance.EnableDumpString(true);
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0) << instance.GetErrorString();
  // The two END lines make two simulations, and the dump asked for in the second one is read back
  // below.
  EXPECT_EQ(instance.RunString("USER_GRAPH\nEND\nUSER_GRAPH\nDUMP\n -all\nEND\n"), 0);
  std::string output = instance.GetOutputString();
  EXPECT_NE(output.find("Reading input data for simulation 2."), std::string::npos);
  EXPECT_NE(output.find("End of simulation."), std::string::npos);
  EXPECT_NE(instance.GetDumpString().find("USE mix none"), std::string::npos);
  // An empty input runs no simulation but still ends the run.
  EXPECT_EQ(instance.RunString(""), 0);
  EXPECT_NE(instance.GetOutputString().find("End of Run after"), std::string::npos);
}

TEST(Instance, SelectedOutputTablesPerDefinition) {
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0);
  ASSERT_EQ(instance.RunString("SELECTED_OUTPUT 2\n -reset false\nEND\n"), 0);
  // The position counts definitions from zero while the result is the user number: the only
  // definition, number 2, is at position 0, and position 1 is past the end.
  EXPECT_EQ(instance.NthSelectedOutputNumber(0), 2);
  EXPECT_EQ(instance.NthSelectedOutputNumber(1), -3);
  Var value;
  // Choosing number 5 raises no error by itself. The failure comes with the first read of a value,
  // and its message names the number.
  instance.SetCurrentSelectedOutputUserNumber(5);
  EXPECT_EQ(instance.GetSelectedOutputValue(0, 0, &value), -3);
  EXPECT_NE(instance.GetErrorString().find("Invalid selected-output user number 5."),
            std::string::npos);
  EXPECT_EQ(instance.GetSelectedOutputValue(0, 0, nullptr), -3);
  instance.SetCurrentSelectedOutputUserNumber(2);
  EXPECT_EQ(instance.CurrentSelectedOutputColumns(), 0);
  // Here the definition exists but -reset false left it without columns, so even row 0 is out of
  // range. The code is -4, distinct from the -3 for an unknown user number.
  EXPECT_EQ(instance.GetSelectedOutputValue(0, 0, &value), -4);  // a table without headings
  EXPECT_NE(instance.GetErrorString().find("VR_INVALIDROW"), std::string::npos);
}
}  // namespace
}  // namespace kestrim

namespace kestrim {
namespace {

// What an engine's tables hold, as text: every species with its log K and
// formula weight, every phase with its log K, every master with its weight.
std::string table_summary(const Kestrim& engine) {
  std::ostringstream out;
  // 17 significant digits tell any two doubles apart, so a difference in the last bit of a log K
  // shows up in the comparison.
  out.precision(17);
  for (const auto& species : engine.tables.species_table)
    out << species->name << ' ' << species->log_k_terms[0] << ' ' << species->log_k_terms[1]
        << ' ' << species->alkalinity << '\n';
  for (const auto& phase : engine.tables.phase_table)
    out << phase->name << ' ' << phase->log_k_terms[0] << '\n';
  for (const auto& master : engine.tables.master_table)
    out << master->element->name << ' ' << master->formula_weight << '\n';
  return out.str();
}

TEST(Instance, TwoEnginesLoadTheDatabaseAtOnceWithIdenticalTables) {
  std::string summaries[2];
  int errors[2] = {-1, -1};
  // Each thread builds its own instance and writes only to its own slot of the two arrays, so no
  // lock is needed. The main thread reads the slots after both joins.
  auto load = [&](int i) {
    IKestrim instance;
    errors[i] = instance.LoadDatabase(test::test_database_path());
    summaries[i] = table_summary(instance.engine());
  };
  std::thread first(load, 0), second(load, 1);
  first.join();
  second.join();
  EXPECT_EQ(errors[0], 0);
  EXPECT_EQ(errors[1], 0);
  // Two empty summaries would also be equal, so this makes sure that tables were really loaded.
  EXPECT_FALSE(summaries[0].empty());
  EXPECT_EQ(summaries[0], summaries[1]);
}

TEST(Instance, AStopInTheMiddleOfAReadLeavesTheInstanceUsable) {
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0);
  // The include file cannot be opened: a fatal error half-way through a block.
  EXPECT_GT(instance.RunString("REACTION 1\n CaCO3 1\ninclude$ /nonexistent/more.txt\n"), 0);
  // The fatal error leaves the read half-way through, with both the script and its block
  // unfinished. No input stream may stay behind, or the next run would go on reading the old text.
  EXPECT_EQ(instance.current_input_stream(), nullptr);
  EXPECT_EQ(instance.RunString("REACTION 2\n CaCO3 1\n 1 mmol\nEND\n"), 0);
}

TEST(Instance, TwoInstancesRunScriptsAtOnceWithIdenticalResults) {
  const std::string script =
      "TITLE two at once\n"
      "REACTION 1-3\n CaCO3 1\n 1 mmol in 4 steps\n"
      "REACTION_TEMPERATURE 1\n 25 50 in 3\n"
      "KNOBS\n -iterations 200\n"
      "COPY reaction 1 7\n"
      "END\n"
      "DUMP\n -all\n"
      "DELETE\n -reaction 2\n"
      "END\n";
  std::string dumps[2];
  // Starting from -1 makes a failed database load visible: the thread then returns early and its
  // slot never becomes 0.
  int errors[2] = {-1, -1};
  auto run = [&](int i) {
    IKestrim instance;
    instance.EnableDumpString(true);
    if (instance.LoadDatabase(test::test_database_path()) != 0) return;
    // Repeating the script gives the two threads time to overlap. Only the error count of the last
    // run is kept.
    for (int repeat = 0; repeat < 20; ++repeat) errors[i] = instance.RunString(script);
    dumps[i] = instance.GetDumpString();
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  EXPECT_EQ(errors[0], 0);
  EXPECT_EQ(errors[1], 0);
  // Reactions 1 to 3 and the copy 7 (the DELETE comes after the dump).
  std::istringstream dump(dumps[0]);
  int reactions = 0, temperatures = 0;
  for (std::string word; dump >> word;) {
    // A comparison adds 1 when true and 0 when false. Whole words are compared, so
    // REACTION_TEMPERATURE_RAW is not counted as a REACTION_RAW.
    reactions += word == "REACTION_RAW";
    temperatures += word == "REACTION_TEMPERATURE_RAW";
  }
  // The dump string holds the last run alone: twenty runs still give four reactions, not eighty.
  EXPECT_EQ(reactions, 4);
  EXPECT_EQ(temperatures, 1);
  EXPECT_EQ(dumps[0], dumps[1]);
}

TEST(Instance, SplitLinesKeepsEmptyLinesButNoTrailingOne) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {{"", {}},
               {"\n", {""}},
               {"a", {"a"}},
               {"a\n", {"a"}},
               {"a\n\nb", {"a", "", "b"}},
               {"a\nb\n\n", {"a", "b", ""}}};
  // A newline ends a line and does not begin another. "a\nb\n\n" has three newlines and so three
  // lines, the last one empty, while "a" without a newline still counts as a line.
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << '"' << c.text << '"';
}

// Text that lands nowhere is not built; the calculation and its selected
// output and dump are the same as in a run that shows its text.
TEST(Instance, ARunWithoutShownTextCalculatesTheSame) {
  const char* script =
      "SOLUTION 1\n pH 7 charge\n Ca 1\n Mg 1\n C 2\n"
      "SELECTED_OUTPUT 1\n -reset false\n -pH\n -totals Ca Mg C\n -si Calcite Dolomite\n"
      " -equilibrium_phases Calcite Dolomite\nEND\n"
      "USE solution 1\n"
      "EQUILIBRIUM_PHASES 1\n Calcite 0 1\n Dolomite 0 1\n CO2(g) -2.0 10\n"
      "SAVE solution 2\nEND\n"
      "USE solution 2\nEQUILIBRIUM_PHASES 2\n Calcite 0.5 0\n"
      "DUMP\n -solution 2\n -equilibrium_phases 2\nEND\n";
  std::string selected[2], dumps[2];
  // The loop value serves both as the switch for the output string and as the index of the
  // results: 0 is the run without shown text, 1 the run with it.
  for (int shown = 0; shown < 2; ++shown) {
    IKestrim instance;
    instance.EnableOutputString(shown == 1);
    instance.EnableSelectedOutputString(true);
    instance.EnableDumpString(true);
    ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0);
    EXPECT_EQ(instance.text_shown(), shown == 1);
    ASSERT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    // The table, cell by cell, headings included.
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 12; ++column) {
        Var v;
        VarInit(&v);
        // The loops may reach past the table. A cell outside it returns a nonzero code and adds
        // nothing, so the limits of 8 and 12 need not match its size.
        if (instance.GetSelectedOutputValue(row, column, &v) == 0) {
          char cell[64];
          // Doubles are written with 17 digits, so the two runs have to agree exactly and not just
          // to the precision of a printed table.
          std::snprintf(cell, sizeof cell, "%.17g", v.type == VarDouble ? v.double_value : 0.0);
          selected[shown] += (v.type == VarString && v.text != nullptr ? v.text : cell);
          selected[shown] += column == 11 ? '\n' : '\t';
        }
        // Clearing comes after the text has been copied into the string, and is done for each
        // cell, whether or not a value was found, to release what the Var holds.
        VarClear(&v);
      }
    dumps[shown] = instance.GetDumpString();
    if (shown == 1) {
      const std::string output = instance.GetOutputString();
      EXPECT_NE(output.find("End of Run after"), std::string::npos);
      EXPECT_NE(output.find("Beginning of batch-reaction calculations."), std::string::npos);
    }
  }
  // Guards the comparison that follows: it would also hold for two empty tables. The heading shows
  // that the run without text still filled its selected output.
  EXPECT_NE(selected[0].find("si_Calcite"), std::string::npos);
  EXPECT_EQ(selected[0], selected[1]);
  EXPECT_NE(dumps[0].find("EQUILIBRIUM_PHASES_RAW"), std::string::npos);
  EXPECT_EQ(dumps[0], dumps[1]);
}

}  // namespace
}  // namespace kestrim
