// The working state of inverse modelling: the matrix of one definition with
// its layout, names and sign codes, the shrunk copy and vectors the L1
// optimiser works on, the lists of the model search, the ranges, the values
// of the printed model and the korvent model file being written. All of it
// is rebuilt for each definition; it has storage of its own, so that the
// equilibrium calculations made while a definition runs leave it alone.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kestrim {

struct master_record;

struct InverseWork {
  // Layout of the matrix: the first column (row) of each section.
  std::size_t col_phases = 0;
  std::size_t col_redox = 0;
  std::size_t col_epsilon = 0;
  std::size_t col_ph = 0;
  std::size_t col_water = 0;
  std::size_t col_isotopes = 0;
  std::size_t col_phase_isotopes = 0;
  std::size_t count_unknowns = 0;  // also the column of the right-hand sides
  std::size_t row_mb = 0;
  std::size_t row_fract = 0;
  std::size_t row_charge = 0;
  std::size_t row_carbon = 0;
  std::size_t row_isotopes = 0;
  std::size_t row_epsilon = 0;
  std::size_t row_isotope_bounds = 0;  // first bound of a solution isotope
  std::size_t row_count = 0;           // rows defined so far
  std::size_t max_col = 0;
  std::size_t max_row = 0;

  // The matrix, row-major (row r, column c at r * max_col + c), with the
  // names of its columns and rows and the sign code of each column (+1 the
  // unknown is >= 0, -1 <= 0, 0 free).
  std::vector<double> matrix;
  std::vector<std::string> column_names;
  std::vector<std::string> row_names;
  std::vector<double> sign_codes;
  // The divisor of each row of the system handed to the optimiser.
  std::vector<double> row_scale;
  // The tolerance of the problem: of the matrix, of every comparison and of
  // the optimiser in double precision (-tolerance).
  double tolerance = 1e-10;
  // With -multiple_precision, an optimisation that finds no feasible answer
  // in double precision is made again in quadruple precision, whose
  // optimiser takes extended_tolerance (-mp_tolerance).
  bool multiple_precision = false;
  double extended_tolerance = 1e-12;
  // The system of an optimisation and the answer of its double-precision
  // attempt, kept while the quadruple-precision attempt is made.
  std::vector<double> kept_system;
  std::vector<double> kept_codes;
  std::vector<double> kept_solution;
  std::vector<double> kept_residuals;
  const master_record* alkalinity_master = nullptr;
  // Per solution: slopes of the alkalinity with pH and with C(4) molality.
  std::vector<double> alk_slope_ph;
  std::vector<double> alk_slope_c;

  // The search: masks hold bit p for phase p and bit np + s for solution s.
  std::uint64_t solution_subset = 0;
  std::uint64_t phase_subset = 0;
  std::vector<int> combination;         // positions of the phase combination
  std::vector<int> combination_limits;  // their upper limits
  std::vector<std::uint64_t> model_list;
  std::vector<std::uint64_t> infeasible_list;
  std::vector<std::uint64_t> minimal_list;
  // The shrunk system handed to the optimiser and its maps to the matrix.
  std::vector<double> work_matrix;
  std::vector<double> shrink_buffer;
  std::vector<int> column_map;
  std::vector<int> row_map;
  std::vector<double> solution_vector;   // the last optimum, by matrix column
  std::vector<double> work_solution;     // sign codes in, values out
  std::vector<double> saved_sign_codes;  // of the last solve, by matrix column
  std::vector<double> inv_res;
  std::vector<double> cl1_cost_rows;
  std::vector<int> cl1_bound_flags;
  std::vector<int> cl1_ratio_rows;
  int kode = 0;
  int iter = 0;
  double model_error = 0.0;
  int cl1_calls = 0;  // optimiser calls of the definition

  // Ranges of the fractions and transfers of a model, by matrix column.
  std::vector<double> transfer_min;
  std::vector<double> transfer_max;
  std::vector<double> range_solution;

  // The printed model and its selected-output row.
  double sum_delta_over_u = 0.0;
  double max_fraction_error = 0.0;
  std::vector<std::string> heading_list;

  // The korvent model file of the definition (.pat) and its counters.
  std::unique_ptr<std::ofstream> pat_stream;
  int korvent_model_count = 0;
  int korvent_well_count = 0;
};

}  // namespace kestrim
