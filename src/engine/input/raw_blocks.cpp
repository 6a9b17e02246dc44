// The raw and modify blocks of the input. A *_RAW block defines a whole
// entity from the raw text the engine writes (DUMP, the transport dump file,
// a storage bin), so that a dumped state reads back unchanged; a *_MODIFY
// block changes chosen values of an entity already stored.
//
// A block that reads with a fault changes nothing: a raw block is not
// stored, copied or marked as defined, and a modify block is read into a
// copy of the stored entity that replaces it only when the read was clean.

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/classes/Parser.h"
#include "engine/classes/RawBlocks.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The engine's map of the entities of class T and the kind that indexes its
// defined_numbers set.
template <class T>
struct raw_entity_slot;
#define KESTRIM_RAW_ENTITY_SLOT(T, member, entity_kind_code)                    \
  template <>                                                                   \
  struct raw_entity_slot<T> {                                                   \
    static constexpr auto map = &SimulationState::Entities::member;             \
    static constexpr entity_kind kind = entity_kind_code;                       \
  };
KESTRIM_RAW_ENTITY_SLOT(cxxSolution, solutions, EK_SOLUTION)
KESTRIM_RAW_ENTITY_SLOT(cxxExchange, exchangers, EK_EXCHANGE)
KESTRIM_RAW_ENTITY_SLOT(cxxGasPhase, gas_phases, EK_GAS_PHASE)
KESTRIM_RAW_ENTITY_SLOT(cxxKinetics, kinetics, EK_KINETICS)
KESTRIM_RAW_ENTITY_SLOT(cxxPPassemblage, pp_assemblages, EK_PP_ASSEMBLAGE)
KESTRIM_RAW_ENTITY_SLOT(cxxSSassemblage, ss_assemblages, EK_SS_ASSEMBLAGE)
KESTRIM_RAW_ENTITY_SLOT(cxxSurface, surfaces, EK_SURFACE)
KESTRIM_RAW_ENTITY_SLOT(cxxMix, mixes, EK_MIX)
KESTRIM_RAW_ENTITY_SLOT(cxxReaction, reactions, EK_REACTION)
KESTRIM_RAW_ENTITY_SLOT(cxxTemperature, temperatures, EK_TEMPERATURE)
KESTRIM_RAW_ENTITY_SLOT(cxxPressure, pressures, EK_PRESSURE)
#undef KESTRIM_RAW_ENTITY_SLOT

// Whether the read of a block reported a fault: an input error the parser
// counted, an error the entity wrote beyond the errors_before it had, or any
// error written through the engine's hub while the block was read (the
// entities' components write their own).
class BlockFaults {
 public:
  explicit BlockFaults(const KSTR_io* io)
      : io_(io), hub_errors_(io != nullptr ? io->get_error_count() : 0) {}

  bool seen(const CParser& parser, const KSTR_base& entity, int errors_before) const {
    return parser.get_parse_errors() > 0 || parser.get_base_error_count() > 0 ||
           entity.get_base_error_count() > errors_before ||
           (io_ != nullptr && io_->get_error_count() > hub_errors_);
  }

 private:
  const KSTR_io* io_;
  const int hub_errors_;
};

}  // namespace

// A raw or modify block's lines are echoed like every input line, unless
// echoes are off or would land nowhere (dumps are long).
void Kestrim::set_block_echo(CParser& parser) const {
  if (print.echo_input == 0 || read.echo_off != 0 || !text_shown())
    parser.set_echo_mode(CParser::echo_off);
}

bool Kestrim::read_raw_or_modify_block(int keyword) {
  return visit_raw_keyword(keyword, [this](auto kind, raw_block_form form, bool check) {
    using T = typename decltype(kind)::type;
    using slot = raw_entity_slot<T>;
    std::map<int, T>& map = entities.*slot::map;
    std::set<int>& defined = read.defined_numbers[slot::kind];
    if (form == raw_block_form::raw)
      read_entity_raw(map, defined, check);
    else
      read_entity_modify(map, defined);
    return true;
  });
}

template <class T>
int Kestrim::read_entity_raw(std::map<int, T>& map, std::set<int>& defined, bool check) {
  CParser parser(io);
  set_block_echo(parser);
  const BlockFaults faults(io);
  T entity(io);
  const int errors_before = read.input_error_count;
  read_raw_body(entity, parser, check);
  // The engine's line is still the keyword line, which a range fault shows.
  if (faults.seen(parser, entity, 0) || !entity_range_allowed(entity)) {
    count_input_fault(errors_before);
    return sync_parser_line(parser);
  }
  map[entity.n_user] = entity;  // every member, its range and description included
  copy_entity_to_range(map, entity.n_user, entity.n_user_end);
  for (long long n = entity.n_user; n <= entity.n_user_end; ++n) defined.insert(static_cast<int>(n));
  return sync_parser_line(parser);
}

template <class T>
int Kestrim::read_entity_modify(std::map<int, T>& map, std::set<int>& defined) {
  CParser parser(io);
  set_block_echo(parser);
  std::string keyword;  // as typed, for the warning
  std::istringstream(parser.get_line()) >> keyword;
  const BlockFaults faults(io);
  cxxNumKeyword header(nullptr);
  header.parse_number_description(parser);

  auto stored = map.find(header.n_user);
  if (stored == map.end()) {
    report_warning("Could not find " + keyword + " " + std::to_string(header.n_user) +
                   ", ignoring modify data.\n");
    T discarded(nullptr);
    read_raw_body(discarded, parser, false);  // consumes the block
    return sync_parser_line(parser);
  }

  T changed = stored->second;
  const int base_errors_before = changed.get_base_error_count();
  const int errors_before = read.input_error_count;
  const bool range_allowed = entity_range_allowed(header);
  read_raw_body(changed, parser, false);
  if (!range_allowed || faults.seen(parser, changed, base_errors_before)) {
    count_input_fault(errors_before);
    return sync_parser_line(parser);
  }
  changed.n_user = header.n_user;
  changed.n_user_end = header.n_user_end;
  changed.description = header.description;
  stored->second = changed;
  defined.insert(header.n_user);
  return sync_parser_line(parser);
}

}  // namespace kestrim
