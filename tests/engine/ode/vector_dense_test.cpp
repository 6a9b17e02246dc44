// Vector operations and dense routines of the implicit ODE solver.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ode/dense.h"
#include "engine/ode/vector_ops.h"

namespace kestrim {
namespace {

struct Vectors {
  environment_handle env{serial_env_create(3)};
  vector_handle make(std::vector<double> values) {
    vector_handle v(vec_new(static_cast<long>(values.size()), env.get()));
    for (std::size_t i = 0; i < values.size(); ++i) vec_data(v.get())[i] = values[i];
    return v;
  }
  static std::vector<double> values(ode_vector* v) {
    return {vec_data(v), vec_data(v) + vec_length(v)};
  }
};

TEST(OdeVectors, ArithmeticAndNorms) {
  Vectors vs;
  auto x = vs.make({1.0, -2.0, 3.0});
  auto y = vs.make({4.0, 5.0, -6.0});
  auto z = vs.make({0.0, 0.0, 0.0});
  vec_linear_sum(2.0, x.get(), -1.0, y.get(), z.get());
  EXPECT_EQ(Vectors::values(z.get()), (std::vector<double>{-2.0, -9.0, 12.0}));
  vec_linear_sum(1.0, z.get(), 1.0, x.get(), z.get());  // z aliased with the result
  EXPECT_EQ(Vectors::values(z.get()), (std::vector<double>{-1.0, -11.0, 15.0}));
  EXPECT_DOUBLE_EQ(vec_dot(x.get(), y.get()), 4.0 - 10.0 - 18.0);
  EXPECT_DOUBLE_EQ(vec_max_norm(y.get()), 6.0);
  EXPECT_DOUBLE_EQ(vec_min(y.get()), -6.0);
  EXPECT_DOUBLE_EQ(vec_l1_norm(x.get()), 6.0);
  auto w = vs.make({1.0, 0.5, 2.0});
  // (1, -1, 6): squares 1 + 1 + 36
  EXPECT_DOUBLE_EQ(vec_wrms_norm(x.get(), w.get()), std::sqrt(38.0 / 3.0));
  EXPECT_DOUBLE_EQ(vec_wl2_norm(x.get(), w.get()), std::sqrt(38.0));
}

TEST(OdeVectors, TestsMasksAndQuotients) {
  Vectors vs;
  auto x = vs.make({2.0, 0.0, 4.0});
  auto z = vs.make({9.0, 9.0, 9.0});
  EXPECT_FALSE(vec_inv_test(x.get(), z.get()));
  // entries after the first zero stay as they were
  EXPECT_EQ(Vectors::values(z.get()), (std::vector<double>{0.5, 9.0, 9.0}));

  auto zero = vs.make({0.0, 0.0, 0.0});
  EXPECT_EQ(vec_min_quotient(x.get(), zero.get()), 1e99);
  auto denom = vs.make({4.0, 0.0, -2.0});
  EXPECT_DOUBLE_EQ(vec_min_quotient(x.get(), denom.get()), -2.0);

  // 2 asks strictly positive, 1 non-negative, and their negatives likewise.
  auto codes = vs.make({2.0, 1.0, -2.0});
  auto values = vs.make({0.0, 0.0, -1.0});
  auto mask = vs.make({5.0, 5.0, 5.0});
  EXPECT_FALSE(vec_constr_mask(codes.get(), values.get(), mask.get()));
  EXPECT_EQ(Vectors::values(mask.get()), (std::vector<double>{1.0, 0.0, 0.0}));
  auto codes_neg = vs.make({-1.0, 0.0, 2.0});
  auto ok_values = vs.make({0.0, -5.0, 3.0});
  EXPECT_TRUE(vec_constr_mask(codes_neg.get(), ok_values.get(), mask.get()));

  auto c = vs.make({0.0, -3.0, 1.0});
  auto signs = vs.make({-1.0, -1.0, 2.0});
  EXPECT_TRUE(vec_constr_prod_pos(c.get(), signs.get()));
  vec_compare(1.5, signs.get(), z.get());
  EXPECT_EQ(Vectors::values(z.get()), (std::vector<double>{0.0, 0.0, 1.0}));
  vec_one_mask(denom.get());
  EXPECT_EQ(Vectors::values(denom.get()), (std::vector<double>{1.0, 0.0, 1.0}));
}

TEST(OdeVectors, MadeAroundCallerData) {
  Vectors vs;
  double data[3] = {1.0, 2.0, 3.0};
  ode_vector* v = vec_make(3, data, vs.env.get());
  vec_scale(-1.0, v, v);
  EXPECT_EQ(data[2], -3.0);
  EXPECT_EQ(vec_get_data(v), data);
  vec_dispose(v);  // the caller's data stays
  EXPECT_EQ(data[0], -1.0);
  EXPECT_EQ(vec_new(0, vs.env.get()), nullptr);
  EXPECT_STREQ(vs.env->tag, "serial");
}

TEST(OdeDense, FactorAndSolveAgainstHandSolution) {
  // [[2, 1, 1], [4, -6, 0], [-2, 7, 2]] x = (5, -2, 9) has x = (1, 1, 2).
  dense_matrix* m = dense_alloc(3);
  const double rows[3][3] = {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m->at(i, j) = rows[i][j];
  long* pivots = dense_alloc_pivots(3);
  ASSERT_EQ(dense_factor(m, pivots), 0);
  EXPECT_EQ(pivots[0], 1);  // the row of largest magnitude, 4
  double b[3] = {5, -2, 9};
  dense_backsolve(m, pivots, b);
  EXPECT_NEAR(b[0], 1.0, 1e-14);
  EXPECT_NEAR(b[1], 1.0, 1e-14);
  EXPECT_NEAR(b[2], 2.0, 1e-14);
  dense_free(m);
  dense_free_pivots(pivots);
}

TEST(OdeDense, ZeroPivotsAndScalars) {
  dense_matrix* one = dense_alloc(1);
  dense_zero(one);
  long pivot = -1;
  EXPECT_EQ(dense_factor(one, &pivot), 1);
  dense_free(one);

  dense_matrix* singular = dense_alloc(2);  // first column zero
  dense_zero(singular);
  singular->at(0, 1) = 1.0;
  long pivots[2];
  EXPECT_EQ(dense_factor(singular, pivots), 1);
  dense_zero(singular);
  dense_add_identity(singular);
  dense_scale(3.0, singular);
  EXPECT_EQ(singular->at(1, 1), 3.0);
  EXPECT_EQ(singular->at(0, 1), 0.0);
  dense_free(singular);
  EXPECT_EQ(dense_alloc(0), nullptr);

  EXPECT_EQ(unit_roundoff(), 2.220446049250313e-16);
  EXPECT_EQ(real_power_int(2.0, 10), 1024.0);
  EXPECT_EQ(real_power_int(2.0, -2), 0.25);
  EXPECT_EQ(real_power_real(-1.0, 0.5), 0.0);
  EXPECT_EQ(real_sqrt(-4.0), 0.0);
  EXPECT_EQ(real_sqrt(16.0), 4.0);
}

}  // namespace
}  // namespace kestrim
