// Reuse of the previous model. Building the unknowns and equations is
// costly, and from one reaction step, cell or shift to the next the model
// usually keeps its shape: the same elements, phases, gases, solid
// solutions and surface. The same-model test compares the reactants in use
// and the step totals with the signature that the last preparation
// remembered; a new model starts from a reset of every model mark.

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Whether the step's totals and the reactants in use, the surface aside, fit
// the model of signature s. in_model(master) tells whether the model counted
// the master's element present, unknown_of(master) the unknown the model
// gave the master.
template <class InModel, class UnknownOf>
bool fits_model(Kestrim& e, const Kestrim::ModelSignature& s, InModel in_model,
                UnknownOf unknown_of) {
  // Elements: the same set above the minimum total, each with its unknown.
  const double minimum = e.knobs.minimum_total;
  for (const auto& master : e.tables.master_table) {
    const species_record* species = master->species;
    if (species == e.tables.hydrogen_ion_species || species == e.tables.water_species) continue;
    if (e.values_of(*master).total > minimum) {
      const master_record* balance =
          species->secondary_master != nullptr ? species->secondary_master : master.get();
      if (in_model(*master) != 1 || unknown_of(*balance) == nullptr) return false;
    } else if (in_model(*master) != 0) {
      return false;
    }
  }

  if (const cxxGasPhase* gas = e.use.gas_phase.entity) {
    if (gas->gas_comps.size() != s.model_gas_phases.size() ||
        e.numerical_fixed_volume_on() != s.model_fixed_volume_switch ||
        gas->type != s.model_gas_type)
      return false;
    for (std::size_t i = 0; i < gas->gas_comps.size(); ++i)
      if (e.find_phase(gas->gas_comps[i].phase_name) != s.model_gas_phases[i]) return false;
  } else if (!s.model_gas_phases.empty()) {
    return false;
  }

  if (cxxSSassemblage* assemblage = e.use.ss_assemblage.entity) {
    const std::vector<cxxSS*> solid_solutions = assemblage->Vectorize();
    if (solid_solutions.size() != s.model_ss_names.size()) return false;
    for (std::size_t i = 0; i < solid_solutions.size(); ++i)
      if (e.string_intern(solid_solutions[i]->name) != s.model_ss_names[i]) return false;
  } else if (!s.model_ss_names.empty()) {
    return false;
  }

  // Equilibrium phases: the same phases with the same alternative formulas;
  // saturation-index targets may change.
  if (const cxxPPassemblage* assemblage = e.use.pp_assemblage.entity) {
    if (assemblage->pp_assemblage_comps.size() != s.model_pp_phases.size()) return false;
    std::size_t i = 0;
    for (const auto& [name, comp] : assemblage->pp_assemblage_comps) {
      if (e.find_phase(name) != s.model_pp_phases[i] ||
          e.string_intern(comp.add_formula) != s.model_pp_formulas[i])
        return false;
      ++i;
    }
  } else if (!s.model_pp_phases.empty()) {
    return false;
  }
  return true;
}

}  // namespace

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

  const ModelSignature& signature = model.signature;
  if (!fits_model(
          *this, signature,
          [this](const master_record& master) { return values_of(master).in_last_model; },
          [this](const master_record& master) { return values_of(master).unknown; }))
    return 0;

  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return signature.model_site_names.empty() ? 1 : 0;
  if (surface->surface_comps.size() != signature.model_site_names.size() ||
      surface->surface_charges.size() != signature.model_charge_names.size() ||
      surface->dl_type != signature.model_dl_type || surface->type != signature.model_surface_type)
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
    if (string_intern(site.formula) != signature.model_site_names[i]) return 0;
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
    if (string_intern(surface->surface_charges[i].name) != signature.model_charge_names[i])
      return 0;
  return 1;
}

bool Kestrim::kept_model_fits(const KeptModel& kept) {
  // Kept models have no surface.
  if (use.surface.entity != nullptr) return false;
  return fits_model(
      *this, kept.signature,
      [&kept](const master_record& master) {
        return kept.masters[static_cast<std::size_t>(master.number)].in_last_model;
      },
      [&kept](const master_record& master) {
        return kept.masters[static_cast<std::size_t>(master.number)].unknown;
      });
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
  model.signature.model_gas_phases.clear();
  model.signature.model_ss_names.clear();
  model.signature.model_pp_phases.clear();
  model.signature.model_pp_si.clear();
  model.signature.model_pp_formulas.clear();
  model.signature.model_site_names.clear();
  model.signature.model_charge_names.clear();
  model.signature.model_dl_type = 0;
  // Kept models point into records that the read may have changed.
  forget_kept_models();
}

}  // namespace kestrim
