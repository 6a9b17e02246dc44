// What the reactant entities share in handling their components: lookups by
// name, the reading of a component block that may modify a component in
// place, ordering, adding components with a factor, mixing whole entities
// and the element totals of a database phase.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/classes/Mix.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/RawIO.h"
#include "engine/base/text_utils.h"

namespace kestrim {

class EngineServices;

// Two names equal without regard to letter case.
inline bool same_name(const std::string& a, const std::string& b) {
  return compare_nocase(a.c_str(), b.c_str()) == 0;
}

// The first component whose name (given by key, a member or a function of a
// component) equals name without regard to letter case, or null.
template <class Comp, class Key>
Comp* find_by_name(std::vector<Comp>& comps, const std::string& name, Key key) {
  for (Comp& comp : comps)
    if (same_name(std::invoke(key, comp), name)) return &comp;
  return nullptr;
}
template <class Comp, class Key>
const Comp* find_by_name(const std::vector<Comp>& comps, const std::string& name,
                         Key key) {
  return find_by_name(const_cast<std::vector<Comp>&>(comps), name, key);
}

// The first entry whose key equals name without regard to letter case, in
// key order.
template <class T>
typename std::map<std::string, T>::iterator find_key_nocase(
    std::map<std::string, T>& entries, const std::string& name) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& entry) { return same_name(entry.first, name); });
}

// A component block of a raw or modify block. When existing names a
// component, a copy of it reads the block and is assigned over every
// component that key names like name (letter case ignored), so that options
// the block leaves out keep their values; otherwise fresh reads the block and
// is appended.
template <class Comp, class Key, class Read>
void read_component(std::vector<Comp>& comps, const Comp* existing, Comp fresh,
                    const std::string& name, Key key, Read read) {
  if (existing == nullptr) {
    read(fresh);
    comps.push_back(fresh);
    return;
  }
  fresh = *existing;
  read(fresh);
  for (Comp& comp : comps)
    if (same_name(std::invoke(key, comp), name)) comp = fresh;
}

// The same for components kept in a map by name: an entry whose key equals
// name without regard to letter case is read and stays under its key; any
// other name makes a new entry of fresh.
template <class Comp, class Read>
void read_keyed_component(std::map<std::string, Comp>& comps, const std::string& name,
                          Comp fresh, Read read) {
  auto existing = find_key_nocase(comps, name);
  if (existing != comps.end()) fresh = existing->second;
  read(fresh);
  comps[existing != comps.end() ? existing->first : name] = fresh;
}

// Sorts components by name (byte-wise) and keeps one per name: a later
// component of a name replaces an earlier one.
template <class Comp, class Key>
void order_by_name(std::vector<Comp>& comps, Key key) {
  std::map<std::string, Comp> by_name;
  for (const Comp& comp : comps) by_name.insert_or_assign(std::invoke(key, comp), comp);
  comps.clear();
  for (auto& entry : by_name) comps.push_back(entry.second);
}

// Adds x times the components others to mine: a component of the same name
// (exact comparison) accumulates, any other is appended scaled by x. others
// must not be mine.
template <class Comp, class Key>
void add_components(std::vector<Comp>& mine, const std::vector<Comp>& others,
                    double x, Key key) {
  for (const Comp& other : others) {
    auto same = std::find_if(mine.begin(), mine.end(), [&](const Comp& comp) {
      return std::invoke(key, comp) == std::invoke(key, other);
    });
    if (same != mine.end()) {
      same->accumulate(other, x);
    } else {
      mine.push_back(other);
      mine.back().scale(x);
    }
  }
}

// Makes target entity n, the mixture that mix describes: every entity of
// entities that mix lists is added, in ascending number order, with its
// fraction as factor; numbers without entity are skipped.
template <class T>
void build_mixture(T& target, int n, const std::map<int, T>& entities, const cxxMix& mix) {
  target.n_user = target.n_user_end = n;
  for (const auto& [number, fraction] : mix.fractions) {
    auto member = entities.find(number);
    if (member != entities.end()) target.accumulate(member->second, fraction);
  }
}

// Weights of two amounts in their sum: a / (a + b) and b / (a + b), or 0.5
// each when the sum is 0.
struct AmountWeights {
  double a;
  double b;
};
inline AmountWeights amount_weights(double a, double b) {
  double total = a + b;
  if (total == 0.0) return {0.5, 0.5};
  return {a / total, b / total};
}

// The texts of the three faults of combining the links of two sites to
// phases and kinetic reactants; each is followed by the site's identifier.
struct LinkFaults {
  const char* phases;
  const char* kinetics;
  const char* phase_and_kinetics;
};

// Combines the links of site b into site a (fields phase_name, rate_name and
// phase_proportion): links to different phases, or to different rates, are
// reported on a and end the combination; otherwise the proportion becomes the
// weighted average for each link that a has. A link to a phase on one side
// and to a rate on the other is reported last.
template <class Site>
void combine_links(Site& a, const Site& b, AmountWeights w, const std::string& id,
                   const LinkFaults& faults) {
  auto average = [&] {
    a.phase_proportion = w.b * b.phase_proportion + w.a * a.phase_proportion;
  };
  if (!same_name(a.phase_name, b.phase_name)) {
    a.write_error(faults.phases + id);
    return;
  }
  if (!a.phase_name.empty()) average();
  if (!same_name(a.rate_name, b.rate_name)) {
    a.write_error(faults.kinetics + id);
    return;
  }
  if (!a.rate_name.empty()) average();
  if ((!a.rate_name.empty() && !b.phase_name.empty()) ||
      (!a.phase_name.empty() && !b.rate_name.empty()))
    a.write_error(faults.phase_and_kinetics + id);
}

// Adds the elements of the formula of the database phase named phase, times
// moles, to totals; a phase the database lacks adds nothing.
void add_phase_elements(cxxNameCoef& totals, EngineServices& engine,
                        const std::string& phase, double moles);

}  // namespace kestrim
