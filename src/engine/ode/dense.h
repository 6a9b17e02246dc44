// Small dense matrices, their LU factorisation with partial pivoting, and the
// scalar functions of the implicit ODE solver.
#pragma once

#include <span>
#include <vector>

namespace kestrim::ode {

// A square matrix of size n, column-major in one block of n * n doubles;
// element (i, j) is column(j)[i].
class dense_matrix {
 public:
  explicit dense_matrix(long n = 0)
      : size_(n), data_(n > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n) : 0) {}

  long size() const { return size_; }
  double* column(long j) { return data_.data() + j * size_; }
  const double* column(long j) const { return data_.data() + j * size_; }
  double& at(long i, long j) { return column(j)[i]; }
  double at(long i, long j) const { return column(j)[i]; }

 private:
  long size_;
  std::vector<double> data_;
};

void dense_zero(dense_matrix& m);
void dense_copy(const dense_matrix& a, dense_matrix& b);  // b := a, both of one size
void dense_scale(double c, dense_matrix& m);
void dense_add_identity(dense_matrix& m);
// LU factors of a matrix of size n >= 1 in place, with the row of each pivot
// in pivots (n entries); 0, or k + 1 for a zero pivot in column k.
long dense_factor(dense_matrix& m, std::span<long> pivots);
// Solves with the factors of dense_factor; b holds the right-hand side and
// receives the solution.
void dense_backsolve(const dense_matrix& m, std::span<const long> pivots, std::span<double> b);

// The smallest power of two u with 1 + u != 1.
double unit_roundoff();
double real_power_int(double x, int i);
double real_power_real(double x, double p);  // 0 for x <= 0
double real_sqrt(double x);                   // 0 for x <= 0

}  // namespace kestrim::ode
