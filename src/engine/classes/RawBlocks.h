// The raw and modify blocks of the numbered entity kinds: which class reads
// the block of each keyword, whether it is a whole entity (a *_RAW block) or
// changes to a stored one (a *_MODIFY block), and whether the reader of a
// raw block reports the values it requires and the block left out. The
// storage bin and the engine's keyword dispatcher both read blocks through
// this one table.
#pragma once

#include "engine/base/keywords.h"
#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/Kinetics.h"
#include "engine/classes/Mix.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/Parser.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Solution.h"
#include "engine/classes/Surface.h"
#include "engine/classes/Temperature.h"

namespace kestrim {

// Names an entity class in a call.
template <class T>
struct entity_type {
  using type = T;
};

enum class raw_block_form { raw, modify };

// Reads the block whose keyword line is the parser's current line into
// entity, with the class's own reader: header, options and data lines up to
// the next keyword line or the end of input. With check, values the class
// requires and the block did not give are reported; a mix requires nothing.
template <class T>
void read_raw_body(T& entity, CParser& parser, bool check) {
  entity.read_raw(parser, check);
}
inline void read_raw_body(cxxMix& entity, CParser& parser, bool /*check*/) {
  entity.read_raw(parser);
}

// For a raw or modify keyword, calls visit(entity_type<T>{}, form, check)
// and returns its result; false for every other keyword. Schedules of
// temperature and pressure are stored without the check of a raw block;
// modify blocks never check. There is no MIX_MODIFY.
template <class Visit>
bool visit_raw_keyword(int keyword, Visit&& visit) {
  constexpr raw_block_form raw = raw_block_form::raw;
  constexpr raw_block_form modify = raw_block_form::modify;
  switch (keyword) {
    case KEY_SOLUTION_RAW: return visit(entity_type<cxxSolution>{}, raw, true);
    case KEY_EXCHANGE_RAW: return visit(entity_type<cxxExchange>{}, raw, true);
    case KEY_SURFACE_RAW: return visit(entity_type<cxxSurface>{}, raw, true);
    case KEY_EQUILIBRIUM_PHASES_RAW: return visit(entity_type<cxxPPassemblage>{}, raw, true);
    case KEY_KINETICS_RAW: return visit(entity_type<cxxKinetics>{}, raw, true);
    case KEY_SOLID_SOLUTIONS_RAW: return visit(entity_type<cxxSSassemblage>{}, raw, true);
    case KEY_GAS_PHASE_RAW: return visit(entity_type<cxxGasPhase>{}, raw, true);
    case KEY_REACTION_RAW: return visit(entity_type<cxxReaction>{}, raw, true);
    case KEY_MIX_RAW: return visit(entity_type<cxxMix>{}, raw, false);
    case KEY_REACTION_TEMPERATURE_RAW: return visit(entity_type<cxxTemperature>{}, raw, false);
    case KEY_REACTION_PRESSURE_RAW: return visit(entity_type<cxxPressure>{}, raw, false);
    case KEY_SOLUTION_MODIFY: return visit(entity_type<cxxSolution>{}, modify, false);
    case KEY_EQUILIBRIUM_PHASES_MODIFY: return visit(entity_type<cxxPPassemblage>{}, modify, false);
    case KEY_EXCHANGE_MODIFY: return visit(entity_type<cxxExchange>{}, modify, false);
    case KEY_SURFACE_MODIFY: return visit(entity_type<cxxSurface>{}, modify, false);
    case KEY_SOLID_SOLUTIONS_MODIFY: return visit(entity_type<cxxSSassemblage>{}, modify, false);
    case KEY_GAS_PHASE_MODIFY: return visit(entity_type<cxxGasPhase>{}, modify, false);
    case KEY_KINETICS_MODIFY: return visit(entity_type<cxxKinetics>{}, modify, false);
    case KEY_REACTION_MODIFY: return visit(entity_type<cxxReaction>{}, modify, false);
    case KEY_REACTION_TEMPERATURE_MODIFY:
      return visit(entity_type<cxxTemperature>{}, modify, false);
    case KEY_REACTION_PRESSURE_MODIFY: return visit(entity_type<cxxPressure>{}, modify, false);
    default: return false;
  }
}

}  // namespace kestrim
