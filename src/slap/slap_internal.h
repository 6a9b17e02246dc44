// Building blocks shared by the three solvers: the column-stored matrix and
// its products, vector kernels, the two incomplete factorisations, and the
// bookkeeping of arguments, warnings and the iteration history.
#pragma once

#include <algorithm>
#include <cstddef>

#include "slap/slap.h"

namespace slap::detail {

// ------------------------------------------------------------------ matrix ---

// A matrix in SLAP Column storage with 1-based IA/JA contents.
struct ColMatrix {
  int n = 0;
  int nelt = 0;
  const int* ia = nullptr;
  const int* ja = nullptr;
  const double* a = nullptr;
};

// True when the lists are in SLAP Column form: JA(1) = 1, JA(N+1) = NELT+1,
// every column non-empty with its diagonal first and the other rows in
// strictly ascending order within 1..N, none of them the diagonal again.
bool valid_column_storage(const ColMatrix& m);

// y = A x.
void matvec(const ColMatrix& m, const double* x, double* y);
// y = A x for a matrix that equals its transpose: column j is row j, so
// each y(j) is summed in registers from one column instead of scattered
// over n entries of y.
void matvec_symmetric(const ColMatrix& m, const double* x, double* y);
// r = b - A x.
void residual(const ColMatrix& m, const double* b, const double* x, double* r);

// ------------------------------------------------------------------ vectors ---

double dot(int n, const double* x, const double* y);
double norm2(int n, const double* x);
void copy(int n, const double* x, double* y);

// out[i] = V_i . w for i = 0..m-1, V_i = base + i * stride, skipping i = skip;
// returns w . w, taken in the same pass.  Rows are taken in blocks so that w
// stays in the first-level cache.
double multi_dot(int n, const double* base, std::size_t stride, int m, int skip,
                 const double* w, double* out);
// w -= sum_i h[i] V_i over the same vectors; returns w . w afterwards, taken
// while each block of w is still in the cache.
double multi_axpy(int n, const double* base, std::size_t stride, int m, int skip,
                  const double* h, double* w);

// ---------------------------------------------------------- preconditioners ---

// Incomplete L D L^T with the pattern of the lower triangle of A.  The
// strict lower triangle of L is kept by columns, i.e. as the rows of L^T:
// row k lists the i > k of column k of A, ascending.
struct IcFactor {
  int n = 0;
  const int* ptr = nullptr;     // n + 1 row starts (0-based)
  const int* col = nullptr;     // the i of each entry (0-based)
  const double* val = nullptr;  // L(i, k)
  const double* dinv = nullptr; // 1 / D(k)
  bool symmetric = false;       // A equals its transpose exactly, pattern and values

  // Work lengths that build() needs: integers and reals; `kept` (if not
  // null) receives the reals that the factor keeps after the build, the
  // rest being scratch of the elimination that the caller may reuse.
  static void lengths(const ColMatrix& m, long long& nint, long long& nreal,
                      long long* kept = nullptr);
  // Builds the factor in the work arrays; returns the number of pivots that
  // were not positive and were replaced.
  int build(const ColMatrix& m, int* iwork, double* rwork);
  // Takes the factor that build() left in the work arrays for m.
  void attach(const ColMatrix& m, int* iwork, double* rwork);
  // z = (L D L^T)^-1 r; r and z may be the same array.
  void apply(const double* r, double* z) const;
};

// Incomplete L U with the pattern of A, A ~ Lhat Uhat: Lhat lower with the
// pivots on its diagonal, Uhat unit upper, both kept by columns.  The
// columns of Lhat (rows below the diagonal, ascending) fill the front of
// the off-diagonal space; those of Uhat (rows above the diagonal,
// descending) fill it from the back, column 0 last, so that each
// triangular solve streams through one compact block in order.
struct IluFactor {
  int n = 0;
  const int* lptr = nullptr;    // column k of Lhat: lptr[k] .. lptr[k + 1] - 1
  const int* uptr = nullptr;    // column j of Uhat: uptr[j + 1] .. uptr[j] - 1
  const int* col = nullptr;     // row of each entry (0-based)
  const double* val = nullptr;  // Lhat(i, k), i > k, and Uhat(i, j), i < j
  const double* dinv = nullptr; // 1 / Lhat(k, k)

  static void lengths(const ColMatrix& m, long long& nint, long long& nreal,
                      long long* kept = nullptr);
  // Builds the factor; returns the number of zero pivots that were replaced.
  int build(const ColMatrix& m, int* iwork, double* rwork);
  void attach(const ColMatrix& m, int* iwork, double* rwork);
  // z = (L U)^-1 r; r and z may be the same array.
  void apply(const double* r, double* z) const;
};

// ------------------------------------------------------------- bookkeeping ---

// Smallest tolerance the solvers accept: 500 machine epsilon.
double min_tolerance();

// One call of a solver: argument checks, work space, warnings, the
// iteration history and the final error flag.
class Run {
 public:
  // `kept` (may be null): the factor left by an earlier call, see KEPT in
  // slap.h.
  Run(const char* name, int iunit, KeptFactor* kept) : name_(name), iunit_(iunit), kept_(kept) {}

  // Clears ITER and ERR, writes the header and checks the input: N, ITOL,
  // ISYM, NSAVE, then the storage form.  On an error sets IERR = 3 and
  // returns false.
  bool start(const ColMatrix& m, int isym, int itol, bool itol_ok, int nsave, bool nsave_ok,
             double tol, int itmax, int& iter, double& err, int& ierr);

  // Checks the work lengths (IERR 1) against the larger of the booked ones
  // and what the factor plus `vec_reals` reals need, resets a TOL below
  // min_tolerance() (warning 4) and builds the factor (warning 7), or takes
  // the kept one.  Returns the real work space after the factor, or null on
  // IERR 1.
  template <class Factor>
  double* factorise(const ColMatrix& m, Factor& f, long long vec_reals, long long booked_iw,
                    long long booked_rw, int* iwork, int leniw, double* rwork, int lenw,
                    double& tol, int& ierr) {
    long long fint = 0, freal = 0, fkept = 0;
    Factor::lengths(m, fint, freal, &fkept);
    // The vectors follow the kept factor and may overlap the scratch of
    // the build.
    const long long need_rw = std::max(freal, fkept + vec_reals);
    if (!reserve(std::max(fint, booked_iw), std::max(need_rw, booked_rw), leniw, lenw, tol, ierr))
      return nullptr;
    if (kept_ != nullptr && kept_->valid) {
      f.attach(m, iwork, rwork);
      patched_pivots(kept_->patched);
    } else {
      const int patched = f.build(m, iwork, rwork);
      patched_pivots(patched);
      if (kept_ != nullptr) *kept_ = KeptFactor{true, patched};
    }
    return rwork + fkept;
  }

  // With b = 0 the solution is x = 0: sets it, finishes and returns true.
  bool zero_rhs(double bnorm, int n, double* x, int& ierr);
  void iteration(int iter, double err);
  // Final IERR from a hard error (0 or 1, 2, 3, 5, 6) and the warnings 7
  // and 4; writes the closing line.
  int finish(int hard_error, int iter, double err);

 private:
  bool reserve(long long need_iw, long long need_rw, int leniw, int lenw, double& tol,
               int& ierr);
  void patched_pivots(int count);
  void line(const char* text);

  const char* name_;
  int iunit_;
  KeptFactor* kept_;
  bool tol_reset_ = false;
  int patched_ = 0;
};

// Scale of the stopping test: ||b||, or ||M^-1 b|| when `preconditioned`
// (tmp receives M^-1 b).
template <class Factor>
double rhs_norm(const Factor& f, bool preconditioned, int n, const double* b, double* tmp) {
  if (!preconditioned) return norm2(n, b);
  f.apply(b, tmp);
  return norm2(n, tmp);
}

// r = b - A x and z = M^-1 r for a start; returns the stopping test of x
// (on z when `preconditioned`) and writes it to the history as iteration 0.
template <class Factor>
double first_residual(Run& run, const ColMatrix& m, const Factor& f, const double* b,
                      const double* x, double* r, double* z, bool preconditioned, double bnorm) {
  residual(m, b, x, r);
  f.apply(r, z);
  const double err = norm2(m.n, preconditioned ? z : r) / bnorm;
  run.iteration(0, err);
  return err;
}

}  // namespace slap::detail
