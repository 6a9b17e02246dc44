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

#include <cstdint>
#include <vector>

#include "arrays/arrays.h"
#include "driver/modules.h"
#include "slap/slap.h"

// Where the entries of every element pair lie in GMATP and GMATU (0-based,
// NPE x NPE per element, row-major), found by the first assembly and kept
// while the incidence and the storage stay the ones it was found for.
struct ElementPositionTable {
  struct Key {
    int kind = 0, NE = 0, NPE = 0, NELT = 0, NBHLF = 0;
    const int* incid = nullptr;
    const int* ia = nullptr;
    const int* ja = nullptr;
    const int* stnpos = nullptr;
    std::size_t rows = 0;
    bool operator==(const Key&) const = default;
  };
  Key key;
  std::vector<std::int32_t> pos;
};

// The global matrices, their index lists and the solvers' work arrays;
// created once at start-up and kept for the whole run.
struct SolverStorage {
  arrays::Array2<double> GMATP;   // flow (pressure) matrix, NELT x NCOL
  arrays::Array2<double> GMATU;   // transport matrix of the current species, NELT x NCOL
  arrays::Array1<int> IA;         // row of each stored entry (NELT)
  arrays::Array1<int> JA;         // column pointers (NN + 1), or triad columns (NELT)
  arrays::Array1<int> STNPOS;     // stencil slot of a node-number difference (NSTENC)
  arrays::Array1<int> IWORK;      // integer work array of the iterative solvers (LENIW)
  arrays::Array1<double> RWORK;   // real work array of the iterative solvers (LENW)
  arrays::Array1<double> RHSVEC;  // right-hand side handed to the iterative solvers (NSOLVB)
  ElementPositionTable Positions;  // assembly positions of the element pairs
  // The incomplete factor that the last iterative solve left in IWORK and
  // RWORK, with the matrix and the solver code it was built for.
  slap::KeptFactor Kept;
  const double* KeptMatrix = nullptr;
  int KeptCode = 0;
};

// The column form of the triad storage and the map that permutes triad
// values into it (triad storage only, NELT entries each).
struct Triad2ColumnStorage {
  arrays::Array1<int> ColIA;      // rows in column order
  arrays::Array1<int> ColJA;      // column pointers (NN + 1), then 0, then leftovers
  arrays::Array1<int> MapA;       // triad position of each entry of the column form
  arrays::Array1<double> MapAR;   // the triad positions carried through the conversion
  arrays::Array1<double> ATmp;    // scratch of the permutation
};

inline SolverStorage gSolverStorage;
inline Triad2ColumnStorage gTriad2ColumnStorage;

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
// (Declared for the main program in driver/startup_steps.h.)
