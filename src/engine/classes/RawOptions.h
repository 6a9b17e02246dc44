// Option tables of the raw entity forms: one entry per option word, saying
// what its line sets, so that a block reader is its table and one call of
// read_raw_options. An entry is found by its place in the table, which is
// also the order that decides abbreviations.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

// What a data line (one without an option word) continues once an option's
// line has been read.
enum class RawNext {
  block_rule,  // what the block's rules say for all its options
  unchanged,   // whatever it continued before
  none,        // nothing: the line is one that no option explains
  same,        // the option just read, as a further line of its values
  list,        // the option just read, as a further entry of its list
};

// How an option's line is read.
enum class RawKind {
  real,     // one number (read_double)
  integer,  // one integer (read_int)
  count,    // a count of steps, 0 to max_range_length (read_count)
  boolean,  // 0 or 1 (read_bool)
  flag,     // an integer, true when not 0 (read_flag)
  word,     // one word (read_word)
  list,     // a name and value of a list; a data line adds a further entry
  species,  // a species number and value of a species map
  notice,   // nothing: the option is obsolete and its line only a message
  custom,   // the entry's own reader
};

// Where the message of an obsolete option goes.
enum class RawNotice {
  input_error,     // counted as an input error
  warning,         // a warning of the entity
  parser_warning,  // a warning of the parser
  parser_error,    // an error of the parser (not counted as an input error)
  output,          // the entity's output
};

// The option line being read, for an entry's own reader: the block's
// reader, the option's place in the table and whether a block cut short is
// refused (check; passed on to the components read).
struct RawLine {
  RawReader& reader;
  int option;
  bool check;

  CParser& parser() { return reader.parser(); }
};

// An option of a raw form and the member of Entity its line sets.
template <class Entity>
struct RawOption {
  using Read = void (*)(Entity&, RawLine&);

  const char* name;
  RawKind kind;
  // The message of a value that cannot be read.
  const char* message = nullptr;
  double Entity::*real = nullptr;
  int Entity::*integer = nullptr;
  bool Entity::*boolean = nullptr;
  std::string Entity::*word = nullptr;
  cxxNameCoef Entity::*list = nullptr;
  std::map<int, double> Entity::*species = nullptr;
  // The value a number or integer takes when it cannot be read.
  double fallback = 0.0;
  RawNotice notice = RawNotice::input_error;
  Read read = nullptr;
  RawNext next = RawNext::block_rule;

  // The same option with what a data line continues after it.
  constexpr RawOption then(RawNext after) const {
    RawOption changed = *this;
    changed.next = after;
    return changed;
  }
};

template <class Entity>
constexpr RawOption<Entity> raw_real(const char* name, double Entity::*field,
                                        const char* message, double fallback = 0.0) {
  RawOption<Entity> entry{name, RawKind::real, message};
  entry.real = field;
  entry.fallback = fallback;
  return entry;
}

template <class Entity>
constexpr RawOption<Entity> raw_integer(const char* name, int Entity::*field,
                                           const char* message, int fallback = 0) {
  RawOption<Entity> entry{name, RawKind::integer, message};
  entry.integer = field;
  entry.fallback = fallback;
  return entry;
}

// A count of steps: an integer within the rule of counts and ranges.
template <class Entity>
constexpr RawOption<Entity> raw_count(const char* name, int Entity::*field, const char* message) {
  RawOption<Entity> entry{name, RawKind::count, message};
  entry.integer = field;
  return entry;
}

template <class Entity>
constexpr RawOption<Entity> raw_bool(const char* name, bool Entity::*field,
                                        const char* message) {
  RawOption<Entity> entry{name, RawKind::boolean, message};
  entry.boolean = field;
  return entry;
}

template <class Entity>
constexpr RawOption<Entity> raw_flag(const char* name, bool Entity::*field,
                                        const char* message) {
  RawOption<Entity> entry{name, RawKind::flag, message};
  entry.boolean = field;
  return entry;
}

template <class Entity>
constexpr RawOption<Entity> raw_word(const char* name, std::string Entity::*field,
                                        const char* message) {
  RawOption<Entity> entry{name, RawKind::word, message};
  entry.word = field;
  return entry;
}

// A list keeps its own continuation: every data line after it is an entry.
template <class Entity>
constexpr RawOption<Entity> raw_list(const char* name, cxxNameCoef Entity::*field,
                                        const char* message) {
  RawOption<Entity> entry{name, RawKind::list, message};
  entry.list = field;
  entry.next = RawNext::unchanged;
  return entry;
}

template <class Entity>
constexpr RawOption<Entity> raw_species(const char* name,
                                           std::map<int, double> Entity::*field,
                                           const char* message, RawNext next) {
  RawOption<Entity> entry{name, RawKind::species, message};
  entry.species = field;
  entry.next = next;
  return entry;
}

// An obsolete option: its line is only answered by message.
template <class Entity>
constexpr RawOption<Entity> raw_notice(const char* name, const char* message,
                                          RawNotice notice) {
  RawOption<Entity> entry{name, RawKind::notice, message};
  entry.notice = notice;
  return entry;
}

// An option with a reader of its own.
template <class Entity>
constexpr RawOption<Entity> raw_custom(
    const char* name, typename RawOption<std::type_identity_t<Entity>>::Read read) {
  RawOption<Entity> entry{name, RawKind::custom};
  entry.read = read;
  return entry;
}

// The names of a table in its order, for the block's reader.
template <class Entity, std::size_t N>
std::vector<std::string> raw_option_names(const RawOption<Entity> (&table)[N]) {
  std::vector<std::string> names;
  names.reserve(N);
  for (const RawOption<Entity>& entry : table) names.emplace_back(entry.name);
  return names;
}

// The rules of a block for what its table does not say: what a data line
// continues after an option whose entry leaves that to the block (unchanged
// by default), and what a line that no option explains does (with a block
// name it is reported as unknown input of that keyword; it ends the block
// unless the block reads on past it).
struct RawBlockRules {
  RawNext after_option = RawNext::unchanged;
  const char* unknown_block = nullptr;
  bool unknown_ends = true;
};

// Reads one option line into entity through its entry.
template <class Entity>
void read_raw_option(Entity& entity, const RawOption<Entity>& entry, RawLine& line) {
  RawReader& reader = line.reader;
  switch (entry.kind) {
    case RawKind::real:
      reader.read_double(entity.*entry.real, entry.fallback, entry.message);
      break;
    case RawKind::integer:
      reader.read_int(entity.*entry.integer, static_cast<int>(entry.fallback), entry.message);
      break;
    case RawKind::count:
      reader.read_count(entity.*entry.integer, entry.message, entry.name);
      break;
    case RawKind::boolean:
      reader.read_bool(entity.*entry.boolean, entry.message);
      break;
    case RawKind::flag:
      reader.read_flag(entity.*entry.boolean, entry.message);
      break;
    case RawKind::word:
      reader.read_word(entity.*entry.word, entry.message);
      break;
    case RawKind::list:
      reader.read_list_entry(entity.*entry.list, line.option, entry.message);
      break;
    case RawKind::species:
      reader.read_species_entry(entity.*entry.species, entry.message);
      break;
    case RawKind::notice:
      switch (entry.notice) {
        case RawNotice::input_error:
          reader.input_error(entry.message);
          break;
        case RawNotice::warning:
          if constexpr (std::is_base_of_v<KSTR_base, Entity>) entity.write_warning(entry.message);
          break;
        case RawNotice::parser_warning:
          reader.parser().write_warning(entry.message);
          break;
        case RawNotice::parser_error:
          reader.parser().write_error(entry.message);
          break;
        case RawNotice::output:
          if constexpr (std::is_base_of_v<KSTR_base, Entity>) entity.write_output(entry.message);
          break;
      }
      break;
    case RawKind::custom:
      entry.read(entity, line);
      break;
  }
}

// Reads the option lines of a block into entity until the block ends, each
// through its entry of the table; the reader was made with the table's
// names (raw_option_names).
template <class Entity, std::size_t N>
void read_raw_options(RawReader& reader, Entity& entity, const RawOption<Entity> (&table)[N],
                      bool check, const RawBlockRules& rules = {}) {
  for (int option; reader.next_option(option);) {
    if (option < 0) {
      if (rules.unknown_block != nullptr) reader.unknown_input(rules.unknown_block);
      if (rules.unknown_ends) reader.finish();
      continue;
    }
    const RawOption<Entity>& entry = table[option];
    RawLine line{reader, option, check};
    read_raw_option(entity, entry, line);
    switch (entry.next == RawNext::block_rule ? rules.after_option : entry.next) {
      case RawNext::block_rule:
      case RawNext::unchanged:
        break;
      case RawNext::none:
        reader.continue_with(CParser::option_none);
        break;
      case RawNext::same:
        reader.continue_with(option);
        break;
      case RawNext::list:
        reader.continue_list(option);
        break;
    }
  }
}

}  // namespace kestrim
