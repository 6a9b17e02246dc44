// The Tecplot writers: the storage of the listed files, the output schedule
// of a step and the zones of the node and element files.
#pragma once

#include "model/tecplot_data.h"

namespace Tecplot {

// Creates the storage of the listed Tecplot files and fills the
// connectivity from INCID; an allocation failure ends the run through
// INPERR.  Returns true.
bool AllocateTecplot();

// The output schedule of the current step (ISTEP, TIME): sets NodeZoneDue
// and ElemZoneDue, each true only when its file is listed.  KEND is the
// stop indicator of the step (non-zero: the step ends the simulation).
// The output cycles TecplotNodeCycle and TecplotElemCycle (RunParameters,
// data set 8) below 1 are replaced by MAXSTP and stored back.  Returns
// true.
bool TecplotOutputDue(int KEND);

// One zone of the node file (coordinates, connectivity and the chosen
// node variables) and one zone of the element file (centroids and element
// velocities) at the current time.  The node writer returns true without
// a TPN file, the element writer false without a TPE file; both return
// false when their zone could not be written.
bool PrintTecplotNodeData();
bool PrintTecplotElementData();

}  // namespace Tecplot
