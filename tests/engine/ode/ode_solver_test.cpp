// The implicit ODE solver against closed-form solutions and the classical
// stiff chemical test problem.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ode/ode_solver.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

// A solver over n equations with vector absolute tolerances, relative
// tolerance rtol, BDF with Newton iteration and the dense linear solver.
struct Problem {
  test::EngineWithHub host;
  environment_handle env;
  vector_handle y, abstol;
  double reltol;
  long iopt[OPT_SIZE] = {};
  double ropt[OPT_SIZE] = {};
  cvode_handle mem;

  Problem(std::vector<double> y0, std::vector<double> atol, double rtol, rhs_function f,
          void* data = nullptr, dense_jacobian_function jac = nullptr, int max_order = 0,
          long max_steps = 0, int lmm = BDF, int iter = NEWTON)
      : env(serial_env_create(static_cast<long>(y0.size()))), reltol(rtol) {
    env->engine = &host.engine;
    const long n = static_cast<long>(y0.size());
    y.reset(vec_new(n, env.get()));
    abstol.reset(vec_new(n, env.get()));
    for (long i = 0; i < n; ++i) {
      vec_data(y.get())[i] = y0[i];
      vec_data(abstol.get())[i] = atol[i];
    }
    iopt[MAXORD] = max_order;
    iopt[MXSTEP] = max_steps;
    mem.reset(CVodeMalloc(n, f, 0.0, y.get(), lmm, iter, SV, &reltol, abstol.get(), data,
                          nullptr, 1, iopt, ropt, env.get()));
    if (mem && iter == NEWTON) CVDense(mem.get(), jac, data);
  }
  int run(double tout, double& t) { return CVode(mem.get(), tout, y.get(), &t, NORMAL); }
  double operator[](int i) { return vec_data(y.get())[i]; }
};

void decay(long, double, ode_vector* y, ode_vector* ydot, void*) {
  vec_data(ydot)[0] = -vec_data(y)[0];
}

// Eigenvalues -1 and -1000: y1 = e^-t, y2 = e^-t + e^-1000t from (1, 2).
void stiff_pair(long, double, ode_vector* y, ode_vector* ydot, void*) {
  const double* v = vec_data(y);
  vec_data(ydot)[0] = -v[0];
  vec_data(ydot)[1] = 999.0 * v[0] - 1000.0 * v[1];
}

void robertson(long, double, ode_vector* y, ode_vector* ydot, void*) {
  const double* v = vec_data(y);
  double* d = vec_data(ydot);
  d[0] = -0.04 * v[0] + 1e4 * v[1] * v[2];
  d[2] = 3e7 * v[1] * v[1];
  d[1] = -d[0] - d[2];
}

void robertson_jacobian(long, dense_matrix* J, rhs_function, void*, double, ode_vector* y,
                        ode_vector*, ode_vector*, double, double, void*, long*, ode_vector*,
                        ode_vector*, ode_vector*) {
  const double* v = vec_data(y);
  J->at(0, 0) = -0.04;
  J->at(0, 1) = 1e4 * v[2];
  J->at(0, 2) = 1e4 * v[1];
  J->at(2, 1) = 6e7 * v[1];
  J->at(1, 0) = 0.04;
  J->at(1, 1) = -1e4 * v[2] - 6e7 * v[1];
  J->at(1, 2) = -1e4 * v[1];
}

TEST(OdeBdf, ConstantStepCoefficientsGiveGammaOfTheClassicalFormulas) {
  // gamma = h / l[1] = h beta0 of the fixed-step BDF of order q.
  const double beta0[] = {1.0, 2.0 / 3.0, 6.0 / 11.0, 12.0 / 25.0, 60.0 / 137.0};
  double past[L_MAX + 1];
  for (double& tau : past) tau = 0.5;
  for (int q = 1; q <= 5; ++q) {
    double l[L_MAX] = {};
    double tq[6] = {};
    bdf_coefficients(q, 0.5, past, 1, l, tq);
    EXPECT_NEAR(0.5 / l[1], 0.5 * beta0[q - 1], 1e-15) << "order " << q;
    EXPECT_DOUBLE_EQ(tq[4], 0.1 * tq[2]);
  }
  // Order 1: the error constant of backward Euler (1/2) gives tq[2] = 2, and
  // tq[3] is the inverse error constant of order 2 (2/9).
  double l[L_MAX] = {};
  double tq[6] = {};
  bdf_coefficients(1, 0.5, past, 1, l, tq);
  EXPECT_DOUBLE_EQ(tq[2], 2.0);
  EXPECT_DOUBLE_EQ(tq[3], 4.5);
}

TEST(OdeBdf, DecayFollowsTheExponential) {
  Problem p({1.0}, {1e-10}, 0.0, decay);
  ASSERT_TRUE(p.mem);
  for (double tout : {0.5, 1.0, 3.0}) {
    double t = 0.0;
    ASSERT_EQ(p.run(tout, t), SUCCESS);
    EXPECT_EQ(t, tout);
    EXPECT_NEAR(p[0], std::exp(-tout), 2e-7) << tout;
  }
  // With relative tolerance 0 the weights stay 1 / atol.
  EXPECT_DOUBLE_EQ(vec_data(p.mem->ewt)[0], 1e10);
  EXPECT_GT(p.mem->order, 1);  // the order rose over a smooth solution
}

TEST(OdeBdf, StiffLinearPairIsIntegratedInFewSteps) {
  Problem p({1.0, 2.0}, {1e-8, 1e-8}, 1e-6, stiff_pair);
  double t = 0.0;
  ASSERT_EQ(p.run(2.0, t), SUCCESS);
  const double e = std::exp(-2.0);
  EXPECT_NEAR(p[0], e, 1e-5);
  EXPECT_NEAR(p[1], e + std::exp(-2000.0), 1e-5);
  EXPECT_LT(p.mem->step_count, 300);  // an explicit method needs over 1000
}

TEST(OdeBdf, ClassicalStiffChemicalProblem) {
  for (dense_jacobian_function jac : {robertson_jacobian, static_cast<dense_jacobian_function>(nullptr)}) {
    Problem p({1.0, 0.0, 0.0}, {1e-8, 1e-14, 1e-6}, 1e-4, robertson, nullptr, jac, 0, 5000);
    double t = 0.0;
    ASSERT_EQ(p.run(40.0, t), SUCCESS);
    EXPECT_NEAR(p[0], 0.71583, 2e-4);
    EXPECT_NEAR(p[1], 9.1855e-6, 2e-8);
    EXPECT_NEAR(p[2], 0.28416, 2e-4);
    EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-6);
  }
}

TEST(OdeBdf, InterpolationInsideTheLastStep) {
  Problem p({1.0}, {1e-10}, 0.0, decay);
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 1.0, p.y.get(), &t, ONE_STEP), SUCCESS);
  EXPECT_EQ(t, p.mem->tcur);
  vector_handle d(vec_new(1, p.env.get()));
  const double inside = p.mem->tcur - 0.5 * p.mem->hu;
  ASSERT_EQ(CVodeDky(p.mem.get(), inside, 0, d.get()), OKAY);
  EXPECT_NEAR(vec_data(d.get())[0], std::exp(-inside), 1e-6);
  ASSERT_EQ(CVodeDky(p.mem.get(), inside, 1, d.get()), OKAY);
  EXPECT_NEAR(vec_data(d.get())[0], -std::exp(-inside), 1e-3);
  EXPECT_EQ(CVodeDky(p.mem.get(), inside, 9, d.get()), BAD_K);
  EXPECT_EQ(CVodeDky(p.mem.get(), p.mem->tcur + 1.0, 0, d.get()), BAD_T);
  EXPECT_NE(p.host.errors().find("t not in interval tcur-hu="), std::string::npos);
}

TEST(OdeBdf, FailuresAndLimits) {
  {  // tout equal to t0 cannot start
    Problem p({1.0}, {1e-10}, 0.0, decay);
    double t = -1.0;
    EXPECT_EQ(p.run(0.0, t), ILL_INPUT);
    EXPECT_NE(p.host.errors().find("CVode-- tout=0 too close to t0=0 to start integration."),
              std::string::npos);
  }
  {  // the step limit per call: -3 with no message, y the last solution
    Problem p({1.0, 0.0, 0.0}, {1e-8, 1e-14, 1e-6}, 1e-4, robertson, nullptr, nullptr, 0, 5);
    double t = 0.0;
    EXPECT_EQ(p.run(4e10, t), TOO_MUCH_WORK);
    EXPECT_EQ(p.mem->step_count, 5);
    EXPECT_EQ(t, p.mem->tcur);
    EXPECT_EQ(p[0], vec_data(p.mem->history[0])[0]);
    EXPECT_EQ(p.host.errors(), "");
  }
  {  // the largest order is bounded by the option
    Problem p({1.0}, {1e-6}, 0.0, decay, nullptr, nullptr, 2);
    double t = 0.0;
    ASSERT_EQ(p.run(5.0, t), SUCCESS);
    EXPECT_EQ(p.mem->max_order, 2);
    EXPECT_LE(p.mem->order, 2);
  }
}

TEST(OdeBdf, CreationChecksWarnAndReturnNothing) {
  test::EngineWithHub host;
  environment_handle env(serial_env_create(1));
  env->engine = &host.engine;
  vector_handle y(vec_new(1, env.get()));
  vec_data(y.get())[0] = 1.0;
  double reltol = 0.0;
  double negative = -1.0;
  double atol = 1e-8;
  double zero_atol = 0.0;
  struct Case {
    long n;
    int lmm, iter;
    double* rtol;
    double* atol;
    const char* message;
  } cases[] = {
      {0, BDF, NEWTON, &reltol, &atol, "CVodeMalloc/CVReInit-- N=0 < 1 illegal."},
      {1, 3, NEWTON, &reltol, &atol, "lmm=3 illegal.\nThe legal values are ADAMS=0 and BDF=1."},
      {1, BDF, 7, &reltol, &atol, "iter=7 illegal."},
      {1, BDF, NEWTON, nullptr, &atol, "reltol=NULL illegal."},
      {1, BDF, NEWTON, &negative, &atol, "*reltol=-1 < 0 illegal."},
      {1, BDF, NEWTON, &reltol, &negative, "Some abstol component < 0.0 illegal."},
      {1, BDF, NEWTON, &reltol, &zero_atol, "Some initial ewt component = 0.0 illegal."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVodeMalloc(c.n, decay, 0.0, y.get(), c.lmm, c.iter, SS, c.rtol, c.atol, nullptr,
                          nullptr, 0, nullptr, nullptr, env.get()),
              nullptr);
    EXPECT_NE(host.errors().find(c.message), std::string::npos) << c.message;
  }
  // Newton iteration without a linear solver fails on the first call.
  cvode_handle mem(CVodeMalloc(1, decay, 0.0, y.get(), BDF, NEWTON, SS, &reltol, &atol, nullptr,
                               nullptr, 0, nullptr, nullptr, env.get()));
  double t = 0.0;
  EXPECT_EQ(CVode(mem.get(), 1.0, y.get(), &t, NORMAL), ILL_INPUT);
  EXPECT_NE(host.errors().find("CVode-- The linear solver's init routine is NULL."),
            std::string::npos);
  EXPECT_EQ(CVode(nullptr, 1.0, y.get(), &t, NORMAL), NO_SOLVER_MEMORY);
}

TEST(OdeAdams, ConstantStepCoefficientsGiveTheClassicalLeadingCoefficients) {
  // h / l[1] = h beta0 of the fixed-step Adams-Moulton formula of order q.
  const double beta0[] = {1.0, 0.5, 5.0 / 12.0, 3.0 / 8.0, 251.0 / 720.0};
  double past[L_MAX + 1];
  for (double& tau : past) tau = 2.0;
  for (int q = 1; q <= 5; ++q) {
    double l[L_MAX] = {};
    double tq[6] = {};
    adams_coefficients(q, 2.0, past, 1, l, tq);
    EXPECT_NEAR(1.0 / l[1], beta0[q - 1], 1e-15) << "order " << q;
  }
}

TEST(OdeAdams, FunctionalIterationFollowsTheExponential) {
  Problem p({1.0}, {1e-10}, 0.0, decay, nullptr, nullptr, 0, 0, ADAMS, FUNCTIONAL);
  double t = 0.0;
  ASSERT_EQ(p.run(3.0, t), SUCCESS);
  EXPECT_NEAR(p[0], std::exp(-3.0), 2e-7);
  EXPECT_GT(p.mem->order, 2);
}

// A right-hand side that reports a failed equilibrium at its n-th evaluation
// that is not a check.
struct FailingDecay {
  Kestrim* engine = nullptr;
  int evaluations = 0;
  int fail_at = -1;
};

void failing_decay(long n, double t, ode_vector* y, ode_vector* ydot, void* data) {
  auto* host = static_cast<FailingDecay*>(data);
  if (host->engine->kinetic_state.cvode_check_only == 0 && ++host->evaluations == host->fail_at) {
    host->engine->kinetic_state.cvode_failed = 1;
    return;
  }
  decay(n, t, y, ydot, nullptr);
}

TEST(OdeBdf, AFailedFirstCorrectorEvaluationRetriesWithAQuarterStep) {
  FailingDecay data;
  data.fail_at = 2;  // the first corrector evaluation, after f at t0
  Problem p({1.0}, {1e-3}, 0.0, failing_decay, &data);
  data.engine = &p.host.engine;
  p.ropt[H0] = 0.01;
  vector_handle last_good(vec_new(1, p.env.get()));
  p.host.engine.kinetic_state.cvode_last_good_y = last_good.get();
  p.host.engine.kinetic_state.cvode_last_good_time = -1.0;
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 1.0, p.y.get(), &t, ONE_STEP), SUCCESS);
  EXPECT_EQ(p.mem->convergence_failures, 1);
  EXPECT_DOUBLE_EQ(p.mem->hu, 0.0025);
  EXPECT_NEAR(p[0], std::exp(-0.0025), 1e-5);
  // The checks before both attempts held at the initial state.
  EXPECT_EQ(p.host.engine.kinetic_state.cvode_last_good_time, 0.0);
  EXPECT_EQ(vec_data(last_good.get())[0], 1.0);
  p.host.engine.kinetic_state.cvode_last_good_y = nullptr;
}

// The Jacobian of y' = -y, except at its first evaluation, where it makes
// I - gamma J singular.
struct SingularOnce {
  cvode_memory* mem = nullptr;
  int calls = 0;
};

void singular_once_jacobian(long, dense_matrix* J, rhs_function, void*, double, ode_vector*,
                            ode_vector*, ode_vector*, double, double, void* data, long*,
                            ode_vector*, ode_vector*, ode_vector*) {
  auto* s = static_cast<SingularOnce*>(data);
  J->at(0, 0) = ++s->calls == 1 ? 1.0 / s->mem->gamma : -1.0;
}

TEST(OdeBdf, ASingularIterationMatrixIsRecoverable) {
  Problem p({1.0}, {1e-3}, 0.0, decay);
  SingularOnce data{p.mem.get()};
  ASSERT_EQ(CVDense(p.mem.get(), singular_once_jacobian, &data), 0);
  p.ropt[H0] = 0.01;
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 1.0, p.y.get(), &t, ONE_STEP), SUCCESS);
  EXPECT_EQ(p.mem->convergence_failures, 1);
  EXPECT_DOUBLE_EQ(p.mem->hu, 0.0025);
  EXPECT_EQ(data.calls, 2);
}

TEST(OdeBdf, PersistentFailuresEndTheCallWithAFailure) {
  FailingDecay data;
  Problem p({1.0}, {1e-10}, 0.0, failing_decay, &data);
  data.engine = &p.host.engine;
  p.ropt[H0] = 0.01;
  double t = 0.0;
  ASSERT_EQ(p.run(0.5, t), SUCCESS);
  data.evaluations = 0;
  data.fail_at = 1;
  // every later evaluation fails from here on
  struct Always {
    static void f(long, double, ode_vector*, ode_vector*, void* d) {
      auto* host = static_cast<FailingDecay*>(d);
      host->engine->kinetic_state.cvode_failed = 1;
    }
  };
  p.mem->f = Always::f;
  EXPECT_EQ(p.run(1.0, t), CONV_FAILURE);
  EXPECT_NE(p.host.errors().find("the corrector\nconvergence failed repeatedly"), std::string::npos);
}

}  // namespace
}  // namespace kestrim
