// The plain physical bounds of a step's solution.  A step whose equations
// diverged (one pass, ITRMAX 1, over a change the linearisation cannot
// follow, such as a node that dries and rewets) can leave pressures many
// orders of magnitude beyond anything the model's boundaries could give,
// and temperatures far outside every temperature it was given; such a step
// is stopped before the reaction module or any result file takes it.
//
// The rule (docs/input.md, data set 7A):
// - pressure: |P| at most 1e6 times the pressure scale, the largest of
//   1e5, |P| of the initial conditions, |P| of every specified pressure held
//   so far (sea-boundary and boundary-file values included), twice RHOW0
//   times |g| times the mesh's extent, and the pressure that pushes the
//   fluid sources' total rate across one element (sum |Q| mu / (RHOW0 k_min
//   l), k_min the smallest principal permeability, l the shortest element
//   edge in 3-D and the smallest thickness in 2-D, mu the largest viscosity
//   of the run's accepted steps);
// - temperature, where the energy species has had no energy sources and no
//   production in any step so far: within W of the range of the
//   temperatures given (initial, of the water entering at specified
//   pressures and fluid sources, specified temperatures), W that range and
//   at least 10 C.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "model/zone_data.h"
#include "timeloop/terva_state.h"

namespace {

constexpr double kPressureMargin = 1.0e6;  // "orders of magnitude": six of them
constexpr double kPressureFloor = 1.0e5;   // an atmosphere
constexpr double kSmallestWidth = 10.0;    // C

std::string BoundText(double x) { return std::string(RealToStr(x).stripped()); }

int NodesPerElement() { return std::abs(gRunParameters.MSHTYP) == 3 ? 8 : 4; }

// The largest viscosity of the Gauss-point states of the iterate (0 where
// the states hold none).
double LargestViscosity(const PointStates& states) {
  if (!states.flow || states.dim == 0) return 0.0;
  const std::size_t stride = static_cast<std::size_t>(PointStates::kGravity + states.dim);
  double mu = 0.0;
  for (std::size_t at = PointStates::kViscosity; at < states.values.size(); at += stride) {
    if (std::isfinite(states.values[at])) mu = std::max(mu, states.values[at]);
  }
  return mu;
}

// Whether species K gains or loses heat other than through the water that
// crosses the boundaries: energy sources or production.
bool HeatMadeInside(int K) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  if (zones.NodeZoneNo.size() < static_cast<std::size_t>(std::max(rp.NN, 0))) return true;
  for (int i = 1; i <= rp.NN; ++i) {
    if (ps.QUSRC(i, K) != 0.0) return true;
    const ProdSorpRecord& z = zones.ProdSorpZone(zones.NodeZoneNo(i));
    if (z.PRODF0(K) != 0.0 || z.PRODS0(K) != 0.0 || z.PRODF1(K) != 0.0 || z.PRODS1(K) != 0.0) {
      return true;
    }
  }
  return false;
}

void Widen(TervaState::Bounds& b, double t) {
  if (!std::isfinite(t)) return;
  if (!b.temperatures) {
    b.low = b.high = t;
    b.temperatures = true;
    return;
  }
  b.low = std::min(b.low, t);
  b.high = std::max(b.high, t);
}

// The temperatures and pressures the boundaries give now.
void TakeBoundaries(TervaState::Bounds& b) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const int K = rp.KENRGY;
  for (int j = 1; j <= rp.NPBC; ++j) {
    const SpecifiedPressureNode& record = ps.PBCNodes(j);
    if (std::isfinite(record.PBC)) b.pressure = std::max(b.pressure, std::fabs(record.PBC));
    if (K >= 1) Widen(b, record.UBC(K));
  }
  if (K < 1) return;
  for (int i = 1; i <= rp.NN; ++i) {
    if (ps.QNODE(i) > 0.0) Widen(b, ps.UINFLW(i, K));
  }
  for (int q = 1; q <= gInitialStorage.NUBCK(K); ++q) Widen(b, ps.UBCNodes(K)(q).value);
}

[[noreturn]] void Diverged(const std::string& what, const std::string& also = "") {
  const RunParameters& rp = gRunParameters;
  gErrorState.DSCODE = "TER";
  gErrorState.IOSTS = 0;
  gErrorState.RunTime = true;  // a failure of the run, not of its input
  const std::string way =
      rp.ITRMAX <= 1
          ? "A step of one pass (ITRMAX 1 of data set 7A) cannot follow a change its "
            "linearisation misses (a node that dries or rewets, a steep soil-water curve): give "
            "ITRMAX above 1 with a criterion CRITP, or shorter time steps (DELT, DTMAX of data "
            "set 6)"
          : "Raise ITRMAX (data set 7A) with its criteria, or shorten the time steps (DELT, "
            "DTMAX of data set 6)";
  INPERR("Time step " + std::to_string(rp.ISTEP) + ", " + what +
         ": the solution diverged, and the step is neither reacted nor written. " + way + also);
}

}  // namespace

void TakeStartingBounds(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  TervaState::Bounds& b = s.Limits;
  b = TervaState::Bounds{};
  b.set = true;
  b.pressure = kPressureFloor;
  for (int i = 1; i <= rp.NN; ++i) {
    if (std::isfinite(ps.PVEC(i))) b.pressure = std::max(b.pressure, std::fabs(ps.PVEC(i)));
    if (rp.KENRGY >= 1) Widen(b, ps.UVEC(i, rp.KENRGY));
  }
  // The mesh's extent, its shortest element edge and smallest thickness.
  const bool three = std::abs(rp.MSHTYP) == 3;
  double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()};
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  double thinnest = std::numeric_limits<double>::max();
  for (int i = 1; i <= rp.NN; ++i) {
    const double c[3] = {ps.X(i), ps.Y(i), three ? ps.Z(i) : 0.0};
    for (int d = 0; d < 3; ++d) lo[d] = std::min(lo[d], c[d]), hi[d] = std::max(hi[d], c[d]);
    if (!three) thinnest = std::min(thinnest, ps.Z(i));
  }
  double extent2 = 0.0;
  for (int d = 0; d < 3 && rp.NN >= 1; ++d) extent2 += (hi[d] - lo[d]) * (hi[d] - lo[d]);
  const double g = std::sqrt(rp.GRAVX * rp.GRAVX + rp.GRAVY * rp.GRAVY + rp.GRAVZ * rp.GRAVZ);
  b.hydrostatic = 2.0 * std::fabs(rp.RHOW0) * g * std::sqrt(extent2);
  const int N = NodesPerElement();
  double shortest = std::numeric_limits<double>::max();
  double kmin = std::numeric_limits<double>::max();
  // (A model without its element data yet, as in a test of the time
  // loop's stages, has no source scale.)
  const bool elements = zones.ElemZoneNo.size() >= static_cast<std::size_t>(std::max(rp.NE, 0)) &&
                        ps.INCID.size() >= static_cast<std::size_t>(std::max(rp.NE, 0) * N);
  for (int L = 1; elements && L <= rp.NE; ++L) {
    const int zone = zones.ElemZoneNo(L);
    if (zone < 1 || static_cast<std::size_t>(zone) > zones.ElementZone.size()) continue;
    const ElementZoneRecord& z = zones.ElementZone(zone);
    for (double k : {z.PMAX, z.PMID, z.PMIN}) {
      if (k > 0.0) kmin = std::min(kmin, k);
    }
    if (!three) continue;
    for (int i = 1; i <= N; ++i) {
      const int a = ps.INCID((L - 1) * N + i);
      for (int j = i + 1; j <= N; ++j) {
        const int c = ps.INCID((L - 1) * N + j);
        const double dx = ps.X(a) - ps.X(c), dy = ps.Y(a) - ps.Y(c), dz = ps.Z(a) - ps.Z(c);
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > 0.0) shortest = std::min(shortest, d);
      }
    }
  }
  const double length = three ? shortest : thinnest;
  const bool known = elements && rp.NE >= 1 && kmin < std::numeric_limits<double>::max() && length > 0.0 &&
                     length < std::numeric_limits<double>::max() && rp.RHOW0 > 0.0;
  b.sourceResistance = known ? 1.0 / (rp.RHOW0 * kmin * length) : 0.0;
}

void RequirePhysicalBounds(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  TervaState::Bounds& b = s.Limits;
  if (!b.set) TakeStartingBounds(s);
  TakeBoundaries(b);
  const double viscosity = std::max(b.viscosity, LargestViscosity(s.States));
  double sources = 0.0;
  for (int i = 1; i <= rp.NN; ++i) sources += std::fabs(ps.QNODE(i));
  const double scale = std::max({b.pressure, b.hydrostatic,
                                 sources * viscosity * b.sourceResistance});
  const double bound = kPressureMargin * scale;
  // The node furthest beyond a bound is named.
  int worst = 0;
  if (s.ML != 2) {
    for (int i = 1; i <= rp.NN; ++i) {
      const double p = std::fabs(ps.PVEC(i));
      if (p > bound && (worst == 0 || p > std::fabs(ps.PVEC(worst)))) worst = i;
    }
  }
  if (worst != 0) {
    Diverged("node " + std::to_string(worst) + ": the pressure " + BoundText(ps.PVEC(worst)) +
             " lies beyond " + BoundText(bound) + ", a million times the largest pressure the "
             "model's initial conditions, boundaries, gravity and fluid sources give (" +
             BoundText(scale) + ")");
  }
  const int K = rp.KENRGY;
  if (K >= 1 && !b.heatMade) b.heatMade = HeatMadeInside(K);
  if (K >= 1 && s.ML != 1 && b.temperatures && !b.heatMade) {
    const double width = std::max(b.high - b.low, kSmallestWidth);
    const double low = b.low - width, high = b.high + width;
    const double middle = 0.5 * (b.low + b.high);
    for (int i = 1; i <= rp.NN; ++i) {
      const double t = ps.UVEC(i, K);
      if ((t < low || t > high) &&
          (worst == 0 || std::fabs(t - middle) > std::fabs(ps.UVEC(worst, K) - middle))) {
        worst = i;
      }
    }
    if (worst != 0) {
      // A linear heat transport swings beyond its range where Galerkin
      // weighting meets elements far longer than their dispersion allows.
      const std::string weighting =
          rp.UPWFAC < 1.0 ? ". Temperatures so far outside also come from the transport's "
                            "weighting: below UPWFAC 1 (data set 5) elements much longer than "
                            "twice their dispersivity (with the conduction) make them swing; "
                            "give UPWFAC up to 1 or shorter elements"
                          : "";
      Diverged("node " + std::to_string(worst) + ": the temperature " +
                   BoundText(ps.UVEC(worst, K)) + " lies far outside the temperatures the "
                   "model was given (" + BoundText(b.low) + " to " + BoundText(b.high) +
                   "; the bound allows " + BoundText(width) + " below and above them)",
               weighting);
    }
  }
  // An accepted step: its viscosities count for the steps after it.
  b.viscosity = viscosity;
}
