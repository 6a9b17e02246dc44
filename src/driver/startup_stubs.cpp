// Start-up steps that are not available yet.  Each ends the run with an
// input-error report that names the missing step; see startup_steps.h.
#include "driver/errors.h"
#include "driver/startup_steps.h"

bool OBS::AllocateStandardTervaObservations() {
  INPERR("Observation storage is not available yet");
}

bool ReadAtsPackage() { INPERR("Reading of the ATS file is not available yet"); }

void TERVA(const FixedText<80>&, const FixedText<80>&) {
  INPERR("The simulation driver TERVA is not available yet");
}
