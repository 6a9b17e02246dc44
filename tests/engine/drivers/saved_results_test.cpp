// Saving a calculation into entities, the working copies of batch
// reactions and the preparation of a cell, on an engine with the test
// database (no equilibrium is solved here: the model state is set by hand).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/classes/SS.h"
#include "engine/classes/StorageBin.h"
#include "engine/setup/loaded_engine.h"

namespace kestrim::test {
namespace {

// Each test builds its own LoadedEngine, so no state passes from one to the next. The SavedResults
// tests write values straight into the engine's masters, species, phases and `use` slots, call a
// save function, and then read the stored copy back from `e.entities` by user number. The
// BatchReactions tests start from input text instead: they set the run state, let
// resolve_use_for_reaction find what takes part, and then count steps, copy the reactants or
// expect a stop.
TEST(SavedResults, SolutionDropsTinyTotalsAndKeepsTheDescription) {
  LoadedEngine t;
  Kestrim& e = t.engine;
  master_record* ca = t.master("Ca");
  master_record* na = t.master("Na");
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(na, nullptr);
  // Not zero, but small enough that saving must treat it as absent, while the 0.01 of sodium must
  // survive.
  e.values_of(ca).total = 1e-30;
  e.values_of(na).total = 0.01;
  e.values_of(ca).model_state = e.values_of(na).model_state = 1;
  // Set on the master's species, yet saved under the element name "Na" in the activities.
  e.values_of(na->species).log_activity = -2.05;
  e.model.solution_description = "Sea water, diluted";

  e.save_solution(3);
  const cxxSolution& saved = e.entities.solutions.at(3);
  EXPECT_EQ(saved.n_user, 3);
  EXPECT_EQ(saved.n_user_end, 3);
  EXPECT_FALSE(saved.new_def);
  EXPECT_EQ(saved.description, "Sea water, diluted");
  EXPECT_FALSE(saved.totals.entries().contains("Ca"));
  // Saving also writes back to the engine: the tiny total is zeroed in the model, not just left
  // out of the saved solution.
  EXPECT_EQ(e.values_of(ca).total, 0.0);
  EXPECT_DOUBLE_EQ(saved.totals.entries().at("Na"), 0.01);
  EXPECT_DOUBLE_EQ(saved.activities.entries().at("Na"), -2.05);
  EXPECT_TRUE(std::isfinite(saved.density));
  EXPECT_GT(saved.density, 0.0);
}

TEST(SavedResults, SaveRangeMakesNumberedCopiesAndKeepsSimulationInDescriptions) {
  LoadedEngine t;
  Kestrim& e = t.engine;
  e.run.simulation = 3;
  e.values_of(t.master("Na")).total = 0.02;
  // The request holds a flag, then the first and last user number, so 2 and 4 ask for three
  // solutions: 2, 3 and 4.
  e.read.save[SAVE_SOLUTION] = {1, 2, 4};

  // Reactants in use whose saved forms carry fixed descriptions.
  cxxGasPhase gas(&t.hub.io);
  gas.n_user = 7;
  gas.v_m = 0.001;
  gas.gas_comps.emplace_back();
  gas.gas_comps.back().phase_name = "CO2(g)";
  int index = 0;
  const phase_record* co2 = e.find_phase_sorted("CO2(g)", index, 0);
  ASSERT_NE(co2, nullptr);
  e.values_of(co2).partial_pressure = 0.5;
  e.values_of(co2).moles = 0.02;
  // Deliberately different from 1, so that the ideal value expected after the save cannot come
  // from copying this one.
  e.values_of(co2).pr_phi = 0.9;
  // The slot points at the local gas, which must therefore outlive the save. Its own number is 7,
  // but the request below stores it as 5.
  e.use.gas_phase = {true, 7, &gas};
  e.read.save[SAVE_GAS_PHASE] = {1, 5, 5};

  cxxSSassemblage assemblage(&t.hub.io);
  cxxSS& solid_solution = assemblage.ss_map["Ca-Mg"];
  solid_solution.name = "Ca-Mg";
  solid_solution.ss_comps.emplace_back();
  // Only the current moles are set; the saved copy must take its initial_moles from them.
  solid_solution.ss_comps.back().moles = 0.25;
  e.use.ss_assemblage = {true, 8, &assemblage};
  e.read.save[SAVE_SS_ASSEMBLAGE] = {1, 6, 6};

  cxxPPassemblage phases(&t.hub.io);
  phases.pp_assemblage_comps["Calcite"].name = "Calcite";
  e.use.pp_assemblage = {true, 9, &phases};
  e.read.save[SAVE_PP_ASSEMBLAGE] = {1, 6, 6};

  e.save_calculation_results();

  for (int n = 2; n <= 4; ++n) {
    const cxxSolution& copy = e.entities.solutions.at(n);
    EXPECT_EQ(copy.n_user, n);
    EXPECT_EQ(copy.n_user_end, n);
    EXPECT_EQ(copy.description, "Solution after simulation 3.");
    EXPECT_DOUBLE_EQ(copy.totals.entries().at("Na"), 0.02);
  }
  const cxxGasPhase& saved_gas = e.entities.gas_phases.at(5);
  EXPECT_EQ(saved_gas.description, "Gas phase after simulation 3.");
  EXPECT_EQ(saved_gas.n_solution, -99);
  EXPECT_DOUBLE_EQ(saved_gas.gas_comps[0].moles, 0.02);
  // Below a molar volume of 0.01 the gas is ideal, whatever the last
  // fugacity coefficient was.
  EXPECT_EQ(saved_gas.gas_comps[0].phi, 1.0);
  // The partial pressure of 0.5 times a coefficient of 1; the coefficient of 0.9 would have given
  // 0.45.
  EXPECT_DOUBLE_EQ(saved_gas.gas_comps[0].f, 0.5);
  // The save releases the slot, so the engine no longer points at the local gas.
  EXPECT_EQ(e.use.gas_phase.entity, nullptr);

  const cxxSSassemblage& saved_ss = e.entities.ss_assemblages.at(6);
  // Compared in full: this description ends without a full stop, unlike the other three.
  EXPECT_EQ(saved_ss.description, "Solid solution assemblage after simulation 3");
  EXPECT_DOUBLE_EQ(saved_ss.ss_map.at("Ca-Mg").ss_comps[0].initial_moles, 0.25);
  EXPECT_EQ(e.entities.pp_assemblages.at(6).description,
            "Pure-phase assemblage after simulation 3.");
}

// A diffuse layer whose plane holds no water, or a model without bulk
// water, gives finite species amounts (no division by zero).
TEST(SavedResults, SurfaceWithoutLayerWaterStaysFinite) {
  LoadedEngine t;
  Kestrim& e = t.engine;
  species_record* na = e.species_to_define("Na+");
  ASSERT_NE(na, nullptr);
  e.values_of(na).log_molality = -2.0;
  na->erm_ddl = 2.0;
  e.model.model_species = {na};
  // No bulk water, so an amount scaled by a ratio to this mass would divide by zero.
  e.model.water_mass_aq = 0.0;
  e.step.dl_type = 1;

  cxxSurface surface(&t.hub.io);
  surface.n_user = 1;
  surface.surface_charges.resize(2);
  surface.surface_charges[0].name = "Dry";
  surface.surface_charges[0].mass_water = 0.0;
  surface.surface_charges[1].name = "Wet";
  surface.surface_charges[1].mass_water = 1e-3;
  e.use.surface = {true, 1, &surface};

  e.save_surface(4);
  const cxxSurface& saved = e.entities.surfaces.at(4);
  EXPECT_EQ(saved.n_solution, -999);
  EXPECT_FALSE(saved.solution_equilibria);
  for (const cxxSurfaceCharge& plane : saved.surface_charges)
    for (const auto& [index, amount] : plane.diffuse_layer_species)
      EXPECT_TRUE(std::isfinite(amount)) << plane.name;
  // 10 to the power -2.0, the log molality set above; the erm_ddl of 2.0 and the 1e-3 of layer
  // water leave no trace in it. The at() also proves that the wet plane has an entry for the
  // species.
  EXPECT_NEAR(saved.surface_charges[1].diffuse_layer_species.at(na->index), 0.01, 1e-15);
}

TEST(BatchReactions, WorkingCopiesAndSaveRequests) {
  LoadedEngine t;
  Kestrim& e = t.engine;
  t.run("SOLUTION 1\n Na 1\nEQUILIBRIUM_PHASES 1\n Calcite 0 0.5\n"
        "REACTION 1\n NaCl 1\n 1 mmol in 5 steps\nREACTION_TEMPERATURE 1\n 25 50 75\nEND\n");
  e.run.run_state = RS_REACTION;
  ASSERT_EQ(e.resolve_use_for_reaction(), 1);
  // The reaction has 5 steps and the temperature list 3 values; the longer one sets the count.
  EXPECT_EQ(e.batch_step_count(), 5);

  e.copy_use_to_number(-2);
  EXPECT_EQ(e.entities.solutions.at(-2).n_user, -2);
  EXPECT_EQ(e.entities.pp_assemblages.at(-2).n_user_end, -2);
  EXPECT_TRUE(e.entities.reactions.contains(-2));
  EXPECT_TRUE(e.entities.temperatures.contains(-2));
  // Copying also files save requests under the new number, but just for reactants in use: no gas
  // phase was defined, so its flag stays 0.
  EXPECT_EQ(e.read.save[SAVE_SOLUTION].flag, 1);
  EXPECT_EQ(e.read.save[SAVE_PP_ASSEMBLAGE].n_user, -2);
  EXPECT_EQ(e.read.save[SAVE_GAS_PHASE].flag, 0);

  // The amounts at the start of a step: a negative amount counts as none.
  e.entities.pp_assemblages.at(-2).pp_assemblage_comps.at("Calcite").moles = -1.0;
  // Takes initial_moles from the current moles, with -1.0 raised to 0.
  e.init_cell(-2);
  EXPECT_EQ(e.entities.pp_assemblages.at(-2).pp_assemblage_comps.at("Calcite").initial_moles, 0.0);
}

TEST(BatchReactions, NothingToReactOrMissingMix) {
  LoadedEngine t;
  Kestrim& e = t.engine;
  t.run("SOLUTION 1\nEND\n");
  e.run.run_state = RS_REACTION;
  e.use.solution = {true, 1, nullptr};
  // A solution alone has nothing to react with, so the result is 0 and not an error.
  EXPECT_EQ(e.resolve_use_for_reaction(), 0);

  // No mix 7 was defined, so looking it up by number must fail; unlike the case above, this stops
  // the run and records a message.
  e.use.mix = {true, 7, nullptr};
  EXPECT_THROW(e.resolve_use_for_reaction(), KestrimStop);
  EXPECT_NE(t.errors().find("Mix 7 not found."), std::string::npos);
}

}  // namespace
}  // namespace kestrim::test
