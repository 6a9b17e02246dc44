// Dense matrix routines and scalar functions of the implicit ODE solver.

#include "engine/ode/dense.h"

#include <cmath>
#include <utility>

namespace kestrim::ode {

void dense_zero(dense_matrix& m) {
  for (long j = 0; j < m.size(); ++j)
    for (long i = 0; i < m.size(); ++i) m.at(i, j) = 0.0;
}

void dense_copy(const dense_matrix& a, dense_matrix& b) {
  for (long j = 0; j < a.size(); ++j)
    for (long i = 0; i < a.size(); ++i) b.at(i, j) = a.at(i, j);
}

void dense_scale(double c, dense_matrix& m) {
  for (long j = 0; j < m.size(); ++j)
    for (long i = 0; i < m.size(); ++i) m.at(i, j) *= c;
}

void dense_add_identity(dense_matrix& m) {
  for (long i = 0; i < m.size(); ++i) m.at(i, i) += 1.0;
}

// Gaussian elimination column by column. Whole rows are not swapped at once: each later column
// swaps its own two entries when its turn comes, and earlier multipliers stay where they are, so
// dense_backsolve must replay the swaps step by step.
long dense_factor(dense_matrix& m, std::span<long> pivots) {
  const long n = m.size();
  for (long k = 0; k < n - 1; ++k) {
    double* col_k = m.column(k);
    long l = k;  // the first row of largest magnitude
    for (long i = k + 1; i < n; ++i)
      if (std::fabs(col_k[i]) > std::fabs(col_k[l])) l = i;
    pivots[k] = l;
    // The return leaves later columns unreduced and later pivots unset, so the factors cannot be
    // used for a solve.
    if (col_k[l] == 0.0) return k + 1;
    if (l != k) std::swap(col_k[l], col_k[k]);
    // Multipliers are stored negated, so the update below and the forward sweep of dense_backsolve
    // both add. Column (2, 4) swaps to (4, 2) and keeps -0.5 below the pivot.
    const double multiplier = -1.0 / col_k[k];
    for (long i = k + 1; i < n; ++i) col_k[i] *= multiplier;
    for (long j = k + 1; j < n; ++j) {
      double* col_j = m.column(j);
      if (l != k) std::swap(col_j[l], col_j[k]);
      const double a_kj = col_j[k];
      if (a_kj != 0.0)
        for (long i = k + 1; i < n; ++i) col_j[i] += a_kj * col_k[i];
    }
  }
  pivots[n - 1] = n - 1;
  return m.at(n - 1, n - 1) == 0.0 ? n : 0;
}

void dense_backsolve(const dense_matrix& m, std::span<const long> pivots, std::span<double> b) {
  const long n = m.size();
  for (long k = 0; k < n - 1; ++k) {
    const long l = pivots[k];
    if (l != k) std::swap(b[l], b[k]);
    const double* col_k = m.column(k);
    for (long i = k + 1; i < n; ++i) b[i] += b[k] * col_k[i];
  }
  // Back substitution by columns: once b[k] is final, its share is taken out of the rows above.
  for (long k = n - 1; k >= 0; --k) {
    const double* col_k = m.column(k);
    b[k] /= col_k[k];
    for (long i = 0; i < k; ++i) b[i] -= b[k] * col_k[i];
  }
}

double unit_roundoff() {
  // volatile forces each sum to be stored as a double; extra register precision would let the loop
  // run too far. With IEEE doubles it ends at 2^-52.
  volatile double u = 1.0;
  volatile double one_plus = 1.0 + u / 2.0;
  while (one_plus != 1.0) {
    u = u / 2.0;
    one_plus = 1.0 + u / 2.0;
  }
  return u;
}

double real_power_int(double x, int i) {
  double product = 1.0;
  const int count = i < 0 ? -i : i;
  for (int k = 0; k < count; ++k) product *= x;
  return i < 0 ? 1.0 / product : product;
}

double real_power_real(double x, double p) { return x <= 0.0 ? 0.0 : std::pow(x, p); }

double real_sqrt(double x) { return x <= 0.0 ? 0.0 : std::sqrt(x); }

}  // namespace kestrim::ode
