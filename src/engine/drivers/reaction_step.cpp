// The reaction step of one cell: its water and reactants brought to
// equilibrium over one time interval, and the selections of the reactants
// that take part, by run state.

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Points a selection that is in use at entity n of its map; a missing one
// stops the run with the kind's message.
template <class T>
void select_required(Kestrim& engine, use_item<T>& item, std::map<int, T>& map, int n,
                     const char* message) {
  if (!item.in_use) return;
  item.entity = find_numbered(map, n);
  if (item.entity == nullptr) engine.report_error_and_stop(engine.format_string(message, n));
}

// Takes entity n of a map into the selection when it exists (and its save
// request, for the kinds that are saved); otherwise the kind is not used.
template <class T>
void select_if_present(use_item<T>& item, std::map<int, T>& map, int n,
                       save_request* request = nullptr) {
  item.entity = find_numbered(map, n);
  item.in_use = item.entity != nullptr;
  if (item.in_use) item.n_user = n;
  if (request != nullptr) *request = item.in_use ? save_request{1, n, n} : save_request{0, -1, -1};
}

}  // namespace

void Kestrim::react_cell_step(int n, double interval, int reaction_mode, double step_fraction) {
  drivers.step_iterations = 0;
  drivers.step_equilibria = 0;
  drivers.step_solves = 0;
  // The step starts in the bases its model was built with, not in those the
  // instance's last calculation (of another cell, perhaps) switched to.
  model.start_in_built_bases = true;
  kinetic_state.results_saved = false;
  kinetic_state.last_way = kinetic_integration_state::way_none;
  run.reaction_time = interval;
  basic.interval_length = interval;

  int save_number = n;
  if (run.run_state == RS_TRANSPORT) {
    if (reaction_mode == 2)
      save_number = -2;
    else if (reaction_mode == 3)
      save_number = -(n + 2);
  } else if (run.run_state == RS_ADVECTION) {
    save_number = -2;
  }

  const cxxKinetics* kinetics = find_numbered(entities.kinetics, n);
  const bool kinetic = interval > 0.0 && kinetics != nullptr &&
                       !kinetics->kinetics_comps.empty() &&
                       (run.run_state != RS_REACTION || use.kinetics.in_use);
  if (kinetic) {
    integrate_step_kinetics(n, interval, reaction_mode, save_number, step_fraction);
  } else {
    const int r = equilibrate_with_retries(n, reaction_mode, 0, save_number, step_fraction);
    if (r == 3)
      report_error_and_stop(format_string(
          "Negative concentration in solution %d. Stopping calculation.", run.current_cell));
    drivers.step_iterations += iteration_state.iterations;
  }
  iteration_state.iterations = drivers.step_iterations;
  kinetic_state.cvode_saved_pp.reset();
  kinetic_state.cvode_saved_ss.reset();
}

int Kestrim::set_use_reaction(int n, int reaction_mode, int use_kinetics) {
  use.mix.entity = nullptr;
  use.solution.entity = nullptr;
  if (reaction_mode == 1 && use.mix.in_use) {
    use.mix.entity = find_numbered(entities.mixes, n);
    if (use.mix.entity == nullptr) report_error_and_stop(format_string("MIX %d not found.", n));
  } else {
    use.solution.entity = find_numbered(entities.solutions, n);
    if (use.solution.entity == nullptr)
      report_error_and_stop(format_string("Solution %d not found.", n));
    // The cell's own solution is the water of this calculation, also where
    // the simulation gave a mix: a kinetic interval and the later steps of
    // an incremental reaction go on from the mix's result saved under n.
    use.solution.in_use = true;
  }
  select_required(*this, use.pp_assemblage, entities.pp_assemblages, n,
                  "PP_ASSEMBLAGE %d not found.");
  select_required(*this, use.reaction, entities.reactions, n, "REACTION %d not found.");
  select_required(*this, use.exchange, entities.exchangers, n, "EXCHANGE %d not found.");

  // A diffuse layer carries over only into the later steps of a kinetic
  // surface integrated by Runge-Kutta.
  const cxxKinetics* held = use.kinetics.entity;
  const bool keep_layer = use.surface.in_use && use.kinetics.in_use && held != nullptr &&
                          !held->use_cvode && run.reaction_step > 1;
  if (!keep_layer) step.dl_type = 0;
  select_required(*this, use.surface, entities.surfaces, n, "SURFACE %d not found.");
  select_required(*this, use.temperature, entities.temperatures, n, "TEMPERATURE %d not found.");
  select_required(*this, use.pressure, entities.pressures, n, "PRESSURE %d not found.");
  select_required(*this, use.gas_phase, entities.gas_phases, n, "GAS_PHASE %d not found.");
  select_required(*this, use.ss_assemblage, entities.ss_assemblages, n,
                  "Solid-solution Assemblage %d not found.");

  if (use_kinetics == 1 && use.kinetics.in_use) {
    use.kinetics.entity = find_numbered(entities.kinetics, n);
    if (use.kinetics.entity == nullptr)
      report_error_and_stop(format_string("KINETICS %d not found.", n));
  } else {
    use.kinetics.entity = nullptr;
  }
  return 1;
}

int Kestrim::set_use_advection(int n, int reaction_mode, int use_kinetics, int save_number) {
  drivers.calculation_number = n;
  run.reaction_step = 1;
  use.mix.entity = find_numbered(entities.mixes, n);
  use.mix.in_use = false;
  if (reaction_mode == 1 && use.mix.entity != nullptr) {
    use.mix.in_use = true;
    use.mix.n_user = use.mix_in_use_n_user = n;
  } else {
    use.solution.entity = find_numbered(entities.solutions, n);
    if (use.solution.entity == nullptr)
      report_error_and_stop(format_string("Solution %d not found.", n));
    use.solution.in_use = true;
  }
  use.solution.n_user = n;
  read.save[SAVE_SOLUTION] = {1, save_number, save_number};
  select_cell_reactants(n, use_kinetics);
  return 1;
}

int Kestrim::set_use_transport(int n, int reaction_mode, int use_kinetics, int save_number) {
  drivers.calculation_number = n;
  run.reaction_step = 1;
  const int before = use.solution.n_user;
  use.mix.entity = nullptr;
  use.mix.in_use = false;
  cxxMix* mix = (reaction_mode == 3 && transport.multi_d != 1) || reaction_mode == 5
                    ? find_numbered(entities.mixes, n)
                    : nullptr;
  if (reaction_mode == 2) {
    // The cell's dispersion mix (none when the shift has no mix runs).
    use.mix.entity = find_numbered(transport_work.dispersion_mixes, n);
    use.mix.in_use = true;
    use.mix.n_user = use.mix_in_use_n_user = n;
  } else if (mix != nullptr) {
    use.mix.entity = mix;
    use.mix.in_use = true;
    use.mix.n_user = use.mix_in_use_n_user = n;
  } else {
    use.solution.entity = find_numbered(entities.solutions, n);
    if (use.solution.entity == nullptr)
      report_error_and_stop(format_string(
          "Solution %d not found, while searching mix structure for solution %d.", n, before));
    use.solution.in_use = true;
    use.solution.n_user = n;
  }
  read.save[SAVE_SOLUTION] = {1, save_number, save_number};
  select_cell_reactants(n, use_kinetics);
  return 1;
}

void Kestrim::select_cell_reactants(int n, int use_kinetics) {
  save_request* save = read.save;
  select_if_present(use.pp_assemblage, entities.pp_assemblages, n, &save[SAVE_PP_ASSEMBLAGE]);
  select_if_present(use.reaction, entities.reactions, n);
  select_if_present(use.exchange, entities.exchangers, n, &save[SAVE_EXCHANGE]);
  select_if_present(use.surface, entities.surfaces, n, &save[SAVE_SURFACE]);
  if (!use.surface.in_use) step.dl_type = 0;
  select_if_present(use.temperature, entities.temperatures, n);
  select_if_present(use.pressure, entities.pressures, n);
  select_if_present(use.gas_phase, entities.gas_phases, n, &save[SAVE_GAS_PHASE]);
  select_if_present(use.ss_assemblage, entities.ss_assemblages, n, &save[SAVE_SS_ASSEMBLAGE]);

  use.kinetics.entity = nullptr;
  use.kinetics.in_use = false;
  save[SAVE_KINETICS].flag = 0;
  if (use_kinetics == 1) select_if_present(use.kinetics, entities.kinetics, n, &save[SAVE_KINETICS]);
}

int Kestrim::select_for_run_state(int n, int reaction_mode, int use_kinetics, int save_number) {
  switch (run.run_state) {
    case RS_TRANSPORT: return set_use_transport(n, reaction_mode, use_kinetics, save_number);
    case RS_ADVECTION: return set_use_advection(n, reaction_mode, use_kinetics, save_number);
    case RS_REACTION: return set_use_reaction(n, reaction_mode, use_kinetics);
    default: return 1;
  }
}

}  // namespace kestrim
