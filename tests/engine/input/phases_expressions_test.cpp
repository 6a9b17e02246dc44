// PHASES, NAMED_EXPRESSIONS and LLNL_AQUEOUS_MODEL_PARAMETERS.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/input/engine_fixture.h"

namespace kestrim::test {
namespace {

// Gives the tests a way into the engine's phase table after a read, so that they can look at the
// stored record itself and not just at the messages.
class PhasesTest : public EngineFixture {
 protected:
  // The table is keyed by the phase name in lower case, so callers pass the key and not the
  // spelling used in the input. A null result means that no such phase is stored, which the tests
  // of incomplete phases rely on.
  const phase_record* phase(const char* lower_name) {
    auto found = engine->tables.phase_by_name.find(lower_name);
    return found == engine->tables.phase_by_name.end() ? nullptr : found->second;
  }
};

TEST_F(PhasesTest, NameLineEquationAndOptions) {
  read(
      "PHASES\n"
      "Calcite  CaCO3 = Ca+2 + CO3-2\n"
      "  CaCO3(s) = Ca+2 + CO3-2\n"
      "  -log_k -8.48\n"
      "  -delta_h -2.297 kcal\n"
      "  -vm 2.5e-2 dm3\n"
      "CO2(g)\n"
      "  CO2(G) + H2O(l) = CO2(aq) + H2O(L) + Calcite(s)\n"
      "  -t_c  =  304.2\n"
      "  -p_c 72.86\n"
      "  -omega 0.225\n"
      "  -vm 30\n"
      "  -add_logk co2_extra\n"
      "  -no_check\n"
      "END\n");
  // Both counts must be zero: a block can read without an input error and still have a definition
  // that fails.
  EXPECT_EQ(input_errors(), 0) << messages();
  EXPECT_EQ(definition_errors(), 0) << messages();

  const phase_record* calcite = phase("calcite");
  ASSERT_NE(calcite, nullptr);
  EXPECT_STREQ(calcite->name, "Calcite");
  // The suffix in "CaCO3(s)" is dropped from the stored formula, as "(G)" is from "CO2(G)" further
  // down.
  EXPECT_STREQ(calcite->formula, "CaCO3");
  EXPECT_EQ(calcite->kind, SK_SOLID);
  EXPECT_DOUBLE_EQ(calcite->log_k_terms[LOGK_25], -8.48);
  // The value is stored after conversion from kcal with 4.184: -2.297 kcal becomes about -9.6106.
  // The tolerance covers rounding in that product.
  EXPECT_NEAR(calcite->log_k_terms[LOGK_DELTA_H], -2.297 * 4.184, 1e-12);
  // 2.5e-2 dm3 is stored as 0.025 * 1000 = 25. The value kept as read is the converted one too,
  // and only vm_units tells that the input had a unit other than the default.
  EXPECT_DOUBLE_EQ(calcite->log_k_terms[LOGK_VM], 25.0);
  EXPECT_EQ(calcite->vm_units, 1);
  EXPECT_DOUBLE_EQ(calcite->vm_as_read, 25.0);
  ASSERT_EQ(calcite->reaction.tokens.size(), 4u);
  EXPECT_EQ(calcite->reaction.tokens[0].coef, -1.0);
  // The input writes Ca+2 before CO3-2, yet CO3-2 comes straight after the phase's own token, so
  // products must not be looked up by their place in the input.
  EXPECT_EQ(calcite->reaction.tokens[1].species, engine->find_species("CO3-2"));
  EXPECT_EQ(calcite->reaction.tokens[1].coef, 1.0);
  ASSERT_EQ(calcite->elements.size(), 4u);

  const phase_record* gas = phase("co2(g)");
  ASSERT_NE(gas, nullptr);
  EXPECT_STREQ(gas->formula, "CO2");
  // The input line has an equals sign between option and value, and the reader passes over it.
  EXPECT_DOUBLE_EQ(gas->t_c, 304.2);
  EXPECT_DOUBLE_EQ(gas->p_c, 72.86);
  EXPECT_DOUBLE_EQ(gas->omega, 0.225);
  EXPECT_DOUBLE_EQ(gas->log_k_terms[LOGK_VM], 30.0);
  // No unit follows "-vm 30", so the number is stored unchanged and the unit code stays 0.
  EXPECT_EQ(gas->vm_units, 0);
  EXPECT_EQ(gas->check_balance, 0);
  ASSERT_EQ(gas->add_logk.size(), 1u);
  EXPECT_STREQ(gas->add_logk[0].name, "co2_extra");
  // Products: "(aq)" and "H2O(l)" name species; a term with "(s)" has none.
  bool saw_solid = false;
  for (const reaction_token& token : gas->reaction.tokens) {
    // Skips entries without a name and those with a negative coefficient, which leaves the product
    // side to search.
    if (token.name == nullptr || token.coef < 0.0) continue;
    if (std::string(token.name) == "Calcite(s)") {
      saw_solid = true;
      EXPECT_EQ(token.species, nullptr);
    }
  }
  EXPECT_TRUE(saw_solid);
  // The species are stored without their suffix: "CO2(aq)" is found as CO2 and "H2O(L)" as H2O,
  // whatever the case of the letter. Looking them up with the suffix finds nothing.
  EXPECT_NE(engine->find_species("CO2"), nullptr);
  EXPECT_NE(engine->find_species("H2O"), nullptr);
  EXPECT_EQ(engine->find_species("CO2(aq)"), nullptr);
  EXPECT_EQ(engine->find_species("H2O(L)"), nullptr);

  // Defined again in capitals: one record, reset, with the new spelling.
  read("PHASES\nCALCITE\n  CaCO3 = Ca+2 + CO3-2\nEND\n");
  // The same address is expected, so a pointer taken before the second definition stays usable and
  // shows the new contents. Here log_k falls back from -8.48 to 0 because the new block gives
  // none.
  EXPECT_EQ(phase("calcite"), calcite);
  EXPECT_STREQ(calcite->name, "CALCITE");
  EXPECT_EQ(calcite->log_k_terms[LOGK_25], 0.0);
  EXPECT_EQ(engine->tables.phase_table.size(), 2u);
}

// Gypsum gives an option where its equation is due, so the phase is refused and must not stay in
// the table.
TEST_F(PhasesTest, IncompletePhases) {
  read(
      "PHASES\n"
      "Gypsum\n"
      "  -log_k -4.58\n"
      "  -delta_h 0.1\n"
      "Anhydrite\n"
      "END\n");
  EXPECT_TRUE(said("ERROR: Expecting equation for phase Gypsum."));
  EXPECT_TRUE(said("ERROR: Parsing equation."));
  EXPECT_GT(definition_errors(), 0);
  EXPECT_EQ(phase("gypsum"), nullptr);
  // A name as the last line of a block makes nothing and says nothing.
  EXPECT_EQ(phase("anhydrite"), nullptr);
  EXPECT_EQ(times_said("ERROR"), 3u) << messages();

  // Clears the collected output so that the checks below see just the messages of the next read.
  hub.output.str("");
  // Halite has its equation, so the reader reaches the options. A missing value does not stop it:
  // both empty options and the unknown one are reported in one pass.
  read("PHASES\nHalite\n  NaCl = Na+ + Cl-\n  -vm\n  -t_c\n  -unknown 1\nEND\n");
  EXPECT_TRUE(said("ERROR: Expecting numeric value for the phase's molar volume, vm."));
  EXPECT_TRUE(said("ERROR: Expecting numeric value for critical temperature T_c (K)"));
  EXPECT_TRUE(said("ERROR: Unknown input in PHASES keyword."));
}

class NamedExpressionsTest : public EngineFixture {};

// The first expression is given twice, to show that the later line replaces the earlier one. The
// second refers to the first by its lower-case name.
TEST_F(NamedExpressionsTest, ExpressionsAndTheirOptions) {
  read(
      "NAMED_EXPRESSIONS\n"
      "Log_alpha_18O_H2O\n"
      "  -ln_alpha1000 2302.585 0 0 0 0 0\n"
      "  -ln_alpha1000 4605.17 0 0 0 0 0\n"
      "Other\n"
      "  -log_k 1.5\n"
      "  -delta_h 2 kcal\n"
      "  -add_logk log_alpha_18o_h2o 2\n"
      "  -vm 10 20\n"
      "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  const named_logk_record* alpha = engine->find_named_logk("log_alpha_18o_h2o");
  ASSERT_NE(alpha, nullptr);
  // An ln_alpha1000 value is divided by 1000 * ln(10), about 2302.585, to give a base-10
  // logarithm. The second line gives 4605.17 / 2302.585 = 2; had the two lines been added, the
  // result would be 3.
  EXPECT_NEAR(alpha->log_k_terms[LOGK_A1], 2.0, 1e-6);
  for (int i = LOGK_A1 + 1; i <= LOGK_A6; ++i) EXPECT_EQ(alpha->log_k_terms[i], 0.0);
  EXPECT_EQ(alpha->log_k_as_read[LOGK_A1], alpha->log_k_terms[LOGK_A1]);
  // Exactly one warning is expected, since the first line had no earlier expression to overwrite.
  EXPECT_EQ(times_said("WARNING: Analytical expression previously defined for Log_alpha_18O_H2O in "
                       "NAMED_EXPRESSIONS\nAnalytical expression will be overwritten."),
            1u);

  const named_logk_record* other = engine->find_named_logk("other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->log_k_as_read[LOGK_25], 1.5);
  // 2 kcal is stored as 2 * 4.184 = 8.368, and the unit code stays 0 although the input named
  // kcal.
  EXPECT_NEAR(other->log_k_as_read[LOGK_DELTA_H], 8.368, 1e-12);
  EXPECT_EQ(other->delta_h_units, 0);
  EXPECT_EQ(other->log_k_as_read[LOGK_VM], 10.0);
  EXPECT_EQ(other->log_k_as_read[LOGK_VM + 1], 20.0);
  ASSERT_EQ(other->add_logk.size(), 1u);
  EXPECT_EQ(other->add_logk[0].coef, 2.0);

  // An analytical expression replaced by ln_alpha1000 warns as well.
  hub.output.str("");
  // The first expression sets 1 and 2. The second must replace both: the leading term becomes 0
  // and the next 2302.585 / 2302.585 = 1.
  read("NAMED_EXPRESSIONS\nThird\n  -a_e 1 2\n  -ln_alpha1000 0 2302.585\nEND\n");
  EXPECT_TRUE(said("WARNING: Analytical expression previously defined for Third"));
  const named_logk_record* third = engine->find_named_logk("third");
  EXPECT_EQ(third->log_k_terms[LOGK_A1], 0.0);
  EXPECT_NEAR(third->log_k_terms[LOGK_A1 + 1], 1.0, 1e-6);
}

TEST_F(NamedExpressionsTest, OptionBeforeAnyName) {
  // No name comes before the option, so there is no expression to store it in. The reader reports
  // this and goes on to the next line, whose unknown option is reported as well.
  read("NAMED_EXPRESSIONS\n  -log_k 1.0\n  -bad\nEND\n");
  EXPECT_TRUE(said("ERROR: No reaction defined before option, log_k."));
  EXPECT_TRUE(said("ERROR: Unknown input in SPECIES keyword."));
  EXPECT_GT(input_errors(), 0);
}

class LlnlParametersTest : public EngineFixture {
 protected:
  // Holds the five CO2 coefficients that the check at the end of a block asks for. Adding them to
  // each block keeps that check quiet, so the fault under test is the one reported.
  const std::string co2 = "-co2_coefs -1.0312 0.0012806 255.9 0.4445 -0.001606\n";
};

TEST_F(LlnlParametersTest, ListsAcrossContinuationLines) {
  // The second temperature line begins with a number and not an option, so its four values
  // continue the list above. Without them the 4 temperatures would not match the 8 values of the
  // other lists.
  read(
      "LLNL_AQUEOUS_MODEL_PARAMETERS\n"
      "-temperatures 0 25 60 100\n"
      "   150 200 250 300\n"
      "-dh_a 0.49 0.51 0.55 0.60 0.67 0.76 0.88 1.04\n"
      "-dh_b 0.32 0.33 0.33 0.34 0.34 0.35 0.36 0.37\n"
      "-bdot 0.04 0.04 0.04 0.05 0.05 0.04 0.03 0.0\n" +
      co2 + "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  EXPECT_EQ(engine->aqueous.llnl_temperatures.size(), 8u);
  EXPECT_EQ(engine->aqueous.llnl_temperatures.back(), 300.0);
  EXPECT_EQ(engine->aqueous.llnl_co2_coefs.size(), 5u);
}

TEST_F(LlnlParametersTest, ChecksAtTheEndOfTheBlock) {
  // Each block breaks one rule: 4 temperatures against 3 bdot values, a temperature of 20 after
  // 25, and numbers that stand before any option and so belong to no list.
  struct Case {
    std::string block;
    std::string message;
    std::size_t times;
  } cases[] = {
      {"-temp 0 25 60 100\n-adh 1 2 3 4\n-bdh 1 2 3 4\n-bdot 1 2 3\n" + co2,
       "Must define equal number (>0) of temperatures, dh_a, dh_b, and bdot parameters\n"
       "in LLNL_AQUEOUS_MODEL",
       1},
      {"-temp 0 25 20\n-adh 1 2 3\n-bdh 1 2 3\n-bdot 1 2 3\n" + co2,
       "Temperatures must be in ascending order in LLNL_AQUEOUS_MODEL", 1},
      {"1 2 3\n-temp 0\n-adh 1\n-bdh 1\n-bdot 1\n" + co2,
       "Unknown input in LLNL_AQUEOUS_MODEL_PARAMETERS keyword.", 1},
  };
  for (const Case& c : cases) {
    // The lists grow from block to block, so a new engine is needed for each case; values left
    // from the case before would upset the counts. The hub is shared, and its output is cleared
    // separately.
    engine = std::make_unique<Kestrim>(&hub.io);
    hub.output.str("");
    read("LLNL_AQUEOUS_MODEL_PARAMETERS\n" + c.block + "END\n");
    EXPECT_EQ(times_said("ERROR: " + c.message), c.times) << c.block << messages();
    EXPECT_GT(input_errors(), 0);
  }
  // A second block appends: ten CO2 coefficients are refused.
  hub.output.str("");
  // Uses the engine of the last case, which already holds five coefficients, so the new block
  // brings the list to 5 + 5 = 10.
  read("LLNL_AQUEOUS_MODEL_PARAMETERS\n" + co2 + "END\n");
  EXPECT_EQ(engine->aqueous.llnl_co2_coefs.size(), 10u);
  EXPECT_TRUE(
      said("ERROR: Must define 5 CO2 activity coefficient parameters in LLNL_AQUEOUS_MODEL"));
}

}  // namespace
}  // namespace kestrim::test
