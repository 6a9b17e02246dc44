// The integrators against rates whose course is known by hand (the shapes
// of rate_shapes.h): every shape with either integrator, its reactant
// running out early in the first step, near its middle and not at all,
// over three steps of 10,000 s; the fast rates of each shape over the same
// steps in bounded work; and the batch reaction of a reactant whose program
// switches it off as it runs out at the end of a step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/instance/IKestrim.h"
#include "engine/kinetics/rate_shapes.h"

namespace kestrim::test {
namespace {

constexpr double shape_step = 10000.0;
constexpr int shape_steps = 3;

// A rate that the clock switches on or off inside a step is met by the
// error control to a few hundred times the reactants' tolerance (1e-8 mol);
// a rate whose course is smooth, to some ten times.
double shape_tolerance(const rate_shape& shape) {
  return std::string(shape.name).find("on from") == 0 ? 1e-6 : 2e-7;
}

void expect_shape_as_by_hand(const rate_shape& shape, double k, const shape_result& r,
                       const std::string& what) {
  ASSERT_TRUE(r.error.empty()) << what << ": " << r.error;
  const std::vector<double> by_hand = shape.left(shape_step * shape_steps, k);
  for (std::size_t i = 0; i < by_hand.size(); ++i) {
    // A reactant that runs out ends at 0 exactly.
    if (by_hand[i] == 0.0 && shape.runs_out) {
      EXPECT_EQ(r.left[i], 0.0) << what << ", reactant " << i;
    }
    EXPECT_LE(r.worst[i], shape_tolerance(shape)) << what << ", reactant " << i;
  }
  EXPECT_EQ(r.below_zero, 0.0) << what;
  // What the reactants lost the water gained, as Na and as Cl.
  EXPECT_LE(r.kept, 2e-14) << what;
}

std::string shape_run_name(const rate_shape& shape, bool stiff, double k) {
  return std::string(shape.name) + (stiff ? ", stiff" : ", Runge-Kutta") + ", k " +
         std::to_string(k);
}

TEST(RateShapes, EachShapeRunsOutAsByHandWithEitherIntegrator) {
  for (const rate_shape& shape : rate_shapes())
    for (const bool stiff : {false, true})
      for (const double k : {shape.early, shape.mid, shape.none}) {
        const std::string what = shape_run_name(shape, stiff, k);
        const shape_result result = run_shape(shape, k, stiff, shape_step, shape_steps);
        expect_shape_as_by_hand(shape, k, result, what);
      }
}

// Rates up to a million times those that use the reactant up early in the
// step (1e-2 mol/s for the zero-order rates; 1e8 mol/s, which uses it up in
// 1e-11 s, for the zero-order rate without a switch) end as by hand, in at
// most three times the equilibria of the slowest.
TEST(RateShapes, FastRatesEndAsByHandInBoundedWork) {
  for (const rate_shape& shape : rate_shapes())
    for (const bool stiff : {false, true}) {
      const shape_result slowest = run_shape(shape, shape.early, stiff, shape_step, shape_steps);
      ASSERT_TRUE(slowest.error.empty())
          << shape_run_name(shape, stiff, shape.early) << ": " << slowest.error;
      std::vector<double> faster = {1e2, 1e4, 1e6};
      const std::string name = shape.name;
      if (name.find("zero order") == 0 || name == "two rates, one water") faster.push_back(1e10);
      for (const double factor : faster) {
        const double k = shape.early * factor;
        const std::string what = shape_run_name(shape, stiff, k);
        const shape_result fast = run_shape(shape, k, stiff, shape_step, shape_steps);
        expect_shape_as_by_hand(shape, k, fast, what);
        EXPECT_LE(fast.equilibria, 3 * slowest.equilibria) << what;
      }
    }
}

// INCREMENTAL_REACTIONS with 250 steps of 4000 s: the reactant, dissolved
// at 2e-9 mol/s by a program that switches it off at M <= 0, runs out at
// the end of step 125 (to within rounding); the batch reaction ends with
// none of it and the water holds all of it, with either integrator.
TEST(RateShapes, AReactantSwitchedOffAsItRunsOutAtAStepsEndEndsAtZero) {
  for (const char* stiff : {"false", "true"}) {
    IKestrim instance;
    ASSERT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    const std::string script =
        std::string("KNOBS\n -logfile false\nPRINT\n -reset false\nEND\n"
                    "SOLUTION 1\n units mmol/kgw\n pH 7 charge\n K 1\n Cl 1\n Na 1e-6\n"
                    "RATES\nSalt\n -start\n 10 rate = 2e-9\n 20 IF M <= 0 THEN rate = 0\n"
                    " 30 SAVE rate * TIME\n -end\n"
                    "KINETICS 1\nSalt\n -formula NaCl 1\n -m 0.001\n -steps 1000000 in 250\n"
                    " -cvode ") +
        stiff + "\nINCREMENTAL_REACTIONS true\nSAVE solution 2\nEND\n";
    ASSERT_EQ(instance.RunString(script), 0) << "stiff " << stiff << instance.GetErrorString();
    Kestrim& engine = instance.engine();
    EXPECT_EQ(engine.entities.kinetics.at(1).kinetics_comps[0].m, 0.0) << "stiff " << stiff;
    const cxxSolution& before = engine.entities.solutions.at(1);
    const cxxSolution& after = engine.entities.solutions.at(2);
    for (const char* element : {"Na", "Cl"})
      EXPECT_NEAR(after.element_total(element) - before.element_total(element), 1e-3, 2e-14)
          << element << ", stiff " << stiff;
  }
}

}  // namespace
}  // namespace kestrim::test
