// Isotopes through whole scripts: the moles of the isotopes of an initial
// solution from values in permil, percent modern carbon and tritium units,
// the ratios and alphas after a reaction with their printed blocks and
// selected-output columns, calculated values run once per result, and the
// readers' and tidy's faults. The expected numbers are worked out by hand in
// the comments beside them.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

// 13C carried as a master species of its own, with the carbonate species of
// the test database at the same log K (isotopes do not change equilibria
// here), and an isotope 14C in percent modern carbon.
const char* carbon_isotopes =
    "SOLUTION_MASTER_SPECIES\n"
    " [13C]  [13C]O3-2  2.0  13.003  13.003\n"
    " [14C]  [14C]O3-2  2.0  14.003  14.003\n"
    "SOLUTION_SPECIES\n"
    " [13C]O3-2 = [13C]O3-2\n  log_k 0\n"
    " [13C]O3-2 + H+ = H[13C]O3-\n  log_k 10.329\n"
    " [13C]O3-2 + 2H+ = [13C]O2 + H2O\n  log_k 16.696\n"
    " [14C]O3-2 = [14C]O3-2\n  log_k 0\n"
    "ISOTOPES\n"
    " C\n"
    "  -isotope [13C] permil 0.0111802\n"
    "  -isotope [14C] pmc 1.176e-12\n"
    "CALCULATE_VALUES\n"
    " R(13C)\n"
    "  -start\n"
    "  10 ratio = -9999.999\n"
    "  20 IF (TOT(\"C\") <= 0) THEN GOTO 100\n"
    "  30 ratio = TOT(\"[13C]\") / TOT(\"C\")\n"
    "  100 SAVE ratio\n"
    "  -end\n"
    " R(14C)\n"
    "  -start\n"
    "  10 SAVE TOT(\"[14C]\") / (TOT(\"C\") + TOT(\"[13C]\") + TOT(\"[14C]\"))\n"
    "  -end\n"
    "ISOTOPE_RATIOS\n"
    " R(13C) [13C]\n"
    " R(14C) [14C]\n"
    "END\n";

struct IsotopeRun {
  IKestrim instance;
  Kestrim& e = instance.engine();
  explicit IsotopeRun(const std::string& database = test_database_path()) {
    EXPECT_EQ(instance.LoadDatabase(database), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
    instance.EnableErrorString(true);
    instance.EnableSelectedOutputString(true);
  }
  int run(const std::string& text) { return instance.RunString(text); }
  std::string output() const { return instance.GetOutputString(); }
  std::string errors() { return instance.GetErrorString(); }
  // The field under a heading in data row `row` of the selected output of
  // the last run.
  std::string column(const std::string& heading, std::size_t row) const {
    std::istringstream lines(instance.GetSelectedOutputString());
    auto split = [](const std::string& text) {
      std::vector<std::string> cells;
      std::istringstream in(text);
      for (std::string cell; std::getline(in, cell, '\t');) {
        const std::size_t a = cell.find_first_not_of(' ');
        cells.push_back(a == std::string::npos ? std::string() : cell.substr(a));
      }
      return cells;
    };
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> headings = split(line);
    for (std::size_t r = 0; std::getline(lines, line); ++r) {
      if (r != row) continue;
      const std::vector<std::string> cells = split(line);
      for (std::size_t i = 0; i < headings.size() && i < cells.size(); ++i)
        if (headings[i] == heading) return cells[i];
    }
    return "absent";
  }
  double moles(const char* isotope) {
    const isotope_definition* d = e.find_master_isotope(isotope);
    return d != nullptr ? e.values_of(*d).moles : NAN;
  }
};

TEST(Isotopes, MolesOfAnInitialSolutionFromPermilAndPmc) {
  IsotopeRun k;
  ASSERT_EQ(k.run(carbon_isotopes), 0) << k.errors();
  ASSERT_EQ(k.run("SOLUTION 1\n pH 8\n C 1\n [13C] -10\n [14C] 50\nEND\n"), 0) << k.errors();
  // x = 1e-3 mol of C in 1 kg of water. 14C in pmc: 50 / 100 x 1.176e-12 x
  // x = 5.88e-16 mol, from the total alone. 13C: (1 - 10/1000) x 0.0111802
  // = 0.011068398 of the major b, so 13C / C = 0.011068398 / (1 + 0.011068398
  // + 5.88e-13) = 0.0109472.
  const double x = 1e-3;
  EXPECT_NEAR(k.moles("[14C]"), 5.88e-16, 1e-22);
  EXPECT_NEAR(k.moles("[13C]") / x, 0.0109472, 5e-8);
  const double sum = k.moles("C") + k.moles("[13C]") + k.moles("[14C]");
  EXPECT_LT(std::fabs(sum - x), x * k.e.knobs.convergence_tolerance);
  EXPECT_EQ(k.e.drivers.initial_isotopes_on, 0);  // cleared at the end of the driver
  // The printed block of the initial solution, and the saved solution's
  // isotope masters.
  EXPECT_NE(k.output().find("Isotopes"), std::string::npos);
  const cxxSolution& saved = k.e.entities.solutions.at(1);
  EXPECT_NEAR(saved.totals.entries().at("[13C]"), k.moles("[13C]"), 1e-15);
  EXPECT_NEAR(saved.totals.entries().at("C(4)"), k.moles("C"), 1e-15);
}

TEST(Isotopes, PmcDependsOnTheElementTotalAlone) {
  // 14C in pmc is x x value / 100 x standard whatever the 13C value.
  for (const char* delta : {"-30", "0", "+40"}) {
    SCOPED_TRACE(delta);
    IsotopeRun k;
    ASSERT_EQ(k.run(carbon_isotopes), 0) << k.errors();
    ASSERT_EQ(k.run(std::string("SOLUTION 1\n pH 8\n C 2\n [13C] ") + delta +
                    "\n [14C] 100\nEND\n"),
              0)
        << k.errors();
    EXPECT_NEAR(k.moles("[14C]"), 2e-3 * 1.176e-12, 1e-24);
  }
}

TEST(Isotopes, TwentyIsotopesOfOneElement) {
  // Twenty minor isotopes at 0 permil with standard 0.01 each: the major is
  // x / 1.2 and each minor x / 120.
  std::string script = "SOLUTION_MASTER_SPECIES\n";
  std::string species = "SOLUTION_SPECIES\n";
  std::string isotopes = "ISOTOPES\n Na\n";
  std::string solution = "SOLUTION 1\n Na 1.2\n Cl 1.2\n";
  for (int i = 1; i <= 20; ++i) {
    const std::string name = "[Na" + std::to_string(i) + "]";
    script += " " + name + " " + name + "+ 0 23 23\n";
    species += " " + name + "+ = " + name + "+\n  log_k 0\n";
    isotopes += "  -isotope " + name + " permil 0.01\n";
    solution += " " + name + " 0\n";
  }
  IsotopeRun k;
  ASSERT_EQ(k.run(script + species + isotopes + "END\n"), 0) << k.errors();
  ASSERT_EQ(k.run(solution + "END\n"), 0) << k.errors();
  EXPECT_NEAR(k.moles("Na"), 1e-3, 1e-3 * 1e-7);
  for (int i = 1; i <= 20; ++i)
    EXPECT_NEAR(k.moles(("[Na" + std::to_string(i) + "]").c_str()), 1e-5, 1e-12);
}

TEST(Isotopes, RatiosAfterAReactionPrintedAndPunched) {
  IsotopeRun k;
  ASSERT_EQ(k.run(std::string(carbon_isotopes)), 0) << k.errors();
  ASSERT_EQ(k.run("ISOTOPE_RATIOS\n R_13C [13C]\n"
                  "CALCULATE_VALUES\n R_13C\n -start\n 10 SAVE CALC_VALUE(\"R(13C)\")\n -end\n"
                  "SELECTED_OUTPUT\n -reset false\n -isotopes R(13C) R_13C R(14C)\n"
                  "SOLUTION 1\n pH 8\n C 1\n [13C] -10\nEND\n"
                  "MIX 1\n 1 1\nEND\n"),
            0)
      << k.errors();
  // The initial solution's column holds the value as given.
  EXPECT_EQ(std::stod(k.column("I_R(13C)", 0)), -10.0);
  // 13C / 12C after the reaction is the given ratio: -10 permil.
  EXPECT_NEAR(std::stod(k.column("I_R(13C)", 1)), -10.0, 1e-6);
  EXPECT_NEAR(std::stod(k.column("I_R_13C", 1)), -10.0, 1e-6);
  // 14C is not in the model: its ratio was not calculated (-9999.999).
  EXPECT_EQ(k.column("I_R(14C)", 1), "-1.0000e+04");
  const std::string out = k.output();
  const std::size_t block = out.rfind("Isotope Ratios");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(out.find("R 13C", block), std::string::npos) << out.substr(block, 400);
  EXPECT_NE(out.find("permil", block), std::string::npos);
  EXPECT_EQ(out.find("R(14C)", block), std::string::npos);
}

TEST(Isotopes, CalculatedValuesRunOncePerResult) {
  IsotopeRun k;
  ASSERT_EQ(k.run(std::string(carbon_isotopes)), 0) << k.errors();
  ASSERT_EQ(k.run("CALCULATE_VALUES\n"
                  " shared\n -start\n 10 n = GET(1) + 1\n 20 PUT(n, 1)\n 30 SAVE n\n -end\n"
                  " R(13C)\n -start\n 10 SAVE CALC_VALUE(\"shared\")\n -end\n"
                  " R(14C)\n -start\n 10 SAVE CALC_VALUE(\"shared\")\n -end\n"
                  "SOLUTION 1\n pH 8\n C 1\n [13C] -10\n [14C] 10\nEND\n"
                  "MIX 1\n 1 1\nEND\n"),
            0)
      << k.errors();
  const double before = k.e.values_of(*k.e.find_calculate_value("shared")).result;
  k.e.calc_isotope_ratios_and_alphas();
  EXPECT_EQ(k.e.values_of(*k.e.find_calculate_value("shared")).result, before + 1.0);
  EXPECT_EQ(k.e.values_of(*k.e.find_isotope_ratio("R(13C)")).value, before + 1.0);
  EXPECT_EQ(k.e.values_of(*k.e.find_isotope_ratio("R(14C)")).value, before + 1.0);
}

TEST(Isotopes, FaultsOfDefinitionsAndPrograms) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"CALCULATE_VALUES\n quiet\n -start\n 10 x = 1\n -end\n"
       "ISOTOPE_RATIOS\n quiet [13C]\nSOLUTION 1\n C 1\n [13C] -10\nEND\nMIX 1\n 1 1\nEND\n",
       "Calculated value not SAVEed for quiet."},
      {"ISOTOPES\n C\n -isotope [13C] permil 0\nEND\n", "Isotope ratio of standard"},
      {"ISOTOPES\n -isotope [13C] permil 0.01\nEND\n",
       "The element of which this isotope is a minor isotope has not been defined"},
      {"ISOTOPES\n C\n -isotope [12C] permil 0.01\nEND\n",
       "Did not find master species for isotope, [12C]"},
      {"ISOTOPE_RATIOS\n R_x [13C]\nEND\n",
       "For ISOTOPE_RATIOS R_x, did not find corresponding CALCULATE_VALUE definition"},
      {"ISOTOPE_ALPHAS\n A_x\nEND\n",
       "For ISOTOPE_ALPHAS A_x, did not find corresponding CALCULATE_VALUE definition"},
      {"SOLUTION 1\n C 1\n [13C] -1200\nEND\n", "gives a negative amount"},
      {"SOLUTION 1\n C 1\n [14C] -1\nEND\n", "gives a negative amount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    IsotopeRun k;
    ASSERT_EQ(k.run(carbon_isotopes), 0) << k.errors();
    EXPECT_NE(k.run(c.script), 0);
    EXPECT_NE(k.errors().find(c.message), std::string::npos) << k.errors();
  }
}

TEST(Isotopes, AlphasPrintTheirLogarithm) {
  IsotopeRun k;
  ASSERT_EQ(k.run(carbon_isotopes), 0) << k.errors();
  ASSERT_EQ(k.run("NAMED_EXPRESSIONS\n Alpha_13C_x\n log_k 0.001\n"
                  "CALCULATE_VALUES\n"
                  " A_one\n -start\n 10 SAVE 1.01\n -end\n"
                  " A_zero\n -start\n 10 SAVE 0\n -end\n"
                  " A_named_zero\n -start\n 10 SAVE 0\n -end\n"
                  "ISOTOPE_ALPHAS\n A_one\n A_zero\n A_named_zero Alpha_13C_x\n"
                  "SOLUTION 1\n pH 8\n C 1\n [13C] -10\nEND\nMIX 1\n 1 1\nEND\n"),
            0)
      << k.errors();
  const std::string out = k.output();
  const std::size_t block = out.rfind("Isotope Alphas");
  ASSERT_NE(block, std::string::npos);
  // The values after a name at the start of a line of the block.
  auto values = [&](const std::string& name) {
    std::istringstream lines(out.substr(block));
    for (std::string line; std::getline(lines, line);) {
      if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
      std::istringstream words(line.substr(name.size()));
      std::vector<std::string> found;
      for (std::string w; words >> w;) found.push_back(w);
      return found;
    }
    return std::vector<std::string>();
  };
  // Five digits: 1000 ln 1.01 = 9.9503; an alpha of 0 shows -999.999
  // (-1000 in five digits) with or without an expression; the expression's
  // log K 0.001 gives 1000 x 0.001 x ln 10 = 2.3026.
  const auto one = values("A one");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1], "9.9503");
  const auto zero = values("A zero");
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_EQ(zero[1], "-1000");
  const auto named = values("A named zero");
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[1], "-1000");
  EXPECT_EQ(named[2], "2.3026");
}

}  // namespace
}  // namespace kestrim::test
