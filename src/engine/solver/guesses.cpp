// Starting values of the Newton iteration and their revision.
//
// A calculation starts from the solution in use: its temperature, pressure,
// pH, pe, ionic strength, activity and mass of water. Optionally the log
// activity of every master species is first estimated from its total. The
// revision then shifts each master's log activity by the log ratio of its
// target total to the total the species give, pass after pass, until every
// total is within a loose band of its target. The Newton iteration calls
// the revision again after an overflow and after a change of basis. The
// specific-ion models revise with the same passes under a rule of their
// own (specific_ion_iteration.cpp): more passes, a narrower band.

#include <cmath>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// A calculated total above this much of its target is left alone by the
// relaxed passes, and the upper end of the band of an alkalinity.
constexpr double relaxed_high = 1.5;

// Log10 of a total for a first guess: totals of either sign give the log of
// their size (a negative alkalinity is a real acid water), a total of 0
// gives the log activity of an absent species.
double log_of_total(double total) {
  const double size = std::fabs(total);
  return size > 0.0 ? std::log10(size) : Kestrim::absent_log_activity;
}

const species_record* first_master_species(const unknown_record& unknown) {
  return unknown.masters.empty() ? nullptr : unknown.masters.front()->species;
}

}  // namespace

// The model's temperature, pressure, water, ionic strength and the activities
// of water, H+ and the electron as the solution in use gives them: where every
// first estimate of an equilibrium starts.
void Kestrim::take_solution_starting_state() {
  const cxxSolution& solution = *use.solution.entity;
  model.temperature_c = solution.tc;
  model.temperature_k = solution.tc + zero_celsius_kelvin;
  model.pressure_atm = solution.pressure;
  step.potential = solution.potential;
  model.water_mass_aq = solution.mass_water;
  model.ionic_strength = solution.mu;

  const species_record* water = tables.water_species;
  values_of(water).moles = solution.mass_water / tables.water_gfw;
  values_of(water).log_activity = std::log10(solution.ah2o);
  const species_record* hydrogen_ion = tables.hydrogen_ion_species;
  values_of(hydrogen_ion).log_activity = -solution.ph;
  values_of(hydrogen_ion).log_molality = values_of(hydrogen_ion).log_activity;
  values_of(hydrogen_ion).moles =
      std::pow(10.0, values_of(hydrogen_ion).log_molality) * solution.mass_water;
  values_of(tables.electron_species).log_activity = -solution.pe;
}

int Kestrim::set_initial_guesses(int estimate) {
  return activity_steps().initial_guesses(*this, estimate);
}

int Kestrim::ion_association_initial_guesses(int estimate) {
  iteration_state.iterations = -1;  // no overflow aborts an evaluation while guessing
  for (const species_record* species : model.model_species) {
    values_of(species).log_molality = initial_log_molality;
    values_of(species).log_gamma = 0.0;
  }

  take_solution_starting_state();

  if (estimate == 1) first_activity_guesses();
  if (diffuse_layer_surface() != nullptr) calc_dl_thickness();
  revise_guesses();
  return 1;
}

void Kestrim::first_activity_guesses() {
  const double w = model.water_mass_aq;
  const cxxSolution& solution = *use.solution.entity;
  double mu =
      (std::pow(10.0, solution.ph - 14.0) * w + values_of(tables.hydrogen_ion_species).moles) / w;
  values_of(tables.water_species).log_activity = 0.0;

  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (&unknown == model.key_ph || &unknown == model.key_pe) continue;
    const species_record* species = first_master_species(unknown);
    if (species == nullptr) continue;
    const double amount = unknown.total;
    switch (unknown.kind) {
      case UT_MASS_BALANCE:
      case UT_ALKALINITY:
        mu += 0.5 * std::fabs(amount / w) * species->charge * species->charge;
        values_of(species).log_activity = log_of_total(amount / w);
        break;
      case UT_CHARGE_BALANCE:
      case UT_PHASE_BOUNDARY:
        values_of(species).log_activity = log_of_total(amount * 0.001 / w);
        break;
      case UT_EXCHANGER:
        values_of(species).log_activity = amount > 0.0 ? std::log10(amount) : absent_log_activity;
        break;
      case UT_SURFACE_SITE:
        values_of(species).log_activity =
            amount > 0.0 ? std::log10(0.1 * amount) : absent_log_activity;
        break;
      case UT_PLANE_0:
        values_of(species).log_activity = 0.0;
        break;
      default:
        break;
    }
  }
  model.ionic_strength = mu;
}

int Kestrim::revise_guesses() {
  calc_gammas(model.ionic_strength);
  if (!revise_log_activities(ion_association_revision, "revise_guesses")) return 1;
  double mu = model.ionic_strength;
  if (model.key_ionic_strength != nullptr)
    mu = 0.5 * model.key_ionic_strength->residual_sum / model.water_mass_aq;
  if (!(mu >= 1e-8)) mu = 1e-8;
  model.ionic_strength = mu;
  calc_gammas(mu);
  return 1;
}

bool Kestrim::revise_log_activities(const GuessRevision& rule, const char* name) {
  const bool debug = iteration_state.settings.debug_set != 0;
  bool relaxed = false;
  int pass = 0;
  for (bool changed = true; changed;) {
    ++pass;
    changed = false;
    if (debug) write_output(format_string("\nBeginning set iteration %d.\n", pass));
    if (pass == rule.strict_passes + 1) {
      if (text_shown())
        write_log(
            format_string("Did not converge in set, iteration %d.\n", iteration_state.iterations));
      relaxed = true;
    }
    if (pass > rule.relaxed_passes) {
      write_log("Did not converge with relaxed criteria in set.\n");
      return false;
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
      if (&unknown == model.key_ph || &unknown == model.key_pe) continue;
      const species_record* species = first_master_species(unknown);
      if (species == nullptr) continue;
      const int kind = unknown.kind;
      const bool balance = kind == UT_MASS_BALANCE || kind == UT_CHARGE_BALANCE ||
                           kind == UT_PHASE_BOUNDARY || kind == UT_EXCHANGER ||
                           kind == UT_SURFACE_SITE;
      if (!balance && kind != UT_ALKALINITY) continue;
      double& la = values_of(species).log_activity;
      if (std::fabs(unknown.total) < 1e-30) unknown.total = 0.0;
      const double a = unknown.total;
      const double s = unknown.guess_sum;
      if (balance && debug)
        write_output(format_string("\n\t%5s  at beginning of set %d: %e\t%e\t%e\n", unknown.label,
                                   pass, s, a, la));
      // A master whose species give nothing is raised, or is absent when
      // its target is nothing too.
      if (s == 0.0 || !std::isfinite(s)) {
        if (a == 0.0) {
          la = absent_log_activity;
        } else {
          la += rule.rise_without_sum;
          if (la < -999.0) la = absent_log_activity;
          changed = true;
        }
        continue;
      }
      // The alkalinity of an acid water is negative: sizes are compared.
      const double size = std::fabs(a);
      const double sum = balance ? std::fabs(s) : s;
      if (relaxed && (rule.relaxed_balances || !balance) && sum < relaxed_high * size) continue;
      const double high = balance ? rule.balance_high : relaxed_high;
      if (!(sum > high * size || sum < rule.low * size)) continue;
      // A balance without a positive target, or an alkalinity of 0, has its
      // master absent.
      if (balance ? a <= 0.0 : a == 0.0) {
        la = absent_log_activity;
        continue;
      }
      changed = true;
      const double weight = sum < rule.low * size ? 0.3 : 1.0;
      // The ratio may be taken through logarithms when a quotient could
      // overflow; the shift is then capped as a very large ratio would be.
      double shift = 0.0;
      if (balance && rule.capped_ratio &&
          (a < 1e-101 || a > 1e101 || std::fabs(s) < 1e-101 || std::fabs(s) > 1e101)) {
        shift = std::log10(a) - std::log10(std::fabs(s));
        if (shift > 154.0) shift = 154.0;
        if (shift < -153.5) shift = -153.5;
      } else {
        shift = std::log10(std::fabs(a / s));
      }
      const double increment = shift * weight;
      if (!std::isfinite(increment)) {
        report_warning("Adjustment to la in revise_guesses was NaN\n");
        la += rule.rise_without_sum;
      } else {
        la += increment;
      }
      if (!debug) continue;
      if (balance)
        write_output(format_string("\t%5s not converged in set %d: %e\t%e\t%e\n", unknown.label,
                                   pass, s, a, la));
      else
        write_output(
            format_string("%s not converged in set. %e\t%e\t%e\n", unknown.label, s, a, la));
    }
  }
  if (text_shown()) write_log(format_string("Iterations in %s: %d\n", name, pass));
  return true;
}

void Kestrim::calc_sum_species() {
  const double w = model.water_mass_aq;
  step.ph = -values_of(tables.hydrogen_ion_species).log_activity;
  step.pe = -values_of(tables.electron_species).log_activity;
  model.water_activity = std::pow(10.0, values_of(tables.water_species).log_activity);
  step.density = 1.0;
  for (const species_record* gas : {tables.dihydrogen_species, tables.dioxygen_species})
    if (gas != nullptr) values_of(gas).moles = std::pow(10.0, values_of(gas).log_molality) * w;

  double charge = 0.0;
  double ions = 0.0;
  double alkalinity = 0.0;
  double carbon = 0.0;
  double co2 = 0.0;
  double hydrogen = 0.0;
  double oxygen = 0.0;
  double bound_hydrogen = 0.0;  // H and O of exchange and surface species
  double bound_oxygen = 0.0;
  for (const species_record* species : model.model_species) {
    const double n = values_of(species).moles;
    if (species->kind == SK_EXCHANGE || species->kind == SK_SURFACE) {
      bound_hydrogen += n * species->hydrogen_count;
      bound_oxygen += n * species->oxygen_count;
      continue;
    }
    charge += n * species->charge;
    ions += std::fabs(n * species->charge);
    alkalinity += n * species->alkalinity;
    carbon += n * species->carbon_count;
    co2 += n * species->carbonate_coef;
    hydrogen += n * species->hydrogen_count;
    oxygen += n * species->oxygen_count;
  }
  // Water of diffuse layers whose thickness follows the Debye length is
  // counted with the water species: it is not bulk water.
  if (const cxxSurface* surface = use.surface.entity;
      surface != nullptr && surface->debye_lengths > 0.0 && run.run_state >= RS_REACTION &&
      tables.water_gfw > 0.0) {
    oxygen -= layers.water_mass_surfaces / tables.water_gfw;
    hydrogen -= 2.0 * layers.water_mass_surfaces / tables.water_gfw;
  }
  step.charge_balance = charge;
  step.total_hydrogen = hydrogen;
  step.total_oxygen = oxygen;
  hold_water_totals(bound_hydrogen, bound_oxygen);
  results.total_ion_equivalents = ions;
  results.total_alkalinity = alkalinity;
  results.total_carbon = carbon;
  results.total_co2 = co2;

  // Every master has its values here (the table's masters are numbered by
  // new_master), so the values are cleared without a walk of the table.
  for (master_calculation& values : master_values) {
    values.total = 0.0;
    values.element_total = 0.0;
  }
  for (const species_list_entry& entry : work.species_sum_list) {
    const species_record* listed = entry.master_species;
    const master_record* master =
        listed->secondary_master != nullptr ? listed->secondary_master : listed->primary_master;
    if (master != nullptr) values_of(master).total += values_of(entry.species).moles * entry.coef;
  }

  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    const int kind = unknown.kind;
    const bool summed = kind == UT_MASS_BALANCE || kind == UT_PHASE_BOUNDARY ||
                        kind == UT_EXCHANGER || kind == UT_SURFACE_SITE ||
                        (kind == UT_CHARGE_BALANCE && &unknown != model.key_ph &&
                         &unknown != model.key_pe);
    if (summed) {
      unknown.guess_sum = 0.0;
      for (const master_record* master : unknown.masters)
        unknown.guess_sum += values_of(master).total;
    } else if (kind == UT_ALKALINITY) {
      unknown.guess_sum = co2;
    }
  }

  hold_balance_totals();
  // Masters without a total (most of the table) add nothing to the element
  // totals, which start at +0.
  for (const auto& master : tables.master_table) {
    const double total = values_of(*master).total;
    if (total == 0.0) continue;
    const master_record* primary =
        master->element != nullptr ? master->element->primary_master : nullptr;
    if (primary != nullptr) values_of(primary).element_total += total;
  }
  calc_isotope_ratios_and_alphas();
}

// The species of a converged model give a mass balance's total back only to
// the iteration's tolerance. The masters of a balance within that tolerance
// take the balance's own total instead, shared in the proportions of their
// species, so that what is saved and reacted again step after step neither
// makes nor loses an element. A balance that is not converged keeps what its
// species give.
void Kestrim::hold_balance_totals() {
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_MASS_BALANCE) continue;
    const double total = unknown.total, sum = unknown.guess_sum;
    if (!(total > 0.0 && sum > 0.0) ||
        std::fabs(total - sum) > iteration_state.settings.convergence_tolerance * total)
      continue;
    for (const master_record* master : unknown.masters) values_of(master).total *= total / sum;
  }
}

// The same for the water's hydrogen and oxygen: when the balance of oxygen
// (and of hydrogen less twice the oxygen) is converged, the water keeps the
// balance's total, less what exchange and surface species hold, instead of
// the sum of its species. The water's H and O then change only by what
// reactions add or take.
void Kestrim::hold_water_totals(double bound_hydrogen, double bound_oxygen) {
  const double tolerance = iteration_state.settings.convergence_tolerance;
  const unknown_record* oxygen = model.key_oxygen;
  if (oxygen != nullptr && oxygen->kind == UT_OXYGEN) {
    const double total = oxygen->total;
    const double sum = step.total_oxygen + bound_oxygen;
    if (total > 0.0 && std::fabs(total - sum) <= tolerance * total)
      step.total_oxygen = total - bound_oxygen;
  }
  const unknown_record* hydrogen = model.key_hydrogen;
  if (hydrogen != nullptr && hydrogen->kind == UT_HYDROGEN && oxygen != nullptr) {
    const double total = hydrogen->total;  // H less twice O
    const double sum = step.total_hydrogen - 2.0 * step.total_oxygen +
                       bound_hydrogen - 2.0 * bound_oxygen;
    if (std::fabs(total - sum) <= tolerance * (2.0 * oxygen->total + total))
      step.total_hydrogen = total - (bound_hydrogen - 2.0 * bound_oxygen) + 2.0 * step.total_oxygen;
  }
}

}  // namespace kestrim
