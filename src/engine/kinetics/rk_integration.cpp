// Runge-Kutta integration of the kinetic reactions of one cell over one
// interval: the embedded fourth/fifth-order scheme of Cash and Karp with
// adaptive step size. The unknowns are the moles each reactant has reacted
// since the start of the current step; the "rates" are the moles the RATES
// programs return for the step length, so they scale with h. Entities that
// ask for order 1, 2 or 3 first try to cover the interval in one low-order
// step and fall back to the adaptive scheme when the rates change too much.
// The ways of a step without an integration (take_kinetic_step) come first,
// from the rates of the first stage.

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
// gives up instead of shrinking further: a few times the resolution of the
// time within the interval, below which a step no longer moves it.
constexpr double SMALLEST_STEP_FRACTION = 1e-15;

class rk_integrator final : public kinetic_integrator {
 public:
  rk_integrator(kinetic_cell& cell, kinetic_integration_state& state, double interval,
                int reaction_mode, int save_number, double step_fraction)
      : cell_(cell),
        state_(state),
        kin_(cell.kinetics()),
        comps_(kin_.kinetics_comps),
        count_(comps_.size()),
        interval_(interval),
        reaction_mode_(reaction_mode),
        save_number_(save_number),
        step_fraction_(step_fraction),
        n_(cell.cell_number()) {}

  void begin() override;
  void first_equilibrium() override {
    const int first = cell_.equilibrate(reaction_mode_, 0, n_, step_fraction_);
    cell_.count_iterations();
    if (first == 3) stop_negative(cell_);
  }
  bool predicted_equilibrium() override {
    const int first = cell_.equilibrate(reaction_mode_, 1, n_, step_fraction_);
    cell_.count_iterations();
    return first != 3;
  }
  bool start(bool saved, std::vector<double>& rates) override;
  void first_saved() override {
    saved_current_ = true;
    cell_.select_own_reactants();
  }
  double span() const override { return h_; }
  // Unless -step_divide asks for shorter steps, or fewer moles a step,
  // than the interval.
  bool takes_whole_intervals() const override { return kin_.step_divide == 1.0; }
  bool keeps_jacobian() const override { return false; }
  void close(kinetic_integration_state::step_way way, bool rates_agree) override;
  void close_predicted(bool rates_agree) override {
    settle_order();
    close(kinetic_integration_state::way_predicted, rates_agree);
  }
  void integrate(ways_end end, bool first_is_last) override;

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
  // Stage 1 rescaled to the step h_new; the reactants back at the step
  // start. A shortened step no longer ends where a reactant runs out.
  void rescale_first_stage(double h_new) {
    for (std::size_t i = 0; i < count_; ++i) {
      stage(1, i) *= h_new / h_;
      comps_[i].moles = 0.2 * stage(1, i);
      comps_[i].m = state_.kinetics_m_start[i];
    }
    h_ = h_new;
    ends_at_exhaustion_ = false;
  }
  // The moles a step whose result is y takes of reactant i: no more than it
  // had at the step's start, and all of it when the step ends where it
  // runs out and y leaves no more than its tolerance.
  double taken(std::size_t i, double y) const {
    const double left = state_.kinetics_m_start[i];
    if (y >= left || (exhausting_[i] && y >= left - comps_[i].tol)) return left;
    return y;
  }
  // The moles of a stage that count against the moles a step may react:
  // a dissolving reactant's no more than it had at the step's start.
  double reacting(std::size_t i, double moles) const {
    return moles > 0.0 ? std::min(moles, state_.kinetics_m_start[i]) : -moles;
  }
  // The reactants at the moles given, with the kinetic reaction built. A
  // step that ends where a reactant runs out takes all of it when what it
  // leaves is within the reactant's tolerance, so that it ends at 0.
  void react_moles() {
    for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = taken(i, comps_[i].moles);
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
  bool first_stage();
  // The rates over h_ (added to the reactants' moles, from 0), with those of
  // the reactants spent at the step's start held at 0 or below.
  void evaluate_rates() {
    cell_.evaluate_rates(h_);
    for (std::size_t i = 0; i < count_; ++i)
      if (spent_[i] && comps_[i].moles > 0.0) comps_[i].moles = 0.0;
  }
  void to_exhaustion();
  bool stages(bool& low_order_follows, int& low_order);
  void low_order_step(int order);
  void adaptive_step();
  void check_step_size();
  void check_bad_steps() {
    if (bad_ > kin_.bad_step_max)
      cell_.stop(format_text("Bad RK steps > %d in cell %d. Please decrease (time)step or "
                             "increase -bad_step_max.",
                             kin_.bad_step_max, cell_.current_cell()));
  }
  // The steps of the interval from the loop's top, or (stage_at_hand)
  // with the first stage of the first step at hand; then the interval's end.
  void run(bool stage_at_hand);
  void finish();
  // The entity's order within its bounds, the first step and whether a
  // low-order entity may take the interval in one step (shortcut_).
  void settle_order();

  kinetic_cell& cell_;
  kinetic_integration_state& state_;
  cxxKinetics& kin_;
  std::vector<cxxKineticsComp>& comps_;
  std::size_t count_;
  double interval_;
  int reaction_mode_;
  int save_number_;
  double step_fraction_;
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
  // The interval ended without an integration, its results those of its
  // last equilibrium.
  bool unintegrated_ = false;
  // The saved results are those of the last equilibrium (none since).
  bool saved_current_ = false;
  // The step after the last accepted one (0: none accepted).
  double next_step_ = 0.0;
  // Per reactant: spent (none left at the step's start: its rate is held at
  // 0, never taking it below 0, while its program would dissolve more; a
  // rate that forms it again is kept); exhausting (the step ends where the
  // reactant runs out at its rate at the step's start).
  std::vector<char> spent_ = std::vector<char>(count_, 0);
  std::vector<char> exhausting_ = std::vector<char>(count_, 0);
  // The current step ends where a reactant runs out, cut from the step
  // uncut_step_, which the step after it takes up again.
  bool ends_at_exhaustion_ = false;
  double uncut_step_ = 0.0;
};

void rk_integrator::check_step_size() {
  if (ends_at_exhaustion_ || (h_ > 0.0 && h_ >= SMALLEST_STEP_FRACTION * interval_)) return;
  cell_.stop(format_text("RK step size %g s fell below %g of the time step in cell %d. "
                         "Please decrease (time)step or increase tolerances.",
                         h_, SMALLEST_STEP_FRACTION, cell_.current_cell()));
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
    spent_[i] = !(comps_[i].m > 0.0);
  }
  state_.interval_end_time = state_.interval_start_time + t_;
  evaluate_rates();
  // Nothing reacts at the step's start, and rates that depend on the cell's
  // state alone stay so: the step reaches the interval's end (the stages
  // confirm it).
  if (t_ > 0.0 && std::all_of(comps_.begin(), comps_.end(),
                              [](const cxxKineticsComp& comp) { return comp.moles == 0.0; }) &&
      cell_.rates_read_no_time() && max_step_ == 0.0 && interval_ - t_ > h_) {
    h_ = interval_ - t_;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    stage(1, i) = comps_[i].moles;
    comps_[i].moles = 0.2 * stage(1, i);
  }
  // A reactant that runs out within the step reacts no more than it has:
  // the step first ends where it runs out, then its moles count against
  // those a step may react.
  to_exhaustion();
  K_ = 1.0;
  for (std::size_t i = 0; i < count_; ++i) K_ = std::max(K_, reacting(i, stage(1, i)) / limit_);
  return K_ <= 1.0;
}

// A reactant that its rate at the step's start would use up within the
// step ends the step where it runs out at that rate: the point where its
// rate stops is not stepped across (which would take every rate past it
// in steps no longer than the reactant lasts), and the next step starts
// with the reactant spent, its rate held at 0, and goes on with the step
// that was cut. The step ends short of that point (runs_out_at), so that no
// evaluation of the step meets the reactant at 0. The step is not checked
// against the smallest step: it ends a reactant, however fast its rate.
void rk_integrator::to_exhaustion() {
  auto target = [this](std::size_t i) {
    return runs_out_at(state_.kinetics_m_start[i], comps_[i].tol);
  };
  auto runs_out = [&](std::size_t i) {
    return state_.kinetics_m_start[i] > 0.0 && stage(1, i) > target(i);
  };
  double fraction = 1.0;
  for (std::size_t i = 0; i < count_; ++i)
    if (runs_out(i)) fraction = std::min(fraction, target(i) / stage(1, i));
  for (std::size_t i = 0; i < count_; ++i)
    exhausting_[i] = fraction < 1.0 && runs_out(i) &&
                     target(i) / stage(1, i) <= fraction * (1.0 + 1e-9);
  if (fraction < 1.0) {
    shortcut_ = false;
    const double uncut = h_;
    rescale_first_stage(h_ * fraction);
    ends_at_exhaustion_ = true;
    uncut_step_ = uncut;
  }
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
    evaluate_rates();
    cell_.restore_phase_copies(true);
    for (std::size_t i = 0; i < count_; ++i) {
      K_ = std::max(K_, reacting(i, comps_[i].moles) / limit_);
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
  evaluate_rates();
  if (end_rates_agree()) kin_.rk = 1;
  accept_and_end();
}

void rk_integrator::adaptive_step() {
  const cash_karp_tableau& tab = cash_karp();
  // The error of what the step takes of each reactant: where both results
  // use a reactant up, they agree on it.
  double err = 0.0;
  for (std::size_t i = 0; i < count_; ++i) {
    const double fifth = weighted(tab.fifth, i);
    err = std::max(err, std::fabs(taken(i, fifth) - taken(i, fifth - weighted(tab.error, i))) /
                            comps_[i].tol);
  }
  if (err > 1.0) {
    restart_step_ = ok_ == 0 ? 0.7 * h_ / err : 0.7 * h_ * std::pow(err, -0.25);
    restart_ = true;
    ++bad_;
    return;
  }
  for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = weighted(tab.fifth, i);
  if (!equilibrate_at_moles()) return;
  evaluate_rates();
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
  // A step cut where a reactant runs out hands on the step it was cut from.
  if (ends_at_exhaustion_) next_step_ = std::max(next_step_, uncut_step_);
  ends_at_exhaustion_ = false;
  if (t_ < interval_) h_ = std::min(next_step_, interval_ - t_);
  if (max_step_ > 0.0) h_ = std::min(h_, max_step_);
}

void rk_integrator::begin() {
  if (!(kin_.step_divide > 0.0))
    cell_.stop(format_text("Step_divide must be greater than 0, found %g.", kin_.step_divide));
  if (save_number_ != n_) cell_.park(false, true);
  state_.rk_stage_moles.assign(6 * count_, 0.0);
  state_.kinetics_m_start.resize(count_);
}

bool rk_integrator::start(bool saved, std::vector<double>& rates) {
  saved_current_ = saved;
  cell_.select_own_reactants();
  settle_order();
  state_.interval_end_time = state_.interval_start_time;
  cell_.status("");
  // The first stage of the first step, within the moles a step may react.
  for (;;) {
    check_bad_steps();
    check_step_size();
    if (first_stage()) break;
  }
  check_step_size();
  rates.assign(state_.rk_stage_moles.begin(), state_.rk_stage_moles.begin() + count_);
  return true;
}

void rk_integrator::settle_order() {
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
}

void rk_integrator::close(kinetic_integration_state::step_way way, bool rates_agree) {
  // The change the ways took stands after the equilibrium that follows it
  // (the first equilibrium's results stand with nothing reacted, and a
  // change added to its water was saved with it).
  if (way != kinetic_integration_state::way_kept && way != kinetic_integration_state::way_added)
    cell_.save_results();
  saved_current_ = true;
  // The entity's order is left as an integration would leave it: a
  // low-order entity whose rates agree at the end of a step is marked
  // first order, one of first order whose rates do not third order.
  if (rates_agree && shortcut_ && (kin_.rk == 2 || kin_.rk == 3)) kin_.rk = 1;
  if (!rates_agree && shortcut_ && kin_.rk == 1) kin_.rk = 3;
  unintegrated_ = true;
  finished_ = true;
  keep_last_equilibrium(cell_, state_);
  finish();
}

void rk_integrator::integrate(ways_end end, bool first_is_last) {
  saved_current_ = first_is_last;
  switch (end) {
    case ways_end::equilibrium_failed:
      // An equilibrium that failed shortens the step.
      K_ = 9.0;
      ++bad_;  // a retry of the step counts against the limit of bad steps
      run(false);
      return;
    case ways_end::rates_turned:
      cell_.restore_phase_copies(true);
      for (std::size_t i = 0; i < count_; ++i) comps_[i].m = state_.kinetics_m_start[i];
      break;
    case ways_end::not_tried:
      break;
  }
  // The interval from its start, with the first stage at hand.
  for (std::size_t i = 0; i < count_; ++i) comps_[i].moles = 0.2 * stage(1, i);
  run(true);
}

void rk_integrator::run(bool stage_at_hand) {
  while (t_ < interval_ && !finished_) {
    if (!stage_at_hand) {
      check_bad_steps();
      check_step_size();
      if (!first_stage()) continue;
      check_step_size();
    }
    stage_at_hand = false;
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
      evaluate_rates();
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
  finish();
}

void rk_integrator::finish() {
  // Without an integration the results of the last equilibrium are the cell's.
  if ((cell_.run_state() >= 5 && !unintegrated_) || save_number_ != n_) {
    saved_current_ = false;
    const int last = cell_.equilibrate(4, 0, save_number_, 0.0);
    cell_.count_iterations();
    if (last == 3) stop_negative(cell_);
  }
  if (next_step_ > 0.0) kin_.last_step = next_step_;
  state_.results_saved = saved_current_;
  cell_.finish_selection(reaction_mode_);
  if (save_number_ != n_) cell_.unpark_solution();
  state_.rk_stage_moles.clear();
  state_.interval_end_time = state_.interval_start_time + interval_;
  cell_.release_phase_copies();
}

}  // namespace

void integrate_kinetics_rk(kinetic_cell& cell, kinetic_integration_state& state, double interval,
                           int reaction_mode, int save_number, double step_fraction) {
  rk_integrator integrator(cell, state, interval, reaction_mode, save_number, step_fraction);
  take_kinetic_step(cell, state, integrator, interval, save_number);
}

}  // namespace kestrim
