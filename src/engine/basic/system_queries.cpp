// Engine operations behind the BASIC functions that sum over species or
// gases whose formulas match a template (SUM_SPECIES, SUM_GAS), list the
// chemical system or a part of it (SYS), and ask about surfaces (SURF, EDL,
// EDL_SPECIES). The surface queries read the surface of the last
// calculation; without one they answer 0.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/model_records.h"
#include "engine/base/text_utils.h"
#include "engine/classes/SS.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// One part of a formula: an element with its count, or a single other
// character with count 1.
struct FormulaPart {
  // The element name as get_elt reads it, or the one character as it stands. Matching may later
  // overwrite it with the first name of a template group.
  std::string name;
  double count = 1.0;
  // Neighbouring parts merge only when this is set on both, so two equal brackets or digits in a
  // row stay as they are.
  bool element = false;
};

std::string without_blanks(const std::string& text) {
  std::string result;
  // The cast matters because std::isspace is undefined for a negative char value.
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) result += c;
  return result;
}

void replace_first(std::string& text, const std::string& pattern, const std::string& by) {
  // Changes the first occurrence only, and leaves the text alone when the pattern is absent.
  const std::size_t at = text.find(pattern);
  if (at != std::string::npos) text = text.substr(0, at) + by + text.substr(at + pattern.size());
}

// Runs of charge signs as a sign and a number: "Ca++" as "Ca+2".
void normalise_charge_runs(std::string& formula, char sign) {
  if (formula.find(std::string(2, sign)) == std::string::npos) return;
  // Goes from long runs to short ones, so that a run is taken whole. "Al+++" finds nothing for 6,
  // 5 and 4 and becomes "Al+3" at 3; starting at 2 would give "Al+2+".
  for (int n = 6; n >= 2; --n)
    replace_first(formula, std::string(static_cast<std::size_t>(n), sign),
                  std::string(1, sign) + std::to_string(n));
}

// Adds up repeated entries of the same element, and gives 0 when the element does not occur. The
// name must agree exactly, including case.
double element_coef(const std::vector<element_count>& list, const char* element) {
  double coef = 0.0;
  for (const element_count& entry : list) {
    // A null element marks the end of the used entries, so whatever follows in the vector is not
    // read.
    if (entry.element == nullptr) break;
    if (std::strcmp(entry.element->name, element) == 0) coef += entry.coef;
  }
  return coef;
}

// The element list of a species with valence states when it has one.
const std::vector<element_count>& valence_list_or_plain(const Kestrim& engine,
                                                        const species_record& species) {
  // Names such as "H(1)" can be found only in the list with valence states; a species without one
  // falls back to its plain elements. The result is a reference into the engine's or the species'
  // own data, so it must not outlive them.
  const std::vector<element_count>& valence = engine.values_of(species).total_elements;
  return has_elements(valence) ? valence : species.elements;
}

// The link has to point back to the species itself: other species can refer to the same primary
// master without being its species. The exchange listings use this to keep such species out of the
// total.
bool is_primary_master_species(const species_record& species) {
  return species.primary_master != nullptr && species.primary_master->species == &species &&
         species.primary_master->is_primary != 0;
}

std::string format_count(double count) {
  char text[64];
  // "%g" drops trailing zeros, so a count of 2.0 is written "2" and 0.5 is written "0.5", which is
  // how a template has to spell them.
  std::snprintf(text, sizeof text, "%g", count);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Templates.

bool Kestrim::match_isotope_template(const char* formula_text, const char* template_text) {
  // The formula, normalised.
  std::string formula = without_blanks(formula_text);
  // A valence written "(+3)" becomes "(3)". The template gets neither this change nor the one for
  // charge runs, so it has to be written in the normalised form, as "Ca+2".
  replace_first(formula, "(+", "(");
  normalise_charge_runs(formula, '+');
  normalise_charge_runs(formula, '-');

  // Its parts.
  std::vector<FormulaPart> parts;
  for (const char* cursor = formula.c_str(); *cursor != '\0';) {
    const char c = *cursor;
    // An element starts with a capital, with "[" as in an isotope name like "[13C]", or is the
    // electron "e-". The test on the next character keeps other uses of a small "e" out.
    if (std::isupper(static_cast<unsigned char>(c)) || c == '[' || (c == 'e' && cursor[1] == '-')) {
      FormulaPart part;
      part.element = true;
      int length;
      // get_elt and get_num move the cursor past what they read, which is what advances the loop
      // in this branch.
      get_elt(cursor, part.name, length);
      get_num(cursor, part.count);
      parts.push_back(part);
    } else {
      // Brackets, signs and the digits of a charge go in one by one with count 1, so they are
      // written back unchanged below.
      parts.push_back({std::string(1, c), 1.0, false});
      ++cursor;
    }
  }

  // Groups of names in braces: parts named by the second or a later name of
  // a group take the group's first name.
  std::string pattern = without_blanks(template_text);
  std::string plain;  // the template with each group as its first name
  // Each round copies the text before a group and then the group's first name. For "C{O,[18O]}2"
  // the plain template becomes "CO2"; in the formula "CO[18O]" the last part is renamed to O, the
  // two O parts merge, and the result is also "CO2".
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t open = pattern.find('{', at);
    if (open == std::string::npos) {
      plain += pattern.substr(at);
      break;
    }
    const std::size_t close = pattern.find('}', open);
    if (close == std::string::npos) {
      // The error is reported, but matching goes on with the rest of the template taken literally,
      // brace included.
      report_input_error("No matching bracket (}) in isotope template string " + pattern);
      plain += pattern.substr(at);
      break;
    }
    plain += pattern.substr(at, open - at);
    std::vector<std::string> names;
    std::string name;
    // The loop includes the closing brace, because that is what ends the last name. Empty names
    // between commas are dropped.
    for (std::size_t i = open + 1; i <= close; ++i) {
      const char c = pattern[i];
      if (c == ',' || c == '}' || std::isspace(static_cast<unsigned char>(c))) {
        if (!name.empty()) names.push_back(name);
        name.clear();
      } else {
        name += c;
      }
    }
    // This check must come before the renaming, which reads names.begin() + 1 and names.front().
    if (names.empty()) {
      report_error("Expecting a nonempty list of element names in isotope sum. " + pattern);
      return false;
    }
    // The renaming acts on the parts of the whole formula, not just at the group's position, and a
    // later group sees the names already changed by an earlier one.
    for (FormulaPart& part : parts)
      if (std::find(names.begin() + 1, names.end(), part.name) != names.end())
        part.name = names.front();
    plain += names.front();
    at = close + 1;
  }

  // Neighbouring parts of one element merge; the formula is written again.
  std::string rebuilt;
  // The inner loop moves i past the parts it absorbs, so they are not written twice. Only direct
  // neighbours merge: C, O, O, H gives "CO2H", while two C parts with H between them stay apart. A
  // count of 1 is left out.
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
  // Both ends are tested before the asterisks are erased, since the erasing removes the evidence.
  const bool leading = !plain.empty() && plain.front() == '*';
  const bool trailing = !plain.empty() && plain.back() == '*';
  std::erase(plain, '*');
  // A template of "*" alone sets both flags and leaves an empty text, which is found in any
  // formula, so it matches everything.
  if (leading && trailing) return rebuilt.find(plain) != std::string::npos;
  if (leading) {
    const std::size_t at = rebuilt.find(plain);
    return at != std::string::npos && at + plain.size() == rebuilt.size();
  }
  // A formula shorter than the template text compares unequal here, so "Ca*" does not match "C".
  if (trailing) return rebuilt.compare(0, plain.size(), plain) == 0;
  return rebuilt == plain;
}

// The cache keeps pointers to species names, so it has to be cleared before those names go away,
// and also when species are added or renamed, because a stored list is never matched again.
void Kestrim::clear_sum_species_cache() { system_queries.sum_species_cache.clear(); }

double Kestrim::basic_sum_species(const char* template_text, const char* element) {
  auto& cache = system_queries.sum_species_cache;
  // Only the matching names are cached, by template text. Moles are read afresh on each call, so
  // the cache stays usable from one calculation to the next.
  auto found = cache.find(template_text);
  if (found == cache.end()) {
    std::vector<const char*> names;
    // The search covers the whole species table, not just the current model, so the stored list
    // still holds when the set of species in the model changes.
    for (const auto& species : tables.species_table)
      if (match_isotope_template(species->name, template_text)) names.push_back(species->name);
    found = cache.emplace(template_text, std::move(names)).first;
  }
  double sum = 0.0;
  for (const char* name : found->second) {
    const species_record* species = find_species(name);
    // Species outside the current model are skipped here, at summing time, since their stored
    // moles do not belong to this calculation.
    if (species == nullptr || values_of(species).in_model == 0) continue;
    // A null element asks for moles of species; otherwise moles are weighted by the element's
    // coefficient. A species with 0.002 mol and 2 atoms of the element adds 0.004.
    sum += element == nullptr ? values_of(species).moles
                              : values_of(species).moles * element_coef(species->elements, element);
  }
  return sum;
}

// The template is compared with the formula of the gas's phase, not with the component name.
// Components without a phase record or a formula are passed over, and with no gas phase in use the
// answer is 0.
double Kestrim::sum_gas_template(const char* template_text, const char* element) {
  const cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return 0.0;
  double sum = 0.0;
  for (const cxxGasComp& component : gas_phase->gas_comps) {
    const phase_record* phase = find_phase(component.phase_name);
    if (phase == nullptr || phase->formula == nullptr ||
        !match_isotope_template(phase->formula, template_text))
      continue;
    const double moles = values_of(phase).moles;
    sum += element == nullptr ? moles : moles * element_coef(phase->elements, element);
  }
  return sum;
}

// ---------------------------------------------------------------------------
// The system listing.

double Kestrim::sum_element_in_aqueous_species(const char* element) {
  // The test on kind relies on the order of the kind constants: those up to SK_WATER count as
  // aqueous, water included. The list with valence states is used so that "H(1)" and "O(-2)" can
  // be found.
  double sum = 0.0;
  for (const species_record* species : model.model_species)
    if (species->kind <= SK_WATER)
      sum += values_of(species).moles * element_coef(valence_list_or_plain(*this, *species), element);
  return sum;
}

namespace {

std::string name_to_underscore(const char* name) {
  const std::string text = name != nullptr ? name : "";
  // A name without an underscore comes back whole, since find then gives npos and substr takes
  // everything. "Hfo_w" gives "Hfo", which joins the site types of one surface under one name.
  return text.substr(0, text.find('_'));
}

// Whether a surface species belongs to surface s: its elements hold a
// surface master's element of that surface name.
bool species_on_surface(const species_record& species, const std::string& surface) {
  // The surface name is compared with the part before the underscore, so a species holding the
  // element "Hfo_w" belongs to surface "Hfo".
  for (const element_count& entry : species.elements) {
    if (entry.element == nullptr) break;
    const master_record* master = entry.element->master;
    if (master != nullptr && master->kind == SK_SURFACE &&
        name_to_underscore(entry.element->name) == surface)
      return true;
  }
  return false;
}

void add_row(Kestrim& engine, const std::string& name, const char* type, double amount,
             bool counted = true) {
  // Rows and total are shared by the listing functions, and the caller must reset both before the
  // first row. With counted false the row is shown but adds nothing to the total.
  engine.system_queries.rows.push_back({name, type, amount});
  if (counted) engine.system_queries.total += amount;
}

const char* master_type(const master_record& master) {
  // A master without a species is treated as aqueous and so listed as "dis".
  const int kind = master.species != nullptr ? master.species->kind : SK_AQUEOUS;
  if (kind == SK_EXCHANGE) return "ex";
  if (kind == SK_SURFACE || kind == SK_SURFACE_PSI) return "surf";
  return "dis";
}

}  // namespace

void Kestrim::sys_list_elements() {
  // H and O come from the totals of the results, their main valence states from a sum over
  // species. The total that add_row builds up here is provisional: system_total works it out again
  // for this kind.
  add_row(*this, "H", "dis", results.total_hydrogen);
  add_row(*this, "O", "dis", results.total_oxygen);
  add_row(*this, "H(1)", "dis", sum_element_in_aqueous_species("H(1)"));
  add_row(*this, "O(-2)", "dis", sum_element_in_aqueous_species("O(-2)"));
  for (const auto& entry : tables.master_table) {
    const master_record& master = *entry;
    // Masters that take no part in the current model are left out.
    if (master.element == nullptr || values_of(master).model_state == 0) continue;
    // Masters that stand on the hydrogen ion or on water are skipped, as their elements already
    // have the rows above.
    if (master.species != nullptr && (master.species == tables.hydrogen_ion_species ||
                                      master.species == tables.water_species))
      continue;
    double total = values_of(master).total;
    if (master.is_primary != 0) {
      // The total of a primary master can be zero while its valence states hold the amount, so
      // their sum is tried before the element is dropped. Masters that are not primary are listed
      // whatever their total.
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
  // For phases the total is the largest saturation index, not a sum. It starts at a very low
  // value, which is also the answer when no phase qualifies.
  system_queries.total = -999.9;
  for (const auto& phase : tables.phase_table) {
    if (values_of(*phase).in_model == 0 || phase->kind != SK_SOLID) continue;
    double log_iap;
    double si;
    saturation_index(phase->name, log_iap, si);
    // The row is added directly because add_row would sum the indices into the total.
    system_queries.rows.push_back({phase->name, "phase", si});
    system_queries.total = std::max(system_queries.total, si);
  }
}

void Kestrim::sys_list_aqueous() {
  // Water is not listed here, although a query for a single element does include it.
  for (const species_record* species : model.model_species)
    if (species->kind == SK_AQUEOUS || species->kind == SK_HYDROGEN_ION)
      add_row(*this, species->name, "aq", values_of(species).moles);
}

void Kestrim::sys_list_exchange() {
  // Primary master species of exchangers are left out altogether; sys_list_element lists them but
  // does not count them.
  for (const species_record* species : model.model_species)
    if (species->kind == SK_EXCHANGE && !is_primary_master_species(*species))
      add_row(*this, species->name, "ex", values_of(species).moles);
}

void Kestrim::sys_list_surface() {
  for (const species_record* species : model.model_species)
    if (species->kind == SK_SURFACE)
      add_row(*this, species->name, "surf", values_of(species).moles);
}

void Kestrim::sys_list_solid_solutions() {
  if (!use.ss_assemblage.in_use || use.ss_assemblage.entity == nullptr) return;
  // Components are listed whether or not their solid solution is present; the query for a single
  // element checks ss_in first.
  for (const cxxSS* solid_solution : use.ss_assemblage.entity->Vectorize())
    for (const cxxSScomp& component : solid_solution->ss_comps)
      add_row(*this, component.name, "s_s", component.moles);
}

void Kestrim::sys_list_gas() {
  const cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return;
  for (const cxxGasComp& component : gas_phase->gas_comps) {
    const phase_record* phase = find_phase(component.phase_name);
    // A component without a phase record still gets a row, with amount 0.
    add_row(*this, component.phase_name, "gas", phase != nullptr ? values_of(phase).moles : 0.0);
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
  // One lambda serves species and phases alike. The written return type keeps the result a
  // reference; without it each call would copy the list.
  auto list_of = [this, valence_states](const auto& record) -> const std::vector<element_count>& {
    return valence_states ? values_of(record).total_elements : record.elements;
  };
  for (const species_record* species : model.model_species) {
    const double coef = element_coef(list_of(*species), element);
    // This test comes before the kinds are sorted out, so a species of another kind stops the run
    // only if it really holds the element.
    if (coef == 0.0) continue;
    const double amount = coef * values_of(species).moles;
    if (species->kind <= SK_WATER)
      add_row(*this, species->name, "aq", amount);
    else if (species->kind == SK_EXCHANGE)
      add_row(*this, species->name, "ex", amount, !is_primary_master_species(*species));
    else if (species->kind == SK_SURFACE)
      add_row(*this, species->name, "surf", amount);
    else
      report_error_and_stop("System_total");
  }
  // The diffuse layers of the surface in use.
  if (use.surface.entity != nullptr && step.dl_type != 0)
    for (long long i = 0; i < model.unknown_count; ++i) {
      const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      // A surface plane without masters is skipped here because masters[0] gives the row its name
      // below.
      if (unknown.kind != UT_PLANE_0 || unknown.masters.empty()) continue;
      const cxxSurfaceCharge* plane = plane_of(unknown);
      if (plane == nullptr) continue;
      const double amount = layer_element_moles(*plane, element);
      if (amount != 0.0)
        add_row(*this, name_to_underscore(unknown.masters[0]->element->name), "diff", amount);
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
      // A solid solution that is not present adds nothing, even if its components still carry
      // moles.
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
      if (phase == nullptr || values_of(phase).in_model == 0) continue;
      const double coef = element_coef(list_of(*phase), element);
      if (coef != 0.0) add_row(*this, phase->name, "gas", coef * values_of(phase).moles);
    }
}

double Kestrim::system_total(const char* kind, int& count, std::vector<std::string>& names,
                             std::vector<std::string>& types, std::vector<double>& amounts,
                             bool sort_by_name) {
  // Both are cleared first, because the previous listing, including one made by list_edl_species,
  // leaves its rows behind.
  system_queries.rows.clear();
  system_queries.total = 0.0;
  // The fixed kinds are compared without regard to case and take precedence. Any other text is
  // taken as an element name, and a "(" in it, as in "Fe(3)", selects the lists with valence
  // states.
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
        // At most the first 256 characters decide; rows that agree in them keep the order in which
        // they were added, as the sort is stable.
        return a.name.compare(0, 256, b.name, 0, 256) < 0;
      });
    else
      std::stable_sort(rows.begin(), rows.end(),
                       [](const SystemRow& a, const SystemRow& b) { return a.amount > b.amount; });
  }
  count = static_cast<int>(rows.size());
  // Index 0 is a filler so that callers count from 1: three rows give count 3 and vectors of size
  // 4.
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
    // With Ca 0.001, Fe 0.002 and Fe(2) 0.0015 the total is 0.003, because the state's amount is
    // already part of Fe. Exchange and surface rows are excluded by their type.
    for (const SystemRow& row : rows)
      if (row.type == "dis" && row.name.find('(') == std::string::npos && row.name != "H" &&
          row.name != "O")
        system_queries.total += row.amount;
  }
  return system_queries.total;
}

// ---------------------------------------------------------------------------
// Surfaces and their diffuse layers.

double Kestrim::layer_element_moles(const cxxSurfaceCharge& plane, const char* element) {
  const double w = model.water_mass_aq;
  const double wdl = plane.mass_water;
  // The shared element list of the work area is restarted here, so this must not be called while
  // another element sum is being built in it.
  work.element_count_used = 0;
  for (const species_record* species : model.model_species) {
    if (species->kind != SK_AQUEOUS && species->kind != SK_HYDROGEN_ION) continue;
    const double m = std::pow(10.0, values_of(species).log_molality);
    const auto found = plane.g_map.find(species->charge);
    // A charge without an entry in the map has no excess, and its g is 0.
    const double g = found != plane.g_map.end() ? found->second.g : 0.0;
    const double r = species->erm_ddl;
    // For positive w this equals r * m * (wdl + w * g). With m 0.001, w 1, wdl 0.01, g 0.5 and r 2
    // the bracket is 1.01 and the result 0.00102. The test on w avoids a division by zero and then
    // leaves m * wdl.
    const double moles = m * (w > 0.0 ? wdl / w * (r - 1.0) + r * g : 0.0) * w + m * wdl;
    elt_count_add(species->elements, moles);
  }
  // Merging joins the entries of one element, so the first match below holds the full amount.
  elt_count_merge();
  for (std::size_t i = 0; i < work.element_count_used; ++i)
    if (std::strcmp(work.element_counts[i].element->name, element) == 0)
      return work.element_counts[i].coef;
  return 0.0;
}

const unknown_record* Kestrim::surface_charge_unknown(const char* surface) const {
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PLANE_0 || unknown.masters.empty()) continue;
    // The first plane whose name before the underscore equals the surface is returned; null means
    // that the model has none.
    if (name_to_underscore(unknown.masters[0]->element->name) == surface) return &unknown;
  }
  return nullptr;
}

double Kestrim::surface_element_moles(const char* element, const char* surface) {
  if (use.surface.entity == nullptr || element == nullptr || surface == nullptr) return 0.0;
  const std::string name = surface;
  // H and O are counted from the formulas of the surface species, as sorbed species and the
  // surface sites themselves both carry them. This path returns before the check for a site.
  if (std::strcmp(element, "H") == 0 || std::strcmp(element, "O") == 0) {
    double sum = 0.0;
    for (const species_record* species : model.model_species)
      if (species->kind == SK_SURFACE && species_on_surface(*species, name))
        sum += values_of(species).moles * element_coef(species->elements, element);
    return sum;
  }
  // The surface must have a site in the model.
  bool found = false;
  for (long long i = 0; i < model.unknown_count && !found; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind == UT_SURFACE_SITE && !unknown.masters.empty())
      found = name_to_underscore(unknown.masters[0]->element->name) == name;
  }
  if (!found) return 0.0;
  const bool valence = std::strchr(element, '(') != nullptr;
  double sum = 0.0;
  for (const species_record* species : model.model_species) {
    if (species->kind != SK_SURFACE || !species_on_surface(*species, name)) continue;
    // A species with its own balance formula is counted by that formula, and its reaction is not
    // looked at.
    if (species->balance_formula != nullptr) {
      sum += values_of(species).moles * element_coef(species->balance_elements, element);
      continue;
    }
    const reaction_record& reaction = species->secondary_reaction();
    const std::size_t terms = reaction.term_count();
    // The sum starts at token 1, so token 0 never contributes.
    for (std::size_t i = 1; i < terms; ++i) {
      const species_record* term = reaction.tokens[i].species;
      if (term == nullptr) continue;
      // For a name with a valence state the secondary master decides, with the primary one as
      // fallback; for a plain name it is the primary one. A species with 0.002 mol and a matching
      // term of coefficient 2 adds 0.004.
      const master_record* master =
          valence && term->secondary_master != nullptr ? term->secondary_master : term->primary_master;
      if (master != nullptr && std::strcmp(master->element->name, element) == 0)
        sum += values_of(species).moles * reaction.tokens[i].coef;
    }
  }
  return sum;
}

double Kestrim::calc_edl_property(const char* property, const char* surface_name) {
  const cxxSurface* surface = use.surface.entity;
  if (surface == nullptr || property == nullptr || surface_name == nullptr) return 0.0;
  const bool layer = step.dl_type != 0;
  static constexpr const char* electrostatic[] = {"psi",    "psi1",    "psi2",   "charge", "charge1",
                                                  "charge2", "sigma", "sigma1", "sigma2"};
  const bool potential_or_charge =
      std::any_of(std::begin(electrostatic), std::end(electrostatic),
                  [property](const char* p) { return compare_nocase(p, property) == 0; });
  // Potentials and charges exist without a diffuse layer, but the layer's water and element
  // amounts do not, so those requests end here with 0.
  if (!layer && !potential_or_charge) return 0.0;
  const unknown_record* unknown = surface_charge_unknown(surface_name);
  if (unknown == nullptr) return 0.0;
  const cxxSurfaceCharge* plane = plane_of(*unknown);
  if (plane == nullptr) return 0.0;
  const bool cd_music = surface->type == cxxSurface::type_cd_music;
  const double tk = model.temperature_k;
  const double ln10 = model.ln10;
  const double area = plane->specific_area * plane->grams;
  auto is = [property](const char* name) { return compare_nocase(property, name) == 0; };
  auto cd_psi = [&](int kind) {
    const master_record* master = surface_get_psi_master(surface_name, kind);
    const double la = master != nullptr ? values_of(master->species).log_activity : 0.0;
    // The sign is negative and there is no factor 2, unlike "psi" for the other surface types
    // below. At 298.15 K a log activity of 1 gives about -0.059 V.
    return -la * ln10 * gas_constant_kj_per_mol_k * tk / faraday_kj_per_v_mol;
  };
  auto charge = [&]() {
    // sigma0 is a charge per area, so multiplying by the area and dividing by the Faraday constant
    // gives moles of charge.
    if (cd_music) return area * plane->sigma0 / faraday_c_per_mol;
    if (layer) return surface_species_charge(surface_name);
    return unknown->residual_sum;
  };
  if (is("psi")) {
    if (cd_music) return cd_psi(SK_SURFACE_PSI);
    const double la =
        unknown->masters.empty() ? 0.0 : values_of(unknown->masters[0]->species).log_activity;
    // At 298.15 K a log activity of 1 gives 2 * 0.008314 * 298.15 * 2.3026 / 96.485, about 0.118
    // V.
    return la * 2.0 * gas_constant_kj_per_mol_k * tk * ln10 / faraday_kj_per_v_mol;
  }
  if (is("psi1")) return cd_music ? cd_psi(SK_SURFACE_PSI_B) : 0.0;
  if (is("psi2")) return cd_music ? cd_psi(SK_SURFACE_PSI_D) : 0.0;
  if (is("charge")) return charge();
  if (is("charge1")) return cd_music ? area * plane->sigma1 / faraday_c_per_mol : 0.0;
  if (is("charge2")) return cd_music ? area * plane->sigma2 / faraday_c_per_mol : 0.0;
  if (is("sigma")) {
    if (cd_music) return plane->sigma0;
    // The reverse of the step in charge(), from moles of charge to charge per area. Without an
    // area the answer is 0 rather than a division by zero.
    return area > 0.0 ? charge() * faraday_c_per_mol / area : 0.0;
  }
  if (is("sigma1")) return cd_music ? plane->sigma1 : 0.0;
  if (is("sigma2")) return cd_music ? plane->sigma2 : 0.0;
  if (is("water")) return layer ? plane->mass_water : 0.0;
  // Any name not handled above is taken as an element. Unlike the property names, it must agree in
  // case.
  return layer_element_moles(*plane, property);
}

double Kestrim::list_edl_species(const char* surface_name, int& count,
                                 std::vector<std::string>& names, std::vector<double>& amounts,
                                 double& area, double& thickness) {
  system_queries.rows.clear();
  system_queries.total = 0.0;
  area = 0.0;
  thickness = 0.0;
  cxxSurface* surface = use.surface.entity;
  if (surface != nullptr && step.dl_type != 0 && surface_name != nullptr) {
    // The plane found must also carry exactly the requested name, or the list stays empty.
    if (const cxxSurfaceCharge* plane = surface->lookup_charge(surface_name);
        plane != nullptr && plane->name == surface_name) {
      const double w = model.water_mass_aq;
      const double wdl = plane->mass_water;
      // Water gets its own row from the mass of layer water, since the loop below passes over it.
      // Its amount is part of the returned total.
      if (tables.water_species != nullptr && tables.water_gfw > 0.0)
        add_row(*this, tables.water_species->name, "", wdl / tables.water_gfw);
      for (const species_record* species : model.model_species) {
        if (species->kind != SK_AQUEOUS && species->kind != SK_HYDROGEN_ION) continue;
        const double m = pow10_bounded(values_of(species).log_molality);
        const auto found = plane->g_map.find(species->charge);
        const double g = found != plane->g_map.end() ? found->second.g : 0.0;
        // The excess m * w * g plus the share dissolved in the layer's water. With m 0.001, w 1, g
        // 0.5 and wdl 0.01 the amount is 0.00051.
        add_row(*this, species->name, "", m * w * g + m * wdl);
      }
      area = plane->specific_area * plane->grams;
      thickness = surface->thickness;
    }
  }
  auto& rows = system_queries.rows;
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SystemRow& a, const SystemRow& b) { return a.amount > b.amount; });
  count = static_cast<int>(rows.size());
  // As in system_total, index 0 is a filler. Without a matching layer the count is 0 and the
  // vectors hold just that entry.
  names.assign(1, std::string());
  amounts.assign(1, 0.0);
  for (const SystemRow& row : rows) {
    names.push_back(row.name);
    amounts.push_back(row.amount);
  }
  return system_queries.total;
}

}  // namespace kestrim
