// A storage bin: reactant entities of every kind kept by number, and the
// system of one cell. Bins are how entities move between engine objects:
// copied in and out, taken over cell by cell, merged, erased, dumped in raw
// form and read back, and changed by modify blocks.
#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/Kinetics.h"
#include "engine/classes/Mix.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawBlocks.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Solution.h"
#include "engine/classes/Surface.h"
#include "engine/classes/System.h"
#include "engine/classes/Temperature.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

// The entity stored under n, or null.
template <class T>
T* find_numbered(std::map<int, T>& entities, int n) {
  auto found = entities.find(n);
  return found == entities.end() ? nullptr : &found->second;
}
template <class T>
const T* find_numbered(const std::map<int, T>& entities, int n) {
  auto found = entities.find(n);
  return found == entities.end() ? nullptr : &found->second;
}

class cxxStorageBin : public KSTR_base {
 public:
  explicit cxxStorageBin(KSTR_io* io = nullptr);
  // Copies hold their own entities and a system that refers to nothing
  // (put_system points it again); the system's totals are copied.
  cxxStorageBin(const cxxStorageBin& other);
  cxxStorageBin& operator=(const cxxStorageBin& other);
  // A moved bin keeps its system: the entities it refers to move along.
  cxxStorageBin(cxxStorageBin&& other) = default;
  cxxStorageBin& operator=(cxxStorageBin&& other) = default;
  ~cxxStorageBin() override;

  // Empties every map; the system is not touched.
  void clear_all();
  // Copies every entity numbered n of source into this bin under n.
  void take_cell(const cxxStorageBin& source, int n);
  // Adds the exchangers, gas phases, kinetics, equilibrium phases, solid
  // solutions and surfaces of source: an entity this bin lacks is copied, one
  // it has becomes the sum of both.
  void merge_reactants(const cxxStorageBin& source);
  // Removes the entities numbered n of every kind.
  void erase_cell(int n);
  // Points the system at the entities numbered n.
  void put_system(int n);
  cxxSystem& system_ref() { return system; }

  // Every entity with a number of 0 or more, kind by kind.
  void write_raw(std::ostream& os, int indent) const;
  // The entities numbered start to end (0 or more), kind by kind.
  void write_raw_range(std::ostream& os, int start, int end, int indent) const;
  // Reads raw and modify blocks up to the end of input or an END keyword;
  // other blocks are skipped.
  void read_raw(CParser& parser);

  // Per kind: the entity numbered n or null, the map itself, storing a copy
  // under n (as entity n to n; nothing for a null entity), and erasing.
  cxxSolution* solution_at(int n) { return find_numbered(solutions, n); }
  std::map<int, cxxSolution>& solution_map() { return solutions; }
  void put_solution(int n, const cxxSolution* entity) { put(solutions, n, entity); }
  void put_solution(int n, const cxxSolution& entity) { put(solutions, n, &entity); }

  cxxExchange* exchange_at(int n) { return find_numbered(exchangers, n); }
  std::map<int, cxxExchange>& exchange_map() { return exchangers; }
  void put_exchange(int n, const cxxExchange* entity) { put(exchangers, n, entity); }

  cxxGasPhase* gas_phase_at(int n) { return find_numbered(gas_phases, n); }
  std::map<int, cxxGasPhase>& gas_phase_map() { return gas_phases; }
  void put_gas_phase(int n, const cxxGasPhase* entity) { put(gas_phases, n, entity); }

  cxxKinetics* kinetics_at(int n) { return find_numbered(kinetics, n); }
  std::map<int, cxxKinetics>& kinetics_map() { return kinetics; }
  void put_kinetics(int n, const cxxKinetics* entity) { put(kinetics, n, entity); }

  cxxPPassemblage* pp_assemblage_at(int n) { return find_numbered(pp_assemblages, n); }
  std::map<int, cxxPPassemblage>& pp_assemblage_map() { return pp_assemblages; }
  void put_pp_assemblage(int n, const cxxPPassemblage* entity) {
    put(pp_assemblages, n, entity);
  }

  cxxSSassemblage* ss_assemblage_at(int n) { return find_numbered(ss_assemblages, n); }
  std::map<int, cxxSSassemblage>& ss_assemblage_map() { return ss_assemblages; }
  void put_ss_assemblage(int n, const cxxSSassemblage* entity) {
    put(ss_assemblages, n, entity);
  }
  void put_ss_assemblage(int n, const cxxSSassemblage& entity) {
    put(ss_assemblages, n, &entity);
  }

  cxxSurface* surface_at(int n) { return find_numbered(surfaces, n); }
  std::map<int, cxxSurface>& surface_map() { return surfaces; }
  void put_surface(int n, const cxxSurface* entity) { put(surfaces, n, entity); }

  cxxMix* mix_at(int n) { return find_numbered(mixes, n); }
  std::map<int, cxxMix>& mix_map() { return mixes; }
  void put_mix(int n, const cxxMix* entity) { put(mixes, n, entity); }
  void erase_mix(int n) { mixes.erase(n); }

  cxxReaction* reaction_at(int n) { return find_numbered(reactions, n); }
  std::map<int, cxxReaction>& reaction_map() { return reactions; }
  void put_reaction(int n, const cxxReaction* entity) { put(reactions, n, entity); }
  void erase_reaction(int n) { reactions.erase(n); }

  cxxTemperature* temperature_at(int n) { return find_numbered(temperatures, n); }
  std::map<int, cxxTemperature>& temperature_map() { return temperatures; }
  void put_temperature(int n, const cxxTemperature* entity) {
    put(temperatures, n, entity);
  }
  void erase_temperature(int n) { temperatures.erase(n); }

  std::map<int, cxxPressure>& pressure_map() { return pressures; }
  void put_pressure(int n, const cxxPressure* entity) { put(pressures, n, entity); }
  void erase_pressure(int n) { pressures.erase(n); }

 private:
  template <class T>
  static void put(std::map<int, T>& entities, int n, const T* entity) {
    if (entity == nullptr) return;
    T& stored = entities[n];
    stored = *entity;
    stored.n_user = stored.n_user_end = n;
  }

  // The member map of entities of class T.
  template <class T>
  std::map<int, T>& map_of() {
    std::map<int, T>* found = nullptr;
    for_each_kind([&](auto member) {
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(this->*member)>,
                                   std::map<int, T>>)
        found = &(this->*member);
    });
    return *found;
  }

  // Calls f with a pointer to each member map, in the order of the raw dump:
  // solutions, exchangers, gas phases, kinetics, equilibrium phases, solid
  // solutions, surfaces, mixes, reactions, temperatures, pressures.
  template <class F>
  static void for_each_kind(F&& f) {
    f(&cxxStorageBin::solutions);
    f(&cxxStorageBin::exchangers);
    f(&cxxStorageBin::gas_phases);
    f(&cxxStorageBin::kinetics);
    f(&cxxStorageBin::pp_assemblages);
    f(&cxxStorageBin::ss_assemblages);
    f(&cxxStorageBin::surfaces);
    f(&cxxStorageBin::mixes);
    f(&cxxStorageBin::reactions);
    f(&cxxStorageBin::temperatures);
    f(&cxxStorageBin::pressures);
  }

  std::map<int, cxxSolution> solutions;
  std::map<int, cxxExchange> exchangers;
  std::map<int, cxxGasPhase> gas_phases;
  std::map<int, cxxKinetics> kinetics;
  std::map<int, cxxPPassemblage> pp_assemblages;
  std::map<int, cxxSSassemblage> ss_assemblages;
  std::map<int, cxxSurface> surfaces;
  std::map<int, cxxMix> mixes;
  std::map<int, cxxReaction> reactions;
  std::map<int, cxxTemperature> temperatures;
  std::map<int, cxxPressure> pressures;
  cxxSystem system;
};

// A modify block of kind T, whose keyword line is the parser's current line:
// the entity of that number reads the block (options it leaves out keep
// their values) and takes the number range and description of the line.
// Without such an entity the block is consumed with a warning; false then.
template <class T>
bool read_modify(std::map<int, T>& entities, CParser& parser) {
  std::string keyword;
  std::istringstream(parser.get_line()) >> keyword;
  cxxNumKeyword numbers(nullptr);
  numbers.parse_number_description(parser);
  if (T* entity = find_numbered(entities, numbers.n_user)) {
    read_raw_body(*entity, parser, false);
    entity->n_user = numbers.n_user;
    entity->n_user_end = numbers.n_user_end;
    entity->description = numbers.description;
    return true;
  }
  parser.write_warning("Could not find " + keyword + " " +
                       std::to_string(numbers.n_user) + ", ignoring modify data.\n");
  T discarded(nullptr);
  read_raw_body(discarded, parser, false);
  return false;
}

}  // namespace kestrim
