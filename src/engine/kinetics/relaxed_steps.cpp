// Kinetic intervals over which the reactants relax, taken whole in a few
// implicit Euler steps of the moles reacted instead of integrated: with a
// Jacobian of the rates kept with the cell's kinetics, one step of the
// rates that follow it, checked at its end; otherwise the whole interval,
// its halves, quarters and eighths, each checked against the one before.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/kinetics/kinetic_cell.h"
#include "engine/kinetics/kinetic_steps.h"

namespace kestrim {

// One reactant: h f0 (e^(h J) - 1) / (h J). Several: the last column
// (above its corner) of the exponential of [[h J, h f0], [0, 0]], by
// scaling and squaring a Taylor sum.
std::vector<double> linear_rates_solution(const std::vector<double>& jacobian,
                                          const std::vector<double>& f0, double h) {
  const std::size_t n = f0.size(), m = n + 1;
  if (n == 1 && jacobian.size() == 1) {
    const double z = h * jacobian[0];
    if (!std::isfinite(z)) return {std::nan("")};
    return {z == 0.0 ? h * f0[0] : h * f0[0] * (std::expm1(z) / z)};
  }
  std::vector<double> a(m * m, 0.0);  // column-major
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) a[j * m + i] = h * jacobian[j * n + i];
  for (std::size_t i = 0; i < n; ++i) a[n * m + i] = h * f0[i];
  double norm = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    double column = 0.0;
    for (std::size_t i = 0; i < m; ++i) column += std::fabs(a[j * m + i]);
    norm = std::max(norm, column);
  }
  if (!std::isfinite(norm)) return std::vector<double>(n, std::nan(""));
  int squarings = 0;
  if (norm > 0.5) squarings = std::ilogb(norm / 0.5) + 1;
  const double scale = std::ldexp(1.0, -squarings);
  for (double& v : a) v *= scale;
  const auto product = [m](const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> z(m * m, 0.0);
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t k = 0; k < m; ++k)
        for (std::size_t i = 0; i < m; ++i) z[j * m + i] += x[k * m + i] * y[j * m + k];
    return z;
  };
  std::vector<double> sum(m * m, 0.0), term(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) sum[i * m + i] = term[i * m + i] = 1.0;
  for (int k = 1; k <= 18; ++k) {
    term = product(term, a);
    for (std::size_t i = 0; i < m * m; ++i) {
      term[i] /= k;
      sum[i] += term[i];
    }
  }
  for (int k = 0; k < squarings; ++k) sum = product(sum, sum);
  return std::vector<double>(sum.begin() + static_cast<std::ptrdiff_t>(n * m),
                             sum.begin() + static_cast<std::ptrdiff_t>(n * m + n));
}

namespace {

// Implicit Euler steps of the moles reacted, y = y0 + h f(y), for rates f
// that depend on the cell's state alone. J (column-major) is a Jacobian of
// the rates: it starts as the one given and takes up the secant condition
// J (y - y') = f(y) - f(y') of every two successive evaluations (Broyden's
// update, with the reactants weighted by their tolerances), so that it
// follows the rates where the steps go. A step is linearly implicit,
// y0 + h (I - h J)^-1 f0 from the rates f0 at y0, or solved by Newton
// iterations, one evaluation (one equilibrium) each.
class implicit_euler {
 public:
  implicit_euler(reacted_rates& rates, std::vector<double> jacobian,
                 const std::vector<double>& start_rates)
      : cell_(rates.cell()),
        st_(rates.state()),
        rates_(rates),
        n_(static_cast<long>(start_rates.size())),
        jacobian_(std::move(jacobian)),
        last_y_(start_rates.size(), 0.0),
        last_f_(start_rates) {}

  // y := y0 + h (I - h J)^-1 f0; false when I - h J is singular or a
  // reactant would run out.
  bool linear(double h, const std::vector<double>& y0, const std::vector<double>& f0,
              std::vector<double>& y) {
    if (!factor(h) || !solve(f0, h, y)) return false;
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += y0[i];
    return within_start_amounts(st_, y);
  }

  // The rates at y, as last_rates, and J updated from them unless
  // keep_jacobian; false when they cannot be evaluated.
  bool evaluate(double t, const std::vector<double>& y, bool keep_jacobian = false) {
    std::vector<double> f(y.size());
    if (!rates_.evaluate(t, y, f)) return false;
    ++evaluations_;
    if (!keep_jacobian) secant_update(y, f);
    last_y_ = y;
    last_f_ = std::move(f);
    return true;
  }

  // The step of h seconds from y0 that the rates linearised at the last
  // evaluation predict: y := y' + (I - h J)^-1 (y0 + h f(y') - y'), with y'
  // the moles of that evaluation (y0 itself at the start of the interval).
  // Where the rates relax in the step, y' lies near where they come to
  // rest, and so does the prediction; where they change little, it is the
  // linearly implicit step from y0.
  bool predict(double h, const std::vector<double>& y0, std::vector<double>& y) {
    std::vector<double> b(y0.size());
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = y0[i] + h * last_f_[i] - last_y_[i];
    if (!factor(h) || !solve(b, 1.0, y)) return false;
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = bounded(y0[i], last_y_[i] + y[i], i);
    return true;
  }

  // Newton iterations on y = y0 + h f(y) from the iterate y, each from the
  // rates at the iterate, at most `iterations`: true once a correction moved
  // every reactant by at most a tenth of its tolerance (y then holds the
  // corrected iterate). Each reactant keeps the largest iterate below which
  // and the smallest above which its step's equation was found to lie;
  // where a correction that is not yet within a tenth of the tolerance
  // would leave that bracket, or would move the iterate more than half as
  // far as the last move did, the iterate goes to its middle (rates that
  // change steeply near where they come to rest, and little before, would
  // otherwise take the iterations back and forth). An iterate beyond a
  // reactant's starting amount goes half way there instead, and on the next
  // such iterate to a tenth of a tolerance short of it; when the iteration
  // from there still goes beyond, the reactant is used up within the step
  // (its rate, while any is left, would take more than it has): its moles
  // stay at the whole amount, and the iterations go on for the others.
  // False when the rates cannot be evaluated or the iterations do not
  // settle.
  bool solve_step(double t_end, double h, const std::vector<double>& y0, int iterations,
                  std::vector<double>& y) {
    const std::size_t count = y.size();
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    std::vector<double> correction(count), below(count, -unbounded), above(count, unbounded);
    std::vector<double> last_move(count, unbounded);
    std::vector<char> used_up(count, 0), held(count, 0);
    for (int k = 0; k < iterations; ++k) {
      if (!evaluate(t_end, y)) return false;
      for (std::size_t i = 0; i < count; ++i) {
        correction[i] = used_up[i] ? 0.0 : y0[i] + h * last_f_[i] - y[i];
        if (correction[i] > 0.0) below[i] = std::max(below[i], y[i]);
        if (correction[i] < 0.0) above[i] = std::min(above[i], y[i]);
      }
      if (!factor(h, used_up) || !solve(correction, 1.0, correction)) return false;
      bool settled = true;
      for (std::size_t i = 0; i < count; ++i) {
        if (used_up[i]) continue;
        const double initial = st_.kinetics_m_initial[i];
        const double edge = initial - 0.1 * tolerance(i);
        double next = y[i] + correction[i];
        bool newton = std::fabs(correction[i]) <= 0.1 * tolerance(i);
        if (!newton && below[i] > -unbounded && above[i] < unbounded &&
            (!(next > below[i] && next < above[i]) ||
             std::fabs(correction[i]) > 0.5 * last_move[i]))
          next = 0.5 * (below[i] + above[i]);
        if (initial - next < 0.0) {
          newton = false;
          if (y[i] >= edge) {
            next = initial;
            used_up[i] = 1;
          } else {
            next = held[i] != 0 ? edge : y[i] + 0.5 * (initial - y[i]);
            held[i] = 1;
          }
        } else {
          held[i] = 0;
        }
        if (!newton) settled = false;
        last_move[i] = std::fabs(next - y[i]);
        y[i] = next;
      }
      if (settled) return true;
      if (std::all_of(used_up.begin(), used_up.end(), [](char u) { return u != 0; })) return true;
    }
    return false;
  }

  // The steps start again from the moles of none reacted, with the rates
  // f0 there and the Jacobian given.
  void restart(std::vector<double> jacobian, const std::vector<double>& f0) {
    jacobian_ = std::move(jacobian);
    std::fill(last_y_.begin(), last_y_.end(), 0.0);
    last_f_ = f0;
    factored_h_ = std::numeric_limits<double>::quiet_NaN();
  }

  const std::vector<double>& jacobian() const { return jacobian_; }
  const std::vector<double>& last_rates() const { return last_f_; }
  int evaluations() const { return evaluations_; }

 private:
  double tolerance(std::size_t i) { return cell_.kinetics().kinetics_comps[i].tol; }

  // y, or half way from `from` to the reactant's starting amount when y
  // would use more than that.
  double bounded(double from, double y, std::size_t i) const {
    const double initial = st_.kinetics_m_initial[i];
    if (initial - y >= 0.0) return y;
    return from < initial ? from + 0.5 * (initial - from) : initial;
  }

  // J += (df - J s) (W s)^T / (s^T W s), s = y - y', df = f - f', W the
  // inverse squared tolerances: the least change of J (in the weighted
  // norm) that meets the secant condition.
  void secant_update(const std::vector<double>& y, const std::vector<double>& f) {
    std::vector<double> s(y.size()), w(y.size());
    double sws = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      s[i] = y[i] - last_y_[i];
      const double tol = tolerance(i);
      w[i] = tol > 0.0 ? s[i] / (tol * tol) : 0.0;
      sws += s[i] * w[i];
    }
    if (!(sws > 0.0) || !std::isfinite(sws)) return;
    for (long i = 0; i < n_; ++i) {
      double miss = f[i] - last_f_[i];
      for (long j = 0; j < n_; ++j) miss -= jacobian_[index(i, j)] * s[j];
      for (long j = 0; j < n_; ++j) jacobian_[index(i, j)] += miss * w[j] / sws;
    }
    factored_h_ = std::numeric_limits<double>::quiet_NaN();
  }

  std::size_t index(long i, long j) const { return static_cast<std::size_t>(j * n_ + i); }

  // The factors of I - h J; with `fixed`, its rows and columns of the
  // reactants marked are those of the identity.
  bool factor(double h, const std::vector<char>& fixed = {}) {
    const bool any_fixed = std::any_of(fixed.begin(), fixed.end(), [](char f) { return f != 0; });
    if (h == factored_h_ && !any_fixed && !factored_fixed_) return factored_;
    matrix_ = ode::dense_matrix(n_);
    pivots_.assign(static_cast<std::size_t>(n_), 0);
    for (long j = 0; j < n_; ++j)
      for (long i = 0; i < n_; ++i) {
        const bool identity = any_fixed && (fixed[static_cast<std::size_t>(i)] != 0 ||
                                            fixed[static_cast<std::size_t>(j)] != 0);
        matrix_.at(i, j) = (i == j ? 1.0 : 0.0) - (identity ? 0.0 : h * jacobian_[index(i, j)]);
      }
    factored_h_ = h;
    factored_fixed_ = any_fixed;
    factored_ = ode::dense_factor(matrix_, pivots_) == 0;
    return factored_;
  }
  // x := scale (I - h J)^-1 b, with the factors of the last h.
  bool solve(const std::vector<double>& b, double scale, std::vector<double>& x) {
    x.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) x[i] = scale * b[i];
    ode::dense_backsolve(matrix_, pivots_, x);
    for (const double v : x)
      if (!std::isfinite(v)) return false;
    return true;
  }

  kinetic_cell& cell_;
  kinetic_integration_state& st_;
  reacted_rates& rates_;
  long n_;
  std::vector<double> jacobian_;
  std::vector<double> last_y_;  // the moles of the last evaluation
  std::vector<double> last_f_;  // its rates
  int evaluations_ = 0;
  ode::dense_matrix matrix_;
  std::vector<long> pivots_;
  double factored_h_ = std::numeric_limits<double>::quiet_NaN();
  bool factored_fixed_ = false;
  bool factored_ = false;
};

// The Jacobian (column-major) of the rates f0 at the start of the interval
// by differences, one equilibrium per reactant: each reactant reacts its
// tolerance (or, with less than twice that left, gains it), an amount the
// equilibrium resolves well (the solver's far smaller perturbations serve
// its own difference quotients, taken from the rates just evaluated).
bool difference_jacobian(reacted_rates& rates, const std::vector<double>& f0,
                         std::vector<double>& jacobian) {
  kinetic_cell& cell = rates.cell();
  const kinetic_integration_state& st = rates.state();
  const std::size_t count = f0.size();
  jacobian.assign(count * count, 0.0);
  std::vector<double> y(count, 0.0), f(count);
  for (std::size_t j = 0; j < count; ++j) {
    const double tol = cell.kinetics().kinetics_comps[j].tol;
    const double delta = st.kinetics_m_initial[j] >= 2.0 * tol ? tol : -tol;
    std::fill(y.begin(), y.end(), 0.0);
    y[j] = delta;
    if (!rates.evaluate(0.0, y, f)) return false;
    for (std::size_t i = 0; i < count; ++i) jacobian[j * count + i] = (f[i] - f0[i]) / delta;
  }
  return true;
}

// The interval in one step, where the reactants relax within it, by
// implicit Euler steps: the whole interval in one step, in two, in four
// and in eight, each result checked against the one before. The method is
// L-stable, so a reactant that relaxes far faster than the interval comes
// to rest in it, and the difference of two results bounds the error of
// the finer: while a step is short against the relaxation time the error
// is of first order in the step, and the difference of steps of h and h/2
// is the error of the second, as for any method of first order; in steps
// longer than a relaxation time the error of m steps falls as (relaxation
// time / step)^m, and the difference is nearly the whole error of the
// coarser. First the one step and the two are linearly implicit (one
// equilibrium, for the rates in the middle); where the rates are too far
// from linear for those to agree, or the rates in the middle do not follow
// the J of the steps, the implicit equations are solved by Newton
// iterations (from a J by differences where the one that failed was
// kept). When every reactant's difference is within half its tolerance,
// y holds the moles of the finer steps and jacobian the
// Jacobian of the rates that the steps leave: the interval is taken
// whole. Otherwise (or when the rates cannot be evaluated, the iterations
// do not settle, the differences fall too slowly to agree at the next
// level, or the steps use more equilibria than a short integration would)
// nothing is taken and the solver integrates. Only for rates that
// depend on the cell's state alone (none reads the time within the
// interval): a rate that changes in time between the points evaluated
// would go unseen. Without a Jacobian kept from the cell's last interval,
// the steps start from one by differences at the start.
bool relaxed_levels(reacted_rates& rates, double interval, const std::vector<double>& start_rates,
                    std::vector<double>& y, std::vector<double>& jacobian) {
  const cxxKinetics& kin = rates.cell().kinetics();
  const std::size_t count = start_rates.size();
  if (count == 0) return false;
  // A tolerance of 0 asks for what no comparison of results can show.
  for (const cxxKineticsComp& comp : kin.kinetics_comps)
    if (!(comp.tol > 0.0)) return false;
  const std::vector<double> none(count, 0.0);
  std::vector<double> start_jacobian = kin.jacobian;
  if (start_jacobian.size() != count * count &&
      !difference_jacobian(rates, start_rates, start_jacobian))
    return false;
  // Rates that change no faster than the interval (|T J| at most 1 by
  // columns) take the implicit Euler steps' error of first order, in steps
  // of h about h |J y| / 2 with y about T f0: the difference of eight steps
  // and four, T^2 |J f0| / 16, is beyond half a tolerance where it is, and
  // no level would agree; they are not tried.
  {
    double steepest = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
      double column = 0.0;
      for (std::size_t i = 0; i < count; ++i) column += std::fabs(start_jacobian[j * count + i]);
      steepest = std::max(steepest, interval * column);
    }
    if (steepest <= 1.0) {
      for (std::size_t i = 0; i < count; ++i) {
        double change = 0.0;
        for (std::size_t j = 0; j < count; ++j) change += start_jacobian[j * count + i] * start_rates[j];
        if (interval * interval * std::fabs(change) / 16.0 > 0.5 * kin.kinetics_comps[i].tol)
          return false;
      }
    }
  }
  // The largest difference of two results in tolerances of the reactants;
  // they agree within half of one (the error left in the finer result is
  // about the difference, or far less).
  auto difference = [&kin](const std::vector<double>& a, const std::vector<double>& b) {
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double d = std::fabs(a[i] - b[i]) / kin.kinetics_comps[i].tol;
      if (!(d <= largest)) largest = d;  // not a number stays so: no agreement
    }
    return largest;
  };
  constexpr double agreement = 0.5;
  auto agree = [&](const std::vector<double>& a, const std::vector<double>& b) {
    return difference(a, b) <= agreement;
  };
  const bool kept_jacobian = kin.jacobian.size() == count * count;
  implicit_euler euler(rates, std::move(start_jacobian), start_rates);
  const double half = 0.5 * interval;
  std::vector<double> whole, first, second;
  // The rates in the middle against those J predicts from the start,
  // f0 + J (y' - 0) at the first half step's end y': each reactant's miss
  // within half the change predicted and half a tolerance over the
  // interval. Steps of a J steeper than the rates are short, and those of
  // the whole interval and of its halves agree while both are wrong: the
  // rates at the end of the short step, nearly those at the start, show it.
  auto rates_follow_jacobian = [&]() {
    const std::vector<double>& J = euler.jacobian();
    const std::vector<double>& middle = euler.last_rates();
    for (std::size_t i = 0; i < count; ++i) {
      double predicted = 0.0;
      for (std::size_t j = 0; j < count; ++j) predicted += J[j * count + i] * first[j];
      const double miss = std::fabs(middle[i] - start_rates[i] - predicted);
      if (!(miss <= 0.5 * std::fabs(predicted) + 0.5 * kin.kinetics_comps[i].tol / interval))
        return false;
    }
    return true;
  };
  // Linearly implicit, with the rates in the middle at the first half
  // step's end, all with one J: the difference of the one step and the two
  // is the error of the two only for one linearisation, and only where the
  // rates follow it.
  if (euler.linear(interval, none, start_rates, whole) &&
      euler.linear(half, none, start_rates, first) && euler.evaluate(half, first, true)) {
    if (!rates_follow_jacobian()) {
      // A J kept from the last interval that does not describe the rates
      // now (the Newton iterations below, scaled by it, would settle on the
      // same short steps) gives way to one by differences at the start.
      if (kept_jacobian) {
        std::vector<double> fresh;
        if (!difference_jacobian(rates, start_rates, fresh)) return false;
        euler.restart(std::move(fresh), start_rates);
      }
    } else if (euler.linear(half, first, euler.last_rates(), second) && agree(second, whole)) {
      y = second;
      jacobian = euler.jacobian();
      return true;
    }
  }
  // The implicit equations solved: one step, then two, four and eight,
  // while the equilibria stay well below what the solver takes over a
  // relaxing interval (the levels expected to take about two iterations a
  // step).
  constexpr int first_iterations = 12, iterations = 6, most_steps = 8, budget = 40;
  if (!euler.predict(interval, none, whole) ||
      !euler.solve_step(interval, interval, none, first_iterations, whole))
    return false;
  std::vector<double> coarse = std::move(whole), from, to;
  double last_difference = -1.0;
  for (int steps = 2; steps <= most_steps; steps *= 2) {
    if (euler.evaluations() + 2 * steps > budget) return false;
    const double h = interval / steps;
    from = none;
    for (int k = 1; k <= steps; ++k) {
      if (!euler.predict(h, from, to) || !euler.solve_step(k * h, h, from, iterations, to))
        return false;
      from = to;
    }
    const double d = difference(from, coarse);
    if (d <= agreement) {
      y = from;
      jacobian = euler.jacobian();
      return true;
    }
    // Where the differences fall no faster than those of a method of first
    // order (by half a level), the next level would not agree either.
    if (last_difference > 0.0 && d * (d / last_difference) > agreement) return false;
    last_difference = d;
    coarse = from;
  }
  return false;
}

}  // namespace

bool relaxed_interval(reacted_rates& rates, double interval, const std::vector<double>& start_rates,
                      int save_number, bool one_step, std::vector<double>& y,
                      std::vector<double>& end_rates) {
  kinetic_cell& cell = rates.cell();
  kinetic_integration_state& st = rates.state();
  cxxKinetics& kin = cell.kinetics();
  const std::size_t count = start_rates.size();
  // A tolerance of 0 asks for what no comparison of results can show.
  if (count == 0 || !std::all_of(kin.kinetics_comps.begin(), kin.kinetics_comps.end(),
                                 [](const cxxKineticsComp& comp) { return comp.tol > 0.0; }))
    return false;
  // With a Jacobian J the cell kept, the interval first in one step, the
  // change of the rates that follow J, y = T phi1(T J) f0, checked at its
  // end: the equilibrium there (the interval's end where the step holds)
  // gives the rates f(y), against which the change stands or not
  // (linear_change_stands). J takes up the rates found (a secant) for the
  // next interval, or for the implicit steps that follow where the step
  // does not hold.
  if (one_step && kin.jacobian.size() == count * count) {
    const std::vector<double> whole = linear_rates_solution(kin.jacobian, start_rates, interval);
    if (within_start_amounts(st, whole)) {
      y = whole;
      if (end_state_holds(rates, y, save_number)) {
        std::vector<double> expected(start_rates), after;
        for (std::size_t i = 0; i < count; ++i)
          for (std::size_t j = 0; j < count; ++j)
            expected[i] += kin.jacobian[j * count + i] * y[j];
        rates_follow(cell, st, interval, 1.0, expected, interval, &after);
        const bool holds =
            linear_change_stands(kin, kin.jacobian, interval, start_rates, y, after, {});
        // kin.jacobian has count x count entries here: a secant that fails
        // leaves it as it was.
        secant_jacobian(kin, y, after, expected, kin.jacobian);
        if (holds) {
          end_rates = std::move(after);
          return true;
        }
      }
    }
  }
  // The end of the interval, as after an integration.
  std::vector<double> jacobian;
  if (relaxed_levels(rates, interval, start_rates, y, jacobian) &&
      end_state_holds(rates, y, save_number)) {
    kin.jacobian = std::move(jacobian);
    end_rates = rates_now(cell, st, interval);
    return true;
  }
  return false;
}

}  // namespace kestrim
