// Runge-Kutta integration of the kinetic reactions of one cell over one
// interval: the embedded fourth/fifth-order scheme of Cash and Karp with
// adaptive step size. The unknowns are the moles each reactant has reacted
// since the start of the current step; the "rates" are the moles the RATES
// programs return for the step length, so they scale with h. Entities that
// ask for order 1, 2 or 3 first try to cover the interval in one low-order
// step and fall back to the adaptive scheme when the rates change too much.

#include <algorithm>
#include <cmath>

#include "engine/base/text_utils.h"
#include "engine/kinetics/kinetic_cell.h"
#include "engine/kinetics/kinetic_steps.h"

namespace kestrim {

const cash_karp_tableau& cash_karp() {
  static const cash_karp_tableau tableau = {
      {0.0, 0.0, 0.2, 0.3, 0.6, 1.0, 0.875},
      {{},
       {},
       {0.0, 0.2},
       {0.0, 0.075, 0.225},
       {0.0, 0.3, -0.9, 1.2},
       {0.0, -0.2037037037037037, 2.5, -2.5925925925925926, 1.2962962962962963},
       {0.0, 0.029495804398148147, 0.341796875, 0.041594328703703706, 0.40034541377314814,
        0.061767578125}},
      {0.0, 0.09788359788359788, 0.0, 0.4025764895330113, 0.21043771043771045, 0.0,
       0.2891022021456804},
      {0.0, -0.004293774801587311, 0.0, 0.018668586093857853, -0.034155026830808066,
       -0.019321986607142856, 0.03910220214568039}};
  return tableau;
}

namespace {

// The smallest step, as a fraction of the interval, before the integration
// gives up instead of shrinking further.
constexpr double SMALLEST_STEP_FRACTION = 1e-12;

class rk_integrator {
 public:
  rk_integrator(kinetic_cell& cell, kinetic_integration_state& state, double interval)
      : cell_(cell),
        state_(state),
        kin_(cell.kinetics()),
        comps_(kin_.kinetics_comps),
        count_(comps_.size()),
        interval_(interval),
        n_(cell.cell_number()) {}

  void run(int reaction_mode, int save_number, double step_fraction);

 private:
  double& stage(int s, std::size_t i) { return state_.rk_stage_moles[(s - 1) * count_ + i]; }
  // The moles of stage input next (2 .. 6) from the stages before it.
  double stage_input(int next, std::size_t i) {
    double sum = 0.0;
    for (int j = 1; j < next; ++j) sum += cash_karp().a[next][j] * stage(j, i);
    return sum;
  }
  double weighted(const double* weights, std::size_t i) {
    double sum = 0.0;
    for (int j = 1; j <= 6; ++j) sum += weights[j] * stage(j, i);
    return sum;
  }
  // Stage 1 rescaled to the step h_new; the reactants back at the step start.
  void rescale_first_stage(double h_new) {
    for (std::size_t i = 0; i < count_; ++i) {
      stage(1, i) *= h_new / h_;
      comps_[i].moles = 0.2 * stage(1, i);
      comps_[i].m = state_.kinetics_m_start[i];
    }
    h_ = h_new;
  }
  // The reactants at the moles given, with the kinetic reaction built.
  void react_moles() {
    cell_.build_reaction();
    for (std::size_t i = 0; i < count_; ++i) {
      comps_[i].m = state_.kinetics_m_start[i] - comps_[i].moles;
      if (comps_[i].m < 1e-30) comps_[i].m = 0.0;
      comps_[i].moles = 0.0;
    }
  }
  // The reactants at the moles given, then one equilibrium. False when it
  // failed (the step is redone smaller).
  bool equilibrate_at_moles() {
    react_moles();
    return equilibrate_or_shrink();
  }
  bool equilibrate_or_shrink() {
    saved_current_ = false;
    first_standing_ = false;
    const int result = cell_.equilibrate(4, 1, n_, 0.0);
    cell_.count_iterations();
    if (result != 3) return true;
    K_ = 9.0;
    ++bad_;  // a retry of the step counts against the limit of bad steps
    return false;
  }
  // Rates at the end point agree with those at the start within tol.
  bool end_rates_agree() {
    for (std::size_t i = 0; i < count_; ++i)
      if (std::fabs(stage(1, i) - comps_[i].moles) > comps_[i].tol) return false;
    return true;
  }
  void accept_and_end() {
    // The interval was one step.
    next_step_ = h_;
    if (saved_current_)
      cell_.save_results_again();
    else
      cell_.save_results();
    cell_.release_phase_copies();
    finished_ = true;
  }
  // The rates at the start of the interval (stage 1 of its first step) and
  // at its end, with nothing reacted, would react no reactant by more than
  // its tolerance over the interval, and cannot change between while
  // nothing reacts: end_rates_ holds those at the end. Rates that depend on
  // the cell's state alone are at the end what they are at the start: they
  // are not evaluated again.
  bool rates_negligible_over_interval() {
    if (ok_ != 0 || bad_ != 0 || t_ != 0.0 || tried_end_rates_ || cell_.rates_read_clock())
      return false;
    for (std::size_t i = 0; i < count_; ++i)
      if (over_tolerance(stage(1, i), h_, interval_, comps_[i].tol) > 1.0) return false;
    if (cell_.rates_read_no_time()) {
      end_rates_.assign(state_.rk_stage_moles.begin(), state_.rk_stage_moles.begin() + count_);
      return true;
    }
    end_rates_ = unreacted_rates(cell_, state_, interval_, h_);
    return moles_over_tolerances(kin_, end_rates_, h_, interval_) <= 1.0;
  }
  // Reacts over the interval what the rates at its start and its end give
  // (change_by_rates, with the Jacobian of the rates kept with the entity),
  // with the equilibrium that follows, and ends the interval there when the
  // rates after it are those expected within the tolerances; otherwise the
  // change is tried once more with the Jacobian corrected by what the rates
  // after it were (a secant), which is kept where it holds. With nothing to
  // react the cell stays at its first equilibrium. The entity's order is
  // left as the integration would leave it: a low-order entity whose rates
  // agree at the end of a step is marked first order. False when the
  // interval is to be integrated: from its start, with the first stage at
  // hand, where the rates did not follow (tried_end_rates_), or in a shorter
  // step where an equilibrium failed.
  bool react_by_end_rates() {
    std::vector<double> mean(count_), end(count_), y, expected, after;
    for (std::size_t i = 0; i < count_; ++i) {
      end[i] = end_rates_[i] / h_;
      mean[i] = 0.5 * (stage(1, i) + end_rates_[i]) / h_;
    }
    change_by_rates(mean, end, kin_.jacobian, interval_, state_.kinetics_m_start, y, expected);
    bool secant_taken = false;
    if (!reacts_nothing(y)) {
      bool held = change_holds(y, expected, &after);
      if (!held && K_ <= 1.0) {
        secant_taken = true;
        std::vector<double> secant = kin_.jacobian;
        if (secant_jacobian(kin_, y, after, expected, secant)) {
          change_by_rates(mean, end, secant, interval_, state_.kinetics_m_start, y, expected);
          held = change_holds(y, expected, nullptr);
          if (held) kin_.jacobian = std::move(secant);
        }
      }
      if (K_ > 1.0) return false;
      if (!held) {
        tried_end_rates_ = true;
        cell_.restore_phase_copies(true);
        for (std::size_t i = 0; i < count_; ++i) {
          comps_[i].m = state_.kinetics_m_start[i];
          comps_[i].moles = 0.2 * stage(1, i);
        }
        return false;
      }
      if (added_) {
        cell_.add_reaction_to_water();
      } else {
        cell_.save_results();
      }
      saved_current_ = true;
      state_.last_way = added_         ? kinetic_integration_state::way_added
                        : secant_taken ? kinetic_integration_state::way_secant
                                       : kinetic_integration_state::way_end_rates;
    } else {
      state_.last_way = kinetic_integration_state::way_kept;
    }
    if (shortcut_ && (kin_.rk == 2 || kin_.rk == 3)) kin_.rk = 1;
    unintegrated_ = true;
    finished_ = true;
    keep_last_equilibrium(cell_, state_);
    return true;
  }
  // The equilibrium of the cell after the change y from the start of the
  // interval, and whether the rates after it are those expected (moles per
  // second; after, when given, receives them). False also where the
  // equilibrium failed (K_ then asks for a shorter step). A change within
  // the solver's tolerance of the cell's first equilibrium, still the last
  // one, leaves that equilibrium standing (added_): the water takes the
  // change without another.
  bool change_holds(const std::vector<double>& y, const std::vector<double>& expected,
                    std::vector<double>* after) {
    cell_.restore_phase_copies(true);
    for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = y[i];
    react_moles();
    added_ = first_standing_ && own_save_ && cell_.reaction_within_tolerance();
    if (!added_ && !equilibrate_or_shrink()) return false;
    std::vector<double> over_h(count_);
    for (std::size_t i = 0; i < count_; ++i) over_h[i] = expected[i] * h_;
    const bool held = rates_follow(cell_, state_, interval_, h_, over_h, interval_, after);
    if (after != nullptr)
      for (double& rate : *after) rate /= h_;
    return held;
  }
  bool first_stage();
  bool stages(bool& low_order_follows, int& low_order);
  void low_order_step(int order);
  void adaptive_step();
  void check_step_size();

  kinetic_cell& cell_;
  kinetic_integration_state& state_;
  cxxKinetics& kin_;
  std::vector<cxxKineticsComp>& comps_;
  std::size_t count_;
  double interval_;
  int n_;
  double t_ = 0.0;
  double h_ = 0.0;
  double K_ = 1.0;
  double limit_ = 0.1;
  double max_step_ = 0.0;  // the longest step (0: no bound)
  int ok_ = 0;
  int bad_ = 0;
  bool shortcut_ = true;
  bool restart_ = false;
  double restart_step_ = 0.0;
  bool finished_ = false;
  // The interval ended without an integration, its results saved from its
  // last equilibrium.
  bool unintegrated_ = false;
  // The rates at the end of the interval with nothing reacted (moles over h).
  std::vector<double> end_rates_;
  // The change those and the rates at the start give was tried and the
  // rates did not follow: the interval is integrated.
  bool tried_end_rates_ = false;
  // The saved results are those of the last equilibrium (none since).
  bool saved_current_ = false;
  // The last equilibrium is the interval's first, whose results are saved
  // under the cell's own number.
  bool first_standing_ = false;
  bool own_save_ = false;
  // The change by the rates at the interval's ends was added to the water
  // of that equilibrium, without another.
  bool added_ = false;
  // The step after the last accepted one (0: none accepted).
  double next_step_ = 0.0;
};

void rk_integrator::check_step_size() {
  if (h_ > 0.0 && h_ >= SMALLEST_STEP_FRACTION * interval_) return;
  cell_.stop(format_text("RK step size %g s fell below 1e-12 of the time step in cell %d. "
                         "Please decrease (time)step or increase tolerances.",
                         h_, cell_.current_cell()));
}

// Step 1 of a step: the rates at its start, or the stored ones rescaled
// after a shortening. False when the step must be shortened first.
bool rk_integrator::first_stage() {
  if (K_ > 1.0) {
    const double h_new = 0.7 * h_ / (K_ + 1.0);
    K_ = 1.0;
    shortcut_ = false;
    rescale_first_stage(h_new);
    return true;
  }
  if (restart_) {
    rescale_first_stage(restart_step_);
    restart_ = false;
    return true;
  }
  cell_.select_own_reactants();
  cell_.keep_phase_copies();
  for (std::size_t i = 0; i < count_; ++i) {
    comps_[i].moles = 0.0;
    state_.kinetics_m_start[i] = comps_[i].m;
  }
  state_.interval_end_time = state_.interval_start_time + t_;
  cell_.evaluate_rates(h_);
  K_ = 1.0;
  for (std::size_t i = 0; i < count_; ++i) K_ = std::max(K_, std::fabs(comps_[i].moles) / limit_);
  for (std::size_t i = 0; i < count_; ++i) {
    stage(1, i) = comps_[i].moles;
    comps_[i].moles = 0.2 * stage(1, i);
  }
  return K_ <= 1.0;
}

// Stages 2 to 6; false when the step must be redone from its start.
bool rk_integrator::stages(bool& low_order_follows, int& low_order) {
  const cash_karp_tableau& tab = cash_karp();
  low_order_follows = false;
  for (int s = 2; s <= 6; ++s) {
    cell_.build_reaction();
    if (!equilibrate_or_shrink()) return false;
    for (std::size_t i = 0; i < count_; ++i) {
      comps_[i].m = state_.kinetics_m_start[i] - comps_[i].moles;
      comps_[i].moles = 0.0;
    }
    state_.interval_end_time = state_.interval_start_time + t_ + tab.c[s] * h_;
    cell_.evaluate_rates(h_);
    cell_.restore_phase_copies(true);
    for (std::size_t i = 0; i < count_; ++i) {
      K_ = std::max(K_, std::fabs(comps_[i].moles) / limit_);
      stage(s, i) = comps_[i].moles;
      if (shortcut_ && std::fabs(stage(1, i) - stage(s, i)) > comps_[i].tol) shortcut_ = false;
    }
    for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = s < 6 ? stage_input(s + 1, i) : 0.0;
    if (K_ > 1.0) return false;
    if (shortcut_ && ((s == 2 && kin_.rk == 2) || (s == 3 && kin_.rk == 3))) {
      low_order_follows = true;
      low_order = s;
      return true;
    }
  }
  return true;
}

void rk_integrator::low_order_step(int order) {
  for (std::size_t i = 0; i < count_; ++i)
    comps_[i].moles = order == 2 ? 0.3 * stage(1, i) + 0.7 * stage(2, i)
                                 : 0.5 * stage(1, i) - 1.5 * stage(2, i) + 2.0 * stage(3, i);
  if (!equilibrate_at_moles()) return;
  cell_.evaluate_rates(h_);
  if (end_rates_agree()) kin_.rk = 1;
  accept_and_end();
}

void rk_integrator::adaptive_step() {
  const cash_karp_tableau& tab = cash_karp();
  double err = 0.0;
  for (std::size_t i = 0; i < count_; ++i)
    err = std::max(err, std::fabs(weighted(tab.error, i)) / comps_[i].tol);
  if (err > 1.0) {
    restart_step_ = ok_ == 0 ? 0.7 * h_ / err : 0.7 * h_ * std::pow(err, -0.25);
    restart_ = true;
    ++bad_;
    return;
  }
  for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = weighted(tab.fifth, i);
  if (!equilibrate_at_moles()) return;
  cell_.evaluate_rates(h_);
  if (shortcut_ && end_rates_agree() && kin_.rk < 6) kin_.rk = 1;
  cell_.save_results();
  ++ok_;
  t_ += h_;
  // What rounding leaves of the interval is not a step of its own.
  if (interval_ - t_ <= SMALLEST_STEP_FRACTION * interval_) t_ = interval_;
  cell_.release_phase_copies();
  // The next step as the error asks for it, before the end of the interval
  // cuts it short: the next interval starts with it.
  next_step_ = err <= 0.000577 ? 4.0 * h_ : 0.7 * h_ * std::pow(err, -0.2);
  if (t_ < interval_) h_ = std::min(next_step_, interval_ - t_);
  if (max_step_ > 0.0) h_ = std::min(h_, max_step_);
}

void rk_integrator::run(int reaction_mode, int save_number, double step_fraction) {
  if (!(kin_.step_divide > 0.0))
    cell_.stop(format_text("Step_divide must be greater than 0, found %g.", kin_.step_divide));
  cell_.park(true, save_number != n_);
  state_.rk_stage_moles.assign(6 * count_, 0.0);
  state_.kinetics_m_start.resize(count_);
  const int first = cell_.equilibrate(reaction_mode, 0, n_, step_fraction);
  cell_.count_iterations();
  if (first == 3) stop_negative(cell_);
  cell_.save_results();
  saved_current_ = true;
  first_standing_ = true;
  own_save_ = save_number == n_;
  cell_.select_own_reactants();
  if (kin_.rk < 1) kin_.rk = 1;
  if (kin_.rk > 3) kin_.rk = 6;
  shortcut_ = kin_.rk != 6;
  h_ = interval_;
  if (kin_.step_divide > 1.0) {
    h_ = interval_ / kin_.step_divide;
    shortcut_ = false;
  } else if (kin_.step_divide < 1.0) {
    limit_ = kin_.step_divide;
  }
  // A cell whose last integration took steps shorter than this first one
  // starts with the step it would have taken next, by the adaptive scheme.
  if (kin_.last_step > 0.0 && kin_.last_step < h_) {
    h_ = kin_.last_step;
    shortcut_ = false;
  }
  // Rates that read the clock are met in steps no longer than the bound.
  max_step_ = clock_step_bound(cell_.rates_read_clock(), interval_);
  if (max_step_ > 0.0 && h_ > max_step_) {
    h_ = max_step_;
    shortcut_ = false;
  }
  state_.interval_end_time = state_.interval_start_time;
  cell_.status("");

  while (t_ < interval_ && !finished_) {
    if (bad_ > kin_.bad_step_max)
      cell_.stop(format_text("Bad RK steps > %d in cell %d. Please decrease (time)step or "
                             "increase -bad_step_max.",
                             kin_.bad_step_max, cell_.current_cell()));
    check_step_size();
    if (!first_stage()) continue;
    check_step_size();
    if (rates_negligible_over_interval()) {
      if (react_by_end_rates()) break;
      // An equilibrium that failed shortens the step.
      if (!tried_end_rates_) continue;
    }
    if (kin_.rk == 1 && shortcut_) {
      for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = stage(1, i);
      bool negligible = true;
      for (std::size_t i = 0; i < count_; ++i)
        if (std::fabs(stage(1, i)) > cell_.minimum_total()) negligible = false;
      if (negligible) {
        accept_and_end();
        break;
      }
      if (!equilibrate_at_moles()) continue;
      cell_.evaluate_rates(h_);
      if (end_rates_agree()) {
        accept_and_end();
        break;
      }
      shortcut_ = false;
      kin_.rk = 3;
      for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = 0.2 * stage(1, i);
    }
    bool low_order_follows = false;
    int low_order = 0;
    if (!stages(low_order_follows, low_order)) continue;
    if (low_order_follows) {
      low_order_step(low_order);
      continue;
    }
    adaptive_step();
    if (cell_.status_shown())
      cell_.status(format_text("RK-steps: Bad%4d. OK%5d. Time %3d%%", bad_, ok_,
                               static_cast<int>(100.0 * t_ / interval_)));
  }

  // Without an integration the results of the last equilibrium are the cell's.
  if ((cell_.run_state() >= 5 && !unintegrated_) || save_number != n_) {
    saved_current_ = false;
    const int last = cell_.equilibrate(4, 0, save_number, 0.0);
    cell_.count_iterations();
    if (last == 3) stop_negative(cell_);
  }
  if (next_step_ > 0.0) kin_.last_step = next_step_;
  state_.results_saved = saved_current_;
  cell_.finish_selection(reaction_mode);
  if (save_number != n_) cell_.unpark_solution();
  state_.rk_stage_moles.clear();
  state_.interval_end_time = state_.interval_start_time + interval_;
  cell_.release_phase_copies();
}

}  // namespace

void integrate_kinetics_rk(kinetic_cell& cell, kinetic_integration_state& state, double interval,
                           int reaction_mode, int save_number, double step_fraction) {
  rk_integrator integrator(cell, state, interval);
  integrator.run(reaction_mode, save_number, step_fraction);
}

}  // namespace kestrim
