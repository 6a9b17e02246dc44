// TRANSPORT: one-dimensional reactive transport through a column of cells.
// Advection shifts whole solutions one cell on; dispersion and diffusion mix
// each cell with its neighbours (or, with -multi_d, move every species with
// its own coefficient, explicitly or implicitly); stagnant cells exchange
// with their mobile cells; heat is conducted; every cell is reacted after
// each transport sub-step.

#include <algorithm>
#include <cmath>

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The column's work tables are emptied however the run ends; a stop passes
// on unchanged.
struct TransportWorkRelease {
  // A reference, so the tables emptied are those of the engine that runs. run_transport creates
  // the guard before its first input check, which puts both a normal return and a stop through the
  // destructor.
  Kestrim& engine;
  ~TransportWorkRelease() { engine.release_transport_work(); }
};

}  // namespace

// Undoes what a run leaves in the engine. The tests on potential_gradient need the work tables as
// the run left them, so the reset of those tables comes last.
void Kestrim::release_transport_work() {
  TransportWork& w = transport_work;
  w.dispersion_mixes.clear();
  if (transport.stagnant_exchange_factor > 0.0 && transport.stagnant_layers == 1)
    entities.mixes.clear();
  // run_transport takes a nonzero potential in a boundary solution for an applied field.
  // Potentials left over from an implicit run without a field or fixed current would therefore
  // turn the next run into electro-diffusion, so they are zeroed in both the cell records and the
  // solutions.
  if (transport.implicit == 1 && w.potential_gradient == 0.0 && transport.fixed_current == 0.0) {
    const int n = transport.cells;
    auto& cells = transport.transport_cells;
    for (int i = 0; i <= n + 1 && static_cast<std::size_t>(i) < cells.size(); ++i) {
      cells[static_cast<std::size_t>(i)].potential = 0.0;
      if (cxxSolution* solution = find_numbered(entities.solutions, i)) solution->potential = 0.0;
    }
  }
  // The flux table stays readable for the BASIC functions only in a run.
  const TransportWork emptied;
  w = emptied;
}

// Both formats take the same four integers in the same order; a change to one must be made to the
// other and to the arguments.
void Kestrim::transport_status(int shift, int mix_run, int cell) {
  if (!status_shown()) return;  // no text built for nothing
  const std::string text =
      format_string(transport.multi_d == 1
                        ? "Transport step %3d. MCDrun %3d. Cell %3d. (Max. iter %3d)"
                        : "Transport step %3d. Mixrun %3d. Cell %3d. (Max. iter %3d)",
                    shift, mix_run, cell, transport_work.max_iterations);
  print_status(0, text.c_str(), false);
}

// Input checks only report and count, so several mistakes show up in one go before the run stops
// here. run_transport calls it after the checks and again once the mixing factors are set up.
void Kestrim::transport_input_errors() {
  if (get_input_error_count() > 0) report_error_and_stop("Program terminating due to input errors.");
}

// Checks and completes the column, equilibrates the initial cells, derives the mixing factors and
// step lengths, and then loops over the shifts. Within a shift, part of the mix runs come before
// the advective move and the rest after it. Later steps read the work tables filled by earlier
// ones, so the numbered order matters. The result is 1 when the run completes; faulty input leaves
// through transport_input_errors instead.
int Kestrim::run_transport() {
  TransportWork& w = transport_work;
  w = TransportWork();
  TransportWorkRelease release{*this};
  TransportSettings& t = transport;
  auto& cells = t.transport_cells;
  const int n = t.cells;
  const int L = t.stagnant_layers;
  // Cells 0 and n + 1 are the boundaries, 1 to n the mobile cells, and the stagnant layers follow.
  // Ten cells with one layer need 22 records: 0 to 11 for the column and 12 to 21 for the layer.
  const std::size_t total =
      (static_cast<std::size_t>(L) + 1) * static_cast<std::size_t>(n) + 2;
  // The table only grows here. Existing records keep their values, and just the added ones get
  // defaults.
  if (cells.size() < total) {
    const std::size_t old = cells.size();
    cells.resize(total);
    transport_cell_defaults(old, total - old, 0.3);
  }
  auto cell = [&cells](int i) -> transport_cell& { return cells[static_cast<std::size_t>(i)]; };

  // 1.
  run.run_state = RS_TRANSPORT;
  // The total time counts from the simulation time the run starts at: its
  // -initial_time, or the time earlier runs reached.
  run.initial_total_time = run.simulation_time;
  // A starting value: with -multi_d it is replaced after the initial cells by the largest
  // effective coefficient, still ahead of the mixing factors.
  w.mixing_dw = t.diffusion_coefficient;

  // 2. The mobile solutions.
  for (int j = 1; j <= n; ++j) {
    if (const cxxSolution* solution = find_numbered(entities.solutions, j)) {
      cell(j).temperature = solution->tc;
    } else {
      // The loop goes on after a missing solution, so all gaps in the column are reported
      // together.
      report_input_error(
          format_string("Solution %d is needed for transport, but is not defined.", j));
    }
  }
  // 3.
  if (t.multi_d == 1) {
    w.cell_diffusion_records.assign(total, cell_diffusion_record());
    w.cell_flux_records.assign(total, cell_flux_record());
  }
  // 4, 5. The boundary solutions.
  if (const cxxSolution* solution = find_numbered(entities.solutions, 0)) {
    cell(0).potential = solution->potential;
    // Used as a switch here: 1.0 says that a boundary has a potential, whatever its size or sign.
    if (solution->potential != 0.0) w.potential_gradient = 1.0;
  } else if (t.flow_direction == 1) {
    // Solution 0 must be given only if the flow enters through it. Otherwise a copy of cell 1
    // stands in, and the far end is treated in the same way with cell n.
    report_input_error("Solution 0 is needed for transport, but is not defined.");
  } else {
    copy_entity_to(entities.solutions, 1, 0);
  }
  if (const cxxSolution* solution = find_numbered(entities.solutions, n + 1)) {
    cell(n + 1).potential = solution->potential;
    if (solution->potential != 0.0) w.potential_gradient = 1.0;
  } else if (t.flow_direction == -1) {
    report_input_error(
        format_string("Solution %d is needed for transport, but is not defined.", n + 1));
  } else {
    copy_entity_to(entities.solutions, n, n + 1);
  }
  // 6. The stagnant solutions.
  for (int k = 1; k <= L; ++k)
    for (int j = 1; j <= n; ++j) {
      // Layer k starts after the outer boundary cell. With n = 10, the first stagnant cell of
      // layer 1 is 10 + 1 + 1 = 12, beside mobile cell 1. The same formula numbers the cells
      // wherever stagnant cells are visited, so a change must reach each of them.
      const int c = n * k + j + 1;
      if (const cxxSolution* solution = find_numbered(entities.solutions, c)) {
        // A stagnant cell may be left undefined, and later loops pass over it. Only the first
        // layer of an implicit run must be complete.
        cell(c).temperature = solution->tc;
      } else if (k == 1 && t.implicit == 1) {
        report_input_error(
            format_string("Stagnant solution %d not found for implicit diffusion with 1 "
                          "stagnant layer.\n       Please define it, or set -implicit "
                          "false.",
                          c));
      }
    }
  // 7. Electro-diffusion.
  if (t.fixed_current != 0.0 && w.potential_gradient == 0.0 && t.implicit == 0) {
    report_warning("fix_current (A) was defined, but potential in a boundary cell was not.\n"
                   "\tUsing 1e-8 V in cell 0 for calculating the potentials.");
    cell(0).potential = 1e-8;
    w.potential_gradient = 1.0;
  }
  // Tested after the fixed-current case above, which may just have switched the field on, so that
  // case gets the same checks.
  if (w.potential_gradient != 0.0) {
    if (t.flow_direction != 0) {
      report_input_error("Electro-diffusion cannot be combined with advective transport.");
    }
    if (t.multi_d != 1) {
      report_input_error("Electrical Field (potential) was defined, but needs -multi_D.");
    } else {
      if (t.bc_first != 1) {
        report_warning("Electrical Field (potential) was defined, assuming constant boundary "
                       "condition for first cell.");
        // Written into the settings themselves, because the choice to split the mix runs around
        // the shift reads the boundary conditions further down.
        t.bc_first = 1;
      }
      if (t.bc_last != 1) {
        report_warning("Electrical Field (potential) was defined, assuming constant boundary "
                       "condition for last cell.");
        t.bc_last = 1;
      }
      // One entry for each interface between neighbouring cells, boundaries included: 10 cells
      // have 11.
      w.interface_charge_terms.assign(static_cast<std::size_t>(n) + 1, interface_charge_term());
    }
  }
  // 8. Implicit diffusion.
  if (t.implicit == 1) {
    if (t.interlayer_d == 1) {
      report_input_error(
          "Interlayer diffusion cannot be calculated implicitly. Please remove "
          "-implicit true.");
    }
    if (t.multi_d != 1) {
      report_input_error(
          "Implicit diffusion needs diffusion coefficients for individual species. "
          "Please add -multi_d true.");
    }
    if (t.time_step == 0.0) {
      report_warning("Time step not defined for diffusion, using -time_step 1 # seconds");
      // The lengths of the diffusion and reaction steps are derived from this value, so zero would
      // leave the implicit solver no time to work with.
      t.time_step = 1.0;
    }
    // The table may already have been made for an applied field; it is then kept.
    if (w.interface_charge_terms.empty())
      w.interface_charge_terms.assign(static_cast<std::size_t>(n) + 1, interface_charge_term());
  }
  // Nothing is calculated for a column with faulty input.
  transport_input_errors();

  // 9. The initial cells.
  print_message_heading("Equilibrating initial solutions", 1);
  run.transport_step = 0;
  run.step_elapsed_time = 0.0;
  // Calculates one cell before the first shift. Species are collected and output is written from
  // the calculation still in use, and only then is it saved. Stagnant cells pass their mobile
  // neighbour as reference and skip the check for mobile surfaces.
  auto equilibrate_initial = [&](int i, int reference, bool column_cell) {
    init_cell(i);
    run.current_cell = i;
    equilibrate_with_retries(i, 4, 0, i, 0.0);
    if (column_cell && use.surface.in_use && use.surface.entity != nullptr) {
      const cxxSurface* surface = find_numbered(entities.surfaces, use.surface.n_user);
      // The switch is set by the first mobile surface found, so the message about -multi_d appears
      // once at most.
      if (surface != nullptr && surface->transport && w.surface_transport_on == 0) {
        w.surface_transport_on = 1;
        // Reported, but no input error: the surfaces then move by the
        // dispersion mix fractions alone.
        if (t.multi_d != 1) {
          const int input_errors = read.input_error_count;
          const int errors = io != nullptr ? io->get_error_count() : 0;
          report_error("-multi_d must be defined for surface transport");
          read.input_error_count = input_errors;
          if (io != nullptr) io->set_error_count(errors);
        }
      }
    }
    if (t.multi_d == 1) collect_diffusing_species(i, reference);
    print_punch_cell(i, true);
    save_calculation_results();
  };
  for (int i = 0; i <= n + 1; ++i) {
    // In an explicit run a boundary with condition 2 is not calculated here, in keeping with
    // print_punch_cell, which gives no output for it.
    if (t.implicit == 0 && ((i == 0 && t.bc_first == 2) || (i == n + 1 && t.bc_last == 2)))
      continue;
    equilibrate_initial(i, 0, true);
  }
  for (int k = 1; k <= L; ++k)
    for (int j = 1; j <= n; ++j) {
      const int c = n * k + j + 1;
      run.current_cell = c;
      if (find_numbered(entities.solutions, c) != nullptr) equilibrate_initial(c, j, false);
    }
  // 10.
  if (t.multi_d == 1) w.mixing_dw = w.max_effective_dw;
  // 11.
  if (t.stagnant_exchange_factor > 0.0 && L == 1) {
    if (t.multi_d == 1)
      report_warning("multi_D calc's and stagnant: define MIXing factors explicitly, or \n\t "
                     "give in -multi_D the Dw used for calculating the mobile-immobile exchange "
                     "factor.");
    // Mixes already defined are dropped, because build_stagnant_exchange_mixes sets up the
    // exchange for this case once the diffusion step is known.
    entities.mixes.clear();
  }
  // 12.
  w.mix_run_count = compute_mixing_factors();
  w.heat_mix_run_count = compute_heat_mixing_factors(w.mix_run_count);
  const int m = w.mix_run_count;
  // 13.
  const double T = t.time_step;
  w.diffusion_step = m >= 2 ? T / m : T;
  // With flow, the shift has a reaction interval of its own beside the m mix runs. For a time step
  // of 3600 s and m = 3, diffusion runs last 1200 s each, but reactions take four steps of 900 s.
  // Without flow both are 1200 s.
  if (t.flow_direction != 0) {
    w.reaction_step = T / (m + 1);
    w.reaction_fraction = 1.0 / (m + 1);
    w.split = t.bc_first == 1 || t.bc_last == 1;
  } else {
    w.reaction_step = w.diffusion_step;
    w.reaction_fraction = m >= 2 ? 1.0 / m : 1.0;
    w.split = true;
  }
  model.force_new_model = 1;
  // The first cell is the one the flow enters: cell 1 for forward flow or pure diffusion, cell n
  // for backward flow.
  w.first_cell = t.flow_direction >= 0 ? 1 : n;
  w.last_cell = t.flow_direction >= 0 ? n : 1;
  // 14.
  if (t.stagnant_exchange_factor > 0.0 && L == 1) build_stagnant_exchange_mixes(w.diffusion_step);
  // 15, 16.
  transport_input_errors();
  if (t.implicit == 1)
    report_warning(format_string("\nCalculating implicit transport: %d (mobile) cells, %d shifts, "
                                 "%d mixruns, max. mixf = %g.\n\n",
                                 n, t.shifts - t.restart_shift + 1, m, t.implicit_max_mixing));
  else
    report_warning(format_string("\nCalculating transport: %d (mobile) cells, %d shifts, %d "
                                 "mixruns...\n\n",
                                 n, t.shifts - t.restart_shift + 1, m));

  // 17. The shifts.
  const int first_half = static_cast<int>(std::floor(m / 2.0));
  // Starts at the restart shift, so a dumped run goes on with its original numbering and times.
  // With m = 5 and a split, runs 1 and 2 precede the move and 3 to 5 follow it; without a split
  // all five follow.
  for (int s = t.restart_shift; s <= t.shifts; ++s) {
    run.transport_step = s;
    run.step_elapsed_time = s * T;
    const bool boundaries = w.potential_gradient != 0.0 || t.implicit == 1;
    // Boundary cells are initialised only when they are calculated as well, which is the case with
    // a field or in an implicit run.
    for (int i = 0; i <= n + 1; ++i)
      if ((i != 0 && i != n + 1) || boundaries) init_cell(i);
    for (int k = 1; k <= L; ++k)
      for (int j = 1; j <= n; ++j) {
        const int c = n * k + j + 1;
        if (find_numbered(entities.solutions, c) == nullptr) continue;
        run.current_cell = c;
        init_cell(c);
      }
    if (w.split)
      for (int d = 1; d <= first_half; ++d) transport_mix_run(s, d, false);
    if (t.flow_direction != 0) transport_shift(s);
    for (int d = w.split ? first_half + 1 : 1; d <= m; ++d) transport_mix_run(s, d, true);
    // A frequency of zero means no dumps, and testing it first keeps it out of the division.
    if (t.dump_frequency != 0 && s % t.dump_frequency == 0) dump_if_enabled();
  }

  // 20. The end.
  if (print.status == 1) write_status("\n");
  // Has to come before the report below, which reads the list that this call adds to.
  if (t.implicit == 1) book_implicit_additions();
  if (t.multi_d == 1 && !w.mcd_balance_additions.empty() &&
      w.mcd_balance_additions.front().moles > 0.0) {
    report_warning("\nFor balancing negative concentrations in MCD, added in total to the system:");
    for (const balance_addition& added : w.mcd_balance_additions) {
      if (added.moles == 0.0) break;
      report_warning(format_string("\t %.4e moles %s.", added.moles, added.name.c_str()));
    }
  }
  // 21.
  run.simulation_time += kinetic_state.interval_end_time;
  // Cleared once it has been added to the simulation time, so that the same interval is not
  // counted again.
  kinetic_state.interval_end_time = 0.0;
  iteration_state.water_switch = 0;
  return 1;
}

// Carries out mix run d of shift s: heat and mobile surfaces first, then diffusion of the solutes,
// then the reaction of each cell, and last the exchange with stagnant cells. Runs are numbered
// through both halves of a shift, so d == m marks its last run.
void Kestrim::transport_mix_run(int s, int d, bool second_half) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const int L = t.stagnant_layers;
  const int m = w.mix_run_count;
  w.current_mix_run = d;
  if (t.multi_d != 1)
    print_message_heading(format_string("Transport step %3d. Mixrun %3d.", s, d), 0);
  else if (second_half && d == m && s % t.print_frequency == 0)
    print_message_heading(
        format_string("Transport step %3d. Multicomponent diffusion run %3d.", s, d), 0);

  const double T = t.time_step;
  kinetic_state.interval_start_time = (s - 1) * T + (d - 1) * w.reaction_step;
  // Runs after the move start one reaction step later, because the shift has used an interval
  // itself. With 3600 s, m = 3 and steps of 900 s, run 2 of shift 1 begins at 900 + 900 = 1800 s,
  // where the shift's own interval from 900 s ends.
  if (second_half && t.flow_direction != 0) kinetic_state.interval_start_time += w.reaction_step;
  kinetic_state.interval_end_time = kinetic_state.interval_start_time + w.reaction_step;

  if (w.heat_mix_run_count > 0 && t.implicit == 0) heat_runs();
  if (w.surface_transport_on != 0 && diffuse_surface_mobile(w.diffusion_step) == 0)
    report_error_and_stop("Error in surface transport, stopping.");
  if (t.implicit == 1)
    solve_implicit_diffusion(w.diffusion_step, L);
  else if (t.multi_d == 1)
    multi_diffusion(w.diffusion_step, 1, 0);

  // Output follows the last mix run of a shift.
  const bool output_run = d == m && (second_half || t.flow_direction == 0);
  for (int i = 0; i <= n + 1; ++i) {
    const bool mobile = i >= 1 && i <= n;
    if (mobile || w.potential_gradient != 0.0 || t.implicit == 1) {
      // Takes in the iterations of the calculation before this one, so the status line shows the
      // highest count reached so far.
      w.max_iterations = std::max(w.max_iterations, iteration_state.iterations);
      run.current_cell = i;
      transport_status(s, d, i);
      const int mode = mobile ? 2 : (w.potential_gradient != 0.0 ? 5 : 4);
      react_cell_step(i, w.reaction_step, mode, w.reaction_fraction);
      if (t.multi_d == 1) collect_diffusing_species(i, 0);
      // Where stagnant cells are exchanged after this loop, output waits: the flag is handed to
      // exchange_stagnant_cell instead.
      if (output_run && (L == 0 || (t.implicit == 1 && L == 1))) print_punch_cell(i, true);
      // The new solution of cell i - 1 waits under number -2 and gets its own number only now that
      // cell i has reacted. Copying it earlier would let cell i work with a neighbour that is
      // already one run ahead.
      if (i > 1) copy_entity_to(entities.solutions, -2, i - 1);
      save_calculation_results();
    } else if (d == m && L == 0) {
      const auto& cells = t.transport_cells;
      const transport_cell& first = cells[0];
      const transport_cell& last = cells[static_cast<std::size_t>(n) + 1];
      // These boundary cells were not calculated in this run, hence the request to recalculate.
      // print_punch_cell still decides for each one whether output is due.
      if (first.print_on != 0 || first.punch_on != 0 || last.print_on != 0 || last.punch_on != 0)
        print_punch_cell(i, false);
    }
  }
  // Cell n has no successor in the loop to move its waiting solution into place. With a field, the
  // pass for cell n + 1 has already done so.
  if (w.potential_gradient == 0.0) copy_entity_to(entities.solutions, -2, n);

  // The exchange with stagnant cells spans the diffusion step, not the shorter reaction step used
  // with flow. The last run of a shift thus ends at s * T, and that end time is what run_transport
  // adds to the simulation time.
  kinetic_state.interval_start_time = (s - 1) * T + (d - 1) * w.diffusion_step;
  kinetic_state.interval_end_time = kinetic_state.interval_start_time + w.diffusion_step;
  if (L > 0)
    for (int i = 0; i <= n + 1; ++i)
      exchange_stagnant_cell(i, w.diffusion_step, output_run, w.reaction_fraction);
  if (output_run && L > 0) print_stagnant_cells(second_half);
}

// Moves each solution one cell along the flow and lets the cells react for one reaction step. When
// there are no mix runs, it also takes over the heat conduction, stagnant exchange and output that
// they would otherwise do.
void Kestrim::transport_shift(int s) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const int L = t.stagnant_layers;
  const int m = w.mix_run_count;
  const int flow = t.flow_direction;
  const int f = w.first_cell;
  const int l = w.last_cell;
  print_message_heading(format_string("Transport step %3d.", s), 0);
  kinetic_state.interval_start_time = (s - 1) * t.time_step;
  // The mix runs before the move have already used their reaction steps, so the shift's interval
  // starts after them.
  if (w.split) kinetic_state.interval_start_time += std::floor(m / 2.0) * w.reaction_step;
  kinetic_state.interval_end_time = kinetic_state.interval_start_time + w.reaction_step;

  // The inflow cell's kinetics take half of the step before the shift.
  if (find_numbered(entities.kinetics, f) != nullptr && n > 1) {
    run.current_cell = f;
    react_cell_step(f, w.reaction_step / 2.0, 4, 0.0);
    save_calculation_results();
  }
  // Works from the outflow end back, so each solution is copied before it is overwritten. With
  // three cells and forward flow the copies are 2 to 3, 1 to 2 and 0 to 1; the boundary solution
  // itself stays as it was.
  for (int c = l; c != f - flow; c -= flow) copy_entity_to(entities.solutions, c - flow, c);
  if (w.surface_transport_on != 0) shift_mobile_surfaces();
  if (m == 0 && w.heat_mix_run_count > 0 && t.implicit == 0) heat_runs();

  for (int i = 1; i <= n; ++i) {
    // The inflow cell reacts the second half of the step.
    const bool second_half = i == f && n > 1;
    // With a reaction step of 900 s, the inflow cell reacts 450 s before the move and 450 s here,
    // while the others react 900 s here. A column of one cell has no first half and takes the
    // whole step.
    const double time = second_half ? w.reaction_step / 2.0 : w.reaction_step;
    const double start = kinetic_state.interval_start_time;
    if (second_half) kinetic_state.interval_start_time += time;
    run.current_cell = i;
    transport_status(s, 0, i);
    react_cell_step(i, time, 4, w.reaction_fraction);
    // The start time is shared by all cells, so the later start of the inflow cell must not carry
    // over to the next one.
    kinetic_state.interval_start_time = start;
    if (t.multi_d == 1) collect_diffusing_species(i, i - 1);
    w.max_iterations = std::max(w.max_iterations, iteration_state.iterations);
    // Without mix runs this is the last calculation of the shift, so output is due now; otherwise
    // it follows the last mix run.
    if (m == 0 && L == 0) print_punch_cell(i, true);
    save_calculation_results();
    if (m == 0 && L > 0) exchange_stagnant_cell(i, w.diffusion_step, true, w.reaction_fraction);
  }
  if (m == 0 && L > 0) print_stagnant_cells(true);
}

void Kestrim::print_stagnant_cells(bool set_current) {
  const int n = transport.cells;
  for (int k = 1; k <= transport.stagnant_layers; ++k)
    for (int j = 1; j <= n; ++j) {
      const int c = n * k + j + 1;
      if (find_numbered(entities.solutions, c) == nullptr) continue;
      if (set_current) run.current_cell = c;
      // Asks for a recalculation, since the calculation in use belongs to another cell. The
      // current cell is set there too, but only if output is due, which is why the caller can ask
      // for it beforehand.
      print_punch_cell(c, false);
    }
}

// Conducts heat for all heat runs together and then equilibrates and saves each mobile cell, so
// that solutes move from solutions that match their new temperature. Boundary cells are left out.
void Kestrim::heat_runs() {
  conduct_heat(transport_work.heat_mix_run_count);
  for (int i = 1; i <= transport.cells; ++i) {
    run.current_cell = i;
    equilibrate_with_retries(i, 4, 0, i, 0.0);
    if (transport.multi_d == 1) collect_diffusing_species(i, i - 1);
    save_calculation_results();
  }
}

void Kestrim::book_implicit_additions() {
  TransportWork& w = transport_work;
  // The sign is turned because the table holds deficits: an entry of -2e-6 is booked as 2e-6 mol
  // added, and the final report looks for positive amounts.
  for (const auto& [cell, deficits] : w.implicit_added_moles)
    for (const auto& [name, moles] : deficits) add_balance_addition(name, -moles);
}

// Keeps one entry per name in order of first appearance, so repeated additions of a species are
// summed in the closing report.
void Kestrim::add_balance_addition(const std::string& name, double moles) {
  auto& additions = transport_work.mcd_balance_additions;
  for (balance_addition& added : additions)
    if (added.name == name) {
      added.moles += moles;
      return;
    }
  additions.push_back({name, moles});
}

}  // namespace kestrim
