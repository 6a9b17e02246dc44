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
//
// Each set also says which equations take part in the iteration and how:
// the ion-association model balances the water activity against the mass
// of its species; a specific-ion model balances it against the model's own
// water activity while its activity coefficients take part, and leaves it
// out otherwise.

#include <algorithm>

#include "engine/base/constants.h"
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
    return e.iteration_state.solve_failed != 1;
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

  static double water_activity_residual(const Kestrim& e, double aw, double sum) {
    return e.model.water_mass_aq * (aw - 1.0) + 0.017 * sum;
  }
  static constexpr bool verifies_water_activity = true;
  static constexpr bool takes_one_step = false;
  static bool hydrogen_balance_off(const Kestrim&) { return false; }
  static void zero_idle_equations(Kestrim&) {}
  static long long idle_columns(const Kestrim&) { return 0; }
  static constexpr bool halves_oxygen_step = false;
  static constexpr bool small_water_activity_steps = false;
  static constexpr bool donnan_every_distribution = false;
  static constexpr bool gas_volume_numerical_at_once = false;
  static void set_aphi(Kestrim&, double, double) {}
  static constexpr bool takes_llnl_parameters = true;

  static constexpr bool gammas_are_unknowns = false;
  static int link_parameters(Kestrim&) { return 1; }
  static void temperature_parameters(Kestrim&) {}
  static constexpr bool warns_of_diffuse_layer = false;
  static bool macinnes_scale(const Kestrim&) { return false; }
  static void first_try(Kestrim&, SolveSettings&) {}
  static constexpr bool all_retry_rungs = true;
  static constexpr bool has_osmotic_coefficient = false;
  static constexpr bool shows_activity_scale = false;
};

// The calls that tell the Pitzer and the SIT model apart.
struct PitzerCalls {
  static int gammas(Kestrim& e, int with_exchange) { return e.pitzer_gammas_entry(with_exchange); }
  static int point_gammas(Kestrim& e) { return e.pitzer_gammas_entry(0); }
  static int equations(Kestrim& e) { return e.pitzer_activity_coefficients(); }
  // A gas column's difference: at least the solve's tolerance.
  static double gas_difference(const Kestrim& e, double total) {
    const double factor = total > 1.0 ? 1.0 : 30.0;
    return std::max(e.iteration_state.settings.tolerance, factor * 1e-4 * total);
  }
  static constexpr Kestrim::IonInteractionCalls calls{
      .revision_name = "pitzer_revise_guesses",
      .equations = &equations,
      .gammas = &gammas,
      .gammas_before_first_revision = true,
      .differences =
          {
              .gammas_before_evaluation = nullptr,
              .ionic_strength_gammas = &point_gammas,
              .equations = &equations,
              .water = Kestrim::WaterDifference::part,
              .pure_phase_columns = false,
              .gas_difference = &gas_difference,
              .end_member_columns = true,
          },
  };
  // Without its redox switch the model leaves the hydrogen balance out.
  static bool hydrogen_balance_off(const Kestrim& e) {
    return e.ion_interaction.pitzer_redox != 1;
  }
  static constexpr bool gas_volume_numerical_at_once = true;
  static int link_parameters(Kestrim& e) { return e.link_pitzer_parameters(); }
  static void temperature_parameters(Kestrim& e) { e.pitzer_param_temperature(); }
  static constexpr bool warns_of_diffuse_layer = false;
  static constexpr bool shows_activity_scale = true;
  static bool macinnes_scale(const Kestrim& e) {
    return e.ion_interaction.macinnes_on == 1 && e.ion_interaction.macinnes_cl_slot >= 0;
  }
  // An A-phi of the PITZER block replaces the Debye-Hueckel one.
  static void set_aphi(Kestrim& e, double tk, double debye_huckel_aphi) {
    e.water.pitzer_aphi = debye_huckel_aphi;
    if (e.ion_interaction.aphi_param != nullptr) {
      e.water.pitzer_aphi =
          e.pitzer_parameter_value(*e.ion_interaction.aphi_param, tk, reference_kelvin);
    }
  }
};
struct SitCalls {
  static int gammas(Kestrim& e, int) { return e.sit_gammas_entry(); }
  static int point_gammas(Kestrim& e) { return e.sit_gammas_entry(); }
  static int equations(Kestrim& e) { return e.sit_activity_coefficients(); }
  static double gas_difference(const Kestrim&, double total) {
    const double factor = total > 1.0 ? 1.0 : 20.0;
    return std::max(1e-14, factor * 1e-4 * total);
  }
  static constexpr Kestrim::IonInteractionCalls calls{
      .revision_name = "sit_revise_guesses",
      .equations = &equations,
      .gammas = &gammas,
      .gammas_before_first_revision = false,
      .differences =
          {
              .gammas_before_evaluation = nullptr,
              .ionic_strength_gammas = &point_gammas,
              .equations = &equations,
              .water = Kestrim::WaterDifference::factor,
              .pure_phase_columns = false,
              .gas_difference = &gas_difference,
              .end_member_columns = false,
          },
  };
  // The SIT block always switches the hydrogen balance on.
  static bool hydrogen_balance_off(const Kestrim&) { return false; }
  static constexpr bool gas_volume_numerical_at_once = false;
  static int link_parameters(Kestrim& e) { return e.link_sit_parameters(); }
  static void temperature_parameters(Kestrim& e) { e.sit_param_temperature(); }
  static constexpr bool warns_of_diffuse_layer = true;
  static constexpr bool shows_activity_scale = false;
  static bool macinnes_scale(const Kestrim&) { return false; }
  static void set_aphi(Kestrim& e, double, double debye_huckel_aphi) {
    e.water.pitzer_aphi = debye_huckel_aphi;
  }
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
    e.numerical_jacobian(M::calls.differences);
    return e.iteration_state.solve_failed != 1;
  }
  static void step_gammas(Kestrim& e) {
    Kestrim::IonInteractionState& act = e.ion_interaction_state;
    M::gammas(e, 1);
    if (act.gamma_unknowns == 1) M::equations(e);
    act.gamma_unknowns = e.drivers.gamma_unknowns_always == 1 ? 1 : 0;
  }
  static int revise_guesses(Kestrim& e) { return e.ion_interaction_revise_guesses(M::calls); }
  static int initial_guesses(Kestrim& e, int estimate) {
    return e.set_initial_guesses_ion_interaction(estimate, M::calls);
  }
  static void follow_layers(Kestrim&, bool) {}
  // The model preparation appends the activity-coefficient unknowns again;
  // they take part again only after a failed gamma test.
  static void after_rebuild(Kestrim& e, bool) { e.ion_interaction_state.gamma_unknowns = 0; }
  static Kestrim::GammaTest gamma_test(Kestrim& e) { return e.ion_interaction_gamma_test(M::calls); }
  static void iteration_summary(Kestrim& e) {
    e.write_log(e.format_string("Number of iterations: %d\n", e.iteration_state.iterations));
    e.write_log(e.format_string("Number of gamma iterations: %d\n\n",
                                e.ion_interaction_state.gamma_iteration));
  }

  // The water activity balances the model's while the activity
  // coefficients take part, and is left out otherwise; the gamma test
  // watches it.
  static double water_activity_residual(const Kestrim& e, double aw, double) {
    return e.ion_interaction_state.gamma_unknowns != 0
               ? aw - e.ion_interaction_state.model_water_activity
               : 0.0;
  }
  static constexpr bool verifies_water_activity = false;
  static constexpr bool takes_one_step = true;
  static constexpr auto hydrogen_balance_off = &M::hydrogen_balance_off;
  static void zero_idle_equations(Kestrim& e) { e.zero_idle_ion_interaction_equations(); }
  static long long idle_columns(const Kestrim& e) {
    return e.ion_interaction_state.gamma_unknowns == 0 ? e.model.gamma_unknown_count : 0;
  }
  static constexpr bool halves_oxygen_step = true;
  static constexpr bool small_water_activity_steps = true;
  static constexpr bool donnan_every_distribution = true;
  static constexpr bool gas_volume_numerical_at_once = M::gas_volume_numerical_at_once;
  static constexpr auto set_aphi = &M::set_aphi;
  static constexpr bool takes_llnl_parameters = false;

  static constexpr bool gammas_are_unknowns = true;
  static constexpr auto link_parameters = &M::link_parameters;
  static constexpr auto temperature_parameters = &M::temperature_parameters;
  static constexpr bool warns_of_diffuse_layer = M::warns_of_diffuse_layer;
  static constexpr auto macinnes_scale = &M::macinnes_scale;
  // The first try scales the Jacobian's diagonal and leaves the
  // activity-coefficient unknowns to the gamma test.
  static void first_try(Kestrim& e, SolveSettings& settings) {
    settings.diagonal_scale = 1;
    e.drivers.gamma_unknowns_always = 0;
  }
  static constexpr bool all_retry_rungs = false;
  static constexpr bool has_osmotic_coefficient = true;
  static constexpr bool shows_activity_scale = M::shows_activity_scale;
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
    .water_activity_residual = &M::water_activity_residual,
    .verifies_water_activity = M::verifies_water_activity,
    .takes_one_step = M::takes_one_step,
    .hydrogen_balance_off = M::hydrogen_balance_off,
    .zero_idle_equations = &M::zero_idle_equations,
    .idle_columns = &M::idle_columns,
    .halves_oxygen_step = M::halves_oxygen_step,
    .small_water_activity_steps = M::small_water_activity_steps,
    .donnan_every_distribution = M::donnan_every_distribution,
    .gas_volume_numerical_at_once = M::gas_volume_numerical_at_once,
    .set_aphi = M::set_aphi,
    .takes_llnl_parameters = M::takes_llnl_parameters,
    .gammas_are_unknowns = M::gammas_are_unknowns,
    .link_parameters = M::link_parameters,
    .temperature_parameters = M::temperature_parameters,
    .warns_of_diffuse_layer = M::warns_of_diffuse_layer,
    .macinnes_scale = M::macinnes_scale,
    .first_try = &M::first_try,
    .all_retry_rungs = M::all_retry_rungs,
    .has_osmotic_coefficient = M::has_osmotic_coefficient,
    .shows_activity_scale = M::shows_activity_scale,
};

}  // namespace

const Kestrim::ActivityModelSteps* const Kestrim::steps_by_model[3] = {
    &model_steps<IonAssociationSteps>,
    &model_steps<SpecificIonSteps<PitzerCalls>>,
    &model_steps<SpecificIonSteps<SitCalls>>,
};
static_assert(static_cast<int>(ActivityModel::ion_association) == 0 &&
                  static_cast<int>(ActivityModel::pitzer) == 1 &&
                  static_cast<int>(ActivityModel::sit) == 2,
              "steps_by_model follows the order of ActivityModel's values");

}  // namespace kestrim
