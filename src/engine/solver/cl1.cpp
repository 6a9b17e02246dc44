// The constrained L1 optimiser (see cl1.h) and the engine's entry to it.

#include "engine/solver/cl1.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

#include "engine/instance/Kestrim.h"

namespace kestrim {

// The number type of the extended-precision solves: the quadruple precision
// of IEEE 754 (113 significant bits).
__extension__ typedef __float128 extended_real;

namespace {

// The operations whose form differs between the number types. In double the
// updates are fused multiply-adds written out, so that every build rounds
// them alike.
inline double fused(double a, double b, double c) { return std::fma(a, b, c); }
inline double magnitude(double a) { return std::fabs(a); }
inline double to_double(double a) { return a; }
inline int to_label(double a) { return static_cast<int>(a); }

inline extended_real fused(const extended_real& a, const extended_real& b,
                           const extended_real& c) {
  return a * b + c;
}
inline extended_real magnitude(const extended_real& a) { return a < 0 ? extended_real(-a) : a; }
inline double to_double(const extended_real& a) { return static_cast<double>(a); }
inline int to_label(const extended_real& a) { return static_cast<int>(a); }

// row[j] += source[j] * factor (Subtract: += -source[j] * factor) for j in
// [from, to], as fused multiply-adds. The two rows are distinct rows of the
// tableau; saying so lets the compiler drop its overlap checks, which cost
// more than the short rows' arithmetic.
template <bool Subtract, class Real>
inline void add_multiple(Real* __restrict row, const Real* __restrict source, int from, int to,
                         Real factor) {
  for (int j = from; j <= to; ++j) {
    row[j] = fused(Subtract ? -source[j] : source[j], factor, row[j]);
  }
}

#if defined(__AVX2__) && defined(__FMA__)
// The same updates in double, four cells at a time from the end of the range
// back. The active part of a row is short (a dozen cells or so) and starts
// anywhere, and the columns in front of it are no longer read: where the
// range does not fill its first block of four, that block reaches into them
// (down to column 0 at most), and only where it cannot the cells left are
// updated one by one. Each lane is the same fused multiply-add, or the same
// division, as the loop above makes.
template <class Block, class Cell>
inline void by_blocks_from_end(int from, int to, Block block, Cell cell) {
  int j = to - 3;
  for (; j >= from; j -= 4) block(j);
  // Cells from .. j + 3 are left.
  if (j + 4 <= from) return;
  if (j >= 0) {
    block(j);
    return;
  }
  for (int q = from; q < j + 4; ++q) cell(q);
}

template <bool Subtract>
inline void add_multiple(double* __restrict row, const double* __restrict source, int from,
                         int to, double factor) {
  const __m256d f = _mm256_set1_pd(factor);
  by_blocks_from_end(
      from, to,
      [=](int j) {
        const __m256d s = _mm256_loadu_pd(source + j), r = _mm256_loadu_pd(row + j);
        _mm256_storeu_pd(row + j, Subtract ? _mm256_fnmadd_pd(s, f, r) : _mm256_fmadd_pd(s, f, r));
      },
      [=](int j) { row[j] = fused(Subtract ? -source[j] : source[j], factor, row[j]); });
}

// row[j] /= divisor for j in [from, to].
inline void divide_cells(double* row, int from, int to, double divisor) {
  const __m256d d = _mm256_set1_pd(divisor);
  by_blocks_from_end(
      from, to,
      [=](int j) { _mm256_storeu_pd(row + j, _mm256_div_pd(_mm256_loadu_pd(row + j), d)); },
      [=](int j) { row[j] /= divisor; });
}
#endif

// row[j] /= divisor for j in [from, to].
template <class Real>
inline void divide_cells(Real* row, int from, int to, Real divisor) {
  for (int j = from; j <= to; ++j) row[j] /= divisor;
}

// One run of the optimiser in the number type Real. Phase 1 minimises the
// infeasibilities of the starting basis (equality residuals, inequality rows
// with a negative right-hand side, sign-restricted quantities of the wrong
// sign); phase 2 minimises the objective. Costs and flags are indexed by
// label: the first row for the positive form of a quantity, the second for
// its negative form; a flag of 1 keeps that form out of the basis.
template <class Real>
class Cl1Run {
 public:
  Cl1Run(int k, int l, int m, int n, int column_capacity, int row_stride, Real* tableau,
         Real tolerance, Real* cost_rows, int* bound_flags, int* ratio_rows, Real* ratios,
         std::vector<Real>& scratch_row)
      : k_(k), n_(n), klm_(k + l + m), nklm_(n + k + l + m), stride_(row_stride),
        capacity_(column_capacity), t_(tableau), tol_(tolerance), cost_(cost_rows),
        flags_(bound_flags), ratio_rows_(ratio_rows), ratios_(ratios),
        scratch_(scratch_row) {}

  Real& cell(int i, int j) { return t_[static_cast<std::ptrdiff_t>(i) * stride_ + j]; }
  int row_label(int i) { return to_label(cell(i, n_ + 1)); }
  int column_label(int j) { return to_label(cell(klm_ + 1, j)); }
  Real& c1(int label) { return cost_[label - 1]; }
  Real& c2(int label) { return cost_[capacity_ + label - 1]; }
  int& f1(int label) { return flags_[label - 1]; }
  int& f2(int label) { return flags_[capacity_ + label - 1]; }
  // Cost of a quantity in the form its signed label names.
  Real cost_of(int label) { return label > 0 ? c1(label) : c2(-label); }
  Real& objective() { return cell(klm_, n_); }

  // Labels of every column and row; rows with a negative right-hand side are
  // negated so that the starting basis of residuals is non-negative.
  void set_labels() {
    for (int j = 0; j < n_; ++j) cell(klm_ + 1, j) = j + 1;
    for (int i = 0; i < klm_; ++i) {
      cell(i, n_ + 1) = n_ + i + 1;
      if (cell(i, n_) < 0.0) {
        for (int j = 0; j <= n_ + 1; ++j) cell(i, j) = -cell(i, j);
      }
    }
  }

  void clear_costs() {
    for (int label = 1; label <= nklm_; ++label) c1(label) = c2(label) = 0.0;
  }

  // Phase-1 costs and the flags of fixed and sign-restricted quantities;
  // returns the phase to start in.
  int set_phase1_costs(int l, int m, bool sign_codes, std::span<const double> variable_codes,
                       std::span<const double> residual_codes) {
    clear_costs();
    for (int label = 1; label <= nklm_; ++label) f1(label) = f2(label) = 0;
    int phase = 2;
    for (int label = n_ + k_ + 1; label <= n_ + k_ + l; ++label) {
      c1(label) = c2(label) = 1.0;
      f1(label) = f2(label) = 1;
      phase = 1;
    }
    for (int i = k_ + l; i < k_ + l + m; ++i) {
      const int label = n_ + i + 1;
      c2(label) = 1.0;
      f2(label) = 1;
      if (row_label(i) < 0) phase = 1;
    }
    if (!sign_codes) return phase;
    for (int j = 0; j < n_; ++j) {
      if (variable_codes[j] < 0.0) {
        c1(j + 1) = 1.0;
        f1(j + 1) = 1;
      } else if (variable_codes[j] > 0.0) {
        c2(j + 1) = 1.0;
        f2(j + 1) = 1;
      }
    }
    for (int i = 0; i < k_; ++i) {
      const int label = n_ + i + 1;
      if (residual_codes[i] < 0.0) {
        c1(label) = 1.0;
        f1(label) = 1;
        if (row_label(i) > 0) phase = 1;
      } else if (residual_codes[i] > 0.0) {
        c2(label) = 1.0;
        f2(label) = 1;
        if (row_label(i) < 0) phase = 1;
      }
    }
    return phase;
  }

  // Marginal costs of the active columns and the objective value. The
  // updates here and in the pivot are fused multiply-adds written out, so
  // that every build rounds them alike: the optimised build contracts them
  // to one instruction anyway, and a degenerate problem (ranges of inverse
  // models) took another path at the last bit without it.
  //
  // A row whose basic quantity costs nothing adds zero products, which leave
  // every sum as it is (a sum that is zero keeps +0 or, at most, turns -0
  // into +0; the cost row's zeros are only compared, where the two are
  // alike): such rows are passed over.
  void marginal_costs() {
    for (int j = js_; j <= n_; ++j) cell(klm_, j) = 0.0;
    for (int i = 0; i < klm_; ++i) {
      const Real cost = cost_of(row_label(i));
      if (cost != 0.0) add_multiple<false>(&cell(klm_, 0), &cell(i, 0), js_, n_, cost);
    }
    for (int j = js_; j < n_; ++j) cell(klm_, j) -= cost_of(column_label(j));
  }

  // The column that improves the objective most (its form chosen by the
  // sign of the improvement), or -1 when none improves it by more than the
  // tolerance. While forcing, only columns of unknowns may enter.
  int entering_column(bool forcing, Real& xmax) {
    xmax = 0.0;
    int chosen = -1;
    for (int j = js_; j < n_; ++j) {
      Real zu = cell(klm_, j);
      Real zv;
      int label = column_label(j);
      if (label > 0) {
        zv = -zu - c1(label) - c2(label);
      } else {
        label = -label;
        zv = zu;
        zu = -zu - c1(label) - c2(label);
      }
      if (forcing && label > n_) continue;
      if (f1(label) != 1 && zu > xmax) {
        xmax = zu;
        chosen = j;
      }
      if (f2(label) != 1 && zv > xmax) {
        xmax = zv;
        chosen = j;
      }
    }
    return xmax > tol_ ? chosen : -1;
  }

  // Puts the entering column in the form chosen: negated (label included)
  // when its cost-row cell is not the improvement.
  void orient_column(int in, const Real& xmax) {
    if (cell(klm_, in) == xmax) return;
    for (int i = 0; i <= klm_ + 1; ++i) cell(i, in) = -cell(i, in);
    cell(klm_, in) = xmax;
  }

  void swap_rows(int a, int b) {
    if (a == b) return;
    const std::size_t width = static_cast<std::size_t>(n_) + 2;
    Real* ra = &cell(a, 0);
    Real* rb = &cell(b, 0);
    std::copy(ra, ra + width, scratch_.data());
    std::copy(rb, rb + width, ra);
    std::copy(scratch_.data(), scratch_.data() + width, rb);
  }

  // In phase 2 the rows whose basic quantity is fixed leave the basis first:
  // the moved row with the largest entry in the entering column becomes the
  // pivot row. -1 when no moved row has an entry above the tolerance: those
  // entries count as zero and are cleared, so that the pivot elsewhere
  // leaves every fixed quantity at exactly zero. A fixed quantity that
  // drifted away from zero would later leave the basis through a pivot that
  // shifts the entering quantity by its value over the pivot, a step that no
  // ratio test bounds.
  int moved_row_pivot(int in) {
    int best = -1;
    Real largest = 0.0;
    for (int i = 0; i < moved_rows_; ++i) {
      const Real a = magnitude(cell(i, in));
      if (best < 0 || a > largest) {
        largest = a;
        best = i;
      }
    }
    if (best < 0) return -1;
    if (largest <= tol_) {
      for (int i = 0; i < moved_rows_; ++i) cell(i, in) = 0.0;
      return -1;
    }
    swap_rows(best, moved_rows_ - 1);
    return --moved_rows_;
  }

  // The ratio test: the row that leaves the basis, passing over vertices
  // where that lowers the objective further. -1 when no row qualifies.
  // The smallest ratio of the first round is found while the ratios are
  // gathered, by the same comparisons in the same order as the search over
  // them that each later round makes.
  int ratio_test(int in, int phase) {
    int count = 0;
    int best = 0;
    for (int i = 0; i < klm_; ++i) {
      const Real a = cell(i, in);
      if (a > tol_) {
        ratios_[count] = cell(i, n_) / a;
        ratio_rows_[count] = i;
        if (count > 0 && ratios_[count] < ratios_[best]) best = count;
        ++count;
      }
    }
    for (bool first = true; count > 0; first = false) {
      if (!first) {
        best = 0;
        for (int e = 1; e < count; ++e)
          if (ratios_[e] < ratios_[best]) best = e;
      }
      const int row = ratio_rows_[best];
      if (count > 1) {
        ratios_[best] = ratios_[count - 1];
        ratio_rows_[best] = ratio_rows_[count - 1];
      }
      --count;
      const Real pivot = cell(row, in);
      const int label = row_label(row);
      if (phase == 2 && ((label < 0 && f1(-label) == 1) || (label >= 0 && f2(label) == 1)))
        return row;
      const int a = std::abs(label);
      const Real cuv = c1(a) + c2(a);
      if (cell(klm_, in) - pivot * cuv <= tol_) return row;
      // Pass over this vertex: the row's basic quantity changes its form.
      for (int j = js_; j <= n_; ++j) {
        cell(klm_, j) -= cell(row, j) * cuv;
        cell(row, j) = -cell(row, j);
      }
      cell(row, n_ + 1) = -cell(row, n_ + 1);
    }
    return -1;
  }

  // Exchanges the basic quantity of row pr with the quantity of column in.
  // The rows are updated whole, column in with them, and that column is set
  // afterwards: a loop without a condition inside, which the compiler does
  // not turn into masked stores (slow on some processors).
  //
  // A quantity fixed in both forms never enters again: its column leaves the
  // active part, which then starts one column later. Nothing reads a column
  // in front of the active part, so the column that was first in it takes
  // the place of the entering column, and the leaving quantity's column (the
  // entering column's new values) is neither computed nor kept.
  void pivot(int pr, int in) {
    const Real p = cell(pr, in);
    divide_cells(&cell(pr, 0), js_, n_, p);
    const int left = std::abs(row_label(pr));
    if (f1(left) == 1 && f2(left) == 1) {
      // The pivot row goes through the loop with its cell of the entering
      // column set to zero: the loop then leaves it as it is without a test
      // for it, and moves the first active column's cell into its place as
      // in every other row.
      const Real* source = &cell(pr, 0);
      cell(pr, in) = 0.0;
      for (int i = 0; i <= klm_; ++i) {
        const Real factor = cell(i, in);
        if (factor != 0.0) add_multiple<true>(&cell(i, 0), source, js_, n_, factor);
        cell(i, in) = cell(i, js_);
      }
      cell(pr, n_ + 1) = cell(klm_ + 1, in);
      cell(klm_ + 1, in) = cell(klm_ + 1, js_);
      ++js_;
      return;
    }
    for (int i = 0; i <= klm_; ++i) {
      if (i == pr) continue;
      const Real factor = cell(i, in);
      if (factor != 0.0) add_multiple<true>(&cell(i, 0), &cell(pr, 0), js_, n_, factor);
      cell(i, in) = factor / -p;
    }
    cell(pr, in) = 1.0 / p;
    std::swap(cell(pr, n_ + 1), cell(klm_ + 1, in));
  }

  // Phase-2 costs: the objective residuals cost 1 in both forms. Basic
  // quantities whose form is not allowed get cost 0 and their rows are
  // moved to the top, to leave the basis first. Such a quantity (an
  // equality residual, or a restricted quantity on its wrong side) ended
  // phase 1 at zero within the tolerance; its value is made exactly zero,
  // so that the pivot that takes it out of the basis moves nothing else.
  void set_phase2_costs() {
    clear_costs();
    for (int label = n_ + 1; label <= n_ + k_; ++label) c1(label) = c2(label) = 1.0;
    for (int i = 0; i < klm_; ++i) {
      const int label = row_label(i);
      bool move = false;
      if (label > 0 && f1(label) != 0) {
        c1(label) = 0.0;
        move = true;
      } else if (label <= 0 && f2(-label) != 0) {
        c2(-label) = 0.0;
        move = true;
      }
      if (move) {
        cell(i, n_) = 0.0;
        swap_rows(i, moved_rows_);
        ++moved_rows_;
      }
    }
  }

  void write_results(std::span<double> solution, std::span<double> residuals, double& error) {
    std::fill(solution.begin(), solution.begin() + n_, 0.0);
    std::fill(residuals.begin(), residuals.begin() + klm_, 0.0);
    Real sum = 0.0;
    for (int i = 0; i < klm_; ++i) {
      const int label = row_label(i);
      const int a = std::abs(label);
      const double value = to_double(label < 0 ? Real(-cell(i, n_)) : cell(i, n_));
      if (a <= n_) {
        solution[a - 1] = value;
      } else {
        residuals[a - n_ - 1] = value;
        if (a <= n_ + k_) sum += cell(i, n_);
      }
    }
    error = to_double(sum);
  }

  int js_ = 0;          // columns before js_ are fixed and skipped
  int moved_rows_ = 0;  // rows 0 .. moved_rows_-1 hold fixed basic quantities

 private:
  const int k_, n_, klm_, nklm_;
  const int stride_, capacity_;
  Real* t_;
  const Real tol_;
  Real* cost_;
  int* flags_;
  int* ratio_rows_;
  Real* ratios_;
  std::vector<Real>& scratch_;
};

bool arrays_hold_problem(int k, int l, int m, int n, int column_capacity, int row_stride,
                         std::size_t tableau, std::size_t solution, std::size_t residuals,
                         std::size_t cost_rows, std::size_t bound_flags, std::size_t ratio_rows) {
  if (k < 0 || l < 0 || m < 0 || n < 0) return false;
  const std::size_t klm = static_cast<std::size_t>(k) + l + m;
  if (row_stride < n + 2 || static_cast<std::size_t>(column_capacity) < n + klm) return false;
  const std::size_t capacity = static_cast<std::size_t>(column_capacity);
  return tableau >= (klm + 2) * static_cast<std::size_t>(row_stride) &&
         solution >= static_cast<std::size_t>(n) && residuals >= klm &&
         cost_rows >= 2 * capacity && bound_flags >= 2 * capacity && ratio_rows >= klm;
}

}  // namespace

// The work of an extended-precision solve: the tableau, the costs, the
// ratios and the scratch row in that precision.
struct Cl1Optimizer::ExtendedWork {
  std::vector<extended_real> tableau;
  std::vector<extended_real> cost_rows;
  std::vector<extended_real> ratios;
  std::vector<extended_real> scratch_row;
};

Cl1Optimizer::Cl1Optimizer() = default;
Cl1Optimizer::~Cl1Optimizer() = default;

template <class Real>
void Cl1Optimizer::run(int k, int l, int m, int n, int column_capacity, int row_stride,
                       Real* tableau, int& kode, double tolerance, int& iter,
                       std::span<double> solution, std::span<double> residuals, double& error,
                       Real* cost_rows, std::span<int> bound_flags, std::span<int> ratio_rows,
                       Real* ratios, std::vector<Real>& scratch_row, bool check_roundoff) {
  const int klm = k + l + m;
  const bool sign_codes = kode != 0;
  const int limit = iter;
  iter = 0;
  if (check_roundoff) {
    if (saved_variable_codes_.size() < static_cast<std::size_t>(row_stride))
      saved_variable_codes_.resize(static_cast<std::size_t>(row_stride));
    if (saved_residual_codes_.size() < static_cast<std::size_t>(klm))
      saved_residual_codes_.resize(static_cast<std::size_t>(klm));
    std::copy(solution.begin(), solution.begin() + n, saved_variable_codes_.begin());
    std::copy(residuals.begin(), residuals.begin() + k, saved_residual_codes_.begin());
  }
  const std::size_t scratch = std::max<std::size_t>(
      {static_cast<std::size_t>(column_capacity), static_cast<std::size_t>(n) + 2, 1});
  if (scratch_row.size() < scratch) scratch_row.resize(scratch);

  Cl1Run<Real> run(k, l, m, n, column_capacity, row_stride, tableau, Real(tolerance), cost_rows,
                   bound_flags.data(), ratio_rows.data(), ratios, scratch_row);
  run.set_labels();
  int phase = run.set_phase1_costs(l, m, sign_codes, solution, residuals);
  if (phase == 2) run.set_phase2_costs();
  run.marginal_costs();

  bool forcing = true;
  for (;;) {
    Real xmax = 0.0;
    const int in = run.entering_column(forcing, xmax);
    if (in < 0) {
      // Optimality test of the phase.
      if (forcing) {
        if (!(phase == 1 && run.objective() <= tolerance)) {
          forcing = false;
          continue;
        }
      } else if (phase == 2) {
        kode = CL1_OPTIMAL;
        break;
      } else if (run.objective() > tolerance) {
        kode = CL1_INFEASIBLE;
        break;
      }
      phase = 2;
      run.set_phase2_costs();
      run.marginal_costs();
      continue;
    }
    run.orient_column(in, xmax);
    int pivot_row = -1;
    if (phase == 2 && run.moved_rows_ > 0) pivot_row = run.moved_row_pivot(in);
    if (pivot_row < 0) pivot_row = run.ratio_test(in, phase);
    if (pivot_row < 0) {
      kode = CL1_ROUNDING;
      break;
    }
    if (iter >= limit) {
      kode = CL1_ITERATION_LIMIT;
      break;
    }
    ++iter;
    run.pivot(pivot_row, in);
  }

  run.write_results(solution, residuals, error);
  if (!check_roundoff || kode != CL1_OPTIMAL) return;

  // The roundoff check: the constraints must hold within 10 * tolerance.
  const double t = 10.0 * tolerance;
  const auto violated = [t](double code, double value) {
    return (code < 0.0 && value > t) || (code > 0.0 && value < -t);
  };
  bool failed = false;
  if (sign_codes)
    for (int i = 0; i < k; ++i) failed = failed || violated(saved_residual_codes_[i], residuals[i]);
  for (int i = k; i < k + l; ++i) failed = failed || std::fabs(residuals[i]) > t;
  for (int i = k + l; i < klm; ++i) failed = failed || residuals[i] < -t;
  if (sign_codes)
    for (int j = 0; j < n; ++j) failed = failed || violated(saved_variable_codes_[j], solution[j]);
  if (failed) {
    kode = CL1_INFEASIBLE;
    roundoff_detected_ = true;
  }
}

void Cl1Optimizer::solve(int k, int l, int m, int n, int column_capacity, int row_stride,
                         std::span<double> tableau, int& kode, double tolerance, int& iter,
                         std::span<double> solution, std::span<double> residuals, double& error,
                         std::span<double> cost_rows, std::span<int> bound_flags,
                         std::span<int> ratio_rows, bool check_roundoff, bool extended) {
  roundoff_detected_ = false;
  if (!arrays_hold_problem(k, l, m, n, column_capacity, row_stride, tableau.size(),
                           solution.size(), residuals.size(), cost_rows.size(),
                           bound_flags.size(), ratio_rows.size())) {
    kode = CL1_ARRAYS_TOO_SMALL;
    iter = 0;
    error = 0.0;
    return;
  }
  if (!extended) {
    // The ratios of the ratio test are kept in the residuals until the end.
    run<double>(k, l, m, n, column_capacity, row_stride, tableau.data(), kode, tolerance, iter,
                solution, residuals, error, cost_rows.data(), bound_flags, ratio_rows,
                residuals.data(), scratch_row_, check_roundoff);
    return;
  }
  // The problem taken into the extended precision: the given rows, and the
  // cost and label rows, which the optimiser writes.
  if (extended_ == nullptr) extended_ = std::make_unique<ExtendedWork>();
  ExtendedWork& x = *extended_;
  const std::size_t klm = static_cast<std::size_t>(k) + l + m;
  const std::size_t stride = static_cast<std::size_t>(row_stride);
  x.tableau.assign((klm + 2) * stride, extended_real(0));
  for (std::size_t i = 0; i < klm; ++i)
    for (std::size_t j = 0; j <= static_cast<std::size_t>(n); ++j)
      x.tableau[i * stride + j] = extended_real(tableau[i * stride + j]);
  x.cost_rows.assign(2 * static_cast<std::size_t>(column_capacity), extended_real(0));
  x.ratios.assign(klm, extended_real(0));
  run<extended_real>(k, l, m, n, column_capacity, row_stride, x.tableau.data(), kode, tolerance,
                     iter, solution, residuals, error, x.cost_rows.data(), bound_flags,
                     ratio_rows, x.ratios.data(), x.scratch_row, check_roundoff);
}

void Cl1OptimizerDelete::operator()(Cl1Optimizer* optimizer) const noexcept { delete optimizer; }

int Kestrim::cl1(int k, int l, int m, int n, int column_capacity, int row_stride,
                 std::span<double> tableau, int& kode, double tolerance, int& iter,
                 std::span<double> solution, std::span<double> residuals, double& error,
                 std::span<double> cost_rows, std::span<int> bound_flags,
                 std::span<int> ratio_rows, int check_roundoff, bool extended_precision,
                 bool report_roundoff) {
  if (cl1_optimizer == nullptr) cl1_optimizer.reset(new Cl1Optimizer());
  cl1_optimizer->solve(k, l, m, n, column_capacity, row_stride, tableau, kode, tolerance, iter,
                       solution, residuals, error, cost_rows, bound_flags, ratio_rows,
                       check_roundoff == 1, extended_precision);
  if (report_roundoff && cl1_optimizer->roundoff_detected())
    write_output(
        "\n\tCL1: Roundoff errors in optimization.\n\t     Try using -multiple_precision in "
        "INVERSE_MODELING\n");
  return 0;
}

}  // namespace kestrim
