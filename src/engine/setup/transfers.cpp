// Moving reactant entities between the engine and a storage bin, the COPY
// bookkeeping lists and the list of CHANGE_SURF requests.
//
// Entities are copied: the engine and the bin stay independent. The kind
// order is that of the bin: solution, exchange, gas phase, kinetics,
// equilibrium phases, solid solutions, surface, mix, reaction, temperature,
// pressure.

#include <new>
#include <utility>

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Calls f(engine map, bin map) for every kind in the bin's order; with
// cell_kinds_only, only the seven kinds that make up a cell.
template <class F>
void for_each_kind(Kestrim::Entities& engine, cxxStorageBin& bin, bool cell_kinds_only, F&& f) {
  f(engine.solutions, bin.solution_map());
  f(engine.exchangers, bin.exchange_map());
  f(engine.gas_phases, bin.gas_phase_map());
  f(engine.kinetics, bin.kinetics_map());
  f(engine.pp_assemblages, bin.pp_assemblage_map());
  f(engine.ss_assemblages, bin.ss_assemblage_map());
  f(engine.surfaces, bin.surface_map());
  if (cell_kinds_only) return;
  f(engine.mixes, bin.mix_map());
  f(engine.reactions, bin.reaction_map());
  f(engine.temperatures, bin.temperature_map());
  f(engine.pressures, bin.pressure_map());
}

// Stores a copy of an entity under n, as the bin's put operations do.
template <class T>
void store_copy(std::map<int, T>& entities, int n, const T& entity) {
  T& stored = entities.insert_or_assign(n, entity).first->second;
  stored.n_user = stored.n_user_end = n;
}

// The entity of a selection, when it is in use and the engine has it.
template <class T>
const T* selected(const use_item<T>& item, const std::map<int, T>& entities) {
  return item.in_use ? find_numbered(entities, item.n_user) : nullptr;
}

}  // namespace

void Kestrim::storage_bin_to_engine(cxxStorageBin& bin) {
  for_each_kind(entities, bin, false, [](auto& engine_map, auto& bin_map) {
    for (const auto& [n, entity] : bin_map) engine_map.insert_or_assign(n, entity);
  });
}

void Kestrim::storage_bin_cell_to_engine(cxxStorageBin& bin, int n) {
  for_each_kind(entities, bin, false, [n](auto& engine_map, auto& bin_map) {
    if (const auto* entity = find_numbered(bin_map, n)) engine_map.insert_or_assign(n, *entity);
  });
}

void Kestrim::engine_to_storage_bin(cxxStorageBin& bin) {
  for_each_kind(entities, bin, false, [](auto& engine_map, auto& bin_map) {
    for (const auto& [n, entity] : engine_map) store_copy(bin_map, n, entity);
  });
}

void Kestrim::engine_cell_to_storage_bin(cxxStorageBin& bin, int n) {
  for_each_kind(entities, bin, true, [n](auto& engine_map, auto& bin_map) {
    if (const auto* entity = find_numbered(engine_map, n)) store_copy(bin_map, n, *entity);
  });
}

void Kestrim::move_cell_to(Kestrim& target, int n) {
  move_cell_between(entities, target.entities, n);
}

void Kestrim::move_cell_between(Entities& from_entities, Entities& to, int n) {
  auto hand_over = [n](auto& from, auto& to) {
    auto node = from.extract(n);
    if (node.empty()) return;
    node.mapped().n_user = node.mapped().n_user_end = n;
    to.erase(n);
    to.insert(std::move(node));
  };
  Entities& entities = from_entities;
  hand_over(entities.solutions, to.solutions);
  hand_over(entities.exchangers, to.exchangers);
  hand_over(entities.gas_phases, to.gas_phases);
  hand_over(entities.kinetics, to.kinetics);
  hand_over(entities.pp_assemblages, to.pp_assemblages);
  hand_over(entities.ss_assemblages, to.ss_assemblages);
  hand_over(entities.surfaces, to.surfaces);
  entities.mixes.erase(n);
  entities.reactions.erase(n);
  entities.temperatures.erase(n);
  entities.pressures.erase(n);
}

void Kestrim::engine_used_to_storage_bin(cxxStorageBin& bin) {
  bin.system_ref().set_io(bin.get_io());
  if (use.mix.in_use) {
    if (const cxxMix* mix = find_numbered(entities.mixes, use.mix.n_user)) {
      bin.put_mix(use.mix.n_user, mix);
      for (const auto& [number, fraction] : mix->fractions) {
        (void)fraction;
        bin.put_solution(number, find_numbered(entities.solutions, number));
      }
    }
  } else if (const cxxSolution* solution = selected(use.solution, entities.solutions)) {
    bin.put_solution(use.solution.n_user, solution);
  }
  bin.put_pp_assemblage(use.pp_assemblage.n_user,
                        selected(use.pp_assemblage, entities.pp_assemblages));
  bin.put_exchange(use.exchange.n_user, selected(use.exchange, entities.exchangers));
  bin.put_surface(use.surface.n_user, selected(use.surface, entities.surfaces));
  bin.put_gas_phase(use.gas_phase.n_user, selected(use.gas_phase, entities.gas_phases));
  bin.put_ss_assemblage(use.ss_assemblage.n_user,
                        selected(use.ss_assemblage, entities.ss_assemblages));
  bin.put_kinetics(use.kinetics.n_user, selected(use.kinetics, entities.kinetics));
  bin.put_reaction(use.reaction.n_user, selected(use.reaction, entities.reactions));
  bin.put_temperature(use.temperature.n_user, selected(use.temperature, entities.temperatures));
  bin.put_pressure(use.pressure.n_user, selected(use.pressure, entities.pressures));
}

int Kestrim::range_list_add(range_list& list, int source, int start, int end) {
  list.sources.push_back(source);
  list.starts.push_back(start);
  list.ends.push_back(end);
  return 1;
}

int Kestrim::range_list_clear(range_list& list) {
  list = range_list();
  return 1;
}

change_surf_request* Kestrim::change_surf_grow(int n) {
  if (n > 1) {
    try {
      change_surf_requests.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      report_out_of_memory();
    }
    change_surf_requests[n - 1].cell_no = -99;
    change_surf_requests[n - 1].more_follows = 0;
    change_surf_requests[n - 2].more_follows = 1;
  }
  return change_surf_requests.data();
}

}  // namespace kestrim
