// Error flags of the three solvers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fe_matrices.h"
#include "solver_call.h"

using namespace slaptest;

namespace {

// Tests that apply to every solver loop over this list, so a method added here is covered by them
// as well.
const Method kMethods[] = {Method::CG, Method::GMRES, Method::Orthomin};

// A 20-node two-dimensional matrix, built on the first call and shared from then on. It is handed
// out as const, so a test that wants to damage it must take a copy.
const ColumnMatrix& small_matrix() {
  static const ColumnMatrix m = pressure_matrix(Grid{5, 4, 1, 1.0, 1.0, 1.0});
  return m;
}

// Infinities and NaN both count as failures; an empty vector passes.
bool all_finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

TEST(SlapErrors, BadInputAndShortWorkSpaceLeaveXUntouched) {
  struct Case {
    std::string name;
    std::vector<Method> methods;
    // Damages either the call parameters or the matrix, just before the solve.
    std::function<void(Call&, ColumnMatrix&)> change;
    int ierr;
  };
  const std::vector<Method> all(std::begin(kMethods), std::end(kMethods));
  // Each entry breaks a single rule, so the flag can be tied to it. Bad parameters or structure
  // expect 3 and short work space expects 1; the last two entries fall short by just one element
  // to probe the exact limit.
  const std::vector<Case> cases = {
      {"N = 0", all, [](Call& c, ColumnMatrix&) { c.n = 0; }, 3},
      {"N < 0", all, [](Call& c, ColumnMatrix&) { c.n = -2; }, 3},
      {"ITOL = 3", all, [](Call& c, ColumnMatrix&) { c.itol = 3; }, 3},
      {"ITOL = -1", all, [](Call& c, ColumnMatrix&) { c.itol = -1; }, 3},
      {"ITOL = 0 outside GMRES", {Method::CG, Method::Orthomin},
       [](Call& c, ColumnMatrix&) { c.itol = 0; }, 3},
      {"ISYM = 1", all, [](Call& c, ColumnMatrix&) { c.isym = 1; }, 3},
      {"GMRES NSAVE = 0", {Method::GMRES}, [](Call& c, ColumnMatrix&) { c.nsave = 0; }, 3},
      {"Orthomin NSAVE < 0", {Method::Orthomin}, [](Call& c, ColumnMatrix&) { c.nsave = -1; },
       3},
      {"triad lists (JA holds column numbers)", all,
       [](Call&, ColumnMatrix& m) {
         // Builds one column number per stored entry in place of the n + 1 column starts. Column 1
         // belongs to a corner node with 4 entries, so JA begins 1, 1, 1, 1, 2 instead of 1, 5.
         std::vector<int> cols;
         for (int j = 0; j < m.n; ++j)
           for (int p = m.ja[j]; p < m.ja[j + 1]; ++p) cols.push_back(j + 1);
         m.ja = cols;
       },
       3},
      {"diagonal not first", all,
       [](Call&, ColumnMatrix& m) {
         // JA is 1-based, so ja[3] - 1 is the 0-based position of the diagonal of column 4 and
         // ja[3] that of the entry after it. Rows and values are swapped together: the matrix
         // stays the same and only the storage order is wrong.
         std::swap(m.ia[m.ja[3] - 1], m.ia[m.ja[3]]);
         std::swap(m.a[m.ja[3] - 1], m.a[m.ja[3]]);
       },
       3},
      {"rows not ascending", all,
       [](Call&, ColumnMatrix& m) {
         // Positions ja[6] and ja[6] + 1 are the first two off-diagonal entries of column 7; the
         // diagonal stays in front, so only the ascending order is broken.
         std::swap(m.ia[m.ja[6]], m.ia[m.ja[6] + 1]);
         std::swap(m.a[m.ja[6]], m.a[m.ja[6] + 1]);
       },
       3},
      {"row out of range", all, [](Call&, ColumnMatrix& m) { m.ia[m.ja[m.n - 1]] = m.n + 1; },
       3},
      {"row 0", all, [](Call&, ColumnMatrix& m) { m.ia[m.ja[5]] = 0; }, 3},
      {"diagonal stored twice", all,
       [](Call&, ColumnMatrix& m) { m.ia[m.ja[0]] = 1; },  // column 1: rows 1, 1, ...
       3},
      {"column start beyond NELT", all, [](Call&, ColumnMatrix& m) { m.ja[1] = m.nelt() + 5; },
       3},
      {"LENIW one short", all, [](Call& c, ColumnMatrix&) { c.leniw_less = 1; }, 1},
      {"LENW one short", all, [](Call& c, ColumnMatrix&) { c.lenw_less = 1; }, 1},
  };
  for (const Case& c : cases) {
    for (Method method : c.methods) {
      SCOPED_TRACE(c.name + " " + method_name(method));
      // A fresh copy for every run, because the edits must not add up: applying one of the swaps a
      // second time would restore the valid order.
      ColumnMatrix m = small_matrix();
      Call call;
      call.method = method;
      c.change(call, m);
      // Sized by the matrix, not by call.n, which some cases set to 0 or -2. The nonzero guess
      // makes any write to X visible, even a plain clearing.
      const std::vector<double> x0(m.n, 0.25);
      const Outcome o = solve(m, smooth_rhs(m.n), x0, call);
      EXPECT_EQ(o.ierr, c.ierr);
      EXPECT_EQ(o.iter, 0);
      EXPECT_EQ(o.x, x0);
    }
  }
}

TEST(SlapErrors, TinyToleranceIsResetAndTheSolveGoesOn) {
  const ColumnMatrix& m = small_matrix();
  const std::vector<double> b = smooth_rhs(m.n);
  const std::vector<double> exact = dense_solve(m, b);
  for (Method method : kMethods) {
    for (double tol : {1e-20, 0.0, -1.0}) {
      SCOPED_TRACE(method_name(method) + " TOL " + std::to_string(tol));
      Call call;
      call.method = method;
      call.tol = tol;
      const Outcome o = solve(m, b, std::vector<double>(m.n, 0.0), call);
      EXPECT_EQ(o.ierr, 4);
      // The tolerance must come back as exactly this floor, about 1.1e-13, whichever of the three
      // values went in.
      EXPECT_EQ(o.tol, 500.0 * std::numeric_limits<double>::epsilon());
      EXPECT_LT(o.err, o.tol);
      EXPECT_LT(max_abs_diff(o.x, exact), 1e-10 * max_abs(exact));
    }
  }
}

// Zero or non-positive pivots of the incomplete factorisation are replaced,
// flagged with IERR 7, and the solve still reaches the solution.
TEST(SlapErrors, BrokenDownFactorisationIsPatched) {
  struct Case {
    const char* name;
    Method method;
    std::vector<double> rows;  // 4 x 4, row by row
  };
  // Positive definite, yet without the fill at (2, 4) the last Cholesky
  // pivot turns negative.
  const std::vector<double> spd = {1.0,  -0.8, -0.1, 0.3, -0.8, 1.0, 0.3, 0.0,
                                   -0.1, 0.3,  1.0,  0.9, 0.3,  0.0, 0.9, 1.0};
  // Nonsingular with a zero first diagonal entry.
  const std::vector<double> zero_diag = {0.0, 2.0, 0.0, 0.0, 1.0, 3.0, 1.0, 0.0,
                                         0.0, 1.0, 3.0, 1.0, 0.0, 0.0, 1.0, 3.0};
  // Without the fill, the pivots of spd are 1, 0.36, about 0.856 and about -0.10. Keeping the fill
  // of 0.24 at (2, 4) would make the last one about 0.033, as befits a positive definite matrix.
  const Case cases[] = {
      {"CG", Method::CG, spd},
      {"GMRES", Method::GMRES, zero_diag},
      {"Orthomin", Method::Orthomin, zero_diag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // from_dense stores the diagonal even when it is zero, so zero_diag still has the
    // diagonal-first layout and fails on its pivot, not on the input checks.
    const ColumnMatrix m = from_dense(4, c.rows);
    const std::vector<double> b = {1.0, -2.0, 0.5, 3.0};
    Call call;
    call.method = c.method;
    call.tol = 1e-12;
    const Outcome o = solve(m, b, std::vector<double>(4, 0.0), call);
    EXPECT_EQ(o.ierr, 7);
    // Stops the test here, as a difference from non-finite values would mean nothing.
    ASSERT_TRUE(all_finite(o.x));
    // The reference solution swaps rows, so the zero first diagonal does not harm it.
    EXPECT_LT(max_abs_diff(o.x, dense_solve(m, b)), 1e-9);
  }
}

// A pivot is judged against its own row: one that is tiny beside the
// largest entry of the matrix but not beside the rest of its row is kept.
TEST(SlapErrors, SmallPivotOfASmallRowIsKept) {
  // The first pivot is half of its neighbour in the row but only 1e-25 of the largest entry, 1e5.
  // Kept as it is, it gives a second pivot of 3 - (1 / 1e-20) * 2e-20 = 1.
  const std::vector<double> rows = {1e-20, 2e-20, 0.0, 0.0, 1.0, 3.0, 1.0, 0.0,
                                    0.0,   1.0,   3.0, 1.0, 0.0, 0.0, 1.0, 1e5};
  const ColumnMatrix m = from_dense(4, rows);
  // The first entry is scaled like its row, which then reads x1 + 2 x2 = 1.
  const std::vector<double> b = {1e-20, -2.0, 0.5, 3.0};
  // CG is left out because the matrix is not symmetric: 2e-20 stands opposite 1.
  for (Method method : {Method::GMRES, Method::Orthomin}) {
    SCOPED_TRACE(method_name(method));
    Call call;
    call.method = method;
    call.tol = 1e-12;
    const Outcome o = solve(m, b, std::vector<double>(4, 0.0), call);
    EXPECT_EQ(o.ierr, 0);
    EXPECT_LT(max_abs_diff(o.x, dense_solve(m, b)), 1e-9 * max_abs(o.x));
  }
}

// A direction along which the method cannot go on: CG meets (p, A p) < 0 on
// an indefinite matrix; Orthomin meets A p = 0 on a singular one.  Both stop
// with IERR 6 (taking precedence over the patched pivot) and finite values.
TEST(SlapErrors, BreakdownOfTheMethodStopsWithFlagSix) {
  struct Case {
    const char* name;
    Method method;
    std::vector<double> rows;
    std::vector<double> b;
  };
  // In the CG case b is the eigenvector for -1, so (b, A b) = -2. In the Orthomin case the second
  // pivot is 1 - 1 * 1 = 0; with any replacement d the preconditioned residual is (1/d, -1/d),
  // which A maps to zero.
  const Case cases[] = {
      {"CG, eigenvalues -1 and 3", Method::CG, {1.0, 2.0, 2.0, 1.0}, {1.0, -1.0}},
      {"Orthomin, singular", Method::Orthomin, {1.0, 1.0, 1.0, 1.0}, {0.0, -1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    call.method = c.method;
    const Outcome o = solve(from_dense(2, c.rows), c.b, {0.0, 0.0}, call);
    EXPECT_EQ(o.ierr, 6);
    EXPECT_TRUE(all_finite(o.x));
    EXPECT_TRUE(std::isfinite(o.err));
  }
}

TEST(SlapErrors, ZeroRightHandSideGivesZeroSolution) {
  const ColumnMatrix& m = small_matrix();
  for (Method method : kMethods) {
    for (int itol : {1, 2}) {
      SCOPED_TRACE(method_name(method) + " ITOL " + std::to_string(itol));
      Call call;
      call.method = method;
      call.itol = itol;
      // The guess of ones is not the solution, so X has to be overwritten with zeros without a
      // single iteration.
      const Outcome o = solve(m, std::vector<double>(m.n, 0.0), std::vector<double>(m.n, 1.0),
                              call);
      EXPECT_EQ(o.ierr, 0);
      EXPECT_EQ(o.iter, 0);
      // An error measured relative to b would be 0/0 here; the result must be a plain zero.
      EXPECT_EQ(o.err, 0.0);
      EXPECT_EQ(o.x, std::vector<double>(m.n, 0.0));
    }
  }
}
