// Observation locations: points given by their coordinates in the
// observation-location file (file-list key SOB) instead of by node numbers.
// The file is read right after data set 3A; once the node coordinates are
// known, every point is matched to the node that stands for it.
#pragma once

#include "model/modules.h"

namespace SOBIO {

// Reads the file: NOBSIN receives the number of locations, NOBCYC the
// observation cycle.  Allocates OBSNAM (unless it exists) and fills the
// names given.  Returns false when OBSNAM cannot be allocated; every other
// fault ends the run.
bool Allo_Rd_SobData(int& NOBSIN, int& NOBCYC);

// Matches every location to a node (needs X, Y, Z), fills OBSNOD, lists
// the result and releases the location records.  Returns true.
bool LocateSobPoints();

}  // namespace SOBIO
