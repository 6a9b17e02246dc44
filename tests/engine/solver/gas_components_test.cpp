// Fixed-volume gas phases solved with one gas-moles unknown per component
// (KNOBS -numerical_fixed_volume): the same answer as the single gas unknown
// for ideal and Peng-Robinson gases, the pressure and fugacity coefficient
// of the Peng-Robinson equation of state (computed here from the textbook
// formulas, CO2: Tc 304.2 K, Pc 72.86 atm, omega 0.225, as in
// peng_robinson_reference.py), an empty phase that fills, and a mixture
// with an ideal gas that is refused.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

constexpr double r_gas = 0.0820597;  // L atm/(mol K)

// CO2(g) with its critical constants; the log K is that of kestrim.dat.
constexpr const char* pr_carbon_dioxide = R"(PHASES
CO2(g)
    CO2(g) = CO2
    -log_k -1.468
    -T_c 304.2
    -P_c 72.86
    -Omega 0.225
)";

constexpr const char* punch = R"punch(SELECTED_OUTPUT
 -reset false
USER_PUNCH
 -headings p n phi si c
 10 PUNCH GAS_P, GAS("CO2(g)"), PR_PHI("CO2(g)"), SI("CO2(g)"), TOT("C")
)punch";

struct GasRun {
  IKestrim instance;
  int result = 0;
  std::string errors;
  std::vector<double> v;
  explicit GasRun(const std::string& script) {
    EXPECT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    instance.EnableSelectedOutputString(true);
    result = instance.RunString(script);
    errors = instance.GetErrorString();
    Var value;
    int last = 0;
    while (instance.GetSelectedOutputValue(last + 1, 0, &value) == 0) ++last;
    for (int c = 0; last > 0 && c < 5; ++c)
      if (instance.GetSelectedOutputValue(last, c, &value) == 0 && value.type == VarDouble)
        v.push_back(value.double_value);
  }
};

std::string gas_script(bool per_component, bool force, const std::string& phases,
                       const std::string& gas_line) {
  std::string knobs;
  if (per_component) knobs = "KNOBS\n -numerical_fixed_volume true\n";
  if (force) knobs += " -force_numerical_fixed_volume true\n";
  return phases + knobs + punch +
         "SOLUTION 1\n pH 4\n C 10\n Na 10\nGAS_PHASE 1\n -fixed_volume\n -volume 1\n " +
         gas_line + "\nEND\n";
}

// Peng-Robinson pressure of pure CO2 at molar volume vm and its fugacity
// coefficient there, at 25 C.
void pure_co2(double vm, double& p, double& phi) {
  const double t = 298.15, tc = 304.2, pc = 72.86, omega = 0.225;
  const double a = 0.0030789264660646912 * tc * tc / pc, b = 0.0063839164212 * tc / pc;
  const double kappa = 0.37464 + 1.54226 * omega - 0.26992 * omega * omega;
  const double alpha = std::pow(1 + kappa * (1 - std::sqrt(t / tc)), 2);
  const double rt = r_gas * t;
  p = rt / (vm - b) - a * alpha / (vm * vm + 2 * b * vm - b * b);
  const double z = p * vm / rt, big_a = a * alpha * p / (rt * rt), big_b = b * p / rt;
  phi = std::exp(z - 1 - std::log(z - big_b) -
                 big_a / (2 * std::sqrt(2.0) * big_b) *
                     std::log((z + (1 + std::sqrt(2.0)) * big_b) / (z + (1 - std::sqrt(2.0)) * big_b)));
}

TEST(GasComponents, OneUnknownPerComponentMatchesTheSingleUnknown) {
  {
    // The formulas of this test against the published figure: 1 mol of CO2
    // in 1 L at 25 C is at 21.37 atm (ideal 24.47).
    double p, phi;
    pure_co2(1.0, p, phi);
    EXPECT_NEAR(p, 21.37, 0.005);
    EXPECT_NEAR(r_gas * 298.15, 24.47, 0.005);
  }
  const struct {
    const char* name;
    std::string phases;
    const char* gas_line;
    bool force;
  } cases[] = {
      {"ideal", "", "CO2(g) 0.5", true},
      {"Peng-Robinson", pr_carbon_dioxide, "CO2(g) 20", false},
      {"Peng-Robinson, empty", pr_carbon_dioxide, "CO2(g) 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GasRun single(gas_script(false, false, c.phases, c.gas_line));
    GasRun split(gas_script(true, c.force, c.phases, c.gas_line));
    ASSERT_EQ(single.result, 0) << single.errors;
    ASSERT_EQ(split.result, 0) << split.errors;
    ASSERT_EQ(single.v.size(), 5u);
    ASSERT_EQ(split.v.size(), 5u) << split.instance.GetSelectedOutputString();
    // The single unknown stops once its pressure moves by less than 0.001
    // atm, so the two agree to that.
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(std::isfinite(split.v[i]));
      EXPECT_NEAR(split.v[i], single.v[i], 1e-4 * std::fabs(single.v[i]) + 1e-12) << i;
    }
    // SI of the gas is log10 of its fugacity.
    EXPECT_NEAR(split.v[3], std::log10(split.v[0] * split.v[2]), 1e-8);
    if (c.phases.empty()) {
      // Ideal: p V = n R T.
      EXPECT_NEAR(split.v[0], split.v[1] * r_gas * 298.15, 1e-8 * split.v[0]);
      EXPECT_EQ(split.v[2], 1.0);
    } else {
      // The pressure and fugacity coefficient of the equation of state at
      // the molar volume of the gas.
      double p, phi;
      pure_co2(1.0 / split.v[1], p, phi);
      EXPECT_NEAR(split.v[0], p, 1e-7 * p);
      EXPECT_NEAR(split.v[2], phi, 1e-7);
      EXPECT_LT(split.v[2], 1.0);
    }
  }
}

TEST(GasComponents, AMixtureWithAnIdealGasIsRefused) {
  // N2(g) has no critical constants; CO2(g) makes the phase a Peng-Robinson
  // mixture, whose components all need them.
  GasRun run(std::string(pr_carbon_dioxide) +
             "KNOBS\n -numerical_fixed_volume true\nSOLUTION 1\n pH 4\n C 10\n N(0) 1\n"
             "GAS_PHASE 1\n -fixed_volume\n -volume 1\n CO2(g) 20\n N2(g) 1\nEND\n");
  EXPECT_NE(run.result, 0);
  EXPECT_NE(run.errors.find(
                "Cannot calculate a mixture of ideal and Peng_Robinson gases"),
            std::string::npos)
      << run.errors;
}

TEST(GasComponents, InstancesOnThreadsAgree) {
  const std::string script = gas_script(true, false, pr_carbon_dioxide, "CO2(g) 20");
  std::vector<double> results(4, 0.0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      GasRun run(script);
      if (run.result == 0 && run.v.size() == 5) results[i] = run.v[0];
    });
  for (std::thread& t : threads) t.join();
  for (double p : results) {
    EXPECT_GT(p, 0.0);
    EXPECT_EQ(p, results[0]);
  }
}

}  // namespace
}  // namespace kestrim::test
