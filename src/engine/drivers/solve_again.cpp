// An equilibrium of a reaction step solved on for totals that a kinetic
// reaction changed: the Newton iteration of the last equilibrium carried on
// with its model, instead of a new equilibrium with its set-up.

#include <utility>
#include <vector>

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::solve_again_with_reaction(int n, const cxxNameCoef& reaction) {
  unknown_record* hydrogen = model.key_hydrogen;
  unknown_record* oxygen = model.key_oxygen;
  if (model.unknown_count == 0 || hydrogen == nullptr || oxygen == nullptr ||
      hydrogen->kind != UT_HYDROGEN || oxygen->kind != UT_OXYGEN)
    return 0;
  // The balances the reaction changes, as the set-up of the equilibrium
  // after it adds the reaction: each element to its primary master, whose
  // balance holds all its valence states; hydrogen and oxygen to the
  // water's (the balance of hydrogen is that of H less twice O).
  std::vector<std::pair<unknown_record*, double>> changes;
  double hydrogen_change = 0.0, oxygen_change = 0.0;
  for (const auto& [name, moles] : reaction) {
    const auto found = tables.element_by_name.find(name);
    if (found == tables.element_by_name.end() || found->second == nullptr) return 0;
    const master_record* primary = found->second->primary_master;
    if (primary == nullptr || primary->species == nullptr) return 0;
    if (primary->species == tables.hydrogen_ion_species) {
      hydrogen_change += moles;
      continue;
    }
    if (primary->species == tables.water_species) {
      oxygen_change += moles;
      continue;
    }
    const master_record* state = primary->species->secondary_master;
    unknown_record* unknown =
        state != nullptr ? values_of(state).unknown : values_of(*primary).unknown;
    if (unknown == nullptr || unknown->kind != UT_MASS_BALANCE) return 0;
    changes.emplace_back(unknown, moles);
  }
  // A total the change takes to the minimum or below leaves the model: a
  // new one follows from the step's set-up.
  for (const auto& [unknown, moles] : changes)
    if (!(unknown->total + moles > knobs.minimum_total)) return 0;
  if (!(oxygen->total + oxygen_change > 0.0)) return 0;
  for (const auto& [unknown, moles] : changes) unknown->total += moles;
  hydrogen->total += hydrogen_change - 2.0 * oxygen_change;
  oxygen->total += oxygen_change;

  // The selection of the equilibrium after the change: the cell's own
  // reactants with its kinetics, the working copies of its water and
  // exchanger that the set-up of the last equilibrium stored.
  select_for_run_state(n, 4, 1, n);
  use.solution.entity = find_numbered(entities.solutions, -1);
  if (use.exchange.in_use) use.exchange.entity = find_numbered(entities.exchangers, -1);
  drivers.calculation_number = n;
  drivers.retry_count = 0;
  // Log K at the ionic strength reached, where it moved beyond the update's
  // own tolerance since this equilibrium's set-up found them.
  update_all_log_k(model.temperature_c, model.pressure_atm);
  SolveSettings settings = knobs.for_solve();
  activity_steps().first_try(*this, settings);
  const int solved = solve_equilibrium(settings);
  iteration_state.optimize_skip_iterations = 0;
  iteration_state.positive_total_rows = 0;
  iteration_state.numerical_fixed_volume_forced = 0;
  drivers.gamma_unknowns_always = 0;
  if (solved != 1) return -1;
  calc_sum_species();
  calc_water_viscosity();
  record_calculation_results();
  return 1;
}

}  // namespace kestrim
