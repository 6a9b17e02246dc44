// The team's test database read and tidied end to end: every equation
// balances, reactions are written in master species and log K follows the
// temperature.

#include <gtest/gtest.h>

#include "engine/setup/mini_database.h"
#include "engine/setup/tidied_database.h"

namespace kestrim {
namespace {

using test::term_of;

class TestDatabaseTidy : public test::TidiedDatabase {
 protected:
  void SetUp() override { load(test::test_database_path()); }
};

TEST_F(TestDatabaseTidy, LoadsWithoutErrorsAndLinksItsTables) {
  EXPECT_EQ(e.get_input_error_count(), 0);
  EXPECT_EQ(e.changed.changed_definitions, 1);
  EXPECT_EQ(e.tables.hydrogen_ion_species, e.find_species("H+"));
  EXPECT_EQ(e.tables.carbonate_species, e.find_species("CO3-2"));
  // Water: 2 x 1.008 + 15.999 g/mol.
  EXPECT_NEAR(e.tables.water_gfw, 0.018015, 1e-12);
  // The alkalinity master weighs half a CaCO3: 0.5 x 40.078 + 0.5 x 12.011
  // + 1.5 x 15.999.
  EXPECT_NEAR(e.find_master_sorted("Alkalinity")->formula_weight, 50.043, 1e-9);
  EXPECT_EQ(e.find_master_sorted("H(0)")->coef_in_species, 2.0);

  // HCO3- carries one equivalent of alkalinity, CO2 none.
  EXPECT_DOUBLE_EQ(e.find_species("HCO3-")->alkalinity, 1.0);
  EXPECT_DOUBLE_EQ(e.find_species("CO2")->alkalinity, 0.0);
  // H2 is the master species of H(0): its secondary reaction is the identity.
  EXPECT_EQ(e.find_species("H2")->secondary_reaction().term_count(), 2u);

  // CO2(g) dissolves into the secondary species CO2: rewritten in CO3-2,
  // H+ and H2O, log K -1.468 - 16.696.
  const phase_record* gas = e.tables.phase_by_name.at("co2(g)");
  EXPECT_NEAR(gas->secondary_reaction.log_k_terms[LOGK_25], -1.468 - 16.696, 1e-12);
  EXPECT_EQ(term_of(gas->secondary_reaction, "H+")->coef, 2.0);
  EXPECT_EQ(term_of(gas->secondary_reaction, "H2O")->coef, -1.0);
}

TEST_F(TestDatabaseTidy, WaterDissociationFollowsTheTemperature) {
  species_record* oh = e.species_to_define("OH-");
  for (const char* name : {"H2O", "H+", "OH-"}) {
    species_record* species = e.species_to_define(name);
    e.values_of(species).model_reaction = species->secondary_reaction();
    e.model.model_species.push_back(species);
  }
  e.update_all_log_k(25.0, 1.0);
  EXPECT_NEAR(e.values_of(oh).log_k_now, -14.00, 0.01);
  e.update_all_log_k(60.0, 1.0);
  EXPECT_NEAR(e.values_of(oh).log_k_now, -13.02, 0.005);
}

}  // namespace
}  // namespace kestrim
