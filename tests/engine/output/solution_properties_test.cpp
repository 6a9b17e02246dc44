// Density, specific conductance and volume of a solution set by hand, against
// the values of solution_properties_check.py (worked out from the
// definitions) and measured values of pure water and of KCl solutions.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

class SolutionProperties : public ::testing::Test {
 protected:
  // An aqueous species of the model with its moles in 1 kg of water.
  species_record& solute(const char* name, double charge, double moles) {
    species_record* species = e.find_or_add_species(name, charge, 0);
    species->kind = SK_AQUEOUS;
    e.values_of(species).in_model = 1;
    e.values_of(species).moles = moles;
    e.values_of(species).log_molality = std::log10(moles);
    e.model.model_species.push_back(species);
    return *species;
  }

  test::EngineWithHub hub;
  Kestrim& e = hub.engine;
};

TEST_F(SolutionProperties, PureWaterAt25CHasTheDensityOfWater) {
  // The engine's water formulas give 0.997043, 4 ppm under IAPWS-95.
  e.calc_water_density(25.0, 1.0);
  EXPECT_NEAR(e.calc_density(), 0.99705, 1e-5);
  EXPECT_EQ(e.results.solute_volume, 0.0);

  // 1 kg of water as hydrogen and oxygen: 1.00296 L.
  e.find_or_add_element("H")->formula_weight = 1.008;
  e.find_or_add_element("O")->formula_weight = 15.999;
  e.results.total_hydrogen = 2 * 1000 / 18.015;
  e.results.total_oxygen = 1000 / 18.015;
  EXPECT_NEAR(e.basic_solution_volume(), 1.0029587282483325, 1e-5);
}

TEST_F(SolutionProperties, SolutesAddTheirMassAndVolume) {
  e.logk.water_density = 0.99705;
  species_record& sodium = solute("Na+", 1.0, 0.5);
  e.values_of(sodium).formula_weight = 22.99;
  e.values_of(sodium).molar_volume_now = -1.2;
  species_record& chloride = solute("Cl-", -1.0, 0.5);
  e.values_of(chloride).formula_weight = 35.45;
  e.values_of(chloride).molar_volume_now = 19.8;
  // Water and solids are not solutes.
  species_record* water = e.find_or_add_species("H2O", 0.0, 0);
  water->kind = SK_WATER;
  e.values_of(water).moles = 55.5;
  e.values_of(water).formula_weight = 18.0;
  e.model.model_species.push_back(water);

  EXPECT_NEAR(e.calc_density(), 1.0167558661420664, 1e-12);
  EXPECT_NEAR(e.results.solute_volume, 9.3, 1e-12);

  // The same solutes in 2 kg of water: half the molalities.
  e.values_of(sodium).moles = e.values_of(chloride).moles = 1.0;
  e.results.mass_water_aq = 2.0;
  EXPECT_NEAR(e.calc_density(), 1.0167558661420664, 1e-12);
}

TEST_F(SolutionProperties, ConductanceOfPotassiumChloride) {
  e.water.dh_a = 0.5114;
  e.water.dh_b = 0.3288;
  e.model.ionic_strength = 0.01;
  species_record& potassium = solute("K+", 1.0, 0.01);
  potassium.dw_terms[0] = 1.957e-9;
  species_record& chloride = solute("Cl-", -1.0, 0.01);
  chloride.dw_terms[0] = 2.032e-9;
  // A neutral species without a diffusion coefficient adds nothing.
  solute("CO2", 0.0, 0.001);

  const double sc = e.basic_conductance();
  EXPECT_NEAR(sc, 1395.3990235198128, 1e-6);
  EXPECT_EQ(e.results.specific_conductance, sc);
  EXPECT_NEAR(sc, 1409.0, 0.02 * 1409.0);  // measured
  EXPECT_NEAR(e.values_of(potassium).dw_now, 1.957e-9 * 0.9313644512863731, 1e-21);
  EXPECT_GT(e.values_of(potassium).conductance_term, 0.0);

  // Species without a coefficient take the default one only when asked.
  species_record& sodium = solute("Na+", 1.0, 0.01);
  EXPECT_DOUBLE_EQ(e.basic_conductance(), sc);
  e.transport.correct_dw = 1;
  e.transport.default_dw = 1.334e-9;
  EXPECT_NEAR(e.basic_conductance(), sc * (1.957 + 2.032 + 1.334) / (1.957 + 2.032), 1e-6);
  EXPECT_GT(e.values_of(sodium).conductance_term, 0.0);
}

}  // namespace
}  // namespace kestrim
