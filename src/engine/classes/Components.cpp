/*
 * Looks a phase up through the engine interface with misses left unreported, turns its element
 * list into named coefficients and merges them into the caller's totals.
 */
#include "engine/classes/Components.h"

#include "engine/classes/EngineServices.h"
#include "engine/base/records.h"

namespace kestrim {

void add_phase_elements(cxxNameCoef& totals, EngineServices& engine,
                        const std::string& phase, double moles) {
  int index;
  const phase_record* record = engine.find_phase_sorted(phase, index, 0);
  if (record == nullptr) return;
  totals.merge_scaled(cxxNameCoef::from_token_list(record->elements.data()), moles);
}

}  // namespace kestrim
