// Band solver, iterative-solver wrapper and the dispatch between them.
#include "fem/linear_solution.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "fem/matrix_storage.h"
#include "slap/slap.h"
#include "textio/textio.h"

namespace {

const char* EquationLetter(int kind) { return kind == 1 ? "P" : "U"; }

int SummaryUnit() { return gFileTables.UnitTable(iSMY); }

// The closing block of a failed solution in the listing.
void WriteTerminationBlock() {
  textio::write_fmt(ListingUnit(),
                    "(/, /, /, /, /, /, /, /, 11X, \"SIMULATION TERMINATED DUE TO \", "
                    "\"ERROR DURING MATRIX SOLUTION\", /, 11X, \"********** ********** *** ** \", "
                    "\"***** ****** ****** ********\")");
}

// The report of a band solution that met a zero or non-finite pivot
// (failure > 0) or produced a non-finite value (failure < 0).
void ReportBandFailure(int kind, int failure) {
  static const textio::Format& layout = textio::cached_format(
      "(/, /, 3X, 62(\"*\"), /, 5X, A1, \"-MATRIX SOLUTION TERMINATED IN THE BAND SOLVER:\", /, "
      "8X, A, I9, /, 3X, 62(\"*\"), /, /)");
  const char* what = failure > 0 ? "Zero or non-finite pivot in equation........"
                                 : "Non-finite solution value in equation......";
  // The sign only tells the two failures apart, so a result of -17 is reported as a non-finite
  // value in equation 17.
  const int row = failure > 0 ? failure : -failure;
  for (int unit : {textio::kConsole, SummaryUnit()})
    textio::write_fmt(unit, layout, EquationLetter(kind), what, row);
  WriteTerminationBlock();
}

// "-d" dump of the column lists and values handed to the solver.
void WriteColumnDump(int nelt, const double* A) {
  const int lst = ListingUnit();
  const SolverStorage& s = gSolverStorage;
  const std::span<const int> ia(s.IA.data(), static_cast<std::size_t>(nelt));
  // JA has NELT entries only in triad storage, where the one call of this dump is made; with
  // LAPCOL it is allocated with NN + 1 and this span would run past its end.
  const std::span<const int> ja(s.JA.data(), static_cast<std::size_t>(nelt));
  const std::span<const double> a(A, static_cast<std::size_t>(nelt));
  textio::write_fmt(lst, "(/, /, A)", "Column Format - Triad Converted to Column using SLAP Routines");
  textio::write_fmt(lst, "(A7, 20(1X, I6), 1000(/, 7X, 20(1X, I6)))", "SLAP ia", ia);
  textio::write_fmt(lst, "(A7, 20(1X, I6), 1000(/, 7X, 20(1X, I6)))", "SLAP ja", ja);
  textio::write_fmt(lst, "(A7, 20(1X, E13.5), 1000(/, 7X, 20(1X, E13.5)))", "SLAP a", a);
}

}  // namespace

// Elimination overwrites C in place: the upper factor stays on and right of the diagonal column,
// the negated multipliers left of it. The substitutions read nothing else of the matrix, which is
// why state 2 can solve for a new right-hand side with C as an earlier call left it.
int BANSOL(int state, arrays::Array2<double>& C, arrays::Array1<double>& R, int N, int IHALF,
           int LDIM) {
  // Band column of the main diagonal. With IHALF 2 it is column 3, and entry (5, 4) lies in column
  // 3 + 4 - 5 = 2.
  const int nb = IHALF + 1;
  double* c = C.data();
  double* r = R.data();
  const std::ptrdiff_t ld = LDIM;
  // Entry of row i (1-based) in band column col (1-based).
  auto at = [c, ld](int i, int col) -> double& { return c[(i - 1) + (col - 1) * ld]; };
  // Only an exact zero or a NaN or infinity is refused; a tiny pivot passes, as no rows are
  // exchanged.
  auto badPivot = [](double v) { return v == 0.0 || !std::isfinite(v); };

  if (state == 0 || state == 1) {
    // Each step k updates the window of rows and columns k + 1 .. k + h.
    // Row k and the multipliers are copied first so that the update runs
    // along the band's diagonals, which are contiguous in C.
    std::vector<double> mult(static_cast<std::size_t>(IHALF) + 1);
    // Both copies are indexed by the distance t from row k, 1 to IHALF; slot 0 stays unused.
    std::vector<double> pivotRow(static_cast<std::size_t>(IHALF) + 1);
    for (int k = 1; k <= N - 1; ++k) {
      const double pivot = at(k, nb);
      // Leaves C partly eliminated, so it has to be assembled anew before another solve.
      if (badPivot(pivot)) return k;
      const double f = 1.0 / pivot;
      // Rows below k that the band reaches, cut off at the last equation: N 10, IHALF 3 and k 9
      // give min(12, 10) - 9 = 1.
      const int h = std::min(k + IHALF, N) - k;
      for (int t = 1; t <= h; ++t) {
        double& entry = at(k + t, nb - t);
        // Stored with its sign turned, so that both the update below and the forward substitution
        // add instead of subtract.
        entry = -f * entry;
        mult[t] = entry;
        pivotRow[t] = at(k, nb + t);
      }
      // Diagonal d holds the entries (k + t, k + t + d), all in band column nb + d; the window of
      // h rows and columns meets the diagonals 1 - h to h - 1.
      for (int d = 1 - h; d <= h - 1; ++d) {
        double* diag = &at(k, nb + d);  // row k + t of this diagonal is diag[t]
        // Keeps both t and t + d within 1 .. h. With h 3 and d -1, t runs from 2 to 3 and uses
        // pivotRow[1] and pivotRow[2].
        const int t0 = std::max(1, 1 - d), t1 = std::min(h, h - d);
        for (int t = t0; t <= t1; ++t) diag[t] += mult[t] * pivotRow[t + d];
      }
    }
    // The last row has nothing below it to eliminate, so the loop above never tests its pivot.
    if (N >= 1 && badPivot(at(N, nb))) return N;
    if (state == 1) return 0;
  }

  // Forward substitution with the multipliers below the diagonal.
  for (int i = 2; i <= N; ++i) {
    double sum = 0.0;
    for (int k = std::max(1, i - IHALF); k <= i - 1; ++k) sum += at(i, nb + k - i) * r[k - 1];
    // Added because the multipliers are stored negated; r[k - 1] of the earlier rows is already
    // final here.
    r[i - 1] = r[i - 1] + sum;
  }
  // Back substitution.
  for (int i = N; i >= 1; --i) {
    const double pivot = at(i, nb);
    // A state 2 call skips the elimination and its tests, so the pivots are tested here before the
    // division.
    if (badPivot(pivot)) return i;
    double sum = 0.0;
    for (int j = i + 1; j <= std::min(i + IHALF, N); ++j) sum += at(i, nb + j - i) * r[j - 1];
    r[i - 1] = (r[i - 1] - sum) / pivot;
  }
  // Finite pivots can still give an overflowing quotient or sum. The negative row number keeps
  // this apart from a bad pivot.
  for (int i = 1; i <= N; ++i)
    if (!std::isfinite(r[i - 1])) return -i;
  return 0;
}

bool SLPWRP(int state, int kind, int code, arrays::Array2<double>& A, arrays::Array1<double>& X,
            const arrays::Array1<double>& X0, arrays::Array1<double>& B, int N) {
  RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  SolverStorage& s = gSolverStorage;
  const int nelt = rp.NELT;
  gErrorState.DSCODE = "SLW";

  // Runs once per assembled matrix: the permutation reorders A in place, so repeating it for state
  // 2 would scramble values already in column order.
  if (!gFileTables.LAPCOL && state == 0) {
    const Triad2ColumnStorage& t = gTriad2ColumnStorage;
    std::copy(t.ColIA.data(), t.ColIA.data() + nelt, s.IA.data());
    std::copy(t.ColJA.data(), t.ColJA.data() + nelt, s.JA.data());
    if (!Triad2ColumnPermute(nelt, A.data())) {
      INPERR("SLPWRP:: Error mapping A from SLAP Triad format to SLAP Column format");
    }
    if (gFileTables.LDEBUG) WriteColumnDump(nelt, A.data());
  }

  // The right-hand side must leave X before the start vector overwrites it; in the other order it
  // would be lost.
  std::copy(X.data(), X.data() + N, B.data());
  std::copy(X0.data(), X0.data() + N, X.data());

  int itmax, itol, nsave;
  double tol;
  if (kind == 1) {
    itmax = rp.PITMAX;
    itol = rp.PITOL;
    tol = rp.PTOL;
    nsave = rp.PNSAVE;
  } else {
    const int k = rp.KSPEC;
    itmax = ini.UITMAX(k);
    itol = ini.UITOL(k);
    tol = ini.UTOL(k);
    nsave = ini.UNSAVE(k);
  }
  // 0 tells SLAP that all nonzero entries are stored, not just one triangle of a symmetric matrix.
  const int isym = 0;
  const int iunit = SummaryUnit();
  // A matrix unchanged since the previous solve (state 2) keeps its
  // incomplete factor as well, when that solve was the last one in the
  // work arrays and used the same solver.
  if (!(state == 2 && s.KeptMatrix == A.data() && s.KeptCode == code)) s.Kept.valid = false;
  // The matrix is recognised by its address. A GMATU solve after a GMATP solve therefore drops the
  // kept factor even with the same code, while a second GMATU solve with state 2 and that code
  // keeps it.
  s.KeptMatrix = A.data();
  s.KeptCode = code;
  int iter = 0, ierr = 0;
  double err = 0.0;
  const double* a = A.data();
  switch (code) {
    case 1:
      slap::DSICCG(N, B.data(), X.data(), nelt, s.IA.data(), s.JA.data(), a, isym, itol, tol,
                   itmax, iter, err, ierr, iunit, s.RWORK.data(), rp.LENW, s.IWORK.data(),
                   rp.LENIW, &s.Kept);
      break;
    case 2:
      slap::DSLUGM(N, B.data(), X.data(), nelt, s.IA.data(), s.JA.data(), a, isym, nsave, itol,
                   tol, itmax, iter, err, ierr, iunit, s.RWORK.data(), rp.LENW, s.IWORK.data(),
                   rp.LENIW, &s.Kept);
      break;
    // Code 3, as SOLDSP passes on only 1 to 3.
    default:
      slap::DSLUOM(N, B.data(), X.data(), nelt, s.IA.data(), s.JA.data(), a, isym, nsave, itol,
                   tol, itmax, iter, err, ierr, iunit, s.RWORK.data(), rp.LENW, s.IWORK.data(),
                   rp.LENIW, &s.Kept);
      break;
  }
  // Taken before the error test, so the iterations of a failed solve count too.
  rp.maxiter = std::max(rp.maxiter, iter);

  const char* letter = EquationLetter(kind);
  if (ierr == 0) {
    static const textio::Format& converged = textio::cached_format(
        "(1X, 6X, A1, \"-solution converged \", I5, \" iters  (Error ~ \", E8.1, \")\")");
    for (int unit : {textio::kConsole, SummaryUnit()})
      textio::write_fmt(unit, converged, letter, iter, err);
    return true;
  }
  static const textio::Format& failed = textio::cached_format(
      "(/, /, 3X, 62(\"*\"), /, 5X, A1, \"-MATRIX SOLUTION TERMINATED \", "
      "\"WITH A SLAP SOLVER ERROR:\", /, 8X, \"Error flag.....................IERR = \", I3, /, "
      "8X, \"Number of solver iterations....ITER = \", I5, /, 8X, "
      "\"Error estimate..................ERR = \", E8.1, /, 5X, "
      "\"(For details see documentation in SLAP solver \", \"source code)\", /, 3X, 62(\"*\"), "
      "/, /)");
  for (int unit : {textio::kConsole, SummaryUnit()})
    textio::write_fmt(unit, failed, letter, ierr, iter, err);
  // By now X no longer holds the right-hand side, so a caller cannot repeat the solve without
  // setting it again.
  WriteTerminationBlock();
  return false;
}

bool SOLDSP(int state, int kind, int code, arrays::Array2<double>& A, arrays::Array1<double>& X,
            const arrays::Array1<double>& X0, arrays::Array1<double>& B, int N, int IHALF,
            int NELT) {
  switch (code) {
    case 0: {
      // In band storage NELT equals the number of nodes and serves as the leading dimension of C.
      // X is solved in place; X0 and B are not used, and RHSVEC has just one entry in that
      // storage.
      const int failure = BANSOL(state, A, X, N, IHALF, NELT);
      if (failure != 0) ReportBandFailure(kind, failure);
      return failure == 0;
    }
    case 1:
    case 2:
    case 3:
      return SLPWRP(state, kind, code, A, X, X0, B, N);
    default:
      return false;
  }
}
