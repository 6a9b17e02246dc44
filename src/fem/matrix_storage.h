// Storage of the global flow and transport matrices and of the iterative
// solvers' work arrays.
//
// Three storage kinds, chosen once at start-up from the pressure solver code
// KSOLP and the storage switch LAPCOL:
//
//   band storage (KSOLP = 0): GMATP and GMATU are NN x NBAND arrays; the
//     entry of row i and column j (|j - i| < NBHLF) is G(i, NBHLF + j - i),
//     so column NBHLF holds the diagonal.
//   SLAP Column storage (iterative solvers, LAPCOL true): NELT entries, the
//     entries of column m at positions JA(m) .. JA(m + 1) - 1 with their rows
//     in IA; the diagonal first, then every other node sharing an element
//     with m, ascending.  JA(NN + 1) = NELT + 1.
//   SLAP Triad storage of a regular mesh (iterative solvers, LAPCOL false):
//     one block per stencil slot k (27 in 3-D, 9 in 2-D; slot 14 or 5 is the
//     diagonal) for the node-number difference delta(k); the entry of row r in
//     slot k sits at position r + STENCIL(k), and STNPOS(NBHLF + delta(k)) = k.
//     Before each solve of a rebuilt matrix the values are permuted into
//     column order through MapA (Triad2ColumnStorage).
#pragma once

#include "arrays/arrays.h"
#include "model/modules.h"
#include "model/solver_storage.h"

// Work lengths of iterative solver `code` (1 CG, 2 GMRES, 3 ORTHOMIN) for N
// unknowns, NELT stored entries and NSAVE direction vectors.  Any other code
// leaves both outputs unchanged.
void WRKLEN(int code, int NSAVE, int N, int NELT, int& leniw, int& lenw);

// Column storage counted from the incidence: sets NPE, NELT, NCOL, NSTENC,
// LENIW and LENW, creates and books SolverStorage, fills IA and JA.  A
// failed allocation ends the run.  Returns true.
bool ColAllocateSolverStorage();

// Creates and books SolverStorage with the sizes already set; false (status
// in IOSTS) when an allocation fails.
bool AllocateSolverStorage();

// Creates and books the triad-to-column arrays (NELT each); false when an
// allocation fails.  When they exist already, books them again and returns
// whether the last allocation status is 0.
bool AllocateTriad2Column();

// Builds the triad storage of a regular mesh and its column form: STNPOS,
// STENCIL, IA/JA in slot order, ColIA/ColJA and MapA.  Ends the run when the
// conversion fails or the incidence does not fit the stencil.
void PTRSET(arrays::Array1<int>& STNPOS, arrays::Array1<int>& IA, arrays::Array1<int>& JA,
            arrays::Array1<int>& STENCIL);

// Fills the triad row and column lists in slot order.
void PTRSTN(arrays::Array1<int>& IA, arrays::Array1<int>& JA);

// Converts NELT triad entries (IA, JA, A) of an N-node matrix into SLAP
// Column order in place: JA(1..N+1) become column pointers, JA(N+2) = 0.
// False (with a listing line) when the lists are in column form already or
// NELT < 1.
bool DS2Yws(int N, int NELT, arrays::Array1<int>& IA, arrays::Array1<int>& JA,
            arrays::Array1<double>& A);

// Sorts the N keys IX ascending (KFLAG 1) or descending (KFLAG -1), moving IY
// and A with them.  False (with a listing line) when N < 1 or KFLAG is
// neither.
bool QS2I1Dws(arrays::Array1<int>& IX, arrays::Array1<int>& IY, arrays::Array1<double>& A,
              int N, int KFLAG);

// Reorders the NELT values A (GMATP or GMATU) from triad into column order.
// Always true.
bool Triad2ColumnPermute(int NELT, double* A);

// Start-up step: sizes and creates the matrix storage of the chosen solver
// (band, SLAP Column or SLAP Triad), with its console lines.
void SetUpSolverStorage();
