// SOLUTION_, EXCHANGE_ and SURFACE_SPECIES and their options, with the
// value readers that PHASES and NAMED_EXPRESSIONS share.

#include <gtest/gtest.h>

#include <string>

#include "engine/input/engine_fixture.h"

namespace kestrim::test {
namespace {

// A missing species is reported as a failure and replaced by a static empty record, so later
// checks on its fields fail normally instead of dereferencing null. ASSERT macros cannot be used
// here because the function returns a value.
class SpeciesTest : public EngineFixture {
 protected:
  const species_record& species(const char* name) {
    const species_record* s = engine->find_species(name);
    if (s == nullptr) ADD_FAILURE() << "no species " << name << "\n" << messages();
    static const species_record none{};
    return s != nullptr ? *s : none;
  }
};

// The value is converted to kJ, but delta_h_units remembers the unit typed: 0 kcal, 1 cal, 2 kJ, 3
// J. So -2.5 kcal becomes -2.5 * 4.184 = -10.46, and 4.1 cal becomes 0.0171544. With no unit, or
// with a number in its place as in "2 3", kJ is assumed. A separate "=" before the value is
// skipped.
TEST_F(SpeciesTest, DeltaHIsStoredInKilojoulesWithTheUnitTyped) {
  struct Case {
    std::string option;
    double value;
    int units;
  } cases[] = {
      {"-delta_h -2.5 kcal", -10.46, 0}, {"-delta_h 3000 J", 3.0, 3},
      {"-delta_h 4.1", 4.1, 2},          {"-delta_h = 4.1 cal", 0.0171544, 1},
      {"-delta_h 4.1 kJ/mol", 4.1, 2},   {"-delta_h -2.5 kcal/mol", -10.46, 0},
      {"-deltah 2 3", 2.0, 2},
  };
  // All cases define Ca+2 in the same engine, so each one also replaces the value left by the case
  // before it.
  for (const Case& c : cases) {
    read("SOLUTION_SPECIES\nCa+2 = Ca+2\n" + c.option + "\nEND\n");
    EXPECT_EQ(input_errors(), 0) << c.option << "\n" << messages();
    EXPECT_NEAR(species("Ca+2").log_k_terms[LOGK_DELTA_H], c.value, 1e-12) << c.option;
    EXPECT_EQ(species("Ca+2").delta_h_units, c.units) << c.option;
  }
  // A unit without a number is an error, not a value of zero.
  read("SOLUTION_SPECIES\nCa+2 = Ca+2\n-delta_h kcal\nEND\n");
  EXPECT_TRUE(said("ERROR: Expecting numeric value for delta H."));
  EXPECT_GT(input_errors(), 0);
}

// Kind and default activity form follow from the species itself: H+ gets form 1, e- form 3 and a
// neutral species form 0. The special species are also reachable through their own pointers in the
// tables, which must point to the same records as a lookup by name.
TEST_F(SpeciesTest, SolutionSpeciesDefaultsAndSpecialSpecies) {
  read(
      "SOLUTION_SPECIES\n"
      "H+ = H+\n"
      "e- = e-\n"
      "H2O = H2O\n"
      "CO3-2 = CO3-2\n"
      "CO3-2 + 2H+ = CO2 + H2O\n"
      "  -log_k 16.696\n"
      "2H+ + 2e- = H2\n"
      "Ca+2 + CO3-2 = CaCO3(s)\n"
      "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  // A reference, not a copy, so the checks after the later reads see the updated tables.
  const auto& t = engine->tables;
  EXPECT_EQ(t.hydrogen_ion_species, &species("H+"));
  EXPECT_EQ(species("H+").kind, SK_HYDROGEN_ION);
  EXPECT_EQ(species("H+").activity_form, 1);
  EXPECT_EQ(t.electron_species, &species("e-"));
  EXPECT_EQ(species("e-").activity_form, 3);
  EXPECT_EQ(t.water_species, &species("H2O"));
  EXPECT_EQ(species("H2O").kind, SK_WATER);
  EXPECT_EQ(t.dihydrogen_species, &species("H2"));
  // The "(s)" suffix is what makes this species a solid.
  EXPECT_EQ(species("CaCO3(s)").kind, SK_SOLID);
  // A neutral aqueous species: b = 0.1 and form 0.
  const species_record& co2 = species("CO2");
  EXPECT_EQ(co2.activity_form, 0);
  EXPECT_DOUBLE_EQ(co2.gamma_b, 0.1);
  EXPECT_DOUBLE_EQ(co2.log_k_terms[LOGK_25], 16.696);
  // Four species take part in CO3-2 + 2H+ = CO2 + H2O, and a fifth token with a null species ends
  // the list. The species being defined comes first, with coefficient -1.
  ASSERT_EQ(co2.reaction.tokens.size(), 5u);
  EXPECT_EQ(co2.reaction.tokens[0].species, &co2);
  EXPECT_EQ(co2.reaction.tokens[0].coef, -1.0);
  EXPECT_EQ(co2.reaction.tokens[4].species, nullptr);
  EXPECT_EQ(co2.carbon_count, 1.0);
  EXPECT_EQ(co2.oxygen_count, 2.0);

  // Redefining H+ keeps one record, reset, as the hydrogen-ion species.
  const species_record* before = &species("H+");
  // The address must stay the same because other records and the tables may point to it.
  read("SOLUTION_SPECIES\nH+ = H+\n  -gamma 9.0 0.0\nEND\n");
  EXPECT_EQ(t.hydrogen_ion_species, before);
  EXPECT_EQ(species("H+").activity_form, 2);
  EXPECT_DOUBLE_EQ(species("H+").gamma_a, 9.0);
  // Without -gamma the defaults return: the 9.0 of the previous definition must not survive.
  read("SOLUTION_SPECIES\nH+ = H+\nEND\n");
  EXPECT_EQ(species("H+").activity_form, 1);
  EXPECT_EQ(species("H+").gamma_a, 0.0);
}

// An option belongs to the last equation read. The first one here has none before it, and an
// equation that fails to parse leaves none either, so -gamma after it gets the same error as
// -logk.
TEST_F(SpeciesTest, OptionsNeedAReaction) {
  read(
      "SOLUTION_SPECIES\n"
      "-logk 2.0\n"
      "Ca+2 + = CaX\n"
      "-gamma 5.0 0.1\n"
      "END\n");
  EXPECT_TRUE(said("ERROR: No reaction defined before option, logk."));
  EXPECT_TRUE(said("ERROR: No reaction defined before option, gamma."));
  EXPECT_TRUE(said("ERROR: Parsing equation."));
  // Definition errors and input errors are counted separately, and this script raises both.
  EXPECT_GT(definition_errors(), 0);
  EXPECT_GT(input_errors(), 0);

  // An "=" joined to the option word makes an unknown option.
  hub.output.str("");
  read("SOLUTION_SPECIES\nCa+2 = Ca+2\n-log_k=2\nEND\n");
  EXPECT_TRUE(said("ERROR: Unknown option."));
  EXPECT_TRUE(said("ERROR: Unknown input in SOLUTION_SPECIES keyword."));
  // Lines are counted from the start of this read: keyword 1, equation 2, option 3.
  EXPECT_TRUE(said("ERROR: In the SOLUTION_SPECIES block, line 3 of the input: -log_k=2"));
}

// Puts complete, short and faulty options on one species. A faulty option is reported and the ones
// after it are still read.
TEST_F(SpeciesTest, AqueousSpeciesOptions) {
  read(
      "SOLUTION_SPECIES\n"
      "Na+ = Na+\n"
      "  -gamma 4.0\n"
      "  -vm 1 2 3 4 5\n"
      "  -dw 1.33e-9 122\n"
      "  -erm_ddl -1\n"
      "  -add_logk\n"
      "  -add_logk Na_expression\n"
      "  -add_logk Other 2.5\n"
      "  -add_constant 0.25\n"
      "  -add_constant\n"
      "  -viscosity 0.1 0.2\n"
      "  -llnl_gamma\n"
      "  -mb NaX(+1)\n"
      "END\n");
  const species_record& na = species("Na+");
  EXPECT_TRUE(said("WARNING: Expecting 2 activity-coefficient parameters, a and b."));
  EXPECT_DOUBLE_EQ(na.gamma_a, 4.0);
  // Each typed value is multiplied by its own factor and stored from slot 11 on; the third, for
  // example, is 3 * 41.84004 = 125.52012 in slot 13.
  const double factors[5] = {4.184004, 4184.004, 41.84004, 418400.4, 1e5};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(na.log_k_terms[11 + i], (i + 1) * factors[i]) << i;
  // Terms that were not typed are zero, except slot 20, which defaults to 1.
  for (int i = 16; i < 20; ++i) EXPECT_EQ(na.log_k_terms[i], 0.0);
  EXPECT_EQ(na.log_k_terms[20], 1.0);
  // A flag for the whole engine, set as soon as one species has -vm parameters.
  EXPECT_EQ(engine->aqueous.vm_params_present, 1);
  EXPECT_DOUBLE_EQ(na.dw_terms[0], 1.33e-9);
  EXPECT_DOUBLE_EQ(na.dw_terms[1], 122.0);
  // The working coefficient already starts from the first -dw value once the block is read.
  EXPECT_DOUBLE_EQ(engine->values_of(na).dw_now, 1.33e-9);
  EXPECT_TRUE(said("WARNING: Expecting enrichment factor > 0, resetting to erm_ddl = 1."));
  EXPECT_EQ(na.erm_ddl, 1.0);
  EXPECT_TRUE(said("ERROR: Expected the name of a NAMED_EXPRESSION."));
  EXPECT_TRUE(said("ERROR: Expected the constant to add for log_K definition."));
  // Five lines were given, but the two without an argument add nothing. A name without a
  // coefficient counts once, and -add_constant is stored in the same list under the name
  // XconstantX.
  ASSERT_EQ(na.add_logk.size(), 3u);
  EXPECT_STREQ(na.add_logk[0].name, "Na_expression");
  EXPECT_EQ(na.add_logk[0].coef, 1.0);
  EXPECT_STREQ(na.add_logk[1].name, "Other");
  EXPECT_EQ(na.add_logk[1].coef, 2.5);
  EXPECT_STREQ(na.add_logk[2].name, "XconstantX");
  EXPECT_EQ(na.add_logk[2].coef, 0.25);
  EXPECT_EQ(na.viscosity_terms[1], 0.2);
  EXPECT_EQ(engine->aqueous.viscosity_params_present, 1);
  // -llnl_gamma takes effect even without its parameter, which only draws a warning, and replaces
  // the form set by -gamma.
  EXPECT_EQ(na.activity_form, 7);
  EXPECT_TRUE(said("WARNING: Expecting activity-coefficient parameter, a."));
  // The formula is kept as typed, while the parsed element drops the plus sign: X(+1) becomes
  // X(1). A null element ends the list.
  EXPECT_STREQ(na.balance_formula, "NaX(+1)");
  ASSERT_EQ(na.balance_elements.size(), 3u);
  EXPECT_STREQ(na.balance_elements[0].element->name, "Na");
  EXPECT_STREQ(na.balance_elements[1].element->name, "X(1)");
  EXPECT_EQ(na.balance_elements[2].element, nullptr);
}

// An exchange species also gets a phase record, found under its lower-case name, with the same
// reaction and elements.
TEST_F(SpeciesTest, ExchangeSpeciesAreKeptAsPhasesToo) {
  read(
      "EXCHANGE_SPECIES\n"
      "X- = X-\n"
      "  -gamma 0 0\n"
      "Ca+2 + 2X- = CaX2\n"
      "  -log_k 0.8\n"
      "  -vm 20 dm3\n"
      "  -offset 0.1\n"
      "  -gamma 5.0 0.165 1.5\n"
      "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  const species_record& x = species("X-");
  EXPECT_EQ(x.kind, SK_EXCHANGE);
  // activity_form only says that this is an exchange species; exchange_activity_form tells which
  // formula applies.
  EXPECT_EQ(x.activity_form, 4);
  EXPECT_EQ(x.exchange_activity_form, 1);  // gamma 0 0 selects Davies
  EXPECT_DOUBLE_EQ(x.gamma_b, 99.9);
  const species_record& cax2 = species("CaX2");
  // The offset is added to the typed constant: 0.8 + 0.1 = 0.9.
  EXPECT_DOUBLE_EQ(cax2.log_k_terms[LOGK_25], 0.9);
  // Volumes are kept in cm3, so 20 dm3 is stored as 20000.
  EXPECT_DOUBLE_EQ(cax2.log_k_terms[LOGK_VM], 20000.0);
  EXPECT_EQ(cax2.exchange_activity_form, 2);
  EXPECT_DOUBLE_EQ(cax2.gamma_c, 1.5);
  const phase_record* phase = engine->tables.phase_by_name.at("cax2");
  EXPECT_STREQ(phase->formula, "CaX2");
  EXPECT_EQ(phase->kind, SK_EXCHANGE);
  EXPECT_EQ(phase->check_balance, 0);
  ASSERT_EQ(phase->reaction.tokens.size(), cax2.reaction.tokens.size());
  // The first token of the phase's reaction points to the species record itself.
  EXPECT_EQ(phase->reaction.tokens[0].species, &cax2);
  EXPECT_EQ(phase->elements.size(), cax2.elements.size());
}

// Unlike the faults above, which are counted while reading goes on, this one throws. The message
// must have been written before the exception leaves read().
TEST_F(SpeciesTest, MissingOffsetStopsTheRun) {
  EXPECT_THROW(read("EXCHANGE_SPECIES\nX- = X-\n  -offset\nEND\n"), KestrimStop);
  EXPECT_TRUE(said("ERROR: No offset for log K given"));
}

TEST_F(SpeciesTest, SurfaceSpeciesChargeDistribution) {
  read(
      "SURFACE_SPECIES\n"
      "Hfo_wOH = Hfo_wOH\n"
      "Hfo_wOH + H+ = Hfo_wOH2+\n"
      "  -cd_music 1 -1 0 0.5 2\n"
      "  -vm 1.5 cm3\n"
      "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  const species_record& s = species("Hfo_wOH2+");
  EXPECT_EQ(s.kind, SK_SURFACE);
  EXPECT_EQ(s.activity_form, 6);
  // The last two numbers split a charge of 2 between the first two planes, half to each: 1 + 0.5 *
  // 2 = 2 and -1 + 0.5 * 2 = 0. The third plane keeps its 0.
  EXPECT_DOUBLE_EQ(s.plane_charges[0], 2.0);
  EXPECT_DOUBLE_EQ(s.plane_charges[1], 0.0);
  EXPECT_DOUBLE_EQ(s.plane_charges[2], 0.0);
  // The reaction carries its own copy of the plane charges, which must agree with that of the
  // species.
  EXPECT_DOUBLE_EQ(s.reaction.plane_charges[0], 2.0);
  EXPECT_DOUBLE_EQ(s.log_k_terms[LOGK_VM], 1.5);
  // -davies is not among the options of SURFACE_SPECIES, so it is reported as unknown.
  read("SURFACE_SPECIES\nHfo_wOH = Hfo_wOH\n-davies\nEND\n");
  EXPECT_TRUE(said("ERROR: Unknown input in SURFACE_SPECIES keyword."));
}

}  // namespace
}  // namespace kestrim::test
