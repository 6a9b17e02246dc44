// Calls one of the three solvers with work arrays of the booked lengths.
#pragma once

#include <string>
#include <vector>

#include "fe_matrices.h"
#include "slap/slap.h"

namespace slaptest {

// Gives the tests one call for all three solvers. A test fills in a Call, and solve() books the
// work arrays, picks the entry point by method and returns everything the solver wrote in an
// Outcome. The defaults describe an ordinary solve, so a test sets only what it is about.
enum class Method { CG, GMRES, Orthomin };

inline std::string method_name(Method m) {
  return m == Method::CG ? "DSICCG" : m == Method::GMRES ? "DSLUGM" : "DSLUOM";
}

// Work lengths as the simulator books them: integer, then real.
inline std::pair<int, int> booked_lengths(Method method, int n, int nelt, int nsave) {
  // For CG, c counts the diagonal and one triangle of a symmetric pattern: a tridiagonal matrix
  // with n = 3 and nelt = 7 has c = 5 and books 21 integers and 21 reals. The others grow with
  // NSAVE: n = 100, nelt = 500 and nsave = 10 need 2232 reals for GMRES and 4411 for Orthomin.
  switch (method) {
    case Method::CG: {
      const int c = (n + nelt) / 2;
      return {2 * c + 11, c + 5 * n + 1};
    }
    case Method::GMRES:
      return {2 * nelt + 31, nelt + nsave * (nsave + 3) + n * (nsave + 6) + 2};
    case Method::Orthomin:
      return {2 * nelt + 11, nelt + nsave + n * (3 * nsave + 9) + 1};
  }
  return {0, 0};
}

struct Call {
  Method method = Method::CG;
  int itol = 1;
  double tol = 1e-10;
  int itmax = 1000;
  int nsave = 10;
  int isym = 0;
  int iunit = 0;
  int n = -1;           // N passed; -1: the matrix order
  int leniw_less = 0;   // shortens the booked lengths
  int lenw_less = 0;
};

struct Outcome {
  // Holds the start vector on entry to the solver and the solution afterwards.
  std::vector<double> x;
  int iter = -1;
  int ierr = -1;
  double err = -1.0;
  double tol = 0.0;  // TOL after the call
};

inline Outcome solve(const ColumnMatrix& m, const std::vector<double>& b,
                     std::vector<double> x0, const Call& c) {
  const int n = c.n == -1 ? m.n : c.n;
  const int nelt = m.nelt();
  // Booked from the true matrix order even when another N is passed, and a negative NSAVE counts
  // as 0 here only. The solver still receives both values as given.
  auto [leniw, lenw] = booked_lengths(c.method, m.n, nelt, c.nsave < 0 ? 0 : c.nsave);
  leniw -= c.leniw_less;
  lenw -= c.lenw_less;
  // At least one element, so data() points at real storage even when the length passed is zero or
  // negative.
  std::vector<int> iwork(leniw > 0 ? leniw : 1);
  std::vector<double> rwork(lenw > 0 ? lenw : 1);
  Outcome o;
  o.x = std::move(x0);
  // The solver may change TOL, so it works on this copy and the Call stays as it was.
  o.tol = c.tol;
  switch (c.method) {
    case Method::CG:
      slap::DSICCG(n, b.data(), o.x.data(), nelt, m.ia.data(), m.ja.data(), m.a.data(), c.isym,
                   c.itol, o.tol, c.itmax, o.iter, o.err, o.ierr, c.iunit, rwork.data(), lenw,
                   iwork.data(), leniw);
      break;
    case Method::GMRES:
      slap::DSLUGM(n, b.data(), o.x.data(), nelt, m.ia.data(), m.ja.data(), m.a.data(), c.isym,
                   c.nsave, c.itol, o.tol, c.itmax, o.iter, o.err, o.ierr, c.iunit, rwork.data(),
                   lenw, iwork.data(), leniw);
      break;
    case Method::Orthomin:
      slap::DSLUOM(n, b.data(), o.x.data(), nelt, m.ia.data(), m.ja.data(), m.a.data(), c.isym,
                   c.nsave, c.itol, o.tol, c.itmax, o.iter, o.err, o.ierr, c.iunit, rwork.data(),
                   lenw, iwork.data(), leniw);
      break;
  }
  return o;
}

inline double max_abs(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

// The length of a sets the loop, so b must be at least as long.
inline double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s = std::max(s, std::fabs(a[i] - b[i]));
  return s;
}

}  // namespace slaptest
