// Emptying every table, entity map and work list of the engine, before a
// database reset and when the engine is destroyed.

#include "engine/instance/Kestrim.h"

namespace kestrim {

void Kestrim::engine_clean_up() {
  entities = Entities();
  for (auto& mixes : read.entity_mixes) mixes.clear();
  for (auto& list : read.copy_lists) list = range_list();
  selected_output_map.clear();
  current_selected_output = nullptr;
  user_punch_map.clear();
  current_user_punch = nullptr;
  clear_rate_table();
  tables.master_table.clear();
  tables.species_table.clear();
  tables.species_by_name.clear();
  tables.phase_table.clear();
  tables.phase_by_name.clear();
  tables.named_logk_table.clear();
  tables.named_logk_by_name.clear();
  tables.element_table.clear();
  tables.element_by_name.clear();
  tables.formula_gfw_cache.clear();
  tables.water_species = tables.hydrogen_ion_species = tables.hydronium_species = nullptr;
  tables.electron_species = tables.dihydrogen_species = tables.dioxygen_species = nullptr;
  tables.carbonate_species = nullptr;
  tables.hydrogen_one_element = nullptr;
  work = WorkAreas();
  change_surf_requests.clear();
  change_surf_count = 0;
  clear_string_pool();
}

}  // namespace kestrim
