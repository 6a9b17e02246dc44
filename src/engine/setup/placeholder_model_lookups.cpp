// PLACEHOLDER, to be dropped when the species balance entries and model
// look-ups land on main: the least of them that the model preparation needs
// (no surface species, no diffuse layer).

#include <algorithm>
#include <sstream>
#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

// Token 0 is left out because it is the species the reaction is solved for. A term with a primary
// master needs model_state 1 there, while a secondary master passes with any nonzero state,
// including 2, since such a term can still be rewritten by reduce_to_model_species. One species
// with neither makes the result 0.
int Kestrim::terms_in_model() {
  const ScratchReaction& scratch = work.scratch_reaction;
  for (std::size_t j = 1; j < scratch.count; ++j) {
    const species_record* species = scratch.tokens[j].species;
    const bool in = species != nullptr &&
                    ((species->primary_master != nullptr && species->primary_master->model_state == 1) ||
                     (species->secondary_master != nullptr && species->secondary_master->model_state != 0));
    if (!in) return 0;
  }
  return 1;
}

// The master must be non-null and have a species. A primary master stands for its whole element
// and yields the masters of its valence states, or itself if it has none; a different master
// yields itself followed by those named in rest.
std::vector<master_record*> Kestrim::masters_of_total(const char* rest, master_record* master) {
  std::vector<master_record*> list;
  if (master == master->species->primary_master) {
    auto& table = tables.master_table;
    // The valence states are found by position: they have to follow their primary master directly
    // in the table, since the collecting loop stops at the first master of another element.
    auto at = std::find_if(table.begin(), table.end(), [master](const auto& m) { return m.get() == master; });
    auto next = at == table.end() ? table.end() : at + 1;
    if (next != table.end() && (*next)->element->primary_master == master) {
      if (master->species->secondary_master == nullptr) {
        ++read.input_error_count;
        report_error(format_string(
            "Master species for valence states of element %s are not correct.\n\tPossibly related to master species for %s.",
            master->element->name, (*next)->element->name));
      } else {
        list.push_back(master->species->secondary_master);
      }
      // The state that shares the primary's species was already put first, and the test on
      // primary_master keeps it from being listed twice. If Fe and Fe(2) share Fe+2 and Fe(3) has
      // Fe+3, the list is Fe(2), Fe(3).
      for (auto it = next; it != table.end() && (*it)->element->primary_master == master; ++it)
        if ((*it)->species->primary_master == nullptr) list.push_back(it->get());
      return list;
    }
    list.push_back(master);
    return list;
  }
  list.push_back(master);
  std::istringstream words(rest != nullptr ? rest : "");
  std::string word;
  // A word that names no master is dropped without a message.
  while (words >> word)
    if (master_record* other = find_master_sorted(word.c_str())) list.push_back(other);
  return list;
}

namespace {

// The element entries of the composition in element_counts: (unknown,
// coefficient) of each element whose master has an unknown.
template <class F>
void element_entries(Kestrim& engine, F&& add) {
  for (std::size_t e = 0; e < engine.work.element_count_used; ++e) {
    const element_count& entry = engine.work.element_counts[e];
    master_record* master = entry.element->master;
    if (master == nullptr || master->species->kind == SK_HYDROGEN_ION ||
        master->species->kind == SK_WATER || master->species->kind == SK_ELECTRON)
      continue;
    // When the species also serves a valence state, the entry goes to the unknown of that state
    // instead of the whole element's.
    if (master->is_primary != 0 && master->species->secondary_master != nullptr)
      master = master->species->secondary_master;
    // The unknown may be null here, so both callbacks test it before use.
    add(master, master->unknown, entry.coef * master->coef_in_species);
  }
}

}  // namespace

// The list holds one species at a time, so it must be used before the next call. The composition
// has to be in element_counts beforehand. Null unknowns and zero coefficients need no test here,
// as add_species_balance_entry drops them.
int Kestrim::aqueous_balance_entries(int species_index) {
  species_record& s = *tables.species_table[static_cast<std::size_t>(species_index)];
  model.species_balance_entries.clear();
  if (s.kind == SK_ELECTRON) return 1;
  if (s.kind == SK_AQUEOUS || s.kind == SK_HYDROGEN_ION) {
    add_species_balance_entry(model.key_charge, &s.moles, s.charge, &s.dgamma);
    add_species_balance_entry(model.key_alkalinity, &s.moles, s.alkalinity, &s.dgamma);
    add_species_balance_entry(model.key_water_activity, &s.moles, 1.0, &s.dgamma);
    // Squaring makes the sign of the charge irrelevant: -2 and +2 both give 4.
    add_species_balance_entry(model.key_ionic_strength, &s.moles, s.charge * s.charge, &s.dgamma);
  }
  // Hydrogen is counted in excess of water: H2O gives 2 - 2 * 1 = 0 and gets no entry, OH- gives 1
  // - 2 = -1.
  add_species_balance_entry(model.key_hydrogen, &s.moles, s.hydrogen_count - 2.0 * s.oxygen_count, &s.dgamma);
  add_species_balance_entry(model.key_oxygen, &s.moles, s.oxygen_count, &s.dgamma);
  element_entries(*this, [&](master_record*, unknown_record* u, double coef) {
    // Charge and alkalinity have their own entries above, taken from the species itself, so an
    // element whose master points at one of them must not add to it again.
    if (u == nullptr || u->kind == UT_PHASE_BOUNDARY || u == model.key_ph || u == model.key_pe ||
        u == model.key_charge || u == model.key_alkalinity)
      return;
    add_species_balance_entry(u, &s.moles, coef, &s.dgamma);
  });
  return 1;
}

int Kestrim::exchange_balance_entries(int species_index) {
  species_record& s = *tables.species_table[static_cast<std::size_t>(species_index)];
  model.species_balance_entries.clear();
  // An exchange species that is itself a primary master leaves the list empty.
  if (s.kind == SK_EXCHANGE && s.primary_master != nullptr) return 1;
  add_species_balance_entry(model.key_charge, &s.moles, s.charge, &s.dgamma);
  add_species_balance_entry(model.key_hydrogen, &s.moles, s.hydrogen_count - 2.0 * s.oxygen_count, &s.dgamma);
  add_species_balance_entry(model.key_oxygen, &s.moles, s.oxygen_count, &s.dgamma);
  element_entries(*this, [&](master_record* master, unknown_record* u, double coef) {
    if (u == nullptr || u == model.key_ph || u == model.key_pe || u == model.key_alkalinity) return;
    // In run states up to RS_INITIAL_GAS_PHASE an exchange species counts only toward exchange
    // masters, so it adds nothing to the totals of other elements. The test relies on the order of
    // the run state values.
    if (run.run_state <= RS_INITIAL_GAS_PHASE && master->species->kind != SK_EXCHANGE) return;
    add_species_balance_entry(u, &s.moles, coef, &s.dgamma);
  });
  return 1;
}

}  // namespace kestrim
