// Peng-Robinson gas mixtures. Reference values come from
// peng_robinson_reference.py beside this file, which solves the equation of
// state independently (Newton's method on the cubic in Z).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

constexpr double gas_constant_l_atm = 0.0820597;  // L atm / (mol K)

struct Gases : test::EngineWithHub {
  phase_record* gas(const char* name, double tc, double pc, double omega, double moles = 1.0) {
    phase_record* phase = engine.find_or_add_phase(name);
    phase->t_c = tc;
    phase->p_c = pc;
    phase->omega = omega;
    engine.values_of(phase).moles = moles;
    return phase;
  }
  phase_record* co2() { return gas("CO2(g)", 304.2, 72.86, 0.225); }
  double solve(std::vector<const phase_record*> list, double p, double tk, double v = 0.0) {
    double result = engine.peng_robinson_gas(list, p, tk, v);
    EXPECT_TRUE(list.empty());
    return result;
  }
};

TEST(PengRobinson, CarbonDioxideNearAmbientConditions) {
  Gases g;
  phase_record* co2 = g.co2();
  const double v = g.solve({co2}, 1.0, 298.15);
  EXPECT_NEAR(v, 24.330281, 1e-5);
  EXPECT_NEAR(g.engine.values_of(co2).pr_phi, 0.994472, 1e-5);
  EXPECT_GT(g.engine.values_of(co2).pr_phi, 0.994);
  EXPECT_LT(g.engine.values_of(co2).pr_phi, 0.995);
  EXPECT_NEAR(g.engine.values_of(co2).log10_phi, std::log10(g.engine.values_of(co2).pr_phi),
              1e-15);
  EXPECT_EQ(g.engine.values_of(co2).pr_p, 1.0);
  EXPECT_EQ(g.engine.values_of(co2).pr_used, 1);

  // Given that molar volume, the pressure is 1 atm again.
  g.engine.values_of(co2).pr_p = 0.0;
  g.solve({co2}, 0.0, 298.15, 24.330281);
  EXPECT_NEAR(g.engine.values_of(co2).pr_p, 1.0, 1e-6);
}

TEST(PengRobinson, IdealAtLowPressureAndAlphaOneAtTheCriticalPoint) {
  Gases g;
  phase_record* co2 = g.co2();
  for (double p : {1e-3, 1e-6}) {
    const double v = g.solve({co2}, p, 298.15);
    EXPECT_NEAR(g.engine.values_of(co2).pr_phi, 1.0, 10 * p) << p;
    EXPECT_NEAR(v * p / (gas_constant_l_atm * 298.15), 1.0, 10 * p) << p;
  }
  // No pressure: the cubic is solved at 1e-10 atm.
  EXPECT_NEAR(g.solve({co2}, 0.0, 298.15) / (gas_constant_l_atm * 298.15 / 1e-10), 1.0, 1e-8);

  for (double omega : {0.0, 0.225, 0.5}) {
    phase_record* gas = g.gas("N2(g)", 126.2, 33.5, omega);
    g.engine.values_of(gas).pr_attraction = 0.0;
    g.solve({gas}, 1.0, 126.2);
    EXPECT_DOUBLE_EQ(g.engine.values_of(gas).pr_alpha_factor, 1.0) << omega;
    EXPECT_EQ(g.engine.values_of(gas).pr_alpha_tk, 126.2);
  }
}

TEST(PengRobinson, MixtureFractionsAndWaterInteraction) {
  // The attraction of a binary mixture, with 1 - k of water and the other
  // gas.
  auto mixture_attraction = [](const phase_calculation& a, const phase_calculation& b, double k) {
    const double x = 0.5;
    const double aa = a.pr_attraction * a.pr_alpha_factor;
    const double bb = b.pr_attraction * b.pr_alpha_factor;
    return x * x * aa + x * x * bb + 2 * x * x * std::sqrt(aa * bb) * k;
  };
  struct Case {
    const char* other;
    double tc, pc, omega, factor;
  };
  for (const Case& c : {Case{"CO2(g)", 304.2, 72.86, 0.225, 0.81},
                        Case{"O2(g)", 154.6, 49.8, 0.021, 1.0}}) {
    for (bool water_first : {true, false}) {
      Gases g;
      phase_record* water = g.gas("H2O(g)", 647.3, 217.6, 0.344, 2.0);
      phase_record* other = g.gas(c.other, c.tc, c.pc, c.omega, 2.0);
      if (water_first)
        g.solve({water, other}, 1.0, 298.15);
      else
        g.solve({other, water}, 1.0, 298.15);
      EXPECT_EQ(g.engine.values_of(water).mole_fraction, 0.5);
      EXPECT_NEAR(g.engine.peng_robinson.pr_a_mix,
                  mixture_attraction(g.engine.values_of(water), g.engine.values_of(other), c.factor),
                  1e-12)
          << c.other << water_first;
    }
  }

  // A single gas is the whole gas phase even without moles; two gases
  // without moles leave everything as it was.
  Gases g;
  phase_record* co2 = g.co2();
  g.engine.values_of(co2).moles = 0.0;
  g.solve({co2}, 1.0, 298.15);
  EXPECT_EQ(g.engine.values_of(co2).mole_fraction, 1.0);
  phase_record* n2 = g.gas("N2(g)", 126.2, 33.5, 0.04, 0.0);
  g.engine.values_of(co2).mole_fraction = 0.7;
  EXPECT_EQ(g.solve({co2, n2}, 1.0, 298.15), 1.0);
  EXPECT_EQ(g.engine.values_of(co2).mole_fraction, 0.7);
  EXPECT_EQ(g.engine.values_of(n2).pr_attraction, 0.0);
}

TEST(PengRobinson, PressureAtAVolumeInsideTheLoop) {
  // CO2 at 280 K: below the volume of the pressure maximum (0.192326 L/mol)
  // the solver's iterations take the maximum; before them, and above that
  // volume, the equation of state holds.
  struct Case {
    int iterations;
    double v, p;
  };
  for (const Case& c : {Case{1, 0.15, 49.747364}, Case{0, 0.15, 47.335267},
                        Case{1, 0.3, 44.748303}}) {
    Gases g;
    phase_record* co2 = g.co2();
    g.engine.iteration_state.iterations = c.iterations;
    g.solve({co2}, 0.0, 280.0, c.v);
    EXPECT_NEAR(g.engine.values_of(co2).pr_p, c.p, 1e-6) << c.iterations << " " << c.v;
  }
}

TEST(PengRobinson, FixedVolumeGasPhaseTakesThePressure) {
  Gases g;
  phase_record* co2 = g.co2();
  cxxGasPhase& phase = g.engine.entities.gas_phases[1];
  phase.type = cxxGasPhase::fixed_volume;
  g.engine.use.gas_phase = {true, 1, &phase};
  // Before the solver's third iteration the molar volume is returned.
  g.engine.iteration_state.iterations = 2;
  EXPECT_NEAR(g.solve({co2}, 1.0, 298.15), 24.330281, 1e-5);
  g.engine.iteration_state.iterations = 3;
  EXPECT_EQ(g.solve({co2}, 1.0, 298.15), 1.0);
  EXPECT_NEAR(phase.total_p, 1.0, 1e-12);
  EXPECT_NEAR(phase.v_m, 24.330281, 1e-5);
}

TEST(PengRobinson, IdealGasInAMixtureIsRefused) {
  Gases g;
  phase_record* ideal = g.gas("CH4(g)", 0.0, 0.0, 0.0);
  EXPECT_THROW(g.solve({g.co2(), ideal}, 1.0, 298.15), KestrimStop);
  EXPECT_NE(g.output().find("ERROR: Cannot calculate a mixture of ideal and Peng_Robinson gases,\n"
                            "       please define Tc and Pc for the active gases in PHASES."),
            std::string::npos);
}

}  // namespace
}  // namespace kestrim
