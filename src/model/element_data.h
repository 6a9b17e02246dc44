// Module data of the element routines (fem/elements.h): the element arrays,
// the values at the Gauss points of the element being integrated, and the
// Gauss-point geometry and zone rotations kept while the mesh stays the same.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/modules.h"
#include "model/nodal_data.h"
#include "model/shape_functions.h"

// Everything known at one local point of an element (arrays numbered from 0:
// node i is local node i + 1; direction d = 0, 1, 2 is x, y, z).
template <int D>
struct PointValues {
  fem::NodeValues<D> F{};                  // basis values
  fem::NodeValues<D> W{};                  // weighting values
  std::array<fem::NodeValues<D>, D> dF{};  // global basis gradients
  std::array<fem::NodeValues<D>, D> dW{};  // global weighting gradients (at the Gauss
                                           // points only where the flow terms use them)
  fem::Matrix<D> J{};                      // Jacobian, row d along local direction d
                                           // (EvaluatePoint only)
  double det = 0.0;                        // Jacobian determinant
  std::array<double, D> v{};               // pore velocity (EvaluatePoint only)
  std::array<double, D> r{};               // consistent density-gravity vector
  double vmag = 0.0;                       // speed |v| (EvaluatePoint only)
  std::array<double, D> q{};               // Darcy flux (element sweeps)
  double qmag = 0.0;                       // its size |q|
  double S = 0.0;                          // saturation
  double rho = 0.0;                        // fluid density
  double rhoFlow = 0.0;                    // density of the flow's mass flux: that of the
                                           // pressure solution the velocity belongs to
  double mu = 0.0;                         // viscosity (where the flow terms are evaluated)
  double phi = 0.0;                        // porosity
  double kr = 0.0;                         // relative permeability
  double thickness = 0.0;                  // mesh thickness (2-D only)
  std::array<double, D> a{};               // upstream parameters of W (0: W is the basis)
  // Where the flow terms that solved the transport's flow tested with
  // upstream weighting functions (`flowTested`), the global gradients of
  // those test functions less the basis gradients (transport sweeps only).
  bool flowTested = false;
  std::array<fem::NodeValues<D>, D> dTF{};
};

// The geometry of an element at its Gauss points (in integration order):
// Jacobian determinants and inverse Jacobians C.  The global basis
// gradients follow from C and the local ones when a record comes into use:
// forming them costs less than reading them back from a record per element
// of a distorted mesh.
template <int D>
struct GaussGeometry {
  fem::NodeValues<D> det{};
  std::array<fem::Matrix<D>, fem::kNodes<D>> C{};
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
  // Global basis gradients at the Gauss points of record `gradientsOf` (-1:
  // none yet), the record of the element integrated last: the elements of a
  // regular mesh share them without forming them again.
  int gradientsOf = -1;
  std::array<std::array<fem::NodeValues<D>, D>, fem::kNodes<D>> gradients{};
  bool repeated = false;  // that element has the record of the one before it
  // Patterns dF^T K dF at the Gauss points of record `of` (-1: none yet) for
  // a tensor K, as element arrays: the conductance matrix of an element of
  // that record, tested with the basis, is their sum weighted by the
  // mobility and integration weight of each point (K the permeability), and
  // so is the isotropic part of its dispersion matrix (K the identity).
  struct Patterns {
    int of = -1;
    fem::Matrix<D> K{};
    std::array<std::array<double, 64>, fem::kNodes<D>> pattern{};
  };
  Patterns conductance, laplacian;
  // Counts booked in TotalStorage under "TER": the entries of shapeOf
  // ("Int") and the 8-byte words of the shapes and their geometry ("Vec").
  std::int64_t BookedIndex = 0;
  std::int64_t BookedWords = 0;
};

// Rotation matrix of an element zone's three angles, kept with the angles it
// was computed from.
struct ZoneRotation {
  double A1 = 0.0, A2 = 0.0, A3 = 0.0;
  bool set = false;
  double G[9] = {};
};

// Which pressure the fluxes at the Gauss points belong to: the iterate of
// the coefficients (PSNAP, with the densities of the iteration before,
// RHOPRV; only the direction of the upstream test functions of the flow
// terms is taken from it), a pressure solved (with the densities RHONOD it
// was solved with; FlowFill), or the flow kept from the last pressure
// solution (FlowField).
enum class VelocityOf { Iterate, Solution, Kept };

// The flow the transport terms are given: at every Gauss point of every
// element the Darcy flux (pore velocity times porosity and saturation) and
// the fluid density of the last pressure solution, both with the fluid state
// (viscosity, density, relative permeability) that solution was assembled
// with, so that the flux is the one whose divergence the flow equation
// balanced.  Under steady flow it is the steady flow, and the restart file
// keeps it with the boundary values it was solved with.  The time loop owns
// the flow of a run (TervaState); the element routines fill it in the sweep
// of the transport terms that follows a pressure solution (FlowFill) and
// read it otherwise.
struct FlowField {
  int dim = 0;                 // 2 or 3 once kept; 0 before the first pressure solution
  std::vector<double> values;  // per element and Gauss point: dim flux components, density
  std::vector<double> inflows;  // fluid inflow at each specified-pressure node (PBFLOW)
  // The boundary values the steady flow was solved with: the factor of every
  // specified-pressure node (PBCFACN), its pressure (PBC) and the fluid
  // source rate of every node (QNODE); empty before the first steady solution.
  std::vector<double> factors, pressures, sources;
  // The fluid density of every node that the first steady flow was solved
  // with: under steady flow the water of a node keeps the mass the flow gave
  // it, through later solutions of the flow too, so the transport's
  // storage, the budgets and the reaction module take it.
  std::vector<double> densities;
  // The pressure of every node at which the first steady flow gave the
  // node the water of its specific storage (Ss times the integral of S dP):
  // a flow solved again at other pressures leaves it that water, as it
  // leaves its density.
  std::vector<double> waterPressures;
  bool steady = false;      // the flow is a steady flow solved with those values
  // The upstream parameters (a of fem::UpstreamWeights, dim per Gauss point,
  // 0 where the basis) of the test functions of the flow terms that solved
  // this flow, per element and Gauss point; empty where the flow terms
  // tested with the basis alone (no upstream weighting).  The water those
  // test functions move between an element's nodes carries the transport.
  std::vector<double> tests;
  // The upstream parameters (as `tests`) of the flow terms assembled last,
  // for the pressure they are solved for: they become `tests` when the flow
  // of that pressure is kept, and a pressure that is not solved leaves
  // `tests` with the flow kept before.
  std::vector<double> assembledTests;
  std::int64_t Booked = 0;  // values booked in TotalStorage under "TER"
  std::int64_t BookedTests = 0;

  template <int D>
  static std::size_t Size(int NE) {
    return static_cast<std::size_t>(NE > 0 ? NE : 0) * fem::kNodes<D> * (D + 1);
  }
  template <int D>
  bool Kept(int NE) const {
    return dim == D && values.size() == Size<D>(NE);
  }
  // Room for the flow of NE elements (booked under "TER"); the values stay
  // when there is room already.
  template <int D>
  void Allocate(int NE) {
    if (Kept<D>(NE)) return;
    dim = D;
    values.assign(Size<D>(NE), 0.0);
    TotalStorage::BookGrowth("TER", "Vec", static_cast<std::int64_t>(values.size()), Booked);
  }
  template <int D>
  double* At(int L, int g) {
    return values.data() + (static_cast<std::size_t>(L - 1) * fem::kNodes<D> + g) * (D + 1);
  }
  template <int D>
  const double* At(int L, int g) const {
    return values.data() + (static_cast<std::size_t>(L - 1) * fem::kNodes<D> + g) * (D + 1);
  }
  template <int D>
  static std::size_t TestsSize(int NE) {
    return static_cast<std::size_t>(NE > 0 ? NE : 0) * fem::kNodes<D> * D;
  }
  // The test parameters of element L (dim per Gauss point), or null when
  // the flow has none.
  template <int D>
  const double* TestsOf(int L) const {
    const std::size_t at = static_cast<std::size_t>(L - 1) * fem::kNodes<D> * D;
    if (dim != D || tests.size() < at + fem::kNodes<D> * D) return nullptr;
    return tests.data() + at;
  }
  // Room for the test parameters of the flow terms of NE elements (none
  // without upstream weighting); those held stay when the size is the same.
  template <int D>
  void SizeAssembledTests(int NE, bool upstream) {
    const std::size_t size = upstream ? TestsSize<D>(NE) : std::size_t{0};
    if (assembledTests.size() != size) assembledTests.assign(size, 0.0);
  }
  // The test parameters of the flow terms of element L to fill, or null
  // where none are kept.
  template <int D>
  double* AssembledTestsOf(int L) {
    const std::size_t at = static_cast<std::size_t>(L - 1) * fem::kNodes<D> * D;
    if (assembledTests.size() < at + fem::kNodes<D> * D) return nullptr;
    return assembledTests.data() + at;
  }
  // Takes the test parameters `from` (empty: none) of a flow just kept.
  void TakeTests(const std::vector<double>& from) {
    tests = from;
    TotalStorage::BookGrowth("TER", "Vec", static_cast<std::int64_t>(tests.size()), BookedTests);
  }
};

// A flow field that an element sweep fills: the flow of `pressure` (the
// pressure just solved) with the states of the iterate it was solved with.
struct FlowFill {
  FlowField& field;
  const arrays::Array1<double>& pressure;
};

// The steady flow of the restart file of a warm start, as the initial
// conditions reader found it (empty otherwise): the time loop takes it over
// at its set-up.
inline FlowField gRestartFlow;

// Where a run solves the pressure or the transport alone on some steps
// (NPCYC or NUCYC above 1), what its cycles carry from one step to the
// next, which a restart keeps so that a warm start goes on as the run
// would have: the step the run had reached in its cycles and the mode of
// that step (ML), the cycles, the times of the last pressure and transport
// solutions and the step lengths of the solutions before them (TSOLP,
// TSOLU, DTPPREV, DTPREVU1), the flow of the last pressure solved and the
// density its iterate left the nodes (RHONOD, which a step of transport
// alone keeps; the restart's density block is the water's) with the
// nodes' volumes its integration gave (VOLNOD), the flow
// the transport has not moved with yet (FlowLead, InflowLead), the water
// that flow brings each node a second (FlowWaterRate), the water the
// transport holds its solutes in and that of the start of the species'
// budgets' period with its values U, and the reactions not yet booked.
// The time loop fills it at a store and takes it over at a warm start's
// set-up (`held`: the restart file had one).
struct SolutionCycle {
  bool held = false;
  int step = 0, ML = 0, NPCYC = 1, NUCYC = 1;
  double TSOLP = 0.0, TSOLU = 0.0, DTPPREV = 0.0, DTPREVU1 = 0.0;
  FlowField flow;
  std::vector<double> density, volumes;  // by node
  std::vector<double> flowLead, inflowLead, flowWaterRate;
  NodeWater transportWater, transportStartWater;
  std::vector<double> transportStartU;  // node i, species k at (k - 1) NN + i - 1
  std::vector<double> pendingWater;     // by node
  std::vector<double> pendingGains;     // node i, species k at (k - 1) NN + i - 1
};
// The solution cycle of the restart file of a warm start, as the initial
// conditions reader found it.
inline SolutionCycle gRestartCycle;

// The fluid state of one pressure and concentration iterate (PITR, UITR,
// RHONOD) at every Gauss point of every element: saturation, porosity and
// density, and, where the flow terms are wanted (`flow`), the relative
// permeability, the viscosity and the consistent density-gravity vector of
// the nodal densities.  Evaluated once per iterate (GaussPointStates, in
// fem/elements.h) and read by every element sweep of that iterate: the flow
// terms, the transport terms and the flow of the pressure solved.
struct PointStates {
  // Values of one point: S, porosity, density, kr, viscosity, then the D
  // components of the density-gravity vector.
  enum Value { kS = 0, kPorosity, kDensity, kRelativePermeability, kViscosity, kGravity };
  template <int D>
  static constexpr int kStride = kGravity + D;

  int dim = 0;        // 2 or 3 once evaluated
  bool flow = false;  // kr, viscosity and the density-gravity vector are evaluated
  std::vector<double> values;  // per element and Gauss point, kStride<D> values
  std::int64_t Booked = 0;     // values booked in TotalStorage under "TER"

  template <int D>
  static std::size_t Size(int NE) {
    return static_cast<std::size_t>(NE > 0 ? NE : 0) * fem::kNodes<D> * kStride<D>;
  }
  // Room for the states of NE elements (booked under "TER").
  template <int D>
  void Allocate(int NE) {
    if (dim == D && values.size() == Size<D>(NE)) return;
    dim = D;
    values.assign(Size<D>(NE), 0.0);
    TotalStorage::BookGrowth("TER", "Vec", static_cast<std::int64_t>(values.size()), Booked);
  }
  template <int D>
  double* At(int L, int g) {
    return values.data() + (static_cast<std::size_t>(L - 1) * fem::kNodes<D> + g) * kStride<D>;
  }
  template <int D>
  const double* At(int L, int g) const {
    return values.data() + (static_cast<std::size_t>(L - 1) * fem::kNodes<D> + g) * kStride<D>;
  }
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
