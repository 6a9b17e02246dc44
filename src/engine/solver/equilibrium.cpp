// The equilibrium iteration: a damped Newton-Raphson iteration on the
// prepared model whose linear steps are constrained L1 problems, so that
// absent phases cannot dissolve and amounts cannot become negative.
//
// Each pass evaluates the residuals; while they do not meet their tests it
// builds the Jacobian, solves the constrained step, applies it, and brings
// the species, sums and the presence of gas and solid solutions up to date,
// switching the basis of an element when another of its species dominates.
// Before a step, a change of the redox state farther than one step can go
// moves pe to the root of the electron balance (electron_balance.cpp).
// A converged model is verified; present phases that turned out
// undersaturated are removed and the iteration resumes, as it does once
// more with the mass of water free when it was held fixed at first.
//
// The loop is the same for every activity model: what differs (the
// activity coefficients, the Jacobian columns, the revision of guesses,
// the gamma iterations of the specific-ion models) is called through the
// model's own steps (activity_model_steps.cpp).

#include <cmath>

#include "engine/instance/Kestrim.h"

namespace kestrim {

void Kestrim::restore_held_phases() {
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PURE_PHASE) continue;
    unknown.total += unknown.held_amount;
    unknown.held_amount = 0.0;
  }
}

bool Kestrim::count_iteration() {
  IterationState& state = iteration_state;
  const SolveSettings& settings = state.settings;
  ++state.iterations;
  ++state.iteration_total;
  if (state.iterations >= settings.iterations && state.debug_model == 0 && settings.logfile != 0) {
    messages.output_to_log = 1;
    state.debug_model = 1;
  }
  if (state.debug_model != 0) {
    write_output(format_string("\nIteration %d\tStep_size = %f\n", state.iterations,
                               state.step_size_now));
    write_output(format_string("\t\tPe_step_size = %f\n\n", state.pe_step_size_now));
  }
  if (state.iterations > settings.iterations) {
    read.last_message = format_string("Maximum iterations exceeded, %d\n", settings.iterations);
    report_warning(read.last_message);
    state.solve_failed = 1;
    return false;
  }
  return true;
}

int Kestrim::solve_equilibrium() { return solve_equilibrium(knobs.for_solve()); }

int Kestrim::solve_equilibrium(const SolveSettings& settings) {
  IterationState& state = iteration_state;
  state.settings = settings;
  ++drivers.step_solves;

  // Precipitate-only phases start the solve without their moles: they can
  // only grow from nothing.
  if (use.pp_assemblage.entity != nullptr) {
    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind != UT_PURE_PHASE || unknown.pp_component == nullptr ||
          !unknown.pp_component->precipitate_only)
        continue;
      unknown.held_amount = unknown.total;
      unknown.total = 0.0;
    }
  }

  if (aqueous.pitzer_and_sit_read) {
    report_input_error_and_stop(
        "Cannot use PITZER and SIT data blocks in same run (database + input file).");
  }
  const ActivityModelSteps& steps = activity_steps();
  if (!steps.takes_llnl_parameters && llnl_model_in_force()) {
    report_input_error_and_stop(
        "Cannot use LLNL_AQUEOUS_MODEL_PARAMETERS with PITZER or SIT data blocks in same run "
        "(database + input file).");
  }

  const int water_switch_on_entry = state.water_switch;
  if (state.water_switch == 0 && iteration_state.settings.delay_mass_water == 1) state.water_switch = 1;
  state.step_size_now = settings.step_size;
  state.pe_step_size_now = settings.pe_step_size;
  print_status(0, nullptr, false);
  state.debug_model = steps.debug_model(*this);
  state.iterations = 0;
  state.solve_failed = 0;
  state.remove_unstable = 0;
  steps.start(*this);
  int infeasible = 0;
  int basis_changes = 0;

  // The water of diffuse layers on sites tied to phases follows the moles
  // of the phases.
  const cxxSurface* surface = use.surface.entity;
  const bool layer_water = surface != nullptr && surface->dl_type != cxxSurface::dl_none &&
                           surface->uses_phase_links();
  auto bring_up_to_date = [&]() {
    mass_balance_sums();
    gas_phase_active();
    ss_phase_active();
  };

  for (;;) {
    gas_phase_active();
    ss_phase_active();
    for (;;) {
      int r = compute_residuals();
      // A change of the redox state that one Newton step cannot follow
      // moves pe first.
      if (r != 2 && steps.move_pe(*this)) {
        if (calc_molalities(0) == 0) steps.revise_guesses(*this);
        bring_up_to_date();
        r = compute_residuals();
      }
      // After removing unstable phases, one step is taken whatever the
      // residuals say.
      if (r == 2 && state.remove_unstable != 1) break;
      if (!count_iteration()) break;

      if (!steps.jacobian(*this)) break;

      const int kode = build_constrained_system(1);
      if (kode != 1) {
        if (text_shown()) {
          const std::string text = format_string(
              "Ineq had infeasible solution, kode %d, iteration %d\n", kode, state.iterations);
          write_log(text);
          if (state.debug_model != 0) write_output(text);
        }
        ++infeasible;
        if (kode == 2) build_constrained_system(0);
      }
      apply_newton_step();

      steps.step_gammas(*this);
      if (calc_molalities(0) == 0) steps.revise_guesses(*this);
      steps.follow_layers(*this, layer_water);
      bring_up_to_date();

      if (swap_primary_bases() == 1) {
        ++basis_changes;
        rebuild_model();
        steps.after_rebuild(*this, layer_water);
      }
      if (state.solve_failed == 1) break;
    }
    if (state.solve_failed == 1) break;

    // Verification of a converged model.
    if (verify_convergence() == 0) {
      state.solve_failed = 1;
      break;
    }
    // A solve that held the mass of water fixed at first repeats with it
    // free.
    if (state.remove_unstable == 0 && water_switch_on_entry == 0 && state.water_switch == 1) {
      if (text_shown())
        write_log(
            format_string("\nChanging water switch to FALSE. Iteration %d.\n", state.iterations));
      state.water_switch = 0;
      continue;
    }
    // The activity model's own test of the converged point.
    const GammaTest test = steps.gamma_test(*this);
    if (test == GammaTest::failed) break;
    if (test == GammaTest::moved) continue;
    // Present phases that turned out undersaturated were removed: the
    // iteration resumes.
    if (state.remove_unstable == 0) break;
    if (text_shown()) {
      const std::string text =
          format_string("\nRemoving unstable phases. Iteration %d.\n", state.iterations);
      write_log(text);
      if (state.debug_model != 0) write_output(text);
    }
  }

  if (text_shown()) {
    write_log(format_string("\nNumber of infeasible solutions: %d\n", infeasible));
    write_log(format_string("Number of basis changes: %d\n\n", basis_changes));
    steps.iteration_summary(*this);
  }
  state.debug_model = steps.debug_model(*this);
  messages.output_to_log = 0;
  // A solve that failed while the water was held fixed does not leave it
  // fixed for the next solve.
  state.water_switch = water_switch_on_entry;
  restore_held_phases();
  return state.solve_failed == 1 ? 0 : 1;
}

}  // namespace kestrim
