// Completion of a read database: named log-K expressions are folded in,
// species and phase reactions are rewritten in master species, and master
// species, elements and species are linked and checked.
//
// Every pass starts again from the definitions as read, so a later read that
// changes the database can run the tidy again.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The number of substitutions allowed in one reaction. Definitions that refer to each other in a
// circle would otherwise keep reduce_scratch_reaction and replace_phase_terms running forever.
constexpr int most_replacements = 20;

// A single nonzero coefficient from A1 to A6 makes the expression count as analytical; both ends
// of the range are included.
bool has_analytical_terms(const double* terms) {
  return std::any_of(terms + LOGK_A1, terms + LOGK_A6 + 1, [](double v) { return v != 0.0; });
}

// A species in whose terms reactions are written: a primary master species,
// or with secondary_basis also a secondary master species.
bool is_basis(const species_record* species, bool secondary_basis) {
  return species->primary_master != nullptr ||
         (secondary_basis && species->secondary_master != nullptr);
}

}  // namespace

// Leaves one temperature form in the destination: the analytical coefficients if there are any,
// otherwise log K at 25 degrees with the reaction enthalpy. The unused form is set to zero, so the
// result does not depend on what the destination held from an earlier tidy. The volume terms are
// copied in both cases.
void Kestrim::choose_log_k_form(const double* source, double* destination) {
  if (has_analytical_terms(source)) {
    destination[LOGK_25] = 0.0;
    destination[LOGK_DELTA_H] = 0.0;
    std::copy(source + LOGK_A1, source + LOGK_A6 + 1, destination + LOGK_A1);
  } else {
    destination[LOGK_25] = source[LOGK_25];
    destination[LOGK_DELTA_H] = source[LOGK_DELTA_H];
    std::fill(destination + LOGK_A1, destination + LOGK_A6 + 1, 0.0);
  }
  std::copy(source + LOGK_DELTA_V, source + LOG_K_TERM_COUNT, destination + LOGK_DELTA_V);
}

// Looks up a named expression and reports a missing one as an input error, leaving it to the
// caller to stop on null. A null name is looked up as the empty string.
named_logk_record* Kestrim::find_named_logk_reported(const char* name) {
  named_logk_record* found = find_named_logk(name != nullptr ? name : "");
  if (found == nullptr) {
    report_input_error("Could not find named temperature expression, " + lowered_copy(name) + "\n");
  }
  return found;
}

// Adds coefficient times expression for each entry, with the same choice of form as
// choose_log_k_form. It reads the stored terms as they are, so the named expressions must have
// been resolved beforehand. On a missing name it returns 0 at once, and the entries before it stay
// added.
int Kestrim::add_named_logk_terms(double* destination, const std::vector<named_coef>& list) {
  for (const named_coef& entry : list) {
    const named_logk_record* found = find_named_logk_reported(entry.name);
    if (found == nullptr) return 0;
    const double* terms = found->log_k_terms;
    const double c = entry.coef;
    if (has_analytical_terms(terms)) {
      for (int i = LOGK_A1; i <= LOGK_A6; ++i) destination[i] += c * terms[i];
    } else {
      destination[LOGK_25] += c * terms[LOGK_25];
      destination[LOGK_DELTA_H] += c * terms[LOGK_DELTA_H];
    }
    for (int i = LOGK_DELTA_V; i < LOG_K_TERM_COUNT; ++i) destination[i] += c * terms[i];
  }
  return 1;
}

// Folds the expressions a record refers to into its own terms, depth first, so that each reference
// is complete before it is used. Callers must skip records already marked as expanded: the terms
// are added in place, and a second call would add them again.
int Kestrim::resolve_named_logk(named_logk_record& record, int depth) {
  // Depth is the sign of a cycle: two records that name each other recurse until level 16 and fail
  // there. A chain without a cycle fails too if it is nested that deep.
  if (depth >= 16) {
    report_input_error(std::string("Circular definition of named_logk? ") + record.name + "\n");
    return 0;
  }
  for (const named_coef& entry : record.add_logk) {
    named_logk_record* found = find_named_logk_reported(entry.name);
    if (found == nullptr) return 0;
    named_logk_record& referenced = *found;
    if (referenced.expanded == 0 && resolve_named_logk(referenced, depth + 1) == 0) return 0;
    // All terms are summed here without choosing between the two forms; that choice is made when
    // the record is added to a reaction.
    for (int i = 0; i < LOG_K_TERM_COUNT; ++i)
      record.log_k_terms[i] += entry.coef * referenced.log_k_terms[i];
  }
  // The mark is set after the last reference has been added, so a record that failed on the way is
  // not taken for a finished one.
  record.expanded = 1;
  return 1;
}

// Puts a species' reaction as read, unreduced, into the scratch reaction for the balance check.
// Terms without a species keep their own name and get charge 0.
void Kestrim::load_species_reaction(const species_record& species) {
  work.scratch_reaction.count = 0;
  const std::size_t terms = species.reaction.term_count();
  for (std::size_t i = 0; i < terms; ++i) {
    const reaction_token& token = species.reaction.tokens[i];
    scratch_token& term = scratch_rxn_append();
    term.name = token.species != nullptr ? token.species->name : token.name;
    term.charge = token.species != nullptr ? token.species->charge : 0.0;
    term.species = token.species;
    term.aux = nullptr;
    term.coef = token.coef;
  }
  // One zeroed term always follows the last.
  scratch_rxn_append() = scratch_token();
  // The zeroed term is a terminator beyond the count, so it must not be counted as a term.
  --work.scratch_reaction.count;
}

// For species that already belong to the basis wanted, so nothing needs replacing. The reaction
// goes in with 1 and again with -1, and the second addition also merges.
void Kestrim::scratch_rxn_identity(const species_record& species) {
  work.scratch_reaction.count = 0;
  scratch_rxn_add(species.reaction, 1.0, 0);
  scratch_rxn_add(species.reaction, -1.0, 1);
}

// Replaces terms outside the basis one at a time, searching again from the first term after each
// replacement, because a formation reaction can bring in further species to replace. Returns 0
// after a null species or too many replacements; the scratch reaction is merged even then, but it
// is not fully reduced.
int Kestrim::reduce_scratch_reaction(bool secondary_basis, const char* failure_message) {
  ScratchReaction& scratch = work.scratch_reaction;
  int result = 1;
  for (int replacements = 0;; ++replacements) {
    // Term 0 is the species or phase the reaction describes and is left alone, so the search
    // starts at 1.
    std::size_t j = 1;
    bool null_species = false;
    for (; j < scratch.count; ++j) {
      const species_record* species = scratch.tokens[j].species;
      if (species == nullptr) {
        null_species = true;
        break;
      }
      if (!is_basis(species, secondary_basis)) break;
    }
    // Reaching the end means every remaining term is in the basis. This test has to come first,
    // since the steps below read token j.
    if (j >= scratch.count) break;
    if (null_species) {
      report_input_error(std::string("NULL species pointer for species, ") +
                         (scratch.tokens[j].name != nullptr ? scratch.tokens[j].name : "") + ".");
      result = 0;
      break;
    }
    // The test comes before the substitution, so 20 replacements are carried out and the need for
    // a 21st is the error.
    if (replacements == most_replacements) {
      report_definition_error(std::string(failure_message) +
                                  (scratch.tokens[0].name != nullptr ? scratch.tokens[0].name : "") +
                                  ".",
                              false, read.input_error_count);
      result = 0;
      break;
    }
    // The term's species is formed from others: add its formation reaction
    // times the term's coefficient, which cancels the term on merging.
    const species_record* species = scratch.tokens[j].species;
    const double coef = scratch.tokens[j].coef;
    scratch_rxn_add(species->reaction, coef, 1);
  }
  scratch_rxn_merge();
  return result;
}

// Completes species, masters and elements in passes that build on each other: log K and indexes
// first, then the master links, then the reactions those links allow to be reduced, then element
// masters, and last the counts that need all of these. Moving a pass forward would make it read
// links from before this tidy. Most problems are reported and the pass goes on, so one run shows
// many errors.
int Kestrim::finish_species_table() {
  auto& species_table = tables.species_table;

  // Log K of every reaction: its own terms and the named expressions it adds.
  bool incomplete = false;
  for (auto& species : species_table) {
    if (!has_elements(species->elements)) {
      report_input_error(std::string("Elements in species have not been tabulated, ") +
                         species->name + ".");
      incomplete = true;
    }
    if (species->reaction.term_count() > 0) {
      // The species' own terms overwrite the reaction's, and the named expressions are added on
      // top. In the other order the named part would be lost.
      choose_log_k_form(species->log_k_terms, species->reaction.log_k_terms);
      add_named_logk_terms(species->reaction.log_k_terms, species->add_logk);
    } else {
      report_input_error(std::string("Reaction for species has not been defined, ") +
                         species->name + ".");
      incomplete = true;
    }
  }
  // The stop waits until the whole table has been looked at, so all incomplete species are listed
  // together. Later passes rely on each species having a reaction.
  if (incomplete) report_error_and_stop("Calculations terminating due to input errors.");

  // Indexes and balance checks.
  for (std::size_t i = 0; i < species_table.size(); ++i) {
    species_record& species = *species_table[i];
    species.index = static_cast<int>(i);
    // Links from an earlier tidy are dropped, so a species that is no longer a master species does
    // not stay in the basis.
    species.primary_master = nullptr;
    species.secondary_master = nullptr;
    if (species.check_balance != 1) continue;
    load_species_reaction(species);
    if (check_equation_balance(1) == 0) {
      report_input_error(std::string("Equation for species ") + species.name +
                         " does not balance.");
    }
  }

  // Links between master species and their species.
  auto& master_table = tables.master_table;
  tables.carbonate_species = nullptr;
  for (std::size_t m = 0; m < master_table.size(); ++m) {
    master_record& master = *master_table[m];
    const char* element_name = master.element->name;
    // A capital after the first letter signals a second element: "Ca" and "S(6)" pass, "CaCl" is
    // reported. Names that begin with a bracket are exempt.
    if (element_name[0] != '[' &&
        std::any_of(element_name + 1, element_name + std::strlen(element_name),
                    [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; })) {
      report_input_error(std::string("Element or valence name in SOLUTION_MASTER_SPECIES should "
                                     "include only one element, ") +
                         element_name + ".");
    }
    master.index = static_cast<long long>(m);
    // Alkalinity is a master without being an element of its own. Linking it would overwrite the
    // master link of the species it is expressed in.
    if (std::strcmp(element_name, "Alkalinity") != 0) {
      // The master's species as the species table holds it (indexed just
      // above): links between records reach them read-only.
      const auto at = static_cast<std::size_t>(master.species->index);
      // The link is made when the index leads back to the very same record; a species pointer from
      // outside the table fails the comparison and stays unlinked.
      if (at < species_table.size() && species_table[at].get() == master.species) {
        species_record& species = *species_table[at];
        if (master.is_primary == 1)
          species.primary_master = &master;
        else
          species.secondary_master = &master;
      }
    }
    if (std::strcmp(element_name, "C") == 0) tables.carbonate_species = master.species;
    // A weight computed from a formula replaces the stored one, in time for the check on missing
    // weights in the last pass.
    if (master.weight_formula != nullptr) {
      double gfw = 0.0;
      if (formula_gfw_cached(master.weight_formula, gfw)) {
        master.formula_weight = gfw;
      } else {
        report_input_error(std::string("Calculating gfw for master species, ") + element_name +
                           ", formula " + master.weight_formula + ".");
      }
    }
  }

  // Reactions of master species in primary master species, and the atoms of
  // the element in each master species.
  for (auto& master : master_table) {
    const species_record& species = *master->species;
    // A primary master species is already in primary terms. The others are reduced with primary
    // masters as the only basis, which needs all links from the pass above.
    if (species.primary_master != nullptr) {
      scratch_rxn_identity(species);
    } else {
      work.scratch_reaction.count = 0;
      scratch_rxn_add(species.reaction, 1.0, 0);
      reduce_scratch_reaction(false, "Could not reduce equation to primary master species, ");
    }
    scratch_rxn_copy(master->primary_reaction);
    std::string symbol;
    int length = 0;
    const char* cursor = master->element->name;
    master->coef_in_species = 0.0;
    // get_elt reads the element symbol at the front of the master's name, which is then looked up
    // among the species' elements. For H(0) with the species H2 the symbol is H and the
    // coefficient 2. If the element is not in the species, the coefficient stays 0, which the
    // mole-balance pass below tests before dividing.
    if (get_elt(cursor, symbol, length) != 0)
      for (const element_count& entry : species.elements) {
        if (entry.element == nullptr) break;
        if (symbol == entry.element->name) {
          master->coef_in_species = entry.coef;
          break;
        }
      }
  }

  // Reactions of all species in secondary master species.
  for (auto& species : species_table) {
    // Secondary master species are part of this basis too, so they keep their identity here,
    // although the pass above expressed them in primary masters.
    if (species->primary_master != nullptr || species->secondary_master != nullptr) {
      scratch_rxn_identity(*species);
    } else {
      work.scratch_reaction.count = 0;
      scratch_rxn_add(species->reaction, 1.0, 0);
      reduce_scratch_reaction(true, "Could not reduce equation to secondary master species, ");
    }
    reaction_record secondary;
    scratch_rxn_copy(secondary);
    species->set_secondary_reaction(std::move(secondary));
    // Computed from the reaction stored on the line above, so the two statements cannot change
    // places.
    species->alkalinity = calc_rxn_master_sum(species->secondary_reaction());
    species->carbonate_coef = 0.0;
    const ScratchReaction& scratch = work.scratch_reaction;
    // The scratch reaction still holds what was just copied, while the local copy has been moved
    // away. Term 0 is skipped because it is the species itself.
    if (scratch.count > 1)
      for (std::size_t j = 1; j < scratch.count; ++j)
        if (scratch.tokens[j].species != nullptr &&
            scratch.tokens[j].species == tables.carbonate_species) {
          species->carbonate_coef = scratch.tokens[j].coef;
          break;
        }
  }

  // Master and primary master of every element.
  for (auto& element : tables.element_table) {
    // The two can differ: one is the master found under the element's exact name, the other the
    // primary master of the element. Later passes go through both links, so this one comes before
    // them.
    element->master = find_master_sorted(element->name);
    if (element->master == nullptr) {
      report_input_error(std::string("No master species for element ") + element->name + ".");
    }
    element->primary_master = find_primary_master(element->name);
    if (element->primary_master == nullptr) {
      report_input_error(std::string("No master species for element ") + element->name + ".");
    }
  }

  // Every valence state needs its element's primary master species to be a
  // secondary master species as well.
  for (auto& master : master_table) {
    // The path runs from the valence state's species to its secondary master, to that master's
    // element and its primary master. The species found there must itself have a secondary master.
    // For sulfur, a master S with SO4-2 needs an entry such as S(6) with SO4-2 as well.
    if (master->is_primary == 1) continue;
    const master_record* secondary = master->species->secondary_master;
    const master_record* primary = nullptr;
    if (secondary != nullptr && secondary->element != nullptr)
      primary = secondary->element->primary_master;
    if (primary == nullptr) {
      report_input_error(
          std::string("Every primary master species for a redox element\n\tmust also "
                      "be a secondary master species.\n\tError in definitions related "
                      "to ") +
          master->species->name + " .\n");
    } else if (primary->species->secondary_master == nullptr) {
      const std::string species_name = primary->species->name;
      const std::string element_name = primary->element->name;
      report_input_error(
          "Every primary master species for a redox element\n\tmust also be a "
          "secondary master species.\n\t" +
          species_name + " is the primary master species for element " + element_name +
          ".\n\tAnother entry in SOLUTION_MASTER_SPECIES is needed.\n\tDefine species " +
          species_name +
          " as a secondary master species for a valence state.\n\tFor example: \n\t" +
          element_name + "(0)\t" + species_name + " alk gfw");
    }
  }

  // Hydrogen and oxygen of species with a mole-balance formula, and its
  // counts per master species.
  for (auto& species : species_table) {
    if (!has_elements(species->balance_elements)) continue;
    if (species->balance_formula != nullptr) {
      // The counts are divided below: start again from the formula as read,
      // so that a second tidy does not divide them twice.
      const std::string formula = species->balance_formula;
      const char* cursor = formula.c_str();
      // The parser adds to the shared element-count list, so the list and the parenthesis depth
      // are cleared first. If parsing fails, the counts already in the species are kept.
      work.element_count_used = 0;
      work.paren_depth = 0;
      if (get_secondary_in_species(cursor, 1.0) != 0) species->balance_elements = elt_count_copy();
    }
    // Both counts are rebuilt from zero, since the loop below adds to them.
    species->hydrogen_count = 0.0;
    species->oxygen_count = 0.0;
    for (element_count& entry : species->balance_elements) {
      if (entry.element == nullptr) break;
      const master_record* primary = entry.element->primary_master;
      if (primary == nullptr) continue;
      // Hydrogen and oxygen are recognised by the species of their primary master, with either H+
      // or H3O+ accepted for hydrogen. They are taken out here and are not converted to master
      // species counts.
      if (primary->species == tables.hydrogen_ion_species ||
          primary->species == tables.hydronium_species) {
        species->hydrogen_count += entry.coef;
      } else if (primary->species == tables.water_species) {
        species->oxygen_count += entry.coef;
      } else if (species->balance_formula != nullptr) {
        const master_record* master = entry.element->master;
        // An element with valence states is balanced by a secondary master, so the divisor is
        // taken from the master that stands for its primary species.
        if (master != nullptr && master->is_primary == 1 &&
            master->species->secondary_master != nullptr)
          master = master->species->secondary_master;
        if (master == nullptr) {
          report_input_error(std::string("Element in -mole_balance ") + species->balance_formula +
                             " not defined for species " + species->name + ".\n");
        } else if (master->coef_in_species == 0.0) {
          report_input_error(std::string("Master species ") + master->species->name +
                             " does not contain element " + master->element->name +
                             ", in -mole_balance " + species->balance_formula + " of species " +
                             species->name + ".");
        } else if (master->coef_in_species != 1.0) {
          // Turns atoms into moles of master species: with 2 atoms in the formula and 2 in the
          // master species, the count becomes 1. The zero case was caught above, so the division
          // is always defined.
          entry.coef /= master->coef_in_species;
        }
      }
    }
    if (species->kind == SK_EXCHANGE)
      for (const element_count& entry : species->balance_elements) {
        if (entry.element == nullptr) break;
        const master_record* primary = entry.element->primary_master;
        if (primary != nullptr && primary->species->kind == SK_EXCHANGE) {
          // A first value from the element counts. The next pass replaces it with the coefficient
          // in the reaction whenever that is not zero.
          species->equivalents = entry.coef;
          break;
        }
      }
  }

  // Equivalents of exchange and surface species from their reactions.
  for (auto& species : species_table) {
    if (species->kind != SK_EXCHANGE && species->kind != SK_SURFACE) continue;
    double x = 0.0;
    const std::size_t terms = species->secondary_reaction().term_count();
    // The first term after the species itself that is of the same kind gives the number of sites:
    // a species formed with 2 X- gets 2 equivalents. A further term of that kind is not added.
    for (std::size_t j = 1; j < terms; ++j) {
      const species_record* term = species->secondary_reaction().tokens[j].species;
      if (term != nullptr && term->kind == species->kind) {
        x = species->secondary_reaction().tokens[j].coef;
        break;
      }
    }
    if (x == 0.0) {
      report_input_error(std::string(species->kind == SK_EXCHANGE
                                         ? "No exchange species found in equation for "
                                         : "No surface species found in equation for ") +
                         species->name + ".\n");
    } else {
      species->equivalents = x;
    }
  }

  // Gram formula weights of the aqueous master species.
  for (auto& master : master_table) {
    const char* name = master->element->name;
    // The electron, H(1) and O(-2) may go without a weight; for other masters of these kinds a
    // weight of zero or less is an input error.
    if (master->kind < 3 && master->formula_weight <= 0.0 && std::strcmp(name, "E") != 0 &&
        std::strcmp(name, "e") != 0 && std::strcmp(name, "H(1)") != 0 &&
        std::strcmp(name, "O(-2)") != 0) {
      report_input_error(std::string("Gram formula wt in SOLUTION_MASTER_SPECIES should not be <= "
                                     "0.0, ") +
                         name + ".\n");
    }
  }
  return 1;
}

// Replaces phases that appear as terms in another phase's reaction by their own reactions, until
// all terms after the first are species. Returns 1 if at least one was replaced, also when a later
// one could not be found. It needs the first loop of finish_phase_table, which names term 0 of
// each phase's reaction after its phase and clears its species.
int Kestrim::replace_phase_terms() {
  ScratchReaction& scratch = work.scratch_reaction;
  int replaced = 0;
  for (int replacements = 0;; ++replacements) {
    if (scratch.count < 2) break;
    // A term without a species is taken to be a phase, and is identified by name alone.
    std::size_t j = 1;
    while (j < scratch.count && scratch.tokens[j].species != nullptr) ++j;
    if (j >= scratch.count) break;
    if (replacements == most_replacements) {
      report_definition_error(std::string("Could not remove all solids and gases from equation, ") +
                                  (scratch.tokens[0].name != nullptr ? scratch.tokens[0].name : "") +
                                  ".",
                              false, read.input_error_count);
      break;
    }
    const char* term_name = scratch.tokens[j].name != nullptr ? scratch.tokens[j].name : "";
    int index = -1;
    const phase_record* phase = find_phase_sorted(term_name, index, 0);
    if (phase == nullptr) {
      // The second search drops a state suffix, so a term written "CO2(g)" also finds a phase
      // stored as "CO2". The exact name is tried first, so a phase stored with its suffix wins.
      std::string bare = term_name;
      for (const char* suffix : {"(g)", "(s)", "(G)", "(S)"}) {
        std::size_t at = bare.find(suffix);
        if (at != std::string::npos) bare.erase(at, 3);
      }
      phase = find_phase_sorted(bare.c_str(), index, 0);
    }
    if (phase == nullptr || phase->reaction.term_count() == 0) {
      report_input_error(std::string("Phase not found, ") + term_name + ".");
      break;
    }
    // The phase's reaction in place of the term; the phase's own first term
    // then cancels the term.
    const double coef = scratch.tokens[j].coef;
    // Added without merging, so that index j still points at the term rewritten below.
    scratch_rxn_add_named(phase->reaction, coef, 0);
    const reaction_token& first = phase->reaction.tokens[0];
    scratch.tokens[j].name = first.name;
    scratch.tokens[j].species = nullptr;
    // With a coefficient of 2 and a first term of 1, the added reaction brings in 2 of the phase
    // and this term becomes -2, so the merge removes the phase. Both need the same name and a null
    // species to count as one term.
    scratch.tokens[j].coef = -coef * first.coef;
    scratch_rxn_merge();
    replaced = 1;
  }
  scratch_rxn_merge();
  return replaced;
}

// Does for phases what finish_species_table does for species, and has to run after it, because the
// reduction follows the master links and species reactions set there.
void Kestrim::finish_phase_table() {
  for (auto& phase : tables.phase_table) {
    choose_log_k_form(phase->log_k_terms, phase->reaction.log_k_terms);
    add_named_logk_terms(phase->reaction.log_k_terms, phase->add_logk);
    // This is finished for every phase before the second loop starts, because replace_phase_terms
    // may draw on the reaction of any phase, including one further down the table.
    if (!phase->reaction.tokens.empty()) {
      phase->reaction.tokens[0].name = phase->name;
      phase->reaction.tokens[0].species = nullptr;
    }
  }
  for (auto& phase : tables.phase_table) {
    ScratchReaction& scratch = work.scratch_reaction;
    scratch.count = 0;
    scratch_rxn_add_named(phase->reaction, 1.0, 0);
    if (scratch.count > 0) scratch.tokens[0].name = phase->name;
    // Phases go first: the reduction to master species stops with an error on a term that has no
    // species. The result is kept because it decides below which reaction is checked.
    phase->uses_secondary_reaction = replace_phase_terms();
    // Phase reactions are written for dissolution, species reactions for
    // formation: the values are reversed while species reactions are added.
    scratch_rxn_reverse();
    reduce_scratch_reaction(true, "Could not reduce equation to secondary master species, ");
    // The second reversal brings the reduced reaction back to the dissolution direction before it
    // is stored.
    scratch_rxn_reverse();
    scratch_rxn_copy(phase->secondary_reaction);
    if (phase->check_balance != 1) continue;
    // When other phases were substituted, the reaction as read still contains terms that are not
    // species, so the reduced one is checked. Otherwise the check uses the reaction as it was
    // read, and an error in the definition shows up directly.
    scratch_rxn_from_phase(*phase, phase->uses_secondary_reaction == 1
                                       ? phase->secondary_reaction
                                       : phase->reaction);
    if (check_equation_balance(0) == 0) {
      report_input_error(std::string("Equation for phase ") + phase->name + " does not balance.");
    }
  }
}

}  // namespace kestrim
