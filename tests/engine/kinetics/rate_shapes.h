// Rate shapes whose course has a closed form, for the kinetics tests and
// benchmarks: a water of potassium chloride (1 mmol/kgw, 1 kg) with NaCl
// reactants of 0.001 mol that dissolve by a RATES program, reacted as the
// reaction module reacts its cells (RUN_CELLS) over steps of a given length.
// Each shape gives its program, with PARM(1) its parameter k, and the moles
// each reactant holds at a time by hand; what the reactants lose the water
// gains, as Na and as Cl.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim::test {

inline constexpr double shape_m0 = 0.001;  // mol of every reactant at the start

struct rate_shape {
  const char* name;
  // The RATES block and the reactants of KINETICS, "%k" standing for k.
  std::string rates;
  std::string reactants;
  // The moles of each reactant left at t seconds, by hand.
  std::function<std::vector<double>(double t, double k)> left;
  // k with which the reactant runs out (or comes to rest within 1e-9 mol)
  // early in the first step of 10,000 s, near its middle, and not within
  // three such steps.
  double early, mid, none;
  // Whether the reactant runs out at a finite time (the first of them,
  // where there are two); otherwise it comes to rest.
  bool runs_out = true;
};

// The moles m of a Monod rate k m / (ks + m) at t seconds from m0: the root
// of ks ln(m0 / m) + m0 - m = k t, found by bisection on log m.
inline double monod_left(double t, double k, double ks) {
  const double goal = k * t;
  if (goal <= 0.0) return shape_m0;
  auto spent = [&](double m) { return ks * std::log(shape_m0 / m) + shape_m0 - m; };
  double low = -800.0, high = std::log(shape_m0);  // log m
  if (spent(std::exp(low)) < goal) return 0.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    (spent(std::exp(mid)) > goal ? low : high) = mid;
  }
  return std::exp(0.5 * (low + high));
}

// Zero order at k mol/s: k t lost until the reactant runs out.
inline std::vector<double> zero_order_left(double t, double k) {
  return {std::max(0.0, shape_m0 - k * t)};
}

// The shapes. Running out: the zero-order rate switched off by the
// program at M <= 0 and the 1/M rate (which grows without bound as the
// reactant runs out) reach 0 at a finite time; the first-order, Monod and
// reversible rates come to rest; the others stop only because the
// reactant is spent (the integrator holds a spent reactant's rate at 0).
inline const std::vector<rate_shape>& rate_shapes() {
  static const std::vector<rate_shape> shapes = {
      {"zero order, switched off at M <= 0",
       "Salt\n -start\n 10 rate = PARM(1)\n 20 IF M <= 0 THEN rate = 0\n 30 SAVE rate * TIME\n"
       " -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       zero_order_left,
       1e-2, 2.5e-7, 2e-8},
      {"first order",
       "Salt\n -start\n 10 SAVE PARM(1) * M * TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       [](double t, double k) { return std::vector<double>{shape_m0 * std::exp(-k * t)}; },
       10.0, 1e-2, 1e-5, false},
      {"1/M (k 1e-6 / M)",
       "Salt\n -start\n 10 rate = 0\n 20 IF M > 0 THEN rate = PARM(1) * 1e-6 / M\n"
       " 30 SAVE rate * TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       [](double t, double k) {
         return std::vector<double>{
             std::sqrt(std::max(0.0, shape_m0 * shape_m0 - 2.0 * k * 1e-6 * t))};
       },
       5.0, 1.25e-4, 1e-5},
      {"Monod (ks 1e-4 mol)",
       "Salt\n -start\n 10 SAVE PARM(1) * M / (1e-4 + M) * TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       [](double t, double k) { return std::vector<double>{monod_left(t, k, 1e-4)}; },
       1e-2, 7.7e-7, 1e-8, false},
      // k (1 - Na / c) toward c = 2e-3 mol/kgw, which the reactant cannot
      // reach: lost = (c - Na0) (1 - exp(-k t / c)) until it runs out.
      {"reversible toward 2e-3 mol/kgw",
       "Salt\n -start\n 10 SAVE PARM(1) * (1 - TOT(\"Na\") / 2e-3) * TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       [](double t, double k) {
         const double lost = (2e-3 - 1e-9) * (1.0 - std::exp(-k * t / 2e-3));
         return std::vector<double>{std::max(0.0, shape_m0 - lost)};
       },
       1e-2, 3.47e-7, 2e-8},
      // The same toward 5e-4 mol/kgw, which it reaches.
      {"reversible toward 5e-4 mol/kgw",
       "Salt\n -start\n 10 SAVE PARM(1) * (1 - TOT(\"Na\") / 5e-4) * TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       [](double t, double k) {
         const double lost = (5e-4 - 1e-9) * (1.0 - std::exp(-k * t / 5e-4));
         return std::vector<double>{shape_m0 - lost};
       },
       1e-2, 1e-6, 1e-8, false},
      {"on from 1000 s to 2000 s",
       "Salt\n -start\n 10 rate = 0\n 20 IF SIM_TIME > 1000 AND SIM_TIME < 2000 THEN rate = "
       "PARM(1)\n 30 SAVE rate * TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       [](double t, double k) {
         const double on = std::clamp(t - 1000.0, 0.0, 1000.0);
         return std::vector<double>{std::max(0.0, shape_m0 - k * on)};
       },
       1e-2, 2e-6, 5e-7},
      // Zero order, read with the clock: always integrated, in steps of at
      // most a tenth of the step.
      {"zero order, reading SIM_TIME",
       "Salt\n -start\n 10 SAVE PARM(1) * TIME + 0 * SIM_TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       zero_order_left,
       1e-2, 2.5e-7, 2e-8},
      {"k SIM_TIME",
       "Salt\n -start\n 10 SAVE PARM(1) * SIM_TIME * TIME\n -end\n",
       "Salt\n -formula NaCl 1\n -m 0.001\n -parms %k\n",
       [](double t, double k) {
         return std::vector<double>{std::max(0.0, shape_m0 - 0.5 * k * t * t)};
       },
       0.2, 1.25e-10, 1e-12},
      // Two rates drawing NaCl: a fast zero-order one that runs out and a
      // slow first-order one (1e-5 1/s) that does not.
      {"two rates, one water",
       "Fast\n -start\n 10 SAVE PARM(1) * TIME\n -end\n"
       "Slow\n -start\n 10 SAVE 1e-5 * M * TIME\n -end\n",
       "Fast\n -formula NaCl 1\n -m 0.001\n -parms %k\nSlow\n -formula NaCl 1\n -m 0.001\n",
       [](double t, double k) {
         return std::vector<double>{std::max(0.0, shape_m0 - k * t),
                                    shape_m0 * std::exp(-1e-5 * t)};
       },
       1e-2, 2.5e-7, 2e-8},
  };
  return shapes;
}

// What a run of a shape gave.
struct shape_result {
  std::string error;           // the engine's error text (empty: ran)
  std::vector<double> left;    // each reactant's moles at the end
  std::vector<double> worst;   // the largest |moles - by hand| of each reactant over the steps
  double below_zero = 0.0;     // the most negative moles met (0: none)
  double kept = 0.0;           // the largest |Na gained - lost| or |Cl gained - lost|, mol
  long long equilibria = 0;    // the equilibria of the kinetic steps
};

inline std::string shape_text_with_k(std::string text, double k) {
  char value[40];
  std::snprintf(value, sizeof value, "%.17g", k);
  for (std::size_t at; (at = text.find("%k")) != std::string::npos;) text.replace(at, 2, value);
  return text;
}

// The shape with parameter k, the stiff or the Runge-Kutta integrator,
// steps steps of step seconds from time 0.
inline shape_result run_shape(const rate_shape& shape, double k, bool stiff, double step,
                              int steps) {
  shape_result result;
  IKestrim instance;
  if (instance.LoadDatabase(kestrim_database_path()) != 0 ||
      instance.RunString("KNOBS\n -logfile false\nPRINT\n -reset false\nEND\n"
                         "SOLUTION 1\n units mmol/kgw\n pH 7 charge\n K 1\n Cl 1\n"
                         " Na 1e-6\nEND\n") != 0) {
    result.error = instance.GetErrorString();
    return result;
  }
  std::string reactants = shape_text_with_k(shape.reactants, k);
  if (stiff) reactants += " -cvode true\n";
  if (instance.RunString("RATES\n" + shape.rates + "KINETICS 1\n" + reactants + "END\n") != 0) {
    result.error = instance.GetErrorString();
    return result;
  }
  Kestrim& engine = instance.engine();
  const double na0 = engine.entities.solutions.at(1).element_total("Na");
  const double cl0 = engine.entities.solutions.at(1).element_total("Cl");
  const std::size_t count = engine.entities.kinetics.at(1).kinetics_comps.size();
  result.worst.assign(count, 0.0);
  for (int s = 0; s < steps; ++s) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "RUN_CELLS\n -cells 1\n -start_time %.17g\n -time_step %.17g\nEND\n", s * step,
                  step);
    if (instance.RunString(text) != 0) {
      result.error = instance.GetErrorString();
      break;
    }
    const std::vector<double> by_hand = shape.left((s + 1) * step, k);
    double lost = 0.0;
    result.left.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const double m = engine.entities.kinetics.at(1).kinetics_comps[i].m;
      result.left.push_back(m);
      result.worst[i] = std::max(result.worst[i], std::fabs(m - by_hand[i]));
      result.below_zero = std::min(result.below_zero, m);
      lost += shape_m0 - m;
    }
    const cxxSolution& water = engine.entities.solutions.at(1);
    result.kept = std::max({result.kept, std::fabs(water.element_total("Na") - na0 - lost),
                            std::fabs(water.element_total("Cl") - cl0 - lost)});
  }
  for (long long e : engine.kinetic_state.way_equilibria) result.equilibria += e;
  return result;
}

}  // namespace kestrim::test
