// One internal step of the implicit ODE solver: prediction from the
// Nordsieck history, correction by a Newton (or functional) iteration, the
// local error test, and the choice of the next step size and order. Every
// evaluation of f may fail (the coupling says so); such an evaluation counts
// as a corrector that did not converge.

#include <algorithm>
#include <cmath>

#include "engine/ode/solver_memory.h"
#include "engine/ode/vector_ops.h"

namespace kestrim::ode {

namespace {

// Constants of the step control.
constexpr double ERROR_BIAS_SAME = 6.0;   // for the current order
// The three biases multiply the error norms inside ratio_estimate, so a larger one gives a smaller
// proposed step; the 10 for order + 1 makes raising the order the hardest choice to win.
constexpr double ERROR_BIAS_LOWER = 6.0;  // for order - 1
constexpr double ERROR_BIAS_HIGHER = 10.0;  // for order + 1
// Keeps ratio_estimate finite when the error norm is zero: the ratio is then 1e6, and
// set_step_ratio cuts it to max_step_ratio.
constexpr double RATIO_ADDON = 1e-6;
// After a successful step a proposed growth below this factor is dropped and h stays as it is.
constexpr double RATIO_THRESHOLD = 1.5;
constexpr double RATIO_MAX_AFTER_SUCCESS = 10.0;
constexpr double RATIO_MIN_ERROR_FAIL = 0.1;
constexpr double RATIO_MAX_ERROR_FAIL = 0.2;
constexpr double RATIO_CONV_FAIL = 0.25;
constexpr int MAX_CONV_FAILS = 10;
constexpr int MAX_ERROR_FAILS = 7;
constexpr int ERROR_FAILS_BEFORE_ORDER_DROP = 3;
constexpr int WAIT_AFTER_RESTART = 10;
constexpr double HMIN_FUZZ = 1.000001;
constexpr double RATE_DECAY = 0.3;
constexpr double DIVERGENCE_RATIO = 2.0;
constexpr int STEPS_BETWEEN_SETUPS = 20;
constexpr double GAMMA_CHANGE_FOR_SETUP = 0.3;

// What the attempt of a step follows, and how the corrector ended.
enum class attempt_kind { first, after_convergence_failure, after_error_failure };
// try_again comes only from the Newton iteration, when it failed with a Jacobian that was not
// current; the step is then repeated at the same h with a new setup.
enum class corrector_result { solved, not_converged, try_again };

// f(t, y) into out; true when the evaluation failed.
bool evaluate(solver_memory& mem, double t, const std::vector<double>& y,
              std::vector<double>& out, bool count = true) {
  const bool failed = evaluation_failed(mem, t, y, out);
  if (count) mem.f_evaluations += 1;
  return failed;
}

// An evaluation that only checks that f can be evaluated at (t, y).
bool check_evaluation(solver_memory& mem, double t, const std::vector<double>& y,
                      std::vector<double>& out) {
  return evaluation_failed(mem, t, y, out, evaluation::check);
}

// Entry j of the Nordsieck history carries the factor h^j, so a new step multiplies it by ratio^j:
// a ratio of 0.5 scales entries 1, 2, 3 by 0.5, 0.25, 0.125. Entry 0, the solution itself, does
// not depend on h. The new h is taken from history_step, the step the history is really scaled to,
// and both must agree afterwards.
void rescale(solver_memory& mem) {
  double factor = mem.step_ratio;
  for (int j = 1; j <= mem.order; ++j) {
    vec_scale(factor, mem.history[j], mem.history[j]);
    factor *= mem.step_ratio;
  }
  mem.h = mem.history_step * mem.step_ratio;
  mem.history_step = mem.h;
  mem.steps_at_order = 0;
}

// Evaluates the history polynomial one step ahead by multiplying with the Pascal triangle matrix
// in place, using additions only. For order 2 the passes turn (z0, z1, z2) into (z0 + z1 + z2, z1
// + 2 z2, z2). The inner loop must run downwards, because each sum uses the entry above it as
// already updated in the same pass.
void predict(solver_memory& mem) {
  mem.tcur += mem.h;
  for (int k = 1; k <= mem.order; ++k)
    for (int j = mem.order; j >= k; --j)
      vec_linear_sum(1.0, mem.history[j - 1], 1.0, mem.history[j], mem.history[j - 1]);
}

// Runs the loops of predict with subtraction, which restores the history up to rounding. It is
// valid only while order and history are unchanged since predict, so it has to come before any
// rescale or order change. The time is put back from the saved value, so no rounding from adding
// and subtracting h remains.
void undo_prediction(solver_memory& mem, double saved_t) {
  mem.tcur = saved_t;
  for (int k = 1; k <= mem.order; ++k)
    for (int j = mem.order; j >= k; --j)
      vec_linear_sum(1.0, mem.history[j - 1], -1.0, mem.history[j], mem.history[j - 1]);
}

// Order changes of the BDF history, by one up or down.
void increase_bdf(solver_memory& mem) {
  // c collects the coefficients of x^2 (x + 1)(x + xi_1)..., with xi the distances to past points
  // in units of history_step. The lowest power is 2, so solution and first derivative (entries 0
  // and 1) stay untouched.
  double c[history_size] = {};
  c[2] = 1.0;
  double alpha0 = -1.0;
  double alpha1 = 1.0;
  double prod = 1.0;
  double xi_old = 1.0;
  double hsum = mem.history_step;
  const int q = mem.order;
  for (int j = 1; j <= q - 1; ++j) {
    hsum += mem.past_steps[j + 1];
    const double xi = hsum / mem.history_step;
    prod *= xi;
    alpha0 -= 1.0 / (j + 1);
    alpha1 += 1.0 / xi;
    // Descending i lets the product with one more factor be formed in place, since c[i - 1] is
    // still the old value.
    for (int i = j + 2; i >= 2; --i) c[i] = c[i] * xi_old + c[i - 1];
    xi_old = xi;
  }
  // With equal steps xi is j + 1, both sums are 1 + 1/2 + ... + 1/q and a1 is 0; only a varying
  // step makes the new entry nonzero. At order 1 the loop does not run and a1 is 0 as well.
  const double a1 = (-alpha0 - alpha1) / prod;
  // Reads the correction that prepare_next_step left in history[max_order] when it chose the
  // higher order. If q + 1 is max_order, the scaling happens in place.
  vec_scale(a1, mem.history[mem.max_order], mem.history[q + 1]);
  for (int j = 2; j <= q; ++j)
    vec_linear_sum(c[j], mem.history[q + 1], 1.0, mem.history[j], mem.history[j]);
}

// Subtracts a multiple of x^2 (x + xi_1)...(x + xi_(q-2)), whose leading coefficient is 1, so the
// x^q term cancels. For q = 3 this is history[2] -= xi_1 * history[3]. The distances are measured
// in history_step, so call this before rescaling to a new step.
void decrease_bdf(solver_memory& mem) {
  double c[history_size] = {};
  c[2] = 1.0;
  double hsum = 0.0;
  const int q = mem.order;
  for (int j = 1; j <= q - 2; ++j) {
    hsum += mem.past_steps[j];
    const double xi = hsum / mem.history_step;
    for (int i = j + 2; i >= 2; --i) c[i] = c[i] * xi + c[i - 1];
  }
  for (int j = 2; j < q; ++j)
    vec_linear_sum(-c[j], mem.history[q], 1.0, mem.history[j], mem.history[j]);
}

void adjust_adams(solver_memory& mem, int change);

void adjust_order(solver_memory& mem, int change) {
  // Going from order 2 to 1 needs no arithmetic: entries 0 and 1 are kept and entry 2 simply drops
  // out of use.
  if (mem.order == 2 && change != 1) return;
  if (mem.lmm == method::adams)
    adjust_adams(mem, change);
  else if (change == 1)
    increase_bdf(mem);
  else
    decrease_bdf(mem);
}

// Adams-Moulton order change: raising zeroes the new highest entry; lowering
// subtracts the polynomial part carried by the highest entry.
void adjust_adams(solver_memory& mem, int change) {
  const int q = mem.order;
  if (change == 1) {
    vec_const(0.0, mem.history[q + 1]);
    return;
  }
  double c[history_size] = {};
  c[1] = 1.0;
  double hsum = 0.0;
  for (int j = 1; j <= q - 2; ++j) {
    hsum += mem.past_steps[j];
    const double xi = hsum / mem.history_step;
    for (int i = j + 1; i >= 1; --i) c[i] = c[i] * xi + c[i - 1];
  }
  for (int j = 1; j <= q - 2; ++j) c[j + 1] = q * c[j] / (j + 1);
  for (int j = 2; j < q; ++j)
    vec_linear_sum(-c[j], mem.history[q], 1.0, mem.history[j], mem.history[j]);
}

// Sum over i = 0 .. last of (-1)^i a[i] / (i + k): integrals of the
// polynomial with coefficients a over [-1, 0].
double alternating_sum(const double* a, int last, int k) {
  // For a = {1, 1} and last = 1, k = 1 gives 1 - 1/2 = 1/2 and k = 2 gives 1/2 - 1/3 = 1/6.
  double sum = 0.0;
  double sign = 1.0;
  for (int i = 0; i <= last; ++i, sign = -sign) sum += sign * a[i] / (i + k);
  return sum;
}

}  // namespace

void adams_coefficients(int q, double h, std::span<const double> past_steps, int order_wait,
                        std::span<double> l, std::span<double> tq) {
  // Order 1 is written out; l, tq[2], tq[3] and tq[5] equal what the general formulas below give
  // for q = 1. tq[1] would not be set there, as the loop does not run.
  if (q == 1) {
    l[0] = l[1] = 1.0;
    tq[1] = 1.0;
    tq[2] = 2.0;
    tq[3] = 12.0;
    tq[4] = 0.1 * tq[2];
    tq[5] = 1.0;
    return;
  }
  // m: coefficients of the product of (1 + x / xi_j), j = 1 .. q - 1.
  double m[history_size + 1] = {};
  m[0] = 1.0;
  double hsum = h;
  for (int j = 1; j < q; ++j) {
    // The constant for order q - 1 has to be taken before the last factor is multiplied in, while
    // m still holds the polynomial of that lower order.
    if (j == q - 1 && order_wait == 1)
      tq[1] = m[q - 2] / (q * alternating_sum(m, q - 2, 2));  // error constant of order q - 1
    const double xi_inv = h / hsum;
    for (int i = j; i >= 1; --i) m[i] += m[i - 1] * xi_inv;
    hsum += past_steps[j];
  }
  // For q = 2 with equal steps m is {1, 1}, so m0 = 1/2 and m1 = 1/6. That gives l = {1, 2, 1},
  // hence gamma = h/2 as in the trapezoidal rule, and tq[2] = 2 * (1/2) / (1/6) = 6.
  const double m0 = alternating_sum(m, q - 1, 1);
  const double m1 = alternating_sum(m, q - 1, 2);
  l[0] = 1.0;
  for (int i = 1; i <= q; ++i) l[i] = m[i - 1] / (i * m0);
  const double xi = hsum / h;
  tq[2] = xi * m0 / m1;
  tq[5] = xi / l[q];
  if (order_wait == 1) {
    // Multiplies one more factor into m and so destroys the order q polynomial; l and tq[2] must
    // be finished by now.
    for (int i = q; i >= 1; --i) m[i] += m[i - 1] / xi;
    tq[3] = (q + 1) * m0 / alternating_sum(m, q, 2);
  }
  tq[4] = 0.1 * tq[2];
}

namespace {

void set_coefficients(solver_memory& mem) {
  if (mem.lmm == method::adams)
    adams_coefficients(mem.order, mem.h, mem.past_steps, mem.order_wait,
                       mem.corrector_coefficients, mem.test_constants);
  else
    bdf_coefficients(mem.order, mem.h, mem.past_steps, mem.order_wait,
                     mem.corrector_coefficients, mem.test_constants);
}

// Solves for the correction that makes the corrected derivative equal f: correction = gamma * f -
// rl1 * history[1]. The right-hand side b is the residual of that equation, and dense_solve
// replaces it with the increment. On entry the correction must be zero and f_work must hold f at
// the prediction; later passes refresh f_work at the new iterate.
corrector_result newton_iteration(solver_memory& mem) {
  double del_previous = 0.0;
  for (int m = 0;;) {
    std::vector<double>& b = mem.work_vector;
    vec_linear_sum(mem.rl1, mem.history[1], 1.0, mem.correction, b);
    vec_linear_sum(mem.gamma, mem.f_work, -1.0, b, b);
    dense_solve(mem, b);
    mem.newton_iterations += 1;
    const double del = vec_wrms_norm(b, mem.ewt);
    vec_linear_sum(1.0, mem.correction, 1.0, b, mem.correction);
    vec_linear_sum(1.0, mem.history[0], 1.0, mem.correction, mem.y);
    // The rate is the ratio of successive increments, but may fall to no less than 0.3 of its last
    // value per pass. It is kept in the memory between steps, so a first iteration can already be
    // accepted on past experience.
    if (m > 0) mem.convergence_rate = std::max(RATE_DECAY * mem.convergence_rate, del / del_previous);
    // The remaining error is judged against tq[4], a tenth of the error test constant. At BDF
    // order 1 tq[4] is 0.2: an increment of 0.5 with rate 0.3 gives 0.75 and is accepted, with
    // rate 1 it gives 2.5 and the iteration goes on.
    const double dcon = del * std::min(1.0, mem.convergence_rate) / mem.test_constants[4];
    if (dcon <= 1.0) {
      mem.correction_norm = m == 0 ? del : vec_wrms_norm(mem.correction, mem.ewt);
      // From the next step on the Jacobian counts as old, which allows a later failure to ask for
      // a fresh one through try_again.
      mem.jacobian_current = false;
      return corrector_result::solved;
    }
    ++m;
    // m now counts finished iterations. Divergence is tested only from the second on, because
    // del_previous is still 0 after the first.
    if (m == mem.max_corrections || (m >= 2 && del > DIVERGENCE_RATIO * del_previous))
      return (!mem.jacobian_current && mem.dense_attached) ? corrector_result::try_again
                                                           : corrector_result::not_converged;
    del_previous = del;
    if (evaluate(mem, mem.tcur, mem.y, mem.f_work)) return corrector_result::not_converged;
  }
}

corrector_result corrector_newton(solver_memory& mem, attempt_kind attempt) {
  bool call_setup = false;
  if (mem.dense_attached) {
    // The matrix is reused until a failure, 20 steps, or a gamma that moved by more than 30
    // percent since the last setup. In BDF at fixed order gamma is proportional to h, so growth by
    // the threshold factor of 1.5 already forces a setup.
    call_setup = attempt != attempt_kind::first || mem.step_count == 0 ||
                 mem.step_count >= mem.last_setup_step + STEPS_BETWEEN_SETUPS ||
                 std::fabs(mem.gamma_ratio - 1.0) > GAMMA_CHANGE_FOR_SETUP;
  } else {
    mem.convergence_rate = 1.0;
  }
  setup_reason reason = attempt == attempt_kind::after_convergence_failure
                            ? setup_reason::other_failure
                            : setup_reason::first_try;
  for (;;) {
    // Needed on a retry too, since the failed iteration has overwritten f_work with values at its
    // own iterates.
    if (evaluate(mem, mem.tcur, mem.history[0], mem.f_work))
      return corrector_result::not_converged;
    if (call_setup) {
      const bool usable = dense_setup(mem, reason, mem.history[0], mem.f_work);
      mem.setup_count += 1;
      call_setup = false;
      // The matrix now belongs to the current gamma, and a convergence rate measured with the old
      // matrix says nothing about the new one.
      mem.gamma_ratio = 1.0;
      mem.convergence_rate = 1.0;
      mem.gamma_previous = mem.gamma;
      mem.last_setup_step = mem.step_count;
      if (!usable) return corrector_result::not_converged;
    }
    vec_const(0.0, mem.correction);
    vec_scale(1.0, mem.history[0], mem.y);
    const corrector_result result = newton_iteration(mem);
    if (result != corrector_result::try_again) return result;
    // The loop ends only if dense_setup, called with bad_jacobian, leaves jacobian_current true;
    // otherwise newton_iteration could return try_again again.
    call_setup = true;
    reason = setup_reason::bad_jacobian;
  }
}

// Fixed-point form of the same corrector equation: the new correction is rl1 * (h * f -
// history[1]), with no matrix involved. Until the increment's norm is taken, y serves as scratch
// space for the difference of two corrections; then it becomes the iterate.
corrector_result corrector_functional(solver_memory& mem) {
  if (evaluate(mem, mem.tcur, mem.history[0], mem.f_work)) return corrector_result::not_converged;
  vec_const(0.0, mem.correction);
  double del_previous = 0.0;
  for (int m = 0;;) {
    std::vector<double>& next = mem.work_vector;
    vec_linear_sum(mem.h, mem.f_work, -1.0, mem.history[1], next);
    vec_scale(mem.rl1, next, next);
    vec_linear_sum(1.0, next, -1.0, mem.correction, mem.y);
    const double del = vec_wrms_norm(mem.y, mem.ewt);
    vec_scale(1.0, next, mem.correction);
    vec_linear_sum(1.0, mem.history[0], 1.0, mem.correction, mem.y);
    if (m > 0) mem.convergence_rate = std::max(RATE_DECAY * mem.convergence_rate, del / del_previous);
    const double dcon = del * std::min(1.0, mem.convergence_rate) / mem.test_constants[4];
    if (dcon <= 1.0) {
      mem.correction_norm = m == 0 ? del : vec_wrms_norm(mem.correction, mem.ewt);
      return corrector_result::solved;
    }
    ++m;
    if (m == mem.max_corrections || (m >= 2 && del > DIVERGENCE_RATIO * del_previous))
      return corrector_result::not_converged;
    del_previous = del;
    if (evaluate(mem, mem.tcur, mem.y, mem.f_work)) return corrector_result::not_converged;
  }
}

// The error of a method behaves like a power of h, so the root turns an error norm into a step
// ratio. At order 1 with norm 0.01 and bias 6 the root of 0.06 is 0.245, a ratio of about 4.08; a
// norm of 1 gives only about 0.41.
double ratio_estimate(double bias, double norm, int exponent_denominator) {
  return 1.0 / (std::pow(bias * norm, 1.0 / exponent_denominator) + RATIO_ADDON);
}

void complete_step(solver_memory& mem) {
  mem.step_count += 1;
  mem.steps_at_order += 1;
  mem.hu = mem.h;
  mem.last_order = mem.order;
  // Shifts from the top down so that no past step is overwritten before it is copied.
  for (int i = history_size; i >= 2; --i) mem.past_steps[i] = mem.past_steps[i - 1];
  mem.past_steps[1] = mem.h;
  for (int j = 0; j <= mem.order; ++j)
    vec_linear_sum(mem.corrector_coefficients[j], mem.correction, 1.0, mem.history[j],
                   mem.history[j]);
  mem.order_wait -= 1;
  // One step before an order change is considered, the correction is saved in the top history
  // entry, which is free below max_order. prepare_next_step compares it with the next correction
  // to estimate the error of order q + 1.
  if (mem.order_wait == 1 && mem.order != mem.max_order) {
    vec_scale(1.0, mem.correction, mem.history[mem.max_order]);
    mem.saved_tq5 = mem.test_constants[5];
  }
}

void set_step_ratio(solver_memory& mem) {
  if (mem.step_ratio < RATIO_THRESHOLD) {
    mem.step_ratio = 1.0;
    mem.next_step = mem.h;
    return;
  }
  mem.step_ratio = std::min(mem.step_ratio, mem.max_step_ratio);
  // Limits the new step to hmax: h = 1, hmax = 4 and ratio 10 divide by 2.5 and leave 4.
  mem.step_ratio /= std::max(1.0, std::fabs(mem.h) * mem.inverse_hmax * mem.step_ratio);
  mem.next_step = mem.h * mem.step_ratio;
  if (mem.next_order < mem.order) mem.steps_at_order = 0;
}

void prepare_next_step(solver_memory& mem, double dsm) {
  const int q = mem.order;
  // A ratio limit of exactly 1 marks a step that had a failed attempt: step and order are then
  // kept, and the order choice waits at least two more steps.
  if (mem.max_step_ratio == 1.0) {
    mem.order_wait = std::max(mem.order_wait, 2);
    mem.next_order = q;
    mem.next_step = mem.h;
    mem.step_ratio = 1.0;
    return;
  }
  const double ratio_same = ratio_estimate(ERROR_BIAS_SAME, dsm, q + 1);
  if (mem.order_wait != 0) {
    mem.step_ratio = ratio_same;
    mem.next_order = q;
    set_step_ratio(mem);
    return;
  }
  // Two steps are the least an order choice needs, one to save a correction and one to compare
  // with it. If the order does change, take_step replaces this by the new order + 1.
  mem.order_wait = 2;
  double ratio_down = 0.0;
  if (q > 1) {
    // order_wait was 1 when set_coefficients ran for this step, so tq[1] and tq[3] are fresh here.
    const double ddn = vec_wrms_norm(mem.history[q], mem.ewt) / mem.test_constants[1];
    ratio_down = ratio_estimate(ERROR_BIAS_LOWER, ddn, q);
  }
  double ratio_up = 0.0;
  if (q != mem.max_order) {
    // Scales the saved correction to the present step. With equal steps and equal tq[5] c is 1,
    // and the estimate uses the plain difference of the last two corrections.
    const double c = (mem.test_constants[5] / mem.saved_tq5) *
                     std::pow(mem.h / mem.past_steps[2], q + 1);
    vec_linear_sum(-c, mem.history[mem.max_order], 1.0, mem.correction, mem.work_vector);
    const double dup = vec_wrms_norm(mem.work_vector, mem.ewt) / mem.test_constants[3];
    ratio_up = ratio_estimate(ERROR_BIAS_HIGHER, dup, q + 2);
  }
  const double best = std::max(ratio_same, std::max(ratio_up, ratio_down));
  if (best < RATIO_THRESHOLD) {
    mem.step_ratio = 1.0;
    mem.next_order = q;
  } else if (best == ratio_same) {
    mem.step_ratio = ratio_same;
    mem.next_order = q;
  } else if (best == ratio_down) {
    mem.step_ratio = ratio_down;
    mem.next_order = q - 1;
  } else {
    mem.step_ratio = ratio_up;
    mem.next_order = q + 1;
    // increase_bdf builds its new entry from this copy at the start of the next step.
    if (mem.lmm == method::bdf) vec_scale(1.0, mem.correction, mem.history[mem.max_order]);
  }
  set_step_ratio(mem);
}

bool at_hmin(const solver_memory& mem) { return std::fabs(mem.h) <= mem.hmin * HMIN_FUZZ; }

}  // namespace

void bdf_coefficients(int q, double h, std::span<const double> past_steps, int order_wait,
                      std::span<double> l, std::span<double> tq) {
  l[0] = l[1] = 1.0;
  for (int i = 2; i <= q; ++i) l[i] = 0.0;
  double alpha0 = -1.0;
  double alpha0_hat = -1.0;
  double xi_inv = 1.0;
  double xistar_inv = 1.0;
  double hsum = h;
  if (q > 1) {
    for (int j = 2; j < q; ++j) {
      hsum += past_steps[j - 1];
      xi_inv = h / hsum;
      alpha0 -= 1.0 / j;
      for (int i = j; i >= 1; --i) l[i] += l[i - 1] * xi_inv;
    }
    alpha0 -= 1.0 / q;
    // Chosen so that l[1] becomes 1 + 1/2 + ... + 1/q whatever the past steps were. For q = 2 with
    // equal steps it is 0.5, which gives l = {1, 1.5, 0.5}, gamma = 2h/3 and tq[2] = 4.5.
    xistar_inv = -l[1] - alpha0;
    hsum += past_steps[q - 1];
    xi_inv = h / hsum;
    alpha0_hat = -l[1] - xi_inv;
    for (int i = q; i >= 1; --i) l[i] += l[i - 1] * xistar_inv;
  }
  const double a1 = 1.0 - alpha0_hat + alpha0;
  const double a2 = 1.0 + q * a1;
  tq[2] = std::fabs(alpha0 * a2 / a1);
  tq[5] = std::fabs(a2 / (l[q] * xi_inv / xistar_inv));
  if (order_wait == 1) {
    const double c = xistar_inv / l[q];
    const double a3 = alpha0 + 1.0 / q;
    const double a4 = alpha0_hat + xi_inv;
    tq[1] = std::fabs(a3 / ((1.0 - a4 + a3) * c));
    hsum += past_steps[q];
    xi_inv = h / hsum;
    const double a5 = alpha0 - 1.0 / (q + 1);
    const double a6 = alpha0_hat - xi_inv;
    tq[3] = std::fabs((q + 2) * xi_inv * a5 * a2 / (1.0 - a6 + a5));
  }
  tq[4] = 0.1 * tq[2];
}

// Repeats attempts with a smaller step, and later a lower order, until one passes or a failure
// limit is reached. Each attempt predicts, corrects and tests; a rejected one is undone before
// anything is rescaled.
step_result take_step(solver_memory& mem) {
  if (mem.step_count > 0 && mem.next_step != mem.h) {
    if (mem.next_order != mem.order) {
      // The order change works with the old history_step and past steps, so it has to precede
      // rescale.
      adjust_order(mem, mem.next_order - mem.order);
      mem.order = mem.next_order;
      mem.order_wait = mem.order + 1;
    }
    rescale(mem);
  }
  const double saved_t = mem.tcur;
  int convergence_fails = 0;
  int error_fails = 0;
  attempt_kind attempt = attempt_kind::first;
  for (;;) {
    // The state the attempt starts from is recorded when its check holds
    // (the check of the state the last step converged to, or of the start,
    // is the evaluation made there a moment ago).
    const bool check_failed = check_evaluation(mem, mem.tcur, mem.y, mem.f_work);
    if (!check_failed) {
      mem.last_good_time = mem.tcur;
      vec_scale(1.0, mem.y, mem.last_good_y);
    }
    predict(mem);
    set_coefficients(mem);
    mem.rl1 = 1.0 / mem.corrector_coefficients[1];
    mem.gamma = mem.h * mem.rl1;
    if (mem.step_count == 0) mem.gamma_previous = mem.gamma;
    mem.gamma_ratio = mem.step_count > 0 ? mem.gamma / mem.gamma_previous : 1.0;

    const corrector_result corrected = mem.iter == iteration::newton
                                           ? corrector_newton(mem, attempt)
                                           : corrector_functional(mem);
    // A solved corrector is not enough: if the check before the attempt or the one at the
    // converged state fails, control falls through to the convergence failure handling.
    const bool solved = corrected == corrector_result::solved;
    if (solved && check_evaluation(mem, mem.tcur, mem.y, mem.work_vector)) {
      // the converged state fails its check: treated as no convergence
    } else if (solved && !check_failed) {
      const double dsm = mem.correction_norm / mem.test_constants[2];
      if (dsm <= 1.0) {
        complete_step(mem);
        prepare_next_step(mem, dsm);
        // Set only after prepare_next_step, which reads the old value to learn whether this step
        // had failures.
        mem.max_step_ratio = RATIO_MAX_AFTER_SUCCESS;
        // Turns the correction into the local error estimate; prepare_next_step needed it
        // unscaled.
        vec_scale(1.0 / mem.test_constants[2], mem.correction, mem.correction);
        return step_result::success;
      }
      mem.error_test_failures += 1;
      undo_prediction(mem, saved_t);
      ++error_fails;
      if (at_hmin(mem) || error_fails == MAX_ERROR_FAILS) return step_result::error_test_failed;
      mem.max_step_ratio = 1.0;
      attempt = attempt_kind::after_error_failure;
      const double floor_ratio = std::max(RATIO_MIN_ERROR_FAIL, mem.hmin / std::fabs(mem.h));
      if (error_fails <= ERROR_FAILS_BEFORE_ORDER_DROP) {
        double r = ratio_estimate(ERROR_BIAS_SAME, dsm, mem.order + 1);
        r = std::max(r, floor_ratio);
        // From the second failure on the error estimate is trusted less and the step shrinks at
        // least fivefold.
        if (error_fails >= 2) r = std::min(r, RATIO_MAX_ERROR_FAIL);
        mem.step_ratio = r;
        rescale(mem);
        continue;
      }
      // After more than three failures the estimate is ignored and the order is lowered as well.
      mem.step_ratio = floor_ratio;
      if (mem.order > 1) {
        adjust_order(mem, -1);
        mem.order -= 1;
        mem.order_wait = mem.order + 1;
        rescale(mem);
        continue;
      }
      // At order 1 the history restarts from f.
      mem.h *= mem.step_ratio;
      mem.history_step = mem.h;
      mem.order_wait = WAIT_AFTER_RESTART;
      mem.steps_at_order = 0;
      if (evaluate(mem, mem.tcur, mem.history[0], mem.work_vector, false)) {
        mem.user.warning("CVDoErrorTest");
        mem.user.error("CVDoErrorTest");
      }
      mem.f_evaluations += 1;
      vec_scale(mem.h, mem.work_vector, mem.history[1]);
      continue;
    }
    // Convergence failure, counted once per attempt.
    mem.convergence_failures += 1;
    undo_prediction(mem, saved_t);
    ++convergence_fails;
    mem.max_step_ratio = 1.0;
    if (at_hmin(mem) || convergence_fails == MAX_CONV_FAILS)
      return step_result::convergence_failed;
    // Nine cuts to a quarter can precede the tenth, final failure, which shrinks h by up to 4^9 =
    // 262144; the second bound stops the cut at hmin.
    mem.step_ratio = std::max(RATIO_CONV_FAIL, mem.hmin / std::fabs(mem.h));
    rescale(mem);
    attempt = attempt_kind::after_convergence_failure;
  }
}

}  // namespace kestrim::ode
