// Restarted GMRES preconditioned with the incomplete L U factor.
//
// ITOL 1 puts the preconditioner on the right, so that the least-squares
// residual of the Arnoldi process is ||b - A x||; ITOL 0 and 2 put it on the
// left, where that residual is ||M^-1 (b - A x)||.  Either way the test is
// available after every inner iteration at no extra cost.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "slap/slap.h"
#include "slap/slap_internal.h"

namespace slap {

void DSLUGM(int N, const double* B, double* X, int NELT, const int* IA, const int* JA,
            const double* A, int ISYM, int NSAVE, int ITOL, double& TOL, int ITMAX,
            int& ITER, double& ERR, int& IERR, int IUNIT, double* RWORK, int LENW,
            int* IWORK, int LENIW, KeptFactor* KEPT) {
  using namespace detail;
  const ColMatrix m{N, NELT, IA, JA, A};
  Run run("DSLUGM", IUNIT, KEPT);
  if (!run.start(m, ISYM, ITOL, ITOL >= 0 && ITOL <= 2, NSAVE, NSAVE >= 1, TOL, ITMAX, ITER, ERR,
                 IERR))
    return;
  // A Krylov space has at most N dimensions: longer cycles add nothing.
  const int kdim = std::min(NSAVE, N);
  const long long n = N;
  const long long k = kdim;
  const long long small = (k + 1) * k + 2 * k + 2 * (k + 1);  // H, rotations, g, h2
  IluFactor f;
  double* V = run.factorise(m, f, n * (k + 2) + small, 2LL * NELT + 31,
                            NELT + NSAVE * (NSAVE + 3LL) + n * (NSAVE + 6LL) + 2, IWORK, LENIW,
                            RWORK, LENW, TOL, IERR);  // kdim + 1 basis vectors
  if (V == nullptr) return;
  const std::size_t sn = static_cast<std::size_t>(N);
  const int ld = kdim + 1;        // leading dimension of H
  double* t = V + sn * ld;        // preconditioned vector (right preconditioning)
  double* H = t + sn;             // columns of the rotated Hessenberg matrix
  double* cs = H + static_cast<std::size_t>(ld) * kdim;
  double* sn_ = cs + kdim;
  double* g = sn_ + kdim;         // rotated right-hand side, then y
  double* h2 = g + ld;            // second Gram-Schmidt pass
  const bool right = (ITOL == 1);

  const double bnorm = rhs_norm(f, !right, N, B, t);
  if (run.zero_rhs(bnorm, N, X, IERR)) return;

  const int itmax = std::max(ITMAX, 0);
  int it = 0;
  int hard = 2;
  double err = 0.0;
  for (;;) {
    // Restart: residual of the current iterate, explicitly.
    residual(m, B, X, V);
    if (!right) f.apply(V, V);
    const double beta = norm2(N, V);
    err = beta / bnorm;
    if (it == 0) run.iteration(0, err);
    if (err < TOL) {
      hard = 0;
      break;
    }
    if (it >= itmax) break;
    const double rb = 1.0 / beta;
    for (std::size_t i = 0; i < sn; ++i) V[i] *= rb;
    g[0] = beta;
    for (int i = 1; i < ld; ++i) g[i] = 0.0;

    int jdone = 0;
    for (int j = 0; j < kdim; ++j) {
      ++it;
      const double* vj = V + sn * j;
      double* w = V + sn * (j + 1);
      if (right) {
        f.apply(vj, t);
        matvec(m, t, w);
      } else {
        matvec(m, vj, w);
        f.apply(w, w);
      }
      // Classical Gram-Schmidt, repeated once when it cancelled heavily.
      double* h = H + static_cast<std::size_t>(ld) * j;
      const double w0 = std::sqrt(multi_dot(N, V, sn, j + 1, -1, w, h));
      double wn = std::sqrt(multi_axpy(N, V, sn, j + 1, -1, h, w));
      if (wn < 0.7071067811865476 * w0) {
        multi_dot(N, V, sn, j + 1, -1, w, h2);
        wn = std::sqrt(multi_axpy(N, V, sn, j + 1, -1, h2, w));
        for (int i = 0; i <= j; ++i) h[i] += h2[i];
      }
      h[j + 1] = wn;
      if (wn > 0.0) {
        const double rw = 1.0 / wn;
        for (std::size_t i = 0; i < sn; ++i) w[i] *= rw;
      }
      // Earlier rotations, then the one that annihilates h[j+1].
      for (int i = 0; i < j; ++i) {
        const double a = h[i], b = h[i + 1];
        h[i] = cs[i] * a + sn_[i] * b;
        h[i + 1] = -sn_[i] * a + cs[i] * b;
      }
      const double den = std::hypot(h[j], h[j + 1]);
      if (den > 0.0) {
        cs[j] = h[j] / den;
        sn_[j] = h[j + 1] / den;
      } else {
        cs[j] = 1.0;
        sn_[j] = 0.0;
      }
      h[j] = den;
      h[j + 1] = 0.0;
      g[j + 1] = -sn_[j] * g[j];
      g[j] = cs[j] * g[j];
      err = std::fabs(g[j + 1]) / bnorm;
      run.iteration(it, err);
      jdone = j + 1;
      if (err < TOL || it >= itmax || wn == 0.0) break;
    }

    // y from the triangular system (a zero diagonal, a singular projected
    // system, contributes nothing), stored negated for the update.
    for (int i = jdone - 1; i >= 0; --i) {
      double s = g[i];
      for (int l = i + 1; l < jdone; ++l) s += H[static_cast<std::size_t>(ld) * l + i] * g[l];
      const double rii = H[static_cast<std::size_t>(ld) * i + i];
      g[i] = rii != 0.0 ? -s / rii : 0.0;
    }
    if (right) {
      std::fill(t, t + n, 0.0);
      multi_axpy(N, V, sn, jdone, -1, g, t);
      f.apply(t, t);
      for (std::size_t i = 0; i < sn; ++i) X[i] += t[i];
    } else {
      multi_axpy(N, V, sn, jdone, -1, g, X);
    }
    if (err < TOL) {
      hard = 0;
      break;
    }
    if (it >= itmax) break;
  }
  ITER = it;
  ERR = err;
  IERR = run.finish(hard, it, err);
}

}  // namespace slap
