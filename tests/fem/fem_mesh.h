// Regular test meshes in the simulator's module data, the matrix storage of
// a chosen kind, and element arrays to assemble: shared by the finite-element
// tests and the finite-element benchmark.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "model/modules.h"
#include "model/storage.h"
#include "model/zone_data.h"
#include "fem/assembly.h"
#include "fem/matrix_storage.h"
#include "input/zones.h"
#include "slap/fe_matrices.h"

namespace femtest {

// The three storage kinds with the assembler that serves each.
enum class Storage { Band, Column, Triad };

inline const char* StorageName(Storage s) {
  return s == Storage::Band ? "band" : s == Storage::Column ? "column" : "triad";
}

using Assembler = void (*)(int, int, const double*, const double*, const double*, const double*,
                           const double*);

inline Assembler AssemblerFor(Storage s) {
  return s == Storage::Band ? ASMBND : s == Storage::Column ? GloCol : ASMTRI;
}

// Node numbers (1-based) of element e (0-based) of a regular nx x ny (x nz)
// grid numbered x fastest: counter-clockwise in each layer, the lower
// layer first.
inline std::array<int, 8> GridElement(int nx, int ny, int nz, int e) {
  const int ex = nx - 1, ey = ny - 1;
  const int i = e % ex, j = (e / ex) % ey, k = e / (ex * ey);
  const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
  std::array<int, 8> v{};
  const int layers = nz > 1 ? 2 : 1;
  for (int l = 0; l < layers; ++l)
    for (int c = 0; c < 4; ++c)
      v[l * 4 + c] = (i + di[c]) + (j + dj[c]) * nx + (k + l) * nx * ny + 1;
  return v;
}

// Counts, incidence, initial and primary storage and the band width of a
// regular grid of nx x ny (x nz, nz = 1 for 2-D) nodes with nspec species.
// `extraNodes` adds nodes that belong to no element (the mesh is then
// declared irregular).
inline void SetUpRegularMesh(int nx, int ny, int nz, int nspec = 1, int extraNodes = 0) {
  RunParameters& rp = gRunParameters;
  const bool threeD = nz > 1;
  rp.MSHTYP = (threeD ? 3 : 2) * (extraNodes > 0 ? 1 : -1);
  rp.NN1 = nx;
  rp.NN2 = ny;
  rp.NN3 = threeD ? nz : 1;
  rp.NN = nx * ny * rp.NN3 + extraNodes;
  rp.NE = (nx - 1) * (ny - 1) * (threeD ? nz - 1 : 1);
  rp.NPE = threeD ? 8 : 4;
  rp.NE3D = threeD ? rp.NE : 1;
  rp.NINCID = rp.NPE * rp.NE;
  rp.NSPEC = nspec;
  rp.NSOP = rp.NSOU = rp.NOBS = 1;
  rp.NBCNOD = rp.NPBC + rp.NUBC + 1;
  AllocateInitialStorage();
  AllocatePrimaryStorage();
  int spread = 0;
  for (int e = 0; e < rp.NE; ++e) {
    const auto nodes = GridElement(nx, ny, nz, e);
    for (int a = 0; a < rp.NPE; ++a) gPrimaryStorage.INCID(e * rp.NPE + a + 1) = nodes[a];
    const auto [lo, hi] = std::minmax_element(nodes.begin(), nodes.begin() + rp.NPE);
    spread = std::max(spread, *hi - *lo);
  }
  rp.NBAND = 2 * spread + 1;
  rp.NBHLF = spread + 1;
}

// Every node its own zone (as without a zone file), with production and
// sorption parameters of NSPEC species, all zero.
inline void SetUpNodeZones() {
  const RunParameters& rp = gRunParameters;
  TervaZoneModule::Data& z = gTervaZoneModule;
  z.NodeZone.allocate(rp.NN);
  z.NodeZoneNo.allocate(rp.NN);
  z.ProdSorpZone.allocate(rp.NN);
  for (int i = 1; i <= rp.NN; ++i) {
    z.NodeZoneNo(i) = i;
    ProdSorpRecord& ps = z.ProdSorpZone(i);
    for (auto* a : {&ps.PRODF0, &ps.PRODS0, &ps.PRODF1, &ps.PRODS1, &ps.CHI1, &ps.CHI2})
      a->allocate(rp.NSPEC);
  }
}

// Solver codes and controls, then the matrix storage of the kind: band
// storage for the direct solver, otherwise pressure solver `pressureCode`
// and species solver `speciesCode` on column or triad storage.
inline void SetUpStorage(Storage kind, int pressureCode = 1, int speciesCode = 2,
                         double tol = 1e-10) {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  const bool direct = kind == Storage::Band;
  rp.KSOLP = direct ? 0 : pressureCode;
  rp.PITMAX = 2000;
  rp.PITOL = 1;
  rp.PTOL = tol;
  rp.PNSAVE = 10;
  for (int k = 1; k <= rp.NSPEC; ++k) {
    ini.KSOLU(k) = direct ? 0 : speciesCode;
    ini.UITMAX(k) = 2000;
    ini.UITOL(k) = speciesCode == 2 ? 0 : 1;
    ini.UTOL(k) = tol;
    ini.UNSAVE(k) = 10;
  }
  gFileTables.LAPCOL = kind != Storage::Triad;
  SetUpSolverStorage();
}

// The current storage kind.
inline Storage StorageInUse() {
  if (gRunParameters.KSOLP == 0) return Storage::Band;
  return gFileTables.LAPCOL ? Storage::Column : Storage::Triad;
}

// The matrix G (GMATP or GMATU) as a dense NN x NN array, row by row.  Triad
// values are read in triad order (before the first solve permutes them).
inline std::vector<double> Dense(const arrays::Array2<double>& G) {
  const RunParameters& rp = gRunParameters;
  const SolverStorage& s = gSolverStorage;
  const int nn = rp.NN;
  std::vector<double> d(static_cast<std::size_t>(nn) * nn, 0.0);
  auto add = [&](int i, int j, double v) { d[static_cast<std::size_t>(i - 1) * nn + (j - 1)] += v; };
  switch (StorageInUse()) {
    case Storage::Band:
      for (int i = 1; i <= nn; ++i)
        for (int c = 1; c <= rp.NBAND; ++c) {
          const int j = i + c - rp.NBHLF;
          if (j >= 1 && j <= nn) add(i, j, G(i, c));
        }
      break;
    case Storage::Column:
      for (int j = 1; j <= nn; ++j)
        for (int p = s.JA(j); p < s.JA(j + 1); ++p) add(s.IA(p), j, G(p, 1));
      break;
    case Storage::Triad:
      for (int p = 1; p <= rp.NELT; ++p) add(s.IA(p), s.JA(p), G(p, 1));
      break;
  }
  return d;
}

// Deterministic uniform numbers in [lo, hi).
class Random {
 public:
  explicit Random(std::uint64_t seed) : g_(seed) {}
  double operator()(double lo = 0.0, double hi = 1.0) {
    return lo + (hi - lo) * (static_cast<double>(g_() >> 11) * 0x1.0p-53);
  }

 private:
  std::mt19937_64 g_;
};

// The arrays one element hands to an assembler (matrices column by column,
// leading dimension 8).
struct ElementArrays {
  std::array<double, 8> vol{}, grav{};
  std::array<double, 64> flow{}, disp{}, adv{};

  void AssembleInto(Assembler assemble, int L, int ML) const {
    assemble(L, ML, vol.data(), flow.data(), grav.data(), disp.data(), adv.data());
  }
};

// Random element arrays; in 2-D the unused rows and columns 5 to 8 hold
// NaN, which no assembler may touch.
inline ElementArrays RandomElement(Random& r, int npe) {
  ElementArrays e;
  const double unused = std::nan("");
  for (int a = 0; a < 8; ++a) {
    e.vol[a] = a < npe ? r(0.5, 1.5) : unused;
    e.grav[a] = a < npe ? r(-1.0, 1.0) : unused;
    for (int b = 0; b < 8; ++b) {
      const bool used = a < npe && b < npe;
      e.flow[a + 8 * b] = used ? r(-1.0, 1.0) : unused;
      e.disp[a + 8 * b] = used ? r(-1.0, 1.0) : unused;
      e.adv[a + 8 * b] = used ? r(-1.0, 1.0) : unused;
    }
  }
  return e;
}

// Element arrays of a grid cell of size h (in every direction): the flow
// matrix is Q1 diffusion with conductivity k, the transport matrices Q1
// diffusion and Galerkin advection with velocity v (x, y, z) plus
// streamline upwind diffusion `upwind` |v| h; the volumes are the lumped
// cell volume.
inline ElementArrays GridCellElement(int dim, double h, double k, const double v[3],
                                     double upwind) {
  const slaptest::Grid cell{2, 2, dim == 3 ? 2 : 1, h, h, h};
  const slaptest::CellIntegrals c = slaptest::cell_integrals(cell);
  const int npe = c.npe;
  // Local node a of GridElement is corner (cx, cy, cz) of the cell, which
  // the cell integrals number cx + 2 cy + 4 cz.
  const int corner[8] = {0, 1, 3, 2, 4, 5, 7, 6};
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double du = speed > 0.0 ? upwind * h / speed : 0.0;  // times v v^T
  ElementArrays e;
  for (int a = 0; a < npe; ++a) {
    e.vol[a] = c.vol / npe;
    for (int b = 0; b < npe; ++b) {
      const int t = corner[a] * 8 + corner[b];
      double lap = 0.0, adv = 0.0, vv = 0.0;
      for (int d = 0; d < 3; ++d) {
        lap += c.S[d][t];
        adv += v[d] * c.G[d][t];
        for (int f = 0; f < 3; ++f) vv += v[d] * v[f] * c.ST[d * 3 + f][t];
      }
      e.flow[a + 8 * b] = k * lap;
      e.disp[a + 8 * b] = lap + du * vv;
      e.adv[a + 8 * b] = adv;
    }
  }
  return e;
}

}  // namespace femtest
