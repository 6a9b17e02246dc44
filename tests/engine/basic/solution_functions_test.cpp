// BASIC functions that read the solution, the reactants in use, calculated
// values, isotope ratios and transport cells, on a water whose values are set
// by hand. Physical checks use the values of solution_functions_check.py.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/base/model_records.h"
#include "engine/basic/basic_fixture.h"
#include "engine/worker_stack.h"

namespace kestrim::test {
namespace {

// Adds a master species of element name with a total; masters are kept in
// name order, as the tidy leaves them.
master_record* add_master(Kestrim& engine, const char* name, double total, bool primary) {
  std::unique_ptr<master_record> master(engine.new_master());
  master->element = engine.find_or_add_element(name);
  engine.values_of(*master).total = total;
  master->is_primary = primary ? 1 : 0;
  engine.values_of(*master).model_state = 1;
  master_record* result = master.get();
  engine.tables.master_table.push_back(std::move(master));
  return result;
}

// The Water in 2 kg of water with masters Ca (0.004 mol) and Fe with its
// valence states Fe(2) (1e-4 mol) and Fe(3) (2e-4 mol).
struct Totals : Water {
  Totals() {
    engine.results.mass_water_aq = 2.0;
    engine.results.total_hydrogen = 222.0;
    engine.results.total_oxygen = 111.0;
    engine.results.charge_balance = 1e-5;
    engine.tables.water_gfw = 0.018015;
    engine.values_of(water).moles = 111.0;
    master_record* ca = add_master(engine, "Ca", 0.004, true);
    ca->species = calcium;
    engine.find_or_add_element("Ca")->primary_master = ca;
    master_record* fe = add_master(engine, "Fe", 0.0, true);
    species_record* iron = engine.find_or_add_species("Fe+2", 2.0, 1);
    fe->species = iron;
    engine.find_or_add_element("Fe")->primary_master = fe;
    master_record* fe2 = add_master(engine, "Fe(2)", 1e-4, false);
    add_master(engine, "Fe(3)", 2e-4, false);
    engine.find_or_add_element("Fe(2)")->primary_master = fe;
    engine.find_or_add_element("Fe(3)")->primary_master = fe;
    iron->secondary_master = fe2;
  }
};

TEST(BasicSolutionFunctions, TotalsAndMolalities) {
  struct Case {
    const char* expression;
    double expected;
  };
  const Case cases[] = {
      {"MOL(\"Ca+2\")", std::pow(10.0, -2.9) / 2.0},
      {"MOL(\"e-\") + MOL(\"Mg+2\")", 2e-99},
      {"LM(\"H2O\")", std::log10(111.0 / 2.0)},
      {"TOT(\"Ca\")", 0.002},
      {"TOTMOL(\"Ca\")", 0.004},
      {"TOT(\"Fe\")", 1.5e-4},  // the sum of the valence states
      {"TOT(\"Fe(+2)\")", 5e-5},
      {"TOTMOLES(\"Fe(3)\")", 2e-4},
      {"TOT(\"H\") + TOT(\"O\")", 111.0 + 55.5},
      {"TOT(\"water\")", 2.0},                     // kg
      {"TOTMOLE(\"Water\")", 2.0 / 0.018015},      // mol
      {"TOT(\"charge\") + 1000 * TOTMOL(\"charge\")", 5e-6 + 1e-2},
      {"TOT(\"Mg\") + TOTMOL(\"Mg\")", 0.0},
  };
  for (const Case& c : cases) {
    Totals t;
    EXPECT_NEAR(t.value(c.expression), c.expected, 1e-12 * std::fabs(c.expected)) << c.expression;
  }
}

TEST(BasicSolutionFunctions, PropertiesOfTheSolution) {
  Water w;
  w.engine.results.total_alkalinity = 0.004;
  w.engine.results.mass_water_aq = 2.0;
  w.engine.results.charge_balance = -1e-4;
  w.engine.results.total_ion_equivalents = 0.02;
  EXPECT_DOUBLE_EQ(w.value("ALK"), 0.002);
  EXPECT_DOUBLE_EQ(w.value("CHARGE_BALANCE"), -1e-4);
  EXPECT_DOUBLE_EQ(w.value("PERCENT_ERROR"), -0.5);

  // Pure water at 25 C has the density of water.
  Water pure;
  pure.engine.model.model_species.clear();
  pure.engine.calc_water_density(25.0, 1.0);
  EXPECT_NEAR(pure.value("RHO"), 0.99705, 1e-5);

  // One pe unit is 59.16 mV at 25 C.
  Water redox;
  species_record* electron = redox.add_species("e-", -1.0, 0.0, 0.0, SK_ELECTRON);
  redox.engine.tables.electron_species = electron;
  redox.engine.values_of(electron).log_activity = -4.0;
  EXPECT_NEAR(redox.value("-LA(\"e-\") * LOG(10) * 8.3147 * TK / 96493.5"),
              4 * 0.059156030913074455, 1e-12);
}

TEST(BasicSolutionFunctions, ConductanceAndDiffusionOfPotassiumChloride) {
  BasicRun r;
  Kestrim& e = r.engine;
  e.water.dh_a = 0.5114;
  e.water.dh_b = 0.3288;
  e.model.ionic_strength = 0.01;
  auto solute = [&e](const char* name, double charge, double dw) {
    species_record* species = e.find_or_add_species(name, charge, 1);
    species->kind = SK_AQUEOUS;
    e.values_of(species).in_model = 1;
    e.values_of(species).moles = 0.01;
    species->dw_terms[0] = dw;
    e.model.model_species.push_back(species);
    return species;
  };
  solute("K+", 1.0, 1.957e-9);
  species_record* chloride = solute("Cl-", -1.0, 2.032e-9);
  r.compile("10 SAVE SC");
  ASSERT_EQ(r.execute("run"), 0) << r.output();
  EXPECT_NEAR(r.saved(), 1395.3990235198128, 1e-6);
  EXPECT_NEAR(r.saved(), 1408.8, 0.02 * 1408.8);  // measured
  r.compile("10 SAVE T_SC(\"K+\")");
  ASSERT_EQ(r.execute("run"), 0) << r.output();
  EXPECT_NEAR(r.saved(), 0.49059914765605417, 1e-12);

  // At 25 C in water of the reference viscosity, DIFF_C is Dw itself.
  r.compile("10 SAVE DIFF_C(\"Cl-\") + 1000 * DIFF_C(\"Na+\")");
  ASSERT_EQ(r.execute("run"), 0) << r.output();
  EXPECT_NEAR(r.saved(), 2.032e-9, 1e-21);
  r.compile("10 SAVE SETDIFF_C(\"Cl-\", 1e-9)");
  ASSERT_EQ(r.execute("run"), 0) << r.output();
  EXPECT_NEAR(r.saved(), 1e-9, 1e-21);
  EXPECT_EQ(chloride->dw_terms[0], 1e-9);
  r.compile("10 SAVE T_SC(\"Na+\")");
  ASSERT_EQ(r.execute("run"), 0) << r.output();
  EXPECT_EQ(r.saved(), -999.99);
}

// Equilibrium phases and a gas phase in use.
struct Reactants : Water {
  Reactants() {
    cxxPPassemblageComp& component = assemblage.pp_assemblage_comps["Calcite"];
    component.name = "Calcite";
    component.moles = 0.1;
    component.delta = 0.01;
    component.initial_moles = 0.05;
    cxxPPassemblageComp& gypsum = assemblage.pp_assemblage_comps["Gypsum"];
    gypsum.name = "Gypsum";
    gypsum.moles = 0.7;
    gypsum.initial_moles = 0.2;
    engine.use.pp_assemblage.in_use = true;
    engine.use.pp_assemblage.entity = &assemblage;
    auto unknown = std::make_unique<unknown_record>();
    unknown->kind = UT_PURE_PHASE;
    unknown->label = engine.string_intern("Calcite");
    unknown->target_phase = calcite;
    unknown->pp_component = &component;
    unknown->total = 0.3;
    pure_phase = unknown.get();
    engine.model.unknown_list.push_back(std::move(unknown));
    engine.model.unknown_count = 1;

    co2 = engine.find_or_add_phase("CO2(g)");
    engine.values_of(co2).moles = 0.02;
    cxxGasComp gas_component;
    gas_component.phase_name = "CO2(g)";
    gas_phase.gas_comps.push_back(gas_component);
    gas_phase.total_p = 0.5;
    engine.use.gas_phase.in_use = true;
    engine.use.gas_phase.entity = &gas_phase;
  }
  cxxPPassemblage assemblage;
  cxxGasPhase gas_phase;
  unknown_record* pure_phase;
  phase_record* co2;
};

TEST(BasicSolutionFunctions, EquilibriumPhasesAndGases) {
  Reactants r;
  EXPECT_DOUBLE_EQ(r.value("EQUI(\"calcite\")"), 0.3);
  EXPECT_DOUBLE_EQ(r.value("EQUI_DELTA(\"Calcite\")"), 0.3 - 0.1 - 0.01);
  EXPECT_DOUBLE_EQ(r.value("EQUI(\"Gypsum\") + EQUI_DELTA(\"Gypsum\")"), 0.7);
  EXPECT_DOUBLE_EQ(r.value("EQUI(\"Quartz\")"), 0.0);
  r.engine.run.run_state = RS_TRANSPORT;
  EXPECT_DOUBLE_EQ(r.value("EQUI_DELTA(\"Calcite\")"), 0.3 - 0.05);
  EXPECT_DOUBLE_EQ(r.value("EQUI_DELTA(\"Gypsum\")"), 0.7 - 0.2);
  // An unknown that went negative reads 0 and stays there.
  r.pure_phase->total = -1e-10;
  EXPECT_EQ(r.value("EQUI(\"Calcite\")"), 0.0);
  EXPECT_EQ(r.pure_phase->total, 0.0);

  // A fixed-volume gas phase reports its pressure.
  r.gas_phase.type = cxxGasPhase::fixed_volume;
  EXPECT_DOUBLE_EQ(r.value("GAS(\"co2(g)\") + GAS_P"), 0.02 + 0.5);
  // A fixed-pressure one only while it holds gas; its volume is that of an
  // ideal gas at 25 C and 1 atm.
  r.gas_phase.type = cxxGasPhase::fixed_pressure;
  r.gas_phase.total_p = 1.0;
  EXPECT_EQ(r.value("GAS_P + GAS_VM"), 0.0);
  unknown_record gas;
  gas.total = 0.03;
  r.engine.model.key_gas = &gas;
  EXPECT_DOUBLE_EQ(r.value("GAS_P"), 1.0);
  EXPECT_NEAR(r.value("GAS_VM"), 24.466099555, 1e-9);
  r.engine.use.gas_phase.clear();
  EXPECT_EQ(r.value("GAS(\"CO2(g)\") + GAS_P + GAS_VM"), 0.0);
}

// Definitions of calculated values.
struct Values : Water {
  void define(const char* name, const char* program) {
    engine.store_calculate_value(name, 1)->program_text = program;
  }
};

TEST(BasicSolutionFunctions, CalculatedValues) {
  Values v;
  v.define("half", "10 SAVE 21");
  v.define("Answer", "10 SAVE 2 * CALC_VALUE(\"half\")");
  EXPECT_EQ(v.value("CALC_VALUE(\"answer\")"), 42.0);
  // The program that asks keeps its own SAVE value.
  ASSERT_EQ(v.run("10 SAVE 5\n20 x = CALC_VALUE(\"Answer\")\n30 PRINT x"), 0) << v.output();
  EXPECT_EQ(v.saved(), 5.0);
  EXPECT_EQ(v.output(), "          42 \n");
  // A value is worked out once per result: until the next result it keeps
  // its value. A changed program is compiled again for the next result.
  v.define("half", "10 SAVE 1");
  EXPECT_EQ(v.value("CALC_VALUE(\"answer\")"), 42.0);
  v.engine.calc_isotope_ratios_and_alphas();
  EXPECT_EQ(v.value("CALC_VALUE(\"answer\")"), 2.0);

  Values missing;
  EXPECT_EQ(missing.value("CALC_VALUE(\"nothing\")"), -9999.999);
  EXPECT_NE(missing.output().find("WARNING: CALC_VALUE Basic function, nothing not found."),
            std::string::npos);

  Values unsaved;
  unsaved.define("quiet", "10 x = 1");
  EXPECT_THROW(unsaved.run("10 SAVE CALC_VALUE(\"quiet\")"), KestrimStop);
  EXPECT_NE(unsaved.output().find("ERROR: Calculated value not SAVEed for quiet."),
            std::string::npos);
  Values broken;
  broken.define("bad", "10 SAVE 1 +");
  EXPECT_THROW(broken.run("10 SAVE CALC_VALUE(\"bad\")"), KestrimStop);
  EXPECT_NE(broken.output().find("ERROR: CALCULATE_VALUES bad: its program failed in line 10: "),
            std::string::npos);
}

TEST(BasicSolutionFunctions, CalculatedValueThatCallsItselfIsAnError) {
  Values v;
  v.define("self", "10 SAVE 1 + CALC_VALUE(\"self\")");
  v.define("ping", "10 SAVE CALC_VALUE(\"pong\")");
  v.define("pong", "10 SAVE CALC_VALUE(\"ping\")");
  v.define("fine", "10 SAVE 3");
  for (const char* name : {"self", "ping"}) {
    v.hub.output.str("");
    EXPECT_THROW(v.run(std::string("10 SAVE CALC_VALUE(\"") + name + "\")"), KestrimStop);
    EXPECT_NE(v.output().find("ERROR: circular CALC_VALUE"), std::string::npos) << v.output();
    // Nothing is left marked as being evaluated.
    EXPECT_TRUE(v.engine.basic.values_in_progress.empty());
  }
  EXPECT_EQ(v.value("CALC_VALUE(\"fine\")"), 3.0);
}

// Calculated values nest inside each other up to a limit, and the nesting
// of their expressions counts with that of the program that asks: what the
// programs evaluate at once fits the stack of a worker thread.
TEST(BasicSolutionFunctions, CalculatedValuesNestWithinTheLimits) {
  const int limit = static_cast<int>(Kestrim::max_calculated_value_depth);
  run_on_worker_stack([&] {
    Values v;
    // v0 is 1; every further value one more than the one before.
    v.define("v0", "10 SAVE 1");
    for (int i = 1; i <= limit; ++i) {
      const std::string name = "v" + std::to_string(i);
      const std::string program = "10 SAVE 1 + CALC_VALUE(\"v" + std::to_string(i - 1) + "\")";
      v.engine.store_calculate_value(name.c_str(), 1)->program_text = program;
    }
    const std::string top = "v" + std::to_string(limit - 1);
    EXPECT_EQ(v.value("CALC_VALUE(\"" + top + "\")"), limit);  // v0 to it: the limit
    v.engine.calc_isotope_ratios_and_alphas();  // the values are due again
    const std::string deeper = "v" + std::to_string(limit);
    EXPECT_THROW(v.run("10 SAVE CALC_VALUE(\"" + deeper + "\")"), KestrimStop);
    EXPECT_TRUE(has(v.output(), "ERROR: CALC_VALUE v0 nested inside more than " +
                                    std::to_string(limit) + " calculated values."))
        << v.output();
    EXPECT_TRUE(v.engine.basic.values_in_progress.empty());
    EXPECT_EQ(v.engine.basic.expression_depth, 0);

    // 200 parentheses in a value asked for inside 100 of the caller.
    const std::string inner = std::string(200, '(') + "1" + std::string(200, ')');
    v.define("deep", ("10 SAVE " + inner).c_str());
    v.hub.output.str("");
    EXPECT_EQ(v.value(inner), 1.0);
    EXPECT_THROW(v.run("10 SAVE " + std::string(100, '(') + "CALC_VALUE(\"deep\")" +
                       std::string(100, ')')),
                 KestrimStop);
    EXPECT_TRUE(has(v.output(), "ERROR: CALCULATE_VALUES deep: its program failed in line 10: "
                                    "Expression nested deeper than 256 levels")) << v.output();
    EXPECT_EQ(v.engine.basic.expression_depth, 0);
  });
}

TEST(BasicSolutionFunctions, IsotopeRatios) {
  Water w;
  auto carbon13 = std::make_unique<isotope_definition>();
  carbon13->isotope_name = w.engine.string_intern("13C");
  carbon13->ratio_units = w.engine.string_intern("permil");
  w.engine.isotopes.master_isotopes.push_back(std::move(carbon13));
  auto ratio = std::make_unique<isotope_ratio>();
  ratio->ratio_name = w.engine.string_intern("R(13C)");
  ratio->ratio_isotope = w.engine.string_intern("13C");
  const isotope_ratio* stored = ratio.get();
  w.engine.isotopes.isotope_ratios.push_back(std::move(ratio));
  w.engine.values_of(*stored) = {0.0111, -25.0};

  ASSERT_EQ(w.run("10 PRINT ISO(\"R(13C)\"), ISO(\"[13C]\"), ISO(\"x\"), ISO_UNIT(\" R(13C) \"),"
                  " ISO_UNIT(\"x\")"),
            0)
      << w.output();
  EXPECT_EQ(w.output(), "         -25          -25        -1000 permil unknown \n");
  // A ratio not calculated for this result is not found.
  w.engine.values_of(*stored).value = -9999.999;
  EXPECT_EQ(w.value("ISO(\"R(13C)\")"), -1000.0);
}

TEST(BasicSolutionFunctions, TransportCells) {
  Water w;
  TransportSettings& transport = w.engine.transport;
  transport.cells = 3;
  transport.time_step = 10.0;
  transport.transport_cells.resize(5);
  for (int i = 0; i < 5; ++i) {
    transport.transport_cells[i].porosity = 0.1 * i;
    transport.transport_cells[i].centre_distance = 0.5 + i;
  }
  EXPECT_DOUBLE_EQ(w.value("GET_POR(2) + GET_POR(3)"), 0.5);
  // The boundary cells have no porosity of their own.
  EXPECT_EQ(w.value("GET_POR(0) + GET_POR(4) + GET_POR(5)"), 0.0);
  ASSERT_EQ(w.run("10 CHANGE_POR(0.25, 2): CHANGE_POR(0.9, 4): CHANGE_POR(0.9, 0)"), 0)
      << w.output();
  EXPECT_EQ(transport.transport_cells[2].porosity, 0.25);
  EXPECT_DOUBLE_EQ(transport.transport_cells[4].porosity, 0.4);
  EXPECT_EQ(transport.transport_cells[0].porosity, 0.0);

  // Outside transport and advection the step and times are 0.
  EXPECT_EQ(w.value("STEP_NO + SIM_TIME + TOTAL_TIME + DIST + RXN"), 0.0);
  w.engine.run.run_state = RS_TRANSPORT;
  w.engine.run.transport_step = 4;
  w.engine.run.current_cell = 2;
  w.engine.run.initial_total_time = 1000.0;
  w.engine.step.reaction_amount = 0.5;
  EXPECT_EQ(w.value("STEP_NO"), 4.0);
  EXPECT_EQ(w.value("SIM_TIME"), 40.0);
  EXPECT_EQ(w.value("TOTAL_TIME"), 1040.0);
  EXPECT_EQ(w.value("DIST"), 2.5);
  EXPECT_EQ(w.value("RXN"), 0.5);
  w.engine.run.run_state = RS_ADVECTION;
  w.engine.run.advection_step = 3;
  EXPECT_EQ(w.value("STEP_NO + SIM_TIME + DIST"), 3.0 + 3.0 + 2.0);  // no time step given
  w.engine.advection.time_step = 5.0;
  EXPECT_EQ(w.value("SIM_TIME"), 15.0);
  EXPECT_EQ(w.value("TOTAL_TIME"), 1015.0);
  // With kinetics: the simulation's start time (which holds the initial
  // time already) and the kinetic time of the interval, in both.
  w.engine.use.kinetics.in_use = true;
  w.engine.run.simulation_time = 7.0;
  w.engine.kinetic_state.interval_end_time = 3.0;
  EXPECT_EQ(w.value("SIM_TIME"), 10.0);
  EXPECT_EQ(w.value("TOTAL_TIME"), 10.0);
  w.engine.run.run_state = RS_INVERSE;
  EXPECT_EQ(w.value("RXN"), 0.0);
}

}  // namespace
}  // namespace kestrim::test
