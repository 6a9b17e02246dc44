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

// Forward substitution by columns: y(k) := z(k) (divided by pivot k when
// `dinv` is given), then y(k) times the column's entries cl/v from ptr[k] to
// ptr[k + 1] - 1 (rows below k, ascending) is subtracted below.  The solve is
// bound by the chain from one unknown to the next (its neighbour in the
// numbering is almost always in the pattern): that term is kept in a
// register instead of going through memory.
template <bool Scaled>
void forward_by_columns(int n, const int* __restrict ptr, const int* __restrict cl,
                        const double* __restrict v, const double* __restrict dinv, double* z) {
  double carry = z[0];
  for (int k = 0; k < n; ++k) {
    const double yk = Scaled ? carry * dinv[k] : carry;
    z[k] = yk;
    int p = ptr[k];
    const int end = ptr[k + 1];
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
}

// The larger of s and a, as std::fmax (a NaN loses) without the call.
double bigger(double s, double a) { return a > s || s != s ? a : s; }

}  // namespace

// ------------------------------------------------------ incomplete Cholesky ---

void IcFactor::lengths(const ColMatrix& m, long long& nint, long long& nreal, long long* kept) {
  const long long nl = lower_count(m);
  // The flag of a symmetric matrix, n of scratch for its test, the rows.
  nint = 2LL * m.n + 2 + nl;
  if (kept != nullptr) *kept = m.n + nl;
  nreal = 2LL * m.n + nl;  // with n for the spread row of the elimination
}

void IcFactor::attach(const ColMatrix& m, int* iwork, double* rwork) {
  n = m.n;
  symmetric = iwork[0] != 0;
  ptr = iwork + n + 1;
  col = iwork + 2 * (n + 1);
  dinv = rwork;
  val = rwork + n;
}

int IcFactor::build(const ColMatrix& m, int* iwork, double* rwork) {
  attach(m, iwork, rwork);
  int* next = iwork + 1;  // per column, its next entry below the diagonal to be mirrored
  int* rowptr = iwork + n + 1;
  int* cols = iwork + 2 * (n + 1);
  double* d = rwork;  // pivots, turned into their inverses
  double* vals = rwork + n;

  // The entries below the diagonal, column by column, become the rows of
  // L^T.  The entries above it are compared with their mirrors, copied
  // already: column i holds its (j, i) in the order of j, the order in
  // which the columns j are visited.  The matrix is symmetric when every
  // entry is matched.
  bool sym = true;
  int pos = 0;
  for (int j = 0; j < n; ++j) {
    rowptr[j] = pos;
    next[j] = pos;
    d[j] = m.a[m.ja[j] - 1];
    for (int p = m.ja[j]; p < m.ja[j + 1] - 1; ++p) {
      const int i = m.ia[p] - 1;
      if (i > j) {
        cols[pos] = i;
        vals[pos] = m.a[p];
        ++pos;
      } else if (sym) {
        const int q = next[i];
        sym = q < rowptr[i + 1] && cols[q] == j && vals[q] == m.a[p];
        next[i] = q + 1;
      }
    }
  }
  rowptr[n] = pos;
  for (int i = 0; i < n && sym; ++i) sym = next[i] == rowptr[i + 1];
  iwork[0] = sym ? 1 : 0;
  symmetric = sym;
  // Row k of L^T spread over the columns, zero elsewhere (the n reals after
  // the factor).
  double* w = rwork + n + pos;
  for (int j = 0; j < n; ++j) w[j] = 0.0;

  // Right-looking elimination: pivot k updates the rows of L^T that its own
  // row names, where the pattern has an entry.  Each such row i takes
  // t w[c] for its columns c > i: the columns outside row k's pattern
  // read a zero and come back unchanged, so no search of the pattern is
  // needed, and a row's columns beyond the last of row k's (all of them
  // zeros) are not visited at all.  A multiplier that is not finite would
  // turn those zeros into NaN; its row is updated entry by entry instead.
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
    const int last = begin < end ? cols[end - 1] : -1;
    for (int p = begin; p < end; ++p) {
      const int i = cols[p];
      const double t = vals[p] * rdk;
      d[i] -= t * vals[p];
      const int rbegin = rowptr[i];
      int rend = rbegin;
      while (rend < rowptr[i + 1] && cols[rend] <= last) ++rend;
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

  return patched;
}

void IcFactor::apply(const double* r, double* z) const {
  copy(n, r, z);
  const int* __restrict pt = ptr;
  const int* __restrict cl = col;
  const double* __restrict v = val;
  // L y = r by columns of L.
  forward_by_columns<false>(n, pt, cl, v, nullptr, z);
  // L^T z = D^-1 y by rows of L^T.
  back_substitute(n, pt, pt + 1, cl, v, dinv, z);
}

// ------------------------------------------------------------ incomplete LU ---
//
// The factor is built column by column straight from the column storage:
// the elimination of each row of A^T (a column of A) in a dense copy of it
// gives A^T ~ L' U', that is A ~ U'^T L'^T = Lhat Uhat with Lhat lower
// (the pivots on its diagonal) and Uhat unit upper.  These are the factors
// of the row-wise incomplete LU of A itself (the equations on the pattern
// are the same), obtained without transposing A first.

void IluFactor::lengths(const ColMatrix& m, long long& nint, long long& nreal, long long* kept) {
  nint = 2LL * (m.n + 1) + (m.nelt - m.n);
  if (kept != nullptr) *kept = m.nelt;
  // With 2 n for the dense column of the elimination and the row scales of
  // a pivot test.
  nreal = m.nelt + 2LL * m.n;
}

void IluFactor::attach(const ColMatrix& m, int* iwork, double* rwork) {
  n = m.n;
  lptr = iwork;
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
  double* w = rwork + m.nelt;  // dense column (the n reals after the factor)
  double* rowscale = w + n;    // taken at the first pivot that needs it

  // Largest magnitude of the matrix (NaN ignored): a bound of every row's
  // scale, so that only a pivot small beside it needs its row's scale.
  double amax = 0.0;
  for (int p = 0; p < m.nelt; ++p) amax = std::max(amax, std::fabs(m.a[p]));
  bool have_rowscale = false;

  // The columns of Lhat fill the off-diagonal space from its start, those
  // of Uhat from its end backwards (column 0 last), each with its rows
  // descending: the backward solve then streams through memory in order.
  const int offdiag = m.nelt - n;
  int lpos = 0, upos = offdiag;
  lstart[0] = 0;
  ustart[0] = offdiag;
  int patched = 0;
  for (int r = 0; r < n; ++r) {
    const int p0 = m.ja[r] - 1, p1 = m.ja[r + 1] - 1;  // diagonal at p0
    int split = p0 + 1;  // first entry below the diagonal
    while (split < p1 && m.ia[split] <= r) ++split;
    w[r] = m.a[p0];
    for (int p = p0 + 1; p < p1; ++p) w[m.ia[p] - 1] = m.a[p];
    // Rows k < r ascending: the multiplier of column r against pivot k.
    for (int p = p0 + 1; p < split; ++p) {
      const int k = m.ia[p] - 1;
      const double l = w[k] * d[k];  // d[k] holds 1 / pivot k by now
      w[k] = l;
      const int kend = lstart[k + 1];
      for (int q = lstart[k]; q < kend; ++q) w[cols[q]] -= l * vals[q];
    }
    double dr = w[r];
    if (!(std::fabs(dr) > kEps * amax)) {
      if (!have_rowscale) {
        // The largest magnitude of each row of A, as in a row-wise
        // elimination.
        for (int i = 0; i < n; ++i) rowscale[i] = 0.0;
        for (int j = 0; j < n; ++j)
          for (int p = m.ja[j] - 1; p < m.ja[j + 1] - 1; ++p) {
            double& sc = rowscale[m.ia[p] - 1];
            sc = bigger(sc, std::fabs(m.a[p]));
          }
        have_rowscale = true;
      }
      const double scale = rowscale[r];
      if (!(std::fabs(dr) > kEps * scale)) {
        dr = std::copysign(scale > 0.0 ? scale : 1.0, dr == dr ? dr : 1.0);
        ++patched;
      }
    }
    d[r] = 1.0 / dr;
    for (int p = split; p < p1; ++p) {
      const int i = m.ia[p] - 1;
      cols[lpos] = i;
      vals[lpos] = w[i];
      ++lpos;
    }
    upos -= split - (p0 + 1);
    for (int p = split - 1, q = upos; p > p0; --p, ++q) {
      const int k = m.ia[p] - 1;
      cols[q] = k;
      vals[q] = w[k];
    }
    lstart[r + 1] = lpos;
    ustart[r + 1] = upos;
  }
  return patched;
}

void IluFactor::apply(const double* r, double* z) const {
  copy(n, r, z);
  const int* __restrict cl = col;
  const double* __restrict v = val;
  // Lhat y = r by columns: y(k) = z(k) / pivot k, then subtracted below.
  forward_by_columns<true>(n, lptr, cl, v, dinv, z);
  // Uhat z = y by columns from the last: rows descending, the first
  // usually j - 1.
  double carry = z[n - 1];
  for (int j = n - 1; j >= 0; --j) {
    const double zj = carry;
    z[j] = zj;
    int p = uptr[j + 1];
    const int end = uptr[j];
    if (j > 0) {
      if (p < end && cl[p] == j - 1) {
        carry = z[j - 1] - v[p] * zj;
        ++p;
      } else {
        carry = z[j - 1];
      }
    }
    for (; p < end; ++p) z[cl[p]] -= v[p] * zj;
  }
}

}  // namespace slap::detail
