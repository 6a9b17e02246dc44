// Finite-element test matrices in SLAP Column storage (1-based IA/JA):
// bilinear (2-D, 9-point stencil) and trilinear (3-D, 27-point stencil)
// elements on a regular grid, numbered x fastest.  Used by the solver tests
// and by the solver benchmark.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace slaptest {

// A matrix in SLAP Column storage: column j at positions JA(j)..JA(j+1)-1,
// diagonal first, other rows ascending.
struct ColumnMatrix {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
  int nelt() const { return static_cast<int>(a.size()); }
};

// Entry (i, j), 1-based; 0 when not stored.
inline double entry(const ColumnMatrix& m, int i, int j) {
  for (int p = m.ja[j - 1]; p < m.ja[j]; ++p)
    if (m.ia[p - 1] == i) return m.a[p - 1];
  return 0.0;
}

// Column storage of a dense n x n matrix given row by row; the nonzeros and
// every diagonal entry are stored.
inline ColumnMatrix from_dense(int n, const std::vector<double>& rows) {
  ColumnMatrix m;
  m.n = n;
  m.ja.push_back(1);
  for (int j = 0; j < n; ++j) {
    m.ia.push_back(j + 1);
    m.a.push_back(rows[static_cast<std::size_t>(j) * n + j]);
    for (int i = 0; i < n; ++i) {
      const double v = rows[static_cast<std::size_t>(i) * n + j];
      if (i != j && v != 0.0) {
        m.ia.push_back(i + 1);
        m.a.push_back(v);
      }
    }
    m.ja.push_back(static_cast<int>(m.a.size()) + 1);
  }
  return m;
}

// y = A x for checks.
inline std::vector<double> multiply(const ColumnMatrix& m, const std::vector<double>& x) {
  std::vector<double> y(m.n, 0.0);
  for (int j = 0; j < m.n; ++j)
    for (int p = m.ja[j]; p < m.ja[j + 1]; ++p) y[m.ia[p - 1] - 1] += m.a[p - 1] * x[j];
  return y;
}

// Dense Gaussian elimination with partial pivoting.
inline std::vector<double> dense_solve(const ColumnMatrix& m, std::vector<double> b) {
  const int n = m.n;
  std::vector<double> d(static_cast<std::size_t>(n) * n, 0.0);  // row-major
  for (int j = 0; j < n; ++j)
    for (int p = m.ja[j]; p < m.ja[j + 1]; ++p)
      d[static_cast<std::size_t>(m.ia[p - 1] - 1) * n + j] = m.a[p - 1];
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(d[static_cast<std::size_t>(i) * n + k]) >
          std::fabs(d[static_cast<std::size_t>(piv) * n + k]))
        piv = i;
    if (piv != k) {
      for (int j = 0; j < n; ++j)
        std::swap(d[static_cast<std::size_t>(k) * n + j], d[static_cast<std::size_t>(piv) * n + j]);
      std::swap(b[k], b[piv]);
    }
    const double dk = d[static_cast<std::size_t>(k) * n + k];
    for (int i = k + 1; i < n; ++i) {
      const double f = d[static_cast<std::size_t>(i) * n + k] / dk;
      if (f == 0.0) continue;
      for (int j = k; j < n; ++j)
        d[static_cast<std::size_t>(i) * n + j] -= f * d[static_cast<std::size_t>(k) * n + j];
      b[i] -= f * b[k];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= d[static_cast<std::size_t>(i) * n + j] * b[j];
    b[i] = s / d[static_cast<std::size_t>(i) * n + i];
  }
  return b;
}

// Deterministic uniform numbers on [0, 1) (same sequence on every platform).
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : g_(seed) {}
  double operator()() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 g_;
};

// A regular grid of nx x ny (x nz) nodes with spacings hx, hy (hz); nz = 1
// makes it two-dimensional.
struct Grid {
  int nx = 2, ny = 2, nz = 1;
  double hx = 1.0, hy = 1.0, hz = 1.0;
  int dim() const { return nz > 1 ? 3 : 2; }
  int nodes() const { return nx * ny * nz; }
  int elements() const { return (nx - 1) * (ny - 1) * (nz > 1 ? nz - 1 : 1); }
  int npe() const { return dim() == 3 ? 8 : 4; }
  // Node numbers (0-based) of element e, local order x fastest.
  std::array<int, 8> element_nodes(int e) const {
    const int ex = nx - 1, ey = ny - 1;
    const int i = e % ex, j = (e / ex) % ey, k = e / (ex * ey);
    std::array<int, 8> v{};
    for (int c = 0; c < npe(); ++c)
      v[c] = (i + (c & 1)) + (j + ((c >> 1) & 1)) * nx + (k + ((c >> 2) & 1)) * nx * ny;
    return v;
  }
};

// Element integrals of the bilinear/trilinear basis on one grid cell, by
// 2-point Gauss quadrature per direction: S[d] = int dphi_a/dx_d dphi_b/dx_d,
// G[d] = int phi_a dphi_b/dx_d, and the cell volume.
struct CellIntegrals {
  int npe = 4;
  double vol = 0.0;
  std::array<std::array<double, 64>, 3> S{};
  std::array<std::array<double, 64>, 3> G{};
  // int (grad phi_a)^T T (grad phi_b) for a full 3 x 3 tensor (row by row).
  std::array<std::array<double, 64>, 9> ST{};
};

inline CellIntegrals cell_integrals(const Grid& g) {
  CellIntegrals c;
  const int dim = g.dim();
  c.npe = g.npe();
  const double h[3] = {g.hx, g.hy, dim == 3 ? g.hz : 1.0};
  c.vol = h[0] * h[1] * h[2];
  const double gp[2] = {0.5 - 0.5 / std::sqrt(3.0), 0.5 + 0.5 / std::sqrt(3.0)};
  const int nq = dim == 3 ? 8 : 4;
  const double wq = c.vol / nq;
  for (int q = 0; q < nq; ++q) {
    const double s[3] = {gp[q & 1], gp[(q >> 1) & 1], dim == 3 ? gp[(q >> 2) & 1] : 0.0};
    double phi[8], grad[8][3];
    for (int a = 0; a < c.npe; ++a) {
      double f[3], df[3];
      for (int d = 0; d < 3; ++d) {
        const int bit = (a >> d) & 1;
        if (d < dim) {
          f[d] = bit ? s[d] : 1.0 - s[d];
          df[d] = (bit ? 1.0 : -1.0) / h[d];
        } else {
          f[d] = 1.0;
          df[d] = 0.0;
        }
      }
      phi[a] = f[0] * f[1] * f[2];
      grad[a][0] = df[0] * f[1] * f[2];
      grad[a][1] = f[0] * df[1] * f[2];
      grad[a][2] = f[0] * f[1] * df[2];
    }
    for (int a = 0; a < c.npe; ++a)
      for (int b = 0; b < c.npe; ++b)
        for (int d = 0; d < 3; ++d) {
          c.S[d][a * 8 + b] += wq * grad[a][d] * grad[b][d];
          c.G[d][a * 8 + b] += wq * phi[a] * grad[b][d];
          for (int e = 0; e < 3; ++e) c.ST[d * 3 + e][a * 8 + b] += wq * grad[a][d] * grad[b][e];
        }
  }
  return c;
}

// Column pattern of the grid's 9- or 27-point stencil with zero values and
// the position of every (node, stencil slot) pair for assembly.
struct GridMatrix {
  Grid grid;
  ColumnMatrix m;
  std::vector<int> slot_pos;  // 27 per column: 0-based position or -1

  static int slot(int di, int dj, int dk) { return (di + 1) + 3 * (dj + 1) + 9 * (dk + 1); }

  explicit GridMatrix(const Grid& g) : grid(g) {
    const int n = g.nodes();
    m.n = n;
    slot_pos.assign(static_cast<std::size_t>(n) * 27, -1);
    m.ja.reserve(n + 1);
    m.ja.push_back(1);
    const int kr = g.dim() == 3 ? 1 : 0;
    for (int col = 0; col < n; ++col) {
      const int i = col % g.nx, j = (col / g.nx) % g.ny, k = col / (g.nx * g.ny);
      auto add = [&](int di, int dj, int dk) {
        slot_pos[static_cast<std::size_t>(col) * 27 + slot(di, dj, dk)] =
            static_cast<int>(m.a.size());
        m.ia.push_back(col + di + dj * g.nx + dk * g.nx * g.ny + 1);
        m.a.push_back(0.0);
      };
      add(0, 0, 0);
      for (int dk = -kr; dk <= kr; ++dk)
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) {
            if (di == 0 && dj == 0 && dk == 0) continue;
            if (i + di < 0 || i + di >= g.nx || j + dj < 0 || j + dj >= g.ny || k + dk < 0 ||
                k + dk >= g.nz)
              continue;
            add(di, dj, dk);
          }
      m.ja.push_back(static_cast<int>(m.a.size()) + 1);
    }
  }

  // Adds value v to entry (row, col), both 0-based neighbours on the grid.
  void add(int row, int col, double v) {
    const int nx = grid.nx, nxy = grid.nx * grid.ny;
    const int di = row % nx - col % nx;
    const int dj = (row / nx) % grid.ny - (col / nx) % grid.ny;
    const int dk = row / nxy - col / nxy;
    m.a[slot_pos[static_cast<std::size_t>(col) * 27 + slot(di, dj, dk)]] += v;
  }

  // Adds the element matrix scale * E (npe x npe, stride 8) of element e.
  void add_element(int e, const std::array<double, 64>& E, double scale) {
    const auto nodes = grid.element_nodes(e);
    for (int a = 0; a < grid.npe(); ++a)
      for (int b = 0; b < grid.npe(); ++b) add(nodes[a], nodes[b], scale * E[a * 8 + b]);
  }

  // Adds v to the diagonal of each node of element e.
  void add_lumped(int e, double v) {
    const auto nodes = grid.element_nodes(e);
    for (int a = 0; a < grid.npe(); ++a) add(nodes[a], nodes[a], v);
  }
};

// Pressure (flow) matrix: diffusion with an element conductivity that varies
// over two orders of magnitude, a lumped storage term, and specified
// pressures on the face x = 0 imposed as penalty terms on the diagonal.
inline ColumnMatrix pressure_matrix(const Grid& g, std::uint64_t seed = 7) {
  GridMatrix gm(g);
  const CellIntegrals c = cell_integrals(g);
  std::array<double, 64> K{};
  for (int t = 0; t < 64; ++t) K[t] = c.S[0][t] + c.S[1][t] + c.S[2][t];
  Uniform u(seed);
  for (int e = 0; e < g.elements(); ++e) gm.add_element(e, K, std::exp(4.6 * (u() - 0.5)));
  const double storage = 1e-3 * c.vol / c.npe;
  for (int e = 0; e < g.elements(); ++e) gm.add_lumped(e, storage);
  for (int node = 0; node < g.nodes(); node += g.nx) gm.add(node, node, 1e6);
  return std::move(gm.m);
}

// Transport matrix: storage over a time step, Galerkin advection with a
// uniform velocity oblique to the grid, diffusion D = 1 and streamline
// (upwind) diffusion; the grid Peclet number |v| h / D is `peclet`.
inline ColumnMatrix transport_matrix(const Grid& g, double peclet = 2.0, double courant = 5.0) {
  GridMatrix gm(g);
  const CellIntegrals c = cell_integrals(g);
  const double h = std::min(g.hx, g.hy);
  const double speed = peclet / h;  // D = 1
  double dir[3] = {1.0, 0.5, g.dim() == 3 ? 0.25 : 0.0};
  const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  double v[3];
  for (int d = 0; d < 3; ++d) v[d] = speed * dir[d] / len;
  // Optimal 1-D upwind diffusion for the grid Peclet number, along v.
  const double ds = 0.5 * speed * h * (1.0 / std::tanh(0.5 * peclet) - 2.0 / peclet);
  std::array<double, 64> E{};
  for (int t = 0; t < 64; ++t) {
    double s = c.S[0][t] + c.S[1][t] + c.S[2][t];
    for (int d = 0; d < 3; ++d) {
      s += v[d] * c.G[d][t];
      for (int e = 0; e < 3; ++e) s += ds * v[d] * v[e] / (speed * speed) * c.ST[d * 3 + e][t];
    }
    E[t] = s;
  }
  const double dt = courant * h / speed;
  for (int e = 0; e < g.elements(); ++e) {
    gm.add_element(e, E, 1.0);
    gm.add_lumped(e, c.vol / c.npe / dt);
  }
  return std::move(gm.m);
}

// A smooth right-hand side with some structure.
inline std::vector<double> smooth_rhs(int n) {
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = 1.0 + std::sin(0.37 * i) + 0.5 * std::cos(0.011 * i);
  return b;
}

}  // namespace slaptest
