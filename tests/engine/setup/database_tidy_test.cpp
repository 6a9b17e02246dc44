#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/setup/mini_database.h"

namespace kestrim {
namespace {

using test::contains;
using test::MiniDatabase;
using test::term_of;

TEST(DatabaseTidy, SecondarySpeciesSumTheLogKOfTheReactionsTheyAreBuiltFrom) {
  MiniDatabase db;
  db.full();
  ASSERT_NO_THROW(db.tidy()) << db.hub.output();
  Kestrim& e = db.engine;

  // CaHCO3+ = Ca+2 + HCO3- (1.106) and HCO3- = CO3-2 + H+ (10.329) give
  // CaHCO3+ from Ca+2, CO3-2 and H+ with log K 11.435 (Hess's law).
  const species_record* cahco3 = e.find_species("CaHCO3+");
  const reaction_record& secondary = cahco3->secondary_reaction();
  EXPECT_NEAR(secondary.log_k_terms[LOGK_25], 1.106 + 10.329, 1e-12);
  ASSERT_EQ(secondary.term_count(), 4u);
  EXPECT_EQ(secondary.tokens[0].species, cahco3);
  EXPECT_EQ(secondary.tokens[0].coef, -1.0);
  for (const char* name : {"Ca+2", "CO3-2", "H+"}) {
    ASSERT_NE(term_of(secondary, name), nullptr) << name;
    EXPECT_EQ(term_of(secondary, name)->coef, 1.0) << name;
  }
  EXPECT_EQ(term_of(secondary, "HCO3-"), nullptr);
  // Alkalinity: 2 of carbonate, -1 of the proton.
  EXPECT_DOUBLE_EQ(cahco3->alkalinity, 1.0);
  EXPECT_EQ(cahco3->carbonate_coef, 1.0);
  EXPECT_EQ(e.tables.carbonate_species, e.find_species("CO3-2"));

  // A master species' own reaction is the identity, log K 0.
  const species_record* co3 = e.find_species("CO3-2");
  EXPECT_EQ(co3->secondary_reaction().term_count(), 2u);
  EXPECT_EQ(co3->secondary_reaction().log_k_terms[LOGK_25], 0.0);
  EXPECT_EQ(e.find_master_sorted("C")->coef_in_species, 1.0);
  EXPECT_EQ(e.find_master_sorted("O")->coef_in_species, 1.0);

  // Links set by the tidy.
  EXPECT_EQ(e.find_species("H+")->primary_master, e.find_master_sorted("H"));
  EXPECT_EQ(e.find_species("H+")->secondary_master, e.find_master_sorted("H(1)"));
  EXPECT_EQ(e.find_or_add_element("e")->primary_master, e.find_master_sorted("E"));
  EXPECT_EQ(e.find_or_add_element("O(-2)")->primary_master, e.find_master_sorted("O"));
  EXPECT_NEAR(e.tables.water_gfw, 0.018016, 1e-12);
  EXPECT_NE(e.tables.hydrogen_one_element, nullptr);
  // Tables in the order of their names.
  for (std::size_t i = 1; i < e.tables.species_table.size(); ++i)
    EXPECT_LT(std::string(e.tables.species_table[i - 1]->name), e.tables.species_table[i]->name);
  for (std::size_t i = 0; i < e.tables.master_table.size(); ++i)
    EXPECT_EQ(e.tables.master_table[i]->index, static_cast<long long>(i));
}

TEST(DatabaseTidy, PhasesAreRewrittenInMasterSpeciesAndThroughOtherPhases) {
  MiniDatabase db;
  db.full();
  // Calcite written with bicarbonate: CaCO3 + H+ = Ca+2 + HCO3-, log K 1.849.
  phase_record* calcite = db.phase("Calcite", "CaCO3", {{"Ca", 1}, {"C", 1}, {"O", 3}},
                                   {{"H+", -1}, {"Ca+2", 1}, {"HCO3-", 1}}, 1.849);
  // CO2(g) = CO2, log K -1.468; a second gas written through the first.
  phase_record* gas = db.phase("CO2(g)", "CO2", {{"C", 1}, {"O", 2}}, {{"CO2", 1}}, -1.468);
  phase_record* through = db.phase("Fizz", "CO2", {{"C", 1}, {"O", 2}}, {{"CO2(G)", 1}}, 0.5);
  ASSERT_NO_THROW(db.tidy()) << db.hub.output();

  const reaction_record& calcite_rxn = calcite->secondary_reaction;
  EXPECT_NEAR(calcite_rxn.log_k_terms[LOGK_25], 1.849 - 10.329, 1e-12);
  ASSERT_EQ(calcite_rxn.term_count(), 3u);
  EXPECT_EQ(term_of(calcite_rxn, "CO3-2")->coef, 1.0);
  EXPECT_EQ(term_of(calcite_rxn, "Ca+2")->coef, 1.0);
  EXPECT_EQ(calcite->uses_secondary_reaction, 0);

  // CO2(aq) is a secondary species: CO3-2 + 2H+ - H2O.
  EXPECT_NEAR(gas->secondary_reaction.log_k_terms[LOGK_25], -1.468 - 16.681, 1e-12);
  EXPECT_EQ(term_of(gas->secondary_reaction, "H+")->coef, 2.0);
  EXPECT_EQ(term_of(gas->secondary_reaction, "H2O")->coef, -1.0);

  // "CO2(G)" finds the phase CO2(g) ignoring case; log K of the two add.
  EXPECT_EQ(through->uses_secondary_reaction, 1);
  EXPECT_NEAR(through->secondary_reaction.log_k_terms[LOGK_25], 0.5 - 1.468 - 16.681, 1e-12);
  EXPECT_EQ(through->secondary_reaction.term_count(), 4u);
  EXPECT_STREQ(through->reaction.tokens[0].name, "Fizz");
}

TEST(DatabaseTidy, NamedExpressionsFoldIntoSpeciesWithTheirOwnForm) {
  MiniDatabase db;
  db.full();
  Kestrim& e = db.engine;
  named_logk_record* plain = e.find_or_add_named_logk("Log_K_Plain", 1);
  plain->log_k_terms[LOGK_25] = 2.0;
  plain->log_k_terms[LOGK_DELTA_H] = -5.0;
  plain->log_k_terms[LOGK_VM] = 3.0;
  Kestrim::copy_log_k_as_read(*plain);
  // A species given by an analytical expression adds the plain expression
  // to its log K and enthalpy; its analytical terms stay.
  species_record* co2 = e.species_to_define("CO2");
  co2->log_k_terms[2] = 100.0;
  co2->log_k_terms[4] = -3000.0;
  co2->add_logk.push_back({e.string_intern("log_k_plain"), 2.0});
  db.tidy({KEY_SOLUTION_SPECIES, KEY_NAMED_EXPRESSIONS});
  const double* terms = co2->reaction.log_k_terms;
  EXPECT_EQ(terms[LOGK_25], 4.0);  // 16.681 is replaced by the analytical form
  EXPECT_EQ(terms[LOGK_DELTA_H], -10.0);
  EXPECT_EQ(terms[2], 100.0);
  EXPECT_EQ(terms[4], -3000.0);
  EXPECT_EQ(terms[LOGK_VM], 6.0);

  // A name without an expression is reported.
  co2->add_logk.push_back({e.string_intern("nowhere"), 1.0});
  EXPECT_THROW(db.tidy(), KestrimStop);
  EXPECT_TRUE(contains(db.hub.output(), "Could not find named temperature expression, nowhere"));
}

// A chain of named expressions: expression i adds expression i + 1 once;
// the last one has log K 1.
void chain(Kestrim& e, int length, bool circular) {
  for (int i = 0; i < length; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    named_logk_record* record = e.find_or_add_named_logk(name.c_str(), 1);
    if (i + 1 < length || circular) {
      std::string next = "N";  // names are looked up ignoring case
      next += std::to_string((i + 1) % length);
      record->add_logk.push_back({e.string_intern(next), 1.0});
    } else {
      record->log_k_terms[LOGK_25] = 1.0;
    }
    Kestrim::copy_log_k_as_read(*record);
  }
}

TEST(DatabaseTidy, NamedExpressionsNestSixteenDeepAndCircularOnesAreRefused) {
  {
    MiniDatabase db;
    db.full();
    chain(db.engine, 16, false);
    ASSERT_NO_THROW(db.tidy({KEY_NAMED_EXPRESSIONS})) << db.hub.output();
    EXPECT_EQ(db.engine.find_named_logk("n0")->log_k_terms[LOGK_25], 1.0);
    // A second tidy starts again from the values as read.
    ASSERT_NO_THROW(db.tidy({KEY_NAMED_EXPRESSIONS}));
    EXPECT_EQ(db.engine.find_named_logk("n0")->log_k_terms[LOGK_25], 1.0);
  }
  for (bool circular : {false, true}) {
    MiniDatabase db;
    db.full();
    chain(db.engine, circular ? 2 : 17, circular);
    EXPECT_THROW(db.tidy({KEY_NAMED_EXPRESSIONS}), KestrimStop);
    EXPECT_TRUE(contains(db.hub.output(), "Circular definition of named_logk? ")) << circular;
    EXPECT_GT(db.engine.read.input_error_count, 0);
  }
}

TEST(DatabaseTidy, MasterSpeciesRules) {
  MiniDatabase db;
  db.full();
  Kestrim& e = db.engine;
  // Alkalinity is carried by carbonate but does not become its master.
  db.master("Alkalinity", "CO3-2", 2.0, 50.05, true);
  // A bracketed isotope name may hold capitals.
  db.species("[13C]O3-2", -2.0, {{"[13C]", 1}, {"O", 3}}, {{"[13C]O3-2", 1}}, 0.0);
  db.master("[13C]", "[13C]O3-2", 2.0, 13.0, true);
  ASSERT_NO_THROW(db.tidy()) << db.hub.output();
  EXPECT_EQ(e.find_species("CO3-2")->primary_master, e.find_master_sorted("C"));
  EXPECT_EQ(e.find_master_sorted("[13C]")->coef_in_species, 1.0);

  struct Case {
    const char* what;
    void (*define)(MiniDatabase&);
    const char* message;
  };
  const Case cases[] = {
      {"two elements in one name",
       [](MiniDatabase& d) {
         d.species("FeS", 0.0, {{"Fe", 1}, {"S", 1}}, {{"FeS", 1}}, 0.0);
         d.master("FeS", "FeS", 0.0, 87.9, true);
       },
       "Element or valence name in SOLUTION_MASTER_SPECIES should include only one element, "
       "FeS."},
      {"no formula weight",
       [](MiniDatabase& d) {
         d.species("Na+", 1.0, {{"Na", 1}}, {{"Na+", 1}}, 0.0);
         d.master("Na", "Na+", 0.0, 0.0, true);
       },
       "Gram formula wt in SOLUTION_MASTER_SPECIES should not be <= 0.0, Na."},
      {"element without master",
       [](MiniDatabase& d) { d.species("Mg+2", 2.0, {{"Mg", 1}}, {{"Mg+2", 1}}, 0.0); },
       "No master species for element Mg."},
      {"valence state of an element whose primary master is no valence state",
       [](MiniDatabase& d) {
         d.species("Fe+2", 2.0, {{"Fe", 1}}, {{"Fe+2", 1}}, 0.0);
         d.species("Fe+3", 3.0, {{"Fe", 1}}, {{"Fe+2", 1}, {"e-", -1}}, -13.02);
         d.master("Fe", "Fe+2", 0.0, 55.85, true);
         d.master("Fe(3)", "Fe+3", 0.0, 0.0, false);
       },
       "\tFe+2 is the primary master species for element Fe.\n\tAnother entry in "
       "SOLUTION_MASTER_SPECIES is needed.\n\tDefine species Fe+2 as a secondary master "
       "species for a valence state.\n\tFor example: \n\tFe(0)\tFe+2 alk gfw"},
      {"master species without its element",
       [](MiniDatabase& d) {
         // The mole-balance formula counts N; N's master species holds none.
         d.species("Nx", 0.0, {{"O", 1}}, {{"Nx", 1}}, 0.0);
         d.master("N", "Nx", 0.0, 14.007, true);
         species_record* amine = d.species("NH4+", 1.0, {{"N", 1}, {"H", 4}}, {{"Nx", 1}, {"H+", 1}}, 9.0);
         amine->balance_formula = d.engine.string_intern("N");
         amine->balance_elements = {{d.element("N"), 1.0}, {}};
       },
       "Master species Nx does not contain element N"},
  };
  for (const Case& c : cases) {
    MiniDatabase bad;
    bad.full();
    c.define(bad);
    EXPECT_THROW(bad.tidy(), KestrimStop) << c.what;
    EXPECT_TRUE(contains(bad.hub.output(), c.message)) << c.what << "\n" << bad.hub.output();
    EXPECT_TRUE(contains(bad.hub.output(), "Calculations terminating due to input errors."));
    EXPECT_GT(bad.engine.read.input_error_count, 0) << c.what;
  }
}

TEST(DatabaseTidy, MoleBalanceCountsAreScaledOncePerTidy) {
  MiniDatabase db;
  db.full();
  // N2 is the master species of N(0): two atoms of N in the master species.
  db.species("NO3-", -1.0, {{"N", 1}, {"O", 3}}, {{"NO3-", 1}}, 0.0);
  db.species("N2", 0.0, {{"N", 2}}, {{"NO3-", 2}, {"H+", 12}, {"e-", 10}, {"H2O", -6}}, 207.08);
  db.master("N", "NO3-", 0.0, 14.007, true);
  db.master("N(5)", "NO3-", 0.0, 14.007, false);
  db.master("N(0)", "N2", 0.0, 14.007, false);
  species_record* counted = db.species("N2H", 1.0, {{"N", 2}, {"H", 1}}, {{"N2", 1}, {"H+", 1}}, 0.0);
  counted->balance_formula = db.engine.string_intern("N(0)2H");
  counted->balance_elements = {{db.element("H"), 1.0}, {db.element("N(0)"), 2.0}, {}};
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_NO_THROW(db.tidy()) << db.hub.output();
    EXPECT_EQ(counted->hydrogen_count, 1.0);
    ASSERT_EQ(counted->balance_elements.size(), 3u);
    EXPECT_STREQ(counted->balance_elements[1].element->name, "N(0)");
    EXPECT_EQ(counted->balance_elements[1].coef, 1.0) << "pass " << pass;
  }
}

TEST(DatabaseTidy, EquationsMustBalanceUnlessUncheckedAndOtherwise) {
  for (bool checked : {true, false}) {
    MiniDatabase db;
    db.full();
    // CaOH+ from Ca+2 and H2O leaves an H+ out; Lime gives an O too many.
    species_record* pair = db.species("CaOH+", 1.0, {{"Ca", 1}, {"O", 1}, {"H", 1}},
                                      {{"Ca+2", 1}, {"H2O", 1}}, -12.78);
    phase_record* lime = db.phase("Lime", "CaO2", {{"Ca", 1}, {"O", 2}},
                                  {{"H+", -2}, {"Ca+2", 1}, {"H2O", 1}}, 32.7);
    pair->check_balance = lime->check_balance = checked ? 1 : 0;
    if (checked) {
      EXPECT_THROW(db.tidy(), KestrimStop);
      EXPECT_TRUE(contains(db.hub.output(), "Equation for species CaOH+ does not balance."));
      EXPECT_TRUE(contains(db.hub.output(), "Equation for phase Lime does not balance."));
    } else {
      EXPECT_NO_THROW(db.tidy()) << db.hub.output();
    }
  }
}

TEST(DatabaseTidy, IncompleteSpeciesStopAfterTheFirstPass) {
  MiniDatabase db;
  db.full();
  db.engine.find_or_add_species("Orphan+", 1.0, 1);  // no elements, no reaction
  EXPECT_THROW(db.tidy(), KestrimStop);
  const std::string out = db.hub.output();
  EXPECT_TRUE(contains(out, "Elements in species have not been tabulated, Orphan+."));
  EXPECT_TRUE(contains(out, "Reaction for species has not been defined, Orphan+."));
  EXPECT_TRUE(contains(out, "Calculations terminating due to input errors."));
}

TEST(DatabaseTidy, ReductionsStopAfterTwentyReplacements) {
  MiniDatabase db;
  db.full();
  // Loop is formed from itself: it can never be written in master species.
  db.species("Loop", 0.0, {{"C", 1}}, {{"Loop", 2}}, 1.0);
  EXPECT_THROW(db.tidy(), KestrimStop);
  EXPECT_TRUE(contains(db.hub.output(), "Could not reduce equation to secondary master species, Loop."));
  EXPECT_GT(db.engine.read.definition_error_count, 0);
}

}  // namespace
}  // namespace kestrim
