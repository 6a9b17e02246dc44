// The kinetic integration state's lifetime, and the idle state and release
// of the stiff integration's solver.

#include "engine/instance/Kestrim.h"
#include "engine/kinetics/kinetic_cell.h"
#include "engine/ode/ode_solver.h"

namespace kestrim {

kinetic_integration_state::kinetic_integration_state() = default;
kinetic_integration_state::~kinetic_integration_state() = default;

void Kestrim::free_cvode_kinetics() {
  release_stiff_solver(kinetic_state);
  kinetic_state.cvode_saved_pp.reset();
  kinetic_state.cvode_saved_ss.reset();
}

void Kestrim::kinetics_init() { free_cvode_kinetics(); }

}  // namespace kestrim
