#include "fem/elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "driver/driver_fixture.h"
#include "fem/mesh_setup.h"
#include "model/soil_water.h"
#include "output/tecplot.h"

namespace {

using namespace meshsetup;
using Elements = std::array<double, 64>;

class ElementTest : public DriverTest {
 protected:
  // Unsaturated flow with the soil-water curve of region 1 (residual
  // saturation 0.1, alpha 1 per metre, n 2): S is about 0.19 at -8e4 Pa.
  static void Unsaturated() {
    RunParameters& rp = gRunParameters;
    rp.KUNSAT = 1;
    rp.SWCC(1) = 0.1, rp.SWCC(2) = 1.0, rp.SWCC(3) = 2.0;
  }

  // A fresh model of n3 x n3 x n3 hexahedra (dim 3) or n2 x n2
  // quadrilaterals of the given thickness.
  static void Mesh(int dim, int n3, int n2, const Map& map = {}, double thickness = 1.0) {
    ResetModules();
    if (dim == 3) {
      HexMesh(n3, n3, n3, map);
    } else {
      QuadMesh(n2, n2, map, thickness);
    }
  }

  // The states of the iterate at the Gauss points as the model stands now.
  const PointStates& States() {
    GaussPointStates(states_, true);
    return states_;
  }

  // The flow of the pressure PSNAP with the states as they stand now, as a
  // pressure solution leaves it for the transport terms (the velocities of
  // the result files with it).
  const FlowField& Flow() {
    KeepSolutionFlow(States(), FlowFill{flow_, gPrimaryStorage.PSNAP});
    return flow_;
  }

  // Runs the element routine of the mesh's dimension on the states of the
  // iterate, with transport terms moving with the flow of the pressure as it
  // stands; returns the console.
  std::string Run(int ML, int* status = nullptr) {
    int st = 0;
    const bool hex = gRunParameters.NPE == 8;
    std::string console = CaptureConsole(
        [&] {
          if (ML == 1) {
            hex ? ELEMN3(ML, States()) : ELEMN2(ML, States());
          } else {
            hex ? ELEMN3(ML, States(), Flow()) : ELEMN2(ML, States(), Flow());
          }
        },
        st);
    if (status) *status = st;
    return console;
  }

  // Element L alone, its transport terms moving with the flow of the
  // pressure as it stands.
  void Integrate(int L, int ML, bool centroid = false) {
    gRunParameters.NPE == 8 ? IntegrateHexahedron(L, ML, States(), Flow(), centroid)
                            : IntegrateQuadrilateral(L, ML, States(), Flow(), centroid);
  }

 private:
  PointStates states_;
  FlowField flow_;
};

double At(const Elements& a, int i, int j) { return a[(i - 1) + 8 * (j - 1)]; }

double MaxAbs(const Elements& a, int n) {
  double m = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m = std::max(m, std::abs(At(a, i, j)));
  return m;
}

void ExpectRowsSumToZero(const Elements& a, int n, const char* what) {
  const double scale = MaxAbs(a, n);
  EXPECT_GT(scale, 0.0) << what;
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j) s += At(a, i, j);
    EXPECT_LE(std::abs(s), 1e-13 * scale) << what << " row " << i;
  }
}

void ExpectMatricesNear(const Elements& a, const Elements& b, int n, double rel) {
  const double scale = std::max(MaxAbs(a, n), MaxAbs(b, n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(At(a, i, j), At(b, i, j), rel * scale) << i << "," << j;
}

// sum over the Gauss points of the element just integrated of
// weight grad F_i . T grad F_j, for a tensor T that is the same at every point.
template <int D>
Elements Stiffness(const fem::Matrix<D>& T) {
  Elements m{};
  for (const PointValues<D>& p : gElementIntegration.Points<D>()) {
    const double w = D == 3 ? p.det : p.det * p.thickness;
    for (int i = 0; i < fem::kNodes<D>; ++i)
      for (int j = 0; j < fem::kNodes<D>; ++j)
        for (int d = 0; d < D; ++d)
          for (int e = 0; e < D; ++e) m[i + 8 * j] += w * p.dF[d][i] * T[d][e] * p.dF[e][j];
  }
  return m;
}

// The advection array of weighted and Galerkin arrays A (test functions W)
// and G (test functions F) of the same element: the symmetric part of G goes
// to the diagonal as its row sums, A - (G + G^T) / 2 + diag(sum_j (G_ij +
// G_ji) / 2), so that the Galerkin part's quadratic form is the lumped
// divergence of the flux.
Elements SkewAdvection(const Elements& weighted, const Elements& galerkin, int n) {
  Elements m = weighted;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double half = 0.5 * (galerkin[i + 8 * j] + galerkin[j + 8 * i]);
      m[i + 8 * j] -= half;
      m[i + 8 * i] += half;
    }
  return m;
}

// sum over the Gauss points of weight W_i (a . grad F_j) for an advection
// vector a = E q, q the Darcy flux, with a coefficient E (CW times the
// density of the flow) that is the same at every point, in the element's
// skew form (SkewAdvection).
template <int D>
Elements Advection(double E) {
  Elements weighted{}, galerkin{};
  for (const PointValues<D>& p : gElementIntegration.Points<D>()) {
    const double w = D == 3 ? p.det : p.det * p.thickness;
    for (int i = 0; i < fem::kNodes<D>; ++i)
      for (int j = 0; j < fem::kNodes<D>; ++j)
        for (int d = 0; d < D; ++d) {
          const double t = w * E * p.q[d] * p.dF[d][j];
          weighted[i + 8 * j] += p.W[i] * t;
          galerkin[i + 8 * j] += p.F[i] * t;
        }
  }
  return SkewAdvection(weighted, galerkin, fem::kNodes<D>);
}

// A = B x for the assembled column storage (NCOL 1): y_i = sum_j A_ij x_j.
std::vector<double> Product(const arrays::Array2<double>& A, const std::vector<double>& x) {
  const SolverStorage& s = gSolverStorage;
  std::vector<double> y(x.size(), 0.0);
  for (int j = 1; j <= gRunParameters.NN; ++j)
    for (int p = s.JA(j); p < s.JA(j + 1); ++p) y[s.IA(p) - 1] += A.data()[p - 1] * x[j - 1];
  return y;
}

// ----------------------------------------------------------------- basis ---

TEST_F(ElementTest, JacobianOnlyModeAtTheCornersOfTheUnitCubeAndSquare) {
  HexMesh(1, 1, 1);
  for (int i = 0; i < 8; ++i) {
    std::array<double, 8> F, W, dx, dy, dz, wx, wy, wz;
    W.fill(7.0), dx.fill(7.0), wz.fill(7.0);
    double det = 0, vx = 7, vy = 7, vz = 7, s = 7, rho = 7, mu = 7, phi = 7, vm = 7, kr = 7;
    double J[9], r[3] = {7, 7, 7};
    SHAPE3(0, 1, fem::kLocalNode<3>[0][i], fem::kLocalNode<3>[1][i], fem::kLocalNode<3>[2][i], F, W,
           det, dx, dy, dz, wx, wy, wz, vx, vy, vz, s, rho, mu, phi, vm, kr, J[0], J[1], J[2], J[3],
           J[4], J[5], J[6], J[7], J[8], r[0], r[1], r[2]);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(F[j], i == j ? 1.0 : 0.0);
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(J[k], k % 4 == 0 ? 0.5 : 0.0);
    EXPECT_DOUBLE_EQ(det, 0.125);
    // Nothing else is written in this mode.
    EXPECT_EQ(W[3], 7.0);
    EXPECT_EQ(dx[0], 7.0);
    EXPECT_EQ(wz[7], 7.0);
    EXPECT_EQ(vx + s + rho + mu + phi + vm + kr + r[2], 8 * 7.0);
  }

  ResetModules();
  QuadMesh(1, 1);
  std::array<double, 4> F, W, dx, dy, wx, wy;
  double det = 0, b = 0, vx, vy, s, rho, mu, phi, vm, kr, J[4], r[2];
  SHAPE2(0, 1, -1.0, -1.0, F, W, det, dx, dy, wx, wy, b, vx, vy, s, rho, mu, phi, vm, kr, J[0],
         J[1], J[2], J[3], r[0], r[1]);
  EXPECT_EQ(F, (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(det, 0.25);
  EXPECT_DOUBLE_EQ(J[0], 0.5);
  EXPECT_DOUBLE_EQ(J[1], 0.0);
  EXPECT_DOUBLE_EQ(J[2], 0.0);
  EXPECT_DOUBLE_EQ(J[3], 0.5);
}

TEST_F(ElementTest, UpstreamWeightsFavourTheDownstreamNodes) {
  // UPWFAC 0.5 and a flow along +x at the element centre: the weights of the
  // downstream nodes (x = 1) are 0.875 times those of the other directions,
  // the upstream ones 0.125 times; NOUMAT = 1 switches weighting off.
  struct Case {
    int dim, noumat;
    double downstream, upstream;
  } cases[] = {
      {2, 0, 0.4375, 0.0625},
      {3, 0, 0.21875, 0.03125},
      {2, 1, 0.25, 0.25},
      {3, 1, 0.125, 0.125},
  };
  for (const Case& c : cases) {
    Mesh(c.dim, 1, 1);
    gRunParameters.UPWFAC = 0.5;
    gRunParameters.NOUMAT = c.noumat;
    SetPressure([](double x, double, double) { return -1.0e4 * x; });
    if (c.dim == 3) {
      PointValues<3> p;
      EvaluatePoint<3>(1, 1, {0.0, 0.0, 0.0}, p);
      EXPECT_GT(p.v[0], 0.0);
      for (int i = 0; i < 8; ++i) {
        const bool down = fem::kLocalNode<3>[0][i] > 0;
        EXPECT_DOUBLE_EQ(p.W[i], down ? c.downstream : c.upstream) << i;
      }
    } else {
      std::array<double, 4> F, W, dx, dy, wx, wy;
      double det, b, vx, vy, s, rho, mu, phi, vm, kr, J[4], r[2];
      SHAPE2(1, 1, 0.0, 0.0, F, W, det, dx, dy, wx, wy, b, vx, vy, s, rho, mu, phi, vm, kr, J[0],
             J[1], J[2], J[3], r[0], r[1]);
      EXPECT_EQ(W, (std::array<double, 4>{c.upstream, c.downstream, c.downstream, c.upstream}));
    }
  }
}

TEST_F(ElementTest, ViscosityOfWaterAtTwentyDegrees) {
  EXPECT_NEAR(TemperatureViscosity(1.0, 20.0), 1.002e-3, 5e-7);
  EXPECT_DOUBLE_EQ(TemperatureViscosity(2.0, 20.0), 2.0 * TemperatureViscosity(1.0, 20.0));
}

// ------------------------------------------------------------ patch tests ---

// A frustum: the unit square at z = 0 below the square 0.25..0.75 at z = 1
// (volume 7/12); in 2-D a trapezoid of area 0.75.
Point Frustum(const Point& p) {
  const double shrink = 1.0 - 0.5 * p[2];
  return {0.5 + (p[0] - 0.5) * shrink, 0.5 + (p[1] - 0.5) * shrink, p[2]};
}
Point Trapezoid(const Point& p) { return {0.5 + (p[0] - 0.5) * (1.0 - 0.5 * p[1]), p[1], 0.0}; }

TEST_F(ElementTest, PatchTestsOnSingleElements) {
  // Anisotropic, rotated medium, unsaturated with upstream weighting (so the
  // flow test functions are the weighting functions), flow and gravity in
  // every direction: every row of the flow, dispersion and advection arrays
  // sums to zero, and the volumes sum to the element volume.
  struct Case {
    int dim;
    Map map;
    double volume;  // 0: not known in closed form
  } cases[] = {
      {3, Frustum, 7.0 / 12.0},
      {3, Distort, 0.0},
      {2, Trapezoid, 0.75 * 2.0},
      {2, Distort, 0.0},
  };
  for (const Case& c : cases) {
    Mesh(c.dim, 1, 1, c.map, 2.0);
    RunParameters& rp = gRunParameters;
    UseColumnStorage();
    SetPermeability({3e-12, 0.5e-12, 0.2e-12, 0.5e-12, 2e-12, -0.3e-12, 0.2e-12, -0.3e-12, 1e-12});
    ElementZoneRecord& z = gTervaZoneModule.ElementZone(1);
    z.ANGR1 = 0.4, z.ANGR2 = 0.3, z.ANGR3 = -0.2;
    z.ALMAX = 20, z.ALMID = 8, z.ALMIN = 3, z.ATMAX = 2, z.ATMID = 1, z.ATMIN = 0.5;
    z.AT2MAX = 2, z.AT2MID = 1, z.AT2MIN = 0.5;
    rp.GRAVX = 0.5, rp.GRAVY = -1.0, rp.GRAVZ = c.dim == 3 ? -9.81 : 0.0;
    rp.UPWFAC = 0.5;
    Unsaturated();
    SetPressure([](double x, double y, double z) {
      return -8.0e4 - 2.0e4 * x + 1.0e4 * y * y - 5.0e3 * z;
    });
    Run(0);
    const ElementIntegration& m = gElementIntegration;
    const int n = rp.NPE;
    double sumS = 0.0;
    for (int g = 0; g < n; ++g) sumS += c.dim == 3 ? m.Points3[g].S : m.Points2[g].S;
    EXPECT_LT(sumS, 3.999);
    EXPECT_EQ(rp.KUNSAT, 2);
    ExpectRowsSumToZero(m.ELFLOW, n, "ELFLOW");
    ExpectRowsSumToZero(m.ELDISP, n, "ELDISP");
    ExpectRowsSumToZero(m.ELADV, n, "ELADV");
    double volume = 0.0;
    for (int i = 0; i < n; ++i) volume += m.ELVOL[i];
    if (c.volume > 0.0) {
      EXPECT_NEAR(volume, c.volume, 1e-14);
    }
    // The assembled nodal volumes are the element's.
    double nodal = 0.0;
    for (double v : gPrimaryStorage.VOLNOD) nodal += v;
    EXPECT_NEAR(nodal, volume, 1e-15);
    // Upstream test functions make the flow matrix unsymmetric.
    EXPECT_GT(std::abs(At(m.ELFLOW, 1, 2) - At(m.ELFLOW, 2, 1)), 1e-6 * MaxAbs(m.ELFLOW, n));
  }
}

TEST_F(ElementTest, FlowTestFunctionsAreTheBasisUnlessUnsaturatedWithUpstreamWeighting) {
  struct Case {
    double upwfac, pressure;
    bool symmetric;
  } cases[] = {
      {0.5, 1.0e5, true},    // saturated: the saturations sum to 8
      {0.5, -8.0e4, false},  // mean saturation below 0.5
      {1e-6, -8.0e4, true},  // weighting factor at its threshold
  };
  for (const Case& c : cases) {
    ResetModules();
    HexMesh(1, 1, 1, Distort);
    UseColumnStorage();
    RunParameters& rp = gRunParameters;
    rp.UPWFAC = c.upwfac;
    Unsaturated();
    SetPressure([&](double x, double, double) { return c.pressure - 1.0e4 * x; });
    Run(1);
    const Elements& f = gElementIntegration.ELFLOW;
    double asym = 0.0;
    for (int i = 1; i <= 8; ++i)
      for (int j = 1; j <= 8; ++j) asym = std::max(asym, std::abs(At(f, i, j) - At(f, j, i)));
    if (c.symmetric) {
      EXPECT_LE(asym, 1e-14 * MaxAbs(f, 8)) << c.upwfac << " " << c.pressure;
    } else {
      EXPECT_GT(asym, 1e-3 * MaxAbs(f, 8));
    }
  }
}

// Elements of one shape share the conductance of their shape and zone
// permeability: every element of a regular mesh still gets the conductance
// of its own Gauss points, also after the permeability changes between
// passes and with a tensor that is not symmetric (which is not shared).
TEST_F(ElementTest, RegularMeshConductanceFollowsThePermeability) {
  const std::array<double, 9> tensors[] = {
      {3e-12, 0.5e-12, 0.2e-12, 0.5e-12, 2e-12, -0.3e-12, 0.2e-12, -0.3e-12, 1e-12},
      {1e-12, 0, 0, 0, 4e-12, 0, 0, 0, 2e-12},
      {3e-12, 0.7e-12, 0.1e-12, 0.2e-12, 2e-12, -0.4e-12, 0.3e-12, -0.1e-12, 1e-12}};
  for (int dim : {3, 2}) {
    Mesh(dim, 3, 2);
    SetPressure([](double x, double y, double z) { return 1e5 + 2e4 * x - 1e4 * y + 5e3 * z; });
    UseColumnStorage();
    for (const std::array<double, 9>& K : tensors) {
      SetPermeability(K);
      Run(1);
      fem::Matrix<3> Kc3{};
      fem::Matrix<2> Kc2{};
      for (int e = 0; e < dim; ++e) {
        for (int d = 0; d < dim; ++d) {
          (dim == 3 ? Kc3[e][d] : Kc2[e][d]) = 1000.0 / 1.0e-3 * K[3 * e + d];
        }
      }
      for (int L = 1; L <= gRunParameters.NE; ++L) {
        Integrate(L, 1);
        const Elements flow = gElementIntegration.ELFLOW;
        ExpectMatricesNear(flow, dim == 3 ? Stiffness<3>(Kc3) : Stiffness<2>(Kc2),
                           dim == 3 ? 8 : 4, 1e-13);
      }
    }
  }
}

TEST_F(ElementTest, LinearPressureWithoutGravityGivesTheExactUniformVelocity) {
  // A symmetric permeability (whose conductance matrix is symmetric too) and
  // one that is not.
  const std::array<double, 9> tensors[] = {
      {3e-12, 0.5e-12, 0.2e-12, 0.5e-12, 2e-12, -0.3e-12, 0.2e-12, -0.3e-12, 1e-12},
      {3e-12, 0.7e-12, 0.1e-12, 0.2e-12, 2e-12, -0.4e-12, 0.3e-12, -0.1e-12, 1e-12}};
  const double grad[3] = {2.0e4, -1.0e4, 5.0e3};
  for (const std::array<double, 9>& K : tensors) {
    for (int dim : {3, 2}) {
      Mesh(dim, 3, 4, Distort, 0.7);
      SetPermeability(K);
      SetPressure([&](double x, double y, double z) {
        return 1e5 + grad[0] * x + grad[1] * y + (dim == 3 ? grad[2] * z : 0.0);
      });
      gRunParameters.CVEL = 1;
      UseColumnStorage();
      Run(0);
      // v = -K grad p / (porosity viscosity), saturated; the Darcy flux is
      // 0.25 v.
      double v[3] = {0, 0, 0}, speed2 = 0.0;
      for (int e = 0; e < dim; ++e) {
        for (int d = 0; d < dim; ++d) v[e] -= K[3 * e + d] * grad[d] / (0.25 * 1.0e-3);
        speed2 += v[e] * v[e];
      }
      const double speed = std::sqrt(speed2);
      // Conductances with the mobility density / viscosity (saturated).
      fem::Matrix<3> Kc3{};
      fem::Matrix<2> Kc2{};
      for (int e = 0; e < dim; ++e) {
        for (int d = 0; d < dim; ++d) {
          (dim == 3 ? Kc3[e][d] : Kc2[e][d]) = 1000.0 / 1.0e-3 * K[3 * e + d];
        }
      }
      const Elements flow = gElementIntegration.ELFLOW;
      ExpectMatricesNear(flow, dim == 3 ? Stiffness<3>(Kc3) : Stiffness<2>(Kc2), dim == 3 ? 8 : 4,
                         1e-13);
      for (int L = 1; L <= gRunParameters.NE; ++L) {
        if (dim == 3) {
          Integrate(L, 0);
          for (const PointValues<3>& p : gElementIntegration.Points3)
            for (int e = 0; e < 3; ++e) EXPECT_NEAR(p.q[e], 0.25 * v[e], 0.25e-12 * speed) << L;
        } else {
          Integrate(L, 0);
          for (const PointValues<2>& p : gElementIntegration.Points2)
            for (int e = 0; e < 2; ++e) EXPECT_NEAR(p.q[e], 0.25 * v[e], 0.25e-12 * speed) << L;
        }
        const PrimaryStorage& ps = gPrimaryStorage;
        EXPECT_NEAR(ps.VELMAG(L), speed, 1e-12 * speed);
        EXPECT_NEAR(ps.VELANG1(L), std::atan2(v[1], v[0]) * 180.0 / std::numbers::pi, 1e-9);
        if (dim == 3) {
          EXPECT_NEAR(ps.VELANG2(L), std::asin(v[2] / speed) * 180.0 / std::numbers::pi, 1e-9);
        }
      }
    }
  }
}

TEST_F(ElementTest, HydrostaticPressureWithUniformDensityHasNoFlow) {
  for (int dim : {3, 2}) {
    Mesh(dim, 2, 3, Distort);
    RunParameters& rp = gRunParameters;
    const double g[3] = {0.3, dim == 3 ? -0.2 : -9.81, dim == 3 ? -9.81 : 0.0};
    rp.GRAVX = g[0], rp.GRAVY = g[1], rp.GRAVZ = g[2];
    const double rho = 1025.0;
    gPrimaryStorage.RHONOD.fill(rho);
    gPrimaryStorage.RHOPRV.fill(rho);
    SetPermeability({3e-12, 0.5e-12, 0, 0.5e-12, 2e-12, 0, 0, 0, 1e-12});
    SetPressure(
        [&](double x, double y, double z) { return 2e5 + rho * (g[0] * x + g[1] * y + g[2] * z); });
    UseColumnStorage();
    Run(1);
    // The assembled flow equations hold for the hydrostatic pressures.
    std::vector<double> p(rp.NN);
    for (int n = 1; n <= rp.NN; ++n) p[n - 1] = gPrimaryStorage.PSNAP(n);
    const std::vector<double> Ap = Product(gSolverStorage.GMATP, p);
    double scale = 0.0;
    for (double b : gPrimaryStorage.PVEC) scale = std::max(scale, std::abs(b));
    EXPECT_GT(scale, 0.0);
    for (int n = 1; n <= rp.NN; ++n) EXPECT_NEAR(Ap[n - 1], gPrimaryStorage.PVEC(n), 1e-12 * scale);
    for (int L = 1; L <= rp.NE; ++L) {
      if (dim == 3) {
        Integrate(L, 0);
        for (const PointValues<3>& q : gElementIntegration.Points3)
          EXPECT_EQ(q.q, (std::array<double, 3>{0, 0, 0}));
      } else {
        Integrate(L, 0);
        for (const PointValues<2>& q : gElementIntegration.Points2)
          EXPECT_EQ(q.q, (std::array<double, 2>{0, 0}));
      }
    }
  }
}

// ------------------------------------------------ hand-computed arrays ---

// Integrals over an edge of length h of the linear hats phi_s, phi_t, phi_u
// of its end nodes with local signs s, t, u (+1 or -1), and of their slopes.
double HatHat(double h, double s, double t) { return h * (3.0 + s * t) / 12.0; }
double SlopeSlope(double h, double s, double t) { return s * t / h; }
double HatHatHat(double h, double s, double t, double u) {
  return s == t && t == u ? h / 4.0 : h / 12.0;
}
double SlopeSlopeHat(double h, double s, double t) { return s * t / (2.0 * h); }
// Integral of the upstream-weighted hat w_s (upstream parameter a) times
// the slope of phi_t, alone and times phi_u.
double WeightSlope(double s, double t, double a) { return 0.5 * t * (1.0 + s * a); }
double WeightSlopeHat(double s, double t, double u, double a) {
  return 0.5 * t * (0.5 + s * u / 6.0 + 0.5 * s * a);
}

// Rotation taking the box axes to global axes: the medium whose angles are
// (A1, A2, A3) has the box axes as principal axes.
fem::Matrix<3> BoxRotation(double A1, double A2, double A3) {
  const fem::Matrix<3> Rz = {
      {{std::cos(A1), -std::sin(A1), 0}, {std::sin(A1), std::cos(A1), 0}, {0, 0, 1}}};
  const fem::Matrix<3> Ry = {
      {{std::cos(A2), 0, -std::sin(A2)}, {0, 1, 0}, {std::sin(A2), 0, std::cos(A2)}}};
  const fem::Matrix<3> Rx = {
      {{1, 0, 0}, {0, std::cos(A3), -std::sin(A3)}, {0, std::sin(A3), std::cos(A3)}}};
  auto mul = [](const fem::Matrix<3>& A, const fem::Matrix<3>& B) {
    fem::Matrix<3> C{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
    return C;
  };
  return mul(mul(Rz, Ry), Rx);
}

// Element arrays computed by hand, compared with those of the element just
// integrated (the first n rows and columns).
struct HandArrays {
  std::array<double, 8> vol{}, grav{};
  Elements flow{}, disp{}, adv{};

  void ExpectMatch(int n) const {
    const ElementIntegration& m = gElementIntegration;
    for (const auto& [got, want, rel] :
         {std::tuple{&m.ELVOL, &vol, 1e-14}, std::tuple{&m.ELGRAV, &grav, 1e-12}}) {
      double scale = 0.0;
      for (int i = 0; i < n; ++i) scale = std::max(scale, std::abs((*want)[i]));
      for (int i = 0; i < n; ++i) EXPECT_NEAR((*got)[i], (*want)[i], rel * scale) << i + 1;
    }
    ExpectMatricesNear(m.ELFLOW, flow, n, 1e-12);
    ExpectMatricesNear(m.ELDISP, disp, n, 1e-12);
    ExpectMatricesNear(m.ELADV, adv, n, 1e-12);
  }
};

TEST_F(ElementTest, ArraysOfATiltedBrickAgainstHandIntegration) {
  // A 2 x 1 x 0.5 brick turned by three angles, the medium's principal axes
  // along its edges, gravity and a linear pressure falling along its long
  // edge: every array is a sum of products of one-dimensional integrals in
  // the brick's axes.
  const double A[3] = {0.3, 0.2, 0.4}, h[3] = {2.0, 1.0, 0.5};
  const fem::Matrix<3> R = BoxRotation(A[0], A[1], A[2]);
  HexMesh(1, 1, 1, [&](const Point& p) {
    Point q{};
    for (int e = 0; e < 3; ++e)
      for (int d = 0; d < 3; ++d) q[e] += R[e][d] * h[d] * p[d];
    return q;
  });
  RunParameters& rp = gRunParameters;
  const double k[3] = {4e-12, 2e-12, 1e-12}, gBox[3] = {-1.0, 0.5, -9.8};
  std::array<double, 9> K{};
  for (int e = 0; e < 3; ++e)
    for (int d = 0; d < 3; ++d)
      for (int m = 0; m < 3; ++m) K[3 * e + d] += R[e][m] * k[m] * R[d][m];
  SetPermeability(K);
  double g[3] = {0, 0, 0};
  for (int e = 0; e < 3; ++e)
    for (int d = 0; d < 3; ++d) g[e] += R[e][d] * gBox[d];
  rp.GRAVX = g[0], rp.GRAVY = g[1], rp.GRAVZ = g[2];
  // Hydrostatic pressure plus a fall along the long edge.
  const double rho = 1000.0, grad = 2.0e4;
  SetPressure([&](double x, double y, double z) {
    return 1e5 + rho * (g[0] * x + g[1] * y + g[2] * z) -
           grad * (R[0][0] * x + R[1][0] * y + R[2][0] * z);
  });
  // Distinct principal dispersivities; unequal transverse triples take the
  // path through the two tensor rotations.
  ElementZoneRecord& zone = gTervaZoneModule.ElementZone(1);
  zone.ANGR1 = A[0], zone.ANGR2 = A[1], zone.ANGR3 = A[2];
  zone.ALMAX = 12, zone.ALMID = 5, zone.ALMIN = 2;
  zone.ATMAX = 1.5, zone.ATMID = 1, zone.ATMIN = 0.4;
  zone.AT2MAX = 0.8, zone.AT2MID = 0.6, zone.AT2MIN = 0.3;
  gInitialStorage.DISPMULT(1) = 1.5;
  rp.SIGMAS = 2.0e-10;
  rp.UPWFAC = 0.4;
  rp.ISTEP = 1;
  rp.CVEL = 1;
  UseColumnStorage();
  Run(1);  // the geometry pass
  Integrate(1, 0, true);

  const double mu = 1.0e-3, phi = 0.25, E = phi * rho;
  const double speed = k[0] * grad / (phi * mu);
  const double lambda = rp.SIGMAS * rho * (1 - phi) + 1.0e-9 * E;
  const double D[3] = {E * 1.5 * 12 * speed + lambda, E * 1.5 * 1.5 * speed + lambda,
                       E * 1.5 * 0.8 * speed + lambda};
  HandArrays hand;
  auto& [vol, grav, flow, disp, adv] = hand;
  Elements galerkin{};  // the advection of the Galerkin test functions
  const auto& s = fem::kLocalNode<3>;
  for (int i = 0; i < 8; ++i) {
    vol[i] = h[0] * h[1] * h[2] / 8.0;
    for (int d = 0; d < 3; ++d) {
      double area = 1.0;
      for (int e = 0; e < 3; ++e)
        if (e != d) area *= h[e] / 2.0;
      grav[i] += rho * rho / mu * k[d] * gBox[d] * s[d][i] * area;
    }
    for (int j = 0; j < 8; ++j) {
      for (int d = 0; d < 3; ++d) {
        double term = 1.0;
        for (int e = 0; e < 3; ++e)
          term *= e == d ? SlopeSlope(h[e], s[e][i], s[e][j]) : HatHat(h[e], s[e][i], s[e][j]);
        flow[i + 8 * j] += rho / mu * k[d] * term;
        disp[i + 8 * j] += D[d] * term;
      }
      const double across = HatHat(h[1], s[1][i], s[1][j]) * HatHat(h[2], s[2][i], s[2][j]);
      adv[i + 8 * j] = E * speed * WeightSlope(s[0][i], s[0][j], rp.UPWFAC) * across;
      galerkin[i + 8 * j] = E * speed * WeightSlope(s[0][i], s[0][j], 0.0) * across;
    }
  }
  adv = SkewAdvection(adv, galerkin, 8);
  hand.ExpectMatch(8);
  // The centroid velocity points along the long edge.
  const PrimaryStorage& ps = gPrimaryStorage;
  EXPECT_NEAR(ps.VELMAG(1), speed, 1e-12 * speed);
  EXPECT_NEAR(ps.VELANG1(1), std::atan2(R[1][0], R[0][0]) * 180.0 / std::numbers::pi, 1e-9);
  EXPECT_NEAR(ps.VELANG2(1), std::asin(R[2][0]) * 180.0 / std::numbers::pi, 1e-9);
}

TEST_F(ElementTest, ArraysOfATurnedRectangleWithVaryingThicknessAgainstHandIntegration) {
  // A 2 x 0.5 rectangle turned by 0.4 rad with a different thickness at each
  // corner: the Gauss points integrate the thickness exactly, so every array
  // is a sum over the corners' thicknesses of one-dimensional integrals.
  // The medium's maximum direction is 0.5 rad off the flow, which runs
  // along the long edge.
  const double theta = 0.4, h[2] = {2.0, 0.5}, b[4] = {1.0, 2.0, 1.5, 0.5};
  const double c = std::cos(theta), sn = std::sin(theta);
  QuadMesh(1, 1, [&](const Point& p) {
    return Point{c * h[0] * p[0] - sn * h[1] * p[1], sn * h[0] * p[0] + c * h[1] * p[1], 0.0};
  });
  for (int i = 1; i <= 4; ++i) gPrimaryStorage.Z(gPrimaryStorage.INCID(i)) = b[i - 1];
  RunParameters& rp = gRunParameters;
  const double k[2] = {3e-12, 1e-12}, gBox[2] = {0.5, -9.8};
  SetPermeability({c * c * k[0] + sn * sn * k[1], c * sn * (k[0] - k[1]), 0, c * sn * (k[0] - k[1]),
                   sn * sn * k[0] + c * c * k[1], 0, 0, 0, 0});
  rp.GRAVX = c * gBox[0] - sn * gBox[1], rp.GRAVY = sn * gBox[0] + c * gBox[1];
  const double rho = 1000.0, grad = 2.0e4;
  SetPressure([&](double x, double y, double) {
    return 1e5 + rho * (rp.GRAVX * x + rp.GRAVY * y) - grad * (c * x + sn * y);
  });
  ElementZoneRecord& zone = gTervaZoneModule.ElementZone(1);
  const double beta = 0.5;
  zone.ANGR1 = theta + beta;
  zone.ALMAX = 12, zone.ALMIN = 3, zone.ATMAX = 1.2, zone.ATMIN = 0.6;
  gInitialStorage.DISPMULT(1) = 2.0;
  rp.UPWFAC = 0.3;
  UseColumnStorage();
  Run(1);
  Integrate(1, 0);

  const double mu = 1.0e-3, phi = 0.25, E = phi * rho;
  const double speed = k[0] * grad / (phi * mu);
  const double c2 = std::cos(beta) * std::cos(beta), s2 = std::sin(beta) * std::sin(beta);
  const double aL = 2.0 * 12 * 3 / (3 * c2 + 12 * s2), aT = 2.0 * 1.2 * 0.6 / (0.6 * c2 + 1.2 * s2);
  const double lambda = E * 1.0e-9;
  const double D[2] = {E * aL * speed + lambda, E * aT * speed + lambda};
  HandArrays hand;
  auto& [vol, grav, flow, disp, adv] = hand;
  Elements galerkin{};  // the advection of the Galerkin test functions
  const auto& s = fem::kLocalNode<2>;
  for (int i = 0; i < 4; ++i) {
    for (int n = 0; n < 4; ++n) {
      const double Mx = HatHat(h[0], s[0][i], s[0][n]), My = HatHat(h[1], s[1][i], s[1][n]);
      vol[i] += b[n] * Mx * My;
      grav[i] += b[n] * rho * rho / mu *
                 (k[0] * gBox[0] * 0.5 * s[0][i] * My + k[1] * gBox[1] * Mx * 0.5 * s[1][i]);
      for (int j = 0; j < 4; ++j) {
        const double Sx =
            SlopeSlopeHat(h[0], s[0][i], s[0][j]) * HatHatHat(h[1], s[1][i], s[1][j], s[1][n]);
        const double Sy =
            HatHatHat(h[0], s[0][i], s[0][j], s[0][n]) * SlopeSlopeHat(h[1], s[1][i], s[1][j]);
        flow[i + 8 * j] += b[n] * rho / mu * (k[0] * Sx + k[1] * Sy);
        disp[i + 8 * j] += b[n] * (D[0] * Sx + D[1] * Sy);
        const double across = b[n] * E * speed * HatHatHat(h[1], s[1][i], s[1][j], s[1][n]);
        adv[i + 8 * j] += WeightSlopeHat(s[0][i], s[0][j], s[0][n], rp.UPWFAC) * across;
        galerkin[i + 8 * j] += WeightSlopeHat(s[0][i], s[0][j], s[0][n], 0.0) * across;
      }
    }
  }
  adv = SkewAdvection(adv, galerkin, 4);
  hand.ExpectMatch(4);
}

TEST_F(ElementTest, ColumnOfTwoElementsAtRestWithVaryingDensity) {
  // Previous-iteration densities that differ at every node, and along each
  // vertical edge pressures that step down by the trapezoid rule of the
  // edge's densities: the consistent density-gravity term (each edge's
  // densities, weighted by the absolute local derivatives) equals the
  // vertical pressure gradient at every Gauss point, so nothing moves.  The
  // medium conducts only vertically, so the vertical balance alone counts.
  // The current densities (RHONOD) enter only the buoyancy vector: equal to
  // the previous iteration's they balance the conductances, other values do
  // not.
  for (int dim : {3, 2}) {
    for (bool changed : {false, true}) {
      ResetModules();
      const double height = 2.0, g = 9.81;
      if (dim == 3) {
        HexMesh(1, 1, 2, [&](const Point& p) {
          return Point{1.5 * p[0], 0.7 * p[1], height * p[2]};
        });
      } else {
        QuadMesh(1, 2, [&](const Point& p) { return Point{1.5 * p[0], height * p[1], 0.0}; });
      }
      RunParameters& rp = gRunParameters;
      PrimaryStorage& ps = gPrimaryStorage;
      (dim == 3 ? rp.GRAVZ : rp.GRAVY) = -g;
      const double rhoLevel[3] = {1025.0, 1012.0, 1001.0};
      const auto density = [&](int level, double x, double y) {
        return rhoLevel[level] + 4.0 * x + (dim == 3 ? 6.0 * y : 0.0) + 1.5 * level * x;
      };
      for (int n = 1; n <= rp.NN; ++n) {
        const double up = dim == 3 ? ps.Z(n) : ps.Y(n), y = dim == 3 ? ps.Y(n) : 0.0;
        const int level = static_cast<int>(std::lround(up / (height / 2)));
        double p = 3.0e5;
        for (int l = 1; l <= level; ++l)
          p -= g * (height / 2) * 0.5 * (density(l - 1, ps.X(n), y) + density(l, ps.X(n), y));
        ps.RHOPRV(n) = density(level, ps.X(n), y);
        ps.RHONOD(n) = ps.RHOPRV(n) + (changed ? 5.0 * level : 0.0);
        ps.PSNAP(n) = ps.PITR(n) = p;
      }
      SetPermeability(dim == 3 ? std::array<double, 9>{0, 0, 0, 0, 0, 0, 0, 0, 1e-12}
                               : std::array<double, 9>{0, 0, 0, 0, 1e-12, 0, 0, 0, 0});
      UseColumnStorage();
      Run(1);
      for (int L = 1; L <= 2; ++L) {
        if (dim == 3) {
          Integrate(L, 1);
          for (const PointValues<3>& q : gElementIntegration.Points3)
            EXPECT_EQ(q.q, (std::array<double, 3>{0, 0, 0})) << L;
        } else {
          Integrate(L, 1);
          for (const PointValues<2>& q : gElementIntegration.Points2)
            EXPECT_EQ(q.q, (std::array<double, 2>{0, 0})) << L;
        }
        // Residual of the element's flow equations at the nodal pressures.
        const ElementIntegration& m = gElementIntegration;
        const int n = rp.NPE;
        double residual = 0.0, scale = 0.0;
        for (int i = 1; i <= n; ++i) {
          double r = -m.ELGRAV[i - 1];
          for (int j = 1; j <= n; ++j)
            r += At(m.ELFLOW, i, j) * ps.PSNAP(ps.INCID((L - 1) * n + j));
          residual = std::max(residual, std::abs(r));
          scale = std::max(scale, std::abs(m.ELGRAV[i - 1]));
        }
        if (changed) {
          EXPECT_GT(residual, 1e-3 * scale) << dim << " " << L;
        } else {
          EXPECT_LE(residual, 1e-12 * scale) << dim << " " << L;
        }
      }
    }
  }
}

// ------------------------------------------------------------ dispersion ---

// D = E (aT |v| I + (aL - aT) v v^T / |v|) + lambda I at a Gauss point of an
// element of porosity 0.25 and saturation 1 in water of density 1000
// (E = porosity x saturation x density), v the pore velocity (the point's
// Darcy flux over 0.25); lambda is the isotropic part, from the solid's
// SIGMAS over the solid fraction 0.75 and the fluid's 1e-9.
fem::Matrix<3> ExpectedDispersion(const PointValues<3>& p0, double aL, double aT) {
  std::array<double, 3> v;
  for (int e = 0; e < 3; ++e) v[e] = p0.q[e] / 0.25;
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double E = 0.25 * 1.0 * 1000.0;
  const double lambda = gRunParameters.SIGMAS * 1000.0 * 0.75 + 1.0e-9 * E;
  fem::Matrix<3> D{};
  for (int e = 0; e < 3; ++e) {
    for (int d = 0; d < 3; ++d) {
      D[e][d] = E * ((aL - aT) * v[e] * v[d] / speed + (e == d ? aT * speed : 0.0)) +
                (e == d ? lambda : 0.0);
    }
  }
  return D;
}

TEST_F(ElementTest, IsotropicDispersivitiesAlongEachAxis) {
  // D = E (aT |v| I + (aL - aT) v v^T / |v|) + lambda I for flow along each
  // axis, in a medium with equal principal values, unrotated (the flow is
  // exactly along its axes) and rotated.
  for (int run = 0; run < 6; ++run) {
    const int axis = run % 3;
    const bool rotated = run >= 3;
    ResetModules();
    if (rotated) {
      HexMesh(1, 1, 1, Distort);
    } else {
      HexMesh(1, 1, 1);
    }
    RunParameters& rp = gRunParameters;
    rp.SIGMAS = 2.0e-10;
    ElementZoneRecord& z = gTervaZoneModule.ElementZone(1);
    if (rotated) z.ANGR1 = 0.7, z.ANGR2 = -0.4, z.ANGR3 = 1.1;
    const double aL = 12.0, aT = 1.5;
    z.ALMAX = z.ALMID = z.ALMIN = aL;
    z.ATMAX = z.ATMID = z.ATMIN = z.AT2MAX = z.AT2MID = z.AT2MIN = aT;
    SetPressure([&](double x, double y, double zz) {
      return -3.0e4 * (axis == 0 ? x : axis == 1 ? y : zz);
    });
    rp.UPWFAC = 0.5;
    Integrate(1, 2);
    const PointValues<3>& p0 = gElementIntegration.Points3[0];
    for (int e = 0; e < 3; ++e) {
      EXPECT_NEAR(p0.q[e], e == axis ? 3.0e4 * 1e-12 / 1e-3 : 0.0, 0.25e-15);
    }
    ExpectMatricesNear(gElementIntegration.ELDISP, Stiffness<3>(ExpectedDispersion(p0, aL, aT)),
                       8, 1e-12);
    // Advection of the mass flux rho q with the upstream weighting
    // functions as test functions.
    EXPECT_NE(p0.W, p0.F);
    ExpectMatricesNear(gElementIntegration.ELADV, Advection<3>(1000.0), 8, 1e-13);
  }
}

// The same for oblique flow through every element of a regular mesh, whose
// elements share the shape (and with it the isotropic part of the
// dispersion matrix), with two sets of dispersivities in turn.
TEST_F(ElementTest, ObliqueFlowDispersionInEveryElementOfARegularMesh) {
  ResetModules();
  HexMesh(3, 2, 2);
  RunParameters& rp = gRunParameters;
  rp.SIGMAS = 2.0e-10;
  SetPressure([](double x, double y, double z) { return -3.0e4 * x + 1.0e4 * y - 2.0e4 * z; });
  for (const double aL : {12.0, 0.5}) {
    const double aT = 1.5;
    for (ElementZoneRecord& z : gTervaZoneModule.ElementZone) {
      z.ALMAX = z.ALMID = z.ALMIN = aL;
      z.ATMAX = z.ATMID = z.ATMIN = z.AT2MAX = z.AT2MID = z.AT2MIN = aT;
    }
    for (int L = 1; L <= rp.NE; ++L) {
      Integrate(L, 2);
      const PointValues<3>& p0 = gElementIntegration.Points3[0];
      SCOPED_TRACE(L);
      EXPECT_NE(p0.q[0] * p0.q[1] * p0.q[2], 0.0);
      ExpectMatricesNear(gElementIntegration.ELDISP,
                         Stiffness<3>(ExpectedDispersion(p0, aL, aT)), 8, 1e-12);
    }
  }
}

TEST_F(ElementTest, TwoDimensionalDispersivitiesFollowTheEllipse) {
  struct Case {
    double flowAngle;  // degrees from +x
    double zoneAngle;  // radians
    double aLmax, aLmin, aTmax, aTmin, multiplier;
    double aL, aT;  // expected
  } cases[] = {
      {0, 0, 10, 4, 2, 1, 1, 10, 2},                    // along the maximum direction
      {90, 0, 10, 4, 2, 1, 1, 4, 1},                    // +y: flow angle pi/2
      {0, std::numbers::pi / 2, 10, 4, 2, 1, 2, 8, 2},  // across, multiplier 2
      // A zero minimum gives no mechanical dispersion, also exactly along
      // the maximum direction, where the ellipse is 0/0.
      {0, 0, 10, 0, 2, 0, 1, 0, 0},
      {60, 0, 10, 0, 2, 0, 1, 0, 0},
      {45, 0, 0, 0, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    ResetModules();
    QuadMesh(1, 1, {}, 1.5);  // square, so that flow along an axis is exact
    ElementZoneRecord& z = gTervaZoneModule.ElementZone(1);
    z.ANGR1 = c.zoneAngle;
    z.ALMAX = c.aLmax, z.ALMIN = c.aLmin, z.ATMAX = c.aTmax, z.ATMIN = c.aTmin;
    gInitialStorage.DISPMULT(1) = c.multiplier;
    const double a = c.flowAngle * std::numbers::pi / 180.0;
    const double ux = c.flowAngle == 90 ? 0.0 : std::cos(a), uy = std::sin(a);
    SetPressure([&](double x, double y, double) { return -2.0e4 * (ux * x + uy * y); });
    Integrate(1, 2);
    const PointValues<2>& p = gElementIntegration.Points2[0];
    // The pore velocity is the Darcy flux over the porosity 0.25.
    const double speed = p.qmag / 0.25, E = 0.25 * 1000.0, lambda = E * 1.0e-9;
    const double dL = c.aL * speed, dT = c.aT * speed;
    const double ex = p.q[0] / p.qmag, ey = p.q[1] / p.qmag;
    const fem::Matrix<2> D = {
        {{E * (dL * ex * ex + dT * ey * ey) + lambda, E * (dL - dT) * ex * ey},
         {E * (dL - dT) * ex * ey, E * (dT * ex * ex + dL * ey * ey) + lambda}}};
    ExpectMatricesNear(gElementIntegration.ELDISP, Stiffness<2>(D), 4, 1e-9);
    ExpectRowsSumToZero(gElementIntegration.ELADV, 4, "ELADV");
  }
}

TEST_F(ElementTest, ZeroSpeedLeavesDiffusionOnly) {
  // lambda of a solute, and of the energy species with the volumetric
  // average and the geometric mean of the conductivities (saturated).
  const double phi = 0.25, sigmaw = 0.6, slambda = 3.0;
  struct Case {
    int dim;
    bool energy, average;
    double lambda;
  } cases[] = {
      {3, false, true, 2.0e-10 * 1000.0 * 0.75 + 1.0e-9 * 250.0},
      {2, false, true, 1.0e-9 * 250.0},
      {3, true, true, phi * sigmaw + (1 - phi) * slambda},
      {2, true, false, std::pow(sigmaw, phi) * std::pow(slambda, 1 - phi)},
      {3, true, false, std::pow(sigmaw, phi) * std::pow(slambda, 1 - phi)},
  };
  for (const Case& c : cases) {
    Mesh(c.dim, 1, 1, Distort, 2.0);
    RunParameters& rp = gRunParameters;
    rp.SIGMAS = 2.0e-10;
    rp.AverageConductivity = c.average;
    if (c.energy) {
      rp.ME = 1, rp.KENRGY = 1, rp.BaseViscosity = 0.0;
      gInitialStorage.VISC0(1) = 1.0;
      gInitialStorage.SIGMAW(1) = sigmaw;
      gPrimaryStorage.UITR.fill(20.0);
      gTervaZoneModule.ElementZone(1).SLAMBDA = slambda;
    }
    Integrate(1, 0);
    const ElementIntegration& m = gElementIntegration;
    const int n = c.dim == 3 ? 8 : 4;
    EXPECT_EQ(MaxAbs(m.ELADV, n), 0.0);
    if (c.dim == 3) {
      ExpectMatricesNear(m.ELDISP,
                         Stiffness<3>({{{c.lambda, 0, 0}, {0, c.lambda, 0}, {0, 0, c.lambda}}}), 8,
                         1e-13);
      if (c.energy) {
        EXPECT_NEAR(m.Points3[5].mu, 1.0 * 2.394e-05 * std::pow(10.0, 248.37 / 153.15), 1e-18);
      }
    } else {
      ExpectMatricesNear(m.ELDISP, Stiffness<2>({{{c.lambda, 0}, {0, c.lambda}}}), 4, 1e-13);
    }
  }
}

TEST_F(ElementTest, DispersivitiesAlongTheAxesOfAnUnrotatedMedium) {
  // Flow along an axis of the medium takes that axis' principal values: the
  // longitudinal one along the flow, the first transverse one along the
  // second axis of the flow's frame (horizontal, across the azimuth of the
  // flow) and the second transverse one along its third.  (For flow along z
  // with unequal transverse values the azimuth, and with it their split
  // between x and y, is not defined.)
  struct Case {
    std::array<double, 3> L, T, U;
    int axis;
    std::array<double, 3> diagonal;  // D / |v|
  } cases[] = {
      {{10, 10, 10}, {1, 1, 1}, {3, 3, 3}, 0, {10, 1, 3}},
      {{10, 10, 10}, {1, 1, 1}, {3, 3, 3}, 1, {1, 10, 3}},
      {{20, 8, 3}, {2, 1, 0.5}, {2, 1, 0.5}, 1, {1, 8, 1}},
      {{20, 8, 3}, {2, 1, 0.5}, {2, 1, 0.5}, 2, {0.5, 0.5, 3}},
  };
  for (const Case& c : cases) {
    ResetModules();
    HexMesh(1, 1, 1);
    ElementZoneRecord& z = gTervaZoneModule.ElementZone(1);
    z.ALMAX = c.L[0], z.ALMID = c.L[1], z.ALMIN = c.L[2];
    z.ATMAX = c.T[0], z.ATMID = c.T[1], z.ATMIN = c.T[2];
    z.AT2MAX = c.U[0], z.AT2MID = c.U[1], z.AT2MIN = c.U[2];
    SetPressure([&](double x, double y, double zz) {
      return -3.0e4 * (c.axis == 0 ? x : c.axis == 1 ? y : zz);
    });
    Integrate(1, 2);
    const double speed = gElementIntegration.Points3[0].qmag / 0.25;  // pore velocity
    const double E = 0.25 * 1000.0, lambda = 1.0e-9 * E;
    fem::Matrix<3> D{};
    for (int e = 0; e < 3; ++e) D[e][e] = E * c.diagonal[e] * speed + lambda;
    SCOPED_TRACE(c.axis);
    ExpectMatricesNear(gElementIntegration.ELDISP, Stiffness<3>(D), 8, 1e-12);
  }
}

// --------------------------------------------------------- fluid at points ---

TEST_F(ElementTest, FoldedElementsAndPointStatesWithoutFlowEndTheRun) {
  enum Fault { kPorosity, kViscosity, kFolded };
  struct Case {
    Fault fault;
    const char* message;
  } cases[] = {
      {kPorosity, "ELEMN3: Element [2] has porosity <= 0 at a Gauss point"},
      {kViscosity, "ELEMN3: Element [1] has viscosity <= 0 or infinite at a Gauss point"},
      {kFolded, "ELEMN3: Element [2] has a Jacobian determinant <= 0 at a Gauss point"},
  };
  for (const Case& c : cases) {
    ResetModules();
    OpenListing();
    HexMesh(2, 1, 1);
    UseColumnStorage();
    int status = 0;
    if (c.fault == kPorosity) {
      // Element 2 holds only nodes with x >= 0.5; element 1 keeps a positive
      // porosity at its Gauss points.
      for (int n = 1; n <= gRunParameters.NN; ++n)
        if (gPrimaryStorage.X(n) >= 0.5) gTervaZoneModule.NodeZone(n).POR = 0.0;
    } else if (c.fault == kViscosity) {
      gRunParameters.BaseViscosity = 0.0;
    } else {
      // Geometry checked and passed; element 2 folded afterwards.
      Run(1);
      auto& incid = gPrimaryStorage.INCID;
      for (int a = 1; a <= 4; ++a) std::swap(incid(8 + a), incid(12 + a));
    }
    Run(0, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(gErrorState.DSCODE, "EL3");
    textio::close_all();
    EXPECT_NE(ReadFile("test.lst").find(c.message), std::string::npos) << ReadFile("test.lst");
  }
}

// The states of the iterate, evaluated once for all the sweeps of an outer
// iteration, are the point values the basis routines give at each Gauss
// point of every element: unsaturated and saturated points, the density
// and temperature laws, gravity, varying porosity and thickness.
TEST_F(ElementTest, GaussPointStatesAreThePointValuesOfEveryElement) {
  for (int dim : {3, 2}) {
    SCOPED_TRACE(dim);
    Mesh(dim, 3, 4, Distort, 1.5);
    Unsaturated();
    RunParameters& rp = gRunParameters;
    PrimaryStorage& ps = gPrimaryStorage;
    rp.GRAVX = 0.3, rp.GRAVY = dim == 3 ? -0.2 : -9.81, rp.GRAVZ = dim == 3 ? -9.81 : 0.0;
    rp.ME = 1, rp.KENRGY = 1, rp.BaseViscosity = 0.0;
    gInitialStorage.VISC0(1) = 1.0;
    gInitialStorage.DRWDU(1) = -0.4;
    for (int n = 1; n <= rp.NN; ++n) {
      ps.UITR(n, 1) = 10.0 + 3.0 * ps.X(n) + 2.0 * ps.Y(n);  // temperature
      ps.RHONOD(n) = 1000.0 - 0.4 * ps.UITR(n, 1);
      ps.RHOPRV(n) = ps.RHONOD(n) + 0.5;
      gTervaZoneModule.NodeZone(n).POR = 0.2 + 0.1 * std::sin(static_cast<double>(n));
      if (dim == 2) ps.Z(n) = 1.0 + 0.2 * ps.X(n);
    }
    SetPressure([](double x, double y, double) { return 2.0e4 * (x + y) - 3.0e4; });
    const PointStates& states = States();  // after the geometry pass of the first call
    int unsaturated = 0;
    for (int L = 1; L <= rp.NE; ++L) {
      for (int g = 0; g < rp.NPE; ++g) {
        const double* st = states.values.data() +
                           (static_cast<std::size_t>(L - 1) * rp.NPE + g) * (dim + 5);
        double S, kr, phi, rho, mu, r0, r1;
        if (dim == 3) {
          PointValues<3> p;
          EvaluatePoint<3>(1, L, fem::kGaussPoint<3>[g], p);
          S = p.S, kr = p.kr, phi = p.phi, rho = p.rho, mu = p.mu, r0 = p.r[0], r1 = p.r[1];
          EXPECT_NEAR(st[PointStates::kGravity + 2], p.r[2], 1e-12 * std::abs(p.r[2]));
        } else {
          PointValues<2> p;
          EvaluatePoint<2>(1, L, fem::kGaussPoint<2>[g], p);
          S = p.S, kr = p.kr, phi = p.phi, rho = p.rho, mu = p.mu, r0 = p.r[0], r1 = p.r[1];
        }
        unsaturated += S < 1.0;
        EXPECT_NEAR(st[PointStates::kS], S, 1e-14) << L << " " << g;
        EXPECT_NEAR(st[PointStates::kRelativePermeability], kr, 1e-14) << L << " " << g;
        EXPECT_NEAR(st[PointStates::kPorosity], phi, 1e-15) << L << " " << g;
        EXPECT_NEAR(st[PointStates::kDensity], rho, 1e-12) << L << " " << g;
        EXPECT_NEAR(st[PointStates::kViscosity], mu, 1e-18) << L << " " << g;
        EXPECT_NEAR(st[PointStates::kGravity], r0, 1e-12 * std::abs(r0)) << L << " " << g;
        EXPECT_NEAR(st[PointStates::kGravity + 1], r1, 1e-12 * std::abs(r1)) << L << " " << g;
      }
    }
    // Some points of every mesh are unsaturated, some saturated.
    EXPECT_GT(unsaturated, 0);
    EXPECT_LT(unsaturated, rp.NE * rp.NPE);
  }
}

TEST_F(ElementTest, SoilWaterRegionTwoOnlyForZoneTwoOfAZoneFile) {
  for (bool zoneFile : {false, true}) {
    ResetModules();
    HexMesh(2, 1, 1);
    RunParameters& rp = gRunParameters;
    rp.KUNSAT = 2;
    rp.SWCC(1) = 0.1, rp.SWCC(2) = 1.0, rp.SWCC(3) = 2.0;
    rp.SWCC(4) = 0.3, rp.SWCC(5) = 2.0, rp.SWCC(6) = 3.0;
    if (zoneFile) gFileTables.UnitTable(iZON) = 45;
    SetPressure([](double, double, double) { return -5.0e4; });
    double expected = 0, dsdp = 0, kr = 0;
    SWCCVG(expected, dsdp, kr, -5.0e4, zoneFile ? 2 : 1);
    Integrate(2, 0);
    for (const PointValues<3>& p : gElementIntegration.Points3) {
      EXPECT_DOUBLE_EQ(p.S, expected) << zoneFile;
      EXPECT_DOUBLE_EQ(p.kr, kr);
    }
  }
}

// -------------------------------------------------------------- geometry ---

TEST_F(ElementTest, GeometryCheckListsEveryBadCornerThenEndsTheRun) {
  for (int dim : {3, 2}) {
    ResetModules();
    OpenListing();
    if (dim == 3) {
      HexMesh(2, 1, 1);
      // Element 2 with its upper and lower faces swapped.
      auto& incid = gPrimaryStorage.INCID;
      for (int a = 1; a <= 4; ++a) std::swap(incid(8 + a), incid(12 + a));
    } else {
      QuadMesh(2, 1);
      std::swap(gPrimaryStorage.INCID(6), gPrimaryStorage.INCID(8));  // clockwise
    }
    UseColumnStorage();
    int status = 0;
    const std::string console = Run(0, &status);
    EXPECT_EQ(status, 1);
    textio::close_all();
    const std::vector<std::string> lines = Lines(ReadFile("test.lst"));
    int bad = 0;
    std::size_t last = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].find("THE DETERMINANT OF THE JACOBIAN AT NODE") != std::string::npos) {
        ++bad;
        last = k;
        EXPECT_NE(lines[k].find(" IN ELEMENT         2 IS NEGATIVE OR ZERO, "), std::string::npos);
      }
    }
    EXPECT_EQ(bad, dim == 3 ? 8 : 4);
    const int node = gPrimaryStorage.INCID(dim == 3 ? 9 : 5);
    const std::string first = dim == 3 ? "  -6.2500000E-02" : "  -1.2500000E-01";
    EXPECT_EQ(lines[last - (dim == 3 ? 7 : 3)],
              "           THE DETERMINANT OF THE JACOBIAN AT NODE " +
                  textio::sformat("(I9)", node) + " IN ELEMENT         2 IS NEGATIVE OR ZERO," +
                  first);
    const std::string text = ReadFile("test.lst");
    EXPECT_NE(text.find("\n\n\n\n\n\n           SOME ELEMENTS HAVE INCORRECT GEOMETRY.\n\n"
                        "           PLEASE CHECK THE NODE COORDINATES AND INCIDENCE LIST, MAKE "
                        "CORRECTIONS, AND THEN RERUN.\n"),
              std::string::npos);
    EXPECT_NE(text.find("           S I M U L A T I O N   H A L T E D\n"
                        "           ___________________   ___________\n"),
              std::string::npos);
    // The message names the element.
    EXPECT_NE(text.find(dim == 3 ? "ELEMN3: Some elements have incorrect geometry: element 2 ("
                                 : "ELEMN2: Some elements have incorrect geometry: element 2 ("),
              std::string::npos)
        << text;
    if (dim == 2) {
      EXPECT_NE(console.find(" CALCULATING 2-D JACOBIAN ON FIRST PASS"), std::string::npos);
    }
  }
}

// ------------------------------------------------- modes and velocities ---

TEST_F(ElementTest, SolutionModeAndMatrixReuseSelectWhatIsAssembled) {
  struct Case {
    int ML, noumat;
    bool flow, transport;
  } cases[] = {
      {0, 0, true, true},  {1, 0, true, false},  {2, 0, false, true},
      {0, 1, true, false}, {2, 1, false, false},
  };
  for (const Case& c : cases) {
    ResetModules();
    HexMesh(2, 2, 2, Distort);
    UseColumnStorage();
    RunParameters& rp = gRunParameters;
    rp.NOUMAT = c.noumat;
    rp.UPWFAC = 0.3;
    Unsaturated();
    SetPressure([](double x, double y, double z) { return 1e3 - 2.0e4 * x * (1 + y) + 3e3 * z; });
    const std::string console = Run(c.ML);
    EXPECT_EQ(rp.KUNSAT, 2);
    // The console line is written once per call.
    const std::string line = " CALCULATING 3-D BASIS AND WEIGHTING FUNCTIONS\n";
    EXPECT_EQ(console.find(line), console.rfind(line));
    EXPECT_NE(console.find(line), std::string::npos);

    double volume = 0.0;
    for (double v : gPrimaryStorage.VOLNOD) volume += v;
    const std::vector<double> ones(rp.NN, 1.0);
    for (const auto* A : {&gSolverStorage.GMATP, &gSolverStorage.GMATU}) {
      const bool assembled = A == &gSolverStorage.GMATP ? c.flow : c.transport;
      double scale = 0.0;
      for (double a : A->span()) scale = std::max(scale, std::abs(a));
      EXPECT_EQ(scale > 0.0, assembled) << c.ML << " " << c.noumat;
      // Every row of the assembled matrix sums to zero.
      for (double r : Product(*A, ones)) EXPECT_LE(std::abs(r), 1e-12 * scale);
    }
    if (c.flow) {
      EXPECT_GT(volume, 0.5);
    } else {
      EXPECT_EQ(volume, 0.0);
    }
  }
}

TEST_F(ElementTest, CentroidVelocitiesAtOutputSteps) {
  struct Case {
    int istep, itpic, ML, nprcyc, lcolpr, cvel;
    bool last, computed;
    bool atPrintTime = false;  // the step ends at a print time of an output-time file
    bool fill = false;         // the sweep forms the flow of a pressure just solved
  } cases[] = {
      {1, 3, 2, 5, 5, 1, false, true},   // the first step, whatever the pass
      {4, 1, 0, 2, 0, 1, false, true},   // listing step
      {6, 1, 0, 4, 3, 1, false, true},   // element-file step
      {6, 1, 1, 4, 3, 1, false, false},  // flow terms alone: the velocities come with the flow
      {4, 2, 0, 2, 2, 1, false, false},  // not the first iteration
      {4, 1, 2, 2, 2, 1, false, false},  // transport-only pass
      {5, 1, 0, 0, 0, 1, true, true},    // last step; cycles of 0 are never due
      {5, 1, 0, 0, 0, 1, false, false},
      {1, 1, 0, 1, 1, 0, false, false},  // no centroid velocities asked for
      {4, 1, 0, 3, 3, 1, false, true, true},   // print time off the cycles
      {4, 1, 2, 3, 3, 1, false, false, true},  // print time, transport-only pass
      // A flow formed in the sweep brings its element velocities, due or not.
      {4, 2, 2, 2, 2, 1, false, true, false, true},
      {4, 2, 2, 2, 2, 0, false, false, false, true},
  };
  for (const Case& c : cases) {
    ResetModules();
    HexMesh(1, 1, 1);
    UseColumnStorage();
    RunParameters& rp = gRunParameters;
    rp.ISTEP = c.istep, rp.ITPIC = c.itpic, rp.NPRCYC = c.nprcyc, rp.LCOLPR = c.lcolpr;
    rp.CVEL = c.cvel;
    if (c.last) rp.TIME = rp.TIMMAX;
    if (c.atPrintTime) {
      gFileTables.UnitTable(iOTM) = 1;
      rp.TIME = rp.DPTIME = 250.0;
    }
    // Flow straight down, kept before without element velocities.
    SetPressure([](double, double, double z) { return 1.0e4 * z; });
    rp.CVEL = 0;
    FlowField kept = Flow();
    rp.CVEL = c.cvel;
    gPrimaryStorage.VELMAG(1) = -1.0;
    int status = 0;
    CaptureConsole(
        [&] {
          if (c.ML == 1) {
            ELEMN3(1, States());
          } else if (c.fill) {
            ELEMN3(c.ML, States(), FlowFill{kept, gPrimaryStorage.PSNAP});
          } else {
            ELEMN3(c.ML, States(), kept);
          }
        },
        status);
    const PrimaryStorage& ps = gPrimaryStorage;
    if (c.computed) {
      EXPECT_NEAR(ps.VELMAG(1), 1.0e4 * 1e-12 / 0.25e-3, 1e-20) << c.istep;
      EXPECT_DOUBLE_EQ(ps.VELANG2(1), -90.0);
    } else {
      EXPECT_EQ(ps.VELMAG(1), -1.0) << c.istep << " " << c.itpic << " " << c.ML;
    }
  }
  // No flow: magnitude and both angles 0.
  ResetModules();
  HexMesh(1, 1, 1);
  UseColumnStorage();
  gRunParameters.CVEL = 1;
  gPrimaryStorage.VELANG1(1) = gPrimaryStorage.VELANG2(1) = 5.0;
  Run(0);
  EXPECT_EQ(gPrimaryStorage.VELMAG(1), 0.0);
  EXPECT_EQ(gPrimaryStorage.VELANG1(1), 0.0);
  EXPECT_EQ(gPrimaryStorage.VELANG2(1), 0.0);
}

// The transport terms take the flow of the pressure solved, with the fluid
// state it was solved with, however the viscosity, the density and the
// pressure iterate have changed since: a flux whose divergence the flow
// equation balanced.  A sweep that follows the solution forms it and keeps
// it; later sweeps read it.
TEST_F(ElementTest, TransportTermsTakeTheFlowOfThePressureSolved) {
  for (int dim : {3, 2}) {
    Mesh(dim, 2, 2, Distort);
    RunParameters& rp = gRunParameters;
    PrimaryStorage& ps = gPrimaryStorage;
    rp.CVEL = 1;
    gInitialStorage.DRWDU(1) = 50.0;
    UseColumnStorage();
    const auto linear = [](double x, double y, double z) {
      return 2.0e4 * x - 1.0e4 * y + 5.0e3 * z;
    };
    for (int n = 1; n <= rp.NN; ++n) ps.PVEC(n) = linear(ps.X(n), ps.Y(n), ps.Z(n));
    ps.UITR.fill(0.2);  // density 1010
    ps.RHONOD.fill(1010.0);
    const int L = rp.NE;
    // The Darcy fluxes of the solution, by evaluating the points at it: the
    // pore velocity times the porosity.
    SetPressure(linear);
    std::vector<std::array<double, 3>> solved;
    for (int g = 0; g < rp.NPE; ++g) {
      std::array<double, 3> q{};
      if (dim == 3) {
        PointValues<3> p;
        EvaluatePoint<3>(1, L, fem::kGaussPoint<3>[g], p);
        for (int e = 0; e < 3; ++e) q[e] = 0.25 * p.v[e];
      } else {
        PointValues<2> p;
        EvaluatePoint<2>(1, L, fem::kGaussPoint<2>[g], p);
        for (int e = 0; e < 2; ++e) q[e] = 0.25 * p.v[e];
      }
      solved.push_back(q);
    }
    ASSERT_GT(std::abs(solved[0][0]), 0.0);
    const auto fluxes = [&] {
      std::vector<std::array<double, 3>> q;
      if (dim == 3) {
        for (const PointValues<3>& p : gElementIntegration.Points3)
          q.push_back({p.q[0], p.q[1], p.q[2]});
      } else {
        for (const PointValues<2>& p : gElementIntegration.Points2)
          q.push_back({p.q[0], p.q[1], 0.0});
      }
      return q;
    };
    const auto expectSolved = [&](const char* what) {
      const auto got = fluxes();
      for (std::size_t g = 0; g < got.size(); ++g) {
        for (int e = 0; e < 3; ++e) {
          EXPECT_NEAR(got[g][e], solved[g][e], 1e-12 * std::abs(solved[g][0]))
              << what << " " << dim << " " << g;
        }
      }
    };
    // The sweep after the solution forms the flow of PVEC and keeps it, with
    // the element velocities of the result files.
    FlowField flow;
    SetPressure([](double x, double, double) { return 3.0e4 * x; });  // another iterate
    ps.RHOPRV.fill(1000.0);
    CaptureConsole([&] {
      const PointStates& states = States();
      dim == 3 ? ELEMN3(2, states, FlowFill{flow, ps.PVEC})
               : ELEMN2(2, states, FlowFill{flow, ps.PVEC});
    });
    expectSolved("formed");
    EXPECT_GT(ps.VELMAG(L), 0.0);

    // Warmer, lighter water and another pressure iterate: the transport
    // terms keep the solution's flow.
    rp.BaseViscosity = 0.5e-3;
    ps.UITR.fill(-0.2);  // density 990
    SetPressure([](double, double, double) { return 0.0; });
    const PointStates& states = States();
    dim == 3 ? IntegrateHexahedron(L, 2, states, flow, false)
             : IntegrateQuadrilateral(L, 2, states, flow, false);
    expectSolved("kept");
    // Advection by the mass flux of the solution: 1010 (density of the
    // solution) times its Darcy flux; the dispersion terms take the density
    // of now.
    Elements expected = dim == 3 ? Advection<3>(1010.0) : Advection<2>(1010.0);
    ExpectMatricesNear(gElementIntegration.ELADV, expected, dim == 3 ? 8 : 4, 1e-13);
    if (dim == 3) {
      EXPECT_EQ(gElementIntegration.Points3[0].rho, 990.0);
      EXPECT_EQ(gElementIntegration.Points3[0].rhoFlow, 1010.0);
    }
  }
}

// The upstream test functions of the flow terms travel with the flow of the
// pressure they are solved for: a flow kept takes those its pressure was
// assembled with, a sweep of the flow terms whose pressure is not solved (a
// failed solve) leaves the kept flow's as they were, and the sweep that
// forms a solution's flow takes them before its own flow terms replace them.
TEST_F(ElementTest, UpstreamTestsTravelWithTheFlowOfThePressureTheyAreSolvedFor) {
  for (int dim : {3, 2}) {
    Mesh(dim, 1, 1, Distort);
    UseColumnStorage();
    gRunParameters.UPWFAC = 0.5;
    Unsaturated();
    const auto sweep = [&](int ML, FlowField& flow, const FlowFill* fill) {
      CaptureConsole([&] {
        const PointStates& states = States();
        if (fill != nullptr) {
          dim == 3 ? ELEMN3(ML, states, *fill, &flow) : ELEMN2(ML, states, *fill, &flow);
        } else {
          dim == 3 ? ELEMN3(ML, states, &flow) : ELEMN2(ML, states, &flow);
        }
      });
    };
    FlowField flow;
    SetPressure([](double x, double, double) { return -8.0e4 - 1.0e4 * x; });
    sweep(1, flow, nullptr);
    const std::vector<double> first = flow.assembledTests;
    ASSERT_FALSE(first.empty()) << dim;
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](double a) { return a != 0.0; }))
        << dim;
    EXPECT_TRUE(flow.tests.empty()) << dim;
    KeepSolutionFlow(States(), FlowFill{flow, gPrimaryStorage.PSNAP});
    EXPECT_EQ(flow.tests, first) << dim;

    // The flow turns; its pressure is not solved.
    SetPressure([](double x, double, double) { return -8.0e4 + 1.0e4 * x; });
    sweep(1, flow, nullptr);
    const std::vector<double> second = flow.assembledTests;
    EXPECT_NE(second, first) << dim;
    EXPECT_EQ(flow.tests, first) << dim;

    // Solved now: the sweep that forms its flow takes the second.
    const FlowFill fill{flow, gPrimaryStorage.PSNAP};
    SetPressure([](double x, double, double) { return -9.0e4 - 2.0e4 * x; });
    sweep(0, flow, &fill);
    EXPECT_EQ(flow.tests, second) << dim;
    EXPECT_NE(flow.assembledTests, second) << dim;

    // Without upstream weighting the flow terms test with the basis alone.
    gRunParameters.UPWFAC = 0.0;
    sweep(1, flow, nullptr);
    EXPECT_TRUE(flow.assembledTests.empty()) << dim;
  }
}

// Transport terms without a flow kept for the mesh (none formed, or one of
// another mesh) end the run, naming the element routine.
TEST_F(ElementTest, TransportTermsWithoutAFlowEndTheRun) {
  for (int dim : {3, 2}) {
    Mesh(dim, 2, 2);
    UseColumnStorage();
    OpenListing();
    FlowField none, other;
    other.Allocate<3>(1);  // the flow of a mesh of one hexahedron
    for (const FlowField* flow : {&none, &other}) {
      int status = 0;
      CaptureConsole(
          [&] {
            dim == 3 ? ELEMN3(2, States(), *flow) : ELEMN2(2, States(), *flow);
          },
          status);
      EXPECT_EQ(status, 1);
    }
    textio::close_all();
    EXPECT_NE(ReadFile("test.lst").find(std::string(dim == 3 ? "ELEMN3" : "ELEMN2") +
                                        ": the transport terms have no flow to move with"),
              std::string::npos)
        << ReadFile("test.lst");
  }
}

TEST_F(ElementTest, NodalVelocitiesTakeTheGaussPointOfTheSameIndex) {
  for (int dim : {3, 2}) {
    Mesh(dim, 1, 1, Distort);
    RunParameters& rp = gRunParameters;
    gFileTables.UnitTable(iTPN) = 41;
    rp.TecplotVelocity = rp.NodalVelocityWanted = true;
    ASSERT_TRUE(Tecplot::AllocateTecplot());
    UseColumnStorage();
    SetPressure([](double x, double y, double z) { return 1.0e4 * (x * x + 2 * y * z - y); });
    Run(0);
    const Tecplot::Data& t = gTecplot;
    // The pore velocity: the Darcy flux over the porosity 0.25 (saturated).
    for (int j = 1; j <= rp.NPE; ++j) {
      const int node = gPrimaryStorage.INCID(j);
      if (dim == 3) {
        const auto& q = gElementIntegration.Points3[j - 1].q;
        EXPECT_EQ(t.vxNode(node), q[0] / 0.25);
        EXPECT_EQ(t.vyNode(node), q[1] / 0.25);
        EXPECT_EQ(t.vzNode(node), q[2] / 0.25);
      } else {
        const auto& q = gElementIntegration.Points2[j - 1].q;
        EXPECT_EQ(t.vxNode(node), q[0] / 0.25);
        EXPECT_EQ(t.vyNode(node), q[1] / 0.25);
      }
    }
    // The Gauss points differ, so node 3 got the point nearest node 4.
    const auto& p3 =
        dim == 3 ? gElementIntegration.Points3[2].q[0] : gElementIntegration.Points2[2].q[0];
    const auto& p4 =
        dim == 3 ? gElementIntegration.Points3[3].q[0] : gElementIntegration.Points2[3].q[0];
    EXPECT_NE(p3, p4);
  }
}

// The Gauss-point geometry kept for the mesh and the assembly positions are
// booked in the memory accounting when they are created, and only then.
TEST_F(ElementTest, KeptGeometryAndAssemblyPositionsAreBookedOnce) {
  struct Case {
    int dim;
    bool distorted;
  } cases[] = {{3, false}, {3, true}, {2, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dim) + (c.distorted ? "-D distorted" : "-D regular"));
    Mesh(c.dim, 4, 4, c.distorted ? Map(Distort) : Map());
    UseColumnStorage();
    SetPressure([](double x, double y, double z) { return 1.0e4 * (x - y + z); });
    const MemoryRecord& sol = gTotalStorage.Memory(TotalStorage::MemoryIndex("SOL"));
    const MemoryRecord& ter = gTotalStorage.Memory(TotalStorage::MemoryIndex("TER"));
    const std::int64_t solInts = sol.IntVectors, terInts = ter.IntVectors;
    const std::int64_t terReals = ter.RealVectors;
    Run(0);
    const RunParameters& rp = gRunParameters;
    const std::int64_t ne = rp.NE, npe = rp.NPE;
    // One 4-byte position per element pair, and one record number per element.
    EXPECT_EQ(sol.IntVectors - solInts, 4 * ne * npe * npe);
    EXPECT_EQ(ter.IntVectors - terInts, 4 * ne);
    // A regular mesh keeps one geometry record; a distorted one more, each
    // of the same size.
    const std::size_t records = c.dim == 3 ? gElementIntegration.Geometry3.shapes.size()
                                           : gElementIntegration.Geometry2.shapes.size();
    EXPECT_EQ(records == 1, !c.distorted);
    const std::int64_t reals = ter.RealVectors - terReals;
    EXPECT_GT(reals, 0);
    EXPECT_EQ(reals % static_cast<std::int64_t>(records), 0);
    // Integrating and assembling again creates nothing new.
    Run(0);
    EXPECT_EQ(sol.IntVectors - solInts, 4 * ne * npe * npe);
    EXPECT_EQ(ter.IntVectors - terInts, 4 * ne);
    EXPECT_EQ(ter.RealVectors - terReals, reals);
  }
}

}  // namespace
