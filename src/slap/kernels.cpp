// Column-storage products and vector kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "slap/slap_internal.h"

namespace slap::detail {

bool valid_column_storage(const ColMatrix& m) {
  const int n = m.n;
  if (m.nelt < n || m.ja[0] != 1 || m.ja[n] != m.nelt + 1) return false;
  // Column starts strictly ascending, so every position read below lies
  // within 1..NELT.
  for (int j = 1; j <= n; ++j)
    if (m.ja[j] <= m.ja[j - 1]) return false;
  // Each column: the diagonal first, then rows within 1..n, strictly
  // ascending and other than j.  The checks of a column are combined
  // without branches, so that they run as vector operations.
  const int* ia = m.ia;
  for (int j = 1; j <= n; ++j) {
    const int first = m.ja[j - 1] - 1;  // 0-based: the diagonal's position
    const int last = m.ja[j] - 2;       // the column's last position
    if (ia[first] != j) return false;
    if (last == first) continue;
    bool ok = ia[first + 1] >= 1 && ia[last] <= n && ia[last] != j;
    for (int p = first + 1; p < last; ++p) ok &= (ia[p] < ia[p + 1]) & (ia[p] != j);
    if (!ok) return false;
  }
  return true;
}

// The stored positions run through IA/JA with 1-based contents; indexing with
// "- 1" folds into the address arithmetic.
void matvec(const ColMatrix& m, const double* __restrict x, double* __restrict y) {
  const int n = m.n;
  const int* __restrict ia = m.ia;
  const int* __restrict ja = m.ja;
  const double* __restrict a = m.a;
  std::memset(y, 0, sizeof(double) * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const double xj = x[j];
    const int end = ja[j + 1] - 1;
    for (int p = ja[j] - 1; p < end; ++p) y[ia[p] - 1] += a[p] * xj;
  }
}

void matvec_symmetric(const ColMatrix& m, const double* __restrict x, double* __restrict y) {
  const int n = m.n;
  const int* __restrict ia = m.ia;
  const int* __restrict ja = m.ja;
  const double* __restrict a = m.a;
  for (int j = 0; j < n; ++j) {
    const int end = ja[j + 1] - 1;
    int p = ja[j] - 1;
    double s0 = 0.0, s1 = 0.0;
    for (; p + 2 <= end; p += 2) {
      s0 += a[p] * x[ia[p] - 1];
      s1 += a[p + 1] * x[ia[p + 1] - 1];
    }
    if (p < end) s0 += a[p] * x[ia[p] - 1];
    y[j] = s0 + s1;
  }
}

void residual(const ColMatrix& m, const double* __restrict b, const double* __restrict x,
              double* __restrict r) {
  const int n = m.n;
  const int* __restrict ia = m.ia;
  const int* __restrict ja = m.ja;
  const double* __restrict a = m.a;
  std::memcpy(r, b, sizeof(double) * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const double xj = x[j];
    const int end = ja[j + 1] - 1;
    for (int p = ja[j] - 1; p < end; ++p) r[ia[p] - 1] -= a[p] * xj;
  }
}

// Four partial sums break the dependency chain of one accumulator.
double dot(int n, const double* __restrict x, const double* __restrict y) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += x[i] * y[i];
    s1 += x[i + 1] * y[i + 1];
    s2 += x[i + 2] * y[i + 2];
    s3 += x[i + 3] * y[i + 3];
  }
  for (; i < n; ++i) s0 += x[i] * y[i];
  return (s0 + s1) + (s2 + s3);
}

double norm2(int n, const double* x) { return std::sqrt(dot(n, x, x)); }

void copy(int n, const double* x, double* y) {
  if (x != y) std::memcpy(y, x, sizeof(double) * static_cast<std::size_t>(n));
}

namespace {
constexpr int kBlock = 512;
}

double multi_dot(int n, const double* base, std::size_t stride, int m, int skip,
                 const double* w, double* out) {
  for (int i = 0; i < m; ++i) out[i] = 0.0;
  double ww = 0.0;
  for (int b0 = 0; b0 < n; b0 += kBlock) {
    const int len = std::min(kBlock, n - b0);
    for (int i = 0; i < m; ++i) {
      if (i == skip) continue;
      out[i] += dot(len, base + static_cast<std::size_t>(i) * stride + b0, w + b0);
    }
    ww += dot(len, w + b0, w + b0);
  }
  return ww;
}

double multi_axpy(int n, const double* base, std::size_t stride, int m, int skip,
                  const double* h, double* w) {
  double ww = 0.0;
  for (int b0 = 0; b0 < n; b0 += kBlock) {
    const int len = std::min(kBlock, n - b0);
    double* __restrict wb = w + b0;
    for (int i = 0; i < m; ++i) {
      if (i == skip) continue;
      const double hi = h[i];
      const double* __restrict v = base + static_cast<std::size_t>(i) * stride + b0;
      for (int t = 0; t < len; ++t) wb[t] -= hi * v[t];
    }
    ww += dot(len, wb, wb);
  }
  return ww;
}

}  // namespace slap::detail
