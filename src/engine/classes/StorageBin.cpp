#include "engine/classes/StorageBin.h"

#include <algorithm>
#include <type_traits>

#include "engine/base/keywords.h"

namespace kestrim {

namespace {

// Adds the entities of theirs to mine: an entity mine lacks is copied with
// its numbers, one it has becomes the mixture of both with fraction 1 each,
// built without a hub.
template <class T>
void merge_kind(std::map<int, T>& mine, const std::map<int, T>& theirs,
                const cxxMix& both) {
  for (const auto& [key, entity] : theirs) {
    const int n = entity.n_user;
    auto stored = mine.find(n);
    if (stored == mine.end()) {
      mine.emplace(n, entity);
      continue;
    }
    const std::map<int, T> members = {{0, entity}, {1, stored->second}};
    stored->second = T(members, both, n, nullptr);
  }
}

unsigned level_of(int indent) { return static_cast<unsigned>(std::max(indent, 0)); }

}  // namespace

cxxStorageBin::cxxStorageBin(KSTR_io* io) : KSTR_base(io), system(io) {}

cxxStorageBin::cxxStorageBin(const cxxStorageBin& other) : KSTR_base(other) {
  *this = other;
}

cxxStorageBin& cxxStorageBin::operator=(const cxxStorageBin& other) {
  if (this == &other) return *this;
  KSTR_base::operator=(other);
  for_each_kind([&](auto member) { this->*member = other.*member; });
  system = other.system;
  system.clear_pointers();  // nothing of other's is referred to
  return *this;
}

cxxStorageBin::~cxxStorageBin() = default;

void cxxStorageBin::clear_all() {
  for_each_kind([&](auto member) { (this->*member).clear(); });
}

void cxxStorageBin::take_cell(const cxxStorageBin& source, int n) {
  for_each_kind([&](auto member) { put(this->*member, n, find_numbered(source.*member, n)); });
}

void cxxStorageBin::merge_reactants(const cxxStorageBin& source) {
  cxxMix both;
  both.add_fraction(0, 1.0);
  both.add_fraction(1, 1.0);
  merge_kind(exchangers, source.exchangers, both);
  merge_kind(gas_phases, source.gas_phases, both);
  merge_kind(kinetics, source.kinetics, both);
  merge_kind(pp_assemblages, source.pp_assemblages, both);
  merge_kind(ss_assemblages, source.ss_assemblages, both);
  merge_kind(surfaces, source.surfaces, both);
}

void cxxStorageBin::erase_cell(int n) {
  for_each_kind([&](auto member) { (this->*member).erase(n); });
}

void cxxStorageBin::put_system(int n) {
  system.clear_pointers();
  system.solution = find_numbered(solutions, n);
  system.exchange = find_numbered(exchangers, n);
  system.pp_assemblage = find_numbered(pp_assemblages, n);
  system.gas_phase = find_numbered(gas_phases, n);
  system.ss_assemblage = find_numbered(ss_assemblages, n);
  system.kinetics = find_numbered(kinetics, n);
  system.surface = find_numbered(surfaces, n);
  system.mix = find_numbered(mixes, n);
  system.reaction = find_numbered(reactions, n);
  system.temperature = find_numbered(temperatures, n);
  system.pressure = find_numbered(pressures, n);
}

void cxxStorageBin::write_raw(std::ostream& os, int indent) const {
  os.precision(14);
  for_each_kind([&](auto member) {
    for (const auto& [n, entity] : this->*member)
      if (entity.n_user >= 0) entity.write_raw(os, level_of(indent));
  });
}

void cxxStorageBin::write_raw_range(std::ostream& os, int start, int end,
                                    int indent) const {
  os.precision(14);
  if (end < start || end < 0) return;
  for_each_kind([&](auto member) {
    const auto& entities = this->*member;
    const auto last = entities.upper_bound(end);
    for (auto it = entities.lower_bound(std::max(start, 0)); it != last; ++it)
      it->second.write_raw(os, level_of(indent));
  });
}

void cxxStorageBin::read_raw(CParser& parser) {
  for (;;) {
    // Lines up to the next keyword line (the rest of a faulty block, or of a
    // block the bin does not read) are skipped.
    while (parser.get_line_type() != CParser::keyword_line) {
      if (parser.get_line_type() == CParser::end_of_input) return;
      parser.next_line_classified("read_raw", true, true);
    }
    const int keyword = parser.get_line_keyword();
    if (keyword == KEY_UNKNOWN || keyword == KEY_END) return;
    const bool read = visit_raw_keyword(keyword, [&](auto kind, raw_block_form form, bool check) {
      using T = typename decltype(kind)::type;
      std::map<int, T>& entities = map_of<T>();
      if (form == raw_block_form::raw) {
        // Stored under the number it read, whatever the reader reported.
        // Reactions and mixes of a bin are bound to no hub.
        constexpr bool unbound = std::is_same_v<T, cxxReaction> || std::is_same_v<T, cxxMix>;
        T entity(unbound ? nullptr : Io);
        read_raw_body(entity, parser, check);
        entities.insert_or_assign(entity.n_user, entity);
        return true;
      }
      // A bin keeps no changes to schedules of temperature or pressure.
      if constexpr (std::is_same_v<T, cxxTemperature> || std::is_same_v<T, cxxPressure>) {
        return false;
      } else {
        read_modify(entities, parser);
        return true;
      }
    });
    if (!read) parser.next_line_classified("read_raw", true, true);  // a block the bin skips
  }
}

}  // namespace kestrim
