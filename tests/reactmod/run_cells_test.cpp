// Running the cells: the first-run check, dry cells, printed chemistry and
// the partition of solids of unsaturated cells.


#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

TEST(KestrimRMRunCells, CellsWithoutSolutionFailUntilTheyHaveOne) {
  Module m(3, 1);
  m.load_test_database();
  m.rm->EnableSelectedOutput(false);
  m.rm->SetSaturation({0.0, 0.0, 0.0});
  put_solution(m.worker(0), water_with({}, 0));
  put_solution(m.worker(0), water_with({}, 2));
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(m.rm->RunCells(), -7);
    EXPECT_NE(m.rm->GetErrorString().find(
                  "ERROR: Solutions not defined for these cells:\nChem cell 1 = Grid cell(s): 1 \n"),
              std::string::npos)
        << m.rm->GetErrorString();
  }
  put_solution(m.worker(0), water_with({}, 1));
  EXPECT_EQ(m.rm->RunCells(), 0) << m.rm->GetErrorString();
}

// Cells without water (saturation 0 or below) keep their solutions; a dry
// cell that holds some water (saturation above 0 and at most 1e-6) is
// written, not reacted, and gives back what it was given, with the module's
// volumes as with the solutions' own (which are those of its last reaction,
// when it was wet).
TEST(KestrimRMRunCells, DryCellsAreNotReactedAndGiveBackWhatTheyHold) {
  for (const bool own_volume : {true, false}) {
    SCOPED_TRACE(own_volume ? "solution volumes" : "module volumes");
    Module m(4, 2);
    m.load_test_database();
    const std::string prefix = "rm_dry";
    m.rm->EnableSelectedOutput(false);
    m.rm->EnableDensityVolume(own_volume);
    m.rm->SetPrintChemistryMask({1, 0, 1, 1});
    m.rm->AssignTime(2 * 86400.0);
    m.rm->AssignTimeConversion(1.0 / 86400.0);
    put_solution(m.worker(m.rm->GetThreadCount()), water_with({{"Cl", 1e-3}}, 1));
    m.rm->FindComponents();
    m.rm->SetFilePrefix(prefix);
    m.rm->OpenFiles();
    for (int c = 0; c < 4; ++c) {
      put_solution(m.worker(m.owner(c)), water_with({{"Cl", 1e-3 * (c + 1)}}, c));
    }
    // Wet cells, reacted.
    m.rm->SetSaturation({1.0, 1.0, 1.0, 1.0});
    ASSERT_EQ(m.rm->RunCells(), 0) << m.rm->GetErrorString();
    std::vector<double> wet, before, after;
    ASSERT_EQ(m.rm->GetConcentrations(wet), 0);
    // Then two cells without water, one dry with some and a fourth
    // without.  Cell 2 is given its wet water with half its chloride.
    m.rm->EnableChemistryPrint(true, false, false);
    m.rm->SetSaturation({0.0, -1.0, 1e-6, 0.0});
    ASSERT_EQ(m.rm->GetConcentrations(before), 0);
    std::vector<double> given = before;
    const std::size_t ncomps = before.size() / 4;
    const std::size_t cl = ncomps - 1;  // the last component
    for (std::size_t k = 0; k < ncomps; ++k) given[2 + 4 * k] = wet[2 + 4 * k];
    given[2 + 4 * cl] *= 0.5;
    ASSERT_EQ(m.rm->SetConcentrations(given), 0);
    ASSERT_EQ(m.rm->RunCells(), 0) << m.rm->GetErrorString();
    ASSERT_EQ(m.rm->GetConcentrations(after), 0);
    for (std::size_t j = 0; j < after.size(); ++j) {
      if (j % 4 != 2) {
        EXPECT_EQ(after[j], before[j]) << j;  // bit for bit
      } else {
        // H, O and charge beyond the water's are near 0: to 1e-12 of the
        // water.
        EXPECT_NEAR(after[j], given[j], 1e-12 * std::max(std::fabs(given[j]), given[2])) << j;
      }
    }
    m.rm->CloseOutputFiles();
    EXPECT_EQ(file_text(prefix + ".chem.txt"),
              "Time:                   2\nChemistry cell:         0\nGrid cell(s) (0-based): 0 \nCell is dry.\n"
              "Time:                   2\nChemistry cell:         2\nGrid cell(s) (0-based): 2 \nCell is dry.\n"
              "Time:                   2\nChemistry cell:         3\nGrid cell(s) (0-based): 3 \nCell is dry.\n");
    EXPECT_NE(m.screen.str().find("          Time rebalancing load             "), std::string::npos);
  }
}

TEST(KestrimRMRunCells, SelectedOutputNeedsARun) {
  Module m(2, 1);
  std::vector<double> out;
  EXPECT_EQ(m.rm->GetSelectedOutput(out), -7);
  EXPECT_NE(m.rm->GetErrorString().find("ERROR: Selected output not found.\n"), std::string::npos);
  EXPECT_EQ(m.rm->SetCurrentSelectedOutputUserNumber(-1), -3);
  EXPECT_EQ(m.rm->SelectedOutputTotal(), 0);
  EXPECT_EQ(m.rm->GetNthSelectedOutputUserNumber(-1), -7);
}

TEST(KestrimRMRunCells, SolidsFollowTheWaterOfAnUnsaturatedCell) {
  // Saturation 1 -> 0.4 keeps 40 % active (d = 0.4); -> 0.7 brings back half
  // of the stored 6 mol (c = 0.3 / 0.6); -> 1.0 brings back the rest and
  // clears the store; a change below 1e-8 does nothing.
  Module m(1, 1);
  m.worker(0).engine().entities.pp_assemblages.emplace(0, assemblage_of(10.0, 0));
  m.rm->EnableUZSolidsPartition(true);
  EXPECT_EQ(m.rm->GetOldSaturation(), std::vector<double>{1.0});
  auto active = [&] { return m.worker(0).engine().entities.pp_assemblages.at(0).pp_assemblage_comps.at("Calcite").moles; };
  auto stored = [&] {
    const cxxPPassemblage* pp = m.worker(0).stored_solids.pp_assemblage_at(0);
    return pp == nullptr ? -1.0 : pp->pp_assemblage_comps.at("Calcite").moles;
  };
  struct Step {
    double s, active, stored;
  };
  for (const Step& step : {Step{0.4, 4.0, 6.0}, Step{0.4 + 5e-9, 4.0, 6.0}, Step{0.7, 7.0, 3.0},
                           Step{1.0, 10.0, -1.0}}) {
    m.rm->PartitionSolids(0, 0, 0, step.s);
    EXPECT_NEAR(active(), step.active, 1e-12) << step.s;
    EXPECT_NEAR(stored(), step.stored, 1e-12) << step.s;
  }
  m.rm->EnableUZSolidsPartition(true);
  EXPECT_EQ(m.rm->GetOldSaturation(), std::vector<double>{1.0});
}

// A rate program that fails in every cell, in a module of three workers:
// the run reports the program's error once, headed as the error of that
// rate program and naming its line, and every other cell that failed (one
// per worker at least) by its number with a pointer to that report; no
// worker's message is repeated after them.
TEST(KestrimRMRunCells, AnErrorOfARateProgramIsReportedOnce) {
  Module m(6, 3);
  KestrimRM& rm = *m.rm;
  ASSERT_EQ(rm.LoadDatabase(test_database_path()), 0);
  const std::string script =
      "RATES\nTrap\n -start\n 10 DIM a(2)\n 20 SAVE a(5)\n -end\nEND\n"
      "SOLUTION 1\n Na 1\n Cl 1\nEND\n"
      // the kinetics in a simulation of their own: no reaction runs them yet
      "KINETICS 1\nTrap\n -formula NaCl\n -m 1\nEND\n";
  ASSERT_EQ(rm.RunString(true, true, false, script), 0) << rm.GetErrorString();
  rm.FindComponents();
  rm.EnableSelectedOutput(false);
  std::vector<int> ic1(7 * 6, -1);
  for (int c = 0; c < 6; ++c) {
    ic1[static_cast<std::size_t>(c)] = 1;
    ic1[static_cast<std::size_t>(c + 6 * 6)] = 1;
  }
  ASSERT_EQ(rm.InitialKestrim2Module(ic1), 0) << rm.GetErrorString();
  rm.AssignTimeStep(100.0);
  EXPECT_LT(rm.RunCells(), 0);
  const std::string errors = rm.GetErrorString();
  const std::string message =
      "ERROR: Rate Trap: its program failed in line 20: Bad subscript\n 20  SAVE a(5)\n";
  EXPECT_EQ(count_of(errors, message), 1) << errors;
  EXPECT_EQ(count_of(errors, "Bad subscript"), 1) << errors;
  // The cell reported with it, and the others.
  const std::size_t head = errors.find(", failed:\n" + message);
  ASSERT_NE(head, std::string::npos) << errors;
  const std::size_t start = errors.rfind("ERROR: Chemistry cell ", head);
  const std::string first = errors.substr(start + 7, head - start - 7);
  EXPECT_GE(count_of(errors, ", failed with the error of c" + first.substr(1) + ".\n"), 2)
      << errors;
}

}  // namespace
}  // namespace kestrim::test
