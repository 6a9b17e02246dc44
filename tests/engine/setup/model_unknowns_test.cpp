// The unknowns of a model: their order, kinds, totals and roles, as the
// debug table of the totals shows them and as the list holds them.

#include <gtest/gtest.h>

#include <string>

#include "engine/classes/SS.h"
#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

using test::contains;

// An unknown as the debug table of the totals shows it.
struct Row {
  const char* label;
  int kind;
  double total;
};

// The unknowns in use against the rows expected, in order.
template <std::size_t N>
void expect_rows(const test::ModelEngine& m, const Row (&expected)[N]) {
  const auto list = m.unknowns();
  ASSERT_EQ(list.size(), N) << m.hub.output();
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_STREQ(list[i]->label, expected[i].label) << i;
    EXPECT_EQ(list[i]->kind, expected[i].kind) << expected[i].label;
    EXPECT_NEAR(list[i]->total, expected[i].total, 1e-9 * std::fabs(expected[i].total) + 1e-12)
        << expected[i].label;
  }
}

// Sodium chloride water whose chloride is adjusted to charge balance.
constexpr const char* salt_water = R"(
KNOBS
    -debug_mass_balance true
SOLUTION 1
    Na  1
    Cl  1 charge
END
)";

TEST(ModelUnknowns, InitialSolutionBalancesChargeOnChloride) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.read(salt_water);
  m.use_solution(e.entities.solutions.at(1));
  ASSERT_EQ(m.prepare(RS_INITIAL_SOLUTION), 1) << m.hub.output();
  // Totals in name order, then ionic strength and the activity of water;
  // 1 mmol/kgw in 1 kg of water is 1e-3 mol.
  EXPECT_TRUE(contains(m.hub.output(),
                       "\nTotals for the equation solver.\n"
                       "\n\tRow\tName           Type       Total moles\n"
                       "\t  0\tCl               12       1.000000e-03\n"
                       "\t  1\tNa               10       1.000000e-03\n"
                       "\t  2\tMu               14       0.000000e+00\n"
                       "\t  3\tA(H2O)           15       0.000000e+00\n\n\n"))
      << m.hub.output();
  EXPECT_EQ(e.model.key_charge, m.unknown_named("Cl"));
  EXPECT_EQ(e.model.key_ph, nullptr);
  EXPECT_EQ(e.model.key_hydrogen, nullptr);
  EXPECT_EQ(e.model.key_oxygen, nullptr);
  // The masters of the balances point at their unknowns; water's master at
  // the activity of water.
  EXPECT_EQ(e.values_of(e.find_master_sorted("Na")).unknown, m.unknown_named("Na"));
  EXPECT_EQ(e.values_of(e.find_master_sorted("O")).unknown, m.unknown_named("A(H2O)"));
  for (std::size_t i = 0; i < m.unknowns().size(); ++i) EXPECT_EQ(m.unknowns()[i]->row, (long long)i);
}

TEST(ModelUnknowns, ReactionStepAddsPhHydrogenAndOxygen) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.read("KNOBS\n -debug_mass_balance true\n");
  const cxxSolution& water = m.reaction_water({{"Cl", 1e-3}, {"Na", 1e-3}});
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  const Row expected[] = {
      {"Cl", UT_MASS_BALANCE, 1e-3},
      {"Na", UT_MASS_BALANCE, 1e-3},
      {"Mu", UT_IONIC_STRENGTH, 0.0},
      {"A(H2O)", UT_WATER_ACTIVITY, 0.0},
      {"pH", UT_CHARGE_BALANCE, water.cb},
      {"Hydrogen", UT_HYDROGEN, 1e-7},  // total H - 2 x total O
      {"Oxygen", UT_OXYGEN, 1.0 / test::water_kg_per_mole},
  };
  expect_rows(m, expected);
  const auto list = m.unknowns();
  EXPECT_TRUE(contains(m.hub.output(), "\t  4\tpH               12"));
  // pH carries the charge balance, hydrogen the pe.
  EXPECT_EQ(e.model.key_ph, list[4]);
  EXPECT_EQ(e.model.key_charge, list[4]);
  EXPECT_EQ(e.model.key_hydrogen, list[5]);
  EXPECT_EQ(e.model.key_pe, list[5]);
  EXPECT_EQ(e.model.key_oxygen, list[6]);
  EXPECT_EQ(e.values_of(e.find_master_sorted("H")).unknown, list[4]);
  EXPECT_EQ(e.values_of(e.find_master_sorted("E")).unknown, list[5]);
  // Oxygen's master stays with the activity of water.
  EXPECT_EQ(e.values_of(e.find_master_sorted("O")).unknown, list[3]);
}

TEST(ModelUnknowns, AlkalinityAloneCarriesCarbon) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.read("SOLUTION 1\n  Alkalinity 2\n  Ca 1\nEND\n");
  m.use_solution(e.entities.solutions.at(1));
  ASSERT_EQ(m.prepare(RS_INITIAL_SOLUTION), 1) << m.hub.output();
  const unknown_record* alkalinity = m.unknown_named("Alkalinity");
  ASSERT_NE(alkalinity, nullptr);
  EXPECT_EQ(alkalinity->kind, UT_ALKALINITY);
  EXPECT_EQ(e.model.key_alkalinity, alkalinity);
  // C(4) is part of the model through alkalinity: carbonate species enter.
  master_record* carbonate = e.master_to_define("C(4)");
  EXPECT_EQ(e.values_of(carbonate).model_state, 1);
  EXPECT_EQ(e.values_of(carbonate).unknown, alkalinity);
  EXPECT_TRUE(m.in_model_species("HCO3-"));
  EXPECT_TRUE(m.in_model_species("CaHCO3+"));
}

TEST(ModelUnknowns, AlkalinityWithCarbonAdjustsPh) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.read("SOLUTION 1\n  Alkalinity 2\n  C(4) 2.5\nEND\n");
  m.use_solution(e.entities.solutions.at(1));
  ASSERT_EQ(m.prepare(RS_INITIAL_SOLUTION), 1) << m.hub.output();
  EXPECT_TRUE(contains(m.hub.output(), "\npH will be adjusted to obtain desired alkalinity.\n\n"));
  const auto list = m.unknowns();
  ASSERT_GE(list.size(), 2u);
  // The alkalinity unknown, first in name order, adjusts H(1).
  EXPECT_STREQ(list[0]->label, "H(1)");
  EXPECT_EQ(list[0]->kind, UT_ALKALINITY);
  EXPECT_EQ(list[0]->masters[0], e.find_master_sorted("H(1)"));
  EXPECT_EQ(e.model.key_ph, list[0]);
  EXPECT_EQ(e.model.key_alkalinity, list[0]);
  EXPECT_STREQ(list[1]->label, "C(4)");
  EXPECT_EQ(e.model.key_carbon, list[1]);
  EXPECT_NEAR(list[1]->total, 2.5e-3, 1e-15);
}

TEST(ModelUnknowns, ContradictoryConstraintsStopThePreparation) {
  test::ModelEngine m;
  struct Case {
    const char* lines;
    const char* message;
  };
  const Case cases[] = {
      {"  pH 7 charge\n  Alkalinity 2\n",
       "pH adustment cannot attain charge balance when alkalinity is fixed."},
      {"  Alkalinity 2 charge\n  Ca 1\n",
       "Alkalinity cannot be used with charge balance or solution phase boundary constraints."},
      {"  Na 1 charge\n  Cl 1 charge\n", "Charge balance specified for more than one species."},
      {"  Na 1 Gypsum 0\n",
       "Expected a mineral name, Gypsum: no phase of that name sets Na of SOLUTION 1."},
  };
  for (const Case& c : cases) {
    test::ModelEngine fresh;
    fresh.read(std::string("SOLUTION 1\n") + c.lines + "END\n");
    fresh.use_solution(fresh.e.entities.solutions.at(1));
    EXPECT_THROW(fresh.prepare(RS_INITIAL_SOLUTION), KestrimStop) << c.lines;
    EXPECT_TRUE(contains(fresh.hub.output(), c.message)) << fresh.hub.output();
    EXPECT_TRUE(contains(fresh.hub.output(), "Program terminating due to input errors."));
  }
}

TEST(ModelUnknowns, ReactantsFollowTheSolutionInTheirOrder) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.reaction_water({{"C", 2e-3}, {"Ca", 1e-3}, {"Cl", 2e-3}, {"Na", 2e-3}});
  cxxExchange& exchange = e.entities.exchangers[1];
  // Two exchangers on the same master: one unknown with the summed sites.
  for (double moles : {0.5, 0.25}) {
    cxxExchComp comp;
    comp.formula = "X";
    comp.totals["X"] = moles;
    comp.totals["Na"] = moles;
    exchange.exchange_comps.push_back(comp);
  }
  e.use.exchange.entity = &exchange;
  cxxPPassemblage& phases = e.entities.pp_assemblages[1];
  phases.pp_assemblage_comps["Calcite"].name = "Calcite";
  phases.pp_assemblage_comps["Calcite"].si = 0.5;
  phases.pp_assemblage_comps["Calcite"].moles = 2.0;
  phases.pp_assemblage_comps["Halite"].name = "Halite";
  phases.pp_assemblage_comps["Halite"].dissolve_only = true;
  e.use.pp_assemblage.entity = &phases;
  cxxGasPhase& gas = e.entities.gas_phases[1];
  gas.gas_comps.resize(1);
  gas.gas_comps[0].phase_name = "CO2(g)";
  e.use.gas_phase.entity = &gas;
  cxxSSassemblage& solids = e.entities.ss_assemblages[1];
  cxxSS& solid_solution = solids.ss_map["CalciteHalite"];
  solid_solution.name = "CalciteHalite";
  solid_solution.ss_comps.resize(2);
  solid_solution.ss_comps[0].name = "Calcite";
  solid_solution.ss_comps[0].moles = 0.0;
  solid_solution.ss_comps[0].log10_lambda = 0.25;
  solid_solution.ss_comps[1].name = "Halite";
  solid_solution.ss_comps[1].moles = 0.1;
  e.use.ss_assemblage.entity = &solids;

  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  const Row expected[] = {
      {"C", UT_MASS_BALANCE, 2e-3},  {"Ca", UT_MASS_BALANCE, 1e-3},
      {"Cl", UT_MASS_BALANCE, 2e-3}, {"Na", UT_MASS_BALANCE, 2e-3},
      {"Mu", UT_IONIC_STRENGTH, 0},  {"A(H2O)", UT_WATER_ACTIVITY, 0},
      {"pH", UT_CHARGE_BALANCE, 2e-9}, {"Hydrogen", UT_HYDROGEN, 1e-7},
      {"Oxygen", UT_OXYGEN, 1.0 / test::water_kg_per_mole},
      {"X", UT_EXCHANGER, 0.75},
      {"Calcite", UT_PURE_PHASE, 2.0}, {"Halite", UT_PURE_PHASE, 10.0},
      // A gas phase without moles starts from the minimum total.
      {"gas moles", UT_GAS_TOTAL, 1e-25},
      // An end member without moles starts from a hundredth of it.
      {"Calcite", UT_END_MEMBER, 1e-27}, {"Halite", UT_END_MEMBER, 0.1},
  };
  expect_rows(m, expected);
  const auto list = m.unknowns();
  EXPECT_EQ(e.model.key_pure_phase, list[10]);
  EXPECT_DOUBLE_EQ(list[10]->si_target, 0.5);
  EXPECT_EQ(list[11]->dissolve_only, 1);
  EXPECT_EQ(e.model.key_gas, list[12]);
  EXPECT_DOUBLE_EQ(list[12]->log_total, std::log(1e-25));
  EXPECT_EQ(e.model.key_solid_solution, list[13]);
  EXPECT_DOUBLE_EQ(solid_solution.ss_comps[0].moles, 1e-27);
  EXPECT_DOUBLE_EQ(solid_solution.ss_comps[0].initial_moles, 1e-27);
  EXPECT_EQ(list[14]->end_member_index, 1);
  EXPECT_DOUBLE_EQ(e.values_of(list[13]->target_phase).log10_lambda, 0.25);
  EXPECT_EQ(e.model.jacobian_array.size(),
            static_cast<std::size_t>(e.model.unknown_capacity * (e.model.unknown_capacity + 1)));
}

TEST(ModelUnknowns, MoreUnknownsThanEstimatedGrowTheList) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  // The estimate counts the input lines of a solution that still carries
  // its input: a solution whose totals outnumber its lines needs more.
  cxxSolution& water =
      m.reaction_water({{"C", 1e-3}, {"Ca", 1e-3}, {"Cl", 1e-3}, {"Fe", 1e-6}, {"Na", 1e-3}});
  e.reset_initial_data(water);
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  EXPECT_EQ(e.model.unknown_count, 10);
  EXPECT_GE(e.model.unknown_capacity, e.model.unknown_count);
  for (long long i = 0; i < e.model.unknown_capacity; ++i)
    EXPECT_EQ(e.model.unknown_list[static_cast<std::size_t>(i)]->row, i);
  const auto capacity = static_cast<std::size_t>(e.model.unknown_capacity);
  EXPECT_EQ(e.model.jacobian_array.size(), capacity * (capacity + 1));
  EXPECT_EQ(e.model.step_array.size(), capacity);
}

TEST(ModelUnknowns, GasPhasesOfFixedPressureAndFixedVolumeHaveTheirGasUnknowns) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  // A fixed-pressure gas phase always has the single gas unknown.
  m.reaction_water({{"C", 1e-3}});
  cxxGasPhase& gas = e.entities.gas_phases[1];
  gas.gas_comps.resize(1);
  gas.gas_comps[0].phase_name = "CO2(g)";
  gas.gas_comps[0].moles = 0.5;
  gas.pr_in = true;
  e.knobs.numerical_fixed_volume = 1;
  e.use.gas_phase.entity = &gas;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  ASSERT_NE(e.model.key_gas, nullptr);
  EXPECT_DOUBLE_EQ(e.model.key_gas->total, 0.5);
  // A fixed-volume Peng-Robinson phase has one gas unknown per component,
  // the first the key gas unknown; a component without moles starts at the
  // smallest total.
  test::ModelEngine split;
  split.reaction_water({{"C", 1e-3}});
  cxxGasPhase& fixed = split.e.entities.gas_phases[1];
  fixed.type = cxxGasPhase::fixed_volume;
  fixed.pr_in = true;
  fixed.gas_comps.resize(2);
  fixed.gas_comps[0].phase_name = "CO2(g)";
  fixed.gas_comps[0].moles = 0.5;
  fixed.gas_comps[1].phase_name = "CO2(g)";
  split.e.knobs.numerical_fixed_volume = 1;
  split.e.use.gas_phase.entity = &fixed;
  ASSERT_EQ(split.prepare(RS_REACTION), 1) << split.hub.output();
  std::vector<const unknown_record*> gases;
  for (const unknown_record* unknown : split.unknowns())
    if (unknown->kind == UT_GAS_TOTAL) gases.push_back(unknown);
  ASSERT_EQ(gases.size(), 2u);
  EXPECT_EQ(split.e.model.key_gas, gases[0]);
  EXPECT_DOUBLE_EQ(gases[0]->total, 0.5);
  EXPECT_DOUBLE_EQ(gases[1]->total, split.e.knobs.minimum_total);
  EXPECT_DOUBLE_EQ(fixed.total_moles, 0.5 + split.e.knobs.minimum_total);
}

TEST(ModelUnknowns, NoSolutionNoModel) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  e.use.solution.entity = nullptr;
  EXPECT_EQ(m.prepare(RS_REACTION), 0);
  EXPECT_TRUE(contains(m.hub.output(), "Solution needed for calculation not found, stopping."));
  EXPECT_EQ(e.model.unknown_count, 0);
}

TEST(ModelUnknowns, PitzerModelsGetOneLogGammaUnknownPerAqueousSpecies) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.read("KNOBS\n -debug_mass_balance true\n");
  m.reaction_water({{"Cl", 1e-3}, {"Na", 1e-3}});
  e.aqueous.activity_model = ActivityModel::pitzer;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  long long gammas = 0;
  for (const unknown_record* unknown : m.unknowns()) {
    if (unknown->kind != UT_LOG_GAMMA) continue;
    ++gammas;
    EXPECT_STREQ(unknown->label, unknown->gamma_species->name);
  }
  // One per model species: H2O, H+, OH-, Na+, Cl-, H2, O2.
  EXPECT_EQ(gammas, static_cast<long long>(e.model.model_species.size()));
  EXPECT_EQ(gammas, 7);
  EXPECT_EQ(e.model.gamma_unknown_count, gammas);
  EXPECT_FALSE(contains(m.hub.output(), "\tH2O              26"));
  EXPECT_TRUE(e.model.jacobian_pairs.empty() && e.model.jacobian_triples.empty());
  const auto capacity = static_cast<std::size_t>(e.model.unknown_capacity);
  EXPECT_EQ(e.model.jacobian_array.size(), capacity * (capacity + 1));
  // A rebuild replaces them rather than adding more.
  const long long count = e.model.unknown_count;
  e.read.input_error_count = 0;
  m.hub.hub.io.set_error_count(0);
  ASSERT_NO_THROW(e.rebuild_model()) << m.hub.output();
  EXPECT_EQ(e.model.unknown_count, count);
  EXPECT_EQ(e.model.gamma_unknown_count, gammas);
  // So does a new model of the same water.
  e.model.force_new_model = 1;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  EXPECT_EQ(e.model.unknown_count, count);
  EXPECT_EQ(e.model.gamma_unknown_count, gammas);
}

}  // namespace
}  // namespace kestrim
