// The three assemblers and the diagonal positions of the storage kinds.
#include "fem/assembly.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "model/storage_group.h"
#include "model/utils.h"
#include "fem/matrix_storage.h"

namespace {

constexpr std::ptrdiff_t kNotFound = -1;

enum class Kind { Band = 1, Column, Triad };

// The stored position of every element pair of every element, found once
// for the mesh and the storage in use and kept while both stay the same.
// `position(i, j)` gives the 0-based index of the entry of row i and column
// j in GMATP and GMATU, or kNotFound; a pair outside the storage ends the run
// (its message names the part being assembled).  The pairs of an element are
// kept column by column, as the element arrays are, so that assembly reads
// both in order and writes each global column in one run.
template <class Position>
const std::int32_t* ElementPositions(Kind kind, int ML, const Position& position) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  ElementPositionTable& table = s.Positions;
  const ElementPositionTable::Key key{static_cast<int>(kind), rp.NE,        rp.NPE,
                                      rp.NELT,                rp.NBHLF,     p.INCID.data(),
                                      s.IA.data(),            s.JA.data(),  s.STNPOS.data(),
                                      s.GMATP.extent1()};
  if (table.key == key && !table.pos.empty()) return table.pos.data();

  const int npe = rp.NPE;
  const std::size_t perElement = static_cast<std::size_t>(npe) * npe;
  const std::size_t entries = perElement * static_cast<std::size_t>(std::max(rp.NE, 0));
  const std::int64_t added = static_cast<std::int64_t>(entries) - table.Booked;
  if (added > 0 && !TotalStorage::Fits(StorageBytes(added, sizeof(std::int32_t)))) {
    INPERR("GloCol:: Could not allocate the assembly positions" + TotalStorage::RequestedText());
  }
  std::vector<std::int32_t> pos(entries);
  for (int L = 1; L <= rp.NE; ++L) {
    const int* ib = p.INCID.data() + static_cast<std::ptrdiff_t>(L - 1) * npe;
    std::int32_t* out = pos.data() + perElement * static_cast<std::size_t>(L - 1);
    for (int a = 0; a < npe; ++a)
      for (int b = 0; b < npe; ++b) {
        const std::ptrdiff_t q = position(ib[a], ib[b]);
        if (q == kNotFound) {
          INPERR("GloCol:: Could not find match for " + std::string(IntToStr(ib[a]).view()) +
                 " or " + std::string(IntToStr(ib[b]).view()) +
                 (ML < 2 ? " in P Assembly" : " in U Assembly"));
        }
        out[b * npe + a] = static_cast<std::int32_t>(q);
      }
  }
  table.pos = std::move(pos);
  table.key = key;
  TotalStorage::BookGrowth("SOL", "Int", static_cast<std::int64_t>(entries), table.Booked);
  return table.pos.data();
}

// Adds one element of N nodes into the global systems; pos holds the
// positions of its N x N pairs, column by column.  The flow and transport matrices
// share the positions, so one pass over the pairs fills both.
template <int N, class Index>
void AssembleElement(int L, int ML, const double* ELVOL, const double* ELFLOW,
                     const double* ELGRAV, const double* ELDISP, const double* ELADV,
                     const Index* pos) {
  const RunParameters& rp = gRunParameters;
  const bool flow = ML < 2;
  const bool transport = ML != 1 && rp.NOUMAT != 1;
  if (!flow && !transport) return;

  PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  const int* ib = p.INCID.data() + static_cast<std::ptrdiff_t>(L - 1) * N;
  double* gmatp = s.GMATP.data();
  double* gmatu = s.GMATU.data();
  if (flow) {
    double* volnod = p.VOLNOD.data();
    double* pvec = p.PVEC.data();
    for (int a = 0; a < N; ++a) {
      volnod[ib[a] - 1] += ELVOL[a];
      pvec[ib[a] - 1] += ELGRAV[a];
    }
  }
  if (flow && transport) {
    for (int b = 0; b < N; ++b)
      for (int a = 0; a < N; ++a) {
        const auto q = pos[b * N + a];
        gmatp[q] += ELFLOW[a + 8 * b];
        gmatu[q] += ELADV[a + 8 * b] + ELDISP[a + 8 * b];
      }
  } else if (flow) {
    for (int b = 0; b < N; ++b)
      for (int a = 0; a < N; ++a) gmatp[pos[b * N + a]] += ELFLOW[a + 8 * b];
  } else {
    for (int b = 0; b < N; ++b)
      for (int a = 0; a < N; ++a) gmatu[pos[b * N + a]] += ELADV[a + 8 * b] + ELDISP[a + 8 * b];
  }
}

// The same for an element of npe nodes (8 or 4).
template <class Index>
void AssembleElement(int L, int ML, const double* ELVOL, const double* ELFLOW,
                     const double* ELGRAV, const double* ELDISP, const double* ELADV,
                     const Index* pos) {
  if (gRunParameters.NPE == 8) {
    AssembleElement<8>(L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, pos);
  } else {
    AssembleElement<4>(L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, pos);
  }
}

template <class Position>
void Assemble(Kind kind, int L, int ML, const double* ELVOL, const double* ELFLOW,
              const double* ELGRAV, const double* ELDISP, const double* ELADV,
              const Position& position) {
  const int npe = gRunParameters.NPE;
  if (gSolverStorage.GMATP.size() <=
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    const std::int32_t* table = ElementPositions(kind, ML, position);
    AssembleElement(L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV,
                    table + static_cast<std::ptrdiff_t>(L - 1) * npe * npe);
    return;
  }
  // Band storage of more than 2^31 entries: the positions of each element
  // are computed as it comes (they need no search there).
  const int* ib = gPrimaryStorage.INCID.data() + static_cast<std::ptrdiff_t>(L - 1) * npe;
  std::ptrdiff_t pos[64];
  for (int b = 0; b < npe; ++b)
    for (int a = 0; a < npe; ++a) pos[b * npe + a] = position(ib[a], ib[b]);
  AssembleElement(L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, pos);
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
  Assemble(Kind::Column, L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, position);
}

void ASMTRI(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  const int* stnpos = gSolverStorage.STNPOS.data();
  const int* stencil = gPrimaryStorage.STENCIL.data();
  const int nbhlf = gRunParameters.NBHLF;
  auto position = [stnpos, stencil, nbhlf](int i, int j) -> std::ptrdiff_t {
    return i - 1 + stencil[stnpos[nbhlf + j - i - 1] - 1];
  };
  Assemble(Kind::Triad, L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, position);
}

void ASMBND(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  const auto rows = static_cast<std::ptrdiff_t>(gSolverStorage.GMATP.extent1());
  const int nbhlf = gRunParameters.NBHLF;
  auto position = [rows, nbhlf](int i, int j) -> std::ptrdiff_t {
    return (i - 1) + static_cast<std::ptrdiff_t>(nbhlf + j - i - 1) * rows;
  };
  Assemble(Kind::Band, L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, position);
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
