// The dense direct linear solver of the implicit ODE solver: it keeps the
// Jacobian J, re-evaluates it only when the solver's state asks for it,
// forms and LU-factors I - gamma J, and back-solves.

#include <cmath>
#include <cstring>
#include <new>

#include "engine/ode/ode_solver.h"

namespace kestrim {

namespace {

constexpr long STEPS_BETWEEN_JACOBIANS = 50;
constexpr double GAMMA_CHANGE_FOR_JACOBIAN = 0.2;

struct dense_solver_memory {
  dense_jacobian_function jac = nullptr;
  void* jac_data = nullptr;
  dense_matrix* m = nullptr;
  dense_matrix* saved_j = nullptr;
  long* pivots = nullptr;
  long jacobian_evaluations = 0;
  long last_jacobian_step = 0;
};

dense_solver_memory* dense_of(cvode_memory* mem) {
  return static_cast<dense_solver_memory*>(mem->lsolver.memory);
}

// Difference-quotient Jacobian, one column per perturbed component.
void difference_jacobian(long n, dense_matrix* J, rhs_function f, void* f_data, double t,
                         ode_vector* y, ode_vector* fy, ode_vector* ewt, double h, double uround,
                         void* /*jac_data*/, long* nfe, ode_vector* work1, ode_vector* /*work2*/,
                         ode_vector* /*work3*/) {
  const double srur = std::sqrt(uround);
  const double fnorm = vec_wrms_norm(fy, ewt);
  const double min_inc = fnorm != 0.0 ? 1000.0 * std::fabs(h) * uround * n * fnorm : 1.0;
  double* y_data = vec_data(y);
  const double* ewt_data = vec_data(ewt);
  for (long j = 0; j < n; ++j) {
    const double saved = y_data[j];
    const double inc = std::max(srur * std::fabs(saved), min_inc / ewt_data[j]);
    y_data[j] += inc;
    f(n, t, y, work1, f_data);
    y_data[j] = saved;
    const double* f_inc = vec_data(work1);
    const double* f_base = vec_data(fy);
    for (long i = 0; i < n; ++i) J->cols[j][i] = (f_inc[i] - f_base[i]) / inc;
  }
  *nfe += n;
}

int dense_init(cvode_memory* mem) {
  dense_solver_memory* dense = dense_of(mem);
  dense->jacobian_evaluations = 0;
  dense->last_jacobian_step = 0;
  if (mem->iopt != nullptr) {
    mem->iopt[DENSE_NJE] = 0;
    mem->iopt[DENSE_LRW] = 2 * mem->n * mem->n;
    mem->iopt[DENSE_LIW] = mem->n;
  }
  return 0;
}

int dense_setup(cvode_memory* mem, int failure_kind, ode_vector* ypred, ode_vector* fpred,
                bool* jacobian_current, ode_vector* work1, ode_vector* work2, ode_vector* work3) {
  dense_solver_memory* dense = dense_of(mem);
  const double dgamma = std::fabs(mem->gamma / mem->gamma_previous - 1.0);
  const bool new_jacobian =
      mem->step_count == 0 ||
      mem->step_count > dense->last_jacobian_step + STEPS_BETWEEN_JACOBIANS ||
      (failure_kind == FAIL_BAD_J && dgamma < GAMMA_CHANGE_FOR_JACOBIAN) ||
      failure_kind == FAIL_OTHER;
  if (new_jacobian) {
    dense->jacobian_evaluations += 1;
    if (mem->iopt != nullptr) mem->iopt[DENSE_NJE] = dense->jacobian_evaluations;
    dense->last_jacobian_step = mem->step_count;
    *jacobian_current = true;
    dense_zero(dense->m);
    dense->jac(mem->n, dense->m, mem->f, mem->f_data, mem->tcur, ypred, fpred, mem->ewt, mem->h,
               mem->roundoff, dense->jac_data, &mem->f_evaluations, work1, work2, work3);
    dense_copy(dense->m, dense->saved_j);
  } else {
    *jacobian_current = false;
    dense_copy(dense->saved_j, dense->m);
  }
  dense_scale(-mem->gamma, dense->m);
  dense_add_identity(dense->m);
  return dense_factor(dense->m, dense->pivots) > 0 ? 1 : 0;
}

int dense_solve(cvode_memory* mem, ode_vector* b, ode_vector* /*ycur*/, ode_vector* /*fcur*/) {
  dense_solver_memory* dense = dense_of(mem);
  dense_backsolve(dense->m, dense->pivots, vec_data(b));
  if (mem->lmm == BDF && mem->gamma_ratio != 1.0)
    vec_scale(2.0 / (1.0 + mem->gamma_ratio), b, b);
  return 0;
}

void dense_release(cvode_memory* mem) {
  dense_solver_memory* dense = dense_of(mem);
  if (dense == nullptr) return;
  dense_free(dense->m);
  dense_free(dense->saved_j);
  dense_free_pivots(dense->pivots);
  delete dense;
  mem->lsolver.memory = nullptr;
}

}  // namespace

int CVDense(cvode_memory* mem, dense_jacobian_function jac, void* jac_data) {
  if (mem == nullptr) return -1;
  const vector_environment* env = mem->env;
  const vector_operations& ops = env->ops;
  if (std::strcmp(env->tag, "serial") != 0 || ops.vec_make == nullptr ||
      ops.vec_dispose == nullptr || ops.vec_get_data == nullptr || ops.vec_set_data == nullptr) {
    ode_warning(mem, "CVDense/CVReInitDense-- Incompatible NVECTOR implementation.\n\n");
    return -1;
  }
  if (mem->lsolver.free != nullptr) mem->lsolver.free(mem);
  auto* dense = new (std::nothrow) dense_solver_memory;
  if (dense != nullptr) {
    dense->jac = jac != nullptr ? jac : difference_jacobian;
    dense->jac_data = jac_data;
    dense->m = dense_alloc(mem->n);
    dense->saved_j = dense_alloc(mem->n);
    dense->pivots = dense_alloc_pivots(mem->n);
  }
  mem->lsolver.memory = dense;
  if (dense == nullptr || dense->m == nullptr || dense->saved_j == nullptr ||
      dense->pivots == nullptr) {
    dense_release(mem);
    ode_warning(mem, "CVDense/CVReInitDense-- A memory request failed.\n\n");
    return -1;
  }
  mem->lsolver.init = dense_init;
  mem->lsolver.setup = dense_setup;
  mem->lsolver.solve = dense_solve;
  mem->lsolver.free = dense_release;
  mem->setup_present = true;
  return 0;
}

}  // namespace kestrim
