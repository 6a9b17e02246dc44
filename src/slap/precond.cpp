// Incomplete factorisations with the pattern of the matrix itself, kept in
// compact row arrays inside the caller's work arrays.
#include <cmath>
#include <limits>

#include "slap/slap_internal.h"

namespace slap::detail {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// Largest magnitude in column j of A (1-based storage), 1 for an empty one.
double column_scale(const ColMatrix& m, int j) {
  double s = 0.0;
  for (int p = m.ja[j] - 1; p < m.ja[j + 1] - 1; ++p) s = std::fmax(s, std::fabs(m.a[p]));
  return s > 0.0 ? s : 1.0;
}

// Number of entries below the diagonal: with ascending rows they are the
// tail of each column.
long long lower_count(const ColMatrix& m) {
  long long nl = 0;
  for (int j = 0; j < m.n; ++j)
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p)  // after the diagonal
      if (m.ia[p] > j + 1) ++nl;
  return nl;
}

}  // namespace

// ------------------------------------------------------ incomplete Cholesky ---

void ic_lengths(const ColMatrix& m, long long& nint, long long& nreal) {
  const long long nl = lower_count(m);
  nint = m.n + 1 + nl;
  nreal = m.n + nl;
}

int ic_build(const ColMatrix& m, int* iwork, double* rwork, IcFactor& f) {
  const int n = m.n;
  int* ptr = iwork;
  int* col = iwork + n + 1;
  double* d = rwork;  // pivots, turned into their inverses
  double* val = rwork + n;

  int pos = 0;
  for (int j = 0; j < n; ++j) {
    ptr[j] = pos;
    d[j] = m.a[m.ja[j] - 1];
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p) {
      const int i = m.ia[p] - 1;
      if (i > j) {
        col[pos] = i;
        val[pos] = m.a[p];
        ++pos;
      }
    }
  }
  ptr[n] = pos;

  // Right-looking elimination: pivot k updates the rows of L^T that its own
  // row names, only where the pattern has an entry.
  int patched = 0;
  for (int k = 0; k < n; ++k) {
    double dk = d[k];
    const double akk = std::fabs(m.a[m.ja[k] - 1]);
    if (!(dk > kEps * akk)) {
      dk = akk > 0.0 ? akk : column_scale(m, k);
      ++patched;
    }
    const double rdk = 1.0 / dk;
    const int end = ptr[k + 1];
    for (int p = ptr[k]; p < end; ++p) {
      const int i = col[p];
      const double t = val[p] * rdk;
      d[i] -= t * val[p];
      int r = ptr[i];
      const int rend = ptr[i + 1];
      for (int q = p + 1; q < end && r < rend; ++q) {
        const int j = col[q];
        while (r < rend && col[r] < j) ++r;
        if (r < rend && col[r] == j) val[r] -= t * val[q];
      }
    }
    for (int p = ptr[k]; p < end; ++p) val[p] *= rdk;
    d[k] = rdk;
  }

  f.n = n;
  f.ptr = ptr;
  f.col = col;
  f.val = val;
  f.dinv = d;
  return patched;
}

void IcFactor::apply(const double* r, double* z) const {
  copy(n, r, z);
  const int* __restrict pt = ptr;
  const int* __restrict cl = col;
  const double* __restrict v = val;
  // L y = r by columns of L.
  for (int k = 0; k < n; ++k) {
    const double yk = z[k];
    const int end = pt[k + 1];
    for (int p = pt[k]; p < end; ++p) z[cl[p]] -= v[p] * yk;
  }
  // L^T z = D^-1 y by rows of L^T.
  for (int k = n - 1; k >= 0; --k) {
    double s = z[k] * dinv[k];
    const int end = pt[k + 1];
    for (int p = pt[k]; p < end; ++p) s -= v[p] * z[cl[p]];
    z[k] = s;
  }
}

// ------------------------------------------------------------ incomplete LU ---

void ilu_lengths(const ColMatrix& m, long long& nint, long long& nreal) {
  nint = 2LL * m.n + 1 + (m.nelt - m.n);
  nreal = m.nelt;
}

int ilu_build(const ColMatrix& m, int* iwork, double* rwork, IluFactor& f) {
  const int n = m.n;
  int* ptr = iwork;
  int* split = iwork + n + 1;
  int* col = iwork + 2 * n + 1;
  double* d = rwork;  // pivots, turned into their inverses
  double* val = rwork + n;

  // Transpose the off-diagonal entries into rows; walking the columns in
  // order leaves every row in ascending column order.
  for (int i = 0; i <= n; ++i) ptr[i] = 0;
  for (int j = 0; j < n; ++j)
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p) ++ptr[m.ia[p]];
  for (int i = 0; i < n; ++i) ptr[i + 1] += ptr[i];
  for (int i = 0; i < n; ++i) split[i] = ptr[i];  // fill cursors
  for (int j = 0; j < n; ++j) {
    d[j] = m.a[m.ja[j] - 1];
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p) {
      const int q = split[m.ia[p] - 1]++;
      col[q] = j;
      val[q] = m.a[p];
    }
  }
  for (int i = 0; i < n; ++i) {
    int p = ptr[i];
    while (p < ptr[i + 1] && col[p] < i) ++p;
    split[i] = p;
  }

  // Row-by-row elimination (IKJ order) restricted to the pattern.
  int patched = 0;
  for (int i = 0; i < n; ++i) {
    const int rend = ptr[i + 1];
    double scale = std::fabs(d[i]);
    for (int p = ptr[i]; p < rend; ++p) scale = std::fmax(scale, std::fabs(val[p]));
    for (int p = ptr[i]; p < split[i]; ++p) {
      const int k = col[p];
      const double l = val[p] * d[k];  // d[k] holds 1 / U(k, k) by now
      val[p] = l;
      int r = p + 1;
      const int kend = ptr[k + 1];
      for (int q = split[k]; q < kend; ++q) {
        const int j = col[q];
        if (j == i) {
          d[i] -= l * val[q];
          continue;
        }
        while (r < rend && col[r] < j) ++r;
        if (r < rend && col[r] == j) val[r] -= l * val[q];
      }
    }
    double di = d[i];
    if (!(std::fabs(di) > kEps * scale)) {
      di = std::copysign(scale > 0.0 ? scale : 1.0, di == di ? di : 1.0);
      ++patched;
    }
    d[i] = 1.0 / di;
  }

  f.n = n;
  f.ptr = ptr;
  f.split = split;
  f.col = col;
  f.val = val;
  f.dinv = d;
  return patched;
}

void IluFactor::apply(const double* r, double* z) const {
  const int* __restrict pt = ptr;
  const int* __restrict sp = split;
  const int* __restrict cl = col;
  const double* __restrict v = val;
  for (int i = 0; i < n; ++i) {
    double s = r[i];
    const int end = sp[i];
    for (int p = pt[i]; p < end; ++p) s -= v[p] * z[cl[p]];
    z[i] = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = z[i];
    const int end = pt[i + 1];
    for (int p = sp[i]; p < end; ++p) s -= v[p] * z[cl[p]];
    z[i] = s * dinv[i];
  }
}

}  // namespace slap::detail
