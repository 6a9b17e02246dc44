// The initial conditions (file-list key ICS): a cold start from pressures and
// species values given uniformly or node by node, or a warm start from the
// complete state written by the restart writer.
#pragma once

#include <string_view>

#include "arrays/arrays.h"

// Reads the initial-conditions file as data set 4's start kind KSTART says
// (above 0 cold, else warm) and completes the initial state: TSTART, TIME,
// DTPREVP, DTPREVU, pressures, species values, the values of the previous
// steps, nodal densities, saturations, sorption columns and, for
// specified-pressure records, PBC (on a cold start the initial pressure of
// the nodes given with a negative number; on a warm start as stored).  CS2,
// CS3, PBVAL and PBNODE are not used.  Every fault ends the run through
// INPERR under the data-set code "ICS".
void RDICS(arrays::Array1<double>& PVEC, arrays::Array2<double>& UVEC, arrays::Array1<double>& POLD,
           arrays::Array2<double>& UM1, arrays::Array2<double>& UM2, arrays::Array2<double>& CS1,
           arrays::Array1<double>& CS2, arrays::Array1<double>& CS3, arrays::Array1<double>& SORBL,
           arrays::Array1<double>& SORBR, arrays::Array1<double>& RHONOD,
           arrays::Array1<double>& SW, arrays::Array1<double>& DSATDP,
           arrays::Array1<double>& PBVAL, arrays::Array1<int>& PBNODE, int KPBCTV);

// Checks the starting time TSTART just read: a time within the limits of
// CheckTimeValue that the initial time step DELT moves on (a start so far
// from 0 that adding DELT leaves it unchanged would keep the run at one
// time).  A fault ends the run through INPERR under the code in force,
// naming TSTART as written (`text`, when given) and its line of the
// initial conditions (`line`, when not 0).
void CheckStartTime(std::string_view text = {}, int line = 0);
