/*
 * Checks how units of concentration are brought to a normal form and how SOLUTION blocks become
 * stored solutions. The unit tests call normalise_units directly, which rewrites its string and
 * returns 1 or 0; the reader tests hand a whole script to ReadScript and then look at the stored
 * solution, its initial_data and the messages. The same unit rules show up in both, for example
 * when ppm in a block ends as mg/kgs on each component. Faulty input is expected to be counted and
 * reported while the solution is still stored with its earlier or default values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;
using test::ReadScript;

TEST(ConcentrationUnits, NormalForms) {
  struct Case {
    const char* typed;
    const char* normal;
  };
  // The spellings vary in case, blanks and word length, and all lead to one short form.
  // "Micromoles / kgh" becomes "uMol/kgw": the blanks go, the word is shortened and kgh is taken
  // as kgw. The ppm family is read as mass per kgs.
  for (const Case& c : {Case{"ppm", "mg/kgs"}, Case{"ppt", "g/kgs"}, Case{"ppb", "ug/kgs"},
                        Case{"mmol/kgw", "mMol/kgw"}, Case{"millimoles/L", "mMol/l"},
                        Case{"mg/Lsample", "mg/l"}, Case{"Micromoles / kgh", "uMol/kgw"},
                        Case{"meq/L", "meq/l"}, Case{"grams/kgs", "g/kgs"}}) {
    EngineWithHub e;
    std::string units = c.typed;
    EXPECT_EQ(e.engine.normalise_units(units, false, false, "", true), 1) << c.typed;
    EXPECT_EQ(units, c.normal) << c.typed;
  }
  EngineWithHub e;
  std::string units = "furlongs";
  // The silent call has to come first, because output gathers in the engine and the search for
  // ERROR would otherwise find the text of the printing call. The last argument decides whether a
  // message is written; the result is 0 either way.
  EXPECT_EQ(e.engine.normalise_units(units, false, false, "", false), 0);
  EXPECT_EQ(e.output().find("ERROR"), std::string::npos);  // silent without print
  EXPECT_EQ(e.engine.normalise_units(units, false, false, "", true), 0);
  EXPECT_NE(e.output().find("ERROR: Unknown unit, furlongs."), std::string::npos);
}

// In these calls the second argument marks alkalinity, and the third asks for a comparison with
// the default units passed after it.
TEST(ConcentrationUnits, ChecksAgainstTheDefaultUnits) {
  {  // another reference than the default
    EngineWithHub e;
    std::string units = "mg/l";
    EXPECT_EQ(e.engine.normalise_units(units, false, true, "mMol/kgw", true), 0);
    // The message uses longer spellings than the normal forms: mg/L for mg/l and mmol/kg water for
    // mMol/kgw. A search for the normal form would not find it.
    EXPECT_NE(e.output().find("ERROR: Units for master species, mg/L, are not compatible with "
                              "default units, mmol/kg water."),
              std::string::npos);
  }
  {  // alkalinity in moles is taken as equivalents
    EngineWithHub e;
    std::string units = "mmol/kgw";
    EXPECT_EQ(e.engine.normalise_units(units, true, true, "mMol/kgw", true), 1);
    // The unit changes from moles to equivalents with a warning only, and the call still succeeds.
    EXPECT_EQ(units, "meq/kgw");
    EXPECT_NE(e.output().find("WARNING: Alkalinity given in moles, assumed to be equivalents."),
              std::string::npos);
  }
  {  // equivalents only for alkalinity
    EngineWithHub e;
    std::string units = "meq/kgw";
    EXPECT_EQ(e.engine.normalise_units(units, false, true, "mMol/kgw", true), 0);
    EXPECT_NE(e.output().find("ERROR: Only alkalinity can be entered in equivalents."),
              std::string::npos);
  }
  EngineWithHub e;
  std::string units = "ppm";
  // Mass against moles is no conflict. Only the part after the slash has to agree, and ppm becomes
  // mg/kgs, which shares kgs with the default.
  EXPECT_EQ(e.engine.normalise_units(units, false, true, "mMol/kgs", true), 1);
  EXPECT_EQ(units, "mg/kgs");
}

TEST(SolutionReader, ReadsAWholeBlock) {
  // Na is given twice to show which line counts. The line "13C -12.5" begins with a digit and is
  // read as an isotope without -isotope, while 34S uses the option and adds an uncertainty.
  ReadScript r(
      "SOLUTION 3-5 Well A\n"
      "  -temp 15\n"
      "  -units ppm\n"
      "  pH 7 charge\n"
      "  pe 8.5\n"
      "  Ca 40\n"
      "  Alkalinity 120 as HCO3\n"
      "  Na 10\n"
      "  Na 12\n"
      "  -water 0.5\n"
      "  -pressure 2\n"
      "  -potential 0.1\n"
      "  -density 1.02 calc\n"
      "  13C -12.5\n"
      "  -isotope 34S 10 1.5\n"
      "END\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  ASSERT_EQ(r.engine.entities.solutions.count(3), 1u);
  // The range 3-5 is stored once, under its first number, with the end kept in n_user_end.
  const cxxSolution& s = r.engine.entities.solutions.at(3);
  EXPECT_EQ(s.n_user_end, 5);
  EXPECT_EQ(s.description, "Well A");
  EXPECT_TRUE(s.new_def);
  EXPECT_EQ(s.tc, 15.0);
  EXPECT_EQ(s.ph, 7.0);
  EXPECT_EQ(s.pe, 8.5);
  EXPECT_EQ(s.mass_water, 0.5);
  EXPECT_EQ(s.pressure, 2.0);
  EXPECT_EQ(s.potential, 0.1);
  EXPECT_EQ(s.density, 1.02);

  ASSERT_TRUE(s.initial_data);
  const cxxISolution& input = *s.initial_data;
  EXPECT_EQ(input.units, "mg/kgs");
  // Set by the "calc" after the density; the value 1.02 is stored all the same.
  EXPECT_TRUE(input.calculate_density);
  EXPECT_STREQ(input.default_redox, "pe");
  // pH adjusted to charge balance through H(1); pe given as a value only.
  ASSERT_EQ(input.comps.count("H(1)"), 1u);
  EXPECT_EQ(input.comps.at("H(1)").phase_name, "charge");
  EXPECT_EQ(input.comps.count("E"), 0u);
  EXPECT_EQ(input.comps.at("Na").concentration, 12.0);  // the later line wins
  // None of the component lines gives a unit or a redox couple, so each component, H(1) included,
  // must have received the defaults of the block.
  for (const auto& [name, comp] : input.comps) {
    EXPECT_EQ(comp.units, "mg/kgs") << name;
    EXPECT_EQ(comp.redox, "pe") << name;
  }
  EXPECT_EQ(input.comps.at("Alkalinity").as_formula, "HCO3");

  ASSERT_EQ(s.isotopes.count("13C"), 1u);
  const cxxSolutionIsotope& c13 = s.isotopes.at("13C");
  EXPECT_EQ(c13.isotope_number, 13.0);
  EXPECT_EQ(c13.elt_name, "C");
  EXPECT_EQ(c13.ratio, -12.5);
  // A missing uncertainty is stored as NaN, which is unequal even to itself, so it needs isnan,
  // and the separate flag tells whether a value was given.
  EXPECT_TRUE(std::isnan(c13.ratio_uncertainty));
  EXPECT_FALSE(c13.ratio_uncertainty_defined);
  const cxxSolutionIsotope& s34 = s.isotopes.at("34S");
  EXPECT_EQ(s34.elt_name, "S");
  EXPECT_EQ(s34.ratio_uncertainty, 1.5);
  EXPECT_TRUE(s34.ratio_uncertainty_defined);

  // The solution just read is also selected for use, under the first number of its range.
  EXPECT_TRUE(r.engine.use.solution.in_use);
  EXPECT_EQ(r.engine.use.solution.n_user, 3);
  EXPECT_EQ(r.engine.read.defined_numbers[EK_SOLUTION].count(3), 1u);
}

TEST(SolutionReader, OptionsWithoutValues) {
  // Pressure, potential and water are first given a value and then repeated bare, so the checks
  // show that a bare option sets the default again: pressure goes from 3 to 1, potential from 0.2
  // to 0 and water from 3 to 1.
  ReadScript r(
      "SOLUTION\n  -temp\n  -pressure 3\n  -pressure\n  -potential 0.2\n  -potential\n"
      "  -water 3\n  -water\n  -units\n  -redox\nSOLUTION 2\nEND\n");
  EXPECT_EQ(r.errors(), 0) << r.output();
  const cxxSolution& s = r.engine.entities.solutions.at(1);
  EXPECT_EQ(s.tc, 25.0);
  EXPECT_EQ(s.pressure, 1.0);
  EXPECT_EQ(s.potential, 0.0);
  EXPECT_EQ(s.mass_water, 1.0);
  EXPECT_EQ(s.initial_data->units, "mMol/kgw");
  EXPECT_EQ(r.engine.use.solution.n_user, 1);  // the second block does not take over
}

TEST(SolutionReader, AlkalinityInMolesAndRedoxCouples) {
  ReadScript r(
      "SOLUTION 1\n"
      "  -redox Fe(3)/Fe(2)\n"
      "  Alkalinity 2 mmol/kgw\n"
      "  Fe 0.1\n"
      "  S(6) 1 pe\n"
      "  Mn 0.2 Mn(2)/Mn(4)\n"
      "END\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  const cxxISolution& input = *r.engine.entities.solutions.at(1).initial_data;
  EXPECT_EQ(input.comps.at("Alkalinity").units, "meq/kgw");
  EXPECT_TRUE(r.has_warning("Alkalinity given in moles, assumed to be equivalents."));
  // The couple was typed as Fe(3)/Fe(2) and is stored with its two states in the other order, so
  // both spellings lead to one key in redox_couples.
  EXPECT_STREQ(input.default_redox, "Fe(2)/Fe(3)");
  // Fe names no couple and takes the default of the block; S(6) and Mn each override it on their
  // own line.
  EXPECT_EQ(input.comps.at("Fe").redox, "Fe(2)/Fe(3)");
  EXPECT_EQ(input.comps.at("S(6)").redox, "pe");
  EXPECT_EQ(input.comps.at("Mn").redox, "Mn(2)/Mn(4)");
  for (const char* couple : {"pe", "Fe(2)/Fe(3)", "Mn(2)/Mn(4)"})
    EXPECT_EQ(input.redox_couples.count(couple), 1u) << couple;
}

// A line whose fault the line's own reader writes (a concentration or pH
// line) is named after the message, with its block, as written: one
// error each.
TEST(SolutionReader, AFaultOfAConcentrationLineNamesTheBlockAndTheLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c : {
           Case{"+ 1.5 mg/l", "No element or master species given for concentration input."},
           Case{"Ca 1 Calcite much", "Expected saturation index."},
           Case{"Ca abc", "Concentration data error for Ca in solution input."},
           Case{"pH 7 Calcite x", "Expected saturation index."},
       }) {
    // The line is indented by three blanks, and the expected text below has four, because the
    // message puts one more in front.
    ReadScript r(std::string("SOLUTION 1\n   ") + c.line + "\nEND\n");
    EXPECT_EQ(r.errors(), 1) << r.output();
    const std::size_t at = r.output().find(std::string("ERROR: ") + c.message);
    // substr throws when its start is npos, so the test has to stop here if the message is absent.
    ASSERT_NE(at, std::string::npos) << r.output();
    // Searching only from the message onwards proves that the line is named after it and not
    // before.
    EXPECT_TRUE(test::names_input_line(r.output().substr(at), "SOLUTION", std::string("    ") + c.line + "\n"))
        << r.output();
  }
}

TEST(SolutionReader, FaultsAreCountedAndTheSolutionIsStillStored) {
  struct Case {
    const char* line;
    const char* message;
  };
  // The limits themselves are refused: a density or water mass of 0 and a temperature of exactly
  // -273.15, not just values beyond them.
  for (const Case& c : {
           Case{"-density abc", "Expecting numeric value for density."},
           Case{"-density 1.0 x", "Only option following density is c[alculate]."},
           Case{"-density 0", "Density must be greater than 0"},
           Case{"-water 0", "Mass of water must be greater than 0"},
           Case{"-water -1", "Mass of water must be greater than 0"},
           Case{"-water x", "Expected numeric value for mass of water in solution."},
           Case{"-units furlongs", "Unknown unit, furlongs."},
           Case{"-temp -273.15", "Temperature -273.15 C is at or below absolute zero"},
           Case{"-temp -300", "Temperature -300 C is at or below absolute zero"},
           Case{"13 -12.5", "Expecting element name."},
           Case{"-isotope C13 1", "Expected isotope name to begin with an isotopic number."},
           Case{"13C x", "Expected numeric value for isotope ratio."},
           Case{"13C -12.5 y", "Expected numeric value for uncertainty in isotope ratio."},
           Case{"-foo", "Unknown input in SOLUTION keyword."},
           Case{"Ca 1 mg/l", "Units for master species, mg/L, are not compatible"},
           Case{"Ca 1 meq/kgw", "Only alkalinity can be entered in equivalents."},
           Case{"Ca abc", "Concentration data error for Ca in solution input."},
       }) {
    // The valid -temp 10 comes before the faulty line, so a refused temperature must leave 10 in
    // place and not the default of 25.
    ReadScript r(std::string("SOLUTION 1\n  -temp 10\n  ") + c.line + "\nEND\n");
    EXPECT_TRUE(r.faulted_with(c.message)) << c.line;
    ASSERT_EQ(r.engine.entities.solutions.count(1), 1u) << c.line;
    const cxxSolution& s = r.engine.entities.solutions.at(1);
    EXPECT_EQ(s.tc, 10.0) << c.line;
    EXPECT_EQ(s.density, 1.0) << c.line;
    EXPECT_EQ(s.mass_water, 1.0) << c.line;
    // An isotope line is taken whole or not at all: "13C -12.5 y" has a readable ratio, but the
    // bad uncertainty keeps the isotope out.
    EXPECT_TRUE(s.isotopes.empty()) << c.line;
  }
}

}  // namespace
}  // namespace kestrim
