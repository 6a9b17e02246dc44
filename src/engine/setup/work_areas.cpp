// The engine's two work areas, the element-count list and the scratch
// reaction, and the order of the model's species list. Both lists only
// grow; a user clears one by setting its count to 0.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Both spellings count as the hydrogen ion, and a null species counts as neither, so
// sort_species_list can ask about either entry before it looks at element names.
bool is_hydrogen_ion_name(const species_record* species) {
  return species != nullptr &&
         (std::strcmp(species->name, "H+") == 0 || std::strcmp(species->name, "H3O+") == 0);
}

// Element name of the master record of a species (secondary, else primary).
const char* master_element_name(const species_record* species) {
  const master_record* master =
      species->secondary_master != nullptr ? species->secondary_master : species->primary_master;
  return master != nullptr && master->element != nullptr ? master->element->name : "";
}

}  // namespace

// The vector's size is only storage; element_count_used tells how many entries are live. Growth at
// least doubles the storage, so repeated appends rarely reallocate: size 8 with 9 needed becomes
// 16, and size 0 with 1 needed becomes 1. A resize can move the entries, so pointers and
// references into the list do not survive it.
void Kestrim::elt_count_grow(std::size_t needed) {
  if (work.element_counts.size() < needed) work.element_counts.resize(std::max(needed, 2 * work.element_counts.size()));
}

void Kestrim::elt_count_append(const element_record* element, double coef) {
  elt_count_grow(work.element_count_used + 1);
  work.element_counts[work.element_count_used++] = {element, coef};
}

// Stops at the first entry without an element or at the end of the vector, whichever comes first.
// The list must not be work.element_counts itself, because an append can reallocate that vector
// during the loop. Repeated elements stay separate until elt_count_merge runs.
void Kestrim::elt_count_add(const std::vector<element_count>& list, double multiplier) {
  for (const element_count& entry : list) {
    if (entry.element == nullptr) break;
    elt_count_append(entry.element, entry.coef * multiplier);
  }
}

int Kestrim::elt_count_merge() {
  std::size_t n = work.element_count_used;
  // An empty list has to leave here, since the code below ends with a count of at least 1.
  if (n <= 1) return 1;
  auto first = work.element_counts.begin();
  // Sorting by name puts entries of one element next to each other, which the single pass below
  // relies on. Each live entry needs a non-null element.
  std::sort(first, first + static_cast<std::ptrdiff_t>(n),
            [](const element_count& a, const element_count& b) {
              return std::strncmp(a.element->name, b.element->name, 256) < 0;
            });
  // kept is the index of the last merged entry and never runs ahead of i, so the list can be
  // compacted in place. Ca 1, O 3, O 1 becomes Ca 1, O 4 with a count of 2. Entries whose sum is
  // zero are kept.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (work.element_counts[i].element == work.element_counts[kept].element)
      work.element_counts[kept].coef += work.element_counts[i].coef;
    else
      work.element_counts[++kept] = work.element_counts[i];
  }
  work.element_count_used = kept + 1;
  return 1;
}

// Takes two hydrogens for each oxygen, and then the correction, off the hydrogen coefficient. With
// H 3, O 1 and a correction of 1 the result is 3 - 2 - 1 = 0. Without oxygen the list is merged
// but its coefficients are not corrected.
void Kestrim::elt_count_fix_hydrogen(double correction) {
  // Merging first leaves one entry per element, so the single pointers found below stand for the
  // whole amount of hydrogen and oxygen.
  elt_count_merge();
  element_count* hydrogen = nullptr;
  element_count* oxygen = nullptr;
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    element_count& entry = work.element_counts[i];
    if (std::strcmp(entry.element->name, "H") == 0) hydrogen = &entry;
    if (std::strcmp(entry.element->name, "O") == 0) oxygen = &entry;
  }
  if (oxygen == nullptr) return;
  if (hydrogen != nullptr) {
    hydrogen->coef = hydrogen->coef - 2.0 * oxygen->coef - correction;
    return;
  }
  double o = oxygen->coef;
  const species_record* h_ion = tables.hydrogen_ion_species;
  if (h_ion != nullptr && h_ion->primary_master != nullptr) {
    // With no hydrogen entry to adjust, one is added as if its coefficient had been 0: O 2 and a
    // correction of 0 give -4. The append may reallocate the list, so the hydrogen and oxygen
    // pointers must not be used after it.
    elt_count_append(h_ion->primary_master->element, -2.0 * o - correction);
    // The new entry sits at the end; merging again restores the name order.
    elt_count_merge();
  }
}

// Reads the live entries as they stand, without merging, so a repeated element is passed to
// accumulate once per entry.
cxxNameCoef Kestrim::elt_count_to_name_coef() {
  cxxNameCoef totals;
  for (std::size_t i = 0; i < work.element_count_used; ++i)
    totals.accumulate(work.element_counts[i].element->name, work.element_counts[i].coef);
  return totals;
}

// Merges the work list in place as a side effect, so its order and count can change for the
// caller. The result is an independent copy of the live entries only, not of the spare storage
// behind them.
std::vector<element_count> Kestrim::elt_count_copy() {
  elt_count_merge();
  std::vector<element_count> list(work.element_counts.begin(),
                                  work.element_counts.begin() +
                                      static_cast<std::ptrdiff_t>(work.element_count_used));
  // The extra entry closes the list; elt_count_add ends at an entry without an element.
  list.push_back({});
  return list;
}

// Hands out the next slot and counts it at once. A reused slot still holds the values of an
// earlier reaction, so the caller must set the fields it relies on. The reference is good only
// until the next append, which may reallocate the tokens.
scratch_token& Kestrim::scratch_rxn_append() {
  ScratchReaction& scratch = work.scratch_reaction;
  if (scratch.tokens.size() <= scratch.count)
    scratch.tokens.resize(std::max<std::size_t>(scratch.count + 1, 2 * scratch.tokens.size()));
  return scratch.tokens[scratch.count++];
}

bool Kestrim::scratch_rxn_add(const reaction_record& reaction, double multiplier, int merge) {
  ScratchReaction& scratch = work.scratch_reaction;
  // A count of 0 marks the scratch reaction as cleared. The log k terms and plane charges are then
  // overwritten rather than added to, so leftovers of the previous reaction do not leak in.
  if (scratch.count == 0) {
    std::copy(std::begin(reaction.log_k_terms), std::end(reaction.log_k_terms), scratch.log_k_terms);
    std::copy(std::begin(reaction.plane_charges), std::end(reaction.plane_charges),
              scratch.plane_charges);
  } else {
    for (int i = 0; i < LOG_K_TERM_COUNT; ++i)
      scratch.log_k_terms[i] += multiplier * reaction.log_k_terms[i];
    for (int i = 0; i < 3; ++i) scratch.plane_charges[i] += multiplier * reaction.plane_charges[i];
  }
  for (const reaction_token& token : reaction.tokens) {
    // A token without a species ends the reaction here, even if it has a name;
    // scratch_rxn_add_named is the variant that carries on over name-only tokens.
    if (token.species == nullptr) break;
    scratch_token& term = scratch_rxn_append();
    term.name = token.species->name;
    term.species = token.species;
    term.coef = multiplier * token.coef;
  }
  if (merge == 1) scratch_rxn_merge();
  return true;
}

bool Kestrim::scratch_rxn_add_named(const reaction_record& reaction, double multiplier,
                                    int merge) {
  ScratchReaction& scratch = work.scratch_reaction;
  if (scratch.count == 0)
    std::copy(std::begin(reaction.log_k_terms), std::end(reaction.log_k_terms), scratch.log_k_terms);
  else
    for (int i = 0; i < LOG_K_TERM_COUNT; ++i)
      scratch.log_k_terms[i] += multiplier * reaction.log_k_terms[i];
  for (const reaction_token& token : reaction.tokens) {
    // Only a token with neither species nor name ends the list. A name-only term keeps a null
    // species, and scratch_rxn_merge then compares it by its name pointer.
    if (token.species == nullptr && token.name == nullptr) break;
    scratch_token& term = scratch_rxn_append();
    term.name = token.species != nullptr ? token.species->name : token.name;
    term.species = token.species;
    term.coef = multiplier * token.coef;
  }
  if (merge != 0) scratch_rxn_merge();
  return true;
}

// The first term keeps its place, because swapping, merging and copying from a phase treat
// position 0 as special. Sorting therefore matters only from three terms on. Each later term needs
// a non-null name.
int Kestrim::scratch_rxn_sort() {
  ScratchReaction& scratch = work.scratch_reaction;
  if (scratch.count > 2)
    std::sort(scratch.tokens.begin() + 1, scratch.tokens.begin() + static_cast<std::ptrdiff_t>(scratch.count),
              [](const scratch_token& a, const scratch_token& b) {
                return std::strcmp(a.name, b.name) < 0;
              });
  return 1;
}

void Kestrim::scratch_rxn_merge() {
  ScratchReaction& scratch = work.scratch_reaction;
  // With fewer than three terms there is at most one behind the first, so nothing can combine.
  if (scratch.count < 3) return;
  scratch_rxn_sort();
  std::vector<scratch_token>& terms = scratch.tokens;
  // Terms 1 .. kept hold the merged terms; kept == 0 means none is kept.
  std::size_t kept = 1;
  for (std::size_t i = 2; i < scratch.count; ++i) {
    bool combine = false;
    // After a cancellation kept can be 0. The guard then stops the next term from being combined
    // with the first term of the reaction, which must stay apart.
    if (kept >= 1) {
      const scratch_token& last = terms[kept];
      if (terms[i].species != nullptr)
        combine = last.species != nullptr && last.species == terms[i].species;
      else
        combine = last.species == nullptr && last.name == terms[i].name;
    }
    if (combine) {
      terms[kept].coef += terms[i].coef;
      // A sum within 1e-5 of zero counts as cancelled, and its slot is given to the next term. For
      // a first term followed by Ca 1, Ca -1, Cl 2, kept goes from 1 to 0 and back to 1, leaving
      // the first term and Cl 2. Only a combined sum is tested; a lone small coefficient stays.
      if (std::fabs(terms[kept].coef) <= 1e-5) --kept;
    } else {
      ++kept;
      terms[kept].name = terms[i].name;
      terms[kept].species = terms[i].species;
      terms[kept].coef = terms[i].coef;
    }
  }
  scratch.count = kept + 1;
}

bool Kestrim::scratch_rxn_copy(reaction_record& reaction) {
  const ScratchReaction& scratch = work.scratch_reaction;
  std::copy(std::begin(scratch.log_k_terms), std::end(scratch.log_k_terms), reaction.log_k_terms);
  std::copy(std::begin(scratch.plane_charges), std::end(scratch.plane_charges),
            reaction.plane_charges);
  // One token more than the live terms: three terms give four tokens, the last being the empty one
  // that closes the reaction. Earlier tokens of the target are overwritten or cut off.
  reaction.tokens.resize(scratch.count + 1);
  for (std::size_t i = 0; i < scratch.count; ++i)
    reaction.tokens[i] = {scratch.tokens[i].species, scratch.tokens[i].coef, scratch.tokens[i].name};
  reaction.tokens[scratch.count] = reaction_token();
  return true;
}

// Replaces the scratch terms from position 0 on instead of appending, and leaves the log k terms
// and plane charges as they were. Species pointers are set to null, so scratch_coef_of and
// scratch_rxn_swap_first, which match through the species, find none of these terms.
bool Kestrim::scratch_rxn_from_phase(const phase_record& phase, const reaction_record& reaction) {
  ScratchReaction& scratch = work.scratch_reaction;
  std::size_t terms = reaction.term_count();
  // The extra place guarantees that slot 0 exists even for a reaction without terms. The vector is
  // never shrunk.
  scratch.tokens.resize(std::max(scratch.tokens.size(), terms + 1));
  scratch_token& first = scratch.tokens[0];
  first.name = phase.formula;
  first.charge = 0.0;
  if (phase.formula != nullptr) {
    // The charge of the formula text: the signs and digits behind its name.
    std::string formula = phase.formula;
    std::string token;
    int length = 0;
    const char* cursor = formula.c_str();
    get_token(cursor, token, first.charge, length);
  }
  first.species = nullptr;
  first.aux = nullptr;
  // The first coefficient comes from the phase's own reaction, while the terms after it come from
  // the reaction argument, whose first token is skipped.
  first.coef = phase.reaction.tokens.empty() ? 0.0 : phase.reaction.tokens[0].coef;
  std::size_t written = 1;
  for (std::size_t i = 1; i < terms; ++i) {
    const reaction_token& source = reaction.tokens[i];
    scratch_token& term = scratch.tokens[written++];
    term.name = source.species != nullptr ? source.species->name : source.name;
    term.charge = source.species != nullptr ? source.species->charge : 0.0;
    term.species = nullptr;
    term.aux = nullptr;
    term.coef = source.coef;
  }
  scratch.count = written;
  return true;
}

// Returns the first match at or after start, so repeated species must be merged beforehand if
// their sum is wanted. A start of 1 leaves out the first term. A result of 0 can mean an absent
// species as well as a zero coefficient.
double Kestrim::scratch_coef_of(const char* name, std::size_t start) {
  const ScratchReaction& scratch = work.scratch_reaction;
  for (std::size_t i = start; i < scratch.count; ++i) {
    const species_record* species = scratch.tokens[i].species;
    if (species != nullptr && std::strcmp(species->name, name) == 0) return scratch.tokens[i].coef;
  }
  return 0.0;
}

void Kestrim::scratch_rxn_print() {
  const ScratchReaction& scratch = work.scratch_reaction;
  write_output("\tlog k data:\n");
  for (double value : scratch.log_k_terms) write_output(format_string("\t\t%f\n", value));
  write_output("\tdz data:\n");
  for (double value : scratch.plane_charges) write_output(format_string("\t\t%f\n", value));
  write_output("\tReaction stoichiometry\n");
  for (std::size_t i = 0; i < scratch.count; ++i)
    write_output(format_string("\t\t%-20s\t%10.2f\n",
                               scratch.tokens[i].name != nullptr ? scratch.tokens[i].name : "",
                               scratch.tokens[i].coef));
  write_output("\n");
}

// Changes the sign of the log k terms and plane charges only; the coefficients of the terms are
// left alone.
void Kestrim::scratch_rxn_reverse() {
  ScratchReaction& scratch = work.scratch_reaction;
  for (double& value : scratch.log_k_terms) value = -value;
  for (double& value : scratch.plane_charges) value = -value;
}

// Brings the named species to position 0 and scales the whole reaction so that its coefficient
// becomes -1. Returns 0 and leaves the scratch reaction unchanged if no term has that species.
int Kestrim::scratch_rxn_swap_first(const char* name) {
  ScratchReaction& scratch = work.scratch_reaction;
  std::size_t found = scratch.count;
  for (std::size_t i = 0; i < scratch.count; ++i) {
    const species_record* species = scratch.tokens[i].species;
    if (species != nullptr && std::strcmp(species->name, name) == 0) {
      found = i;
      break;
    }
  }
  if (found == scratch.count) {
    report_input_error(std::string("Could not find token in equation, ") + name + ".");
    for (std::size_t i = 0; i < scratch.count; ++i)
      write_output(format_string("%f\t%s\t", scratch.tokens[i].coef,
                                 scratch.tokens[i].name != nullptr ? scratch.tokens[i].name : ""));
    write_output("\n");
    return 0;
  }
  scratch_token& first = scratch.tokens[0];
  scratch_token& other = scratch.tokens[found];
  std::swap(first.name, other.name);
  std::swap(first.species, other.species);
  std::swap(first.coef, other.coef);
  // The coefficient now in front must not be zero. If it is 2, the factor is -0.5: the coefficient
  // becomes -1, and a log k term of 4 becomes -2. Log k terms, plane charges and coefficients
  // share the factor, so they keep describing the same reaction.
  double factor = -1.0 / first.coef;
  for (double& value : scratch.log_k_terms) value *= factor;
  for (double& value : scratch.plane_charges) value *= factor;
  for (std::size_t i = 0; i < scratch.count; ++i) scratch.tokens[i].coef *= factor;
  return 1;
}

int Kestrim::sort_species_list() {
  if (work.species_list.size() <= 1) return 1;
  std::sort(work.species_list.begin(), work.species_list.end(),
            [this](const species_list_entry& a, const species_list_entry& b) {
              // Entries of one master species (most comparisons) go by
              // molality; names are interned, so equal pointers are equal names.
              if (a.master_species != b.master_species) {
                bool a_first = is_hydrogen_ion_name(a.master_species);
                bool b_first = is_hydrogen_ion_name(b.master_species);
                // This decides only when exactly one of the two is the hydrogen ion, whose species
                // go to the front. Otherwise the element names decide.
                if (a_first != b_first) return a_first;
                const char* a_name = master_element_name(a.master_species);
                const char* b_name = master_element_name(b.master_species);
                if (a_name != b_name) {
                  const int order = std::strcmp(a_name, b_name);
                  if (order != 0) return order < 0;
                }
              }
              // Larger molality comes first, so -3 precedes -5. This also orders species whose
              // different masters share an element name, which mixes them in one group. The values
              // must not be NaN, or the comparison is no valid ordering for std::sort.
              return values_of(a.species).log_molality > values_of(b.species).log_molality;
            });
  return 1;
}

// Builds the master's name from the surface name and the plane, then looks it up: "Hfo" gives
// "Hfo_psi", "Hfo_psib" or "Hfo_psid". A null name returns null without a lookup, whereas an
// unknown plane is reported as an error.
const master_record* Kestrim::surface_get_psi_master(const char* name, int plane) {
  if (name == nullptr) return nullptr;
  std::string psi = std::string(name) + "_psi";
  if (plane == SK_SURFACE_PSI_B)
    psi += "b";
  else if (plane == SK_SURFACE_PSI_D)
    psi += "d";
  else if (plane != SK_SURFACE_PSI)
    report_error_and_stop("Unknown plane for surface_get_psi_master");
  return find_master_sorted(psi.c_str());
}

}  // namespace kestrim
