// The module's cells reach the Pitzer model of the Pitzer database and
// solid solutions: a brine with halite and gypsum, and a carbonate solid
// solution, reacted in cells on two workers, give per kilogram of water what
// a batch run of the same definitions gives (the cells hold 0.1 L of water
// and their solids per litre of water, so the hand-over of the amounts is
// seen in intensive values).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/instance/IKestrim.h"
#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

// The last selected-output row of a batch run.
std::vector<double> batch_row(const std::string& database, const std::string& script, int columns) {
  IKestrim instance;
  EXPECT_EQ(instance.LoadDatabase(database), 0) << instance.GetErrorString();
  instance.EnableSelectedOutputString(true);
  EXPECT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
  Var value;
  int last = 0;
  while (instance.GetSelectedOutputValue(last + 1, 0, &value) == 0) ++last;
  std::vector<double> row;
  for (int c = 0; c < columns; ++c)
    if (instance.GetSelectedOutputValue(last, c, &value) == 0 && value.type == VarDouble)
      row.push_back(value.double_value);
  return row;
}

void cells_agree_with_batch(const std::string& database, const std::string& definitions,
                            const std::string& punch, int columns, int reactants_column,
                            double tolerance) {
  const int ncell = 4;
  Module m(ncell, 2);
  KestrimRM& rm = *m.rm;
  ASSERT_EQ(rm.LoadDatabase(database), 0) << rm.GetErrorString();
  ASSERT_EQ(rm.RunString(true, false, false, punch), 0) << rm.GetErrorString();
  ASSERT_EQ(rm.RunString(false, true, false, definitions), 0) << rm.GetErrorString();
  ASSERT_GT(rm.FindComponents(), 0);
  rm.EnableSelectedOutput(true);
  // Solids per litre of water: the cells hold the solid of the batch run per
  // kilogram of their water.
  rm.SetUnitsPPassemblage(1);
  rm.SetUnitsSSassemblage(1);
  std::vector<int> ic1(7 * ncell, -1);
  for (int g = 0; g < ncell; ++g) {
    ic1[static_cast<std::size_t>(g)] = 1;
    ic1[static_cast<std::size_t>(g + reactants_column * ncell)] = 1;
  }
  ASSERT_EQ(rm.InitialKestrim2Module(ic1), 0) << rm.GetErrorString();
  ASSERT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
  ASSERT_EQ(rm.SetCurrentSelectedOutputUserNumber(1), 0);
  ASSERT_EQ(rm.GetSelectedOutputColumnCount(), columns);
  std::vector<double> out;
  ASSERT_EQ(rm.GetSelectedOutput(out), 0) << rm.GetErrorString();
  const std::vector<double> batch = batch_row(database, punch + definitions, columns);
  ASSERT_EQ(batch.size(), static_cast<std::size_t>(columns));
  for (int g = 0; g < ncell; ++g)
    for (int c = 0; c < columns; ++c)
      EXPECT_NEAR(out[static_cast<std::size_t>(g + c * ncell)], batch[static_cast<std::size_t>(c)],
                  tolerance * std::max(1.0, std::fabs(batch[static_cast<std::size_t>(c)])))
          << "cell " << g << " column " << c;
}

TEST(KestrimRMSpecificModels, BrineWithHaliteAndGypsumInCells) {
  cells_agree_with_batch(
      kestrim_pitzer_database_path(),
      "SOLUTION 1\n -units mol/kgw\n Na 4\n Cl 4\n Ca 0.02\n S(6) 0.02\n"
      "EQUILIBRIUM_PHASES 1\n Halite 0 20\n Gypsum 0 1\nEND\n",
      "SELECTED_OUTPUT 1\n -reset false\nUSER_PUNCH 1\n -headings na aw si_h si_g\n"
      " 10 PUNCH MOL(\"Na+\"), ACT(\"H2O\"), SI(\"Halite\"), SI(\"Gypsum\")\nEND\n",
      4, 1, 1e-6);
}

TEST(KestrimRMSpecificModels, SolidSolutionInCells) {
  // Solids per litre of water are not quite per kilogram: the solid's
  // composition differs from the batch run's by the water's density.
  cells_agree_with_batch(
      kestrim_database_path(),
      "SOLUTION 1\n Ca 1\n Sr 0.2\n C 3 as HCO3\n pH 7 charge\n"
      "SOLID_SOLUTIONS 1\n ss\n -comp1 Calcite 0.2\n -comp2 Strontianite 0.05\n -parms 1 0.3\nEND\n",
      "SELECTED_OUTPUT 1\n -reset false\nUSER_PUNCH 1\n -headings si1 si2 x2\n"
      " 10 PUNCH SI(\"Calcite\"), SI(\"Strontianite\"), "
      "S_S(\"Strontianite\") / (S_S(\"Calcite\") + S_S(\"Strontianite\"))\nEND\n",
      3, 5, 2e-5);
}

}  // namespace
}  // namespace kestrim::test
