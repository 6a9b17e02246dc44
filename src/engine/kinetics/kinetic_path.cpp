// The kinetic path of a reaction step, around the integrator the cell's
// kinetics entity asks for.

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
    moles.push_back(comp.moles);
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
