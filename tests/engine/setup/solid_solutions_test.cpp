// Binary solid solutions through whole scripts: the ten parameter forms
// converted to the Guggenheim a0 and a1, the printed description (critical
// point, spinodal and miscibility gaps), inputs that have no solution, and
// the end members at equilibrium with a water. Expected values come from
// solid_solution_reference.py beside this file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/classes/SSassemblage.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim::test {
namespace {

// Each script runs in a fresh instance, so nothing defined by one case reaches the next. The
// instance stays a member because tests go on to query its error text, selected output and engine
// after the run, and references taken from it live only as long as the ScriptRun.
struct ScriptRun {
  IKestrim instance;
  int result = 0;
  std::string output;
  explicit ScriptRun(const std::string& script) {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. The result of the script itself is stored and not judged here, as
    // some tests want it to fail.
    EXPECT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
    instance.EnableSelectedOutputString(true);
    result = instance.RunString(script);
    output = instance.GetOutputString();
  }
};

// The number after the label on its printed line; NaN when absent. Labels
// with two numbers give the one at position which (0 or 1).
double printed(const std::string& output, const std::string& label, int which = 0) {
  // Only the first occurrence of the label counts. An absent label cannot slip through a test:
  // every comparison with NaN is false, so EXPECT_NEAR on the returned value fails.
  const std::size_t at = output.find(label);
  if (at == std::string::npos) return std::nan("");
  // The window of 80 characters can run past the end of the line, and extraction skips line
  // breaks. Position 1 therefore means something only for labels that print two numbers, such as
  // the two gap labels.
  std::istringstream line(output.substr(at + label.size(), 80));
  double first = std::nan(""), second = std::nan("");
  line >> first >> second;
  return which == 0 ? first : second;
}

// Calcite is component 1 and Strontianite component 2, 0.01 mol each, so the fractions labelled
// component 2 refer to Strontianite. The parameters land on an option line of the solid solution
// and may contain a line break to add further options, as the case with -tempk does.
std::string solid_solution(const std::string& parameters, const std::string& extra = "") {
  return "SOLUTION 1\nSOLID_SOLUTIONS 1\n Ca(x)Sr(1-x)CO3\n -comp1 Calcite 0.01\n"
         " -comp2 Strontianite 0.01\n " + parameters + "\n" + extra + "END\n";
}

// These must match the printed text to the letter. The unit is part of the label because it alone
// tells the dimensionless A0 and A1 from those in kJ/mol.
constexpr const char* a0_label = "A0 (dimensionless):";
constexpr const char* a1_label = "A1 (dimensionless):";
constexpr const char* ag0_label = "A0 (kJ/mol):";
constexpr const char* ag1_label = "A1 (kJ/mol):";
constexpr const char* spinodal_label = "Spinodal-gap mole fractions, component 2:";
constexpr const char* gap_label = "Miscibility-gap fractions, component 2:";

// Several forms describe the same solid and so check each other: for a0 = 3 and a1 = 0 the
// spinodal points satisfy x1 x2 = 1/(2 a0) = 1/6, which gives 0.2113 and 0.7887. Margules 2 and 1
// give a0 = 2 + 3/4 = 2.75 and a1 = 1/4; Thompson 6 and 2 give (6 + 2)/2 = 4 and (6 - 2)/2 = 2
// kJ/mol. Dividing 10 kJ/mol by RT, about 2.479 kJ/mol at 25 C, gives 4.0338.
TEST(SolidSolutions, ParameterFormsGiveGuggenheimCoefficients) {
  // In the table NaN marks a coefficient that the case does not check.
  const double nan = std::nan("");
  const struct {
    const char* parameters;
    double a0, a1, ag0, ag1;
  } cases[] = {
      {"-gugg_kj 10 0", 4.033839, 0.0, 10.0, 0.0},
      {"-gugg_nondimensional 3 0", 3.0, 0.0, nan, nan},
      {"-parms 3 0.5", 3.0, 0.5, nan, nan},
      {"-margules 2 1", 2.75, 0.25, nan, nan},
      {"-thompson 6 2", nan, nan, 4.0, 2.0},
      {"-miscibility_gap 0.0707201817 0.9292798183", 3.0, 0.0, nan, nan},
      {"-spinodal_gap 0.2113248654 0.7886751346", 3.0, 0.0, nan, nan},
      {"-critical_point 0.5 601.34", nan, nan, 9.999923, 0.0},
      // Coefficients of end member 1 at x1 = 0.1 and of end member 2 at x1 =
      // 0.8 for a0 3, a1 0.5: the form gives back the parameters they came from.
      {"-activity_coefficients 14.483354145271283 6.398093145786198 0.1 0.8", 3.0, 0.5, nan,
       nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    ScriptRun run(solid_solution(c.parameters));
    ASSERT_EQ(run.result, 0) << run.instance.GetErrorString();
    const double values[] = {printed(run.output, a0_label), printed(run.output, a1_label),
                             printed(run.output, ag0_label), printed(run.output, ag1_label)};
    const double expected[] = {c.a0, c.a1, c.ag0, c.ag1};
    for (int i = 0; i < 4; ++i) {
      // The test is on the expected value, not the printed one: a coefficient that is expected but
      // missing from the output must still fail.
      if (!std::isnan(expected[i])) {
        EXPECT_NEAR(values[i], expected[i], 2e-5) << i;
      }
    }
  }
}

TEST(SolidSolutions, DescriptionGivesCriticalPointAndGaps) {
  {
    ScriptRun run(solid_solution("-gugg_kj 10 0"));
    ASSERT_EQ(run.result, 0) << run.instance.GetErrorString();
    EXPECT_NE(run.output.find("Description of Solid Solution Ca(x)Sr(1-x)CO3"), std::string::npos);
    EXPECT_NEAR(printed(run.output, "Critical mole-fraction of component 2:"), 0.5, 1e-9);
    EXPECT_NEAR(printed(run.output, "Critical temperature:"), 601.3446, 1e-3);
  }
  const struct {
    const char* parameters;
    double s1, s2, x1, x2;
  } cases[] = {
      {"-parms 3 0", 0.211325, 0.788675, 0.0707202, 0.929280},
      {"-parms 3 0.5", std::nan(""), std::nan(""), 0.113567, 0.961822},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    ScriptRun run(solid_solution(c.parameters));
    ASSERT_EQ(run.result, 0) << run.instance.GetErrorString();
    // NaN leaves the spinodal points of a case unchecked; its miscibility gap is compared all the
    // same.
    if (!std::isnan(c.s1)) {
      EXPECT_NEAR(printed(run.output, spinodal_label, 0), c.s1, 2e-6);
      EXPECT_NEAR(printed(run.output, spinodal_label, 1), c.s2, 2e-6);
    }
    EXPECT_NEAR(printed(run.output, gap_label, 0), c.x1, 2e-6);
    EXPECT_NEAR(printed(run.output, gap_label, 1), c.x2, 2e-6);
  }
  // The second spinodal point lies in the last hundredth of the interval.
  ScriptRun steep(solid_solution("-parms 60 0"));
  // For a0 = 60 the product x1 x2 is 1/120, which puts the points at 0.008404 and 0.991596, both
  // very close to a pure end member.
  EXPECT_NEAR(printed(steep.output, spinodal_label, 0), 0.008404, 2e-6) << steep.output;
  EXPECT_NEAR(printed(steep.output, spinodal_label, 1), 0.991596, 2e-6);
  EXPECT_EQ(steep.output.find("nan"), std::string::npos);
  // With the PRINT switch off nothing is described, and the run is the same.
  ScriptRun quiet("PRINT\n -solid_solutions false\n" + solid_solution("-parms 3 0"));
  // The result is checked as well, since a failed run could also lack the gap line and would then
  // pass for a quiet one.
  EXPECT_EQ(quiet.result, 0);
  EXPECT_EQ(quiet.output.find(gap_label), std::string::npos);
}

// Two groups of input: parameters put into an otherwise valid solid solution, and whole scripts
// whose component or option lines are wrong. Each must give a nonzero result together with its own
// message, so that failing for another reason does not count.
TEST(SolidSolutions, InputsWithoutSolutionAreInputErrors) {
  const struct {
    const char* parameters;
    const char* message;
  } cases[] = {
      {"-miscibility_gap 0.3 0.3", "No solution possible"},
      {"-miscibility_gap 0 0.9", "No solution possible"},
      {"-spinodal_gap 0.2 1", "No solution possible"},
      {"-critical_point 1 500", "No solution possible"},
      {"-critical_point 0.5 0", "No solution possible"},
      {"-activity_coefficients 0 1.4 0.2 0", "No solution possible"},
      {"-distribution_coefficients 2 3 0.5 0.5", "No solution possible"},
      {"-distribution_coefficients 0 3 0.1 0.9", "No solution possible"},
      {"-alyotropic_point 0.5 -8", "No solution possible"},
      {"-alyotropic_point 0.2113248654 -8", "No solution possible"},
      {"-gugg_kj 5 1\n -tempk 0", "No solution possible"},
      {"-miscibility_gap 0.1", "Expected 2 miscibility gap fractions"},
      {"-comp Aragonite 0.1\n -parms 1 0", "exactly two components"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    ScriptRun run(solid_solution(c.parameters));
    EXPECT_NE(run.result, 0);
    const std::string errors = run.instance.GetErrorString();
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // An input that is refused must not leave results of a division by zero or a logarithm of zero
    // in the output. The search is for bare substrings, so any output word containing these
    // letters would fail it too.
    EXPECT_EQ(run.output.find("nan"), std::string::npos);
    EXPECT_EQ(run.output.find("inf"), std::string::npos);
  }
  // These scripts need no SOLUTION, because the errors concern the definition of the solid itself.
  // In the first one the option comes before any solid solution has been named.
  const struct {
    const char* script;
    const char* message;
  } lines[] = {
      {"SOLID_SOLUTIONS 1\n -thompson 1 2\n ss\n -comp Calcite 1\n -comp Aragonite 1\nEND\n",
       "Solid solution name has not been defined"},
      {"SOLID_SOLUTIONS 1\n ss\n -comp Calcite -1\n -comp Aragonite 1\nEND\n", "negative"},
      {"SOLID_SOLUTIONS 1\n ss\n -comp Calcite\n -comp Aragonite 1\nEND\n",
       "Moles of solid solution component not defined, Calcite"},
      {"SOLID_SOLUTIONS 1\n ss\n -comp Calcite x\n -comp Aragonite 1\nEND\n",
       "Expected moles of solid solution."},
      {"SOLID_SOLUTIONS 1\n ss\n -comp Calcitx 1\n -comp Aragonite 1\nEND\n",
       "Phase not found in database, Calcitx, assemblage 1."},
  };
  for (const auto& c : lines) {
    SCOPED_TRACE(c.script);
    ScriptRun run(c.script);
    EXPECT_NE(run.result, 0);
    EXPECT_NE(run.instance.GetErrorString().find(c.message), std::string::npos)
        << run.instance.GetErrorString();
  }
}

TEST(SolidSolutions, ReaderOrdersComponentsAndRanges) {
  // comp2 before comp1 still gives Calcite first; plain components follow.
  // The assemblage is copied over its range with its tidied fractions.
  ScriptRun run(
      "SOLID_SOLUTIONS 1-3\n first\n -comp Aragonite 0.5\n -comp Strontianite 0.1\n"
      " second\n -comp Witherite 0.3\n -comp2 Strontianite 0.2\n -comp1 Calcite 0.1\n"
      " -tempc 25\nEND\n");
  ASSERT_EQ(run.result, 0) << run.instance.GetErrorString();
  const auto& assemblages = run.instance.engine().entities.ss_assemblages;
  ASSERT_EQ(assemblages.size(), 3u);
  for (const auto& [number, assemblage] : assemblages) {
    SCOPED_TRACE(number);
    // A definition over 1-3 becomes three entries, each ending at its own number instead of
    // keeping the end of the range.
    EXPECT_EQ(assemblage.n_user_end, number);
    EXPECT_FALSE(assemblage.new_def);
    const cxxSS& second = assemblage.ss_map.at("second");
    ASSERT_EQ(second.ss_comps.size(), 3u);
    EXPECT_EQ(second.ss_comps[0].name, "Calcite");
    EXPECT_EQ(second.ss_comps[1].name, "Strontianite");
    EXPECT_EQ(second.ss_comps[2].name, "Witherite");
    // No parameter form was given for this solid; -tempc alone does not select one.
    EXPECT_EQ(second.input_case, -1);
    // Witherite has 0.3 of 0.1 + 0.2 + 0.3 = 0.6 mol, hence a fraction of 0.5, and dn is the
    // reciprocal of that total.
    EXPECT_NEAR(second.ss_comps[2].fraction_x, 0.5, 1e-12);
    EXPECT_NEAR(second.dn, 1 / 0.6, 1e-12);
    EXPECT_EQ(assemblage.ss_map.at("first").ss_comps[0].name, "Aragonite");
  }
}

// The test recomputes lambda independently from the printed moles and compares it with the
// saturation indices that the solver reached. The cases cover an ideal solid, where lambda is 1
// and SI is just log10(x), an asymmetric one, and one with negative a0.
TEST(SolidSolutions, EndMembersAtEquilibriumFollowTheModel) {
  // SI of each end member = log10(x lambda), lambda from a0 and a1, in a
  // reaction that dissolves and reprecipitates part of the solid.
  const struct {
    double a0, a1;
  } cases[] = {{0.0, 0.0}, {1.0, 0.3}, {-1.5, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a0);
    std::ostringstream script;
    script << "SOLUTION 1\n Ca 1\n Sr 0.2\n C 3 as HCO3\n pH 7 charge\n"
           << "SOLID_SOLUTIONS 1\n ss\n -comp1 Calcite 0.02\n -comp2 Strontianite 0.005\n"
           << " -parms " << c.a0 << " " << c.a1 << "\n"
           << "SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings si1 si2 n1 n2\n"
           << " 10 PUNCH SI(\"Calcite\"), SI(\"Strontianite\"), S_S(\"Calcite\"), "
              "S_S(\"Strontianite\")\nEND\n";
    ScriptRun run(script.str());
    ASSERT_EQ(run.result, 0) << run.instance.GetErrorString();
    Var value;
    std::vector<double> v;
    int last = 0;
    while (run.instance.GetSelectedOutputValue(last + 1, 0, &value) == 0) ++last;
    ASSERT_EQ(last, 2);  // the initial solution, then the reaction
    // The columns follow the PUNCH statement: two saturation indices, then the moles of Calcite
    // and Strontianite. They start at column 0 because -reset false drops the default columns.
    for (int col = 0; col < 4; ++col) {
      ASSERT_EQ(run.instance.GetSelectedOutputValue(last, col, &value), 0);
      v.push_back(value.double_value);
    }
    // The fractions come from the moles after the reaction, not from the 0.02 and 0.005 of the
    // input, since exchange with the water changes the composition.
    const double x2 = v[3] / (v[2] + v[3]), x1 = 1 - x2;
    // For a0 = 1, a1 = 0.3 and x2 = 0.2 this is 0.04 (1 - 0.3 * 2.2) = 0.0136, and the line below
    // gives 0.64 (1 - 0.3 * 0.2) = 0.6016. Both are natural logarithms, so they are divided by ln
    // 10 before being compared with SI.
    const double ln_l1 = x2 * x2 * (c.a0 - c.a1 * (3 - 4 * x2));
    const double ln_l2 = x1 * x1 * (c.a0 + c.a1 * (4 * x2 - 1));
    EXPECT_NEAR(v[0], std::log10(x1) + ln_l1 / std::log(10.0), 1e-6);
    EXPECT_NEAR(v[1], std::log10(x2) + ln_l2 / std::log(10.0), 1e-6);
    // The relation holds only while the solid is present, so both end members must have survived
    // the reaction.
    EXPECT_GT(v[2], 0.0);
    EXPECT_GT(v[3], 0.0);
  }
}

TEST(SolidSolutions, ReachBatchReactionsKineticsAndRunCells) {
  // Strontium added by a reaction, by a kinetic rate of the same amount, and
  // in two cells of RUN_CELLS: the same solid.
  const std::string start =
      "SOLUTION 1-2\n Ca 1\n Sr 0.2\n C 3 as HCO3\n pH 7 charge\n"
      "SOLID_SOLUTIONS 1-2\n ss\n -comp1 Calcite 0.02\n -comp2 Strontianite 0.005\n"
      " -parms 1 0.3\n"
      "SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings x2 si2\n"
      " 10 PUNCH S_S(\"Strontianite\") / (S_S(\"Calcite\") + S_S(\"Strontianite\")), "
      "SI(\"Strontianite\")\n";
  // The common start has no END, so the block appended to it belongs to the same simulation as the
  // water and the solid.
  const std::string reaction = start + "REACTION 1\n SrCl2 1\n 0.001 moles\nEND\n";
  // The rate saves 1e-6 * TIME mol, which over the single step of 1000 s adds up to the same 0.001
  // mol of SrCl2 as the reaction.
  const std::string kinetics = start +
                               "RATES\nsr_add\n -start\n 10 SAVE 1e-6 * TIME\n -end\n"
                               "KINETICS 1\nsr_add\n -formula SrCl2 1\n -m 1\n -steps 1000\nEND\n";
  const std::string cells =
      start + "REACTION 1-2\n SrCl2 1\n 0.001 moles\nEND\nRUN_CELLS\n -cells 1-2\nEND\n";
  std::vector<std::vector<double>> rows;
  for (const std::string& script : {reaction, kinetics, cells}) {
    ScriptRun run(script);
    ASSERT_EQ(run.result, 0) << run.instance.GetErrorString();
    Var value;
    int last = 0;
    while (run.instance.GetSelectedOutputValue(last + 1, 0, &value) == 0) ++last;
    // The scripts may write different numbers of rows, so only a minimum is required. The last row
    // is the one compared, which for the third script comes after RUN_CELLS.
    ASSERT_GE(last, 1);
    std::vector<double> row;
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(run.instance.GetSelectedOutputValue(last, c, &value), 0);
      row.push_back(value.double_value);
    }
    rows.push_back(row);
  }
  // The plain REACTION run in row 0 is the reference for the other two.
  for (std::size_t i = 1; i < rows.size(); ++i)
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(rows[i][c], rows[0][c], 1e-7) << i << " " << c;
  // Agreement alone would also hold for three runs that all lost one end member, so the fraction
  // must lie strictly between the pure solids.
  EXPECT_GT(rows[0][0], 0.0);
  EXPECT_LT(rows[0][0], 1.0);
}

}  // namespace
}  // namespace kestrim::test
