// Nodewise (lumped) terms of the flow and transport equations, sorption
// coefficients, and the specified-value boundary terms.  All three add to
// the diagonals of GMATP and GMATU and to the right-hand sides PVEC and
// column KSPEC of UVEC, after the element contributions are assembled.
//
// ML is the solution mode of the equation: 0 flow and transport of species
// KSPEC, 1 flow only, 2 transport only.  While NOUMAT is 1 the transport
// matrix of the previous pass is kept, and while USHARE (SolverStorage) names
// a species the pass solves with that species' matrix: only the right-hand
// side receives terms.
#pragma once

#include "arrays/arrays.h"

// Brings saturations (unsaturated runs) and nodal densities up to the
// current iterate (only while the matrices are rebuilt, NOUMAT <= 0), then
// adds fluid storage, density change and fluid sources to the flow
// equation, and storage with sorption, production, source inflow and
// solute or energy sources to the transport equation.
void NODTRM(int ML);

// Nodewise sorption coefficients of species KSPEC from its model ADSMOD
// (NONE, LINEAR, FREUNDLICH, LANGMUIR): CS1(., KSPEC), SORBL, SORBR, CS2 and
// CS3.  Another model name leaves everything unchanged.  Coefficients that
// the zone's CHI1 and CHI2 make infinite or undefined end the run.
void SORBCF();

// Specified pressures (factors PBCFACN, NPBC entries) and the specified U
// of species KSPEC as penalty terms, with the solute or energy carried in by
// fluid entering at specified-pressure nodes.
void APLYBC(int ML, const arrays::Array1<double>& PBCFACN);
