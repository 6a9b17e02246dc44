// A worker that reacts cells of different shapes in turn takes each shape's
// model up again from the models it kept instead of building it anew. The
// cells end as they end when every model is built anew, bit for bit: every
// value of every entity of every cell after every step.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reactmod_test_support.h"

namespace kestrim::test::kept_models {
namespace {

constexpr int kCells = 8;
constexpr int kSteps = 3;

// Two waters, the first with potassium, magnesium and sulfate, the second
// without them, each with an exchanger loaded by it: cells of the second
// water have no potassium at all. The first half of the cells hold calcite
// as a kinetic reactant, the second half as an equilibrium phase, so that
// the worker meets four shapes of model, two by two in turn. The rate reads
// a phase and species that only the first water's models hold.
const char* const chemistry = R"(
SOLUTION 1
  units mmol/kgw
  temp 18
  pH 7.8
  Na 20
  K 0.6
  Mg 2.5
  Ca 3
  Cl 26 charge
  S(6) 1.5
  C(4) 2
EXCHANGE 1
  X 0.02
  -equilibrate 1
SOLUTION 2
  units mmol/kgw
  temp 18
  pH 7
  Ca 2
  Na 0.5
  Cl 4.5 charge
  C(4) 0.4
EXCHANGE 2
  X 0.01
  -equilibrate 2
RATES
Calcite
  -start
  10 rate = 2e-8 * (1 - SR("Calcite"))
  20 rate = rate + 1e-16 * (SI("Gypsum") + LA("K+") + MOL("MgX2"))
  30 SAVE rate * TIME
  -end
KINETICS 1
Calcite
  -m 0.5
  -tol 1e-8
EQUILIBRIUM_PHASES 3
  Calcite 0 0.5
END
)";

struct Outcome {
  // Every reactant of every cell after each step, in raw form with numbers
  // to 17 digits (which tell every double apart).
  std::vector<std::string> steps;
  long long builds = 0;
  long long restores = 0;
  std::string failure;
};

// The cells reacted kSteps times by one worker that keeps at most `limit`
// models.
Outcome react(std::size_t limit) {
  Outcome run;
  Module m(kCells, 1);
  KestrimRM& rm = *m.rm;
  rm.EnableScreen(false);
  if (rm.LoadDatabase(kestrim_database_path()) != 0 ||
      rm.RunString(true, true, false, chemistry) != 0) {
    run.failure = rm.GetErrorString();
    return run;
  }
  rm.FindComponents();
  rm.EnableSelectedOutput(false);
  std::vector<int> ic1(7 * static_cast<std::size_t>(kCells), -1);
  for (int c = 0; c < kCells; ++c) {
    const int water = c % 2 == 0 ? 1 : 2;
    ic1[static_cast<std::size_t>(c)] = water;
    ic1[static_cast<std::size_t>(c + 2 * kCells)] = water;
    if (c < kCells / 2)
      ic1[static_cast<std::size_t>(c + 6 * kCells)] = 1;
    else
      ic1[static_cast<std::size_t>(c + kCells)] = 3;
  }
  if (rm.InitialKestrim2Module(ic1) != 0) {
    run.failure = rm.GetErrorString();
    return run;
  }
  Kestrim& engine = m.worker(0).engine();
  engine.model.kept_model_limit = limit;
  const long long builds = engine.model.model_builds;
  rm.AssignTimeStep(1800.0);
  for (int step = 1; step <= kSteps; ++step) {
    rm.AssignTime(step * 1800.0);
    if (rm.RunCells() != 0) {
      run.failure = rm.GetErrorString();
      return run;
    }
    run.steps.push_back(raw_entities(engine, 0, kCells - 1));
  }
  run.builds = engine.model.model_builds - builds;
  run.restores = engine.model.model_restores;
  return run;
}

// The first line where two texts part, or an empty text.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream lines_a(a), lines_b(b);
  std::string line_a, line_b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(lines_a, line_a));
    const bool more_b = static_cast<bool>(std::getline(lines_b, line_b));
    if (!more_a && !more_b) return "";
    if (more_a != more_b || line_a != line_b)
      return "line " + std::to_string(line) + ": \"" + line_a + "\" instead of \"" + line_b + "\"";
  }
}

void expect_same(const Outcome& found, const Outcome& expected, const std::string& what) {
  ASSERT_EQ(found.steps.size(), expected.steps.size()) << what;
  for (std::size_t s = 0; s < expected.steps.size(); ++s)
    EXPECT_EQ(first_difference(found.steps[s], expected.steps[s]), "")
        << what << ", step " << s + 1;
}

TEST(KeptModels, CellsEndAsWithEveryModelBuiltAnew) {
  const Outcome built = react(0);
  ASSERT_TRUE(built.failure.empty()) << built.failure;
  const Outcome kept = react(6);
  ASSERT_TRUE(kept.failure.empty()) << kept.failure;
  // With places for two models, each pair of shapes gives way to the next.
  const Outcome crowded = react(2);
  ASSERT_TRUE(crowded.failure.empty()) << crowded.failure;

  // Every cell is a new shape for the worker when nothing is kept; kept,
  // each shape is built once.
  EXPECT_EQ(built.restores, 0);
  EXPECT_GE(built.builds, kSteps * kCells);
  EXPECT_LE(kept.builds, 6);
  EXPECT_GE(kept.restores, kSteps * kCells - 6);
  EXPECT_GT(crowded.restores, 0);
  EXPECT_GT(crowded.builds, kept.builds);

  expect_same(kept, built, "kept models");
  expect_same(crowded, built, "two kept models");
}

}  // namespace
}  // namespace kestrim::test::kept_models
