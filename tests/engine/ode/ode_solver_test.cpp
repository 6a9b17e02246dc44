// The implicit ODE solver against closed-form solutions and the classical
// stiff chemical test problem.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/ode/ode_solver.h"

namespace kestrim::ode {
namespace {

using rhs = std::function<void(std::span<const double> y, std::span<double> ydot)>;

// A right-hand side without failures, optionally with its Jacobian; the
// solver's warnings are collected.
struct System : coupling {
  rhs f;
  std::function<void(std::span<const double> y, dense_matrix& J)> jac;
  std::string warnings;
  std::vector<double> reached_times;

  explicit System(rhs f) : f(std::move(f)) {}
  bool evaluate(double, std::span<const double> y, std::span<double> ydot, evaluation) override {
    f(y, ydot);
    return true;
  }
  bool jacobian(double, std::span<const double> y, std::span<const double>,
                dense_matrix& J) override {
    jac(y, J);
    return true;
  }
  void reached(double t) override { reached_times.push_back(t); }
  void warning(const std::string& text) override { warnings += text; }
};

// A solver over n equations with vector absolute tolerances, relative
// tolerance rtol, BDF with Newton iteration and the dense linear solver
// (unless the settings say otherwise).
struct Problem {
  std::vector<double> y;
  std::unique_ptr<solver> mem;

  Problem(coupling& user, std::vector<double> y0, std::vector<double> atol, double rtol,
          settings s = {}, jacobian_source jac = jacobian_source::difference_quotients)
      : y(std::move(y0)) {
    s.relative_tolerance = rtol;
    s.absolute_tolerances = std::move(atol);
    mem = solver::create(user, 0.0, y, s);
    if (mem && s.iter == iteration::newton) mem->use_dense_linear_solver(jac);
  }
  result run(double tout, double& t, task itask = task::normal) {
    return mem->integrate(tout, y, t, itask);
  }
  double operator[](int i) const { return y[i]; }
};

void decay(std::span<const double> y, std::span<double> ydot) { ydot[0] = -y[0]; }

// Eigenvalues -1 and -1000: y1 = e^-t, y2 = e^-t + e^-1000t from (1, 2).
void stiff_pair(std::span<const double> v, std::span<double> ydot) {
  ydot[0] = -v[0];
  ydot[1] = 999.0 * v[0] - 1000.0 * v[1];
}

void robertson(std::span<const double> v, std::span<double> d) {
  d[0] = -0.04 * v[0] + 1e4 * v[1] * v[2];
  d[2] = 3e7 * v[1] * v[1];
  d[1] = -d[0] - d[2];
}

void robertson_jacobian(std::span<const double> v, dense_matrix& J) {
  J.at(0, 0) = -0.04;
  J.at(0, 1) = 1e4 * v[2];
  J.at(0, 2) = 1e4 * v[1];
  J.at(2, 1) = 6e7 * v[1];
  J.at(1, 0) = 0.04;
  J.at(1, 1) = -1e4 * v[2] - 6e7 * v[1];
  J.at(1, 2) = -1e4 * v[1];
}

settings with_steps(int max_order, long max_steps) {
  settings s;
  s.max_order = max_order;
  s.max_steps = max_steps;
  return s;
}

TEST(OdeBdf, ConstantStepCoefficientsGiveGammaOfTheClassicalFormulas) {
  // gamma = h / l[1] = h beta0 of the fixed-step BDF of order q.
  const double beta0[] = {1.0, 2.0 / 3.0, 6.0 / 11.0, 12.0 / 25.0, 60.0 / 137.0};
  double past[history_size + 1];
  for (double& tau : past) tau = 0.5;
  for (int q = 1; q <= 5; ++q) {
    double l[history_size] = {};
    double tq[6] = {};
    bdf_coefficients(q, 0.5, past, 1, l, tq);
    EXPECT_NEAR(0.5 / l[1], 0.5 * beta0[q - 1], 1e-15) << "order " << q;
    EXPECT_DOUBLE_EQ(tq[4], 0.1 * tq[2]);
  }
  // Order 1: the error constant of backward Euler (1/2) gives tq[2] = 2, and
  // tq[3] is the inverse error constant of order 2 (2/9).
  double l[history_size] = {};
  double tq[6] = {};
  bdf_coefficients(1, 0.5, past, 1, l, tq);
  EXPECT_DOUBLE_EQ(tq[2], 2.0);
  EXPECT_DOUBLE_EQ(tq[3], 4.5);
}

TEST(OdeBdf, DecayFollowsTheExponential) {
  System sys(decay);
  Problem p(sys, {1.0}, {1e-10}, 0.0);
  ASSERT_TRUE(p.mem);
  for (double tout : {0.5, 1.0, 3.0}) {
    double t = 0.0;
    ASSERT_EQ(p.run(tout, t), result::success);
    EXPECT_EQ(t, tout);
    EXPECT_NEAR(p[0], std::exp(-tout), 2e-7) << tout;
    // The coupling hears of the output time last.
    EXPECT_EQ(sys.reached_times.back(), tout);
  }
  EXPECT_EQ(sys.reached_times.front(), 0.0);  // the start, before the first evaluation
  // With relative tolerance 0 the weights stay 1 / atol.
  EXPECT_DOUBLE_EQ(p.mem->error_weights()[0], 1e10);
  EXPECT_GT(p.mem->order(), 1);  // the order rose over a smooth solution
}

TEST(OdeBdf, StiffLinearPairIsIntegratedInFewSteps) {
  System sys(stiff_pair);
  Problem p(sys, {1.0, 2.0}, {1e-8, 1e-8}, 1e-6);
  double t = 0.0;
  ASSERT_EQ(p.run(2.0, t), result::success);
  const double e = std::exp(-2.0);
  EXPECT_NEAR(p[0], e, 1e-5);
  EXPECT_NEAR(p[1], e + std::exp(-2000.0), 1e-5);
  EXPECT_LT(p.mem->steps(), 300);  // an explicit method needs over 1000
}

TEST(OdeBdf, ClassicalStiffChemicalProblem) {
  for (jacobian_source jac : {jacobian_source::from_coupling, jacobian_source::difference_quotients}) {
    System sys(robertson);
    sys.jac = robertson_jacobian;
    Problem p(sys, {1.0, 0.0, 0.0}, {1e-8, 1e-14, 1e-6}, 1e-4, with_steps(0, 5000), jac);
    double t = 0.0;
    ASSERT_EQ(p.run(40.0, t), result::success);
    EXPECT_NEAR(p[0], 0.71583, 2e-4);
    EXPECT_NEAR(p[1], 9.1855e-6, 2e-8);
    EXPECT_NEAR(p[2], 0.28416, 2e-4);
    EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-6);
  }
}

TEST(OdeBdf, InterpolationInsideTheLastStep) {
  System sys(decay);
  Problem p(sys, {1.0}, {1e-10}, 0.0);
  double t = 0.0;
  ASSERT_EQ(p.run(1.0, t, task::one_step), result::success);
  EXPECT_EQ(t, p.mem->current_time());
  std::vector<double> d(1);
  const double inside = p.mem->current_time() - 0.5 * p.mem->last_step();
  ASSERT_EQ(p.mem->interpolate(inside, 0, d), interpolation::okay);
  EXPECT_NEAR(d[0], std::exp(-inside), 1e-6);
  ASSERT_EQ(p.mem->interpolate(inside, 1, d), interpolation::okay);
  EXPECT_NEAR(d[0], -std::exp(-inside), 1e-3);
  EXPECT_EQ(p.mem->interpolate(inside, 9, d), interpolation::bad_k);
  EXPECT_EQ(p.mem->interpolate(p.mem->current_time() + 1.0, 0, d), interpolation::bad_t);
  EXPECT_NE(sys.warnings.find("t not in interval tcur-hu="), std::string::npos);
  std::vector<double> too_long(2);
  EXPECT_EQ(p.mem->interpolate(inside, 0, too_long), interpolation::bad_dky);
}

TEST(OdeBdf, FailuresAndLimits) {
  {  // tout equal to t0 cannot start
    System sys(decay);
    Problem p(sys, {1.0}, {1e-10}, 0.0);
    double t = -1.0;
    EXPECT_EQ(p.run(0.0, t), result::ill_input);
    EXPECT_NE(sys.warnings.find("CVode-- tout=0 too close to t0=0 to start integration."),
              std::string::npos);
  }
  {  // the step limit per call: too much work with no message, y the last solution
    System sys(robertson);
    Problem p(sys, {1.0, 0.0, 0.0}, {1e-8, 1e-14, 1e-6}, 1e-4, with_steps(0, 5));
    double t = 0.0;
    EXPECT_EQ(p.run(4e10, t), result::too_much_work);
    EXPECT_EQ(p.mem->steps(), 5);
    EXPECT_EQ(t, p.mem->current_time());
    EXPECT_EQ(p[0], p.mem->history(0)[0]);
    EXPECT_EQ(sys.warnings, "");
  }
  {  // the largest order is bounded by the setting
    System sys(decay);
    Problem p(sys, {1.0}, {1e-6}, 0.0, with_steps(2, 0));
    double t = 0.0;
    ASSERT_EQ(p.run(5.0, t), result::success);
    EXPECT_EQ(p.mem->max_order(), 2);
    EXPECT_LE(p.mem->order(), 2);
  }
  {  // an output vector of another length
    System sys(decay);
    Problem p(sys, {1.0}, {1e-6}, 0.0);
    std::vector<double> two(2);
    double t = 0.0;
    EXPECT_EQ(p.mem->integrate(1.0, two, t), result::ill_input);
    EXPECT_EQ(p.mem->steps(), 0);
  }
}

TEST(OdeBdf, CreationChecksWarnAndReturnNothing) {
  System sys(decay);
  const std::vector<double> y{1.0};
  struct Case {
    std::vector<double> y0;
    double rtol;
    double atol;
    std::vector<double> atols;
    const char* message;
  } cases[] = {
      {{}, 0.0, 1e-8, {}, "CVodeMalloc/CVReInit-- N=0 < 1 illegal."},
      {y, -1.0, 1e-8, {}, "*reltol=-1 < 0 illegal."},
      {y, 0.0, -1.0, {}, "Some abstol component < 0.0 illegal."},
      {y, 0.0, 0.0, {1e-8, -1.0}, "abstol has 2 components, not N=1."},
      {{1.0, 2.0}, 0.0, 0.0, {1e-8, -1.0}, "Some abstol component < 0.0 illegal."},
      {y, 0.0, 0.0, {}, "Some initial ewt component = 0.0 illegal."},
  };
  for (const Case& c : cases) {
    settings s;
    s.relative_tolerance = c.rtol;
    s.absolute_tolerance = c.atol;
    s.absolute_tolerances = c.atols;
    EXPECT_EQ(solver::create(sys, 0.0, c.y0, s), nullptr);
    EXPECT_NE(sys.warnings.find(c.message), std::string::npos) << c.message;
  }
  // Newton iteration without a linear solver fails on the first call.
  settings s;
  s.absolute_tolerance = 1e-8;
  std::unique_ptr<solver> mem = solver::create(sys, 0.0, y, s);
  ASSERT_TRUE(mem);
  std::vector<double> yout = y;
  double t = 0.0;
  EXPECT_EQ(mem->integrate(1.0, yout, t), result::ill_input);
  EXPECT_NE(sys.warnings.find("CVode-- The linear solver's init routine is NULL."),
            std::string::npos);
}

TEST(OdeAdams, ConstantStepCoefficientsGiveTheClassicalLeadingCoefficients) {
  // h / l[1] = h beta0 of the fixed-step Adams-Moulton formula of order q.
  const double beta0[] = {1.0, 0.5, 5.0 / 12.0, 3.0 / 8.0, 251.0 / 720.0};
  double past[history_size + 1];
  for (double& tau : past) tau = 2.0;
  for (int q = 1; q <= 5; ++q) {
    double l[history_size] = {};
    double tq[6] = {};
    adams_coefficients(q, 2.0, past, 1, l, tq);
    EXPECT_NEAR(1.0 / l[1], beta0[q - 1], 1e-15) << "order " << q;
  }
}

TEST(OdeAdams, FunctionalIterationFollowsTheExponential) {
  System sys(decay);
  settings s;
  s.lmm = method::adams;
  s.iter = iteration::functional;
  Problem p(sys, {1.0}, {1e-10}, 0.0, s);
  double t = 0.0;
  ASSERT_EQ(p.run(3.0, t), result::success);
  EXPECT_NEAR(p[0], std::exp(-3.0), 2e-7);
  EXPECT_GT(p.mem->order(), 2);
}

// A right-hand side y' = -y that fails at its n-th evaluation that is not a
// check, or at every one, checks too, from some point on.
struct FailingDecay : coupling {
  int evaluations = 0;
  int fail_at = -1;
  bool always = false;
  bool evaluate(double, std::span<const double> y, std::span<double> ydot,
                evaluation kind) override {
    if (always || (kind == evaluation::derivatives && ++evaluations == fail_at)) return false;
    decay(y, ydot);
    return true;
  }
  std::string warnings;
  void warning(const std::string& text) override { warnings += text; }
};

settings first_step(double h0) {
  settings s;
  s.initial_step = h0;
  return s;
}

TEST(OdeBdf, AFailedFirstCorrectorEvaluationRetriesWithAQuarterStep) {
  FailingDecay sys;
  sys.fail_at = 2;  // the first corrector evaluation, after f at t0
  Problem p(sys, {1.0}, {1e-3}, 0.0, first_step(0.01));
  double t = 0.0;
  ASSERT_EQ(p.run(1.0, t, task::one_step), result::success);
  EXPECT_EQ(p.mem->convergence_failures(), 1);
  EXPECT_DOUBLE_EQ(p.mem->last_step(), 0.0025);
  EXPECT_NEAR(p[0], std::exp(-0.0025), 1e-5);
  // The checks before both attempts held at the initial state.
  EXPECT_EQ(p.mem->last_good_time(), 0.0);
  EXPECT_EQ(p.mem->last_good_state()[0], 1.0);
  // The next step starts from the solution of this one.
  const double first = p[0];
  ASSERT_EQ(p.run(1.0, t, task::one_step), result::success);
  EXPECT_DOUBLE_EQ(p.mem->last_good_time(), 0.0025);
  EXPECT_EQ(p.mem->last_good_state()[0], first);
}

// The Jacobian of y' = -y, except at its first evaluation, where it makes
// I - gamma J singular.
struct SingularOnce : System {
  solver* mem = nullptr;
  int calls = 0;
  SingularOnce() : System(decay) {}
  bool jacobian(double, std::span<const double>, std::span<const double>,
                dense_matrix& J) override {
    J.at(0, 0) = ++calls == 1 ? 1.0 / mem->gamma() : -1.0;
    return true;
  }
};

TEST(OdeBdf, ASingularIterationMatrixIsRecoverable) {
  SingularOnce sys;
  Problem p(sys, {1.0}, {1e-3}, 0.0, first_step(0.01), jacobian_source::from_coupling);
  sys.mem = p.mem.get();
  double t = 0.0;
  ASSERT_EQ(p.run(1.0, t, task::one_step), result::success);
  EXPECT_EQ(p.mem->convergence_failures(), 1);
  EXPECT_DOUBLE_EQ(p.mem->last_step(), 0.0025);
  EXPECT_EQ(sys.calls, 2);
}

TEST(OdeBdf, PersistentFailuresEndTheCallWithAFailure) {
  FailingDecay sys;
  Problem p(sys, {1.0}, {1e-10}, 0.0, first_step(0.01));
  double t = 0.0;
  ASSERT_EQ(p.run(0.5, t), result::success);
  sys.always = true;  // every later evaluation fails from here on
  EXPECT_EQ(p.run(1.0, t), result::convergence_failure);
  EXPECT_NE(sys.warnings.find("the corrector\nconvergence failed repeatedly"), std::string::npos);
}

// Every evaluation, with its kind and point.
struct Recording : System {
  struct call {
    evaluation kind;
    double t;
    std::vector<double> y;
  };
  std::vector<call> calls;
  using System::System;
  bool evaluate(double t, std::span<const double> y, std::span<double> ydot,
                evaluation kind) override {
    calls.push_back({kind, t, {y.begin(), y.end()}});
    return System::evaluate(t, y, ydot, kind);
  }
};

// The check of the state a step starts from is the evaluation at the state
// the last step converged to, or at the start: no state is evaluated twice
// in a row. Rates at the start given by the caller are not evaluated again;
// with rates that are exactly those, the integration is the same bit for
// bit.
TEST(OdeBdf, NoStateIsEvaluatedTwiceInARow) {
  std::vector<double> results[2];
  std::size_t evaluations[2] = {};
  for (int given = 0; given < 2; ++given) {
    Recording sys(stiff_pair);
    settings s;
    if (given == 1) {
      s.initial_derivative.assign(2, 0.0);
      stiff_pair(std::vector<double>{1.0, 2.0}, s.initial_derivative);
    }
    Problem p(sys, {1.0, 2.0}, {1e-8, 1e-8}, 1e-6, s);
    double t = 0.0;
    ASSERT_EQ(p.run(1.0, t), result::success);
    EXPECT_NEAR(p[0], std::exp(-1.0), 1e-5);
    EXPECT_NEAR(p[1], std::exp(-1.0), 1e-5);
    for (std::size_t k = 1; k < sys.calls.size(); ++k)
      EXPECT_FALSE(sys.calls[k].t == sys.calls[k - 1].t && sys.calls[k].y == sys.calls[k - 1].y)
          << "evaluation " << k;
    ASSERT_FALSE(sys.calls.empty());
    // The first evaluation is at the start only when no rates were given.
    EXPECT_EQ(sys.calls[0].y == std::vector<double>({1.0, 2.0}), given == 0);
    results[given] = p.y;
    evaluations[given] = sys.calls.size();
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(evaluations[1] + 1, evaluations[0]);
}

}  // namespace
}  // namespace kestrim::ode
