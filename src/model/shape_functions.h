// Tensor-product basis functions of the four-node quadrilateral (D = 2) and
// the eight-node hexahedron (D = 3) on the local square or cube -1..1: the
// bilinear or trilinear basis and its local derivatives, the Jacobian of the
// mapping to global coordinates with its determinant and inverse, and the
// asymmetric (upstream) weighting functions.
//
// Element nodes stand in incidence order; their local coordinates are
//   hexahedron (xi, eta, zeta): (-1,-1,-1) (1,-1,-1) (1,1,-1) (-1,1,-1)
//                               (-1,-1, 1) (1,-1, 1) (1,1, 1) (-1,1, 1)
//   quadrilateral (xi, eta):    (-1,-1) (1,-1) (1,1) (-1,1).
// Arrays below are numbered from 0 (node i is local node i + 1); direction
// d = 0, 1, 2 is xi, eta, zeta locally and x, y, z globally.
#pragma once

#include <array>

namespace fem {

template <int D>
inline constexpr int kNodes = D == 3 ? 8 : 4;

template <int D>
using NodeValues = std::array<double, kNodes<D>>;
template <int D>
using Matrix = std::array<std::array<double, D>, D>;

// Local coordinates of the element nodes: kLocalNode<D>[d][i].
template <int D>
inline constexpr std::array<std::array<double, kNodes<D>>, D> kLocalNode{};
template <>
inline constexpr std::array<std::array<double, 8>, 3> kLocalNode<3> = {{
    {-1, 1, 1, -1, -1, 1, 1, -1},
    {-1, -1, 1, 1, -1, -1, 1, 1},
    {-1, -1, -1, -1, 1, 1, 1, 1},
}};
template <>
inline constexpr std::array<std::array<double, 4>, 2> kLocalNode<2> = {{
    {-1, 1, 1, -1},
    {-1, -1, 1, 1},
}};

// The 2 x 2 (x 2) Gauss points, all of weight 1, with xi changing fastest.
inline constexpr double kGauss = 0.577350269189626;
template <int D>
inline constexpr std::array<std::array<double, D>, kNodes<D>> kGaussPoint{};
template <>
inline constexpr std::array<std::array<double, 3>, 8> kGaussPoint<3> = {{
    {-kGauss, -kGauss, -kGauss},
    {kGauss, -kGauss, -kGauss},
    {-kGauss, kGauss, -kGauss},
    {kGauss, kGauss, -kGauss},
    {-kGauss, -kGauss, kGauss},
    {kGauss, -kGauss, kGauss},
    {-kGauss, kGauss, kGauss},
    {kGauss, kGauss, kGauss},
}};
template <>
inline constexpr std::array<std::array<double, 2>, 4> kGaussPoint<2> = {{
    {-kGauss, -kGauss},
    {kGauss, -kGauss},
    {-kGauss, kGauss},
    {kGauss, kGauss},
}};

// The basis at one local point.
template <int D>
struct Basis {
  std::array<NodeValues<D>, D> factor;  // one-dimensional factors 1 + s_i x
  NodeValues<D> F;                      // basis values
  std::array<NodeValues<D>, D> local;   // local derivatives dF/dxi_d
};

// Product of the one-dimensional factors f[e][i] over e != skip, times start.
template <int D>
inline double ProductExcept(const std::array<NodeValues<D>, D>& f, int i, int skip, double start) {
  double p = start;
  for (int e = 0; e < D; ++e) {
    if (e != skip) p *= f[e][i];
  }
  return p;
}

template <int D>
inline void EvaluateBasis(const std::array<double, D>& x, Basis<D>& b) {
  constexpr double scale = D == 3 ? 0.125 : 0.25;
  for (int i = 0; i < kNodes<D>; ++i) {
    for (int d = 0; d < D; ++d) b.factor[d][i] = 1.0 + kLocalNode<D>[d][i] * x[d];
  }
  for (int i = 0; i < kNodes<D>; ++i) {
    b.F[i] = ProductExcept<D>(b.factor, i, -1, scale);
    for (int d = 0; d < D; ++d) {
      b.local[d][i] = ProductExcept<D>(b.factor, i, d, scale * kLocalNode<D>[d][i]);
    }
  }
}

// Jacobian J[d][e] = d(x_e)/d(xi_d): row d holds the derivatives of the
// global coordinates along local direction d.  coord[e][i] is global
// coordinate e of node i.
template <int D>
inline Matrix<D> Jacobian(const Basis<D>& b, const std::array<NodeValues<D>, D>& coord) {
  Matrix<D> J{};
  for (int d = 0; d < D; ++d) {
    for (int e = 0; e < D; ++e) {
      double s = 0.0;
      for (int i = 0; i < kNodes<D>; ++i) s += b.local[d][i] * coord[e][i];
      J[d][e] = s;
    }
  }
  return J;
}

inline double Determinant(const Matrix<3>& J) {
  return J[2][0] * (J[0][1] * J[1][2] - J[0][2] * J[1][1]) +
         J[0][0] * (J[1][1] * J[2][2] - J[2][1] * J[1][2]) -
         J[1][0] * (J[2][2] * J[0][1] - J[2][1] * J[0][2]);
}
inline double Determinant(const Matrix<2>& J) { return J[0][0] * J[1][1] - J[0][1] * J[1][0]; }

// Inverse C = J^-1 by cofactors, for a determinant det that is not 0.
inline Matrix<3> Inverse(const Matrix<3>& J, double det) {
  const double r = 1.0 / det;
  Matrix<3> C;
  C[0][0] = (J[1][1] * J[2][2] - J[2][1] * J[1][2]) * r;
  C[0][1] = -(J[2][2] * J[0][1] - J[2][1] * J[0][2]) * r;
  C[0][2] = (J[0][1] * J[1][2] - J[0][2] * J[1][1]) * r;
  C[1][0] = -(J[2][2] * J[1][0] - J[2][0] * J[1][2]) * r;
  C[1][1] = (J[2][2] * J[0][0] - J[2][0] * J[0][2]) * r;
  C[1][2] = -(J[1][2] * J[0][0] - J[1][0] * J[0][2]) * r;
  C[2][0] = (J[2][1] * J[1][0] - J[1][1] * J[2][0]) * r;
  C[2][1] = -(J[2][1] * J[0][0] - J[2][0] * J[0][1]) * r;
  C[2][2] = (J[1][1] * J[0][0] - J[1][0] * J[0][1]) * r;
  return C;
}
inline Matrix<2> Inverse(const Matrix<2>& J, double det) {
  const double r = 1.0 / det;
  return Matrix<2>{{{J[1][1] * r, -J[0][1] * r}, {-J[1][0] * r, J[0][0] * r}}};
}

// Global gradients from local ones: g[e][i] = sum over d of C[e][d] local[d][i].
template <int D>
inline void GlobalGradients(const Matrix<D>& C, const std::array<NodeValues<D>, D>& local,
                            std::array<NodeValues<D>, D>& g) {
  for (int e = 0; e < D; ++e) {
    for (int i = 0; i < kNodes<D>; ++i) {
      double s = 0.0;
      for (int d = 0; d < D; ++d) s += C[e][d] * local[d][i];
      g[e][i] = s;
    }
  }
}

// y = C^T v: the components of a global vector along the local directions
// (a velocity in local coordinates per unit time).
template <int D>
inline std::array<double, D> ToLocal(const Matrix<D>& C, const std::array<double, D>& v) {
  std::array<double, D> y{};
  for (int d = 0; d < D; ++d) {
    double s = 0.0;
    for (int e = 0; e < D; ++e) s += C[e][d] * v[e];
    y[d] = s;
  }
  return y;
}

// Upstream weighting functions at the local point x, with the upstream
// parameters a[d] (the weighting factor times the direction cosine of the
// local velocity): W_i = product over d of
//   w_d,i = 0.5 (1 + s_d,i x_d) + s_d,i 0.75 a_d (1 - x_d)(1 + x_d),
// and their local derivatives s_d,i (0.5 - 1.5 a_d x_d) times the product of
// the other factors.  a = 0 gives the basis functions.  Along each direction
// a factor takes one of two values, by the sign s_d,i of the node's local
// coordinate, so the products of two directions are formed once for the
// four sign pairs and shared by the nodes.
template <int D>
inline void UpstreamWeights(const std::array<double, D>& x, const std::array<double, D>& a,
                            NodeValues<D>& W, std::array<NodeValues<D>, D>& local) {
  // [d][0] for the nodes at local coordinate -1, [d][1] for those at +1.
  std::array<std::array<double, 2>, D> w, slope;
  for (int d = 0; d < D; ++d) {
    const double bubble = 0.75 * a[d] * (1.0 - x[d]) * (1.0 + x[d]);
    const double s = 0.5 - 1.5 * a[d] * x[d];
    w[d] = {0.5 * (1.0 - x[d]) - bubble, 0.5 * (1.0 + x[d]) + bubble};
    slope[d] = {-s, s};
  }
  const auto side = [](int d, int i) { return kLocalNode<D>[d][i] > 0.0 ? 1 : 0; };
  if constexpr (D == 3) {
    double p12[2][2], p02[2][2], p01[2][2];
    for (int s = 0; s < 2; ++s) {
      for (int t = 0; t < 2; ++t) {
        p12[s][t] = w[1][s] * w[2][t];
        p02[s][t] = w[0][s] * w[2][t];
        p01[s][t] = w[0][s] * w[1][t];
      }
    }
    for (int i = 0; i < kNodes<D>; ++i) {
      const int s0 = side(0, i), s1 = side(1, i), s2 = side(2, i);
      W[i] = w[0][s0] * p12[s1][s2];
      local[0][i] = slope[0][s0] * p12[s1][s2];
      local[1][i] = slope[1][s1] * p02[s0][s2];
      local[2][i] = slope[2][s2] * p01[s0][s1];
    }
  } else {
    for (int i = 0; i < kNodes<D>; ++i) {
      const int s0 = side(0, i), s1 = side(1, i);
      W[i] = w[0][s0] * w[1][s1];
      local[0][i] = slope[0][s0] * w[1][s1];
      local[1][i] = slope[1][s1] * w[0][s0];
    }
  }
}

}  // namespace fem
