// The module object: worker count and cell ranges, the module table, result
// handling in the error-handler modes, mapping and the module's files.

#include <cmath>
#include <cstdio>
#include <fstream>

#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

// These tests drive KestrimRM through the Module fixture, a small grid split among a few workers,
// and judge it by returned codes (0 for success, negative for failure) and by the error or warning
// text left behind. Where a file is checked, the test sets a prefix or name, opens or dumps, and
// reads the text back only after a flush, a close or the end of the process that wrote it. The two
// death tests let a child process fail and inspect its log from the parent. The last test needs no
// module: it works on a bare IKestrimNorvo instance.
TEST(KestrimRMModule, WorkersAndRangesSplitTheCells) {
  struct Case {
    int ngrid, nthreads, workers;
    std::vector<int> starts, ends;
  };
  // The ends are inclusive, and cells left over by the division go one each to the first workers:
  // 10 cells on 3 workers are 3 each with 1 over, so 0-3, 4-6 and 7-9. Asking for 8 threads on 5
  // cells gives 5 workers, since no worker may be without a cell.
  const Case cases[] = {
      {10, 3, 3, {0, 4, 7}, {3, 6, 9}},
      {7, 3, 3, {0, 3, 5}, {2, 4, 6}},
      {3, 3, 3, {0, 1, 2}, {0, 1, 2}},
      {5, 8, 5, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Module m(c.ngrid, c.nthreads);
    EXPECT_EQ(m.rm->GetThreadCount(), c.workers) << c.ngrid;
    EXPECT_EQ(m.rm->GetStartCell(), c.starts) << c.ngrid;
    EXPECT_EQ(m.rm->GetEndCell(), c.ends) << c.ngrid;
    // The module holds two instances beyond its workers, so valid indices run from 0 to workers +
    // 1; one past that, or a negative index, gives a null pointer and not an exception.
    EXPECT_NE(m.rm->GetWorker(c.workers + 1), nullptr);
    EXPECT_EQ(m.rm->GetWorker(c.workers + 2), nullptr);
    EXPECT_EQ(m.rm->GetWorker(-1), nullptr);
    for (int w = 0; w < c.workers; ++w)
      EXPECT_EQ(m.worker(w).module_start_cell, c.starts[static_cast<std::size_t>(w)]);
  }
  Module all(4, 0);  // the processor count, cut to the grid
  // Only bounds can be tested here, because the processor count differs from machine to machine.
  EXPECT_GE(all.rm->GetThreadCount(), 1);
  EXPECT_LE(all.rm->GetThreadCount(), 4);
}

TEST(KestrimRMModule, TableGivesUniqueIdsAndRefusesEmptyGrids) {
  EXPECT_EQ(KestrimRM::CreateInstance(0, 1), -1);
  EXPECT_EQ(KestrimRM::CreateInstance(-3, 1), -1);
  Module a(2, 1), b(2, 1);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(KestrimRM::FindInstance(a.id), a.rm);
  // An id that is not in the table is refused with -6, and the refusal must not disturb the
  // modules that are there, which the next lookup confirms.
  EXPECT_EQ(KestrimRM::DestroyInstance(-12345), -6);
  EXPECT_EQ(KestrimRM::FindInstance(b.id), b.rm);
}

TEST(KestrimRMModule, ResultHandlingWritesCodeAndMethod) {
  Module m(2, 1);
  EXPECT_EQ(m.rm->SetErrorHandlerMode(4), -3);
  EXPECT_EQ(m.rm->GetErrorHandlerMode(), 0);
  // The text of a refusal has three layers in a fixed order: what was wrong with the argument, the
  // general text for code -3, and the method that failed.
  EXPECT_EQ(m.rm->GetErrorString(),
            "ERROR: SetErrorHandlerMode: mode 4 is not one of 0 to 3.\n"
            "ERROR: Invalid argument.\nERROR: KestrimRM::SetErrorHandlerMode\n\n\n");
  // Mode 0 still in force: a later failure returns its status.
  EXPECT_EQ(m.rm->SetUnitsSolution(4), -3);
  EXPECT_EQ(m.rm->SetUnitsExchange(-1), -3);
  EXPECT_EQ(m.rm->SetUnitsSolution(2), 0);
  // A call that succeeds clears the error text, so a caller finds there the outcome of the latest
  // call and not the two refusals before it.
  EXPECT_EQ(m.rm->GetErrorString(), "");
  // An unlisted code adds the "Unknown" line, while 0 adds nothing, so one line is left after both
  // calls.
  m.rm->ErrorCodeText(-9);
  m.rm->ErrorCodeText(0);
  EXPECT_EQ(m.rm->GetErrorString(), "ERROR: Unknown error code.\n");
  EXPECT_EQ(m.rm->SetErrorHandlerMode(1), 0);
  // In mode 1 the same kind of refusal leaves as an exception instead of a status, so the checks
  // on returned codes have to come before the mode is switched.
  EXPECT_THROW(m.rm->SetUnitsKinetics(3), KestrimRMStop);
  EXPECT_STREQ(KestrimRMStop().what(), "Failure in KestrimRM\n");
}

TEST(KestrimRMModule, RebalanceFractionOutsideZeroToOneIsRefused) {
  Module m(4, 2);
  // NaN is in the list because it compares false with every bound: a check written as "below 0 or
  // above 1" would let it pass. After each refusal the fraction is still the initial 0.5.
  for (double f : {-0.1, 1.5, std::nan("")}) {
    EXPECT_EQ(m.rm->AssignRebalanceFraction(f), -3) << f;
    EXPECT_EQ(m.rm->GetRebalanceFraction(), 0.5);
  }
  // The upper bound itself belongs to the range.
  EXPECT_EQ(m.rm->AssignRebalanceFraction(1.0), 0);
  EXPECT_EQ(m.rm->GetRebalanceFraction(), 1.0);
}

TEST(KestrimRMModuleDeath, ModeTwoEndsTheProcessWithACompleteLog) {
  // The threadsafe style starts the test program afresh for the child instead of going on from a
  // bare fork, which matters where threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string prefix = "rm_mode2";
  // A log left by an earlier run would otherwise be able to satisfy the comparison below even if
  // the child wrote nothing.
  std::remove((prefix + ".log.txt").c_str());
  // The process ends with the failing status as its exit code, of which eight bits survive: -3 is
  // seen as 256 - 3 = 253. No destructor of the module can be relied on to flush the log on this
  // way out, so the text must be written before the exit.
  EXPECT_EXIT(
      {
        Module m(2, 1);
        m.rm->SetFilePrefix(prefix);
        m.rm->OpenFiles();
        m.rm->SetErrorHandlerMode(2);
        m.rm->SetUnitsSolution(9);
      },
      testing::ExitedWithCode(256 - 3), "");
  EXPECT_EQ(file_text(prefix + ".log.txt"),
            "ERROR: SetUnitsSolution: option 9 is not one of 1 to 3.\n"
            "ERROR: Invalid argument.\nERROR: KestrimRM::SetUnitsSolution\n\n\n");
}

// A cell that fails on a worker thread: the worker's message and the
// module's own reach the log before the process ends.
TEST(KestrimRMModuleDeath, ModeTwoKeepsAWorkersFailureInTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string prefix = "rm_mode2_run";
  std::remove((prefix + ".log.txt").c_str());
  // Mode 2 is switched on just before RunCells, so a failure while setting up would return a
  // status and not be mistaken for the exit awaited here. The initial conditions are stored kind
  // by kind, four cells to a kind: index 3 + 6 * 4 = 27 is kinetics in cell 3, which lies in the
  // second worker's range of 2 to 3. The exit code is 256 - 7 = 249.
  EXPECT_EXIT(
      {
        Module m(4, 2);
        m.rm->SetFilePrefix(prefix);
        m.rm->OpenFiles();
        m.rm->LoadDatabase(test_database_path());
        // The workers are given no rate for the kinetic reactant.
        m.rm->RunString(false, true, false,
                        "SOLUTION 1\n  Na 1\n  Cl 1\nKINETICS 1\nDecay\n  -formula NaCl\n"
                        "  -m 0.001\nEND\n");
        m.rm->FindComponents();
        std::vector<int> ic1(4 * 7, -1);
        for (int g = 0; g < 4; ++g) ic1[static_cast<std::size_t>(g)] = 1;
        ic1[3 + 6 * 4] = 1;  // kinetics in the last cell, on the second worker
        m.rm->InitialKestrim2Module(ic1);
        m.rm->AssignTimeStep(100.0);
        m.rm->SetErrorHandlerMode(2);
        m.rm->RunCells();
      },
      testing::ExitedWithCode(256 - 7), "");
  const std::string log = file_text(prefix + ".log.txt");
  EXPECT_NE(log.find("Decay"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: KestrimRM failed.\nERROR: KestrimRM::RunCells\n"), std::string::npos)
      << log;
  std::remove((prefix + ".log.txt").c_str());
}

TEST(KestrimRMModule, MappingGroupsGridCellsIntoChemistryCells) {
  Module m(4, 1);
  // Grid cells 0 and 1 share chemistry cell 0, grid cell 2 is chemistry cell 1, and -1 leaves grid
  // cell 3 without chemistry.
  ASSERT_EQ(m.rm->CreateMapping({0, 0, 1, -1}), 0);
  EXPECT_EQ(m.rm->GetChemistryCellCount(), 2);
  // The forward mapping names a chemistry cell only at the first grid cell that stands for it, so
  // grid cell 1 reads -1 just as the inactive cell 3 does. The backward mapping is the one that
  // tells them apart, as it lists both 0 and 1.
  EXPECT_EQ(m.rm->GetForwardMapping(), (std::vector<int>{0, -1, 1, -1}));
  EXPECT_EQ(m.rm->GetBackwardMapping(), (std::vector<std::vector<int>>{{0, 1}, {2}}));
  // Worker ranges count chemistry cells, not grid cells: the single worker now ends at 1, not at
  // 3.
  EXPECT_EQ(m.rm->GetEndCell(), std::vector<int>{1});
}

TEST(KestrimRMModule, FailedMappingsLeaveTheMappingAsItWas) {
  struct Case {
    int ngrid, nthreads;
    std::vector<int> grid2chem;
    std::string message;
  };
  // In turn: numbers that skip 0, fewer chemistry cells (1) than workers (2), a grid with no
  // active cell, a vector shorter than the grid, and a number beyond the last grid cell.
  const Case cases[] = {
      {2, 1, {1, 1},
       "ERROR: Largest number in grid2chem is 1.\ngrid2chem should contain all i such that 0 <= "
       "i < 2.\nHowever, grid2chem does not contain the integer 0.\n"},
      {3, 2, {0, 0, 0}, "Number of threads must be less than or equal to number of reaction cells, 1."},
      {2, 1, {-1, -1}, "grid2chem does not contain the integer 0."},
      {3, 1, {0, 1}, "Mapping vector is the wrong size"},
      {3, 1, {0, 3, 1}, "cell out of range in mapping (grid to chem)."},
  };
  for (const Case& c : cases) {
    Module m(c.ngrid, c.nthreads);
    // This copy is taken before the call so that a mapping replaced in part by a refused vector
    // would show up in the comparison below.
    const std::vector<int> forward = m.rm->GetForwardMapping();
    EXPECT_EQ(m.rm->CreateMapping(c.grid2chem), -7) << c.message;
    EXPECT_NE(m.rm->GetErrorString().find(c.message), std::string::npos) << m.rm->GetErrorString();
    EXPECT_NE(m.rm->GetErrorString().find("ERROR: KestrimRM::CreateMapping\n"), std::string::npos);
    EXPECT_EQ(m.rm->GetForwardMapping(), forward);
    EXPECT_EQ(m.rm->GetChemistryCellCount(), c.ngrid);
  }
}

TEST(KestrimRMModule, FileNamesAndFiles) {
  Module m(2, 1);
  const std::string prefix = "rm_files";
  EXPECT_EQ(m.rm->SetFilePrefix(""), -3);
  EXPECT_EQ(m.rm->SetDumpFileName(""), -3);
  EXPECT_EQ(m.rm->GetDumpFileName(), ".dmp");
  EXPECT_EQ(m.rm->SetFilePrefix(prefix), 0);
  // Setting the prefix does not rename the dump file: the name stays as it was, and a caller who
  // wants another must set it separately.
  EXPECT_EQ(m.rm->GetDumpFileName(), ".dmp");
  EXPECT_EQ(m.rm->OpenFiles(), 0);
  m.rm->WriteOutput("chemistry\n");
  m.rm->WriteLog("log\n");
  // Closing comes before reading, so that text still held in the stream buffers is in the files.
  EXPECT_EQ(m.rm->CloseOutputFiles(), 0);
  EXPECT_EQ(file_text(prefix + ".chem.txt"), "chemistry\n");
  EXPECT_EQ(file_text(prefix + ".log.txt"), "log\n");
  EXPECT_EQ(m.rm->DumpModule(false, false), 0);
  // With all three flags false no instance is chosen to read the input, so even text that is no
  // valid input succeeds.
  EXPECT_EQ(m.rm->RunString(false, false, false, "garbage that is never read"), 0);
  // A name of blanks alone counts as no name. The failure is reported under SetDatabaseFileName,
  // the step inside LoadDatabase that refuses it.
  EXPECT_EQ(m.rm->LoadDatabase("  \t "), -7);
  EXPECT_NE(m.rm->GetErrorString().find("ERROR: KestrimRM::SetDatabaseFileName"), std::string::npos);
}

// A caller that asks quietly whether a solution is defined switches the
// errors off: the refusal is in the error text for it to read, and in none
// of the module's files nor on the error stream; switched on, the same
// refusal is written everywhere.
TEST(KestrimRMModule, ErrorsSwitchedOffAreKeptInTheErrorTextAlone) {
  Module m(2, 1);
  m.load_test_database();
  // The instance just after the workers holds the solutions of the input, and
  // InitialKestrim2Concentrations looks boundary waters up there. Only solution 1 is put in, so
  // asking for 2 must fail.
  put_solution(m.worker(m.rm->GetThreadCount()), water_with({{"Cl", 1e-3}}, 1));
  m.rm->FindComponents();
  const std::string prefix = "rm_quiet";
  ASSERT_EQ(m.rm->SetFilePrefix(prefix), 0);
  ASSERT_EQ(m.rm->OpenFiles(), 0);
  const std::string refusal = "solution 2 is not defined";
  std::vector<double> water;
  // Off has to come before on: the files stay open and keep their text through both passes, so a
  // refusal written first with errors on would still be found in the quiet pass. The screen is
  // emptied at each pass.
  for (const bool on : {false, true}) {
    m.screen.str("");
    m.rm->EnableErrors(on);
    EXPECT_EQ(m.rm->InitialKestrim2Concentrations(water, {2}), -3);
    EXPECT_NE(m.rm->GetErrorString().find("ERROR: InitialKestrim2Concentrations: boundary row 0: " +
                                          refusal),
              std::string::npos)
        << m.rm->GetErrorString();
    // The files are read while still open, so both streams are flushed first; without that a
    // missing message could merely be waiting in a buffer.
    m.rm->GetHub()->flush_output_stream();
    m.rm->GetHub()->get_log_stream()->flush();
    for (const std::string& text :
         {file_text(prefix + ".chem.txt"), file_text(prefix + ".log.txt"), m.screen.str()})
      EXPECT_EQ(text.find("ERROR:") != std::string::npos, on) << (on ? "on" : "off") << ":\n"
                                                              << text;
  }
  EXPECT_EQ(m.rm->InitialKestrim2Concentrations(water, {1}), 0);
}

// Every cell takes solution 1, exchange 1 and kinetics 1: a warning, added
// to the input's own, names every other reactant or reaction definition,
// which is given to no cell and acts only in the input's own calculations;
// solutions and mixes (boundary waters) are not named. Another names the
// input's output blocks, which write nothing.
TEST(KestrimRMModule, DefinitionsNoCellTakesAreNamedInAWarning) {
  // SOLUTION 2 and MIX 3 are given to no cell either, and stand here to show that they are left
  // out of the warning.
  const std::string taken_ones =
      "SOLUTION 1\n  Na 1\n  Cl 1\nSOLUTION 2\n  Na 2\n  Cl 2\nMIX 3\n  1 0.5\n  2 0.5\n"
      "EXCHANGE 1\n  X 0.01\n  -equilibrate 1\nRATES\nNone\n-start\n10 SAVE 0\n-end\n"
      "KINETICS 1\nNone\n  -formula NaCl 0\nEND\n";
  const std::string phases = "EQUILIBRIUM_PHASES 1\n  Halite -5 0\nGAS_PHASE 1\n  O2(g) 0.1\nEND\n";
  const std::string takes = "WARNING: The cells take SOLUTION 1, EXCHANGE 1 and KINETICS 1 alone: ";
  const std::string own = " given to no cell: only the input's own calculations react ";
  const std::string silent = " of the input write nothing: the module's instances write no file "
                             "of selected output or of a DUMP block.";
  const struct {
    const char* name;
    std::string input;
    // The number of reactant and reaction definitions no cell takes, which the call returns.
    // Output blocks are warned of but not counted, so the "output blocks" case expects 0 together
    // with one warning.
    int count;
    std::vector<std::string> named;
  } cases[] = {
      {"all taken", taken_ones, 0, {}},
      {"phases and a gas", taken_ones + phases, 2,
       {takes + "EQUILIBRIUM_PHASES 1 and GAS_PHASE 1 are" + own + "them (a batch reaction, or "
                "a RUN_CELLS of their number, which reacts every block of that number with the "
                "solution and saves the solution), and a solution so saved keeps what they did. "
                "A block that serves the input so can be deleted after its use, with DELETE."}},
      {"other numbers and reactions",
       taken_ones + "KINETICS 2\nNone\n  -formula NaCl 0\nEXCHANGE 4\n  X 0.01\n"
                    "REACTION 1\n  NaCl 1\n  0.001\nREACTION_TEMPERATURE 1\n  30\nEND\n",
       4, {takes + "EXCHANGE 4, KINETICS 2, REACTION 1 and REACTION_TEMPERATURE 1 are" + own}},
      {"one, reacted by RUN_CELLS",
       taken_ones + "EQUILIBRIUM_PHASES 1\n  Halite -5 0\nRUN_CELLS\n  -cells 1\nEND\n", 1,
       {takes + "EQUILIBRIUM_PHASES 1 is" + own + "it (a batch reaction, or a RUN_CELLS of its "
                "number,"}},
      {"deleted after their use", taken_ones + phases + "DELETE\n  -equilibrium_phases 1\n"
                                                        "  -gas_phase 1\nEND\n",
       0, {}},
      {"output blocks",
       taken_ones + "SELECTED_OUTPUT 2\n  -totals Na\nUSER_PUNCH 2\n  -headings x\n"
                    "  10 PUNCH 1\nDUMP\n  -solution 1\nEND\n",
       0, {"WARNING: SELECTED_OUTPUT 2, USER_PUNCH 2 and DUMP" + silent}},
      {"a dump and phases", taken_ones + phases + "DUMP\n  -file cells.dmp\nEND\n", 2,
       {"WARNING: DUMP" + silent, takes + "EQUILIBRIUM_PHASES 1 and GAS_PHASE 1 are" + own}},
  };
  for (const auto& c : cases) {
    Module m(2, 1);
    ASSERT_EQ(m.rm->LoadDatabase(kestrim_database_path()), 0);
    // A warning of the input itself comes first.
    ASSERT_EQ(m.rm->RunString(false, true, false, c.input + "SOLUTION 5\n  Nq 1\nEND\n"), 0)
        << c.name << ": " << m.rm->GetErrorString();
    // The input's own warning has been shown by now; emptying the screen leaves there what the
    // next call writes.
    m.screen.str("");
    // One number for each of the seven kinds, in the order of the initial conditions, with -1 for
    // a kind the cells do not take: here solution, exchange and kinetics 1.
    EXPECT_EQ(m.rm->WarnUntakenDefinitions({1, -1, 1, -1, -1, -1, 1}), c.count) << c.name;
    const std::string warnings = m.rm->GetWarningString();
    // New warnings are added after those of the last input and do not replace them, hence position
    // 0 here and the 1 added to the count below.
    EXPECT_EQ(warnings.find("WARNING: Could not find element in database, Nq."), 0u) << c.name;
    EXPECT_EQ(test::count_of(warnings, "WARNING:"), 1 + static_cast<int>(c.named.size()))
        << c.name << "\n" << warnings;
    for (const std::string& named : c.named) {
      EXPECT_NE(warnings.find(named), std::string::npos) << c.name << "\n" << warnings;
      EXPECT_EQ(test::count_of(m.screen.str(), named), 1) << c.name << "\n" << m.screen.str();
    }
  }
  Module m(2, 1);
  // A list that does not hold all seven kinds is refused.
  EXPECT_EQ(m.rm->WarnUntakenDefinitions({1, -1, 1}), -3);
}

// Every instance reads the same input: its errors and warnings reach the
// module's error stream once each, and nothing goes to the standard error
// stream by way of the instances.
TEST(KestrimRMModule, MessagesOfAnInputReadByEveryInstanceComeOnce) {
  // Two workers make four instances in all, so a message passed on by each would appear four
  // times.
  Module m(4, 2);
  m.load_test_database();
  const struct {
    const char* name;
    std::string input;
    int status;
    std::string message;
  } cases[] = {
      {"error", "SOLUTON 1\n  Na 1\nEND\n", -7,
       "ERROR: Line 1 of the input begins with \"SOLUTON\", which is no keyword (perhaps "
       "SOLUTION)."},
      {"warning", "SOLUTION 1\n  Nq 1\nEND\n", 0,
       "WARNING: Could not find element in database, Nq."},
  };
  for (const auto& c : cases) {
    m.screen.str("");
    // The capture must start before the input is read and is ended by GetCapturedStderr, once per
    // case, since googletest allows one capture of a stream at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.rm->RunString(true, true, true, c.input), c.status) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(test::count_of(m.screen.str(), c.message), 1) << c.name << "\n" << m.screen.str();
  }
}

TEST(KestrimRMModule, DumpWritesEveryWorkersCellsInRawForm) {
  Module m(4, 2);
  // Each water goes to the worker that owns its cell, so the dump has to gather cells 0 and 1 from
  // one worker and 2 and 3 from the other.
  for (int c = 0; c < 4; ++c) put_solution(m.worker(m.owner(c)), water_with({{"Cl", 0.001 * (c + 1)}}, c));
  const std::string name = "rm_dump.dmp";
  ASSERT_EQ(m.rm->SetDumpFileName(name), 0);
  m.rm->DumpModule(true, false);
  const std::string dump = file_text(name);
  std::size_t at = 0;
  for (int c = 0; c < 4; ++c) {
    // The search goes on from the last block found, so the four blocks must also come in cell
    // order across the workers.
    at = dump.find("SOLUTION_RAW", at);
    ASSERT_NE(at, std::string::npos) << c;
    std::string keyword;
    int number = -1;
    std::istringstream(dump.substr(at)) >> keyword >> number;
    EXPECT_EQ(number, c) << dump;
    // Stepping past the start of this block keeps the next search from finding it again.
    ++at;
  }
  EXPECT_NE(m.screen.str().find("Dump 0% "), std::string::npos);
  EXPECT_NE(m.screen.str().find("100% \n"), std::string::npos);
}

}  // namespace
}  // namespace kestrim::test

namespace kestrim::test {
namespace {

TEST(KestrimRMInstance, FreshStateAndAccessors) {
  IKestrimNorvo instance;
  // -1 marks an instance that has not been given a range of cells.
  EXPECT_EQ(instance.module_start_cell, -1);
  EXPECT_EQ(instance.module_end_cell, -1);
  EXPECT_EQ(instance.output_text, nullptr);
  EXPECT_TRUE(instance.worker_tables.empty());
  EXPECT_TRUE(instance.cell_times.empty());
  ASSERT_EQ(instance.LoadDatabase(test_database_path()), 0);
  EXPECT_EQ(instance.FindSolution(3), nullptr);
  EXPECT_EQ(instance.FindGasPhase(3), nullptr);
  // CaCO3: 40.078 + 12.011 + 3 x 15.999.
  for (int twice = 0; twice < 2; ++twice) {
    // FormulaGfw uses up the string it is given and leaves it empty, so the formula is written
    // anew for each pass; the second pass shows that a repeated call gives the same weight.
    std::string formula = "CaCO3";
    EXPECT_NEAR(instance.FormulaGfw(formula), 100.086, 1e-9);
    EXPECT_TRUE(formula.empty());
  }
  // An element the database does not know gives a weight of 0, not an exception, so a caller must
  // check for 0 before dividing by it.
  std::string unknown = "Xq2";
  EXPECT_EQ(instance.FormulaGfw(unknown), 0.0);
}

}  // namespace
}  // namespace kestrim::test
