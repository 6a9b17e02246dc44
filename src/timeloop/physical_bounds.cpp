// The plain physical bounds of a step's solution.  A step whose equations
// diverged (one pass, ITRMAX 1, over a change the linearisation cannot
// follow, such as a node that dries and rewets) can leave pressures many
// orders of magnitude beyond anything the model's boundaries could give,
// and temperatures far outside every temperature it was given; a step too
// long for a fluid sink draws a node's water below zero.  Such a step is
// stopped before the reaction module or any result file takes it.
//
// The rule (docs/input.md, data set 7A):
// - water: a node that holds less than no water (rho V (porosity S + the
//   specific storage's water)) at a pressure below the lowest the model's
//   initial conditions, specified pressures and gravity give; a fluid sink
//   at a node the step left unsaturated that took more water in the step
//   than its node and the nodes that share an element with it held at the
//   step's start;
// - pressure, each sign on its own: P at most 1e3 times the largest of 1e5
//   and the highest pressure the model can make, the highest of 0, the
//   initial pressures and every specified pressure held so far
//   (sea-boundary and boundary-file values included), plus twice RHOW0
//   times |g| times the mesh's extent, plus the pressure that pushes the
//   inflowing fluid sources' total rate across one element (sum Q mu /
//   (RHOW0 k_min l), k_min the smallest principal permeability, l the
//   shortest element edge in 3-D and the smallest thickness in 2-D, mu the
//   largest viscosity of the run's accepted steps); P at least 1e3 times
//   the lowest likewise (the lowest of 0 and those pressures, less gravity's
//   and the outflowing sources' pressures);
// - temperature, where the energy species has had no energy sources and no
//   production in any step so far: within W of the range of the
//   temperatures given (initial, of the water entering at specified
//   pressures and fluid sources, specified temperatures), W that range and
//   at least 10 C.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fem/nodal_terms.h"
#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "model/zone_data.h"
#include "timeloop/terva_state.h"

namespace {

constexpr double kPressureMargin = 1.0e3;  // three orders of magnitude
constexpr double kPressureFloor = 1.0e5;   // an atmosphere
constexpr double kSmallestWidth = 10.0;    // C
constexpr double kAtmosphere = 101325.0;   // Pa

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
    if (std::isfinite(record.PBC)) {
      b.highest = std::max(b.highest, record.PBC);
      b.lowest = std::min(b.lowest, record.PBC);
    }
    if (K >= 1) Widen(b, record.UBC(K));
  }
  if (K < 1) return;
  for (int i = 1; i <= rp.NN; ++i) {
    if (ps.QNODE(i) > 0.0) Widen(b, ps.UINFLW(i, K));
  }
  for (int q = 1; q <= gInitialStorage.NUBCK(K); ++q) Widen(b, ps.UBCNodes(K)(q).value);
}

// Ends the run: the step, what went wrong and the way out.
[[noreturn]] void Stop(const std::string& what, const std::string& way) {
  gErrorState.DSCODE = "TER";
  gErrorState.IOSTS = 0;
  gErrorState.RunTime = true;  // a failure of the run, not of its input
  INPERR("Time step " + std::to_string(gRunParameters.ISTEP) + ", " + what +
         ": the step is neither reacted nor written. " + way);
}

[[noreturn]] void Diverged(const std::string& what, const std::string& also = "") {
  const std::string way =
      gRunParameters.ITRMAX <= 1
          ? "A step of one pass (ITRMAX 1 of data set 7A) cannot follow a change its "
            "linearisation misses (a node that dries or rewets, a steep soil-water curve): give "
            "ITRMAX above 1 with a criterion CRITP, or shorter time steps (DELT, DTMAX of data "
            "set 6)"
          : "Raise ITRMAX (data set 7A) with its criteria, or shorten the time steps (DELT, "
            "DTMAX of data set 6)";
  Stop(what + ": the solution diverged", way + also);
}

// The mass of water node i would hold at the pressure P of a step not yet
// accepted (kg): the node's water as the time loop takes it, keeping
// nothing for the next step.
double WaterMass(const TervaState& s, int i, double P) {
  return NodeWaterAt(i, P, StoredWaterDensity(i, &s.Flow), false).Mass() *
         gPrimaryStorage.VOLNOD(i);
}

// The nodes that share an element with each fluid-source node, the node
// itself included.
void FindSourceNeighbours(TervaState::Bounds& b) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const int N = NodesPerElement();
  b.neighbours.assign(static_cast<std::size_t>(std::max(rp.NN, 0)), {});
  if (ps.INCID.size() < static_cast<std::size_t>(std::max(rp.NE, 0) * N)) return;
  std::vector<char> source(static_cast<std::size_t>(std::max(rp.NN, 0)), 0);
  for (std::size_t j = 1; j <= ps.QSNODE.size(); ++j) {
    const int node = std::abs(ps.QSNODE(j));
    if (node >= 1 && node <= rp.NN) source[static_cast<std::size_t>(node - 1)] = 1;
  }
  for (int L = 1; L <= rp.NE; ++L) {
    for (int a = 1; a <= N; ++a) {
      const int node = ps.INCID((L - 1) * N + a);
      if (node < 1 || node > rp.NN || !source[static_cast<std::size_t>(node - 1)]) continue;
      std::vector<int>& list = b.neighbours[static_cast<std::size_t>(node - 1)];
      for (int c = 1; c <= N; ++c) list.push_back(ps.INCID((L - 1) * N + c));
    }
  }
  for (std::vector<int>& list : b.neighbours) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

}  // namespace

void TakeStartingBounds(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  TervaState::Bounds& b = s.Limits;
  b = TervaState::Bounds{};
  b.set = true;
  for (int i = 1; i <= rp.NN; ++i) {
    if (std::isfinite(ps.PVEC(i))) {
      b.highest = std::max(b.highest, ps.PVEC(i));
      b.lowest = std::min(b.lowest, ps.PVEC(i));
    }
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
  FindSourceNeighbours(b);
}

bool WaterRunsOut(TervaState& s, const NodeWater& start, std::string* what) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  TervaState::Bounds& b = s.Limits;
  // A steady flow stores nothing; a step of transport alone moved no water.
  if (s.ML == 2 || rp.KSTFLO != 0) return false;
  if (!b.set) TakeStartingBounds(s);
  TakeBoundaries(b);
  // Below the lowest pressure the model gives by a thousandth of it (and
  // 1 Pa): not the boundaries' own suction.
  const double given = b.lowest - b.hydrostatic;
  const double below = given - 1.0e-3 * std::fabs(given) - 1.0;
  int dry = 0;
  double least = 0.0;
  for (int i = 1; i <= rp.NN; ++i) {
    const double P = ps.PVEC(i);
    if (!(P < below)) continue;
    const double water = WaterMass(s, i, P);
    if (water < least) least = water, dry = i;
  }
  const double dt = rp.TIME - s.StepStartTime;
  const auto taken = [&](int i) { return -ps.QNODE(i) * dt; };
  if (dry != 0) {
    if (what != nullptr) {
      *what = "node " + std::to_string(dry) + ": the water it holds fell below zero (" +
              BoundText(least) + " kg at the pressure " + BoundText(ps.PVEC(dry)) +
              " Pa, below the lowest pressure the model's initial conditions, specified "
              "pressures and gravity give, " + BoundText(given) + " Pa)";
      if (ps.QNODE(dry) < 0.0) {
        *what += "; its fluid sink takes " + BoundText(taken(dry)) + " kg of water in the step";
      }
    }
    return true;
  }
  // A sink at a node the step left unsaturated, with no more water around
  // it at the step's start than it takes.
  if (rp.KUNSAT == 0 || b.neighbours.size() != static_cast<std::size_t>(rp.NN)) return false;
  for (int i = 1; i <= rp.NN; ++i) {
    if (!(ps.QNODE(i) < 0.0) || !(ps.PVEC(i) < 0.0)) continue;
    double held = 0.0;
    for (int j : b.neighbours[static_cast<std::size_t>(i - 1)]) {
      held += start.Holds(rp.NN)
                  ? start.nodes[static_cast<std::size_t>(j - 1)].Mass() * ps.VOLNOD(j)
                  : WaterMass(s, j, ps.POLD(j));
    }
    if (!(taken(i) > held)) continue;
    if (what != nullptr) {
      *what = "node " + std::to_string(i) + ": its fluid sink takes " + BoundText(taken(i)) +
              " kg of water in the step, more than the " + BoundText(held) +
              " kg that it and the nodes that share an element with it held at the step's "
              "start, and leaves it unsaturated (" + BoundText(ps.PVEC(i)) + " Pa)";
    }
    return true;
  }
  return false;
}

void RequirePhysicalBounds(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  TervaState::Bounds& b = s.Limits;
  if (!b.set) TakeStartingBounds(s);
  TakeBoundaries(b);
  std::string dried;
  if (WaterRunsOut(s, s.WaterStart, &dried)) {
    Stop(dried, "The step is too long for the water that reaches the node: shorten the time "
                "steps (DELT, DTMAX of data set 6; an adaptive time-step file shortens them "
                "itself) or take a smaller rate (Q of data set 17 or of the boundary-condition "
                "file)");
  }
  const double viscosity = std::max(b.viscosity, LargestViscosity(s.States));
  double inflow = 0.0, outflow = 0.0;
  for (int i = 1; i <= rp.NN; ++i) {
    if (ps.QNODE(i) > 0.0) inflow += ps.QNODE(i);
    if (ps.QNODE(i) < 0.0) outflow -= ps.QNODE(i);
  }
  // The highest and the lowest pressure the model can make, each with its
  // own sources: a suction held at one boundary makes no high pressure.
  const double push = viscosity * b.sourceResistance;
  const double high = std::max(kPressureFloor, b.highest + b.hydrostatic + inflow * push);
  const double low = std::max(kPressureFloor, -b.lowest + b.hydrostatic + outflow * push);
  const double above = kPressureMargin * high, under = -kPressureMargin * low;
  // The node furthest beyond a bound is named.
  int worst = 0;
  double beyond = 0.0;
  if (s.ML != 2) {
    for (int i = 1; i <= rp.NN; ++i) {
      const double p = ps.PVEC(i);
      const double by = p > above ? p / above : p < under ? p / under : 0.0;
      if (by > 1.0 && by > beyond) worst = i, beyond = by;
    }
  }
  if (worst != 0) {
    const bool up = ps.PVEC(worst) > 0.0;
    Diverged("node " + std::to_string(worst) + ": the pressure " + BoundText(ps.PVEC(worst)) +
             " lies beyond " + BoundText(up ? above : under) + ", a thousand times the " +
             (up ? "highest" : "lowest") + " pressure the model's initial conditions, "
             "boundaries, gravity and fluid sources can make (" +
             BoundText(up ? high : -low) + ")");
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
  WarnBelowVacuum(s);
}

void WarnBelowVacuum(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  TervaState::Bounds& b = s.Limits;
  if (rp.KUNSAT != 0 || b.belowVacuumNamed) return;
  int lowest = 0;
  for (int i = 1; i <= rp.NN; ++i) {
    if (ps.PVEC(i) < -kAtmosphere && (lowest == 0 || ps.PVEC(i) < ps.PVEC(lowest))) lowest = i;
  }
  if (lowest == 0) return;
  b.belowVacuumNamed = true;
  const std::string step = rp.ISTEP == 0 ? "the steady flow (time step 0)"
                                         : "time step " + std::to_string(rp.ISTEP);
  WriteWarning("WARNING: " + step + ", node " + std::to_string(lowest) + ": the pressure " +
               BoundText(ps.PVEC(lowest)) + " Pa lies below a vacuum (-101325 Pa: the pressures "
               "are relative to the atmosphere's) in SATURATED flow, where no water holds such a "
               "suction; likely causes: a fluid sink whose rate is too large for the water the "
               "aquifer can bring to it (Q of data set 17 or of the transient boundary-condition "
               "file), or pressures given as heads (m of water) where Pa belong (the initial "
               "conditions, data set 19). Only the first such step is named");
}
