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

TEST(KestrimRMRunCells, DryCellsAreNeitherWrittenNorReacted) {
  Module m(4, 2);
  m.load_test_database();
  const std::string prefix = "rm_dry";
  m.rm->EnableSelectedOutput(false);
  m.rm->EnableChemistryPrint(true, false, false);
  m.rm->SetPrintChemistryMask({1, 0, 1, 1});
  m.rm->AssignTime(2 * 86400.0);
  m.rm->AssignTimeConversion(1.0 / 86400.0);
  put_solution(m.worker(m.rm->GetThreadCount()), water_with({{"Cl", 1e-3}}, 1));
  m.rm->FindComponents();
  m.rm->SetFilePrefix(prefix);
  m.rm->OpenFiles();
  for (int c = 0; c < 4; ++c) put_solution(m.worker(m.owner(c)), water_with({{"Cl", 1e-3 * (c + 1)}}, c));
  m.rm->SetSaturation({0.0, -1.0, 1e-6, 0.0});
  std::vector<double> before, after;
  ASSERT_EQ(m.rm->GetConcentrations(before), 0);
  std::vector<double> other(before.size(), 3.0);
  ASSERT_EQ(m.rm->SetConcentrations(other), 0);
  ASSERT_EQ(m.rm->RunCells(), 0) << m.rm->GetErrorString();
  ASSERT_EQ(m.rm->GetConcentrations(after), 0);
  EXPECT_EQ(after, before);  // bit for bit
  m.rm->CloseOutputFiles();
  EXPECT_EQ(file_text(prefix + ".chem.txt"),
            "Time:                   2\nChemistry cell:         0\nGrid cell(s) (0-based): 0 \nCell is dry.\n"
            "Time:                   2\nChemistry cell:         2\nGrid cell(s) (0-based): 2 \nCell is dry.\n"
            "Time:                   2\nChemistry cell:         3\nGrid cell(s) (0-based): 3 \nCell is dry.\n");
  EXPECT_NE(m.screen.str().find("          Time rebalancing load             "), std::string::npos);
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

}  // namespace
}  // namespace kestrim::test
