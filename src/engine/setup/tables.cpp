// Lookups and stores of the engine's tables: elements, master species,
// species, phases, named expressions and rates.

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Keeps the tables' records reachable by name while they are added, redefined, sorted and removed.
// Except for rates, which sit in their table by value, records are held through unique_ptr, so
// growth or sorting moves no record and the raw pointers in the name maps stay good. The sorted
// lookups of masters and phases are binary searches and need the order that sort_database_tables
// sets; the other lookups go through maps and work at once. Positions of masters and rates are
// remembered as well, and checked against the name before use.
element_record* Kestrim::find_element(std::string_view name) {
  const auto& index = tables.element_index;
  auto found = index.find(name);
  return found != index.end() ? found->second : nullptr;
}

// An existing element comes back untouched. A new one must enter both maps, because find_element
// consults element_index alone and would otherwise miss it and let a second record be made.
element_record* Kestrim::find_or_add_element(const char* name) {
  if (element_record* element = find_element(name)) return element;
  auto& record = tables.element_table.emplace_back(std::make_unique<element_record>());
  record->name = string_intern(name);
  tables.element_by_name.emplace(name, record.get());
  tables.element_index.emplace(record->name, record.get());
  return record.get();
}

// The number is the index of the slot appended to master_values, so it must be taken before
// emplace_back. The record is not yet in master_table; the caller owns it.
master_record* Kestrim::new_master() {
  auto* master = new master_record();
  master->number = static_cast<int>(master_values.size());
  master_values.emplace_back();
  return master;
}

// Gives the first position whose name does not sort before the key, ignoring case, or the table
// size if there is none. With Ca, Cl, Na the key "cl" gives 1, "K" gives 2 and "Zn" gives 3, so a
// caller must still compare the name found.
std::size_t Kestrim::first_sorted_master(const char* name) const {
  const auto& table = tables.master_table;
  auto at = std::lower_bound(table.begin(), table.end(), name,
                             [](const std::unique_ptr<master_record>& master, const char* key) {
                               return compare_nocase(master->element->name, key) < 0;
                             });
  return static_cast<std::size_t>(at - table.begin());
}

const master_record* Kestrim::find_master_sorted(const char* name) const {
  const auto& table = tables.master_table;
  const std::size_t at = first_sorted_master(name);
  if (at == table.size() || compare_nocase(table[at]->element->name, name) != 0) return nullptr;
  return table[at].get();
}

// The records are the tables' own, so a definer may write the one it finds.
master_record* Kestrim::master_to_define(const char* name) {
  return const_cast<master_record*>(find_master_sorted(name));
}

// Only the leading element symbol is looked up, but the error quotes the whole text. The caller
// still gets null after the report and must handle it.
const master_record* Kestrim::find_primary_master(const char* text) {
  std::string element;
  int length = 0;
  const char* cursor = text;
  get_elt(cursor, element, length);  // the leading element symbol of the text
  const master_record* master = find_master_sorted(element.c_str());
  if (master == nullptr) {
    report_input_error(std::string("Could not find primary master species for ") + text + ".");
  }
  return master;
}

// Matches case exactly, unlike find_master_sorted, and needs no sorted table. Though const, it may
// rewrite the remembered positions.
long Kestrim::master_position_of(const char* name) const {
  const auto& table = tables.master_table;
  auto& positions = tables.master_position;
  if (tables.master_position_size == table.size()) {
    auto found = positions.find(name);
    if (found == positions.end()) return -1;
    const std::size_t at = found->second;
    // Sorting moves records without changing the table size, so the name at the remembered
    // position is checked before it is believed; a mismatch leads to the rebuild below.
    if (at < table.size() && table[at] != nullptr && std::strcmp(table[at]->element->name, name) == 0)
      return static_cast<long>(at);
  }
  // The table has changed since the positions were taken: they are taken
  // anew (the first record of a name, should a name occur twice).
  positions.clear();
  // Running backwards lets the lowest position be written last and win: for a name at 2 and 5, 5
  // is stored first and then replaced by 2.
  for (std::size_t at = table.size(); at-- > 0;)
    if (table[at] != nullptr && table[at]->element != nullptr)
      positions[table[at]->element->name] = at;
  tables.master_position_size = table.size();
  auto found = positions.find(name);
  return found != positions.end() ? static_cast<long>(found->second) : -1;
}

// Call it after each single append. With 5 positions taken and 6 records in the table, it adds
// position 5 and sets the size to 6, sparing a full rebuild.
void Kestrim::note_master_appended() {
  const auto& table = tables.master_table;
  if (tables.master_position_size + 1 != table.size()) return;  // taken anew when asked
  tables.master_position[table.back()->element->name] = table.size() - 1;
  tables.master_position_size = table.size();
}

int Kestrim::delete_master_by_name(const char* name) {
  const long at = master_position_of(name);
  if (at < 0) return 0;
  // Erasing destroys the record, since the table owns it, so no pointer to it may be used
  // afterwards. The three lists below are emptied along with it.
  tables.master_table.erase(tables.master_table.begin() + at);
  tables.solution_total_masters.clear();
  tables.solution_activity_masters.clear();
  tables.aqueous_masters.clear();
  return 1;
}

const master_record* Kestrim::find_master_linear(const char* name, int& index) const {
  const long at = master_position_of(name);
  // A missing name sets the index to -999, not the -1 that the phase and rate lookups use.
  index = at < 0 ? -999 : static_cast<int>(at);
  return at < 0 ? nullptr : tables.master_table[static_cast<std::size_t>(at)].get();
}

const species_record* Kestrim::find_species(const char* name) const {
  auto found = tables.species_by_name.find(name);
  return found == tables.species_by_name.end() ? nullptr : found->second;
}

species_record* Kestrim::species_to_define(const char* name) {
  return const_cast<species_record*>(find_species(name));
}

// With mode 0 an existing species is returned as it stands and the charge passed in is ignored.
// Any other mode resets it in place.
species_record* Kestrim::find_or_add_species(const char* name, double charge, int mode) {
  species_record* record = species_to_define(name);
  if (record != nullptr && mode == 0) return record;
  if (record != nullptr) {
    // A redefinition: back to the creation values, keeping the record's place
    // (other records point to it), its two reactions and its model reaction.
    // Four computed or stored-only values keep theirs.
    reaction_record reaction = std::move(record->reaction);
    auto secondary = std::move(record->distinct_secondary_reaction);
    reaction_record model_reaction = std::move(values_of(*record).model_reaction);
    double dw_viscosity = record->dw_terms[4];
    double conductance = values_of(*record).conductance_term;
    double dw_now = values_of(*record).dw_now;
    double millero_stored = record->millero_terms[6];
    const int number = record->number;
    *record = species_record();
    // The reset wiped the number, so it is restored before values_of is next asked about this
    // record.
    record->number = number;
    values_of(*record) = species_calculation();
    values_of(*record).model_reaction = std::move(model_reaction);
    record->reaction = std::move(reaction);
    record->distinct_secondary_reaction = std::move(secondary);
    record->dw_terms[4] = dw_viscosity;
    values_of(*record).conductance_term = conductance;
    values_of(*record).dw_now = dw_now;
    record->millero_terms[6] = millero_stored;
  } else {
    auto& created = tables.species_table.emplace_back(std::make_unique<species_record>());
    record = created.get();
    number_species(*record);
    tables.species_by_name.emplace(name, record);
  }
  record->name = string_intern(name);
  record->charge = charge;
  return record;
}

// Token 0 is skipped, and a token without a species ends the list. A result of 0.0 can mean either
// that the species is absent or that its coefficient is zero.
double Kestrim::reaction_coef_of(const reaction_record& reaction, const char* name) {
  for (std::size_t i = 1; i < reaction.tokens.size(); ++i) {
    const reaction_token& token = reaction.tokens[i];
    if (token.species == nullptr) break;
    if (std::strcmp(token.species->name, name) == 0) return token.coef;
  }
  return 0.0;
}

// Unlike species, an existing phase is always reset. The key is lowered, so "Calcite" and
// "CALCITE" share one record, which takes the latest spelling as its name.
phase_record* Kestrim::find_or_add_phase(const char* name) {
  std::string key = lowered_copy(name);
  auto found = tables.phase_by_name.find(key);
  phase_record* record;
  if (found != tables.phase_by_name.end()) {
    record = found->second;
    const int number = record->number;
    *record = phase_record();
    // The number ties the record to its slot in phase_values, so it has to outlive the reset.
    record->number = number;
    values_of(*record) = phase_calculation();
  } else {
    auto& created = tables.phase_table.emplace_back(std::make_unique<phase_record>());
    record = created.get();
    record->number = static_cast<int>(phase_values.size());
    phase_values.emplace_back();
    tables.phase_by_name.emplace(key, record);
  }
  record->name = string_intern(name);
  return record;
}

// A phase added since the last sort may be missed here. On a miss the index is -1, and an error is
// reported only when report is exactly 1.
const phase_record* Kestrim::find_phase_sorted(const char* name, int& index, int report) {
  auto& table = tables.phase_table;
  auto at = std::lower_bound(table.begin(), table.end(), name,
                             [](const std::unique_ptr<phase_record>& phase, const char* key) {
                               return compare_nocase(phase->name, key) < 0;
                             });
  if (at != table.end() && compare_nocase((*at)->name, name) == 0) {
    index = static_cast<int>(at - table.begin());
    return at->get();
  }
  index = -1;
  if (report == 1) report_error(std::string("Could not find phase in list, ") + name + ".");
  return nullptr;
}

const phase_record* Kestrim::find_phase_sorted(const std::string& name, int& index, int print) {
  return find_phase_sorted(name.c_str(), index, print);
}

const phase_record* Kestrim::find_phase(const char* name) {
  int index = -1;
  return find_phase_sorted(name, index, 0);
}

named_logk_record* Kestrim::find_named_logk(const char* name) const {
  auto found = tables.named_logk_by_name.find(lowered_copy(name));
  return found == tables.named_logk_by_name.end() ? nullptr : found->second;
}

named_logk_record* Kestrim::find_or_add_named_logk(const char* name, int mode) {
  std::string key = lowered_copy(name);
  auto found = tables.named_logk_by_name.find(key);
  named_logk_record* record;
  if (found != tables.named_logk_by_name.end()) {
    record = found->second;
    if (mode == 0) return record;
    // A redefinition clears everything but the delta H units, which carry over from the earlier
    // definition.
    int units = record->delta_h_units;
    *record = named_logk_record();
    record->delta_h_units = units;
  } else {
    auto& created = tables.named_logk_table.emplace_back(std::make_unique<named_logk_record>());
    record = created.get();
    tables.named_logk_by_name.emplace(key, record);
  }
  record->name = string_intern(name);
  return record;
}

// tidy_named_expressions works out log_k_terms from this copy, so it must be made once the terms
// are read and before that tidy.
void Kestrim::copy_log_k_as_read(named_logk_record& record) {
  std::copy(std::begin(record.log_k_terms), std::end(record.log_k_terms),
            std::begin(record.log_k_as_read));
}

// The pointer returned leads into the table itself and does not survive clear_rate_table.
rate_record* Kestrim::find_rate(const char* name, int& index) {
  const char* interned = string_intern(name);
  auto cached = tables.rate_index_cache.find(interned);
  if (cached != tables.rate_index_cache.end()) {
    int at = cached->second;
    // A cached index is trusted only while it still names a rate of that name.
    if (at >= 0 && at < static_cast<int>(tables.rate_table.size()) &&
        compare_nocase(tables.rate_table[at].name, name) == 0) {
      index = at;
      return &tables.rate_table[at];
    }
    // A remembered miss is answered without scanning the table.
    if (at == -1) {
      index = -1;
      return nullptr;
    }
    // The remembered index is out of range or names another rate, so it is dropped and the scan
    // below finds the place afresh.
    tables.rate_index_cache.erase(cached);
  }
  index = -1;
  for (std::size_t i = 0; i < tables.rate_table.size(); ++i)
    if (compare_nocase(tables.rate_table[i].name, name) == 0) {
      index = static_cast<int>(i);
      break;
    }
  // Misses are stored too, as -1.
  tables.rate_index_cache[interned] = index;
  return index >= 0 ? &tables.rate_table[index] : nullptr;
}

void Kestrim::clear_rate_table() {
  // Each program is released while its record still exists, because the interpreter needs the
  // compiled form to free what it holds.
  for (rate_record& rate : tables.rate_table) clear_rate_program(&rate);
  tables.rate_table.clear();
  tables.rate_index_cache.clear();
}

// Returns 0 for null and 1 otherwise. The record stays in the table under its name, without source
// or compiled form.
int Kestrim::clear_rate_program(rate_record* rate) {
  if (rate == nullptr) return 0;
  rate->program.clear();
  // The interpreter releases the compiled form ("new" frees its lines and
  // variables); the record then forgets it.
  if (rate->compiled_program != nullptr) engine_basic_execute("new; quit", rate->compiled_program);
  rate->compiled_program.reset();
  return 1;
}

}  // namespace kestrim
