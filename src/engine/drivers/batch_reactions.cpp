// Batch reactions and runs of cells: the reactants a simulation put in use,
// or those of each listed cell, react in a number of steps on working
// copies numbered -2; the results of the last step are saved under the
// SAVE numbers. Also the preparation of a cell's reactants
// before a reaction (their amounts at the start of the step).

#include <algorithm>

#include "engine/classes/SS.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Looks up the entity of a selection that is in use; a missing one stops
// the run with the kind's message.
template <class T>
void look_up(Kestrim& engine, use_item<T>& item, std::map<int, T>& map, const char* message) {
  if (!item.in_use) return;
  auto found = map.find(item.n_user);
  if (found == map.end()) engine.report_error_and_stop(engine.format_string(message, item.n_user));
  item.entity = &found->second;
}

// Copies the entity of a selection in use to number n and points the save
// request of its kind at n; without one the request is switched off.
template <class T>
void copy_saved_kind(use_item<T>& item, std::map<int, T>& map, save_request& request, int n) {
  if (item.in_use) {
    Kestrim::copy_entity_to(map, item.n_user, n);
    request = {1, n, n};
  } else {
    request.flag = 0;
  }
}

}  // namespace

void Kestrim::clear_use_references() {
  use.pp_assemblage.entity = nullptr;
  use.mix.entity = nullptr;
  use.reaction.entity = nullptr;
  use.exchange.entity = nullptr;
  use.kinetics.entity = nullptr;
  use.surface.entity = nullptr;
  use.temperature.entity = nullptr;
  use.pressure.entity = nullptr;
  use.gas_phase.entity = nullptr;
  use.ss_assemblage.entity = nullptr;
}

int Kestrim::resolve_use_for_reaction() {
  clear_use_references();
  if (run.run_state <= RS_INITIAL_GAS_PHASE) return 1;
  const bool reactant = use.pp_assemblage.in_use || use.reaction.in_use || use.mix.in_use ||
                        use.exchange.in_use || use.kinetics.in_use || use.surface.in_use ||
                        use.temperature.in_use || use.pressure.in_use ||
                        use.gas_phase.in_use || use.ss_assemblage.in_use;
  if (!reactant) return 0;
  if (use.solution.in_use)
    look_up(*this, use.solution, entities.solutions, "Solution %d not found.");
  else if (!use.mix.in_use)
    return 0;

  look_up(*this, use.mix, entities.mixes, "Mix %d not found.");
  if (use.mix.in_use) use.mix_in_use_n_user = use.mix.n_user;
  look_up(*this, use.pp_assemblage, entities.pp_assemblages,
          "Pure phase assemblage %d not found.");
  look_up(*this, use.reaction, entities.reactions, "Reaction %d not found.");
  look_up(*this, use.exchange, entities.exchangers, "Exchange %d not found.");
  look_up(*this, use.kinetics, entities.kinetics, "Kinetics %d not found.");
  if (use.surface.in_use) step.dl_type = 0;
  look_up(*this, use.surface, entities.surfaces, "Surface %d not found.");
  look_up(*this, use.temperature, entities.temperatures, "Temperature %d not found.");
  look_up(*this, use.pressure, entities.pressures, "Pressure %d not found.");
  look_up(*this, use.gas_phase, entities.gas_phases, "Gas_phase %d not found.");
  look_up(*this, use.ss_assemblage, entities.ss_assemblages, "ss_assemblage %d not found.");
  return 1;
}

void Kestrim::copy_use_to_number(int n) {
  save_request* save = read.save;
  if (use.mix.in_use) copy_mix_to(entities.mixes, use.mix.n_user, n);
  if (use.solution.in_use) copy_entity_to(entities.solutions, use.solution.n_user, n);
  save[SAVE_SOLUTION] = {1, n, n};
  copy_saved_kind(use.pp_assemblage, entities.pp_assemblages, save[SAVE_PP_ASSEMBLAGE], n);
  if (use.reaction.in_use) copy_reaction_to(entities.reactions, use.reaction.n_user, n);
  copy_saved_kind(use.exchange, entities.exchangers, save[SAVE_EXCHANGE], n);
  copy_saved_kind(use.kinetics, entities.kinetics, save[SAVE_KINETICS], n);
  step.dl_type = 0;
  copy_saved_kind(use.surface, entities.surfaces, save[SAVE_SURFACE], n);
  if (use.temperature.in_use)
    copy_temperature_to(entities.temperatures, use.temperature.n_user, n);
  if (use.pressure.in_use) copy_pressure_to(entities.pressures, use.pressure.n_user, n);
  copy_saved_kind(use.gas_phase, entities.gas_phases, save[SAVE_GAS_PHASE], n);
  copy_saved_kind(use.ss_assemblage, entities.ss_assemblages, save[SAVE_SS_ASSEMBLAGE], n);
}

int Kestrim::batch_step_count() const {
  int count = 1;
  if (use.reaction.in_use && use.reaction.entity != nullptr)
    count = std::max(count, use.reaction.entity->step_count());
  if (use.kinetics.in_use && use.kinetics.entity != nullptr)
    count = std::max(count, use.kinetics.entity->step_count());
  if (use.temperature.in_use && use.temperature.entity != nullptr)
    count = std::max(count, use.temperature.entity->temp_count());
  if (use.pressure.in_use && use.pressure.entity != nullptr)
    count = std::max(count, use.pressure.entity->pressure_count());
  return count;
}

void Kestrim::run_batch_reactions() {
  run.run_state = RS_REACTION;
  if (resolve_use_for_reaction() == 0) return;
  print_message_heading("Beginning of batch-reaction calculations.", 1);
  react_working_copies(batch_step_count(), runner::not_given);
  kinetic_state.interval_end_time = 0.0;
}

void Kestrim::run_cells_block() {
  run.run_state = RS_REACTION;
  runner& cells = run_cells_settings;
  if (!cells.cells.given || cells.cells.numbers.empty()) return;
  cells.running = true;
  run.running_cells = 1;
  // The request is done however the block ends: a cell that stops the run
  // with an error must not run again with the instance's next input.
  struct RequestDone {
    runner& cells;
    int& running_cells;
    ~RequestDone() {
      cells.cells.given = false;
      cells.running = false;
      running_cells = 0;
    }
  } done{cells, run.running_cells};
  print_message_heading("Beginning of run as cells.", 1);
  // Time moves on only by what this block reacts: when no listed cell has a
  // water, the last block's step is not added again.
  run.step_elapsed_time = 0.0;
  const double start =
      cells.start_time != runner::not_given ? cells.start_time : run.simulation_time;
  for (int n : cells.cells.numbers) {
    if (n < 0) continue;
    if (find_numbered(entities.solutions, n) == nullptr &&
        find_numbered(entities.mixes, n) == nullptr)
      continue;
    run.simulation_time = start;
    // Messages of the cell's calculation name it by its number.
    run.current_cell = n;
    set_use_advection(n, 1, 1, n);
    print_message_heading("Beginning of batch-reaction calculations.", 1);
    react_working_copies(run.single_step_cells != 0 ? 1 : batch_step_count(), cells.time_step);
  }
  run.simulation_time += run.step_elapsed_time;
}

void Kestrim::react_working_copies(int count, double time_step) {
  save_request kept[SAVE_COUNT];
  std::copy(std::begin(read.save), std::end(read.save), std::begin(kept));
  run.step_count = count;
  copy_use_to_number(-2);

  run.reaction_step = 1;
  kinetic_state.interval_start_time = 0.0;
  kinetic_state.interval_end_time = 0.0;
  run.step_elapsed_time = 0.0;
  const bool incremental = read.incremental_reactions != 0;
  for (int k = 1; k <= count; ++k) {
    iteration_state.iteration_total = 0;
    if (k > 1 && !incremental) copy_use_to_number(-2);
    init_cell(-2);
    // The heading is formatted only where it will be shown.
    if (print.headings == 1 && text_shown())
      print_message_heading(format_string("Reaction step %d.", k), 0);
    double time = 0.0;
    if (use.kinetics.in_use) {
      if (time_step != runner::not_given)
        time = incremental ? time_step / count : k * time_step / count;
      else if (const cxxKinetics* kinetics = find_numbered(entities.kinetics, -2))
        time = kinetics->step_value(incremental, k);
    }
    react_cell_step(-2, time, (!incremental || k == 1) ? 1 : 0, 1.0);
    if (incremental) {
      time += kinetic_state.interval_start_time;
      kinetic_state.interval_start_time = time;
    }
    kinetic_state.interval_end_time = time;
    run.step_elapsed_time = time;
    write_selected_output_rows();
    print_result_blocks();
    if (k < count) save_calculation_results();
    run.reaction_step = k + 1;
  }

  // A kinetic step that kept the equilibrium it saved under -2 leaves that
  // solution to be copied (isotopes of an initial solution change the
  // masters when saved: those are saved anew).
  const bool saved = kinetic_state.results_saved && drivers.initial_isotopes_on == 0;
  std::copy(std::begin(kept), std::end(kept), std::begin(read.save));
  if (use.kinetics.in_use) copy_entity_to(entities.kinetics, -2, use.kinetics.n_user);
  save_calculation_results(saved ? -2 : 0);
}

void Kestrim::init_cell(int cell) {
  if (cxxPPassemblage* assemblage = find_numbered(entities.pp_assemblages, cell))
    for (auto& [name, comp] : assemblage->pp_assemblage_comps)
      comp.initial_moles = comp.moles < 0.0 ? 0.0 : comp.moles;
  if (cxxGasPhase* gas_phase = find_numbered(entities.gas_phases, cell))
    for (cxxGasComp& comp : gas_phase->gas_comps) comp.initial_moles = comp.moles;
  if (cxxKinetics* kinetics = find_numbered(entities.kinetics, cell))
    for (cxxKineticsComp& comp : kinetics->kinetics_comps) comp.initial_moles = comp.m;
  if (cxxSSassemblage* assemblage = find_numbered(entities.ss_assemblages, cell))
    for (auto& [name, solid_solution] : assemblage->ss_map)
      for (cxxSScomp& comp : solid_solution.ss_comps) comp.init_moles = comp.moles;
  // A transport cell without exchanger gets interlayer sites to diffuse in.
  seed_interlayer_exchanger(cell);
}

}  // namespace kestrim
