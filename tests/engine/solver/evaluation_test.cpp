// The evaluation side of the equilibrium solver: species amounts from
// master activities, the residuals and convergence tests of the equations,
// and the Jacobian.
//
// The NaCl water of the team's test database is evaluated at a chosen state
// and checked against a hand calculation written out below from the
// database's log K values (mass action with unit activity coefficients);
// the analytic Jacobian is checked against forward differences of the
// residuals; the convergence tests run on unknowns built by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/SS.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Surface.h"
#include "engine/engine_test_support.h"
#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

using test::ModelEngine;

// Log K at 25 C of the test database: OH- from its analytical expression,
// O2(aq) and H2(aq) as tabulated.
double log_k_oh() {
  const double t = 298.15;
  return 6.0875 - 0.01706 * t - 4470.99 / t;
}
constexpr double log_k_o2 = -85.960;
constexpr double log_k_h2 = -3.083;

// The state at which the NaCl water is evaluated.
struct NaClState {
  double w = 0.9;        // kg of water
  double mu = 0.012;
  double la_na = -2.05;
  double la_cl = -2.02;
  double la_h = -7.1;
  double la_e = -4.0;
  double la_w = -0.0002;
};

class NaClWater : public ::testing::Test {
 protected:
  void SetUp() override {
    m.reaction_water({{"Na", 0.01}, {"Cl", 0.01}});
    ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
    m.at_25c();
    set_state(NaClState{});
  }

  void set_state(const NaClState& s) {
    e.model.water_mass_aq = s.w;
    e.model.ionic_strength = s.mu;
    e.values_of(master("Na")->species).log_activity = s.la_na;
    e.values_of(master("Cl")->species).log_activity = s.la_cl;
    e.values_of(e.tables.hydrogen_ion_species).log_activity = s.la_h;
    e.values_of(e.tables.electron_species).log_activity = s.la_e;
    e.values_of(e.tables.water_species).log_activity = s.la_w;
    e.values_of(e.tables.water_species).moles = s.w / e.tables.water_gfw;
  }

  master_record* master(const char* name) { return e.master_to_define(name); }
  long long row(const char* label) {
    const unknown_record* unknown = m.unknown_named(label);
    EXPECT_NE(unknown, nullptr) << label;
    return unknown != nullptr ? unknown->row : 0;
  }
  double residual(const char* label) {
    return e.model.residual_array[static_cast<std::size_t>(row(label))];
  }
  void evaluate() {
    ASSERT_EQ(e.calc_molalities(1), 1);
    e.mass_balance_sums();
    e.compute_residuals();
  }

  ModelEngine m;
  Kestrim& e = m.e;
};

TEST_F(NaClWater, ResidualsMatchAHandCalculation) {
  for (const species_record* species : e.model.model_species) e.values_of(species).log_gamma = 0.0;
  evaluate();

  const NaClState s;
  const double na = std::pow(10.0, s.la_na) * s.w;
  const double cl = std::pow(10.0, s.la_cl) * s.w;
  const double h = std::pow(10.0, s.la_h) * s.w;
  const double oh = std::pow(10.0, log_k_oh() + s.la_w - s.la_h) * s.w;
  const double o2 = std::pow(10.0, log_k_o2 + 2 * s.la_w - 4 * s.la_h - 4 * s.la_e) * s.w;
  const double h2 = std::pow(10.0, log_k_h2 + 2 * s.la_h + 2 * s.la_e) * s.w;
  const double h2o = s.w / 0.018015;
  const cxxSolution& water = *e.use.solution.entity;

  struct Case {
    const char* label;
    double expected;
  } cases[] = {
      {"Na", 0.01 - na},
      {"Cl", 0.01 - cl},
      {"pH", water.cb - (h + na - cl - oh)},
      {"Mu", s.w * s.mu - 0.5 * (h + na + cl + oh)},
      {"A(H2O)", s.w * (std::pow(10.0, s.la_w) - 1.0) + 0.017 * (h + na + cl + oh + o2 + h2)},
      {"Hydrogen", (water.total_h - 2 * water.total_o) - (h - oh - 4 * o2 + 2 * h2)},
      {"Oxygen", water.total_o - (h2o + oh + 2 * o2)},
  };
  const long long n = e.model.unknown_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(residual(c.label), c.expected, 1e-9 * std::fabs(c.expected) + 1e-18);
    // The residual is also the right-hand side of the row.
    EXPECT_EQ(*e.jacobian_element(row(c.label), n), residual(c.label));
  }
}

TEST_F(NaClWater, AnalyticJacobianAgreesWithFiniteDifferences) {
  // The slopes of the activity coefficients are per mole of the species:
  // the second pass has the moles the first one found.
  for (int pass = 0; pass < 2; ++pass) {
    e.calc_gammas(e.model.ionic_strength);
    evaluate();
  }
  e.fill_jacobian();
  const long long n = e.model.unknown_count;
  const auto stride = static_cast<std::size_t>(n + 1);
  const std::vector<double> analytic = e.model.jacobian_array;

  e.iteration_state.settings.numerical_derivatives = 1;
  e.finite_difference_jacobian();
  EXPECT_EQ(e.solver.numerical_pass, 0);
  for (long long i = 0; i < n; ++i) {
    double row_scale = 0.0;
    for (long long j = 0; j < n; ++j)
      row_scale = std::fmax(row_scale, std::fabs(analytic[static_cast<std::size_t>(i) * stride +
                                                          static_cast<std::size_t>(j)]));
    for (long long j = 0; j < n; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j);
      EXPECT_NEAR(e.model.jacobian_array[at], analytic[at], 1e-3 * row_scale)
          << e.model.unknown_list[static_cast<std::size_t>(i)]->label << " / "
          << e.model.unknown_list[static_cast<std::size_t>(j)]->label;
    }
  }
  // The residual column is that of the unperturbed state.
  for (long long i = 0; i < n; ++i)
    EXPECT_DOUBLE_EQ(e.model.jacobian_array[static_cast<std::size_t>(i) * stride +
                                            static_cast<std::size_t>(n)],
                     e.model.residual_array[static_cast<std::size_t>(i)]);
}

TEST_F(NaClWater, FiniteDifferencesOnlyWhenAsked) {
  e.calc_gammas(e.model.ionic_strength);
  evaluate();
  e.fill_jacobian();
  const std::vector<double> analytic = e.model.jacobian_array;
  e.finite_difference_jacobian();
  EXPECT_EQ(e.model.jacobian_array, analytic);
}

TEST_F(NaClWater, OverflowAbortsOnlyInsideTheIteration) {
  NaClState s;
  s.la_na = std::log10(150.0);
  set_state(s);
  for (const species_record* species : e.model.model_species) e.values_of(species).log_gamma = 0.0;

  e.iteration_state.iterations = 0;
  EXPECT_EQ(e.calc_molalities(0), 0);
  EXPECT_EQ(test::count_of(m.hub.hub.log.str(), "Overflow: Na+\t"), 1);
  EXPECT_EQ(e.calc_molalities(1), 1);
  e.iteration_state.iterations = -1;  // the initial guesses
  EXPECT_EQ(e.calc_molalities(0), 1);
  // The Cl- after Na+ was evaluated in every completed pass.
  EXPECT_NEAR(e.values_of(e.find_species("Cl-")).moles, std::pow(10.0, s.la_cl) * s.w, 1e-15);
}

TEST_F(NaClWater, ConvergedStateIsAcceptedAndVerified) {
  for (const species_record* species : e.model.model_species) e.values_of(species).log_gamma = 0.0;
  // The activity of water of the solutes' moles (a fixed point that barely
  // moves the solutes).
  for (int pass = 0; pass < 3; ++pass) {
    evaluate();
    e.values_of(e.tables.water_species).log_activity =
        std::log10(1.0 - 0.017 * e.model.key_water_activity->residual_sum / e.model.water_mass_aq);
  }
  evaluate();
  // The totals, charge and ionic strength of the state itself.
  for (long long i = 0; i < e.model.unknown_count; ++i) {
    unknown_record& unknown = *e.model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind == UT_MASS_BALANCE || unknown.kind == UT_HYDROGEN ||
        unknown.kind == UT_OXYGEN || unknown.kind == UT_CHARGE_BALANCE)
      unknown.total = unknown.residual_sum;
  }
  e.model.ionic_strength = 0.5 * e.model.key_ionic_strength->residual_sum / e.model.water_mass_aq;
  EXPECT_EQ(e.compute_residuals(), 2);
  EXPECT_EQ(e.verify_convergence(), 1);
  EXPECT_EQ(e.get_input_error_count(), 0) << m.hub.output();

  // One balance off by 1 % fails both.
  unknown_record& sodium = *e.model.unknown_list[static_cast<std::size_t>(row("Na"))];
  sodium.total *= 1.01;
  EXPECT_EQ(e.compute_residuals(), 1);
  EXPECT_EQ(e.verify_convergence(), 0);
  EXPECT_NE(m.hub.output().find("Na has not converged."), std::string::npos);
}

// A value that is not a number passes no test of convergence: the state
// above with one total, the ionic strength, the mass of water or the
// activity of water not a number is neither converged nor verified.
TEST_F(NaClWater, AValueThatIsNotANumberNeverConverges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto converged_state = [&] {
    set_state(NaClState{});
    for (const species_record* species : e.model.model_species) e.values_of(species).log_gamma = 0.0;
    for (int pass = 0; pass < 3; ++pass) {
      evaluate();
      e.values_of(e.tables.water_species).log_activity = std::log10(
          1.0 - 0.017 * e.model.key_water_activity->residual_sum / e.model.water_mass_aq);
    }
    evaluate();
    for (long long i = 0; i < e.model.unknown_count; ++i) {
      unknown_record& unknown = *e.model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind == UT_MASS_BALANCE || unknown.kind == UT_HYDROGEN ||
          unknown.kind == UT_OXYGEN || unknown.kind == UT_CHARGE_BALANCE)
        unknown.total = unknown.residual_sum;
    }
    e.model.ionic_strength =
        0.5 * e.model.key_ionic_strength->residual_sum / e.model.water_mass_aq;
  };
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* message;
  } cases[] = {
      {"total", [&] { e.model.unknown_list[static_cast<std::size_t>(row("Na"))]->total = nan; },
       "Na has not converged."},
      {"calculated total",
       [&] { e.model.unknown_list[static_cast<std::size_t>(row("Cl"))]->residual_sum = nan; },
       "Cl has not converged."},
      {"ionic strength", [&] { e.model.ionic_strength = nan; },
       "Ionic strength has not converged."},
      {"mass of water", [&] { e.model.water_mass_aq = nan; }, "has not converged."},
      {"activity of water", [&] { e.values_of(e.tables.water_species).log_activity = nan; },
       "Activity of water has not converged."},
  };
  for (const Case& c : cases) {
    converged_state();
    ASSERT_EQ(e.compute_residuals(), 2) << c.what;
    m.hub.hub.output.str("");
    c.spoil();
    EXPECT_EQ(e.compute_residuals(), 1) << c.what;
    EXPECT_EQ(e.verify_convergence(), 0) << c.what;
    EXPECT_NE(m.hub.output().find(c.message), std::string::npos)
        << c.what << "\n" << m.hub.output();
  }
}

// Plain Newton steps on the residuals and the analytic Jacobian (no limits,
// no constraints) reach the balanced state in a few iterations, as only
// right derivatives allow; the state is then checked by hand.
TEST_F(NaClWater, NewtonStepsReachTheBalancedState) {
  NaClState start;
  start.w = 1.0;
  start.mu = 0.005;
  start.la_na = -2.0;
  start.la_cl = -2.1;
  start.la_h = -6.5;
  start.la_e = 4.5;
  start.la_w = 0.0;
  set_state(start);
  const long long n = e.model.unknown_count;
  const double ln10 = std::log(10.0);
  int result = 1;
  int iteration = 0;
  for (; iteration < 20; ++iteration) {
    e.calc_gammas(e.model.ionic_strength);
    ASSERT_EQ(e.calc_molalities(1), 1);
    e.mass_balance_sums();
    result = e.compute_residuals();
    if (result == 2) break;
    e.fill_jacobian();
    std::vector<double> system(e.model.jacobian_array.begin(),
                               e.model.jacobian_array.begin() + n * (n + 1));
    std::vector<double> step(static_cast<std::size_t>(n));
    ASSERT_EQ(e.slnq(static_cast<int>(n), system.data(), step.data(), static_cast<int>(n + 1), 0), 1);
    for (long long i = 0; i < n; ++i) {
      unknown_record& x = *e.model.unknown_list[static_cast<std::size_t>(i)];
      const double d = step[static_cast<std::size_t>(i)];
      if (x.kind == UT_IONIC_STRENGTH) {
        e.model.ionic_strength += d;
      } else if (x.kind == UT_OXYGEN) {
        e.model.water_mass_aq *= std::exp(d);
        e.values_of(e.tables.water_species).moles = e.model.water_mass_aq / e.tables.water_gfw;
      } else {
        e.values_of(x.masters[0]->species).log_activity += d / ln10;
      }
    }
  }
  ASSERT_EQ(result, 2) << "after " << iteration << " iterations";
  EXPECT_LE(iteration, 10);
  EXPECT_EQ(e.verify_convergence(), 1);

  // The balances, by hand from the species' moles.
  auto moles = [&](const char* name) { return e.values_of(e.find_species(name)).moles; };
  const double w = e.model.water_mass_aq;
  EXPECT_NEAR(moles("Na+"), 0.01, 1e-12);
  EXPECT_NEAR(moles("Cl-"), 0.01, 1e-12);
  EXPECT_NEAR(moles("H+") + moles("Na+") - moles("Cl-") - moles("OH-"), 2e-9, 1e-12);
  EXPECT_NEAR(e.model.ionic_strength,
              0.5 * (moles("H+") + moles("Na+") + moles("Cl-") + moles("OH-")) / w, 1e-12);
  EXPECT_NEAR(std::pow(10.0, e.values_of(e.tables.water_species).log_activity),
              1.0 - 0.017 *
                        (moles("H+") + moles("Na+") + moles("Cl-") + moles("OH-") + moles("O2") +
                         moles("H2")) /
                        w,
              1e-9);
  // The water ion product at the activities reached.
  const species_record& oh = *e.find_species("OH-");
  EXPECT_NEAR(e.values_of(oh).log_molality + e.values_of(oh).log_gamma +
                  e.values_of(e.tables.hydrogen_ion_species).log_activity -
                  e.values_of(e.tables.water_species).log_activity,
              log_k_oh(), 1e-9);
}

// A reaction-step state of a prepared model at 25 C with 1 kg of water:
// every balance's basis species at its total less offset in log10 units,
// then two evaluations, so that the slopes of the activity coefficients
// are per mole of the species found.
void evaluate_reaction_state(Kestrim& e, double mu, double la_h, double offset) {
  e.model.temperature_c = 25.0;
  e.model.temperature_k = 298.15;
  e.model.water_mass_aq = 1.0;
  e.model.ionic_strength = mu;
  e.iteration_state.iterations = 1;
  for (long long i = 0; i < e.model.unknown_count; ++i) {
    unknown_record& x = *e.model.unknown_list[static_cast<std::size_t>(i)];
    if (x.kind == UT_MASS_BALANCE || x.kind == UT_EXCHANGER)
      e.values_of(x.masters[0]->species).log_activity = std::log10(x.total) - offset;
  }
  e.values_of(e.tables.hydrogen_ion_species).log_activity = la_h;
  e.values_of(e.tables.electron_species).log_activity = -4.0;
  e.values_of(e.tables.water_species).log_activity = -1e-4;
  e.values_of(e.tables.water_species).moles = 1.0 / e.tables.water_gfw;
  for (int pass = 0; pass < 2; ++pass) {
    e.calc_gammas(e.model.ionic_strength);
    ASSERT_EQ(e.calc_molalities(1), 1);
    e.mass_balance_sums();
    e.compute_residuals();
  }
}

// Carbonate water with an exchanger and a fixed-pressure CO2 gas phase:
// the Jacobian terms of exchange species and of the gas (moles, mole
// fractions and partial pressures) against forward differences.
TEST(ReactantJacobian, ExchangerAndGasAgreeWithFiniteDifferences) {
  ModelEngine m;
  Kestrim& e = m.e;
  m.reaction_water({{"C", 2e-3}, {"Ca", 1e-3}, {"Cl", 2e-3}, {"Na", 2e-3}});
  cxxExchange& exchange = e.entities.exchangers[1];
  cxxExchComp comp;
  comp.formula = "X";
  comp.totals["X"] = 0.05;
  exchange.exchange_comps.push_back(comp);
  e.use.exchange.entity = &exchange;
  cxxGasPhase& gas = e.entities.gas_phases[1];
  gas.gas_comps.resize(1);
  gas.gas_comps[0].phase_name = "CO2(g)";
  gas.gas_comps[0].moles = 0.01;
  gas.total_p = 1.0;
  e.use.gas_phase.entity = &gas;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  e.values_of(e.find_master_sorted("X")).total = 0.05;
  e.iteration_state.gas_present = 1;
  ASSERT_NE(e.model.key_gas, nullptr);
  ASSERT_NE(m.unknown_named("X"), nullptr);
  ASSERT_NO_FATAL_FAILURE(evaluate_reaction_state(e, 0.006, -7.5, 0.2));
  e.fill_jacobian();
  const std::vector<double> analytic = e.model.jacobian_array;
  e.iteration_state.settings.numerical_derivatives = 1;
  e.finite_difference_jacobian();

  const long long n = e.model.unknown_count;
  const auto stride = static_cast<std::size_t>(n + 1);
  for (long long i = 0; i < n; ++i) {
    const std::size_t row = static_cast<std::size_t>(i) * stride;
    double row_scale = 0.0;
    for (long long j = 0; j < n; ++j)
      row_scale = std::fmax(row_scale, std::fabs(analytic[row + static_cast<std::size_t>(j)]));
    for (long long j = 0; j < n; ++j)
      EXPECT_NEAR(e.model.jacobian_array[row + static_cast<std::size_t>(j)],
                  analytic[row + static_cast<std::size_t>(j)], 2e-3 * row_scale)
          << e.model.unknown_list[static_cast<std::size_t>(i)]->label << " / "
          << e.model.unknown_list[static_cast<std::size_t>(j)]->label;
  }
  // The gas column was perturbed and its moles are back.
  EXPECT_NEAR(e.model.key_gas->total, 0.01, 1e-15);
}

// Carbonate water with calcite present: the column of a pure phase by
// differences moves the phase through the Newton step (1e-8 mol
// precipitated and dissolved again) and finds the element balances' terms.
TEST(ReactantJacobian, PurePhaseColumnAgreesWithFiniteDifferences) {
  ModelEngine m;
  Kestrim& e = m.e;
  m.reaction_water({{"C", 2e-3}, {"Ca", 1e-3}});
  cxxPPassemblage& phases = e.entities.pp_assemblages[1];
  phases.pp_assemblage_comps["Calcite"].name = "Calcite";
  phases.pp_assemblage_comps["Calcite"].moles = 1.0;
  e.use.pp_assemblage.entity = &phases;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  const unknown_record* calcite = m.unknown_named("Calcite");
  ASSERT_NE(calcite, nullptr);
  ASSERT_NO_FATAL_FAILURE(evaluate_reaction_state(e, 0.004, -8.0, 0.3));
  e.fill_jacobian();
  const std::vector<double> analytic = e.model.jacobian_array;
  std::vector<double> totals;
  for (long long i = 0; i < e.model.unknown_count; ++i)
    totals.push_back(e.model.unknown_list[static_cast<std::size_t>(i)]->total);
  e.iteration_state.settings.numerical_derivatives = 1;
  e.finite_difference_jacobian();

  const long long n = e.model.unknown_count;
  const auto stride = static_cast<std::size_t>(n + 1);
  const auto column = static_cast<std::size_t>(calcite->row);
  int nonzero = 0;
  for (long long i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * stride + column;
    EXPECT_NEAR(e.model.jacobian_array[at], analytic[at], 1e-6 * std::fabs(analytic[at]) + 1e-9)
        << e.model.unknown_list[static_cast<std::size_t>(i)]->label;
    if (analytic[at] != 0.0) ++nonzero;
    // The phase and the element totals are back where they were.
    EXPECT_NEAR(e.model.unknown_list[static_cast<std::size_t>(i)]->total,
                totals[static_cast<std::size_t>(i)], 1e-12 * std::fabs(totals[static_cast<std::size_t>(i)]));
  }
  // Calcium, carbon and oxygen (three atoms) move with the phase.
  EXPECT_GE(nonzero, 3);
  EXPECT_DOUBLE_EQ(analytic[static_cast<std::size_t>(m.unknown_named("Oxygen")->row) * stride + column],
                   -3.0);
}

// A fixed-volume Peng-Robinson gas phase that the single gas unknown has
// not settled in 99 iterations turns to one unknown per component: the
// model is rebuilt while the forward differences evaluate their base
// point. The Jacobian is then wholly that of the new model, the same as
// one taken afresh at the same point (not the old model's size and layout
// over the new model's arrays).
TEST(ReactantJacobian, ModelRebuiltByTheDifferencesGivesTheNewModelsJacobian) {
  ModelEngine m;
  Kestrim& e = m.e;
  m.read(R"(PHASES
CO2(pr)
    CO2 = CO2
    -log_k -1.468
    -T_c 304.2
    -P_c 72.86
    -Omega 0.225
CO2(pr,b)
    CO2 = CO2
    -log_k -1.6
    -T_c 300.0
    -P_c 70.0
    -Omega 0.2
END
)");
  m.reaction_water({{"C", 2e-3}, {"Na", 2e-3}, {"Cl", 2e-3}});
  cxxGasPhase& gas = e.entities.gas_phases[1];
  gas.type = cxxGasPhase::fixed_volume;
  gas.volume = 1.0;
  gas.pr_in = true;
  gas.gas_comps.resize(2);
  gas.gas_comps[0].phase_name = "CO2(pr)";
  gas.gas_comps[0].moles = 0.3;
  gas.gas_comps[1].phase_name = "CO2(pr,b)";
  gas.gas_comps[1].moles = 0.2;
  gas.total_moles = 0.5;
  e.use.gas_phase.entity = &gas;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  e.iteration_state.gas_present = 1;
  ASSERT_NO_FATAL_FAILURE(evaluate_reaction_state(e, 0.004, -5.0, 0.2));
  ASSERT_EQ(e.numerical_fixed_volume_on(), 0);
  const long long builds = e.model.model_builds;
  const long long single_unknown = e.model.unknown_count;

  e.iteration_state.iterations = 100;
  e.iteration_state.settings.numerical_derivatives = 1;
  e.fill_jacobian();
  ASSERT_EQ(e.finite_difference_jacobian(), 1);
  ASSERT_EQ(e.model.model_builds, builds + 1) << m.hub.output();
  ASSERT_EQ(e.numerical_fixed_volume_on(), 1);
  const long long n = e.model.unknown_count;
  ASSERT_NE(n, single_unknown);
  const auto stride = static_cast<std::size_t>(n + 1);
  const std::vector<double> across(e.model.jacobian_array.begin(),
                                   e.model.jacobian_array.begin() + static_cast<std::ptrdiff_t>(n) *
                                                                        static_cast<std::ptrdiff_t>(stride));
  EXPECT_EQ(e.solver.numerical_pass, 0);

  e.fill_jacobian();
  ASSERT_EQ(e.finite_difference_jacobian(), 1);
  EXPECT_EQ(e.model.model_builds, builds + 1);
  for (long long i = 0; i < n; ++i)
    for (long long j = 0; j <= n; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j);
      EXPECT_EQ(across[at], e.model.jacobian_array[at])
          << e.model.unknown_list[static_cast<std::size_t>(i)]->label << " / "
          << (j < n ? e.model.unknown_list[static_cast<std::size_t>(j)]->label : "residual");
    }
}

// A model of unknowns built by hand, one per case.
class HandModel : public ::testing::Test {
 protected:
  unknown_record& single(int kind, double total, double sum) {
    e.model.unknown_list.clear();
    e.model.unknown_list.push_back(std::make_unique<unknown_record>());
    unknown_record& x = *e.model.unknown_list.back();
    x.kind = kind;
    x.label = e.string_intern("X");
    x.total = total;
    x.residual_sum = sum;
    e.model.unknown_count = 1;
    e.model.jacobian_array.assign(2, 0.0);
    e.model.residual_array.assign(1, 0.0);
    return x;
  }
  test::EngineWithHub hub;
  Kestrim& e = hub.engine;
};

TEST_F(HandModel, ConvergenceTestsOfTheEquations) {
  cxxSurface surface;
  cxxSurfaceCharge& plane = surface.surface_charges.emplace_back();
  plane.name = "Hfo";
  plane.grams = 1.0;
  e.use.surface.entity = &surface;
  e.model.ionic_strength = 0.1;
  e.model.water_mass_aq = 1.0;

  struct Case {
    const char* what;
    int kind;
    double total;
    double sum;
    int iteration;
    int dissolve_only;
    double specific_area;
    bool converged;
  } cases[] = {
      {"balance met", UT_MASS_BALANCE, 1e-3, 1e-3 * (1 - 1e-9), 1, 0, 0, true},
      {"balance missed", UT_MASS_BALANCE, 1e-3, 0.9e-3, 1, 0, 0, false},
      {"negligible total", UT_MASS_BALANCE, 1e-26, 0.0, 1, 0, 0, true},
      {"negative total", UT_MASS_BALANCE, -1e-3, -1e-3, 1, 0, 0, false},
      {"acid water alkalinity met", UT_ALKALINITY, -1e-3, -1e-3 * (1 + 1e-10), 1, 0, 0, true},
      {"acid water alkalinity missed", UT_ALKALINITY, -1e-3, -0.5e-3, 1, 0, 0, false},
      {"charge within ctol mu W", UT_CHARGE_BALANCE, 0.0, 1e-10, 1, 0, 0, true},
      {"charge beyond", UT_CHARGE_BALANCE, 0.0, 1e-8, 1, 0, 0, false},
      {"surface site below tolerance", UT_SURFACE_SITE, 1e-9, 1e-9 - 5e-16, 1, 0, 0, true},
      {"exchanger not so", UT_EXCHANGER, 1e-9, 1e-9 - 5e-16, 1, 0, 0, false},
      {"phase before the first step", UT_PURE_PHASE, 1.0, 0.0, 0, 0, 0, false},
      {"phase at its target", UT_PURE_PHASE, 1.0, 0.0, 1, 0, 0, true},
      {"phase supersaturated", UT_PURE_PHASE, 1.0, -1.0, 1, 0, 0, false},
      {"absent phase undersaturated", UT_PURE_PHASE, 0.0, 1.0, 1, 0, 0, true},
      {"dissolve-only present, undersaturated", UT_PURE_PHASE, 1.0, 1.0, 1, 1, 0, false},
      {"dissolve-only spent, undersaturated", UT_PURE_PHASE, 0.0, 1.0, 1, 1, 0, true},
      {"plane without area", UT_PLANE_0, 0.0, 1e-6, 1, 0, 0.0, true},
      {"plane with area", UT_PLANE_0, 0.0, 1e-6, 1, 0, 600.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unknown_record& x = single(c.kind, c.total, c.sum);
    x.dissolve_only = c.dissolve_only;
    x.charge_label = e.string_intern("Hfo");
    plane.specific_area = c.specific_area;
    e.iteration_state.iterations = c.iteration;
    EXPECT_EQ(e.compute_residuals(), c.converged ? 2 : 1);
  }
  // A fixed-volume gas phase waits until its pressure stops moving.
  cxxGasPhase gas;
  gas.type = cxxGasPhase::fixed_volume;
  gas.total_p = 2.0;
  e.use.gas_phase.entity = &gas;
  single(UT_GAS_TOTAL, 0.1, 0.0);
  e.model.pressure_atm = 2.0;
  e.model.gas_iteration_pressure = 1.5;
  EXPECT_EQ(e.compute_residuals(), 1);
  e.model.gas_iteration_pressure = 2.0005;
  EXPECT_EQ(e.compute_residuals(), 2);

  // A plane without area has no charge equation: its residual is 0.
  single(UT_PLANE_0, 0.0, 1e-6).charge_label = e.string_intern("Hfo");
  plane.specific_area = 0.0;
  e.compute_residuals();
  EXPECT_EQ(e.model.residual_array[0], 0.0);
}

TEST_F(HandModel, VerificationReportsWhatFailed) {
  // Alkalinity that is not met fails the solve with two messages.
  single(UT_ALKALINITY, 2e-3, 1e-3);
  e.compute_residuals();
  EXPECT_EQ(e.verify_convergence(), 0);
  EXPECT_NE(hub.output().find("has not converged. Total: 2.000000e-03"), std::string::npos);
  EXPECT_NE(hub.output().find("Is non-carbonate alkalinity greater than total alkalinity?"),
            std::string::npos);

  // Acid water: a negative total alkalinity that is met passes.
  {
    test::EngineWithHub acid;
    acid.engine.model.unknown_list.push_back(std::make_unique<unknown_record>());
    unknown_record& alkalinity = *acid.engine.model.unknown_list.back();
    alkalinity.kind = UT_ALKALINITY;
    alkalinity.label = acid.engine.string_intern("Alkalinity");
    alkalinity.total = -1e-3;
    alkalinity.residual_sum = -1e-3 * (1 + 1e-10);
    acid.engine.model.unknown_count = 1;
    acid.engine.model.jacobian_array.assign(2, 0.0);
    acid.engine.model.residual_array.assign(1, 0.0);
    EXPECT_EQ(acid.engine.compute_residuals(), 2);
    EXPECT_EQ(acid.engine.verify_convergence(), 1);
    EXPECT_EQ(acid.engine.get_input_error_count(), 0);
  }

  // A present, undersaturated phase is removed, not reported as an error.
  test::EngineWithHub fresh;
  Kestrim& f = fresh.engine;
  f.model.unknown_list.push_back(std::make_unique<unknown_record>());
  unknown_record& phase = *f.model.unknown_list.back();
  phase.kind = UT_PURE_PHASE;
  phase.label = f.string_intern("Calcite");
  phase.total = 1.0;
  f.model.unknown_count = 1;
  f.model.residual_array.assign(1, 1e-3);
  EXPECT_EQ(f.verify_convergence(), 1);
  EXPECT_EQ(f.iteration_state.remove_unstable, 1);
  EXPECT_EQ(f.get_input_error_count(), 0);
  EXPECT_NE(fresh.hub.log.str().find("Pure phase has not converged."), std::string::npos);
  EXPECT_EQ(fresh.output().find("ERROR"), std::string::npos);
}

// Solid solutions of two end members, with the phases Calcite and Halite of
// the test database standing in as end members.
class EndMemberFractions : public ::testing::Test {
 protected:
  void SetUp() override {
    cxxSS ss;
    ss.name = "Mixed";
    ss.ss_comps.resize(2);
    ss.ss_comps[0].name = "Calcite";
    ss.ss_comps[1].name = "Halite";
    assemblage.ss_map["Mixed"] = ss;
    e.use.ss_assemblage.entity = &assemblage;
    e.model.key_solid_solution = &end_member;
  }
  cxxSS& ss() { return assemblage.ss_map["Mixed"]; }
  const phase_record& phase(const char* name) {
    int index = -1;
    return *e.find_phase_sorted(name, index, 0);
  }

  ModelEngine m;
  Kestrim& e = m.e;
  cxxSSassemblage assemblage;
  unknown_record end_member;
};

TEST_F(EndMemberFractions, IdealFractionsWithAnEndMemberWithoutMoles) {
  ss().ss_comps[0].moles = 0.3;
  ss().ss_comps[1].moles = 0.0;  // floored, not log10(0)
  e.update_ss_mole_fractions();
  const double low = e.knobs.minimum_total_low;
  const double n = 0.3 + low;
  const cxxSScomp& c0 = ss().ss_comps[0];
  const cxxSScomp& c1 = ss().ss_comps[1];
  EXPECT_EQ(c1.moles, low);
  EXPECT_EQ(c1.initial_moles, low);
  EXPECT_DOUBLE_EQ(ss().total_moles, n);
  EXPECT_DOUBLE_EQ(c1.log10_fraction_x, std::log10(low / n));
  EXPECT_DOUBLE_EQ(e.values_of(phase("Halite")).log10_fraction_x, std::log10(low / n));
  // d ln x_i / d n_i = 1/n_i - 1/N.
  EXPECT_DOUBLE_EQ(c0.dnb, -low / (n * 0.3));
  EXPECT_DOUBLE_EQ(c1.dnb, -0.3 / (n * low));
  EXPECT_DOUBLE_EQ(e.values_of(phase("Calcite")).dn, 1.0 / n);
  EXPECT_EQ(e.values_of(phase("Calcite")).log10_lambda, 0.0);
}

TEST_F(EndMemberFractions, GuggenheimActivitiesAndTheMiscibilityGap) {
  const double a0 = 1.2;
  const double a1 = 0.4;
  ss().a0 = a0;
  ss().a1 = a1;
  ss().ss_comps[0].moles = 0.7;
  ss().ss_comps[1].moles = 0.3;
  e.update_ss_mole_fractions();
  // ln lambda0 = (a0 - a1 (3 - 4 x1)) x1^2, ln lambda1 = (a0 + a1 (4 x1 - 1)) x0^2.
  const double x0 = 0.7;
  const double x1 = 0.3;
  EXPECT_NEAR(ss().ss_comps[0].log10_lambda * std::log(10.0), (a0 - a1 * (3 - 4 * x1)) * x1 * x1,
              1e-14);
  EXPECT_NEAR(e.values_of(phase("Halite")).log10_lambda * std::log(10.0),
              (a0 + a1 * (4 * x1 - 1)) * x0 * x0,
              1e-14);
  EXPECT_NE(ss().ss_comps[0].dnb, 0.0);

  // Inside the gap the composition is taken at its end, without derivatives.
  ss().miscibility = true;
  ss().xb1 = 0.2;
  ss().xb2 = 0.8;
  e.update_ss_mole_fractions();
  EXPECT_DOUBLE_EQ(ss().ss_comps[1].fraction_x, 0.2);
  EXPECT_DOUBLE_EQ(ss().ss_comps[0].fraction_x, 0.8);
  EXPECT_NEAR(ss().ss_comps[0].log10_lambda * std::log(10.0), (a0 - a1 * (3 - 0.8)) * 0.04, 1e-14);
  for (const cxxSScomp& comp : ss().ss_comps) {
    EXPECT_EQ(comp.dnb, 0.0);
    EXPECT_EQ(comp.dnc, 0.0);
  }
  EXPECT_EQ(e.values_of(phase("Calcite")).dnc, 0.0);
}


// The gas CO2(g) of the test database over a solution whose CO2 activity
// is chosen: log p = -log K + log a(CO2).
class GasDistribution : public ::testing::Test {
 protected:
  void SetUp() override {
    int index = -1;
    co2g = e.find_phase_sorted("CO2(g)", index, 0);
    ASSERT_NE(co2g, nullptr);
    co2 = e.species_to_define("CO2");
    e.values_of(co2g).in_model = 1;
    e.values_of(co2g).log_k_now = -1.468;
    e.values_of(co2g).model_reaction.tokens = {
        {nullptr, -1.0, co2g->name}, {co2, 1.0, co2->name}, {}};
    gas.gas_comps.emplace_back().phase_name = "CO2(g)";
    e.use.gas_phase.entity = &gas;
    e.model.temperature_k = 298.15;
    e.iteration_state.iterations = 1;
  }
  void set_pressure(double p) { e.values_of(co2).log_activity = std::log10(p) - 1.468; }

  ModelEngine m;
  Kestrim& e = m.e;
  cxxGasPhase gas;
  const phase_record* co2g = nullptr;
  species_record* co2 = nullptr;
};

TEST_F(GasDistribution, IdealFixedVolumeIsHeldAt1500Atmospheres) {
  gas.type = cxxGasPhase::fixed_volume;
  gas.volume = 2.0;
  set_pressure(3000.0);
  EXPECT_EQ(e.update_gas_partial_pressures(), 1);
  const double ideal = 3000.0 * 2.0 / (0.0820597 * 298.15);
  EXPECT_DOUBLE_EQ(gas.total_p, 1500.0);
  EXPECT_NEAR(e.values_of(co2g).moles, ideal / 2.0, 1e-12 * ideal);
  EXPECT_NEAR(gas.total_moles, ideal / 2.0, 1e-12 * ideal);
  EXPECT_NEAR(e.values_of(co2g).partial_pressure, 3000.0, 1e-9);
}

TEST_F(GasDistribution, FixedPressureSharesTheMolesOfTheGasUnknown) {
  unknown_record gas_unknown;
  gas_unknown.total = 0.5;
  e.model.key_gas = &gas_unknown;
  gas.total_p = 2.0;
  set_pressure(1.0);
  e.update_gas_partial_pressures();
  EXPECT_NEAR(e.values_of(co2g).moles, 0.25, 1e-14);
  EXPECT_NEAR(e.values_of(co2g).mole_fraction, 0.5, 1e-14);
  EXPECT_DOUBLE_EQ(gas.total_p, 2.0);
  // A gas outside the model has no moles.
  e.values_of(co2g).in_model = 0;
  e.update_gas_partial_pressures();
  EXPECT_EQ(e.values_of(co2g).moles, 0.0);
  EXPECT_EQ(e.values_of(co2g).mole_fraction, 0.0);
}

// The potential row of a surface plane without a diffuse layer, by hand:
// the charge balance per area (C/m2) against the charge that the potential
// holds, on a diffuse double layer sqrt(8 eps_r eps_0 R T 1000) sqrt(mu)
// sinh(F psi / 2RT), at constant capacitance C psi.
TEST(SurfacePlaneRows, PotentialTermsByHand) {
  test::EngineWithHub hub;
  Kestrim& e = hub.engine;
  species_record psi_species;
  e.number_species(psi_species);
  e.values_of(psi_species).log_activity = 0.2;
  master_record psi_master;
  psi_master.species = &psi_species;
  cxxSurface surface;
  surface.dl_type = cxxSurface::dl_none;
  cxxSurfaceCharge& plane = surface.surface_charges.emplace_back();
  plane.name = "Hfo";
  plane.grams = 2.0;
  plane.specific_area = 100.0;
  plane.capacitance0 = 1.5;
  e.use.surface.entity = &surface;
  for (int kind : {UT_IONIC_STRENGTH, UT_PLANE_0}) {
    e.model.unknown_list.push_back(std::make_unique<unknown_record>());
    unknown_record& x = *e.model.unknown_list.back();
    x.kind = kind;
    x.row = static_cast<long long>(e.model.unknown_list.size()) - 1;
  }
  unknown_record& mu = *e.model.unknown_list[0];
  unknown_record& charge = *e.model.unknown_list[1];
  charge.charge_label = e.string_intern("Hfo");
  charge.masters.push_back(&psi_master);
  e.model.key_ionic_strength = &mu;
  e.model.key_surface = &charge;
  e.model.unknown_count = 2;
  e.model.jacobian_array.assign(6, 0.0);
  e.model.ionic_strength = 0.04;
  e.model.water_mass_aq = 0.5;
  e.model.temperature_k = 298.15;
  e.model.water_dielectric = 78.5;
  // One summed term of the plane's charge in its own column.
  double moles = 3e-6;
  e.model.jacobian_pairs.push_back({&moles, e.jacobian_element(1, 1)});

  const double ln10 = std::log(10.0);
  const double x = ln10 * 0.2;
  const double a = std::sqrt(8 * 78.5 * 8.854e-12 * 8.3147 * 298.15 * 1000);
  const double per_area = 96493.5 / (100.0 * 2.0);
  e.fill_jacobian();
  EXPECT_DOUBLE_EQ(*e.jacobian_element(0, 0), -0.5);  // -W
  EXPECT_NEAR(*e.jacobian_element(1, 1), 3e-6 * per_area - std::sqrt(0.04) * a * std::cosh(x), 1e-12);
  EXPECT_NEAR(*e.jacobian_element(1, 0), -a * 0.5 / std::sqrt(0.04) * std::sinh(x), 1e-12);

  surface.type = cxxSurface::type_ccm;
  e.fill_jacobian();
  EXPECT_NEAR(*e.jacobian_element(1, 1),
              3e-6 * per_area - 1.5 * 2 * 0.0083147 * 298.15 * ln10 / 96.4935, 1e-12);
  EXPECT_EQ(*e.jacobian_element(1, 0), 0.0);

  // Without specific area the plane has no charge per area.
  plane.specific_area = 0.0;
  e.fill_jacobian();
  EXPECT_DOUBLE_EQ(*e.jacobian_element(1, 1), 3e-6);
}

}  // namespace
}  // namespace kestrim
