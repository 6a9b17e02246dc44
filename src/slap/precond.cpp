// Incomplete factorisations with the pattern of the matrix itself, kept in
// compact row arrays inside the caller's work arrays.
#include <algorithm>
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

// Back substitution z(i) := z(i) / U(i, i) - sum U(i, j) / U(i, i) z(j) over
// the entries first[i] .. end[i] - 1 (columns j > i, ascending), rows from
// the last up.
void back_substitute(int n, const int* __restrict first, const int* __restrict end,
                     const int* __restrict cl, const double* __restrict v,
                     const double* __restrict dinv, double* z) {
  double prev = 0.0;
  for (int i = n - 1; i >= 0; --i) {
    const int p0 = first[i];
    const int p1 = end[i];
    const bool chain = p0 < p1 && cl[p0] == i + 1;
    double s = z[i] * dinv[i];
    for (int p = chain ? p0 + 1 : p0; p < p1; ++p) s -= v[p] * z[cl[p]];
    if (chain) s -= v[p0] * prev;
    z[i] = s;
    prev = s;
  }
}

// The larger of s and a, as std::fmax (a NaN loses) without the call.
double bigger(double s, double a) { return a > s || s != s ? a : s; }

}  // namespace

// ------------------------------------------------------ incomplete Cholesky ---

void IcFactor::lengths(const ColMatrix& m, long long& nint, long long& nreal, long long* kept) {
  const long long nl = lower_count(m);
  nint = m.n + 1 + nl;
  if (kept != nullptr) *kept = m.n + nl;
  nreal = 2LL * m.n + nl;  // with n for the spread row of the elimination
}

void IcFactor::attach(const ColMatrix& m, int* iwork, double* rwork) {
  n = m.n;
  ptr = iwork;
  col = iwork + n + 1;
  dinv = rwork;
  val = rwork + n;
}

int IcFactor::build(const ColMatrix& m, int* iwork, double* rwork) {
  n = m.n;
  int* rowptr = iwork;
  int* cols = iwork + n + 1;
  double* d = rwork;  // pivots, turned into their inverses
  double* vals = rwork + n;

  int pos = 0;
  for (int j = 0; j < n; ++j) {
    rowptr[j] = pos;
    d[j] = m.a[m.ja[j] - 1];
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p) {
      const int i = m.ia[p] - 1;
      if (i > j) {
        cols[pos] = i;
        vals[pos] = m.a[p];
        ++pos;
      }
    }
  }
  rowptr[n] = pos;
  // Row k of L^T spread over the columns, zero elsewhere (the n reals after
  // the factor).
  double* w = rwork + n + pos;
  for (int j = 0; j < n; ++j) w[j] = 0.0;

  // Right-looking elimination: pivot k updates the rows of L^T that its own
  // row names, where the pattern has an entry.  Each such row i takes
  // t w[c] for all its columns c > i: the columns outside row k's pattern
  // read a zero and come back unchanged, so no search of the pattern is
  // needed.  A multiplier that is not finite would turn those zeros into
  // NaN; its row is updated entry by entry instead.
  int patched = 0;
  for (int k = 0; k < n; ++k) {
    double dk = d[k];
    const double akk = std::fabs(m.a[m.ja[k] - 1]);
    if (!(dk > kEps * akk)) {
      dk = akk > 0.0 ? akk : column_scale(m, k);
      ++patched;
    }
    const double rdk = 1.0 / dk;
    const int begin = rowptr[k], end = rowptr[k + 1];
    for (int p = begin; p < end; ++p) w[cols[p]] = vals[p];
    for (int p = begin; p < end; ++p) {
      const int i = cols[p];
      const double t = vals[p] * rdk;
      d[i] -= t * vals[p];
      const int rbegin = rowptr[i], rend = rowptr[i + 1];
      if (std::isfinite(t)) {
        for (int r = rbegin; r < rend; ++r) vals[r] -= t * w[cols[r]];
      } else {
        for (int r = rbegin; r < rend; ++r)
          if (w[cols[r]] != 0.0) vals[r] -= t * w[cols[r]];
      }
    }
    for (int p = begin; p < end; ++p) {
      w[cols[p]] = 0.0;
      vals[p] *= rdk;
    }
    d[k] = rdk;
  }

  ptr = rowptr;
  col = cols;
  val = vals;
  dinv = d;
  return patched;
}

// The triangular solves are bound by the chain from one unknown to the next
// (its neighbour in the numbering is almost always in the pattern): that
// term is kept in a register instead of going through memory.
void IcFactor::apply(const double* r, double* z) const {
  copy(n, r, z);
  const int* __restrict pt = ptr;
  const int* __restrict cl = col;
  const double* __restrict v = val;
  // L y = r by columns of L.
  double carry = z[0];
  for (int k = 0; k < n; ++k) {
    const double yk = carry;
    z[k] = yk;
    int p = pt[k];
    const int end = pt[k + 1];
    if (k + 1 < n) {
      if (p < end && cl[p] == k + 1) {
        carry = z[k + 1] - v[p] * yk;
        ++p;
      } else {
        carry = z[k + 1];
      }
    }
    for (; p < end; ++p) z[cl[p]] -= v[p] * yk;
  }
  // L^T z = D^-1 y by rows of L^T.
  back_substitute(n, pt, pt + 1, cl, v, dinv, z);
}

// ------------------------------------------------------------ incomplete LU ---

void IluFactor::lengths(const ColMatrix& m, long long& nint, long long& nreal, long long* kept) {
  nint = 2LL * (m.n + 1) + (m.nelt - m.n);
  if (kept != nullptr) *kept = m.nelt;
  nreal = m.nelt + m.n;  // with n for the dense row of the elimination
}

void IluFactor::attach(const ColMatrix& m, int* iwork, double* rwork) {
  n = m.n;
  ptr = iwork;
  uptr = iwork + n + 1;
  col = iwork + 2 * (n + 1);
  dinv = rwork;
  val = rwork + n;
}

int IluFactor::build(const ColMatrix& m, int* iwork, double* rwork) {
  attach(m, iwork, rwork);
  int* lstart = iwork;
  int* ustart = iwork + n + 1;
  int* cols = iwork + 2 * (n + 1);
  double* d = rwork;  // pivots, turned into their inverses
  double* vals = rwork + n;

  // Transpose the off-diagonal entries into the rows of L and of U; walking
  // the columns in order leaves every row in ascending column order.
  for (int i = 0; i <= n; ++i) lstart[i] = ustart[i] = 0;
  for (int j = 0; j < n; ++j)
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p) {
      const int i = m.ia[p];  // row + 1
      ++(i > j + 1 ? lstart : ustart)[i];
    }
  // Counts of row i at [i + 1]; the prefix sums turn them into starts,
  // those of U after all of L.
  for (int i = 0; i < n; ++i) lstart[i + 1] += lstart[i];
  ustart[0] = lstart[n];
  for (int i = 0; i < n; ++i) ustart[i + 1] += ustart[i];
  // Each row's start serves as its fill cursor, which leaves it at the
  // start of the next row; one shift puts the starts back.  The pass also
  // takes the largest magnitude of the matrix (NaN ignored), a bound of
  // every row's scale for the pivot test below.
  double amax = 0.0;
  for (int j = 0; j < n; ++j) {
    d[j] = m.a[m.ja[j] - 1];
    amax = std::max(amax, std::fabs(d[j]));
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p) {
      const int i = m.ia[p] - 1;
      const int q = (i > j ? lstart : ustart)[i]++;
      const double v = m.a[p];
      cols[q] = j;
      vals[q] = v;
      amax = std::max(amax, std::fabs(v));
    }
  }
  for (int i = n; i > 0; --i) {
    lstart[i] = lstart[i - 1];
    ustart[i] = ustart[i - 1];
  }
  ustart[0] = lstart[n];
  lstart[0] = 0;

  // Row-by-row elimination (IKJ order) restricted to the pattern, in a
  // dense copy of row i: the updates need no search and no test of the
  // pattern.  Columns outside row i's pattern collect updates that are
  // never read back (the fill ILU(0) drops), so the copy is never cleared.
  double* row = rwork + m.nelt;  // the n reals after the factor
  int patched = 0;
  for (int i = 0; i < n; ++i) {
    const int lbegin = lstart[i], lend = lstart[i + 1];
    const int ubegin = ustart[i], uend = ustart[i + 1];
    row[i] = d[i];
    for (int p = lbegin; p < lend; ++p) row[cols[p]] = vals[p];
    for (int p = ubegin; p < uend; ++p) row[cols[p]] = vals[p];
    for (int p = lbegin; p < lend; ++p) {
      const int k = cols[p];
      const double l = row[k] * d[k];  // d[k] holds 1 / U(k, k) by now
      row[k] = l;
      const int kend = ustart[k + 1];
      for (int q = ustart[k]; q < kend; ++q) row[cols[q]] -= l * vals[q];
    }
    // The pivot is tested against the largest magnitude of the original
    // row; only a pivot small beside the whole matrix needs that scale,
    // taken while vals still holds the row of A.
    double di = row[i];
    if (!(std::fabs(di) > kEps * amax)) {
      double scale = std::fabs(d[i]);
      for (int p = lbegin; p < lend; ++p) scale = bigger(scale, std::fabs(vals[p]));
      for (int p = ubegin; p < uend; ++p) scale = bigger(scale, std::fabs(vals[p]));
      if (!(std::fabs(di) > kEps * scale)) {
        di = std::copysign(scale > 0.0 ? scale : 1.0, di == di ? di : 1.0);
        ++patched;
      }
    }
    for (int p = lbegin; p < lend; ++p) vals[p] = row[cols[p]];
    for (int p = ubegin; p < uend; ++p) vals[p] = row[cols[p]];
    d[i] = 1.0 / di;
  }
  // U(i, j) / U(i, i) for the solve; the elimination above has finished
  // with every row it reads.
  for (int i = 0; i < n; ++i)
    for (int p = ustart[i]; p < ustart[i + 1]; ++p) vals[p] *= d[i];
  return patched;
}

void IluFactor::apply(const double* r, double* z) const {
  const int* __restrict pt = ptr;
  const int* __restrict cl = col;
  const double* __restrict v = val;
  // L y = r; the last L entry of a row is usually column i - 1.
  double prev = 0.0;
  for (int i = 0; i < n; ++i) {
    const int end = pt[i + 1];
    const bool chain = end > pt[i] && cl[end - 1] == i - 1;
    const int stop = chain ? end - 1 : end;
    double s = r[i];
    for (int p = pt[i]; p < stop; ++p) s -= v[p] * z[cl[p]];
    if (chain) s -= v[stop] * prev;
    z[i] = s;
    prev = s;
  }
  // U z = y, U kept scaled to a unit diagonal.
  back_substitute(n, uptr, uptr + 1, cl, v, dinv, z);
}

}  // namespace slap::detail
