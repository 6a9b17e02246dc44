// Whether two species' transport equations have the same matrix in one
// outer iteration, so that one assembly and factorisation serves both.
#pragma once

// True when the transport matrix of species K, built now, would equal
// bit for bit the one species J built earlier in the same outer iteration
// (same pressures, saturations, densities and velocities).  The element
// terms then differ only by the species' diffusivity SIGMAW and dispersivity
// multiplier DISPMULT, and the nodal and boundary terms by
//   - the storage of the sorbed phase, CS1(., K) at every node,
//   - first-order decay in the fluid, PRODF1 of every zone,
//   - first-order decay of the sorbed phase, PRODS1 of every zone together
//     with the sorption coefficient SORBL of the species' pass,
//   - the specified-U nodes (NUBCK, their node numbers and UBCFAC).
// So the two share their matrix when neither is the energy species (heat
// capacity and conduction of its own), both have the same SIGMAW and
// DISPMULT, the same sorption model, NONE or LINEAR (the coefficients of
// the non-linear isotherms follow each species' own concentrations), with
// SORBCF computing the LINEAR coefficients in this pass (ME <= 0, NOUMAT
// = 0; SORBL is then CS1), equal CS1 columns (SORBCF of K already run),
// equal PRODF1 and, with sorption, PRODS1 in every zone, and the same
// specified-U nodes with the same factor.  Values are compared bit for bit.
bool SAMEUM(int K, int J);
