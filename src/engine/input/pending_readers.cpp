// Readers of keyword blocks that are not built yet: each counts an input
// error naming its keyword and skips the block.

#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::read_solution_master_species_block() {
  return skip_unavailable_block(KEY_SOLUTION_MASTER_SPECIES);
}
int Kestrim::read_exchange_master_species_block() {
  return skip_unavailable_block(KEY_EXCHANGE_MASTER_SPECIES);
}
int Kestrim::read_surface_master_species_block() {
  return skip_unavailable_block(KEY_SURFACE_MASTER_SPECIES);
}
int Kestrim::read_solution_species_block() { return skip_unavailable_block(KEY_SOLUTION_SPECIES); }
int Kestrim::read_exchange_species_block() { return skip_unavailable_block(KEY_EXCHANGE_SPECIES); }
int Kestrim::read_surface_species_block() { return skip_unavailable_block(KEY_SURFACE_SPECIES); }
int Kestrim::read_phases_block() { return skip_unavailable_block(KEY_PHASES); }
int Kestrim::read_named_expressions_block() {
  return skip_unavailable_block(KEY_NAMED_EXPRESSIONS);
}
int Kestrim::read_llnl_parameters_block() {
  return skip_unavailable_block(KEY_LLNL_AQUEOUS_MODEL_PARAMETERS);
}


}  // namespace kestrim
