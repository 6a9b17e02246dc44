// Small numerical tools: a dense linear solve by Gaussian elimination with
// partial pivoting, and the bracketing and bisection of a root of a
// function of one variable.

#include <cmath>
#include <string>
#include <utility>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Pivots and diagonals smaller than this count as zero.
constexpr double singular_limit = 1e-30;

}  // namespace

// Solves n equations by elimination and back substitution, returning 1 on success and 0 when a
// pivot is too small. The matrix is overwritten, and row_length must be at least n + 1 so that the
// right-hand side fits in each row.
int Kestrim::slnq(int n, double* matrix, double* solution, int row_length, int print_switch) {
  // Element (row, column) of the augmented matrix; column n is the
  // right-hand side.
  auto at = [&](int row, int column) -> double& {
    return matrix[static_cast<std::ptrdiff_t>(row) * row_length + column];
  };
  if (print_switch == 1) {
    std::string text = "\nArray in slnq: \n\n";
    for (int row = 0; row < n; ++row) {
      for (int column = 0; column < row_length; ++column)
        text += format_string("%10.2e", at(row, column));
      text += "\n";
    }
    write_output(text + "\n");
  }

  auto singular = [&] {
    read.last_message = "Error: Singular matrix in subroutine slnq. \n";
    report_warning(read.last_message);
    return 0;
  };
  if (n == 0) return 1;
  if (n == 1) {
    if (std::fabs(at(0, 0)) < singular_limit) return singular();
    solution[0] = at(0, 1) / at(0, 0);
    return 1;
  }

  for (int i = 0; i < n - 1; ++i) {
    int pivot = i;
    for (int j = i + 1; j < n; ++j)
      if (std::fabs(at(j, i)) > std::fabs(at(pivot, i))) pivot = j;
    if (std::fabs(at(pivot, i)) < singular_limit) return singular();
    // Columns left of i are not read again, so the swap can start at the pivot column.
    if (pivot != i)
      for (int column = i; column <= n; ++column) std::swap(at(i, column), at(pivot, column));
    // Runs from right to left so that the pivot at(i, i) is divided last; going the other way, it
    // would become 1 before the rest of the row was scaled.
    for (int column = n; column >= i; --column) at(i, column) /= at(i, i);
    for (int j = i + 1; j < n; ++j) {
      const double factor = at(j, i);
      if (factor == 0.0) continue;
      for (int column = i + 1; column <= n; ++column) at(j, column) -= factor * at(i, column);
    }
  }

  // The negated test also rejects a NaN, which a plain "less than" would let through.
  if (!(std::fabs(at(n - 1, n - 1)) > singular_limit)) {
    write_output("Error: Divide by zero in slnq.\n");
    return singular();
  }
  solution[n - 1] = at(n - 1, n) / at(n - 1, n - 1);
  // Rows above the last were scaled to a unit diagonal, so no division is needed here.
  for (int j = n - 2; j >= 0; --j) {
    double value = at(j, n);
    for (int k = j + 1; k < n; ++k) value -= at(j, k) * solution[k];
    solution[j] = value;
  }

  if (print_switch == 1) {
    std::string text = "\nResults from slnq: \n\n";
    for (int j = 0; j < n; ++j) text += format_string("%10.2e", solution[j]);
    write_output(text + "\n");
  }
  return 1;
}

// Narrows x1 and x2 to the first subinterval where f changes sign or reaches zero. With x1 = 0, x2
// = 10 and a single root at 3.5, the second pass returns 3 and 4. On 0 both bounds are unchanged.
int Kestrim::bracket_root(root_function f, double& x1, double& x2) {
  // Passes with 1, 10 and 100 subintervals; x2 itself is never evaluated.
  for (int intervals : {1, 10, 100}) {
    double previous_x = x1;
    double previous_f = f(x1, *this);
    for (int k = 1; k < intervals; ++k) {
      const double x = x1 + k * (x2 - x1) / intervals;
      const double fx = f(x, *this);
      if (fx * previous_f <= 0.0) {
        x1 = previous_x;
        x2 = x;
        return 1;
      }
      previous_x = x;
      previous_f = fx;
    }
  }
  return 0;
}

// Expects x1 < x2 with a sign change between them. For a rising f with its root at 5 on 0 to 8,
// the midpoints are 4, 6 and 5.
double Kestrim::bisect_root(root_function f, double x1, double x2, double tolerance) {
  double f1 = f(x1, *this);
  double half = x2 - x1;
  for (int i = 0; i < 100; ++i) {
    half /= 2.0;
    const double middle = x1 + half;
    const double fm = f(middle, *this);
    if (tolerance > half || fm == 0.0) break;
    // The same sign as at x1 puts the root in the upper half, so x1 moves up; otherwise halving
    // the step alone drops the upper half.
    if (fm * f1 >= 0.0) {
      x1 = middle;
      f1 = fm;
    }
  }
  return x1 + half;
}

}  // namespace kestrim
