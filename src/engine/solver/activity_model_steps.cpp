// The steps of the equilibrium iteration (equilibrium.cpp) that belong to
// the activity model, one constant set per model, and the one place that
// chooses the set from the model in force.
//
// The ion-association model computes its activity coefficients from the
// ionic strength, builds the Jacobian analytically (or by differences when
// asked), may move pe to the root of the electron balance before a step and
// has the water of diffuse layers follow the phases. The specific-ion
// models (Pitzer and SIT) keep the aqueous activity coefficients as
// unknowns, complete every Jacobian by forward differences, revise guesses
// with their slower variant and repeat a converged iteration while their
// activity coefficients still move (specific_ion_iteration.cpp).

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

using ModelSteps = Kestrim::ActivityModelSteps;

struct IonAssociationSteps {
  static int debug_model(const Kestrim& e) {
    return e.iteration_state.settings.debug_model != 0 || e.layers.trace != 0 ? 1 : 0;
  }
  static void start(Kestrim&) {}
  static int gammas(Kestrim& e, double mu) { return e.ion_association_gammas(mu); }
  static bool move_pe(Kestrim& e) { return e.move_pe_to_electron_balance(); }
  static bool jacobian(Kestrim& e) {
    if (!(e.iteration_state.settings.numerical_derivatives != 0 && e.run.run_state >= RS_REACTION)) e.fill_jacobian();
    e.finite_difference_jacobian();
    return true;
  }
  static void step_gammas(Kestrim& e) { e.ion_association_gammas(e.model.ionic_strength); }
  static int revise_guesses(Kestrim& e) { return e.revise_guesses(); }
  static int initial_guesses(Kestrim& e, int estimate) {
    return e.ion_association_initial_guesses(estimate);
  }
  static void follow_layers(Kestrim& e, bool layer_water) {
    if (layer_water) e.calc_dl_thickness();
  }
  // The new equations start from the species of the old basis.
  static void after_rebuild(Kestrim& e, bool layer_water) {
    e.ion_association_gammas(e.model.ionic_strength);
    e.calc_molalities(1);
    follow_layers(e, layer_water);
    e.revise_guesses();
    e.mass_balance_sums();
    e.gas_phase_active();
    e.ss_phase_active();
  }
  static Kestrim::GammaTest gamma_test(Kestrim&) { return Kestrim::GammaTest::settled; }
  static void iteration_summary(Kestrim& e) {
    e.write_log(e.format_string("Number of iterations: %d\n\n", e.iteration_state.iterations));
  }
};

// The calls that tell the Pitzer and the SIT model apart.
struct PitzerCalls {
  static constexpr bool sit = false;
  static int gammas(Kestrim& e, int with_exchange) { return e.pitzer_gammas_entry(with_exchange); }
  static int equations(Kestrim& e) { return e.pitzer_activity_coefficients(); }
};
struct SitCalls {
  static constexpr bool sit = true;
  static int gammas(Kestrim& e, int) { return e.sit_gammas_entry(); }
  static int equations(Kestrim& e) { return e.sit_activity_coefficients(); }
};

template <class M>
struct SpecificIonSteps {
  static int debug_model(const Kestrim& e) { return e.iteration_state.settings.debug_model; }
  // The activity-coefficient unknowns take part from the start only when a
  // retry asks for it.
  static void start(Kestrim& e) {
    e.ion_interaction_state.gamma_iteration = 0;
    e.ion_interaction_state.gamma_unknowns = e.drivers.gamma_unknowns_always == 1 ? 1 : 0;
  }
  static int gammas(Kestrim& e, double) { return M::gammas(e, 1); }
  static bool move_pe(Kestrim&) { return false; }
  static bool jacobian(Kestrim& e) {
    M::gammas(e, 0);
    e.fill_jacobian();
    e.ion_interaction_numerical_jacobian(M::sit);
    return e.iteration_state.solve_failed != 1;
  }
  static void step_gammas(Kestrim& e) {
    Kestrim::IonInteractionState& act = e.ion_interaction_state;
    M::gammas(e, 1);
    if (act.gamma_unknowns == 1) M::equations(e);
    act.gamma_unknowns = e.drivers.gamma_unknowns_always == 1 ? 1 : 0;
  }
  static int revise_guesses(Kestrim& e) { return e.ion_interaction_revise_guesses(M::sit); }
  static int initial_guesses(Kestrim& e, int estimate) {
    return e.set_initial_guesses_ion_interaction(estimate, M::sit);
  }
  static void follow_layers(Kestrim&, bool) {}
  // The model preparation appends the activity-coefficient unknowns again;
  // they take part again only after a failed gamma test.
  static void after_rebuild(Kestrim& e, bool) { e.ion_interaction_state.gamma_unknowns = 0; }
  static Kestrim::GammaTest gamma_test(Kestrim& e) { return e.ion_interaction_gamma_test(M::sit); }
  static void iteration_summary(Kestrim& e) {
    e.write_log(e.format_string("Number of iterations: %d\n", e.iteration_state.iterations));
    e.write_log(e.format_string("Number of gamma iterations: %d\n\n",
                                e.ion_interaction_state.gamma_iteration));
  }
};

template <class M>
constexpr ModelSteps model_steps{
    .debug_model = &M::debug_model,
    .start = &M::start,
    .gammas = &M::gammas,
    .move_pe = &M::move_pe,
    .jacobian = &M::jacobian,
    .step_gammas = &M::step_gammas,
    .revise_guesses = &M::revise_guesses,
    .initial_guesses = &M::initial_guesses,
    .follow_layers = &M::follow_layers,
    .after_rebuild = &M::after_rebuild,
    .gamma_test = &M::gamma_test,
    .iteration_summary = &M::iteration_summary,
};

}  // namespace

const Kestrim::ActivityModelSteps& Kestrim::activity_steps() const {
  switch (aqueous.activity_model) {
    case ActivityModel::pitzer:
      return model_steps<SpecificIonSteps<PitzerCalls>>;
    case ActivityModel::sit:
      return model_steps<SpecificIonSteps<SitCalls>>;
    case ActivityModel::ion_association:
      break;
  }
  return model_steps<IonAssociationSteps>;
}

}  // namespace kestrim
