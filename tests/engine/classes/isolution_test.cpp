/*
 * Checks how the concentration lines of an initial solution are read. A fresh cxxISolution
 * supplies the defaults; then a table of single lines goes through cxxISolutionComp::read, and the
 * fields, the result and the error text are compared. read also takes the cxxSolution the line
 * belongs to, whose initial_data must be set before a line that names units can be read. A
 * StringHub catches the messages, which makes the error text testable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/classes/ISolution.h"
#include "engine/classes/Solution.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::StringHub;

TEST(InitialSolution, Defaults) {
  cxxISolution input;
  EXPECT_EQ(input.units, "mMol/kgw");
  EXPECT_STREQ(input.default_redox, "pe");
  EXPECT_EQ(input.redox_couples.size(), 1u);
  EXPECT_EQ(input.redox_couples.count("pe"), 1u);
  EXPECT_TRUE(input.comps.empty());
  EXPECT_FALSE(input.calculate_density);
}

// One input line and what reading it must leave behind. Fields are compared for refused lines too,
// since read keeps what it took before the fault: "C 1 gfw carbon" fails but still leaves element
// C and concentration 1. An empty message means that none is looked for.
struct CompCase {
  std::string line;
  bool accepted;
  std::string element;
  double concentration;
  std::string units, as_formula, redox, phase_name;
  double gfw, saturation_index;
  std::string message;
};

TEST(InitialSolution, ConcentrationLines) {
  // Expected fields hold the normalized spelling, not the input's: "mg/L" becomes "mg/l", "mg/KG
  // w" becomes "mg/kgw", "Fe(+3)" becomes "Fe(3)", and the couple Fe(3)/Fe(2) is turned round to
  // Fe(2)/Fe(3).
  const CompCase cases[] = {
      {"Ca 1.5 mg/L", true, "Ca", 1.5, "mg/l", "", "", "", 0, 0, ""},
      {"Fe(+3) 0.1", true, "Fe(3)", 0.1, "", "", "", "", 0, 0, ""},
      {"S(6) S(-2) 2", true, "S(6) S(-2)", 2, "", "", "", "", 0, 0, ""},
      {"pH 7.2 Calcite 0.5", true, "pH", 7.2, "", "", "", "Calcite", 0, 0.5, ""},
      {"pH 7.2 charge", true, "pH", 7.2, "", "", "", "charge", 0, 0, ""},
      {"Alkalinity 2.0 as HCO3", true, "Alkalinity", 2, "", "HCO3", "", "", 0, 0, ""},
      {"N(5) 10 mg/l as NO3", true, "N(5)", 10, "mg/l", "NO3", "", "", 0, 0, ""},
      {"C 1 gfw 12.011", true, "C", 1, "", "", "", "", 12.011, 0, ""},
      {"Fe 0.1 Fe(3)/Fe(2)", true, "Fe", 0.1, "", "", "Fe(2)/Fe(3)", "", 0, 0, ""},
      {"Fe 0.1 pe", true, "Fe", 0.1, "", "", "pe", "", 0, 0, ""},
      {"Cl 0.55 mg/KG w", true, "Cl", 0.55, "mg/kgw", "", "", "", 0, 0, ""},
      {"O(0) 1 mmol/l O2(g) -0.7", true, "O(0)", 1, "mMol/l", "", "", "O2(g)", 0, -0.7, ""},
      {"Ca", false, "Ca", 0, "", "", "", "", 0, 0,
       "Concentration data error for Ca in solution input."},
      {"Ca lots", false, "Ca", 0, "", "", "", "", 0, 0,
       "Concentration data error for Ca in solution input."},
      {"1.5 mg/l", false, "", 0, "", "", "", "", 0, 0,
       "No element or master species given for concentration input."},
      {"C 1 gfw carbon", false, "C", 1, "", "", "", "", 0, 0, "Expecting gram formula weight."},
      {"Ca 1 Calcite much", false, "Ca", 1, "", "", "", "Calcite", 0, 0,
       "Expected saturation index."},
      {"Fe 1 Fe(2)/Mn(3)", false, "Fe", 1, "", "", "", "", 0, 0,
       "Redox couple must be two redox states of the same element, Fe(2)/Mn(3)."},
  };
  cxxSolution solution;
  // Needed by the lines with units; without it read stops with an exception, as the last test
  // shows.
  solution.initial_data = std::make_unique<cxxISolution>();
  for (const auto& c : cases) {
    StringHub hub;
    // A new component and hub for each line, so no field or message of an earlier case can satisfy
    // a later one.
    cxxISolutionComp comp(&hub.io);
    EXPECT_EQ(comp.read(c.line, solution), c.accepted) << c.line;
    EXPECT_EQ(comp.element, c.element) << c.line;
    EXPECT_DOUBLE_EQ(comp.concentration, c.concentration) << c.line;
    EXPECT_EQ(comp.units, c.units) << c.line;
    EXPECT_EQ(comp.as_formula, c.as_formula) << c.line;
    EXPECT_EQ(comp.redox, c.redox) << c.line;
    EXPECT_EQ(comp.phase_name, c.phase_name) << c.line;
    EXPECT_DOUBLE_EQ(comp.gfw, c.gfw) << c.line;
    EXPECT_DOUBLE_EQ(comp.saturation_index, c.saturation_index) << c.line;
    if (!c.message.empty()) {
      EXPECT_NE(hub.error.str().find("ERROR: " + c.message + "\n"), std::string::npos)
          << c.line << ": " << hub.error.str();
    }
  }
}

TEST(InitialSolution, UnitsNeedTheSolutionsInput) {
  StringHub hub;
  cxxSolution without_input;
  cxxISolutionComp comp(&hub.io);
  // Without units the missing input is not needed and the line is accepted; the same line with
  // "mg/l" throws.
  EXPECT_TRUE(comp.read("Na 3", without_input));
  EXPECT_THROW(comp.read("Na 3 mg/l", without_input), KestrimStop);
  EXPECT_NE(hub.error.str().find("Initial_data instance not defined in cxxISolutionComp::read"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrim
