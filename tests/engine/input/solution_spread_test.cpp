// SOLUTION_SPREAD tables through whole scripts: the heading row against an
// option of the same word, default options, the units row, number columns
// with ranges and descriptions, isotope columns, and the equality of a row
// with the SOLUTION block that says the same.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/input/solution_spread.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

struct SpreadRun {
  IKestrim instance;
  Kestrim& e = instance.engine();
  SpreadRun() {
    EXPECT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
    instance.EnableErrorString(true);
  }
  int run(const std::string& text) { return instance.RunString(text); }
  std::string errors() { return instance.GetErrorString(); }
  const cxxSolution& solution(int n) { return e.entities.solutions.at(n); }
  double total(int n, const char* name) {
    const auto& totals = solution(n).totals.entries();
    auto found = totals.find(name);
    return found == totals.end() ? 0.0 : found->second;
  }
};

TEST(SolutionSpread, HeadingRowOrOption) {
  // "pH<tab>Ca<tab>Na" is the heading row although "ph" is an option: its
  // second word is no number.
  SpreadRun a;
  ASSERT_EQ(a.run("SOLUTION_SPREAD\npH\tCa\tNa\tCl\n7.5\t1\t2\t4\nEND\n"), 0) << a.errors();
  EXPECT_NEAR(a.solution(1).ph, 7.5, 1e-12);
  EXPECT_NEAR(a.total(1, "Ca"), 1e-3, 1e-15);

  // "ph 7.5" without tabs is the option: the default pH of the rows.
  SpreadRun b;
  ASSERT_EQ(b.run("SOLUTION_SPREAD\nph 7.5\nNa\tCl\n1\t1\nEND\n"), 0) << b.errors();
  EXPECT_NEAR(b.e.entities.solutions.at(1).ph, 7.5, 1e-12);
  // With a phase and saturation index it also sets the default, and warns.
  SpreadRun c;
  ASSERT_EQ(c.run("SOLUTION_SPREAD\nph 7.5 Calcite 0\nNa\tCl\n1\t1\nEND\n"), 0) << c.errors();
  EXPECT_NEAR(c.solution(1).ph, 7.5, 1e-12);
  EXPECT_NE(c.instance.GetWarningString().find(
                "Not possible to use phase name or saturation index in definition of default pH"),
            std::string::npos)
      << c.instance.GetWarningString();
}

TEST(SolutionSpread, ALeadingDashedLineIsAnOption) {
  // Only lines without a "-" may be taken for the heading row; a dashed
  // first line is read as its option, and the table after it stays whole.
  struct Case {
    const char* first;
    const char* error;  // nullptr: the block is read without error
    double na;          // mol/kgw of Na in solution 1 when read
  } cases[] = {
      {"-density x", "Expecting numeric value for density.", 0.0},
      {"-temp", nullptr, 2e-3},
      {"-water x", "Expected numeric value for mass of water in solution.", 0.0},
      // 2 mg/l of Na: 8.699e-5 mol in a litre of density 1 kg/L, which holds
      // 1 kg of water less 5 mg of salt; read in mmol/kgw it would be 2e-3.
      {"-units mg/l extra", nullptr, 2.0 / 22.99 / 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    SpreadRun k;
    const int status = k.run(std::string("SOLUTION_SPREAD\n") + c.first + "\nNa\tCl\n2\t2\nEND\n");
    if (c.error != nullptr) {
      EXPECT_NE(status, 0);
      EXPECT_NE(k.errors().find(c.error), std::string::npos) << k.errors();
      continue;
    }
    ASSERT_EQ(status, 0) << k.errors();
    EXPECT_EQ(k.solution(1).tc, 25.0);
    EXPECT_NEAR(k.total(1, "Na"), c.na, 1e-4 * c.na);
    EXPECT_GT(k.total(1, "Cl"), 0.0);
  }
}

TEST(SolutionSpread, UnitsRowNumbersAndDescriptions) {
  SpreadRun k;
  ASSERT_EQ(k.run("SOLUTION_SPREAD\n"
                  "Number\tNa\tCl\tnotes\n"
                  "\tmmol/kgw\tmol/kgw\n"
                  "5-7 Well A\t1\t0.001\tsampled twice\n"
                  "\t2\t0.002\n"
                  "END\n"),
            0)
      << k.errors();
  // Row 1: solution 5 with range end 7 and description "Well A", copied to
  // 6 and 7; Cl in mol/kgw from the units row; the "notes" column ignored.
  for (int n : {5, 6, 7}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(k.solution(n).description, "Well A");
    EXPECT_NEAR(k.total(n, "Cl"), 1e-3, 1e-15);
  }
  // Row 2 has no number: the tidy numbers it after the others.
  EXPECT_NEAR(k.total(8, "Na"), 2e-3, 1e-15);

  // A first row of numbers after the heading is a data row: no units row.
  SpreadRun d;
  ASSERT_EQ(d.run("SOLUTION_SPREAD\nNa\tCl\n3\t3\nEND\n"), 0) << d.errors();
  EXPECT_NEAR(d.total(1, "Na"), 3e-3, 1e-15);
}

TEST(SolutionSpread, IsotopeColumn) {
  SpreadRun k;
  spread_row heading, units, row;
  heading.cells = {"Number", "13C"};
  heading.classes = {SPREAD_STRING, SPREAD_NUMBER};
  units.cells = {"", "0.5"};
  units.classes = {SPREAD_EMPTY, SPREAD_NUMBER};
  row.cells = {"3", "-12.1"};
  row.classes = {SPREAD_NUMBER, SPREAD_NUMBER};
  spread_defaults defaults;
  EXPECT_EQ(k.e.spread_row_to_solution(heading, &units, row, defaults), 1);
  const cxxSolutionIsotope& isotope = k.e.entities.solutions.at(3).isotopes.at("13C");
  EXPECT_EQ(isotope.elt_name, "C");
  EXPECT_EQ(isotope.isotope_number, 13.0);
  EXPECT_EQ(isotope.ratio, -12.1);
  EXPECT_EQ(isotope.ratio_uncertainty, 0.5);

  // An isotope heading without an element abandons the row: it neither
  // defines its number nor becomes the solution in use.
  heading.cells = {"Number", "13"};
  row.cells = {"4", "-12.1"};
  const int errors = k.e.read.input_error_count;
  EXPECT_EQ(k.e.spread_row_to_solution(heading, nullptr, row, defaults), 0);
  EXPECT_GT(k.e.read.input_error_count, errors);
  EXPECT_EQ(k.e.entities.solutions.count(4), 0u);
  EXPECT_EQ(k.e.read.defined_numbers[EK_SOLUTION].count(4), 0u);
  EXPECT_NE(k.e.use.solution.n_user, 4);
}

TEST(SolutionSpread, RowEqualsTheSolutionBlock) {
  SpreadRun spread, block;
  ASSERT_EQ(spread.run("SOLUTION_SPREAD\n -temp 15\n -units mg/l\n"
                       "Number\tpH\tCa\tNa\tCl\tAlkalinity\n"
                       "1\t7.8\t40\t23\t35.45\t122 as HCO3\n"
                       "END\n"),
            0)
      << spread.errors();
  ASSERT_EQ(block.run("SOLUTION 1\n temp 15\n units mg/l\n pH 7.8\n Ca 40\n Na 23\n"
                      " Cl 35.45\n Alkalinity 122 as HCO3\nEND\n"),
            0)
      << block.errors();
  const auto& a = spread.solution(1).totals.entries();
  const auto& b = block.solution(1).totals.entries();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_GE(b.size(), 4u);
  for (const auto& [name, value] : b) {
    SCOPED_TRACE(name);
    ASSERT_EQ(a.count(name), 1u);
    EXPECT_EQ(a.at(name), value);
  }
  EXPECT_EQ(spread.solution(1).ph, block.solution(1).ph);
  EXPECT_EQ(spread.solution(1).tc, 15.0);
}

}  // namespace
}  // namespace kestrim::test
