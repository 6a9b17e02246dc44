// Engine operations behind the BASIC functions that sum over species or
// gases whose formulas match a template (SUM_SPECIES, SUM_GAS), list the
// chemical system or a part of it (SYS), and ask about surfaces (SURF, EDL,
// EDL_SPECIES).
//
// Surface models are not part of the engine yet, so no calculation has a
// surface: the surface queries answer as for a system without one.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/model_records.h"
#include "engine/base/text_utils.h"
#include "engine/classes/SS.h"
#include "engine/classes/SSassemblage.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// One part of a formula: an element with its count, or a single other
// character with count 1.
struct FormulaPart {
  std::string name;
  double count = 1.0;
  bool element = false;
};

std::string without_blanks(const std::string& text) {
  std::string result;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) result += c;
  return result;
}

void replace_first(std::string& text, const std::string& pattern, const std::string& by) {
  const std::size_t at = text.find(pattern);
  if (at != std::string::npos) text = text.substr(0, at) + by + text.substr(at + pattern.size());
}

// Runs of charge signs as a sign and a number: "Ca++" as "Ca+2".
void normalise_charge_runs(std::string& formula, char sign) {
  if (formula.find(std::string(2, sign)) == std::string::npos) return;
  for (int n = 6; n >= 2; --n)
    replace_first(formula, std::string(static_cast<std::size_t>(n), sign),
                  std::string(1, sign) + std::to_string(n));
}

double element_coef(const std::vector<element_count>& list, const char* element) {
  double coef = 0.0;
  for (const element_count& entry : list) {
    if (entry.element == nullptr) break;
    if (std::strcmp(entry.element->name, element) == 0) coef += entry.coef;
  }
  return coef;
}

// The element list of a species with valence states when it has one.
const std::vector<element_count>& valence_list_or_plain(const species_record& species) {
  return has_elements(species.total_elements) ? species.total_elements : species.elements;
}

bool is_primary_master_species(const species_record& species) {
  return species.primary_master != nullptr && species.primary_master->species == &species &&
         species.primary_master->is_primary != 0;
}

std::string format_count(double count) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", count);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Templates.

bool Kestrim::match_isotope_template(const char* formula_text, const char* template_text) {
  // The formula, normalised.
  std::string formula = without_blanks(formula_text);
  replace_first(formula, "(+", "(");
  normalise_charge_runs(formula, '+');
  normalise_charge_runs(formula, '-');

  // Its parts.
  std::vector<FormulaPart> parts;
  for (const char* cursor = formula.c_str(); *cursor != '\0';) {
    const char c = *cursor;
    if (std::isupper(static_cast<unsigned char>(c)) || c == '[' || (c == 'e' && cursor[1] == '-')) {
      FormulaPart part;
      part.element = true;
      int length;
      get_elt(cursor, part.name, length);
      get_num(cursor, part.count);
      parts.push_back(part);
    } else {
      parts.push_back({std::string(1, c), 1.0, false});
      ++cursor;
    }
  }

  // Groups of names in braces: parts named by the second or a later name of
  // a group take the group's first name.
  std::string pattern = without_blanks(template_text);
  std::string plain;  // the template with each group as its first name
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t open = pattern.find('{', at);
    if (open == std::string::npos) {
      plain += pattern.substr(at);
      break;
    }
    const std::size_t close = pattern.find('}', open);
    if (close == std::string::npos) {
      ++read.input_error_count;
      report_error("No matching bracket (}) in isotope template string " + pattern);
      plain += pattern.substr(at);
      break;
    }
    plain += pattern.substr(at, open - at);
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = open + 1; i <= close; ++i) {
      const char c = pattern[i];
      if (c == ',' || c == '}' || std::isspace(static_cast<unsigned char>(c))) {
        if (!name.empty()) names.push_back(name);
        name.clear();
      } else {
        name += c;
      }
    }
    if (names.empty()) {
      report_error("Expecting a nonempty list of element names in isotope sum. " + pattern);
      return false;
    }
    for (FormulaPart& part : parts)
      if (std::find(names.begin() + 1, names.end(), part.name) != names.end())
        part.name = names.front();
    plain += names.front();
    at = close + 1;
  }

  // Neighbouring parts of one element merge; the formula is written again.
  std::string rebuilt;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    double count = parts[i].count;
    while (parts[i].element && i + 1 < parts.size() && parts[i + 1].element &&
           parts[i + 1].name == parts[i].name)
      count += parts[++i].count;
    rebuilt += parts[i].name;
    if (count != 1.0) rebuilt += format_count(count);
  }

  // "*" at either end of the template is a wildcard.
  plain = without_blanks(plain);
  const bool leading = !plain.empty() && plain.front() == '*';
  const bool trailing = !plain.empty() && plain.back() == '*';
  std::erase(plain, '*');
  if (leading && trailing) return rebuilt.find(plain) != std::string::npos;
  if (leading) {
    const std::size_t at = rebuilt.find(plain);
    return at != std::string::npos && at + plain.size() == rebuilt.size();
  }
  if (trailing) return rebuilt.compare(0, plain.size(), plain) == 0;
  return rebuilt == plain;
}

void Kestrim::clear_sum_species_cache() { system_queries.sum_species_cache.clear(); }

double Kestrim::basic_sum_species(const char* template_text, const char* element) {
  auto& cache = system_queries.sum_species_cache;
  auto found = cache.find(template_text);
  if (found == cache.end()) {
    std::vector<const char*> names;
    for (const auto& species : tables.species_table)
      if (match_isotope_template(species->name, template_text)) names.push_back(species->name);
    found = cache.emplace(template_text, std::move(names)).first;
  }
  double sum = 0.0;
  for (const char* name : found->second) {
    const species_record* species = find_species(name);
    if (species == nullptr || species->in_model == 0) continue;
    sum += element == nullptr ? species->moles
                              : species->moles * element_coef(species->elements, element);
  }
  return sum;
}

double Kestrim::sum_gas_template(const char* template_text, const char* element) {
  const cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return 0.0;
  double sum = 0.0;
  for (const cxxGasComp& component : gas_phase->gas_comps) {
    const phase_record* phase = find_phase(component.phase_name);
    if (phase == nullptr || phase->formula == nullptr ||
        !match_isotope_template(phase->formula, template_text))
      continue;
    sum += element == nullptr ? phase->moles : phase->moles * element_coef(phase->elements, element);
  }
  return sum;
}

// ---------------------------------------------------------------------------
// The system listing.

double Kestrim::sum_element_in_aqueous_species(const char* element) {
  double sum = 0.0;
  for (const species_record* species : model.model_species)
    if (species->kind <= SK_WATER)
      sum += species->moles * element_coef(valence_list_or_plain(*species), element);
  return sum;
}

namespace {

void add_row(Kestrim& engine, const std::string& name, const char* type, double amount,
             bool counted = true) {
  engine.system_queries.rows.push_back({name, type, amount});
  if (counted) engine.system_queries.total += amount;
}

const char* master_type(const master_record& master) {
  const int kind = master.species != nullptr ? master.species->kind : SK_AQUEOUS;
  if (kind == SK_EXCHANGE) return "ex";
  if (kind == SK_SURFACE || kind == SK_SURFACE_PSI) return "surf";
  return "dis";
}

}  // namespace

void Kestrim::sys_list_elements() {
  add_row(*this, "H", "dis", results.total_hydrogen);
  add_row(*this, "O", "dis", results.total_oxygen);
  add_row(*this, "H(1)", "dis", sum_element_in_aqueous_species("H(1)"));
  add_row(*this, "O(-2)", "dis", sum_element_in_aqueous_species("O(-2)"));
  for (const auto& entry : tables.master_table) {
    const master_record& master = *entry;
    if (master.element == nullptr || master.model_state == 0) continue;
    if (master.species != nullptr && (master.species == tables.hydrogen_ion_species ||
                                      master.species == tables.water_species))
      continue;
    double total = master.total;
    if (master.is_primary != 0) {
      if (total <= 0.0) {
        bool has_states;
        const double states = valence_state_total(master, has_states);
        if (has_states) total = states;
      }
      if (total <= 0.0) continue;
    }
    add_row(*this, master.element->name, master_type(master), total);
  }
}

void Kestrim::sys_list_phases() {
  system_queries.total = -999.9;
  for (const auto& phase : tables.phase_table) {
    if (phase->in_model == 0 || phase->kind != SK_SOLID) continue;
    double log_iap;
    double si;
    saturation_index(phase->name, log_iap, si);
    system_queries.rows.push_back({phase->name, "phase", si});
    system_queries.total = std::max(system_queries.total, si);
  }
}

void Kestrim::sys_list_aqueous() {
  for (const species_record* species : model.model_species)
    if (species->kind == SK_AQUEOUS || species->kind == SK_HYDROGEN_ION)
      add_row(*this, species->name, "aq", species->moles);
}

void Kestrim::sys_list_exchange() {
  for (const species_record* species : model.model_species)
    if (species->kind == SK_EXCHANGE && !is_primary_master_species(*species))
      add_row(*this, species->name, "ex", species->moles);
}

void Kestrim::sys_list_surface() {
  for (const species_record* species : model.model_species)
    if (species->kind == SK_SURFACE) add_row(*this, species->name, "surf", species->moles);
}

void Kestrim::sys_list_solid_solutions() {
  if (!use.ss_assemblage.in_use || use.ss_assemblage.entity == nullptr) return;
  for (const cxxSS* solid_solution : use.ss_assemblage.entity->Vectorize())
    for (const cxxSScomp& component : solid_solution->ss_comps)
      add_row(*this, component.name, "s_s", component.moles);
}

void Kestrim::sys_list_gas() {
  const cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return;
  for (const cxxGasComp& component : gas_phase->gas_comps) {
    const phase_record* phase = find_phase(component.phase_name);
    add_row(*this, component.phase_name, "gas", phase != nullptr ? phase->moles : 0.0);
  }
}

void Kestrim::sys_list_equi() {
  const cxxPPassemblage* assemblage = pp_assemblage_in_use();
  if (assemblage == nullptr) return;
  for (const auto& entry : assemblage->pp_assemblage_comps)
    add_row(*this, entry.first, "equi", equi_phase_moles(entry.first.c_str()));
}

void Kestrim::sys_list_kinetics() {
  if (!use.kinetics.in_use || use.kinetics.entity == nullptr) return;
  for (const cxxKineticsComp& component : use.kinetics.entity->kinetics_comps)
    add_row(*this, component.rate_name, "kin", component.m);
}

void Kestrim::sys_list_element(const char* element, bool valence_states) {
  auto list_of = [valence_states](const auto& record) -> const std::vector<element_count>& {
    return valence_states ? record.total_elements : record.elements;
  };
  for (const species_record* species : model.model_species) {
    const double coef = element_coef(list_of(*species), element);
    if (coef == 0.0) continue;
    const double amount = coef * species->moles;
    if (species->kind <= SK_WATER)
      add_row(*this, species->name, "aq", amount);
    else if (species->kind == SK_EXCHANGE)
      add_row(*this, species->name, "ex", amount, !is_primary_master_species(*species));
    else if (species->kind == SK_SURFACE)
      add_row(*this, species->name, "surf", amount);
    else
      report_error("System_total", true);
  }
  // Equilibrium phases without an added formula.
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[i];
    if (unknown.kind != UT_PURE_PHASE || unknown.target_phase == nullptr) continue;
    if (unknown.pp_component != nullptr && !unknown.pp_component->add_formula.empty()) continue;
    const double coef = element_coef(list_of(*unknown.target_phase), element);
    if (coef != 0.0) add_row(*this, unknown.target_phase->name, "equi", coef * unknown.total);
  }
  // Components of the solid solutions present.
  if (use.ss_assemblage.in_use && use.ss_assemblage.entity != nullptr)
    for (const cxxSS* solid_solution : use.ss_assemblage.entity->Vectorize()) {
      if (!solid_solution->ss_in) continue;
      for (const cxxSScomp& component : solid_solution->ss_comps) {
        int index;
        const phase_record* phase = find_phase_sorted(component.name.c_str(), index, 0);
        const double coef = phase != nullptr ? element_coef(list_of(*phase), element) : 0.0;
        if (coef != 0.0) add_row(*this, phase->name, "s_s", coef * component.moles);
      }
    }
  // Gases of the model.
  if (const cxxGasPhase* gas_phase = gas_phase_in_use())
    for (const cxxGasComp& component : gas_phase->gas_comps) {
      const phase_record* phase = find_phase(component.phase_name);
      if (phase == nullptr || phase->in_model == 0) continue;
      const double coef = element_coef(list_of(*phase), element);
      if (coef != 0.0) add_row(*this, phase->name, "gas", coef * phase->moles);
    }
}

double Kestrim::system_total(const char* kind, int& count, std::vector<std::string>& names,
                             std::vector<std::string>& types, std::vector<double>& amounts,
                             bool sort_by_name) {
  system_queries.rows.clear();
  system_queries.total = 0.0;
  const bool elements = compare_nocase(kind, "elements") == 0;
  if (elements)
    sys_list_elements();
  else if (compare_nocase(kind, "phases") == 0)
    sys_list_phases();
  else if (compare_nocase(kind, "aq") == 0)
    sys_list_aqueous();
  else if (compare_nocase(kind, "ex") == 0)
    sys_list_exchange();
  else if (compare_nocase(kind, "surf") == 0)
    sys_list_surface();
  else if (compare_nocase(kind, "s_s") == 0)
    sys_list_solid_solutions();
  else if (compare_nocase(kind, "gas") == 0)
    sys_list_gas();
  else if (compare_nocase(kind, "equi") == 0)
    sys_list_equi();
  else if (compare_nocase(kind, "kin") == 0)
    sys_list_kinetics();
  else
    sys_list_element(kind, std::strchr(kind, '(') != nullptr);

  auto& rows = system_queries.rows;
  if (rows.size() > 1) {
    if (sort_by_name)
      std::stable_sort(rows.begin(), rows.end(), [](const SystemRow& a, const SystemRow& b) {
        return a.name.compare(0, 256, b.name, 0, 256) < 0;
      });
    else
      std::stable_sort(rows.begin(), rows.end(),
                       [](const SystemRow& a, const SystemRow& b) { return a.amount > b.amount; });
  }
  count = static_cast<int>(rows.size());
  names.assign(1, std::string());
  types.assign(1, std::string());
  amounts.assign(1, 0.0);
  for (const SystemRow& row : rows) {
    names.push_back(row.name);
    types.push_back(row.type);
    amounts.push_back(row.amount);
  }
  if (elements) {
    // H and O, and the valence states, are not elements of the sum.
    system_queries.total = 0.0;
    for (const SystemRow& row : rows)
      if (row.type == "dis" && row.name.find('(') == std::string::npos && row.name != "H" &&
          row.name != "O")
        system_queries.total += row.amount;
  }
  return system_queries.total;
}

// ---------------------------------------------------------------------------
// Surfaces: none in any calculation yet.

double Kestrim::surface_element_moles(const char*, const char*) { return 0.0; }

double Kestrim::calc_edl_property(const char*, const char*) { return 0.0; }

double Kestrim::list_edl_species(const char*, int& count, std::vector<std::string>& names,
                                 std::vector<double>& amounts, double& area, double& thickness) {
  system_queries.rows.clear();
  system_queries.total = 0.0;
  count = 0;
  names.assign(1, std::string());
  amounts.assign(1, 0.0);
  area = 0.0;
  thickness = 0.0;
  return 0.0;
}

}  // namespace kestrim
