// Finite-element integration of the flow and transport equations over the
// eight-node hexahedra of a 3-D mesh (ELEMN3) and the four-node
// quadrilaterals of a 2-D mesh (ELEMN2), with the evaluation of the basis,
// weighting functions and fluid state at one local point (SHAPE3, SHAPE2).
//
// Every element is integrated by 2 x 2 (x 2) Gauss quadrature; its arrays
// are handed to the assembler of the matrix storage in use (fem/assembly.h):
//   ELVOL   its share of the volume of each of its nodes,
//   ELFLOW  the flow (conductance) matrix,
//   ELGRAV  the density-gravity (buoyancy) vector of the flow equation,
//   ELDISP  the dispersion and diffusion matrix of the transport equation,
//   ELADV   the advection matrix of the transport equation;
// row = test node, column = trial node, both in incidence order, stored
// column by column with a leading dimension of 8 (entry (i, j) at index
// (i - 1) + 8 (j - 1)); a quadrilateral uses the first 4 rows and columns.
//
// Solution mode ML: 0 flow and transport terms of the current species
// KSPEC, 1 flow terms only, 2 transport terms only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "fem/shape_functions.h"

// Everything known at one local point of an element (arrays numbered from 0:
// node i is local node i + 1; direction d = 0, 1, 2 is x, y, z).
template <int D>
struct PointValues {
  fem::NodeValues<D> F{};                  // basis values
  fem::NodeValues<D> W{};                  // weighting values
  std::array<fem::NodeValues<D>, D> dF{};  // global basis gradients
  std::array<fem::NodeValues<D>, D> dW{};  // global weighting gradients
  fem::Matrix<D> J{};                      // Jacobian, row d along local direction d
                                           // (EvaluatePoint only)
  double det = 0.0;                        // Jacobian determinant
  std::array<double, D> v{};               // fluid velocity
  std::array<double, D> r{};               // consistent density-gravity vector
  double vmag = 0.0;                       // speed |v|
  double S = 0.0;                          // saturation
  double rho = 0.0;                        // fluid density
  double mu = 0.0;                         // viscosity
  double phi = 0.0;                        // porosity
  double kr = 0.0;                         // relative permeability
  double thickness = 0.0;                  // mesh thickness (2-D only)
};

// The geometry of an element at its Gauss points (in integration order):
// Jacobian determinants, inverse Jacobians C and global basis gradients.
template <int D>
struct GaussGeometry {
  fem::NodeValues<D> det{};
  std::array<fem::Matrix<D>, fem::kNodes<D>> C{};
  std::array<std::array<fem::NodeValues<D>, D>, fem::kNodes<D>> dF{};
};

// Gauss-point geometry of the elements, computed when an element is first
// integrated and kept while its shape stays the same.  Elements of the same
// shape and size (the same coordinates relative to their first node) share
// one record, so a regular mesh keeps a handful of records.  The shape of an
// element is compared with that of its record at every integration, so a
// changed incidence or changed coordinates give the element a new record.
template <int D>
struct GeometryCache {
  // Node coordinates relative to the first node, bit for bit.
  using Shape = std::array<std::uint64_t, D*(fem::kNodes<D> - 1)>;
  struct ShapeHash {
    std::size_t operator()(const Shape& s) const {
      std::uint64_t h = 1469598103934665603ULL;
      for (std::uint64_t w : s) h = (h ^ w) * 1099511628211ULL;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  std::vector<int> shapeOf;  // record of element L at L - 1; -1 before its first use
  std::vector<Shape> shapes;
  std::vector<GaussGeometry<D>> geometry;  // one per shape
  std::unordered_map<Shape, int, ShapeHash> known;
};

// Rotation matrix of an element zone's three angles, kept with the angles it
// was computed from.
struct ZoneRotation {
  double A1 = 0.0, A2 = 0.0, A3 = 0.0;
  bool set = false;
  double G[9] = {};
};

// Module storage of the element routines: the element arrays (overwritten
// element by element and kept between calls; a part that is not computed
// keeps the values of the previous element) and the Gauss-point values of
// the element being integrated.
struct ElementIntegration {
  std::array<double, 8> ELVOL{};
  std::array<double, 64> ELFLOW{};
  std::array<double, 8> ELGRAV{};
  std::array<double, 64> ELDISP{};
  std::array<double, 64> ELADV{};

  std::array<PointValues<3>, 8> Points3{};
  std::array<PointValues<2>, 4> Points2{};

  // First-call switches (1 once the geometry pass has started) and the
  // numbers of corners with a determinant of 0 or below, 3-D and 2-D.
  int FirstCall3 = 0;
  int BadJacobians3 = 0;
  int FirstCall2 = 0;
  int BadJacobians2 = 0;

  GeometryCache<3> Geometry3;
  GeometryCache<2> Geometry2;
  std::vector<ZoneRotation> ZoneRotations;  // by element zone number - 1

  template <int D>
  GeometryCache<D>& Geometry() {
    if constexpr (D == 3) {
      return Geometry3;
    } else {
      return Geometry2;
    }
  }

  template <int D>
  std::array<PointValues<D>, fem::kNodes<D>>& Points() {
    if constexpr (D == 3) {
      return Points3;
    } else {
      return Points2;
    }
  }
};

inline ElementIntegration gElementIntegration;

// The element routines.  The first call of a run checks the geometry of
// every element (a corner with a Jacobian determinant of 0 or below ends the
// run after all elements are listed) and stores the gravity vector along the
// local axes of every element corner (ELGRVX, ELGRVY, ELGRVZ).  Every call
// then integrates all elements with the solution mode ML, stores element
// centroid velocities at output steps and nodal velocities for the Tecplot
// node file, and assembles the element arrays.
void ELEMN3(int ML);
void ELEMN2(int ML);

// Integration of element L alone: fills the Gauss-point values and the
// element arrays of mode ML (as ELEMN3 and ELEMN2 do before assembling),
// the element's centroid velocity when `centroidVelocity` and the nodal
// velocities of its nodes when NodalVelocityWanted.  Needs the gravity
// vectors of the geometry pass.
void IntegrateHexahedron(int L, int ML, bool centroidVelocity);
void IntegrateQuadrilateral(int L, int ML, bool centroidVelocity);

// Basis, weighting functions and fluid state of element L at the local
// point (XLOC, YLOC[, ZLOC]).  mode 0 (Jacobian only) writes F, DET and the
// Jacobian alone; any other mode writes everything.  SHAPE2 adds the
// interpolated mesh thickness THICK.  In the full mode a Jacobian
// determinant or a porosity of 0 or below, or a viscosity that is not a
// positive finite number, ends the run through INPERR naming the element.
void SHAPE3(int mode, int L, double XLOC, double YLOC, double ZLOC, std::span<double, 8> F,
            std::span<double, 8> W, double& DET, std::span<double, 8> DFDX,
            std::span<double, 8> DFDY, std::span<double, 8> DFDZ, std::span<double, 8> DWDX,
            std::span<double, 8> DWDY, std::span<double, 8> DWDZ, double& VX, double& VY,
            double& VZ, double& SW, double& RHO, double& VISC, double& POR, double& VMAG,
            double& RELK, double& J11, double& J12, double& J13, double& J21, double& J22,
            double& J23, double& J31, double& J32, double& J33, double& RGX, double& RGY,
            double& RGZ);
void SHAPE2(int mode, int L, double XLOC, double YLOC, std::span<double, 4> F,
            std::span<double, 4> W, double& DET, std::span<double, 4> DFDX,
            std::span<double, 4> DFDY, std::span<double, 4> DWDX, std::span<double, 4> DWDY,
            double& THICK, double& VX, double& VY, double& SW, double& RHO, double& VISC,
            double& POR, double& VMAG, double& RELK, double& J11, double& J12, double& J21,
            double& J22, double& RGX, double& RGY);

// Name of the element routine of dimension D, for messages.
template <int D>
inline constexpr const char* kElementRoutine = D == 3 ? "ELEMN3" : "ELEMN2";

// The shared evaluation behind SHAPE3 (D = 3) and SHAPE2 (D = 2).
template <int D>
void EvaluatePoint(int mode, int L, const std::array<double, D>& x, PointValues<D>& p);

// The same at the Gauss points of element L, in integration order, with the
// element's node data gathered once and its geometry taken from the kept
// Gauss-point geometry (computed on first use for the whole mesh).
template <int D>
void EvaluateGaussPoints(int L, std::array<PointValues<D>, fem::kNodes<D>>& points);

// Permeability tensor of the zone of element L, K[row][column] in global
// axes.
template <int D>
fem::Matrix<D> ZonePermeability(int L);

// Viscosity of water at temperature T (degrees Celsius) in kg/(m s), times
// the unit factor VISC0 of the energy species.
double TemperatureViscosity(double VISC0, double T);
