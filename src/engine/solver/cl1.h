// Constrained L1 optimiser: the modified simplex method of Barrodale and
// Roberts for the least-absolute-residuals solution of an overdetermined
// system under linear equality and inequality constraints.
//
// It finds the n unknowns x that minimise the sum over the k objective rows
// of |b - A x|, subject to the l equality rows C x = d, the m inequality
// rows E x <= f and, optionally, to sign restrictions on single unknowns and
// on single objective residuals. The work is done in place on a dense
// tableau filled by the caller:
//
//   rows 0 .. k-1          objective rows: A in columns 0 .. n-1, b in column n
//   rows k .. k+l-1        equality rows: C and d
//   rows k+l .. klm-1      inequality rows: E and f
//   row klm                cost row (written by the optimiser)
//   row klm+1              labels of the columns (written by the optimiser)
//
// with klm = k + l + m, each row row_stride >= n + 2 cells long; column
// n + 1 holds the labels of the rows. Labels are small integers held in the
// double cells: unknown j has label j + 1, the residual of row i label
// n + i + 1, and a negative label marks a quantity carried with its sign
// reversed. The caller fills rows 0 .. klm-1 and columns 0 .. n; everything
// else is overwritten.
//
// The optimiser owns its scratch vectors (grown on demand, never shrunk), so
// an engine keeps one optimiser and reuses it; optimisers share nothing.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace kestrim {

// Outcomes returned in kode.
enum cl1_outcome {
  CL1_OPTIMAL = 0,
  CL1_INFEASIBLE = 1,        // also set by the roundoff check
  CL1_ROUNDING = 2,          // no row passed the ratio test
  CL1_ITERATION_LIMIT = 3,   // the pivot limit was reached
  CL1_ARRAYS_TOO_SMALL = 4,  // the arrays given cannot hold the problem; nothing was done
};

class Cl1Optimizer {
 public:
  Cl1Optimizer();
  ~Cl1Optimizer();
  Cl1Optimizer(const Cl1Optimizer&) = delete;
  Cl1Optimizer& operator=(const Cl1Optimizer&) = delete;

  // Solves the problem held in tableau (see above).
  //   column_capacity  >= n + klm: length of each of the two rows of
  //                    cost_rows and bound_flags (indexed by label - 1)
  //   row_stride       >= n + 2: cells per tableau row
  //   tableau          at least (klm + 2) * row_stride cells
  //   kode             in: 0 no sign codes, otherwise sign codes are given
  //                    in solution and residuals; out: a cl1_outcome
  //   tolerance        small positive number below which values count as 0
  //   iter             in: the largest number of pivots; out: pivots done
  //   solution         at least n: in (with sign codes) the code of each
  //                    unknown, < 0 must be <= 0, 0 free, > 0 must be >= 0;
  //                    out: the unknowns
  //   residuals        at least klm: in (with sign codes) elements 0 .. k-1
  //                    are codes for the objective residuals; out: the
  //                    residual of every row, right-hand side minus row * x
  //   error            out: the sum of the absolute objective residuals
  //   ratio_rows       at least klm
  //   check_roundoff   checks the constraints of an optimal answer again and
  //                    turns a violation above 10 * tolerance into kode 1
  //   extended         works in extended precision on a copy of the problem
  //                    (the caller's tableau and cost rows are then left as
  //                    given); the answer is returned in double
  // The outcome is in kode; the values of the last tableau are returned for
  // every outcome but CL1_ARRAYS_TOO_SMALL, except in the columns of
  // quantities fixed in both forms that left the basis (no longer kept up to
  // date once such a quantity can never enter again).
  void solve(int k, int l, int m, int n, int column_capacity, int row_stride,
             std::span<double> tableau, int& kode, double tolerance, int& iter,
             std::span<double> solution, std::span<double> residuals, double& error,
             std::span<double> cost_rows, std::span<int> bound_flags, std::span<int> ratio_rows,
             bool check_roundoff, bool extended = false);

  // True when the last solve's roundoff check turned an optimum into kode 1.
  bool roundoff_detected() const { return roundoff_detected_; }

 private:
  struct ExtendedWork;
  // The iterations in the number type Real over its own tableau, costs,
  // ratios and scratch row; the answer goes to the caller's vectors.
  template <class Real>
  void run(int k, int l, int m, int n, int column_capacity, int row_stride, Real* tableau,
           int& kode, double tolerance, int& iter, std::span<double> solution,
           std::span<double> residuals, double& error, Real* cost_rows,
           std::span<int> bound_flags, std::span<int> ratio_rows, Real* ratios,
           std::vector<Real>& scratch_row, bool check_roundoff);

  std::vector<double> scratch_row_;
  std::vector<double> saved_variable_codes_;
  std::vector<double> saved_residual_codes_;
  bool roundoff_detected_ = false;
  std::unique_ptr<ExtendedWork> extended_;
};

}  // namespace kestrim
