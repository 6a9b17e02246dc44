// Assembly of element contributions into the global flow and transport
// systems, one assembler per storage kind (see fem/matrix_storage.h):
//
//   GloCol  SLAP Column storage (iterative solvers, LAPCOL true),
//   ASMTRI  SLAP Triad storage (iterative solvers, LAPCOL false),
//   ASMBND  band storage (direct solver, KSOLP = 0).
//
// Arguments, the same for the three:
//   L       element number, 1 to NE;
//   ML      solution mode: 0 flow and transport, 1 flow only, 2 transport only;
//   ELVOL   8 values: the element's share of the nodal volume of each local node;
//   ELFLOW  8 x 8 values, column by column: entry (a, b), at index
//           (a - 1) + 8 (b - 1), couples the equation of local node a with
//           the pressure at local node b;
//   ELGRAV  8 values: flow right-hand side (gravity term) of each local node;
//   ELDISP, ELADV  8 x 8 values, same layout: dispersion-diffusion and
//           advection matrices of the transport equation.
// Only the first NPE rows and columns are used (4 in 2-D).  Local node a is
// the global node INCID((L - 1) NPE + a).
//
// Each assembler only adds: the flow part (ML < 2) into VOLNOD, PVEC and
// GMATP; the transport part (ML != 1 and NOUMAT != 1), ELADV + ELDISP, into
// GMATU.  GloCol ends the run when an element pair is not in the column
// storage; ASMTRI and ASMBND rely on the storage covering every element pair.
#pragma once

#include "arrays/arrays.h"

void GloCol(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV);
void ASMTRI(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV);
void ASMBND(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV);

// Position (0-based index into the values of GMATP or GMATU) of the diagonal
// entry of each node in the storage kind in use: band column NBHLF, the first
// entry of the node's column (JA), or the triad diagonal slot.
class DiagonalIndex {
 public:
  DiagonalIndex();
  std::size_t operator()(int node) const {
    switch (kind_) {
      case Kind::Band:
        return static_cast<std::size_t>(node - 1) + bandOffset_;
      case Kind::Column:
        return static_cast<std::size_t>(ja_[node - 1] - 1);
      case Kind::Triad:
        break;
    }
    return static_cast<std::size_t>(node - 1 + triadOffset_);
  }

 private:
  enum class Kind { Band, Column, Triad };
  Kind kind_ = Kind::Band;
  std::size_t bandOffset_ = 0;  // (NBHLF - 1) rows of NELT
  int triadOffset_ = 0;         // STENCIL of the diagonal slot
  const int* ja_ = nullptr;
};
