// The three assemblers and the diagonal positions of the storage kinds.
#include "fem/assembly.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "driver/errors.h"
#include "driver/modules.h"
#include "driver/utils.h"
#include "fem/matrix_storage.h"

namespace {

constexpr std::ptrdiff_t kNotFound = -1;

// Adds one element into the global systems.  `position(i, j)` gives the
// 0-based index of the entry of row i and column j in GMATP and GMATU, or
// kNotFound.  The positions of all element pairs are found once and serve
// the flow and the transport part.
template <class Position>
void AssembleElement(int L, int ML, const double* ELVOL, const double* ELFLOW,
                     const double* ELGRAV, const double* ELDISP, const double* ELADV,
                     const Position& position) {
  const RunParameters& rp = gRunParameters;
  const bool flow = ML < 2;
  const bool transport = ML != 1 && rp.NOUMAT != 1;
  if (!flow && !transport) return;

  PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  const int npe = rp.NPE;
  const int* ib = p.INCID.data() + static_cast<std::ptrdiff_t>(L - 1) * npe;

  std::ptrdiff_t pos[64];
  for (int a = 0; a < npe; ++a)
    for (int b = 0; b < npe; ++b) {
      const std::ptrdiff_t q = position(ib[a], ib[b]);
      if (q == kNotFound) {
        INPERR("GloCol:: Could not find match for " + std::string(IntToStr(ib[a]).view()) +
               " or " + std::string(IntToStr(ib[b]).view()) +
               (flow ? " in P Assembly" : " in U Assembly"));
      }
      pos[a * 8 + b] = q;
    }

  if (flow) {
    double* gmatp = s.GMATP.data();
    double* volnod = p.VOLNOD.data();
    double* pvec = p.PVEC.data();
    for (int a = 0; a < npe; ++a) {
      volnod[ib[a] - 1] += ELVOL[a];
      pvec[ib[a] - 1] += ELGRAV[a];
      for (int b = 0; b < npe; ++b) gmatp[pos[a * 8 + b]] += ELFLOW[a + 8 * b];
    }
  }
  if (transport) {
    double* gmatu = s.GMATU.data();
    for (int a = 0; a < npe; ++a)
      for (int b = 0; b < npe; ++b) gmatu[pos[a * 8 + b]] += ELADV[a + 8 * b] + ELDISP[a + 8 * b];
  }
}

}  // namespace

void GloCol(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  const int* ia = gSolverStorage.IA.data();
  const int* ja = gSolverStorage.JA.data();
  // The diagonal leads each column; the other rows follow in ascending
  // order, so a binary search over the short rest of the column finds them.
  auto position = [ia, ja](int i, int j) -> std::ptrdiff_t {
    const int first = ja[j - 1] - 1, end = ja[j] - 1;
    if (first < end && ia[first] == i) return first;
    const int* hit = std::lower_bound(ia + first + 1, ia + end, i);
    if (hit != ia + end && *hit == i) return hit - ia;
    return kNotFound;
  };
  AssembleElement(L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, position);
}

void ASMTRI(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  const int* stnpos = gSolverStorage.STNPOS.data();
  const int* stencil = gPrimaryStorage.STENCIL.data();
  const int nbhlf = gRunParameters.NBHLF;
  auto position = [stnpos, stencil, nbhlf](int i, int j) -> std::ptrdiff_t {
    return i - 1 + stencil[stnpos[nbhlf + j - i - 1] - 1];
  };
  AssembleElement(L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, position);
}

void ASMBND(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  const auto rows = static_cast<std::ptrdiff_t>(gSolverStorage.GMATP.extent1());
  const int nbhlf = gRunParameters.NBHLF;
  auto position = [rows, nbhlf](int i, int j) -> std::ptrdiff_t {
    return (i - 1) + static_cast<std::ptrdiff_t>(nbhlf + j - i - 1) * rows;
  };
  AssembleElement(L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, position);
}

DiagonalIndex::DiagonalIndex() {
  const RunParameters& rp = gRunParameters;
  if (rp.KSOLP == 0) {
    kind_ = Kind::Band;
    bandOffset_ = static_cast<std::size_t>(rp.NBHLF - 1) * gSolverStorage.GMATP.extent1();
  } else if (gFileTables.LAPCOL) {
    kind_ = Kind::Column;
    ja_ = gSolverStorage.JA.data();
  } else {
    kind_ = Kind::Triad;
    triadOffset_ = gPrimaryStorage.STENCIL(std::abs(rp.MSHTYP) == 3 ? 14 : 5);
  }
}
