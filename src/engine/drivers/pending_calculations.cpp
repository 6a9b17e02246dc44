// Calculations of a simulation that are not built yet. Each reports, as a
// counted input error, that an input needs it, and otherwise does nothing.

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

int not_available(Kestrim& engine, bool needed, const char* what) {
  if (!needed) return 1;
  engine.report_error(std::string(what) + " are not available yet.");
  ++engine.read.input_error_count;
  return 1;
}

}  // namespace

int Kestrim::run_initial_solutions(int) {
  return not_available(*this, changed.changed_solution != 0, "Initial solution calculations");
}
int Kestrim::run_initial_exchangers(int) {
  return not_available(*this, changed.changed_exchange != 0, "Initial exchange calculations");
}
int Kestrim::run_initial_surfaces(int) {
  return not_available(*this, changed.changed_surface != 0, "Initial surface calculations");
}
int Kestrim::run_initial_gas_phases(int) {
  return not_available(*this, changed.changed_gas_phase != 0, "Initial gas-phase calculations");
}
int Kestrim::run_batch_reactions() {
  bool needed = use.solution.in_use || use.mix.in_use;
  return not_available(*this, needed, "Batch-reaction calculations");
}
int Kestrim::run_inverse_models() { return 1; }
int Kestrim::run_advection() {
  return not_available(*this, true, "Advection calculations");
}
int Kestrim::run_transport() { return not_available(*this, true, "Transport calculations"); }
int Kestrim::run_cells_block() {
  run.run_state = RS_REACTION;
  bool needed = run_cells_settings.cells.given && !run_cells_settings.cells.numbers.empty();
  run_cells_settings.cells.given = false;
  return not_available(*this, needed, "Runs of cells");
}

}  // namespace kestrim
