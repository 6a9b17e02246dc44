// The printed blocks and selected-output columns that read the unknowns of
// the model, on the hand-made water, against texts written from the Part's
// formats; the selected-output values against the printed ones; and the
// Fe(2)/Fe(3) couple against the standard potential of the couple.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/output/hand_water.h"
#include "engine/output/punch_hub.h"

namespace kestrim {
namespace {

// The number printed after a label in a text; NaN when the label is absent.
double printed_after(const std::string& text, const std::string& label) {
  // The search takes the first occurrence anywhere in the text, so a label has to be long enough
  // to be unique, such as "pH  = ". strtod skips the padding before the number and stops at the
  // first character after it.
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The fields of the first line of a text that starts with start.
std::vector<std::string> fields_of_line(const std::string& text, const std::string& start) {
  // The start is matched anywhere, not just after a newline, so callers pass the leading tab or
  // blanks of the row to keep clear of other text. With no newline after the match the substring
  // runs to the end of the text. An absent start gives an empty vector.
  std::vector<std::string> fields;
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return fields;
  std::istringstream line(text.substr(at, text.find('\n', at) - at));
  for (std::string field; line >> field;) fields.push_back(field);
  return fields;
}

// GoogleTest builds a new fixture for each test, so every test gets its own engine with the NaCl
// water and may change the model, print switches and definitions freely.
class ModelBlocks : public ::testing::Test {
 protected:
  ModelBlocks() { w.set_nacl_water(); }

  // Mass balances of Cl and Na as an initial solution has them.
  void add_balances() {
    // Cl is added before Na, the order in which the expected composition table lists them.
    for (const char* element : {"Cl", "Na"}) {
      unknown_record& unknown = w.add_unknown(UT_MASS_BALANCE, element);
      unknown.masters.push_back(w.e.find_master_sorted(element));
      unknown.total = 1.0e-3;
    }
  }

  // pH by charge balance and pe by the hydrogen balance, as in a reaction.
  void add_reaction_keys() {
    // One unknown fills both the pH and the charge role, and another both the pe and the hydrogen
    // role. The description of a reaction step then expects "Charge balance" and "Adjusted to
    // redox equilibrium" beside the two values.
    w.e.model.key_ph = w.e.model.key_charge = &w.add_unknown(UT_CHARGE_BALANCE, "pH");
    w.e.model.key_pe = w.e.model.key_hydrogen = &w.add_unknown(UT_HYDROGEN, "Hydrogen");
  }

  // The switch print.all is not among those changed here; a test that wants it off sets it
  // directly.
  void only(int PrintSettings::*block) { test::print_only(w.e.print, block); }

  test::HandWater w;
};

// The whole text is compared, so an extra line fails as surely as a wrong number. The pH is
// -(-6.9845 - 0.0155) = 7.000, the pe is 4 from the log activity of e-, and the percent error is
// 100 * 2e-12 / 2e-3 = 1e-7, shown as 0.00. No key unknown is set, so nothing follows pH and pe.
TEST_F(ModelBlocks, CompositionAndDescriptionOfAnInitialSolution) {
  only(&PrintSettings::totals);
  w.e.run.run_state = RS_INITIAL_SOLUTION;
  add_balances();
  w.e.print_result_blocks();
  EXPECT_EQ(w.output(),
            "-----------------------------Solution composition------------------------------\n\n"
            "\tElements           Molality       Moles\n\n"
            "\tCl                1.000e-03   1.000e-03\n"
            "\tNa                1.000e-03   1.000e-03\n\n"
            "----------------------------Description of solution----------------------------\n\n"
            "                                       pH  =   7.000    \n"
            "                                       pe  =   4.000    \n"
            "                        Activity of water  =   1.000\n"
            "                 Ionic strength (mol/kgw)  =   1.000e-03\n"
            "                       Mass of water (kg)  =   1.000e+00\n"
            "                 Total alkalinity (eq/kg)  =   1.000e-07\n"
            "                         Temperature (\xB0" "C)  =  25.00\n"
            "                  Electrical balance (eq)  =   2.000e-12\n"
            " Percent error, 100*(Cat-|An|)/(Cat+|An|)  =   0.00\n"
            "                               Iterations  =   0\n"
            "                                  Total H  = 1.110124e+02\n"
            "                                  Total O  = 5.550620e+01\n\n");
}

// No mass balance is added, so the composition block has only "Pure water" to show. The changed
// pressure, iteration counts and volume settings bring out lines that the exact text of the
// initial solution does not have.
TEST_F(ModelBlocks, DescriptionOfAReactionStep) {
  only(&PrintSettings::totals);
  add_reaction_keys();
  Kestrim& e = w.e;
  e.model.pressure_atm = 2.0;
  e.results.solution_iterations = 7;
  e.results.overall_iterations = 12;
  e.aqueous.vm_params_present = 1;
  e.logk.water_density = 0.99705;
  e.print_result_blocks();
  const std::string text = w.output();
  EXPECT_NE(text.find("\tPure water     \n"), std::string::npos);
  EXPECT_NE(text.find("                                       pH  =   7.000      Charge balance\n"
                      "                                       pe  =   4.000      Adjusted to redox "
                      "equilibrium\n"
                      "                          Density (g/cm\xB3)  =   0.99705\n"
                      "                               Volume (L)  =   "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("                           Pressure (atm)  =  2.00\n"), std::string::npos);
  EXPECT_NE(text.find("                               Iterations  =   7 (12 overall)\n"),
            std::string::npos);
  // No diffusion coefficients in the test database: no conductance line.
  EXPECT_EQ(text.find("Specific Conductance"), std::string::npos);

  // The coefficient is changed in the species record itself, which is enough for the conductance
  // line to appear when the block is printed again. The product worked out below comes to about
  // 48.9 and the expected text is 48, so the fraction is dropped and not rounded.
  e.species_to_define("Na+")->dw_terms[0] = 1.334e-9;
  e.water.dh_a = 0.5114;
  e.water.dh_b = 0.3288;
  // Output accumulates between runs, so the search starts where the first printing ended.
  const std::size_t mark = text.size();
  e.print_solution_block();
  // 1 mmol/kgw of Na+ alone: 1.334e-9 x 3.7559e13 x 1e-3 x 0.976.
  EXPECT_NE(w.output().find("      Specific Conductance (\xB5S/cm,  25\xB0" "C)  = 48\n", mark),
            std::string::npos)
      << w.output().substr(mark);
}


// The ion activity product is the sum of the log activities of Na+ and Cl-, -3.0155 - 3.0157 =
// -6.03, and SI is that less log K: -6.03 - 1.58 = -7.61.
TEST_F(ModelBlocks, SaturationIndices) {
  only(&PrintSettings::saturation_indices);
  w.set_phase_in_model("Halite");
  const phase_record& halite = w.set_phase_in_model("Halite");
  w.e.values_of(halite).pr_used = 1;
  w.e.run.run_state = RS_REACTION;
  w.e.print_result_blocks();
  EXPECT_EQ(w.output(),
            "------------------------------Saturation indices-------------------------------\n\n"
            "  Phase               SI** log IAP   log K(298 K,   1 atm)\n\n"
            "  Halite           -7.61     -6.03    1.58  NaCl\n"
            "\n**For a gas, SI = log10(fugacity). Fugacity = pressure * phi / 1 atm.\n"
            "  For ideal gases, phi = 1.\n\n");
  // Printing the block also resets the flag that was raised above, so it has a side effect on the
  // phase values.
  EXPECT_EQ(w.e.values_of(halite).pr_used, 0);

  // The temperature is truncated and the pressure rounded in the heading.
  const std::size_t mark = w.output().size();
  // The two temperatures deliberately disagree: 333.95 K would read 334 if it were rounded, so the
  // expected 333 proves truncation.
  w.e.model.temperature_c = 60.0;
  w.e.model.temperature_k = 333.95;
  w.e.model.pressure_atm = 2.4;
  w.e.print_saturation_block();
  EXPECT_NE(w.output().find("log K(333 K,   2 atm)\n\n", mark), std::string::npos);
}

// Only Halite is put in the model, so Calcite gets the "Element not present" row with its amounts
// still listed. Initial moles come from the assemblage and final moles from the unknowns: 0.9 -
// 1.0 = -0.1 for Halite and 0 - 2 = -2 for Calcite.
TEST_F(ModelBlocks, PhaseAssemblage) {
  only(&PrintSettings::equilibrium_phases);
  w.set_phase_in_model("Halite");
  cxxPPassemblage& assemblage = w.e.entities.pp_assemblages[1];
  cxxPPassemblageComp& calcite = assemblage.pp_assemblage_comps["Calcite"];
  calcite.moles = 2.0;
  cxxPPassemblageComp& halite = assemblage.pp_assemblage_comps["Halite"];
  halite.moles = 1.0;
  int index;
  for (const char* name : {"Calcite", "Halite"}) {
    unknown_record& unknown = w.add_unknown(UT_PURE_PHASE, name);
    unknown.target_phase = w.e.find_phase_sorted(name, index, 0);
    unknown.pp_component = &assemblage.pp_assemblage_comps[name];
    unknown.total = name[0] == 'H' ? 0.9 : -1e-20;  // a negative amount shows as 0
    // Calcite comes first in the loop, so the key points to its unknown.
    if (w.e.model.key_pure_phase == nullptr) w.e.model.key_pure_phase = &unknown;
  }
  w.e.print_result_blocks();
  EXPECT_EQ(w.output(),
            "-------------------------------Phase assemblage--------------------------------\n\n"
            "                                                      Moles in assemblage\n"
            "Phase               SI  log IAP  log K(T, P)   Initial       Final       Delta\n\n"
            "Calcite              Element not present.    2.000e+00              -2.000e+00\n"
            "Halite           -7.61    -6.03      1.58    1.000e+00   9.000e-01  -1.000e-01\n\n");
  // The tiny negative amount is replaced by 0 in the unknown itself, not just in the printed text.
  EXPECT_EQ(w.e.model.key_pure_phase->total, 0.0);

  // The same amounts in selected output.
  w.run("SELECTED_OUTPUT 7\n -reset false\n -equilibrium_phases Halite Calcite Gypsum\nEND\n");
  // The definition has to exist before this call, because open_file looks it up with at(7); hence
  // the run comes first. That run holds definitions only, and the unknowns set up above are still
  // there to be punched.
  w.open_file(7);
  w.e.write_selected_output_rows();
  // Each requested phase takes two columns, amount then change, in the order of the request and
  // not of the model. Gypsum has no unknown and gives two zeros.
  const double expected[] = {0.9, 0.9 - 1.0, 0.0, -2.0, 0.0, 0.0};
  for (int column = 0; column < 6; ++column)
    EXPECT_NEAR(w.cell(7, 1, column).number, expected[column], 1e-15) << column;
  EXPECT_EQ(w.cell(7, 0, 1).text, "d_Halite");
}

// With print.all at 0 nothing may be written, yet the flags must still be reset, or they would
// carry over into later output. Calcite is reached through a pure-phase unknown and CO2(g) through
// the gas phase in use.
TEST_F(ModelBlocks, MasterSwitchOffStillClearsPengRobinsonFlags) {
  int index;
  const phase_record* calcite = w.e.find_phase_sorted("Calcite", index, 0);
  const phase_record* co2 = w.e.find_phase_sorted("CO2(g)", index, 0);
  w.e.values_of(calcite).pr_used = w.e.values_of(co2).pr_used = 1;
  w.add_unknown(UT_PURE_PHASE, "Calcite").target_phase = calcite;
  cxxGasPhase& gas_phase = w.e.entities.gas_phases[1];
  // The lower-case spelling differs from the database name on purpose: the flag of CO2(g) is
  // cleared only if the lookup ignores case.
  gas_phase.gas_comps.emplace_back().phase_name = "co2(g)";
  w.e.use.pp_assemblage = {true, 1, nullptr};
  w.e.use.gas_phase = {true, 1, &gas_phase};
  w.e.print.all = 0;
  w.e.print_result_blocks();
  EXPECT_EQ(w.output(), "");
  EXPECT_EQ(w.e.values_of(calcite).pr_used, 0);
  EXPECT_EQ(w.e.values_of(co2).pr_used, 0);
}

// The initial 0.1 mol sits in the gas component and the final 0.05 mol in the phase values, which
// gives the change of -0.05. The partial pressure 0.2937 is about 10^-0.532, in step with the
// printed log P of -0.53.
TEST_F(ModelBlocks, FixedPressureGasPhase) {
  only(&PrintSettings::gas_phase);
  w.set_species("CO2", -2.0, 0.0);
  const phase_record& co2 = w.set_phase_in_model("CO2(g)");
  w.e.values_of(co2).moles = 0.05;
  w.e.values_of(co2).partial_pressure = 0.2937;
  cxxGasPhase& gas_phase = w.e.entities.gas_phases[1];
  gas_phase.gas_comps.emplace_back().phase_name = "CO2(g)";
  gas_phase.gas_comps[0].moles = 0.1;
  w.e.use.gas_phase = {true, 1, &gas_phase};
  unknown_record& gas = w.add_unknown(UT_GAS_TOTAL, "gas moles");
  w.e.model.key_gas = &gas;
  gas.total = 0.05;
  w.e.print_result_blocks();
  // 0.05 mol of ideal gas at 25 C and 1 atm fill 1.22 L: 24.5 L/mol.
  EXPECT_EQ(w.output(),
            "-----------------------------------Gas phase-----------------------------------\n\n"
            "Total pressure:  1.00      atmospheres \n"
            "    Gas volume:   1.22e+00 liters\n"
            "  Molar volume:   2.45e+01 liters/mole\n\n"
            "                                                        Moles in gas\n"
            "                                            ----------------------------------\n"
            "Component                log P           P     Initial       Final       Delta\n\n"
            "CO2(g)                   -0.53   2.937e-01   1.000e-01   5.000e-02  -5.000e-02\n\n");
  // Printing stores the computed volume in the gas phase: 0.05 * 0.0820597 * 298.15 = 1.223 liters
  // at 1 atm.
  EXPECT_NEAR(gas_phase.volume, 0.05 * 0.0820597 * 298.15, 1e-12);

  w.run("SELECTED_OUTPUT 8\n -reset false\n -gases CO2(g) O2(g)\nEND\n");
  w.open_file(8);
  // The gas phase is put in use again after the run, so the row does not depend on what the run
  // left in use.
  w.e.use.gas_phase = {true, 1, &gas_phase};
  w.e.write_selected_output_rows();
  // Three columns for the whole phase come before one column per requested gas. O2(g) is not a
  // component here and reads 0.
  const char* headings[] = {"pressure", "total mol", "volume", "g_CO2(g)", "g_O2(g)"};
  const double values[] = {1.0, 0.05, 0.05 * 0.0820597 * 298.15, 0.05, 0.0};
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(w.cell(8, 0, column).text, headings[column]);
    EXPECT_NEAR(w.cell(8, 1, column).number, values[column], 1e-12) << headings[column];
  }

  // Dissolved completely: only the message.
  gas.total = 1e-13;
  // The mark cuts off the earlier block, so the comparison shows that the message stands alone,
  // with no table after it.
  const std::size_t mark = w.output().size();
  w.e.print_gas_block();
  EXPECT_EQ(w.output().substr(mark),
            "----------------Fixed-pressure gas phase 1 dissolved completely----------------\n\n");
}

// Both outputs read the same state, and each tolerance is half a unit of the last printed digit:
// 5e-4 for a pH with three decimals, 5e-7 for an ionic strength of 1.000e-03. All print blocks
// stay on, since values from several of them are needed.
TEST_F(ModelBlocks, SelectedOutputEqualsThePrintedValues) {
  w.run(
      "SELECTED_OUTPUT 9\n -pH\n -pe\n -temperature\n -ionic_strength\n -water\n -charge_balance\n"
      " -percent_error\n -totals Na\n -activities Na+\n -si Halite\nEND\n");
  w.open_file(9);
  w.set_phase_in_model("Halite");
  add_balances();
  add_reaction_keys();
  w.e.run.run_state = RS_REACTION;
  // A larger charge balance makes the percent error 100 * 1.234e-6 / 2e-3 = 0.0617, so the
  // comparison is not just between zeros.
  w.e.results.charge_balance = 1.234e-6;
  w.e.write_selected_output_rows();
  w.e.print_result_blocks();
  const std::string text = w.output();

  // Columns are found by heading, so their order does not matter. A missing heading is reported by
  // name and yields NaN, which also fails the EXPECT_NEAR that uses it.
  auto column = [&](const std::string& heading) {
    for (int k = 0; k < 30; ++k)
      if (w.cell(9, 0, k).text == heading) return w.cell(9, 1, k).number;
    ADD_FAILURE() << heading;
    return std::nan("");
  };
  EXPECT_NEAR(column("pH"), printed_after(text, "pH  = "), 5e-4);
  EXPECT_NEAR(column("pe"), printed_after(text, "pe  = "), 5e-4);
  EXPECT_NEAR(column("temp(C)"), printed_after(text, "Temperature (\xB0" "C)  = "), 5e-3);
  EXPECT_NEAR(column("mu"), printed_after(text, "Ionic strength (mol/kgw)  = "), 5e-7);
  EXPECT_NEAR(column("mass_H2O"), printed_after(text, "Mass of water (kg)  = "), 5e-4);
  EXPECT_NEAR(column("charge(eq)"), printed_after(text, "Electrical balance (eq)  = "), 5e-10);
  EXPECT_NEAR(column("pct_err"), printed_after(text, "(Cat+|An|)  = "), 5e-3);
  EXPECT_NEAR(column("pct_err"), 100 * 1.234e-6 / 2e-3, 1e-12);
  EXPECT_NEAR(column("Na(mol/kgw)"), std::stod(fields_of_line(text, "\tNa  ")[1]), 5e-7);
  // Field 4 of a species row is the log activity, after the name, molality, activity and log
  // molality.
  EXPECT_NEAR(column("la_Na+"), std::stod(fields_of_line(text, "   Na+  ")[4]), 5e-4);
  EXPECT_NEAR(column("si_Halite"), std::stod(fields_of_line(text, "  Halite  ")[1]), 5e-3);
}

// The exchanger is defined by input first, so that X and NaX exist before their values are set by
// hand. The log gamma column is not the stored 0.1: it is reduced by the log of equivalents per
// mole of sites, 0.1 - log10(1 / 0.5) = -0.201.
TEST_F(ModelBlocks, ExchangeComposition) {
  w.run("EXCHANGE_MASTER_SPECIES\nX X-\nEXCHANGE_SPECIES\nX- = X-\n log_k 0.0\n"
        "Na+ + X- = NaX\n log_k 0.0\nEND\n");
  only(&PrintSettings::exchange);
  Kestrim& e = w.e;
  e.run.run_state = RS_REACTION;
  species_record* sodium_x = e.species_to_define("NaX");
  ASSERT_NE(sodium_x, nullptr);
  // One equivalent per mole is what makes the moles and equivalents columns equal and the fraction
  // 0.4 / 0.5.
  ASSERT_EQ(sodium_x->equivalents, 1.0);
  e.values_of(sodium_x).moles = 0.4;
  e.values_of(sodium_x).log_gamma = 0.1;
  unknown_record& sites = w.add_unknown(UT_EXCHANGER, "X");
  sites.total = 0.5;
  e.values_of(e.find_master_sorted("X")).unknown = &sites;
  // The entries of the NaCl water are dropped, leaving NaX listed once under Na+ and once under
  // X-. The expected table shows it a single time.
  e.work.species_list.clear();
  w.list_entry("Na+", "NaX", 1.0);  // listed under its exchanger only
  w.list_entry("X-", "NaX", 1.0);
  cxxExchange& exchange = e.entities.exchangers[1];
  cxxExchComp& component = exchange.exchange_comps.emplace_back();
  component.formula = "X";
  component.totals["X"] = 0.5;
  e.use.exchange = {true, 1, &exchange};
  const std::size_t mark = w.output().size();
  e.print_result_blocks();
  // 0.4 mol NaX on 0.5 mol of sites: an equivalent fraction of 0.8.
  EXPECT_EQ(w.output().substr(mark),
            "-----------------------------Exchange composition------------------------------\n\n"
            "X                5.000e-01 mol\n\n"
            "\t                               Equiv-    Equivalent      Log \n"
            "\tSpecies             Moles      alents      Fraction     Gamma\n\n"
            "\tNaX               4.000e-01   4.000e-01   8.000e-01    -0.201\n"
            "\n");

  // An exchanger without its component in the exchange in use is fatal.
  component.totals.erase("X");
  // The component keeps a total, but for another element, so the exchanger X can no longer be
  // matched and printing stops with an exception.
  component.totals["Y"] = 0.5;
  EXPECT_THROW(e.print_exchange_block(), KestrimStop);
}

// Iron species are needed here, so another database is loaded and the hand-made water is not used;
// the test sets the few values that the redox block reads.
class RedoxCouples : public ::testing::Test {
 protected:
  RedoxCouples() {
    EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0)
        << instance.GetErrorString();
    instance.EnableOutputString(true);
  }
  IKestrim instance;
  Kestrim& e = instance.engine();
};

TEST_F(RedoxCouples, IronCoupleAtEqualActivities) {
  e.model.temperature_c = 25.0;
  e.values_of(e.find_master_sorted("Fe(2)")).model_state = 1;
  e.values_of(e.find_master_sorted("Fe(3)")).model_state = 1;
  // Equal activities cancel the ratio term of the couple, so any common value would do in place of
  // -5.
  e.values_of(e.find_species("Fe+2")).log_activity = -5.0;
  e.values_of(e.find_species("Fe+3")).log_activity = -5.0;
  e.print_redox_block();
  const std::string text = instance.GetOutputString();
  const std::vector<std::string> fields = fields_of_line(text, "\tFe(2)/Fe(3)");
  // The fields are the couple, pe and Eh. The assertion stops the test before a missing row could
  // be indexed.
  ASSERT_EQ(fields.size(), 3u) << text;
  const double pe = std::stod(fields[1]);
  const double eh = std::stod(fields[2]);
  // At equal activities pe is log K of Fe+3 + e- = Fe+2; Eh is the standard
  // potential of the couple, 0.771 V (Bard, Parsons and Jordan 1985), and
  // Eh / pe = RT ln10 / F = 0.05916 V at 25 C.
  EXPECT_NEAR(eh, 0.771, 0.005);
  // The ratio does not depend on log K, so it can be held much more tightly than Eh itself.
  EXPECT_NEAR(eh / pe, 0.05916, 0.00002);
  // The first mention of the words must be the one framed by dashes in the title. If neither text
  // is found the comparison fails as well, since npos + 1 wraps to 0.
  EXPECT_EQ(text.find("Redox couples"), text.find("-Redox couples-") + 1);
}

}  // namespace
}  // namespace kestrim
