// The elements a kinetics entity can add to a solution. Its reactants name
// either one phase of the database or one or more formulas; only which
// elements occur matters, so every formula counts with factor 1.

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::kinetics_element_totals(cxxKinetics& kinetics) {
  kinetics.totals.clear();
  work.element_count_used = 0;
  for (const cxxKineticsComp& comp : kinetics.kinetics_comps) {
    if (comp.namecoef.size() == 1) {
      int index = -1;
      const phase_record* phase =
          find_phase_sorted(comp.namecoef.begin()->first.c_str(), index, 0);
      if (phase != nullptr) {
        elt_count_add(phase->elements, 1.0);
        continue;
      }
    }
    // The amounts do not matter, only the elements.
    for (const auto& entry : comp.namecoef) {
      const char* cursor = entry.first.c_str();
      get_elts_in_species(cursor, 1.0);
    }
  }
  kinetics.totals = elt_count_to_name_coef();
  return 1;
}

}  // namespace kestrim
