// Initial calculations of a simulation: every solution defined or changed
// in it is brought to equilibrium and stored as calculated; exchangers,
// surfaces and gas phases that are to be equilibrated with a solution take
// their composition from it. Each result replaces the definition under its
// own number and is copied over the number range its keyword gave.

#include <cmath>
#include <string>

#include "engine/base/constants.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Densities of successive passes closer than this end the passes.
constexpr double density_tolerance = 1e-8;
// Passes after the first before a density that keeps changing is an error.
constexpr int density_pass_limit = 20;

// Writes the framed heading of a driver before its first entity, and the
// entity's own line, when progress messages are asked for.
struct progress_lines {
  // Held by reference, so the engine must outlive this object; each driver keeps one as a local
  // variable for the length of its run.
  Kestrim& engine;
  int print_results;
  const char* heading;
  // Stays true until the heading is written. The heading waits for the first entity that is
  // reported, so a run with nothing to calculate prints none.
  bool first = true;

  void entity(const std::string& line) {
    if (print_results != 1) return;
    if (first) engine.print_message_heading(heading, 1);
    first = false;
    engine.print_message_heading(line, 0);
  }
};

// The new definition numbered n of a map, or null. Its range is taken off
// it (last receives the range's end): the calculation covers its own
// number, and the range is copied afterwards.
template <class T>
T* take_new_definition(std::map<int, T>& map, int n, int& last) {
  T* entity = find_numbered(map, n);
  if (entity == nullptr || !entity->new_def) return nullptr;
  // last is set only when an entity is returned. For a definition of 4 to 8 it becomes 8 and the
  // entity shrinks to 4 to 4. The caller must then copy the result up to last, or the numbers 5 to
  // 8 are lost.
  last = entity->n_user_end;
  entity->n_user_end = entity->n_user;
  return entity;
}

// The solution a definition is equilibrated with, taken into use; a missing
// one stops the run with message.
cxxSolution& use_solution(Kestrim& engine, int n, const char* message) {
  engine.use.solution.entity = find_numbered(engine.entities.solutions, n);
  // The dereference below relies on this call not returning when the solution is missing.
  if (engine.use.solution.entity == nullptr) engine.report_error_and_stop(message);
  return *engine.use.solution.entity;
}

}  // namespace

void Kestrim::begin_initial_calculation(int state) {
  run.run_state = state;
  clear_use_references();
  // In the surface state the value is left alone, because run_initial_surfaces sets it from each
  // surface before solving. In the other states a layer type left from earlier work would
  // otherwise carry over.
  if (state != RS_INITIAL_SURFACE) step.dl_type = 0;
}

// Copies the figures of the latest solve into results. It has to run after the solve it describes
// and before the next one, which changes the model and iteration state read here.
void Kestrim::record_calculation_results() {
  step.mass_water = model.water_mass_aq;
  results.mass_water_aq = model.water_mass_aq;
  results.total_hydrogen = step.total_hydrogen;
  results.total_oxygen = step.total_oxygen;
  results.charge_balance = step.charge_balance;
  results.potential = step.potential;
  results.solution_iterations = iteration_state.iterations;
  results.overall_iterations = iteration_state.iterations;
  results.activity_model = activity_model();
  results.gamma_iterations = ion_interaction_state.gamma_iteration;
  results.osmotic_coefficient = ion_interaction_state.osmotic_coefficient;
  results.macinnes_scale = activity_steps().macinnes_scale(*this) ? 1 : 0;
}

// Solves with the temperature and pressure of the given solution; the log K values are brought to
// these before the first guesses are made. Failure is not reported here: ok and verified come back
// separately, the return value repeats ok, and the caller decides when to stop.
int Kestrim::solve_initial_model(const cxxSolution& solution, int& ok, int& verified) {
  prepare_model();
  update_all_log_k(solution.tc, solution.pressure);
  set_initial_guesses(1);
  ok = solve_equilibrium();
  verified = verify_convergence();
  calc_sum_species();
  calc_water_viscosity();
  record_calculation_results();
  return ok;
}

void Kestrim::run_initial_solutions(int print_results) {
  begin_initial_calculation(RS_INITIAL_SOLUTION);
  progress_lines lines{*this, print_results, "Beginning of initial solution calculations."};
  // The loop walks a copy of the set, so changes to read.defined_numbers during the calculations
  // cannot disturb it.
  const std::set<int> numbers = read.defined_numbers[EK_SOLUTION];
  for (int n : numbers) {
    drivers.initial_isotopes_on = 0;
    cxxSolution* solution = find_numbered(entities.solutions, n);
    if (solution == nullptr || !solution->new_def) continue;
    lines.entity(format_string("Initial solution %d.\t%.350s", solution->n_user,
                               solution->description.c_str()));
    const int n_user = solution->n_user;
    // Both numbers are read before save_solution stores the result over this definition; the range
    // copy at the end still needs them.
    const int n_user_end = solution->n_user_end;
    use.solution.entity = solution;
    double previous_density = solution->density;
    // Initial solutions are solved with diagonal scaling.
    SolveSettings settings = knobs.for_solve();
    // Only this local copy is changed, so the knobs keep their own scaling for other solves.
    settings.diagonal_scale = 1;
    const bool density_calculated =
        solution->initial_data != nullptr && solution->initial_data->calculate_density;
    // Kept by value so that the units as defined can be put back before a further pass, whatever
    // the pass does to initial_data.
    const std::string units =
        solution->initial_data != nullptr ? solution->initial_data->units : std::string();

    int ok = 0;
    int verified = 0;
    // Without a density calculation the body runs once. With it, each pass starts from the density
    // the last one gave. Starting at 1.0, results of 1.02 and then 1.020000001 end the loop in the
    // second pass, as the last change of 1e-9 is within the tolerance.
    for (int pass = 0;; ++pass) {
      initial_solution_pass = pass;
      {
        // A fault of the solution's lines (a phase or a charge balance that
        // no species can take) names the line.
        const DefinitionScope definition(*this, "SOLUTION", n_user);
        // The enclosing block ends the scope right after this call, so only faults met while the
        // model is built are tied to the solution's lines, not those of the solve.
        prepare_model();
      }
      update_all_log_k(solution->tc, solution->pressure);
      set_initial_guesses(1);
      // Each pass first tries with this switch off. Only when that fails are the guesses made anew
      // and the solve repeated with it on; a second failure leaves ok at 0 for the test after the
      // loop.
      drivers.gamma_unknowns_always = 0;
      ok = solve_equilibrium(settings);
      if (ok == 0) {
        drivers.gamma_unknowns_always = 1;
        set_initial_guesses(1);
        ok = solve_equilibrium(settings);
      }
      if (!density_calculated) break;
      record_calculation_results();
      const double density = calc_density();
      solution->density = density;
      if (std::fabs(density - previous_density) <= density_tolerance) break;
      // This point is reached only when density_calculated is true, which implies that
      // initial_data is not null.
      solution->initial_data->units = units;
      // Passes count from 0, so the error comes in the 21st pass if the density still changes by
      // more than the tolerance.
      if (pass >= density_pass_limit) {
        report_error_and_stop(
            format_string("%s %d.", "Density calculation failed for initial solution ", n_user));
        break;
      }
      previous_density = density;
    }
    // Both settings belong to the passes above and are reset so that they do not reach later
    // calculations.
    initial_solution_pass = 0;
    drivers.gamma_unknowns_always = 0;

    verified = verify_convergence();
    calc_sum_species();
    calc_water_viscosity();
    record_calculation_results();
    results.density_iterated = density_calculated ? 1 : 0;
    set_initial_isotope_moles(*solution);
    write_selected_output_rows();
    print_result_blocks();
    // Phases that bound an unknown of this solution lose their in_model mark only after the output
    // is written, and before the next solution is prepared.
    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind == UT_PHASE_BOUNDARY && unknown.target_phase != nullptr)
        values_of(unknown.target_phase).in_model = 0;
    }
    // Tested after the output, so the results of a failed solution are written before the run
    // stops, while save_solution is not reached.
    if (ok == 0 || verified == 0)
      report_error_and_stop(
          format_string("%s %d.", "Model failed to converge for initial solution ", n_user));
    drivers.current_isotopes = solution->isotopes;
    save_solution(n_user);
    copy_solution_range(entities.solutions, n_user, n_user_end);
  }
  drivers.initial_isotopes_on = 0;
}

void Kestrim::run_initial_exchangers(int print_results) {
  begin_initial_calculation(RS_INITIAL_EXCHANGE);
  progress_lines lines{*this, print_results,
                       "Beginning of initial exchange-composition calculations."};
  const std::set<int> numbers = read.defined_numbers[EK_EXCHANGE];
  for (int n : numbers) {
    int last = 0;
    cxxExchange* exchange = take_new_definition(entities.exchangers, n, last);
    if (exchange == nullptr) continue;
    const int n_user = exchange->n_user;
    // Cleared before the range is copied. An exchanger that needs no calculation is copied as it
    // stands, and its copies take the cleared flag along instead of counting as new definitions.
    exchange->new_def = false;
    if (exchange->solution_equilibria) {
      lines.entity(format_string("Exchange %d.\t%.350s", n_user, exchange->description.c_str()));
      use.exchange.entity = exchange;
      const cxxSolution& solution = use_solution(*this, exchange->n_solution,
                                                 "Solution not found for initial exchange calculation");
      int ok = 0;
      int verified = 0;
      solve_initial_model(solution, ok, verified);
      sort_species_list();
      print_exchange_block();
      save_exchange(n_user);
      write_selected_output_rows();
      // The result has been printed, saved and written to the selected output by now, so a failed
      // calculation still leaves its figures behind when the run stops.
      if (ok == 0 || verified == 0)
        report_error_and_stop("Model failed to converge for initial exchange calculation.");
    }
    // Does the same as copy_entity_to_range: it writes n_user + 1 to last, and nothing when the
    // definition covered one number.
    for (int m = n_user + 1; m <= last; ++m) copy_entity_to(entities.exchangers, n_user, m);
  }
}

void Kestrim::run_initial_surfaces(int print_results) {
  begin_initial_calculation(RS_INITIAL_SURFACE);
  progress_lines lines{*this, print_results,
                       "Beginning of initial surface-composition calculations."};
  const std::set<int> numbers = read.defined_numbers[EK_SURFACE];
  for (int n : numbers) {
    int last = 0;
    cxxSurface* surface = take_new_definition(entities.surfaces, n, last);
    if (surface == nullptr) continue;
    const int n_user = surface->n_user;
    if (surface->solution_equilibria) {
      lines.entity("Surface " + std::to_string(n_user) + ".\t" + surface->description);
      use.surface.entity = surface;
      // begin_initial_calculation leaves step.dl_type alone in this state, so it must be set for
      // each surface or the type of the previous one would stay in force.
      step.dl_type = surface->dl_type;
      use_solution(*this, surface->n_solution, "Solution not found for initial surface calculation");
      equilibrate_with_retries(-1, 0, 0, -1, 0.0);
      sort_species_list();
      print_surface_block();
      write_selected_output_rows();
      save_surface(n_user);
    }
    // A surface without solution_equilibria comes here as it was defined and is copied over its
    // range all the same.
    copy_surface_range(entities.surfaces, n_user, last);
  }
}

void Kestrim::run_initial_gas_phases(int print_results) {
  begin_initial_calculation(RS_INITIAL_GAS_PHASE);
  progress_lines lines{*this, print_results,
                       "Beginning of initial gas_phase-composition calculations."};
  bool peng_robinson = false;
  const std::set<int> numbers = read.defined_numbers[EK_GAS_PHASE];
  for (int n : numbers) {
    int last = 0;
    cxxGasPhase* gas_phase = take_new_definition(entities.gas_phases, n, last);
    if (gas_phase == nullptr) continue;
    const int n_user = gas_phase->n_user;
    gas_phase->new_def = false;
    if (gas_phase->solution_equilibria) {
      lines.entity(
          format_string("Gas_Phase %d.\t%.350s", n_user, gas_phase->description.c_str()));
      const cxxSolution* solution = &use_solution(
          *this, gas_phase->n_solution, "Solution needed for calculation not found, stopping.");
      int ok = 0;
      int verified = 0;
      solve_initial_model(*solution, ok, verified);
      // Unlike the exchange driver, this one tests before it goes on, because the partial
      // pressures below are worked out from the solved state.
      if (ok == 0 || verified == 0)
        report_error_and_stop("Model failed to converge for initial gas phase calculation.");

      use.gas_phase.entity = gas_phase;
      // Both totals are summed over the components below, so values from the definition must not
      // remain. The pressure becomes the sum of the partial pressures, whatever pressure was
      // given; the volume is kept.
      gas_phase->total_p = 0.0;
      gas_phase->total_moles = 0.0;
      for (cxxGasComp& comp : gas_phase->gas_comps) {
        const phase_record* phase = find_phase(comp.phase_name);
        if (phase == nullptr) continue;
        // A phase outside the model adds nothing to the pressure or the moles.
        if (values_of(phase).in_model == 0) {
          values_of(phase).moles = 0.0;
          continue;
        }
        const reaction_record& reaction = phase_reaction(*phase);
        // The pressure at equilibrium follows from the reaction: log p is its sum of log
        // activities minus log K. A sum of -5.0 and a log K of -1.5 give -3.5, and exp(-3.5 ln 10)
        // is about 3.16e-4 atm.
        const double log_p = -values_of(phase).log_k_now + reaction_la_sum(reaction);
        const double p = std::exp(log_p * model.ln10);
        values_of(phase).partial_pressure = p;
        gas_phase->total_p += p;
        // Ideal gas law, n = pV / RT. A volume of 1 L at 0.01 atm and 298.15 K holds about 4.09e-4
        // mol.
        const double moles =
            gas_phase->volume * p / (gas_constant_l_atm_per_mol_k * model.temperature_k);
        values_of(phase).moles = moles;
        comp.moles = moles;
        gas_phase->total_moles += moles;
        // One nonzero critical constant in one component is enough to bring up the warning below.
        if (phase->t_c != 0.0 || phase->p_c != 0.0) peng_robinson = true;
      }
      // A gap of more than 5 atm either way gives a message only, and the calculation goes on.
      // Against a solution at 1 atm, a gas phase of 4 atm passes silently and one of 8 atm is
      // reported.
      if (std::fabs(gas_phase->total_p - solution->pressure) > 5.0)
        print_message_heading(
            format_string("WARNING: While initializing gas phase composition by equilibrating:\n"
                          "%s (%.2f atm) %s (%.2f atm).\n%s.",
                          "         Gas phase pressure", gas_phase->total_p,
                          "is not equal to solution-pressure", solution->pressure,
                          "         Pressure effects on solubility may be incorrect"),
            0);
      print_gas_block();
      if (peng_robinson)
        report_warning(
            "While initializing gas phase composition by equilibrating:\n"
            "         Found definitions of gas` critical temperature and pressure.\n"
            "         Going to use Peng-Robinson in subsequent calculations.\n");
      save_gas_phase(n_user);
      write_selected_output_rows();
    }
    copy_gas_phase_range(entities.gas_phases, n_user, last);
  }
}

}  // namespace kestrim
