// Band width of the global matrices from the mesh's node numbering.
#pragma once

#include "arrays/arrays.h"

// Sets NBAND = 2 d + 1 and NBHLF = d + 1, d being the largest difference
// between two node numbers of one element of INCID (NE elements of NPE
// nodes), writes the mesh analysis and the end-of-input banner to the
// listing.  The element reported is the first one with the largest spread
// (element 1 when no element has two different node numbers, 0 without
// elements).
void MESHAN(const arrays::Array1<int>& INCID);
