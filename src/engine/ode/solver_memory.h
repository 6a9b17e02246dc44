// The state of one implicit ODE solver, shared by the solver's sources
// (set-up and output control in ode_solver.cpp, one step in ode_step.cpp,
// the dense linear solver in ode_dense_solver.cpp).
#pragma once

#include <array>
#include <vector>

#include "engine/ode/dense.h"
#include "engine/ode/ode_solver.h"

namespace kestrim::ode {

struct solver_memory {
  solver_memory(coupling& user, long n) : user(user), n(n) {}

  coupling& user;
  long n;
  method lmm = method::bdf;
  iteration iter = iteration::newton;
  double reltol = 0.0;
  double abstol = 0.0;
  std::vector<double> abstols;  // one per component when not empty
  double initial_step = 0.0;
  double max_step = 0.0;

  std::array<std::vector<double>, history_size> history;  // history[j] = h^j y^(j) / j!
  std::vector<double> ewt;
  std::vector<double> y;  // the current iterate
  std::vector<double> correction;
  std::vector<double> work_vector;
  std::vector<double> f_work;
  // The start of the last attempt whose check evaluation succeeded.
  double last_good_time = 0.0;
  std::vector<double> last_good_y;
  // The point of the last evaluation of f, when it succeeded: a check
  // there is that evaluation.
  bool last_evaluation_ok = false;
  double last_evaluation_t = 0.0;
  std::vector<double> last_evaluation_y;
  // f(t0, y0) given by the caller.
  std::vector<double> initial_derivative;

  int order = 1;
  int next_order = 1;
  int order_wait = 2;
  int max_order = bdf_max_order;
  int last_order = 0;
  double h = 0.0;
  double next_step = 0.0;
  double history_step = 0.0;
  double step_ratio = 1.0;
  double max_step_ratio = 10000.0;
  double hmin = 0.0;
  double inverse_hmax = 0.0;
  double tcur = 0.0;
  double hu = 0.0;
  std::array<double, history_size + 1> past_steps = {};  // past_steps[1] is the last step taken
  std::array<double, history_size> corrector_coefficients = {};
  std::array<double, 6> test_constants = {};
  double saved_tq5 = 0.0;
  double gamma = 0.0;
  double gamma_previous = 0.0;
  double gamma_ratio = 1.0;
  double convergence_rate = 1.0;
  double correction_norm = 0.0;
  double rl1 = 1.0;

  long step_count = 0;
  long f_evaluations = 0;
  long setup_count = 0;
  long newton_iterations = 0;
  long convergence_failures = 0;
  long error_test_failures = 0;
  long tiny_step_warnings = 0;
  long last_setup_step = 0;
  long steps_at_order = 0;
  long max_steps = 1000;
  int max_tiny_step_warnings = 10;
  int max_corrections = 3;
  double roundoff = 0.0;
  double tolerance_scale = 1.0;
  bool jacobian_current = false;

  // The dense linear solver: the Jacobian kept from its last evaluation and
  // the LU factors of I - gamma J.
  bool dense_attached = false;
  jacobian_source jacobian = jacobian_source::difference_quotients;
  dense_matrix iteration_matrix;
  dense_matrix saved_jacobian;
  bool jacobian_kept = false;  // saved_jacobian holds one
  std::vector<long> pivots;
  long jacobian_evaluations = 0;
  long last_jacobian_step = 0;
};

// Why the corrector asks the linear solver for a new set-up.
enum class setup_reason { first_try, bad_jacobian, other_failure };

// One internal step: the new solution, or why the step failed.
enum class step_result { success, error_test_failed, convergence_failed };
step_result take_step(solver_memory& mem);

// The dense linear solver's parts: set-up at the first call, the set-up of
// I - gamma J (false when it cannot be used: a singular matrix or a failed
// Jacobian), and the solution of (I - gamma J) x = b in place.
void dense_init(solver_memory& mem);
bool dense_setup(solver_memory& mem, setup_reason reason, std::vector<double>& ypred,
                 const std::vector<double>& fpred);
void dense_solve(solver_memory& mem, std::vector<double>& b);

// f(t, y) into out; true when the evaluation failed. A check at the point
// of the last evaluation, which succeeded, is that evaluation: f is not
// evaluated there again.
bool evaluation_failed(solver_memory& mem, double t, const std::vector<double>& y,
                       std::vector<double>& out, evaluation kind = evaluation::derivatives);

// A message to the coupling.
void ode_warning(solver_memory& mem, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace kestrim::ode
