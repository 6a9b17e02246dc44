// The constrained Newton step and its application, on the model of a
// carbonate water with calcite, with steps and Jacobians set by hand so
// that every expected value follows from the limits alone.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

struct CalciteWater : test::ModelEngine {
  explicit CalciteWater(double calcite_moles) {
    reaction_water({{"C", 2e-3}, {"Ca", 1e-3}, {"Cl", 1e-3}, {"Na", 1e-3}});
    cxxPPassemblage& phases = e.entities.pp_assemblages[1];
    cxxPPassemblageComp& calcite = phases.pp_assemblage_comps["Calcite"];
    calcite.name = "Calcite";
    calcite.moles = calcite_moles;
    e.use.pp_assemblage.entity = &phases;
    EXPECT_EQ(prepare(RS_REACTION), 1) << hub.output();
    e.model.water_mass_aq = 1.0;
    e.model.ionic_strength = 1e-3;
    std::fill(e.model.step_array.begin(), e.model.step_array.end(), 0.0);
  }
  unknown_record& at(const char* label) { return *const_cast<unknown_record*>(unknown_named(label)); }
  double& step(const char* label) {
    return e.model.step_array[static_cast<std::size_t>(at(label).row)];
  }
  double la(const char* species) { return e.values_of(e.find_species(species)).log_activity; }
};

TEST(ApplyNewtonStep, PhaseStepsAndLimits) {
  {
    // Dissolving twice the calcite present halves the phase step; the
    // calcium balance takes what dissolved.
    CalciteWater m(1e-3);
    m.step("Calcite") = 2e-3;
    const double ca = m.at("Ca").total;
    EXPECT_EQ(m.e.apply_newton_step(), 0);
    EXPECT_EQ(m.at("Calcite").total, 0.0);
    EXPECT_NEAR(m.at("Ca").total, ca + 1e-3, 1e-15);
  }
  {
    // A mineral without mass cannot dissolve: its step is dropped.
    CalciteWater m(0.0);
    m.step("Calcite") = 1e-3;
    const double ca = m.at("Ca").total;
    m.e.apply_newton_step();
    EXPECT_EQ(m.step("Calcite"), 0.0);
    EXPECT_EQ(m.at("Calcite").total, 0.0);
    EXPECT_EQ(m.at("Ca").total, ca);
  }
  {
    // A fall of 6 ln units in an activity is held to 1.3 ln(100): every
    // step is shortened by the same factor, phases' excepted.
    CalciteWater m(1.0);
    m.step("Ca") = -6.0;
    m.step("Na") = 0.6;
    m.step("Calcite") = 1e-4;
    const double ca = m.la("Ca+2");
    const double na = m.la("Na+");
    m.e.apply_newton_step();
    const double factor = 6.0 / (1.3 * std::log(100.0));
    EXPECT_NEAR(m.la("Ca+2") - ca, -2.6, 1e-12);
    EXPECT_NEAR(m.la("Na+") - na, 0.6 / factor / std::log(10.0), 1e-12);
    EXPECT_NEAR(m.at("Calcite").total, 1.0 - 1e-4, 1e-15);
  }
  {
    // The ionic strength cannot fall below 1e-11 in a step: it goes to the
    // geometric mean of the old and the calculated value.
    CalciteWater m(1.0);
    m.at("Mu").residual_sum = 2e-4;  // calculated mu = 0.5 x 2e-4 / 1 kg
    m.step("Mu") = -2e-3;
    m.e.apply_newton_step();
    EXPECT_NEAR(m.e.model.ionic_strength, std::sqrt(1e-3 * 1e-4), 1e-15);
  }
  {
    // Water below 1e-10 kg ends the solve.
    CalciteWater m(1.0);
    m.e.model.water_mass_aq = 1e-10;
    m.step("Oxygen") = -0.1;
    EXPECT_EQ(m.e.apply_newton_step(), 1);
    EXPECT_EQ(m.e.iteration_state.solve_failed, 1);
    EXPECT_TRUE(test::contains(m.hub.output(), "Mass of water is less than 1e-10 kilogram."));
  }
}

// With the identity as Jacobian every equality row takes its residual as
// step; the calcite step follows from its saturation row and its limits.
TEST(ConstrainedStep, PureCalciteUnderItsConstraints) {
  struct Case {
    const char* what;
    double moles;
    double residual;  // ln10 x (log K + SI target - log IAP): > 0 undersaturated
    double expected_step;
  };
  const Case cases[] = {
      {"present and undersaturated: dissolves what it has", 1e-3, 5.0, 1e-3},
      {"present and near saturation: dissolves to saturation", 1e-3, 4e-4, 4e-4},
      {"absent and undersaturated: left out", 0.0, 5.0, 0.0},
      {"absent and supersaturated: precipitates", 0.0, -2.0, -2.0},
  };
  for (const Case& c : cases) {
    CalciteWater m(c.moles);
    Kestrim& e = m.e;
    e.iteration_state.iterations = 1;
    const long long n = e.model.unknown_count;
    for (long long i = 0; i < n; ++i) {
      for (long long j = 0; j < n; ++j) *e.jacobian_element(i, j) = i == j ? 1.0 : 0.0;
      *e.jacobian_element(i, n) = 0.01 * static_cast<double>(i + 1);
    }
    unknown_record& calcite = m.at("Calcite");
    calcite.residual_sum = c.residual / e.model.ln10;
    *e.jacobian_element(calcite.row, n) = c.residual;
    ASSERT_EQ(e.build_constrained_system(1), 1) << c.what;
    EXPECT_NEAR(m.step("Calcite"), c.expected_step, 1e-12) << c.what;
    EXPECT_NEAR(m.step("Na"), 0.01 * static_cast<double>(m.at("Na").row + 1), 1e-12) << c.what;
    // The Jacobian is left as it was.
    EXPECT_EQ(*e.jacobian_element(calcite.row, calcite.row), 1.0) << c.what;
  }
}

}  // namespace
}  // namespace kestrim
