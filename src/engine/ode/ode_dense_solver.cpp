// The dense direct linear solver of the implicit ODE solver: it keeps the
// Jacobian J, re-evaluates it only when the solver's state asks for it,
// forms and LU-factors I - gamma J, and back-solves.

#include <algorithm>
#include <cmath>

#include "engine/ode/solver_memory.h"
#include "engine/ode/vector_ops.h"

namespace kestrim::ode {

namespace {

constexpr long STEPS_BETWEEN_JACOBIANS = 50;
constexpr double GAMMA_CHANGE_FOR_JACOBIAN = 0.2;

// Difference-quotient Jacobian at (tcur, y), one column per perturbed
// component; y is restored. False when an evaluation of f failed.
bool difference_jacobian(solver_memory& mem, std::vector<double>& y, const std::vector<double>& fy,
                         dense_matrix& J) {
  const long n = mem.n;
  const double uround = mem.roundoff;
  const double srur = std::sqrt(uround);
  const double fnorm = vec_wrms_norm(fy, mem.ewt);
  const double min_inc = fnorm != 0.0 ? 1000.0 * std::fabs(mem.h) * uround * n * fnorm : 1.0;
  // The perturbed derivatives go to the iterate, which the corrector sets
  // afresh after every set-up.
  std::vector<double>& f_inc = mem.y;
  bool failed = false;
  for (long j = 0; j < n; ++j) {
    const double saved = y[j];
    const double inc = std::max(srur * std::fabs(saved), min_inc / mem.ewt[j]);
    y[j] += inc;
    if (evaluation_failed(mem, mem.tcur, y, f_inc)) failed = true;
    y[j] = saved;
    double* column = J.column(j);
    for (long i = 0; i < n; ++i) column[i] = (f_inc[i] - fy[i]) / inc;
  }
  mem.f_evaluations += n;
  return !failed;
}

}  // namespace

void solver::use_dense_linear_solver(jacobian_source source) {
  solver_memory& mem = *memory_;
  mem.dense_attached = true;
  mem.jacobian = source;
  mem.iteration_matrix = dense_matrix(mem.n);
  mem.saved_jacobian = dense_matrix(mem.n);
  mem.pivots.assign(static_cast<std::size_t>(mem.n), 0);
  dense_init(mem);
}

void dense_init(solver_memory& mem) {
  mem.jacobian_evaluations = 0;
  mem.last_jacobian_step = 0;
}

bool dense_setup(solver_memory& mem, setup_reason reason, std::vector<double>& ypred,
                 const std::vector<double>& fpred) {
  const double dgamma = std::fabs(mem.gamma / mem.gamma_previous - 1.0);
  const bool new_jacobian =
      mem.step_count == 0 || mem.step_count > mem.last_jacobian_step + STEPS_BETWEEN_JACOBIANS ||
      (reason == setup_reason::bad_jacobian && dgamma < GAMMA_CHANGE_FOR_JACOBIAN) ||
      reason == setup_reason::other_failure;
  bool jacobian_formed = true;
  dense_matrix& m = mem.iteration_matrix;
  if (new_jacobian) {
    mem.jacobian_evaluations += 1;
    mem.last_jacobian_step = mem.step_count;
    mem.jacobian_current = true;
    dense_zero(m);
    jacobian_formed = mem.jacobian == jacobian_source::from_coupling
                          ? mem.user.jacobian(mem.tcur, ypred, fpred, m)
                          : difference_jacobian(mem, ypred, fpred, m);
    dense_copy(m, mem.saved_jacobian);
    mem.jacobian_kept = jacobian_formed;
  } else {
    mem.jacobian_current = false;
    dense_copy(mem.saved_jacobian, m);
  }
  dense_scale(-mem.gamma, m);
  dense_add_identity(m);
  const bool factored = dense_factor(m, mem.pivots) == 0;
  return factored && jacobian_formed;
}

void dense_solve(solver_memory& mem, std::vector<double>& b) {
  dense_backsolve(mem.iteration_matrix, mem.pivots, b);
  if (mem.lmm == method::bdf && mem.gamma_ratio != 1.0)
    vec_scale(2.0 / (1.0 + mem.gamma_ratio), b, b);
}

}  // namespace kestrim::ode
