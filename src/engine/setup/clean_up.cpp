// The database reset of the engine's state, also run when the engine is
// destroyed: each lifetime group returns to its defaults with one
// assignment. A second clean-up finds nothing left to free.

#include "engine/instance/Kestrim.h"

namespace kestrim {

void Kestrim::engine_clean_up() {
  // The stiff integration returns to idle, releasing its solver.
  kinetics_init();

  // The groups in the order that frees nothing another group still points
  // into: the scratch (the model's species and unknowns point into the
  // tables and entities), then the simulation (selected-output names and
  // the selection point into the tables and entities), then the
  // definitions. Compiled BASIC programs go with the records that own them;
  // the interpreter goes with the scratch.
  static_cast<CalculationScratch&>(*this) = CalculationScratch();
  static_cast<SimulationState&>(*this) = SimulationState();
  static_cast<Definitions&>(*this) = Definitions();

  // Kept across the reset: the instance group, the species-save switch of
  // the reaction module, the messages (initialise_state) and the I/O, which
  // the RUN_CELLS settings write through.
  run_cells_settings.set_io(io);
}

}  // namespace kestrim
