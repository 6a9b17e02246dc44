// Conjugate gradient preconditioned with the incomplete L D L^T factor.
#include <algorithm>
#include <cmath>

#include "slap/slap.h"
#include "slap/slap_internal.h"

namespace slap {

void DSICCG(int N, const double* B, double* X, int NELT, const int* IA, const int* JA,
            const double* A, int ISYM, int ITOL, double& TOL, int ITMAX, int& ITER,
            double& ERR, int& IERR, int IUNIT, double* RWORK, int LENW, int* IWORK,
            int LENIW) {
  using namespace detail;
  ITER = 0;
  ERR = 0.0;
  const ColMatrix m{N, NELT, IA, JA, A};
  Run run("DSICCG", IUNIT);
  if (!run.start(m, ISYM, ITOL, ITOL == 1 || ITOL == 2, 0, true, TOL, ITMAX, IERR)) return;

  long long fint = 0, freal = 0;
  ic_lengths(m, fint, freal);
  const long long n = N;
  const long long c = (n + NELT) / 2;
  if (!run.reserve(std::max(fint, 2 * c + 11), std::max(freal + 4 * n, c + 5 * n + 1), LENIW,
                   LENW, TOL, IERR))
    return;

  IcFactor f;
  run.patched_pivots(ic_build(m, IWORK, RWORK, f));
  double* __restrict r = RWORK + freal;
  double* __restrict z = r + n;
  double* __restrict p = z + n;
  double* __restrict q = p + n;
  double* __restrict x = X;

  // Scale of the stopping test.
  double bnorm;
  if (ITOL == 1) {
    bnorm = norm2(N, B);
  } else {
    f.apply(B, q);
    bnorm = norm2(N, q);
  }
  if (bnorm == 0.0) {  // b = 0: x = 0 is the solution
    std::fill(x, x + n, 0.0);
    run.iteration(0, 0.0);
    IERR = run.finish(0, 0, 0.0);
    return;
  }

  residual(m, B, x, r);
  f.apply(r, z);
  double rz = dot(N, r, z);
  double err = (ITOL == 1 ? norm2(N, r) : norm2(N, z)) / bnorm;
  run.iteration(0, err);

  const int itmax = std::max(ITMAX, 0);
  int it = 0;
  int hard = 0;
  if (!(err < TOL)) {
    hard = 2;
    if (!(rz > 0.0)) hard = 5;
    copy(N, z, p);
    while (hard == 2 && it < itmax) {
      matvec(m, p, q);
      const double pq = dot(N, p, q);
      if (!(pq > 0.0)) {
        hard = 6;
        break;
      }
      ++it;
      const double alpha = rz / pq;
      double rr = 0.0;
      for (int i = 0; i < N; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        rr += r[i] * r[i];
      }
      f.apply(r, z);
      double rz_new = 0.0, zz = 0.0;
      for (int i = 0; i < N; ++i) {
        rz_new += r[i] * z[i];
        zz += z[i] * z[i];
      }
      err = std::sqrt(ITOL == 1 ? rr : zz) / bnorm;
      run.iteration(it, err);
      if (err < TOL) {
        hard = 0;
        break;
      }
      if (!(rz_new > 0.0)) {
        hard = 5;
        break;
      }
      const double beta = rz_new / rz;
      rz = rz_new;
      for (int i = 0; i < N; ++i) p[i] = z[i] + beta * p[i];
    }
  }
  ITER = it;
  ERR = err;
  IERR = run.finish(hard, it, err);
}

}  // namespace slap
