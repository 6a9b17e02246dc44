// Vector operations of the implicit ODE solver.

#include "engine/ode/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace kestrim::ode {

namespace {

// Both weighted norms take the root of this sum. The weight goes in before squaring: x = {3, 4}
// with w = {1, 0.5} gives 9 + 4 = 13.
double weighted_square_sum(const_view x, const_view w) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double term = x[i] * w[i];
    sum += term * term;
  }
  return sum;
}

}  // namespace

void vec_linear_sum(double a, const_view x, double b, const_view y, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = a * x[i] + b * y[i];
}

void vec_const(double c, view z) { std::fill(z.begin(), z.end(), c); }

void vec_prod(const_view x, const_view y, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = x[i] * y[i];
}

void vec_div(const_view x, const_view y, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = x[i] / y[i];
}

void vec_scale(double c, const_view x, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = c * x[i];
}

void vec_abs(const_view x, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = std::fabs(x[i]);
}

void vec_inv(const_view x, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = 1.0 / x[i];
}

void vec_add_const(const_view x, double b, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = x[i] + b;
}

double vec_dot(const_view x, const_view y) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
  return sum;
}

// An empty x gives 0. A NaN entry is passed over, because std::max keeps its first argument when
// the comparison is false.
double vec_max_norm(const_view x) {
  double largest = 0.0;
  for (const double v : x) largest = std::max(largest, std::fabs(v));
  return largest;
}

// The length divides the sum, so x must not be empty. A sum of 13 over two entries gives
// sqrt(6.5), about 2.55.
double vec_wrms_norm(const_view x, const_view w) {
  return std::sqrt(weighted_square_sum(x, w) / static_cast<double>(x.size()));
}

double vec_wl2_norm(const_view x, const_view w) { return std::sqrt(weighted_square_sum(x, w)); }

double vec_min(const_view x) {
  // The first entry is read before the loop, so x needs at least one.
  double smallest = x[0];
  for (std::size_t i = 1; i < x.size(); ++i) smallest = std::min(smallest, x[i]);
  return smallest;
}

double vec_l1_norm(const_view x) {
  double sum = 0.0;
  for (const double v : x) sum += std::fabs(v);
  return sum;
}

void vec_one_mask(view x) {
  for (double& v : x)
    if (v != 0.0) v = 1.0;
}

void vec_compare(double c, const_view x, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = std::fabs(x[i]) >= c ? 1.0 : 0.0;
}

bool vec_inv_test(const_view x, view z) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The entries before the zero are already written: x = {2, 0, 4} leaves z[0] = 0.5. When z is
    // x itself, those inputs are lost even though the result is false.
    if (x[i] == 0.0) return false;
    z[i] = 1.0 / x[i];
  }
  return true;
}

// A zero x[i] fails wherever c[i] is not zero, as the product must be strictly positive.
bool vec_constr_prod_pos(const_view c, const_view x) {
  for (std::size_t i = 0; i < x.size(); ++i)
    if (c[i] != 0.0 && c[i] * x[i] <= 0.0) return false;
  return true;
}

bool vec_constr_mask(const_view c, const_view x, view m) {
  bool all_hold = true;
  // The loop goes on after a failure because m needs a value at every index. At x = 0, code 2
  // fails and code 1 holds.
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double code = c[i];
    const double product = x[i] * code;
    bool fails = false;
    if (std::fabs(code) > 1.5)
      fails = product <= 0.0;
    else if (std::fabs(code) > 0.5)
      fails = product < 0.0;
    m[i] = fails ? 1.0 : 0.0;
    if (fails) all_hold = false;
  }
  return all_hold;
}

double vec_min_quotient(const_view num, const_view denom) {
  double smallest = 1e99;
  bool found = false;
  for (std::size_t i = 0; i < num.size(); ++i) {
    if (denom[i] == 0.0) continue;
    const double quotient = num[i] / denom[i];
    // The found flag makes the first quotient replace 1e99 instead of competing with it. For num
    // {6, 1, 4} and denom {3, 0, 4} the quotients are 2 and 1, and the result is 1.
    smallest = found ? std::min(smallest, quotient) : quotient;
    found = true;
  }
  return smallest;
}

}  // namespace kestrim::ode
