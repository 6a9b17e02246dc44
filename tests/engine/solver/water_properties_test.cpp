// Properties of water and of a solution: the values at 25 C and 1 atm from
// tables, the viscosity of water against the check values published with
// its formulation, and the viscosity of a salt solution against the script
// viscosity_reference.py beside this file.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

TEST(WaterProperties, PureWaterAt25CAnd1Atm) {
  Kestrim e;
  e.aqueous.activity_model = ActivityModel::sit;  // A-phi is computed for the Pitzer and SIT models
  EXPECT_NEAR(e.calc_water_density(25.0, 1.0), 0.997043, 1e-6);
  ASSERT_EQ(e.calc_dielectric(25.0, 1.0), 1);
  EXPECT_NEAR(e.model.water_dielectric, 78.384, 1e-3);
  EXPECT_NEAR(e.water.dh_a, 0.51002, 1e-5);
  EXPECT_NEAR(e.water.dh_b, 0.32849, 1e-5);
  // A-phi = A ln 10 / 3 = 0.51002 x 2.302585 / 3 = 0.39146.
  EXPECT_NEAR(e.water.pitzer_aphi, 0.39146, 1e-5);
  EXPECT_NEAR(e.water.pitzer_aphi, e.water.dh_a * std::log(10.0) / 3.0, 1e-14);
  // Saturation pressure exp(11.6702 - 3816.44 / 252.02) = 0.0310 atm (the
  // steam tables give 3.1699 kPa = 0.03128 atm).
  EXPECT_NEAR(e.water.vapour_pressure, 0.0310, 5e-5);
  // Viscosity of water, 0.8900239 mPa s, the value kept for 25 C.
  EXPECT_NEAR(e.calc_water_viscosity(), 0.8900239, 1e-7);
  EXPECT_NEAR(e.water.water_viscosity, e.water.water_viscosity_25, 1e-13);
  EXPECT_EQ(e.water.solution_viscosity, e.water.water_viscosity);

  // Without the Pitzer or SIT model A-phi is not computed.
  Kestrim plain;
  plain.calc_water_density(25.0, 1.0);
  plain.calc_dielectric(25.0, 1.0);
  EXPECT_EQ(plain.water.pitzer_aphi, 0.0);
}

TEST(WaterProperties, ViscosityOfWaterAtThePublishedCheckPoints) {
  // The check values of the formulation without the critical enhancement:
  // temperature K, density kg/m3, viscosity uPa s.
  struct Case {
    double kelvin, density, viscosity;
  };
  const Case cases[] = {
      {298.15, 998.0, 889.735100},   {298.15, 1200.0, 1437.649467}, {373.15, 1000.0, 307.883622},
      {433.15, 1.0, 14.538324},      {873.15, 1.0, 32.619287},      {873.15, 100.0, 35.802262},
      {873.15, 600.0, 77.430195},    {1173.15, 1.0, 44.217245},     {1173.15, 100.0, 47.640433},
      {1173.15, 400.0, 64.154608},
  };
  Kestrim e;
  for (const Case& c : cases) {
    e.model.temperature_k = c.kelvin;
    e.logk.water_density = c.density / 1000.0;
    EXPECT_NEAR(e.calc_water_viscosity() * 1000.0, c.viscosity, 1e-6) << c.kelvin << " " << c.density;
  }
}

class SolutionViscosity : public ::testing::Test {
 protected:
  // Species: name, moles, charge, dw, dw temperature term, molar volume and
  // the nine viscosity terms (b0, b1, b2, d1, d2, n, vm factor, b and d at
  // 25 C).
  species_record& add(const char* name, double moles, double charge, double dw, double dw_t,
                      double volume, std::initializer_list<double> viscosity) {
    species_record& s = store.emplace_back();
    e.number_species(s);
    s.name = e.string_intern(name);
    e.values_of(s).moles = moles;
    e.values_of(s).log_molality = std::log10(moles / e.model.water_mass_aq);
    s.charge = charge;
    s.dw_terms[0] = dw;
    s.dw_terms[1] = dw_t;
    e.values_of(s).molar_volume_now = volume;
    std::copy(viscosity.begin(), viscosity.end(), s.viscosity_terms);
    e.model.model_species.push_back(&s);
    return s;
  }
  void at(double t) {
    e.model.temperature_c = t;
    e.model.temperature_k = t + 273.15;
    e.calc_water_density(t, 1.0);
    e.calc_dielectric(t, 1.0);
  }

  test::EngineWithHub hub;
  Kestrim& e = hub.engine;
  std::deque<species_record> store;
};

TEST_F(SolutionViscosity, MixedSaltAgainstTheReferenceScript) {
  e.model.water_mass_aq = 1.25;
  e.model.ionic_strength = 0.13;
  e.aqueous.viscosity_params_present = 1;
  at(35.0);
  add("Na+", 0.1, 1, 1.33e-9, 0.0, -1.2, {0.07, 0.03, 0.02, 0.01, 0.005, 1.5, 0, 0, 0});
  add("Cl-", 0.1, -1, 2.03e-9, 194.0, 18.1, {-0.01, 0, 0, 0, 0, 0, 0, 0, 0});
  species_record& so4 =
      add("SO4-2", 0.01, -2, 1.07e-9, 0.0, 14.0, {0, 0.1, 0.03, 0, 0.01, 0.6, 1.2, 0.2, 0.05});
  add("CaSO4", 0.005, 0, 0.0, 0.0, 5.0, {0.1, 0, 0, 0.02, 0, 2.0, 0, 0, 0});
  // Below 1e-9 molal a species does not count.
  species_record& trace = add("K+", 1e-12, 1, 1.96e-9, 0.0, 9.0, {50, 0, 0, 0, 0, 0, 0, 0, 0});
  e.values_of(trace).log_molality = -10.0;

  EXPECT_NEAR(e.calc_water_viscosity(), 0.72642176330683, 1e-12);
  EXPECT_NEAR(e.water.water_viscosity, 0.719124868822251, 1e-13);
  // The terms at 25 C set b0 and d1 for the calculation only: the species
  // keeps its terms as read, and the next calculation gives the same.
  EXPECT_EQ(so4.viscosity_terms[0], 0.0);
  EXPECT_EQ(so4.viscosity_terms[3], 0.0);
  EXPECT_NEAR(e.calc_water_viscosity(), 0.72642176330683, 1e-12);
}

TEST_F(SolutionViscosity, WithoutDataTheSolutionIsWaterAndNeverNegative) {
  at(25.0);
  e.model.ionic_strength = 0.1;
  species_record& na = add("Na+", 0.1, 1, 1.33e-9, 0.0, -1.2, {-100, 0, 0, 0, 0, 0, 0, 0, 0});
  // Species data are not read until some species has viscosity terms.
  EXPECT_EQ(e.calc_water_viscosity(), e.water.water_viscosity);
  e.aqueous.viscosity_params_present = 1;
  EXPECT_EQ(e.calc_water_viscosity(), 0.0);
  EXPECT_NE(hub.output().find("viscosity < 0, reset to 0."), std::string::npos);
  na.viscosity_terms[0] = 0.0;
  EXPECT_EQ(e.calc_water_viscosity(), e.water.water_viscosity);
}

TEST_F(SolutionViscosity, ChlorideVolumeFromItsTerms) {
  at(25.0);
  e.model.ionic_strength = 0.1;
  EXPECT_EQ(e.cl_molar_volume(), 0.0);  // no Cl- in the database
  species_record* cl = e.find_or_add_species("Cl-", -1.0, 1);
  EXPECT_EQ(e.cl_molar_volume(), 0.0);  // no volume terms
  // Millero terms: 17 + 0.1 t - 0.001 t^2 + 0.5 I + z^2 / 2 Av sqrt(I) at
  // t = 25, I = 0.1: 17 + 2.5 - 0.625 + 0.05 + 0.5 Av 0.316228.
  const double m[] = {17.0, 0.1, -0.001, 0.5, 0.0, 0.0};
  std::copy(std::begin(m), std::end(m), cl->millero_terms);
  EXPECT_NEAR(e.cl_molar_volume(), 18.925 + 0.5 * e.water.dh_av * std::sqrt(0.1), 1e-12);
  // The limiting slope of apparent molar volumes of a 1:1 salt, about
  // 1.87 cm3 kg^0.5 mol^-1.5 at 25 C.
  EXPECT_NEAR(e.water.dh_av, 1.87, 0.02);
}

}  // namespace
}  // namespace kestrim
