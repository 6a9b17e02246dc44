// Set-up, output control and interpolation of the implicit ODE solver. One
// step of the method is in ode_step.cpp, the dense linear solver in
// ode_dense_solver.cpp.

#include "engine/ode/ode_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/ode/solver_memory.h"
#include "engine/ode/vector_ops.h"

namespace kestrim::ode {

namespace {

constexpr const char* MSG_CREATE = "CVodeMalloc/CVReInit-- ";

// ewt[i] := 1 / (reltol |y[i]| + atol_i); false when some denominator is not
// positive.
bool set_error_weights(solver_memory& mem, const std::vector<double>& ycur,
                       std::vector<double>& weights) {
  // The absolute values and then the denominators are built in work_vector, so whatever a caller
  // kept there is lost.
  vec_abs(ycur, mem.work_vector);
  if (mem.abstols.empty()) {
    vec_scale(mem.reltol, mem.work_vector, mem.work_vector);
    vec_add_const(mem.work_vector, mem.abstol, mem.work_vector);
  } else {
    vec_linear_sum(mem.reltol, mem.work_vector, 1.0, mem.abstols, mem.work_vector);
  }
  // A zero tolerance is allowed as long as the other term keeps the denominator positive. With
  // atol_i = 0, a component that reaches 0 fails here, before the division in vec_inv.
  if (vec_min(mem.work_vector) <= 0.0) return false;
  vec_inv(mem.work_vector, weights);
  return true;
}

// Estimate of the first step towards tout; false when tout is too close.
bool initial_step(solver_memory& mem, double tout, double& h0) {
  // The estimate looks for a step h with h * h * |y''| / 2 near 1 in the weighted norm, where y''
  // comes from a difference of f over a trial Euler step. It reads history[1] as the plain
  // derivative, so it must run before first_call scales that column by h.
  const double tdist = std::fabs(tout - mem.tcur);
  const double tround = mem.roundoff * std::max(std::fabs(mem.tcur), std::fabs(tout));
  if (tdist == 0.0 || tdist < 2.0 * tround) return false;
  const double sign = tout - mem.tcur < 0.0 ? -1.0 : 1.0;

  // The lower bound keeps the step well above the rounding of the times themselves.
  const double hlb = 100.0 * tround;
  // |f0| / (0.1 |y0| + atol)
  vec_abs(mem.history[0], mem.work_vector);
  vec_scale(0.1, mem.work_vector, mem.work_vector);
  if (mem.abstols.empty())
    vec_add_const(mem.work_vector, mem.abstol, mem.work_vector);
  else
    vec_linear_sum(1.0, mem.work_vector, 1.0, mem.abstols, mem.work_vector);
  vec_div(mem.history[1], mem.work_vector, mem.work_vector);
  vec_abs(mem.work_vector, mem.work_vector);
  // The upper bound is a tenth of the distance, cut so that no component changes by more than 0.1
  // |y0| + atol at its starting rate. With a distance of 100 and a largest ratio of 0.5, hub
  // starts at 10 and is cut to 2.
  double hub = 0.1 * tdist;
  const double largest = vec_max_norm(mem.work_vector);
  if (hub * largest > 1.0) hub = 1.0 / largest;

  double hg = std::sqrt(hlb * hub);
  // The bounds have crossed, so there is no range to search: their geometric mean is taken without
  // evaluating f.
  if (hub < hlb) {
    h0 = sign * hg;
    return true;
  }
  double hnew = hg;
  double last_good = hg;
  bool stopped = false;
  for (int count = 1; count <= 39; ++count) {
    const double hgs = hg * sign;
    vec_linear_sum(hgs, mem.history[1], 1.0, mem.history[0], mem.y);
    const bool failed = evaluation_failed(mem, mem.tcur + hgs, mem.y, mem.work_vector);
    mem.f_evaluations += 1;
    if (failed) {
      // The ratio below is then exactly 0.5, which the strict test does not accept, so the loop
      // goes on with half the trial step.
      hnew = 0.5 * hg;
    } else {
      vec_linear_sum(1.0 / hgs, mem.work_vector, -1.0 / hgs, mem.history[1], mem.work_vector);
      const double yddnrm = vec_wrms_norm(mem.work_vector, mem.ewt);
      // When the curvature would matter even within hub, the step solves h * h * yddnrm / 2 = 1: a
      // norm of 200 gives 0.1. Otherwise the trial moves towards hub by the geometric mean.
      hnew = hub * hub * yddnrm > 2.0 ? std::sqrt(2.0 / yddnrm) : std::sqrt(hg * hub);
      last_good = hnew;
    }
    const double ratio = hnew / hg;
    if (ratio > 0.5 && ratio < 2.0) {
      stopped = true;
      break;
    }
    // A later pass that suddenly more than doubles the step is not followed. The trial step hg is
    // kept, at which f has just been evaluated successfully.
    if (count > 1 && ratio > 2.0) {
      hnew = hg;
      stopped = true;
      break;
    }
    hg = hnew;
  }
  // Without agreement after 39 tries, the estimate from the last successful evaluation counts, or
  // the starting mean when every evaluation failed.
  if (!stopped) hnew = last_good;
  // Half the estimate is used as a margin, then held between the bounds: 0.4 gives 0.2 when hub is
  // 2.
  h0 = sign * std::min(hub, std::max(hlb, 0.5 * hnew));
  return true;
}

// Checks and set-up of the first call; false after a message.
bool first_call(solver_memory& mem, double tout) {
  if (mem.iter == iteration::newton) {
    if (!mem.dense_attached) {
      ode_warning(mem, "CVode-- The linear solver's init routine is NULL.\n\n");
      return false;
    }
    dense_init(mem);
  }
  mem.user.reached(mem.tcur);
  if (!mem.initial_derivative.empty()) {
    // The caller evaluated f at the start: the first check is that evaluation.
    vec_scale(1.0, mem.initial_derivative, mem.history[1]);
    // Recording the given derivative as an evaluation lets evaluation_failed answer a check at the
    // same time and state without calling the user.
    mem.last_evaluation_ok = true;
    mem.last_evaluation_t = mem.tcur;
    mem.last_evaluation_y = mem.history[0];
  } else {
    // A failure of this first evaluation shows at the first check.
    evaluation_failed(mem, mem.tcur, mem.history[0], mem.history[1]);
    mem.f_evaluations = 1;
  }

  // A step of 0 asks for the estimate; a given step has to point from the current time towards
  // tout.
  double h = mem.initial_step;
  if (h != 0.0) {
    if ((tout - mem.tcur) * h < 0.0) {
      ode_warning(mem, "CVode-- h0=%g and tout-t0=%g inconsistent.\n\n", h, tout - mem.tcur);
      return false;
    }
  } else if (!initial_step(mem, tout, h)) {
    ode_warning(mem, "CVode-- tout=%g too close to t0=%g to start integration.\n\n", tout,
                mem.tcur);
    return false;
  }
  // Dividing by the ratio keeps the sign: h = -6 with a largest step of 2 gives a ratio of 3 and h
  // = -2.
  const double limit = std::fabs(h) * mem.inverse_hmax;
  if (limit > 1.0) h /= limit;
  if (std::fabs(h) < mem.hmin) h = h < 0.0 ? -mem.hmin : mem.hmin;
  mem.h = h;
  mem.history_step = h;
  mem.next_step = h;
  // From here on column j of the history holds h^j / j! times the j-th derivative, the scaling
  // that interpolate_history relies on.
  vec_scale(h, mem.history[1], mem.history[1]);
  return true;
}

// Evaluates the k-th derivative of the history's polynomial at t by Horner's rule, from the
// highest column down. Only times within the last step taken are accepted, since the polynomial
// describes that step.
interpolation interpolate_history(solver_memory& mem, double t, int k, std::span<double> dky) {
  if (k < 0 || k > mem.order) {
    ode_warning(mem, "CVodeDky-- k=%d illegal.\n\n", k);
    return interpolation::bad_k;
  }
  // The fuzz widens the interval by some rounding errors at both ends, so that a t computed to lie
  // on an end is not refused. It takes the sign of the step, which makes the product test below
  // work in both directions.
  double tfuzz = 100.0 * mem.roundoff * (std::fabs(mem.tcur) + std::fabs(mem.hu));
  if (mem.hu < 0.0) tfuzz = -tfuzz;
  const double tp = mem.tcur - mem.hu - tfuzz;
  const double tn1 = mem.tcur + tfuzz;
  if ((t - tp) * (t - tn1) > 0.0) {
    ode_warning(mem, "CVodeDky-- t=%g illegal.\nt not in interval tcur-hu=%g to tcur=%g.\n\n", t,
                mem.tcur - mem.hu, mem.tcur);
    return interpolation::bad_t;
  }
  // s is 0 at tcur and negative before it, in either direction of integration.
  const double s = (t - mem.tcur) / mem.h;
  for (int j = mem.order; j >= k; --j) {
    double c = 1.0;
    // The factor from differentiating s^j k times, j (j-1) ... (j-k+1): for j = 3 and k = 2 it is
    // 6, and for k = 0 it stays 1.
    for (int i = j; i >= j - k + 1; --i) c *= i;
    if (j == mem.order)
      vec_scale(c, mem.history[mem.order], dky);
    else
      vec_linear_sum(c, mem.history[j], s, dky, dky);
  }
  if (k == 0) return interpolation::okay;
  // The sum is a derivative with respect to s; dividing by h^k turns it into one with respect to
  // t.
  vec_scale(real_power_int(mem.h, -k), dky, dky);
  return interpolation::okay;
}

// The internal steps of one call of integrate, on the iterate mem.y.
result integrate_steps(solver_memory& mem, double tout, double& t, task itask) {
  t = mem.tcur;
  if (mem.step_count == 0 && !first_call(mem, tout)) return result::ill_input;

  // An earlier call already stepped to or past tout, so no step is needed. Multiplying by h makes
  // the test hold for backward integration too: tcur = 12, tout = 10 and h = 1 give 2.
  if (itask == task::normal && mem.step_count > 0 && (mem.tcur - tout) * mem.h >= 0.0) {
    t = tout;
    if (interpolate_history(mem, tout, 0, mem.y) != interpolation::okay) {
      ode_warning(mem, "CVode-- Trouble interpolating at tout = %g.\ntout too far back in direction of integration.\n\n",
                  tout);
      return result::ill_input;
    }
    return result::success;
  }

  result outcome = result::success;
  for (long i = 0;; ) {
    // The weights follow the current state and are renewed before every step; for the very first
    // one those set by solver::create still hold.
    if (mem.step_count > 0 && !set_error_weights(mem, mem.history[0], mem.ewt)) {
      ode_warning(mem, "CVode-- At t=%g, some ewt component has become <= 0.0.\n\n", mem.tcur);
      outcome = result::ill_input;
      break;
    }
    // The count starts at 0 in each call, so the limit is per call. A one_step call returns before
    // counting, which is why run_solver counts its steps itself.
    if (i >= mem.max_steps) {
      outcome = result::too_much_work;
      break;
    }
    // Above 1, the tolerances ask for less error than the rounding of y itself. One component y =
    // 1 with an absolute tolerance of 1e-17 and no relative one gives about 22.
    mem.tolerance_scale = mem.roundoff * vec_wrms_norm(mem.history[0], mem.ewt);
    if (mem.tolerance_scale > 1.0) {
      ode_warning(mem, "CVode-- At t=%g, too much accuracy requested.\n\n", mem.tcur);
      mem.tolerance_scale *= 2.0;
      outcome = result::too_much_accuracy;
      break;
    }
    if (mem.tcur + mem.h == mem.tcur) {
      mem.tiny_step_warnings += 1;
      if (mem.tiny_step_warnings <= mem.max_tiny_step_warnings)
        ode_warning(mem, "CVode-- Warning.. internal t=%g and step size h=%g\nare such that t + h == t on the next step.\nThe solver will continue anyway.\n\n",
                    mem.tcur, mem.h);
      if (mem.tiny_step_warnings == mem.max_tiny_step_warnings)
        ode_warning(mem, "CVode-- The above warning has been issued %d times and will not be\nissued again for this problem.\n\n",
                    mem.max_tiny_step_warnings);
    }
    const step_result stepped = take_step(mem);
    if (stepped != step_result::success) {
      // The weighted local error estimate, left for inspection.
      vec_prod(mem.correction, mem.ewt, mem.work_vector);
      vec_abs(mem.work_vector, mem.work_vector);
      if (stepped == step_result::error_test_failed) {
        ode_warning(mem, "CVode-- At t=%g and step size h=%g, the error test\nfailed repeatedly or with |h| = hmin.\n\n",
                    mem.tcur, mem.h);
        outcome = result::error_test_failure;
      } else {
        ode_warning(mem, "CVode-- At t=%g and step size h=%g, the corrector\nconvergence failed repeatedly or with |h| = hmin.\n\n",
                    mem.tcur, mem.h);
        outcome = result::convergence_failure;
      }
      break;
    }
    // The time returned is the solver's own and may lie beyond tout; the caller interpolates back,
    // as run_solver does. The coupling's reached is not called on this path.
    if (itask == task::one_step) {
      vec_scale(1.0, mem.history[0], mem.y);
      t = mem.tcur;
      return result::success;
    }
    mem.user.reached(mem.tcur);
    ++i;
    // The step may overshoot tout. Only the output is interpolated back; tcur and the history stay
    // ahead, and the next call goes on from there.
    if ((mem.tcur - tout) * mem.h >= 0.0) {
      mem.user.reached(tout);
      t = tout;
      interpolate_history(mem, tout, 0, mem.y);
      return result::success;
    }
  }
  // After a failure the caller gets the time and state held in the history, not an interpolated
  // value at tout.
  t = mem.tcur;
  vec_scale(1.0, mem.history[0], mem.y);
  return outcome;
}

}  // namespace

void ode_warning(solver_memory& mem, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  mem.user.warning(buffer);
}

// Remembers the last evaluation so that a check at exactly the same t and y costs nothing. A
// request for derivatives always calls the user, because out has to be filled, and a failed
// evaluation is never reused.
bool evaluation_failed(solver_memory& mem, double t, const std::vector<double>& y,
                       std::vector<double>& out, evaluation kind) {
  if (kind == evaluation::check && mem.last_evaluation_ok && t == mem.last_evaluation_t &&
      y == mem.last_evaluation_y)
    return false;
  const bool failed = !mem.user.evaluate(t, y, out, kind);
  mem.last_evaluation_ok = !failed;
  mem.last_evaluation_t = t;
  mem.last_evaluation_y = y;
  return failed;
}

std::unique_ptr<solver> solver::create(coupling& user, double t0, std::span<const double> y0,
                                       const settings& s) {
  const long n = static_cast<long>(y0.size());
  // Messages before the solver exists go to the coupling directly.
  auto refuse = [&user](const char* format, auto... args) -> std::unique_ptr<solver> {
    // MSG_CREATE is passed as the first argument, so every format given to refuse has to begin
    // with %s.
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, MSG_CREATE, args...);
    user.warning(buffer);
    return nullptr;
  };
  if (n < 1) return refuse("%sN=%ld < 1 illegal.\n\n", n);
  if (s.relative_tolerance < 0.0)
    return refuse("%s*reltol=%g < 0 illegal.\n\n", s.relative_tolerance);
  // A non-empty vector of tolerances takes precedence over the single one.
  const bool per_component = !s.absolute_tolerances.empty();
  if (per_component && static_cast<long>(s.absolute_tolerances.size()) != n)
    return refuse("%sabstol has %ld components, not N=%ld.\n\n",
                  static_cast<long>(s.absolute_tolerances.size()), n);
  const bool negative_abstol =
      per_component ? vec_min(s.absolute_tolerances) < 0.0 : s.absolute_tolerance < 0.0;
  if (negative_abstol) return refuse("%sSome abstol component < 0.0 illegal.\n\n");

  auto made = std::make_unique<solver>(token(), user, t0, y0, s);
  // Catches what the sign tests let through: a zero absolute tolerance where the relative term is
  // zero as well. The solver just made is destroyed on refusal.
  if (!set_error_weights(*made->memory_, made->memory_->history[0], made->memory_->ewt))
    return refuse("%sSome initial ewt component = 0.0 illegal.\n\n");
  return made;
}

solver::solver(token, coupling& user, double t0, std::span<const double> y0, const settings& s)
    : memory_(std::make_unique<solver_memory>(user, static_cast<long>(y0.size()))) {
  solver_memory& mem = *memory_;
  const auto n = y0.size();
  mem.lmm = s.lmm;
  mem.iter = s.iter;
  mem.reltol = s.relative_tolerance;
  mem.abstol = s.absolute_tolerance;
  mem.abstols = s.absolute_tolerances;
  mem.initial_step = s.initial_step;
  mem.max_step = s.max_step;
  // A derivative of another size, an empty one included, is dropped, and first_call then evaluates
  // f itself.
  if (s.initial_derivative.size() == n) mem.initial_derivative = s.initial_derivative;

  mem.max_order = s.lmm == method::adams ? adams_max_order : bdf_max_order;
  // The setting can lower the method's highest order but not raise it; 0 or less keeps the
  // method's own.
  if (s.max_order > 0) mem.max_order = std::min(mem.max_order, s.max_order);
  for (std::vector<double>* v : {&mem.ewt, &mem.y, &mem.correction, &mem.work_vector, &mem.f_work})
    v->assign(n, 0.0);
  // Only the columns up to max_order get their n entries; no higher one may be used.
  for (int j = 0; j <= mem.max_order; ++j) mem.history[j].assign(n, 0.0);

  mem.tcur = t0;
  vec_scale(1.0, y0, mem.history[0]);
  // The start counts as good, so a caller whose first step fails can still restart from y0.
  mem.last_good_time = t0;
  mem.last_good_y.assign(y0.begin(), y0.end());
  mem.roundoff = unit_roundoff();
  if (s.min_step > 0.0) mem.hmin = s.min_step;
  if (s.max_tiny_step_warnings != 0) mem.max_tiny_step_warnings = s.max_tiny_step_warnings;
  if (s.max_steps > 0) mem.max_steps = s.max_steps;
}

solver::~solver() = default;

result solver::integrate(double tout, std::span<double> yout, double& t, task itask) {
  solver_memory& mem = *memory_;
  if (static_cast<long>(yout.size()) != mem.n) {
    ode_warning(mem, "CVode-- yout has %ld components, not N=%ld.\n\n",
                static_cast<long>(yout.size()), mem.n);
    return result::ill_input;
  }
  // Set before integrate_steps, because first_call already bounds the first step with it.
  if (mem.max_step > 0.0) {
    mem.inverse_hmax = 1.0 / mem.max_step;
    if (mem.hmin * mem.inverse_hmax > 1.0) {
      ode_warning(mem, "CVode-- Inconsistent step size limits:\nmin_step=%g > max_step=%g.\n\n",
                  mem.hmin, mem.max_step);
      return result::ill_input;
    }
  }
  // The iterate is the caller's vector: what a call leaves in it is where
  // the next call's first step starts from.
  std::copy(yout.begin(), yout.end(), mem.y.begin());
  const result outcome = integrate_steps(mem, tout, t, itask);
  std::copy(mem.y.begin(), mem.y.end(), yout.begin());
  return outcome;
}

interpolation solver::interpolate(double t, int k, std::span<double> dky) {
  if (static_cast<long>(dky.size()) != memory_->n) {
    ode_warning(*memory_, "CVodeDky-- dky has %ld components, not N=%ld.\n\n",
                static_cast<long>(dky.size()), memory_->n);
    return interpolation::bad_dky;
  }
  return interpolate_history(*memory_, t, k, dky);
}

double solver::last_good_time() const { return memory_->last_good_time; }
// A view into the solver's memory: it has to be copied before the solver is replaced, as the
// restart in stiff_integrator::integrate does.
std::span<const double> solver::last_good_state() const { return memory_->last_good_y; }
int solver::order() const { return memory_->order; }
int solver::max_order() const { return memory_->max_order; }
long solver::steps() const { return memory_->step_count; }
long solver::convergence_failures() const { return memory_->convergence_failures; }
double solver::current_time() const { return memory_->tcur; }
double solver::last_step() const { return memory_->hu; }
long solver::step_limit() const { return memory_->max_steps; }
// The Jacobian as dense_setup saved it, before the scaling by -gamma, column by column. It is
// empty when the last attempt to form one failed, and the view ends with the solver.
std::span<const double> solver::jacobian() const {
  if (!memory_->jacobian_kept) return {};
  const auto n = static_cast<std::size_t>(memory_->n);
  return {memory_->saved_jacobian.column(0), n * n};
}
double solver::gamma() const { return memory_->gamma; }
std::span<const double> solver::history(int j) const { return memory_->history[j]; }
std::span<const double> solver::error_weights() const { return memory_->ewt; }

}  // namespace kestrim::ode
