// Readers of SOLUTION_MASTER_SPECIES, EXCHANGE_MASTER_SPECIES and
// SURFACE_MASTER_SPECIES: the components in which the engine writes its mass
// balances. A later definition of a component replaces the earlier one; the
// database tidy sorts and links the records.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Component and master species, the first two fields of every master-species
// line. False when the line is abandoned (reported and counted). Nothing is
// stored here: a line changes the tables only once all its fields are read.
bool Kestrim::read_master_species_head(const char*& cursor, bool allow_electron,
                                       const char* species_message, std::string& component,
                                       std::string& species_name) {
  if (copy_token_string(component, cursor) != upper_token) {
    report_definition_error("Reading element for master species.", true,
                            read.input_error_count);
    return false;
  }
  string_replace_first("(+", "(", component);

  int type = copy_token_string(species_name, cursor);
  if (type != upper_token && !(allow_electron && compare_nocase(species_name.c_str(), "e-") == 0)) {
    report_definition_error(species_message, true, read.input_error_count);
    return false;
  }
  if (find_species(species_name.c_str()) == nullptr) {
    // A new species must have a name and a charge that can be told apart.
    const char* name_cursor = species_name.c_str();
    std::string token;
    double charge = 0.0;
    int length = 0;
    const int errors_before = read.input_error_count;
    if (get_token(name_cursor, token, charge, length) == 0) {
      report_definition_error(species_message, true, errors_before);
      return false;
    }
  }
  return true;
}

namespace {

// Closes the slots that redefined components left in the master table when
// a master-species block ends, also when a stop passes through it: only a
// reader of such a block ever sees an empty slot.
class VacatedMasterSlots {
 public:
  explicit VacatedMasterSlots(Kestrim& engine) : engine_(engine) {
    engine_.read.master_slots_vacated = false;
  }
  ~VacatedMasterSlots() {
    if (engine_.read.master_slots_vacated) std::erase(engine_.tables.master_table, nullptr);
    engine_.read.master_slots_vacated = false;
  }
  VacatedMasterSlots(const VacatedMasterSlots&) = delete;
  VacatedMasterSlots& operator=(const VacatedMasterSlots&) = delete;

 private:
  Kestrim& engine_;
};

}  // namespace

// Stores the master record of a line that was read whole. A component
// defined before keeps its record, emptied and moved to the end of the
// table: elements and species still point to it until the next tidy links
// them anew, so it must never be freed while they do. Its old slot stays
// empty until the block ends, so that a redefinition costs no more than a
// new component.
master_record* Kestrim::store_master(const std::string& component, const std::string& species_name,
                                     int kind) {
  auto& table = tables.master_table;
  std::unique_ptr<master_record> record;
  const long at = master_position_of(component.c_str());
  if (at >= 0) {
    record = std::move(table[static_cast<std::size_t>(at)]);
    read.master_slots_vacated = true;
    const int number = record->number;
    *record = master_record();
    record->number = number;
    values_of(*record) = master_calculation();
  } else {
    record.reset(new_master());
  }
  master_record* master = table.emplace_back(std::move(record)).get();
  master->kind = kind;
  master->element = find_or_add_element(component.c_str());
  note_master_appended();

  const species_record* species = find_species(species_name.c_str());
  if (species == nullptr) {
    const char* name_cursor = species_name.c_str();
    std::string token;
    double charge = 0.0;
    int length = 0;
    get_token(name_cursor, token, charge, length);  // checked when the line was read
    species = find_or_add_species(token.c_str(), charge, 0);
  }
  master->species = species;
  return master;
}

int Kestrim::read_master_species_lines(int kind) {
  const VacatedMasterSlots slots(*this);
  const bool solution = kind == SK_AQUEOUS;
  for (;;) {
    int type = read_input_line_checked("master species", 0, 1, 1, 1);
    if (type == end_of_input || type == keyword_line) {
      tables.formula_gfw_cache.clear();  // element weights may have changed
      return type;
    }
    const char* cursor = read.line_text.c_str();
    std::string element_name;
    std::string species_name;
    if (!read_master_species_head(cursor, true, "Reading master species name.", element_name,
                                  species_name))
      continue;

    if (!solution) {
      master_record* master = store_master(element_name, species_name, kind);
      master->is_primary = 1;
      if (element_name != "E") find_or_add_element(element_name.c_str())->formula_weight = 0.0;
      continue;
    }

    // The master species must contain the element symbol (Fe for Fe(3)).
    std::string symbol = element_name;
    string_replace_first("(", " ", symbol);
    symbol = symbol.substr(0, symbol.find(' '));
    if (!symbol.empty() && symbol != "e" && symbol != "E" && symbol != "Alkalinity" &&
        species_name.find(symbol) == std::string::npos) {
      report_input_error("Master species, " + species_name + " must contain the element, " +
                         symbol);
      continue;
    }

    std::string token;
    copy_token_string(token, cursor);
    double alkalinity = 0.0;
    if (!read_double(token, alkalinity)) {
      report_input_error("Expected alkalinity for master species, " + element_name +
                         ", in master species input.");
      continue;
    }
    if (!finite_input(alkalinity, token)) continue;

    double formula_weight = 0.0;
    const char* weight_formula = nullptr;
    int weight_type = copy_token_string(token, cursor);
    if (weight_type == upper_token) {
      weight_formula = string_intern(token);
    } else if (weight_type != number_token || !read_double(token, formula_weight)) {
      report_input_error("Expected gram formula weight for master species, " + element_name +
                         ", in master species input.");
      continue;
    } else if (!finite_input(formula_weight, token)) {
      continue;
    }

    const bool primary = element_name.find('(') == std::string::npos;
    double element_weight = 0.0;
    const bool element_weight_read = primary && element_name != "E";
    if (element_weight_read) {
      if (copy_token_string(token, cursor) != number_token || !read_double(token, element_weight)) {
        report_input_error("Expected gram formula weight for element, " + element_name + ".");
        continue;
      }
      if (!finite_input(element_weight, token)) continue;
    }

    master_record* master = store_master(element_name, species_name, kind);
    master->alkalinity = alkalinity;
    master->formula_weight = formula_weight;
    master->weight_formula = weight_formula;
    master->is_primary = primary ? 1 : 0;
    if (element_weight_read) find_or_add_element(element_name.c_str())->formula_weight = element_weight;
  }
}

int Kestrim::read_solution_master_species_block() { return read_master_species_lines(SK_AQUEOUS); }

int Kestrim::read_exchange_master_species_block() { return read_master_species_lines(SK_EXCHANGE); }

int Kestrim::read_surface_master_species_block() {
  const VacatedMasterSlots slots(*this);
  // No options: every option line is unknown input.
  return read_block_lines({}, "SURFACE_MASTER_SPECIES", [&](int option, const char*) {
    if (option != -4) return 0;
    const char* cursor = read.line_text.c_str();
    std::string component;
    std::string species_name;
    if (!read_master_species_head(cursor, false, "Reading surface master species name.", component,
                                  species_name))
      return 0;
    master_record* master = store_master(component, species_name, SK_SURFACE);
    master->is_primary = 1;
    std::string surface = master->element->name;
    surface = surface.substr(0, surface.find('_'));
    add_surface_potential_masters((surface + "_psi").c_str());
    return 0;
  });
}

void Kestrim::add_surface_potential_masters(const char* name) {
  static constexpr struct {
    const char* suffix;
    int kind;
  } planes[] = {{"", SK_SURFACE_PSI}, {"b", SK_SURFACE_PSI_B}, {"d", SK_SURFACE_PSI_D}};
  for (const auto& plane : planes) {
    const std::string potential = std::string(name) + plane.suffix;
    if (master_position_of(potential.c_str()) >= 0) continue;
    master_record* master = new_master();
    tables.master_table.emplace_back(master);
    master->kind = plane.kind;
    master->element = find_or_add_element(potential.c_str());
    note_master_appended();
    master->is_primary = 1;

    species_record* species = species_to_define(potential.c_str());
    if (species == nullptr) species = find_or_add_species(potential.c_str(), 0.0, 0);
    master->species = species;
    work.element_count_used = 0;
    const char* cursor = potential.c_str();
    get_elts_in_species(cursor, 1.0);
    species->elements = elt_count_copy();
    species->kind = plane.kind;
    species->reaction.tokens = {{species, -1.0, species->name}, {species, 1.0, species->name}, {}};
    std::fill(std::begin(species->reaction.log_k_terms), std::end(species->reaction.log_k_terms),
              0.0);
  }
}

}  // namespace kestrim
