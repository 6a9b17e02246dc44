// Parameters of the specific-ion interaction models (Pitzer and SIT): the
// parameter of one data line, its storage under a key that does not depend
// on the order of the species, the linking of the parameters to the species
// table after a read, and the lists of the species and parameters of the
// current model.
//
// Linking gives every aqueous species of the table a slot (cations, neutral
// species and anions in three ranges), resolves the species of every
// parameter to its slot, makes the unsymmetrical-mixing parameters of every
// pair of cations and of anions, and sets the alphas and the multiplicity
// factors that the equations use.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The next token of a parameter line; tokens are separated by white space or
// ";". Empty at the end of the line.
std::string next_parameter_token(const char*& cursor) {
  while (*cursor != '\0' && (std::isspace(static_cast<unsigned char>(*cursor)) || *cursor == ';'))
    ++cursor;
  const char* start = cursor;
  while (*cursor != '\0' && !std::isspace(static_cast<unsigned char>(*cursor)) && *cursor != ';')
    ++cursor;
  return std::string(start, cursor);
}

// A token that is a number as a whole.
bool parameter_number(const std::string& token, double& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end != token.c_str() && *end == '\0';
}

bool three_species(int type) {
  return type == PZ_ZETA || type == PZ_PSI || type == PZ_MU || type == PZ_ETA;
}

// The key of a parameter: its type, then its distinct species names in byte
// order, each followed by a blank.
std::string parameter_key(const pitzer_parameter& p) {
  std::vector<std::string> names;
  for (const char* name : p.species)
    if (name != nullptr) names.emplace_back(name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string key = std::to_string(p.type) + " ";
  for (const std::string& name : names) key += name + " ";
  return key;
}

void store_parameter(Kestrim& engine, std::vector<std::unique_ptr<pitzer_parameter>>& list,
                     std::map<std::string, std::size_t>& index,
                     std::unique_ptr<pitzer_parameter> parameter) {
  if (parameter == nullptr || parameter->type == PZ_OTHER) return;
  const std::string key = parameter_key(*parameter);
  auto found = index.find(key);
  if (found == index.end()) {
    index.emplace(key, list.size());
    list.push_back(std::move(parameter));
    return;
  }
  const char* const* s = parameter->species;
  if (s[2] != nullptr)
    engine.report_warning(engine.format_string("Redefinition of parameter, %s %s %s\n", s[0],
                                               s[1], s[2]));
  else
    engine.report_warning(engine.format_string("Redefinition of parameter, %s %s\n",
                                               s[0] != nullptr ? s[0] : "",
                                               s[1] != nullptr ? s[1] : ""));
  list[found->second] = std::move(parameter);
}

void rebuild_keys(const std::vector<std::unique_ptr<pitzer_parameter>>& list,
                  std::map<std::string, std::size_t>& index) {
  index.clear();
  for (std::size_t i = 0; i < list.size(); ++i) index[parameter_key(*list[i])] = i;
}

// Slots for the aqueous species of the table: cations from 0, neutral
// species from N, anions from 2N. Returns the map of names to slots.
std::map<std::string, int> fill_slots(Kestrim& engine) {
  Kestrim::IonInteractionTables& t = engine.ion_interaction;
  const std::size_t n = engine.tables.species_table.size();
  t.slots.assign(3 * n, nullptr);
  t.cation_count = t.neutral_count = t.anion_count = 0;
  std::map<std::string, int> by_name;
  for (const auto& owned : engine.tables.species_table) {
    species_record* species = owned.get();
    if (species->kind != SK_AQUEOUS && species->kind != SK_HYDROGEN_ION) continue;
    int slot;
    if (species->charge < -0.001)
      slot = static_cast<int>(2 * n) + t.anion_count++;
    else if (species->charge > 0.001)
      slot = t.cation_count++;
    else
      slot = static_cast<int>(n) + t.neutral_count++;
    t.slots[static_cast<std::size_t>(slot)] = species;
    by_name.emplace(species->name, slot);
  }
  engine.ion_interaction_state.last_temperature = -100.0;
  engine.ion_interaction_state.last_pressure = -100.0;
  if (engine.knobs.iterations < 200) engine.knobs.iterations = 200;
  return by_name;
}

// Resolves the species of a parameter to slots; reports the first name
// without a slot and returns false, or true when all resolve.
bool resolve_species(Kestrim& engine, pitzer_parameter& p, const std::map<std::string, int>& slots,
                     bool stop_at_first) {
  bool all = true;
  const int needed = three_species(p.type) ? 3 : (p.type == PZ_APHI ? 0 : 2);
  for (int k = 0; k < 3; ++k) {
    p.species_index[k] = -1;
    if (p.species[k] == nullptr) continue;
    auto found = slots.find(p.species[k]);
    if (found != slots.end()) {
      p.species_index[k] = found->second;
      continue;
    }
    if (k >= needed) continue;
    all = false;
    engine.read.last_message = engine.format_string(
        "Species for Pitzer parameter not defined in SOLUTION_SPECIES, %s", p.species[k]);
    engine.report_input_error(engine.read.last_message);
    if (stop_at_first) return false;
  }
  return all;
}

double slot_charge(const Kestrim& engine, int slot) {
  return engine.ion_interaction.slots[static_cast<std::size_t>(slot)]->charge;
}

// The slots of the first two species of a parameter, the smaller first:
// the same for both orders of the pair.
std::pair<int, int> unordered_pair(const pitzer_parameter& p) {
  const int* x = p.species_index;
  return {std::min(x[0], x[1]), std::max(x[0], x[1])};
}

}  // namespace

std::unique_ptr<pitzer_parameter> Kestrim::read_pitzer_parameter(const char* line, int count) {
  if (line == nullptr || count == 1 || count < 0 || count > 3) return nullptr;
  const char* cursor = line;
  auto parameter = std::make_unique<pitzer_parameter>();
  for (int k = 0; k < count; ++k) {
    const std::string token = next_parameter_token(cursor);
    if (token.empty()) {
      if (k > 0)
        report_warning(std::string("Parameter line without numbers is ignored:\n") + line);
      return nullptr;
    }
    const char first = token[0];
    if (!std::isupper(static_cast<unsigned char>(first)) && first != '[' && first != '(') {
      report_input_error(std::string("Wrong number of species for a Pitzer parameter.\n") + line);
    }
    parameter->species[k] = string_intern(token);
  }
  int numbers = 0;
  for (; numbers < 6; ++numbers) {
    const std::string token = next_parameter_token(cursor);
    double value = 0.0;
    if (!parameter_number(token, value)) break;
    if (!finite_input(value, token)) return nullptr;
    parameter->coefs[numbers] = value;
  }
  if (numbers == 0) {
    // A line that names its species but gives no value is a mistake worth
    // showing; a blank line is not.
    if (count > 0 || !next_parameter_token(line).empty())
      report_warning(std::string("Parameter line without numbers is ignored:\n") + line);
    return nullptr;
  }
  return parameter;
}

void Kestrim::store_pitzer_parameter(std::unique_ptr<pitzer_parameter> parameter) {
  store_parameter(*this, ion_interaction.pitzer_params, ion_interaction.pitzer_param_index,
                  std::move(parameter));
}

void Kestrim::store_sit_parameter(std::unique_ptr<pitzer_parameter> parameter) {
  store_parameter(*this, ion_interaction.sit_params, ion_interaction.sit_param_index,
                  std::move(parameter));
}

charge_pair_record* Kestrim::find_theta_parameter(double z1, double z2) {
  for (const auto& record : ion_interaction.theta_params)
    if ((record->z1 == z1 && record->z2 == z2) || (record->z1 == z2 && record->z2 == z1))
      return record.get();
  return nullptr;
}

int Kestrim::link_pitzer_parameters() {
  IonInteractionTables& t = ion_interaction;
  const std::map<std::string, int> by_name = fill_slots(*this);
  const std::size_t n = tables.species_table.size();

  // Unsymmetrical-mixing parameters of every pair of cations and of anions,
  // made anew.
  std::erase_if(t.pitzer_params, [](const auto& p) { return p->type == PZ_ETHETA; });
  auto add_pairs = [&](std::size_t first, int count) {
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j) {
        auto p = std::make_unique<pitzer_parameter>();
        p->type = PZ_ETHETA;
        p->species[0] = t.slots[first + static_cast<std::size_t>(i)]->name;
        p->species[1] = t.slots[first + static_cast<std::size_t>(j)]->name;
        p->coefs[0] = 1.0;
        t.pitzer_params.push_back(std::move(p));
      }
  };
  add_pairs(0, t.cation_count);
  add_pairs(2 * n, t.anion_count);

  for (const auto& p : t.pitzer_params)
    if (!resolve_species(*this, *p, by_name, true)) return 0;

  // The MacInnes scale: Cl- and the K+/Cl- parameters.
  auto cl = by_name.find("Cl-");
  t.macinnes_cl_slot = cl != by_name.end() ? cl->second : -1;
  t.kcl_b0 = t.kcl_b1 = t.kcl_c0 = nullptr;
  for (const auto& p : t.pitzer_params) {
    if (p->species[0] == nullptr || p->species[1] == nullptr) continue;
    const std::string a = p->species[0], b = p->species[1];
    if (!((a == "K+" && b == "Cl-") || (a == "Cl-" && b == "K+"))) continue;
    if (p->type == PZ_B0) t.kcl_b0 = p.get();
    if (p->type == PZ_B1) t.kcl_b1 = p.get();
    if (p->type == PZ_C0) t.kcl_c0 = p.get();
  }
  if (t.kcl_b0 == nullptr && t.kcl_b1 == nullptr && t.kcl_c0 == nullptr && t.macinnes_on == 1) {
    report_warning("No KCl interaction parameters, turning off MacInnis scaling.");
    t.macinnes_on = 0;
  }

  // Default alphas by the charges of the pair, then those of ALPHAS lines.
  for (const auto& p : t.pitzer_params) {
    if (p->type != PZ_B1 && p->type != PZ_B2) continue;
    const double z0 = std::fabs(slot_charge(*this, p->species_index[0]));
    const double z1 = std::fabs(slot_charge(*this, p->species_index[1]));
    int kind = 3;
    if (std::fabs(z0 - 1.0) < 1e-8 || std::fabs(z1 - 1.0) < 1e-8)
      kind = 1;
    else if (std::fabs(z0 - 2.0) < 1e-8 && std::fabs(z1 - 2.0) < 1e-8)
      kind = 2;
    if (p->type == PZ_B1)
      p->alpha = kind == 2 ? 1.4 : 2.0;
    else
      p->alpha = kind == 3 ? 50.0 : 12.0;
  }
  // The first B1 and B2 parameter of each pair of species, found once: the
  // ALPHAS lines of a block are then applied in one pass, however many.
  std::map<std::pair<int, int>, std::pair<pitzer_parameter*, pitzer_parameter*>> b1_b2_of_pair;
  for (const auto& p : t.pitzer_params) {
    if (p->type != PZ_B1 && p->type != PZ_B2) continue;
    auto& [b1, b2] = b1_b2_of_pair[unordered_pair(*p)];
    pitzer_parameter*& first = p->type == PZ_B1 ? b1 : b2;
    if (first == nullptr) first = p.get();
  }
  for (const auto& alphas : t.pitzer_params) {
    if (alphas->type != PZ_ALPHAS) continue;
    auto found = b1_b2_of_pair.find(unordered_pair(*alphas));
    if (found == b1_b2_of_pair.end()) continue;
    if (found->second.first != nullptr) found->second.first->alpha = alphas->coefs[0];
    if (found->second.second != nullptr) found->second.second->alpha = alphas->coefs[1];
  }

  // One record per pair of charges of the unsymmetrical-mixing parameters.
  t.theta_params.clear();
  for (const auto& p : t.pitzer_params) {
    if (p->type != PZ_ETHETA) continue;
    const double zi = slot_charge(*this, p->species_index[0]);
    const double zj = slot_charge(*this, p->species_index[1]);
    charge_pair_record* record = find_theta_parameter(zi, zj);
    if (record == nullptr) {
      t.theta_params.push_back(std::make_unique<charge_pair_record>());
      record = t.theta_params.back().get();
      record->z1 = zi;
      record->z2 = zj;
      record->index = static_cast<int>(t.theta_params.size()) - 1;
    }
    p->charge_pair = record;
  }

  // Multiplicity factors of the lambda and mu terms.
  for (const auto& p : t.pitzer_params) {
    const int* s = p->species_index;
    if (p->type == PZ_MU) {
      double factor = 6.0;
      if (s[0] == s[1] && s[1] == s[2] && slot_charge(*this, s[0]) == 0.0)
        factor = 1.0;
      else if (s[0] == s[1] || s[1] == s[2] || s[0] == s[2])
        factor = 3.0;
      p->osmotic_factor = factor;
      std::fill(std::begin(p->gamma_factors), std::end(p->gamma_factors), factor);
    } else if (p->type == PZ_LAMBDA) {
      const bool same = s[0] == s[1];
      p->osmotic_factor = same ? 0.5 : 1.0;
      p->gamma_factors[0] = p->gamma_factors[1] = same ? 1.0 : 2.0;
    }
  }
  rebuild_keys(t.pitzer_params, t.pitzer_param_index);
  return 1;
}

int Kestrim::link_sit_parameters() {
  IonInteractionTables& t = ion_interaction;
  const std::map<std::string, int> by_name = fill_slots(*this);
  for (const auto& p : t.sit_params) resolve_species(*this, *p, by_name, false);
  rebuild_keys(t.sit_params, t.sit_param_index);
  return get_input_error_count() == 0 ? 1 : 0;
}

namespace {

// The slot lists of the current model, common to both models: with
// macinnes_slot >= 0 that slot is taken whether or not its species is in the
// model.
void build_model_lists(Kestrim& engine, int macinnes_slot) {
  const Kestrim::IonInteractionTables& t = engine.ion_interaction;
  Kestrim::IonInteractionState& s = engine.ion_interaction_state;
  const std::size_t n = t.slots.size();
  s.present.assign(n, 0);
  s.molality.assign(n, 0.0);
  s.ln_gamma.assign(n, 0.0);
  for (std::vector<int>* list : {&s.species_slots, &s.cation_slots, &s.neutral_slots,
                                 &s.anion_slots, &s.ion_slots})
    list->clear();
  s.parameters.clear();
  s.last_temperature = -100.0;
  const double log_minimum = std::log10(engine.knobs.minimum_total);
  const int third = static_cast<int>(n / 3);
  const int ranges[3][2] = {{0, t.cation_count},
                            {third, third + t.neutral_count},
                            {2 * third, 2 * third + t.anion_count}};
  std::vector<int>* lists[3] = {&s.cation_slots, &s.neutral_slots, &s.anion_slots};
  for (int r = 0; r < 3; ++r) {
    for (int slot = ranges[r][0]; slot < ranges[r][1]; ++slot) {
      const species_record* species = t.slots[static_cast<std::size_t>(slot)];
      if (species == nullptr) continue;
      if (engine.values_of(species).in_model == 0 && slot != macinnes_slot) continue;
      s.present[static_cast<std::size_t>(slot)] = 1;
      s.species_slots.push_back(slot);
      lists[r]->push_back(slot);
      if (r != 1) s.ion_slots.push_back(slot);
      const double log_molality = engine.values_of(species).log_molality;
      if (log_molality > log_minimum)
        s.molality[static_cast<std::size_t>(slot)] = Kestrim::pow10_bounded(log_molality);
    }
  }
  if (macinnes_slot >= 0) s.present[static_cast<std::size_t>(macinnes_slot)] = 1;
}

}  // namespace

int Kestrim::pitzer_model_lists() {
  const IonInteractionTables& t = ion_interaction;
  IonInteractionState& s = ion_interaction_state;
  const int macinnes_slot = t.macinnes_on == 1 ? t.macinnes_cl_slot : -1;
  build_model_lists(*this, macinnes_slot);
  auto present = [&s](int slot) { return slot >= 0 && s.present[static_cast<std::size_t>(slot)] == 1; };
  for (const auto& p : t.pitzer_params) {
    const int* k = p->species_index;
    if (!present(k[0]) || !present(k[1])) continue;
    if (three_species(p->type) && !present(k[2])) continue;
    // Mixing terms of two ions of the same charge are 0.
    if (p->type == PZ_ETHETA && p->charge_pair != nullptr &&
        p->charge_pair->z1 == p->charge_pair->z2)
      continue;
    s.parameters.push_back(p.get());
  }
  return 1;
}

int Kestrim::sit_model_lists() {
  IonInteractionState& s = ion_interaction_state;
  build_model_lists(*this, -1);
  for (const auto& p : ion_interaction.sit_params) {
    const int* k = p->species_index;
    if (k[0] >= 0 && k[1] >= 0 && s.present[static_cast<std::size_t>(k[0])] == 1 &&
        s.present[static_cast<std::size_t>(k[1])] == 1)
      s.parameters.push_back(p.get());
  }
  return 1;
}

// The model preparation's last step while a model is in force.
int Kestrim::pitzer_param_temperature() { return pitzer_model_lists(); }

int Kestrim::sit_param_temperature() { return sit_model_lists(); }

}  // namespace kestrim
