// Argument checks, warnings and the iteration history of one solver call.
#include <cstdio>
#include <limits>

#include "slap/slap_internal.h"
#include "textio/textio.h"

namespace slap::detail {

double min_tolerance() { return kSmallestTolerance; }

void Run::line(const char* text) {
  // With a unit of 0 or below nothing is written, while the error flags are still set as usual.
  if (iunit_ <= 0) return;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%-7s %s", name_, text);
  textio::write_line(iunit_, buf);
}

// The checks form one chain, so only the first failure is reported, and the column lists are
// examined only once N is at least 1.
bool Run::start(const ColMatrix& m, int isym, int itol, bool itol_ok, int nsave,
                bool nsave_ok, double tol, int itmax, int& iter, double& err, int& ierr) {
  iter = 0;
  err = 0.0;
  char buf[128];
  std::snprintf(buf, sizeof buf, "N = %d  NELT = %d  ITOL = %d  TOL = %.4E  ITMAX = %d", m.n,
                m.nelt, itol, tol, itmax);
  line(buf);
  if (m.n < 1) {
    std::snprintf(buf, sizeof buf, "input error: N = %d", m.n);
  } else if (!itol_ok) {
    std::snprintf(buf, sizeof buf, "input error: ITOL = %d not accepted", itol);
  } else if (isym != 0) {
    std::snprintf(buf, sizeof buf, "input error: ISYM = %d, only 0 (all entries) is supported",
                  isym);
  } else if (!nsave_ok) {
    std::snprintf(buf, sizeof buf, "input error: NSAVE = %d out of range", nsave);
  } else if (!valid_column_storage(m)) {
    std::snprintf(buf, sizeof buf, "input error: IA/JA are not in SLAP Column form");
  } else {
    return true;
  }
  line(buf);
  // Withdraws the kept factor, so factorise() builds it anew next time unless the caller sets the
  // flag again.
  if (kept_ != nullptr) kept_->valid = false;
  ierr = finish(3, 0, 0.0);
  return false;
}

bool Run::reserve(long long need_iw, long long need_rw, int leniw, int lenw, double& tol,
                  int& ierr) {
  // Sizes are tested before TOL is touched, so a call ending with IERR 1 leaves TOL as given.
  if (need_iw > leniw || need_rw > lenw) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "work space too small: LENIW = %d of %lld, LENW = %d of %lld",
                  leniw, need_iw, lenw, need_rw);
    line(buf);
    if (kept_ != nullptr) kept_->valid = false;
    ierr = finish(1, 0, 0.0);
    return false;
  }
  // A NaN fails this comparison too and is reset. TOL = 1E-15 becomes about 1.1102E-13 in the
  // caller's variable.
  if (tol >= min_tolerance()) return true;
  tol = min_tolerance();
  tol_reset_ = true;
  char buf[64];
  std::snprintf(buf, sizeof buf, "TOL reset to %.4E", tol);
  line(buf);
  return true;
}

// Handling a zero norm here keeps first_residual() from dividing by it. The result can still be 7
// or 4 if factorise() recorded a warning before.
bool Run::zero_rhs(double bnorm, int n, double* x, int& ierr) {
  if (bnorm != 0.0) return false;
  for (int i = 0; i < n; ++i) x[i] = 0.0;
  iteration(0, 0.0);
  ierr = finish(0, 0, 0.0);
  return true;
}

void Run::patched_pivots(int count) {
  if (count == 0) return;
  patched_ += count;
  char buf[96];
  std::snprintf(buf, sizeof buf, "incomplete factorisation: %d pivot(s) replaced", count);
  line(buf);
}

void Run::iteration(int iter, double err) {
  if (iunit_ <= 0) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "ITER = %6d  ERR = %.5E", iter, err);
  line(buf);
}

int Run::finish(int hard_error, int iter, double err) {
  int ierr = hard_error;
  // Warnings count only without a hard error: with patched_ = 2 and a reset TOL, hard_error 0
  // gives 7, but hard_error 2 stays 2.
  if (ierr == 0) ierr = patched_ > 0 ? 7 : tol_reset_ ? 4 : 0;
  if (iunit_ > 0) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "IERR = %d  ITER = %d  ERR = %.5E", ierr, iter, err);
    line(buf);
  }
  return ierr;
}

}  // namespace slap::detail
