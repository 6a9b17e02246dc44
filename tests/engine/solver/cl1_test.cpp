// The constrained L1 optimiser: small problems solved by hand, the outcome
// codes, and random problems with equality, inequality and sign-restricted
// rows checked against an enumeration of the vertices of the problem.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/solver/cl1.h"

namespace kestrim {
namespace {

// A problem: k objective rows, l equality rows, m inequality rows over n
// unknowns; each row holds n coefficients and its right-hand side.
struct Problem {
  int k = 0, l = 0, m = 0, n = 0;
  std::vector<std::vector<double>> rows;
  std::vector<double> variable_codes;  // empty: none
  std::vector<double> residual_codes;  // empty: none
  bool has_codes() const { return !variable_codes.empty() || !residual_codes.empty(); }
  int klm() const { return k + l + m; }
};

struct Outcome {
  int kode = -1;
  int iter = 0;
  double error = 0.0;
  std::vector<double> x, residuals;
};

constexpr double sentinel = -12345.678;

// Runs the optimiser on arrays with room around them: a wider row stride, a
// larger column capacity and guard cells after every array, all filled with
// a sentinel that must survive.
Outcome solve(Cl1Optimizer& optimizer, const Problem& p, double tolerance = 1e-10,
              int iteration_limit = 1000, bool check_roundoff = false, bool extended = false) {
  const int klm = p.klm();
  const int stride = p.n + 4;
  const int capacity = p.n + klm + 3;
  const std::size_t guard = 7;
  std::vector<double> tableau((klm + 2) * stride + guard, sentinel);
  for (int i = 0; i < klm; ++i)
    for (int j = 0; j <= p.n; ++j) tableau[i * stride + j] = p.rows[i][j];
  std::vector<double> x(p.n + guard, sentinel);
  std::vector<double> r(klm + guard, sentinel);
  for (int j = 0; j < p.n; ++j) x[j] = p.variable_codes.empty() ? 0.0 : p.variable_codes[j];
  for (int i = 0; i < p.k; ++i) r[i] = p.residual_codes.empty() ? 0.0 : p.residual_codes[i];
  std::vector<double> cost(2 * capacity + guard, sentinel);
  std::vector<int> flags(2 * capacity + guard, -7);
  std::vector<int> ratio_rows(klm + guard, -7);

  Outcome out;
  out.kode = p.has_codes() ? 1 : 0;
  out.iter = iteration_limit;
  optimizer.solve(p.k, p.l, p.m, p.n, capacity, stride,
                  std::span<double>(tableau.data(), (klm + 2) * stride), out.kode, tolerance,
                  out.iter, std::span<double>(x.data(), p.n), std::span<double>(r.data(), klm),
                  out.error, std::span<double>(cost.data(), 2 * capacity),
                  std::span<int>(flags.data(), 2 * capacity),
                  std::span<int>(ratio_rows.data(), klm), check_roundoff, extended);

  // Nothing is written past the sizes given, nor into the padding columns.
  for (std::size_t g = 0; g < guard; ++g) {
    EXPECT_EQ(tableau[(klm + 2) * stride + g], sentinel);
    EXPECT_EQ(x[p.n + g], sentinel);
    EXPECT_EQ(r[klm + g], sentinel);
    EXPECT_EQ(cost[2 * capacity + g], sentinel);
    EXPECT_EQ(flags[2 * capacity + g], -7);
    EXPECT_EQ(ratio_rows[klm + g], -7);
  }
  for (int i = 0; i < klm + 2; ++i)
    for (int j = p.n + 2; j < stride; ++j) EXPECT_EQ(tableau[i * stride + j], sentinel);
  out.x.assign(x.begin(), x.begin() + p.n);
  out.residuals.assign(r.begin(), r.begin() + klm);
  return out;
}

// |1 - x| + |2 - x| + |10 - x|.
Problem three_points() {
  Problem p;
  p.k = 3;
  p.n = 1;
  p.rows = {{1, 1}, {1, 2}, {1, 10}};
  return p;
}

TEST(Cl1, MedianOfThreePoints) {
  Cl1Optimizer optimizer;
  const Outcome out = solve(optimizer, three_points());
  EXPECT_EQ(out.kode, CL1_OPTIMAL);
  EXPECT_NEAR(out.x[0], 2.0, 1e-12);
  EXPECT_NEAR(out.error, 9.0, 1e-12);  // 1 + 0 + 8
  EXPECT_NEAR(out.residuals[0], -1.0, 1e-12);
  EXPECT_NEAR(out.residuals[1], 0.0, 1e-12);
  EXPECT_NEAR(out.residuals[2], 8.0, 1e-12);
  EXPECT_GT(out.iter, 0);
}

TEST(Cl1, InequalityHoldsTheMedianBack) {
  // With x <= 1.5: 0.5 + 0.5 + 8.5.
  Problem p = three_points();
  p.m = 1;
  p.rows.push_back({1, 1.5});
  Cl1Optimizer optimizer;
  const Outcome out = solve(optimizer, p);
  EXPECT_EQ(out.kode, CL1_OPTIMAL);
  EXPECT_NEAR(out.x[0], 1.5, 1e-12);
  EXPECT_NEAR(out.error, 9.5, 1e-12);
  EXPECT_NEAR(out.residuals[3], 0.0, 1e-12);
}

TEST(Cl1, OnEqualImprovementsTheFirstColumnEnters) {
  // x1 + x2 = 1: either unknown fits; the first one is taken.
  Problem p;
  p.k = 1;
  p.n = 2;
  p.rows = {{1, 1, 1}};
  Cl1Optimizer optimizer;
  const Outcome out = solve(optimizer, p);
  EXPECT_EQ(out.kode, CL1_OPTIMAL);
  EXPECT_EQ(out.x, (std::vector<double>{1, 0}));
  EXPECT_EQ(out.iter, 1);
}

TEST(Cl1, SignRestrictedUnknownsAndResiduals) {
  // The points lie below zero but x must be >= 0: x = 0, error 1 + 2 + 10.
  Problem p;
  p.k = 3;
  p.n = 1;
  p.rows = {{1, -1}, {1, -2}, {1, -10}};
  p.variable_codes = {1};
  Cl1Optimizer optimizer;
  Outcome out = solve(optimizer, p);
  EXPECT_EQ(out.kode, CL1_OPTIMAL);
  EXPECT_NEAR(out.x[0], 0.0, 1e-12);
  EXPECT_NEAR(out.error, 13.0, 1e-12);
  // Residuals keep the sign of the rows as given: b - A x.
  EXPECT_NEAR(out.residuals[2], -10.0, 1e-12);

  // Every objective residual must stay >= 0: x <= 1, the best is x = 1.
  p = three_points();
  p.residual_codes = {1, 1, 1};
  out = solve(optimizer, p);
  EXPECT_EQ(out.kode, CL1_OPTIMAL);
  EXPECT_NEAR(out.x[0], 1.0, 1e-12);
  EXPECT_NEAR(out.error, 10.0, 1e-12);
  // And <= 0 for the last one: x >= 10.
  p.residual_codes = {0, 0, -1};
  out = solve(optimizer, p);
  EXPECT_EQ(out.kode, CL1_OPTIMAL);
  EXPECT_NEAR(out.x[0], 10.0, 1e-12);
  EXPECT_NEAR(out.error, 17.0, 1e-12);
}

TEST(Cl1, OutcomesOtherThanAnOptimum) {
  Cl1Optimizer optimizer;
  // Infeasible: x = 3 and x <= 1.
  Problem p = three_points();
  p.l = 1;
  p.m = 1;
  p.rows.push_back({1, 3});
  p.rows.push_back({1, 1});
  EXPECT_EQ(solve(optimizer, p).kode, CL1_INFEASIBLE);
  // Two equality rows that contradict each other.
  p = three_points();
  p.l = 2;
  p.rows.push_back({1, 3});
  p.rows.push_back({1, 4});
  EXPECT_EQ(solve(optimizer, p).kode, CL1_INFEASIBLE);

  // No pivot allowed: unknowns 0 and every residual its right-hand side, also
  // for a row whose right-hand side is negative.
  p = three_points();
  p.rows[1] = {1, -2};
  Outcome out = solve(optimizer, p, 1e-10, 0);
  EXPECT_EQ(out.kode, CL1_ITERATION_LIMIT);
  EXPECT_EQ(out.iter, 0);
  EXPECT_EQ(out.x[0], 0.0);
  EXPECT_EQ(out.residuals, (std::vector<double>{1, -2, 10}));

  // The column of x improves the objective by more than the tolerance, but
  // none of its cells passes the ratio test: stopped, with the values of the
  // starting tableau.
  p = Problem();
  p.k = 2;
  p.n = 1;
  p.rows = {{0.4, 1}, {0.4, 1}};
  out = solve(optimizer, p, 0.5);
  EXPECT_EQ(out.kode, CL1_ROUNDING);
  EXPECT_EQ(out.x[0], 0.0);
  EXPECT_EQ(out.residuals, (std::vector<double>{1, 1}));
}

TEST(Cl1, ArraysTooSmallAreRefusedUntouched) {
  Cl1Optimizer optimizer;
  std::vector<double> tableau(5 * 3, 1.0), x(1, 0.0), r(3, 0.0), cost(8, 0.0);
  std::vector<int> flags(8, 0), ratio_rows(3, 0);
  const std::vector<double> before = tableau;
  int kode = 0, iter = 10;
  double error = -1.0;
  // Three rows need a column capacity of 4 and a stride of 3; capacity 3.
  optimizer.solve(3, 0, 0, 1, 3, 3, tableau, kode, 1e-10, iter, x, r, error,
                  std::span<double>(cost.data(), 6), std::span<int>(flags.data(), 6), ratio_rows,
                  false);
  EXPECT_EQ(kode, CL1_ARRAYS_TOO_SMALL);
  EXPECT_EQ(iter, 0);
  EXPECT_EQ(tableau, before);
  // A stride below n + 2.
  kode = 0;
  optimizer.solve(3, 0, 0, 1, 4, 2, tableau, kode, 1e-10, iter, x, r, error, cost, flags,
                  ratio_rows, false);
  EXPECT_EQ(kode, CL1_ARRAYS_TOO_SMALL);
  // A tableau without its cost and label rows.
  kode = 0;
  optimizer.solve(3, 0, 0, 1, 4, 3, std::span<double>(tableau.data(), 12), kode, 1e-10, iter, x,
                  r, error, cost, flags, ratio_rows, false);
  EXPECT_EQ(kode, CL1_ARRAYS_TOO_SMALL);
  EXPECT_EQ(tableau, before);
}

TEST(Cl1, RoundoffCheckThroughTheEngine) {
  // The inequality 0.1 x <= 0.1 has its only cell at the tolerance, so the
  // ratio test never stops at it: x = 100 breaks it by 9.9, far beyond
  // 10 x tolerance. Checked, that is no feasible answer; unchecked it is
  // returned as optimal.
  test::EngineWithHub hub;
  auto run = [&](int check) {
    std::vector<double> tableau = {1, 100, 0, 0.1, 0.1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> x(1, 0.0), r(2, 0.0), cost(6, 0.0);
    std::vector<int> flags(6, 0), ratio_rows(2, 0);
    int kode = 0, iter = 10;
    double error = 0.0;
    EXPECT_EQ(hub.engine.cl1(1, 0, 1, 1, 3, 3, tableau, kode, 0.1, iter, x, r, error, cost, flags,
                             ratio_rows, check),
              0);
    EXPECT_NEAR(x[0], 100.0, 1e-12);
    EXPECT_NEAR(r[1], -9.9, 1e-12);
    return kode;
  };
  EXPECT_EQ(run(0), CL1_OPTIMAL);
  EXPECT_EQ(hub.output().find("Roundoff"), std::string::npos);
  EXPECT_EQ(run(1), CL1_INFEASIBLE);
  EXPECT_NE(hub.output().find("\n\tCL1: Roundoff errors in optimization.\n\t     Try using "
                              "-multiple_precision in INVERSE_MODELING\n"),
            std::string::npos);
}

// Phase 1 leaves a fixed quantity in the basis at a value within the
// tolerance: x1 + x2 = 1 and x1 + (1 - 3e-10) x2 = 1 + 5e-11 differ by
// 5e-11 - 3e-10 x2, which x1 = 1, x2 = 0 meets to 5e-11, below the
// tolerance of 1e-10. Both unknowns must be >= 0 and the objective pulls x2
// towards 5. By hand: the answer within the tolerance is x1 = 1, x2 = 0,
// error 5. Taking the second equality's residual out
// of the basis as if it were exactly zero (pivot -3e-10) would move x2 to
// -1/6 and return it as optimal, or, checked, as no feasible answer.
TEST(Cl1, AFixedRowNearZeroAfterPhase1MovesNothing) {
  Problem p;
  p.k = 1;
  p.l = 2;
  p.n = 2;
  p.rows = {{0, 1, 5}, {1, 1, 1}, {1, 1 - 3e-10, 1 + 5e-11}};
  p.variable_codes = {1, 1};
  Cl1Optimizer optimizer;
  for (const bool extended : {false, true})
    for (const bool check : {false, true}) {
      SCOPED_TRACE(std::string(extended ? "extended" : "double") + (check ? ", checked" : ""));
      const Outcome out = solve(optimizer, p, 1e-10, 100, check, extended);
      EXPECT_EQ(out.kode, CL1_OPTIMAL);
      EXPECT_EQ(out.x, (std::vector<double>{1, 0}));
      EXPECT_NEAR(out.error, 5.0, 1e-12);
      // The equalities hold within the tolerance.
      EXPECT_LE(std::fabs(out.residuals[1]), 1e-10);
      EXPECT_LE(std::fabs(out.residuals[2]), 1e-10);
    }
}

// ---------------------------------------------------------------------------
// Random problems against the enumeration of vertices. The L1 objective is
// convex and piecewise linear, so when every hyperplane of the problem
// together spans the space (objective rows b = A x, equality and inequality
// rows, x_j = 0 of sign-restricted unknowns), a minimum lies where n
// independent ones of them meet. Enumerating all such points and keeping the
// feasible ones gives the minimum, or shows that nothing is feasible.

// Solves the n x n system in place by elimination with partial pivoting;
// false when it is singular.
bool solve_square(std::vector<std::vector<double>> a, std::vector<double> b,
                  std::vector<double>& x) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t best = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    if (std::fabs(a[best][c]) < 1e-9) return false;
    std::swap(a[c], a[best]);
    std::swap(b[c], b[best]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t j = c; j < n; ++j) a[r][j] -= f * a[c][j];
      b[r] -= f * b[c];
    }
  }
  x.assign(n, 0.0);
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t j = c + 1; j < n; ++j) s -= a[c][j] * x[j];
    x[c] = s / a[c][c];
  }
  return true;
}

double row_times(const std::vector<double>& row, const std::vector<double>& x) {
  double s = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) s += row[j] * x[j];
  return s;
}

bool feasible(const Problem& p, const std::vector<double>& x, double eps) {
  for (int i = 0; i < p.klm(); ++i) {
    const double residual = p.rows[i][p.n] - row_times(p.rows[i], x);
    if (i >= p.k && i < p.k + p.l && std::fabs(residual) > eps) return false;
    if (i >= p.k + p.l && residual < -eps) return false;
    if (i < p.k && !p.residual_codes.empty()) {
      if (p.residual_codes[i] < 0 && residual > eps) return false;
      if (p.residual_codes[i] > 0 && residual < -eps) return false;
    }
  }
  for (int j = 0; j < p.n && !p.variable_codes.empty(); ++j) {
    if (p.variable_codes[j] < 0 && x[j] > eps) return false;
    if (p.variable_codes[j] > 0 && x[j] < -eps) return false;
  }
  return true;
}

double objective(const Problem& p, const std::vector<double>& x) {
  double s = 0.0;
  for (int i = 0; i < p.k; ++i) s += std::fabs(p.rows[i][p.n] - row_times(p.rows[i], x));
  return s;
}

// The hyperplanes of a problem as (normal, offset).
std::vector<std::vector<double>> hyperplanes(const Problem& p) {
  std::vector<std::vector<double>> planes(p.rows.begin(), p.rows.end());
  for (int j = 0; j < p.n && !p.variable_codes.empty(); ++j) {
    if (p.variable_codes[j] == 0) continue;
    std::vector<double> unit(p.n + 1, 0.0);
    unit[j] = 1.0;
    planes.push_back(unit);
  }
  return planes;
}

// The least objective over the feasible vertices; infinity when none is
// feasible. spans: whether the hyperplanes span the space.
double enumerate_vertices(const Problem& p, bool& spans) {
  const std::vector<std::vector<double>> planes = hyperplanes(p);
  const int count = static_cast<int>(planes.size());
  double best = std::numeric_limits<double>::infinity();
  spans = false;
  std::vector<int> pick(p.n);
  for (int j = 0; j < p.n; ++j) pick[j] = j;
  while (count >= p.n) {
    std::vector<std::vector<double>> a;
    std::vector<double> b, x;
    for (int c : pick) {
      a.emplace_back(planes[c].begin(), planes[c].begin() + p.n);
      b.push_back(planes[c][p.n]);
    }
    if (solve_square(a, b, x)) {
      spans = true;
      if (feasible(p, x, 1e-9)) best = std::min(best, objective(p, x));
    }
    // Next combination.
    int i = p.n - 1;
    while (i >= 0 && pick[i] == count - p.n + i) --i;
    if (i < 0) break;
    ++pick[i];
    for (int j = i + 1; j < p.n; ++j) pick[j] = pick[j - 1] + 1;
  }
  return best;
}

Problem random_problem(std::mt19937& rng, bool integers) {
  std::uniform_int_distribution<int> pick(0, 1000);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  auto coefficient = [&] { return integers ? static_cast<double>(pick(rng) % 5 - 2) : value(rng); };
  Problem p;
  p.n = 1 + pick(rng) % 3;
  p.k = 1 + pick(rng) % (p.n + 3);
  p.l = pick(rng) % (p.n + 1);
  p.m = pick(rng) % 3;
  for (int i = 0; i < p.klm(); ++i) {
    std::vector<double> row(p.n + 1);
    for (double& c : row) c = coefficient();
    p.rows.push_back(row);
  }
  if (pick(rng) % 2 == 0) {
    p.variable_codes.resize(p.n);
    for (double& c : p.variable_codes) c = pick(rng) % 3 - 1;
    p.residual_codes.resize(p.k);
    for (double& c : p.residual_codes) c = pick(rng) % 4 == 0 ? pick(rng) % 3 - 1 : 0;
  }
  return p;
}

std::string describe(const Problem& p) {
  std::ostringstream os;
  os << "k " << p.k << " l " << p.l << " m " << p.m << " n " << p.n << "\n";
  for (const auto& row : p.rows) {
    for (double c : row) os << c << " ";
    os << "\n";
  }
  for (double c : p.variable_codes) os << "x code " << c << "\n";
  for (double c : p.residual_codes) os << "r code " << c << "\n";
  return os.str();
}

// In double and in quadruple precision (on a copy of the problem: the
// caller's tableau keeps its padding either way).
TEST(Cl1, RandomProblemsAgreeWithTheVertexEnumeration) {
  std::mt19937 rng(20240611);
  Cl1Optimizer optimizer;  // one optimiser for all: its scratch is reused
  int optimal = 0, infeasible = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const bool integers = trial % 3 == 0;
    const bool extended = trial % 2 == 1;
    const Problem p = random_problem(rng, integers);
    bool spans = false;
    const double best = enumerate_vertices(p, spans);
    if (!spans) continue;  // a direction the problem does not see
    const Outcome out = solve(optimizer, p, 1e-10, 1000, false, extended);
    SCOPED_TRACE(describe(p) + (extended ? " (extended)" : ""));
    if (std::isinf(best)) {
      EXPECT_EQ(out.kode, CL1_INFEASIBLE);
      ++infeasible;
      continue;
    }
    ++optimal;
    ASSERT_EQ(out.kode, CL1_OPTIMAL);
    EXPECT_NEAR(out.error, best, 1e-7 * (1.0 + best));
    EXPECT_TRUE(feasible(p, out.x, 1e-7));
    // The residuals belong to the solution and the error to the residuals.
    double sum = 0.0;
    for (int i = 0; i < p.klm(); ++i) {
      EXPECT_NEAR(out.residuals[i], p.rows[i][p.n] - row_times(p.rows[i], out.x), 1e-8);
      if (i < p.k) sum += std::fabs(out.residuals[i]);
    }
    EXPECT_NEAR(out.error, sum, 1e-8 * (1.0 + sum));
    EXPECT_LE(out.iter, 1000);
  }
  // Both outcomes are well represented.
  EXPECT_GT(optimal, 1000);
  EXPECT_GT(infeasible, 100);
}

}  // namespace
}  // namespace kestrim
