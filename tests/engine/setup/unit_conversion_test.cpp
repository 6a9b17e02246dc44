// Conversion of SOLUTION concentrations to moles for the solution's mass of
// water. Expected values are worked out by hand from the atomic weights of
// the test database (IUPAC 2013: H 1.008, C 12.011, O 15.999, Na 22.990,
// Ca 40.078).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/setup/loaded_engine.h"

namespace kestrim {
namespace {

constexpr double gfw_h = 1.008;
constexpr double gfw_o = 15.999;
constexpr double gfw_c = 12.011;
constexpr double gfw_na = 22.990;
constexpr double gfw_ca = 40.078;

// Grams of H+ and OH- per kilogram at a pH (first pass of the conversion).
double hydrogen_hydroxide_grams(double ph) {
  return std::pow(10.0, -ph) * gfw_h + std::pow(10.0, ph - 14.0) * (gfw_o + gfw_h);
}

struct Conversion : test::LoadedEngine {
  // Reads SOLUTION 1 and converts it; returns the converted solution.
  cxxSolution& convert(const std::string& solution_block) {
    run(solution_block + "END\n");
    cxxSolution& solution = engine.entities.solutions.at(1);
    engine.convert_units(solution);
    return solution;
  }
};

TEST(ConvertUnits, PerKilogramOfWaterIgnoresDensityAndSolutes) {
  Conversion c;
  cxxSolution& s = c.convert("SOLUTION 1\n -units mg/kgw\n -density 1.2\n -water 0.5\n Ca 40\n");
  // 40 mg / 40.078 g/mol, for 0.5 kg of water.
  EXPECT_NEAR(s.totals["Ca"], 0.040 / gfw_ca * 0.5, 1e-15);
  EXPECT_NEAR(s.totals["Ca"] / 0.5, 9.98e-4, 1e-6);
  EXPECT_EQ(s.initial_data->units, "Mol/kgw");
  EXPECT_EQ(c.engine.step.mass_water, 0.5);
  EXPECT_EQ(c.engine.get_input_error_count(), 0);
}

TEST(ConvertUnits, AlkalinityAsCalciteUsesHalfItsWeightPerEquivalent) {
  Conversion c;
  cxxSolution& s = c.convert("SOLUTION 1\n -units mg/l\n Alkalinity 100 as CaCO3\n");
  const double per_equivalent = (gfw_ca + gfw_c + 3 * gfw_o) / 2.0;  // 50.043 g/eq
  // 0.1 g of solute per liter (density 1) lowers the water to f kg per kg.
  const double water_fraction = 1.0 - 0.001 * (hydrogen_hydroxide_grams(7.0) + 0.1);
  EXPECT_NEAR(s.totals["Alkalinity"], 0.1 / per_equivalent / water_fraction, 1e-15);
  EXPECT_NEAR(s.totals["Alkalinity"], 1.998e-3, 1e-6);
  EXPECT_TRUE(c.has("WARNING: Equivalent wt for alkalinity should be Ca.5(CO3).5. Using 50.043 g/eq."))
      << c.output();
}

TEST(ConvertUnits, SolutesPerLiterAndPerKilogramOfSolution) {
  const double h_oh = hydrogen_hydroxide_grams(7.0);
  struct Case {
    const char* lines;
    const char* name;
    double expected;
  };
  const Case cases[] = {
      // Equivalents per kilogram of solution add no solute mass ...
      {" -units meq/kgs\n Alkalinity 2\n", "Alkalinity", 2e-3 / (1.0 - 0.001 * h_oh)},
      // ... per liter they do, with the weight of the alkalinity master.
      {" -units meq/l\n Alkalinity 2\n", "Alkalinity",
       2e-3 / (1.0 - 0.001 * (h_oh + 2e-3 * 50.043))},
      // Per liter the value is first divided by the density.
      {" -units mmol/l\n -density 1.25\n Na 10\n", "Na",
       10e-3 / 1.25 / (1.0 - 0.001 * (h_oh + 10e-3 / 1.25 * gfw_na))},
      // Grams per kilogram of solution.
      {" -units g/kgs\n Na 23\n", "Na", 23.0 / gfw_na / (1.0 - 0.001 * (h_oh + 23.0))},
      // Micromoles per kilogram of water: the prefix only.
      {" -units umol/kgw\n Na 7\n", "Na", 7e-6},
  };
  for (const Case& k : cases) {
    Conversion c;
    cxxSolution& s = c.convert(std::string("SOLUTION 1\n") + k.lines);
    EXPECT_NEAR(s.totals[k.name], k.expected, 1e-15 * k.expected) << k.lines;
  }
}

TEST(ConvertUnits, LinesThatEndWithNoTotal) {
  Conversion c;
  c.run("SOLUTION 1\n -units mg/kgw\n Na 0\n Ca 1 as Zz\nEND\n");
  cxxSolution& s = c.engine.entities.solutions.at(1);
  cxxISolution& input = *s.initial_data;
  // Lines the tidy would not let through, added to the input directly.
  for (const char* name : {"H(1)", "E", "Xx"}) {
    cxxISolutionComp comp;
    comp.element = name;
    comp.concentration = 1.0;
    comp.units = "mg/kgw";
    input.comps[name] = comp;
  }
  c.engine.convert_units(s);
  for (const char* name : {"H(1)", "E", "Na", "Xx"}) EXPECT_EQ(s.totals[name], 0.0) << name;
  EXPECT_TRUE(c.has("ERROR: Could not find gfw, Xx.")) << c.output();
  // A formula of unknown elements has no weight: the milligrams stay as
  // they are.
  EXPECT_TRUE(c.has("ERROR: Could not compute gfw, Zz.")) << c.output();
  EXPECT_NEAR(s.totals["Ca"], 1e-3, 1e-18);
  EXPECT_GT(c.engine.get_input_error_count(), 0);
}

TEST(ConvertUnits, SoluteMassAboveTheSolutionMassIsRefused) {
  Conversion c;
  // 1200 g of solute per liter of a solution of density 1.
  c.convert("SOLUTION 1\n -units mg/l\n Na 600000\n Cl 600000\n");
  EXPECT_TRUE(c.has(
      "ERROR: Solute mass exceeds solution mass in conversion from /kgs to /kgw.\n"
      "Mass of water is negative."))
      << c.output();
  EXPECT_GT(c.engine.get_input_error_count(), 0);
}

TEST(ConvertUnits, RefusesMissingInputAndDensityWithoutMass) {
  Conversion c;
  c.run("SOLUTION 1\n -units mg/l\n Na 23\nEND\n");
  cxxSolution& s = c.engine.entities.solutions.at(1);

  // A density of 0 or less would turn liters into nonsense: nothing changes.
  s.density = 0.0;
  c.engine.convert_units(s);
  EXPECT_TRUE(c.has("ERROR: Density must be greater than 0, found 0.")) << c.output();
  EXPECT_EQ(s.initial_data->units, "mg/l");
  EXPECT_EQ(s.totals.find("Na"), s.totals.end());

  s.new_def = false;
  EXPECT_THROW(c.engine.convert_units(s), KestrimStop);
  EXPECT_TRUE(c.has("ERROR: Missing data for convert_units")) << c.output();
}

}  // namespace
}  // namespace kestrim
