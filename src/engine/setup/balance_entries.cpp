// What the model preparation asks while it builds the equations: the charge
// unknown of a surface plane, the masters of a solution total, whether a
// reaction can be written with the masters of the model, and to which
// unknowns, with which coefficients, the moles of a species contribute.
//
// The balance entries of a species are built from its element composition,
// which the caller has put into the element-count list.

#include <sstream>
#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

unknown_record* Kestrim::find_charge_unknown(std::string& name, int plane) {
  name = name.substr(0, name.find('_'));
  std::istringstream words(name);
  std::string word;
  words >> word;
  name = word;
  if (plane == SK_SURFACE_PSI)
    name += "_CB";
  else if (plane == SK_SURFACE_PSI_B)
    name += "_CBb";
  else if (plane == SK_SURFACE_PSI_D)
    name += "_CBd";
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record* unknown = model.unknown_list[static_cast<std::size_t>(i)].get();
    if (unknown->label != nullptr && name == unknown->label) return unknown;
  }
  return nullptr;
}

std::vector<const master_record*> Kestrim::masters_of_total(const char* rest,
                                                            const master_record* master) {
  std::vector<const master_record*> masters;
  if (master->species == nullptr || master->species->primary_master != master) {
    // A valence state, with the further valence states named after it.
    masters.push_back(master);
    std::istringstream words(rest != nullptr ? rest : "");
    for (std::string word; words >> word;)
      if (const master_record* named = find_master_sorted(word.c_str())) masters.push_back(named);
    return masters;
  }

  auto& table = tables.master_table;
  std::size_t next = 0;
  while (next < table.size() && table[next].get() != master) ++next;
  ++next;
  auto same_element = [&](std::size_t i) {
    return i < table.size() && table[i]->element != nullptr &&
           table[i]->element->primary_master == master;
  };
  if (!same_element(next)) {
    masters.push_back(master);
    return masters;
  }
  // An element with valence states balances them, starting with the state
  // of its own master species.
  if (master->species->secondary_master == nullptr) {
    report_input_error(format_string(
        "Master species for valence states of element %s are not correct.\n\tPossibly related to "
        "master species for %s.",
        master->element->name, table[next]->element->name));
  } else {
    masters.push_back(master->species->secondary_master);
  }
  for (std::size_t i = next; same_element(i); ++i)
    if (table[i]->species == nullptr || table[i]->species->primary_master == nullptr)
      masters.push_back(table[i].get());
  return masters;
}

int Kestrim::terms_in_model() {
  const ScratchReaction& scratch = work.scratch_reaction;
  for (std::size_t i = 1; i < scratch.count; ++i) {
    const species_record* species = scratch.tokens[i].species;
    if (species == nullptr) return 0;
    const master_record* primary = species->primary_master;
    const master_record* secondary = species->secondary_master;
    if ((primary != nullptr && values_of(primary).model_state == 1) ||
        (secondary != nullptr && values_of(secondary).model_state != 0))
      continue;
    return 0;
  }
  return 1;
}

namespace {

// Each element of the element-count list whose master is not that of the
// hydrogen ion, water or the electron, with the master that carries it in
// the model (the valence state of a primary master's species when it has
// one) and its coefficient: add(master, coefficient).
template <class Add>
void for_each_element_master(Kestrim& engine, Add add) {
  for (std::size_t i = 0; i < engine.work.element_count_used; ++i) {
    const element_count& entry = engine.work.element_counts[i];
    const master_record* master = entry.element->master;
    if (master == nullptr || master->species == nullptr) continue;
    const int kind = master->species->kind;
    if (kind == SK_HYDROGEN_ION || kind == SK_WATER || kind == SK_ELECTRON) continue;
    if (master->is_primary != 0 && master->species->secondary_master != nullptr)
      master = master->species->secondary_master;
    add(*master, entry.coef * master->coef_in_species);
  }
}

}  // namespace

int Kestrim::aqueous_balance_entries(int species_index) {
  model.species_balance_entries.clear();
  const species_record& s = *tables.species_table[static_cast<std::size_t>(species_index)];
  if (s.kind == SK_ELECTRON) return 1;

  // With a diffuse layer the reaction calculations balance the species'
  // moles in the layer too.
  const bool layer = step.dl_type != 0 && run.run_state > RS_INITIAL_GAS_PHASE;
  const double* source = layer ? &values_of(s).moles_with_layer : &values_of(s).moles;
  const double* derivative = layer ? &values_of(s).dgamma_layer : &values_of(s).dgamma;

  if (s.kind == SK_AQUEOUS || s.kind == SK_HYDROGEN_ION) {
    add_species_balance_entry(model.key_charge, &values_of(s).moles, s.charge,
                              &values_of(s).dgamma);
    add_species_balance_entry(model.key_alkalinity, &values_of(s).moles, s.alkalinity,
                              &values_of(s).dgamma);
    add_species_balance_entry(model.key_water_activity, &values_of(s).moles, 1.0,
                              &values_of(s).dgamma);
    add_species_balance_entry(model.key_ionic_strength, &values_of(s).moles, s.charge * s.charge,
                              &values_of(s).dgamma);
  }
  add_species_balance_entry(model.key_hydrogen, source, s.hydrogen_count - 2.0 * s.oxygen_count,
                            derivative);
  add_species_balance_entry(model.key_oxygen, source, s.oxygen_count, derivative);

  // The charge of ions in the diffuse layer of a plane balances the
  // plane's (the third plane's of a CD-MUSIC surface).
  const cxxSurface* surface = use.surface.entity;
  if ((s.kind == SK_AQUEOUS || s.kind == SK_HYDROGEN_ION) && surface != nullptr &&
      step.dl_type != 0) {
    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record* plane_unknown = model.unknown_list[static_cast<std::size_t>(i)].get();
      if (plane_unknown->kind != UT_PLANE_0) continue;
      const cxxSurfaceCharge* plane = plane_of(*plane_unknown);
      if (plane == nullptr) continue;
      unknown_record* target = plane_unknown;
      if (surface->type == cxxSurface::type_cd_music && i + 2 < model.unknown_count)
        target = model.unknown_list[static_cast<std::size_t>(i + 2)].get();
      const species_dl_entry& entry = layer_entry(s, plane_position(*plane));
      add_species_balance_entry(target, &entry.g_moles, s.charge, &entry.g_moles_mu_term);
    }
  }

  for_each_element_master(*this, [&](const master_record& master, double coef) {
    unknown_record* u = values_of(master).unknown;
    if (u == nullptr || u->kind == UT_PHASE_BOUNDARY || u == model.key_ph || u == model.key_pe ||
        u == model.key_charge || u == model.key_alkalinity)
      return;
    add_species_balance_entry(u, source, coef, derivative);
  });
  return 1;
}

int Kestrim::exchange_balance_entries(int species_index) {
  model.species_balance_entries.clear();
  const species_record& s = *tables.species_table[static_cast<std::size_t>(species_index)];
  if (s.kind == SK_EXCHANGE && s.primary_master != nullptr) return 1;

  add_species_balance_entry(model.key_charge, &values_of(s).moles, s.charge, &values_of(s).dgamma);
  add_species_balance_entry(model.key_hydrogen, &values_of(s).moles,
                            s.hydrogen_count - 2.0 * s.oxygen_count, &values_of(s).dgamma);
  add_species_balance_entry(model.key_oxygen, &values_of(s).moles, s.oxygen_count,
                            &values_of(s).dgamma);
  const bool initial = run.run_state <= RS_INITIAL_GAS_PHASE;
  for_each_element_master(*this, [&](const master_record& master, double coef) {
    unknown_record* u = values_of(master).unknown;
    if (u == nullptr || u == model.key_ph || u == model.key_pe || u == model.key_alkalinity) return;
    if (initial && master.species->kind != SK_EXCHANGE) return;
    add_species_balance_entry(u, &values_of(s).moles, coef, &values_of(s).dgamma);
  });
  return 1;
}

int Kestrim::surface_balance_entries(int species_index) {
  model.species_balance_entries.clear();
  const species_record& s = *tables.species_table[static_cast<std::size_t>(species_index)];

  if (step.dl_type == 0)
    add_species_balance_entry(model.key_charge, &values_of(s).moles, s.charge,
                              &values_of(s).dgamma);
  add_species_balance_entry(model.key_hydrogen, &values_of(s).moles,
                            s.hydrogen_count - 2.0 * s.oxygen_count, &values_of(s).dgamma);
  add_species_balance_entry(model.key_oxygen, &values_of(s).moles, s.oxygen_count,
                            &values_of(s).dgamma);
  const bool initial = run.run_state <= RS_INITIAL_GAS_PHASE;
  const cxxSurface* surface = use.surface.entity_in_use();
  const bool cd_music = surface != nullptr && surface->type == cxxSurface::type_cd_music;
  // The charges the model reaction puts on the three planes.
  const double* planes = values_of(s).model_reaction.plane_charges;
  for_each_element_master(*this, [&](const master_record& master, double coef) {
    unknown_record* u = values_of(master).unknown;
    switch (master.species->kind) {
      case SK_SURFACE_PSI:
        add_species_balance_entry(u, &values_of(s).moles, cd_music ? planes[0] : s.charge,
                                  &values_of(s).dgamma);
        return;
      case SK_SURFACE_PSI_B:
        add_species_balance_entry(u, &values_of(s).moles, planes[1], &values_of(s).dgamma);
        return;
      case SK_SURFACE_PSI_D:
        add_species_balance_entry(u, &values_of(s).moles, planes[2], &values_of(s).dgamma);
        return;
      default:
        break;
    }
    if (u == nullptr || u == model.key_ph || u == model.key_pe || u == model.key_alkalinity) return;
    if (initial && master.species->kind != SK_SURFACE) return;
    add_species_balance_entry(u, &values_of(s).moles, coef, &values_of(s).dgamma);
  });
  return 1;
}

}  // namespace kestrim
