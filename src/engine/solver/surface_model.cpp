// The outer loop of a surface with a diffuse layer. The excesses g of the
// aqueous species in the layer depend on the surface potential that the
// equilibrium solve determines: the solve is repeated, with the excesses
// recomputed after each (by the Donnan approximation or by integration),
// until they no longer change.

#include <cmath>

#include "engine/classes/Mix.h"
#include "engine/classes/StorageBin.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::surface_model() { return surface_model(knobs.for_solve()); }

int Kestrim::surface_model(const SolveSettings& settings) {
  // The last passes of a layer that does not converge are traced; the
  // trace ends with the loop, however it ends.
  struct TraceOff {
    Kestrim& engine;
    ~TraceOff() { engine.layers.trace = 0; }
  } trace_off{*this};
  layers.trace = 0;

  model.same_model = model.force_new_model != 0 ? 0 : is_same_model();
  // is_same_model consumed the request for a new model: ask again, so that
  // the preparation below builds it.
  if (model.same_model == 0) model.force_new_model = 1;
  cxxSurface* surface = use.surface.entity;
  const bool layer = surface != nullptr && step.dl_type != 0;
  const bool donnan = surface != nullptr && surface->dl_type == cxxSurface::dl_donnan;
  if (layer && model.same_model == 0) build_layer_table();

  if (run.run_state >= RS_REACTION && layer) {
    double water = 0.0;
    if (use.mix.in_use && use.mix.entity != nullptr) {
      for (const auto& [number, fraction] : use.mix.entity->fractions)
        if (const cxxSolution* solution = find_numbered(entities.solutions, number))
          water += fraction * solution->mass_water;
    } else if (use.solution.entity != nullptr) {
      water = use.solution.entity->mass_water;
    }
    layers.water_mass_total = water;
    for (const cxxSurfaceCharge& plane : surface->surface_charges)
      layers.water_mass_total += plane.mass_water;
    if (surface->debye_lengths > 0.0)
      for (cxxSurfaceCharge& plane : surface->surface_charges) plane.mass_water = 0.0;
  }

  prepare_model();
  update_all_log_k(model.temperature_c, model.pressure_atm);
  if (donnan) {
    calc_dl_thickness();
    donnan_init_surfaces();
  } else {
    initial_g_estimates();
  }
  const bool estimate =
      run.run_state < RS_REACTION || (surface != nullptr && surface->new_def);
  set_initial_guesses(estimate ? 1 : 0);
  if (solve_equilibrium(settings) == 0) return 0;

  const bool related = surface != nullptr && (surface->uses_phase_links() || surface->uses_rate_links());
  const int passes = settings.iterations;
  bool converged = false;
  layers.g_iterations = 0;
  for (int pass = 1; pass <= passes && !converged; ++pass) {
    layers.g_iterations = pass;
    if (donnan) {
      const double water_before = model.water_mass_aq;
      update_all_log_k(model.temperature_c, model.pressure_atm);
      calc_gammas(model.ionic_strength);
      calc_molalities(1);
      mass_balance_sums();
      if (solve_equilibrium(settings) == 0) return 0;
      if (!related) calc_dl_thickness();
      if (iteration_state.debug_model != 0)
        write_output(format_string(
            "Surface_model (Donnan approximation): %d g_iterations, %d model iterations\n", pass,
            iteration_state.iterations));
      converged = donnan_all_surfaces() == 1 &&
                  std::fabs(1.0 - water_before / model.water_mass_aq) <= 1e-6;
    } else {
      if (pass > passes - 10) layers.trace = 1;
      calc_gammas(model.ionic_strength);
      calc_molalities(1);
      mass_balance_sums();
      if (solve_equilibrium(settings) == 0) return 0;
      if (!related) calc_dl_thickness();
      if (iteration_state.debug_model != 0)
        write_output(format_string(
            "Surface_model (full integration): %d g_iterations, %d iterations\n", pass,
            iteration_state.iterations));
      converged = calc_all_g() == 1;
    }
  }
  if (!converged) {
    {
      const held_print_switch held[] = {{print.all, 1}, {print.species, 1}, {print.surface, 1}};
      print_result_blocks();
    }
    read.last_message = "Did not converge on g (diffuse layer excess)";
    report_error_and_stop(read.last_message);
  }
  return 1;
}

}  // namespace kestrim
