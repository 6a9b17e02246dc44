// Copies of numbered entities: to one number, to a range of numbers, as the
// COPY requests of a simulation ask, and as the entities that the *_MIX
// keywords define as weighted sums of others.

#include <map>
#include <memory>

#include "engine/instance/Kestrim.h"

namespace kestrim {

// Returns a pointer to the entry stored under to, or null when no entity has the number from; the
// map is then left as it was. Copying a number onto itself returns the entity untouched, its range
// included. The pointer refers into the map and holds until that entry is erased.
template <class T>
T* Kestrim::copy_entity_to(std::map<int, T>& entities, int from, int to) {
  auto source = entities.find(from);
  if (source == entities.end()) return nullptr;
  if (from == to) return &source->second;
  // Inserting into a std::map leaves its iterators valid, so source can still be read after this
  // has created the entry. An entity already stored under to is overwritten.
  T& copy = entities[to];
  copy = source->second;
  // The assignment also brought the source's number and range, so both are reset and the copy
  // stands for one number only. Copying entity 3, defined for 3 to 7, to number 9 gives n_user =
  // n_user_end = 9.
  copy.n_user = copy.n_user_end = to;
  return &copy;
}

// Writes n + 1 through m: with n = 2 and m = 5 these are 3, 4 and 5. Entity n itself is not
// renumbered, and nothing happens when m is not above n or when n is missing.
template <class T>
void Kestrim::copy_entity_to_range(std::map<int, T>& entities, int n, int m) {
  if (n >= m || entities.find(n) == entities.end()) return;
  for (int i = n + 1; i <= m; ++i) copy_entity_to(entities, n, i);
}

// Both templates are defined in this source file, so other source files link to the instantiations
// made here. A further entity type that is copied elsewhere needs its own line in the list.
#define KESTRIM_ENTITY_COPIES(T)                                       \
  template T* Kestrim::copy_entity_to<T>(std::map<int, T>&, int, int); \
  template void Kestrim::copy_entity_to_range<T>(std::map<int, T>&, int, int);
KESTRIM_ENTITY_COPIES(cxxSolution)
KESTRIM_ENTITY_COPIES(cxxExchange)
KESTRIM_ENTITY_COPIES(cxxSurface)
KESTRIM_ENTITY_COPIES(cxxGasPhase)
KESTRIM_ENTITY_COPIES(cxxKinetics)
KESTRIM_ENTITY_COPIES(cxxPPassemblage)
KESTRIM_ENTITY_COPIES(cxxSSassemblage)
KESTRIM_ENTITY_COPIES(cxxMix)
KESTRIM_ENTITY_COPIES(cxxReaction)
KESTRIM_ENTITY_COPIES(cxxTemperature)
KESTRIM_ENTITY_COPIES(cxxPressure)
#undef KESTRIM_ENTITY_COPIES

void Kestrim::copy_solution_range(std::map<int, cxxSolution>& map, int n, int last) {
  copy_entity_to_range(map, n, last);
}
void Kestrim::copy_surface_range(std::map<int, cxxSurface>& map, int n, int last) {
  copy_entity_to_range(map, n, last);
}
void Kestrim::copy_gas_phase_range(std::map<int, cxxGasPhase>& map, int n, int last) {
  copy_entity_to_range(map, n, last);
}
void Kestrim::copy_kinetics_range(std::map<int, cxxKinetics>& map, int n, int last) {
  copy_entity_to_range(map, n, last);
}
void Kestrim::copy_pp_assemblage_range(std::map<int, cxxPPassemblage>& map, int n, int last) {
  copy_entity_to_range(map, n, last);
}
void Kestrim::copy_ss_assemblage_range(std::map<int, cxxSSassemblage>& map, int n, int last) {
  copy_entity_to_range(map, n, last);
}
// The four functions from here on copy to a single number and hand back what copy_entity_to
// returns, so a caller must allow for null when from is missing.
cxxMix* Kestrim::copy_mix_to(std::map<int, cxxMix>& map, int from, int to) {
  return copy_entity_to(map, from, to);
}
cxxReaction* Kestrim::copy_reaction_to(std::map<int, cxxReaction>& map, int from, int to) {
  return copy_entity_to(map, from, to);
}
cxxTemperature* Kestrim::copy_temperature_to(std::map<int, cxxTemperature>& map, int from, int to) {
  return copy_entity_to(map, from, to);
}
cxxPressure* Kestrim::copy_pressure_to(std::map<int, cxxPressure>& map, int from, int to) {
  return copy_entity_to(map, from, to);
}

namespace {

// The COPY requests of one kind: source n to every number of first..last
// but n itself; a missing source is skipped. The list is emptied.
template <class T>
void copy_requests(range_list& requests, std::map<int, T>& entities) {
  // One index reads sources, starts and ends, so the three lists must stay equally long. Requests
  // run in the order listed and see the copies of earlier ones: 1 to 2 followed by 2 to 3 leaves
  // the content of 1 in 3.
  for (std::size_t i = 0; i < requests.sources.size(); ++i) {
    const int n = requests.sources[i];
    if (entities.find(n) == entities.end()) continue;
    for (int j = requests.starts[i]; j <= requests.ends[i]; ++j)
      if (j != n) Kestrim::copy_entity_to(entities, n, j);
  }
  // Replacing the whole object empties the three lists together, which keeps them in step and
  // stops the requests from running again at the next call.
  requests = range_list();
}

// The pending mixes of one kind, in number order: each becomes an entity of
// the kind summed from the listed entities, stored under the mix's number
// and copied to its range. The pending map is emptied.
template <class T>
void apply_kind_mixes(std::map<int, cxxMix>& pending, std::map<int, T>& entities, KSTR_io* io) {
  for (const auto& [number, mix] : pending) {
    // The constructor gets the live map, so a mix can draw on an entity that a lower-numbered mix
    // has just stored.
    T mixed(entities, mix, mix.n_user, io);
    // The sum is finished before the map changes. A mix may therefore list the number it is stored
    // under: the old entity goes into the sum and is replaced afterwards.
    entities.insert_or_assign(mix.n_user, mixed);
    Kestrim::copy_entity_to_range(entities, mix.n_user, mix.n_user_end);
  }
  pending.clear();
}

}  // namespace

// Each kind has its own request list and its own map, so the order of the kinds does not affect
// the result. The return value is 1 in every case.
int Kestrim::copy_keyword_entities() {
  copy_requests(read.copy_lists[EK_SOLUTION], entities.solutions);
  copy_requests(read.copy_lists[EK_PP_ASSEMBLAGE], entities.pp_assemblages);
  copy_requests(read.copy_lists[EK_REACTION], entities.reactions);
  copy_requests(read.copy_lists[EK_MIX], entities.mixes);
  copy_requests(read.copy_lists[EK_EXCHANGE], entities.exchangers);
  copy_requests(read.copy_lists[EK_SURFACE], entities.surfaces);
  copy_requests(read.copy_lists[EK_TEMPERATURE], entities.temperatures);
  copy_requests(read.copy_lists[EK_PRESSURE], entities.pressures);
  copy_requests(read.copy_lists[EK_GAS_PHASE], entities.gas_phases);
  copy_requests(read.copy_lists[EK_KINETICS], entities.kinetics);
  copy_requests(read.copy_lists[EK_SS_ASSEMBLAGE], entities.ss_assemblages);
  changed.changed_copy = 0;
  return 1;
}

// The seven functions from here on give each kind a plain member function, while the template
// behind them stays local to this source file. The caller's pending map is empty on return.
void Kestrim::apply_solution_mixes(std::map<int, cxxMix>& pending,
                                   std::map<int, cxxSolution>& map) {
  apply_kind_mixes(pending, map, io);
}
void Kestrim::apply_exchange_mixes(std::map<int, cxxMix>& pending,
                                   std::map<int, cxxExchange>& map) {
  apply_kind_mixes(pending, map, io);
}
void Kestrim::apply_gas_phase_mixes(std::map<int, cxxMix>& pending,
                                    std::map<int, cxxGasPhase>& map) {
  apply_kind_mixes(pending, map, io);
}
void Kestrim::apply_kinetics_mixes(std::map<int, cxxMix>& pending,
                                   std::map<int, cxxKinetics>& map) {
  apply_kind_mixes(pending, map, io);
}
void Kestrim::apply_pp_assemblage_mixes(std::map<int, cxxMix>& pending,
                                        std::map<int, cxxPPassemblage>& map) {
  apply_kind_mixes(pending, map, io);
}
void Kestrim::apply_ss_assemblage_mixes(std::map<int, cxxMix>& pending,
                                        std::map<int, cxxSSassemblage>& map) {
  apply_kind_mixes(pending, map, io);
}
void Kestrim::apply_surface_mixes(std::map<int, cxxMix>& pending, std::map<int, cxxSurface>& map) {
  apply_kind_mixes(pending, map, io);
}

void Kestrim::apply_entity_mixes() {
  auto& mixes = read.entity_mixes;
  // These flags must be read before the mixes are applied: apply_kind_mixes clears each pending
  // map, and a later test would find them all empty and skip every check.
  const bool surface = !mixes[EK_SURFACE].empty();
  const bool exchange = !mixes[EK_EXCHANGE].empty();
  const bool kinetics = !mixes[EK_KINETICS].empty();
  const bool minerals = !mixes[EK_PP_ASSEMBLAGE].empty();

  apply_solution_mixes(mixes[EK_SOLUTION], entities.solutions);
  apply_exchange_mixes(mixes[EK_EXCHANGE], entities.exchangers);
  apply_gas_phase_mixes(mixes[EK_GAS_PHASE], entities.gas_phases);
  apply_kinetics_mixes(mixes[EK_KINETICS], entities.kinetics);
  apply_pp_assemblage_mixes(mixes[EK_PP_ASSEMBLAGE], entities.pp_assemblages);
  apply_ss_assemblage_mixes(mixes[EK_SS_ASSEMBLAGE], entities.ss_assemblages);
  apply_surface_mixes(mixes[EK_SURFACE], entities.surfaces);

  // A pair is checked when either of its sides received a mix, and only after all the kinds are
  // stored, so that the checks meet the new entities. With exchange mixes alone, the two exchange
  // checks run and the two surface checks do not.
  if (exchange || kinetics) check_kinetic_exchange();
  if (exchange || minerals) check_mineral_exchange();
  if (surface || minerals) check_mineral_surface();
  if (surface || kinetics) check_kinetic_surface();
}

// Drops any initial data the solution had and starts from a new object. Afterwards initial_data is
// not null, which run_initial_solutions tests before it reads the units and the density request.
void Kestrim::reset_initial_data(cxxSolution& solution) {
  solution.initial_data = std::make_unique<cxxISolution>(io);
  solution.initial_data->default_redox = string_intern("pe");
}

}  // namespace kestrim
