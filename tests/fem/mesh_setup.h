// Small models for the element routines: a regular mesh of hexahedra or
// quadrilaterals, optionally mapped (distorted) node by node, with one node
// and element zone per node and element, and the module storage the
// element routines read filled with plain defaults:
//   one solute species, porosity 0.25, permeability 1e-12 I, density 1000,
//   viscosity 1e-3, longitudinal and transverse dispersivities 10 and 1,
//   molecular diffusivity 1e-9, saturated flow, no gravity, pressure 0.
// Tests and the element benchmark change what they need afterwards.
#pragma once

#include <array>
#include <cmath>
#include <functional>

#include "model/modules.h"
#include "fem/elements.h"
#include "fem/matrix_storage.h"
#include "input/zones.h"

namespace meshsetup {

using Point = std::array<double, 3>;
using Map = std::function<Point(const Point&)>;

// Node number of grid point (i, j, k) of a grid with nx x ny x nz cells.
inline int GridNode(int i, int j, int k, int nx, int ny) {
  return 1 + i + (nx + 1) * (j + (ny + 1) * k);
}

inline void FillCommon(int nspec) {
  RunParameters& rp = gRunParameters;
  const int nn = rp.NN, ne = rp.NE, npe = rp.NPE;
  rp.NSPEC = nspec;
  rp.ME = -1;
  rp.KENRGY = 0;
  rp.KSPEC = 1;
  rp.RHOW0 = 1000.0;
  rp.BaseViscosity = 1.0e-3;
  rp.CW = 1.0;
  rp.ISTEP = 1;
  rp.ITPIC = 1;
  rp.MAXSTP = 100;
  rp.TIMMAX = 1.0e12;
  rp.NPRCYC = 1;
  rp.LCOLPR = 1;
  rp.NodeZones = nn;
  rp.ElemZones = ne;

  PrimaryStorage& ps = gPrimaryStorage;
  for (auto* a : {&ps.PSNAP, &ps.PITR, &ps.VOLNOD, &ps.PVEC}) a->allocate(nn, 0.0);
  ps.RHONOD.allocate(nn, rp.RHOW0);
  ps.RHOPRV.allocate(nn, rp.RHOW0);
  ps.UITR.allocate(nn, nspec, 0.0);
  ps.VELMAG.allocate(ne, 0.0);
  ps.VELANG1.allocate(ne, 0.0);
  ps.VELANG2.allocate(rp.NE3D, 0.0);
  ps.ELGRVX.allocate(ne, npe, 0.0);
  ps.ELGRVY.allocate(ne, npe, 0.0);
  ps.ELGRVZ.allocate(rp.NE3D, npe, 0.0);

  InitialStorage& is = gInitialStorage;
  for (auto* a : {&is.VISC0, &is.DRWDU, &is.URHOW0}) a->allocate(nspec, 0.0);
  is.SIGMAW.allocate(nspec, 1.0e-9);
  is.DISPMULT.allocate(nspec, 1.0);

  TervaZoneModule::Data& z = gTervaZoneModule;
  z.NodeZone.allocate(nn);
  z.NodeZoneNo.allocate(nn);
  for (int n = 1; n <= nn; ++n) {
    z.NodeZone(n).POR = 0.25;
    z.NodeZoneNo(n) = n;
  }
  z.ElementZone.allocate(ne);
  z.ElemZoneNo.allocate(ne);
  for (int L = 1; L <= ne; ++L) {
    ElementZoneRecord& e = z.ElementZone(L);
    e.PXX = e.PYY = e.PZZ = 1.0e-12;
    e.ALMAX = e.ALMID = e.ALMIN = 10.0;
    e.ATMAX = e.ATMID = e.ATMIN = 1.0;
    e.AT2MAX = e.AT2MID = e.AT2MIN = 1.0;
    z.ElemZoneNo(L) = L;
  }
}

// nx x ny x nz hexahedra on the unit box, node positions mapped by `map`.
inline void HexMesh(int nx, int ny, int nz, const Map& map = {}, int nspec = 1) {
  RunParameters& rp = gRunParameters;
  rp.MSHTYP = 3;
  rp.NPE = 8;
  rp.NN = (nx + 1) * (ny + 1) * (nz + 1);
  rp.NE = nx * ny * nz;
  rp.NE3D = rp.NE;
  rp.NINCID = 8 * rp.NE;
  PrimaryStorage& ps = gPrimaryStorage;
  for (auto* a : {&ps.X, &ps.Y, &ps.Z}) a->allocate(rp.NN, 0.0);
  for (int k = 0; k <= nz; ++k) {
    for (int j = 0; j <= ny; ++j) {
      for (int i = 0; i <= nx; ++i) {
        Point p = {double(i) / nx, double(j) / ny, double(k) / nz};
        if (map) p = map(p);
        const int n = GridNode(i, j, k, nx, ny);
        ps.X(n) = p[0], ps.Y(n) = p[1], ps.Z(n) = p[2];
      }
    }
  }
  ps.INCID.allocate(rp.NINCID);
  int pos = 1;
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        for (int kk = 0; kk < 2; ++kk) {
          ps.INCID(pos++) = GridNode(i, j, k + kk, nx, ny);
          ps.INCID(pos++) = GridNode(i + 1, j, k + kk, nx, ny);
          ps.INCID(pos++) = GridNode(i + 1, j + 1, k + kk, nx, ny);
          ps.INCID(pos++) = GridNode(i, j + 1, k + kk, nx, ny);
        }
      }
    }
  }
  FillCommon(nspec);
}

// nx x ny quadrilaterals on the unit square (map sees z = 0 and its third
// component is ignored), with a uniform mesh thickness.
inline void QuadMesh(int nx, int ny, const Map& map = {}, double thickness = 1.0, int nspec = 1) {
  RunParameters& rp = gRunParameters;
  rp.MSHTYP = 2;
  rp.NPE = 4;
  rp.NN = (nx + 1) * (ny + 1);
  rp.NE = nx * ny;
  rp.NE3D = 1;
  rp.NINCID = 4 * rp.NE;
  PrimaryStorage& ps = gPrimaryStorage;
  for (auto* a : {&ps.X, &ps.Y, &ps.Z}) a->allocate(rp.NN, 0.0);
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      Point p = {double(i) / nx, double(j) / ny, 0.0};
      if (map) p = map(p);
      const int n = GridNode(i, j, 0, nx, ny);
      ps.X(n) = p[0], ps.Y(n) = p[1], ps.Z(n) = thickness;
    }
  }
  ps.INCID.allocate(rp.NINCID);
  int pos = 1;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      ps.INCID(pos++) = GridNode(i, j, 0, nx, ny);
      ps.INCID(pos++) = GridNode(i + 1, j, 0, nx, ny);
      ps.INCID(pos++) = GridNode(i + 1, j + 1, 0, nx, ny);
      ps.INCID(pos++) = GridNode(i, j + 1, 0, nx, ny);
    }
  }
  FillCommon(nspec);
}

// Pressure (PSNAP and PITR) from a function of the node position.
inline void SetPressure(const std::function<double(double, double, double)>& p) {
  PrimaryStorage& ps = gPrimaryStorage;
  for (int n = 1; n <= gRunParameters.NN; ++n) {
    ps.PSNAP(n) = ps.PITR(n) = p(ps.X(n), ps.Y(n), ps.Z(n));
  }
}

// Permeability tensor (row by row) of every element zone.
inline void SetPermeability(const std::array<double, 9>& k) {
  for (ElementZoneRecord& e : gTervaZoneModule.ElementZone) {
    e.PXX = k[0], e.PXY = k[1], e.PXZ = k[2];
    e.PYX = k[3], e.PYY = k[4], e.PYZ = k[5];
    e.PZX = k[6], e.PZY = k[7], e.PZZ = k[8];
  }
}

// SLAP Column matrix storage for the iterative solvers, built from the
// incidence as at start-up.
inline void UseColumnStorage() {
  gRunParameters.KSOLP = 1;
  gFileTables.LAPCOL = true;
  ColAllocateSolverStorage();
}

// A mesh distorted smoothly enough that every element stays convex.
inline Point Distort(const Point& p) {
  const double x = p[0], y = p[1], z = p[2];
  return {x + 0.12 * std::sin(3.0 * y + 1.0) * (0.5 + z) + 0.05 * y,
          y + 0.10 * std::sin(2.0 * x + 2.0 * z) + 0.03 * x,
          z + 0.08 * std::cos(2.5 * x + y) + 0.04 * y};
}

}  // namespace meshsetup
