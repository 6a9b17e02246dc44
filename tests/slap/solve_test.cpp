// The three solvers against a dense direct solution, and the meaning of ERR.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "fe_matrices.h"
#include "slap/slap_internal.h"
#include "solver_call.h"

using namespace slaptest;

namespace {

// Solves small pressure and transport systems with CG, GMRES and Orthomin and holds the results
// against dense solutions, recomputed residual norms and freshly built factors. The case tables
// store pointers to functions that return the matrices, and a loop takes each case through solve()
// or, where the work arrays must outlast a call, through the slap entry points directly. The tests
// of the factors build IcFactor or IluFactor themselves, in a fixed order: ask for the lengths,
// size the arrays, then build.
const Grid kGrid2{13, 9, 1, 1.0, 0.7, 1.0};
const Grid kGrid3{6, 5, 4, 1.0, 1.3, 0.8};

// Assembled on the first call and shared by later ones, so a test that needs changed values takes
// a copy, as the symmetry test does.
const ColumnMatrix& pressure2() {
  static const ColumnMatrix m = pressure_matrix(kGrid2);
  return m;
}
const ColumnMatrix& pressure3() {
  static const ColumnMatrix m = pressure_matrix(kGrid3);
  return m;
}
const ColumnMatrix& transport2() {
  static const ColumnMatrix m = transport_matrix(kGrid2);
  return m;
}
const ColumnMatrix& transport3() {
  static const ColumnMatrix m = transport_matrix(kGrid3);
  return m;
}

// The smallest system, 4 x = b. The solvers still have to take a step on it, since the test below
// expects an iteration count above 0.
const ColumnMatrix& one_equation() {
  static const ColumnMatrix m = from_dense(1, {4.0});
  return m;
}

// One solver run. The matrix is held as a function pointer, so it is assembled when the case runs
// and not when the table is set up. For CG the nsave entry has no effect, because solve() does not
// pass it on.
struct SolveCase {
  const char* name;
  const ColumnMatrix& (*matrix)();
  Method method;
  int itol;
  int nsave;
  double x0;  // constant start value
};

}  // namespace

// The table crosses the methods with their stopping tests and with zero and nonzero start values.
// NSAVE 2 is there to make GMRES restart, and NSAVE 0 runs Orthomin without saved directions.
TEST(SlapSolve, MatchesDenseSolutionAndLeavesMatrixUnchanged) {
  const SolveCase cases[] = {
      {"CG 2-D pressure ITOL 1", pressure2, Method::CG, 1, 0, 0.0},
      {"CG 2-D pressure ITOL 2", pressure2, Method::CG, 2, 0, 3.0},
      {"CG 3-D pressure ITOL 1", pressure3, Method::CG, 1, 0, -1.0},
      {"CG 3-D pressure ITOL 2", pressure3, Method::CG, 2, 0, 0.0},
      {"GMRES 2-D transport ITOL 0", transport2, Method::GMRES, 0, 10, 0.0},
      {"GMRES 2-D transport ITOL 1", transport2, Method::GMRES, 1, 10, 2.0},
      {"GMRES 3-D transport ITOL 2", transport3, Method::GMRES, 2, 10, 0.0},
      {"GMRES 3-D transport restarts", transport3, Method::GMRES, 1, 2, 0.5},
      {"GMRES 2-D pressure", pressure2, Method::GMRES, 0, 10, 0.0},
      {"Orthomin 2-D transport ITOL 1", transport2, Method::Orthomin, 1, 10, 0.0},
      {"Orthomin 2-D transport ITOL 2", transport2, Method::Orthomin, 2, 3, 1.0},
      {"Orthomin 3-D transport ITOL 1", transport3, Method::Orthomin, 1, 10, 0.0},
      {"Orthomin(0) 3-D transport", transport3, Method::Orthomin, 2, 0, 0.0},
      {"Orthomin 3-D pressure", pressure3, Method::Orthomin, 1, 5, 0.0},
      {"CG one equation", one_equation, Method::CG, 2, 0, 0.0},
      {"GMRES one equation", one_equation, Method::GMRES, 1, 10, 0.0},
      {"Orthomin one equation", one_equation, Method::Orthomin, 2, 10, 0.0},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ColumnMatrix& m = c.matrix();
    // A full copy, taken before the call, because the solver receives pointers into m itself and
    // the matrix is shared with other tests.
    const ColumnMatrix before = m;
    const std::vector<double> b = smooth_rhs(m.n);
    const std::vector<double> exact = dense_solve(m, b);
    Call call;
    call.method = c.method;
    call.itol = c.itol;
    call.nsave = c.nsave;
    call.tol = 1e-12;
    const Outcome o = solve(m, b, std::vector<double>(m.n, c.x0), call);
    EXPECT_EQ(o.ierr, 0);
    EXPECT_GT(o.iter, 0);
    EXPECT_LT(o.err, 1e-12);
    // The stopping test bounds a residual norm, not the error in X, so the comparison with the
    // dense solution allows 1e-7 although TOL is 1e-12.
    EXPECT_LT(max_abs_diff(o.x, exact), 1e-7 * max_abs(exact));
    EXPECT_EQ(m.ia, before.ia);
    EXPECT_EQ(m.ja, before.ja);
    EXPECT_EQ(m.a, before.a);
  }
}

namespace {

// Builds the incomplete factor of the method for m and hands it to `use`
// with a vector of m.n for its result.
template <class Factor, class Use>
auto with_factor(const ColumnMatrix& m, Use use) {
  // Only a view: it holds pointers into m, which has to outlive it.
  const slap::detail::ColMatrix cm{m.n, m.nelt(), m.ia.data(), m.ja.data(), m.a.data()};
  long long ni = 0, nr = 0;
  // The factor states its own space needs, so the arrays can be sized before build writes into
  // them.
  Factor::lengths(cm, ni, nr);
  std::vector<int> iw(ni);
  std::vector<double> rw(nr), z(m.n);
  Factor f;
  f.build(cm, iw.data(), rw.data());
  // The factor is used while iw and rw are still alive, which is why the work is passed in as a
  // function and the factor is not returned. The result leaves by value, so z may end here.
  return use(f, z);
}

// ||M^-1 v|| with the solver's own preconditioner for the method.
template <class Factor>
double precond_norm(const ColumnMatrix& m, const std::vector<double>& v) {
  return with_factor<Factor>(m, [&](const Factor& f, std::vector<double>& z) {
    return slap::detail::rhs_norm(f, true, m.n, v.data(), z.data());
  });
}

// M^-1 v with the incomplete factor of the method.
template <class Factor>
std::vector<double> precond_apply(const ColumnMatrix& m, const std::vector<double>& v) {
  return with_factor<Factor>(m, [&](const Factor& f, std::vector<double>& z) {
    f.apply(v.data(), z.data());
    return z;
  });
}

// Picks the factor that belongs to the method: IcFactor for CG, IluFactor for both GMRES and
// Orthomin.
double precond_norm(const ColumnMatrix& m, Method method, const std::vector<double>& v) {
  return method == Method::CG ? precond_norm<slap::detail::IcFactor>(m, v)
                              : precond_norm<slap::detail::IluFactor>(m, v);
}

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

}  // namespace

// ERR is the chosen test evaluated at the returned X, both when the solve
// converges and when it stops at ITMAX with the last iterate; GMRES counts
// its inner iterations over restarts against ITMAX.
TEST(SlapSolve, ErrIsTheChosenTestAtTheReturnedIterate) {
  struct Case {
    Method method;
    const ColumnMatrix& (*matrix)();
    int itol;
  };
  const Case cases[] = {
      {Method::CG, pressure2, 1},       {Method::CG, pressure3, 2},
      {Method::GMRES, transport2, 0},   {Method::GMRES, transport3, 1},
      {Method::GMRES, transport2, 2},   {Method::Orthomin, transport3, 1},
      {Method::Orthomin, transport2, 2},
  };
  for (const Case& c : cases) {
    // The limits 1 and 7 stop each case before it converges, while 1000 leaves enough room to
    // reach TOL.
    for (int itmax : {1, 7, 1000}) {
      SCOPED_TRACE(method_name(c.method) + " ITOL " + std::to_string(c.itol) + " ITMAX " +
                   std::to_string(itmax));
      const ColumnMatrix& m = c.matrix();
      const std::vector<double> b = smooth_rhs(m.n);
      Call call;
      call.method = c.method;
      call.itol = c.itol;
      call.itmax = itmax;
      call.nsave = 4;
      call.tol = 1e-8;
      const Outcome o = solve(m, b, std::vector<double>(m.n, 0.0), call);
      if (itmax < 1000) {  // 7 spans a GMRES restart (NSAVE 4)
        EXPECT_EQ(o.ierr, 2);
        EXPECT_EQ(o.iter, itmax);
        // A run that ends at ITMAX must not report an ERR that would have passed the test.
        EXPECT_GE(o.err, call.tol);
      } else {
        EXPECT_EQ(o.ierr, 0);
        EXPECT_LT(o.err, call.tol);
      }
      // The residual b - A x is formed anew from the returned X, so ERR is checked without relying
      // on a residual the solver updated along the way.
      std::vector<double> r = multiply(m, o.x);
      for (int i = 0; i < m.n; ++i) r[i] = b[i] - r[i];
      // ITOL 1 compares plain 2-norms. ITOL 0 and 2 share the other formula, with the
      // preconditioner applied to both the residual and b.
      const double test = c.itol == 1 ? norm(r) / norm(b)
                                      : precond_norm(m, c.method, r) / precond_norm(m, c.method, b);
      // The relative part allows for rounding drift in the solver's own residual and the absolute
      // part covers very small values. For a test value of 1e-9 the margin is 1e-12 + 1e-13 =
      // 1.1e-12.
      EXPECT_NEAR(o.err, test, 1e-3 * test + 1e-13);
    }
  }
}

// A factor kept in the work arrays serves a second right-hand side exactly
// as a fresh factorisation of the same matrix does.
TEST(SlapSolve, KeptFactorGivesTheSameSolutionAsANewOne) {
  const struct {
    const char* name;
    const ColumnMatrix& (*matrix)();
    Method method;
  } cases[] = {{"CG", pressure3, Method::CG},
               {"GMRES", transport3, Method::GMRES},
               {"Orthomin", transport3, Method::Orthomin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ColumnMatrix& m = c.matrix();
    const int n = m.n, nelt = m.nelt(), nsave = 5;
    const std::pair<int, int> lengths = booked_lengths(c.method, n, nelt, nsave);
    const int leniw = lengths.first, lenw = lengths.second;
    // Calls the entry point directly, because solve() makes new work arrays each time and a kept
    // factor lives in the caller's arrays. X and TOL are local, so each call starts from zero with
    // the same tolerance.
    const auto call = [&](const std::vector<double>& b, std::vector<int>& iw,
                          std::vector<double>& rw, slap::KeptFactor* kept, int& iter) {
      std::vector<double> x(n, 0.0);
      double tol = 1e-10, err = 0.0;
      int ierr = -1;
      if (c.method == Method::CG)
        slap::DSICCG(n, b.data(), x.data(), nelt, m.ia.data(), m.ja.data(), m.a.data(), 0, 1, tol,
                     500, iter, err, ierr, 0, rw.data(), lenw, iw.data(), leniw, kept);
      else if (c.method == Method::GMRES)
        slap::DSLUGM(n, b.data(), x.data(), nelt, m.ia.data(), m.ja.data(), m.a.data(), 0, nsave,
                     1, tol, 500, iter, err, ierr, 0, rw.data(), lenw, iw.data(), leniw, kept);
      else
        slap::DSLUOM(n, b.data(), x.data(), nelt, m.ia.data(), m.ja.data(), m.a.data(), 0, nsave,
                     1, tol, 500, iter, err, ierr, 0, rw.data(), lenw, iw.data(), leniw, kept);
      EXPECT_EQ(ierr, 0);
      return x;
    };
    std::vector<double> b1 = smooth_rhs(n), b2(n);
    // Unlike b1, so the second solve cannot succeed merely by repeating the first.
    for (int i = 0; i < n; ++i) b2[i] = std::cos(0.3 * i);
    // Two separate sets of arrays: the fresh solve must not find anything the kept factor left
    // behind.
    std::vector<int> iw(leniw), iwFresh(leniw);
    std::vector<double> rw(lenw), rwFresh(lenw);
    slap::KeptFactor kept;
    int iter = 0, iterFresh = 0;
    // This call leaves the factor in iw and rw and marks it valid. The next one must get the same
    // arrays and the same kept object.
    call(b1, iw, rw, &kept, iter);
    EXPECT_TRUE(kept.valid);
    const std::vector<double> reused = call(b2, iw, rw, &kept, iter);
    const std::vector<double> fresh = call(b2, iwFresh, rwFresh, nullptr, iterFresh);
    // Compared for exact equality, not within a margin: with the same factor the arithmetic is the
    // same, so X and the iteration count have to agree to the last bit.
    EXPECT_EQ(reused, fresh);
    EXPECT_EQ(iter, iterFresh);
  }
}

// Where the elimination creates no fill (tridiagonal, or an arrow whose
// dense row and column come last) the incomplete factors are the complete
// ones: applying them solves the system.
TEST(SlapSolve, IncompleteFactorsWithoutFillSolveExactly) {
  const int n = 6;
  std::vector<double> tri(n * n, 0.0), sym(n * n, 0.0), arrow(n * n, 0.0);
  // The matrices are dense and stored by rows. For i = 2, tri gets 6.0 on the diagonal, -1.4 to
  // its right and -1.8 below it, so it is not symmetric; sym writes one value to both places.
  for (int i = 0; i < n; ++i) {
    tri[i * n + i] = 4.0 + i;
    sym[i * n + i] = 3.0 + 0.5 * i;
    arrow[i * n + i] = 5.0 - 0.3 * i;
    if (i + 1 < n) {
      tri[i * n + i + 1] = -1.0 - 0.2 * i;
      tri[(i + 1) * n + i] = -2.0 + 0.1 * i;
      sym[i * n + i + 1] = sym[(i + 1) * n + i] = -1.0 + 0.15 * i;
      arrow[i * n + n - 1] = 0.5 + 0.1 * i;
      arrow[(n - 1) * n + i] = -0.7 + 0.2 * i;
    }
  }
  const std::vector<double> b = {1.0, -2.0, 0.5, 3.0, -1.5, 2.5};
  // In the arrow, eliminating an unknown changes only the last diagonal entry, which is already in
  // the pattern, so nothing is dropped.
  for (const auto& rows : {tri, arrow}) {
    const ColumnMatrix m = from_dense(n, rows);
    const std::vector<double> exact = dense_solve(m, b);
    EXPECT_LT(max_abs_diff(precond_apply<slap::detail::IluFactor>(m, b), exact),
              1e-13 * max_abs(exact));
  }
  // The symmetric matrix goes to IcFactor, the factor used with CG.
  const ColumnMatrix m = from_dense(n, sym);
  const std::vector<double> exact = dense_solve(m, b);
  EXPECT_LT(max_abs_diff(precond_apply<slap::detail::IcFactor>(m, b), exact),
            1e-13 * max_abs(exact));
}

// The gathered product serves only a matrix equal to its transpose in
// pattern and values; there it gives the column-storage product.
TEST(SlapSolve, SymmetricMatricesAreRecognisedForTheGatheredProduct) {
  // The pressure matrix with each entry above the diagonal set to its
  // mirror below (the element sums leave them apart by rounding).
  ColumnMatrix sym = pressure3();
  // JA and IA count from 1, hence the - 1 and + 1. For j = 3 and i = 1, both counted from 0, the
  // entry in row 1 of column 3 is above the diagonal and takes the value found in column 1 at row
  // 3.
  for (int j = 0; j < sym.n; ++j)
    for (int p = sym.ja[j] - 1; p < sym.ja[j + 1] - 1; ++p)
      if (const int i = sym.ia[p] - 1; i < j)
        for (int q = sym.ja[i] - 1; q < sym.ja[i + 1] - 1; ++q)
          if (sym.ia[q] == j + 1) sym.a[p] = sym.a[q];
  ColumnMatrix value = sym;  // one value above the diagonal changed
  // JA counts from 1, so used as an index from 0 it lands on the second entry of the column. The
  // factor 1 + 1e-15 moves the value by a few units in the last place, which only an exact
  // comparison notices.
  value.a[value.ja[5]] *= 1.0 + 1e-15;
  // Row 1 holds a 1.0 in column 0, and its mirror place holds zero.
  const std::vector<double> dense_rows = {4.0, 0.0, 0.0, 1.0, 4.0, 0.0, 0.0, 0.0, 4.0};
  const ColumnMatrix lower = from_dense(3, dense_rows);
  struct Case {
    const char* name;
    const ColumnMatrix& m;
    bool symmetric;
  };
  const Case cases[] = {{"symmetric", sym, true},
                        {"one value differs", value, false},
                        {"pattern not symmetric", lower, false},
                        {"transport", transport2(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const slap::detail::ColMatrix cm{c.m.n, c.m.nelt(), c.m.ia.data(), c.m.ja.data(),
                                     c.m.a.data()};
    long long ni = 0, nr = 0;
    slap::detail::IcFactor::lengths(cm, ni, nr);
    std::vector<int> iw(ni);
    std::vector<double> rw(nr);
    slap::detail::IcFactor f, kept;
    f.build(cm, iw.data(), rw.data());
    // Attach takes up the arrays that build has just filled, so it must come second. A kept factor
    // has to reach the same verdict on symmetry as a new one.
    kept.attach(cm, iw.data(), rw.data());
    EXPECT_EQ(f.symmetric, c.symmetric);
    EXPECT_EQ(kept.symmetric, c.symmetric);
  }
  const slap::detail::ColMatrix cm{sym.n, sym.nelt(), sym.ia.data(), sym.ja.data(),
                                   sym.a.data()};
  const std::vector<double> x = smooth_rhs(sym.n);
  std::vector<double> y(sym.n), gathered(sym.n);
  slap::detail::matvec(cm, x.data(), y.data());
  slap::detail::matvec_symmetric(cm, x.data(), gathered.data());
  // The two products add their terms in different orders, so they agree only to rounding.
  EXPECT_LT(max_abs_diff(y, gathered), 1e-13 * max_abs(y));
  // CG on it, with the gathered product, reaches the direct solution.
  Call call;
  call.method = Method::CG;
  call.tol = 1e-12;
  // Here x serves as the right-hand side.
  const Outcome o = solve(sym, x, std::vector<double>(sym.n, 0.0), call);
  EXPECT_EQ(o.ierr, 0);
  const std::vector<double> exact = dense_solve(sym, x);
  EXPECT_LT(max_abs_diff(o.x, exact), 1e-9 * max_abs(exact));
}
