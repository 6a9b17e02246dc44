// Small dense matrices, their LU factorisation with partial pivoting, and the
// scalar functions of the implicit ODE solver.
#pragma once

namespace kestrim {

// A square matrix of size n, column-major: cols[j] points at column j in one
// block of n * n doubles; element (i, j) is cols[j][i].
struct dense_matrix {
  long size = 0;
  double** cols = nullptr;
  double& at(long i, long j) { return cols[j][i]; }
};

dense_matrix* dense_alloc(long n);  // null for n <= 0 or no memory
long* dense_alloc_pivots(long n);
void dense_free(dense_matrix* m);
void dense_free_pivots(long* pivots);
void dense_zero(dense_matrix* m);
void dense_copy(dense_matrix* a, dense_matrix* b);  // b := a
void dense_scale(double c, dense_matrix* m);
void dense_add_identity(dense_matrix* m);
// LU factors in place; 0, or k + 1 for a zero pivot in column k.
long dense_factor(dense_matrix* m, long* pivots);
void dense_backsolve(dense_matrix* m, const long* pivots, double* b);

// The smallest power of two u with 1 + u != 1.
double unit_roundoff();
double real_power_int(double x, int i);
double real_power_real(double x, double p);  // 0 for x <= 0
double real_sqrt(double x);                   // 0 for x <= 0

}  // namespace kestrim
