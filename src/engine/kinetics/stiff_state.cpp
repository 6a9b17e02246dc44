// Idle state and release of the stiff integration's solver objects.

#include "engine/instance/Kestrim.h"
#include "engine/kinetics/kinetic_cell.h"

namespace kestrim {

void Kestrim::free_cvode_kinetics() {
  release_stiff_solver(kinetic_state);
  kinetic_state.cvode_saved_pp.reset();
  kinetic_state.cvode_saved_ss.reset();
}

void Kestrim::kinetics_init() {
  free_cvode_kinetics();
  kinetic_integration_state& k = kinetic_state;
  k.cvode_cell = -99;
  k.cvode_reactant_count = -99;
  k.cvode_kinetics = nullptr;
  k.cvode_check_only = 0;
  k.cvode_failed = 0;
  k.cvode_sim_time = 0.0;
  k.cvode_start_time = 0.0;
  k.cvode_last_good_time = 0.0;
}

}  // namespace kestrim
