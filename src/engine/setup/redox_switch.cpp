// Redox couples and basis switches. In a model every mass balance has one
// basis species; the other valence states of its element are tied to it by
// redox equilibrium through the electron, whose activity a redox couple
// fixes ("pe", or two valence states such as "Fe(2)/Fe(3)"). Reactions are
// rewritten here in the basis species of the model, and during the
// iterations a valence state that has become dominant takes the basis.

#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/base/utilities.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Passes of a reduction before it is given up.
constexpr int most_reduction_passes = 20;

// The master of a valence state held in the model through another master
// of its element, for a term species of a reaction.
const master_record* expressed_master(const Kestrim& engine, const species_record* species) {
  if (species == nullptr) return nullptr;
  const master_record* master = species->secondary_master;
  // State 2 marks a valence state written through another master. A basis (1) or a state absent
  // from the model (0) gives null, which tells the reductions below to leave the term as it is.
  return master != nullptr && engine.values_of(master).model_state == 2 ? master : nullptr;
}

}  // namespace

reaction_record& Kestrim::redox_couple_reaction(const char* name) {
  return model.redox_couples[name != nullptr ? name : ""];
}

// Eliminates the primary species between the two masters' primary reactions. On success the result
// is left in the scratch reaction, for the caller to copy out before the scratch is used again; on
// 0 an input error has been reported and the scratch holds nothing new.
int Kestrim::combine_redox_couple(const master_record* master_a, const master_record* master_b) {
  const master_record* primary = master_a->element->primary_master;
  if (primary == nullptr || primary != master_b->element->primary_master) {
    report_input_error(format_string("All redox states must be for the same element. %s\t%s.",
                                     master_a->element->name, master_b->element->name));
    return 0;
  }
  const char* basis = primary->species->name;
  const double coef_a = reaction_coef_of(master_a->primary_reaction, basis);
  const double coef_b = reaction_coef_of(master_b->primary_reaction, basis);
  // A zero coefficient means the primary species is not in that reaction, so there is nothing to
  // eliminate, and a zero coef_b would also be a divisor below.
  if (equal_within(coef_a, 0.0, 1e-9) || equal_within(coef_b, 0.0, 1e-9)) {
    report_input_error(format_string(
        "One of these equations does not contain master species for element, %s or %s.",
        master_a->species->name, master_b->species->name));
    return 0;
  }
  work.scratch_reaction.count = 0;
  scratch_rxn_add(master_a->primary_reaction, 1.0, 0);
  // The factor makes the primary species cancel: with coef_a = 1 and coef_b = 2 it is -0.5, and 2
  // * -0.5 = -1 offsets the 1.
  scratch_rxn_add(master_b->primary_reaction, -coef_a / coef_b, 1);
  return 1;
}

// Works in three steps whose order matters: model states are completed first because
// terms_in_model and the reduction read them, then each couple gets a reaction, then these are
// rewritten in basis species. A couple that fails in either of the last two steps falls back to
// the electron's own reaction, that is, to pe.
void Kestrim::prepare_redox_couples() {
  // Valence states of hydrogen and oxygen that the input does not give
  // follow water and the hydrogen ion.
  auto& masters = tables.master_table;
  for (std::size_t i = 0; i < masters.size(); ++i) {
    master_record& primary = *masters[i];
    if (primary.is_primary == 0 || (primary.species != tables.hydrogen_ion_species &&
                                    primary.species != tables.water_species))
      continue;
    for (std::size_t j = i + 1; j < masters.size(); ++j) {
      master_record& state = *masters[j];
      // Valence states follow their primary in the table, so the first master of another element
      // ends the group.
      if (state.element->primary_master != &primary) break;
      // States already set by the input are kept. The state sharing the primary's species is
      // passed over, as it would otherwise be expressed through itself.
      if (values_of(state).model_state == 0 && state.species != primary.species) {
        values_of(state).model_state = 2;
        values_of(state).redox_couple = values_of(primary).redox_couple;
      }
    }
  }

  const species_record* electron = tables.electron_species;
  for (auto& [name, reaction] : model.redox_couples) {
    if (name == "pe") {
      reaction = electron->reaction;
      continue;
    }
    // Split on a copy, since the name is the key of the couple and is still needed in the
    // messages. "Fe(2)/Fe(3)" becomes "Fe(2) Fe(3)", which the two token reads take apart.
    std::string couple = name;
    string_replace_first("/", " ", couple);
    std::string first, second;
    const char* cursor = couple.c_str();
    copy_token_string(first, cursor);
    copy_token_string(second, cursor);
    const master_record* master_a = find_master_sorted(first.c_str());
    const master_record* master_b = find_master_sorted(second.c_str());
    if (master_a == nullptr || master_b == nullptr)
      report_error_and_stop(
          format_string("Cannot find master species for redox couple, %s.", name.c_str()));
    // The couple serves to give the electron's activity, so the electron is moved to the front and
    // the reaction solved for it. That also takes it out of the terms_in_model test, which starts
    // at token 1.
    if (combine_redox_couple(master_a, master_b) == 0 ||
        scratch_rxn_swap_first(electron->name) == 0) {
      reaction = electron->reaction;
      continue;
    }
    if (terms_in_model() == 1) {
      scratch_rxn_copy(reaction);
    } else {
      report_warning(format_string(
          "Analytical data missing for redox couple, %s\n\t Using pe instead.", name.c_str()));
      reaction = electron->reaction;
    }
  }

  // Each couple written in the basis species of the model.
  for (auto& [name, reaction] : model.redox_couples) {
    work.scratch_reaction.count = 0;
    scratch_rxn_add(reaction, 1.0, 0);
    if (reduce_to_model_species(0) == 1) {
      scratch_rxn_copy(reaction);
    } else {
      report_warning(format_string(
          "Could not rewrite redox couple equation for %s\n\t Possibly missing data for one of the "
          "redox states.",
          name.c_str()));
      report_warning(format_string("Using pe instead of %s.", name.c_str()));
      reaction = electron->reaction;
    }
  }
}

// Works on the reaction already in the scratch. Each pass adds, for every term held in state 2,
// that state's model reaction times the term's coefficient, so that merging puts the basis species
// in its place. It ends with 1 after a pass that replaced nothing; token 0 is never replaced.
int Kestrim::reduce_to_model_species(int report) {
  ScratchReaction& scratch = work.scratch_reaction;
  const char* electron = tables.electron_species->name;
  // The last pass has to find nothing to replace, so a reaction may need at most 19 replacing
  // passes. The bound ends reductions in which states lead back to one another.
  for (int pass = 0; pass < most_reduction_passes; ++pass) {
    bool replaced = false;
    // Terms appended in this pass are looked at in the next one.
    const std::size_t terms = scratch.count;
    for (std::size_t j = 1; j < terms; ++j) {
      const master_record* master = expressed_master(*this, scratch.tokens[j].species);
      if (master == nullptr) continue;
      const double coef = scratch.tokens[j].coef;
      const reaction_record& reaction = values_of(master).model_reaction;
      scratch_rxn_add(reaction, coef, 0);
      const double electrons = reaction_coef_of(reaction, electron);
      // Electrons brought in by the state's reaction are exchanged for its redox couple, in
      // proportion: 1 electron in the reaction and a term coefficient of 2 add the couple 2 times.
      // A reaction without electrons needs no couple.
      if (!equal_within(electrons, 0.0, 1e-9))
        scratch_rxn_add(redox_couple_reaction(values_of(master).redox_couple), electrons * coef, 0);
      replaced = true;
    }
    scratch_rxn_merge();
    if (!replaced) return 1;
  }
  const species_record* first = scratch.count > 0 ? scratch.tokens[0].species : nullptr;
  const std::string message = format_string(
      "Could not reduce equation to primary and secondary species that are in the model.  "
      "Species: %s.",
      first != nullptr ? first->name : "Unknown");
  // Reported as an error, the failure stops the run; as a warning, the
  // caller goes on without the reaction and says how.
  if (report != 0) {
    report_input_error(message);
  } else {
    report_warning(message);
  }
  return 0;
}

// Same reduction as reduce_to_model_species, but without the redox couples: electrons carry no
// atoms, so they need not be replaced to count elements. The reaction must be in the scratch on
// entry, and the element counts are replaced only if the reduction succeeds.
int Kestrim::derive_species_elements() {
  ScratchReaction& scratch = work.scratch_reaction;
  bool reduced = false;
  for (int pass = 0; pass < most_reduction_passes && !reduced; ++pass) {
    bool replaced = false;
    const std::size_t terms = scratch.count;
    for (std::size_t j = 1; j < terms; ++j) {
      const master_record* master = expressed_master(*this, scratch.tokens[j].species);
      if (master == nullptr) continue;
      scratch_rxn_add(values_of(master).model_reaction, scratch.tokens[j].coef, 0);
      replaced = true;
    }
    scratch_rxn_merge();
    reduced = !replaced;
  }
  if (!reduced) {
    const species_record* first = scratch.count > 0 ? scratch.tokens[0].species : nullptr;
    report_error(format_string(
        "Could not reduce equation to primary and secondary species that are in the model.  "
        "Species: %s.",
        first != nullptr ? first->name : "Unknown"));
    return 0;
  }

  // Each term's atoms of its element are counted as its valence state.
  work.element_count_used = 0;
  for (std::size_t j = 1; j < scratch.count; ++j) {
    const species_record* species = scratch.tokens[j].species;
    const double coef = scratch.tokens[j].coef;
    if (species == nullptr) continue;
    count_name_elements(species->name, coef, false);
    const master_record* valence =
        species->secondary_master != nullptr ? species->secondary_master : species->primary_master;
    if (valence == nullptr) continue;
    const master_record* basis = species->secondary_master != nullptr
                                     ? species->secondary_master->element->primary_master
                                     : species->primary_master;
    // The plain element count is cleared before the valence state is added, or the atoms would
    // count twice. SO4-2 with coefficient 1 and master S(6) first counts S 1 and O 4; S is set to
    // 0 and S(6) gets 1, while O stays 4.
    for (std::size_t i = 0; i < work.element_count_used; ++i)
      if (basis != nullptr && work.element_counts[i].element == basis->element)
        work.element_counts[i].coef = 0.0;
    count_name_elements(valence->element->name, coef, true);
  }
  // Several terms can contribute the same element, so the entries are joined at the end.
  elt_count_merge();
  return 1;
}

// masters[0] is the basis of a mass balance, and the rest are candidates. Returns 1 if at least
// one balance changed its basis. The reactions are not touched here; rewrite_redox_states builds
// them from the new order of the masters.
int Kestrim::swap_primary_bases() {
  int switched = 0;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_MASS_BALANCE || unknown.masters.size() < 2) continue;
    const double basis = values_of(unknown.masters[0]->species).log_activity;
    std::size_t best = 0;
    // A candidate must exceed the basis by more than 10 log units, which keeps two states of
    // similar activity from swapping back and forth. With a basis at -20, a candidate at -8 passes
    // the limit of -10 and one at -12 does not. After a hit the limit rises, so the largest wins.
    double best_value = basis + 10.0;
    for (std::size_t j = 1; j < unknown.masters.size(); ++j) {
      const species_record* species = unknown.masters[j]->species;
      // The sum of log molality and log gamma is the candidate's log activity, comparable with
      // that of the basis.
      const double candidate = values_of(species).log_molality + values_of(species).log_gamma;
      if (candidate > best_value) {
        best = j;
        best_value = candidate;
      }
    }
    if (best == 0) continue;
    const master_record* former = unknown.masters[0];
    const master_record* chosen = unknown.masters[best];
    // The two masters trade places, so the list keeps the same members and the basis stays at
    // index 0.
    unknown.masters[0] = chosen;
    unknown.masters[best] = former;
    // The states must change together with the order, since expressed_master goes by them: the
    // former basis is now a term to be replaced, the chosen one no longer is.
    values_of(chosen).model_state = 1;
    values_of(former).model_state = 2;
    // The unknown now stands for the new species, so both start from that species' activity and
    // not from the former basis's value.
    values_of(chosen->species).log_activity = best_value;
    unknown.log_activity = best_value;
    write_log(format_string("Switching bases to %s.\tIteration %d\n", chosen->species->name,
                            iteration_state.iterations));
    switched = 1;
    model.bases_switched = true;
  }
  return switched;
}

// Ties the other valence states of each mass balance to its current basis. Nothing is rewritten
// where the basis species is itself a primary species.
void Kestrim::rewrite_redox_states() {
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_MASS_BALANCE || unknown.masters.empty()) continue;
    const master_record* first = unknown.masters[0];
    const bool basis_is_valence_state = first->species->primary_master == nullptr;
    if (basis_is_valence_state)
      values_of(first).model_reaction = first->species->secondary_reaction();
    for (std::size_t j = 1; j < unknown.masters.size(); ++j)
      if (basis_is_valence_state && combine_redox_couple(unknown.masters[j], first) == 1)
        scratch_rxn_copy(values_of(unknown.masters[j]).model_reaction);
  }
}

}  // namespace kestrim
