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

int Kestrim::read_title_block() { return skip_unavailable_block(KEY_TITLE); }
int Kestrim::read_selected_output_block() { return skip_unavailable_block(KEY_SELECTED_OUTPUT); }
int Kestrim::read_rates_block() { return skip_unavailable_block(KEY_RATES); }
int Kestrim::read_user_print_block() { return skip_unavailable_block(KEY_USER_PRINT); }
int Kestrim::read_user_punch_block() { return skip_unavailable_block(KEY_USER_PUNCH); }
int Kestrim::read_knobs_block() { return skip_unavailable_block(KEY_KNOBS); }
int Kestrim::read_print_block() { return skip_unavailable_block(KEY_PRINT); }
int Kestrim::read_delete_block() { return skip_unavailable_block(KEY_DELETE); }
int Kestrim::read_dump_block() { return skip_unavailable_block(KEY_DUMP); }
int Kestrim::read_run_cells_block() { return skip_unavailable_block(KEY_RUN_CELLS); }

}  // namespace kestrim
