// Vector operations and dense routines of the implicit ODE solver.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ode/dense.h"
#include "engine/ode/vector_ops.h"

namespace kestrim::ode {
namespace {

using values = std::vector<double>;

// z starts as zeros and is checked by exact equality, which works because these small integers
// have no rounding. The first sum gives 2*1 - 4 = -2, 2*(-2) - 5 = -9 and 2*3 + 6 = 12.
TEST(OdeVectors, ArithmeticAndNorms) {
  const values x{1.0, -2.0, 3.0};
  const values y{4.0, 5.0, -6.0};
  values z{0.0, 0.0, 0.0};
  vec_linear_sum(2.0, x, -1.0, y, z);
  EXPECT_EQ(z, (values{-2.0, -9.0, 12.0}));
  vec_linear_sum(1.0, z, 1.0, x, z);  // z aliased with the result
  EXPECT_EQ(z, (values{-1.0, -11.0, 15.0}));
  EXPECT_DOUBLE_EQ(vec_dot(x, y), 4.0 - 10.0 - 18.0);
  EXPECT_DOUBLE_EQ(vec_max_norm(y), 6.0);
  EXPECT_DOUBLE_EQ(vec_min(y), -6.0);
  EXPECT_DOUBLE_EQ(vec_l1_norm(x), 6.0);
  const values w{1.0, 0.5, 2.0};
  // (1, -1, 6): squares 1 + 1 + 36
  EXPECT_DOUBLE_EQ(vec_wrms_norm(x, w), std::sqrt(38.0 / 3.0));
  EXPECT_DOUBLE_EQ(vec_wl2_norm(x, w), std::sqrt(38.0));
}

TEST(OdeVectors, TestsMasksAndQuotients) {
  const values x{2.0, 0.0, 4.0};
  values z{9.0, 9.0, 9.0};
  EXPECT_FALSE(vec_inv_test(x, z));
  // entries after the first zero stay as they were
  EXPECT_EQ(z, (values{0.5, 9.0, 9.0}));

  // Entries with a zero denominator are skipped; when none is left the result is 1e99, so a caller
  // taking a minimum sees no limit.
  EXPECT_EQ(vec_min_quotient(x, values{0.0, 0.0, 0.0}), 1e99);
  values denom{4.0, 0.0, -2.0};
  // The quotients are 2/4 = 0.5 and 4/(-2) = -2, with the middle entry skipped.
  EXPECT_DOUBLE_EQ(vec_min_quotient(x, denom), -2.0);

  // 2 asks strictly positive, 1 non-negative, and their negatives likewise.
  values mask{5.0, 5.0, 5.0};
  // Only the first entry fails, as 0 is not strictly positive. The fives show that entries which
  // pass are overwritten with 0 too.
  EXPECT_FALSE(vec_constr_mask(values{2.0, 1.0, -2.0}, values{0.0, 0.0, -1.0}, mask));
  EXPECT_EQ(mask, (values{1.0, 0.0, 0.0}));
  // A constraint of 0 leaves its entry free, so -5 passes.
  EXPECT_TRUE(vec_constr_mask(values{-1.0, 0.0, 2.0}, values{0.0, -5.0, 3.0}, mask));

  const values signs{-1.0, -1.0, 2.0};
  // An entry of 0 is exempt from the sign check; the others give (-3)(-1) = 3 and 1*2 = 2, both
  // positive.
  EXPECT_TRUE(vec_constr_prod_pos(values{0.0, -3.0, 1.0}, signs));
  vec_compare(1.5, signs, z);
  EXPECT_EQ(z, (values{0.0, 0.0, 1.0}));
  vec_one_mask(denom);
  EXPECT_EQ(denom, (values{1.0, 0.0, 1.0}));
}

TEST(OdeVectors, WorkOnCallerData) {
  double data[3] = {1.0, 2.0, 3.0};
  vec_scale(-1.0, data, data);
  EXPECT_EQ(data[0], -1.0);
  EXPECT_EQ(data[2], -3.0);
}

// With row 1 swapped up, the multipliers 0.5 and -0.5 leave (4, 1 | 6) and (4, 2 | 8) in the last
// two columns, hence x2 = 2, then x1 = (6 - 2)/4 = 1 and x0 = (-2 + 6)/4 = 1. The solution
// overwrites b.
TEST(OdeDense, FactorAndSolveAgainstHandSolution) {
  // [[2, 1, 1], [4, -6, 0], [-2, 7, 2]] x = (5, -2, 9) has x = (1, 1, 2).
  dense_matrix m(3);
  const double rows[3][3] = {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.at(i, j) = rows[i][j];
  std::vector<long> pivots(3);
  ASSERT_EQ(dense_factor(m, pivots), 0);
  EXPECT_EQ(pivots[0], 1);  // the row of largest magnitude, 4
  double b[3] = {5, -2, 9};
  dense_backsolve(m, pivots, b);
  EXPECT_NEAR(b[0], 1.0, 1e-14);
  EXPECT_NEAR(b[1], 1.0, 1e-14);
  EXPECT_NEAR(b[2], 2.0, 1e-14);
}

TEST(OdeDense, ZeroPivotsAndScalars) {
  dense_matrix one(1);
  dense_zero(one);
  long pivot = -1;
  // Failure is reported as the one-based column of the zero pivot, which keeps 0 free to mean
  // success.
  EXPECT_EQ(dense_factor(one, {&pivot, 1}), 1);

  dense_matrix singular(2);  // first column zero
  dense_zero(singular);
  singular.at(0, 1) = 1.0;
  long pivots[2];
  EXPECT_EQ(dense_factor(singular, pivots), 1);
  dense_zero(singular);
  dense_add_identity(singular);
  dense_scale(3.0, singular);
  EXPECT_EQ(singular.at(1, 1), 3.0);
  EXPECT_EQ(singular.at(0, 1), 0.0);
  dense_matrix copy(2);
  dense_copy(singular, copy);
  EXPECT_EQ(copy.at(1, 1), 3.0);
  EXPECT_EQ(dense_matrix(0).size(), 0);

  EXPECT_EQ(unit_roundoff(), 2.220446049250313e-16);
  EXPECT_EQ(real_power_int(2.0, 10), 1024.0);
  EXPECT_EQ(real_power_int(2.0, -2), 0.25);
  // A negative base or radicand gives 0 here, not NaN.
  EXPECT_EQ(real_power_real(-1.0, 0.5), 0.0);
  EXPECT_EQ(real_sqrt(-4.0), 0.0);
  EXPECT_EQ(real_sqrt(16.0), 4.0);
}

}  // namespace
}  // namespace kestrim::ode
