// Stiff integration of the kinetic reactions of one cell with the implicit
// ODE solver. The unknowns are the moles every reactant has reacted since
// the start of the interval; their derivatives are the rates over one
// second, each evaluated after an equilibrium of the cell with those moles
// added. An equilibrium that fails inside an evaluation fails the
// evaluation, which the solver answers with a smaller step; when the solver
// gives up, a fresh solver restarts from the last state whose equilibrium
// held, at most -bad_step_max times per interval. Rates that react nothing
// beyond the tolerances at the start and the end of the interval are not
// integrated. An interval starts with the step the cell's last integration
// took last, when there was one, instead of the solver's estimate.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/kinetics/kinetic_cell.h"
#include "engine/kinetics/kinetic_steps.h"
#include "engine/ode/ode_solver.h"

namespace kestrim {

namespace {

// The solver's side of the cell: the right-hand side and Jacobian from the
// cell's equilibria and rates, the evaluation time of the rates, and the
// solver's messages as the cell's warnings.
class kinetics_ode_coupling final : public ode::coupling {
 public:
  kinetics_ode_coupling(kinetic_cell& cell, kinetic_integration_state& state)
      : cell_(cell), state_(state), start_time_(state.interval_start_time) {}

  // The rates are evaluated at the solver's time of the evaluation, which
  // counts from the start of the interval, or from the time a restarted
  // solver took over.
  bool evaluate(double t, std::span<const double> y, std::span<double> ydot,
                ode::evaluation kind) override;
  bool jacobian(double t, std::span<const double> y, std::span<const double>,
                ode::dense_matrix& J) override;
  void restart_after(double elapsed) { start_time_ = state_.interval_start_time + elapsed; }
  void warning(const std::string& text) override { cell_.warning(text); }
  void error(const std::string& text) override { cell_.stop(text); }

  // The reactants from the solver's unknowns: moles reacted and moles left,
  // never more reacted than the reactant had at the start of the interval.
  void reactants_from(std::span<const double> moles);

 private:
  // 1 or 3 from an equilibrium of the cell with the kinetic reaction of the
  // reactants as they stand.
  int equilibrate_kinetic_state(bool solid_solutions) {
    cell_.build_reaction();
    cell_.restore_phase_copies(solid_solutions);
    return cell_.equilibrate(0, 1, cell_.cell_number(), 0.0);
  }

  kinetic_cell& cell_;
  kinetic_integration_state& state_;
  double start_time_;
};

void zero_moles(cxxKinetics& kin) {
  for (cxxKineticsComp& comp : kin.kinetics_comps) comp.moles = 0.0;
}

void kinetics_ode_coupling::reactants_from(std::span<const double> moles) {
  cxxKinetics& kin = cell_.kinetics();
  for (std::size_t i = 0; i < kin.kinetics_comps.size(); ++i) {
    cxxKineticsComp& comp = kin.kinetics_comps[i];
    const double initial = state_.kinetics_m_initial[i];
    comp.moles = moles[i];
    comp.m = initial - moles[i];
    if (comp.m < 0.0) {
      comp.moles = initial;
      comp.m = 0.0;
    }
  }
}

bool kinetics_ode_coupling::evaluate(double t, std::span<const double> y, std::span<double> ydot,
                                     ode::evaluation kind) {
  state_.interval_end_time = start_time_ + t;
  reactants_from(y);
  const int result = equilibrate_kinetic_state(true);
  if (result == 3) {
    cell_.count_iterations();
    return false;
  }
  if (kind == ode::evaluation::check) return true;  // the iterations of a check are not counted
  cell_.count_iterations();
  cxxKinetics& kin = cell_.kinetics();
  zero_moles(kin);
  cell_.evaluate_rates(1.0);
  for (std::size_t i = 0; i < kin.kinetics_comps.size(); ++i)
    ydot[i] = kin.kinetics_comps[i].moles;
  return true;
}

// Finite-difference Jacobian: one equilibrium per reactant, the perturbation
// divided by ten after every failed equilibrium, 31 tries per column. The
// solver asks for it right after it evaluated the rates fy at (t, y), the
// last equilibrium of the cell: the differences are taken from those rates,
// without an equilibrium at (t, y) again.
bool kinetics_ode_coupling::jacobian(double t, std::span<const double> y,
                                     std::span<const double> f0, ode::dense_matrix& J) {
  cxxKinetics& kin = cell_.kinetics();
  const long n = static_cast<long>(y.size());
  state_.interval_end_time = start_time_ + t;
  for (long j = 0; j < n; ++j) {
    double delta = 1e-12;
    for (int failures = 0;;) {
      reactants_from(y);
      delta /= 10.0;
      cxxKineticsComp& comp = kin.kinetics_comps[j];
      comp.m = std::max(0.0, comp.m - delta);
      comp.moles += delta;
      const int result = equilibrate_kinetic_state(false);
      if (result == 3) {
        if (++failures > 30) return false;
        cell_.count_iterations();
        continue;
      }
      cell_.count_iterations();
      zero_moles(kin);
      cell_.evaluate_rates(1.0);
      for (long k = 0; k < n; ++k) J.at(k, j) = (kin.kinetics_comps[k].moles - f0[k]) / delta;
      break;
    }
  }
  zero_moles(kin);
  return true;
}

// A fresh solver from the unknowns y, whose first step is first_step
// (0: the solver's estimate) and whose steps are at most max_step (0: no
// bound); start_rates, when not empty, are the rates at y.
void make_solver(kinetic_cell& cell, kinetic_integration_state& st, ode::coupling& coupling,
                 const std::vector<double>& y, double first_step, double max_step,
                 const std::vector<double>& start_rates = {}) {
  const cxxKinetics& kin = cell.kinetics();
  st.cvode_solver.reset();
  ode::settings s;
  s.lmm = ode::method::bdf;
  s.iter = ode::iteration::newton;
  s.relative_tolerance = 0.0;
  for (const cxxKineticsComp& comp : kin.kinetics_comps) s.absolute_tolerances.push_back(comp.tol);
  s.max_order = kin.cvode_order;
  s.max_steps = kin.cvode_steps;
  s.initial_step = first_step;
  s.max_step = max_step;
  s.initial_derivative = start_rates;
  st.cvode_solver = ode::solver::create(coupling, 0.0, y, s);
  if (!st.cvode_solver) cell.stop("NULL pointer returned from malloc or realloc.");
  st.cvode_solver->use_dense_linear_solver(ode::jacobian_source::from_coupling);
}

// The moles reacted y, no reactant beyond what it had at the start.
bool within_start_amounts(const kinetic_integration_state& st, const std::vector<double>& y) {
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!(st.kinetics_m_initial[i] - y[i] >= 0.0)) return false;
  return true;
}

// Implicit Euler steps of the moles reacted, y = y0 + h f(t_end, y), with
// the Jacobian J (column-major) of the rates: the linearly implicit step
// y0 + h (I - h J)^-1 f0 from the rates f0 at y0, and Newton corrections of
// an iterate, each from the rates at the iterate (one equilibrium). rates
// and rates_at keep the rates of the last evaluation and where they were
// taken.
class implicit_euler {
 public:
  implicit_euler(kinetic_cell& cell, kinetic_integration_state& st,
                 kinetics_ode_coupling& coupling, const std::vector<double>& jacobian)
      : cell_(cell), st_(st), coupling_(coupling), jacobian_(jacobian) {}

  // y := y0 + h (I - h J)^-1 f0; false when I - h J is singular or a
  // reactant would run out.
  bool linear(double h, const std::vector<double>& y0, const std::vector<double>& f0,
              std::vector<double>& y) {
    if (!factor(h) || !solve(f0, h, y)) return false;
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += y0[i];
    return within_start_amounts(st_, y);
  }

  // Up to `corrections` Newton corrections of y for the step of h seconds
  // from y0 to t_end; settled when the last moved every reactant by less
  // than a tenth of its tolerance. False when the rates cannot be evaluated
  // or a reactant would run out.
  bool correct(double t_end, double h, const std::vector<double>& y0, int corrections,
               std::vector<double>& y, bool& settled) {
    settled = false;
    if (!factor(h)) return false;
    std::vector<double> residual(y.size());
    for (int k = 0; k < corrections && !settled; ++k) {
      rates.resize(y.size());
      if (!coupling_.evaluate(t_end, y, rates, ode::evaluation::derivatives)) return false;
      rates_at = y;
      for (std::size_t i = 0; i < y.size(); ++i) residual[i] = y0[i] + h * rates[i] - y[i];
      if (!solve(residual, 1.0, residual)) return false;
      settled = true;
      for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] += residual[i];
        if (!(std::fabs(residual[i]) <= 0.1 * cell_.kinetics().kinetics_comps[i].tol))
          settled = false;
      }
      if (!within_start_amounts(st_, y)) return false;
    }
    return true;
  }

  std::vector<double> rates;     // of the last evaluation
  std::vector<double> rates_at;  // its moles

 private:
  bool factor(double h) {
    if (h == factored_h_) return factored_;
    const long n = static_cast<long>(std::lround(std::sqrt(static_cast<double>(jacobian_.size()))));
    matrix_ = ode::dense_matrix(n);
    pivots_.assign(static_cast<std::size_t>(n), 0);
    for (long j = 0; j < n; ++j)
      for (long i = 0; i < n; ++i)
        matrix_.at(i, j) = (i == j ? 1.0 : 0.0) - h * jacobian_[static_cast<std::size_t>(j * n + i)];
    factored_h_ = h;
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
  kinetics_ode_coupling& coupling_;
  const std::vector<double>& jacobian_;
  ode::dense_matrix matrix_;
  std::vector<long> pivots_;
  double factored_h_ = 0.0;
  bool factored_ = false;
};

// The interval in one step, where the reactants relax within it: an
// implicit Euler step over the whole interval from the rates at its start,
// and two steps of half the interval, all with the Jacobian the cell's last
// integration evaluated. The method is L-stable, so a reactant that relaxes
// far faster than the interval comes to rest in it, and the difference of
// the two results bounds the error of the second: in a step much longer
// than a relaxation time the one step errs by about the relaxation time
// over the step times the amount, the two by the square of that; in a
// short step the difference is the error of the two steps, as for any
// method of first order. First the steps are linearly implicit (one
// equilibrium, for the rates in the middle); where the rates are too far
// from linear for those to agree, the implicit equations are solved by
// Newton corrections (an equilibrium each, at most four a step). When every
// reactant's difference is within its tolerance, y holds the moles of the
// two steps: the interval is taken whole. Otherwise (or when a reactant
// would run out, the rates cannot be evaluated or the corrections do not
// settle) nothing is taken and the solver integrates. Only for rates that
// depend on the cell's state alone (none reads the time within the
// interval): a rate that changes in time between the points evaluated would
// go unseen.
bool relaxed_interval(kinetic_cell& cell, kinetic_integration_state& st,
                      kinetics_ode_coupling& coupling, double interval,
                      const std::vector<double>& start_rates, std::vector<double>& y) {
  const cxxKinetics& kin = cell.kinetics();
  const std::size_t count = start_rates.size();
  if (count == 0 || kin.jacobian.size() != count * count || !cell.rates_read_no_time())
    return false;
  const double half = 0.5 * interval;
  const std::vector<double> none(count, 0.0);
  auto agree = [&kin](const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!(std::fabs(a[i] - b[i]) <= kin.kinetics_comps[i].tol)) return false;
    return true;
  };
  implicit_euler euler(cell, st, coupling, kin.jacobian);
  std::vector<double> whole, first, second;
  bool first_settled = false;
  // Linearly implicit, with the rates in the middle at the first half
  // step's end (that evaluation also corrects the first half step once).
  if (!euler.linear(interval, none, start_rates, whole) ||
      !euler.linear(half, none, start_rates, first) ||
      !euler.correct(half, half, none, 1, first, first_settled))
    return false;
  if (euler.linear(half, euler.rates_at, euler.rates, second) && agree(second, whole)) {
    y = second;
    return true;
  }
  // The implicit equations solved.
  constexpr int corrections = 4;
  bool settled = false;
  if (!euler.correct(interval, interval, none, corrections, whole, settled) || !settled)
    return false;
  if (!first_settled &&
      (!euler.correct(half, half, none, corrections - 1, first, settled) || !settled))
    return false;
  if (!euler.linear(half, first, euler.rates, second) ||
      !euler.correct(interval, half, first, corrections, second, settled) || !settled ||
      !agree(second, whole))
    return false;
  y = second;
  return true;
}

}  // namespace

void release_stiff_solver(kinetic_integration_state& state) { state.cvode_solver.reset(); }

void integrate_kinetics_stiff(kinetic_cell& cell, kinetic_integration_state& st,
                              double interval, int reaction_mode, int save_number,
                              double step_fraction) {
  cxxKinetics& kin = cell.kinetics();
  const int n = cell.cell_number();
  if (save_number != n) cell.park(false, true);
  kinetics_ode_coupling coupling(cell, st);

  const int first = cell.equilibrate(cell.multicomponent_diffusion() ? 4 : reaction_mode, 0, n,
                                     step_fraction);
  cell.count_iterations();
  if (first == 3) stop_negative(cell);
  cell.save_results();
  cell.keep_phase_copies();

  // The moles reacted, from none.
  std::vector<double> y(kin.kinetics_comps.size(), 0.0);
  zero_moles(kin);

  // Rates that would react no reactant by more than its tolerance over the
  // interval, at its start and at its end, and cannot change between while
  // nothing reacts: the cell stays at its first equilibrium, selected as
  // after an integration.
  const double start_ratio = save_number == n
                                ? rates_over_tolerances(cell, st, 0.0, 1.0, interval)
                                : std::numeric_limits<double>::infinity();
  if (start_ratio <= 1.0 && !cell.rates_read_clock() &&
      rates_over_tolerances(cell, st, interval, 1.0, interval) <= 1.0) {
    cell.keep_selection();
    keep_first_equilibrium(cell, st);
    cell.restore_mix_selection();
    return;
  }

  // The rates at the start, from the first equilibrium: the solver's first
  // derivatives (not evaluated again).
  std::vector<double> start_rates;
  if (save_number == n) {
    st.interval_end_time = st.interval_start_time;
    cell.evaluate_rates(1.0);
    for (cxxKineticsComp& comp : kin.kinetics_comps) {
      start_rates.push_back(comp.moles);
      comp.moles = 0.0;
    }
  }

  cell.keep_selection();
  if (relaxed_interval(cell, st, coupling, interval, start_rates, y)) {
    // The end of the interval, as after an integration.
    coupling.reactants_from(y);
    cell.restore_phase_copies(true);
    cell.build_reaction();
    const int last = cell.equilibrate(4, 1, save_number, 0.0);
    cell.count_iterations();
    if (last != 3) {
      for (std::size_t i = 0; i < kin.kinetics_comps.size(); ++i)
        kin.kinetics_comps[i].m = st.kinetics_m_initial[i] - kin.kinetics_comps[i].moles;
      if (save_number != n) cell.unpark_solution();
      cell.release_phase_copies();
      cell.restore_mix_selection();
      return;
    }
    // The end state failed: the solver integrates the interval from its start.
    std::fill(y.begin(), y.end(), 0.0);
  }

  try {
    // The first step: the one the last integration of the cell took last,
    // within the interval and within the step over which the fastest
    // reactant at its starting rate reacts its tolerance (the bound of the
    // solver's own estimate, which a new water's fast start keeps small);
    // without a step kept, or a rate known, the solver's estimate. A restart
    // below starts from the estimate.
    const double first_step =
        std::min({kin.last_step, interval, interval / start_ratio});
    const double max_step = clock_step_bound(cell, interval);
    make_solver(cell, st, coupling, y, first_step, max_step, start_rates);

    double t = 0.0;
    ode::result result = st.cvode_solver->integrate(interval, y, t);
    st.interval_end_time = t + st.interval_start_time;
    int calls = 0;
    double elapsed = 0.0;
    for (;;) {
      if (result == ode::result::success) {
        coupling.reactants_from(y);
        cell.restore_phase_copies(true);
        cell.build_reaction();
        const int last = cell.equilibrate(4, 1, save_number, 0.0);
        cell.count_iterations();
        if (last != 3) break;
        cell.warning("FAIL 2 after successful integration in CVode");
      }
      const double good_time = st.cvode_solver->last_good_time();
      elapsed += good_time;
      if (cell.status_shown())
        cell.status(format_text("CV_ODE: Time: %8.2e s. Delta t: %8.2e s. Calls: %d.",
                                elapsed, good_time, calls));
      ++calls;
      if (calls >= kin.bad_step_max) {
        st.kinetics_m_start.clear();
        st.kinetics_m_initial.clear();
        cell.stop(format_text("CVode is at maximum calls: %d. Cell: %d. Time: %8.2e s\nERROR: "
                              "Please increase the maximum calls with -bad_step_max.",
                              calls, cell.current_cell(), elapsed));
      }
      // Each restart begins again at time 0 from the last good state.
      const std::span<const double> good = st.cvode_solver->last_good_state();
      y.assign(good.begin(), good.end());
      coupling.restart_after(elapsed);
      make_solver(cell, st, coupling, y, 0.0, max_step);
      result = st.cvode_solver->integrate(interval - elapsed, y, t);
    }

    for (std::size_t i = 0; i < kin.kinetics_comps.size(); ++i)
      kin.kinetics_comps[i].m = st.kinetics_m_initial[i] - kin.kinetics_comps[i].moles;
    if (save_number != n) cell.unpark_solution();
    const double last_step = st.cvode_solver->last_good_time();
    if (st.cvode_solver->last_step() > 0.0) kin.last_step = st.cvode_solver->last_step();
    const std::span<const double> jacobian = st.cvode_solver->jacobian();
    if (!jacobian.empty()) kin.jacobian.assign(jacobian.begin(), jacobian.end());
    release_stiff_solver(st);
    cell.release_phase_copies();
    cell.restore_mix_selection();
    if (cell.status_shown())
      cell.status(format_text("CV_ODE: Final Delta t: %8.2e s. Calls: %d.             ",
                              last_step, calls));
  } catch (...) {
    // The solver refers to this call's coupling: it goes with it.
    release_stiff_solver(st);
    throw;
  }
}

}  // namespace kestrim
