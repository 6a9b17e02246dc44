// A small database built directly in an engine's tables: water, the
// hydrogen ion, the electron, carbonate and calcium, with the log K values of
// the NBS tables (Plummer and Busenberg 1982 for the carbonate system;
// log K of H2 and O2 from the standard potentials of the H+/H2 and O2/H2O
// couples).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/keywords.h"
#include "engine/engine_test_support.h"

namespace kestrim::test {

struct Term {
  const char* species;
  double coef;
};

struct Atom {
  const char* element;
  double count;
};

class MiniDatabase {
 public:
  EngineWithHub hub;
  Kestrim& engine = hub.engine;

  MiniDatabase() = default;

  element_record* element(const char* name, double gfw = 0.0) {
    element_record* record = engine.find_or_add_element(name);
    if (gfw != 0.0) record->formula_weight = gfw;
    return record;
  }

  // A species formed from terms: the reaction is written as the readers
  // write it, the species first with coefficient -1, then each term with the
  // coefficient it has on the left-hand side of the equation.
  species_record* species(const char* name, double charge, std::initializer_list<Atom> atoms,
                          std::initializer_list<Term> terms, double log_k, int kind = SK_AQUEOUS) {
    species_record* record = engine.find_or_add_species(name, charge, 1);
    record->kind = kind;
    record->log_k_terms[LOGK_25] = log_k;
    record->elements.clear();
    for (const Atom& atom : atoms) record->elements.push_back({element(atom.element), atom.count});
    record->elements.push_back({});
    record->reaction = reaction_record();
    record->reaction.tokens.push_back({record, -1.0, record->name});
    for (const Term& term : terms) {
      species_record* other = engine.find_or_add_species(term.species, 0.0, 0);
      record->reaction.tokens.push_back({other, term.coef, other->name});
    }
    record->reaction.tokens.push_back({});
    return record;
  }

  // A master species of a primary element or of a valence state.
  master_record* master(const char* element_name, const char* species_name, double alkalinity,
                        double gfw, bool primary) {
    engine.delete_master_by_name(element_name);
    master_record* record = engine.new_master();
    engine.tables.master_table.emplace_back(record);
    record->element = element(element_name, primary ? gfw : 0.0);
    record->species = engine.find_or_add_species(species_name, 0.0, 0);
    record->alkalinity = alkalinity;
    record->formula_weight = gfw;
    record->is_primary = primary ? 1 : 0;
    record->kind = record->species->kind;
    return record;
  }

  // A phase dissolving into terms (written as the readers write a phase: the
  // phase first with -1, products positive, reactants negative).
  phase_record* phase(const char* name, const char* formula, std::initializer_list<Atom> atoms,
                      std::initializer_list<Term> terms, double log_k) {
    phase_record* record = engine.find_or_add_phase(name);
    record->formula = engine.string_intern(formula);
    record->log_k_terms[LOGK_25] = log_k;
    for (const Atom& atom : atoms) record->elements.push_back({element(atom.element), atom.count});
    record->elements.push_back({});
    record->reaction.tokens.push_back({nullptr, -1.0, record->name});
    for (const Term& term : terms) {
      // A term written with "(g)" or "(s)" names a phase, not a species.
      std::string text = term.species;
      std::string lower = text;
      string_tolower(lower);
      if (lower.find("(g)") != std::string::npos || lower.find("(s)") != std::string::npos) {
        record->reaction.tokens.push_back({nullptr, term.coef, engine.string_intern(text)});
        continue;
      }
      species_record* other = engine.find_or_add_species(term.species, 0.0, 0);
      record->reaction.tokens.push_back({other, term.coef, other->name});
    }
    record->reaction.tokens.push_back({});
    return record;
  }

  // Water, hydrogen ion, electron, H2 and O2 with their master species; the
  // hydrogen ion is H+, or H3O+ when hydronium is set.
  void basic_species(bool hydronium = false) {
    const char* proton = hydronium ? "H3O+" : "H+";
    const double water = hydronium ? 1.0 : 0.0;  // H2O carried by each H3O+
    if (hydronium)
      species(proton, 1.0, {{"H", 3}, {"O", 1}}, {{proton, 1}}, 0.0, SK_HYDROGEN_ION);
    else
      species(proton, 1.0, {{"H", 1}}, {{proton, 1}}, 0.0, SK_HYDROGEN_ION);
    species("e-", -1.0, {{"e", 1}}, {{"e-", 1}}, 0.0, SK_ELECTRON);
    species("H2O", 0.0, {{"H", 2}, {"O", 1}}, {{"H2O", 1}}, 0.0, SK_WATER);
    species("OH-", -1.0, {{"O", 1}, {"H", 1}}, {{"H2O", 1 + water}, {proton, -1}}, -14.0);
    species("H2", 0.0, {{"H", 2}}, {{proton, 2}, {"e-", 2}, {"H2O", -2 * water}}, -3.15);
    species("O2", 0.0, {{"O", 2}}, {{"H2O", 2 + 4 * water}, {proton, -4}, {"e-", -4}}, -86.08);
    Tables& t = engine.tables;
    (hydronium ? t.hydronium_species : t.hydrogen_ion_species) = engine.species_to_define(proton);
    t.electron_species = engine.species_to_define("e-");
    t.water_species = engine.species_to_define("H2O");
    t.dihydrogen_species = engine.species_to_define("H2");
    t.dioxygen_species = engine.species_to_define("O2");
    master("H", proton, -1.0, 1.008, true);
    master("H(1)", proton, -1.0, 1.008, false);
    master("E", "e-", 0.0, 0.0, true);
    master("O", "H2O", 0.0, 16.0, true);
    master("O(-2)", "H2O", 0.0, 0.0, false);
    element("H", 1.008);
    element("O", 16.0);
  }

  // Carbonate and calcium species (log K at 25 C from the NBS tables).
  void carbonate_species() {
    species("CO3-2", -2.0, {{"C", 1}, {"O", 3}}, {{"CO3-2", 1}}, 0.0);
    species("Ca+2", 2.0, {{"Ca", 1}}, {{"Ca+2", 1}}, 0.0);
    species("HCO3-", -1.0, {{"H", 1}, {"C", 1}, {"O", 3}}, {{"CO3-2", 1}, {"H+", 1}}, 10.329);
    species("CO2", 0.0, {{"C", 1}, {"O", 2}},
            {{"CO3-2", 1}, {"H+", 2}, {"H2O", -1}}, 16.681);
    species("CaHCO3+", 1.0, {{"Ca", 1}, {"H", 1}, {"C", 1}, {"O", 3}},
            {{"Ca+2", 1}, {"HCO3-", 1}}, 1.106);
    master("C", "CO3-2", 2.0, 12.011, true);
    master("Ca", "Ca+2", 0.0, 40.08, true);
    element("C", 12.011);
    element("Ca", 40.08);
  }

  void full() {
    basic_species();
    carbonate_species();
  }

  // The tidy of a database read: the keyword counters say which blocks the
  // read held.
  void tidy(std::initializer_list<int> keywords = {KEY_SOLUTION_SPECIES}) {
    engine.read.keyword_counts.assign(KEYWORD_COUNT, 0);
    for (int k : keywords) ++engine.read.keyword_counts[k];
    engine.tidy_after_read();
  }

  using Tables = Kestrim::Tables;
};

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The term of a reaction that names a species, or null.
inline const reaction_token* term_of(const reaction_record& reaction, const char* name) {
  for (std::size_t i = 1; i < reaction.term_count(); ++i)
    if (reaction.tokens[i].species != nullptr && reaction.tokens[i].species->name == std::string(name))
      return &reaction.tokens[i];
  return nullptr;
}

}  // namespace kestrim::test
