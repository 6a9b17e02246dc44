// Model preparation: before every equilibrium calculation the reactants in
// use become a model, a numbered list of unknowns with the equations the
// solver drives to zero. A calculation whose model keeps the shape of the
// previous one reuses it and only refreshes its values; after a basis switch
// the solver has the equations rebuilt for the same unknowns. A reused model
// keeps the bases its last calculation switched to: a cell's reaction step
// takes back the bases the model was built with, so that the cell starts
// from its own values only, whatever the instance calculated before.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/text_utils.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::prepare_model() {
  // A new model that was asked for is built anew, never taken from the
  // kept ones.
  const bool new_model_asked = model.force_new_model != 0;
  if (run.run_state < RS_REACTION) {
    model.force_new_model = 1;
    model.same_model = 0;
  } else {
    model.same_model = is_same_model();
  }

  cxxSolution* solution = use.solution.entity;
  if (solution == nullptr) {
    report_error("Solution needed for calculation not found, stopping.");
    return 0;
  }
  model.solution_description = solution->description;

  if (model.same_model == 1 && !model.jacobian_array.empty()) {
    if (model.start_in_built_bases && model.bases_switched) restore_built_bases();
    refresh_model_values();
  } else if (!new_model_asked && run.run_state >= RS_REACTION && take_kept_model()) {
    refresh_model_values();
  } else {
    ++model.model_builds;
    set_current_model_aside();
    model.build_wrote_values = false;
    reset_model_state();
    allocate_unknowns();
    if (run.run_state == RS_INITIAL_SOLUTION) convert_units(*solution);
    make_solution_unknowns();
    make_exchange_unknowns();
    make_surface_unknowns();
    make_phase_unknowns();
    make_gas_unknowns();
    make_solid_solution_unknowns();
    link_surface_phases();
    prepare_redox_couples();
    if (get_input_error_count() > 0) {
      const DefinitionScope no_definition(*this, nullptr, 0);  // the end, not a fault
      report_error_and_stop("Program terminating due to input errors.");
    }
    size_model_arrays();
    assemble_model();
    correct_phase_si();
    correct_boundary_si();
    model.built_masters.assign(static_cast<std::size_t>(model.unknown_count), {});
    for (std::size_t i = 0; i < model.built_masters.size(); ++i)
      if (model.unknown_list[i]->masters.size() > 1)
        model.built_masters[i] = model.unknown_list[i]->masters;
    model.bases_switched = false;
    note_model_build();
  }
  model.start_in_built_bases = false;

  if (knobs.debug_mass_balance != 0) {
    write_output("\nTotals for the equation solver.\n");
    write_output("\n\tRow\tName           Type       Total moles\n");
    for (long long i = 0; i < model.unknown_count; ++i) {
      const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind == UT_LOG_GAMMA) continue;
      write_output(format_string("\t%3d\t%-17s%2d    %15.6e\n", static_cast<int>(i),
                                 unknown.label != nullptr ? unknown.label : "", unknown.kind,
                                 unknown.total));
    }
    write_output("\n\n");
  }
  if (get_input_error_count() > 0) report_error_and_stop("Program stopping due to input errors.");
  activity_steps().temperature_parameters(*this);
  return 1;
}

int Kestrim::rebuild_model() {
  // The rebuilt equations are no longer those the build noted.
  model.current_build.reset();
  for (auto& master : tables.master_table)
    if (values_of(*master).model_state != 0)
      values_of(*master).model_reaction = master->primary_reaction;
  rewrite_redox_states();
  prepare_redox_couples();
  if (get_input_error_count() > 0) {
    const DefinitionScope no_definition(*this, nullptr, 0);  // the end, not a fault
    report_error_and_stop("Program terminating due to input errors.");
  }
  model.model_species.clear();
  model.model_phases.clear();
  clear_summation_lists();
  assemble_model();
  update_all_log_k(model.temperature_c, model.pressure_atm);
  return 1;
}

// A switch swaps the basis master with another of the balance's masters;
// the built order makes the first one the basis again (state 1, the others
// 2), and the equations are written anew for it, as after a switch.
void Kestrim::restore_built_bases() {
  bool switched = false;
  const std::size_t count =
      std::min(model.built_masters.size(), static_cast<std::size_t>(model.unknown_count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<const master_record*>& built = model.built_masters[i];
    unknown_record& unknown = *model.unknown_list[i];
    if (built.empty() || unknown.masters == built) continue;
    unknown.masters = built;
    for (std::size_t j = 0; j < built.size(); ++j) values_of(built[j]).model_state = j == 0 ? 1 : 2;
    switched = true;
  }
  model.bases_switched = false;
  if (switched) rebuild_model();
}

void Kestrim::refresh_model_values() {
  const cxxSolution& solution = *use.solution.entity;
  const Tables& t = tables;
  for (const auto& master : t.master_table) {
    const species_record* species = master->species;
    if (species->kind == SK_SURFACE_PSI || species == t.electron_species ||
        species == t.hydrogen_ion_species || species == t.water_species ||
        species == t.dihydrogen_species || species == t.dioxygen_species ||
        values_of(*master).total <= 0.0)
      continue;
    unknown_record* unknown = species->secondary_master != nullptr
                                  ? values_of(species->secondary_master).unknown
                                  : values_of(*master).unknown;
    if (unknown != nullptr) unknown->total = values_of(*master).total;
  }
  model.key_ph->total = solution.cb;
  model.key_hydrogen->total = solution.total_h - 2.0 * solution.total_o;
  model.key_oxygen->total = solution.total_o;

  if (cxxPPassemblage* assemblage = use.pp_assemblage.entity) {
    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind != UT_PURE_PHASE) continue;
      cxxPPassemblageComp* comp = assemblage->lookup_comp(unknown.phase_label);
      unknown.pp_component = comp;
      if (comp == nullptr) continue;
      unknown.total = comp->moles;
      unknown.si_target = comp->si;
      unknown.step_change = comp->delta;
      unknown.dissolve_only = comp->dissolve_only ? 1 : 0;
      comp->delta = 0.0;
    }
  }
  correct_phase_si();

  if (model.key_gas != nullptr) {
    const cxxGasPhase& gas = *use.gas_phase.entity;
    if (gas_phase_numerical()) {
      for (std::size_t c = 0; c < gas.gas_comps.size(); ++c) {
        unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(model.key_gas->row) + c];
        const double moles = gas.gas_comps[c].moles;
        unknown.total = moles > 0.0 ? moles : knobs.minimum_total;
        if (const phase_record* phase = unknown.target_phase) {
          phase_calculation& values = values_of(phase);
          values.moles = unknown.total;
          values.pr_used = 0;
          values.pr_phi = 1.0;
          values.pr_p = 0.0;
        }
      }
    } else {
      double total = 0.0;
      for (const cxxGasComp& comp : gas.gas_comps) total += comp.moles;
      if (total <= 0.0) total = knobs.minimum_total;
      model.key_gas->total = total;
      model.key_gas->log_total = std::log(total);
    }
  }

  if (model.key_solid_solution != nullptr) {
    long long i = model.key_solid_solution->row;
    for (cxxSS* solid_solution : use.ss_assemblage.entity->Vectorize()) {
      for (std::size_t j = 0; j < solid_solution->ss_comps.size(); ++j, ++i) {
        unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
        cxxSScomp& comp = solid_solution->ss_comps[j];
        unknown.solid_solution = solid_solution;
        unknown.end_member = &comp;
        if (comp.moles <= 0.0) comp.moles = knobs.minimum_total_low;
        unknown.total = comp.moles;
        comp.initial_moles = comp.moles;
        unknown.log_total = std::log(unknown.total);
        if (const phase_record* phase = unknown.target_phase) {
          phase_calculation& values = values_of(phase);
          values.log10_lambda = comp.log10_lambda;
          values.log10_fraction_x = comp.log10_fraction_x;
          values.dn = comp.dn;
          values.dnc = comp.dnc;
          values.dnb = comp.dnb;
        }
      }
    }
  }
  // Sites tied to kinetic reactants take their totals from the surface;
  // the planes take the mass and the layer water of their structures.
  if (cxxSurface* surface = use.surface.entity) {
    long long i = model.key_surface != nullptr ? model.key_surface->row : model.unknown_count;
    for (; i < model.unknown_count; ++i) {
      unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind == UT_SURFACE_SITE) {
        const cxxSurfaceComp* comp =
            unknown.site_label != nullptr ? surface->lookup_comp(unknown.site_label) : nullptr;
        if (comp == nullptr || comp->rate_name.empty()) continue;
        for (const auto& [name, moles] : comp->totals) {
          const element_record* element = find_or_add_element(name.c_str());
          if (element->master != nullptr && element->master->kind == SK_SURFACE &&
              compare_nocase(name.c_str(), unknown.label) == 0)
            unknown.total = moles;
        }
      } else if (unknown.kind == UT_PLANE_0 || unknown.kind == UT_PLANE_B ||
                 unknown.kind == UT_PLANE_D) {
        if (const cxxSurfaceCharge* plane = plane_of(unknown)) {
          unknown.plane_grams = plane->grams;
          unknown.layer_water = plane->mass_water;
        }
      } else {
        break;
      }
    }
  }
  remember_model();
  // Every calculation brings its log K up to date in full: the update's own
  // test keeps log K within a tolerance of the ionic strength of whatever
  // this instance calculated before, so a cell's result would depend on
  // the cells a worker happened to react before it.
  forget_log_k();
}

void Kestrim::forget_log_k() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  logk.log_k_temperature = nan;
  logk.log_k_pressure = nan;
  logk.log_k_ionic_strength = nan;
  logk.log_k_refresh = 1;
}

int Kestrim::remember_model() {
  for (master_calculation& values : master_values) values.in_last_model = 0;
  for (auto& master : tables.master_table) {
    if (values_of(*master).total <= 0.0) continue;
    if (master->is_primary != 0) {
      values_of(*master).in_last_model = 1;
    } else if (const master_record* state = master->species->secondary_master) {
      if (const master_record* primary = state->element->primary_master)
        values_of(primary).in_last_model = 1;
    }
  }

  auto phase_named = [this](const std::string& name) {
    int index = -1;
    return find_phase_sorted(name.c_str(), index, 0);
  };
  model.signature.model_gas_phases.clear();
  if (const cxxGasPhase* gas = use.gas_phase.entity) {
    model.signature.model_gas_type = gas->type;
    for (const cxxGasComp& comp : gas->gas_comps)
      model.signature.model_gas_phases.push_back(phase_named(comp.phase_name));
  } else {
    model.signature.model_gas_type = 2;
  }

  model.signature.model_ss_names.clear();
  if (cxxSSassemblage* assemblage = use.ss_assemblage.entity)
    for (const cxxSS* solid_solution : assemblage->Vectorize())
      model.signature.model_ss_names.push_back(string_intern(solid_solution->name));

  model.signature.model_pp_phases.clear();
  model.signature.model_pp_formulas.clear();
  model.signature.model_pp_si.clear();
  if (const cxxPPassemblage* assemblage = use.pp_assemblage.entity)
    for (const auto& [name, comp] : assemblage->pp_assemblage_comps) {
      model.signature.model_pp_phases.push_back(phase_named(name));
      model.signature.model_pp_formulas.push_back(string_intern(comp.add_formula));
      model.signature.model_pp_si.push_back(comp.si);
    }

  model.signature.model_site_names.clear();
  model.signature.model_charge_names.clear();
  if (const cxxSurface* surface = use.surface.entity) {
    for (const cxxSurfaceComp& site : surface->surface_comps)
      model.signature.model_site_names.push_back(string_intern(site.formula));
    for (const cxxSurfaceCharge& charge : surface->surface_charges)
      model.signature.model_charge_names.push_back(string_intern(charge.name));
    model.signature.model_dl_type = surface->dl_type;
    model.signature.model_surface_type = surface->type;
  } else {
    model.signature.model_dl_type = 0;
    model.signature.model_surface_type = 0;
  }

  model.signature.model_fixed_volume_switch = numerical_fixed_volume_on();
  return 1;
}

}  // namespace kestrim
