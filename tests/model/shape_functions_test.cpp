/*
 * Checks the finite element basis, the upstream weighting functions and the small matrix helpers
 * against properties they must have, not against stored results. CheckWeights does this for 2-D
 * and 3-D elements from one template, comparing analytic derivatives with difference quotients.
 * The other tests evaluate the basis at the nodes and multiply matrices by their inverses.
 */
#include "model/shape_functions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// The weighting functions of a few points and upstream parameters: they sum
// to 1, equal the basis without upstream weighting, and their local
// derivatives agree with central differences (the same for the basis).
template <int D>
void CheckWeights() {
  constexpr int N = fem::kNodes<D>;
  // Three coordinates each; the 2-D check takes only the first two, so one table serves both
  // dimensions.
  const std::array<std::array<double, 3>, 3> points = {
      {{0.3, -0.7, 0.1}, {-0.9, 0.2, 0.8}, {0.0, 0.0, 0.0}}};
  // The last set is all zero and gives the case without upstream weighting.
  const std::array<std::array<double, 3>, 3> params = {
      {{0.5, 0.0, -0.2}, {-0.4, 0.3, 0.1}, {0.0, 0.0, 0.0}}};
  for (const auto& pt : points) {
    for (const auto& pa : params) {
      std::array<double, D> x, a;
      for (int d = 0; d < D; ++d) x[d] = pt[d], a[d] = pa[d];
      fem::Basis<D> b;
      fem::EvaluateBasis<D>(x, b);
      fem::NodeValues<D> W;
      std::array<fem::NodeValues<D>, D> dW;
      fem::UpstreamWeights<D>(x, a, W, dW);
      double sum = 0.0, basisSum = 0.0;
      for (int i = 0; i < N; ++i) sum += W[i], basisSum += b.F[i];
      EXPECT_NEAR(sum, 1.0, 1e-15);
      EXPECT_NEAR(basisSum, 1.0, 1e-15);
      const bool galerkin = pa[0] == 0.0 && pa[1] == 0.0 && pa[2] == 0.0;
      for (int d = 0; d < D; ++d) {
        // Small enough that the error of the central difference, of order h squared, is
        // negligible, and large enough that rounding divided by 2h stays below the tolerance of
        // 1e-9.
        const double h = 1e-6;
        // Only coordinate d is shifted, by h each way, so the quotient is the partial derivative
        // in that direction.
        std::array<double, D> xp = x, xm = x;
        xp[d] += h, xm[d] -= h;
        fem::Basis<D> bp, bm;
        fem::EvaluateBasis<D>(xp, bp), fem::EvaluateBasis<D>(xm, bm);
        fem::NodeValues<D> Wp, Wm;
        std::array<fem::NodeValues<D>, D> unused;
        fem::UpstreamWeights<D>(xp, a, Wp, unused);
        fem::UpstreamWeights<D>(xm, a, Wm, unused);
        for (int i = 0; i < N; ++i) {
          EXPECT_NEAR(dW[d][i], (Wp[i] - Wm[i]) / (2 * h), 1e-9) << D << " d" << d << " i" << i;
          EXPECT_NEAR(b.local[d][i], (bp.F[i] - bm.F[i]) / (2 * h), 1e-9);
          // The weights may differ from the basis as soon as one upstream parameter is nonzero, so
          // they are compared only here.
          if (galerkin) {
            EXPECT_DOUBLE_EQ(W[i], b.F[i]);
          }
        }
      }
    }
  }
}

TEST(ShapeFunctions, WeightsArePartitionsOfUnityWithConsistentDerivatives) {
  CheckWeights<2>();
  CheckWeights<3>();
}

// Tables are indexed by direction first and node second. At node i function i is exactly 1 and the
// others exactly 0, which needs no tolerance.
TEST(ShapeFunctions, BasisIsOneAtItsOwnNode) {
  for (int i = 0; i < 8; ++i) {
    fem::Basis<3> b;
    fem::EvaluateBasis<3>(
        {fem::kLocalNode<3>[0][i], fem::kLocalNode<3>[1][i], fem::kLocalNode<3>[2][i]}, b);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(b.F[j], i == j ? 1.0 : 0.0);
  }
  for (int i = 0; i < 4; ++i) {
    fem::Basis<2> b;
    fem::EvaluateBasis<2>({fem::kLocalNode<2>[0][i], fem::kLocalNode<2>[1][i]}, b);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(b.F[j], i == j ? 1.0 : 0.0);
  }
}

TEST(ShapeFunctions, InverseOfTheJacobian) {
  const fem::Matrix<3> J = {{{2.0, 0.3, -0.1}, {0.2, 1.5, 0.4}, {-0.3, 0.1, 0.8}}};
  // The caller computes the determinant and passes it to Inverse, so it must belong to the same
  // matrix.
  const double det = fem::Determinant(J);
  const fem::Matrix<3> C = fem::Inverse(J, det);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      // Entry i, j of J times C, which must give the unit matrix.
      for (int k = 0; k < 3; ++k) s += J[i][k] * C[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
    }
  }
  // Expansion along the first row, written out: 2.32 - 0.084 - 0.047 = 2.189.
  EXPECT_NEAR(det, 2.0 * (1.2 - 0.04) - 0.3 * (0.16 + 0.12) - 0.1 * (0.02 + 0.45), 1e-15);
  const fem::Matrix<2> J2 = {{{2.0, 0.5}, {-0.25, 1.0}}};
  const fem::Matrix<2> C2 = fem::Inverse(J2, fem::Determinant(J2));
  // 2.0 x 1.0 - 0.5 x (-0.25) = 2.125; the two lines after it check the off-diagonal entries of
  // the product.
  EXPECT_DOUBLE_EQ(fem::Determinant(J2), 2.125);
  EXPECT_NEAR(J2[0][0] * C2[0][1] + J2[0][1] * C2[1][1], 0.0, 1e-16);
  EXPECT_NEAR(J2[1][0] * C2[0][0] + J2[1][1] * C2[1][0], 0.0, 1e-16);
}

}  // namespace
