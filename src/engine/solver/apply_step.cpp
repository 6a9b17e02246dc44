// Applying a Newton step. The step found by the constrained optimiser is
// shortened where it would change the model too much in one iteration and
// then applied to the unknowns; the moles of phases that dissolve or
// precipitate are carried into the element totals.
//
// Units of the step: natural-log units for activity-type unknowns (the
// log10 activity changes by step / ln 10), relative for the mass of water
// (W is multiplied by exp(step)), absolute for the ionic strength, and
// moles for pure phases and end members (a positive step dissolves) and
// for gas (a positive step adds gas).

#include <algorithm>
#include <cmath>

#include "engine/base/constants.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

bool is_phase_kind(int kind) { return kind == UT_PURE_PHASE || kind == UT_END_MEMBER; }

// Sets non-finite step entries to 0; returns how many there were.
int zero_non_finite(std::vector<double>& steps, long long n) {
  int count = 0;
  for (long long i = 0; i < n; ++i) {
    double& d = steps[static_cast<std::size_t>(i)];
    if (!std::isfinite(d)) {
      d = 0.0;
      ++count;
    }
  }
  return count;
}

// The debug line of a step of a basis species' log activity. Kept out of
// line so that the step itself stays a few instructions where it is used.
[[gnu::noinline, gnu::cold]] void write_log_activity_step(Kestrim& engine, const char* label,
                                                          double old, double now, double d,
                                                          double ln10) {
  engine.write_output(engine.format_string(
      "%-10.10s %-9s%10.5f   %-9s%10.5f   %-6s%10.2e   %-8s%10.2e\n", label, "old la", old,
      "new la", now, "delta", d, "delta/c", d / ln10));
}

}  // namespace

double Kestrim::pure_phase_initial_moles(const unknown_record& unknown) {
  return unknown.pp_component != nullptr ? unknown.pp_component->initial_moles : 0.0;
}

// The factor by which the steps of pure phases and end members are
// shortened: no phase may lose more than it holds, gain more than it may form
// or precipitate a dissolve-only mineral beyond its initial amount; an end
// member of a solid solution that can stay changes by a fraction at most.
double Kestrim::phase_step_factor() {
  const long long n = model.unknown_count;
  std::vector<double>& delta = model.step_array;
  auto unknown_at = [this](long long i) -> unknown_record& {
    return *model.unknown_list[static_cast<std::size_t>(i)];
  };
  auto step_of = [&delta](const unknown_record& unknown) -> double& {
    return delta[static_cast<std::size_t>(unknown.row)];
  };
  const bool debug = iteration_state.debug_model != 0;
  const SolveSettings& settings = iteration_state.settings;
  double c = 1.0;
  if ((model.key_pure_phase == nullptr && model.key_solid_solution == nullptr) ||
      solver.numerical_pass != 0)
    return c;
  {
    for (long long i = 0; i < n; ++i) {
      unknown_record& unknown = unknown_at(i);
      if (!is_phase_kind(unknown.kind) || unknown.target_phase == nullptr ||
          values_of(unknown.target_phase).in_model == 0)
        continue;
      double& d = step_of(unknown);
      const double amount = unknown.total;
      if (d < -1e8) d = -10.0;
      if (d > 1e8) d = 10.0;
      if (unknown.dissolve_only == 1 && d < 0.0) {
        const double room = pure_phase_initial_moles(unknown) - amount;
        if (-d > room) {
          if (room != 0.0) {
            c = std::max(c, std::fabs(d / room));
            if (debug)
              write_output(format_string(
                  "%-10.10s, Precipitating too much dissolve_only mineral.\tDelta %e\tCurrent "
                  "%e\tInitial %e\n",
                  unknown.label, d, amount, pure_phase_initial_moles(unknown)));
          } else {
            if (debug)
              write_output(format_string(
                  "%-10.10s, Precipitating dissolve_only mineral.\tDelta %e\n", unknown.label, d));
            d = 0.0;
          }
        }
      }
      if (amount > 0.0 && d > amount) {
        c = std::max(c, d / amount);
        if (debug)
          write_output(format_string("%-10.10s, Removing more than total mineral.\t%f\n",
                                     unknown.label, d / amount));
      } else if (d > 0.0 && amount <= 0.0) {
        if (debug)
          write_output(format_string(
              "%-10.10s\tDelta: %e\tMass: %e   Dissolving mineral with 0.0 mass.\n ",
              unknown.label, d, amount));
        d = 0.0;
      } else if (unknown.end_member_label != nullptr) {
        const double t = settings.pe_step_size;
        const double formable = values_of(unknown.target_phase).precipitation_limit;
        double g = 0.0;
        if (d < -formable)
          g = -d / formable;
        else if (d < -t * amount)
          g = -d / (t * amount);
        // A solid solution that can stay loses a fraction of an end member at
        // most, which keeps its composition from overshooting; one that the
        // water is undersaturated with goes as far as the step takes it (by
        // that fraction per iteration it would outlast the iteration limit
        // before it is gone).
        else if (d > amount / t && !ss_dissolves_wholly(unknown))
          g = d * t / amount;
        if (g > c) {
          c = g;
          if (debug)
            write_output(format_string("%-10.10s, Precipitating too much mineral.\t%f\n",
                                       unknown.label, g));
        }
      }
    }
  }

  return c;
}

// The phase steps shortened by c, carried into the changes of the element
// totals that the transfer terms form from them.
void Kestrim::scale_phase_transfers(double c) {
  const long long n = model.unknown_count;
  std::vector<double>& delta = model.step_array;
  auto unknown_at = [this](long long i) -> unknown_record& {
    return *model.unknown_list[static_cast<std::size_t>(i)];
  };
  auto step_of = [&delta](const unknown_record& unknown) -> double& {
    return delta[static_cast<std::size_t>(unknown.row)];
  };
  {
    for (long long i = 0; i < n; ++i) unknown_at(i).step_change = 0.0;
    for (const summation_triple& term : model.transfer_triples)
      *term.target += term.coef * *term.source;
    for (long long i = 0; i < n; ++i) {
      unknown_record& unknown = unknown_at(i);
      unknown.step_change /= c;
      if (is_phase_kind(unknown.kind)) step_of(unknown) /= c;
    }
  }

}

// Limits of the steps of the other unknowns: the whole step is shortened by
// the largest ratio of a step to its unknown's limit.
void Kestrim::limit_newton_steps() {
  const long long n = model.unknown_count;
  std::vector<double>& delta = model.step_array;
  auto unknown_at = [this](long long i) -> unknown_record& {
    return *model.unknown_list[static_cast<std::size_t>(i)];
  };
  auto step_of = [&delta](const unknown_record& unknown) -> double& {
    return delta[static_cast<std::size_t>(unknown.row)];
  };
  const bool debug = iteration_state.debug_model != 0;
  {
    const double a = std::log(iteration_state.step_size_now);
    const double a_pe = std::log(iteration_state.pe_step_size_now);
    const double mu = model.ionic_strength;
    double factor = 1.0;
    double sums = 0.0;
    for (long long i = 0; i < n; ++i) {
      const unknown_record& unknown = unknown_at(i);
      const double d = step_of(unknown);
      sums += std::fabs(d);
      double up = a;
      double down = a;
      switch (unknown.kind) {
        case UT_MASS_BALANCE:
        case UT_ALKALINITY:
        case UT_CHARGE_BALANCE:
        case UT_PHASE_BOUNDARY:
        case UT_EXCHANGER:
        case UT_SURFACE_SITE:
        case UT_PLANE_0:
        case UT_PLANE_B:
        case UT_PLANE_D:
          down = 1.3 * a;
          break;
        case UT_IONIC_STRENGTH:
          up = 100.0 * mu;
          down = mu;
          break;
        case UT_WATER_ACTIVITY:
          if (activity_steps().small_water_activity_steps) {
            // Decreases are held to 0.03, as increases are to 0.05.
            up = 0.05;
            down = 0.03;
          }
          break;
        case UT_HYDROGEN:
          up = a_pe;
          down = 1.3 * a_pe;
          break;
        case UT_OXYGEN:
          up = std::log(1.3);
          down = std::log(1.2);
          break;
        case UT_PURE_PHASE:
        case UT_END_MEMBER:
          continue;
        case UT_GAS_TOTAL: {
          const double amount = unknown.total;
          up = 1000.0 * amount > 0.0 ? std::min(1.0, 1000.0 * amount) : 0.1;
          down = amount;
          break;
        }
        case UT_LOG_GAMMA:
          up = a > 1.0 ? 0.7 : a;
          down = 1.3 * up;
          break;
        default:
          break;
      }
      // A limit of 0 (no gas left) leaves only the other limits to act.
      double g = 0.0;
      if (d > 0.0 && up > 0.0)
        g = d / up;
      else if (d <= 0.0 && down > 0.0)
        g = -d / down;
      if (g > factor) factor = g;
      if (debug) write_output(format_string("%-10.10s\t%f\n", unknown.label, g));
    }
    if (debug) {
      write_output(format_string("\nSum of deltas: %12.6f\n", sums));
      write_output(format_string("Factor: %12.4e\n", factor));
    }
    for (long long i = 0; i < n; ++i) {
      const unknown_record& unknown = unknown_at(i);
      if (!is_phase_kind(unknown.kind)) step_of(unknown) /= factor;
    }
    if (const int bad = zero_non_finite(delta, n); bad > 0) {
      read.last_message = format_string("%d delta equal NaN after scaling\n", bad);
      report_warning(read.last_message);
    }
  }

}

// The step of one unknown applied to it; 1 when the mass of water fell
// below its limit and the solve has to stop.
int Kestrim::apply_unknown_step(unknown_record& unknown) {
  std::vector<double>& delta = model.step_array;
  auto step_of = [&delta](const unknown_record& u) -> double& {
    return delta[static_cast<std::size_t>(u.row)];
  };
  const double ln10 = model.ln10;
  const bool numerical = solver.numerical_pass != 0;
  const bool debug = iteration_state.debug_model != 0;
  const SolveSettings& settings = iteration_state.settings;
  const double minimum_high = iteration_state.settings.minimum_total_high;
  const double d = step_of(unknown);
  const species_record* basis = unknown.masters.empty() ? nullptr : unknown.masters.front()->species;
  auto step_log_activity = [&](const species_record* species) {
    if (species == nullptr) return;
    species_calculation& values = values_of(species);
    const double old = values.log_activity;
    values.log_activity += d / ln10;
    if (debug) write_log_activity_step(*this, unknown.label, old, values.log_activity, d, ln10);
  };
  // A site or exchanger that has lost its phase keeps no amount, and its
  // activity drops when species are still counted on it.
  auto empty_sites = [&](const species_record* species) {
    unknown.total = 0.0;
    if (species != nullptr && std::fabs(unknown.residual_sum) > minimum_high)
      values_of(species).log_activity -= 5.0;
  };

  switch (unknown.kind) {
    case UT_SURFACE_SITE: {
      cxxSurface* surface = use.surface.entity;
      const cxxSurfaceComp* site = surface != nullptr && unknown.site_label != nullptr
                                       ? surface->lookup_comp(unknown.site_label)
                                       : nullptr;
      if (const unknown_record* related = unknown.related_phase_unknown) {
        const double before = unknown.total;
        const double remaining = related->total - step_of(*related);
        unknown.total = remaining * (site != nullptr ? site->phase_proportion : 0.0);
        if (remaining <= minimum_high) empty_sites(basis);
        if (before <= 0.0 && unknown.total > 0.0 && basis != nullptr)
          values_of(basis).log_activity = std::log10(unknown.total) - 15.0;
      } else if (site != nullptr && !site->phase_name.empty() && unknown.total <= minimum_high) {
        empty_sites(basis);
      }
      step_log_activity(basis);
      break;
    }
    case UT_EXCHANGER:
      if (unknown.total <= minimum_high) empty_sites(basis);
      step_log_activity(basis);
      break;
    case UT_MASS_BALANCE:
    case UT_ALKALINITY:
    case UT_CHARGE_BALANCE:
    case UT_PHASE_BOUNDARY:
      step_log_activity(basis);
      break;
    case UT_IONIC_STRENGTH: {
      double& mu = model.ionic_strength;
      const double calculated = 0.5 * unknown.residual_sum / model.water_mass_aq;
      if (debug) write_output(format_string("Calculated mu: %e\n", calculated));
      const double old = mu;
      if (mu + d < 1e-11) {
        step_of(unknown) = std::sqrt(mu * calculated) - mu;
        mu = std::sqrt(calculated * mu);
      } else {
        mu += d;
      }
      if (debug)
        write_output(format_string("%-10.10s %-9s%10.2e   %-9s%10.2e   %-6s%10.2e\n",
                                   unknown.label, "old mu", old, "new mu", mu, "delta",
                                   step_of(unknown)));
      break;
    }
    case UT_WATER_ACTIVITY:
      step_log_activity(tables.water_species);
      model.water_activity = std::pow(10.0, values_of(tables.water_species).log_activity);
      break;
    case UT_HYDROGEN:
      step_log_activity(tables.electron_species);
      break;
    case UT_OXYGEN: {
      if (iteration_state.water_switch == 1) break;
      double& w = model.water_mass_aq;
      const double old = w;
      w *= std::exp(d);
      // With diffuse layers the total water is the bulk and the layers'.
      const cxxSurface* layer_surface = diffuse_layer_surface();
      if (layer_surface != nullptr) {
        layers.water_mass_total = w + layers.water_mass_surfaces;
        if (debug)
          write_output(format_string("mass_water bulk: %e\taq: %e\tsurfaces: %e\n",
                                     layers.water_mass_total, w, layers.water_mass_surfaces));
      }
      values_of(tables.water_species).moles =
          (layer_surface != nullptr && layer_surface->debye_lengths > 0.0 ? layers.water_mass_total
                                                                          : w) /
          tables.water_gfw;
      if (debug)
        write_output(format_string("%-10.10s %-9s%10.2e   %-9s%10.2e   %-6s%10.2e\n",
                                   unknown.label, "old MH2O", old, "new MH2O", w, "delta", d));
      if (w < 1e-10) {
        read.last_message =
            "Mass of water is less than 1e-10 kilogram.\nThe aqueous phase may not be stable "
            "relative to given masses of minerals.";
        report_warning(read.last_message);
        iteration_state.solve_failed = 1;
        return 1;
      }
      break;
    }
    case UT_PURE_PHASE: {
      const double old = unknown.total;
      if (std::fabs(unknown.total - d) <= settings.tolerance)
        unknown.total = 0.0;
      else
        unknown.total -= d;
      const double initial = pure_phase_initial_moles(unknown);
      if (unknown.dissolve_only == 1 && std::fabs(unknown.total - initial) <= settings.tolerance)
        unknown.total = initial;
      if (debug)
        write_output(format_string("%-10.10s %-9s%10.2e   %-9s%10.2e   %-6s%10.2e\n",
                                   unknown.label, "old mass", old, "new mass", unknown.total,
                                   "delta", d));
      break;
    }
    case UT_PLANE_0:
    case UT_PLANE_B:
    case UT_PLANE_D: {
      cxxSurface* surface = use.surface.entity;
      cxxSurfaceCharge* plane = surface != nullptr && unknown.charge_label != nullptr
                                    ? surface->lookup_charge(unknown.charge_label)
                                    : nullptr;
      if (plane != nullptr) {
        if (const unknown_record* related = unknown.related_phase_unknown) {
          plane->grams = related->total - step_of(*related);
          if (plane->grams <= minimum_high) plane->grams = 0.0;
        }
        if (plane->grams <= minimum_high) plane->grams = 0.0;
        unknown.plane_grams = plane->grams;
      }
      step_log_activity(basis);
      // The excesses of the diffuse layer follow the potential: along their
      // derivatives, or again from the Donnan potential.
      if (plane != nullptr && surface != nullptr && surface->dl_type != cxxSurface::dl_none &&
          (surface->type == cxxSurface::type_ddl || surface->type == cxxSurface::type_ccm ||
           (surface->type == cxxSurface::type_cd_music && unknown.kind == UT_PLANE_D))) {
        if (layer_debug()) write_output("\ncharge, old g, new g, dg*delta, dg, delta\n");
        if (surface->dl_type == cxxSurface::dl_donnan) {
          donnan_all_surfaces();
        } else {
          for (auto& [z, entry] : plane->g_map) {
            const double old = entry.g;
            entry.g += d * entry.dg;
            if (layer_debug())
              write_output(format_string("\t%12.4e\t%12.4e\t%12.4e\t%12.4e\t%12.4e\n", z, old,
                                         entry.g, d * entry.dg, entry.dg));
          }
        }
      }
      break;
    }
    case UT_GAS_TOTAL: {
      const double old = unknown.total;
      unknown.total = std::max(unknown.total + d, iteration_state.settings.minimum_total);
      if (&unknown == model.key_gas) {
        const cxxGasPhase* gas = use.gas_phase.entity;
        if (gas != nullptr && gas->type == cxxGasPhase::fixed_volume && !numerical) {
          model.pressure_atm = gas->total_p;
          if (!llnl_model_in_force() && model.pressure_atm > gas_pressure_cap_atm)
            model.pressure_atm = gas_pressure_cap_atm;
        }
        model.gas_iteration_pressure = model.pressure_atm;
      }
      if (debug)
        write_output(format_string("%-10.10s %-9s%10.2e   %-9s%10.2e   %-6s%10.2e\n",
                                   unknown.label, "old mol", old, "new mol", unknown.total,
                                   "delta", d));
      break;
    }
    case UT_END_MEMBER: {
      if (unknown.ss_present == 0) break;
      unknown.total -= d;
      if (unknown.total < iteration_state.settings.minimum_total_low && !numerical)
        unknown.total = iteration_state.settings.minimum_total_low;
      if (unknown.end_member != nullptr) unknown.end_member->moles = unknown.total;
      break;
    }
    case UT_LOG_GAMMA:
      if (model.gamma_unknown_count > 0 && unknown.gamma_species != nullptr)
        values_of(unknown.gamma_species).log_gamma += d;
      break;
    default:
      break;
  }
  return 0;
}

// The element totals take the moles the phases gave or took.
void Kestrim::add_phase_transfers() {
  const long long n = model.unknown_count;
  auto unknown_at = [this](long long i) -> unknown_record& {
    return *model.unknown_list[static_cast<std::size_t>(i)];
  };
  const bool debug = iteration_state.debug_model != 0;
  {
    for (long long i = 0; i < n; ++i) {
      unknown_record& unknown = unknown_at(i);
      switch (unknown.kind) {
        case UT_SURFACE_SITE:
          unknown.step_change = 0.0;
          [[fallthrough]];
        case UT_MASS_BALANCE:
        case UT_CHARGE_BALANCE:
        case UT_HYDROGEN:
        case UT_OXYGEN:
        case UT_EXCHANGER: {
          const double old = unknown.total;
          unknown.total += unknown.step_change;
          if (debug && unknown.step_change != 0.0)
            write_output(format_string("%-10.10s %-9s%10.2e   %-9s%10.2e   %-6s%10.2e\n",
                                       unknown.label, "old mole", old, "new mole", unknown.total,
                                       "delta", unknown.step_change));
          break;
        }
        default:
          break;
      }
    }
  }
}

int Kestrim::apply_newton_step() {
  // 1. The factor by which the phase steps are shortened.
  const double c = phase_step_factor();

  // 2. Steps that are not numbers are dropped.
  if (const int bad = zero_non_finite(model.step_array, model.unknown_count); bad > 0) {
    read.last_message = format_string("%d delta equal NaN\n", bad);
    report_warning(read.last_message);
  }

  // 3. Phase steps into the element totals.
  const bool transfers = model.key_pure_phase != nullptr || model.key_gas != nullptr ||
                         model.key_solid_solution != nullptr;
  if (transfers) scale_phase_transfers(c);

  // 4. Limits of the other steps.
  if (solver.numerical_pass == 0) limit_newton_steps();

  // 5. The update, unknown by unknown.
  for (long long i = 0; i < model.unknown_count; ++i)
    if (apply_unknown_step(*model.unknown_list[static_cast<std::size_t>(i)]) != 0) return 1;

  // 6. The element totals take the moles the phases gave or took.
  if (transfers) add_phase_transfers();
  return 0;
}

}  // namespace kestrim
