// Data sets 17 and 18 of the main input: fluid sources, and sources of
// solute mass or energy.
//
// A negative node number in either list marks a source whose values vary in
// time: the list keeps the negative number (the node is its absolute value)
// and the transient boundary conditions of the time loop give its values.
// Every node number is checked against 1 to NN and every list against the
// counts of data sets 3A and 3B before anything is stored.
#pragma once

#include "arrays/arrays.h"

// Data set 17, then data set 18 when data sets 3A and 3B declared solute or
// energy sources (NSOU - 1 not 0).  QNODE (NN), UINFLW and QUSRC (NN x NSPEC)
// must hold 0.0 on entry.  Fills QSNODE with the node numbers in input order,
// QNODE with the fluid rates and UINFLW with the U of inflowing fluid; sets
// KQSTV (and, through data set 18, KUSTV) to -1 when a source varies in time,
// else to 1.  Writes the fluid source tables to the listing.
void SOURCE(arrays::Array1<double>& QNODE, arrays::Array2<double>& UINFLW,
            arrays::Array1<int>& QSNODE, arrays::Array2<double>& QUSRC, arrays::Array2<int>& USNODE,
            int& KQSTV, int& KUSTV);

// Data set 18 of a model with one species: lines of node number and rate.
void SRC1SPE(arrays::Array2<double>& QUSRC, arrays::Array2<int>& USNODE, int& KUSTV);

// Data set 18 of a model with two or more species: lines of species number,
// node number and rate.
void SRCSPE(arrays::Array2<double>& QUSRC, arrays::Array2<int>& USNODE, int& KUSTV);
