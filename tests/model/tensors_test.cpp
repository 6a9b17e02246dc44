#include "model/tensors.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using std::numbers::pi;
using Mat = std::array<double, 9>;  // row by row

Mat Rotation(double a1, double a2, double a3) {
  Mat g;
  RMAT3(a1, a2, a3, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8]);
  return g;
}

Mat RotateDiagonal(double p1, double p2, double p3, double a1, double a2, double a3) {
  Mat r;
  TENROT(p1, 0, 0, 0, p2, 0, 0, 0, p3, a1, a2, a3, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
         r[8], 1);
  return r;
}

Mat RotateFull(const Mat& t, double a1, double a2, double a3) {
  Mat r;
  TENROT(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], a1, a2, a3, r[0], r[1], r[2], r[3],
         r[4], r[5], r[6], r[7], r[8], 0);
  return r;
}

double Det(const Mat& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Column k (0-based) of a matrix.
std::array<double, 3> Column(const Mat& m, int k) { return {m[k], m[3 + k], m[6 + k]}; }

std::array<double, 3> Times(const Mat& m, const std::array<double, 3>& u) {
  std::array<double, 3> y;
  MATVC3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], u[0], u[1], u[2], y[0], y[1], y[2]);
  return y;
}

TEST(Rmat3, ColumnsAreTheRotatedAxes) {
  const struct {
    const char* name;
    double a1, a2, a3;
    Mat expected;
  } cases[] = {
      {"no rotation", 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      // First axis to +y, second to -x.
      {"azimuth 90", pi / 2, 0, 0, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
      // First axis to +z, second stays y, third to -x.
      {"elevation 90", 0, pi / 2, 0, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
      // Roll about x: second axis to +z, third to -y.
      {"roll 90", 0, 0, pi / 2, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    const Mat g = Rotation(c.a1, c.a2, c.a3);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(g[i], c.expected[i], 1e-15) << c.name << " " << i;
  }
}

TEST(Rmat3, IsAProperRotationForAnyAngles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(-pi, pi);
  for (int trial = 0; trial < 200; ++trial) {
    const Mat g = Rotation(angle(rng), angle(rng), angle(rng));
    EXPECT_NEAR(Det(g), 1.0, 1e-14);
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        const auto a = Column(g, j), b = Column(g, k);
        EXPECT_NEAR(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], j == k ? 1.0 : 0.0, 1e-14);
      }
    }
  }
}

// The rotated principal tensor is symmetric, keeps its trace and determinant
// and has the principal values as eigenvalues along the rotated axes.
TEST(Tenrot, RotatedPrincipalTensorKeepsItsInvariants) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> angle(-pi, pi);
  std::uniform_real_distribution<double> exponent(-14.0, -9.0);
  for (int trial = 0; trial < 500; ++trial) {
    const double p[3] = {std::pow(10.0, exponent(rng)), std::pow(10.0, exponent(rng)),
                         std::pow(10.0, exponent(rng))};
    const double a1 = angle(rng), a2 = angle(rng), a3 = angle(rng);
    const Mat r = RotateDiagonal(p[0], p[1], p[2], a1, a2, a3);
    const double scale = std::max({p[0], p[1], p[2]});
    EXPECT_EQ(r[1], r[3]);
    EXPECT_EQ(r[2], r[6]);
    EXPECT_EQ(r[5], r[7]);
    EXPECT_NEAR(r[0] + r[4] + r[8], p[0] + p[1] + p[2], 1e-14 * scale);
    EXPECT_NEAR(Det(r), p[0] * p[1] * p[2], 1e-13 * scale * scale * scale);
    const Mat g = Rotation(a1, a2, a3);
    for (int k = 0; k < 3; ++k) {
      const auto axis = Column(g, k);
      const auto image = Times(r, axis);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(image[i], p[k] * axis[i], 1e-14 * scale);
    }
    // The full form gives the same tensor for a diagonal input.
    const Mat full = RotateFull({p[0], 0, 0, 0, p[1], 0, 0, 0, p[2]}, a1, a2, a3);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(full[i], r[i], 1e-15 * scale);
  }
}

TEST(Tenrot, NoRotationAndNonSymmetricInput) {
  const Mat r = RotateDiagonal(3, 2, 1, 0, 0, 0);
  EXPECT_EQ(r, (Mat{3, 0, 0, 0, 2, 0, 0, 0, 1}));

  // A non-symmetric input: the result is the upper triangle of G T G^T,
  // mirrored.  With an azimuth of 90 degrees G T G^T is known by hand.
  const Mat t = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Mat f = RotateFull(t, pi / 2, 0, 0);
  // G = [[0,-1,0],[1,0,0],[0,0,1]]: G T G^T = [[5,-4,-6],[-2,1,3],[-8,7,9]].
  const Mat expected = {5, -4, -6, -4, 1, 3, -6, 3, 9};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(f[i], expected[i], 1e-14) << i;
}

struct Dispersivities {
  double L, T1, T2, psi1, psi2;
};

Dispersivities Dspdir(const std::array<double, 3>& v, double a1, double a2, double a3,
                      const std::array<double, 3>& L, const std::array<double, 3>& T,
                      const std::array<double, 3>& U, double multiplier = 1.0) {
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  Dispersivities d{};
  DSPDIR(v[0], v[1], v[2], speed, a1, a2, a3, L[0], L[1], L[2], T[0], T[1], T[2], U[0], U[1], U[2],
         d.L, d.T1, d.T2, d.psi1, d.psi2, multiplier);
  return d;
}

// Flow along each of the medium's axes takes that axis's principal value,
// whatever the orientation of the medium.
TEST(Dspdir, FlowAlongEachAxisOfTheMedium) {
  const std::array<double, 3> L = {10.0, 4.0, 1.0}, T = {2.0, 0.5, 0.1}, U = {3.0, 0.3, 0.2};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> angle(-pi, pi);
  for (int trial = 0; trial < 100; ++trial) {
    const double a1 = trial == 0 ? 0.0 : angle(rng);
    const double a2 = trial == 0 ? 0.0 : angle(rng) / 2;
    const double a3 = trial == 0 ? 0.0 : angle(rng);
    const Mat g = Rotation(a1, a2, a3);
    for (int k = 0; k < 3; ++k) {
      auto v = Column(g, k);
      for (double& x : v) x *= 2.5e-6;
      const Dispersivities d = Dspdir(v, a1, a2, a3, L, T, U, 1.5);
      EXPECT_NEAR(d.L, 1.5 * L[k], 1e-12) << trial << " axis " << k;
      EXPECT_NEAR(d.T1, 1.5 * T[k], 1e-12) << trial << " axis " << k;
      EXPECT_NEAR(d.T2, 1.5 * U[k], 1e-12) << trial << " axis " << k;
      const double psi2[] = {0.0, 0.0, pi / 2};
      EXPECT_NEAR(d.psi2, psi2[k], 1e-7) << trial << " axis " << k;
      if (k < 2) {
        EXPECT_NEAR(d.psi1, k == 0 ? 0.0 : pi / 2, 1e-12) << trial << " axis " << k;
      }
    }
  }
  // Axis-aligned flow along the third axis: the azimuth is 0.
  const Dispersivities d = Dspdir({0, 0, -1}, 0, 0, 0, L, T, U);
  EXPECT_EQ(d.psi1, 0.0);
  EXPECT_EQ(d.psi2, -pi / 2);
  EXPECT_EQ(d.L, 1.0);
}

// Flow in the medium's 2-3 plane (as in a one-element-thick slab) follows
// the second and third principal values, never the first.
TEST(Dspdir, FlowInTheSecondThirdPlane) {
  const std::array<double, 3> L = {10.0, 2.0, 1.0}, T = {5.0, 1.0, 0.25};
  const double theta = pi / 6;  // 30 degrees from the second axis toward the third
  const Dispersivities d = Dspdir({0.0, std::cos(theta), std::sin(theta)}, 0, 0, 0, L, T, T);
  EXPECT_DOUBLE_EQ(d.psi1, pi / 2);
  EXPECT_DOUBLE_EQ(d.psi2, theta);
  // 1/alpha = cos^2/P2 + sin^2/P3.
  EXPECT_NEAR(d.L, 1.0 / (0.75 / 2.0 + 0.25 / 1.0), 1e-14);
  EXPECT_NEAR(d.T1, 1.0 / (0.75 / 1.0 + 0.25 / 0.25), 1e-14);
  EXPECT_EQ(d.T2, d.T1);
  // The same slab turned so that its 2-3 plane is the global x-z plane.
  const Dispersivities turned =
      Dspdir({-std::cos(theta), 0.0, std::sin(theta)}, pi / 2, 0, 0, L, T, T);
  EXPECT_NEAR(turned.L, d.L, 1e-14);
  EXPECT_NEAR(turned.T1, d.T1, 1e-14);
}

TEST(Dspdir, SpecialValues) {
  const std::array<double, 3> equal = {0.7, 0.7, 0.7};
  const std::array<double, 3> someZero = {10.0, 5.0, 0.0};
  const std::array<double, 3> twoZeros = {0.0, 0.0, 1.0};
  // No flow: all zero.
  Dispersivities d = Dspdir({0, 0, 0}, 0.3, 0.2, 0.1, equal, equal, equal);
  EXPECT_EQ(d.L, 0.0);
  EXPECT_EQ(d.T1, 0.0);
  EXPECT_EQ(d.T2, 0.0);
  EXPECT_EQ(d.psi1, 0.0);
  EXPECT_EQ(d.psi2, 0.0);
  // Equal values: that value in every direction.
  for (const std::array<double, 3> v : {std::array<double, 3>{1, 2, 3}, {0, 1, 1}, {0, 0, 2}}) {
    d = Dspdir(v, 0, 0, 0, equal, equal, equal, 2.0);
    EXPECT_EQ(d.L, 1.4);
  }
  // A zero principal value: zero dispersivity, never 0/0, whatever the flow.
  for (const std::array<double, 3> v :
       {std::array<double, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 1, 1}}) {
    d = Dspdir(v, 0, 0, 0, someZero, twoZeros, someZero);
    EXPECT_EQ(d.L, 0.0) << v[0] << v[1] << v[2];
    EXPECT_EQ(d.T1, 0.0) << v[0] << v[1] << v[2];
  }
}

// A speed a hair below the length of the velocity (rounding in the caller)
// still gives a right angle for flow along the third axis, not NaN.
TEST(Dspdir, ElevationOfRoundedSpeedStaysDefined) {
  double L = 0, T1 = 0, T2 = 0, psi1 = 0, psi2 = 0;
  const double speed = std::nextafter(1.0, 0.0);
  DSPDIR(0, 0, 1, speed, 0, 0, 0, 3, 2, 1, 3, 2, 1, 3, 2, 1, L, T1, T2, psi1, psi2, 1.0);
  EXPECT_EQ(psi2, pi / 2);
  EXPECT_NEAR(L, 1.0, 1e-15);
}

}  // namespace
