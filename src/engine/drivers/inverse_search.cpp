// The search for inverse models: every combination of solutions and phases
// of a definition, from the largest to the smallest, is a subset of the
// columns of its matrix, shrunk and solved by the L1 optimiser. Feasible
// combinations are models; each model is reduced to a minimal one (no
// solution or phase can be dropped), and the ranges of the fractions and
// transfers of a model are found by optimising each one towards a bound.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Whether every bit of a is set in b.
bool bits_within(std::uint64_t a, std::uint64_t b) { return (a & ~b) == 0; }

// Used to prune. Removing columns from an infeasible system cannot make it feasible, so a subset
// of a known infeasible set needs no solving. For example, 0101 lies within 1101.
bool within_any(std::uint64_t mask, const std::vector<std::uint64_t>& list) {
  return std::any_of(list.begin(), list.end(), [mask](std::uint64_t m) { return bits_within(mask, m); });
}

// The reverse test: whether the mask contains a listed set, as 1101 contains 0101. The search uses
// it to recognise combinations built on a known minimal model.
bool holds_any(std::uint64_t mask, const std::vector<std::uint64_t>& list) {
  return std::any_of(list.begin(), list.end(), [mask](std::uint64_t m) { return bits_within(m, mask); });
}

// Unlike the two tests above, this one needs an exact match. It keeps a model from being reported
// twice.
bool listed(std::uint64_t mask, const std::vector<std::uint64_t>& list) {
  return std::find(list.begin(), list.end(), mask) != list.end();
}

constexpr double zero_transfer = 1e-9;  // fractions and transfers below are 0

}  // namespace

bool Kestrim::inverse_text_shown() const { return print.inverse_modeling != 0 && print.all != 0; }

// Prints the highest bit first. The solutions stand above the phases in a mask, so they come out
// on the left, with the final solution first.
void Kestrim::print_mask_bits(std::uint64_t mask, int n) {
  std::string text;
  for (int i = n - 1; i >= 0; --i)
    text += format_string("%lu  ", static_cast<unsigned long>((mask >> i) & 1u));
  write_output(text + "\n");
}

// Steps through the phase subsets of a given size in lexicographic order and leaves the current
// one in phase_subset. Four phases taken two at a time run 01, 02, 03, 12, 13, 23. The result is 0
// when none is left. Size 0 yields the empty subset once.
int Kestrim::advance_phase_combination(inverse_record& record, bool first, int size) {
  InverseWork& w = inverse;
  const int np = static_cast<int>(record.phases.size());
  if (first) {
    w.combination.assign(static_cast<std::size_t>(size), 0);
    w.combination_limits.assign(static_cast<std::size_t>(size), 0);
    for (int i = 0; i < size; ++i) {
      w.combination[static_cast<std::size_t>(i)] = i;
      // The highest index this position may reach while leaving room for those after it: with np =
      // 4 and size = 2 the limits are 2 and 3.
      w.combination_limits[static_cast<std::size_t>(i)] = np - size + i;
    }
  } else {
    int i = size - 1;
    // Finds the rightmost position that can still move. It goes up by one and the positions after
    // it restart directly behind it, so 03 is followed by 12.
    while (i >= 0 && w.combination[static_cast<std::size_t>(i)] >=
                         w.combination_limits[static_cast<std::size_t>(i)])
      --i;
    if (i < 0) return 0;
    int next = ++w.combination[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < size; ++j) w.combination[static_cast<std::size_t>(j)] = ++next;
  }
  w.phase_subset = 0;
  for (int position : w.combination) w.phase_subset |= std::uint64_t{1} << position;
  return 1;
}

// Cuts the system down to the solutions and phases in mask. On entry k, l, m and n count the
// objective, equality and inequality rows and the unknowns; on return they hold the reduced
// counts. row_map and column_map lead from the reduced positions back to the full ones, and codes
// is compacted in step with the columns. The stride stays max_col.
int Kestrim::shrink_matrix(inverse_record& record, std::vector<double>& source,
                           std::vector<double>& target, int& k, int& l, int& m, int& n,
                           std::uint64_t mask, std::vector<double>& codes) {
  InverseWork& w = inverse;
  const std::size_t stride = w.max_col;
  const std::size_t rows = static_cast<std::size_t>(k + l + m);
  const std::vector<double>* from = &source;
  // When source and target are one array, the rows are read from a copy so that writing the
  // compacted rows cannot disturb them.
  if (&source == &target) {
    w.shrink_buffer.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(rows * stride));
    from = &w.shrink_buffer;
  }
  auto at = [&](std::size_t r, std::size_t c) { return (*from)[r * stride + c]; };

  const std::size_t np = record.phases.size();
  const std::size_t cs = record.solutions.size();
  const std::size_t ne = record.elements.size();
  const std::size_t ni = record.isotopes.size();
  const std::size_t nu = record.isotope_data.size();
  const std::size_t columns = static_cast<std::size_t>(n);
  std::vector<char> keep(columns, 1);
  for (std::size_t p = 0; p < np; ++p) {
    // Phases take the low np bits of the mask. A dropped phase takes its isotope columns with it.
    if ((mask >> p) & 1u) continue;
    keep[w.col_phases + p] = 0;
    for (std::size_t i = 0; i < ni; ++i) keep[w.col_phase_isotopes + p * ni + i] = 0;
  }
  // The loop stops before the last solution, so the final water is kept whatever the mask says. A
  // dropped solution takes its epsilon, pH and isotope columns with it.
  for (std::size_t s = 0; s + 1 < cs; ++s) {
    if ((mask >> (np + s)) & 1u) continue;
    keep[s] = 0;
    for (std::size_t e = 0; e < ne; ++e) keep[w.col_epsilon + e * cs + s] = 0;
    if (record.carbon == 1) keep[w.col_ph + s] = 0;
    for (std::size_t j = 0; j < nu; ++j) keep[w.col_isotopes + s * nu + j] = 0;
  }
  // Only adjustment columns are tested for being empty. Fractions, transfers and redox columns lie
  // before col_epsilon and are kept even when zero.
  for (std::size_t c = w.col_epsilon; c < columns; ++c) {
    if (keep[c] == 0) continue;
    bool all_zero = true;
    for (std::size_t r = 0; r < rows && all_zero; ++r) all_zero = at(r, c) == 0.0;
    if (all_zero) keep[c] = 0;
  }
  std::vector<std::size_t> kept;
  for (std::size_t c = 0; c < columns; ++c)
    if (keep[c] != 0) kept.push_back(c);
  const std::size_t new_n = kept.size();
  // Added after new_n is taken, so the right-hand side is copied with each row but not counted as
  // an unknown.
  kept.push_back(columns);  // the right-hand side

  // Rows that still say something.
  int new_k = 0, new_l = 0, new_m = 0;
  std::size_t out = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    // The columns are settled first because removing them may empty a row. An objective row stays
    // for any nonzero coefficient, the others need one above the tolerance. The right-hand side is
    // not looked at.
    const bool objective = r < static_cast<std::size_t>(k);
    bool any = false;
    for (std::size_t c = 0; c < new_n && !any; ++c) {
      const double value = at(r, kept[c]);
      any = objective ? value != 0.0 : std::fabs(value) > w.tolerance;
    }
    if (!any) continue;
    for (std::size_t c = 0; c < kept.size(); ++c) target[out * stride + c] = at(r, kept[c]);
    w.row_map[out] = static_cast<int>(r);
    ++out;
    // Rows are visited in order, so the objective, equality and inequality blocks stay contiguous,
    // as the counts require.
    if (objective)
      ++new_k;
    else if (r < static_cast<std::size_t>(k + l))
      ++new_l;
    else
      ++new_m;
  }
  for (std::size_t c = 0; c < kept.size(); ++c) {
    w.column_map[c] = static_cast<int>(kept[c]);
    // Compacting in place works because kept[c] is at least c, so a code is read before its slot
    // is overwritten.
    if (c < new_n) codes[c] = codes[kept[c]];
  }
  k = new_k;
  l = new_l;
  m = new_m;
  n = static_cast<int>(new_n);
  return 1;
}

// Solves the system in work_matrix, with k objective, l equality and m inequality rows. On entry
// work_solution holds the sign codes, on return the unknowns. The matrix is scaled here, so a
// caller has to rebuild it before the next call. The result is kode, with 0 for a feasible
// optimum.
int Kestrim::call_inverse_cl1(int k, int l, int m, int n, int iterations, double& error) {
  InverseWork& w = inverse;
  const std::size_t stride = w.max_col;
  const std::size_t rows = static_cast<std::size_t>(k + l + m);
  // Each constraint row divided by its largest coefficient: the same
  // problem, with the optimiser's tolerance relative to the size of the row
  // (the water balance counts some 55 mol per kg, the element balances
  // millimoles). Scaling the unknowns as well was tried and lets the
  // optimiser stop at a vertex that is not the optimum.
  w.row_scale.assign(rows, 1.0);
  // Starts at row k: scaling an objective row would change its weight in the sum being minimised.
  for (std::size_t r = static_cast<std::size_t>(k); r < rows; ++r) {
    double largest = 0.0;
    for (int c = 0; c < n; ++c) largest = std::max(largest, std::fabs(w.work_matrix[r * stride + c]));
    if (!(largest > 0.0)) continue;
    w.row_scale[r] = largest;
    // The right-hand side at column n is divided too, which keeps the constraint the same. A row
    // 55 x = 110 becomes x = 2.
    for (int c = 0; c <= n; ++c) w.work_matrix[r * stride + c] /= largest;
  }

  ++w.cl1_calls;
  // The same expression sizes the cost and bound arrays in search_models, so the two must be
  // changed together.
  const int capacity = static_cast<int>(w.max_row - 2 + w.count_unknowns);
  const std::size_t unknowns = static_cast<std::size_t>(n);
  auto optimise = [&](bool extended) {
    // kode and iter carry input as well as results, so both are set again before each attempt.
    w.kode = 1;
    w.iter = iterations;
    cl1(k, l, m, n, capacity, static_cast<int>(w.max_col), std::span<double>(w.work_matrix),
        w.kode, extended ? w.extended_tolerance : w.tolerance, w.iter,
        std::span<double>(w.work_solution), std::span<double>(w.inv_res), error,
        std::span<double>(w.cl1_cost_rows), std::span<int>(w.cl1_bound_flags),
        std::span<int>(w.cl1_ratio_rows), 1, extended,
        // With -multiple_precision a double-precision answer that fails its
        // roundoff check is not the last word: the message is for the
        // quadruple-precision attempt.
        extended || !w.multiple_precision);
  };
  if (!w.multiple_precision) {
    optimise(false);
  } else {
    // The optimisation made without the flag first: every answer it finds
    // is kept as it is, so that the flag loses no model. Only where it
    // finds no feasible answer is the same system solved in quadruple
    // precision; when that fails too, the double-precision answer stands.
    const auto system_end = w.work_matrix.begin() + static_cast<std::ptrdiff_t>(rows * stride);
    // The solver overwrites its input. The scaled system and the sign codes are saved so that a
    // second attempt starts from the same problem.
    w.kept_system.assign(w.work_matrix.begin(), system_end);
    w.kept_codes.assign(w.work_solution.begin(),
                        w.work_solution.begin() + static_cast<std::ptrdiff_t>(unknowns));
    optimise(false);
    if (w.kode != 0) {
      const int kode = w.kode, iter = w.iter;
      const double double_error = error;
      w.kept_solution.assign(w.work_solution.begin(),
                             w.work_solution.begin() + static_cast<std::ptrdiff_t>(unknowns));
      w.kept_residuals.assign(w.inv_res.begin(),
                              w.inv_res.begin() + static_cast<std::ptrdiff_t>(rows));
      std::copy(w.kept_system.begin(), w.kept_system.end(), w.work_matrix.begin());
      std::copy(w.kept_codes.begin(), w.kept_codes.end(), w.work_solution.begin());
      // The second attempt starts with zero residuals, as the callers arrange for the first one.
      std::fill(w.inv_res.begin(), w.inv_res.begin() + static_cast<std::ptrdiff_t>(rows), 0.0);
      optimise(true);
      if (w.kode != 0) {
        w.kode = kode;
        w.iter = iter;
        error = double_error;
        std::copy(w.kept_solution.begin(), w.kept_solution.end(), w.work_solution.begin());
        std::copy(w.kept_residuals.begin(), w.kept_residuals.end(), w.inv_res.begin());
      }
    }
  }

  // The solver returned residuals of the scaled rows. Multiplying by the scale restores their
  // units: a residual of 0.01 in a row divided by 55 becomes 0.55. Objective rows have scale 1.
  for (std::size_t r = 0; r < rows; ++r) w.inv_res[r] *= w.row_scale[r];
  return w.kode;
}

// Prints the reduced system under its full names, so it relies on the maps left by the latest
// shrink_matrix call. Column n is the right-hand side, and a line is broken after eight numbers.
void Kestrim::write_inverse_debug_system(int k, int l, int m, int n) {
  InverseWork& w = inverse;
  write_output("\nColumns\n");
  for (int c = 0; c < n; ++c)
    write_output(format_string("\t%d\t%s\n", c, w.column_names[w.column_map[c]].c_str()));
  write_output("\nRows\n");
  for (int r = 0; r < k + l + m; ++r)
    write_output(format_string("\t%d\t%s\n", r, w.row_names[w.row_map[r]].c_str()));
  write_output("\nA and B arrays:\n\n");
  for (int r = 0; r < k + l + m; ++r) {
    std::string text;
    for (int c = 0; c <= n; ++c) {
      text += format_string("%10.2e", w.work_matrix[static_cast<std::size_t>(r) * w.max_col + c]);
      if ((c + 1) % 8 == 0) text += "\n";
    }
    write_output(text + "\n");
  }
}

// Solves the full matrix restricted to the given solutions and phases and returns 1 if it is
// feasible. It leaves the optimum in solution_vector, indexed by full column, and the objective in
// model_error. Later steps read both, so another solve in between replaces what they would report.
int Kestrim::solve_masked_model(inverse_record& record, std::uint64_t mask) {
  InverseWork& w = inverse;
  int k = static_cast<int>(w.row_mb);
  int l = static_cast<int>(w.row_epsilon - w.row_mb);
  int m = static_cast<int>(w.row_count - w.row_epsilon);
  int n = static_cast<int>(w.count_unknowns);
  std::fill(w.inv_res.begin(), w.inv_res.end(), 0.0);
  // The sign codes go in through work_solution, and shrink_matrix compacts them along with the
  // columns.
  std::copy(w.sign_codes.begin(), w.sign_codes.end(), w.work_solution.begin());
  std::fill(w.saved_sign_codes.begin(), w.saved_sign_codes.end(), 0.0);
  shrink_matrix(record, w.matrix, w.work_matrix, k, l, m, n, mask, w.work_solution);
  // Saves the codes by full column before the solver overwrites them with the unknowns.
  // post_mortem_report compares the result against them.
  for (int c = 0; c < n; ++c) w.saved_sign_codes[w.column_map[c]] = w.work_solution[c];

  if (knobs.debug_inverse != 0) {
    write_inverse_debug_system(k, l, m, n);
    write_output("\nInput delta vector:\n");
    for (int c = 0; c < n; ++c)
      write_output(format_string("%6d  %-12.12s %10.2e\n", c,
                                 w.column_names[w.column_map[c]].c_str(), w.work_solution[c]));
    for (int r = 0; r < k + l + m; ++r)
      if (w.inv_res[r] != 0.0)
        write_output(std::string("\nInput inv_res is non zero:\n") +
                     format_string("%6d  %-12.12s %10.2e\n", r, w.row_names[w.row_map[r]].c_str(),
                                   w.inv_res[r]));
    write_output(format_string("k, l, m, n, max_col, max_row\t%d\t%d\t%d\t%d\t%d\t%d\n", k, l, m, n,
                               static_cast<int>(w.max_col), static_cast<int>(w.max_row)));
  }

  call_inverse_cl1(k, l, m, n, 100000, w.model_error);
  // Running out of iterations says nothing about feasibility, so the run stops instead of listing
  // the combination as infeasible.
  if (w.kode == 3)
    report_error_and_stop(format_string(
        "Exceeded maximum iterations in inverse modeling: %d.\nRecompile program with larger "
        "limit.",
        w.iter));
  // Columns dropped by the mask have to read as zero, so the vector is cleared before the solved
  // values are spread back.
  std::fill(w.solution_vector.begin(), w.solution_vector.end(), 0.0);
  for (int c = 0; c < n; ++c) w.solution_vector[w.column_map[c]] = w.work_solution[c];

  if (knobs.debug_inverse != 0) {
    write_output(format_string("kode: %d\titer: %d\terror: %e\n", w.kode, w.iter, w.model_error));
    write_output("\nsolution vector:\n");
    for (int c = 0; c < n; ++c)
      write_output(format_string("%6d  %-12.12s %10.2e\n", c,
                                 w.column_names[w.column_map[c]].c_str(), w.work_solution[c]));
    write_output("\nresidual vector:\n");
    for (int r = 0; r < k + l + m; ++r)
      write_output(format_string("%6d  %-12.12s %10.2e\n", r, w.row_names[w.row_map[r]].c_str(),
                                 w.inv_res[r]));
  }
  return w.kode == 0 ? 1 : 0;
}

// Builds the mask of what the current solution uses, phases in the low bits and solutions above
// them. With three phases, transfers of the first and third and two mixed solutions give 5 + 24 =
// 29.
std::uint64_t Kestrim::mask_of_solution(const inverse_record& record) const {
  const InverseWork& w = inverse;
  const std::size_t np = record.phases.size();
  std::uint64_t mask = 0;
  for (std::size_t p = 0; p < np; ++p)
    if (std::fabs(w.solution_vector[w.col_phases + p]) > zero_transfer)
      mask |= std::uint64_t{1} << p;
  for (std::size_t s = 0; s < record.solutions.size(); ++s)
    if (std::fabs(w.solution_vector[s]) > zero_transfer) mask |= std::uint64_t{1} << (np + s);
  return mask;
}

// Tries to drop one phase or solution at a time and keeps each removal that stays feasible. One
// pass is enough: an item that could not be dropped from the larger set cannot be dropped from a
// smaller one either. The outcome depends on bit order, phases being tried before solutions.
std::uint64_t Kestrim::find_minimal_model(inverse_record& record, std::uint64_t mask) {
  InverseWork& w = inverse;
  const int bits = static_cast<int>(record.phases.size() + record.solutions.size());
  if (knobs.debug_inverse != 0) {
    write_output("Beginning minimal solve: \n");
    print_mask_bits(mask, bits);
  }
  // The highest bit is the final solution, which is not a candidate for removal.
  for (int i = 0; i < bits - 1; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if ((mask & bit) == 0) continue;
    const std::uint64_t candidate = mask & ~bit;
    if (knobs.debug_inverse != 0) {
      write_output("Solving for minimal\n");
      print_mask_bits(candidate, bits);
    }
    // Known to be infeasible without solving, so the bit stays in the mask.
    if (within_any(candidate, w.infeasible_list)) continue;
    if (solve_masked_model(record, candidate) == 1)
      mask = candidate;
    else
      w.infeasible_list.push_back(candidate);
  }
  if (knobs.debug_inverse != 0) {
    write_output("\n\nMINIMAL MODEL\n\n");
    print_mask_bits(mask, bits);
  }
  // The last candidate tried may have failed, leaving its values behind. Solving the accepted mask
  // again makes solution_vector and model_error belong to the model that is returned.
  solve_masked_model(record, mask);
  const std::uint64_t rebuilt = mask_of_solution(record);
  if (rebuilt != mask) report_warning("Roundoff errors in minimal calculation");
  return rebuilt;
}

// Tests each solution by itself: can its charge balance be met within the uncertainties of its
// data? The other solutions, the phases and the mass balances are taken out. A failure does not
// end the loop, so each solution that cannot be balanced is named.
bool Kestrim::check_solution_balances(inverse_record& record) {
  InverseWork& w = inverse;
  const std::size_t stride = w.max_col;
  const std::size_t cs = record.solutions.size();
  const std::size_t np = record.phases.size();
  bool all = true;
  for (std::size_t s = 0; s < cs; ++s) {
    // The system is reduced and scaled in place, so each solution starts from a fresh copy of the
    // full matrix and its sign codes.
    std::copy(w.matrix.begin(), w.matrix.end(), w.work_matrix.begin());
    std::copy(w.sign_codes.begin(), w.sign_codes.end(), w.work_solution.begin());
    std::fill(w.inv_res.begin(), w.inv_res.end(), 0.0);
    auto clear_row = [&](std::size_t r) {
      std::fill(w.work_matrix.begin() + static_cast<std::ptrdiff_t>(r * stride),
                w.work_matrix.begin() + static_cast<std::ptrdiff_t>((r + 1) * stride), 0.0);
    };
    // Cleared rows are later removed by shrink_matrix. The last row of this block is then reused
    // to fix the fraction at 1; without it, a zero fraction would meet the remaining rows
    // trivially.
    for (std::size_t r = w.row_mb; r < w.row_charge; ++r) clear_row(r);
    // The last of them: the fraction of this solution is 1.
    w.work_matrix[(w.row_charge - 1) * stride + s] = 1.0;
    w.work_matrix[(w.row_charge - 1) * stride + w.count_unknowns] = 1.0;
    // The rows from row_charge on are one per solution, and only the row of the solution under
    // test is kept.
    for (std::size_t other = 0; other < cs; ++other)
      if (other != s) clear_row(w.row_charge + other);
    for (std::size_t r = w.row_isotopes; r < w.row_epsilon; ++r) clear_row(r);
    for (std::size_t r = w.row_isotope_bounds; r < w.row_count; ++r) clear_row(r);

    int k = static_cast<int>(w.row_mb);
    int l = static_cast<int>(w.row_epsilon - w.row_mb);
    int m = static_cast<int>(w.row_count - w.row_epsilon);
    int n = static_cast<int>(w.count_unknowns);
    // The mask has a single solution bit and no phase bits, so the phase columns and their isotope
    // columns go.
    shrink_matrix(record, w.work_matrix, w.work_matrix, k, l, m, n,
                  std::uint64_t{1} << (np + s), w.work_solution);
    double error = 0.0;
    if (call_inverse_cl1(k, l, m, n, 200, error) != 0) {
      report_error(format_string("Not possible to balance solution %d with input uncertainties.",
                                 record.solutions[s]));
      all = false;
    }
  }
  return all;
}

// Explains an infeasible result by putting the solver's last values back into the full matrix. It
// reads solution_vector and saved_sign_codes, so it belongs directly after the solve_masked_model
// call that failed.
int Kestrim::post_mortem_report(inverse_record& record) {
  (void)record;
  InverseWork& w = inverse;
  const std::size_t n = w.count_unknowns;
  auto dot = [&](std::size_t r) {
    double sum = 0.0;
    for (std::size_t c = 0; c < n; ++c) sum += w.matrix[r * w.max_col + c] * w.solution_vector[c];
    // Left side minus right side: an equality is violated by either sign, an inequality only by a
    // positive value.
    return sum - w.matrix[r * w.max_col + n];
  };
  write_output("\nPost_mortem examination of inverse modeling:\n\n");
  for (std::size_t r = w.row_mb; r < w.row_epsilon; ++r) {
    const double d = dot(r);
    if (std::fabs(d) > w.tolerance)
      write_output(format_string("\tERROR: equality not satisfied for %s, %e.\n",
                                 w.row_names[r].c_str(), d));
  }
  for (std::size_t r = w.row_epsilon; r < w.row_count; ++r) {
    const double d = dot(r);
    if (d > w.tolerance)
      write_output(format_string("\tERROR: inequality not satisfied for %s, %e\n",
                                 w.row_names[r].c_str(), d));
  }
  for (std::size_t c = 0; c < n; ++c) {
    const double code = w.saved_sign_codes[c];
    const double x = w.solution_vector[c];
    // A positive code demands a value of at least zero, a negative code one of at most zero, and a
    // code of zero leaves the sign free.
    if ((code > 0.5 && x < -w.tolerance) || (code < -0.5 && x > w.tolerance))
      write_output(format_string(
          "\tERROR: Dissolution/precipitation constraint not satisfied for column %d, %s, %e.\n",
          static_cast<int>(c), w.column_names[c].c_str(), x));
  }
  return 1;
}

// Finds the minimum and maximum of each fraction and transfer of a model. The usual objective is
// replaced by a single row asking the chosen unknown to equal a distant bound, and the optimum
// lies as near to that bound as the constraints allow. It overwrites the work arrays and
// saved_sign_codes, and model_error is left alone.
int Kestrim::inverse_range(inverse_record& record, std::uint64_t mask) {
  InverseWork& w = inverse;
  const std::size_t np = record.phases.size();
  const std::size_t cs = record.solutions.size();
  const std::size_t stride = w.max_col;
  // Phases and solutions marked as forced take part in the range calculation even when the model
  // does not use them.
  for (std::size_t p = 0; p < np; ++p)
    if (record.phases[p].force != 0) mask |= std::uint64_t{1} << p;
  for (std::size_t s = 0; s < cs; ++s)
    if (s < record.force_solutions.size() && record.force_solutions[s])
      mask |= std::uint64_t{1} << (np + s);
  std::fill(w.transfer_min.begin(), w.transfer_min.end(), 0.0);
  std::fill(w.transfer_max.begin(), w.transfer_max.end(), 0.0);
  // In column order: solutions, then phases.
  auto in_model = [&](std::size_t g) {
    return g < cs ? ((mask >> (np + g)) & 1u) != 0 : ((mask >> (g - cs)) & 1u) != 0;
  };
  const double bound = std::fabs(record.range_max);
  for (std::size_t g = 0; g < cs + np; ++g) {
    // The final solution has fraction 1 by definition, so nothing is optimised for it.
    if (g == cs - 1) {
      w.transfer_min[g] = w.transfer_max[g] = 1.0;
      continue;
    }
    // Unknowns outside the model keep the zeros assigned above.
    if (!in_model(g)) continue;
    for (int pass = 0; pass < 2; ++pass) {
      std::copy(w.matrix.begin(), w.matrix.end(), w.work_matrix.begin());
      std::copy(w.sign_codes.begin(), w.sign_codes.end(), w.work_solution.begin());
      std::fill(w.range_solution.begin(), w.range_solution.end(), 0.0);
      std::fill(w.saved_sign_codes.begin(), w.saved_sign_codes.end(), 0.0);
      std::fill(w.inv_res.begin(), w.inv_res.end(), 0.0);
      // Clears the objective rows, so the size of the adjustments no longer counts; the
      // constraints still limit them.
      std::fill(w.work_matrix.begin(), w.work_matrix.begin() + static_cast<std::ptrdiff_t>(w.row_mb * stride),
                0.0);
      w.work_matrix[g] = 1.0;
      // The first pass aims at -bound, the second at +bound. With a bound of 1000 and a transfer
      // free between -0.002 and 0.003 the passes give -0.002 and 0.003. The bound must lie outside
      // the reachable range, or the result stops at the bound.
      w.work_matrix[w.count_unknowns] = pass == 0 ? -bound : bound;
      int k = static_cast<int>(w.row_mb);
      int l = static_cast<int>(w.row_epsilon - w.row_mb);
      int m = static_cast<int>(w.row_count - w.row_epsilon);
      int n = static_cast<int>(w.count_unknowns);
      shrink_matrix(record, w.work_matrix, w.work_matrix, k, l, m, n, mask, w.work_solution);
      for (int c = 0; c < n; ++c) w.saved_sign_codes[w.column_map[c]] = w.work_solution[c];
      if (knobs.debug_inverse != 0) {
        write_output("\nInput delta:\n\n");
        for (int c = 0; c < n; ++c)
          write_output(format_string("\t%d %s\t%g\n", c, w.column_names[w.column_map[c]].c_str(),
                                     w.work_solution[c]));
        write_inverse_debug_system(k, l, m, n);
      }
      double error = 0.0;
      call_inverse_cl1(k, l, m, n, 200, error);
      if (w.kode != 0 && inverse_text_shown())
        write_output(format_string("Error in subroutine range. Kode = %d\n", w.kode));
      if (knobs.debug_inverse != 0) {
        write_output(format_string("kode: %d\titer: %d\terror: %e\n", w.kode, w.iter, error));
        write_output(format_string("k, l, m, n: %d\t%d\t%d\t%d\n", k, l, m, n));
        write_output(format_string("\nsolution vector %s\n", w.column_names[g].c_str()));
        for (int c = 0; c < n; ++c)
          write_output(format_string("%6d  %-12.12s %10.2e\n", c,
                                     w.column_names[w.column_map[c]].c_str(), w.work_solution[c]));
        write_output("\nresidual vector:\n");
        for (int r = 0; r < k + l + m; ++r)
          write_output(format_string("%6d  %-12.12s %10.2e\n", r,
                                     w.row_names[w.row_map[r]].c_str(), w.inv_res[r]));
      }
      // Back to full column numbers, so that the entry for g can be read whatever columns were
      // dropped.
      for (int c = 0; c < n; ++c) w.range_solution[w.column_map[c]] = w.work_solution[c];
      (pass == 0 ? w.transfer_min : w.transfer_max)[g] = w.range_solution[g];
    }
  }
  return 1;
}

// Ranges come first because print_inverse_model shows them. The caller must have just solved the
// model, since the values printed are those in solution_vector.
void Kestrim::report_inverse_model(inverse_record& record, std::uint64_t mask) {
  if (record.use_range == 1) {
    // The ranges use the work arrays: the model's own values are kept.
    const std::vector<double> values = inverse.solution_vector;
    const double error = inverse.model_error;
    inverse_range(record, mask);
    inverse.solution_vector = values;
    inverse.model_error = error;
  }
  print_inverse_model(record);
}

// Goes through the solution subsets and, within each, the phase subsets from largest to smallest.
// Going downwards lets one infeasible or minimal set rule out its subsets. The matrix, its row and
// column limits and the sign codes must be ready on entry; they are emptied at the end, so the
// definition has to be set up again before another search.
void Kestrim::search_models(inverse_record& record) {
  InverseWork& w = inverse;
  const std::size_t np = record.phases.size();
  const std::size_t cs = record.solutions.size();
  w.column_map.assign(w.max_col, 0);
  w.row_map.assign(w.max_row, 0);
  w.solution_vector.assign(w.max_col, 0.0);
  w.work_solution.assign(w.max_col, 0.0);
  w.saved_sign_codes.assign(w.max_col, 0.0);
  w.inv_res.assign(w.max_row, 0.0);
  const std::size_t capacity = w.max_row - 2 + w.count_unknowns;
  w.cl1_cost_rows.assign(2 * capacity, 0.0);
  w.cl1_bound_flags.assign(2 * capacity, 0);
  w.cl1_ratio_rows.assign(w.max_row, 0);
  w.transfer_min.assign(w.max_col, 0.0);
  w.transfer_max.assign(w.max_col, 0.0);
  w.range_solution.assign(w.max_col, 0.0);
  w.model_list.clear();
  w.infeasible_list.clear();
  w.minimal_list.clear();
  w.model_list.reserve(20);
  w.infeasible_list.reserve(20);
  w.minimal_list.reserve(20);

  if (np + cs > 32)
    report_error_and_stop(
        "For inverse modeling, sum of initial solutions and phases must be <= 32.\n\tFor all "
        "reasonable calculations, the sum should be much less than 32.");
  w.solution_subset = (std::uint64_t{1} << cs) - 1;
  // If a solution cannot be balanced by itself, no combination containing it can work, so the
  // search is not started.
  if (!check_solution_balances(record)) report_error_and_stop("Calculations terminating.");

  const std::string separator(79, '=');
  auto text = [this](const std::string& t) {
    if (inverse_text_shown()) write_output(t);
  };
  // The bits of the solutions other than the final one. With three solutions this is 011, and the
  // subsets run 111, 110, 101; 100 has no initial solution left and ends the loop. The final
  // solution's bit stays set throughout.
  const std::uint64_t initial_solutions = (std::uint64_t{1} << (cs - 1)) - 1;
  bool first_try = true;
  while ((w.solution_subset & initial_solutions) != 0) {
    bool next_subset = false;
    for (int size = static_cast<int>(np); size >= 0 && !next_subset; --size) {
      bool all_pruned = true;
      for (int more = advance_phase_combination(record, true, size); more != 0;
           more = advance_phase_combination(record, false, size)) {
        // The phase bits stay below np, so the sum is a plain join: solution subset 3 and phase
        // subset 5 with three phases give 24 + 5 = 29.
        const std::uint64_t model_mask = (w.solution_subset << np) + w.phase_subset;
        // A subset of a minimal model is either that model or one from which something needed was
        // removed, so neither list leaves anything new to find here.
        if (within_any(model_mask, w.infeasible_list) || within_any(model_mask, w.minimal_list))
          continue;
        all_pruned = false;
        // With minimal models alone wanted, a combination containing a known one is skipped. It
        // still counts as not pruned, because its own subsets may hold a different minimal model.
        if (record.minimal == 1 && holds_any(model_mask, w.minimal_list)) continue;
        if (solve_masked_model(record, model_mask) == 0) {
          w.infeasible_list.push_back(model_mask);
          // Until a first model is found, a failure means that the largest combination for these
          // solutions failed. Its subsets of phases must fail as well, so the reason is printed
          // and the next solution subset is taken.
          if (first_try) {
            post_mortem_report(record);
            next_subset = true;
            break;
          }
          continue;
        }
        first_try = false;
        // Columns of the optimum that are zero are not part of the model.
        std::uint64_t model = model_mask;
        // The optimum may leave some of the offered phases and solutions unused. Dropping them
        // gives the model that is really used, and different combinations can reduce to the same
        // one.
        for (std::size_t p = 0; p < np; ++p)
          if (std::fabs(w.solution_vector[w.col_phases + p]) <= zero_transfer)
            model &= ~(std::uint64_t{1} << p);
        for (std::size_t s = 0; s < cs; ++s)
          if (std::fabs(w.solution_vector[s]) <= zero_transfer)
            model &= ~(std::uint64_t{1} << (np + s));

        bool printed = false;
        // The model is reported here, before the reduction below replaces solution_vector.
        // Printing precedes punching because it computes the summary numbers of the row.
        if (!listed(model, w.model_list) && record.minimal == 0) {
          w.model_list.push_back(model);
          report_inverse_model(record, model);
          punch_inverse_model(record);
          write_pat_model(record);
          printed = true;
        }
        // A model that already contains a known minimal one is not reduced again.
        if (holds_any(model, w.minimal_list)) {
          if (printed) text(separator + "\n\n");
          continue;
        }
        const std::uint64_t minimal = find_minimal_model(record, model);
        if (printed) {
          if (minimal == model) text("\nModel contains minimum number of phases.\n");
          text(separator + "\n\n");
        }
        // Skipped when the model itself was minimal and has just been reported. find_minimal_model
        // has solved the minimal set last, so the current values are its own.
        if (!listed(minimal, w.model_list)) {
          w.model_list.push_back(minimal);
          report_inverse_model(record, minimal);
          text("\nModel contains minimum number of phases.\n");
          text(separator + "\n\n");
          punch_inverse_model(record);
          write_pat_model(record);
        }
        // Recorded even if it was reported before, since the pruning above depends on this list.
        w.minimal_list.push_back(minimal);
      }
      // If this size had nothing left to test, smaller sizes have nothing either: their subsets
      // lie within sets that are already ruled out.
      if (all_pruned) break;
    }
    // Counting down visits the remaining subsets of initial solutions, not strictly by size, but
    // each set before its own subsets.
    --w.solution_subset;
  }

  text("\nSummary of inverse modeling:\n\n");
  text(format_string("\tNumber of models found: %d\n", static_cast<int>(w.model_list.size())));
  text(format_string("\tNumber of minimal models found: %d\n",
                     static_cast<int>(w.minimal_list.size())));
  text(format_string("\tNumber of infeasible sets of phases saved: %d\n",
                     static_cast<int>(w.infeasible_list.size())));
  text(format_string("\tNumber of calls to cl1: %d\n", w.cl1_calls));

  // The lists of the definition are emptied; their storage is kept.
  w.matrix.clear();
  w.work_matrix.clear();
  w.column_names.clear();
  w.row_names.clear();
  w.sign_codes.clear();
  w.work_solution.clear();
  w.saved_sign_codes.clear();
  w.inv_res.clear();
  w.column_map.clear();
  w.row_map.clear();
  w.kept_system.clear();
  w.kept_codes.clear();
  w.kept_solution.clear();
  w.kept_residuals.clear();
}

}  // namespace kestrim
