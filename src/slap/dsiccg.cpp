// Conjugate gradient preconditioned with the incomplete L D L^T factor.
#include <algorithm>
#include <cmath>

#include "slap/slap.h"
#include "slap/slap_internal.h"

namespace slap {

void DSICCG(int N, const double* B, double* X, int NELT, const int* IA, const int* JA,
            const double* A, int ISYM, int ITOL, double& TOL, int ITMAX, int& ITER,
            double& ERR, int& IERR, int IUNIT, double* RWORK, int LENW, int* IWORK,
            int LENIW, KeptFactor* KEPT) {
  using namespace detail;
  const ColMatrix m{N, NELT, IA, JA, A};
  Run run("DSICCG", IUNIT, KEPT);
  if (!run.start(m, ISYM, ITOL, ITOL == 1 || ITOL == 2, 0, true, TOL, ITMAX, ITER, ERR, IERR))
    return;
  const long long n = N;
  // Room for the diagonal and one triangle of a fully stored symmetric matrix: n = 3 with NELT = 7
  // gives 5, three diagonal entries and two below.
  const long long c = (n + NELT) / 2;
  IcFactor f;
  double* __restrict r =
      run.factorise(m, f, 4 * n, 2 * c + 11, c + 5 * n + 1, IWORK, LENIW, RWORK, LENW, TOL, IERR);
  if (r == nullptr) return;
  double* __restrict z = r + n;
  double* __restrict p = z + n;
  double* __restrict q = p + n;
  double* __restrict x = X;

  const double bnorm = rhs_norm(f, ITOL == 2, N, B, q);
  if (run.zero_rhs(bnorm, N, x, IERR)) return;
  double err = first_residual(run, m, f, B, x, r, z, ITOL == 2, bnorm);
  double rz = dot(N, r, z);

  const int itmax = std::max(ITMAX, 0);
  int it = 0;
  // Outcome passed to finish: 0 converged, 2 iterations used up, 5 r.z not positive, 6 p.Ap not
  // positive.
  int hard = 0;
  // Negated comparisons let a NaN through to the breakdown tests instead of passing as
  // convergence.
  if (!(err < TOL)) {
    hard = 2;
    if (!(rz > 0.0)) hard = 5;
    copy(N, z, p);
    while (hard == 2 && it < itmax) {
      // With every entry matched by its mirror, column j equals row j, so the product can gather
      // each y(j) as one sum.
      if (f.symmetric)
        matvec_symmetric(m, p, q);
      else
        matvec(m, p, q);
      const double pq = dot(N, p, q);
      // Tested before the step is counted and before the division, so x and r keep their last
      // values.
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
      // Tested before r.z: an exact solution makes r.z zero too, and must end as converged, not as
      // a breakdown.
      if (err < TOL) {
        hard = 0;
        break;
      }
      if (!(rz_new > 0.0)) {
        hard = 5;
        break;
      }
      // Needs the old rz, so it is formed before rz is overwritten.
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
