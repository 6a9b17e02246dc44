// Steps of the model preparation whose work belongs to parts of the engine
// that are not built yet: gas phases with one unknown per component, and the
// Pitzer and SIT parameters. Each step does nothing while the model has
// nothing for it; when the model needs it, it reports that it is not
// available yet and counts an input error, so that the preparation stops.

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::setup_gas_phase_pr() {
  return tidy_step_not_available("Making one unknown per gas component");
}

int Kestrim::gas_phase_equations() {
  return tidy_step_not_available("Writing the equations of one unknown per gas component");
}

// These come after the last check of the preparation: they stop at once.
int Kestrim::pitzer_param_temperature() {
  tidy_step_not_available("Computing Pitzer parameters at temperature");
  report_error("Program stopping due to input errors.", true);
  return 0;
}

int Kestrim::sit_param_temperature() {
  tidy_step_not_available("Computing SIT parameters at temperature");
  report_error("Program stopping due to input errors.", true);
  return 0;
}

}  // namespace kestrim
