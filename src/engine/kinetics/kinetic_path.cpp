// The kinetic path of a reaction step: the ways of a step without an
// integration, tried in order for either integrator, and the integrator the
// cell's kinetics entity asks for around them.

#include <algorithm>
#include <cmath>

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

// The step taken by its first equilibrium with the change predicted from
// the rates at the end of the cell's last folded step (fold_rates, per
// second), for rates that depend on the cell's state alone and a change
// the cell may fold: the change those rates give over the interval,
// linearly implicit with the Jacobian the cell keeps (change_by_rates, the
// rates at the step's start taken as those), and the rates then expected.
// The rates at the end of that equilibrium, within the tolerances, are
// checked against those expected as after a change by the rates at a
// step's ends; where they hold, the change meets the rates at its end as
// that of a folded step does, the interval is closed with that
// equilibrium's results and the rates at its end are kept for the next
// step. Otherwise the reactants are back at nothing reacted and the
// step's first equilibrium follows.
bool predicted_step(kinetic_cell& cell, kinetic_integration_state& st,
                    kinetic_integrator& integrator, double interval,
                    const std::vector<double>& fold_rates) {
  cxxKinetics& kin = cell.kinetics();
  const std::size_t count = kin.kinetics_comps.size();
  if (!st.predict_changes || fold_rates.size() != count || count == 0 ||
      !cell.rates_read_no_time() ||
      !cell.can_fold() || moles_over_tolerances(kin, fold_rates, 1.0, interval) > 1.0)
    return false;
  std::vector<double> y, expected;
  change_by_rates(fold_rates, fold_rates, kin.jacobian, interval, st.kinetics_m_initial, y,
                  expected);
  if (reacts_nothing(y) || !within_start_amounts(st, y)) return false;
  reacted_rates rates(cell, st);
  rates.reactants_from(y);
  cell.build_reaction();
  for (double& rate : expected) rate *= interval;
  std::vector<double> measured;
  if (integrator.predicted_equilibrium() && cell.can_fold() &&
      rates_follow(cell, st, interval, interval, expected, interval, &measured) &&
      moles_over_tolerances(kin, measured, interval, interval) <= 1.0) {
    cell.keep_selection();
    for (double& rate : measured) rate /= interval;
    kin.fold_rates = std::move(measured);
    st.last_way = kinetic_integration_state::way_predicted;
    integrator.close_predicted();
    return true;
  }
  ++st.predictions_missed;
  rates.reactants_from(std::vector<double>(count, 0.0));
  return false;
}

}  // namespace

void take_kinetic_step(kinetic_cell& cell, kinetic_integration_state& st,
                       kinetic_integrator& integrator, double interval, int save_number) {
  using state_t = kinetic_integration_state;
  using ways_end = kinetic_integrator::ways_end;
  cxxKinetics& kin = cell.kinetics();
  integrator.begin();
  const bool own_save = save_number == cell.cell_number();
  // The rates a folded step ended with predict this step's change; they
  // are kept again only where this step's change is folded.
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
      const std::size_t count = start.size();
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
        st.last_way = state_t::way_kept;
        integrator.close(state_t::way_kept);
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
          // The rates at the step's end predict the next step's change.
          kin.fold_rates = after;
        }
        st.last_way = way;
        integrator.close(way);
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

  save_first();
  cell.keep_selection();
  // Rates that depend on the cell's state alone relax over the interval in
  // a few implicit Euler steps: a rate that changes in time between the
  // points evaluated would go unseen.
  if (integrator.takes_relaxed_steps() && at_hand && state_only) {
    std::vector<double> per_second(start), y;
    for (double& rate : per_second) rate /= h;
    reacted_rates rates(cell, st);
    if (relaxed_interval(rates, interval, per_second, save_number, y)) {
      st.last_way = state_t::way_relaxed;
      integrator.close(state_t::way_relaxed);
      return;
    }
  }
  integrator.integrate(end, first_is_last);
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
