// Nodewise terms, sorption coefficients and boundary terms on a few nodes
// without elements (band storage of half width 1: only diagonals).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "model/nodal_data.h"
#include "model/storage.h"
#include "model/zone_data.h"
#include "fem/assembly.h"
#include "fem/fem_mesh.h"
#include "fem/matrix_storage.h"
#include "fem/nodal_terms.h"
#include "fem/transport_matrix.h"
#include "model/soil_water.h"
#include "input/zones.h"

namespace {

class TermsTest : public DriverTest {
 protected:
  // Unsaturated flow with two soil-water curves (zone 2 takes the second),
  // water of 1000 kg/m3 and steps of 100 s before.
  static void SetUpTwoCurves() {
    RunParameters& rp = gRunParameters;
    rp.SWCC(1) = 0.1, rp.SWCC(2) = 1.0, rp.SWCC(3) = 2.0;
    rp.SWCC(4) = 0.05, rp.SWCC(5) = 3.0, rp.SWCC(6) = 1.6;
    gFileTables.UnitTable(iZON) = 45;  // zone 2 takes the second curve
    rp.KUNSAT = 1;
    rp.RHOW0 = 1000.0;
    rp.CW = 1.0;
    rp.DTPREVP = rp.DTPREVU = rp.DTPREVU1 = 100.0;
  }

  // nn nodes, each its own zone; nubck specified-U nodes per species.
  void SetUpNodes(int nn, int nspec, int npbc = 0, const std::vector<int>& nubck = {}) {
    RunParameters& rp = gRunParameters;
    rp.NN = nn;
    rp.NE = 0;
    rp.MSHTYP = 2;
    rp.NPE = 4;
    rp.NE3D = 1;
    rp.NSPEC = nspec;
    rp.NPBC = npbc;
    rp.NSOP = rp.NSOU = rp.NOBS = 1;
    rp.NBCNOD = npbc + 1;
    ASSERT_TRUE(AllocateInitialStorage());
    for (std::size_t k = 0; k < nubck.size(); ++k) gInitialStorage.NUBCK(k + 1) = nubck[k];
    ASSERT_TRUE(AllocatePrimaryStorage());
    rp.NBAND = rp.NBHLF = 1;
    CaptureConsole([] { SetUpSolverStorage(); });
    femtest::SetUpNodeZones();
  }
  static double& P(int i) { return gSolverStorage.GMATP(i, 1); }
  static double& U(int i) { return gSolverStorage.GMATU(i, 1); }
};

// ---------------------------------------------------------- nodewise terms ---

TEST_F(TermsTest, NodewiseTermsOfOneNode) {
  SetUpNodes(1, 1);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  InitialStorage& ini = gInitialStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  rp.RHOW0 = 1000.0;
  ini.URHOW0(1) = 0.0;
  ini.DRWDU(1) = 0.5;
  p.UITR(1, 1) = 2.0;  // density 1001
  p.SW(1) = 0.5;
  p.DSATDP(1) = 0.25;
  z.NodeZone(1) = {0.5, 0.0, 0.001, 2000.0};  // POR, COMPMA, SOP, RHOS
  p.VOLNOD(1) = 2.0;
  rp.DTPREVP = 4.0;
  rp.DTPREVU = 2.0;
  rp.DTPREVU1 = 1.0;
  p.UM1(1, 1) = 3.0;
  p.UM2(1, 1) = 1.0;
  p.QNODE(1) = 3.0;
  p.POLD(1) = 10.0;
  p.PVEC(1) = 7.0;
  rp.CW = 1.0;
  p.CS1(1, 1) = 0.2;
  p.UINFLW(1, 1) = 4.0;
  p.QUSRC(1, 1) = 5.0;
  p.SORBL(1) = 0.2;
  p.SORBR(1) = 0.1;
  ProdSorpRecord& ps = z.ProdSorpZone(1);
  ps.PRODF1(1) = 0.01;
  ps.PRODS1(1) = 0.001;
  ps.PRODF0(1) = 0.02;
  ps.PRODS0(1) = 0.003;

  // The water the node holds at the step's start: pores 0.25, the specific
  // storage's 0.01 (Ss POLD), of density 1000.5, below the iterate's.
  NodeWater held;
  held.nodes = {NodeWaterValue{0.5, 0.25, 0.01, 1000.5}};
  NODTRM(0, nullptr, &held);
  // Worked by hand: A = 2 (1001 0.25 0.5 + 0.001 500.5) / 4; C = 2 (1001 -
  // 1000.5) 0.26 / 4, the water held taken to the iterate's density.
  EXPECT_DOUBLE_EQ(p.RHOEOS(1), 1001.0);
  EXPECT_DOUBLE_EQ(P(1), 62.81275);
  EXPECT_DOUBLE_EQ(p.PVEC(1), 7.0 + 3.0 + 628.1275 - 0.065);
  // B = 2 (1000.5 0.26 + 0.2 1000) / 2 = 460.13: the water held at the
  // step's start; inflow 3 carrying 4.
  EXPECT_DOUBLE_EQ(U(1), 460.13 - 5.005 - 0.4 + 3.0);
  EXPECT_DOUBLE_EQ(p.UVEC(1, 1), 5.0 + 1380.39 + 0.2 + 16.01 + 12.0);
  EXPECT_EQ(p.SW(1), 0.5);  // saturated run: left as it was
}

TEST_F(TermsTest, NodewiseTermsEdgeCases) {
  SetUpNodes(3, 1);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  rp.SWCC(1) = 0.1;
  rp.SWCC(2) = 1.0;
  rp.SWCC(3) = 2.0;
  rp.KUNSAT = 1;
  rp.RHOW0 = 1000.0;
  rp.CW = 1.0;
  for (int i = 1; i <= 3; ++i) {
    z.NodeZone(i) = {0.3, 0.0, 1e-4, 2600.0};
    p.VOLNOD(i) = 1.0;
  }
  p.PITR(1) = 0.0;
  p.PITR(2) = p.POLD(2) = -5000.0;  // no change over the step: the tangent
  p.PITR(3) = -2000.0;               // from -8000: the chord
  p.POLD(3) = -8000.0;
  p.SW(1) = p.SW(2) = 0.2;
  p.QNODE(1) = -2.0;  // a sink
  p.QNODE(2) = 1.5;   // a source carrying U = 2
  p.UINFLW(2, 1) = 2.0;
  // After the steady pressure solution the flow storage terms vanish, even
  // with step lengths of 0.
  rp.KSTFLO = 2;
  rp.KSTTRA = 1;  // steady transport: no transport storage either
  NODTRM(0, nullptr);
  EXPECT_EQ(p.SW(1), 1.0);
  EXPECT_EQ(p.DSATDP(1), 0.0);
  double sw = 0.0, dsw = 0.0, relk = 0.0;
  SWCCVG(sw, dsw, relk, -5000.0, 2);
  EXPECT_EQ(p.SW(2), sw);
  EXPECT_EQ(p.DSATDP(2), dsw);
  double sw3 = 0.0, sw0 = 0.0;
  SWCCVG(sw3, dsw, relk, -2000.0, 3);
  SWCCVG(sw0, dsw, relk, -8000.0, 3);
  EXPECT_EQ(p.SW(3), sw3);
  EXPECT_DOUBLE_EQ(p.DSATDP(3), (sw3 - sw0) / 6000.0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(P(i), 0.0) << i;
  EXPECT_EQ(p.PVEC(1), -2.0);
  EXPECT_EQ(p.PVEC(2), 1.5);
  EXPECT_EQ(U(1), 0.0);
  EXPECT_EQ(p.UVEC(1, 1), 0.0);
  EXPECT_EQ(U(2), 1.5);
  EXPECT_EQ(p.UVEC(2, 1), 3.0);

  // A kept transport matrix (NOUMAT = 1): no saturation update, the matrix
  // untouched, the right-hand side still served.
  p.PITR(1) = -100.0;
  p.UVEC(2, 1) = 0.0;
  rp.NOUMAT = 1;
  NODTRM(2, nullptr);
  EXPECT_EQ(p.SW(1), 1.0);
  EXPECT_EQ(U(2), 1.5);
  EXPECT_EQ(p.UVEC(2, 1), 3.0);
  EXPECT_EQ(p.PVEC(2), 1.5);  // mode 2: no flow terms

  // Mode 1: flow terms only; the unsaturated mode becomes 1.
  rp.NOUMAT = 0;
  rp.KUNSAT = 2;
  NODTRM(1, nullptr);
  EXPECT_EQ(rp.KUNSAT, 1);
  EXPECT_EQ(p.PVEC(2), 3.0);
  EXPECT_EQ(p.UVEC(2, 1), 3.0);
  EXPECT_LT(p.SW(1), 1.0);
}

// The saturations kept from the last evaluation of each node serve the
// passes of an iterate and the iterates of a step: after every call they are
// those of a fresh evaluation, bit for bit, for every node, whatever moved
// since (the iterate alone, the start of the step alone, both, nothing; a
// node crossing 0 and a step too short for the chord).
TEST_F(TermsTest, KeptSaturationsAreThoseOfAFreshEvaluation) {
  const int nn = 12;
  SetUpNodes(nn, 1);
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  SetUpTwoCurves();
  for (int i = 1; i <= nn; ++i) {
    z.NodeZone(i) = {0.3, 0.0, 1e-4, 2600.0};
    z.NodeZoneNo(i) = 1 + i % 2;
    p.VOLNOD(i) = 1.0;
  }
  // (POLD, PITR) of node i at a call: pressures from -2e5 to 2000 Pa.
  const auto pressure = [](int i, double shift) {
    return -2.0e5 * std::pow(0.4, i - 1) + 2000.0 - 20.0 * shift * i;
  };
  struct Call {
    double start, iterate;  // shifts of POLD and PITR
  } calls[] = {{0, 1}, {0, 1}, {0, 2}, {0, 2.000000000001}, {0, 2}, {3, 2}, {3, 3}, {3, 3}, {5, 4}};
  for (const Call& c : calls) {
    for (int i = 1; i <= nn; ++i) {
      p.POLD(i) = pressure(i, c.start);
      p.PITR(i) = pressure(i, c.iterate);
    }
    gSolverStorage.GMATP.fill(0.0);
    NODTRM(1, nullptr);
    const std::vector<double> sw(p.SW.begin(), p.SW.end());
    const std::vector<double> slope(p.DSATDP.begin(), p.DSATDP.end());
    std::vector<double> storage;  // with the mean saturation of specific storage
    for (int i = 1; i <= nn; ++i) storage.push_back(P(i));
    gNodalSaturations = NodalSaturations{};
    p.SW.fill(-1.0);
    p.DSATDP.fill(-1.0);
    gSolverStorage.GMATP.fill(0.0);
    NODTRM(1, nullptr);
    for (int i = 1; i <= nn; ++i) {
      EXPECT_EQ(sw[i - 1], p.SW(i)) << c.start << " " << c.iterate << " node " << i;
      EXPECT_EQ(slope[i - 1], p.DSATDP(i)) << c.start << " " << c.iterate << " node " << i;
      EXPECT_EQ(storage[i - 1], P(i)) << c.start << " " << c.iterate << " node " << i;
    }
  }
  // The nodes span the curve: saturated, nearly dry, and between.
  EXPECT_EQ(p.SW(nn), 1.0);
  EXPECT_LT(p.SW(1), 0.2);
}

// The curve's values kept by node, and the budgets' mean over a step, serve
// the nodal terms of later iterates and steps: whoever took them first (the
// terms themselves, or the budgets at the pressure solved, which the next
// step starts from, and over the step), the terms of the flow and of the
// transport (with the water of the specific storage) are those of terms
// that keep nothing, bit for bit.  A node whose zone changes at the same
// pressure takes the curve of its new zone.
TEST_F(TermsTest, CurveValuesKeptAcrossTheBudgetsAreThoseOfAFreshEvaluation) {
  const int nn = 10;
  SetUpNodes(nn, 1);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  SetUpTwoCurves();
  rp.KSPEC = 1;
  for (int i = 1; i <= nn; ++i) {
    z.NodeZone(i) = {0.3, 0.0, i % 3 == 0 ? 0.0 : 1e-4 * i, 2600.0};
    z.NodeZoneNo(i) = 1 + i % 2;
    p.VOLNOD(i) = 1.0;
    p.UM1(i, 1) = 1.0 + 0.1 * i;
  }
  // The pressure of node i at a shift: from -2e5 to 2000 Pa.
  const auto pressure = [](int i, double shift) {
    return -2.0e5 * std::pow(0.5, i - 1) + 2000.0 - 20.0 * shift * i;
  };
  // The assembled terms, from the terms' kept values as they are, or from
  // none of the curve's (the integrals of the specific storage's water kept
  // as they are: they depend on the pressures taken before).
  struct Terms {
    std::vector<double> values;
  };
  const auto assemble = [&](bool fresh) {
    if (fresh) {
      gNodalSaturations.curve.assign(gNodalSaturations.curve.size(), {});
      gNodalSaturations.stepMean.assign(gNodalSaturations.stepMean.size(), {});
    }
    gSolverStorage.GMATP.fill(0.0);
    gSolverStorage.GMATU.fill(0.0);
    p.PVEC.fill(0.0);
    p.UVEC.fill(0.0);
    NODTRM(0, nullptr);
    Terms t;
    for (int i = 1; i <= nn; ++i) {
      t.values.insert(t.values.end(), {p.SW(i), p.DSATDP(i), P(i), p.PVEC(i), U(i), p.UVEC(i, 1)});
    }
    return t;
  };
  // Steps: the shift of the start, those of the iterates, that of the
  // pressure solved (the next step's start, but for the last step: one
  // taken again from elsewhere); and whether the budgets take the step.
  // Step 3 repeats step 2's last iterate as its first; at step 4's second
  // iterate node 3 moves to zone 1 with its pressures unchanged.
  struct Step {
    double start;
    std::vector<double> iterates;
    double solved;
    bool budgets;
  } steps[] = {{0, {1, 1.5, 1.6}, 1.7, true},      {1.7, {2, 2.5}, 2.6, true},
               {2.6, {2.5, 3}, 3.1, false},        {3.1, {3.1, 3.1}, 3.2, true},
               {3.2, {3.2000000000001, 4}, 4.5, true}, {4.4, {5}, 5.5, true}};
  for (const Step& step : steps) {
    for (int i = 1; i <= nn; ++i) p.POLD(i) = pressure(i, step.start);
    for (std::size_t k = 0; k < step.iterates.size(); ++k) {
      const double iterate = step.iterates[k];
      if (step.start == 3.1 && k == 1) z.NodeZoneNo(3) = 1;
      for (int i = 1; i <= nn; ++i) p.PITR(i) = pressure(i, iterate);
      const NodalSaturations before = gNodalSaturations;
      const Terms kept = assemble(false);
      const NodalSaturations after = gNodalSaturations;
      gNodalSaturations = before;
      const Terms fresh = assemble(true);
      gNodalSaturations = after;
      for (std::size_t v = 0; v < kept.values.size(); ++v) {
        EXPECT_EQ(kept.values[v], fresh.values[v])
            << "step from " << step.start << ", iterate " << iterate << ", node " << v / 6 + 1
            << ", value " << v % 6;
      }
    }
    if (!step.budgets) continue;
    // The budgets' values at the step's start and end, and the mean.
    for (int i = 1; i <= nn; ++i) {
      const double P0 = p.POLD(i), P1 = pressure(i, step.solved);
      double S1 = 0.0, dS1 = 0.0, S0 = 0.0, dS0 = 0.0, freshS = 0.0, freshDS = 0.0;
      KeptNodeSaturation(i, P1, S1, dS1);
      NodeSaturation(i, P1, freshS, freshDS);
      EXPECT_EQ(S1, freshS) << step.solved << " node " << i;
      EXPECT_EQ(dS1, freshDS) << step.solved << " node " << i;
      KeptNodeSaturation(i, P0, S0, dS0);
      NodeSaturation(i, P0, freshS, freshDS);
      EXPECT_EQ(S0, freshS) << step.start << " node " << i;
      EXPECT_EQ(dS0, freshDS) << step.start << " node " << i;
      EXPECT_EQ(KeptStorageMeanSaturation(i, P0, S0, dS0, P1, S1, dS1),
                StorageMeanSaturation(i, P0, S0, dS0, P1, S1, dS1))
          << step.start << " node " << i;
    }
  }
  // Node 3 now takes the first curve, node 2 the second.
  double S = 0.0, dS = 0.0, first = 0.0, second = 0.0;
  const double P3 = p.PITR(3);
  ASSERT_LT(P3, 0.0);
  KeptNodeSaturation(3, P3, S, dS);
  SWCCVG(first, dS, dS, P3, 1);
  SWCCVG(second, dS, dS, P3, 2);
  EXPECT_EQ(S, first);
  EXPECT_NE(first, second);
  // The nodes span the curve: saturated, nearly dry, and between.
  EXPECT_EQ(p.SW(nn), 1.0);
  EXPECT_LT(p.SW(1), 0.2);
}

// The water of the specific storage at the run's start, where no node kept
// an integral: nodes of one curve at one pressure share one integral from
// 0, which is each node's own (SaturationIntegral with the curve of its
// zone), bit for bit, whatever nodes of another curve or pressure come
// between; zones 1 and 3 take the first curve, zone 2 the second.
TEST_F(TermsTest, StartingStorageWaterOfNodesAtOnePressureIsEachNodesOwnIntegral) {
  const int nn = 10;
  SetUpNodes(nn, 1);
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  SetUpTwoCurves();
  z.NodeZone(1) = {0.3, 0.0, 1e-4, 2600.0};
  z.NodeZone(2) = {0.3, 0.0, 2e-4, 2600.0};
  z.NodeZone(3) = {0.3, 0.0, 3e-4, 2600.0};
  const int zones[] = {1, 1, 3, 1, 2, 2, 2, 1, 1, 3};
  for (int i = 1; i <= nn; ++i) {
    z.NodeZoneNo(i) = zones[i - 1];
    p.PVEC(i) = i == 9 ? -7000.0 : -3000.0;
    p.UVEC(i, 1) = 1.0;
  }
  gNodalSaturations = NodalSaturations{};
  const NodeWater water = NodesWater(p.PVEC, p.UVEC);
  ASSERT_TRUE(water.Holds(nn));
  for (int i = 1; i <= nn; ++i) {
    double S = 0.0, dS = 0.0;
    NodeSaturation(i, p.PVEC(i), S, dS);
    const double Ss = z.NodeZone(z.NodeZoneNo(i)).SOP;
    EXPECT_EQ(water.nodes[static_cast<std::size_t>(i - 1)].storage,
              Ss * SaturationIntegral(i, p.PVEC(i), S, dS))
        << "node " << i;
  }
  // The two zones' curves hold different water at the same pressure.
  EXPECT_NE(water.nodes[3].storage / 1e-4, water.nodes[4].storage / 2e-4);
}

// Specific storage fills the saturation of the pressures the step passes
// through: a node rewetting from -1e8 Pa to -1000 Pa stores Ss times the
// integral of S dP (closed form of the curve of n 2), not Ss S(-1000 Pa)
// times the whole change; a node that stays saturated stores Ss rho V dP,
// bit for bit as before.
TEST_F(TermsTest, SpecificStorageFillsTheMeanSaturationOverTheStep) {
  SetUpNodes(2, 1);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  rp.SWCC(1) = 0.05, rp.SWCC(2) = 1.0, rp.SWCC(3) = 2.0;
  rp.KUNSAT = 1;
  rp.RHOW0 = 1000.0;
  rp.DTPREVP = rp.DTPREVU = rp.DTPREVU1 = 50.0;
  const double phi = 0.3, Ss = 7.5e-9, V = 2.0;
  for (int i = 1; i <= 2; ++i) {
    z.NodeZone(i) = {phi, 1e-8, Ss, 2600.0};
    p.VOLNOD(i) = V;
  }
  p.POLD(1) = -1.0e8, p.PITR(1) = -1000.0;
  p.POLD(2) = 200.0, p.PITR(2) = 5000.0;
  NODTRM(1, nullptr);
  const double Sr = static_cast<float>(0.05);
  const double a = static_cast<double>(static_cast<float>(1.0) / 9800.0f);
  const auto S = [&](double P) { return Sr + (1.0 - Sr) / std::sqrt(1.0 + a * a * P * P); };
  const auto integral = [&](double P) { return Sr * P + (1.0 - Sr) * std::asinh(a * P) / a; };
  const double dP = p.PITR(1) - p.POLD(1);
  const double stored = 1000.0 * V * (phi * (S(p.PITR(1)) - S(p.POLD(1))) +
                                      Ss * (integral(p.PITR(1)) - integral(p.POLD(1))));
  EXPECT_NEAR(P(1) * rp.DTPREVP * dP, stored, 1e-9 * stored);
  // The saturation at the end times the change would store three times
  // more.
  EXPECT_GT(1000.0 * V * (phi * (S(-1000.0) - S(-1.0e8)) + Ss * S(-1000.0) * dP), 3.0 * stored);
  EXPECT_EQ(P(2), V * (1000.0 * 0.0 * phi + Ss * (1.0 * 1000.0)) / rp.DTPREVP);

  // The transport holds U in the water at the step's start: the pores' at
  // their saturation and Ss times the integral of S dP from 0 Pa, below 0
  // at node 1 (more than the pores hold there), Ss POLD at node 2.
  for (int i = 1; i <= 2; ++i) p.UVEC(i, 1) = 0.0;
  rp.KSPEC = 1;
  rp.CW = 1.0;
  NODTRM(2, nullptr);
  const double water1 = 1000.0 * (phi * S(-1.0e8) + Ss * integral(-1.0e8));
  EXPECT_LT(water1, 0.0);
  EXPECT_NEAR(U(1) * rp.DTPREVU / V, water1, 1e-9 * std::fabs(water1));
  EXPECT_DOUBLE_EQ(U(2) * rp.DTPREVU / V, 1000.0 * (phi + Ss * 200.0));

  // The storage's water is the same in every unsaturated mode the run
  // passes through (the element terms' mode 2 included), and taking it
  // leaves the mode as it was.
  for (const int mode : {1, 2, 3}) {
    rp.KUNSAT = mode;
    gNodalSaturations.curve.assign(gNodalSaturations.curve.size(), {});
    const double water = NodeWaterAt(1, -2.0e4, 1000.0, false).storage;
    EXPECT_NEAR(water, Ss * integral(-2.0e4), 1e-9 * std::fabs(Ss * integral(-2.0e4))) << mode;
    EXPECT_EQ(rp.KUNSAT, mode);
  }
}

// The sorption vectors still hold the coefficients of a sorbing species 1
// when species 2, which does not sorb, is assembled: its decay in the
// sorbed phase acts on nothing.
TEST_F(TermsTest, SpeciesWithoutSorptionHasNoSorbedPhase) {
  SetUpNodes(1, 2);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  InitialStorage& ini = gInitialStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  rp.RHOW0 = 1000.0;
  rp.CW = 1.0;
  rp.KSTFLO = 2;
  rp.DTPREVU = 10.0;
  z.NodeZone(1) = {0.25, 0.0, 0.0, 2000.0};  // POR, COMPMA, SOP, RHOS
  p.VOLNOD(1) = 1.0;
  p.SW(1) = 1.0;
  ini.ADSMOD(1) = "LINEAR";
  ini.ADSMOD(2) = "NONE";
  p.SORBL(1) = 0.5;  // left by species 1
  p.SORBR(1) = 0.3;
  p.UM1(1, 2) = 2.0;
  for (int k = 1; k <= 2; ++k) z.ProdSorpZone(1).PRODS1(k) = -1e-3;
  rp.KSPEC = 2;
  NODTRM(2, nullptr);
  // Storage only: B = 1 (0.25 1000 + 0) / 10.
  EXPECT_DOUBLE_EQ(U(1), 25.0);
  EXPECT_DOUBLE_EQ(p.UVEC(1, 2), 50.0);

  // Species 1 sorbs: its sorbed phase decays, 1e-3 x 1500 kg of grains.
  p.UM1(1, 1) = 2.0;
  p.CS1(1, 1) = 0.5;
  U(1) = 0.0;
  rp.KSPEC = 1;
  NODTRM(2, nullptr);
  EXPECT_DOUBLE_EQ(U(1), (250.0 + 0.5 * 1500.0) / 10.0 + 0.5 * 1e-3 * 1500.0);
  EXPECT_DOUBLE_EQ(p.UVEC(1, 1), 200.0 - 1e-3 * 1500.0 * 0.3);
}

// A species pass that solves with the matrix of an earlier species adds its
// right-hand side as before and leaves the matrix alone.
TEST_F(TermsTest, NodewiseTermsOfASharedMatrixGoToTheRightHandSideOnly) {
  SetUpNodes(2, 2);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  rp.RHOW0 = 1000.0;
  rp.CW = 1.0;
  rp.KSTFLO = 2;
  rp.DTPREVU = 10.0;
  rp.KSPEC = 2;
  for (int i = 1; i <= 2; ++i) {
    z.NodeZone(i) = {0.25, 0.0, 0.0, 2000.0};
    z.ProdSorpZone(i).PRODF1(2) = -1e-3;
    z.ProdSorpZone(i).PRODF0(2) = 1e-4;
    p.VOLNOD(i) = 1.0;
    p.SW(i) = 1.0;
    p.UM1(i, 2) = 2.0;
    p.QNODE(i) = 1e-3;
    p.UINFLW(i, 2) = 3.0;
  }
  NODTRM(2, nullptr);
  const double diagonal = U(1);
  const double rhs = p.UVEC(1, 2);
  EXPECT_GT(diagonal, 25.0);
  p.UVEC(1, 2) = 0.0;
  gSolverStorage.USHARE = 1;
  NODTRM(2, nullptr);
  EXPECT_EQ(U(1), diagonal);
  EXPECT_EQ(p.UVEC(1, 2), rhs);
}

// Which differences between two species give them different transport
// matrices: the changes of species 2 from a copy of species 1.
TEST_F(TermsTest, TransportMatrixSharedOnlyWithTheSameTerms) {
  using Change = void (*)();
  struct Case {
    const char* what;
    Change change;
    bool same;
  };
  auto ps = [](int i) -> ProdSorpRecord& { return gTervaZoneModule.ProdSorpZone(i); };
  auto linear = [] {
    for (int k = 1; k <= 2; ++k) gInitialStorage.ADSMOD(k) = "LINEAR";
  };
  const Case cases[] = {
      {"the same terms", [] {}, true},
      {"energy species", [] { gRunParameters.KENRGY = 2; }, false},
      {"diffusivity", [] { gInitialStorage.SIGMAW(2) = 2e-9; }, false},
      {"dispersivity multiplier", [] { gInitialStorage.DISPMULT(2) = 2.0; }, false},
      {"sorbed phase of a warm start", [] { gPrimaryStorage.CS1(3, 2) = 0.1; }, false},
      {"fluid decay in one zone", [] { gTervaZoneModule.ProdSorpZone(2).PRODF1(2) = -1e-4; },
       false},
      {"sorbed decay without sorption", [] { gTervaZoneModule.ProdSorpZone(2).PRODS1(2) = -1e-4; },
       true},
      {"zero-order production (right-hand side)",
       [] { gTervaZoneModule.ProdSorpZone(1).PRODF0(2) = 1e-4; }, true},
      {"sorption against none", [] { gInitialStorage.ADSMOD(2) = "LINEAR"; }, false},
      {"linear sorption, same coefficients", linear, true},
      {"linear sorption, sorbed decay",
       [] {
         for (int k = 1; k <= 2; ++k) gInitialStorage.ADSMOD(k) = "LINEAR";
         gTervaZoneModule.ProdSorpZone(3).PRODS1(2) = -1e-4;
       },
       false},
      {"linear sorption, other coefficient",
       [] {
         for (int k = 1; k <= 2; ++k) gInitialStorage.ADSMOD(k) = "LINEAR";
         gPrimaryStorage.CS1(1, 2) = 0.2;
       },
       false},
      {"linear sorption without SORBCF in the pass",
       [] {
         for (int k = 1; k <= 2; ++k) gInitialStorage.ADSMOD(k) = "LINEAR";
         gRunParameters.NOUMAT = -1;
       },
       false},
      {"Freundlich sorption follows the concentration",
       [] {
         for (int k = 1; k <= 2; ++k) gInitialStorage.ADSMOD(k) = "FREUNDLICH";
       },
       false},
      {"specified values elsewhere", [] { gPrimaryStorage.UBCNodes(2)(1).node = 3; }, false},
      {"specified values at the same nodes, other values and signs",
       [] {
         gPrimaryStorage.UBCNodes(2)(1) = {-1, 7.0};
         gPrimaryStorage.UBCNodes(2)(2) = {4, 8.0};
       },
       true},
      {"specified values, other factor", [] { gInitialStorage.UBCFAC(2) = 1e10; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetModules();
    SetUpNodes(4, 3, 0, {2, 2, 1});
    InitialStorage& ini = gInitialStorage;
    PrimaryStorage& p = gPrimaryStorage;
    for (int k = 1; k <= 3; ++k) {
      ini.ADSMOD(k) = "NONE";
      ini.SIGMAW(k) = 1e-9;
      ini.DISPMULT(k) = 1.0;
      ini.UBCFAC(k) = 1e15;
      for (int i = 1; i <= 4; ++i) ps(i).PRODF1(k) = i == 2 ? -1e-3 : 0.0;
    }
    for (int k = 1; k <= 2; ++k) {
      p.UBCNodes(k)(1) = {1, 1.0};
      p.UBCNodes(k)(2) = {4, 1.0};
    }
    for (int i = 1; i <= 4; ++i) p.CS1(i, 1) = p.CS1(i, 2) = 0.0;
    c.change();
    EXPECT_EQ(SAMEUM(2, 1), c.same);
    EXPECT_EQ(SAMEUM(1, 2), c.same);
    // Species 3 has one specified-value node only.
    EXPECT_FALSE(SAMEUM(3, 1));
  }
}

// ---------------------------------------------------- sorption coefficients ---

TEST_F(TermsTest, SorptionCoefficientsByModel) {
  SetUpNodes(3, 2);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  rp.RHOW0 = 1000.0;
  rp.KSPEC = 1;
  const double u[3] = {0.0, -1e-12, 4.0};
  const double root = std::sqrt(1000.0);
  struct Case {
    const char* model;
    double chi1, chi2;
    double cs1[3], sorbl[3], sorbr[3];
  };
  const Case cases[] = {
      {"NONE", 0.5, 2.0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"LINEAR", 0.5, 2.0, {500, 500, 500}, {500, 500, 500}, {0, 0, 0}},
      {"FREUNDLICH", 0.5, 2.0,
       {0.25 * root, 0.25 * root, 0.25 * root * 0.5},
       {0.5 * root, 0.5 * root, 0.5 * root * 0.5}, {0, 0, 0}},
      {"LANGMUIR", 0.5, 0.0, {500, 500, 500}, {500, 500, 500}, {0, 0, 0}},
      // d = 1 - 1e-12 at the second node.
      {"LANGMUIR", 0.5, 0.001, {500, 500.000000001, 20}, {500, 500.000000001, 20},
       {0, 5.00000000001e-22, 320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.chi2));
    gInitialStorage.ADSMOD(1) = c.model;
    for (int i = 1; i <= 3; ++i) {
      z.ProdSorpZone(i).CHI1(1) = c.chi1;
      z.ProdSorpZone(i).CHI2(1) = c.chi2;
      p.UITR(i, 1) = p.UM1(i, 1) = u[i - 1];  // no change over the step: the tangent
      p.CS1(i, 2) = 7.0;
      p.CS2(i) = p.CS3(i) = 9.0;
    }
    const std::string console = CaptureConsole(SORBCF);
    EXPECT_EQ(console, " CALCULATING ADSORPTION FOR SPECIES [1]\n");
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NEAR(p.CS1(i, 1), c.cs1[i - 1], 1e-12 * std::abs(c.cs1[i - 1])) << i;
      EXPECT_NEAR(p.SORBL(i), c.sorbl[i - 1], 1e-12 * std::abs(c.sorbl[i - 1])) << i;
      EXPECT_NEAR(p.SORBR(i), c.sorbr[i - 1], 1e-12 * std::abs(c.sorbr[i - 1])) << i;
      EXPECT_EQ(p.CS2(i), 0.0);
      EXPECT_EQ(p.CS3(i), 0.0);
      EXPECT_EQ(p.CS1(i, 2), 7.0);
    }
  }
  // An unknown name (here in lower case) changes nothing.
  gInitialStorage.ADSMOD(1) = "linear";
  p.CS1(1, 1) = 11.0;
  CaptureConsole(SORBCF);
  EXPECT_EQ(p.CS1(1, 1), 11.0);
  EXPECT_EQ(p.CS2(1), 0.0);
}

// The storage coefficient CS1 of a non-linear isotherm is the chord from
// the start of the step (UM1) to the iterate, so that it times the change
// of U is the change of the sorbed concentration; the production terms
// SORBL and SORBR stay those of the iterate.
TEST_F(TermsTest, SorptionStorageTakesTheChordOverTheStep) {
  SetUpNodes(3, 1);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  rp.RHOW0 = 1000.0;
  rp.KSPEC = 1;
  // From 1e-4 to 4e-4, from 0 to 1e-4, and from 1e-4 to 1e-4 + 1e-14 (too
  // close for a chord: the tangent at the middle).
  const double u1[3] = {1e-4, 0.0, 1e-4}, u[3] = {4e-4, 1e-4, 1e-4 + 1e-14};
  struct Case {
    const char* model;
    double chi1, chi2;
  };
  for (const Case c : {Case{"FREUNDLICH", 2e-4, 3.0}, Case{"FREUNDLICH", 2e-4, 0.5},
                       Case{"LANGMUIR", 5e-4, 2.0}, Case{"LINEAR", 5e-4, 0.0}}) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.chi2));
    gInitialStorage.ADSMOD(1) = c.model;
    const std::string model = c.model;
    // The isotherms and their slopes by hand.
    auto sorbed = [&](double x) {
      if (model == "FREUNDLICH") return c.chi1 * std::pow(1000.0 * x, 1.0 / c.chi2);
      if (model == "LANGMUIR") return c.chi1 * 1000.0 * x / (1.0 + c.chi2 * 1000.0 * x);
      return c.chi1 * 1000.0 * x;
    };
    auto slope = [&](double x) {
      if (model == "FREUNDLICH") return sorbed(x) / (c.chi2 * x);
      if (model == "LANGMUIR") return c.chi1 * 1000.0 / std::pow(1.0 + c.chi2 * 1000.0 * x, 2);
      return c.chi1 * 1000.0;
    };
    for (int i = 1; i <= 3; ++i) {
      z.ProdSorpZone(i).CHI1(1) = c.chi1;
      z.ProdSorpZone(i).CHI2(1) = c.chi2;
      p.UITR(i, 1) = u[i - 1];
      p.UM1(i, 1) = u1[i - 1];
    }
    CaptureConsole(SORBCF);
    for (int i = 1; i <= 2; ++i) {
      const double chord = (sorbed(u[i - 1]) - sorbed(u1[i - 1])) / (u[i - 1] - u1[i - 1]);
      EXPECT_NEAR(p.CS1(i, 1), chord, 1e-12 * chord) << i;
      EXPECT_NEAR(p.CS1(i, 1) * (u[i - 1] - u1[i - 1]), sorbed(u[i - 1]) - sorbed(u1[i - 1]),
                  1e-12 * sorbed(u[i - 1]))
          << i;
      EXPECT_NEAR(SorbedConcentration(i, 1, u[i - 1]), sorbed(u[i - 1]), 1e-13 * sorbed(u[i - 1]))
          << i;
      EXPECT_NEAR(p.SORBL(i) * u[i - 1] + p.SORBR(i), sorbed(u[i - 1]), 1e-12 * sorbed(u[i - 1]))
          << i;
    }
    EXPECT_NEAR(p.CS1(3, 1), slope(1e-4), 1e-9 * slope(1e-4));
  }
}

// A reaction's change of the fluid alone is shared with the sorbed phase:
// the fluid and the isotherm's sorbed concentration together gain what the
// reaction gave the fluid, whichever way it went, from a fluid without
// solute too, and a species that does not sorb keeps the reacted value.
TEST_F(TermsTest, ReactedChangeIsSharedWithTheSorbedPhase) {
  SetUpNodes(1, 1);
  gRunParameters.RHOW0 = 1000.0;
  TervaZoneModule::Data& z = gTervaZoneModule;
  const double water = 250.0, solid = 1987.5;  // porosity 0.25, grains of 2650 kg/m3
  struct Case {
    const char* model;
    double chi1, chi2, U, reacted;
  };
  const Case cases[] = {
      {"LINEAR", 1e-4, 0.0, 2e-4, 3e-4},        {"LINEAR", 1e-4, 0.0, 2e-4, 5e-5},
      {"FREUNDLICH", 5e-5, 2.0, 0.0, 2e-4},     {"FREUNDLICH", 5e-5, 2.0, 2e-4, 1e-9},
      {"FREUNDLICH", 5e-4, 0.5, 1e-5, 4e-4},    {"FREUNDLICH", 5e-4, 0.5, 4e-4, 0.0},
      {"LANGMUIR", 2e-4, 4.0, 1e-4, 1e-3},      {"LANGMUIR", 2e-4, 4.0, 1e-3, 1e-4},
      {"LANGMUIR", 2e-4, 0.0, 1e-4, 2e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.chi2) + " from " +
                 std::to_string(c.U) + " to " + std::to_string(c.reacted));
    gInitialStorage.ADSMOD(1) = c.model;
    z.ProdSorpZone(1).CHI1(1) = c.chi1;
    z.ProdSorpZone(1).CHI2(1) = c.chi2;
    const std::string model = c.model;
    auto sorbed = [&](double x) {  // by hand
      if (model == "FREUNDLICH") return x > 0.0 ? c.chi1 * std::pow(1000.0 * x, 1.0 / c.chi2) : 0.0;
      if (model == "LANGMUIR") return c.chi1 * 1000.0 * x / (1.0 + c.chi2 * 1000.0 * x);
      return c.chi1 * 1000.0 * x;
    };
    const double shared = ShareWithSorbed(1, 1, c.U, c.reacted, water, solid);
    const double gained = water * (c.reacted - c.U);
    EXPECT_NEAR(water * (shared - c.U) + solid * (sorbed(shared) - sorbed(c.U)), gained,
                1e-12 * std::abs(gained));
    // Between the transported and the reacted value: the sorbed phase takes
    // its part of the change.
    EXPECT_GT((shared - c.U) * (c.reacted - c.U), 0.0);
    EXPECT_LT(std::abs(shared - c.U), std::abs(c.reacted - c.U));
    if (model == "LINEAR") {
      const double R = 1.0 + solid * c.chi1 * 1000.0 / water;
      EXPECT_NEAR(shared - c.U, (c.reacted - c.U) / R, 1e-13 * c.U);
    }
  }
  gInitialStorage.ADSMOD(1) = "NONE";
  EXPECT_EQ(ShareWithSorbed(1, 1, 2e-4, 3.3e-4, water, solid), 3.3e-4);
}

TEST_F(TermsTest, SorptionWithoutFiniteCoefficientsEndsTheRun) {
  struct Case {
    const char* model;
    double chi2, u;
  };
  // A Freundlich exponent of 0, and a Langmuir denominator of 0.
  for (const Case c : {Case{"FREUNDLICH", 0.0, 1.0}, Case{"LANGMUIR", -0.001, 1.0}}) {
    ResetModules();
    SetUpNodes(2, 1);
    OpenListing();
    gRunParameters.RHOW0 = 1000.0;
    gInitialStorage.ADSMOD(1) = c.model;
    for (int i = 1; i <= 2; ++i) {
      gTervaZoneModule.ProdSorpZone(i).CHI1(1) = 0.5;
      gTervaZoneModule.ProdSorpZone(i).CHI2(1) = c.chi2;
      gPrimaryStorage.UITR(i, 1) = c.u;
    }
    int status = 0;
    CaptureConsole(SORBCF, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(ReadFile("test.lst").find(std::string("SORBCF:: ") + c.model +
                                        " sorption coefficients are not finite for species [1] "
                                        "at node [1]"),
              std::string::npos)
        << c.model;
  }
}

// ------------------------------------------------------------ boundary terms ---

TEST_F(TermsTest, SpecifiedValueTermsBySolutionMode) {
  struct Case {
    int ML, noumat, ushare;
    double p2, p3, pvec2, u1, u2, uvec1, uvec2;
  };
  const Case cases[] = {
      {0, 0, 0, 30, 1, 70, 100, 4, 400, 12},
      {1, 0, 0, 30, 1, 70, 0, 0, 0, 0},
      {2, 0, 0, 0, 0, 0, 100, 4, 400, 12},
      {0, 1, 0, 30, 1, 70, 0, 0, 400, 12},
      // The matrix of species 1 serves species 2: right-hand side only.
      {2, 0, 1, 0, 0, 0, 0, 0, 400, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ML " + std::to_string(c.ML) + " NOUMAT " + std::to_string(c.noumat) +
                 " USHARE " + std::to_string(c.ushare));
    ResetModules();
    SetUpNodes(3, 2, 3, {0, 1});
    RunParameters& rp = gRunParameters;
    PrimaryStorage& p = gPrimaryStorage;
    rp.KSPEC = 2;
    rp.CW = 2.0;
    rp.NOUMAT = c.noumat;
    gSolverStorage.USHARE = c.ushare;
    arrays::Array1<double> factors(3);
    // Node 2 twice (once as a time-varying record), with inflow at the
    // first; node 3 with no flow.
    const int nodes[3] = {2, -2, 3};
    const double f[3] = {10, 20, 1}, pbc[3] = {5, 1, 0}, flow[3] = {2, -1, 0};
    for (int j = 1; j <= 3; ++j) {
      p.PBCNodes(j).node = nodes[j - 1];
      p.PBCNodes(j).PBC = pbc[j - 1];
      p.PBCNodes(j).UBC(1) = 99.0;
      p.PBCNodes(j).UBC(2) = 3.0;
      p.PBFLOW(j) = flow[j - 1];
      factors(j) = f[j - 1];
    }
    p.UBCNodes(2)(1) = {-1, 4.0};
    gInitialStorage.UBCFAC(2) = 100.0;
    APLYBC(c.ML, factors);
    EXPECT_EQ(P(2), c.p2);
    EXPECT_EQ(P(3), c.p3);
    EXPECT_EQ(p.PVEC(2), c.pvec2);
    EXPECT_EQ(U(1), c.u1);
    EXPECT_EQ(U(2), c.u2);
    EXPECT_EQ(U(3), 0.0);
    EXPECT_EQ(p.UVEC(1, 2), c.uvec1);
    EXPECT_EQ(p.UVEC(2, 2), c.uvec2);
    EXPECT_EQ(p.UVEC(2, 1), 0.0);
  }
}

}  // namespace
