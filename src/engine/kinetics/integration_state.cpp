// Moves of the kinetic integration state, out of line like its construction:
// the solver it may hold is complete only here.

#include "engine/ode/ode_solver.h"
#include "engine/state/kinetic_state.h"

namespace kestrim {

kinetic_integration_state::kinetic_integration_state(kinetic_integration_state&&) noexcept =
    default;
kinetic_integration_state& kinetic_integration_state::operator=(
    kinetic_integration_state&&) noexcept = default;

}  // namespace kestrim
