// Module data of the matrix storage (fem/matrix_storage.h describes the
// three storage kinds): the global matrices, their index lists, the solvers'
// work arrays and the column form of the triad storage.
#pragma once

#include <cstdint>
#include <vector>

#include "arrays/arrays.h"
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
  std::int64_t Booked = 0;  // entries booked in TotalStorage ("SOL", "Int")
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
  // Species whose transport matrix the current species pass solves with
  // (assembled by that species earlier in the same outer iteration and left
  // in GMATU); 0 while a pass assembles its own.  The nodal and boundary
  // routines then add to the right-hand side only.
  int USHARE = 0;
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

// The rows of the flow matrix at the specified-pressure nodes as the flow
// terms assembled them, before the penalty of APLYBC: the positions of each
// record's stored entries among the values, with their columns (found once
// for a storage and the records' nodes), and the values and right-hand side
// of the last pressure assembly.  The row times the pressure solved less the
// right-hand side is the water the node takes from its boundary: what the
// flow of the solution brings to the node, stores and takes from its
// sources, the flow the transport carries there.
struct SpecifiedPressureRows {
  struct Entry {
    std::size_t at;  // 0-based position among the matrix values
    int column;
  };
  std::vector<int> nodes;  // the records' nodes the positions were found for
  const int* ia = nullptr;  // the index lists and the storage kind they were found in
  const int* ja = nullptr;
  int kind = -1;
  std::vector<std::vector<Entry>> entries;
  // The records of each record's node (itself among them).
  std::vector<std::vector<std::size_t>> sharing;
  // The entries of every record one after the other, those of record r
  // from first[r] to first[r + 1]: their positions, columns and values.
  std::vector<std::size_t> first;
  std::vector<std::size_t> at;
  std::vector<int> columns;
  std::vector<double> values;
  std::vector<double> rhs;
  bool assembled = false;  // values and rhs belong to the last pressure assembly
};

inline SolverStorage gSolverStorage;
inline SpecifiedPressureRows gSpecifiedPressureRows;
inline Triad2ColumnStorage gTriad2ColumnStorage;
