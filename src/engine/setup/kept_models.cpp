// Models kept for later calculations. A worker instance reacts its cells in
// turn, and neighbouring cells often need models of different shapes: an
// element above the minimum total in one cell and absent from the next
// makes the same-model test fail at every cell. A model that a calculation
// replaces is therefore set aside with what its build gave the records, and
// a later calculation whose reactants fit it, by the same test, takes it up
// again instead of building it anew.
//
// A model is kept only where taking it up again gives what a new build
// would: no surface, gas phase or solid solution (whose set-up keeps state
// of its own outside the model), the ion-association model, a working
// solution without input data, an exchanger without sites tied to phases, a
// build that wrote nothing outside the model, and bases as built. Taking a
// model up puts back every value its build gave the masters, species and
// phases, and then refreshes it as the same-model path does.

#include <algorithm>
#include <array>
#include <utility>

#include "engine/classes/Exchange.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

std::array<unknown_record**, 14> key_slots(Kestrim::ModelState& m) {
  return {&m.key_water_activity, &m.key_alkalinity,  &m.key_carbon,     &m.key_charge,
          &m.key_hydrogen,       &m.key_oxygen,      &m.key_ionic_strength, &m.key_pe,
          &m.key_ph,             &m.key_pure_phase,  &m.key_phase_boundary, &m.key_surface,
          &m.key_gas,            &m.key_solid_solution};
}

// Moves a container and leaves the source empty.
template <class T>
void move_out(T& to, T& from) {
  to = std::move(from);
  from.clear();
}

}  // namespace

bool Kestrim::keeps_models_for_step() {
  if (model.kept_model_limit == 0 || run.run_state < RS_REACTION) return false;
  if (use.surface.entity != nullptr || use.gas_phase.entity != nullptr ||
      use.ss_assemblage.entity != nullptr)
    return false;
  if (activity_steps().gammas_are_unknowns) return false;
  const cxxSolution* solution = use.solution.entity;
  if (solution == nullptr || solution->initial_data) return false;
  const cxxExchange* exchange = use.exchange.entity;
  return exchange == nullptr || !exchange->uses_phase_links();
}

void Kestrim::note_model_build() {
  model.current_build.reset();
  if (!keeps_models_for_step() || model.build_wrote_values || get_input_error_count() > 0 ||
      model.key_alkalinity != nullptr || model.key_phase_boundary != nullptr)
    return;
  auto build = std::make_unique<KeptModel>();
  build->run_state = run.run_state;
  build->masters.resize(master_values.size());
  for (std::size_t i = 0; i < master_values.size(); ++i) {
    const master_calculation& values = master_values[i];
    KeptModel::MasterPart& part = build->masters[i];
    part.model_state = values.model_state;
    part.in_last_model = values.in_last_model;
    part.unknown = values.unknown;
    part.redox_couple = values.redox_couple;
    part.model_reaction = values.model_reaction;
  }
  build->species_in_model.resize(species_values.size());
  for (std::size_t i = 0; i < species_values.size(); ++i)
    build->species_in_model[i] = species_values[i].in_model;
  build->phase_in_model.resize(phase_values.size());
  for (std::size_t i = 0; i < phase_values.size(); ++i)
    build->phase_in_model[i] = phase_values[i].in_model;
  build->species_parts.reserve(model.model_species.size());
  for (const species_record* species : model.model_species) {
    const species_calculation& values = values_of(species);
    build->species_parts.push_back(
        {values.model_reaction, values.formula_weight, values.total_elements});
  }
  build->phase_parts.reserve(model.model_phases.size());
  for (const phase_record* phase : model.model_phases) {
    const phase_calculation& values = values_of(phase);
    build->phase_parts.push_back({values.model_reaction, values.total_elements});
  }
  build->water_gfw = tables.water_gfw;
  build->species_values_at = species_values.data();
  build->phase_values_at = phase_values.data();
  build->master_values_at = master_values.data();
  model.current_build = std::move(build);
}

void Kestrim::set_current_model_aside() {
  std::unique_ptr<KeptModel> kept = std::move(model.current_build);
  // A model whose bases were switched, or that was never completed, is
  // built anew when it is needed again.
  if (!kept || model.bases_switched || model.jacobian_array.empty() ||
      model.kept_model_limit == 0)
    return;
  kept->signature = model.signature;
  move_out(kept->model_species, model.model_species);
  move_out(kept->model_phases, model.model_phases);
  move_out(kept->unknown_list, model.unknown_list);
  kept->unknown_count = std::exchange(model.unknown_count, 0);
  kept->unknown_capacity = std::exchange(model.unknown_capacity, 0);
  const std::array<unknown_record**, 14> keys = key_slots(model);
  for (std::size_t i = 0; i < keys.size(); ++i) kept->keys[i] = std::exchange(*keys[i], nullptr);
  kept->gamma_unknown_count = std::exchange(model.gamma_unknown_count, 0);
  move_out(kept->jacobian_array, model.jacobian_array);
  move_out(kept->step_array, model.step_array);
  move_out(kept->residual_array, model.residual_array);
  move_out(kept->balance_pairs, model.balance_pairs);
  move_out(kept->balance_triples, model.balance_triples);
  move_out(kept->jacobian_constants, model.jacobian_constants);
  move_out(kept->jacobian_pairs, model.jacobian_pairs);
  move_out(kept->jacobian_triples, model.jacobian_triples);
  move_out(kept->transfer_triples, model.transfer_triples);
  move_out(kept->built_masters, model.built_masters);
  move_out(kept->redox_couples, model.redox_couples);
  move_out(kept->default_redox_couple, model.default_redox_couple);
  move_out(kept->species_sum_list, work.species_sum_list);
  work.species_list.clear();

  if (model.kept_models.size() >= model.kept_model_limit)
    model.kept_models.erase(model.kept_models.begin());
  model.kept_models.push_back(std::move(*kept));
}

bool Kestrim::take_kept_model() {
  if (model.kept_models.empty() || !keeps_models_for_step()) return false;
  auto fits = [this](const KeptModel& kept) {
    return kept.run_state == run.run_state && kept.species_values_at == species_values.data() &&
           kept.phase_values_at == phase_values.data() &&
           kept.master_values_at == master_values.data() &&
           kept.species_in_model.size() == species_values.size() &&
           kept.phase_in_model.size() == phase_values.size() &&
           kept.masters.size() == master_values.size() && kept_model_fits(kept);
  };
  auto found = std::find_if(model.kept_models.rbegin(), model.kept_models.rend(), fits);
  if (found == model.kept_models.rend()) return false;
  auto taken = std::make_unique<KeptModel>(std::move(*found));
  model.kept_models.erase(std::next(found).base());
  set_current_model_aside();
  KeptModel& kept = *taken;

  // What the build gave the records.
  for (std::size_t i = 0; i < master_values.size(); ++i) {
    master_calculation& values = master_values[i];
    const KeptModel::MasterPart& part = kept.masters[i];
    values.model_state = part.model_state;
    values.in_last_model = part.in_last_model;
    values.unknown = part.unknown;
    values.redox_couple = part.redox_couple;
    values.model_reaction = part.model_reaction;
  }
  for (std::size_t i = 0; i < species_values.size(); ++i)
    species_values[i].in_model = kept.species_in_model[i];
  for (std::size_t i = 0; i < phase_values.size(); ++i)
    phase_values[i].in_model = kept.phase_in_model[i];
  const bool gammas_are_unknowns = activity_steps().gammas_are_unknowns;
  for (std::size_t i = 0; i < kept.model_species.size(); ++i) {
    species_calculation& values = values_of(kept.model_species[i]);
    const KeptModel::SpeciesPart& part = kept.species_parts[i];
    values.model_reaction = part.model_reaction;
    values.formula_weight = part.formula_weight;
    values.total_elements = part.total_elements;
    if (!gammas_are_unknowns) values.log_gamma = 0.0;
  }
  for (std::size_t i = 0; i < kept.model_phases.size(); ++i) {
    phase_calculation& values = values_of(kept.model_phases[i]);
    const KeptModel::PhasePart& part = kept.phase_parts[i];
    values.model_reaction = part.model_reaction;
    values.total_elements = part.total_elements;
  }
  tables.water_gfw = kept.water_gfw;
  clear_sum_species_cache();

  // The model itself.
  model.signature = kept.signature;
  move_out(model.model_species, kept.model_species);
  move_out(model.model_phases, kept.model_phases);
  move_out(model.unknown_list, kept.unknown_list);
  model.unknown_count = std::exchange(kept.unknown_count, 0);
  model.unknown_capacity = std::exchange(kept.unknown_capacity, 0);
  const std::array<unknown_record**, 14> keys = key_slots(model);
  for (std::size_t i = 0; i < keys.size(); ++i) *keys[i] = std::exchange(kept.keys[i], nullptr);
  model.gamma_unknown_count = std::exchange(kept.gamma_unknown_count, 0);
  move_out(model.jacobian_array, kept.jacobian_array);
  move_out(model.step_array, kept.step_array);
  move_out(model.residual_array, kept.residual_array);
  move_out(model.balance_pairs, kept.balance_pairs);
  move_out(model.balance_triples, kept.balance_triples);
  move_out(model.jacobian_constants, kept.jacobian_constants);
  move_out(model.jacobian_pairs, kept.jacobian_pairs);
  move_out(model.jacobian_triples, kept.jacobian_triples);
  move_out(model.transfer_triples, kept.transfer_triples);
  move_out(model.built_masters, kept.built_masters);
  move_out(model.redox_couples, kept.redox_couples);
  move_out(model.default_redox_couple, kept.default_redox_couple);
  move_out(work.species_sum_list, kept.species_sum_list);
  // The species list. A build leaves it sorted by the molalities at hand;
  // printing sorts it again itself, and only the diffusion of a transport
  // reads it in the order it finds.
  work.species_list = work.species_sum_list;
  if (run.run_state == RS_TRANSPORT) sort_species_list();
  model.bases_switched = false;
  model.current_build = std::move(taken);
  ++model.model_restores;
  return true;
}

void Kestrim::forget_kept_models() {
  model.kept_models.clear();
  model.current_build.reset();
}

}  // namespace kestrim
