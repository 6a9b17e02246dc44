// ADVECTION: a column of cells through which solutions move one cell per
// shift (cell 1 takes solution 0, each cell the solution of the cell before
// it); every cell is reacted with its reactants after each shift.

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::run_advection() {
  run.run_state = RS_ADVECTION;
  // The total time counts from the simulation time the run starts at: its
  // -initial_time, or the time earlier runs reached.
  run.initial_total_time = run.simulation_time;
  const int cells = advection.cells;
  for (int i = 0; i <= cells; ++i)
    if (find_numbered(entities.solutions, i) == nullptr) {
      report_input_error(
          format_string("Solution %d is needed for advection, but is not defined.", i));
    }
  if (advection.time_step <= 0.0 && cells > 0)
    for (int i = 1; i <= cells; ++i)
      if (find_numbered(entities.kinetics, i) != nullptr) {
        report_input_error(
            "KINETIC reaction(s) defined, but time_step is not defined in ADVECTION keyword.");
        break;
      }
  if (get_input_error_count() > 0)
    report_error_and_stop("Program terminating due to input errors.");

  model.force_new_model = 1;
  double accumulated = 0.0;
  run.advection_step = 1;
  auto flag = [](const std::vector<int>& flags, int cell) {
    const std::size_t i = static_cast<std::size_t>(cell - 1);
    return i < flags.size() && flags[i] != 0;
  };
  for (int s = 1; s <= advection.shifts; ++s) {
    const double pore_volumes = cells > 0 ? static_cast<double>(s) / cells : 0.0;
    write_log(format_string("\nBeginning of advection time step %d, cumulative pore volumes %f.\n",
                            s, pore_volumes));
    if (print.use == 1 && print.all == 1)
      write_output(format_string(
          "Beginning of advection time step %d, cumulative pore volumes %f.\n", s, pore_volumes));
    for (int n = cells; n >= 1; --n) copy_entity_to(entities.solutions, n - 1, n);

    const bool print_due = s % advection.print_frequency == 0;
    const bool punch_due = s % advection.punch_frequency == 0;
    // The kinetic interval of the shift, from the start of the run.
    kinetic_state.interval_start_time = accumulated;
    kinetic_state.interval_end_time = accumulated + advection.time_step;
    for (int i = 1; i <= cells; ++i) {
      init_cell(i);
      run.current_cell = i;
      set_use_advection(i, 1, 1, i);
      react_cell_step(i, advection.time_step, 1, 1.0);
      if (advection.time_step_given != 0) run.step_elapsed_time = advection.time_step + accumulated;
      const std::string heading = format_string("\nCell %d.\n\n", i);
      write_log(heading);
      const bool print_cell = print_due && flag(advection.print_cells, i);
      if (print.use == 1 && print.all == 1 && print_cell) write_output(heading);
      if (punch_due && flag(advection.punch_cells, i)) write_selected_output_rows();
      if (print_cell) print_result_blocks();
      if (i > 1) copy_entity_to(entities.solutions, -2, i - 1);
      save_calculation_results();
    }
    copy_entity_to(entities.solutions, -2, cells);
    ++run.advection_step;
    accumulated += advection.time_step;
  }
  iteration_state.water_switch = 0;
  run.simulation_time += accumulated;
  kinetic_state.interval_start_time = 0.0;
  kinetic_state.interval_end_time = 0.0;
  return 1;
}

}  // namespace kestrim
