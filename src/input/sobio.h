// Observation locations: points given by their coordinates in the
// observation-location file (file-list key SOB) instead of by node numbers.
// The file is read right after data set 3A; once the node coordinates are
// known, every point is matched to the node that stands for it.
#pragma once

#include "arrays/arrays.h"
#include "textio/textio.h"

using textio::FixedText;

// One observation location, kept from reading the file to matching it.
struct SobLocation {
  FixedText<128> name;        // blank when the line gives none
  FixedText<15> cInMesh;      // "    Inside Mesh" or "   Outside Mesh"
  int node = 0;               // node chosen for the location
  double x = 0.0, y = 0.0, z = 0.0;  // z is 0.0 for a 2-D mesh
  double horizontalDistance = 0.0;   // in the x-y plane, location to node
  double verticalDistance = 0.0;     // |z difference|, 0.0 for a 2-D mesh
};

struct SOBIO {
  int NSOB = 0;                          // number of observation locations
  int SOBCYC = 0;                        // observation cycle of the file
  arrays::Array1<SobLocation> SobIOData; // the locations, until they are matched

  // Reads the file: NOBSIN receives the number of locations, NOBCYC the
  // observation cycle.  Allocates OBSNAM (unless it exists) and fills the
  // names given.  Returns false when OBSNAM cannot be allocated; every other
  // fault ends the run.
  static bool Allo_Rd_SobData(int& NOBSIN, int& NOBCYC);

  // Matches every location to a node (needs X, Y, Z), fills OBSNOD, lists
  // the result and releases the location records.  Returns true.
  static bool LocateSobPoints();
};

inline SOBIO gSOBIO;
