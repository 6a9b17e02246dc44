// Preconditioned iterative solvers for sparse linear systems A x = b, with
// the argument lists of the classic SLAP routines:
//
//   DSICCG  incomplete-Cholesky preconditioned conjugate gradient
//           (symmetric positive definite A);
//   DSLUGM  incomplete-LU preconditioned restarted GMRES(NSAVE);
//   DSLUOM  incomplete-LU preconditioned Orthomin(NSAVE).
//
// Matrix storage ("SLAP Column"): all entries of A are stored (ISYM = 0),
// column by column.  Column j (1..N) occupies positions JA(j) .. JA(j+1)-1 of
// IA and A; JA(N+1) = NELT + 1.  The first entry of every column is its
// diagonal (IA = j), the other rows follow in strictly ascending order.
// IA and JA hold 1-based numbers; the C++ arrays themselves are ordinary
// pointers to their first element (IA[0] is IA(1)).  IA, JA and A are read
// only and come back unchanged.  Storage that breaks these rules (also
// SLAP Triad lists, where JA(N+1) is not NELT + 1) is an input error
// (IERR = 3): callers convert triad lists to column form before the call.
//
// Preconditioners use the matrix's own sparsity pattern (no fill):
//   DSICCG  incomplete L D L^T of the lower triangle of A;
//   DSLUGM, DSLUOM  incomplete L U of A.
// A pivot that is zero (or, for the Cholesky form, not positive) is replaced
// by a value of the scale of its original row, the solve continues, and
// IERR = 7 reports it; no NaN is produced.
//
// Arguments (those of the classic routines):
//   N       number of unknowns (>= 1).
//   B       right-hand side, N values.
//   X       start vector on entry; on return the last iterate (also when
//           the solve fails with IERR 2, 5 or 6; unchanged with IERR 1, 3).
//   NELT, IA, JA, A   the matrix in SLAP Column storage (above).
//   ISYM    0 (all entries stored); other values are an input error.
//   NSAVE   GMRES: Krylov vectors per restart cycle (>= 1; a value above N
//           acts as N, the largest useful cycle);
//           Orthomin: previous directions kept (>= 0).
//   ITOL    stopping test:
//             1  ||b - A x|| / ||b|| < TOL;
//             2  ||M^-1 (b - A x)|| / ||M^-1 b|| < TOL  (M the preconditioner);
//             0  GMRES only: its natural test, the residual estimate of the
//                left-preconditioned least-squares problem relative to
//                ||M^-1 b|| (the same quantity as ITOL 2).
//           Other values are an input error.  GMRES works with the
//           preconditioner on the right for ITOL 1 (its residual estimate is
//           then ||b - A x||) and on the left for ITOL 0 and 2.
//   TOL     tolerance; below 500 machine epsilon it is reset to that value
//           (written back) and IERR = 4 is reported while the solve goes on.
//   ITMAX   largest number of iterations (GMRES: inner iterations over all
//           restart cycles).  A value below 0 counts as 0.
//   ITER    iterations used (on IERR 5 or 6 those completed before the
//           breakdown).  With B = 0 the solution X = 0 is returned at once
//           (ITER = 0, ERR = 0).
//   ERR     the value of the stopping test at the last iterate, from the
//           method's own recurrences.
//   IERR    0 converged;
//           1 LENW or LENIW too small (lengths below);
//           2 no convergence within ITMAX iterations;
//           3 input error: N < 1, ITOL, ISYM or NSAVE out of range, or
//             matrix storage not in SLAP Column form;
//           4 TOL was too small and was reset (converged otherwise);
//           5 DSICCG: the preconditioner is not positive definite;
//           6 DSICCG: the matrix is not positive definite ((p, A p) <= 0);
//             DSLUOM: the method broke down (A p = 0 for a search direction);
//           7 the incomplete factorisation met zero or (DSICCG) non-positive
//             pivots that were replaced (converged otherwise).
//           An error 2, 5 or 6 takes precedence over 7, and 7 over 4.
//   IUNIT   text unit for the iteration history (textio), written when
//           IUNIT > 0: a header line, one line per iteration with the value
//           of the stopping test, and a closing line with IERR.
//   RWORK, LENW    real work array and its length;
//   IWORK, LENIW   integer work array and its length.
//           Minimum lengths (c = (N + NELT) / 2 in integer division):
//             DSICCG  LENIW >= 2 c + 11,      LENW >= c + 5 N + 1;
//             DSLUGM  LENIW >= 2 NELT + 31,
//                     LENW >= NELT + NSAVE (NSAVE + 3) + N (NSAVE + 6) + 2;
//             DSLUOM  LENIW >= 2 NELT + 11,
//                     LENW >= NELT + NSAVE + N (3 NSAVE + 9) + 1.
//           DSICCG keeps the lower triangle of A; when that triangle holds
//           more entries than the upper one (a non-symmetric pattern) it
//           needs correspondingly more than these minima.  The solvers use
//           no other heap memory.
//   KEPT    optional (null: the factor is built on every call).  A factor
//           left in IWORK and RWORK by an earlier call can serve again: when
//           KEPT->valid is true on entry, the caller guarantees that IWORK
//           and RWORK hold, untouched, the factor that an earlier call of
//           the same solver built for this very matrix (same IA, JA and A),
//           and the factorisation is skipped; warning 7 of that factor is
//           reported again.  On return KEPT->valid tells whether the work
//           arrays hold the factor of this matrix now.
#pragma once

#include <limits>

namespace slap {

// The smallest tolerance TOL the solvers take: 500 machine epsilon.
inline constexpr double kSmallestTolerance = 500.0 * std::numeric_limits<double>::epsilon();

struct KeptFactor {
  bool valid = false;
  int patched = 0;  // pivots replaced when the factor was built
};

void DSICCG(int N, const double* B, double* X, int NELT, const int* IA, const int* JA,
            const double* A, int ISYM, int ITOL, double& TOL, int ITMAX, int& ITER,
            double& ERR, int& IERR, int IUNIT, double* RWORK, int LENW, int* IWORK,
            int LENIW, KeptFactor* KEPT = nullptr);

void DSLUGM(int N, const double* B, double* X, int NELT, const int* IA, const int* JA,
            const double* A, int ISYM, int NSAVE, int ITOL, double& TOL, int ITMAX,
            int& ITER, double& ERR, int& IERR, int IUNIT, double* RWORK, int LENW,
            int* IWORK, int LENIW, KeptFactor* KEPT = nullptr);

void DSLUOM(int N, const double* B, double* X, int NELT, const int* IA, const int* JA,
            const double* A, int ISYM, int NSAVE, int ITOL, double& TOL, int ITMAX,
            int& ITER, double& ERR, int& IERR, int IUNIT, double* RWORK, int LENW,
            int* IWORK, int LENIW, KeptFactor* KEPT = nullptr);

}  // namespace slap
