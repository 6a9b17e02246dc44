// Nodewise storage, source, sorption and production terms.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "model/element_data.h"
#include "model/modules.h"
#include "fem/assembly.h"
#include "fem/matrix_storage.h"
#include "fem/nodal_terms.h"
#include "model/nodal_data.h"
#include "model/soil_water.h"
#include "model/zone_data.h"

namespace {

using CurvePoint = NodalSaturations::CurvePoint;

// The curve's values of node i at the pressure P: those kept for the node
// at P for its zone, else evaluated (NodeSaturation) and kept as its last
// other pressure's; at 0 and above the node is saturated and nothing is
// kept.
CurvePoint CurveValues(int i, double P) {
  const int zone = gTervaZoneModule.NodeZoneNo(i);
  CurvePoint c{P, 1.0, 0.0, zone};
  if (!(P < 0.0)) return c;
  NodalSaturations& kept = gNodalSaturations;
  kept.Size(gRunParameters.NN);
  CurvePoint* node = kept.Curve(i);
  for (std::size_t k = 0; k < NodalSaturations::kCurvePoints; ++k) {
    if (node[k].P == P && node[k].zone == zone) return node[k];
  }
  NodeSaturation(i, P, c.S, c.dS);
  node[NodalSaturations::kOther] = c;
  return c;
}

// MeanSaturation of node i, from the mean kept for the node where it was
// taken over the same pressures for the node's zone, else taken and kept.
double KeptMeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1,
                          double dS1) {
  // These evaluate nothing.
  if (P0 == P1 || (P0 >= 0.0 && P1 >= 0.0)) return MeanSaturation(i, P0, S0, dS0, P1, S1, dS1);
  NodalSaturations& kept = gNodalSaturations;
  kept.Size(gRunParameters.NN);
  const int zone = gTervaZoneModule.NodeZoneNo(i);
  NodalSaturations::KeptMean& m = kept.stepMean[static_cast<std::size_t>(i - 1)];
  if (m.P0 == P0 && m.P1 == P1 && m.zone == zone) return m.mean;
  m = {P0, P1, MeanSaturation(i, P0, S0, dS0, P1, S1, dS1), zone};
  return m.mean;
}

}  // namespace

void KeptNodeSaturation(int i, double P, double& S, double& dSdP) {
  const CurvePoint c = CurveValues(i, P);
  S = c.S;
  dSdP = c.dS;
}

double KeptStorageMeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1,
                                 double dS1) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  if (zones.NodeZone(zones.NodeZoneNo(i)).SOP == 0.0) return S1;
  return KeptMeanSaturation(i, P0, S0, dS0, P1, S1, dS1);
}

namespace {

// Saturation at the current pressure iterate, its slope over the step and
// its mean over the step's pressures (unsaturated runs), and the fluid
// density of the linear density law.
// The curve's values at the iterate and at the step's start are kept by
// node (gNodalSaturations) and taken again only where the pressure is not
// the one kept (CurveValues): the curve is evaluated once per iterate, and
// at the step's start only where the water held (NodeWaterAt) did not take the
// pressure the step starts from.
void UpdateSaturationAndDensity() {
  RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  PrimaryStorage& p = gPrimaryStorage;
  if (rp.KUNSAT == 1) {
    NodalSaturations& kept = gNodalSaturations;
    kept.Size(rp.NN);
    const TervaZoneModule::Data& zones = gTervaZoneModule;
    for (int i = 1; i <= rp.NN; ++i) {
      const std::size_t at = static_cast<std::size_t>(i - 1);
      const double P = p.PITR(i), P0 = p.POLD(i);
      const int zone = zones.NodeZoneNo(i);
      CurvePoint* node = kept.Curve(i);
      CurvePoint& iterate = node[NodalSaturations::kIterate];
      CurvePoint& start = node[NodalSaturations::kStart];
      const bool sameStart = start.P == P0 && start.zone == zone;
      const bool same = iterate.P == P && iterate.zone == zone;
      // The start first: it may be the last other pressure, which the
      // iterate's evaluation replaces.
      if (!sameStart) start = CurveValues(i, P0);
      if (!same) iterate = CurveValues(i, P);
      if (!same || !sameStart) {
        // The water a converged step stores is the saturation gained from
        // the start of the step, not the slope at its end times the change.
        kept.slope[at] = ChordSlope(P0, P, start.S, iterate.S,
                                    [&](double Pm) { return CurveValues(i, Pm).dS; });
        // Only specific storage takes the mean (none without it).
        kept.mean[at] =
            StorageMeanSaturation(i, P0, start.S, start.dS, P, iterate.S, iterate.dS);
      }
      p.SW(i) = iterate.S;
      p.DSATDP(i) = kept.slope[at];
    }
  }
  for (int i = 1; i <= rp.NN; ++i) {
    double sum = 0.0;
    for (int k = 1; k <= rp.NSPEC; ++k) sum += (p.UITR(i, k) - ini.URHOW0(k)) * ini.DRWDU(k);
    p.RHOEOS(i) = rp.RHOW0 + sum;
  }
}

}  // namespace

namespace {

// The saturation that the specific storage of node i fills over the step:
// the water it holds is Ss times the integral of S dP, so the mean of the
// saturation over the step's pressures in an unsaturated run; S itself in a
// saturated one.
double StorageSaturation(int i) {
  const NodalSaturations& kept = gNodalSaturations;
  if (gRunParameters.KUNSAT == 0 ||
      kept.mean.size() != static_cast<std::size_t>(gRunParameters.NN)) {
    return gPrimaryStorage.SW(i);
  }
  return kept.mean[static_cast<std::size_t>(i - 1)];
}

// SaturationIntegral of node i at the pressure P < 0, where the curve
// gives S and dSdP: the last one taken whole where it was taken at P with
// the curve of the node (every node of a curve's region has the same
// integral at the same pressure; zone 2 of a zone file takes region 2,
// every other zone region 1), else taken and kept as the last.
double WholeSaturationIntegral(int i, double P, double S, double dSdP) {
  NodalSaturations::WholeIntegral& last = gNodalSaturations.whole;
  const int region =
      gTervaZoneModule.NodeZoneNo(i) == 2 && TervaZoneModule::ZoneFileListed() ? 2 : 1;
  if (!(last.P == P && last.region == region)) {
    last = {P, SaturationIntegral(i, P, S, dSdP), region};
  }
  return last.C;
}

// The integral of the saturation of node i from 0 to the pressure P < 0
// (SaturationIntegral) from the integrals kept for the node: a kept one at
// P itself, else the kept one of the nearest pressure plus the integral
// from there to P (MeanSaturation: a step's change, a short one), or the
// whole integral where none is kept.  With `keep` the result takes the slot
// of the older one.
double IntegralOfSaturation(int i, double P, bool keep) {
  NodalSaturations& kept = gNodalSaturations;
  kept.Size(gRunParameters.NN);
  const std::size_t at = 2 * static_cast<std::size_t>(i - 1);
  std::size_t nearest = at;
  bool any = false;
  for (std::size_t s = at; s < at + 2; ++s) {
    if (kept.Pc[s] == P) return kept.C[s];
    if (!std::isnan(kept.Pc[s]) &&
        (!any || std::fabs(kept.Pc[s] - P) < std::fabs(kept.Pc[nearest] - P))) {
      nearest = s;
      any = true;
    }
  }
  // The curve's values at the kept pressure are those of the node's zone
  // now, which the mean from there takes.
  const CurvePoint from = any ? CurveValues(i, kept.Pc[nearest]) : CurvePoint{};
  const CurvePoint c = CurveValues(i, P);
  const double S = c.S, dS = c.dS;
  const double C = any ? kept.C[nearest] + (P - kept.Pc[nearest]) *
                                               KeptMeanSaturation(i, from.P, from.S, from.dS,
                                                                  P, S, dS)
                       : WholeSaturationIntegral(i, P, S, dS);
  if (keep) {
    unsigned char& next = kept.nextSlot[static_cast<std::size_t>(i - 1)];
    const std::size_t s = at + next;
    kept.Pc[s] = P;
    kept.C[s] = C;
    next = static_cast<unsigned char>(1 - next);
  }
  return C;
}

// The water that the specific storage of node i holds at the pressure P
// beyond the water of its pores, per volume and density (as
// NodeWaterAt); with `keep` the integral is kept for the next.
double StorageWater(int i, double P, bool keep) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  const double Ss = zones.NodeZone(zones.NodeZoneNo(i)).SOP;
  if (Ss == 0.0) return 0.0;
  // The curve's values and slopes come from NodeSaturation, which takes
  // both whatever the unsaturated-flow mode: nothing here sets that mode.
  if (gRunParameters.KUNSAT == 0 || P >= 0.0) return Ss * P;
  return Ss * IntegralOfSaturation(i, P, keep);
}

}  // namespace

bool StepsOwnDensityChange() {
  const RunParameters& rp = gRunParameters;
  return rp.KSTFLO == 0 && rp.KSTTRA == 0 && rp.ITRMAX > 1 && rp.NPCYC == 1 && rp.NUCYC == 1;
}

double LawDensity(int i, const arrays::Array2<double>& U) {
  const InitialStorage& ini = gInitialStorage;
  double sum = 0.0;
  for (int k = 1; k <= gRunParameters.NSPEC; ++k) sum += (U(i, k) - ini.URHOW0(k)) * ini.DRWDU(k);
  return gRunParameters.RHOW0 + sum;
}

NodeWaterValue NodeWaterAt(int i, double P, double rho, bool keep) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  NodeWaterValue w;
  // A saturated run's nodes are saturated at every pressure.
  w.S = gRunParameters.KUNSAT == 0 ? 1.0 : CurveValues(i, P).S;
  w.pores = zones.NodeZone(zones.NodeZoneNo(i)).POR * w.S;
  // Kept: the water at the pressure solved is the next step's start.
  w.storage = StorageWater(i, P, keep);
  w.rho = rho;
  return w;
}

NodeWater NodesWater(const arrays::Array1<double>& P, const arrays::Array2<double>& U,
                     std::span<const double> densities) {
  const RunParameters& rp = gRunParameters;
  const std::size_t nn = static_cast<std::size_t>(std::max(rp.NN, 0));
  const bool kept = densities.size() == nn;
  NodeWater water;
  water.nodes.resize(nn);
  for (int i = 1; i <= rp.NN; ++i) {
    const std::size_t at = static_cast<std::size_t>(i - 1);
    water.nodes[at] = NodeWaterAt(i, P(i), kept ? densities[at] : LawDensity(i, U));
  }
  if (kept) return water;
  water.U.resize(nn * static_cast<std::size_t>(std::max(rp.NSPEC, 0)));
  for (int k = 1; k <= rp.NSPEC; ++k) {
    for (int i = 1; i <= rp.NN; ++i) {
      water.U[static_cast<std::size_t>(k - 1) * nn + static_cast<std::size_t>(i - 1)] = U(i, k);
    }
  }
  return water;
}

NodeWaterValue WaterAtStepStart(int i, const FlowField* flow, bool pressureSolved) {
  const PrimaryStorage& p = gPrimaryStorage;
  const bool transient = gRunParameters.KSTFLO == 0;
  return NodeWaterAt(i, pressureSolved ? p.POLD(i) : p.PITR(i),
                     transient ? LawDensity(i, p.UM1) : StoredWaterDensity(i, flow));
}

double StoredWaterDensity(int i, const FlowField* flow) {
  // Under steady flow the water of a node keeps the density the flow was
  // solved with: its mass does not change, and the flux that carries the
  // transport has that density.
  if (gRunParameters.KSTFLO == 2 && flow != nullptr && flow->steady &&
      flow->densities.size() == static_cast<std::size_t>(gRunParameters.NN)) {
    return flow->densities[static_cast<std::size_t>(i - 1)];
  }
  return gPrimaryStorage.RHOEOS(i);
}

bool TransportPeriodsOwn() {
  const RunParameters& rp = gRunParameters;
  return rp.KSTFLO == 0 && rp.KSTTRA == 0 && (rp.NPCYC > 1 || rp.NUCYC > 1);
}

void NODTRM(int ML, const FlowField* flow, const NodeWater* held, const NodeWater* transportHeld) {
  RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;

  if (rp.KUNSAT != 0) rp.KUNSAT = 1;
  if (rp.NOUMAT <= 0) UpdateSaturationAndDensity();

  const DiagonalIndex diagonal;
  double* gmatp = s.GMATP.data();
  double* gmatu = s.GMATU.data();
  const int K = rp.KSPEC;
  // f = 0 after the steady pressure solution, t = 0 for steady transport:
  // their storage terms vanish, whatever the step lengths.
  const double f = 1 - rp.KSTFLO / 2;
  const double t = 1 - rp.KSTTRA;
  const bool flowStorage = f != 0.0, transportStorage = t != 0.0;
  const bool rebuild = rp.NOUMAT <= 0 && s.USHARE == 0;
  // SORBL and SORBR hold the coefficients of the last species whose
  // sorption was computed; a species without sorption has no sorbed phase,
  // so its sorbed-phase production acts on nothing.
  const bool sorbing = ML != 1 && !(ini.ADSMOD(K) == "NONE");
  // The first pass of the step solves the pressure unless the step is one
  // of transport alone; after the steady pressure no water moves.
  const bool pressureSolved = ini.ML(1) != 2 && flowStorage;
  const bool kept = held != nullptr && held->Holds(rp.NN);
  // The transport's own period (TransportPeriodsOwn): it stores against
  // the water the nodes held when it was last solved.
  const bool ownPeriod = ML != 1 && transportStorage && TransportPeriodsOwn() &&
                         transportHeld != nullptr && transportHeld->Holds(rp.NN) && kept;

  for (int i = 1; i <= rp.NN; ++i) {
    const int zone = zones.NodeZoneNo(i);
    const NodeZoneRecord& nz = zones.NodeZone(zone);
    const double phi = nz.POR, Ss = nz.SOP, rhos = nz.RHOS;
    const double V = p.VOLNOD(i), S = p.SW(i), rho = StoredWaterDensity(i, flow);
    const double Srho = S * rho;
    // The water the node holds at the step's start, which the step's
    // storage changes.
    const NodeWaterValue w0 = kept ? held->nodes[static_cast<std::size_t>(i - 1)]
                                   : WaterAtStepStart(i, flow, pressureSolved);

    if (ML <= 1) {
      double A = 0.0, C = 0.0;
      if (flowStorage) {
        // The water the node holds at the iterate, less what it holds: the
        // pores' and the specific storage's gain at the iterate's density,
        // and the water held taken to that density (the change the step's
        // values make, and what earlier changes of density, a reaction
        // step's among them, left for the flow to bring).
        A = f * V * (rho * p.DSATDP(i) * phi + Ss * (StorageSaturation(i) * rho)) / rp.DTPREVP;
        C = f * V * (rho - w0.rho) * w0.Volume() / rp.DTPREVP;
      }
      gmatp[diagonal(i)] += A;
      p.PVEC(i) = p.PVEC(i) + p.QNODE(i) + p.POLD(i) * A - C;
      if (ML == 1) continue;
    }

    const ProdSorpRecord& ps = zones.ProdSorpZone(zone);
    const double eps = (1.0 - phi) * rhos;
    // The solute in the fluid changes by the water held at the step's start
    // times the change of U; U times the water gained comes with the fluid
    // fluxes of the flow equation.
    const NodeWaterValue wu =
        ownPeriod ? transportHeld->nodes[static_cast<std::size_t>(i - 1)] : w0;
    const double B =
        transportStorage ? V * t * (rp.CW * wu.Mass() + p.CS1(i, K) * eps) / rp.DTPREVU : 0.0;
    double L = 0.0, R = 0.0;
    if (p.QNODE(i) > 0.0) {
      L = -(p.QNODE(i) * rp.CW);
      R = p.UINFLW(i, K) * p.QNODE(i) * rp.CW;
    }
    const double sorbl = sorbing ? p.SORBL(i) : 0.0, sorbr = sorbing ? p.SORBR(i) : 0.0;
    if (rebuild) {
      gmatu[diagonal(i)] +=
          B - V * phi * ps.PRODF1(K) * Srho - sorbl * (ps.PRODS1(K) * V * eps) - L;
    }
    double& u = p.UVEC(i, K);
    u += p.QUSRC(i, K);
    u += p.UM1(i, K) * B;
    u += ps.PRODS1(K) * V * eps * sorbr;
    u += V * (phi * ps.PRODF0(K) * Srho + ps.PRODS0(K) * eps);
    u += R;
  }
}
