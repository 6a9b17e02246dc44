// The totals of a calculation step from the solution or mix in use, a
// reaction, kinetics and the reactants in use. Expected values are sums of
// the amounts put in, worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "engine/setup/loaded_engine.h"

namespace kestrim {
namespace {

struct StepTotals : test::LoadedEngine {
  StepTotals() { engine.run.run_state = RS_REACTION; engine.run.reaction_step = 1; }

  // A solution as an initial calculation leaves it.
  cxxSolution& water(int n, double tc, double ph, const std::map<std::string, double>& totals,
                     double mass_water = 1.0) {
    cxxSolution solution(&hub.io);
    solution.n_user = solution.n_user_end = n;
    solution.tc = tc;
    solution.ph = ph;
    solution.mass_water = mass_water;
    solution.total_h = 111.0 * mass_water;
    solution.total_o = 55.5 * mass_water;
    for (const auto& [name, moles] : totals) solution.totals[name] = moles;
    return engine.entities.solutions.insert_or_assign(n, solution).first->second;
  }
  void use_solution(int n) {
    engine.use.solution = {true, n, &engine.entities.solutions.at(n)};
  }
  void use_mix(const std::map<int, double>& fractions) {
    cxxMix& mix = engine.entities.mixes[5];
    mix.fractions = fractions;
    engine.use.mix = {true, 5, &mix};
    engine.use.mix_in_use_n_user = 5;
  }
  cxxReaction& use_reaction(const std::map<std::string, double>& reactants,
                            std::vector<double> steps, int count = 0, const char* units = "Mol") {
    cxxReaction& reaction = engine.entities.reactions[1];
    for (const auto& [name, coef] : reactants) reaction.reactant_list[name] = coef;
    reaction.steps = std::move(steps);
    reaction.equal_increments = count > 0;
    reaction.count_steps = count;
    reaction.units = units;
    engine.use.reaction = {true, 1, &reaction};
    return reaction;
  }
  double total(const char* element) { return engine.values_of(master(element)).total; }
  int count(const std::string& text) const { return test::count_of(output(), text); }
};

TEST(StepTotals, MixesAddAmountsAndAverageThePositiveMembers) {
  StepTotals e;
  cxxSolution& one = e.water(1, 10.0, 7.0, {{"Ca", 1e-3}, {"Cl", 2e-3}});
  one.density = 1.0;
  one.cb = 1e-5;
  cxxSolution& two = e.water(2, 30.0, 8.0, {{"Na", 4e-3}, {"Cl", 4e-3}}, 2.0);
  two.density = 1.1;
  two.cb = -1e-5;
  Kestrim& k = e.engine;

  e.use_mix({{1, 0.5}, {2, 0.5}});
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_DOUBLE_EQ(e.total("Ca"), 0.5e-3);
  EXPECT_DOUBLE_EQ(e.total("Na"), 2e-3);
  EXPECT_DOUBLE_EQ(e.total("Cl"), 3e-3);
  EXPECT_DOUBLE_EQ(k.model.temperature_c, 20.0);
  EXPECT_DOUBLE_EQ(k.step.ph, 7.5);
  EXPECT_DOUBLE_EQ(k.step.density, 1.05);
  EXPECT_DOUBLE_EQ(k.step.mass_water, 1.5);
  EXPECT_DOUBLE_EQ(k.step.total_hydrogen, 0.5 * 111.0 + 0.5 * 222.0);
  EXPECT_DOUBLE_EQ(k.step.charge_balance, 0.0);
  // The step's water is stored as solution -1.
  const cxxSolution& stored = k.entities.solutions.at(-1);
  EXPECT_DOUBLE_EQ(stored.totals.find("Cl")->second, 3e-3);
  EXPECT_DOUBLE_EQ(stored.mass_water, 1.5);
  EXPECT_DOUBLE_EQ(stored.tc, 20.0);

  // A negative fraction subtracts amounts; the intensive values come from
  // the positive members alone.
  two.totals.erase("Na");
  e.use_mix({{1, 1.0}, {2, -0.2}});
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_DOUBLE_EQ(e.total("Cl"), 2e-3 - 0.2 * 4e-3);
  EXPECT_DOUBLE_EQ(k.model.temperature_c, 10.0);
  EXPECT_DOUBLE_EQ(k.step.ph, 7.0);
  EXPECT_DOUBLE_EQ(k.step.mass_water, 1.0 - 0.2 * 2.0);

  // A member without solution is reported; the others are still added.
  e.use_mix({{1, 0.5}, {9, 0.5}});
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_TRUE(e.has("ERROR: Mix solution not found, 9.")) << e.output();
  EXPECT_DOUBLE_EQ(e.total("Ca"), 0.5e-3);
}

TEST(StepTotals, ReactionAmountOfEachStep) {
  struct Case {
    int incremental;
    std::vector<double> steps;
    int count;  // equal increments; 0 for listed amounts
    const char* units;
    int step;
    double expected;  // mol of NaCl added
  };
  const Case cases[] = {
      {0, {1.0}, 4, "Mol", 2, 0.5},      {0, {1.0}, 4, "Mol", 5, 1.0},
      {1, {1.0}, 4, "Mol", 1, 0.25},     {1, {1.0}, 4, "Mol", 4, 0.25},
      {1, {1.0}, 4, "Mol", 5, 0.0},      {0, {1.0}, 0, "mMol", 1, 1e-3},
      {0, {0.1, 0.3}, 0, "Mol", 1, 0.1}, {1, {0.1, 0.3}, 0, "uMol", 3, 0.3e-6},
  };
  for (const Case& c : cases) {
    StepTotals e;
    Kestrim& k = e.engine;
    e.water(1, 25.0, 7.0, {{"Cl", 1e-3}});
    e.use_solution(1);
    k.read.incremental_reactions = c.incremental;
    k.run.reaction_step = c.step;
    cxxReaction& reaction = e.use_reaction({{"NaCl", 1.0}}, c.steps, c.count, c.units);
    ASSERT_EQ(k.setup_step_totals(1.0), 1);
    EXPECT_DOUBLE_EQ(k.step.reaction_amount, c.expected) << c.step;
    EXPECT_DOUBLE_EQ(e.total("Na"), c.expected) << c.step;
    EXPECT_DOUBLE_EQ(e.total("Cl"), 1e-3 + c.expected) << c.step;
    EXPECT_EQ(reaction.element_list, cxxNameCoef(cxxNameCoef::map_type{{"Cl", 1.0}, {"Na", 1.0}}));
  }

  // Phases count with their formula, times the step fraction; names that
  // are neither phases nor formulas of known elements are reported.
  StepTotals e;
  e.water(1, 25.0, 7.0, {});
  e.use_solution(1);
  e.use_reaction({{"Halite", 2.0}, {"Xx", 1.0}}, {0.1});
  ASSERT_EQ(e.engine.setup_step_totals(0.5), 1);
  EXPECT_DOUBLE_EQ(e.total("Na"), 0.1 * 2.0 * 0.5);
  EXPECT_TRUE(e.has("ERROR: Element or phase not defined in database, Xx.")) << e.output();
}

TEST(StepTotals, NegativeTotalsAreDroppedOrUndoTheStep) {
  for (double amount : {-1e-26, -1e-20}) {
    for (int state : {RS_REACTION, RS_TRANSPORT}) {
      StepTotals e;
      Kestrim& k = e.engine;
      e.run("EQUILIBRIUM_PHASES 1\n Halite 0 1\nEND\n");
      k.run.run_state = state;
      e.water(1, 25.0, 7.0, {{"C", 1e-3}});
      e.use_solution(1);
      cxxPPassemblage& halite = k.entities.pp_assemblages.at(1);
      k.use.pp_assemblage = {true, 1, &halite};
      e.use_reaction({{"Ca", 1.0}}, {amount});
      const int result = k.setup_step_totals(1.0);
      const bool warned = e.has("WARNING: Negative moles in solution 1 for Ca, -1.000000e-20. Recovering...");
      const cxxPPassemblageComp& comp = k.entities.pp_assemblages.at(1).pp_assemblage_comps.at("Halite");
      if (amount > -1e-25) {
        // Within the minimum total: zero, silently.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(e.total("Ca"), 0.0);
        EXPECT_FALSE(warned);
        EXPECT_DOUBLE_EQ(comp.moles, 1.0 - 1e-10);  // sodium and chloride were missing
      } else {
        // The step is undone: the assemblage is back as it was.
        EXPECT_EQ(result, 3);
        EXPECT_EQ(warned, state != RS_TRANSPORT) << e.output();
        EXPECT_EQ(comp.moles, 1.0);
        EXPECT_EQ(comp.delta, 0.0);
        EXPECT_EQ(k.use.pp_assemblage.entity, &k.entities.pp_assemblages.at(1));
        EXPECT_EQ(k.entities.solutions.count(-1), 0u);
      }
    }
  }
}

TEST(StepTotals, EquilibriumPhasesSeedMissingElementsAndLimitPrecipitation) {
  StepTotals e;
  Kestrim& k = e.engine;
  e.run("EQUILIBRIUM_PHASES 1\n Calcite 0 1\nEND\n");
  cxxPPassemblage& pp = k.entities.pp_assemblages.at(1);
  k.use.pp_assemblage = {true, 1, &pp};
  cxxPPassemblageComp& calcite = pp.pp_assemblage_comps.at("Calcite");

  // Water without calcium and carbon: just enough calcite dissolves to give
  // 1e-10 mol of each.
  e.water(1, 25.0, 7.0, {{"Na", 1e-3}});
  e.use_solution(1);
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_DOUBLE_EQ(calcite.delta, 1e-10);
  EXPECT_DOUBLE_EQ(calcite.moles, 1.0 - 1e-10);
  EXPECT_DOUBLE_EQ(e.total("Ca"), 1e-10);
  EXPECT_DOUBLE_EQ(e.total("C"), 1e-10);
  EXPECT_DOUBLE_EQ(k.step.total_oxygen, 55.5 + 3e-10);

  // With calcium and carbon present nothing dissolves. The limit is the
  // smallest system total over the formula: Ca 1e-3 + 1 mol of calcite.
  calcite.moles = 1.0;
  calcite.delta = 0.0;
  e.water(1, 25.0, 7.0, {{"Ca", 1e-3}, {"C", 2e-3}});
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(calcite.delta, 0.0);
  EXPECT_EQ(calcite.moles, 1.0);
  EXPECT_DOUBLE_EQ(e.total("Ca"), 1e-3);
  EXPECT_DOUBLE_EQ(k.values_of(k.tables.phase_by_name.at("calcite")).precipitation_limit, 1.001);
}

TEST(StepTotals, SolidSolutionsWarnPerEndMemberAndGetLimits) {
  StepTotals e;
  Kestrim& k = e.engine;
  cxxSSassemblage& assemblage = k.entities.ss_assemblages[1];
  cxxSS& ss = assemblage.ss_map["Mixed"];
  ss.name = "Mixed";
  ss.ss_comps.resize(2);
  ss.ss_comps[0].name = "Calcite";
  ss.ss_comps[0].moles = 0.5;
  ss.ss_comps[1].name = "Halite";
  ss.ss_comps[1].moles = 0.0;
  k.use.ss_assemblage = {true, 1, &assemblage};
  e.water(1, 25.0, 7.0, {{"Ca", 1e-3}, {"C", 2e-3}});
  e.use_solution(1);

  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  // Halite holds nothing, and the water has neither of its elements.
  for (const char* element : {"Na", "Cl"})
    EXPECT_EQ(e.count(std::string("WARNING: Element ") + element +
                      " is contained in solid solution Halite (which has 0.0 mass),\nbut is not in "
                      "solution or other phases."),
              1)
        << e.output();
  EXPECT_EQ(e.count("solid solution Calcite"), 0);
  EXPECT_EQ(k.values_of(k.find_species("Na+")).log_activity, -9999.999);
  // Without equilibrium phases the end members still get their limits.
  EXPECT_DOUBLE_EQ(k.values_of(k.tables.phase_by_name.at("calcite")).precipitation_limit, 0.501);

  // Advection and transport stay silent.
  StepTotals quiet;
  quiet.engine.run.run_state = RS_ADVECTION;
  cxxSSassemblage& copy = quiet.engine.entities.ss_assemblages[1] = assemblage;
  quiet.engine.use.ss_assemblage = {true, 1, &copy};
  quiet.water(1, 25.0, 7.0, {});
  quiet.use_solution(1);
  ASSERT_EQ(quiet.engine.setup_step_totals(1.0), 1);
  EXPECT_EQ(quiet.count("is contained in"), 0) << quiet.output();
}

TEST(StepTotals, GasPhaseAmountsPressureAndZeroMass) {
  StepTotals e;
  Kestrim& k = e.engine;
  cxxGasPhase& gas = k.entities.gas_phases[1];
  gas.gas_comps.resize(1);
  gas.gas_comps[0].phase_name = "CO2(g)";
  gas.gas_comps[0].moles = 0.5;
  gas.total_p = 10.0;
  k.use.gas_phase = {true, 1, &gas};
  e.water(1, 25.0, 7.0, {});
  e.use_solution(1);

  // A fixed-pressure gas phase sets the pressure of the step.
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_DOUBLE_EQ(e.total("C"), 0.5);
  EXPECT_DOUBLE_EQ(k.step.total_oxygen, 55.5 + 1.0);
  EXPECT_EQ(k.model.pressure_atm, 10.0);
  EXPECT_EQ(k.logk.log_k_pressure, 10.0);
  gas.total_p = 1.005;
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(k.model.pressure_atm, 1.0);

  // A gas of no mass whose carbon the water lacks is reported in a batch
  // reaction but not in transport.
  gas.gas_comps[0].moles = 0.0;
  const std::string warning =
      "WARNING: Element C is contained in gas CO2(g) (which has 0.0 mass),\nbut is not in "
      "solution or other phases.";
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(e.count(warning), 1);
  k.run.run_state = RS_TRANSPORT;
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(e.count(warning), 1);
}

TEST(StepTotals, TemperatureOfTheStep) {
  StepTotals e;
  Kestrim& k = e.engine;
  e.water(1, 45.0, 7.0, {});
  e.use_solution(1);
  cxxTemperature& schedule = k.entities.temperatures[1];
  schedule.temps = {15.0, 35.0};
  k.use.temperature = {true, 1, &schedule};
  k.run.reaction_step = 2;
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(k.model.temperature_c, 35.0);

  // In transport a cell's temperature moves towards the water's by the
  // retardation factor: 25 + (45 - 25) / 2.
  k.use.temperature = {};
  k.run.run_state = RS_TRANSPORT;
  k.run.transport_step = 1;
  k.run.current_cell = 1;
  k.transport.cells = 3;
  k.transport.transport_cells.resize(5);
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(k.model.temperature_c, 35.0);
  EXPECT_EQ(k.transport.transport_cells[1].temperature, 35.0);
  // The boundary cell after the last keeps its temperature.
  k.run.current_cell = 4;
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(k.model.temperature_c, 45.0);
}

TEST(StepTotals, KineticsAndFatalFaults) {
  StepTotals e;
  Kestrim& k = e.engine;
  e.water(1, 25.0, 7.0, {{"Ca", 1e-3}});
  e.use_solution(1);
  cxxKinetics& kinetics = k.entities.kinetics[1];
  kinetics.totals["Ca"] = 2e-4;
  kinetics.totals["H"] = 1e-3;
  k.use.kinetics = {true, 1, &kinetics};
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_DOUBLE_EQ(e.total("Ca"), 1.2e-3);
  EXPECT_DOUBLE_EQ(k.step.total_hydrogen, 111.0 + 1e-3);

  kinetics.totals["Zz"] = 1e-6;
  EXPECT_THROW(k.setup_step_totals(1.0), KestrimStop);
  EXPECT_TRUE(e.has("ERROR: Element Zz in kinetic reaction not found in database.")) << e.output();

  k.use.solution = {};
  EXPECT_THROW(k.setup_step_totals(1.0), KestrimStop);
  EXPECT_TRUE(e.has("ERROR: Neither mixing nor an initial solution have been defined in reaction step."));
}

TEST(StepTotals, ExchangersAndSurfaces) {
  StepTotals e;
  Kestrim& k = e.engine;
  e.run(
      "EXCHANGE_MASTER_SPECIES\n X X-\nEXCHANGE_SPECIES\n X- = X-\n -log_k 0\n"
      " Na+ + X- = NaX\n -log_k 0\n"
      "SURFACE_MASTER_SPECIES\n Hfo_w Hfo_wOH\nSURFACE_SPECIES\n Hfo_wOH = Hfo_wOH\n -log_k 0\n"
      "END\n");
  e.water(1, 25.0, 7.0, {{"Cl", 1e-3}});
  e.use_solution(1);

  cxxExchange& exchange = k.entities.exchangers[1];
  exchange.exchange_comps.resize(1);
  cxxExchComp& nax = exchange.exchange_comps[0];
  nax.formula = "NaX";
  nax.totals["Na"] = 1e-3;
  nax.totals["X"] = 1e-3;
  nax.la = -3.5;
  nax.charge_balance = 2e-6;
  exchange.new_def = true;
  k.use.exchange = {true, 1, &exchange};

  cxxSurface& surface = k.entities.surfaces[1];
  surface.surface_comps.resize(1);
  cxxSurfaceComp& site = surface.surface_comps[0];
  site.formula = "Hfo_wOH";
  site.master_element = "Hfo_w";
  site.totals["Hfo_w"] = 1e-4;
  site.totals["H"] = 1e-4;
  site.la = -4.0;
  site.charge_name = "Hfo";
  surface.surface_charges.resize(1);
  surface.surface_charges[0].name = "Hfo";
  surface.surface_charges[0].charge_balance = 1e-6;
  surface.surface_charges[0].la_psi = 0.5;
  surface.dl_type = cxxSurface::dl_integrated;
  k.use.surface = {true, 1, &surface};

  // A new exchanger starts at a tenth of its sites; a surface keeps its
  // activities and adds the charge of its plane.
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_DOUBLE_EQ(e.total("Na"), 1e-3);
  EXPECT_DOUBLE_EQ(e.total("X"), 1e-3);
  EXPECT_DOUBLE_EQ(k.values_of(k.find_species("X-")).log_activity, std::log10(1e-4));
  EXPECT_DOUBLE_EQ(e.total("Hfo_w"), 1e-4);
  EXPECT_DOUBLE_EQ(k.step.total_hydrogen, 111.0 + 1e-4);
  EXPECT_EQ(k.values_of(k.find_species("Hfo_wOH")).log_activity, -4.0);
  EXPECT_EQ(k.values_of(k.find_master_sorted("Hfo_psi")->species).log_activity, 0.5);
  EXPECT_DOUBLE_EQ(k.step.charge_balance, 1e-6);
  EXPECT_EQ(k.step.dl_type, cxxSurface::dl_integrated);
  // The step's copies under -1 carry the site totals of the masters.
  EXPECT_DOUBLE_EQ(k.entities.exchangers.at(-1).exchange_comps[0].totals["X"], 1e-3);
  EXPECT_DOUBLE_EQ(k.entities.exchangers.at(-1).exchange_comps[0].totals["Na"], 0.0);
  EXPECT_DOUBLE_EQ(k.entities.surfaces.at(-1).surface_comps[0].totals["Hfo_w"], 1e-4);

  // An exchanger already calculated keeps its activity and charge.
  exchange.new_def = false;
  ASSERT_EQ(k.setup_step_totals(1.0), 1);
  EXPECT_EQ(k.values_of(k.find_species("X-")).log_activity, -3.5);
  EXPECT_DOUBLE_EQ(k.step.charge_balance, 1e-6 + 2e-6);
}

}  // namespace
}  // namespace kestrim
