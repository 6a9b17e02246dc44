// The Jacobian columns of an exchanger, a surface site and a charge plane
// against central differences of the residuals: a NaCl-CaCl2 water with an
// exchanger X (log K 0.8 for CaX2) and a weak oxide site with proton and
// calcium complexes, evaluated at a state chosen away from equilibrium; and
// the Jacobian of a three-plane surface with a Donnan layer, which the
// solver takes from forward differences.
// Every column is -d(residual) / d(ln a) of the unknown's master species.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/classes/Exchange.h"
#include "engine/classes/Surface.h"
#include "engine/engine_test_support.h"
#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

// The first iteration at 25 C with 1 kg of water of ionic strength mu, the
// log activities of the primary masters given, of H+ (la_h), of e- (-4) and
// of water.
void start_state(test::ModelEngine& m, double mu,
                 std::initializer_list<std::pair<const char*, double>> activities, double la_h) {
  Kestrim& e = m.e;
  m.at_25c();
  e.model.water_mass_aq = 1.0;
  e.model.ionic_strength = mu;
  e.values_of(e.tables.water_species).moles = 1.0 / e.tables.water_gfw;
  for (const auto& [master, la] : activities)
    e.values_of(e.find_primary_master(master)->species).log_activity = la;
  e.values_of(e.tables.hydrogen_ion_species).log_activity = la_h;
  e.values_of(e.tables.electron_species).log_activity = -4.0;
  e.values_of(e.tables.water_species).log_activity = -0.0002;
}

// The residuals of the current state.
void evaluate_residuals(Kestrim& e) {
  e.calc_gammas(e.model.ionic_strength);
  e.calc_molalities(1);
  e.mass_balance_sums();
  e.compute_residuals();
}

constexpr const char* sorbents = R"(
EXCHANGE_SPECIES
Ca+2 + 2X- = CaX2
    -log_k  0.8
SURFACE_MASTER_SPECIES
Sf_w    Sf_wOH
SURFACE_SPECIES
Sf_wOH = Sf_wOH
    -log_k  0.0
Sf_wOH + H+ = Sf_wOH2+
    -log_k  7.29
Sf_wOH = Sf_wO- + H+
    -log_k  -8.93
Sf_wOH + Ca+2 = Sf_wOCa+ + H+
    -log_k  -5.85
EXCHANGE 1
    X 0.1
SURFACE 1
    Sf_wOH 1e-3 600 1
END
)";

TEST(SorptionJacobian, ExchangerSiteAndPlaneColumnsAgreeWithCentralDifferences) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.read(sorbents);
  m.reaction_water({{"Na", 0.01}, {"Ca", 1e-3}, {"Cl", 0.012}});
  cxxExchange& exchange = e.entities.exchangers.at(1);
  cxxSurface& surface = e.entities.surfaces.at(1);
  e.use.exchange.entity = &exchange;
  e.use.exchange.in_use = true;
  e.use.surface.entity = &surface;
  e.use.surface.in_use = true;
  e.values_of(e.find_primary_master("X")).total += 0.1;
  e.values_of(e.find_primary_master("Sf_w")).total += 1e-3;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  start_state(m, 0.013, {{"Na", -2.05}, {"Cl", -1.95}, {"Ca", -3.2}, {"X", -1.3}, {"Sf_w", -3.2}},
              -7.0);

  // The unknowns whose columns are checked.
  std::vector<std::size_t> columns;
  for (long long i = 0; i < e.model.unknown_count; ++i) {
    const unknown_record& x = *e.model.unknown_list[static_cast<std::size_t>(i)];
    if (x.kind == UT_EXCHANGER || x.kind == UT_SURFACE_SITE || x.kind == UT_PLANE_0)
      columns.push_back(static_cast<std::size_t>(i));
  }
  ASSERT_EQ(columns.size(), 3u) << m.hub.output();
  // A plane potential away from 0.
  for (const std::size_t i : columns)
    if (e.model.unknown_list[i]->kind == UT_PLANE_0)
      e.values_of(e.model.unknown_list[i]->masters[0]->species).log_activity = -0.4;

  // The slopes of the activity coefficients are per mole of the species:
  // the second pass has the moles the first one found.
  evaluate_residuals(e);
  evaluate_residuals(e);
  e.fill_jacobian();
  const long long n = e.model.unknown_count;
  const auto stride = static_cast<std::size_t>(n + 1);
  const std::vector<double> analytic = e.model.jacobian_array;

  e.solver.numerical_pass = 1;  // the gammas stay as they are while differenced
  const double h = 1e-5;
  for (const std::size_t j : columns) {
    const unknown_record& x = *e.model.unknown_list[j];
    double& la = e.values_of(x.masters[0]->species).log_activity;
    la += h;
    evaluate_residuals(e);
    const std::vector<double> up(e.model.residual_array.begin(),
                                 e.model.residual_array.begin() + n);
    la -= 2.0 * h;
    evaluate_residuals(e);
    const std::vector<double> down(e.model.residual_array.begin(),
                                   e.model.residual_array.begin() + n);
    la += h;
    for (long long i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      // Within 1e-6 of the row's largest entry.
      double row_scale = 0.0;
      for (long long c = 0; c < n; ++c)
        row_scale = std::fmax(row_scale, std::fabs(analytic[k * stride + static_cast<std::size_t>(c)]));
      const double central = -(up[k] - down[k]) / (2.0 * h * e.model.ln10);
      const double value = analytic[k * stride + j];
      EXPECT_NEAR(value, central, 1e-6 * row_scale + 1e-14)
          << e.model.unknown_list[k]->label << " / " << x.label;
    }
  }
}

// A three-plane surface with a Donnan layer: singly coordinated goethite
// groups (log K 9.2 for the proton, -1 for the Na+ and Cl- ion pairs on
// plane 1; Hiemstra and Van Riemsdijk, 1996, J. Colloid Interface Sci. 179,
// 488-508), capacitances 0.9 and 0.74 F/m2, a layer 1e-8 m thick on 100 m2.
constexpr const char* goethite = R"(
SURFACE_MASTER_SPECIES
Goe_uni    Goe_uniOH-0.5
SURFACE_SPECIES
Goe_uniOH-0.5 = Goe_uniOH-0.5
    -log_k  0.0
Goe_uniOH-0.5 + H+ = Goe_uniOH2+0.5
    -log_k  9.2
    -cd_music  1 0 0 0 0
Goe_uniOH-0.5 + Na+ = Goe_uniOHNa+0.5
    -log_k  -1.0
    -cd_music  0 1 0 0 0
Goe_uniOH-0.5 + H+ + Cl- = Goe_uniOH2Cl-0.5
    -log_k  8.2
    -cd_music  1 -1 0 0 0
SURFACE 1
    Goe_uniOH-0.5 5.7e-4 100 1
    -cd_music
    -capacitances 0.9 0.74
    -donnan 1e-8
END
)";

// The Jacobian the solver takes for such a surface, forward differences of
// the residuals, against central differences with a smaller step, away from
// equilibrium: every column, so also the layer's dependence on the
// potential of plane 2 and on the water. Columns of activities are per
// natural-log unit; that of the water is per relative change of its mass.
TEST(SorptionJacobian, CdMusicSurfaceWithADonnanLayerAgreesWithCentralDifferences) {
  test::ModelEngine m;
  Kestrim& e = m.e;
  m.read(goethite);
  m.reaction_water({{"Na", 0.01}, {"Cl", 0.0101}});
  cxxSurface& surface = e.entities.surfaces.at(1);
  ASSERT_EQ(surface.type, cxxSurface::type_cd_music);
  ASSERT_EQ(surface.dl_type, cxxSurface::dl_donnan);
  e.use.surface.entity = &surface;
  e.use.surface.in_use = true;
  e.step.dl_type = surface.dl_type;
  e.values_of(e.find_primary_master("Goe_uni")).total += 5.7e-4;
  ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
  start_state(m, 0.0101, {{"Na", -2.05}, {"Cl", -2.04}, {"Goe_uni", -3.6}}, -5.0);
  e.calc_dl_thickness();
  ASSERT_NEAR(surface.surface_charges.at(0).mass_water, 1e-3, 1e-15);
  e.donnan_init_surfaces();
  // Potentials of about 0.25, 0.14 and 0.09 V on planes 0, 1 and 2.
  int planes = 0;
  for (long long i = 0; i < e.model.unknown_count; ++i) {
    const unknown_record& x = *e.model.unknown_list[static_cast<std::size_t>(i)];
    if (x.kind == UT_PLANE_0) e.values_of(x.masters[0]->species).log_activity = -4.2;
    if (x.kind == UT_PLANE_B) e.values_of(x.masters[0]->species).log_activity = -2.4;
    if (x.kind == UT_PLANE_D) e.values_of(x.masters[0]->species).log_activity = -1.5;
    if (x.kind == UT_PLANE_0 || x.kind == UT_PLANE_B || x.kind == UT_PLANE_D) ++planes;
  }
  ASSERT_EQ(planes, 3) << m.hub.output();

  evaluate_residuals(e);
  evaluate_residuals(e);
  e.fill_jacobian();
  e.finite_difference_jacobian();
  const long long n = e.model.unknown_count;
  const auto stride = static_cast<std::size_t>(n + 1);
  const std::vector<double> jacobian = e.model.jacobian_array;

  e.solver.numerical_pass = 1;
  const double h = 1e-6;  // log10 units, or relative for the water and Mu
  auto residuals = [&] {
    evaluate_residuals(e);
    return std::vector<double>(e.model.residual_array.begin(), e.model.residual_array.begin() + n);
  };
  for (long long jj = 0; jj < n; ++jj) {
    const auto j = static_cast<std::size_t>(jj);
    const unknown_record& x = *e.model.unknown_list[j];
    std::vector<double> up;
    std::vector<double> down;
    double step = 0.0;   // the change of the column's variable
    double scale = 1.0;  // the column's factor
    if (x.kind == UT_OXYGEN) {
      const double w = e.model.water_mass_aq;
      step = w * h;
      auto water = [&](double d) {
        e.model.water_mass_aq += d;
        e.layers.water_mass_total += d;
        e.values_of(e.tables.water_species).moles = e.model.water_mass_aq / e.tables.water_gfw;
      };
      water(step);
      up = residuals();
      water(-2.0 * step);
      down = residuals();
      water(step);
      scale = w;
    } else if (x.kind == UT_IONIC_STRENGTH) {
      step = e.model.ionic_strength * h;
      e.model.ionic_strength += step;
      up = residuals();
      e.model.ionic_strength -= 2.0 * step;
      down = residuals();
      e.model.ionic_strength += step;
    } else {
      double& la = x.kind == UT_HYDROGEN ? e.values_of(e.tables.electron_species).log_activity
                                         : e.values_of(x.masters.at(0)->species).log_activity;
      la += h;
      up = residuals();
      la -= 2.0 * h;
      down = residuals();
      la += h;
      step = h * e.model.ln10;
    }
    for (long long ii = 0; ii < n; ++ii) {
      const auto i = static_cast<std::size_t>(ii);
      double row_scale = 0.0;
      for (std::size_t c = 0; c < static_cast<std::size_t>(n); ++c)
        row_scale = std::fmax(row_scale, std::fabs(jacobian[i * stride + c]));
      const double central = -(up[i] - down[i]) / (2.0 * step) * scale;
      EXPECT_NEAR(jacobian[i * stride + j], central, 1e-3 * row_scale + 1e-14)
          << e.model.unknown_list[i]->label << " / " << x.label;
    }
  }
}

}  // namespace
}  // namespace kestrim
