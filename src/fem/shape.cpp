// Basis, weighting functions and fluid state at one point of a hexahedron
// (SHAPE3) or a quadrilateral (SHAPE2).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "input/input_utils.h"
#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "fem/elements.h"
#include "model/soil_water.h"
#include "model/zone_data.h"

using fem::kNodes;
using fem::Matrix;
using fem::NodeValues;

namespace {

// Ends the run for a fluid state at a point of element L that the flow
// equations cannot use.
template <int D>
[[noreturn]] void PointError(int L, std::string_view what) {
  gErrorState.IOSTS = 0;
  INPERR(std::string(kElementRoutine<D>) + ": Element [" + std::string(IntToStr(L).stripped()) +
         "] has " + std::string(what) + " at a Gauss point");
}

// What the points of one element read from its nodes and its zone,
// gathered once per element (NodeReads says which of it).
template <int D>
struct ElementNodes {
  int L;
  std::array<int, kNodes<D>> node;
  std::array<NodeValues<D>, D> coord;
  NodeValues<D> thickness;  // 2-D
  NodeValues<D> driving;    // pressure whose gradient drives the velocities
  NodeValues<D> pitr, porosity;
  // Gravity along the local axes at each corner times the nodal density of
  // the current (rg) and of the previous iteration (qg).
  std::array<NodeValues<D>, D> rg, qg;
  Matrix<D> K;  // permeability of the element's zone
};

// What Gather reads besides the node numbers and coordinates (and, of a
// quadrilateral, the mesh thickness).
struct NodeReads {
  bool state = false;    // pressure iterate and porosity
  bool gravity = false;  // the nodal densities RHONOD at the corner gravities (rg)
  // The pressure that drives the velocities (with the zone's permeability),
  // and the densities of the iteration before at the corner gravities (qg).
  const arrays::Array1<double>* driving = nullptr;
  bool previousGravity = false;
};

// How many elements ahead the corner gravities are fetched.
constexpr int kAhead = 16;

template <int D>
void Gather(int L, ElementNodes<D>& en, const NodeReads& reads) {
  constexpr int N = kNodes<D>;
  const PrimaryStorage& ps = gPrimaryStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  const arrays::Array1<double>* xyz[3] = {&ps.X, &ps.Y, &ps.Z};
  const arrays::Array2<double>* grav[3] = {&ps.ELGRVX, &ps.ELGRVY, &ps.ELGRVZ};
  en.L = L;
  if (reads.state && L + kAhead <= gRunParameters.NE) {
    // The corner gravities are read element after element, from D arrays
    // of one column per corner, beside the element's zone record: too many
    // streams for the hardware to follow, so the lines of a later element
    // are asked for now.
    for (int d = 0; d < D; ++d) {
      for (int i = 1; i <= N; ++i) __builtin_prefetch(&(*grav[d])(L + kAhead, i));
    }
    const char* zone = reinterpret_cast<const char*>(
        &zones.ElementZone(zones.ElemZoneNo(L + kAhead)));
    for (std::size_t at = 0; at < sizeof(ElementZoneRecord); at += 64)
      __builtin_prefetch(zone + at);
    __builtin_prefetch(zone + sizeof(ElementZoneRecord) - 1);
    // And so are the nodal values, one stream per array and row of nodes.
    const std::size_t first = static_cast<std::size_t>(L + kAhead - 1) * N;
    for (int i = 1; i <= N; ++i) {
      const int n = ps.INCID(first + i);
      for (int e = 0; e < D; ++e) __builtin_prefetch(&(*xyz[e])(n));
      __builtin_prefetch(&ps.PITR(n));
      __builtin_prefetch(&ps.RHONOD(n));
      __builtin_prefetch(&zones.NodeZoneNo(n));
    }
  }
  for (int i = 0; i < N; ++i) {
    const int n = ps.INCID(static_cast<std::size_t>(L - 1) * N + i + 1);
    en.node[i] = n;
    for (int e = 0; e < D; ++e) en.coord[e][i] = (*xyz[e])(n);
    if constexpr (D == 2) en.thickness[i] = ps.Z(n);
    if (reads.driving != nullptr) en.driving[i] = (*reads.driving)(n);
    if (reads.state) {
      en.pitr[i] = ps.PITR(n);
      en.porosity[i] = zones.NodeZone(zones.NodeZoneNo(n)).POR;
    }
    if (!reads.gravity && !reads.previousGravity) continue;
    const double rho = ps.RHONOD(n), previous = ps.RHOPRV(n);
    for (int d = 0; d < D; ++d) {
      const double g = (*grav[d])(L, i + 1);
      if (reads.gravity) en.rg[d][i] = rho * g;
      if (reads.previousGravity) en.qg[d][i] = previous * g;
    }
  }
  if (reads.driving != nullptr) en.K = ZonePermeability<D>(L);
}

// Density and viscosity of the fluid at P points of an element, with the
// basis values F[q] at point q, from the species values interpolated there:
// the linear density law, and either the temperature law of the energy
// species plus the solute terms (the solute terms and the base viscosity
// only when solutes are transported as well) or the base viscosity plus the
// solute terms.  The species terms are linear in the species values, so
// their weighted sums are formed at the nodes and interpolated once; only
// the temperature is interpolated by itself.  Without `withViscosity`
// (points of the transport alone) mu is left 0.
template <int D, int P>
void FluidAt(const std::array<const NodeValues<D>*, P>& F, const ElementNodes<D>& en,
             std::array<double, P>& rho, std::array<double, P>& mu, bool withViscosity = true) {
  constexpr int N = kNodes<D>;
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  const auto& UITR = gPrimaryStorage.UITR;
  const auto nodal = [&](int k) {
    const double* u = UITR.data() + static_cast<std::size_t>(k - 1) * UITR.extent1();
    NodeValues<D> values;
    for (int i = 0; i < N; ++i) values[i] = u[en.node[i] - 1];
    return values;
  };
  const auto interpolate = [&](const NodeValues<D>& values, int q) {
    double s = 0.0;
    for (int i = 0; i < N; ++i) s += (*F[q])[i] * values[i];
    return s;
  };
  const int kenrgy = rp.KENRGY;
  bool soluteViscosity = withViscosity;
  if (!withViscosity) {
    mu.fill(0.0);
  } else if (kenrgy >= 1) {
    const NodeValues<D> T = nodal(kenrgy);
    soluteViscosity = rp.ME <= 0;
    for (int q = 0; q < P; ++q) {
      mu[q] = TemperatureViscosity(is.VISC0(kenrgy), interpolate(T, q));
      if (soluteViscosity) mu[q] += rp.BaseViscosity;
    }
  } else {
    mu.fill(rp.BaseViscosity);
  }
  // Nodal sums of DRWDU (u - URHOW0) and VISC0 (u - URHOW0) over the species.
  NodeValues<D> density{}, viscosity{};
  for (int k = 1; k <= rp.NSPEC; ++k) {
    const NodeValues<D> u = nodal(k);
    const double u0 = is.URHOW0(k), drwdu = is.DRWDU(k);
    const double visc0 = soluteViscosity && k != kenrgy ? is.VISC0(k) : 0.0;
    for (int i = 0; i < N; ++i) {
      const double excess = u[i] - u0;
      density[i] += drwdu * excess;
      viscosity[i] += visc0 * excess;
    }
  }
  for (int q = 0; q < P; ++q) {
    rho[q] = rp.RHOW0 + interpolate(density, q);
    if (soluteViscosity) mu[q] += interpolate(viscosity, q);
  }
}

// The consistent density-gravity vector of the corner values `corner`
// (gravity along the local axes times a nodal density): local components
// weighted by the absolute local derivatives of the basis, turned into
// global ones with the inverse Jacobian C.
template <int D>
std::array<double, D> DensityGravity(const fem::Basis<D>& b, const Matrix<D>& C,
                                     const std::array<NodeValues<D>, D>& corner) {
  std::array<double, D> local{};
  for (int d = 0; d < D; ++d) {
    for (int i = 0; i < kNodes<D>; ++i) local[d] += std::abs(b.local[d][i]) * corner[d][i];
  }
  std::array<double, D> r;
  for (int e = 0; e < D; ++e) {
    double s = 0.0;
    for (int d = 0; d < D; ++d) s += C[e][d] * local[d];
    r[e] = s;
  }
  return r;
}

// The basis at the Gauss points, the same for every element.
template <int D>
const std::array<fem::Basis<D>, kNodes<D>>& GaussBasis() {
  static const std::array<fem::Basis<D>, kNodes<D>> table = [] {
    std::array<fem::Basis<D>, kNodes<D>> t;
    for (int g = 0; g < kNodes<D>; ++g) fem::EvaluateBasis<D>(fem::kGaussPoint<D>[g], t[g]);
    return t;
  }();
  return table;
}

// The value at a point of nodal values v, F the basis there.
template <int D>
double Interpolate(const NodeValues<D>& F, const NodeValues<D>& v) {
  double s = 0.0;
  for (int i = 0; i < kNodes<D>; ++i) s += F[i] * v[i];
  return s;
}

// Saturation and relative permeability at the pressure of a point of
// element L: the soil-water curve of the element's zone under unsaturated
// flow below 0, otherwise 1 and 1.
void PointSaturation(int L, double pressure, double& S, double& kr) {
  if (gRunParameters.KUNSAT == 2 && pressure < 0.0) {
    double dsdp = 0.0;
    SWCCVG(S, dsdp, kr, pressure, gTervaZoneModule.ElemZoneNo(L));
  } else {
    S = 1.0;
    kr = 1.0;
  }
}

// The flux m K (dp - q) of a point with the pressure gradient dp and the
// density-gravity vector q: m = -kr / mu gives the Darcy flux, m = -kr /
// (S phi mu) the pore velocity.  A component in which the gradient and the
// density-gravity term cancel to ten digits (hydrostatic) is exactly 0.
template <int D>
std::array<double, D> DrivenFlux(const Matrix<D>& K, const std::array<double, D>& dp,
                                 const std::array<double, D>& q, double m) {
  std::array<double, D> drive;
  for (int e = 0; e < D; ++e) {
    drive[e] = dp[e] - q[e];
    if (dp[e] != 0.0 && std::abs(drive[e]) <= 1e-10 * std::abs(dp[e])) drive[e] = 0.0;
  }
  std::array<double, D> v;
  for (int e = 0; e < D; ++e) {
    double s = 0.0;
    for (int d = 0; d < D; ++d) s += K[e][d] * drive[d];
    v[e] = m * s;
  }
  return v;
}

// The weighting functions of a point at the local point x for a flow in
// the direction `flow`, C the inverse Jacobian there.  Upstream weighting
// (UPWFAC above 1e-6, matrices rebuilt) leaves the local derivatives of the
// weighting functions in localW and returns true; otherwise the weighting
// functions are the basis.
template <int D>
bool WeightingFunctions(const std::array<double, D>& x, const Matrix<D>& C,
                        const std::array<double, D>& flow, PointValues<D>& p,
                        std::array<NodeValues<D>, D>& localW) {
  const RunParameters& rp = gRunParameters;
  if (rp.UPWFAC > 1e-6 && rp.NOUMAT == 0) {
    const std::array<double, D> u = fem::ToLocal<D>(C, flow);
    double length2 = 0.0;
    for (int d = 0; d < D; ++d) length2 += u[d] * u[d];
    const double length = std::sqrt(length2);
    std::array<double, D> a{};
    if (length > 0.0) {
      for (int d = 0; d < D; ++d) a[d] = rp.UPWFAC * u[d] / length;
    }
    fem::UpstreamWeights<D>(x, a, p.W, localW);
    p.a = a;
    return true;
  }
  p.W = p.F;
  p.a = {};
  return false;
}

template <int D>
double Speed(const std::array<double, D>& v) {
  double speed2 = 0.0;
  for (int e = 0; e < D; ++e) speed2 += v[e] * v[e];
  return std::sqrt(speed2);
}

// Everything at the local point x of the element, whose basis there is b;
// in the full mode with the fluid density and viscosity there and the
// velocity of the iterate (PSNAP, with the densities RHOPRV of the
// iteration before).
template <int D>
void EvaluateAt(int mode, const ElementNodes<D>& en, const std::array<double, D>& x,
                const fem::Basis<D>& b, double rho, double mu, PointValues<D>& p) {
  constexpr int N = kNodes<D>;
  p.F = b.F;
  p.J = fem::Jacobian<D>(b, en.coord);
  p.det = fem::Determinant(p.J);
  if (mode == 0) return;
  const int L = en.L;
  // The geometry pass checks the corners; an element folded inside still
  // must not reach the inverse.
  if (!(p.det > 0.0)) PointError<D>(L, "a Jacobian determinant <= 0");
  const Matrix<D> C = fem::Inverse(p.J, p.det);
  fem::GlobalGradients<D>(C, b.local, p.dF);
  p.r = DensityGravity<D>(b, C, en.rg);
  const std::array<double, D> q = DensityGravity<D>(b, C, en.qg);
  double phi = 0.0, pressure = 0.0, thickness = 0.0;
  std::array<double, D> dp{};
  for (int i = 0; i < N; ++i) {
    phi += p.F[i] * en.porosity[i];
    pressure += p.F[i] * en.pitr[i];
    if constexpr (D == 2) thickness += p.F[i] * en.thickness[i];
    for (int e = 0; e < D; ++e) dp[e] += p.dF[e][i] * en.driving[i];
  }
  p.phi = phi;
  p.thickness = thickness;
  p.rho = rho;
  p.rhoFlow = rho;
  p.mu = mu;
  if (!(phi > 0.0)) PointError<D>(L, "porosity <= 0");
  if (!(p.mu > 0.0 && p.mu < std::numeric_limits<double>::infinity())) {
    PointError<D>(L, "viscosity <= 0 or infinite");
  }
  PointSaturation(L, pressure, p.S, p.kr);
  // A dry point (S = 0, where kr = 0 as well) has no flow.
  const double denominator = p.S * phi * p.mu;
  p.v = DrivenFlux<D>(en.K, dp, q, denominator != 0.0 ? -p.kr / denominator : 0.0);
  p.vmag = Speed<D>(p.v);
  std::array<NodeValues<D>, D> localW;
  if (WeightingFunctions<D>(x, C, p.v, p, localW)) {
    fem::GlobalGradients<D>(C, localW, p.dW);
  } else {
    p.dW = p.dF;
  }
}

// The Gauss-point geometry of element L, whose node coordinates are in en:
// the number of the kept record when the element's shape is still the one it
// was computed for, otherwise that of the record of its new shape (computed
// if it is new).
template <int D>
int ElementGeometry(const ElementNodes<D>& en) {
  constexpr int N = kNodes<D>;
  using Cache = GeometryCache<D>;
  Cache& cache = gElementIntegration.Geometry<D>();
  const std::size_t ne = static_cast<std::size_t>(std::max(gRunParameters.NE, 0));
  if (cache.shapeOf.size() != ne) {
    // Room for a record per element (pages are only touched when used), so
    // that the records are not moved while they accumulate.
    cache.shapeOf.assign(ne, -1);
    cache.shapes.reserve(ne);
    cache.geometry.reserve(ne);
    TotalStorage::BookGrowth("TER", "Int", static_cast<std::int64_t>(ne), cache.BookedIndex);
  }
  typename Cache::Shape shape;
  for (int e = 0; e < D; ++e)
    for (int i = 1; i < N; ++i)
      shape[e * (N - 1) + i - 1] = std::bit_cast<std::uint64_t>(en.coord[e][i] - en.coord[e][0]);
  int& record = cache.shapeOf[static_cast<std::size_t>(en.L - 1)];
  if (record >= 0 && cache.shapes[static_cast<std::size_t>(record)] == shape) return record;

  const auto [at, added] = cache.known.try_emplace(shape, static_cast<int>(cache.shapes.size()));
  record = at->second;
  if (added) {
    cache.shapes.push_back(shape);
    GaussGeometry<D>& g = cache.geometry.emplace_back();
    const auto& basis = GaussBasis<D>();
    for (int q = 0; q < N; ++q) {
      const Matrix<D> J = fem::Jacobian<D>(basis[q], en.coord);
      g.det[q] = fem::Determinant(J);
      g.C[q] = fem::Inverse(J, g.det[q]);
    }
    // The records in use are booked, not the room reserved for them.
    constexpr std::int64_t kWords =
        static_cast<std::int64_t>(sizeof(typename Cache::Shape) + sizeof(GaussGeometry<D>)) / 8;
    TotalStorage::BookGrowth("TER", "Vec", kWords * static_cast<std::int64_t>(cache.shapes.size()),
                             cache.BookedWords);
  }
  return record;
}

}  // namespace

void CheckWaterViscosity() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  const PrimaryStorage& ps = gPrimaryStorage;
  gErrorState.DSCODE = " 9A";
  // Where nothing else gives the viscosity, VISC alone (in a run of heat
  // alone the factor of the temperature law) must be above 0: named as
  // written, with its line.
  if (!ViscosityVaries()) {
    RequireInRange(rp.ME > 0 ? is.VISC0(rp.KENRGY) : rp.BaseViscosity, "VISC", kAboveZero,
                   rp.VISCLine, textio::name_of(gFileTables.UnitTable(iINP)), rp.VISCText);
  }
  // The viscosity and density of the nodes' initial water: the points of an
  // element take values between those of its corners.
  const std::string start =
      (rp.KSTART > 0 ? "of the initial conditions " : "of the restart file ") +
      textio::name_of(gFileTables.UnitTable(iICS));
  const auto nspec = static_cast<std::size_t>(std::max(rp.NSPEC, 0));
  std::vector<double> u(nspec);
  const auto initial = [&](int i) {
    for (std::size_t k = 1; k <= nspec; ++k) u[k - 1] = ps.UVEC(i, static_cast<int>(k));
  };
  for (int i = 1; i <= rp.NN; ++i) {
    initial(i);
    RequireWaterLaws(u, "at node " + std::to_string(i) + " " + start, 0, "");
  }
  // The water data set 20 holds at its nodes: the initial water with the
  // values it gives there.  (Data sets 17 and 19 give whole waters, checked
  // as they are read.)
  gErrorState.DSCODE = "BND";
  std::vector<std::vector<std::pair<int, double>>> held(
      static_cast<std::size_t>(std::max(rp.NN, 0)));
  for (std::size_t k = 1; k <= nspec && k <= ps.UBCNodes.size(); ++k) {
    for (const SpecifiedUNode& r : ps.UBCNodes(k)) {
      if (r.node >= 1 && r.node <= rp.NN) {
        held[static_cast<std::size_t>(r.node - 1)].emplace_back(static_cast<int>(k), r.value);
      }
    }
  }
  for (int i = 1; i <= rp.NN; ++i) {
    const auto& values = held[static_cast<std::size_t>(i - 1)];
    if (values.empty()) continue;
    initial(i);
    std::string given;
    for (const auto& [k, value] : values) {
      u[static_cast<std::size_t>(k - 1)] = value;
      given += (given.empty() ? "" : ", ") + std::string(is.SPCNAM(k).stripped()) + " " +
               std::string(RealToStr(value).stripped());
    }
    RequireWaterLaws(u, "that data set 20 holds at node " + std::to_string(i) + " (" + given +
                            ", the other species as " + start + ")",
                     0, "");
  }
}

template <int D>
Matrix<D> ZonePermeability(int L) {
  const TervaZoneModule::Data& z = gTervaZoneModule;
  const ElementZoneRecord& e = z.ElementZone(z.ElemZoneNo(L));
  if constexpr (D == 3) {
    return Matrix<3>{{{e.PXX, e.PXY, e.PXZ}, {e.PYX, e.PYY, e.PYZ}, {e.PZX, e.PZY, e.PZZ}}};
  } else {
    return Matrix<2>{{{e.PXX, e.PXY}, {e.PYX, e.PYY}}};
  }
}

template <int D>
void EvaluateStates(PointStates& states, bool flow) {
  constexpr int N = kNodes<D>;
  RunParameters& rp = gRunParameters;
  if (rp.KUNSAT != 0) rp.KUNSAT = 2;
  states.Allocate<D>(rp.NE);
  states.flow = flow;
  const auto& basis = GaussBasis<D>();
  std::array<const NodeValues<D>*, N> F;
  for (int g = 0; g < N; ++g) F[g] = &basis[g].F;
  NodeReads reads;
  reads.state = true;
  reads.gravity = flow;
  const GeometryCache<D>& cache = gElementIntegration.Geometry<D>();
  for (int L = 1; L <= rp.NE; ++L) {
    ElementNodes<D> en;
    Gather<D>(L, en, reads);
    const GaussGeometry<D>& geometry =
        cache.geometry[static_cast<std::size_t>(ElementGeometry<D>(en))];
    std::array<double, N> rho, mu;
    FluidAt<D, N>(F, en, rho, mu, flow);
    for (int g = 0; g < N; ++g) {
      // The geometry pass checks the corners; an element folded inside
      // still must not reach the flow.
      if (!(geometry.det[g] > 0.0)) PointError<D>(L, "a Jacobian determinant <= 0");
      const double phi = Interpolate<D>(basis[g].F, en.porosity);
      const double pressure = Interpolate<D>(basis[g].F, en.pitr);
      if (!(phi > 0.0)) PointError<D>(L, "porosity <= 0");
      if (flow && !(mu[g] > 0.0 && mu[g] < std::numeric_limits<double>::infinity())) {
        PointError<D>(L, "viscosity <= 0 or infinite");
      }
      double* s = states.At<D>(L, g);
      PointSaturation(L, pressure, s[PointStates::kS], s[PointStates::kRelativePermeability]);
      s[PointStates::kPorosity] = phi;
      s[PointStates::kDensity] = rho[g];
      s[PointStates::kViscosity] = mu[g];
      if (!flow) continue;
      const std::array<double, D> r = DensityGravity<D>(basis[g], geometry.C[g], en.rg);
      for (int d = 0; d < D; ++d) s[PointStates::kGravity + d] = r[d];
    }
  }
}


template <int D>
void EvaluatePoint(int mode, int L, const std::array<double, D>& x, PointValues<D>& p) {
  ElementNodes<D> en;
  NodeReads reads;
  if (mode != 0) {
    reads.state = reads.gravity = reads.previousGravity = true;
    reads.driving = &gPrimaryStorage.PSNAP;
  }
  Gather<D>(L, en, reads);
  fem::Basis<D> b;
  fem::EvaluateBasis<D>(x, b);
  std::array<double, 1> rho{}, mu{};
  if (mode != 0) FluidAt<D, 1>({&b.F}, en, rho, mu);
  EvaluateAt<D>(mode, en, x, b, rho[0], mu[0], p);
}

template <int D>
void EvaluateGaussPoints(int L, int ML, const PointStates& states,
                         std::array<PointValues<D>, fem::kNodes<D>>& points, VelocityOf velocity,
                         const FlowField* kept, const arrays::Array1<double>* solved,
                         const double* flowTests) {
  constexpr int N = kNodes<D>;
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const bool flow = ML < 2;
  // The fluid state of the points, from the states of the iterate.
  for (int g = 0; g < N; ++g) {
    PointValues<D>& p = points[g];
    const double* s = states.At<D>(L, g);
    p.S = s[PointStates::kS];
    p.phi = s[PointStates::kPorosity];
    p.rho = s[PointStates::kDensity];
    p.kr = s[PointStates::kRelativePermeability];
    p.mu = s[PointStates::kViscosity];
    for (int d = 0; d < D; ++d) p.r[d] = s[PointStates::kGravity + d];
  }
  // The flow terms alone need fluxes only for the direction of their
  // upstream test functions.
  const bool upstreamFlow = UpstreamFlowTerms<D>(points);
  const bool fluxes = ML != 1 || (upstreamFlow && rp.NOUMAT == 0);
  NodeReads reads;
  if (fluxes && velocity == VelocityOf::Iterate) {
    reads.driving = &ps.PSNAP;
    reads.previousGravity = true;
  } else if (fluxes && velocity == VelocityOf::Solution) {
    reads.driving = solved;
  }
  ElementNodes<D> en;
  Gather<D>(L, en, reads);
  GeometryCache<D>& cache = gElementIntegration.Geometry<D>();
  const int record = ElementGeometry<D>(en);
  const GaussGeometry<D>& geometry = cache.geometry[static_cast<std::size_t>(record)];
  const auto& basis = GaussBasis<D>();
  cache.repeated = cache.gradientsOf == record;
  if (!cache.repeated) {
    for (int g = 0; g < N; ++g)
      fem::GlobalGradients<D>(geometry.C[g], basis[g].local, cache.gradients[g]);
    cache.gradientsOf = record;
  }
  std::array<std::array<NodeValues<D>, D>, N> localW;
  bool upstream = false;
  for (int g = 0; g < N; ++g) {
    PointValues<D>& p = points[g];
    p.F = basis[g].F;
    p.det = geometry.det[g];
    p.dF = cache.gradients[g];
    if constexpr (D == 2) p.thickness = Interpolate<D>(p.F, en.thickness);
    p.rhoFlow = p.rho;
    if (!fluxes) {
      p.W = p.F;
      p.a = {};
      p.flowTested = false;
      p.q = {};
      p.qmag = 0.0;
      continue;
    }
    if (velocity == VelocityOf::Kept) {
      const double* at = kept->At<D>(L, g);
      for (int e = 0; e < D; ++e) p.q[e] = at[e];
      p.rhoFlow = at[D];
    } else {
      std::array<double, D> dp{};
      for (int i = 0; i < N; ++i) {
        for (int e = 0; e < D; ++e) dp[e] += p.dF[e][i] * en.driving[i];
      }
      // A pressure solved moves with the densities it was solved with.
      const std::array<double, D> q = velocity == VelocityOf::Iterate
                                          ? DensityGravity<D>(basis[g], geometry.C[g], en.qg)
                                          : p.r;
      // The Darcy flux -kr / mu K (grad P - rho g); none where kr is 0.
      p.q = DrivenFlux<D>(en.K, dp, q, -p.kr / p.mu);
    }
    p.qmag = Speed<D>(p.q);
    upstream = WeightingFunctions<D>(fem::kGaussPoint<D>[g], geometry.C[g], p.q, p, localW[g]);
    // The test functions of the flow terms that solved this flow, where
    // they were upstream ones: their gradients less the basis gradients.
    p.flowTested = false;
    if (flowTests != nullptr && ML == 2) {
      std::array<double, D> a;
      bool any = false;
      for (int d = 0; d < D; ++d) {
        a[d] = flowTests[g * D + d];
        any = any || a[d] != 0.0;
      }
      if (any) {
        fem::NodeValues<D> T;
        std::array<fem::NodeValues<D>, D> localT;
        fem::UpstreamWeights<D>(fem::kGaussPoint<D>[g], a, T, localT);
        fem::GlobalGradients<D>(geometry.C[g], localT, p.dTF);
        for (int d = 0; d < D; ++d)
          for (int i = 0; i < N; ++i) p.dTF[d][i] -= p.dF[d][i];
        p.flowTested = true;
      }
    }
  }
  // The gradients of the upstream weighting functions, where the flow terms
  // test with them.
  if (upstream && flow && upstreamFlow) {
    for (int g = 0; g < N; ++g) fem::GlobalGradients<D>(geometry.C[g], localW[g], points[g].dW);
  }
}

template <int D>
bool UpstreamFlowTerms(const std::array<PointValues<D>, fem::kNodes<D>>& points) {
  double saturation = 0.0;
  for (const PointValues<D>& p : points) saturation += p.S;
  return gRunParameters.UPWFAC > 1e-6 && saturation < 3.999;
}

template void EvaluateStates<3>(PointStates&, bool);
template void EvaluateStates<2>(PointStates&, bool);
template void EvaluatePoint<3>(int, int, const std::array<double, 3>&, PointValues<3>&);
template void EvaluatePoint<2>(int, int, const std::array<double, 2>&, PointValues<2>&);
template void EvaluateGaussPoints<3>(int, int, const PointStates&, std::array<PointValues<3>, 8>&,
                                     VelocityOf, const FlowField*, const arrays::Array1<double>*,
                                     const double*);
template void EvaluateGaussPoints<2>(int, int, const PointStates&, std::array<PointValues<2>, 4>&,
                                     VelocityOf, const FlowField*, const arrays::Array1<double>*,
                                     const double*);
template bool UpstreamFlowTerms<3>(const std::array<PointValues<3>, 8>&);
template bool UpstreamFlowTerms<2>(const std::array<PointValues<2>, 4>&);
template Matrix<3> ZonePermeability<3>(int);
template Matrix<2> ZonePermeability<2>(int);

namespace {

template <int D>
void Copy(const NodeValues<D>& from, std::span<double, kNodes<D>> to) {
  for (int i = 0; i < kNodes<D>; ++i) to[i] = from[i];
}

}  // namespace

void SHAPE3(int mode, int L, double XLOC, double YLOC, double ZLOC, std::span<double, 8> F,
            std::span<double, 8> W, double& DET, std::span<double, 8> DFDX,
            std::span<double, 8> DFDY, std::span<double, 8> DFDZ, std::span<double, 8> DWDX,
            std::span<double, 8> DWDY, std::span<double, 8> DWDZ, double& VX, double& VY,
            double& VZ, double& SW, double& RHO, double& VISC, double& POR, double& VMAG,
            double& RELK, double& J11, double& J12, double& J13, double& J21, double& J22,
            double& J23, double& J31, double& J32, double& J33, double& RGX, double& RGY,
            double& RGZ) {
  PointValues<3> p;
  EvaluatePoint<3>(mode, L, {XLOC, YLOC, ZLOC}, p);
  Copy<3>(p.F, F);
  DET = p.det;
  J11 = p.J[0][0], J12 = p.J[0][1], J13 = p.J[0][2];
  J21 = p.J[1][0], J22 = p.J[1][1], J23 = p.J[1][2];
  J31 = p.J[2][0], J32 = p.J[2][1], J33 = p.J[2][2];
  if (mode == 0) return;
  Copy<3>(p.W, W);
  Copy<3>(p.dF[0], DFDX), Copy<3>(p.dF[1], DFDY), Copy<3>(p.dF[2], DFDZ);
  Copy<3>(p.dW[0], DWDX), Copy<3>(p.dW[1], DWDY), Copy<3>(p.dW[2], DWDZ);
  VX = p.v[0], VY = p.v[1], VZ = p.v[2];
  SW = p.S, RHO = p.rho, VISC = p.mu, POR = p.phi, VMAG = p.vmag, RELK = p.kr;
  RGX = p.r[0], RGY = p.r[1], RGZ = p.r[2];
}

void SHAPE2(int mode, int L, double XLOC, double YLOC, std::span<double, 4> F,
            std::span<double, 4> W, double& DET, std::span<double, 4> DFDX,
            std::span<double, 4> DFDY, std::span<double, 4> DWDX, std::span<double, 4> DWDY,
            double& THICK, double& VX, double& VY, double& SW, double& RHO, double& VISC,
            double& POR, double& VMAG, double& RELK, double& J11, double& J12, double& J21,
            double& J22, double& RGX, double& RGY) {
  PointValues<2> p;
  EvaluatePoint<2>(mode, L, {XLOC, YLOC}, p);
  Copy<2>(p.F, F);
  DET = p.det;
  J11 = p.J[0][0], J12 = p.J[0][1];
  J21 = p.J[1][0], J22 = p.J[1][1];
  if (mode == 0) return;
  Copy<2>(p.W, W);
  Copy<2>(p.dF[0], DFDX), Copy<2>(p.dF[1], DFDY);
  Copy<2>(p.dW[0], DWDX), Copy<2>(p.dW[1], DWDY);
  THICK = p.thickness;
  VX = p.v[0], VY = p.v[1];
  SW = p.S, RHO = p.rho, VISC = p.mu, POR = p.phi, VMAG = p.vmag, RELK = p.kr;
  RGX = p.r[0], RGY = p.r[1];
}
