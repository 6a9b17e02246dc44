// Steps of the tidy after a read, of the log-K update and of the unit
// conversion, whose work belongs to parts of the engine that are not built
// yet. Each step does nothing while the engine holds nothing for it to
// complete; when the input needs it, it reports that it is not available
// yet and counts an input error, so that the tidy ends the run instead of
// going on with incomplete definitions.

#include <algorithm>
#include <string>

#include "engine/base/keywords.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Whether an exchanger or a surface of the map is tied to kinetic
// reactants (rates) or to equilibrium phases.
template <class T>
bool linked(const std::map<int, T>& entities, bool rates) {
  return std::any_of(entities.begin(), entities.end(), [rates](const auto& entry) {
    return rates ? entry.second.uses_rate_links() : entry.second.uses_phase_links();
  });
}

}  // namespace

int Kestrim::tidy_step_not_available(const char* what) {
  report_error(std::string(what) + " is not available yet.");
  ++read.input_error_count;
  return 0;
}

int Kestrim::tidy_step_needed(bool input_needs_it, const char* what) {
  return input_needs_it ? tidy_step_not_available(what) : 1;
}

void Kestrim::link_master_isotopes() {
  tidy_step_needed(read.keyword_counts[KEY_ISOTOPES] != 0, "Linking ISOTOPES to master species");
}

void Kestrim::check_isotope_definitions() {
  tidy_step_needed(
      read.keyword_counts[KEY_ISOTOPE_RATIOS] != 0 || read.keyword_counts[KEY_ISOTOPE_ALPHAS] != 0,
      "Checking ISOTOPE_RATIOS and ISOTOPE_ALPHAS");
}

int Kestrim::tidy_surface_sites() {
  return tidy_step_needed(!entities.surfaces.empty(), "Completing SURFACE definitions");
}

int Kestrim::finish_inverse_models() {
  bool any_new = false;
  for (int i = 0; i < inverse_count && i < static_cast<int>(inverse_table.size()); ++i)
    any_new = any_new || inverse_table[i].is_new != 0;
  return tidy_step_needed(any_new, "Completing INVERSE_MODELING definitions");
}

int Kestrim::check_exchange_elements() {
  return tidy_step_needed(!entities.exchangers.empty(), "Completing EXCHANGE definitions");
}

int Kestrim::relate_exchange_to_minerals() {
  return tidy_step_needed(linked(entities.exchangers, false), "Relating exchangers to equilibrium phases");
}

int Kestrim::relate_exchange_to_kinetics() {
  return tidy_step_needed(linked(entities.exchangers, true), "Relating exchangers to kinetic reactants");
}

int Kestrim::relate_surface_to_minerals() {
  return tidy_step_needed(linked(entities.surfaces, false), "Relating surfaces to equilibrium phases");
}

int Kestrim::relate_surface_to_kinetics() {
  return tidy_step_needed(linked(entities.surfaces, true), "Relating surfaces to kinetic reactants");
}

int Kestrim::finish_solution_isotopes() {
  const bool any = std::any_of(entities.solutions.begin(), entities.solutions.end(),
                               [](const auto& entry) { return !entry.second.isotopes.empty(); });
  return tidy_step_needed(any, "Completing isotopes of solutions");
}

}  // namespace kestrim
