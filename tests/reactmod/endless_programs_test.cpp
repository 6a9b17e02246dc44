// Rate programs that would never end, in cells of a module with three
// workers: the run fails with the programs' errors instead of stopping its
// workers, and the cells that do not use them react as they would without
// them.

#include <algorithm>
#include <cmath>

#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

constexpr int cells = 6;
constexpr int looping_cell = 1;  // 10 GOTO 10
constexpr int nesting_cell = 4;  // 10 GOSUB 10

// A module whose cells hold a water of 1 mmol Na, 1 mmol Ca and 3 mmol Cl
// and dissolve NaCl at 1e-9 mol/s, except the cells given the kinetics of
// the two endless programs.
struct SaltModule {
  Module m{cells, 3};
  KestrimRM& rm = *m.rm;
  std::string failure;

  explicit SaltModule(bool endless) {
    const std::string rates =
        "RATES\nSalt\n -start\n 10 SAVE 1e-9 * TIME\n -end\n"
        "Looping\n -start\n 10 GOTO 10\n -end\n"
        "Nesting\n -start\n 10 GOSUB 10\n -end\nEND\n";
    const std::string definitions =
        "SOLUTION 1\n Na 1\n Ca 1\n Cl 3\n"
        "KINETICS 1\nSalt\n -formula NaCl\n -m 1\n"
        "KINETICS 2\nLooping\n -formula NaCl\n -m 1\n"
        "KINETICS 3\nNesting\n -formula NaCl\n -m 1\nEND\n";
    if (rm.LoadDatabase(test_database_path()) != 0 || rm.RunString(true, true, false, rates) != 0 ||
        rm.RunString(false, true, false, definitions) != 0) {
      failure = rm.GetErrorString();
      return;
    }
    rm.FindComponents();
    rm.EnableSelectedOutput(false);
    rm.SetUnitsSolution(2);  // mol/L
    std::vector<int> ic1(7 * cells, -1);
    for (int c = 0; c < cells; ++c) {
      ic1[static_cast<std::size_t>(c)] = 1;
      ic1[static_cast<std::size_t>(c + 6 * cells)] = 1;
    }
    if (endless) {
      ic1[looping_cell + 6 * cells] = 2;
      ic1[nesting_cell + 6 * cells] = 3;
    }
    if (rm.InitialKestrim2Module(ic1) != 0) failure = rm.GetErrorString();
    rm.AssignTimeStep(86400.0);
  }

  double value(const std::vector<double>& c, const char* component, int cell) const {
    const auto& names = rm.GetComponents();
    const auto k = static_cast<std::size_t>(std::find(names.begin(), names.end(), component) -
                                            names.begin());
    return c[k * cells + static_cast<std::size_t>(cell)];
  }
};

TEST(KestrimRMEndlessPrograms, TheRunFailsWithTheProgramsErrorsAndOtherCellsReactAsBefore) {
  SaltModule reference(false);
  ASSERT_TRUE(reference.failure.empty()) << reference.failure;
  std::vector<double> before, expected;
  ASSERT_EQ(reference.rm.GetConcentrations(before), 0);
  ASSERT_EQ(reference.rm.RunCells(), 0) << reference.rm.GetErrorString();
  ASSERT_EQ(reference.rm.GetConcentrations(expected), 0);
  // NaCl dissolves next to calcium that stays: sodium grows against
  // calcium, and chloride less sodium stays twice the calcium (1, 1 and 3
  // mmol at the start).
  for (const auto* c : {&before, &expected})
    for (int cell = 0; cell < cells; ++cell) {
      const double ca = reference.value(*c, "Ca", cell);
      EXPECT_NEAR((reference.value(*c, "Cl", cell) - reference.value(*c, "Na", cell)) / ca, 2.0,
                  1e-9);
    }
  for (int cell = 0; cell < cells; ++cell)
    EXPECT_GT(reference.value(expected, "Na", cell) / reference.value(expected, "Ca", cell), 1.01);

  // Each mode: whether the run must fail, and the cells whose results must
  // be those of the reference.
  struct Mode {
    int mode;
    bool fails;
  } modes[] = {{0, true}, {3, false}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.mode);
    SaltModule module(true);
    ASSERT_TRUE(module.failure.empty()) << module.failure;
    KestrimRM& rm = module.rm;
    ASSERT_NE(module.m.owner(looping_cell), module.m.owner(nesting_cell));
    ASSERT_EQ(rm.SetErrorHandlerMode(mode.mode), 0);
    std::vector<double> start;
    ASSERT_EQ(rm.GetConcentrations(start), 0);
    const int status = rm.RunCells();
    const std::string errors = rm.GetErrorString();
    std::vector<double> after;
    ASSERT_EQ(rm.GetConcentrations(after), 0);
    for (int c = 0; c < cells; ++c) {
      const int worker = module.m.owner(c);
      // With the first mode a failing worker stops at its failing cell, so
      // only the cells of the worker without an endless program are sure
      // to have reacted.
      const bool reacted = mode.fails ? worker != module.m.owner(looping_cell) &&
                                            worker != module.m.owner(nesting_cell)
                                      : c != looping_cell && c != nesting_cell;
      if (!reacted) continue;
      for (std::size_t k = 0; k < rm.GetComponents().size(); ++k) {
        const double want = expected[k * cells + static_cast<std::size_t>(c)];
        EXPECT_NEAR(after[k * cells + static_cast<std::size_t>(c)], want,
                    1e-12 * std::max(1.0, std::fabs(want)))
            << "cell " << c << " " << rm.GetComponents()[k];
      }
    }
    if (!mode.fails) {
      EXPECT_EQ(status, 0) << errors;
      // The failed cells keep the water they had.
      for (int c : {looping_cell, nesting_cell})
        EXPECT_EQ(module.value(after, "Na", c), module.value(start, "Na", c));
      continue;
    }
    EXPECT_LT(status, 0);
    for (const char* message :
         {"ERROR: Rate Looping: its program failed in line 10: Program stopped after 10000000 "
          "statements; it may never end.\n 10  GOTO 10\n",
          "ERROR: Rate Nesting: its program failed in line 10: GOSUB nested deeper than 10000 "
          "calls; the program may never return.\n 10  GOSUB 10\n"})
      EXPECT_NE(errors.find(message), std::string::npos) << message << "\n[" << errors << "]";
  }
}

// Rate programs nested far deeper than any honest one, each in a cell of
// its own worker: every cell fails with the error of its program instead of
// overflowing its worker's stack, and the run reports the failure. The
// expressions are texts that VAL reads as the program runs: written out in
// the line, the set-up refuses them.
TEST(KestrimRMEndlessPrograms, DeeplyNestedRatesFailTheirCells) {
  std::string absolutes;
  for (int i = 0; i < 10000; ++i) absolutes += "ABS(";
  absolutes += "1" + std::string(10000, ')');
  const std::string programs[] = {std::string(10000, '(') + "1" + std::string(10000, ')'),
                                  absolutes, std::string(50000, '-') + "1"};
  const char* names[] = {"Parentheses", "Absolutes", "Signs"};
  std::string rates = "RATES\n";
  // Kinetics defined in a simulation of their own: no reaction runs them yet.
  std::string definitions = "SOLUTION 1\n Na 1\n Cl 1\nEND\n";
  for (int k = 0; k < 3; ++k) {
    rates += std::string(names[k]) + "\n -start\n 10 SAVE VAL(\"" + programs[k] +
             "\")\n -end\n";
    definitions += "KINETICS " + std::to_string(k + 1) + "\n" + names[k] + "\n -formula NaCl\n -m 1\n";
  }
  Module m(3, 3);
  KestrimRM& rm = *m.rm;
  ASSERT_EQ(rm.LoadDatabase(test_database_path()), 0);
  ASSERT_EQ(rm.RunString(true, true, false, rates + "END\n"), 0) << rm.GetErrorString();
  ASSERT_EQ(rm.RunString(false, true, false, definitions + "END\n"), 0) << rm.GetErrorString();
  rm.FindComponents();
  rm.EnableSelectedOutput(false);
  std::vector<int> ic1(7 * 3, -1);
  for (int c = 0; c < 3; ++c) {
    ic1[static_cast<std::size_t>(c)] = 1;
    ic1[static_cast<std::size_t>(c + 6 * 3)] = c + 1;
  }
  ASSERT_EQ(rm.InitialKestrim2Module(ic1), 0) << rm.GetErrorString();
  rm.AssignTimeStep(86400.0);
  EXPECT_LT(rm.RunCells(), 0);
  const std::string errors = rm.GetErrorString();
  for (const char* name : names)
    EXPECT_TRUE(has(errors, std::string("ERROR: Rate ") + name +
                                ": its program failed in line 10: Expression nested deeper than "
                                "256 levels"))
        << errors;
}

}  // namespace
}  // namespace kestrim::test
