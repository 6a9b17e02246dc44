// The test database reads without an error, its records hold the values its
// comments derive, and every one of its equations balances.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/input/engine_fixture.h"

namespace kestrim::test {
namespace {

// Every test starts from a fresh read of the whole database. The checks in SetUp are fatal, so if
// the file is empty or the read fails, the test body does not run.
class TestDatabase : public EngineFixture {
 protected:
  void SetUp() override {
    engine->read.quiet_read = 1;
    const std::string text = file_text(test_database_path());
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(read(text), 1);
  }

  const species_record& species(const char* name) {
    const species_record* s = engine->find_species(name);
    EXPECT_NE(s, nullptr) << name;
    return *s;
  }

  // Phases are keyed by lower-case name, so callers pass "calcite", not "Calcite".
  const phase_record& phase(const char* lower_name) {
    const phase_record* p = engine->tables.phase_by_name.at(lower_name);
    return *p;
  }
};

TEST_F(TestDatabase, ReadsWithoutErrors) {
  EXPECT_EQ(input_errors(), 0) << messages();
  EXPECT_EQ(definition_errors(), 0) << messages();
  // Also catches an error message that raised neither counter.
  EXPECT_FALSE(said("ERROR")) << messages();
  const auto& t = engine->tables;
  // These counts are tied to the database file; adding or removing a record there means changing
  // them here.
  EXPECT_EQ(t.master_table.size(), 13u);
  EXPECT_EQ(t.phase_table.size(), 3u);
  EXPECT_EQ(t.species_table.size(), 14u);
  EXPECT_EQ(t.water_species, engine->find_species("H2O"));
  EXPECT_EQ(t.hydrogen_ion_species, engine->find_species("H+"));
  EXPECT_EQ(t.electron_species, engine->find_species("e-"));
  EXPECT_EQ(t.dihydrogen_species, engine->find_species("H2"));
  EXPECT_EQ(t.dioxygen_species, engine->find_species("O2"));
  // The database defines no hydronium species, so its pointer stays null.
  EXPECT_EQ(t.hydronium_species, nullptr);
}

TEST_F(TestDatabase, RecordsHoldTheDerivedValues) {
  EXPECT_EQ(species("H2O").kind, SK_WATER);
  EXPECT_EQ(species("H+").kind, SK_HYDROGEN_ION);
  EXPECT_EQ(species("e-").activity_form, 3);
  EXPECT_EQ(species("CO2").activity_form, 0);
  EXPECT_DOUBLE_EQ(species("CO2").gamma_b, 0.1);
  EXPECT_EQ(species("Ca+2").activity_form, 2);
  EXPECT_DOUBLE_EQ(species("Ca+2").gamma_a, 6.0);
  EXPECT_DOUBLE_EQ(species("HCO3-").log_k_terms[LOGK_25], 10.329);
  EXPECT_EQ(species("HCO3-").carbon_count, 1.0);
  EXPECT_EQ(species("HCO3-").hydrogen_count, 1.0);
  EXPECT_EQ(species("HCO3-").oxygen_count, 3.0);
  // delta H of CaCO3(aq) typed in kcal/mol is kept in kJ/mol.
  EXPECT_NEAR(species("CaCO3").log_k_terms[LOGK_DELTA_H], 3.545 * 4.184, 1e-12);
  EXPECT_EQ(species("CaCO3").delta_h_units, 0);

  // The ion product of water from its analytical expression, evaluated by
  // hand: log Kw = A1 + A2 T + A3 / T.
  const double* a = &species("OH-").log_k_terms[LOGK_A1];
  auto log_kw = [a](double tk) {
    return a[0] + a[1] * tk + a[2] / tk + a[3] * std::log10(tk) + a[4] / (tk * tk) + a[5] * tk * tk;
  };
  // Checked at 25 and 60 degrees C, so that a wrong temperature term shows up as well as a wrong
  // constant.
  EXPECT_NEAR(log_kw(298.15), -14.00, 0.01);
  EXPECT_NEAR(log_kw(333.15), -13.02, 0.01);

  // Required by the lookup as an output argument; its value is not used here.
  int index = 0;
  const master_record* alkalinity = engine->find_master_linear("Alkalinity", index);
  ASSERT_NE(alkalinity, nullptr);
  // Half of CaCO3, so alkalinity is weighed as about 50 g per equivalent.
  EXPECT_STREQ(alkalinity->weight_formula, "Ca0.5(CO3)0.5");
  EXPECT_EQ(alkalinity->species, engine->find_species("CO3-2"));
  const master_record* carbon4 = engine->find_master_linear("C(4)", index);
  ASSERT_NE(carbon4, nullptr);
  // C(4) is one valence state of carbon, so its record is not the primary one.
  EXPECT_EQ(carbon4->is_primary, 0);
  EXPECT_DOUBLE_EQ(engine->find_or_add_element("Ca")->formula_weight, 40.078);

  EXPECT_STREQ(phase("calcite").formula, "CaCO3");
  EXPECT_DOUBLE_EQ(phase("calcite").log_k_terms[LOGK_25], -8.304);
  EXPECT_STREQ(phase("co2(g)").formula, "CO2");
  // The key is lower case, but the record keeps the name as it was typed.
  EXPECT_STREQ(phase("halite").name, "Halite");
}

// The checks are not fatal, so one run lists every equation that does not balance.
TEST_F(TestDatabase, EveryEquationBalances) {
  for (const auto& s : engine->tables.species_table)
    EXPECT_EQ(balances(s->reaction, s->name, 1), 1) << s->name << "\n" << messages();
  // Phases are balanced against their formula, since a name such as Halite says nothing about
  // composition.
  for (const auto& p : engine->tables.phase_table)
    EXPECT_EQ(balances(p->reaction, p->formula, 0), 1) << p->name << "\n" << messages();
}

}  // namespace
}  // namespace kestrim::test
