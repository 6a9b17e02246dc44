// Data set 22 of the main input: the mesh incidences.
#pragma once

#include "arrays/arrays.h"

// Reads the keyword line "INCIDENCE" and one line per element, in element
// order, with the element number and its NPE corner node numbers, into INCID
// (element e at positions NPE * (e - 1) + 1 to NPE * e).  Every node number
// must lie between 1 and NN.  Prints the incidences to the listing when data
// set 8A asked for them (CINCID 1).
void RDINCI(arrays::Array1<int>& INCID);

// The line of the main input that holds the incidences of element L, for
// messages (found by reading the file again from the line after the
// keyword "INCIDENCE": the first line there whose first value is L); 0 when
// it is not found.
int IncidenceLineOf(int L);
