// Stand-in for the step of the Newton iteration, which the finite-difference
// Jacobian uses to move phase amounts; it goes when the iteration lands.

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::apply_newton_step() {
  solver_model_not_available("Applying a Newton step");
  return 0;
}

}  // namespace kestrim
