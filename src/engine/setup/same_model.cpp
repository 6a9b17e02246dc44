// Reuse of the previous model. Building the unknowns and equations is
// costly, and from one reaction step, cell or shift to the next the model
// usually keeps its shape: the same elements, phases, gases, solid
// solutions and surface. The same-model test compares the reactants in use
// and the step totals with the signature that the last preparation
// remembered; a new model starts from a reset of every model mark.

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::is_same_model() {
  if (model.force_new_model != 0) {
    model.force_new_model = 0;
    return 0;
  }

  // Cells of a transport column marked to keep the model. A cell number
  // outside the column cannot be looked up and never reuses a model.
  if (run.run_state == RS_TRANSPORT) {
    const auto& cells = transport.transport_cells;
    if (run.current_cell < 0 || run.current_cell >= static_cast<int>(cells.size())) return 0;
    if (cells[static_cast<std::size_t>(run.current_cell)].same_model != 0) return 1;
  }

  // Elements: the same set above the minimum total, each with its unknown.
  const double minimum = knobs.minimum_total;
  for (const auto& master : tables.master_table) {
    const species_record* species = master->species;
    if (species == tables.hydrogen_ion_species || species == tables.water_species) continue;
    if (values_of(*master).total > minimum) {
      const unknown_record* unknown = species->secondary_master != nullptr
                                          ? values_of(species->secondary_master).unknown
                                          : values_of(*master).unknown;
      if (values_of(*master).in_last_model != 1 || unknown == nullptr) return 0;
    } else if (values_of(*master).in_last_model != 0) {
      return 0;
    }
  }

  if (cxxGasPhase* gas = use.gas_phase.entity) {
    if (gas->gas_comps.size() != model.model_gas_phases.size() ||
        numerical_fixed_volume_on() != model.model_fixed_volume_switch ||
        gas->type != model.model_gas_type)
      return 0;
    for (std::size_t i = 0; i < gas->gas_comps.size(); ++i)
      if (find_phase(gas->gas_comps[i].phase_name) != model.model_gas_phases[i]) return 0;
  } else if (!model.model_gas_phases.empty()) {
    return 0;
  }

  if (cxxSSassemblage* assemblage = use.ss_assemblage.entity) {
    const std::vector<cxxSS*> solid_solutions = assemblage->Vectorize();
    if (solid_solutions.size() != model.model_ss_names.size()) return 0;
    for (std::size_t i = 0; i < solid_solutions.size(); ++i)
      if (string_intern(solid_solutions[i]->name) != model.model_ss_names[i]) return 0;
  } else if (!model.model_ss_names.empty()) {
    return 0;
  }

  // Equilibrium phases: the same phases with the same alternative formulas;
  // saturation-index targets may change.
  if (cxxPPassemblage* assemblage = use.pp_assemblage.entity) {
    if (assemblage->pp_assemblage_comps.size() != model.model_pp_phases.size()) return 0;
    std::size_t i = 0;
    for (const auto& [name, comp] : assemblage->pp_assemblage_comps) {
      if (find_phase(name) != model.model_pp_phases[i] ||
          string_intern(comp.add_formula) != model.model_pp_formulas[i])
        return 0;
      ++i;
    }
  } else if (!model.model_pp_phases.empty()) {
    return 0;
  }

  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return model.model_site_names.empty() ? 1 : 0;
  if (surface->surface_comps.size() != model.model_site_names.size() ||
      surface->surface_charges.size() != model.model_charge_names.size() ||
      surface->dl_type != model.model_dl_type || surface->type != model.model_surface_type)
    return 0;
  const int number = use.surface.n_user;
  // A site whose related reactant is gone: the surface is completed again
  // as if it had just been defined, and the model is new.
  auto redefine = [this, number](int (Kestrim::*relation_tidy)()) {
    read.defined_numbers[EK_SURFACE].insert(number);
    auto stored = entities.surfaces.find(number);
    if (stored != entities.surfaces.end()) stored->second.new_def = true;
    (this->*relation_tidy)();
    return 0;
  };
  for (std::size_t i = 0; i < surface->surface_comps.size(); ++i) {
    const cxxSurfaceComp& site = surface->surface_comps[i];
    if (string_intern(site.formula) != model.model_site_names[i]) return 0;
    if (!site.phase_name.empty()) {
      auto pp = entities.pp_assemblages.find(number);
      if (pp == entities.pp_assemblages.end() ||
          pp->second.pp_assemblage_comps.find(site.phase_name) ==
              pp->second.pp_assemblage_comps.end())
        return redefine(&Kestrim::relate_surface_to_minerals);
    }
    if (!site.rate_name.empty()) {
      auto kinetics = entities.kinetics.find(number);
      if (kinetics == entities.kinetics.end() ||
          kinetics->second.lookup_comp(site.rate_name) == nullptr)
        return redefine(&Kestrim::relate_surface_to_kinetics);
    }
  }
  for (std::size_t i = 0; i < surface->surface_charges.size(); ++i)
    if (string_intern(surface->surface_charges[i].name) != model.model_charge_names[i]) return 0;
  return 1;
}

void Kestrim::reset_model_state() {
  for (auto& species : tables.species_table) values_of(*species).in_model = 0;

  // Redox couples of the solution's input, or "pe".
  model.redox_couples.clear();
  model.default_redox_couple.clear();
  const cxxSolution* solution = use.solution.entity;
  if (solution != nullptr && solution->initial_data) {
    for (const auto& [name, reaction] : solution->initial_data->redox_couples)
      model.redox_couples[name] = reaction;
    const char* default_couple = solution->initial_data->default_redox;
    model.default_redox_couple = default_couple != nullptr ? default_couple : "pe";
  } else {
    model.default_redox_couple = "pe";
    model.redox_couples["pe"] = reaction_record();
  }

  const char* couple = string_intern(model.default_redox_couple);
  for (auto& master : tables.master_table) {
    values_of(*master).model_state = 0;
    values_of(*master).unknown = nullptr;
    values_of(*master).redox_couple = couple;
    values_of(*master).model_reaction = master->primary_reaction;
  }

  // Water and the hydrogen ion are always in the model: as the valence
  // states H(1) and O(-2) in an initial solution, as H and O otherwise.
  for (const species_record* species : {tables.water_species, tables.hydrogen_ion_species}) {
    if (species == nullptr) continue;
    const master_record* master = run.run_state == RS_INITIAL_SOLUTION ? species->secondary_master
                                                                 : species->primary_master;
    if (master != nullptr) values_of(master).model_state = 1;
  }
  if (tables.electron_species != nullptr && tables.electron_species->primary_master != nullptr)
    values_of(tables.electron_species->primary_master).model_state = 1;

  for (unknown_record** key :
       {&model.key_water_activity, &model.key_alkalinity, &model.key_carbon, &model.key_charge,
        &model.key_hydrogen, &model.key_oxygen, &model.key_ionic_strength, &model.key_pe,
        &model.key_ph, &model.key_pure_phase, &model.key_phase_boundary, &model.key_surface,
        &model.key_gas, &model.key_solid_solution})
    *key = nullptr;
  clear_unknowns();
}

void Kestrim::forget_last_model() {
  model.force_new_model = 1;
  model.model_gas_phases.clear();
  model.model_ss_names.clear();
  model.model_pp_phases.clear();
  model.model_pp_si.clear();
  model.model_pp_formulas.clear();
  model.model_site_names.clear();
  model.model_charge_names.clear();
  model.model_dl_type = 0;
}

}  // namespace kestrim
