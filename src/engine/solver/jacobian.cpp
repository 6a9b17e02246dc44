// The calculated values and the Jacobian of a model.
//
// The model preparation records every sum as a list of pointer terms, so an
// evaluation is one pass over the lists: the mass-balance terms give every
// unknown its calculated value, the Jacobian terms fill the matrix, and a few
// rows whose entries depend on the current state (ionic strength, activity
// of water, surface potentials) are finished here. Entry (i, j) of the
// Jacobian is minus the derivative of residual i with respect to unknown j,
// so that a step solving J x step = residual removes the residuals; columns
// of activity-type unknowns are per natural-log unit of the activity.
//
// Where the analytic derivatives are not available (a CD-MUSIC surface) or
// are not wanted (KNOBS -numerical_derivatives), forward differences of the
// residuals replace them.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"
#include "engine/solver/surface_electrostatics.h"

namespace kestrim {

namespace {

// Perturbation of a log10 activity for a finite difference.
constexpr double log_activity_delta = 1e-4;

}  // namespace

int Kestrim::mass_balance_sums() {
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    unknown.residual_sum = 0.0;
    unknown.guess_sum = 0.0;
  }
  for (const summation_pair& term : model.balance_pairs) *term.target += *term.source;
  for (const summation_triple& term : model.balance_triples) *term.target += term.coef * *term.source;
  return 1;
}

int Kestrim::fill_jacobian() {
  const long long n = model.unknown_count;
  if (n <= 0) return 1;
  const auto stride = static_cast<std::size_t>(n + 1);
  const auto columns = static_cast<std::size_t>(n);
  double* a = model.jacobian_array.data();
  std::fill(a, a + columns, 0.0);
  for (std::size_t row = 1; row < columns; ++row) std::copy(a, a + columns, a + row * stride);

  for (const jacobian_constant& term : model.jacobian_constants) *term.target += term.value;
  for (const summation_pair& term : model.jacobian_pairs) *term.target += *term.source;
  for (const summation_triple& term : model.jacobian_triples) *term.target += term.coef * *term.source;

  const double mu = model.ionic_strength;
  const double w = model.water_mass_aq;
  const unknown_record* oxygen = model.key_oxygen;
  auto row_of = [&](const unknown_record& unknown) {
    return a + static_cast<std::size_t>(unknown.row) * stride;
  };
  auto scale_row = [&](const unknown_record& unknown, double factor) {
    double* row = row_of(unknown);
    for (std::size_t j = 0; j < columns; ++j) row[j] *= factor;
  };

  if (const unknown_record* mu_unknown = model.key_ionic_strength) {
    scale_row(*mu_unknown, 0.5);
    row_of(*mu_unknown)[mu_unknown->row] -= w;
    if (oxygen != nullptr) row_of(*mu_unknown)[oxygen->row] -= mu * w;
  }

  if (const unknown_record* aw_unknown = model.key_water_activity) {
    scale_row(*aw_unknown, -0.017);
    const double aw = std::exp(model.ln10 * values_of(tables.water_species).log_activity);
    row_of(*aw_unknown)[aw_unknown->row] -= aw * w;
    if (oxygen != nullptr) row_of(*aw_unknown)[oxygen->row] -= (aw - 1.0) * w;
  }

  const cxxSurface* surface = use.surface.entity;
  if (model.key_surface == nullptr || surface == nullptr || surface->dl_type != cxxSurface::dl_none)
    return 1;
  const double tk = model.temperature_k;
  const double a_gc = surface_electrostatics::gouy_chapman_factor(model.water_dielectric, tk);
  for (long long i = 0; i < n; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PLANE_0) continue;
    const cxxSurfaceCharge* plane = plane_of(unknown);
    // A plane without grams or without specific area has no charge per area.
    if (plane == nullptr || plane->grams <= 0.0 || plane->specific_area <= 0.0) continue;
    scale_row(unknown, faraday_c_per_mol / (plane->specific_area * plane->grams));
    double* row = row_of(unknown);
    if (surface->type == cxxSurface::type_ccm) {
      row[unknown.row] -= plane->capacitance0 * 2.0 * gas_constant_kj_per_mol_k * tk * model.ln10 /
                          faraday_kj_per_v_mol;
      continue;
    }
    const double la_psi =
        unknown.masters.empty() ? 0.0 : values_of(unknown.masters[0]->species).log_activity;
    row[unknown.row] -= std::sqrt(mu) * a_gc * std::cosh(model.ln10 * la_psi);
    if (const unknown_record* mu_unknown = model.key_ionic_strength)
      row[mu_unknown->row] -= a_gc * 0.5 / std::sqrt(mu) * std::sinh(model.ln10 * la_psi);
  }
  return 1;
}

int Kestrim::finite_difference_jacobian() {
  cxxSurface* surface = use.surface.entity;
  cxxGasPhase* gas = use.gas_phase.entity;
  const bool numerical_gas = gas != nullptr && gas->type == cxxGasPhase::fixed_volume &&
                             (gas->pr_in || knobs.force_numerical_fixed_volume != 0) &&
                             numerical_fixed_volume_on() != 0;
  if (iteration_state.settings.numerical_derivatives == 0 && !numerical_gas &&
      !(surface != nullptr && surface->type == cxxSurface::type_cd_music))
    return 1;

  // The evaluation changes the surface, the gas phase and the gases' values;
  // every column starts again from these copies.
  std::optional<cxxSurface> surface_copy;
  if (surface != nullptr) surface_copy = *surface;
  std::optional<cxxGasPhase> gas_copy;
  std::vector<std::pair<const phase_record*, phase_calculation>> gas_phase_copies;
  if (gas != nullptr) {
    gas_copy = *gas;
    for (const cxxGasComp& comp : gas->gas_comps) {
      if (const phase_record* phase = find_phase(comp.phase_name))
        gas_phase_copies.emplace_back(phase, values_of(phase));
    }
  }

  const long long n = model.unknown_count;
  const auto columns = static_cast<std::size_t>(n);
  const auto stride = columns + 1;
  auto evaluate = [this] {
    calc_gammas(model.ionic_strength);
    calc_molalities(1);
    mass_balance_sums();
    compute_residuals();
  };
  solver.numerical_pass = 1;
  evaluate();
  const std::vector<double> base(model.residual_array.begin(),
                                 model.residual_array.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double>& step = model.step_array;
  // Applies a step of one phase-type unknown alone.
  auto apply_single_step = [&](std::size_t i, double value) {
    std::fill(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    step[i] = value;
    apply_newton_step();
    return step[i];
  };
  const double gfw = tables.water_gfw;
  const bool donnan_layer = surface != nullptr && surface->dl_type == cxxSurface::dl_donnan;

  for (std::size_t i = 0; i < columns; ++i) {
    unknown_record& x = *model.unknown_list[i];
    const species_record* stepped = nullptr;  // species whose log activity is perturbed
    double d = 0.0;
    switch (x.kind) {
      case UT_IONIC_STRENGTH:
        d = model.ionic_strength * 1e-4;
        model.ionic_strength += d;
        break;
      case UT_HYDROGEN:
        stepped = tables.electron_species;
        break;
      case UT_OXYGEN:
        d = model.water_mass_aq * 1e-4;
        model.water_mass_aq += d;
        if (donnan_layer) layers.water_mass_total += d;
        values_of(tables.water_species).moles = model.water_mass_aq / gfw;
        break;
      case UT_PURE_PHASE:
        d = apply_single_step(i, -1e-8);
        break;
      case UT_GAS_TOTAL:
        if (iteration_state.gas_present == 0) continue;
        d = std::max(iteration_state.settings.tolerance,
                     (x.total > 1.0 ? 1.0 : 30.0) * x.total * 1e-4);
        x.total += d;
        break;
      case UT_END_MEMBER:
        if (x.ss_present == 0) continue;
        d = apply_single_step(i, x.total * 0.001);
        break;
      case UT_LOG_GAMMA:
        // Its steps are in log10 units.
        if (x.gamma_species == nullptr) continue;
        d = log_activity_delta;
        values_of(x.gamma_species).log_gamma += d;
        break;
      default:
        if (x.masters.empty()) continue;
        stepped = x.masters[0]->species;
        break;
    }
    // Activity columns are per natural-log unit, the unit of their steps.
    if (stepped != nullptr) {
      values_of(stepped).log_activity += log_activity_delta;
      d = log_activity_delta * model.ln10;
    }
    evaluate();
    for (std::size_t k = 0; k < columns; ++k) {
      double& entry = model.jacobian_array[k * stride + i];
      entry = -(model.residual_array[k] - base[k]) / d;
      if (x.kind == UT_OXYGEN) entry *= model.water_mass_aq;
    }

    if (stepped != nullptr) values_of(stepped).log_activity -= log_activity_delta;
    switch (x.kind) {
      case UT_IONIC_STRENGTH:
        model.ionic_strength -= d;
        break;
      case UT_OXYGEN:
        model.water_mass_aq -= d;
        if (donnan_layer) layers.water_mass_total -= d;
        values_of(tables.water_species).moles = model.water_mass_aq / gfw;
        break;
      case UT_PURE_PHASE:
      case UT_END_MEMBER:
        apply_single_step(i, -d);
        break;
      case UT_GAS_TOTAL:
        x.total -= d;
        break;
      case UT_LOG_GAMMA:
        values_of(x.gamma_species).log_gamma -= d;
        break;
      default:
        break;
    }
    // Without a dependence on e- the hydrogen balance keeps the estimate
    // from dissolved hydrogen, so that the system stays solvable.
    double& diagonal = model.jacobian_array[i * stride + i];
    if (x.kind == UT_HYDROGEN && diagonal == 0.0 && tables.dihydrogen_species != nullptr)
      diagonal = 2.0 * std::pow(10.0, values_of(tables.dihydrogen_species).log_molality);
    if (surface_copy) *surface = *surface_copy;
    if (gas_copy) *gas = *gas_copy;
    for (const auto& [phase, values] : gas_phase_copies) values_of(phase) = values;
  }
  evaluate();
  solver.numerical_pass = 0;
  return 1;
}

}  // namespace kestrim
