// The equations of a model: which species and phases enter it, and the
// mass-balance, Jacobian and transfer terms recorded for them, against the
// composition of the species worked out by hand.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

using test::contains;
using Cell = std::pair<long long, long long>;  // Jacobian row and column

// Row and column of a Jacobian element.
Cell cell_of(const Kestrim& e, const double* element) {
  const long long index = element - e.model.jacobian_array.data();
  return {index / (e.model.unknown_count + 1), index % (e.model.unknown_count + 1)};
}

// The Jacobian terms whose source is the value, summed per element.
std::map<Cell, double> jacobian_terms_of(const Kestrim& e, const double* source) {
  std::map<Cell, double> terms;
  for (const summation_pair& pair : e.model.jacobian_pairs)
    if (pair.source == source) terms[cell_of(e, pair.target)] += 1.0;
  for (const summation_triple& triple : e.model.jacobian_triples)
    if (triple.source == source) terms[cell_of(e, triple.target)] += triple.coef;
  return terms;
}

// The mass-balance terms whose source is the value: target -> coefficient.
std::map<const double*, double> balance_terms_of(const Kestrim& e, const double* source) {
  std::map<const double*, double> terms;
  for (const summation_pair& pair : e.model.balance_pairs)
    if (pair.source == source) terms[pair.target] += 1.0;
  for (const summation_triple& triple : e.model.balance_triples)
    if (triple.source == source) terms[triple.target] += triple.coef;
  return terms;
}

TEST(ModelEquations, CoefficientsOfOneAreSummedWithoutMultiplying) {
  Kestrim e;
  double source = 0.0;
  double target = 0.0;
  struct Case {
    double coef;
    bool pair;
  };
  const Case cases[] = {{1.0, true}, {1.0000000001, true}, {0.9999999999, true},
                        {1.01, false}, {-1.0, false}, {2.0, false}};
  for (const Case& c : cases) {
    e.model.balance_pairs.clear();
    e.model.balance_triples.clear();
    e.model.jacobian_pairs.clear();
    e.model.jacobian_triples.clear();
    e.add_mass_balance_term(&source, &target, c.coef);
    e.add_jacobian_term(&source, &target, c.coef);
    EXPECT_EQ(e.model.balance_pairs.size(), c.pair ? 1u : 0u) << c.coef;
    EXPECT_EQ(e.model.jacobian_pairs.size(), c.pair ? 1u : 0u) << c.coef;
    if (!c.pair) {
      ASSERT_EQ(e.model.balance_triples.size(), 1u);
      EXPECT_EQ(e.model.balance_triples[0].coef, c.coef);
      EXPECT_EQ(e.model.jacobian_triples[0].coef, c.coef);
    }
  }
  // Balance entries of a species drop coefficients of zero.
  unknown_record unknown;
  e.add_species_balance_entry(&unknown, &source, 1e-10, nullptr);
  e.add_species_balance_entry(&unknown, &source, -2e-9, nullptr);
  e.add_species_balance_entry(nullptr, &source, 1.0, nullptr);
  ASSERT_EQ(e.model.species_balance_entries.size(), 1u);
  EXPECT_EQ(e.model.species_balance_entries[0].coef, -2e-9);
}

// A reaction step's water with calcium, carbon, sodium and chloride.
struct CarbonateWater : test::ModelEngine {
  CarbonateWater() {
    reaction_water({{"C", 2e-3}, {"Ca", 1e-3}, {"Cl", 1e-3}, {"Na", 1e-3}});
  }
  long long row(const char* label) const { return unknown_named(label)->row; }
};

TEST(ModelEquations, SpeciesEnterWithTheirBalancesAndJacobian) {
  CarbonateWater m;
  Kestrim& e = m.e;
  m.read("KNOBS\n  -debug_prep true\n  -debug_mass_action true\n");
  m.use_solution(e.entities.solutions.at(1));  // a read clears the selection
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  for (const char* name : {"H2O", "H+", "OH-", "CO3-2", "HCO3-", "CO2", "CaHCO3+", "CaCO3"})
    EXPECT_TRUE(m.in_model_species(name)) << name;
  // No iron and no exchanger in this water.
  for (const char* name : {"Fe+2", "FeOH+2", "NaX"}) EXPECT_FALSE(m.in_model_species(name)) << name;
  EXPECT_NEAR(e.tables.water_gfw, 0.018015, 1e-15);

  // HCO3-: charge -1, one H and three O, one carbonate carbon.
  EXPECT_TRUE(contains(m.hub.output(), "\nHCO3-\n\tMass-action equation\n"));
  EXPECT_TRUE(contains(m.hub.output(),
                       "\n\tMass balance summations.\n"
                       "\t\tpH                          -1.000\n"
                       "\t\tA(H2O)                       1.000\n"
                       "\t\tMu                           1.000\n"
                       "\t\tHydrogen                    -5.000\n"
                       "\t\tOxygen                       3.000\n"
                       "\t\tC                            1.000\n"))
      << m.hub.output();
  species_record* bicarbonate = e.species_to_define("HCO3-");
  const std::map<const double*, double> balances =
      balance_terms_of(e, &e.values_of(bicarbonate).moles);
  EXPECT_EQ(balances.size(), 6u);
  EXPECT_EQ(balances.at(&m.unknown_named("Hydrogen")->residual_sum), -5.0);
  EXPECT_EQ(balances.at(&m.unknown_named("C")->residual_sum), 1.0);

  // Each balance row of HCO3- depends on water (oxygen) and on the basis
  // species of its reaction, CO3-2 (carbon) and H+ (pH), with the row's
  // coefficient; and on the ionic strength through its activity coefficient.
  const long long ph = m.row("pH"), water = m.row("A(H2O)"), mu = m.row("Mu"),
                  hydrogen = m.row("Hydrogen"), oxygen = m.row("Oxygen"), carbon = m.row("C");
  std::map<Cell, double> expected;
  const std::pair<long long, double> entries[] = {
      {ph, -1.0}, {water, 1.0}, {mu, 1.0}, {hydrogen, -5.0}, {oxygen, 3.0}, {carbon, 1.0}};
  for (const auto& [entry_row, coef] : entries)
    for (long long column : {oxygen, carbon, ph}) expected[{entry_row, column}] += coef;
  EXPECT_EQ(jacobian_terms_of(e, &e.values_of(bicarbonate).moles), expected);
  std::map<Cell, double> gamma_terms;
  for (const auto& [entry_row, coef] : entries) gamma_terms[{entry_row, mu}] = -coef;
  EXPECT_EQ(jacobian_terms_of(e, &e.values_of(bicarbonate).dgamma), gamma_terms);

  // The species list: CaHCO3+ under calcium and carbonate.
  int listed = 0;
  for (const species_list_entry& entry : e.work.species_list)
    if (entry.species == e.find_species("CaHCO3+")) {
      ++listed;
      EXPECT_TRUE(entry.master_species == e.find_species("Ca+2") ||
                  entry.master_species == e.find_species("CO3-2"));
      EXPECT_EQ(entry.coef, 1.0);
    }
  EXPECT_EQ(listed, 2);
}

TEST(ModelEquations, WaterWithActivityFormNineWeighsEighteenGrams) {
  CarbonateWater m;
  m.e.species_to_define("H2O")->activity_form = 9;
  ASSERT_EQ(m.prepare(RS_REACTION), 1);
  EXPECT_EQ(m.e.tables.water_gfw, 0.018);
}

TEST(ModelEquations, EquilibriumPhaseMovesItsElements) {
  CarbonateWater m;
  Kestrim& e = m.e;
  cxxPPassemblage& phases = e.entities.pp_assemblages[1];
  phases.pp_assemblage_comps["Calcite"].name = "Calcite";
  e.use.pp_assemblage.entity = &phases;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  const unknown_record& calcite = *m.unknown_named("Calcite");
  const phase_record& phase = *calcite.target_phase;
  EXPECT_EQ(e.values_of(phase).in_model, 1);

  // SI = log K ... : residual terms log K, target, and -1 x log activity of
  // Ca+2 and of CO3-2.
  std::map<const double*, double> residual;
  for (const summation_pair& pair : e.model.balance_pairs)
    if (pair.target == &calcite.residual_sum) residual[pair.source] += 1.0;
  for (const summation_triple& triple : e.model.balance_triples)
    if (triple.target == &calcite.residual_sum) residual[triple.source] += triple.coef;
  const std::map<const double*, double> expected_residual = {
      {&e.values_of(phase).log_k_now, 1.0},
      {&calcite.si_target, 1.0},
      {&e.values_of(e.find_species("Ca+2")).log_activity, -1.0},
      {&e.values_of(e.find_species("CO3-2")).log_activity, -1.0}};
  EXPECT_EQ(residual, expected_residual);

  // CaCO3 holds one Ca, one C and three O; hydrogen counts as H - 2 x O =
  // -6. Its row depends on Ca and C; each balance moves against its step.
  std::map<Cell, double> constants;
  for (const jacobian_constant& term : e.model.jacobian_constants)
    constants[cell_of(e, term.target)] += term.value;
  const long long row = calcite.row;
  const std::map<Cell, double> expected_constants = {
      {{row, m.row("Ca")}, 1.0},          {{row, m.row("C")}, 1.0},
      {{m.row("Hydrogen"), row}, 6.0},    {{m.row("Oxygen"), row}, -3.0},
      {{m.row("C"), row}, -1.0},          {{m.row("Ca"), row}, -1.0}};
  EXPECT_EQ(constants, expected_constants);
  std::map<std::string, double> transfers;
  for (const summation_triple& term : e.model.transfer_triples) {
    EXPECT_EQ(term.source, &e.model.step_array[static_cast<std::size_t>(row)]);
    for (const unknown_record* unknown : m.unknowns())
      if (term.target == &unknown->step_change) transfers[unknown->label] += term.coef;
  }
  const std::map<std::string, double> expected_transfers = {
      {"Hydrogen", -6.0}, {"Oxygen", 3.0}, {"C", 1.0}, {"Ca", 1.0}};
  EXPECT_EQ(transfers, expected_transfers);
}

TEST(ModelEquations, PhaseWhoseElementLeftTheWaterWarnsOutsideTransport) {
  for (int run_state : {RS_REACTION, RS_TRANSPORT}) {
    CarbonateWater m;
    Kestrim& e = m.e;
    cxxPPassemblage& phases = e.entities.pp_assemblages[1];
    phases.pp_assemblage_comps["Calcite"].name = "Calcite";
    phases.pp_assemblage_comps["Calcite"].moles = 0.0;
    e.use.pp_assemblage.entity = &phases;
    ASSERT_EQ(m.prepare(run_state), 1) << m.hub.output();
    // The calcium is flushed out: a new model, without calcium.
    m.reaction_water({{"C", 2e-3}});
    e.use.pp_assemblage.entity = &phases;
    ASSERT_EQ(m.prepare(run_state), 1) << m.hub.output();
    EXPECT_EQ(m.unknown_named("Ca"), nullptr);
    EXPECT_EQ(contains(m.hub.output(), "WARNING: Element in phase, Calcite, is not in model."),
              run_state == RS_REACTION)
        << run_state;
    EXPECT_DOUBLE_EQ(e.values_of(e.find_species("Ca+2")).log_activity, -999.9);
  }
}

TEST(ModelEquations, GasPhaseBalancesItsElements) {
  CarbonateWater m;
  Kestrim& e = m.e;
  cxxGasPhase& gas = e.entities.gas_phases[1];
  gas.gas_comps.resize(1);
  gas.gas_comps[0].phase_name = "CO2(g)";
  e.use.gas_phase.entity = &gas;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  phase_record& co2 = *e.tables.phase_by_name.at("co2(g)");
  // CO2: one carbon, two oxygen, and H - 2 x O = -4 hydrogen.
  const std::map<const double*, double> expected = {
      {&m.unknown_named("C")->residual_sum, 1.0},
      {&m.unknown_named("Oxygen")->residual_sum, 2.0},
      {&m.unknown_named("Hydrogen")->residual_sum, -4.0}};
  EXPECT_EQ(balance_terms_of(e, &e.values_of(co2).moles), expected);
  // At fixed pressure the partial pressures add up to the total.
  const std::map<const double*, double> pressure = {{&e.model.key_gas->residual_sum, 1.0}};
  EXPECT_EQ(balance_terms_of(e, &e.values_of(co2).partial_pressure), pressure);
  // The partial pressure depends on the basis species of CO2(g) = CO3-2 +
  // 2H+ - H2O.
  const long long gas_row = e.model.key_gas->row;
  const std::map<Cell, double> expected_jacobian = {
      {{gas_row, m.row("C")}, 1.0}, {{gas_row, m.row("pH")}, 2.0},
      {{gas_row, m.row("A(H2O)")}, -1.0}};
  EXPECT_EQ(jacobian_terms_of(e, &e.values_of(co2).partial_pressure), expected_jacobian);
}

TEST(ModelEquations, PhaseBoundaryNeedsAllItsElements) {
  {
    test::ModelEngine m;
    m.read("SOLUTION 1\n  Ca 1 Calcite 0.5\n  C(4) 2\nEND\n");
    m.use_solution(m.e.entities.solutions.at(1));
    ASSERT_EQ(m.prepare(RS_INITIAL_SOLUTION), 1) << m.hub.output();
    const unknown_record* calcium = m.unknown_named("Ca");
    EXPECT_EQ(calcium->kind, UT_PHASE_BOUNDARY);
    EXPECT_EQ(m.e.model.key_phase_boundary, calcium);
    EXPECT_DOUBLE_EQ(calcium->si_target, 0.5);
  }
  test::ModelEngine m;
  m.read("SOLUTION 1\n  Ca 1 Calcite 0.5\nEND\n");
  m.use_solution(m.e.entities.solutions.at(1));
  EXPECT_THROW(m.prepare(RS_INITIAL_SOLUTION), KestrimStop);
  EXPECT_TRUE(contains(m.hub.output(),
                       "Solution does not contain all elements for phase-boundary mineral, "
                       "Calcite."));
  EXPECT_TRUE(contains(m.hub.output(), "Stopping due to input errors."));
}

}  // namespace
}  // namespace kestrim
