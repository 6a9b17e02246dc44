// Data sets 19 and 20 of the main input: specified pressures, and specified
// concentrations or temperatures.
//
// A negative node number marks a node whose specified values vary in time:
// the record keeps the negative number (the node is its absolute value) and
// its values come later, from the initial pressure of the node on a cold
// start, from the sea-level and seepage-face update and from the transient
// boundary conditions of the time loop.  Every node and species number is
// checked, and every list against its count of data sets 3A and 3B, before
// anything is stored.
#pragma once

#include "arrays/arrays.h"

// Data set 19 into the specified-pressure records of gPrimaryStorage
// (PBCNodes), then data set 20 when data sets 3A and 3B declared specified
// concentrations or temperatures.  Sets KPBCTV and KUBCTV to -1 when a list
// has time-varying entries, else to 1.  PBNODE, PBVAL and UBVAL are not
// used; UBNODE receives, per species, the node numbers of data set 20 of a
// model with two or more species.
void RDSPBC(arrays::Array1<int>& PBNODE, arrays::Array1<double>& PBVAL, arrays::Array2<int>& UBNODE,
            arrays::Array2<double>& UBVAL, int& KPBCTV, int& KUBCTV);

// Data set 20 of a model with one species (lines of node number and value)
// into the species' specified-U records (gPrimaryStorage.UBCNodes(1)).
void BND1SPE(arrays::Array2<int>& UBNODE, arrays::Array2<double>& UBVAL, int& KUBCTV);

// Data set 20 of a model with two or more species (lines of species number,
// node number and value) into the specified-U records of each species and
// into UBNODE from position NPBC + 1 of the species' column.
void BNDSPE(arrays::Array2<int>& UBNODE, arrays::Array2<double>& UBVAL, int& KUBCTV);
