// The kinetic path of a reaction step: the ways of a step without an
// integration, tried in order for either integrator, and the integrator the
// cell's kinetics entity asks for around them.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/instance/Kestrim.h"
#include "engine/kinetics/kinetic_cell.h"
#include "engine/kinetics/kinetic_steps.h"
#include "engine/ode/dense.h"

namespace kestrim {

double moles_over_tolerances(const cxxKinetics& kinetics, const std::vector<double>& moles,
                             double h, double interval) {
  double ratio = 0.0;
  for (std::size_t i = 0; i < moles.size(); ++i)
    ratio = std::max(ratio, over_tolerance(moles[i], h, interval, kinetics.kinetics_comps[i].tol));
  return ratio;
}

std::vector<double> unreacted_rates(kinetic_cell& cell, kinetic_integration_state& state,
                                    double elapsed, double h) {
  std::vector<cxxKineticsComp>& comps = cell.kinetics().kinetics_comps;
  for (cxxKineticsComp& comp : comps) comp.moles = 0.0;
  state.interval_end_time = state.interval_start_time + elapsed;
  cell.evaluate_rates(h);
  std::vector<double> moles;
  for (cxxKineticsComp& comp : comps) {
    // A spent reactant's rate is held at 0, as the integrators hold it.
    moles.push_back(!(comp.m > 0.0) && comp.moles > 0.0 ? 0.0 : comp.moles);
    comp.moles = 0.0;
  }
  state.interval_end_time = state.interval_start_time;
  return moles;
}

std::vector<double> rates_now(kinetic_cell& cell, kinetic_integration_state& state,
                              double elapsed) {
  std::vector<cxxKineticsComp>& comps = cell.kinetics().kinetics_comps;
  std::vector<double> moles, rates;
  for (cxxKineticsComp& comp : comps) {
    moles.push_back(comp.moles);
    comp.moles = 0.0;
  }
  const double time = state.interval_end_time;
  state.interval_end_time = state.interval_start_time + elapsed;
  cell.evaluate_rates(1.0);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    // A spent reactant's rate is held at 0, as the integrators hold it.
    rates.push_back(!(comps[i].m > 0.0) && comps[i].moles > 0.0 ? 0.0 : comps[i].moles);
    comps[i].moles = moles[i];
  }
  state.interval_end_time = time;
  return rates;
}

bool rates_follow(kinetic_cell& cell, kinetic_integration_state& state, double elapsed, double h,
                  const std::vector<double>& expected, double interval,
                  std::vector<double>* measured) {
  std::vector<cxxKineticsComp>& comps = cell.kinetics().kinetics_comps;
  std::vector<double> moles;
  for (cxxKineticsComp& comp : comps) {
    moles.push_back(comp.moles);
    comp.moles = 0.0;
  }
  const double time = state.interval_end_time;
  state.interval_end_time = state.interval_start_time + elapsed;
  cell.evaluate_rates(h);
  bool follow = true;
  if (measured != nullptr) measured->clear();
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (measured != nullptr) measured->push_back(comps[i].moles);
    if (!(std::fabs(comps[i].moles - expected[i]) * (interval / h) <= comps[i].tol)) follow = false;
    comps[i].moles = moles[i];
  }
  state.interval_end_time = time;
  return follow;
}

bool implicit_matrix::factor(const std::vector<double>& jacobian, double h, std::size_t count) {
  const long n = static_cast<long>(count);
  matrix_ = ode::dense_matrix(n);
  for (long j = 0; j < n; ++j)
    for (long i = 0; i < n; ++i)
      matrix_.at(i, j) =
          (i == j ? 1.0 : 0.0) - h * jacobian[static_cast<std::size_t>(j * n + i)];
  pivots_.assign(count, 0);
  return ode::dense_factor(matrix_, pivots_) == 0;
}

bool implicit_matrix::solve(std::vector<double>& b) const {
  ode::dense_backsolve(matrix_, pivots_, b);
  return std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
}

bool implicit_solve(const std::vector<double>& jacobian, double h, std::vector<double>& b) {
  implicit_matrix matrix;
  return matrix.factor(jacobian, h, b.size()) && matrix.solve(b);
}

void change_by_rates(const std::vector<double>& mean, const std::vector<double>& end,
                     const std::vector<double>& jacobian, double interval,
                     const std::vector<double>& available, std::vector<double>& y,
                     std::vector<double>& expected) {
  const std::size_t count = mean.size();
  // The mean times the interval, no more than available; written as the
  // mean of two equal rates, 0.5 (mean + mean), which is mean itself unless
  // the sum overflows.
  y.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    y[i] = std::min(0.5 * (mean[i] + mean[i]) * interval, available[i]);
  expected = end;
  if (jacobian.size() != count * count || count == 0) return;
  std::vector<double> linear(count);
  for (std::size_t i = 0; i < count; ++i) linear[i] = mean[i] * interval;
  if (!implicit_solve(jacobian, interval, linear)) return;
  for (std::size_t i = 0; i < count; ++i)
    if (!(available[i] - linear[i] >= 0.0)) return;
  y = linear;
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = 0; j < count; ++j) expected[i] += jacobian[j * count + i] * y[j];
}

bool secant_jacobian(const cxxKinetics& kinetics, const std::vector<double>& y,
                     const std::vector<double>& after, const std::vector<double>& expected,
                     std::vector<double>& jacobian) {
  const std::size_t count = y.size();
  jacobian.resize(count * count, 0.0);
  std::vector<double> weighted(count);
  double norm = 0.0;
  for (std::size_t j = 0; j < count; ++j) {
    const double tol = kinetics.kinetics_comps[j].tol;
    weighted[j] = y[j] / (tol * tol);
    norm += y[j] * weighted[j];
  }
  if (!(norm > 0.0) || !std::isfinite(norm)) return false;
  for (std::size_t j = 0; j < count; ++j)
    for (std::size_t i = 0; i < count; ++i)
      jacobian[j * count + i] += (after[i] - expected[i]) * weighted[j] / norm;
  return true;
}

bool linear_change_stands(const cxxKinetics& kinetics, const std::vector<double>& jacobian,
                          double interval, const std::vector<double>& f0,
                          const std::vector<double>& y, const std::vector<double>& after,
                          const std::vector<double>& doubt) {
  const std::size_t count = y.size();
  if (jacobian.size() != count * count || after.size() != count || f0.size() != count)
    return false;
  std::vector<double> miss(count), change(count, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count; ++j) change[i] += jacobian[j * count + i] * y[j];
    miss[i] = after[i] - (f0[i] + change[i]);
  }
  const std::vector<double> c = linear_rates_solution(jacobian, miss, interval);
  for (std::size_t i = 0; i < count; ++i) {
    const double tol = kinetics.kinetics_comps[i].tol;
    if (doubt.empty() && !(std::fabs(miss[i]) <= 0.1 * (std::fabs(change[i]) + tol / interval)))
      return false;
    const double doubted = i < doubt.size() ? doubt[i] : 0.0;
    if (!(2.0 * std::fabs(c[i]) + doubted <= 0.5 * tol)) return false;
  }
  return true;
}

std::vector<double> jacobian_doubt(const std::vector<double>& jacobian,
                                   const std::vector<double>& f0, double interval,
                                   const std::vector<double>& y) {
  const std::size_t count = y.size();
  std::vector<double> doubled(jacobian);
  for (double& v : doubled) v *= 2.0;
  const std::vector<double> steeper = linear_rates_solution(doubled, f0, interval);
  std::vector<double> doubt(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double flat = std::fabs(interval * f0[i] - y[i]);
    const double steep = std::fabs(steeper[i] - y[i]);
    // What is not finite leaves no change standing.
    doubt[i] = std::isfinite(flat) && std::isfinite(steep) ? std::max(flat, steep)
                                                          : std::numeric_limits<double>::infinity();
  }
  return doubt;
}

bool short_of_running_out(const cxxKinetics& kinetics, const kinetic_integration_state& state,
                          const std::vector<double>& y) {
  for (std::size_t i = 0; i < y.size(); ++i)
    if (y[i] > 0.0 && !(state.kinetics_m_initial[i] - y[i] > kinetics.kinetics_comps[i].tol))
      return false;
  return true;
}

bool reacts_nothing(const std::vector<double>& moles) {
  return std::all_of(moles.begin(), moles.end(), [](double m) { return m == 0.0; });
}

void keep_last_equilibrium(kinetic_cell& cell, kinetic_integration_state& state) {
  cell.select_own_reactants();
  cell.release_phase_copies();
  state.results_saved = true;
}

void reacted_rates::reactants_from(std::span<const double> moles) {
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

int reacted_rates::equilibrate(bool solid_solutions) {
  cell_.build_reaction();
  cell_.restore_phase_copies(solid_solutions);
  return cell_.equilibrate(0, 1, cell_.cell_number(), 0.0);
}

bool reacted_rates::evaluate(double t, std::span<const double> y, std::span<double> rates,
                             bool derivatives) {
  at(t);
  reactants_from(y);
  const int result = equilibrate(true);
  if (result == 3) {
    cell_.count_iterations();
    return false;
  }
  if (!derivatives) return true;  // the iterations of a check are not counted
  cell_.count_iterations();
  std::vector<cxxKineticsComp>& comps = cell_.kinetics().kinetics_comps;
  for (cxxKineticsComp& comp : comps) comp.moles = 0.0;
  cell_.evaluate_rates(1.0);
  for (std::size_t i = 0; i < comps.size(); ++i) rates[i] = comps[i].moles;
  hold_spent(y, rates);
  return true;
}

void reacted_rates::hold_spent(std::span<const double> y, std::span<double> rates) const {
  for (std::size_t i = 0; i < rates.size(); ++i)
    if (held(i) && y[i] >= state_.kinetics_m_initial[i] && rates[i] > 0.0) rates[i] = 0.0;
}

bool within_start_amounts(const kinetic_integration_state& state, const std::vector<double>& y) {
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!(state.kinetics_m_initial[i] - y[i] >= 0.0)) return false;
  return true;
}

bool end_state_holds(reacted_rates& rates, const std::vector<double>& y, int save_number) {
  kinetic_cell& cell = rates.cell();
  rates.reactants_from(y);
  cell.restore_phase_copies(true);
  cell.build_reaction();
  const int last = cell.equilibrate(4, 1, save_number, 0.0);
  cell.count_iterations();
  return last != 3;
}

namespace {

// Whether the rates at a step's start and end (per second) agree within
// the tolerances over the interval.
bool rates_agree(const cxxKinetics& kinetics, const std::vector<double>& start,
                 const std::vector<double>& end, double interval) {
  std::vector<double> change(start.size());
  for (std::size_t i = 0; i < start.size(); ++i) change[i] = end[i] - start[i];
  return moles_over_tolerances(kinetics, change, 1.0, interval) <= 1.0;
}

// The rates J y expected to change by over a change y, added to f0.
std::vector<double> rates_after(const std::vector<double>& jacobian, const std::vector<double>& f0,
                                const std::vector<double>& y) {
  const std::size_t count = f0.size();
  std::vector<double> expected(f0);
  if (jacobian.size() != count * count) return expected;
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = 0; j < count; ++j) expected[i] += jacobian[j * count + i] * y[j];
  return expected;
}

// The step taken by its first equilibrium with the change predicted from
// the rates at the end of the cell's last step (fold_rates, per second),
// for rates that depend on the cell's state alone and a change the cell
// may fold, and the rates at that equilibrium's end (the step's end where
// the prediction holds).
//
// A change within the tolerances over the interval: the change those rates
// give, linearly implicit with the Jacobian the cell keeps
// (change_by_rates, the rates at the step's start taken as those), and the
// rates then expected; the rates at the end, within the tolerances, are
// checked against those expected as after a change by the rates at a
// step's ends. Where they hold, the change meets the rates at its end as
// that of a folded step does.
//
// A change beyond them, where the cell keeps a Jacobian J: the change of
// the rates that follow J from those rates, checked at its end as a step
// taken whole (linear_change_stands) with J's doubt added, since the rates
// at the step's start (the cell's water changed since the last step) are
// not known apart from J's own error. A change that the doubt of J alone
// rules out is not tried.
//
// Where the prediction holds, the interval is closed with that
// equilibrium's results and the rates at its end are kept for the next
// step. Otherwise the reactants are back at nothing reacted and the step's
// first equilibrium follows.
bool predicted_step(kinetic_cell& cell, kinetic_integration_state& st,
                    kinetic_integrator& integrator, double interval,
                    const std::vector<double>& fold_rates) {
  cxxKinetics& kin = cell.kinetics();
  const std::size_t count = kin.kinetics_comps.size();
  if (!st.predict_changes || fold_rates.size() != count || count == 0 ||
      !cell.rates_read_no_time() || !cell.can_fold())
    return false;
  const bool within = moles_over_tolerances(kin, fold_rates, 1.0, interval) <= 1.0;
  std::vector<double> y, expected, doubt;
  if (within) {
    change_by_rates(fold_rates, fold_rates, kin.jacobian, interval, st.kinetics_m_initial, y,
                    expected);
  } else {
    if (!integrator.takes_whole_intervals() || kin.jacobian.size() != count * count) return false;
    y = linear_rates_solution(kin.jacobian, fold_rates, interval);
    if (!short_of_running_out(kin, st, y)) return false;
    doubt = jacobian_doubt(kin.jacobian, fold_rates, interval, y);
    for (std::size_t i = 0; i < count; ++i)
      if (!(doubt[i] <= 0.5 * kin.kinetics_comps[i].tol)) return false;
    expected = rates_after(kin.jacobian, fold_rates, y);
  }
  if (reacts_nothing(y) || !within_start_amounts(st, y)) return false;
  reacted_rates rates(cell, st);
  rates.reactants_from(y);
  cell.build_reaction();
  std::vector<double> measured;
  bool holds = integrator.predicted_equilibrium() && cell.can_fold();
  if (holds && within) {
    for (double& rate : expected) rate *= interval;
    holds = rates_follow(cell, st, interval, interval, expected, interval, &measured) &&
            moles_over_tolerances(kin, measured, interval, interval) <= 1.0;
    for (double& rate : measured) rate /= interval;
  } else if (holds) {
    measured = rates_now(cell, st, interval);
    holds = linear_change_stands(kin, kin.jacobian, interval, fold_rates, y, measured, doubt);
  }
  if (holds) {
    cell.keep_selection();
    // The rates at the step's start, as J gives them from those at its end.
    const bool agree =
        within || rates_agree(kin, fold_rates, rates_after(kin.jacobian, fold_rates, y), interval);
    kin.fold_rates = std::move(measured);
    st.last_way = kinetic_integration_state::way_predicted;
    integrator.close_predicted(agree);
    return true;
  }
  ++st.predictions_missed;
  rates.reactants_from(std::vector<double>(count, 0.0));
  return false;
}

// One reactant, whose rate changes no faster than the interval, and whose
// change y1, folded within the first equilibrium, did not stand: the rates
// at none reacted (r0), at y1 (r1) and, after a second fold, at y2 give the
// rate as a quadratic of the moles reacted, r0 + j y + b y^2. y2 is the
// change of the rates that follow the chord from none reacted to y1,
// J' = (r1 - r0) / y1 (the rate's curvature and J's own error as far as
// y1 shows them), and along the way the chord misses the quadratic by
// b y (y - y1). With the rate changing no faster than the interval, the
// moles reacted grow about in proportion to time, y = y2 t / T, and that
// miss moves the change by b T y2 (y2 / 3 - y1 / 2) (the leading term of
// the error, as an embedded pair estimates it). The change y2 stands where
// twice that is within half the tolerance: the reactant is then at y2,
// after_rate holds the rate there, and the Jacobian is the quadratic's
// slope at y2. False otherwise (the model holds the second fold, or its
// failure).
bool chord_fold(kinetic_cell& cell, kinetic_integration_state& st, reacted_rates& rates,
                double interval, double r0, double y1, double r1, double& after_rate) {
  cxxKinetics& kin = cell.kinetics();
  const double tol = kin.kinetics_comps[0].tol;
  const double chord = (r1 - r0) / y1;
  if (!(std::fabs(interval * chord) <= 1.0)) return false;
  const std::vector<double> y2 = linear_rates_solution({chord}, {r0}, interval);
  if (!(y2[0] != y1) || !within_start_amounts(st, y2) || !short_of_running_out(kin, st, y2))
    return false;
  rates.reactants_from(std::vector<double>{y2[0] - y1});
  cell.build_reaction();
  const kinetic_cell::fold result = cell.fold_reaction();
  if (result != kinetic_cell::fold::untouched) cell.count_iterations();
  rates.reactants_from(y2);
  cell.build_reaction();
  if (result != kinetic_cell::fold::folded) return false;
  const double r2 = rates_now(cell, st, interval)[0];
  const double b = ((r2 - r0) / y2[0] - chord) / (y2[0] - y1);
  const double moved = std::fabs(b * interval * y2[0] * (y2[0] / 3.0 - y1 / 2.0));
  if (!(2.0 * moved <= 0.5 * tol)) return false;
  kin.jacobian = {chord + b * (2.0 * y2[0] - y1)};
  after_rate = r2;
  return true;
}

}  // namespace

void take_kinetic_step(kinetic_cell& cell, kinetic_integration_state& st,
                       kinetic_integrator& integrator, double interval, int save_number) {
  using state_t = kinetic_integration_state;
  using ways_end = kinetic_integrator::ways_end;
  cxxKinetics& kin = cell.kinetics();
  const std::size_t count = kin.kinetics_comps.size();
  integrator.begin();
  const bool own_save = save_number == cell.cell_number();
  // The rates the cell's last step ended with predict this step's change;
  // this step keeps the rates it ends with.
  const std::vector<double> fold_rates = std::move(kin.fold_rates);
  kin.fold_rates.clear();
  if (own_save && predicted_step(cell, st, integrator, interval, fold_rates)) return;
  integrator.first_equilibrium();
  // A change by the rates may be reacted within the first equilibrium
  // (folded): its results are saved only where an equilibrium after it
  // starts from them, or where the step keeps it.
  const bool may_fold = own_save && cell.can_fold();
  bool first_saved = !may_fold;
  if (first_saved)
    cell.save_results();
  else
    cell.hold_first_selection();
  std::vector<double> start;
  const bool at_hand = integrator.start(first_saved, start);
  // Rates that depend on the state alone read no clock.
  const bool state_only = cell.rates_read_no_time();
  const bool reads_clock = !state_only && cell.rates_read_clock();
  const double h = integrator.span();
  // The rates at the start per second.
  std::vector<double> start_per_second(start);
  for (double& rate : start_per_second) rate /= h;
  ways_end end = ways_end::not_tried;
  // The model holds the first equilibrium still: nothing was calculated
  // since.
  bool first_is_last = true;
  // The first equilibrium's results saved, where they were not: that
  // equilibrium calculated again where a change reacted within it left it.
  auto save_first = [&]() {
    if (first_saved) return;
    if (first_is_last) {
      cell.save_first_results();
    } else {
      integrator.first_equilibrium();
      first_is_last = true;
      cell.save_results();
    }
    first_saved = true;
    integrator.first_saved();
  };
  // A way took the step: the rates at its end (per second) are kept for
  // the next step to predict its change from, where they depend on the
  // cell's state alone.
  auto way_taken = [&](state_t::step_way way, std::vector<double> end_rates, bool agree) {
    if (state_only) kin.fold_rates = std::move(end_rates);
    st.last_way = way;
    integrator.close(way, agree);
  };

  // Rates that would react no reactant by more than its tolerance over the
  // interval, at its start and at its end, and cannot change between while
  // nothing reacts: the interval reacts what they give, without an
  // integration, and ends at the equilibrium that follows; with nothing to
  // react, the cell stays at its first equilibrium. Where that equilibrium
  // fails, or the rates after it are not those expected, the interval is
  // integrated.
  if (at_hand && !reads_clock && moles_over_tolerances(kin, start, h, interval) <= 1.0) {
    const std::vector<double> end_rates = state_only ? start : unreacted_rates(cell, st, interval, h);
    if (moles_over_tolerances(kin, end_rates, h, interval) <= 1.0) {
      // The rates per second: at the end, and the mean of start and end.
      std::vector<double> mean(count), end_per_second(count), y, expected, after;
      for (std::size_t i = 0; i < count; ++i) {
        end_per_second[i] = end_rates[i] / h;
        mean[i] = 0.5 * (start[i] + end_rates[i]) / h;
      }
      // The change by the mean rates, linearly implicit with the Jacobian
      // the cell's last integration kept.
      change_by_rates(mean, end_per_second, kin.jacobian, interval, st.kinetics_m_initial, y,
                      expected);
      cell.keep_selection();
      if (reacts_nothing(y)) {
        save_first();
        way_taken(state_t::way_kept, end_per_second, true);
        return;
      }
      reacted_rates rates(cell, st);
      // The end of the interval after the change y: the cell's first
      // equilibrium, still the last one, with y added to its water where
      // it holds for that water within the solver's tolerance (added), or
      // solved on for the changed water (folded); otherwise the equilibrium
      // after the change. False where that fails.
      bool added = false, folded = false;
      auto change_taken = [&]() {
        rates.reactants_from(y);
        cell.restore_phase_copies(true);
        cell.build_reaction();
        added = first_is_last && own_save && cell.reaction_within_tolerance();
        if (added) return true;
        folded = false;
        if (first_is_last && may_fold) {
          const kinetic_cell::fold result = cell.fold_reaction();
          if (result != kinetic_cell::fold::untouched) {
            cell.count_iterations();
            first_is_last = false;
          }
          folded = result == kinetic_cell::fold::folded;
          if (folded) return true;
        }
        save_first();
        first_is_last = false;
        const int last = cell.equilibrate(4, 1, cell.cell_number(), 0.0);
        cell.count_iterations();
        return last != 3;
      };
      // Whether the rates after the change are those expected (per second;
      // measured, when given, receives them).
      auto rates_as_expected = [&](std::vector<double>* measured) {
        std::vector<double> over_h(count);
        for (std::size_t i = 0; i < count; ++i) over_h[i] = expected[i] * h;
        const bool follow = rates_follow(cell, st, interval, h, over_h, interval, measured);
        if (measured != nullptr)
          for (double& rate : *measured) rate /= h;
        return follow;
      };
      // The change stands: the interval ends there.
      auto change_stands = [&](state_t::step_way way) {
        if (added) {
          cell.add_reaction_to_water();
          way = state_t::way_added;
        } else if (folded) {
          way = state_t::way_folded;
        }
        way_taken(way, after, true);
      };
      if (!change_taken()) {
        end = ways_end::equilibrium_failed;
      } else if (rates_as_expected(&after)) {
        change_stands(state_t::way_end_rates);
        return;
      } else {
        // The rates after the change correct the Jacobian (a secant): the
        // step is tried with it once more, and the Jacobian kept where it
        // holds (a rate that comes to rest far within the step).
        end = ways_end::rates_turned;
        std::vector<double> secant = kin.jacobian;
        if (secant_jacobian(kin, y, after, expected, secant)) {
          change_by_rates(mean, end_per_second, secant, interval, st.kinetics_m_initial, y,
                          expected);
          if (!change_taken()) {
            end = ways_end::equilibrium_failed;
          } else if (rates_as_expected(&after)) {
            kin.jacobian = std::move(secant);
            change_stands(state_t::way_secant);
            return;
          }
        }
      }
    }
  }

  // A change beyond the tolerances, for rates that depend on the cell's
  // state alone, where the cell keeps a Jacobian J of them: the change of
  // the rates that follow J from those at the start, reacted within the
  // first equilibrium and checked at its end as a step taken whole
  // (linear_change_stands); J takes up the rates found there (a secant)
  // whether it holds or not. Where the model cannot take the change, the
  // relaxed steps below try it with an equilibrium after it.
  bool one_step_tried = false;
  if (end == ways_end::not_tried && at_hand && state_only && may_fold && first_is_last &&
      integrator.takes_whole_intervals() && kin.jacobian.size() == count * count &&
      moles_over_tolerances(kin, start, h, interval) > 1.0) {
    std::vector<double> y = linear_rates_solution(kin.jacobian, start_per_second, interval);
    if (!reacts_nothing(y) && within_start_amounts(st, y) && short_of_running_out(kin, st, y)) {
      // The first equilibrium's results saved first: where the change does
      // not hold, the steps after start from them.
      save_first();
      cell.keep_selection();
      reacted_rates rates(cell, st);
      rates.reactants_from(y);
      cell.restore_phase_copies(true);
      cell.build_reaction();
      const kinetic_cell::fold result = cell.fold_reaction();
      if (result != kinetic_cell::fold::untouched) {
        cell.count_iterations();
        first_is_last = false;
        end = ways_end::rates_turned;
      }
      if (result == kinetic_cell::fold::folded) {
        one_step_tried = true;
        const std::vector<double> expected = rates_after(kin.jacobian, start_per_second, y);
        std::vector<double> after = rates_now(cell, st, interval);
        const bool holds =
            linear_change_stands(kin, kin.jacobian, interval, start_per_second, y, after, {});
        secant_jacobian(kin, y, after, expected, kin.jacobian);
        if (holds || (count == 1 && chord_fold(cell, st, rates, interval, start_per_second[0],
                                                y[0], after[0], after[0]))) {
          const bool agree = rates_agree(kin, start_per_second, after, interval);
          way_taken(state_t::way_folded, std::move(after), agree);
          return;
        }
      }
      if (result == kinetic_cell::fold::untouched)
        rates.reactants_from(std::vector<double>(count, 0.0));
    }
  }

  save_first();
  cell.keep_selection();
  // Rates that depend on the cell's state alone relax over the interval in
  // a few implicit Euler steps: a rate that changes in time between the
  // points evaluated would go unseen.
  if (at_hand && state_only && integrator.takes_whole_intervals()) {
    std::vector<double> y, end_rates;
    reacted_rates rates(cell, st);
    if (relaxed_interval(rates, interval, start_per_second, save_number, !one_step_tried, y,
                         end_rates)) {
      const bool agree = rates_agree(kin, start_per_second, end_rates, interval);
      way_taken(state_t::way_relaxed, std::move(end_rates), agree);
      return;
    }
    // The steps left the reactants and phases where they ended.
    if (end == ways_end::not_tried) end = ways_end::rates_turned;
  }
  integrator.integrate(end, first_is_last);
  // The rates at the interval's end for the next step, and, where the
  // integration keeps no Jacobian of its own, the secant of the rates from
  // its start to its end taken up by the cell's.
  if (state_only && own_save) {
    std::vector<double> after = rates_now(cell, st, interval);
    if (!integrator.keeps_jacobian() && at_hand) {
      std::vector<double> y(count);
      for (std::size_t i = 0; i < count; ++i)
        y[i] = st.kinetics_m_initial[i] - kin.kinetics_comps[i].m;
      std::vector<double> jacobian = kin.jacobian;
      if (jacobian.size() != count * count) jacobian.assign(count * count, 0.0);
      const std::vector<double> expected = rates_after(jacobian, start_per_second, y);
      if (secant_jacobian(kin, y, after, expected, jacobian)) kin.jacobian = std::move(jacobian);
    }
    kin.fold_rates = std::move(after);
  }
}

void integrate_cell_kinetics(kinetic_cell& cell, kinetic_integration_state& state,
                             double interval, int reaction_mode, int save_number,
                             double step_fraction) {
  cxxKinetics& kinetics = cell.kinetics();
  state.kinetics_m_start.clear();
  for (const cxxKineticsComp& comp : kinetics.kinetics_comps)
    state.kinetics_m_start.push_back(comp.m);
  state.kinetics_m_initial = state.kinetics_m_start;
  const int printing = cell.set_printing(0);
  cell.hold_phase_amounts(0);
  if (kinetics.use_cvode)
    integrate_kinetics_stiff(cell, state, interval, reaction_mode, save_number, step_fraction);
  else
    integrate_kinetics_rk(cell, state, interval, reaction_mode, save_number, step_fraction);
  state.interval_end_time = state.interval_start_time + interval;
  cell.hold_phase_amounts(1);
  cell.set_printing(printing);
  for (std::size_t i = 0; i < kinetics.kinetics_comps.size(); ++i) {
    cxxKineticsComp& comp = kinetics.kinetics_comps[i];
    comp.moles = state.kinetics_m_initial[i] - comp.m;
  }
  state.kinetics_m_start.clear();
  state.kinetics_m_initial.clear();
}

void integrate_cell_kinetics(kinetic_cell& cell, Kestrim& engine, double interval,
                             int reaction_mode, int save_number, double step_fraction) {
  integrate_cell_kinetics(cell, engine.kinetic_state, interval, reaction_mode, save_number,
                          step_fraction);
}

}  // namespace kestrim
