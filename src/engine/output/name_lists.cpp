// Names the reaction module asks an engine for: the chemical components
// carried between cells, and the reactants of every kind that its call
// interface reports. Each list is built from the reactant maps on request,
// in byte order and without repeats; the entities are only read.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Replaces the contents of a caller's list by the names of a set.
int fill_list(std::vector<std::string>& list, const std::set<std::string>& names) {
  list.assign(names.begin(), names.end());
  return static_cast<int>(list.size());
}

}  // namespace

// Gathers every candidate as a key of totals, then filters those keys at the end. The amounts are
// summed along the way, but the final loop tests only names, so the result is a list of names, not
// of quantities. O, H and Charge are left out. The return value is the length of the new list.
int Kestrim::collect_components(std::vector<std::string>& names) {
  cxxNameCoef totals;
  for (const auto& [n, solution] : entities.solutions) totals.merge_scaled(solution.totals, 1.0);

  // A reaction adds the elements of its reactants: a phase through its
  // formula's elements, any other reactant through its formula.
  for (const auto& [n, reaction] : entities.reactions)
    for (const auto& [name, coef] : reaction.reactant_list) {
      int index;
      // The phase lookup comes first, so a name that is both a phase and a readable formula is
      // taken as the phase.
      if (const phase_record* phase = find_phase_sorted(name.c_str(), index, 0)) {
        for (const element_count& entry : phase->elements) {
          // A null element ends the phase's element list; entries behind it are not read.
          if (entry.element == nullptr) break;
          totals.accumulate(entry.element->name, entry.coef * coef);
        }
        continue;
      }
      // The formula parser writes into the shared work buffers. Both counters go back to zero for
      // each reactant, or the elements of the one before would be read again by the loop below.
      work.element_count_used = 0;
      work.paren_depth = 0;
      const char* cursor = name.c_str();
      // A name that cannot be parsed adds nothing, and the remaining reactants are still
      // processed.
      if (get_elts_in_species(cursor, coef) == 0) continue;
      for (std::size_t i = 0; i < work.element_count_used; ++i)
        totals.accumulate(work.element_counts[i].element->name, work.element_counts[i].coef);
    }

  // The other reactants on copies whose totals are summed first.
  for (const auto& [n, assemblage] : entities.pp_assemblages) {
    // sum_totals leaves its sums in the object it is called on, so it must run before the totals
    // are read, and on a copy so that the stored entity stays as it was. The four loops that
    // follow work in the same way.
    cxxPPassemblage copy = assemblage;
    copy.sum_totals(*this);
    totals.merge_scaled(copy.assemblage_totals, 1.0);
  }
  for (const auto& [n, exchange] : entities.exchangers) {
    cxxExchange copy = exchange;
    copy.sum_totals();
    totals.merge_scaled(copy.totals, 1.0);
  }
  for (const auto& [n, surface] : entities.surfaces) {
    cxxSurface copy = surface;
    copy.sum_totals();
    totals.merge_scaled(copy.totals, 1.0);
  }
  for (const auto& [n, gas_phase] : entities.gas_phases) {
    cxxGasPhase copy = gas_phase;
    copy.sum_totals(*this);
    totals.merge_scaled(copy.totals, 1.0);
  }
  for (const auto& [n, assemblage] : entities.ss_assemblages) {
    cxxSSassemblage copy = assemblage;
    copy.sum_totals(*this);
    totals.merge_scaled(copy.totals, 1.0);
  }
  // Kinetics totals are taken as they are stored, without a copy or a new sum.
  for (const auto& [n, kinetics] : entities.kinetics) totals.merge_scaled(kinetics.totals, 1.0);

  // A valence state ("Fe(3)") counts for its element.
  std::vector<std::string> elements;
  // Element names are collected in a separate list and added after this loop, so that totals does
  // not change while it is being walked.
  for (const auto& [name, amount] : totals) {
    if (name == "Charge") continue;
    auto element = tables.element_by_name.find(name);
    if (element == tables.element_by_name.end()) continue;
    const master_record* primary = element->second->primary_master;
    if (primary != nullptr && primary->kind == SK_AQUEOUS)
      elements.push_back(primary->element->name);
  }
  // The amount 1.0 has no meaning of its own; it only makes sure the element has a key in totals.
  for (const std::string& element : elements) totals.accumulate(element, 1.0);

  names.clear();
  for (const auto& [name, amount] : totals) {
    if (name == "Charge" || name == "O" || name == "H") continue;
    const master_record* master = find_master_sorted(name.c_str());
    // Keeps plain element names of aqueous primary masters. With both "Fe" and "Fe(3)" in totals,
    // only "Fe" passes, since the name must equal the element's own name.
    if (master != nullptr && master->is_primary != 0 && master->kind == SK_AQUEOUS &&
        name == master->element->name)
      names.push_back(name);
  }
  return static_cast<int>(names.size());
}

int Kestrim::collect_equilibrium_phases(std::vector<std::string>& names) {
  std::set<std::string> found;
  // The set drops repeats, so a phase present in several assemblages is listed once.
  for (const auto& [n, assemblage] : entities.pp_assemblages)
    for (const auto& [key, component] : assemblage.pp_assemblage_comps) found.insert(component.name);
  return fill_list(names, found);
}

int Kestrim::collect_exchange_names(std::vector<std::string>& names) {
  std::set<std::string> found;
  for (const auto& [n, exchange] : entities.exchangers)
    for (const cxxExchComp& component : exchange.exchange_comps)
      for (const auto& [name, amount] : component.totals) {
        // The first name in the component's totals that belongs to an exchange master stands for
        // the whole component; the break stops after it. A component without such a name adds
        // nothing.
        const master_record* master = find_master_sorted(name.c_str());
        if (master == nullptr || master->kind != SK_EXCHANGE) continue;
        found.insert(name);
        break;
      }
  return fill_list(names, found);
}

int Kestrim::collect_gas_components(std::vector<std::string>& names) {
  std::set<std::string> found;
  for (const auto& [n, gas_phase] : entities.gas_phases)
    for (const cxxGasComp& component : gas_phase.gas_comps) {
      // The lookup requires an index argument, but only the returned record is used. The name
      // inserted is the one in the phase table, and a component without a phase there is left out.
      int index;
      if (const phase_record* phase = find_phase_sorted(component.phase_name.c_str(), index, 0))
        found.insert(phase->name);
    }
  return fill_list(names, found);
}

int Kestrim::collect_kinetic_reactions(std::vector<std::string>& names) {
  std::set<std::string> found;
  for (const auto& [n, kinetics] : entities.kinetics)
    for (const cxxKineticsComp& component : kinetics.kinetics_comps) {
      // As with gases, the name comes from the rate table and a component whose rate is not found
      // is left out.
      int index;
      if (const rate_record* rate = find_rate(component.rate_name.c_str(), index))
        found.insert(rate->name);
    }
  return fill_list(names, found);
}

// The two lists run in parallel: entry i of solid_solutions names the solid solution that holds
// entry i of components. A solid solution with several components is therefore repeated.
int Kestrim::collect_solid_solutions(std::vector<std::string>& components,
                                     std::vector<std::string>& solid_solutions) {
  std::vector<std::pair<std::string, std::set<std::string>>> entries;
  for (auto& [n, assemblage] : entities.ss_assemblages)
    for (const cxxSS* solid_solution : assemblage.Vectorize()) {
      auto& entry = entries.emplace_back(solid_solution->name, std::set<std::string>());
      for (const cxxSScomp& component : solid_solution->ss_comps) {
        int index;
        // A component without a phase in the table keeps its own name, so it is still listed.
        const phase_record* phase = find_phase_sorted(component.name.c_str(), index, 0);
        entry.second.insert(phase != nullptr ? phase->name : component.name);
      }
    }

  // Solid solutions that share a component are listed once, under the
  // first of them.
  for (bool merged = true; merged;) {
    // The search starts again after each merge, because a grown set may now share a name with one
    // that was passed before. With A{x,y}, B{z} and C{y,z}, A first takes C through y, and only
    // then matches B through z. Each merge empties one set that had members, so the loop ends.
    merged = false;
    for (std::size_t i = 0; i < entries.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < entries.size() && !merged; ++j) {
        std::set<std::string>& first = entries[i].second;
        std::set<std::string>& second = entries[j].second;
        bool shared = false;
        for (const std::string& name : second) shared = shared || first.contains(name);
        if (!shared) continue;
        first.merge(second);
        // The set merge leaves behind the names that the first set already had. Without this clear
        // they would match again on every pass and the loop would not end.
        second.clear();
        merged = true;
      }
  }

  components.clear();
  solid_solutions.clear();
  // Entries emptied by a merge have no members and so give no rows.
  for (const auto& [name, members] : entries)
    for (const std::string& member : members) {
      components.push_back(member);
      solid_solutions.push_back(name);
    }
  return static_cast<int>(components.size());
}

int Kestrim::collect_surfaces(std::vector<std::string>& masters, std::vector<std::string>& charges) {
  std::map<std::string, std::string> charge_of;  // the first charge name of each master
  // emplace does not replace an existing key, so a later component with the same master leaves the
  // first charge name in place. The map's order also sorts both lists by master.
  for (const auto& [n, surface] : entities.surfaces)
    for (const cxxSurfaceComp& component : surface.surface_comps)
      charge_of.emplace(component.master_element, component.charge_name);
  masters.clear();
  charges.clear();
  for (const auto& [master, charge] : charge_of) {
    masters.push_back(master);
    charges.push_back(charge);
  }
  return static_cast<int>(masters.size());
}

}  // namespace kestrim
