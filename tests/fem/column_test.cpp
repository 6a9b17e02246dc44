// A column of two unit-square elements, solved end to end (assembly,
// nodewise terms, boundary terms, linear solution) in every storage kind and
// compared with the answer worked by hand.
//
// The mesh has 3 x 2 nodes: x positions a (nodes 1, 4), b (2, 5) and c
// (3, 6).  Every load is the same at the two nodes of a position, so the
// solution is constant across the column and each position obeys a 1-D
// equation: the Q1 element matrix of a unit square with coefficient 1
// couples neighbouring positions by 1/2 per element, and the lumped
// volumes are 1/4, 1/2, 1/4.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "driver/driver_fixture.h"
#include "fem/fem_mesh.h"
#include "fem/linear_solution.h"
#include "fem/nodal_terms.h"

namespace femtest {
// Names the storage kind in test reports.
void PrintTo(Storage s, std::ostream* os) { *os << StorageName(s); }
}  // namespace femtest

using namespace femtest;

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Cramer's rule.
Vec3 Solve3(const Mat3& m, const Vec3& r) {
  auto det = [](const Mat3& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  Vec3 x{};
  for (int c = 0; c < 3; ++c) {
    Mat3 mc = m;
    for (int i = 0; i < 3; ++i) mc[i][c] = r[i];
    x[c] = det(mc) / d;
  }
  return x;
}

constexpr double kQ = 0.5;     // fluid source at each node of position a
constexpr double kF = 1.0e4;   // specified-pressure factor at position c
constexpr double kP0 = 100.0;  // specified pressure
constexpr double kG = 1.0e4;   // specified-U factor at position c

class HandColumnTest : public DriverTest, public ::testing::WithParamInterface<Storage> {
 protected:
  // The mesh, storage of the kind, one species, the elements' volumes and
  // matrices, the source at a and the specified pressure and U at c.
  void SetUp() override {
    DriverTest::SetUp();
    const Storage kind = GetParam();
    RunParameters& rp = gRunParameters;
    rp.NPBC = 2;
    SetUpRegularMesh(3, 2, 1);
    CaptureConsole([kind] { SetUpStorage(kind, 1, 3, 1e-12); });
    SetUpNodeZones();
    PrimaryStorage& p = gPrimaryStorage;
    InitialStorage& ini = gInitialStorage;
    rp.KSPEC = 1;
    rp.RHOW0 = 1000.0;
    rp.CW = 1.0;
    ini.ADSMOD(1) = "NONE";
    for (int i = 1; i <= rp.NN; ++i) {
      gTervaZoneModule.NodeZone(i) = {0.2, 0.0, 1.0e-3, 2500.0};  // POR, COMPMA, SOP, RHOS
      p.SW(i) = 1.0;
    }
    for (int i : {1, 4}) p.QNODE(i) = kQ;
    const int top[2] = {3, 6};
    for (int j = 1; j <= 2; ++j) {
      p.PBCNodes(j).node = top[j - 1];
      p.PBCNodes(j).PBC = kP0;
      p.PBFLOW(j) = -kQ;  // the steady outflow, which carries nothing in
      factors_(j) = kF;
    }
    ini.NUBCK(1) = 2;
    p.UBCNodes(1).allocate(2);
    p.UBCNodes(1)(1) = {3, 0.0};
    p.UBCNodes(1)(2) = {-6, 0.0};
    ini.UBCFAC(1) = kG;

    // Unit square, local nodes (-1,-1), (1,-1), (1,1), (-1,1).
    for (int a = 0; a < 4; ++a) {
      element_.vol[a] = 0.25;
      for (int b = 0; b < 4; ++b) {
        const int d = (b - a + 4) % 4;
        const double s = d == 0 ? 2.0 / 3.0 : d == 2 ? -1.0 / 3.0 : -1.0 / 6.0;
        element_.flow[a + 8 * b] = s;
        element_.disp[a + 8 * b] = s;
      }
    }
    assemble_ = AssemblerFor(kind);
  }

  // One pass of the flow equation (ML 1) or of the transport equation of
  // species 1 (ML 2) as the time loop runs it; the solution by position.
  Vec3 Solve(int ML) {
    RunParameters& rp = gRunParameters;
    PrimaryStorage& p = gPrimaryStorage;
    SolverStorage& s = gSolverStorage;
    const bool flow = ML == 1;
    s.GMATP.fill(0.0);
    s.GMATU.fill(0.0);
    p.PVEC.fill(0.0);
    p.VOLNOD.fill(0.0);
    for (int i = 1; i <= rp.NN; ++i) p.UVEC(i, 1) = 0.0;
    // Mode 0 gathers the nodal volumes for the transport terms too.
    for (int L = 1; L <= rp.NE; ++L) element_.AssembleInto(assemble_, L, flow ? 1 : 0);
    if (!flow) CaptureConsole(SORBCF);
    NODTRM(ML, nullptr, &held_);
    APLYBC(ML, factors_);
    for (int i = 1; i <= rp.NN; ++i) p.UVSOL(i) = p.UVEC(i, 1);
    bool ok = false;
    CaptureConsole([&] {
      ok = flow ? SOLDSP(0, 1, rp.KSOLP, s.GMATP, p.PVEC, p.PITR, s.RHSVEC, rp.NN,
                         rp.NBHLF - 1, rp.NELT)
                : SOLDSP(0, 2, gInitialStorage.KSOLU(1), s.GMATU, p.UVSOL, p.UVITR, s.RHSVEC,
                         rp.NN, rp.NBHLF - 1, rp.NELT);
    });
    EXPECT_TRUE(ok);
    return ByPosition(flow ? p.PVEC : p.UVSOL);
  }

  // The value of each position; both nodes of a position must agree.
  static Vec3 ByPosition(const arrays::Array1<double>& x) {
    Vec3 v{};
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(x(c + 1), x(c + 4), 1e-11 * (1.0 + std::abs(x(c + 1)))) << "position " << c;
      v[c] = x(c + 1);
    }
    return v;
  }

  static void ExpectNear(const Vec3& got, const Vec3& want, double tol) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << "position " << c;
  }

  arrays::Array1<double> factors_{2};
  // The water the nodes hold at the step's start (none: the module data's).
  NodeWater held_;
  ElementArrays element_;
  Assembler assemble_ = nullptr;
};

TEST_P(HandColumnTest, SteadyAndTransientFlow) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;

  // Steady: 1/2 (pa - pb) = q, pb = (pa + pc) / 2 and
  // 1/2 (pc - pb) + F (pc - P0) = 0, so pc = P0 + q / F and the head
  // falls by 2 q from position to position.
  rp.KSTFLO = 2;
  const double pc = kP0 + kQ / kF;
  ExpectNear(Solve(1), {pc + 4 * kQ, pc + 2 * kQ, pc}, 1e-10);

  // One transient step from POLD = 100 with Ss rho / dt = 1 (storage V per
  // node), the water held at the step's start (porosity 0.2, and the
  // specific storage's Ss POLD = 0.1) 0.05 kg/m3 lighter than the
  // iterate's: taking it to the iterate's density takes 0.05 times 0.3 /
  // DTPREVP = 0.015 V from each right-hand side.  With u = p - 100:
  //   a: 1/2 (ua - ub) + 1/4 ua = q - 0.00375
  //   b: 1/2 (2 ub - ua - uc) + 1/2 ub = -0.0075
  //   c: 1/2 (uc - ub) + 1/4 uc + F uc = -0.00375
  rp.KSTFLO = 0;
  rp.DTPREVP = 1.0;
  gInitialStorage.DRWDU(1) = 0.5;
  for (int i = 1; i <= rp.NN; ++i) p.POLD(i) = 100.0;
  held_.nodes.assign(static_cast<std::size_t>(rp.NN),
                     NodeWaterValue{1.0, 0.2, 0.1, LawDensity(1, p.UITR) - 0.05});
  const Vec3 u = Solve3({Vec3{0.75, -0.5, 0.0}, Vec3{-0.5, 1.5, -0.5}, Vec3{0.0, -0.5, 0.75 + kF}},
                        {kQ - 0.00375, -0.0075, -0.00375});
  ExpectNear(Solve(1), {100.0 + u[0], 100.0 + u[1], 100.0 + u[2]}, 1e-10);
}

// The water entering at the specified pressures as the time loop takes it
// (SpecifiedPressureFlow): the rows of the flow terms kept before the
// penalty, times the pressure solved, less their right-hand side.  Steady,
// the source's q leaves at each node of position c, also under a factor
// 1e14 times larger, where F (P0 - pc) is round-off (the direct solver;
// the iterative ones stop at a residual that such a factor makes larger
// than the flows).
TEST_P(HandColumnTest, SpecifiedPressureFlowIsThatOfTheFlowTerms) {
  gRunParameters.KSTFLO = 2;
  for (double F : {kF, 1.0e18}) {
    if (F > kF && GetParam() != Storage::Band) continue;
    for (int j = 1; j <= 2; ++j) factors_(j) = F;
    Solve(1);
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR(SpecifiedPressureFlow(j, gPrimaryStorage.PVEC, factors_), -kQ, 1e-9 * kQ)
          << "factor " << F << ", record " << j;
    }
  }
  // A node switched off takes nothing.
  factors_(2) = 0.0;
  EXPECT_EQ(SpecifiedPressureFlow(2, gPrimaryStorage.PVEC, factors_), 0.0);
}

TEST_P(HandColumnTest, SteadyAndTransientTransport) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  TervaZoneModule::Data& z = gTervaZoneModule;
  constexpr double kCin = 2.0;
  for (int i : {1, 4}) p.UINFLW(i, 1) = kCin;
  for (int i = 1; i <= rp.NN; ++i) z.ProdSorpZone(i).PRODF0(1) = 1.0e-6;

  // Steady: the source carries q cin in and adds q to the diagonal; the
  // fluid production adds V porosity PRODF0 rho = 2e-4 V:
  //   a: 1/2 (ua - ub) + q ua = q cin + 0.5e-4
  //   b: 1/2 (2 ub - ua - uc) = 1e-4
  //   c: 1/2 (uc - ub) + G uc = 0.5e-4
  rp.KSTTRA = 1;
  Vec3 want = Solve3({Vec3{0.5 + kQ, -0.5, 0.0}, Vec3{-0.5, 1.0, -0.5}, Vec3{0.0, -0.5, 0.5 + kG}},
                     {kQ * kCin + 0.5e-4, 1e-4, 0.5e-4});
  ExpectNear(Solve(2), want, 1e-11);

  // One transient step of 1000 s from U = 1 with linear sorption:
  // CS1 = SORBL = CHI1 RHOW0 = 0.1, so the storage is V (porosity rho +
  // CS1 (1 - porosity) RHOS) / dt = V (200 + 200) / 1000 = 0.4 V, and the
  // first-order decay of the sorbed phase, PRODS1 = -1e-6, adds
  // -SORBL PRODS1 V (1 - porosity) RHOS = 2e-4 V to the diagonal.
  rp.KSTTRA = 0;
  rp.DTPREVU = 1000.0;
  gInitialStorage.ADSMOD(1) = "LINEAR";
  for (int i = 1; i <= rp.NN; ++i) {
    z.ProdSorpZone(i).CHI1(1) = 1.0e-4;
    z.ProdSorpZone(i).PRODS1(1) = -1.0e-6;
    p.UM1(i, 1) = 1.0;
  }
  const double s = 0.4 + 2e-4;  // diagonal per unit volume
  const double r = 0.4 + 2e-4;  // right-hand side per unit volume: 0.4 UM1 + production
  want = Solve3({Vec3{0.5 + 0.25 * s + kQ, -0.5, 0.0}, Vec3{-0.5, 1.0 + 0.5 * s, -0.5},
                 Vec3{0.0, -0.5, 0.5 + 0.25 * s + kG}},
                {0.25 * r + kQ * kCin, 0.5 * r, 0.25 * r});
  ExpectNear(Solve(2), want, 1e-11);
  EXPECT_DOUBLE_EQ(p.CS1(1, 1), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Storage, HandColumnTest,
                         ::testing::Values(Storage::Band, Storage::Column, Storage::Triad),
                         [](const ::testing::TestParamInfo<Storage>& info) {
                           return std::string(StorageName(info.param));
                         });

}  // namespace
