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
// residuals replace them. The specific-ion models complete every Jacobian
// so; each activity model's set of differences says how a point is
// evaluated and which unknowns get columns of differences.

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

// Perturbation of a log10 activity (or activity coefficient) for a finite
// difference.
constexpr double log_activity_delta = 1e-4;
// Factor of the water mass for a column per natural log of it.
constexpr double water_mass_factor = 1.0001;

}  // namespace

void Kestrim::mass_balance_sums() {
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    unknown.residual_sum = 0.0;
    unknown.guess_sum = 0.0;
  }
  for (const summation_pair& term : model.balance_pairs) *term.target += *term.source;
  for (const summation_triple& term : model.balance_triples) *term.target += term.coef * *term.source;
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

namespace {

// The ion-association model evaluates every point with its activity
// coefficients at the point's ionic strength; every kind of unknown has
// columns of differences, and the water of a Donnan layer moves with the
// water.
constexpr Kestrim::DifferenceJacobian ion_association_differences{
    .gammas_before_evaluation = [](Kestrim& e) { e.calc_gammas(e.model.ionic_strength); },
    .ionic_strength_gammas = nullptr,
    .equations = nullptr,
    .water = Kestrim::WaterDifference::part_with_donnan_layer,
    .pure_phase_columns = true,
    // At least the solve's tolerance.
    .gas_difference =
        [](const Kestrim& e, double total) {
          return std::max(e.iteration_state.settings.tolerance,
                          (total > 1.0 ? 1.0 : 30.0) * total * 1e-4);
        },
    .end_member_columns = true,
};

}  // namespace

int Kestrim::finite_difference_jacobian() {
  const cxxSurface* surface = use.surface.entity;
  const cxxGasPhase* gas = use.gas_phase.entity;
  const bool numerical_gas = gas != nullptr && gas->type == cxxGasPhase::fixed_volume &&
                             (gas->pr_in || knobs.force_numerical_fixed_volume != 0) &&
                             numerical_fixed_volume_on() != 0;
  if (iteration_state.settings.numerical_derivatives == 0 && !numerical_gas &&
      !(surface != nullptr && surface->type == cxxSurface::type_cd_music))
    return 1;
  return numerical_jacobian(ion_association_differences);
}

int Kestrim::numerical_jacobian(const DifferenceJacobian& how) {
  IterationState& state = iteration_state;
  const double delta = log_activity_delta;
  const double ln10 = model.ln10;
  const double gfw = tables.water_gfw;
  const bool water_factor = how.water == WaterDifference::factor;
  // The molalities of a point; its evaluation after them.
  auto distribute = [&] {
    if (how.gammas_before_evaluation != nullptr) how.gammas_before_evaluation(*this);
    calc_molalities(1);
  };
  auto evaluate = [&] {
    if (how.equations != nullptr && ion_interaction_state.gamma_unknowns == 1) how.equations(*this);
    mass_balance_sums();
    compute_residuals();
  };
  auto ionic_strength_gammas = [&] {
    if (how.ionic_strength_gammas != nullptr) how.ionic_strength_gammas(*this);
  };

  for (int restart = 0;; ++restart) {
    // The evaluations change the surface, the gas phase and the gases' phase
    // records; every column starts again from these copies.
    cxxSurface* surface = use.surface.entity;
    cxxGasPhase* gas = use.gas_phase.entity;
    std::optional<cxxSurface> surface_copy;
    if (surface != nullptr) surface_copy = *surface;
    std::optional<cxxGasPhase> gas_copy;
    std::vector<std::pair<const phase_record*, phase_calculation>> gas_phase_copies;
    if (gas != nullptr) {
      gas_copy = *gas;
      for (const cxxGasComp& comp : gas->gas_comps)
        if (const phase_record* phase = find_phase(comp.phase_name))
          gas_phase_copies.emplace_back(phase, values_of(phase));
    }
    auto restore_copies = [&] {
      if (surface_copy) *surface = *surface_copy;
      if (gas_copy) *gas = *gas_copy;
      for (const auto& [phase, values] : gas_phase_copies) values_of(phase) = values;
    };
    const bool donnan_layer = how.water == WaterDifference::part_with_donnan_layer &&
                              surface != nullptr && surface->dl_type == cxxSurface::dl_donnan;

    // An evaluation may rebuild the model (a gas phase that turns to
    // derivatives of its own): the columns then start again on the new one.
    // (A model taken up from the kept ones is another model too.)
    auto models_made = [this] { return model.model_builds + model.model_restores; };
    const long long builds = models_made();
    solver.numerical_pass = 1;
    distribute();
    evaluate();
    bool rebuilt = models_made() != builds;
    if (rebuilt) restore_copies();
    const long long n = model.unknown_count;
    const auto columns = static_cast<std::size_t>(n);
    const std::size_t stride = columns + 1;
    const std::vector<double> base(model.residual_array.begin(),
                                   model.residual_array.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double>& step = model.step_array;
    // Applies a step of one phase-type unknown alone; the step after its
    // limits.
    auto apply_single_step = [&](std::size_t i, double value) {
      std::fill(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
      step[i] = value;
      apply_newton_step();
      return step[i];
    };
    auto undo_water = [&](double d) {
      if (water_factor) {
        model.water_mass_aq /= water_mass_factor;
      } else {
        model.water_mass_aq -= d;
        if (donnan_layer) layers.water_mass_total -= d;
      }
      values_of(tables.water_species).moles = model.water_mass_aq / gfw;
    };

    for (std::size_t i = 0; i < columns && !rebuilt; ++i) {
      unknown_record& x = *model.unknown_list[i];
      const species_record* stepped = nullptr;  // species whose log10 value was perturbed
      double* stepped_value = nullptr;
      double d = 0.0;
      switch (x.kind) {
        case UT_IONIC_STRENGTH:
          d = 1e-4 * model.ionic_strength;
          model.ionic_strength += d;
          ionic_strength_gammas();
          break;
        case UT_HYDROGEN:
          if (hydrogen_balance_off()) continue;
          stepped = tables.electron_species;
          stepped_value = &values_of(stepped).log_activity;
          // Activity columns are per natural-log unit, the unit of their
          // steps.
          d = delta * ln10;
          break;
        case UT_OXYGEN:
          if (water_factor) {
            model.water_mass_aq *= water_mass_factor;
            d = std::log(water_mass_factor);
          } else {
            d = 1e-4 * model.water_mass_aq;
            model.water_mass_aq += d;
            if (donnan_layer) layers.water_mass_total += d;
          }
          values_of(tables.water_species).moles = model.water_mass_aq / gfw;
          break;
        case UT_PURE_PHASE:
          if (!how.pure_phase_columns) continue;
          d = apply_single_step(i, -1e-8);
          break;
        case UT_GAS_TOTAL:
          if (state.gas_present == 0) continue;
          d = how.gas_difference(*this, x.total);
          x.total += d;
          break;
        case UT_END_MEMBER:
          if (!how.end_member_columns || x.ss_present == 0) continue;
          d = apply_single_step(i, 0.001 * x.total);
          break;
        case UT_LOG_GAMMA:
          // Its steps are in log10 units.
          if (ion_interaction_state.gamma_unknowns != 1 || x.gamma_species == nullptr) continue;
          stepped = x.gamma_species;
          stepped_value = &values_of(stepped).log_gamma;
          d = delta;
          break;
        default:
          if (x.masters.empty()) continue;
          stepped = x.masters[0]->species;
          stepped_value = &values_of(stepped).log_activity;
          d = delta * ln10;
          break;
      }
      if (stepped_value != nullptr) *stepped_value += delta;
      const int kind = x.kind;

      distribute();
      if (models_made() != builds) {
        // Its unknowns are new records: the perturbation of what outlives
        // the model is undone.
        if (stepped_value != nullptr) *stepped_value -= delta;
        if (kind == UT_IONIC_STRENGTH) model.ionic_strength -= d;
        if (kind == UT_OXYGEN) undo_water(d);
        restore_copies();
        rebuilt = true;
        break;
      }
      evaluate();
      for (std::size_t k = 0; k < columns; ++k) {
        double& entry = model.jacobian_array[k * stride + i];
        entry = -(model.residual_array[k] - base[k]) / d;
        if (kind == UT_OXYGEN && !water_factor) entry *= model.water_mass_aq;
      }

      if (stepped_value != nullptr) *stepped_value -= delta;
      switch (kind) {
        case UT_IONIC_STRENGTH:
          model.ionic_strength -= d;
          ionic_strength_gammas();
          break;
        case UT_HYDROGEN: {
          // Without a dependence on e- the hydrogen balance keeps the
          // estimate from dissolved hydrogen, so that the system stays
          // solvable.
          double& diagonal = model.jacobian_array[i * stride + i];
          if (diagonal == 0.0 && tables.dihydrogen_species != nullptr)
            diagonal = 2.0 * std::pow(10.0, values_of(tables.dihydrogen_species).log_molality);
          break;
        }
        case UT_OXYGEN:
          undo_water(d);
          break;
        case UT_PURE_PHASE:
        case UT_END_MEMBER:
          apply_single_step(i, -d);
          break;
        case UT_GAS_TOTAL:
          x.total -= d;
          break;
        default:
          break;
      }
      restore_copies();
    }

    if (rebuilt) {
      solver.numerical_pass = 0;
      if (restart >= 1) {
        state.solve_failed = 1;
        return 0;
      }
      ionic_strength_gammas();
      fill_jacobian();
      continue;
    }
    distribute();
    evaluate();
    solver.numerical_pass = 0;
    return 1;
  }
}

}  // namespace kestrim
