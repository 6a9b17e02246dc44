// Emptying every table, entity map and work list of the engine, before a
// database reset and when the engine is destroyed. A second clean-up finds
// nothing left to free.

#include "engine/instance/Kestrim.h"

namespace kestrim {

void Kestrim::engine_clean_up() {
  // The model: its species and unknowns, which point into the tables.
  model.model_species.clear();
  clear_unknowns();

  // Species, master species and elements, with their reactions and lists.
  tables.species_table.clear();
  tables.master_table.clear();
  tables.element_table.clear();

  // Entity maps of solutions, surfaces, exchangers, equilibrium phases, solid
  // solutions, reactions, temperatures and pressures; then mixes.
  entities.solutions.clear();
  entities.unnumbered_solutions.clear();
  entities.surfaces.clear();
  entities.exchangers.clear();
  entities.pp_assemblages.clear();
  entities.ss_assemblages.clear();
  entities.reactions.clear();
  entities.temperatures.clear();
  entities.pressures.clear();
  entities.mixes.clear();

  // Phases.
  tables.phase_table.clear();

  // Inverse definitions.
  for (int i = 0; i < inverse_count && i < static_cast<int>(inverse_table.size()); ++i)
    clear_inverse(inverse_table[i]);
  inverse_table.clear();

  // Gas phases and kinetics.
  free_cvode_kinetics();
  entities.gas_phases.clear();
  entities.kinetics.clear();

  // Rates, with the cache of their indices, and named expressions.
  clear_rate_table();
  tables.named_logk_table.clear();

  // The model's species list, and the pending mixes and copies of the last
  // read.
  work.species_list.clear();
  work.species_sum_list.clear();
  for (auto& mixes : read.entity_mixes) mixes.clear();
  for (auto& list : read.copy_lists) range_list_clear(list);

  // Selected-output definitions, USER_PUNCH and USER_PRINT programs.
  current_selected_output = nullptr;
  selected_output_map.clear();
  current_user_punch = nullptr;
  user_punch_map.clear();
  clear_rate_program(&user_print_program);
  user_print_program = rate_record();

  // Calculated values, isotope ratios and isotopes, and the lists of the
  // BASIC template sums and system listing.
  isotopes = IsotopeTables();
  system_queries = SystemQueries();

  // The tables of the LLNL aqueous model.
  aqueous.llnl_temperatures.clear();
  aqueous.llnl_adh.clear();
  aqueous.llnl_bdh.clear();
  aqueous.llnl_bdot.clear();
  aqueous.llnl_co2_coefs.clear();

  // The name maps, the special species that pointed into the tables, and
  // the cache of formula weights.
  tables.element_by_name.clear();
  tables.species_by_name.clear();
  tables.phase_by_name.clear();
  tables.named_logk_by_name.clear();
  tables.water_species = tables.hydrogen_ion_species = tables.hydronium_species = nullptr;
  tables.electron_species = tables.dihydrogen_species = tables.dioxygen_species = nullptr;
  tables.carbonate_species = nullptr;
  tables.hydrogen_one_element = nullptr;
  tables.formula_gfw_cache.clear();

  // Interned names: nothing refers to them any more.
  clear_string_pool();

  // CHANGE_SURF requests and the two work areas.
  change_surf_requests.clear();
  change_surf_count = 0;
  work = WorkAreas();

  // Titles and the count of inverse definitions.
  read.simulation_title.clear();
  read.last_title.clear();
  inverse_count = 0;

  // The BASIC interpreter, after every program it compiled was released.
  engine_basic_delete();
}

}  // namespace kestrim
