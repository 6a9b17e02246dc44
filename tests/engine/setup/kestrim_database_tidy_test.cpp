// The project's database kestrim.dat read and tidied end to end, and loaded
// by an engine instance: every reaction is rewritten in master species, and
// the log K of reactions that are written from other species follow the
// temperature as the sums of their parts.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/instance/IKestrim.h"
#include "engine/setup/mini_database.h"
#include "engine/setup/tidied_database.h"

namespace kestrim {
namespace {

using test::term_of;

double van_t_hoff(double log_k, double delta_h, double tc) {
  const double t = tc + 273.15;
  return log_k - delta_h * (298.15 - t) / (0.0083147 * std::log(10.0) * t * 298.15);
}

// The second dissociation constant of carbonic acid (Plummer and Busenberg
// 1982), written as the formation of HCO3- from CO3-2 and H+.
double log_k2(double tc) {
  const double t = tc + 273.15;
  return 107.8871 + 0.03252849 * t - 5151.79 / t - 38.92561 * std::log10(t) +
         563713.9 / (t * t);
}

class KestrimDatabaseTidy : public test::TidiedDatabase {
 protected:
  void SetUp() override { load(test::kestrim_database_path()); }

  double log_k(const reaction_record& reaction, double tc) {
    return e.log_k_at_tp(reaction.log_k_terms, tc + 273.15, 101325.0);
  }
};

TEST_F(KestrimDatabaseTidy, LoadsAndWritesReactionsInMasterSpecies) {
  EXPECT_EQ(e.get_input_error_count(), 0) << hub.output();
  EXPECT_EQ(e.read.definition_error_count, 0) << hub.output();
  EXPECT_EQ(e.tables.carbonate_species, e.find_species("CO3-2"));
  EXPECT_NEAR(e.find_master_sorted("Alkalinity")->formula_weight, 50.043, 1e-9);
  EXPECT_EQ(e.find_master_sorted("N(0)")->coef_in_species, 2.0);
  EXPECT_DOUBLE_EQ(e.find_species("HCO3-")->alkalinity, 1.0);
  EXPECT_DOUBLE_EQ(e.find_species("H2S")->alkalinity, 0.0);

  // CaHCO3+ is written from HCO3-: in master species it is Ca+2 + CO3-2 +
  // H+, with the log K of the pair and of HCO3- added.
  const species_record* pair = e.find_species("CaHCO3+");
  EXPECT_EQ(term_of(pair->secondary_reaction(), "CO3-2")->coef, 1.0);
  EXPECT_EQ(term_of(pair->secondary_reaction(), "H+")->coef, 1.0);
  EXPECT_EQ(term_of(pair->secondary_reaction(), "HCO3-"), nullptr);
  EXPECT_NEAR(log_k(pair->secondary_reaction(), 25.0), 1.106 + 10.329, 0.002);

  // MgHCO3+ has a van 't Hoff log K (delta H 0.79 kcal/mol, written as
  // 3.305 kJ/mol) and HCO3- an analytical expression: both parts carry over
  // to other temperatures.
  const species_record* mg = e.find_species("MgHCO3+");
  for (double tc : {0.0, 25.0, 60.0, 90.0})
    EXPECT_NEAR(log_k(mg->secondary_reaction(), tc), van_t_hoff(1.07, 3.305, tc) + log_k2(tc), 1e-9)
        << tc;

  // CO2(g) dissolves into CO2, which is written from HCO3-: in master
  // species CO2(g) + H2O = CO3-2 + 2H+.
  const phase_record* gas = e.tables.phase_by_name.at("co2(g)");
  EXPECT_EQ(term_of(gas->secondary_reaction, "H+")->coef, 2.0);
  EXPECT_NEAR(log_k(gas->secondary_reaction, 25.0), -1.468 - 6.352 - 10.329, 0.002);
}

// The way the reaction module loads it: through an engine instance.
TEST(KestrimDatabaseInstance, LoadsThroughAnInstance) {
  IKestrim instance;
  EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0) << instance.GetErrorString();
  EXPECT_EQ(instance.GetErrorString(), "");
}

// OH- is written in master species already, so its reaction in secondary
// master species is its own reaction. A USER_PUNCH query of its log K after a
// calculation (water now has a molar volume) takes the volume change of the
// reaction in its own copy of the terms: the species' reaction and secondary
// reaction keep the terms of the tidy, and so does a redox species' distinct
// secondary reaction.
TEST(KestrimDatabaseInstance, LogKQueryLeavesTheSecondaryReactionAsTidied) {
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0) << instance.GetErrorString();
  Kestrim& e = instance.engine();
  const char* names[] = {"OH-", "HS-"};
  reaction_record tidied[2];
  reaction_record own[2];
  for (int i = 0; i < 2; ++i) {
    tidied[i] = e.find_species(names[i])->secondary_reaction();
    own[i] = e.find_species(names[i])->reaction;
  }
  ASSERT_EQ(instance.RunString("SOLUTION 1\n pH 8\nSELECTED_OUTPUT 1\n -reset false\n"
                               "USER_PUNCH 1\n -headings oh hs\n"
                               " 10 PUNCH LK_SPECIES(\"OH-\"), LK_SPECIES(\"HS-\")\nEND\n"),
            0)
      << instance.GetErrorString();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(e.find_species(names[i])->secondary_reaction().identical_to(tidied[i])) << names[i];
    EXPECT_TRUE(e.find_species(names[i])->reaction.identical_to(own[i])) << names[i];
  }
}

}  // namespace
}  // namespace kestrim
