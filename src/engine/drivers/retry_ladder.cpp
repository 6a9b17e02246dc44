// One equilibrium calculation of a reaction step, retried with changed
// convergence parameters when the solver fails. Every try starts from the
// same reactant amounts; when all fail, the reactants are written to an
// input file that reproduces the failure, the model is printed in full and
// the run stops.

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Solves one equilibrium and, when the solver fails, solves it again under other convergence
// settings. equilibrate_with_retries copies the changeable reactants, then loops: apply_retry_rung
// alters a fresh copy of the saved settings, the reactant copies are put back, the entities are
// selected and solve_selected_reactants runs the model. The outcome travels as an int: 0 is a
// failure that leads to the next rung, while 1 and 3 end the loop, and 3 is handed on to the
// caller. If failure remains, report_unsolved_equilibrium collects the reactants in a storage bin,
// replaces their negative numbers, writes them out and stops the run.
int toggled(int diagonal_scale) { return diagonal_scale == 1 ? 0 : 1; }

// The reactants whose amounts a try changes, as they were before the first
// try: copied into the engine's backups (each null when its kind is not
// selected).
struct reactant_backups {
  cxxPPassemblage* pp_assemblage = nullptr;
  cxxSSassemblage* ss_assemblage = nullptr;
  cxxKinetics* kinetics = nullptr;

  // The caller passes the backup object that receives the copy, and the returned pointer refers to
  // it, so the backup has to outlive this struct. A null result is what later tells put_back to
  // leave that kind alone.
  template <class T>
  static T* copy_of(const use_item<T>& item, T& backup) {
    if (item.entity == nullptr) return nullptr;
    backup = *item.entity;
    return &backup;
  }
  // Writes the copy to the number it was taken from, creating the map entry if it has gone, and
  // points the selection at the stored entity. The pointer stays good while other entries come and
  // go, because a std::map does not move its elements.
  template <class T>
  static void put_back(const T* backup, use_item<T>& item, std::map<int, T>& map) {
    if (backup == nullptr) return;
    T& stored = map[backup->n_user];
    stored = *backup;
    item.entity = &stored;
  }
  void put_back(Kestrim& engine) const {
    put_back(pp_assemblage, engine.use.pp_assemblage, engine.entities.pp_assemblages);
    put_back(ss_assemblage, engine.use.ss_assemblage, engine.entities.ss_assemblages);
    put_back(kinetics, engine.use.kinetics, engine.entities.kinetics);
  }
};

// Gives every negative number of the bin's entities a positive one above
// all numbers in use, the same new number for the same old number in every
// kind, so that the written reactants can be read and run again.
template <class T>
void collect_numbers(const std::map<int, T>& map, std::set<int>& numbers) {
  // The set is shared by all kinds, so a number used by both a solution and an exchanger counts
  // once and later gets one common replacement.
  for (const auto& [n, entity] : map) numbers.insert(n);
}

template <class T>
void renumber(std::map<int, T>& map, const std::map<int, int>& new_numbers) {
  // A second map is filled because the key of a map entry cannot be changed in place. Entities
  // without a new number move over under their old one.
  std::map<int, T> renumbered;
  for (auto& [n, entity] : map) {
    auto found = new_numbers.find(n);
    const int m = found != new_numbers.end() ? found->second : n;
    // The number is held twice, as the map key and inside the entity, and both must agree. Setting
    // n_user_end as well turns an entity that covered a range into a single one.
    entity.n_user = entity.n_user_end = m;
    renumbered.insert_or_assign(m, std::move(entity));
  }
  map = std::move(renumbered);
}

void renumber_working_entities(cxxStorageBin& bin) {
  std::set<int> numbers;
  collect_numbers(bin.solution_map(), numbers);
  collect_numbers(bin.exchange_map(), numbers);
  collect_numbers(bin.gas_phase_map(), numbers);
  collect_numbers(bin.kinetics_map(), numbers);
  collect_numbers(bin.pp_assemblage_map(), numbers);
  collect_numbers(bin.ss_assemblage_map(), numbers);
  collect_numbers(bin.surface_map(), numbers);
  collect_numbers(bin.mix_map(), numbers);
  collect_numbers(bin.reaction_map(), numbers);
  collect_numbers(bin.temperature_map(), numbers);
  collect_numbers(bin.pressure_map(), numbers);
  // The set is sorted, so its last element is the highest number in use. With {-2, -1, 1, 4} the
  // next number is 5, giving -2 -> 5 and -1 -> 6; with {-2} alone, max(0, -2) + 1 makes it 1. Zero
  // is not negative and keeps its number.
  int next = std::max(0, numbers.empty() ? 0 : *numbers.rbegin()) + 1;
  std::map<int, int> new_numbers;
  for (int n : numbers)
    if (n < 0) new_numbers[n] = next++;
  if (new_numbers.empty()) return;

  renumber(bin.solution_map(), new_numbers);
  renumber(bin.exchange_map(), new_numbers);
  renumber(bin.gas_phase_map(), new_numbers);
  renumber(bin.kinetics_map(), new_numbers);
  renumber(bin.pp_assemblage_map(), new_numbers);
  renumber(bin.ss_assemblage_map(), new_numbers);
  renumber(bin.surface_map(), new_numbers);
  renumber(bin.mix_map(), new_numbers);
  renumber(bin.reaction_map(), new_numbers);
  renumber(bin.temperature_map(), new_numbers);
  renumber(bin.pressure_map(), new_numbers);
  // A mix names its solutions by number inside its fractions, which renumber does not touch, so
  // they are translated here to keep pointing at the same solutions. Numbers without a replacement
  // stay, and += adds up shares that end on the same number.
  for (auto& [n, mix] : bin.mix_map()) {
    std::map<int, double> fractions;
    for (const auto& [number, fraction] : mix.fractions) {
      auto found = new_numbers.find(number);
      fractions[found != new_numbers.end() ? found->second : number] += fraction;
    }
    mix.fractions = std::move(fractions);
  }
}

// The entity numbered n of a kind in use, into the bin.
template <class T>
void put_in_use(std::map<int, T>& bin_map, const use_item<T>& item, const std::map<int, T>& map,
                int n) {
  // The selection decides whether the kind takes part, but the entity is looked up under n and not
  // through item.entity, so the bin receives what the map stores for the cell. A number the map
  // does not hold adds nothing.
  if (!item.in_use) return;
  if (const T* entity = find_numbered(map, n)) bin_map.insert_or_assign(n, *entity);
}

}  // namespace

void Kestrim::reactants_of_cell_to_storage_bin(cxxStorageBin& bin, int n) {
  // A mix takes precedence over a solution: the bin then gets the mix and each solution it names
  // that exists, and solution n itself only if it is among them. Without a mix under n, solution n
  // is taken directly.
  const cxxMix* mix = use.mix.in_use && use.mix.entity != nullptr
                          ? find_numbered(entities.mixes, n)
                          : nullptr;
  if (mix != nullptr) {
    bin.mix_map().insert_or_assign(n, *mix);
    for (const auto& [number, fraction] : mix->fractions)
      if (const cxxSolution* solution = find_numbered(entities.solutions, number))
        bin.solution_map().insert_or_assign(number, *solution);
  } else if (const cxxSolution* solution = find_numbered(entities.solutions, n)) {
    bin.solution_map().insert_or_assign(n, *solution);
  }
  put_in_use(bin.pp_assemblage_map(), use.pp_assemblage, entities.pp_assemblages, n);
  put_in_use(bin.reaction_map(), use.reaction, entities.reactions, n);
  put_in_use(bin.exchange_map(), use.exchange, entities.exchangers, n);
  put_in_use(bin.kinetics_map(), use.kinetics, entities.kinetics, n);
  put_in_use(bin.surface_map(), use.surface, entities.surfaces, n);
  put_in_use(bin.temperature_map(), use.temperature, entities.temperatures, n);
  put_in_use(bin.pressure_map(), use.pressure, entities.pressures, n);
  put_in_use(bin.gas_phase_map(), use.gas_phase, entities.gas_phases, n);
  put_in_use(bin.ss_assemblage_map(), use.ss_assemblage, entities.ss_assemblages, n);
}

// Changes settings for try k and returns 1, or returns 0 when the rung does not apply, in which
// case the caller skips the try without solving. New values are computed from saved, so rungs do
// not build on one another: with 100 saved iterations, each rung that doubles them gets 200. Rungs
// 4, 10 and 11 also set engine-wide switches, which the caller clears after the try.
int Kestrim::apply_retry_rung(int k, const SolveSettings& saved, SolveSettings& settings,
                               bool has_pp_assemblage) {
  const bool few_rungs = !activity_steps().all_retry_rungs;
  switch (k) {
    case 1:
      // With both step sizes already at or below the values this rung would set, the try would not
      // make the steps smaller, so it is skipped.
      if (saved.pe_step_size <= 5.0 && saved.step_size <= 10.0) return 0;
      settings.iterations = 2 * saved.iterations;
      settings.step_size = 10.0;
      settings.pe_step_size = 5.0;
      report_warning(
          format_string("Trying smaller step size, pe step size %g, %g ... \n", 10.0, 5.0));
      return 1;
    case 2:
    case 3:
    case 12:
    case 13: {
      // For a saved tolerance of 1e-8, rung 2 tries 1e-9, rung 3 tries 1e-7, rung 12 tries 1e-10
      // and rung 13 tries 1e-11.
      const double factor = k == 2 ? 0.1 : k == 3 ? 10.0 : k == 12 ? 1e-2 : 1e-3;
      settings.iterations = 2 * saved.iterations;
      settings.tolerance = saved.tolerance * factor;
      report_warning(format_string(
          k == 3 ? "Trying increased tolerance %g ...\n" : "Trying reduced tolerance %g ...\n",
          settings.tolerance));
      return 1;
    }
    case 4:
      drivers.gamma_unknowns_always = 1;
      settings.iterations = 2 * saved.iterations;
      settings.diagonal_scale = toggled(saved.diagonal_scale);
      report_warning("Trying diagonal scaling ...\n");
      return 1;
    case 5:
      settings.iterations = 2 * saved.iterations;
      settings.diagonal_scale = toggled(saved.diagonal_scale);
      settings.tolerance = saved.tolerance / 10.0;
      report_warning(format_string("Trying diagonal scaling and reduced tolerance %g ...\n",
                                   settings.tolerance));
      return 1;
    case 6:
    case 7:
      // Rungs 6, 7, 9, 10 and 11 run only when the activity steps ask for all rungs.
      if (few_rungs) return 0;
      settings.iterations = 2 * saved.iterations;
      settings.pure_phase_column_scale = 1e-10;
      if (k == 6) {
        report_warning(format_string("Trying scaling pure_phase columns %g ...\n", 1e-10));
      } else {
        settings.diagonal_scale = toggled(saved.diagonal_scale);
        report_warning(
            format_string("Trying scaling pure_phase columns and diagonal scale %g ...\n", 1e-10));
      }
      return 1;
    case 8:
      // Delayed removal concerns equilibrium phases, so the rung has no use without an assemblage.
      if (!has_pp_assemblage) return 0;
      // Switches the delay to the opposite of what the user has: a saved 0 becomes 1, and a saved
      // 3 becomes 0.
      settings.equi_delay = saved.equi_delay <= 0 ? 1 : 0;
      report_warning(format_string("Trying delay removal of equilibrium phases %g ...\n",
                                   static_cast<double>(settings.equi_delay)));
      return 1;
    case 9:
      if (few_rungs) return 0;
      settings.iterations = 2 * saved.iterations;
      settings.column_floor = saved.column_floor * 10.0;
      report_warning(format_string("Trying increased scaling %g ...\n", settings.column_floor));
      return 1;
    case 10:
      if (few_rungs) return 0;
      // Held in the engine's iteration state and not in settings, so it would carry over into
      // later tries if the caller did not reset it after the solve.
      iteration_state.optimize_skip_iterations = 5;
      report_warning(
          format_string("Skipping optimize equations for first %d iterations ...\n", 5));
      return 1;
    case 11:
      if (few_rungs) return 0;
      iteration_state.positive_total_rows = 1;
      report_warning("Adding inequality to make concentrations greater than zero.\n");
      return 1;
    default:
      return 0;
  }
}

// Returns 3 when a try ends with 3 or when a failed calculation belongs to kinetics integrated
// with CVODE, and otherwise 1. A failure without CVODE does not come back as a code, since
// report_unsolved_equilibrium stops the run.
int Kestrim::equilibrate_with_retries(int n, int reaction_mode, int use_kinetics,
                                      int save_number, double step_fraction) {
  ++drivers.step_equilibria;
  // Each try solves with the KNOBS settings as a rung changes them; the
  // settings themselves stay as they are.
  const SolveSettings saved = knobs.for_solve();
  SolveSettings first_try = saved;
  // The selection has to come before the copies, because copy_of reads the entities that use
  // points to.
  select_for_run_state(n, reaction_mode, use_kinetics, n);
  reactant_backups backups;
  backups.pp_assemblage = reactant_backups::copy_of(use.pp_assemblage, kinetic_state.retry_pp);
  backups.ss_assemblage = reactant_backups::copy_of(use.ss_assemblage, kinetic_state.retry_ss);
  backups.kinetics = reactant_backups::copy_of(use.kinetics, kinetic_state.retry_kinetics);
  const bool has_pp_assemblage = use.pp_assemblage.entity != nullptr;

  // Works on first_try alone. The later rungs start from saved, so an adjustment made for the
  // first try does not reach them.
  activity_steps().first_try(*this, first_try);

  // The highest rung is 13, and with try 0 that makes 14 tries. A smaller knobs.tries cuts the
  // ladder off from its end.
  const int tries = std::min(knobs.tries, 14);
  int r = 0;
  for (int k = 0; k < tries; ++k) {
    SolveSettings settings = k == 0 ? first_try : saved;
    if (k >= 1) {
      // A skipped rung continues before anything is put back or solved, and r keeps the result of
      // the last real try.
      if (apply_retry_rung(k, saved, settings, has_pp_assemblage) == 0) continue;
      backups.put_back(*this);
    }
    // Done again for each try, after put_back, so that the solve starts from the restored
    // reactants and not from what the failed try left selected.
    select_for_run_state(n, reaction_mode, use_kinetics, save_number);
    // Also read by report_unsolved_equilibrium, which looks up the failed cell's reactants under
    // this number.
    drivers.calculation_number = n;
    drivers.retry_count = k;
    r = solve_selected_reactants(step_fraction, settings);

    // Cleared after success and failure alike, so that a switch set by one rung affects neither
    // the next try nor the next calculation.
    iteration_state.optimize_skip_iterations = 0;
    iteration_state.positive_total_rows = 0;
    drivers.gamma_unknowns_always = 0;
    drivers.retry_count = 0;
    if (r == 1 || r == 3) break;
    report_warning("Numerical method failed with this set of convergence parameters.\n");
  }

  // The integrator gets a chance to go on after the failure: turning 0 into 3 also avoids the
  // report below, which would end the run.
  if (r == 0 && use.kinetics.entity != nullptr && use.kinetics.entity->use_cvode) {
    report_warning(format_string(
        "Numerical method failed on all parameter combinations, retrying integration, cell/soln %d",
        cell_number()));
    r = 3;
  }
  if (r == 0) report_unsolved_equilibrium();
  iteration_state.numerical_fixed_volume_forced = 0;
  return r == 3 ? 3 : 1;
}

// Runs the model once on the current selection and returns the solver's result. A 3 from
// setup_step_totals returns at once, before any model is built or result recorded.
int Kestrim::solve_selected_reactants(double step_fraction, const SolveSettings& settings) {
  if (run.run_state >= RS_REACTION) {
    if (setup_step_totals(step_fraction) == 3) return 3;
    // From the reaction state on, the selections are pointed at the entities numbered -1, after
    // setup_step_totals has run. Earlier states keep the entities already selected.
    use.solution.entity = find_numbered(entities.solutions, -1);
    if (use.exchange.in_use) use.exchange.entity = find_numbered(entities.exchangers, -1);
    if (use.surface.in_use) use.surface.entity = find_numbered(entities.surfaces, -1);
    if (use.gas_phase.in_use && use.gas_phase.entity != nullptr &&
        use.gas_phase.entity->type == cxxGasPhase::fixed_pressure)
      model.pressure_atm = use.gas_phase.entity->total_p;
  }
  int r = 0;
  // The assignment inside the condition stores the diffuse layer type for the step. It is reached
  // only with a surface in use, so without one step.dl_type keeps its former value.
  if (use.surface.in_use && use.surface.entity != nullptr &&
      (step.dl_type = use.surface.entity->dl_type) != 0) {
    r = surface_model(settings);
  } else {
    prepare_model();
    const cxxSolution& solution = *use.solution.entity;
    // The constants must fit the solution's temperature and pressure before the guesses and the
    // solve use them.
    update_all_log_k(solution.tc, solution.pressure);
    set_initial_guesses(0);
    r = solve_equilibrium(settings);
  }
  // Carried out whatever r is, so a failed solve also leaves its sums and results recorded.
  calc_sum_species();
  calc_water_viscosity();
  record_calculation_results();
  return r;
}

void Kestrim::report_unsolved_equilibrium() {
  // The reactants of the failed calculation, as an input that repeats it.
  cxxStorageBin bin(io);
  // Reaction states take the entities stored under the cell's number; earlier states take what the
  // engine has selected.
  if (run.run_state >= RS_REACTION)
    reactants_of_cell_to_storage_bin(bin, drivers.calculation_number);
  else
    engine_used_to_storage_bin(bin);
  renumber_working_entities(bin);
  {
    std::unique_ptr<std::ofstream> file =
        open_file_for_writing(instance.error_file_name, std::ios::out | std::ios::trunc);
    if (file != nullptr) {
      bin.write_raw(*file, 0);
      file->close();
    }
    // Checked after close, because buffered text may reach the disk only then and a full disk
    // would show up no sooner.
    if (file == nullptr || !*file)
      report_warning(format_string("Could not write the reactants of the failed calculation to %s.",
                                   instance.error_file_name.c_str()));
  }
  verify_convergence();

  // The failed state is printed whole; the switches are the user's again
  // afterwards, for the instance's later runs.
  {
    // The array must stay alive until printing is done. The inner block ends its life before the
    // stop below, which puts the switches back first.
    const held_print_switch held[] = {
        {print.all, 1},
        {print.gas_phase, use.gas_phase.in_use ? 1 : 0},
        {print.equilibrium_phases, use.pp_assemblage.in_use ? 1 : 0},
        {print.solid_solutions, use.ss_assemblage.in_use ? 1 : 0},
        {print.surface, use.surface.in_use ? 1 : 0},
        {print.exchange, use.exchange.in_use ? 1 : 0},
        {print.reaction, use.reaction.in_use ? 1 : 0},
        {print.mix, use.mix.in_use ? 1 : 0},
        {print.totals, 1},
        {print.species, 1},
        {print.saturation_indices, 1},
        {print.use, 1},
        {print.eh, 1},
    };
    calc_sum_species();
    print_result_blocks();
  }
  report_error_and_stop(
      format_string("Numerical method failed on all combinations of convergence "
                    "parameters, cell/soln/mix %d",
                    cell_number()));
}

}  // namespace kestrim
