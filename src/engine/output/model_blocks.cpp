// The parts of the report that read the unknowns of the model: the gas
// phase, the phase assemblage, the exchangers, the solution's composition
// and description, the redox couples, the saturation indices, and the
// selected-output columns of equilibrium phases and gases.

#include <cmath>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/model_records.h"
#include "engine/base/utilities.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// A fixed-pressure gas phase with fewer moles has dissolved.
constexpr double least_gas_moles = 1e-12;

}  // namespace

// ---------------------------------------------------------------------------
// Shared values.

cxxGasPhase* Kestrim::gas_phase_in_use() {
  // Gives the gas phase by pointer, so a caller that updates its volume or moles changes the
  // stored gas phase. The entity already attached to the reaction is preferred, and the user
  // number is looked up only without one. Callers must handle null, which means that no gas phase
  // is in use or that its number is not stored.
  if (!use.gas_phase.in_use) return nullptr;
  if (use.gas_phase.entity != nullptr) return use.gas_phase.entity;
  auto found = entities.gas_phases.find(use.gas_phase.n_user);
  return found == entities.gas_phases.end() ? nullptr : &found->second;
}

bool Kestrim::gas_phase_dissolved() const {
  // A missing gas unknown counts as dissolved. A false result therefore also guarantees that
  // key_gas is not null, which update_fixed_pressure_gas relies on when it reads the total.
  return model.key_gas == nullptr || model.key_gas->total < least_gas_moles;
}

void Kestrim::update_fixed_pressure_gas(cxxGasPhase& gas_phase) {
  if (gas_phase_dissolved()) {
    gas_phase.volume = 0.0;
    return;
  }
  const double moles = model.key_gas->total;
  gas_phase.total_moles = moles;
  // Ideal gas volume, V = n R T / P. One mole at 298.15 K and 1 atm takes about 24.5 liters. The
  // total pressure must not be zero.
  gas_phase.volume = moles * gas_constant_l_atm_per_mol_k * model.temperature_k / gas_phase.total_p;
  // A molar volume of 0.01 or more marks a Peng-Robinson gas, by the same threshold as in
  // print_gas_block. Its volume then replaces the ideal one: 2 mol at 0.5 liters per mole give 1
  // liter.
  if (gas_phase.v_m >= 0.01) gas_phase.volume = gas_phase.v_m * moles;
}

unknown_record* Kestrim::pure_phase_unknown(const phase_record* phase) {
  // Without this test a null phase would match a pure-phase unknown that has no target phase, and
  // the caller would get an unrelated unknown.
  if (phase == nullptr) return nullptr;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record* unknown = model.unknown_list[i].get();
    if (unknown->kind == UT_PURE_PHASE && unknown->target_phase == phase) return unknown;
  }
  return nullptr;
}

// Resets the marks that make print_saturation_block show a pressure and a phi, so that marks set
// for one result do not carry over to the next. Both the pure phases among the unknowns and the
// components of the gas phase are covered.
void Kestrim::clear_phase_pr_flags() {
  if (use.pp_assemblage.in_use)
    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record* unknown = model.unknown_list[i].get();
      if (unknown->kind == UT_PURE_PHASE && unknown->target_phase != nullptr)
        values_of(unknown->target_phase).pr_used = 0;
    }
  if (cxxGasPhase* gas_phase = gas_phase_in_use())
    for (const cxxGasComp& component : gas_phase->gas_comps) {
      if (const phase_record* phase = find_phase(component.phase_name)) values_of(phase).pr_used = 0;
    }
}

// ---------------------------------------------------------------------------
// Selected-output columns.

void Kestrim::write_phase_columns(const SelectedOutput& definition) {
  const char* format = definition.high_precision.on ? "%20.12e\t" : "%12.4e\t";
  for (const auto& entry : definition.pure_phases) {
    // The zeros stand for a phase that is not among the unknowns. Both columns are written in any
    // case, so the row keeps its shape.
    double moles = 0.0;
    double delta = 0.0;
    const unknown_record* unknown = pure_phase_unknown(entry.record);
    if (unknown != nullptr && unknown->pp_component != nullptr) {
      const cxxPPassemblageComp& component = *unknown->pp_component;
      moles = unknown->total;
      // The starting amount depends on the run state. In transport it is initial_moles; otherwise
      // it is moles plus delta, so a component with 8 moles and a delta of 2 that ends at 9.5
      // shows a change of -0.5.
      delta = run.run_state == RS_TRANSPORT ? moles - component.initial_moles
                                            : moles - component.moles - component.delta;
    }
    punch_value(entry.name.c_str(), format, moles);
    punch_value(("d_" + entry.name).c_str(), format, delta);
  }
}

void Kestrim::write_gas_columns(const SelectedOutput& definition) {
  // With no gas listed, the pressure, total and volume columns are left out as well.
  if (definition.gases.empty()) return;
  const char* format = definition.high_precision.on ? "%20.12e\t" : "%12.4e\t";
  double pressure = 0.0;
  double total_moles = 0.0;
  double volume = 0.0;
  cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase != nullptr && model.key_gas != nullptr) {
    // At fixed pressure the volume follows from the moles of the gas unknown, so it is brought up
    // to date before the three values are read. For other types the stored values are used as they
    // are.
    if (gas_phase->type == cxxGasPhase::fixed_pressure) update_fixed_pressure_gas(*gas_phase);
    pressure = gas_phase->total_p;
    total_moles = gas_phase->total_moles;
    volume = gas_phase->volume;
  }
  punch_value("pressure", format, pressure);
  punch_value("total mol", format, total_moles);
  punch_value("volume", format, volume);

  for (const auto& entry : definition.gases) {
    double moles = 0.0;
    if (gas_phase != nullptr && entry.record != nullptr)
      for (const cxxGasComp& component : gas_phase->gas_comps) {
        // The component's name is resolved to its phase record and the records are compared, not
        // the spellings. The first match ends the search, and a phase outside the model keeps zero
        // moles.
        if (find_phase(component.phase_name) != entry.record) continue;
        // The gas's amount in the gas phase of this result.
        const phase_calculation& values = values_of(entry.record);
        if (values.in_model != 0) moles = values.moles;
        break;
      }
    // Amounts at or below the solver's smallest total are written as exactly zero, so that
    // numerical residue does not look like gas.
    if (moles <= knobs.minimum_total) moles = 0.0;
    punch_value(("g_" + entry.name).c_str(), format, moles);
  }
}

// ---------------------------------------------------------------------------
// Printed blocks.

void Kestrim::print_gas_block() {
  if (print.gas_phase == 0 || print.all == 0) return;
  cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return;
  // This flag chooses the table layout: Peng-Robinson adds the compressibility line and the phi
  // column, and both the headings and the rows below must follow it.
  const bool peng_robinson = gas_phase->v_m >= 0.01;
  if (gas_phase->type == cxxGasPhase::fixed_pressure) {
    if (model.key_gas == nullptr) return;
    // The test comes before the update so that a dissolved gas phase ends with its one-line
    // heading and no table of components.
    if (gas_phase_dissolved()) {
      write_centered_heading(format_string("Fixed-pressure gas phase %d dissolved completely",
                                           use.gas_phase.n_user));
      return;
    }
    update_fixed_pressure_gas(*gas_phase);
  }

  write_centered_heading("Gas phase");
  write_output(format_string("Total pressure: %5.2f      atmospheres", gas_phase->total_p));
  // The pressure warning takes the place of the Peng-Robinson note when both apply, and it is not
  // given when the LLNL model is in force.
  if (gas_phase->total_p >= gas_pressure_cap_atm && !llnl_model_in_force())
    write_output(" WARNING: Program limit.\n");
  else if (peng_robinson)
    write_output("          (Peng-Robinson calculation)\n");
  else
    write_output(" \n");
  write_output(format_string("    Gas volume: %10.2e liters\n", gas_phase->volume));
  // The guard protects the division for an ideal gas, whose molar volume is derived here as volume
  // over moles. The line is left open, and the branches below end it.
  if (gas_phase->total_moles > 0.0)
    write_output(format_string("  Molar volume: %10.2e liters/mole",
                               peng_robinson ? gas_phase->v_m
                                             : gas_phase->volume / gas_phase->total_moles));
  if (peng_robinson) {
    write_output(gas_phase->v_m <= 0.016 ? " WARNING: Program limit for Peng-Robinson.\n" : "\n");
    // Z = P Vm / (R T) is 1 for an ideal gas. At 100 atm, 0.2 liters per mole and 298.15 K it is
    // 20 / 24.47, about 0.82.
    write_output(format_string("   P * Vm / RT: %8.5f  (Compressibility Factor Z) \n",
                               gas_phase->v_m * gas_phase->total_p /
                                   (model.temperature_k * gas_constant_l_atm_per_mol_k)));
    write_output(format_string("\n%68s\n%78s\n", "Moles in gas",
                               "----------------------------------"));
    write_output(format_string("%-11s%12s%12s%7s%12s%12s%12s\n\n", "Component", "log P", "P",
                               "phi", "Initial", "Final", "Delta"));
  } else {
    write_output("\n");
    write_output(format_string("\n%68s\n%78s\n", "Moles in gas",
                               "----------------------------------"));
    write_output(format_string("%-18s%12s%12s%12s%12s%12s\n\n", "Component", "log P", "P",
                               "Initial", "Final", "Delta"));
  }

  for (const cxxGasComp& component : gas_phase->gas_comps) {
    const phase_record* phase = find_phase(component.phase_name);
    if (phase == nullptr) continue;
    phase_calculation& values = values_of(phase);
    double log_p = -99.99;
    double final_moles = 0.0;
    if (values.in_model != 0) {
      // The activity sum less log K is the logarithm of the fugacity, and taking off log phi
      // leaves that of the pressure. A sum of -9.5, a log K of -8 and a log phi of -0.1 give -1.4.
      log_p = reaction_la_sum(values.model_reaction) - values.log_k_now - values.log10_phi;
      final_moles = values.moles;
    } else {
      // The stored pressure is cleared because the row below prints it, and a component outside
      // the model must not show one from an earlier result. Its log P stays at -99.99.
      values.partial_pressure = 0.0;
    }
    double initial = component.moles;
    double delta = final_moles - component.moles;
    if (run.run_state == RS_TRANSPORT) {
      initial = component.initial_moles;
      delta = component.initial_moles - component.moles;
    }
    // The cut-off comes after delta is formed, so the difference is taken from the unrounded
    // amounts.
    if (std::fabs(final_moles) <= knobs.minimum_total) final_moles = 0.0;
    if (std::fabs(delta) <= knobs.minimum_total) delta = 0.0;
    if (peng_robinson)
      write_output(format_string("%-11s%12.2f%12.3e%7.3f%12.3e%12.3e%12.3e\n", phase->name, log_p,
                                 values.partial_pressure, values.pr_phi, initial, final_moles,
                                 delta));
    else
      write_output(format_string("%-18s%12.2f%12.3e%12.3e%12.3e%12.3e\n", phase->name, log_p,
                                 values.partial_pressure, initial, final_moles, delta));
  }
  write_output("\n");
}

// Prints one row for each pure-phase unknown: the saturation state on the left, then the initial,
// final and changed moles. The two halves are formatted apart, because a phase with an alternative
// reactant carries its amounts on a second line.
void Kestrim::print_phase_block() {
  if (print.equilibrium_phases == 0 || print.all == 0 || model.key_pure_phase == nullptr)
    return;
  write_centered_heading("Phase assemblage");
  write_output(format_string("%73s\n", "Moles in assemblage"));
  write_output(format_string("%-14s%8s%2s%7s  %11s", "Phase", "SI", "  ", "log IAP",
                             "log K(T, P)"));
  write_output(format_string("  %8s%12s%12s", " Initial", " Final", " Delta"));
  write_output("\n\n");
  const bool transport_state = run.run_state == RS_TRANSPORT;
  const species_record* electron = tables.electron_species;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record* unknown = model.unknown_list[i].get();
    if (unknown->kind != UT_PURE_PHASE) continue;
    const phase_record* phase = unknown->target_phase;
    const cxxPPassemblageComp* component = unknown->pp_component;
    // A saturation index needs a reaction with more than its first term and a phase that is in the
    // model. Otherwise the row says that the element is not present, though the amounts still
    // follow.
    if (phase != nullptr && phase->reaction.term_count() > 1 && values_of(phase).in_model != 0) {
      const double log_k = phase_log_k_now(*phase, phase->reaction);
      const double log_iap =
          reaction_log_iap(phase->reaction, electron, log_activity_of(electron));
      // The saturation index is log IAP - log K: -8.00 against -8.48 gives 0.48. The fields add up
      // to 41 characters, as do those of the other branch, so the amounts start in the same
      // column.
      write_output(format_string("%-14s%8.2f  %7.2f  %8.2f", unknown->label, log_iap - log_k,
                                 log_iap, log_k));
    } else {
      write_output(format_string("%-18s%23s", phase != nullptr ? phase->name : unknown->label,
                                 "Element not present."));
    }

    // The clamp is written back to the unknown and not only to the printed number, so later
    // readers of the total, such as print_saturation_block, see zero too.
    if (unknown->total < 0.0) unknown->total = 0.0;
    const double final_moles = unknown->total;
    std::string amounts;
    std::size_t final_field = 0;  // where the Final field starts in amounts
    if (component == nullptr) {
      // The Final field starts after two blanks, an 11-character number and one blank, which is 2
      // + 11 + 1 = 14. The transport format has a single leading blank, hence 13. A change to a
      // format must change its offset too.
      amounts = format_string("  %11.3e %11.3e %11.3e", 0.0, final_moles, final_moles);
      final_field = 14;
    } else if (transport_state) {
      amounts = format_string(" %11.3e %11.3e %11.3e", component->initial_moles, final_moles,
                              final_moles - component->initial_moles);
      final_field = 13;
    } else {
      amounts = format_string("  %11.3e %11.3e %11.3e", component->moles + component->delta,
                              final_moles, final_moles - component->moles - component->delta);
      final_field = 14;
    }
    // Eleven characters are replaced by eleven blanks, so a phase that is used up shows an empty
    // Final field while Delta keeps its place.
    if (final_moles == 0.0) amounts.replace(final_field, 11, 11, ' ');
    // With an alternative reactant the amounts move to a second line beside its formula. Otherwise
    // they finish the open row, right-aligned in 37 characters, which also makes up for the
    // shorter transport string.
    if (component != nullptr && !component->add_formula.empty())
      write_output(format_string("\n\t %-18s%-15s%36s\n", component->add_formula.c_str(),
                                 " is reactant", amounts.c_str()));
    else
      write_output(format_string("%37s\n", amounts.c_str()));
  }
  write_output("\n");
}

// Walks the species list and starts a new heading whenever the exchanger changes. The species of
// one exchanger must therefore stand together in the list, or its heading would be printed again.
// The result is 1 on every path.
int Kestrim::print_exchange_block() {
  if (print.exchange == 0 || print.all == 0 || !use.exchange.in_use) return 1;
  if (run.run_state >= RS_REACTION) write_centered_heading("Exchange composition");
  const species_record* water_species = tables.water_species;
  if (water_species != nullptr)
    values_of(water_species).log_molality = values_of(water_species).log_activity;

  const master_record* exchanger = nullptr;
  double exchanger_total = 0.0;
  for (const species_list_entry& entry : work.species_list) {
    const species_record* species = entry.species;
    const master_record* master =
        entry.master_species != nullptr ? entry.master_species->primary_master : nullptr;
    // Both the species and its primary master must be of the exchange kind, which keeps the other
    // species of the list out of the table.
    if (species == nullptr || species->kind != SK_EXCHANGE || master == nullptr ||
        master->kind != SK_EXCHANGE)
      continue;
    if (master != exchanger) {
      if (exchanger != nullptr) write_output("\n");
      exchanger = master;
      const char* name = master->element->name;
      const unknown_record* sites = values_of(master).unknown;
      // An exchanger without an unknown gets a total of zero. Its heading is still printed, and
      // the test further down leaves out its species.
      exchanger_total = sites != nullptr ? sites->total : 0.0;
      write_output(format_string("%-14s%12.3e mol", name, exchanger_total));
      cxxExchange* exchange = use.exchange.entity;
      const cxxExchComp* component = exchange != nullptr ? exchange->lookup_comp(name) : nullptr;
      if (component == nullptr)
        report_error_and_stop(
            format_string("Exchange unknown has no exchange component for exchanger "
                          "%s.\nIs the same name used for a SURFACE and an EXCHANGER?",
                          name));
      // An exchanger tied to a phase or to a kinetic reactant shows its proportion to it. The
      // phase is named when both names are set.
      if (!component->phase_name.empty())
        write_output(format_string("\t[%g (mol %s)/(mol %s)]", component->phase_proportion,
                                   component->formula.c_str(), component->phase_name.c_str()));
      else if (!component->rate_name.empty())
        write_output(format_string("\t[%g (mol %s)/(mol kinetic reactant %s)]",
                                   component->phase_proportion, component->formula.c_str(),
                                   component->rate_name.c_str()));
      write_output("\n\n");
      write_output(format_string("\t%-15s%12s%12s%12s%10s\n", " ", " ", "Equiv-  ",
                                 "Equivalent", "Log "));
      write_output(format_string("\t%-15s%12s%12s%12s%10s\n\n", "Species", "Moles  ",
                                 "alents  ", "Fraction", "Gamma"));
    }
    // Skips the rows before the total is used as a divisor. Written as a negated comparison, the
    // test also skips a total that is NaN.
    if (!(exchanger_total > 1e-16)) continue;
    const double e = species->equivalents;
    double z = std::fabs(master->species != nullptr ? master->species->charge : 0.0);
    const bool neutral_master = z == 0.0;
    // A neutral master species counts as charge 1, so that the equivalents column is not
    // multiplied by zero.
    if (neutral_master) z = 1.0;
    // The factor turns moles into a fraction of the sites. With 2 equivalents per mole and 0.1 mol
    // of sites, f is 20, so 0.04 mol fill 0.8 of the exchanger. A species without equivalents is
    // divided by the total only when the master is neutral; otherwise f stays 1.
    double f = 1.0;
    if (e != 0.0)
      f = std::fabs(e) / exchanger_total;
    else if (neutral_master)
      f = 1.0 / exchanger_total;
    // The last column takes log f off the stored log gamma: with f = 20 a value of 1.2 is shown as
    // 1.2 - 1.301 = -0.101. f is positive in each branch, so its logarithm exists.
    write_output(format_string("\t%-15s%12.3e%12.3e%12.3e%10.3f\n", species->name,
                               values_of(species).moles, values_of(species).moles * z * e,
                               values_of(species).moles * f,
                               values_of(species).log_gamma - std::log10(f)));
  }
  write_output("\n");
  return 1;
}

int Kestrim::print_solution_block() {
  if (print.totals == 0 || print.all == 0) return 1;
  const double water_mass = results.mass_water_aq;
  write_centered_heading("Solution composition");
  write_output(format_string("\t%-15s%12s%12s\n\n", "Elements", "Molality", "Moles"));
  bool listed = false;
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record* unknown = model.unknown_list[i].get();
    // Alkalinity is reported from the unknown's own total, and so must be handled before the rows
    // that sum the totals of master species.
    if (unknown == model.key_alkalinity) {
      write_output(format_string("\t%-15s%12.3e%12.3e\n", "Alkalinity", unknown->total / water_mass,
                                 unknown->total));
      listed = true;
      continue;
    }
    // The pH and pe unknowns are no elements. They appear in the description below instead.
    if (unknown == model.key_ph || unknown == model.key_pe) continue;
    if (unknown->kind != UT_CHARGE_BALANCE && unknown->kind != UT_PHASE_BOUNDARY &&
        unknown->kind != UT_MASS_BALANCE)
      continue;
    // The moles of the unknown's element, summed from the species.
    double moles = 0.0;
    // An unknown can stand for several masters, and their totals are added: 0.002 and 0.001 mol
    // give a row of 0.003 mol.
    for (const master_record* master : unknown->masters) moles += values_of(master).total;
    write_output(format_string("\t%-15s%12.3e%12.3e", unknown->label, moles / water_mass, moles));
    if (unknown->kind == UT_CHARGE_BALANCE)
      write_output("  Charge balance\n");
    else if (unknown->kind == UT_PHASE_BOUNDARY)
      write_output(format_string("  Equilibrium with %s\n", unknown->target_phase != nullptr
                                                                ? unknown->target_phase->name
                                                                : ""));
    else
      write_output("\n");
    listed = true;
  }
  // No unknown earned a row, so the table says that the solution is pure water.
  if (!listed) write_output(format_string("\t%-15s\n", "Pure water"));
  write_output("\n");

  write_centered_heading("Description of solution");
  // What holds pH or pe at its value, after the number.
  auto fixed_by = [this](const unknown_record* unknown, bool for_ph) -> std::string {
    // The number has been written without a line end, so each return of this function supplies
    // one, even when there is nothing to say.
    if (unknown == nullptr) return "\n";
    if (unknown == model.key_charge || unknown->kind == UT_CHARGE_BALANCE)
      return "  Charge balance\n";
    if (unknown->kind == UT_PHASE_BOUNDARY)
      return std::string("  Equilibrium with ") +
             (unknown->target_phase != nullptr ? unknown->target_phase->name : "") + "\n";
    // An unknown of this kind explains only the pH, and one of the hydrogen kind only the pe. The
    // flag keeps the two explanations apart.
    if (for_ph && unknown->kind == UT_ALKALINITY) return "  Adjust alkalinity\n";
    if (!for_ph && unknown->kind == UT_HYDROGEN) return "  Adjusted to redox equilibrium\n";
    return "\n";
  };
  write_output(format_string("%45s%7.3f    ", "pH  = ",
                             -log_activity_of(tables.hydrogen_ion_species)));
  write_output(fixed_by(model.key_ph, true));
  write_output(format_string("%45s%7.3f    ", "pe  = ", -log_activity_of(tables.electron_species)));
  write_output(fixed_by(model.key_pe, false));

  const double conductance = basic_conductance();
  // A conductance that is zero or negative is not reported.
  if (conductance > 0.0)
    write_output(format_string("%35s%3.0f%7s%i\n", "Specific Conductance (\xB5S/cm, ",
                               model.temperature_c, "\xB0" "C)  = ",
                               printable_int(conductance)));
  if (aqueous.vm_params_present != 0) {
    const double density = calc_density();
    write_output(format_string("%45s%9.5f", "Density (g/cm\xB3)  = ", density));
    if (run.run_state == RS_INITIAL_SOLUTION && results.density_iterated != 0)
      write_output(" (Iterated) ");
    if (density > 1.999) write_output(format_string("%18s", " (Program limit)"));
    write_output("\n");
    write_output(format_string("%45s%9.5f\n", "     Volume (L)  = ", basic_solution_volume()));
  }
  // The stored value is a base-10 logarithm, so -0.01 is printed as an activity of 0.977.
  write_output(format_string("%45s%7.3f\n", "Activity of water  = ",
                             std::pow(10.0, log_activity_of(tables.water_species))));
  write_output(format_string("%45s%11.3e\n", "Ionic strength (mol/kgw)  = ", model.ionic_strength));
  write_output(format_string("%45s%11.3e\n", "Mass of water (kg)  = ", water_mass));
  // When alkalinity is an unknown it already has its row under the composition. It is given here
  // only when it is a result. The same holds for carbon just below.
  if (model.key_alkalinity == nullptr)
    write_output(format_string("%45s%11.3e\n", "Total alkalinity (eq/kg)  = ",
                               results.total_alkalinity / water_mass));
  if (model.key_carbon == nullptr && results.total_carbon != 0.0)
    write_output(format_string("%45s%11.3e\n", "Total carbon (mol/kg)  = ",
                               results.total_carbon / water_mass));
  if (results.total_co2 != 0.0)
    write_output(format_string("%45s%11.3e\n", "Total CO2 (mol/kg)  = ",
                               results.total_co2 / water_mass));
  write_output(format_string("%45s%6.2f\n", "Temperature (\xB0" "C)  = ", model.temperature_c));
  // The pressure is printed only when it differs from exactly 1 atm.
  if (model.pressure_atm != 1.0)
    write_output(format_string("%45s%5.2f\n", "Pressure (atm)  = ", model.pressure_atm));
  if (results.potential != 0.0)
    write_output(format_string("%45s%5.2f\n", "Electrical Potential (Volt)  = ", results.potential));
  write_output(format_string("%45s%11.3e\n", "Electrical balance (eq)  = ",
                             results.charge_balance));
  write_output(format_string("%45s%6.2f\n", "Percent error, 100*(Cat-|An|)/(Cat+|An|)  = ",
                             percent_error()));
  // The overall count is added only when it differs from that of this solution.
  if (results.solution_iterations == results.overall_iterations)
    write_output(format_string("%45s%3d\n", "Iterations  = ", results.solution_iterations));
  else
    write_output(format_string("%45s%3d (%d overall)\n", "Iterations  = ",
                               results.solution_iterations, results.overall_iterations));
  // These lines depend on the activity model in use: only one with an osmotic coefficient prints
  // it, together with the gamma iterations.
  if (activity_steps_of(results.activity_model).has_osmotic_coefficient) {
    write_output(format_string("%45s%3d\n", "Gamma iterations  = ", results.gamma_iterations));
    write_output(format_string("%45s%9.5f\n", "Osmotic coefficient  = ",
                               results.osmotic_coefficient));
    if (aqueous.vm_params_present != 0)
      write_output(format_string("%45s%9.5f\n", "Density of water  = ", logk.water_density));
  }
  write_output(format_string("%45s%e\n", "Total H  = ", results.total_hydrogen));
  write_output(format_string("%45s%e\n", "Total O  = ", results.total_oxygen));
  write_output("\n");
  return 1;
}

// Pairs up the redox states of each element, builds the reaction between the two and solves it for
// pe, from which Eh follows. The reaction is built in the shared scratch reaction, so each pair
// must be read out before the next is combined.
void Kestrim::print_redox_block() {
  if (print.eh == 0 || print.all == 0) return;
  // This refreshes the engine's stored kelvin temperature, which other blocks read as well, and
  // not just a local value.
  model.temperature_k = model.temperature_c + zero_celsius_kelvin;
  const double tk = model.temperature_k;
  const species_record* electron = tables.electron_species;
  const auto& masters = tables.master_table;
  bool any = false;
  for (std::size_t i = 0; i < masters.size(); ++i) {
    master_record* first = masters[i].get();
    // Only secondary masters whose state is in the model can form a couple.
    if (first->is_primary != 0 || values_of(first).model_state != 1) continue;
    // Starting after the first state takes each pair once and pairs no state with itself: three
    // states of an element give at most three couples.
    for (std::size_t j = i + 1; j < masters.size(); ++j) {
      master_record* second = masters[j].get();
      if (second->is_primary != 0 || values_of(second).model_state != 1 ||
          second->element->primary_master != first->element->primary_master)
        continue;
      // The order matters. The couple is combined first, then the electron is swapped to the front
      // of it. A pair that cannot be combined, or whose reaction has no electron to swap, is
      // skipped.
      if (combine_redox_couple(first, second) == 0 ||
          scratch_rxn_swap_first(electron->name) == 0)
        continue;
      const ScratchReaction& couple = work.scratch_reaction;
      // pe is what remains when log K and the other terms are moved across. With log K = -13 and
      // one other species of coefficient 1 and log activity -2, pe = 13 + 2 = 15. The pressure is
      // converted from atmospheres to pascals for the call.
      double pe = -log_k_at_tp(couple.log_k_terms, tk, model.pressure_atm * pascal_per_atm);
      // Starts at 1 because token 0 is the electron, whose activity is the unknown here.
      for (std::size_t k = 1; k < couple.count; ++k)
        if (couple.tokens[k].species != nullptr)
          pe -= couple.tokens[k].coef * values_of(couple.tokens[k].species).log_activity;
      // Eh = pe ln(10) R T / F, in volts. At 298.15 K each unit of pe is worth about 0.0592 V, so
      // a pe of 4 gives about 0.237 V.
      const double eh = pe * model.ln10 * gas_constant_kj_per_mol_k * tk / faraday_kj_per_v_mol;
      // The heading waits for the first couple, so a solution without any leaves no empty block.
      if (!any) {
        write_centered_heading("Redox couples");
        write_output(format_string("\t%-15s%12s%12s\n\n", "Redox couple", "pe", "Eh (volts)"));
        any = true;
      }
      const std::string name = std::string(first->element->name) + "/" + second->element->name;
      write_output(format_string("\t%-15s%12.4f%12.4f\n", name.c_str(), pe, eh));
    }
  }
  if (any) write_output("\n");
}

void Kestrim::print_saturation_block() {
  // Returning here leaves the pr_used marks set, as they are cleared only while the rows are
  // printed; clear_phase_pr_flags resets them separately.
  if (print.saturation_indices == 0 || print.all == 0) return;
  const species_record* electron = tables.electron_species;
  double la_electron = log_activity_of(electron);
  // In an initial solution the electron activity comes from the default redox couple, as log K
  // plus the activity sum of its reaction. If that couple is not found or is empty, the stored
  // activity of the electron stays in use.
  if (run.run_state == RS_INITIAL_SOLUTION) {
    auto couple = model.redox_couples.find(model.default_redox_couple);
    if (couple != model.redox_couples.end() && !couple->second.empty()) {
      const reaction_record& reaction = couple->second;
      la_electron = log_k_at_tp(reaction.log_k_terms, model.temperature_k,
                                model.pressure_atm * pascal_per_atm) +
                    reaction_la_sum(reaction);
    }
  }
  const cxxGasPhase* gas_phase = gas_phase_in_use();
  // False only for a fixed-pressure gas phase that has dissolved. Without a gas phase, pressures
  // may still be shown.
  const bool gas_pressures =
      !(gas_phase != nullptr && gas_phase->type == cxxGasPhase::fixed_pressure &&
        gas_phase_dissolved());

  write_centered_heading("Saturation indices");
  // The heading rounds the pressure to whole atmospheres: 1.4 becomes 1 and 1.5 becomes 2.
  write_output(format_string("  %-15s%9s%8s%9s%3d%4s%3d%4s\n\n", "Phase", "SI**", "log IAP",
                             "log K(", printable_int(model.temperature_k), " K, ",
                             printable_int(std::floor(model.pressure_atm + 0.5)), " atm)"));
  for (const auto& phase_pointer : tables.phase_table) {
    const phase_record& phase = *phase_pointer;
    if (values_of(phase).in_model == 0 || phase.kind != SK_SOLID) continue;
    const reaction_record& reaction = phase_reaction(phase);
    const double log_k = phase_log_k_now(phase, reaction);
    // The electron activity chosen above is passed in, so that phases with electrons in their
    // reaction follow the default redox couple.
    const double log_iap = reaction_log_iap(reaction, electron, la_electron);
    write_output(format_string("  %-15s%7.2f  %8.2f%8.2f  %s", phase.name, log_iap - log_k,
                               log_iap, log_k, phase.formula != nullptr ? phase.formula : ""));
    phase_calculation& values = values_of(phase);
    if (gas_pressures && values.pr_used != 0 && values.pr_p != 0.0) {
      // An initial solution, or a phase with a molar volume term, shows its pressure at once. Any
      // other phase must be a pure-phase unknown with moles left.
      bool shown = run.run_state == RS_INITIAL_SOLUTION || phase.log_k_terms[LOGK_VM] != 0.0;
      if (!shown) {
        const unknown_record* unknown = pure_phase_unknown(&phase);
        shown = unknown != nullptr && unknown->total != 0.0;
      }
      if (shown)
        write_output(format_string("\t%s%5.1f%s%5.3f", " Pressure ", values.pr_p, " atm, phi ",
                                   values.pr_phi));
    }
    // Cleared once the row has used it, so the next result shows a pressure only if the mark is
    // set anew.
    values.pr_used = 0;
    write_output("\n");
  }
  write_output(format_string("\n%s\n%s", "**For a gas, SI = log10(fugacity). Fugacity = pressure * phi / 1 atm.",
                             "  For ideal gases, phi = 1."));
  write_output("\n\n");
}

}  // namespace kestrim
