// Readers of keyword blocks that are not built yet: each counts an input
// error naming its keyword and skips the block.

#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::read_solution() { return skip_unavailable_block(KEY_SOLUTION); }
int Kestrim::read_equilibrium_phases_block() {
  return skip_unavailable_block(KEY_EQUILIBRIUM_PHASES);
}
int Kestrim::read_gas_phase_block() { return skip_unavailable_block(KEY_GAS_PHASE); }
int Kestrim::read_kinetics_block() { return skip_unavailable_block(KEY_KINETICS); }
int Kestrim::read_reaction_block() { return skip_unavailable_block(KEY_REACTION); }
int Kestrim::read_reaction_temperature_block() {
  return skip_unavailable_block(KEY_REACTION_TEMPERATURE);
}
int Kestrim::read_reaction_pressure_block() {
  return skip_unavailable_block(KEY_REACTION_PRESSURE);
}
int Kestrim::read_mix_block() { return skip_unavailable_block(KEY_MIX); }
int Kestrim::read_entity_mix_block(std::map<int, cxxMix>& /*mixes*/) {
  return skip_unavailable_block(read.line_keyword);
}
int Kestrim::read_use_line() { return skip_unavailable_block(KEY_USE); }
int Kestrim::read_save_line() { return skip_unavailable_block(KEY_SAVE); }
int Kestrim::read_copy() { return skip_unavailable_block(KEY_COPY); }

}  // namespace kestrim
