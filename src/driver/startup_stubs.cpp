// Start-up steps that are not available yet.  Each ends the run with an
// input-error report that names the missing step; see startup_steps.h.
#include "driver/errors.h"
#include "driver/startup_steps.h"

bool OBS::AllocateStandardTervaObservations() {
  INPERR("Observation storage is not available yet");
}

bool ReadAtsPackage() { INPERR("Reading of the ATS file is not available yet"); }

void ReadSourcesAndBoundaryConditions() {
  INPERR("Reading of data sets 17 to 20 is not available yet");
}

void ReadMeshIncidence() { INPERR("Reading of data set 22 is not available yet"); }

void AnalyseMeshBandwidth() { INPERR("The mesh bandwidth analysis is not available yet"); }

void ReadInitialConditions() { INPERR("Reading of initial conditions is not available yet"); }

void TERVA(const FixedText<80>&, const FixedText<80>&) {
  INPERR("The simulation driver TERVA is not available yet");
}
