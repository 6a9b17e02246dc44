// Stiff integration of the kinetic reactions of one cell with the implicit
// ODE solver. The unknowns are the moles every reactant has reacted since
// the start of the interval; their derivatives are the rates over one
// second, each evaluated after an equilibrium of the cell with those moles
// added. An equilibrium that fails inside an evaluation fails the
// evaluation, which the solver answers with a smaller step; when the solver
// gives up, a fresh solver restarts from the last state whose equilibrium
// held, at most -bad_step_max times per interval. The ways of a step
// without an integration (take_kinetic_step) come first, relaxed intervals
// among them. An interval starts with the step the cell's last integration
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
      : rates_(cell, state) {}

  // The rates are evaluated at the solver's time of the evaluation, which
  // counts from the start of the interval, or from the time a restarted
  // solver took over.
  bool evaluate(double t, std::span<const double> y, std::span<double> ydot,
                ode::evaluation kind) override {
    return rates_.evaluate(t, y, ydot, kind != ode::evaluation::check);
  }
  bool jacobian(double t, std::span<const double> y, std::span<const double>,
                ode::dense_matrix& J) override;
  void warning(const std::string& text) override { rates_.cell().warning(text); }
  void error(const std::string& text) override { rates_.cell().stop(text); }

  reacted_rates& rates() { return rates_; }

 private:
  reacted_rates rates_;
};

void zero_moles(cxxKinetics& kin) {
  for (cxxKineticsComp& comp : kin.kinetics_comps) comp.moles = 0.0;
}

// Finite-difference Jacobian: one equilibrium per reactant, the perturbation
// divided by ten after every failed equilibrium, 31 tries per column. The
// solver asks for it right after it evaluated the rates fy at (t, y), the
// last equilibrium of the cell: the differences are taken from those rates,
// without an equilibrium at (t, y) again.
bool kinetics_ode_coupling::jacobian(double t, std::span<const double> y,
                                     std::span<const double> f0, ode::dense_matrix& J) {
  kinetic_cell& cell = rates_.cell();
  cxxKinetics& kin = cell.kinetics();
  const long n = static_cast<long>(y.size());
  rates_.at(t);
  // The rates and the moles reacted of a column, the spent reactants'
  // rates held as they are in every evaluation.
  std::vector<double> f(y.size()), moved(y.begin(), y.end());
  for (long j = 0; j < n; ++j) {
    double delta = 1e-12;
    for (int failures = 0;;) {
      rates_.reactants_from(y);
      delta /= 10.0;
      cxxKineticsComp& comp = kin.kinetics_comps[j];
      comp.m = std::max(0.0, comp.m - delta);
      comp.moles += delta;
      const int result = rates_.equilibrate(false);
      if (result == 3) {
        if (++failures > 30) return false;
        cell.count_iterations();
        continue;
      }
      cell.count_iterations();
      zero_moles(kin);
      cell.evaluate_rates(1.0);
      for (std::size_t k = 0; k < f.size(); ++k) f[k] = kin.kinetics_comps[k].moles;
      const auto column = static_cast<std::size_t>(j);
      moved[column] = y[column] + delta;
      rates_.hold_spent(moved, f);
      moved[column] = y[column];
      for (long k = 0; k < n; ++k) J.at(k, j) = (f[static_cast<std::size_t>(k)] - f0[k]) / delta;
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

class stiff_integrator final : public kinetic_integrator {
 public:
  stiff_integrator(kinetic_cell& cell, kinetic_integration_state& st, double interval,
                   int reaction_mode, int save_number, double step_fraction)
      : cell_(cell),
        st_(st),
        kin_(cell.kinetics()),
        interval_(interval),
        reaction_mode_(reaction_mode),
        save_number_(save_number),
        step_fraction_(step_fraction),
        n_(cell.cell_number()),
        coupling_(cell, st) {}

  void begin() override {
    if (save_number_ != n_) cell_.park(false, true);
  }
  void first_equilibrium() override {
    const int first = cell_.equilibrate(first_mode(), 0, n_, step_fraction_);
    cell_.count_iterations();
    if (first == 3) stop_negative(cell_);
  }
  bool predicted_equilibrium() override {
    const int first = cell_.equilibrate(first_mode(), 1, n_, step_fraction_);
    cell_.count_iterations();
    return first != 3;
  }
  bool start(bool saved, std::vector<double>& rates) override;
  // The copies of the equilibrium phases and solid solutions are those of
  // the saved entities.
  void first_saved() override { cell_.keep_phase_copies(); }
  double span() const override { return 1.0; }
  bool takes_whole_intervals() const override { return true; }
  bool keeps_jacobian() const override { return true; }
  void close(kinetic_integration_state::step_way way, bool) override {
    if (way == kinetic_integration_state::way_kept || way == kinetic_integration_state::way_added)
      keep_last_equilibrium(cell_, st_);
    close_interval();
  }
  void close_predicted(bool) override { close_interval(); }
  void integrate(ways_end end, bool first_is_last) override;

 private:
  // The reaction mode of the first equilibrium: with multicomponent
  // diffusion the cell's own water.
  int first_mode() const { return cell_.multicomponent_diffusion() ? 4 : reaction_mode_; }
  // The reactants left after the interval, and the cell's entities back
  // as they were held.
  void close_interval() {
    for (std::size_t i = 0; i < kin_.kinetics_comps.size(); ++i)
      kin_.kinetics_comps[i].m = st_.kinetics_m_initial[i] - kin_.kinetics_comps[i].moles;
    if (save_number_ != n_) cell_.unpark_solution();
    cell_.release_phase_copies();
    cell_.restore_mix_selection();
  }

  kinetic_cell& cell_;
  kinetic_integration_state& st_;
  cxxKinetics& kin_;
  double interval_;
  int reaction_mode_;
  int save_number_;
  double step_fraction_;
  int n_;
  kinetics_ode_coupling coupling_;
  // Whether the rates depend on the cell's state alone, and whether they
  // read the clock (never both).
  bool state_only_ = false;
  bool reads_clock_ = false;
  // The rates over one second at the start, from the first equilibrium:
  // the solver's first derivatives (not evaluated again). Rates that depend
  // on the cell's state alone are the same at any time of the interval
  // while nothing reacts, and again the same when evaluated again: one
  // evaluation serves the start, the end and the solver.
  std::vector<double> start_rates_;
  // How far the rates at the start would react a reactant beyond its
  // tolerance over the interval (infinite: not known).
  double start_ratio_ = std::numeric_limits<double>::infinity();

  // How a run of the solver towards an output time ended.
  enum class run_end { reached, ran_out, failed };
  // The solver from its time towards tout, one internal step at a time and
  // no more steps than one call of it takes: reached, with y and t at tout;
  // ran_out, with y and t where a reactant ran out within the last step
  // (ran_out_within); failed, where the solver failed or used up its steps.
  run_end run_solver(double tout, std::vector<double>& y, double& t);
  // Whether a reactant not yet held spent came within half its tolerance
  // (or half of what it had, when less) of running out within the solver's
  // last step, from the time from to t, before tout: then y and t are the
  // state where the first did, which takes the rest of every reactant so
  // near it, those held spent from then on.
  bool ran_out_within(double from, double tout, std::vector<double>& y, double& t);
};

stiff_integrator::run_end stiff_integrator::run_solver(double tout, std::vector<double>& y,
                                                       double& t) {
  ode::solver& solver = *st_.cvode_solver;
  for (long steps = 0; steps < solver.step_limit(); ++steps) {
    const double from = solver.current_time();
    if (solver.integrate(tout, y, t, ode::task::one_step) != ode::result::success)
      return run_end::failed;
    if (ran_out_within(from, tout, y, t)) return run_end::ran_out;
    if (t >= tout) {
      solver.interpolate(tout, 0, y);
      t = tout;
      return run_end::reached;
    }
  }
  return run_end::failed;
}

bool stiff_integrator::ran_out_within(double from, double tout, std::vector<double>& y,
                                      double& t) {
  reacted_rates& rates = coupling_.rates();
  const std::size_t count = y.size();
  auto out_at = [&](std::size_t i) {
    return runs_out_at(st_.kinetics_m_initial[i], kin_.kinetics_comps[i].tol);
  };
  auto running_out = [&](std::size_t i) { return !rates.held(i) && y[i] >= out_at(i); };
  std::size_t i = 0;
  while (i < count && !running_out(i)) ++i;
  if (i == count) return false;
  ode::solver& solver = *st_.cvode_solver;
  std::vector<double> at(count);
  double first = t;
  bool any = false;
  for (; i < count; ++i) {
    if (!running_out(i)) continue;
    // The time it got there, by bisection of the solution within the step.
    double low = from, high = t;
    for (int k = 0; k < 200 && low < high; ++k) {
      const double mid = 0.5 * (low + high);
      if (mid <= low || mid >= high) break;
      solver.interpolate(mid, 0, at);
      (at[i] >= out_at(i) ? high : low) = mid;
    }
    if (!any || high < first) first = high;
    any = true;
  }
  if (!any || !(first < tout)) return false;
  solver.interpolate(first, 0, at);
  for (std::size_t i = 0; i < count; ++i)
    if (!rates.held(i) && at[i] >= out_at(i)) {
      at[i] = st_.kinetics_m_initial[i];
      rates.hold(i);
    }
  y = at;
  t = first;
  return true;
}

bool stiff_integrator::start(bool, std::vector<double>& rates) {
  cell_.keep_phase_copies();
  zero_moles(kin_);

  // Rates that depend on the state alone read no clock.
  state_only_ = cell_.rates_read_no_time();
  reads_clock_ = !state_only_ && cell_.rates_read_clock();
  // The ways start from the rates at the start, with nothing reacted, where
  // the first equilibrium's results are the cell's own.
  if (save_number_ != n_) return false;
  rates = unreacted_rates(cell_, st_, 0.0, 1.0);
  if (state_only_) start_rates_ = rates;
  start_ratio_ = moles_over_tolerances(kin_, rates, 1.0, interval_);
  return true;
}

void stiff_integrator::integrate(ways_end, bool) {
  // The rates at the start for the solver, where they may not depend on the
  // state alone evaluated again.
  if (save_number_ == n_ && !state_only_) start_rates_ = unreacted_rates(cell_, st_, 0.0, 1.0);
  std::vector<double> y(kin_.kinetics_comps.size(), 0.0);
  try {
    // The first step: the one the last integration of the cell took last,
    // within the interval and within the step over which the fastest
    // reactant at its starting rate reacts its tolerance (the bound of the
    // solver's own estimate, which a new water's fast start keeps small);
    // without a step kept, or a rate known, the solver's estimate. A restart
    // below starts from the estimate.
    const double first_step =
        std::min({kin_.last_step, interval_, interval_ / start_ratio_});
    const double max_step = clock_step_bound(reads_clock_, interval_);
    make_solver(cell_, st_, coupling_, y, first_step, max_step, start_rates_);

    double t = 0.0;
    run_end result = run_solver(interval_, y, t);
    st_.interval_end_time = t + st_.interval_start_time;
    int calls = 0;
    double elapsed = 0.0;
    for (;;) {
      if (result == run_end::ran_out) {
        // A reactant ran out: a fresh solver goes on from there with its
        // rate held at 0, so that no step meets the point where it stops.
        elapsed += t;
        coupling_.rates().restart_after(elapsed);
        const double left = interval_ - elapsed;
        make_solver(cell_, st_, coupling_, y, std::min(st_.cvode_solver->last_step(), left),
                    max_step);
        result = run_solver(left, y, t);
        continue;
      }
      if (result == run_end::reached) {
        if (end_state_holds(coupling_.rates(), y, save_number_)) break;
        cell_.warning("FAIL 2 after successful integration in CVode");
      }
      const double good_time = st_.cvode_solver->last_good_time();
      elapsed += good_time;
      if (cell_.status_shown())
        cell_.status(format_text("CV_ODE: Time: %8.2e s. Delta t: %8.2e s. Calls: %d.",
                                 elapsed, good_time, calls));
      ++calls;
      if (calls >= kin_.bad_step_max) {
        st_.kinetics_m_start.clear();
        st_.kinetics_m_initial.clear();
        cell_.stop(format_text("CVode is at maximum calls: %d. Cell: %d. Time: %8.2e s\nERROR: "
                               "Please increase the maximum calls with -bad_step_max.",
                               calls, cell_.current_cell(), elapsed));
      }
      // Each restart begins again at time 0 from the last good state.
      const std::span<const double> good = st_.cvode_solver->last_good_state();
      y.assign(good.begin(), good.end());
      coupling_.rates().restart_after(elapsed);
      make_solver(cell_, st_, coupling_, y, 0.0, max_step);
      result = run_solver(interval_ - elapsed, y, t);
    }

    const double last_step = st_.cvode_solver->last_good_time();
    if (st_.cvode_solver->last_step() > 0.0) kin_.last_step = st_.cvode_solver->last_step();
    const std::span<const double> solver_jacobian = st_.cvode_solver->jacobian();
    if (!solver_jacobian.empty())
      kin_.jacobian.assign(solver_jacobian.begin(), solver_jacobian.end());
    release_stiff_solver(st_);
    close_interval();
    if (cell_.status_shown())
      cell_.status(format_text("CV_ODE: Final Delta t: %8.2e s. Calls: %d.             ",
                               last_step, calls));
  } catch (...) {
    // The solver refers to this integrator's coupling: it goes with it.
    release_stiff_solver(st_);
    throw;
  }
}

}  // namespace

void release_stiff_solver(kinetic_integration_state& state) { state.cvode_solver.reset(); }

void integrate_kinetics_stiff(kinetic_cell& cell, kinetic_integration_state& st,
                              double interval, int reaction_mode, int save_number,
                              double step_fraction) {
  stiff_integrator integrator(cell, st, interval, reaction_mode, save_number, step_fraction);
  take_kinetic_step(cell, st, integrator, interval, save_number);
}

}  // namespace kestrim
