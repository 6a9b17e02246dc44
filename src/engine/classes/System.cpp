/*
 * Gathers the element totals of one cell's entities into a single list. The entities are reached
 * through pointers that may be null, and a null one adds nothing. sum_totals empties the list
 * first, so it can be called again after amounts change, provided the pointers set are still
 * valid.
 */
#include "engine/classes/System.h"

#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Solution.h"
#include "engine/classes/Surface.h"

namespace kestrim {

cxxSystem::cxxSystem(KSTR_io* io) : KSTR_base(io) {}

cxxSystem::~cxxSystem() = default;

void cxxSystem::clear_pointers() {
  solution = nullptr;
  exchange = nullptr;
  pp_assemblage = nullptr;
  gas_phase = nullptr;
  ss_assemblage = nullptr;
  kinetics = nullptr;
  surface = nullptr;
  mix = nullptr;
  reaction = nullptr;
  temperature = nullptr;
  pressure = nullptr;
}

void cxxSystem::sum_totals(EngineServices& engine) {
  totals.clear();
  if (solution) {
    // Assigned, not added: the list was just cleared, and the solution keeps these three values
    // outside its element totals.
    totals["O"] = solution->total_o;
    totals["H"] = solution->total_h;
    totals["Charge"] = solution->cb;
    totals.merge_scaled(solution->totals, 1.0);
  }
  if (exchange) {
    exchange->sum_totals();
    totals.merge_scaled(exchange->totals, 1.0);
  }
  if (pp_assemblage) {
    pp_assemblage->sum_totals(engine);
    totals.merge_scaled(pp_assemblage->assemblage_totals, 1.0);
  }
  if (gas_phase) {
    gas_phase->sum_totals(engine);
    totals.merge_scaled(gas_phase->totals, 1.0);
  }
  if (ss_assemblage) {
    ss_assemblage->sum_totals(engine);
    totals.merge_scaled(ss_assemblage->totals, 1.0);
  }
  if (surface) {
    surface->sum_totals();
    totals.merge_scaled(surface->totals, 1.0);
  }
}

}  // namespace kestrim
