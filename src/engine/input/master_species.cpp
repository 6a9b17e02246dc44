// Readers of SOLUTION_MASTER_SPECIES, EXCHANGE_MASTER_SPECIES and
// SURFACE_MASTER_SPECIES: the components in which the engine writes its mass
// balances. A later definition of a component replaces the earlier one; the
// database tidy sorts and links the records.

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Component and master species, the first two fields of every master-species
// line. Returns the new master record (already in the master table), or null
// when the line is abandoned; the species name read is left in species_name.
master_record* Kestrim::read_master_species_head(const char*& cursor, int kind, bool allow_electron,
                                                 const char* species_message,
                                                 std::string& species_name) {
  std::string component;
  if (copy_token_string(component, cursor) != upper_token) {
    report_line_error("Reading element for master species.", read.definition_error_count);
    return nullptr;
  }
  string_replace_first("(+", "(", component);
  delete_master_by_name(component.c_str());
  master_record* master = new_master();
  tables.master_table.emplace_back(master);
  master->kind = kind;
  master->element = find_or_add_element(component.c_str());

  int type = copy_token_string(species_name, cursor);
  if (type != upper_token && !(allow_electron && compare_nocase(species_name.c_str(), "e-") == 0)) {
    report_line_error(species_message, read.definition_error_count);
    return nullptr;
  }
  species_record* species = find_species(species_name.c_str());
  if (species == nullptr) {
    const char* name_cursor = species_name.c_str();
    std::string token;
    double charge = 0.0;
    int length = 0;
    if (get_token(name_cursor, token, charge, length) == 0) {
      report_line_error(species_message, read.definition_error_count);
      return nullptr;
    }
    species = find_or_add_species(token.c_str(), charge, 0);
  }
  master->species = species;
  return master;
}

int Kestrim::read_master_species_lines(int kind) {
  const bool solution = kind == SK_AQUEOUS;
  for (;;) {
    int type = read_input_line_checked("master species", 0, 1, 1, 1);
    if (type == end_of_input || type == keyword_line) {
      tables.formula_gfw_cache.clear();  // element weights may have changed
      return type;
    }
    const char* cursor = read.line_text.c_str();
    std::string species_name;
    master_record* master =
        read_master_species_head(cursor, kind, true, "Reading master species name.", species_name);
    if (master == nullptr) continue;
    const std::string element_name = master->element->name;

    if (!solution) {
      master->is_primary = 1;
      if (element_name != "E") master->element->formula_weight = 0.0;
      continue;
    }

    // The master species must contain the element symbol (Fe for Fe(3)).
    std::string symbol = element_name;
    string_replace_first("(", " ", symbol);
    symbol = symbol.substr(0, symbol.find(' '));
    if (!symbol.empty() && symbol != "e" && symbol != "E" && symbol != "Alkalinity" &&
        species_name.find(symbol) == std::string::npos) {
      ++read.input_error_count;
      report_error("Master species, " + species_name + " must contain the element, " + symbol);
      continue;
    }

    std::string token;
    copy_token_string(token, cursor);
    if (!read_double(token, master->alkalinity)) {
      ++read.input_error_count;
      report_error("Expected alkalinity for master species, " + element_name +
                   ", in master species input.");
      continue;
    }

    int weight_type = copy_token_string(token, cursor);
    if (weight_type == upper_token) {
      master->weight_formula = string_intern(token);
    } else if (weight_type != number_token || !read_double(token, master->formula_weight)) {
      ++read.input_error_count;
      report_error("Expected gram formula weight for master species, " + element_name +
                   ", in master species input.");
      continue;
    }

    if (element_name.find('(') != std::string::npos) {
      master->is_primary = 0;
      continue;
    }
    master->is_primary = 1;
    if (element_name == "E") continue;
    if (copy_token_string(token, cursor) != number_token ||
        !read_double(token, master->element->formula_weight)) {
      ++read.input_error_count;
      report_error("Expected gram formula weight for element, " + element_name + ".");
    }
  }
}

int Kestrim::read_solution_master_species_block() { return read_master_species_lines(SK_AQUEOUS); }

int Kestrim::read_exchange_master_species_block() { return read_master_species_lines(SK_EXCHANGE); }

int Kestrim::read_surface_master_species_block() {
  // No options: every option line is unknown input.
  return read_block_lines({}, "SURFACE_MASTER_SPECIES", [&](int option, const char*) {
    if (option != -4) return 0;
    const char* cursor = read.line_text.c_str();
    std::string species_name;
    master_record* master = read_master_species_head(
        cursor, SK_SURFACE, false, "Reading surface master species name.", species_name);
    if (master == nullptr) return 0;
    master->is_primary = 1;
    std::string surface = master->element->name;
    surface = surface.substr(0, surface.find('_'));
    add_surface_potential_masters((surface + "_psi").c_str());
    return 0;
  });
}

int Kestrim::add_surface_potential_masters(const char* name) {
  static constexpr struct {
    const char* suffix;
    int kind;
  } planes[] = {{"", SK_SURFACE_PSI}, {"b", SK_SURFACE_PSI_B}, {"d", SK_SURFACE_PSI_D}};
  for (const auto& plane : planes) {
    const std::string potential = std::string(name) + plane.suffix;
    int index = 0;
    if (find_master_linear(potential.c_str(), index) != nullptr) continue;
    master_record* master = new_master();
    tables.master_table.emplace_back(master);
    master->kind = plane.kind;
    master->element = find_or_add_element(potential.c_str());
    master->is_primary = 1;

    species_record* species = find_species(potential.c_str());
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
  return 1;
}

}  // namespace kestrim
