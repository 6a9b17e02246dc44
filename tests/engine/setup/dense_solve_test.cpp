// The dense linear solve and the bracketing and bisection of roots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::count_of;

TEST(Slnq, SolvesWithPivotingAndPrintsWithinTheMatrix) {
  test::EngineWithHub e;
  // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3: x = 2, y = 3,
  // z = -1. Rows are padded to 5 values; the padding is never used.
  std::vector<double> matrix = {2, 1, -1, 8, 99, -3, -1, 2, -11, 99, -2, 1, 2, -3, 99};
  double x[3] = {};
  ASSERT_EQ(e.engine.slnq(3, matrix.data(), x, 5, 1), 1);
  EXPECT_NEAR(x[0], 2.0, 1e-14);
  EXPECT_NEAR(x[1], 3.0, 1e-14);
  EXPECT_NEAR(x[2], -1.0, 1e-14);
  const std::string out = e.output();
  // Three rows of five values, then the three results.
  const std::size_t array = out.find("\nArray in slnq: \n\n");
  const std::size_t results = out.find("\nResults from slnq: \n\n");
  ASSERT_NE(array, std::string::npos);
  ASSERT_NE(results, std::string::npos);
  const std::string rows = out.substr(array, results - array);
  EXPECT_EQ(count_of(rows, "e+"), 15) << rows;
  EXPECT_EQ(count_of(rows, " 9.90e+01"), 3) << rows;
  EXPECT_EQ(count_of(out.substr(results), "e+") + count_of(out.substr(results), "e-"), 3);
}

TEST(Slnq, EqualPivotsKeepTheUpperRow) {
  test::EngineWithHub e;
  // x + y = 3, -x + y = 1: x = 1, y = 2. Both candidates have |1| in the
  // first column: the first row stays first.
  std::vector<double> matrix = {1, 1, 3, -1, 1, 1};
  double x[2] = {};
  ASSERT_EQ(e.engine.slnq(2, matrix.data(), x, 3, 0), 1);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 2.0);
  EXPECT_EQ(matrix[1], 1.0);
  EXPECT_EQ(matrix[2], 3.0);
}

TEST(Slnq, SingularSystems) {
  const std::string warning = "WARNING: Error: Singular matrix in subroutine slnq. \n";
  {
    test::EngineWithHub e;
    std::vector<double> matrix = {1, 2, 3, 1, 2, 3};  // two equal rows
    double x[2] = {};
    EXPECT_EQ(e.engine.slnq(2, matrix.data(), x, 3, 0), 0);
    EXPECT_NE(e.output().find(warning), std::string::npos) << e.output();
    EXPECT_EQ(e.engine.read.last_message, "Error: Singular matrix in subroutine slnq. \n");
  }
  {
    test::EngineWithHub e;
    double matrix[2] = {1e-31, 1.0};
    double x[1] = {7.0};
    EXPECT_EQ(e.engine.slnq(1, matrix, x, 2, 0), 0);
    EXPECT_NE(e.output().find(warning), std::string::npos);
    // Nothing to solve: the solution is left alone.
    EXPECT_EQ(e.engine.slnq(0, matrix, x, 1, 0), 1);
    EXPECT_EQ(x[0], 7.0);
  }
}

// Functions of the root tests, on [0, 1].
double sign_change_at_15(double x, Kestrim&) { return x < 0.015 ? 1.0 : -1.0; }
double narrow_dip(double x, Kestrim&) { return (x > 0.015 && x < 0.025) ? -1.0 : 1.0; }
double no_root(double, Kestrim&) { return 1.0; }

int calls = 0;
double counted_line(double x, Kestrim&) {
  ++calls;
  return x - 0.3;
}
double zero_at_half(double x, Kestrim&) { return x - 0.5; }

TEST(Roots, BracketingPasses) {
  test::EngineWithHub e;
  struct Case {
    Kestrim::root_function f;
    int found;
    double x1, x2;
  };
  for (const Case& c : {Case{sign_change_at_15, 1, 0.0, 0.1}, Case{narrow_dip, 1, 0.01, 0.02},
                        Case{no_root, 0, 0.0, 1.0}}) {
    double x1 = 0.0;
    double x2 = 1.0;
    EXPECT_EQ(e.engine.bracket_root(c.f, x1, x2), c.found);
    EXPECT_DOUBLE_EQ(x1, c.x1);
    EXPECT_DOUBLE_EQ(x2, c.x2);
  }
}

TEST(Roots, Bisection) {
  test::EngineWithHub e;
  calls = 0;
  const double root = e.engine.bisect_root(counted_line, 0.0, 1.0, 1e-6);
  // One evaluation at the start and one per halving: 2^-20 < 1e-6 < 2^-19.
  EXPECT_EQ(calls, 21);
  EXPECT_NEAR(root, 0.3, 1e-6);
  EXPECT_EQ(e.engine.bisect_root(zero_at_half, 0.0, 1.0, 1e-6), 0.5);
}

}  // namespace
}  // namespace kestrim
