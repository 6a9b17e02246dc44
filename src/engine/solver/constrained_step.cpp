// The constrained Newton step. A plain Newton step would let a mineral
// dissolve more than is present, let an absent mineral dissolve, drive gas
// and solid-solution amounts negative, and hold the saturation condition of
// an absent mineral as an equation. Instead the linearised model becomes an
// L1 problem for the optimiser:
//   objective rows   saturation of phases, alkalinity, phase boundaries,
//                    gas and end members (their absolute residuals summed)
//   equality rows    every other equation
//   inequality rows  amounts that may not become negative (row x step <= rhs)
// Sign codes of the optimiser say that a phase may only precipitate (its
// step <= 0) and that the residual of a saturation row stays >= 0 (the
// solution does not become supersaturated by the step).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"
#include "engine/solver/cl1.h"

namespace kestrim {

namespace {


bool has_add_formula(const unknown_record& unknown) {
  return unknown.pp_component != nullptr && !unknown.pp_component->add_formula.empty();
}

bool forced_equality(const unknown_record& unknown) {
  return unknown.pp_component != nullptr && unknown.pp_component->force_equality;
}

bool phase_takes_part(const Kestrim& engine, const unknown_record& unknown) {
  return unknown.target_phase != nullptr && engine.values_of(unknown.target_phase).in_model != 0;
}

bool is_plane(int kind) { return kind == UT_PLANE_0 || kind == UT_PLANE_B || kind == UT_PLANE_D; }

unknown_record& unknown_at(Kestrim& engine, long long i) {
  return *engine.model.unknown_list[static_cast<std::size_t>(i)];
}

// The Jacobian's entry of row and column (rows of unknown_count + 1 values).
double& jacobian_entry(Kestrim& engine, long long row, long long column) {
  return engine.model.jacobian_array[static_cast<std::size_t>(
      row * (engine.model.unknown_count + 1) + column)];
}

// The grams of a plane's solid: the surface entity's value, else the one the
// unknown keeps.
double plane_grams_of(cxxSurface* surface, const unknown_record& unknown) {
  cxxSurfaceCharge* plane = surface != nullptr && unknown.charge_label != nullptr
                                ? surface->lookup_charge(unknown.charge_label)
                                : nullptr;
  return plane != nullptr ? plane->grams : unknown.plane_grams;
}

// A site whose related phase is gone and cannot come back by a formula.
bool site_lost_phase(const unknown_record& unknown, double minimum_high) {
  const unknown_record* related = unknown.related_phase_unknown;
  return related != nullptr && related->total <= minimum_high && !has_add_formula(*related);
}

}  // namespace

// The three row blocks of the step's L1 problem and the sign codes of the
// unknowns (-1: the step may only precipitate).
struct ConstrainedRows {
  // Rows of one block of the tableau, each n coefficients and the right-hand
  // side, with the unknown each row belongs to. The rows live in the engine's
  // work storage, which keeps its capacity from one step to the next.
  struct Block {
    Block(std::size_t row_width, Kestrim::IterationState::RowStore& store)
        : width(row_width), values(store.values), owners(store.owners), sign_codes(store.sign_codes) {
      values.clear();
      owners.clear();
      sign_codes.clear();
    }
    std::size_t width;
    std::vector<double>& values;
    std::vector<unknown_record*>& owners;
    std::vector<double>& sign_codes;  // objective rows only

    std::size_t count() const { return owners.size(); }
    double* row(std::size_t r) { return values.data() + r * width; }

    double* append(unknown_record* owner, const double* source, double sign_code = 0.0) {
      values.insert(values.end(), source, source + width);
      owners.push_back(owner);
      sign_codes.push_back(sign_code);
      return row(count() - 1);
    }
    // A row with one coefficient in column and the right-hand side rhs.
    void append_single(unknown_record* owner, long long column, double coefficient, double rhs) {
      values.insert(values.end(), width, 0.0);
      owners.push_back(owner);
      sign_codes.push_back(0.0);
      double* r = row(count() - 1);
      r[column] = coefficient;
      r[width - 1] = rhs;
    }
  };

  ConstrainedRows(std::size_t row_width, Kestrim::IterationState& state)
      : width(row_width),
        objective(row_width, state.row_stores[0]),
        equality(row_width, state.row_stores[1]),
        inequality(row_width, state.row_stores[2]),
        unknown_codes(state.unknown_codes) {
    unknown_codes.assign(row_width - 1, 0.0);
  }
  std::size_t width;
  Block objective;
  Block equality;
  Block inequality;
  std::vector<double>& unknown_codes;

  // Column of an unknown that cannot move in this step.
  void zero_column(long long column) {
    for (Block* block : {&objective, &equality, &inequality})
      for (std::size_t r = 0; r < block->count(); ++r) block->row(r)[column] = 0.0;
  }
};

// Removal of unstable phases: a step that dissolves each present,
// undersaturated phase completely; the other steps are left as they are.
int Kestrim::remove_unstable_phases() {
  IterationState& state = iteration_state;
  const long long n = model.unknown_count;
  const bool debug = state.debug_model != 0;
  if (debug) write_output("\nSolution vector for removing unstable phases:\n");
  for (long long i = 0; i < n; ++i) {
    unknown_record& unknown = unknown_at(*this, i);
    if (unknown.kind != UT_PURE_PHASE) continue;
    double& d = model.step_array[static_cast<std::size_t>(i)];
    const double residual = model.residual_array[static_cast<std::size_t>(i)];
    d = residual > 0.0 && unknown.total > 0.0 && !has_add_formula(unknown) &&
                unknown.dissolve_only != 1
            ? unknown.total
            : 0.0;
    if (debug) write_output(format_string("%6d  %-12.12s %10.2e\n", static_cast<int>(i),
                                          unknown.label, d));
  }
  state.remove_unstable = 0;
  return 1;
}

// Column scaling: columns whose entries are all tiny are scaled up so that
// the optimiser's tolerance does not take them for zero.
void Kestrim::scale_small_columns() {
  IterationState& state = iteration_state;
  const SolveSettings& settings = state.settings;
  const long long n = model.unknown_count;
  const bool debug = state.debug_model != 0;
  const double minimum = iteration_state.settings.minimum_total;
  const double minimum_high = iteration_state.settings.minimum_total_high;
  state.column_scale.assign(static_cast<std::size_t>(n), 1.0);
  std::vector<char>& jacobian_scaled = state.scaled_columns;
  jacobian_scaled.assign(static_cast<std::size_t>(n), 0);
  for (long long i = 0; i < n; ++i) {
    unknown_record& unknown = unknown_at(*this, i);
    const int kind = unknown.kind;
    // The largest entry of column i over the rows accepted, or the first
    // entry above the floor.
    auto column_size = [&](auto&& row_counts) {
      double h = 0.0;
      for (long long j = 0; j < n; ++j) {
        if (!row_counts(unknown_at(*this, j).kind)) continue;
        const double v = std::fabs(jacobian_entry(*this, j, i));
        if (v > settings.column_floor) return v;
        h = std::max(h, v);
      }
      return h;
    };
    double h = 0.0;
    if (kind == UT_MASS_BALANCE || kind == UT_ALKALINITY || kind == UT_EXCHANGER ||
        kind == UT_SURFACE_SITE || is_plane(kind)) {
      if ((kind == UT_EXCHANGER || kind == UT_SURFACE_SITE) && unknown.total <= minimum_high)
        continue;
      h = column_size([kind](int row_kind) {
        return !(kind == UT_SURFACE_SITE && row_kind == UT_PLANE_0) &&
               !(kind == UT_PLANE_B && row_kind == UT_PLANE_D);
      });
      if (settings.diagonal_scale != 0 &&
          std::fabs(jacobian_entry(*this, i, i)) < settings.column_floor)
        h = std::fabs(jacobian_entry(*this, i, i));
      if (h == 0.0) {
        jacobian_entry(*this, i, i) = unknown.total * 1e-5;
        h = std::fabs(unknown.total * 1e-5);
      }
    } else if (kind == UT_HYDROGEN && !hydrogen_balance_off()) {
      jacobian_entry(*this, i, i) += minimum;
      if (std::fabs(jacobian_entry(*this, i, i)) < minimum) jacobian_entry(*this, i, i) = minimum;
      h = column_size([](int row_kind) {
        return row_kind == UT_MASS_BALANCE || row_kind == UT_HYDROGEN || row_kind == UT_OXYGEN ||
               row_kind == UT_EXCHANGER || row_kind == UT_SURFACE_SITE || is_plane(row_kind);
      });
    }
    if (h > 0.0 && h < settings.column_floor) {
      const double scale = settings.column_floor / h;
      for (long long j = 0; j < n; ++j) jacobian_entry(*this, j, i) *= scale;
      state.column_scale[static_cast<std::size_t>(i)] = scale;
      jacobian_scaled[static_cast<std::size_t>(i)] = 1;
      if (debug)
        write_output(format_string("Scaling column for %s, max= %e\n", unknown.label, h));
    }
  }

}

// Objective rows: saturation of phases, alkalinity, phase boundaries, gas
// and end members.
void Kestrim::add_objective_rows(ConstrainedRows& rows, double sign) {
  IterationState& state = iteration_state;
  const SolveSettings& settings = state.settings;
  const long long n = model.unknown_count;
  const int iteration = state.iterations;
  if (iteration >= state.optimize_skip_iterations) {
    for (long long i = 0; i < n; ++i) {
      unknown_record& unknown = unknown_at(*this, i);
      switch (unknown.kind) {
        case UT_PURE_PHASE: {
          if (!phase_takes_part(*this, unknown)) break;
          const double amount = unknown.total;
          const double si_deficit = unknown.residual_sum;  // > 0: undersaturated
          if (amount > 0.0 || si_deficit <= 0.0 || iteration == 0 || settings.equi_delay == 0)
            unknown.present_since = iteration;
          if (forced_equality(unknown)) break;
          if (si_deficit > 0.0 && amount <= 0.0 &&
              iteration >= unknown.present_since + settings.equi_delay &&
              !has_add_formula(unknown))
            break;
          if (si_deficit < 0.0 && unknown.dissolve_only == 1 &&
              amount - pure_phase_initial_moles(unknown) >= 0.0)
            break;
          const bool signed_row = !has_add_formula(unknown) && unknown.dissolve_only != 1;
          double* row = rows.objective.append(&unknown, &jacobian_entry(*this, i, 0), signed_row ? sign : 0.0);
          if (iteration_state.settings.scale_pure_phases != 1.0)
            for (std::size_t c = 0; c < rows.width; ++c) row[c] *= iteration_state.settings.scale_pure_phases;
          break;
        }
        case UT_ALKALINITY:
        case UT_PHASE_BOUNDARY:
          rows.objective.append(&unknown, &jacobian_entry(*this, i, 0));
          break;
        case UT_GAS_TOTAL:
          if (state.gas_present == 1) rows.objective.append(&unknown, &jacobian_entry(*this, i, 0), sign);
          break;
        case UT_END_MEMBER:
          if (unknown.ss_present == 1) rows.objective.append(&unknown, &jacobian_entry(*this, i, 0), sign);
          break;
        default:
          break;
      }
    }
  }

}

// Equality rows: every other equation that can act in this step.
void Kestrim::add_equality_rows(ConstrainedRows& rows) {
  IterationState& state = iteration_state;
  const long long n = model.unknown_count;
  const double minimum_high = iteration_state.settings.minimum_total_high;
  for (long long i = 0; i < n; ++i) {
    unknown_record& unknown = unknown_at(*this, i);
    const int kind = unknown.kind;
    if (kind == UT_ALKALINITY || kind == UT_PHASE_BOUNDARY || kind == UT_GAS_TOTAL ||
        kind == UT_END_MEMBER)
      continue;
    if (kind == UT_LOG_GAMMA && ion_interaction_state.gamma_unknowns == 0) continue;
    if (kind == UT_HYDROGEN && hydrogen_balance_off()) continue;
    if (kind == UT_PURE_PHASE && !forced_equality(unknown)) continue;
    if (&unknown == model.key_oxygen && state.water_switch == 1) continue;
    if (kind == UT_EXCHANGER && unknown.total <= minimum_high) continue;
    if (kind == UT_SURFACE_SITE &&
        ((unknown.related_phase_unknown == nullptr && unknown.total <= minimum_high) ||
         site_lost_phase(unknown, iteration_state.settings.minimum_total_high)))
      continue;
    if (is_plane(kind) && plane_grams_of(use.surface.entity, unknown) <= minimum_high) continue;
    double* row = rows.equality.append(&unknown, &jacobian_entry(*this, i, 0));
    if (&unknown == model.key_hydrogen && state.water_switch == 1 && model.key_oxygen != nullptr) {
      // The hydrogen balance counts hydrogen beyond that of the water, whose
      // mass is fixed for now.
      const double* oxygen_row = &jacobian_entry(*this, model.key_oxygen->row, 0);
      for (long long c = 0; c < n; ++c) row[c] -= 2.0 * oxygen_row[c];
    }
  }

}

void Kestrim::add_phase_inequality_rows(ConstrainedRows& rows) {
  const long long n = model.unknown_count;
  // Inequality rows of pure phases: a present phase cannot dissolve more
  // than it has, an absent one may only precipitate, and a dissolve-only
  // phase cannot grow beyond its initial moles.
  if (model.key_pure_phase != nullptr) {
    for (long long i = 0; i < n; ++i) {
      unknown_record& unknown = unknown_at(*this, i);
      if (unknown.kind != UT_PURE_PHASE || !phase_takes_part(*this, unknown)) continue;
      const double amount = unknown.total;
      const double si_deficit = unknown.residual_sum;
      const double initial = pure_phase_initial_moles(unknown);
      bool limited = false;
      if (amount <= 0.0) {
        if (si_deficit > 0.0 && !has_add_formula(unknown)) continue;
        rows.unknown_codes[static_cast<std::size_t>(i)] = -1.0;
        limited = true;
      } else {
        if (si_deficit < 0.0 && unknown.dissolve_only == 1 && amount - initial >= 0.0) continue;
        rows.inequality.append_single(&unknown, i, 1.0, amount);
        limited = true;
      }
      if (limited && unknown.dissolve_only == 1)
        rows.inequality.append_single(&unknown, i, -1.0, initial - amount);
    }
  }

}

void Kestrim::zero_fixed_columns(ConstrainedRows& rows) {
  const long long n = model.unknown_count;
  const double minimum_high = iteration_state.settings.minimum_total_high;
  cxxSurface* surface = use.surface.entity;
  // Columns of unknowns that cannot move in this step.
  for (long long i = 0; i < n; ++i) {
    const unknown_record& unknown = unknown_at(*this, i);
    if (unknown.kind == UT_PURE_PHASE) {
      const bool absent_undersaturated =
          unknown.total <= 0.0 && unknown.residual_sum > 0.0 && !has_add_formula(unknown);
      const bool full_dissolve_only = unknown.dissolve_only == 1 && unknown.residual_sum < 0.0 &&
                                      unknown.total - pure_phase_initial_moles(unknown) >= 0.0;
      if (absent_undersaturated || !phase_takes_part(*this, unknown) || full_dissolve_only)
        rows.zero_column(i);
    }
  }
  if (const cxxExchange* exchange = use.exchange.entity;
      exchange != nullptr && (exchange->uses_phase_links() || exchange->uses_rate_links()))
    for (long long i = 0; i < n; ++i)
      if (unknown_at(*this, i).kind == UT_EXCHANGER && unknown_at(*this, i).total <= 0.0) rows.zero_column(i);
  if (surface != nullptr) {
    const bool linked = surface->uses_phase_links() || surface->uses_rate_links();
    for (long long i = 0; i < n; ++i) {
      const unknown_record& unknown = unknown_at(*this, i);
      const unknown_record* before = i > 0 ? &unknown_at(*this, i - 1) : nullptr;
      if (unknown.kind == UT_SURFACE_SITE) {
        if ((linked && site_lost_phase(unknown, iteration_state.settings.minimum_total_high)) ||
            (unknown.related_phase_unknown == nullptr && unknown.total <= minimum_high))
          rows.zero_column(i);
      } else if (is_plane(unknown.kind) && before != nullptr &&
                 plane_grams_of(use.surface.entity, unknown) <= minimum_high) {
        const unknown_record* related = before->related_phase_unknown;
        if ((linked && related != nullptr && !has_add_formula(*related)) || related == nullptr)
          rows.zero_column(i);
      }
    }
  }

}

void Kestrim::add_gas_and_end_member_rows(ConstrainedRows& rows) {
  IterationState& state = iteration_state;
  const long long n = model.unknown_count;
  const double minimum_low = iteration_state.settings.minimum_total_low;
  // Gas: the amounts stay >= 0; an absent gas phase cannot appear in this
  // step.
  if (model.key_gas != nullptr) {
    if (state.gas_present == 1) {
      for (long long i = model.key_gas->row; i < n && unknown_at(*this, i).kind == UT_GAS_TOTAL; ++i)
        rows.inequality.append_single(&unknown_at(*this, i), i, -1.0, unknown_at(*this, i).total);
    } else if (use.gas_phase.entity != nullptr) {
      rows.zero_column(model.key_gas->row);
    }
  }

  // Solid solutions: an end member keeps at least 1 % of its moles, unless
  // the water is undersaturated with its solid solution, which may then
  // dissolve wholly, like a pure phase.
  if (model.key_solid_solution != nullptr) {
    for (long long i = model.key_solid_solution->row; i < n && unknown_at(*this, i).kind == UT_END_MEMBER;
         ++i) {
      unknown_record& unknown = unknown_at(*this, i);
      if (phase_takes_part(*this, unknown) && unknown.ss_present == 1)
        rows.inequality.append_single(
            &unknown, i, 1.0,
            ss_dissolves_wholly(unknown) ? unknown.total : 0.99 * unknown.total - minimum_low);
      else
        rows.zero_column(i);
    }
  }

}

// Negative mass balances are kept from falling further.
void Kestrim::add_positive_total_rows(ConstrainedRows& rows) {
  const long long n = model.unknown_count;
  for (long long i = 0; i < n; ++i) {
    unknown_record& unknown = unknown_at(*this, i);
    if (unknown.kind != UT_MASS_BALANCE || unknown.total >= 0.0) continue;
    double* row = rows.inequality.append(&unknown, &jacobian_entry(*this, i, 0));
    for (long long c = 0; c < n; ++c)
      if (unknown_at(*this, c).kind < UT_PURE_PHASE) row[c] = 0.0;
  }
}

// The columns of phases and end members taken with the KNOBS column scale.
void Kestrim::scale_phase_columns(ConstrainedRows& rows) {
  IterationState& state = iteration_state;
  const SolveSettings& settings = state.settings;
  const long long n = model.unknown_count;
  for (long long i = 0; i < n; ++i) {
    const unknown_record& unknown = unknown_at(*this, i);
    if ((unknown.kind != UT_PURE_PHASE && unknown.kind != UT_END_MEMBER) ||
        !phase_takes_part(*this, unknown))
      continue;
    for (ConstrainedRows::Block* block : {&rows.objective, &rows.equality, &rows.inequality})
      for (std::size_t r = 0; r < block->count(); ++r)
        block->row(r)[i] *= settings.pure_phase_column_scale;
    state.column_scale[static_cast<std::size_t>(i)] = settings.pure_phase_column_scale;
  }
}

// The tableau of the rows, solved by cl1; the step is unscaled, and a failed
// optimisation nudges the mass balances toward their residuals. Returns
// cl1's code.
int Kestrim::solve_constrained_rows(ConstrainedRows& rows) {
  IterationState& state = iteration_state;
  const SolveSettings& settings = state.settings;
  const long long n = model.unknown_count;
  const bool debug = state.debug_model != 0;
  // The tableau, sized to the rows counted.
  const int k = static_cast<int>(rows.objective.count());
  const int l = static_cast<int>(rows.equality.count());
  const int m = static_cast<int>(rows.inequality.count());
  const int klm = k + l + m;
  // The activity-coefficient columns (the last unknowns) are left out while
  // the model equations take no part in the iteration.
  const int columns = static_cast<int>(n - activity_steps().idle_columns(*this));
  const int stride = columns + 2;
  const int column_capacity = columns + std::max(klm, 2 * columns);
  state.step_tableau.assign(static_cast<std::size_t>(klm + 2) * static_cast<std::size_t>(stride),
                            0.0);
  state.tableau_row_unknown.clear();
  std::size_t tableau_row = 0;
  for (ConstrainedRows::Block* block : {&rows.objective, &rows.equality, &rows.inequality}) {
    for (std::size_t r = 0; r < block->count(); ++r, ++tableau_row) {
      const double* source = block->row(r);
      const auto target = state.step_tableau.begin() + static_cast<std::ptrdiff_t>(tableau_row * stride);
      std::copy(source, source + columns, target);
      target[columns] = source[rows.width - 1];
      state.tableau_row_unknown.push_back(block->owners[r]);
    }
  }
  state.row_sign_codes.assign(static_cast<std::size_t>(std::max(klm, 1)), 0.0);
  std::copy(rows.objective.sign_codes.begin(), rows.objective.sign_codes.end(), state.row_sign_codes.begin());
  state.step_solution = rows.unknown_codes;
  if (state.step_solution.empty()) state.step_solution.assign(1, 0.0);
  state.cl1_cost_store.assign(2 * static_cast<std::size_t>(column_capacity), 0.0);
  state.cl1_bound_store.assign(2 * static_cast<std::size_t>(column_capacity), 0);
  state.cl1_ratio_store.assign(static_cast<std::size_t>(std::max(klm, 1)), 0);

  if (debug) {
    write_output("\nA and B arrays:\n\n");
    for (int r = 0; r < klm; ++r) {
      for (int c = 0; c <= columns; ++c) {
        write_output(format_string("%11.2e", state.step_tableau[static_cast<std::size_t>(
                                                  r * stride + c)]));
        if ((c + 1) % 8 == 0 || c == columns) write_output("\n");
      }
    }
    write_output(format_string("k, l, m\t%d\t%d\t%d\n", k, l, m));
  }

  int kode = 1;
  int iterations = 2 * (klm + columns);
  double error = 0.0;
  cl1(k, l, m, columns, column_capacity, stride, state.step_tableau, kode, settings.tolerance,
      iterations, state.step_solution, state.row_sign_codes, error, state.cl1_cost_store,
      state.cl1_bound_store, state.cl1_ratio_store, 0);

  std::fill(model.step_array.begin(), model.step_array.end(), 0.0);
  for (long long i = 0; i < n; ++i) {
    const auto c = static_cast<std::size_t>(i);
    if (i < columns) model.step_array[c] = state.step_solution[c] * state.column_scale[c];
    // Only the scaling of the Jacobian itself is undone there.
    if (state.scaled_columns[c] != 0)
      for (long long j = 0; j < n; ++j) jacobian_entry(*this, j, i) /= state.column_scale[c];
  }

  // A failed optimisation leaves mass balances without a step: they are
  // nudged toward their residuals.
  if (kode != CL1_OPTIMAL) {
    for (int r = 0; r < klm; ++r) {
      const unknown_record* owner = state.tableau_row_unknown[static_cast<std::size_t>(r)];
      double& d = model.step_array[static_cast<std::size_t>(owner->row)];
      const double residual = state.row_sign_codes[static_cast<std::size_t>(r)];
      if (owner->kind == UT_MASS_BALANCE && d == 0.0 && std::fabs(residual) > settings.tolerance)
        d = residual > 0.0 ? 1.0 : -1.0;
    }
  }

  if (debug) {
    write_output(format_string("kode: %d\titer: %d\terror: %e\n", kode, iterations, error));
    write_output("\nsolution vector:\n");
    for (long long i = 0; i < n; ++i) {
      const unknown_record& unknown = unknown_at(*this, i);
      write_output(format_string("%6d  %-12.12s %10.2e", static_cast<int>(i), unknown.label,
                                 model.step_array[static_cast<std::size_t>(i)]));
      if (unknown.kind == UT_PURE_PHASE) {
        write_output(format_string("   -SI %10.2e   Moles %10.2e", unknown.residual_sum,
                                   unknown.total));
        if (unknown.residual_sum < 0.0 || unknown.total > 0.0) write_output(" **");
      }
      write_output("\n");
    }
    write_output("\nresidual vector:\n");
    for (int r = 0; r < klm; ++r)
      write_output(format_string("%6d  %-12.12s %10.2e\n", r,
                                 state.tableau_row_unknown[static_cast<std::size_t>(r)]->label,
                                 state.row_sign_codes[static_cast<std::size_t>(r)]));
  }

  return kode;
}

void Kestrim::zero_idle_ion_interaction_equations() {
  const long long n = model.unknown_count;
  const bool gammas = ion_interaction_state.gamma_unknowns != 0;
  const bool hydrogen_off = hydrogen_balance_off();
  for (long long i = 0; i < n; ++i) {
    const unknown_record& unknown = unknown_at(*this, i);
    if (!((unknown.kind == UT_WATER_ACTIVITY && !gammas) ||
          (unknown.kind == UT_HYDROGEN && hydrogen_off) ||
          (unknown.kind == UT_LOG_GAMMA && !gammas)))
      continue;
    for (long long c = 0; c <= n; ++c) jacobian_entry(*this, i, c) = 0.0;
    for (long long r = 0; r < n; ++r) jacobian_entry(*this, r, i) = 0.0;
  }
}

int Kestrim::build_constrained_system(int with_signs) {
  if (iteration_state.remove_unstable == 1) return remove_unstable_phases();

  const ActivityModelSteps& steps = activity_steps();
  steps.zero_idle_equations(*this);
  scale_small_columns();

  ConstrainedRows rows(static_cast<std::size_t>(model.unknown_count + 1), iteration_state);
  add_objective_rows(rows, with_signs != 0 ? 1.0 : 0.0);
  add_equality_rows(rows);
  add_phase_inequality_rows(rows);
  // Phases, gas and solid solutions may not take more than half the water's
  // oxygen in one step, when the activity model asks for it.
  if (steps.halves_oxygen_step && model.key_oxygen != nullptr) {
    double* row = rows.inequality.append(model.key_oxygen,
                                         &jacobian_entry(*this, model.key_oxygen->row, 0));
    const long long n = model.unknown_count;
    for (long long c = 0; c < n; ++c)
      if (unknown_at(*this, c).kind < UT_PURE_PHASE) row[c] = 0.0;
    row[n] = 0.5 * model.key_oxygen->total;
  }
  zero_fixed_columns(rows);
  add_gas_and_end_member_rows(rows);
  if (iteration_state.positive_total_rows != 0) add_positive_total_rows(rows);
  if (iteration_state.water_switch == 1 && model.key_oxygen != nullptr)
    rows.zero_column(model.key_oxygen->row);
  if (iteration_state.settings.pure_phase_column_scale != 1.0) scale_phase_columns(rows);

  switch (solve_constrained_rows(rows)) {
    case CL1_OPTIMAL: return 1;
    case CL1_ROUNDING: return 2;
    case CL1_ITERATION_LIMIT:
      report_warning("Too many iterations in Cl1. Should not have done this.");
      return 2;
    default: return 0;
  }
}

}  // namespace kestrim
