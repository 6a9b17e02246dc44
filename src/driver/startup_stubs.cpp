// Start-up steps that are not available yet.  Each ends the run with an
// input-error report that names the missing step; see startup_steps.h.
#include "driver/errors.h"
#include "driver/startup_steps.h"

void ReadDataSets1To3A(FixedText<80>&, FixedText<80>&, int&) {
  INPERR("Reading of data sets 1 to 3A is not available yet");
}

bool SOBIO::Allo_Rd_SobData(int&, int&) {
  INPERR("Reading of observation locations is not available yet");
}

void ReadDataSet3B() { INPERR("Reading of data set 3B is not available yet"); }

void ReadDataSet4(int) { INPERR("Reading of data set 4 is not available yet"); }

void INCTRL() { INPERR("Reading of data sets 5 to 7 is not available yet"); }

void SolverCheck() { INPERR("The solver check is not available yet"); }

bool OBS::AllocateStandardTervaObservations() {
  INPERR("Observation storage is not available yet");
}

bool ReadAtsPackage() { INPERR("Reading of the ATS file is not available yet"); }

void RDPROP() { INPERR("Reading of data sets 8 to 15 is not available yet"); }

void SetUpSolverStorage() { INPERR("Matrix storage is not available yet"); }

bool Tecplot::AllocateTecplot() { INPERR("Tecplot storage is not available yet"); }

void TERVA(const FixedText<80>&, const FixedText<80>&) {
  INPERR("The simulation driver TERVA is not available yet");
}
