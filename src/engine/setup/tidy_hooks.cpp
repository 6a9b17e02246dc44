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

int Kestrim::tidy_surface_sites() {
  return tidy_step_needed(!entities.surfaces.empty(), "Completing SURFACE definitions");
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


}  // namespace kestrim
