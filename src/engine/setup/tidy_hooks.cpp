// Steps of the tidy after a read, and of the log-K update, whose work
// belongs to parts of the engine that are not built yet. Each step does
// nothing while the engine holds nothing for it to complete; when the input
// needs it, it reports that it is not available yet and counts an input
// error, so that the tidy ends the run instead of going on with incomplete
// definitions.

#include <algorithm>
#include <string>

#include "engine/base/keywords.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

template <class T, class P>
bool any_entity(const std::map<int, T>& entities, P&& predicate) {
  return std::any_of(entities.begin(), entities.end(),
                     [&](const auto& entry) { return predicate(entry.second); });
}

}  // namespace

int Kestrim::tidy_step_not_available(const char* what) {
  report_error(std::string(what) + " is not available yet.");
  ++read.input_error_count;
  return 0;
}

void Kestrim::clear_sum_species_cache() {
  // The BASIC interpreter, which keeps these lists, is not part of the engine
  // yet: there is nothing to empty.
}

void Kestrim::link_master_isotopes() {
  if (read.keyword_counts[KEY_ISOTOPES] != 0)
    tidy_step_not_available("Linking ISOTOPES to master species");
}

void Kestrim::check_isotope_definitions() {
  if (read.keyword_counts[KEY_ISOTOPE_RATIOS] != 0 || read.keyword_counts[KEY_ISOTOPE_ALPHAS] != 0)
    tidy_step_not_available("Checking ISOTOPE_RATIOS and ISOTOPE_ALPHAS");
}

void Kestrim::forget_last_model() {
  // No model has been prepared yet, so none is remembered.
}

int Kestrim::tidy_surface_sites() {
  if (entities.surfaces.empty()) return 1;
  return tidy_step_not_available("Completing SURFACE definitions");
}

int Kestrim::finish_inverse_models() {
  for (int i = 0; i < inverse_count && i < static_cast<int>(inverse_table.size()); ++i)
    if (inverse_table[i].is_new != 0)
      return tidy_step_not_available("Completing INVERSE_MODELING definitions");
  return 1;
}

int Kestrim::finish_gas_phases() {
  if (entities.gas_phases.empty()) return 1;
  return tidy_step_not_available("Completing GAS_PHASE definitions");
}

int Kestrim::finish_pp_assemblages() {
  if (entities.pp_assemblages.empty()) return 1;
  return tidy_step_not_available("Completing EQUILIBRIUM_PHASES definitions");
}

int Kestrim::finish_ss_assemblages() {
  if (entities.ss_assemblages.empty()) return 1;
  return tidy_step_not_available("Completing SOLID_SOLUTIONS definitions");
}

int Kestrim::check_exchange_elements() {
  if (entities.exchangers.empty()) return 1;
  return tidy_step_not_available("Completing EXCHANGE definitions");
}

int Kestrim::relate_exchange_to_minerals() {
  if (!any_entity(entities.exchangers, [](const cxxExchange& x) { return x.uses_phase_links(); }))
    return 1;
  return tidy_step_not_available("Relating exchangers to equilibrium phases");
}

int Kestrim::relate_exchange_to_kinetics() {
  if (!any_entity(entities.exchangers, [](const cxxExchange& x) { return x.uses_rate_links(); }))
    return 1;
  return tidy_step_not_available("Relating exchangers to kinetic reactants");
}

int Kestrim::relate_surface_to_minerals() {
  if (!any_entity(entities.surfaces, [](const cxxSurface& s) { return s.uses_phase_links(); }))
    return 1;
  return tidy_step_not_available("Relating surfaces to equilibrium phases");
}

int Kestrim::relate_surface_to_kinetics() {
  if (!any_entity(entities.surfaces, [](const cxxSurface& s) { return s.uses_rate_links(); }))
    return 1;
  return tidy_step_not_available("Relating surfaces to kinetic reactants");
}

int Kestrim::finish_solution_isotopes() {
  if (!any_entity(entities.solutions, [](const cxxSolution& s) { return !s.isotopes.empty(); }))
    return 1;
  return tidy_step_not_available("Completing isotopes of solutions");
}

int Kestrim::link_pitzer_parameters() {
  if (read.keyword_counts[KEY_PITZER] == 0) return 1;
  return tidy_step_not_available("Linking PITZER parameters");
}

int Kestrim::link_sit_parameters() {
  if (read.keyword_counts[KEY_SIT] == 0) return 1;
  return tidy_step_not_available("Linking SIT parameters");
}

int Kestrim::build_punch_columns() {
  if (changed.changed_selected_output == 0) return 1;
  return tidy_step_not_available("Writing selected-output headings");
}

int Kestrim::finish_solutions() {
  if (entities.solutions.empty() && entities.unnumbered_solutions.empty()) return 1;
  return tidy_step_not_available("Completing SOLUTION definitions");
}

int Kestrim::check_kinetic_exchange() {
  if (!any_entity(entities.exchangers, [](const cxxExchange& x) { return x.uses_rate_links(); }))
    return 1;
  return tidy_step_not_available("Scaling exchangers to kinetic reactants");
}

int Kestrim::check_mineral_exchange() {
  if (!any_entity(entities.exchangers, [](const cxxExchange& x) { return x.uses_phase_links(); }))
    return 1;
  return tidy_step_not_available("Scaling exchangers to equilibrium phases");
}

int Kestrim::check_mineral_surface() {
  if (!any_entity(entities.surfaces, [](const cxxSurface& s) { return s.uses_phase_links(); }))
    return 1;
  return tidy_step_not_available("Scaling surfaces to equilibrium phases");
}

int Kestrim::check_kinetic_surface() {
  if (!any_entity(entities.surfaces, [](const cxxSurface& s) { return s.uses_rate_links(); }))
    return 1;
  return tidy_step_not_available("Scaling surfaces to kinetic reactants");
}

int Kestrim::describe_solid_solution(double tk, cxxSS& solid_solution, int print_switch) {
  (void)tk;
  (void)solid_solution;
  (void)print_switch;
  return tidy_step_not_available("Solid-solution parameters at temperature");
}

}  // namespace kestrim
