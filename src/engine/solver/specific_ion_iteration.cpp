// The steps of the equilibrium iteration (equilibrium.cpp) that are the
// specific-ion interaction models' own (Pitzer and SIT), called through
// their step sets (activity_model_steps.cpp). The iteration differs from
// the ion-association one in four ways:
//   - the activity coefficient of every aqueous species is a Newton unknown
//     whose target, log_gamma_model, the model equations give;
//   - every Jacobian is completed by forward differences (jacobian.cpp,
//     with the differences of each model's set);
//   - after the Newton iteration has converged, gamma iterations repeat it
//     until the model's activity coefficients, water activity and ionic
//     strength no longer move;
//   - the revision of guesses (guesses.cpp) is a slower variant with more
//     passes and a narrower band.
// The activity-coefficient unknowns take part in an iteration only after a
// failed gamma test (or always, when a retry asks for it): ordinary
// iterations leave the model equations out, which keeps them cheap.

#include <cmath>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

Kestrim::GammaTest Kestrim::ion_interaction_gamma_test(const IonInteractionCalls& calls) {
  IterationState& state = iteration_state;
  IonInteractionState& act = ion_interaction_state;
  const SolveSettings& settings = state.settings;
  ++act.gamma_iteration;
  if (act.gamma_iteration > settings.iterations) {
    read.last_message =
        format_string("Maximum gamma iterations exceeded, %d\n", settings.iterations);
    report_warning(read.last_message);
    state.solve_failed = 1;
    return GammaTest::failed;
  }
  const double mu = model.ionic_strength;
  calls.equations(*this);
  calc_molalities(1);
  mass_balance_sums();
  const double t = 10.0 * iteration_state.settings.convergence_tolerance;
  bool moved = std::fabs(mu - model.ionic_strength) > t;
  // The water activities compared by their difference in either direction.
  if (std::fabs(std::pow(10.0, values_of(tables.water_species).log_activity) -
                act.model_water_activity) > t)
    moved = true;
  for (long long i = 0; i < model.unknown_count && !moved; ++i) {
    const unknown_record& x = *model.unknown_list[static_cast<std::size_t>(i)];
    if (x.kind == UT_LOG_GAMMA && x.gamma_species != nullptr &&
        std::fabs(values_of(x.gamma_species).log_gamma -
                  values_of(x.gamma_species).log_gamma_model) > t)
      moved = true;
  }
  if (!moved) return GammaTest::settled;
  act.gamma_unknowns = 1;
  return GammaTest::moved;
}

int Kestrim::ion_interaction_revise_guesses(const IonInteractionCalls& calls) {
  if (calls.gammas_before_first_revision && iteration_state.iterations < 0 &&
      (use.exchange.entity_in_use() != nullptr || use.surface.entity_in_use() != nullptr))
    calls.gammas(*this, 1);
  if (!revise_log_activities(specific_ion_revision, calls.revision_name)) return 1;
  if (model.ionic_strength < 1e-8) model.ionic_strength = 1e-8;
  return 1;
}

int Kestrim::set_initial_guesses_ion_interaction(int first_guesses,
                                                  const IonInteractionCalls& calls) {
  iteration_state.iterations = -1;
  for (const species_record* species : model.model_species) {
    values_of(species).log_molality = initial_log_molality;
    values_of(species).log_gamma_model = 0.0;
    if (first_guesses == 1 || drivers.retry_count > 0) values_of(species).log_gamma = 0.0;
  }
  take_solution_starting_state();
  ion_interaction_state.model_water_activity =
      std::pow(10.0, values_of(tables.water_species).log_activity);

  if (first_guesses == 1) first_activity_guesses();
  ion_interaction_revise_guesses(calls);
  return 1;
}

}  // namespace kestrim
