// The engine's side of a kinetic integration: held phase amounts, entity
// copies and the scratch number.

#include <gtest/gtest.h>

#include "engine/classes/SS.h"
#include "engine/engine_test_support.h"
#include "engine/kinetics/engine_kinetic_cell.h"

namespace kestrim {
namespace {

// The parts the per-cell reaction step supplies, left empty.
struct TestCell : engine_kinetic_cell {
  using engine_kinetic_cell::engine_kinetic_cell;
  int equilibrate(int, int, int, double) override { return 1; }
  void count_iterations() override {}
  void select_own_reactants() override {}
  void save_results() override {}
  void finish_selection(int) override {}
};

// Members are built in the order they are declared, so the engine host has to come before the
// references into it and before the cell bound to number 3. Each entity is taken under that same
// number, which is how the cell's calls reach the ones changed here.
struct CellFixture : ::testing::Test {
  test::EngineWithHub host;
  Kestrim& e = host.engine;
  TestCell cell{e, 3};
  cxxPPassemblage& pp = e.entities.pp_assemblages[3];
  cxxGasPhase& gas = e.entities.gas_phases[3];
  cxxSSassemblage& ss = e.entities.ss_assemblages[3];
  CellFixture() {
    pp.pp_assemblage_comps["Calcite"].moles = 1.5;
    pp.pp_assemblage_comps["Calcite"].delta = 0.3;
    pp.pp_assemblage_comps["Gypsum"].moles = 2.5;
    gas.gas_comps.emplace_back().moles = 0.7;
    cxxSS& solid = ss.ss_map["Carbonates"];
    solid.ss_comps.emplace_back().moles = 0.01;
    solid.ss_comps.emplace_back().moles = 0.02;
    // Only the flags are set. The entity pointers are left for hold_phase_amounts(0) to fill in.
    e.use.pp_assemblage.in_use = true;
    e.use.gas_phase.in_use = true;
    e.use.ss_assemblage.in_use = true;
  }
};

TEST_F(CellFixture, HeldAmountsReturnAfterTheIntegration) {
  // Mode 0 records the amounts and mode 1 puts them back, so the changes between the two calls
  // stand in for what an integration does to the phases.
  cell.hold_phase_amounts(0);
  EXPECT_EQ(e.use.pp_assemblage.entity, &pp);
  pp.pp_assemblage_comps["Calcite"].moles = 0.0;
  pp.pp_assemblage_comps["Gypsum"].moles = 9.0;
  gas.gas_comps[0].moles = 0.0;
  ss.ss_map["Carbonates"].ss_comps[1].moles = 5.0;
  cell.hold_phase_amounts(1);
  EXPECT_EQ(pp.pp_assemblage_comps["Calcite"].moles, 1.5);
  // Unlike the moles, delta does not return to its 0.3: the pair of calls leaves it at zero.
  EXPECT_EQ(pp.pp_assemblage_comps["Calcite"].delta, 0.0);
  EXPECT_EQ(pp.pp_assemblage_comps["Gypsum"].moles, 2.5);
  EXPECT_EQ(gas.gas_comps[0].moles, 0.7);
  // End members get the held amounts as initial moles; their moles stay.
  EXPECT_EQ(ss.ss_map["Carbonates"].ss_comps[1].initial_moles, 0.02);
  EXPECT_EQ(ss.ss_map["Carbonates"].ss_comps[1].moles, 5.0);
}

TEST_F(CellFixture, UnselectedKindsAreNotHeld) {
  // This must precede the mode 0 call, which looks up and records only the kinds in use. The gas
  // therefore keeps the 0.0 written later instead of returning to 0.7.
  e.use.gas_phase.in_use = false;
  cell.hold_phase_amounts(0);
  EXPECT_EQ(e.use.gas_phase.entity, nullptr);
  gas.gas_comps[0].moles = 0.0;
  pp.pp_assemblage_comps["Gypsum"].moles = 9.0;
  cell.hold_phase_amounts(1);
  EXPECT_EQ(gas.gas_comps[0].moles, 0.0);
  EXPECT_EQ(pp.pp_assemblage_comps["Gypsum"].moles, 2.5);
  EXPECT_EQ(ss.ss_map["Carbonates"].ss_comps[0].initial_moles, 0.01);
}

TEST_F(CellFixture, CopiesReplaceTheEntitiesAndParkedSolutionsReturn) {
  cell.keep_phase_copies();
  pp.pp_assemblage_comps["Calcite"].moles = 0.0;
  ss.ss_map["Carbonates"].ss_comps[0].moles = 1.0;
  cell.restore_phase_copies(false);  // the equilibrium phases only
  EXPECT_EQ(pp.pp_assemblage_comps["Calcite"].moles, 1.5);
  EXPECT_EQ(ss.ss_map["Carbonates"].ss_comps[0].moles, 1.0);
  // The copies outlast the first restore, so a second one can still bring back the solid
  // solutions. Here the end members' moles themselves return, not just their initial moles.
  cell.restore_phase_copies(true);
  EXPECT_EQ(ss.ss_map["Carbonates"].ss_comps[0].moles, 0.01);
  cell.release_phase_copies();
  EXPECT_FALSE(e.kinetic_state.cvode_saved_pp);

  e.transport.cells = 10;
  e.transport.stagnant_layers = 1;
  // Being negative, the number cannot coincide with cell 3 or any other positive solution number.
  EXPECT_EQ(cell.scratch_number(), -24);
  e.entities.solutions[3].n_user = 3;
  e.entities.solutions[3].mass_water = 2.0;
  cell.park(false, true);
  // Changed after parking, so a final 2.0 can only come from the parked solution.
  e.entities.solutions[3].mass_water = 1.0;
  cell.unpark_solution();
  EXPECT_EQ(e.entities.solutions[3].mass_water, 2.0);
  EXPECT_EQ(e.entities.solutions[3].n_user, 3);
}

}  // namespace
}  // namespace kestrim
