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
// What the positions of a storage kind depend on: the mesh's incidence and
// the storage's index lists.
ElementPositionTable::Key KeyOf(Kind kind) {
  const RunParameters& rp = gRunParameters;
  const SolverStorage& s = gSolverStorage;
  return {static_cast<int>(kind), rp.NE,        rp.NPE,       rp.NELT,          rp.NBHLF,
          gPrimaryStorage.INCID.data(), s.IA.data(), s.JA.data(), s.STNPOS.data(),
          s.GMATP.extent1()};
}

template <class Position>
const std::int32_t* ElementPositions(Kind kind, int ML, const Position& position) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  ElementPositionTable& table = s.Positions;
  const ElementPositionTable::Key key = KeyOf(kind);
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

// The position of the entry of row i and column j (1-based nodes) in each
// storage kind, or kNotFound.
auto ColumnPosition() {
  const int* ia = gSolverStorage.IA.data();
  const int* ja = gSolverStorage.JA.data();
  // The diagonal leads each column; the other rows follow in ascending
  // order, so a binary search over the short rest of the column finds them.
  return [ia, ja](int i, int j) -> std::ptrdiff_t {
    const int first = ja[j - 1] - 1, end = ja[j] - 1;
    if (first < end && ia[first] == i) return first;
    const int* hit = std::lower_bound(ia + first + 1, ia + end, i);
    if (hit != ia + end && *hit == i) return hit - ia;
    return kNotFound;
  };
}

auto TriadPosition() {
  const int* stnpos = gSolverStorage.STNPOS.data();
  const int* stencil = gPrimaryStorage.STENCIL.data();
  const int nbhlf = gRunParameters.NBHLF;
  return [stnpos, stencil, nbhlf](int i, int j) -> std::ptrdiff_t {
    return i - 1 + stencil[stnpos[nbhlf + j - i - 1] - 1];
  };
}

auto BandPosition() {
  const auto rows = static_cast<std::ptrdiff_t>(gSolverStorage.GMATP.extent1());
  const int nbhlf = gRunParameters.NBHLF;
  return [rows, nbhlf](int i, int j) -> std::ptrdiff_t {
    return (i - 1) + static_cast<std::ptrdiff_t>(nbhlf + j - i - 1) * rows;
  };
}

// The node pairs that share an element, each once, with the positions of
// their entries in the storage in use (kept while the mesh and the storage
// stay the same).
template <class Position>
const NodePairTable& NodePairs(Kind kind, const Position& position) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  NodePairTable& table = gSolverStorage.Pairs;
  const ElementPositionTable::Key key = KeyOf(kind);
  if (table.key == key && !table.diagonal.empty()) return table;

  const int npe = rp.NPE;
  std::vector<std::uint64_t> found;
  found.reserve(static_cast<std::size_t>(std::max(rp.NE, 0)) * npe * (npe - 1) / 2);
  for (int L = 1; L <= rp.NE; ++L) {
    const int* ib = p.INCID.data() + static_cast<std::ptrdiff_t>(L - 1) * npe;
    for (int a = 0; a < npe; ++a)
      for (int b = a + 1; b < npe; ++b) {
        const auto i = static_cast<std::uint64_t>(std::min(ib[a], ib[b]));
        const auto j = static_cast<std::uint64_t>(std::max(ib[a], ib[b]));
        if (i != j) found.push_back(i << 32 | j);
      }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<NodePairTable::Pair> pairs(found.size());
  for (std::size_t n = 0; n < found.size(); ++n) {
    const int i = static_cast<int>(found[n] >> 32);
    const int j = static_cast<int>(found[n] & 0xffffffffu);
    const std::ptrdiff_t ij = position(i, j), ji = position(j, i);
    if (ij == kNotFound || ji == kNotFound) {
      INPERR("GloCol:: Could not find match for " + std::string(IntToStr(i).view()) + " or " +
             std::string(IntToStr(j).view()) + " in U Assembly");
    }
    pairs[n] = {i, j, static_cast<std::size_t>(ij), static_cast<std::size_t>(ji)};
  }
  const DiagonalIndex diagonal;
  std::vector<std::size_t> diagonals(static_cast<std::size_t>(std::max(rp.NN, 0)));
  for (int node = 1; node <= rp.NN; ++node) diagonals[node - 1] = diagonal(node);
  table.pairs = std::move(pairs);
  table.diagonal = std::move(diagonals);
  table.key = key;
  TotalStorage::BookGrowth(
      "SOL", "Vec",
      static_cast<std::int64_t>(2 * table.pairs.size() + table.diagonal.size()), table.Booked);
  return table;
}

// Calls use(kind, position) with the storage kind in use and its positions.
template <class Use>
void WithStorageInUse(const Use& use) {
  if (gRunParameters.KSOLP == 0) {
    use(Kind::Band, BandPosition());
  } else if (gFileTables.LAPCOL) {
    use(Kind::Column, ColumnPosition());
  } else {
    use(Kind::Triad, TriadPosition());
  }
}

// The transport matrix G assembled from the elements (advection and
// dispersion, before the nodewise and boundary terms) made dissipative:
// its symmetric part S = (G + G^T) / 2 becomes diagonally dominant wherever
// its rows sum to 0 or more, and so positive semidefinite there.
//
// Why: the semi-discrete transport M dU/dt + G U = ... decays (or holds) a
// water's departures only where S is positive semidefinite.  Galerkin
// advection has a symmetric part of either sign: its couplings of node
// pairs are 1/2 the integral of CW rho q . grad(F_i F_j), positive (in this
// matrix, where the storage and the dispersion sit on the diagonal with a
// positive sign, anti-dissipative) where the discrete flow converges or
// diverges, most beside a point inlet or outlet.  There the semi-discrete
// system has growing modes: an implicit step of a length t damps a mode of
// rate -lambda only when t |lambda| exceeds 2, so short steps amplify the
// round-off of a uniform water step after step until the nodes beside the
// outlet leave it (and the reaction module fails), while long steps hide
// the fault.
//
// What: for each pair of nodes that share an element, s = (G_ij + G_ji) / 2
// summed over every element of the pair (the dispersion's part included,
// which may outweigh the advection's); where s > 0, the part of it the two
// rows cannot afford moves onto their diagonals (G_ij, G_ji less w, G_ii,
// G_jj more w: a graph Laplacian of positive weight, only dissipative).  A
// row affords positive couplings up to a quarter of its row's sum in S
// (S_ii - sum |S_ij| stays at 0 or more), which the net outflow of its
// fluxes (the boundary term of an outflow face) gives; rows inside the flow
// sum to 0 and keep none, so every anti-dissipative coupling there goes.
// A pair keeps the smaller of its two nodes' fractions.  Row sums are
// unchanged: a uniform U stays a fixed point to round-off, and the
// antisymmetric part (what carries the water) is untouched.  Uniform flow
// through a regular mesh has no such couplings inside it, so the matrix
// there stays the Galerkin one.
void DissipateTransportCouplings(const NodePairTable& table) {
  double* g = gSolverStorage.GMATU.data();
  const std::size_t nn = table.diagonal.size();
  // Per node: the sum of its row of S (half the row's and the column's sums
  // of G) and the sum of its positive couplings in S.
  std::vector<double> rowSum(nn), positive(nn);
  for (std::size_t n = 0; n < nn; ++n) rowSum[n] = g[table.diagonal[n]];
  for (const NodePairTable::Pair& pair : table.pairs) {
    const double both = g[pair.ij] + g[pair.ji];
    rowSum[pair.i - 1] += 0.5 * both;
    rowSum[pair.j - 1] += 0.5 * both;
    if (both > 0.0) {
      positive[pair.i - 1] += 0.5 * both;
      positive[pair.j - 1] += 0.5 * both;
    }
  }
  // The fraction of its positive couplings each row affords.
  for (std::size_t n = 0; n < nn; ++n) {
    const double afford = 0.5 * rowSum[n];
    positive[n] = positive[n] <= afford ? 1.0 : std::max(afford, 0.0) / positive[n];
  }
  const std::vector<double>& kept = positive;
  for (const NodePairTable::Pair& pair : table.pairs) {
    const double s = 0.5 * (g[pair.ij] + g[pair.ji]);
    if (!(s > 0.0)) continue;
    const double w = (1.0 - std::min(kept[pair.i - 1], kept[pair.j - 1])) * s;
    if (w == 0.0) continue;
    g[pair.ij] -= w;
    g[pair.ji] -= w;
    g[table.diagonal[pair.i - 1]] += w;
    g[table.diagonal[pair.j - 1]] += w;
  }
}

}  // namespace

void GloCol(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  Assemble(Kind::Column, L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, ColumnPosition());
}

void ASMTRI(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  Assemble(Kind::Triad, L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, TriadPosition());
}

void ASMBND(int L, int ML, const double* ELVOL, const double* ELFLOW, const double* ELGRAV,
            const double* ELDISP, const double* ELADV) {
  Assemble(Kind::Band, L, ML, ELVOL, ELFLOW, ELGRAV, ELDISP, ELADV, BandPosition());
}

void DissipativeTransport() {
  const RunParameters& rp = gRunParameters;
  if (rp.NE < 1 || rp.NN < 1) return;
  WithStorageInUse([](Kind kind, const auto& position) {
    DissipateTransportCouplings(NodePairs(kind, position));
  });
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
