// The reactant kinds of a cell as the module handles them, numbered like the
// columns of the initial-condition arrays: 1 equilibrium phases, 2 exchange,
// 3 surface, 4 gas phase, 5 solid solutions, 6 kinetics (0 is the solution).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/classes/StorageBin.h"

namespace kestrim {

inline constexpr int reactant_kinds = 7;

// The kinds of the columns 0 to 6, for messages.
inline const std::vector<std::string> reactant_kind_names = {
    "solution", "equilibrium phases", "exchange", "surface", "gas phase", "solid solutions",
    "kinetics"};

// Calls f with an accessor that gives a bin's map of the kind of column k
// (1 to 6).
template <class F>
void visit_reactant_kind(int k, F&& f) {
  switch (k) {
    case 1: f([](cxxStorageBin& b) -> auto& { return b.pp_assemblage_map(); }); break;
    case 2: f([](cxxStorageBin& b) -> auto& { return b.exchange_map(); }); break;
    case 3: f([](cxxStorageBin& b) -> auto& { return b.surface_map(); }); break;
    case 4: f([](cxxStorageBin& b) -> auto& { return b.gas_phase_map(); }); break;
    case 5: f([](cxxStorageBin& b) -> auto& { return b.ss_assemblage_map(); }); break;
    case 6: f([](cxxStorageBin& b) -> auto& { return b.kinetics_map(); }); break;
    default: break;
  }
}

// The entity numbered n built by a kind's mix constructor from the members
// of entities that mix lists, stored in target under n.
template <class Map>
void store_mixture(Map& target, const Map& entities, const cxxMix& mix, int n) {
  using T = typename Map::mapped_type;
  T mixed(entities, mix, n, nullptr);
  mixed.n_user = mixed.n_user_end = n;
  target.insert_or_assign(n, std::move(mixed));
}

}  // namespace kestrim
