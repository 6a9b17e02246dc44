// The steps of the equilibrium iteration (equilibrium.cpp) that are the
// specific-ion interaction models' own (Pitzer and SIT), called through
// their step sets (activity_model_steps.cpp). The iteration differs from
// the ion-association one in four ways:
//   - the activity coefficient of every aqueous species is a Newton unknown
//     whose target, log_gamma_model, the model equations give;
//   - every Jacobian is completed by forward differences;
//   - after the Newton iteration has converged, gamma iterations repeat it
//     until the model's activity coefficients, water activity and ionic
//     strength no longer move;
//   - the revision of guesses is a slower variant with more passes.
// The activity-coefficient unknowns take part in an iteration only after a
// failed gamma test (or always, when a retry asks for it): ordinary
// iterations leave the model equations out, which keeps them cheap.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Perturbation of a log10 value for a forward difference.
constexpr double specific_ion_delta = 1e-4;
// Passes of the revision of guesses before only overshoots are corrected,
// and before it gives up.
constexpr int specific_ion_strict_passes = 100;
constexpr int specific_ion_relaxed_passes = 200;

}  // namespace

Kestrim::GammaTest Kestrim::ion_interaction_gamma_test(const IonInteractionCalls& calls) {
  IterationState& state = iteration_state;
  IonInteractionState& act = ion_interaction_state;
  const SolveSettings& settings = state.settings;
  ++act.gamma_iteration;
  if (act.gamma_iteration > settings.iterations) {
    read.last_message =
        format_string("Maximum gamma iterations exceeded, %d\n", settings.iterations);
    report_warning(read.last_message);
    state.solve_failed = 1;
    return GammaTest::failed;
  }
  const double mu = model.ionic_strength;
  calls.equations(*this);
  calc_molalities(1);
  mass_balance_sums();
  const double t = 10.0 * iteration_state.settings.convergence_tolerance;
  bool moved = std::fabs(mu - model.ionic_strength) > t;
  // The water activities compared by their difference in either direction.
  if (std::fabs(std::pow(10.0, values_of(tables.water_species).log_activity) -
                act.model_water_activity) > t)
    moved = true;
  for (long long i = 0; i < model.unknown_count && !moved; ++i) {
    const unknown_record& x = *model.unknown_list[static_cast<std::size_t>(i)];
    if (x.kind == UT_LOG_GAMMA && x.gamma_species != nullptr &&
        std::fabs(values_of(x.gamma_species).log_gamma -
                  values_of(x.gamma_species).log_gamma_model) > t)
      moved = true;
  }
  if (!moved) return GammaTest::settled;
  act.gamma_unknowns = 1;
  return GammaTest::moved;
}

int Kestrim::ion_interaction_numerical_jacobian(const IonInteractionCalls& calls) {
  IterationState& state = iteration_state;
  IonInteractionState& act = ion_interaction_state;
  const double delta = specific_ion_delta;
  const double ln10 = model.ln10;
  const bool relative_water = calls.relative_water_difference;
  auto gammas = [&] { calls.gammas(*this, 0); };
  auto evaluate = [&](bool molalities) {
    if (molalities) calc_molalities(1);
    if (act.gamma_unknowns == 1) calls.equations(*this);
    mass_balance_sums();
    compute_residuals();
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

    solver.numerical_pass = 1;
    evaluate(true);
    const long long builds = model.model_builds;
    const long long n = model.unknown_count;
    const auto columns = static_cast<std::size_t>(n);
    const std::size_t stride = columns + 1;
    const std::vector<double> base(model.residual_array.begin(),
                                   model.residual_array.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double>& step = model.step_array;
    const double gfw = tables.water_gfw;
    bool rebuilt = false;

    for (std::size_t i = 0; i < columns && !rebuilt; ++i) {
      unknown_record& x = *model.unknown_list[i];
      const species_record* stepped = nullptr;  // species whose log10 value was perturbed
      double* stepped_value = nullptr;
      double d = 0.0;
      switch (x.kind) {
        case UT_IONIC_STRENGTH:
          d = 1e-4 * model.ionic_strength;
          model.ionic_strength += d;
          gammas();
          break;
        case UT_HYDROGEN:
          if (hydrogen_balance_off()) continue;
          stepped = tables.electron_species;
          stepped_value = &values_of(stepped).log_activity;
          d = delta * ln10;
          break;
        case UT_OXYGEN:
          if (relative_water) {
            model.water_mass_aq *= 1.0001;
            d = std::log(1.0001);
          } else {
            d = 1e-4 * model.water_mass_aq;
            model.water_mass_aq += d;
          }
          values_of(tables.water_species).moles = model.water_mass_aq / gfw;
          break;
        case UT_PURE_PHASE:
          continue;
        case UT_GAS_TOTAL: {
          if (state.gas_present == 0) continue;
          d = calls.gas_difference(*this, x.total);
          x.total += d;
          break;
        }
        case UT_END_MEMBER:
          if (!calls.end_member_columns || x.ss_present == 0) continue;
          std::fill(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
          step[i] = 0.001 * x.total;
          apply_newton_step();
          d = step[i];
          break;
        case UT_LOG_GAMMA:
          if (act.gamma_unknowns != 1 || x.gamma_species == nullptr) continue;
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

      calc_molalities(1);
      if (model.model_builds != builds) {
        // The model was rebuilt (its unknowns are new records): the
        // perturbation of what outlives the model is undone and the
        // evaluation starts again once.
        if (stepped_value != nullptr) *stepped_value -= delta;
        if (kind == UT_IONIC_STRENGTH) model.ionic_strength -= d;
        if (kind == UT_OXYGEN) {
          if (relative_water)
            model.water_mass_aq /= 1.0001;
          else
            model.water_mass_aq -= d;
          values_of(tables.water_species).moles = model.water_mass_aq / gfw;
        }
        restore_copies();
        rebuilt = true;
        break;
      }
      evaluate(false);
      for (std::size_t k = 0; k < columns; ++k) {
        double& entry = model.jacobian_array[k * stride + i];
        entry = -(model.residual_array[k] - base[k]) / d;
        if (kind == UT_OXYGEN && !relative_water) entry *= model.water_mass_aq;
      }

      if (stepped_value != nullptr) *stepped_value -= delta;
      switch (kind) {
        case UT_IONIC_STRENGTH:
          model.ionic_strength -= d;
          gammas();
          break;
        case UT_HYDROGEN: {
          double& diagonal = model.jacobian_array[i * stride + i];
          if (diagonal == 0.0 && tables.dihydrogen_species != nullptr)
            diagonal = 2.0 * std::pow(10.0, values_of(tables.dihydrogen_species).log_molality);
          break;
        }
        case UT_OXYGEN:
          if (relative_water)
            model.water_mass_aq /= 1.0001;
          else
            model.water_mass_aq -= d;
          values_of(tables.water_species).moles = model.water_mass_aq / gfw;
          break;
        case UT_GAS_TOTAL:
          x.total -= d;
          break;
        case UT_END_MEMBER:
          std::fill(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
          step[i] = -d;
          apply_newton_step();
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
      gammas();
      fill_jacobian();
      continue;
    }
    evaluate(true);
    solver.numerical_pass = 0;
    return 1;
  }
}

int Kestrim::ion_interaction_revise_guesses(const IonInteractionCalls& calls) {
  IterationState& state = iteration_state;
  if (calls.gammas_before_first_revision && state.iterations < 0 &&
      (use.exchange.entity_in_use() != nullptr || use.surface.entity_in_use() != nullptr))
    calls.gammas(*this, 1);
  bool relaxed = false;
  int pass = 0;
  for (bool changed = true; changed;) {
    ++pass;
    changed = false;
    if (iteration_state.settings.debug_set != 0) write_output(format_string("\nBeginning set iteration %d.\n", pass));
    if (pass == specific_ion_strict_passes + 1) {
      if (text_shown())
        write_log(format_string("Did not converge in set, iteration %d.\n", state.iterations));
      relaxed = true;
    }
    if (pass > specific_ion_relaxed_passes) {
      write_log("Did not converge with relaxed criteria in set.\n");
      return 1;
    }
    calc_molalities(1);
    mass_balance_sums();
    if (run.run_state >= RS_REACTION) {
      for (long long i = 0; i < model.unknown_count; ++i) {
        unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
        unknown.guess_sum = unknown.residual_sum;
      }
    } else {
      calc_sum_species();
    }

    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (&unknown == model.key_ph || &unknown == model.key_pe || unknown.masters.empty()) continue;
      const species_record* species = unknown.masters[0]->species;
      if (species == nullptr) continue;
      double& la = values_of(species).log_activity;
      const int kind = unknown.kind;
      if (kind != UT_MASS_BALANCE && kind != UT_CHARGE_BALANCE && kind != UT_PHASE_BOUNDARY &&
          kind != UT_EXCHANGER && kind != UT_SURFACE_SITE && kind != UT_ALKALINITY)
        continue;
      if (std::fabs(unknown.total) < 1e-30) unknown.total = 0.0;
      const double a = unknown.total;
      const double s = unknown.guess_sum;
      if (kind != UT_ALKALINITY) {
        if (iteration_state.settings.debug_set != 0)
          write_output(format_string("\n\t%5s  at beginning of set %d: %e\t%e\t%e\n",
                                     unknown.label, pass, s, a, la));
        if (s == 0.0 || !std::isfinite(s)) {
          if (a == 0.0) {
            la = absent_log_activity;
          } else {
            la += std::log10(2.0);
            if (la < -999.0) la = absent_log_activity;
            changed = true;
          }
          continue;
        }
        if (std::fabs(s) >= 0.5 * std::fabs(a) && std::fabs(s) <= 2.0 * std::fabs(a)) continue;
        if (a <= 0.0) {
          la = absent_log_activity;
          continue;
        }
        la += std::log10(std::fabs(a / s)) * (std::fabs(s) < 0.5 * std::fabs(a) ? 0.3 : 1.0);
        changed = true;
        if (iteration_state.settings.debug_set != 0)
          write_output(format_string("\t%5s not converged in set %d: %e\t%e\t%e\n", unknown.label,
                                     pass, s, a, la));
      } else {
        const double size = std::fabs(a);
        if (size == 0.0 || s == 0.0) continue;
        if (relaxed && s < 1.5 * size) continue;
        if (!(s > 1.5 * size || s < 0.5 * size)) continue;
        la += std::log10(std::fabs(a / s)) * (s < 0.5 * size ? 0.3 : 1.0);
        changed = true;
        if (iteration_state.settings.debug_set != 0)
          write_output(format_string("%s not converged in set. %e\t%e\t%e\n", unknown.label, s, a,
                                     la));
      }
    }
  }
  if (text_shown())
    write_log(format_string("Iterations in %s_revise_guesses: %d\n", calls.name, pass));
  if (model.ionic_strength < 1e-8) model.ionic_strength = 1e-8;
  return 1;
}

int Kestrim::set_initial_guesses_ion_interaction(int first_guesses,
                                                  const IonInteractionCalls& calls) {
  iteration_state.iterations = -1;
  for (const species_record* species : model.model_species) {
    values_of(species).log_molality = initial_log_molality;
    values_of(species).log_gamma_model = 0.0;
    if (first_guesses == 1 || drivers.retry_count > 0) values_of(species).log_gamma = 0.0;
  }
  take_solution_starting_state();
  ion_interaction_state.model_water_activity =
      std::pow(10.0, values_of(tables.water_species).log_activity);

  if (first_guesses == 1) first_activity_guesses();
  ion_interaction_revise_guesses(calls);
  return 1;
}

}  // namespace kestrim
