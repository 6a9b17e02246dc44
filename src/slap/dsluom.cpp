// Orthomin(NSAVE) preconditioned with the incomplete L U factor.
//
// Each step minimises ||b - A x|| along the direction p = M^-1 r made
// A-orthogonal (A p_i . A p_j = 0) to the last NSAVE directions.  The
// directions p_i and their images q_i = A p_i live in a ring of NSAVE + 1
// slots.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "slap/slap.h"
#include "slap/slap_internal.h"

namespace slap {

void DSLUOM(int N, const double* B, double* X, int NELT, const int* IA, const int* JA,
            const double* A, int ISYM, int NSAVE, int ITOL, double& TOL, int ITMAX,
            int& ITER, double& ERR, int& IERR, int IUNIT, double* RWORK, int LENW,
            int* IWORK, int LENIW, KeptFactor* KEPT) {
  using namespace detail;
  const ColMatrix m{N, NELT, IA, JA, A};
  Run run("DSLUOM", IUNIT, KEPT);
  if (!run.start(m, ISYM, ITOL, ITOL == 1 || ITOL == 2, NSAVE, NSAVE >= 0, TOL, ITMAX, ITER, ERR,
                 IERR))
    return;
  const long long n = N;
  const long long k = NSAVE;
  IluFactor f;
  double* __restrict r = run.factorise(m, f, n * (2 * k + 5) + 2 * (k + 1), 2LL * NELT + 11,
                                       NELT + k + n * (3 * k + 9) + 1, IWORK, LENIW, RWORK,
                                       LENW, TOL, IERR);
  if (r == nullptr) return;
  const std::size_t sn = static_cast<std::size_t>(N);
  const int nslot = NSAVE + 1;
  double* __restrict z = r + sn;
  double* __restrict w = z + sn;
  double* P = w + sn;
  double* Q = P + sn * nslot;
  double* qq = Q + sn * nslot;  // (q_i, q_i) per slot
  double* bt = qq + nslot;      // orthogonalisation coefficients
  double* __restrict x = X;

  const double bnorm = rhs_norm(f, ITOL == 2, N, B, z);
  if (run.zero_rhs(bnorm, N, x, IERR)) return;
  double err = first_residual(run, m, f, B, x, r, z, ITOL == 2, bnorm);

  const int itmax = std::max(ITMAX, 0);
  int it = 0;
  int hard = 0;
  if (!(err < TOL)) {
    hard = 2;
    int cur = 0;
    int filled = 1;
    copy(N, z, P);
    matvec(m, P, Q);
    qq[0] = dot(N, Q, Q);
    while (it < itmax) {
      double* __restrict p = P + sn * cur;
      double* __restrict q = Q + sn * cur;
      if (!(qq[cur] > 0.0)) {
        hard = 6;
        break;
      }
      ++it;
      const double alpha = dot(N, r, q) / qq[cur];
      double rr = 0.0;
      for (std::size_t i = 0; i < sn; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        rr += r[i] * r[i];
      }
      f.apply(r, z);
      err = (ITOL == 1 ? std::sqrt(rr) : norm2(N, z)) / bnorm;
      run.iteration(it, err);
      if (err < TOL) {
        hard = 0;
        break;
      }
      if (it >= itmax) break;

      // Next direction: z made A-orthogonal to the kept ones.
      matvec(m, z, w);
      const int next = (cur + 1) % nslot;
      const int count = filled;  // slots 0..count-1 hold directions
      const int skip = filled == nslot ? next : -1;
      multi_dot(N, Q, sn, count, skip, w, bt);
      for (int i = 0; i < count; ++i) bt[i] = i == skip ? 0.0 : bt[i] / qq[i];
      double* pn = P + sn * next;
      double* qn = Q + sn * next;
      copy(N, z, pn);
      copy(N, w, qn);
      multi_axpy(N, P, sn, count, skip, bt, pn);
      multi_axpy(N, Q, sn, count, skip, bt, qn);
      qq[next] = dot(N, qn, qn);
      cur = next;
      filled = std::min(filled + 1, nslot);
    }
  }
  ITER = it;
  ERR = err;
  IERR = run.finish(hard, it, err);
}

}  // namespace slap
