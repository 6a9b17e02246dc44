// Blocks and columns that read the unknowns of the model: they write
// nothing until the model set-up provides its unknowns.

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::print_gas_block() { return 1; }
int Kestrim::print_phase_block() { return 1; }
int Kestrim::print_exchange_block() { return 1; }
int Kestrim::print_solution_block() { return 1; }
int Kestrim::print_redox_block() { return 1; }
int Kestrim::print_saturation_block() { return 1; }
int Kestrim::clear_phase_pr_flags() { return 1; }
void Kestrim::write_phase_columns(const SelectedOutput&) {}
void Kestrim::write_gas_columns(const SelectedOutput&) {}

}  // namespace kestrim
