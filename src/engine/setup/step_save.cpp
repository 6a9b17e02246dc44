// The exchanger and surface of the current calculation stored under a user
// number with the site totals of the step. The step totals store them (and
// the solution, engine/drivers/saved_results.cpp) under -1; the calculation
// that follows works on those copies.

#include <algorithm>

#include "engine/classes/Components.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The first component whose totals name the element of master gets the
// master's total in the calculation, at least the minimum total.
template <class Comp>
void give_master_total(std::vector<Comp>& comps, const master_record& master, double total,
                       double minimum) {
  for (Comp& comp : comps) {
    auto entry = comp.totals.find(master.element->name);
    if (entry == comp.totals.end()) continue;
    entry->second = std::max(total, minimum);
    return;
  }
}

}  // namespace

void Kestrim::save_exchange_number(int n) {
  const cxxExchange* used = use.exchange.entity_in_use();
  if (used == nullptr) return;
  // Written over the exchanger that the number holds (the copy of the last
  // step), whose storage the copy takes.
  cxxExchange& exchange = entities.exchangers.try_emplace(n, io).first->second;
  if (&exchange != used) exchange = *used;
  for (cxxExchComp& comp : exchange.exchange_comps) comp.totals.scale(0.0);
  for (auto& master : tables.master_table)
    if (master->kind == SK_EXCHANGE)
      give_master_total(exchange.exchange_comps, *master, values_of(*master).total,
                        knobs.minimum_total);
  exchange.n_user = exchange.n_user_end = n;
}

void Kestrim::save_surface_number(int n) {
  const cxxSurface* used = use.surface.entity_in_use();
  if (used == nullptr) return;
  cxxSurface surface(*used);
  for (auto& master : tables.master_table)
    if (master->kind == SK_SURFACE)
      give_master_total(surface.surface_comps, *master, values_of(*master).total,
                        knobs.minimum_total);

  // Sites tied to kinetic reactants: the reactant's moles are the grams of
  // the site's charge plane.
  cxxKinetics* kinetics = use.kinetics.entity_in_use();
  const bool electrostatic = surface.type == cxxSurface::type_ddl ||
                             surface.type == cxxSurface::type_cd_music ||
                             surface.type == cxxSurface::type_ccm;
  if (electrostatic && kinetics != nullptr && surface.uses_rate_links())
    for (const cxxSurfaceComp& comp : surface.surface_comps) {
      if (comp.rate_name.empty()) continue;
      const cxxKineticsComp* reactant = kinetics->lookup_comp(comp.rate_name);
      cxxSurfaceCharge* charge = surface.lookup_charge(comp.charge_name);
      if (reactant != nullptr && charge != nullptr) charge->grams = reactant->m;
    }
  surface.n_user = surface.n_user_end = n;
  entities.surfaces.insert_or_assign(n, surface);
}

}  // namespace kestrim
