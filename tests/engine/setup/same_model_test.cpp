// Reuse of the previous model: which changes between two calculations keep
// the model and which build a new one.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

using test::contains;

// A reaction step's water with calcite and a fixed-pressure CO2 gas.
struct StepSequence : test::ModelEngine {
  StepSequence() {
    phases.pp_assemblage_comps["Calcite"].name = "Calcite";
    gas.gas_comps.resize(1);
    gas.gas_comps[0].phase_name = "CO2(g)";
    gas.gas_comps[0].moles = 0.1;
    water({{"C", 2e-3}, {"Ca", 1e-3}});
  }
  // The water of the next step, with the reactants in use.
  void water(const std::vector<std::pair<std::string, double>>& totals) {
    reaction_water(totals);
    e.use.pp_assemblage.entity = &phases;
    e.use.gas_phase.entity = &gas;
  }
  // Same-model answer of the next preparation.
  int next(int run_state = RS_REACTION) {
    EXPECT_EQ(prepare(run_state), 1) << hub.output();
    return e.model.same_model;
  }
  cxxPPassemblage phases;
  cxxGasPhase gas;
};

TEST(SameModel, RepeatedStepsReuseTheModelAndRefreshItsValues) {
  StepSequence m;
  Kestrim& e = m.e;
  // The first model after the database was read is new.
  EXPECT_EQ(m.next(), 0);
  const unknown_record* calcium = m.unknown_named("Ca");
  const std::size_t pairs = e.model.balance_pairs.size();
  const summation_pair* first_pair = e.model.balance_pairs.data();

  // The same reactants with other amounts: the same model, with the
  // amounts of the new step and no list rebuilt.
  m.water({{"C", 3e-3}, {"Ca", 1.5e-3}});
  m.phases.pp_assemblage_comps["Calcite"].si = 0.3;
  m.phases.pp_assemblage_comps["Calcite"].moles = 2.0;
  m.phases.pp_assemblage_comps["Calcite"].delta = 1e-4;
  m.gas.gas_comps[0].moles = 0.2;
  EXPECT_EQ(m.next(), 1);
  EXPECT_EQ(m.unknown_named("Ca"), calcium);
  EXPECT_EQ(e.model.balance_pairs.size(), pairs);
  EXPECT_EQ(e.model.balance_pairs.data(), first_pair);
  EXPECT_DOUBLE_EQ(calcium->total, 1.5e-3);
  EXPECT_DOUBLE_EQ(m.unknown_named("C")->total, 3e-3);
  const unknown_record* calcite = m.unknown_named("Calcite");
  EXPECT_DOUBLE_EQ(calcite->total, 2.0);
  EXPECT_DOUBLE_EQ(calcite->si_target, 0.3);
  EXPECT_DOUBLE_EQ(calcite->step_change, 1e-4);
  EXPECT_DOUBLE_EQ(m.phases.pp_assemblage_comps["Calcite"].delta, 0.0);
  EXPECT_DOUBLE_EQ(e.model.key_gas->total, 0.2);
  EXPECT_DOUBLE_EQ(e.model.key_gas->log_total, std::log(0.2));
  EXPECT_NEAR(e.model.key_hydrogen->total, 1e-7, 1e-12);

  // An initial calculation in between: the next step builds anew.
  m.next(RS_INITIAL_GAS_PHASE);
  m.water({{"C", 3e-3}, {"Ca", 1.5e-3}});
  EXPECT_EQ(m.next(), 0);
  EXPECT_EQ(m.next(), 1);

  // A new read of definitions forgets the model.
  m.read("PHASES\nRocksalt\n  NaCl = Na+ + Cl-\n  -log_k 1.0\nEND\n");
  m.water({{"C", 3e-3}, {"Ca", 1.5e-3}});
  EXPECT_EQ(m.next(), 0);
}

TEST(SameModel, ChangesOfShapeBuildANewModel) {
  struct Case {
    const char* what;
    std::function<void(StepSequence&)> change;
    int same;
  };
  const Case cases[] = {
      {"nothing", [](StepSequence&) {}, 1},
      {"target saturation index", [](StepSequence& m) { m.phases.pp_assemblage_comps["Calcite"].si = 1; }, 1},
      {"gas amount", [](StepSequence& m) { m.gas.gas_comps[0].moles = 5.0; }, 1},
      {"new element",
       [](StepSequence& m) { m.water({{"C", 2e-3}, {"Ca", 1e-3}, {"Cl", 1e-3}, {"Na", 1e-3}}); }, 0},
      {"element flushed out", [](StepSequence& m) { m.water({{"C", 2e-3}, {"Ca", 1e-26}}); }, 0},
      {"element below the minimum total",
       [](StepSequence& m) {
         m.e.knobs.minimum_total = 2e-3;
         m.water({{"C", 2e-3}, {"Ca", 1e-3}});
       },
       0},
      {"phase added",
       [](StepSequence& m) { m.phases.pp_assemblage_comps["Halite"].name = "Halite"; }, 0},
      {"phase removed", [](StepSequence& m) { m.phases.pp_assemblage_comps.clear(); }, 0},
      {"no equilibrium phases", [](StepSequence& m) { m.e.use.pp_assemblage.entity = nullptr; }, 0},
      {"alternative formula",
       [](StepSequence& m) { m.phases.pp_assemblage_comps["Calcite"].add_formula = "CaCO3"; }, 0},
      {"gas added",
       [](StepSequence& m) {
         m.gas.gas_comps.resize(2);
         m.gas.gas_comps[1].phase_name = "CO2(g)";
       },
       0},
      {"fixed volume", [](StepSequence& m) { m.gas.type = cxxGasPhase::fixed_volume; }, 0},
      {"numerical fixed volume switch",
       [](StepSequence& m) { m.e.knobs.numerical_fixed_volume = 1; }, 0},
      {"no gas phase", [](StepSequence& m) { m.e.use.gas_phase.entity = nullptr; }, 0},
  };
  for (const Case& c : cases) {
    StepSequence m;
    m.next();
    m.water({{"C", 2e-3}, {"Ca", 1e-3}});
    c.change(m);
    EXPECT_EQ(m.e.is_same_model(), c.same) << c.what;
  }
}

TEST(SameModel, TransportCellsMarkedKeepTheirModel) {
  struct Case {
    int cell;
    int marked;
    int same;
  };
  // Five cells, the fourth marked. Cells outside the column never reuse.
  const Case cases[] = {{3, 1, 1}, {2, 0, 0}, {7, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    StepSequence m;
    m.e.transport.transport_cells.resize(5);
    m.e.transport.transport_cells[3].same_model = 1;
    m.next(RS_TRANSPORT);
    // Other elements than the last model's.
    m.water({{"C", 2e-3}, {"Ca", 1e-3}, {"Na", 1e-3}, {"Cl", 1e-3}});
    m.e.run.current_cell = c.cell;
    m.e.run.run_state = RS_TRANSPORT;
    EXPECT_EQ(m.e.is_same_model(), c.same) << c.cell;
  }
}

TEST(SameModel, SurfaceSiteWithoutItsPhaseIsCompletedAgain) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.reaction_water({});
  e.model.force_new_model = 0;
  e.remember_model();
  cxxSurface& surface = e.entities.surfaces[4];
  surface.surface_comps.resize(1);
  surface.surface_comps[0].formula = "Hfo_w";
  surface.surface_comps[0].phase_name = "Goethite";
  surface.surface_comps[0].charge_name = "Hfo";
  surface.surface_charges.resize(1);
  surface.surface_charges[0].name = "Hfo";
  e.use.surface.entity = &surface;
  e.use.surface.n_user = 4;
  e.model.signature.model_site_names = {e.string_intern("Hfo_w")};
  e.model.signature.model_charge_names = {e.string_intern("Hfo")};
  e.model.signature.model_surface_type = surface.type;
  e.model.signature.model_dl_type = surface.dl_type;

  // Equilibrium phases 4 hold goethite: the surface keeps its model.
  e.entities.pp_assemblages[4].pp_assemblage_comps["Goethite"].name = "Goethite";
  EXPECT_EQ(e.is_same_model(), 1);
  // Without them the surface is new and its relations are tidied again.
  e.entities.pp_assemblages.erase(4);
  EXPECT_EQ(e.is_same_model(), 0);
  EXPECT_EQ(e.read.defined_numbers[EK_SURFACE].count(4), 1u);
  EXPECT_TRUE(surface.new_def);
  // The site carries no totals here, so the tidy finds no surface master.
  EXPECT_TRUE(contains(m.hub.output(), "Surface formula does not contain a surface master species"))
      << m.hub.output();
}

}  // namespace
}  // namespace kestrim
