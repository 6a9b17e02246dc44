// Rates that use their reactant up early in a step, over the project's
// database: a strip of cells, each a potassium chloride water with a
// reactant of 0.001 mol NaCl that dissolves at a rate whose closed form is
// known, reacted as the reaction module reacts its cells (RUN_CELLS). By
// hand: at the constant rate k (SAVE k * TIME) the reactant holds
// m0 - k t until it runs out at t = m0 / k; at the rate k t (SAVE k *
// SIM_TIME * TIME, from time 0) it holds m0 - k t^2 / 2 until it runs out
// at t = sqrt(2 m0 / k). What the reactant loses the water gains, as Na and
// as Cl, exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim {
namespace {

constexpr double m0 = 0.001;
constexpr int cells = 10;

struct Strip {
  IKestrim instance;
  // The water's Na and Cl of every cell before any reaction.
  double na0 = 0.0, cl0 = 0.0;

  // rate: the BASIC expression of the moles over TIME.
  Strip(const std::string& rate, double k, bool stiff) {
    EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0)
        << instance.GetErrorString();
    char parms[64];
    std::snprintf(parms, sizeof parms, "%.17g", k);
    const std::string range = "1-" + std::to_string(cells);
    // The waters in a simulation of their own: kinetics defined with them
    // would react in the simulation's batch reaction.
    const std::string script =
        "PRINT\n -reset false\n"
        "SOLUTION " + range + "\n units mmol/kgw\n pH 7 charge\n K 1\n Cl 1\n Na 1e-6\nEND\n"
        "RATES\nFast\n -start\n 10 SAVE " + rate + "\n -end\n"
        "KINETICS " + range + "\nFast\n -formula NaCl 1\n -m 0.001\n -parms " + parms + "\n" +
        (stiff ? " -cvode true\n" : "") + "END\n";
    EXPECT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    const cxxSolution& water = instance.engine().entities.solutions.at(1);
    na0 = water.element_total("Na");
    cl0 = water.element_total("Cl");
  }
  // One step of every cell from start to start + step seconds.
  void run(double start, double step) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "RUN_CELLS\n -cells 1-%d\n -start_time %.17g\n -time_step %.17g\nEND\n", cells,
                  start, step);
    ASSERT_EQ(instance.RunString(text), 0) << instance.GetErrorString();
  }
  double left(int n) { return instance.engine().entities.kinetics.at(n).kinetics_comps[0].m; }
  const cxxSolution& water(int n) { return instance.engine().entities.solutions.at(n); }
};

// Every cell holds expected moles of the reactant (0 exactly once it ran
// out, never below), and its water gained what the reactant lost.
// tolerance: of the moles (the integration's, for a rate that changes).
void expect_cells(Strip& strip, double expected, const std::string& what,
                  double tolerance = 1e-12) {
  for (int n = 1; n <= cells; ++n) {
    const double m = strip.left(n);
    if (expected == 0.0)
      EXPECT_EQ(m, 0.0) << what << ", cell " << n;
    else
      EXPECT_NEAR(m, expected, tolerance) << what << ", cell " << n;
    const double lost = m0 - m;
    EXPECT_NEAR(strip.water(n).element_total("Na") - strip.na0, lost, 1e-14) << what << ", cell " << n;
    EXPECT_NEAR(strip.water(n).element_total("Cl") - strip.cl0, lost, 1e-14) << what << ", cell " << n;
  }
}

// k from 1e-2 to 1e4 mol/s runs the reactant out after 0.1 s to 1e-7 s of a
// step of 1 h: every cell ends with none of it, never less, and the water
// holds all of it; both integrators, with the rate as it is and read with
// the clock (which takes the step through the integration proper).
TEST(FastRates, AReactantUsedUpEarlyInTheStepEndsAtZeroWithItsElementsKept) {
  for (const bool stiff : {false, true})
    for (const bool clock : {false, true})
      for (const double k : {1e-2, 1.0, 1e2, 1e4}) {
        const std::string what = std::string(stiff ? "stiff" : "Runge-Kutta") +
                                 (clock ? ", clock" : "") + ", k " + std::to_string(k);
        Strip strip(std::string("PARM(1) * TIME") + (clock ? " + 0 * SIM_TIME" : ""), k, stiff);
        strip.run(0.0, 3600.0);
        expect_cells(strip, 0.0, what);
        // A spent reactant stays spent over the next step.
        strip.run(3600.0, 3600.0);
        expect_cells(strip, 0.0, what + ", second step");
      }
}

// Before the reactant runs out its moles follow the closed form; the step
// in which it runs out ends with none of it.
TEST(FastRates, TheMolesFollowTheClosedFormUntilTheReactantRunsOut) {
  for (const bool stiff : {false, true}) {
    const std::string way = stiff ? "stiff" : "Runge-Kutta";
    {  // constant rate 2e-7 mol/s: out at 5000 s
      Strip strip("PARM(1) * TIME", 2e-7, stiff);
      strip.run(0.0, 1000.0);
      expect_cells(strip, m0 - 2e-7 * 1000.0, way + ", constant, 1000 s");
      strip.run(1000.0, 3000.0);
      expect_cells(strip, m0 - 2e-7 * 4000.0, way + ", constant, 4000 s");
      strip.run(4000.0, 3000.0);
      expect_cells(strip, 0.0, way + ", constant, 7000 s");
    }
    {  // rate 1e-9 t mol/s: out at sqrt(2e6) s = 1414 s
      Strip strip("PARM(1) * SIM_TIME * TIME", 1e-9, stiff);
      strip.run(0.0, 1000.0);
      // Each step keeps its error within the reactant's tolerance, 1e-8 mol;
      // the steps together within a few times that.
      expect_cells(strip, m0 - 1e-9 * 1000.0 * 1000.0 / 2.0, way + ", linear, 1000 s", 5e-8);
      strip.run(1000.0, 1000.0);
      expect_cells(strip, 0.0, way + ", linear, 2000 s");
    }
  }
}

}  // namespace
}  // namespace kestrim
