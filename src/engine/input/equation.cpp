// Parsing of species formulas and reaction equations.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Turns the text of a reaction equation into a signed list of species, and a formula into counts
// of elements. parse_equation reads term by term through parse_species_token, which takes a
// coefficient with get_coef and then a name and charge with get_token, all moving one cursor. The
// terms collect in work.scratch_reaction, with the defined species or the phase as term 0, and
// check_equation_balance reads them from there. Element counts go to the shared
// work.element_counts, which both of these empty before counting and merge afterwards.
constexpr std::size_t max_length = 255;  // longest coefficient, number or charge text

bool is_bracket_or_paren(char c) { return c == '(' || c == ')' || c == '[' || c == ']'; }

// The cast matters: isalpha is undefined for a negative char, which a byte above 127 can be.
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Characters that end the charge text behind a species name.
bool is_charge_stop(char c) {
  return c == '=' || c == '\0' || is_alpha(c) || is_bracket_or_paren(c);
}

}  // namespace

// Rewrites the text to one spelling per whole charge, so that "Al+++" and "Al+3" end up as the
// same species name. Empty text means charge 0. After a return of 0 the charge must not be used.
int Kestrim::parse_charge_text(std::string& text, double& charge) {
  if (text.empty()) {
    charge = 0.0;
    return 1;
  }
  if (text[0] != '+' && text[0] != '-') {
    report_error("Character string for charge does not start with + or -,\t" + text + ".");
    return 0;
  }
  long value;
  // A run of one sign counts by its length: "++" is 2, "---" is -3 and a lone "-" is -1.
  if (text.find_first_not_of(text[0]) == std::string::npos) {
    value = static_cast<long>(text.size());
    if (text[0] == '-') value = -value;
  } else {
    // A signed decimal integer ("+010" is ten), optionally followed by a
    // point: zeros only keep the integer; other digits make a fractional
    // charge, kept as written.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() + 1 || errno == ERANGE || value > INT_MAX || value < INT_MIN) {
      report_error("Error in character string for charge, " + text + ".");
      return 0;
    }
    if (*end != '\0') {
      if (*end != '.') {
        report_error("Error in character string for charge, " + text + ".");
        return 0;
      }
      // "+2.00" runs to the end here and is handled as 2 below; "+2.5" stops at the 5 and is read
      // again whole as 2.5.
      const char* after = end + 1;
      while (*after == '0') ++after;
      if (*after != '\0') {
        char* number_end = nullptr;
        charge = std::strtod(text.c_str(), &number_end);
        if (*number_end != '\0') {
          report_error("Error in character string for charge, " + text + ".");
          return 0;
        }
        // Returns before the rewriting below, which can express whole charges only.
        return 1;
      }
    }
  }
  // "+0" loses its text, so the name becomes that of the neutral species.
  if (value == 0)
    text.clear();
  else if (value == 1 || value == -1)
    text.assign(1, value > 0 ? '+' : '-');
  else {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%-+ld", value);
    text = buffer;
  }
  charge = static_cast<double>(value);
  return 1;
}

// Expects the cursor on the first character of a name, with the coefficient already taken by
// get_coef. Gives the name with its rewritten charge in token, and in length the characters as
// written: "Al+++" gives "Al+3" but length 5.
int Kestrim::get_token(const char*& cursor, std::string& token, double& charge, int& length) {
  token.clear();
  const char* start = cursor;
  if (*cursor == '+' || *cursor == '-' || *cursor == '=' || *cursor == '\0') {
    report_error(std::string("NULL string detected in get_token, ") + start + ".");
    return 0;
  }
  while (*cursor != '\0' && *cursor != '+' && *cursor != '-' && *cursor != '=') {
    // A bracketed part is copied in one piece, so a sign or "=" inside it does not end the name.
    if (*cursor == '[') {
      const char* close = cursor;
      while (*close != '\0' && *close != ']') ++close;
      if (*close != ']') {
        report_error(std::string("No final bracket \"]\" for element name, ") + start + ".");
        return 0;
      }
      token.append(cursor, close + 1);
      cursor = close + 1;
      continue;
    }
    token += *cursor++;
  }
  int name_length = static_cast<int>(token.size());
  if (*cursor == '=' || *cursor == '\0') {
    charge = 0.0;
    length = name_length;
    return 1;
  }
  // The charge text runs from the sign that ended the name. When the next
  // species starts right behind it, the last sign collected separates the two
  // and is left for the caller.
  const char* charge_start = cursor;
  const char* last_sign = cursor;
  // For "Ca+2+SO4-2" the scan runs over "+2+" and stops at S with last_sign on the second plus.
  // The charge text is then "+2", and the second plus is left for get_coef as the sign of the next
  // term.
  while (!is_charge_stop(*cursor)) {
    if (*cursor == '+' || *cursor == '-') last_sign = cursor;
    ++cursor;
  }
  // With a single sign, as in "CaSO4+H2O", last_sign equals charge_start, so the charge text is
  // empty and the charge 0. At "=" or the end, the whole text belongs to the charge.
  if (*cursor != '=' && *cursor != '\0') cursor = last_sign;
  std::string charge_text(charge_start, cursor);
  if (charge_text.size() > max_length) {
    report_error("The charge on a species has exceeded MAX_LENGTH characters.");
    return 0;
  }
  int raw_length = static_cast<int>(charge_text.size());
  if (parse_charge_text(charge_text, charge) == 0) return 0;
  token += charge_text;
  length = name_length + raw_length;
  return 1;
}

void Kestrim::remove_state_suffixes(std::string& formula) {
  for (const char* suffix : {"(g)", "(s)", "(G)", "(S)"}) {
    std::size_t at = formula.find(suffix);
    if (at != std::string::npos) formula.erase(at, 3);
  }
}

int Kestrim::is_species_char(int c) {
  if (std::isalpha(c) || std::isdigit(c)) return 1;
  // strchr also finds the terminating zero of its string, so c is tested for that first.
  return c != '\0' && std::strchr("+-=().:_[]", c) != nullptr ? 1 : 0;
}

// Fills the scratch reaction and elements from one equation; association 1 means a species
// definition, 0 a phase. An error returns 0 at once and can leave the scratch reaction half
// filled, so use it only after a return of 1.
int Kestrim::parse_equation(std::string& text, std::vector<element_count>& elements,
                            int association) {
  work.paren_depth = 0;
  // The caller's text itself is changed. Terms are told apart by signs, not spaces: "H+ + OH-" is
  // parsed as "H++OH-".
  text.erase(std::remove_if(text.begin(), text.end(), is_space_char), text.end());
  for (char c : text) {
    if (is_species_char(static_cast<unsigned char>(c)) == 0) {
      report_error(format_string("Character is not allowed, %c (octal: %o).", c,
                                 static_cast<unsigned>(static_cast<unsigned char>(c))));
      return 0;
    }
  }

  ScratchReaction& scratch = work.scratch_reaction;
  scratch.count = 0;
  std::fill(std::begin(scratch.log_k_terms), std::end(scratch.log_k_terms), 0.0);
  std::fill(std::begin(scratch.plane_charges), std::end(scratch.plane_charges), 0.0);

  // Left-hand side. A phase's dissolution reaction keeps the products
  // positive, so its left-hand coefficients are negated.
  const char* cursor = text.c_str();
  while (*cursor != '=') {
    if (*cursor == '\0') {
      report_error("Equation has no equal sign.\n\t" + text);
      return 0;
    }
    if (parse_species_token(cursor) == 0) return 0;
    // "CaCO3 = Ca+2 + CO3-2" read as a phase gives CaCO3 -1, Ca+2 1 and CO3-2 1.
    if (association == 0) scratch.tokens[scratch.count - 1].coef *= -1.0;
  }
  ++cursor;

  // A species definition names the defined species first on the right: it
  // becomes term 0, with coefficient -1.
  if (association == 1) {
    // "Ca+2 + CO3-2 = CaCO3" collects 1 and 1 on the left, then CaCO3 with -1; the swaps put CaCO3
    // at term 0 and move Ca+2 to its place.
    if (parse_species_token(cursor) == 0) return 0;
    scratch_token& defined = scratch.tokens[scratch.count - 1];
    defined.coef *= -1.0;
    scratch_token& first = scratch.tokens[0];
    std::swap(first.name, defined.name);
    std::swap(first.charge, defined.charge);
    std::swap(first.coef, defined.coef);
  }
  while (*cursor != '\0') {
    if (parse_species_token(cursor) == 0) return 0;
    if (association == 1) scratch.tokens[scratch.count - 1].coef *= -1.0;
  }
  if (scratch.count == 0) {
    report_error("Equation has no species.\n\t" + text);
    return 0;
  }
  // The code below takes term 0 as the defined species or phase, so the sort has to leave it in
  // front.
  scratch_rxn_sort();

  // Composition of the first term, without its phase-state suffix.
  work.element_count_used = 0;
  std::string formula = scratch.tokens[0].name;
  remove_state_suffixes(formula);
  const char* formula_cursor = formula.c_str();
  // Counts with the coefficient of term 0, and the sign is turned round when the counts are
  // stored: at -1, CaCO3 is counted as Ca -1, C -1, O -3 and stored as 1, 1, 3.
  if (get_elts_in_species(formula_cursor, scratch.tokens[0].coef) == 0) return 0;
  elt_count_merge();

  elements.clear();
  elements.reserve(work.element_count_used + 1);
  for (std::size_t i = 0; i < work.element_count_used; ++i)
    elements.push_back({work.element_counts[i].element, -work.element_counts[i].coef});
  // An empty entry closes the list; the reserve above includes a place for it.
  elements.push_back({});
  return 1;
}

int Kestrim::parse_species_token(const char*& cursor) {
  scratch_token& term = scratch_rxn_append();
  term = scratch_token{};
  if (get_coef(term.coef, cursor) == 0) return 0;
  std::string name;
  int length = 0;
  if (get_token(cursor, name, term.charge, length) == 0) return 0;
  // The local name ends with this call, so the term keeps the interned pointer.
  term.name = string_intern(name);
  return 1;
}

// Leaves the cursor on the character after the coefficient. No number means 1 and a bare sign 1 or
// -1; "=" or the end of the text is an error, because a term is expected.
int Kestrim::get_coef(double& coef, const char*& cursor) {
  char c = *cursor;
  char next = c == '\0' ? '\0' : cursor[1];
  if (is_alpha(c) || is_bracket_or_paren(c)) {
    coef = 1.0;
    return 1;
  }
  if ((c == '+' || c == '-') && (is_alpha(next) || is_bracket_or_paren(next))) {
    coef = c == '+' ? 1.0 : -1.0;
    ++cursor;
    return 1;
  }
  // Signs and points are gathered freely and strtod judges the result: "+2" passes, "+-2" and
  // "1.5.2" fail. An e is not taken as an exponent, so "2e-" is 2 of the species "e-".
  if (is_digit_char(c) || c == '+' || c == '-' || c == '.') {
    const char* start = cursor;
    while (is_digit_char(*cursor) || *cursor == '+' || *cursor == '-' || *cursor == '.') ++cursor;
    std::string number(start, cursor);
    if (number.size() > max_length) {
      report_error("Coefficient has more than MAX_LENGTH characters.");
      return 0;
    }
    errno = 0;
    char* end = nullptr;
    coef = std::strtod(number.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(coef)) {
      report_error("Error converting coefficient in get_coef, " + number + ".");
      return 0;
    }
    return 1;
  }
  report_error(std::string("Illegal equation construct detected in get_coef.\n\t") + cursor + ".");
  return 0;
}

// The element name at the cursor: its first character, a bracketed part up
// to "]" when it starts with "[", then lower-case letters and "_".
int Kestrim::read_element_name(const char*& cursor, std::string& name,
                               const char* missing_bracket_message) {
  name.clear();
  if (*cursor == '\0') {
    report_error("Empty string in get_elt.  Expected an element name.");
    return 0;
  }
  int result = 1;
  if (*cursor == '[') {
    while (*cursor != '\0' && *cursor != ']') name += *cursor++;
    if (*cursor == ']') {
      name += *cursor++;
    } else {
      report_input_error(missing_bracket_message);
      result = 0;
    }
  } else {
    name += *cursor++;
  }
  while (is_lower_or_underscore(*cursor)) name += *cursor++;
  return result;
}

int Kestrim::get_elt(const char*& cursor, std::string& name, int& length) {
  const char* start = cursor;
  int result = read_element_name(cursor, name, "No ending bracket (]) for element name");
  length = static_cast<int>(cursor - start);
  return result;
}

int Kestrim::get_secondary_elt(const char*& cursor, std::string& name, int& length) {
  const char* start = cursor;
  int result = read_element_name(cursor, name, "Did not find ending bracket (])");
  // A valence in parentheses ("Fe(+3)" gives Fe(3), "S(-2)" S(-2)); any
  // other parenthesis starts a group, as in Ca(OH)2.
  if (result == 1 && *cursor == '(') {
    // The cursor moves only if a ")" follows directly: in "Ca(OH)2" the probe stops at O and the
    // parenthesis is left for the group reader. The plus is dropped, so "Fe(+3)" and "Fe(3)" share
    // one name.
    std::string valence = "(";
    const char* probe = cursor + 1;
    while (is_digit_char(*probe) || *probe == '-' || *probe == '.' || *probe == '+') {
      if (*probe != '+') valence += *probe;
      ++probe;
    }
    if (*probe == ')') {
      name += valence + ")";
      cursor = probe + 1;
    }
  }
  length = static_cast<int>(cursor - start);
  return result;
}

// No number at the cursor means 1 and leaves the cursor in place, so "Ca" counts one atom. A
// second point ends the number.
int Kestrim::get_num(const char*& cursor, double& value) {
  value = 1.0;
  if (!is_digit_char(*cursor) && *cursor != '.') return 1;
  const char* start = cursor;
  bool point = false;
  while (is_digit_char(*cursor) || (*cursor == '.' && !point)) {
    if (*cursor == '.') point = true;
    ++cursor;
  }
  std::string number(start, cursor);
  if (number.size() > max_length) {
    report_input_error("Number was greater than MAX_LENGTH characters.");
    return 0;
  }
  errno = 0;
  value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(value)) {
    report_input_error("Converting number in get_num, " + number + ".");
    return 0;
  }
  return 1;
}

// Appends to the element list without emptying it, so the species of a reaction can be summed. The
// cursor is passed twice: by reference to be moved, and by value to keep the start of the formula
// for messages.
int Kestrim::get_elts_in_species(const char*& cursor, double factor) {
  work.paren_depth = 0;
  return count_formula_elements(cursor, factor, false, cursor, 0);
}

int Kestrim::get_secondary_in_species(const char*& cursor, double factor) {
  work.paren_depth = 0;
  return count_formula_elements(cursor, factor, true, cursor, 0);
}

// Does the work of the two readers above through a cache keyed by the name. The factor is not part
// of the record, so one record serves calls with different factors.
int Kestrim::count_name_elements(const char* name, double factor, bool secondary) {
  auto& cache = secondary ? tables.parsed_secondary_formulas : tables.parsed_formulas;
  auto found = cache.find(name);
  if (found == cache.end()) {
    // Read once, recording what the reader appends and multiplies; a
    // formula the reader had something to say about is read every time.
    parsed_formula record;
    // Entries already in the list belong to earlier species; this offset ties a list index to its
    // atom in the record.
    record.first_count = work.element_count_used;
    work.formula_record = &record;
    const char* cursor = name;
    const int read_ok = secondary ? get_secondary_in_species(cursor, factor)
                                  : get_elts_in_species(cursor, factor);
    // The record is local and about to be moved, so the pointer to it must not outlast the read.
    work.formula_record = nullptr;
    if (read_ok != 0 && record.reusable) cache.emplace(name, std::move(record));
    return read_ok;
  }
  // Repeats the multiplications in the order of the first read, inner group first. "Ca(OH)2" holds
  // O with count 1 and multiplier 2, so a factor of -1 appends -2.
  for (const parsed_formula::atom& atom : found->second.atoms) {
    double coef = factor * atom.count;
    for (int m = 0; m < atom.multiplier_count; ++m) coef *= atom.multipliers[m];
    elt_count_append(atom.element, coef);
  }
  return 1;
}

// Appends the elements of a formula (or of one parenthesised group of it) to
// the element-count list; valence states are kept in the names when
// `secondary` is set. `formula` is the whole formula, for messages.
int Kestrim::count_formula_elements(const char*& cursor, double factor, bool secondary,
                                    const char* formula, int depth) {
  // Bounds the recursion, so that deeply nested input ends in an error and not in an exhausted
  // stack.
  if (depth > max_formula_depth) {
    report_error("Formula nested deeper than " + std::to_string(max_formula_depth) +
                 " levels of parentheses and hydrate parts: " + text_excerpt(formula));
    return 0;
  }
  for (;;) {
    char c = *cursor;
    // A sign begins the charge, which plays no part in the composition.
    if (c == '+' || c == '-' || c == '\0') {
      if (work.paren_depth == 0) return 1;
      report_error(std::string("Unbalanced parentheses: ") + formula);
      return 0;
    }
    if (c == ')') {
      // Nested calls share the depth through work, so a ")" without its "(" takes it to -1.
      if (--work.paren_depth < 0) {
        report_error("Too many right parentheses.");
        return 0;
      }
      ++cursor;
      return 1;
    }
    if (c == '(' || c == ':') {
      // A group "( ... )n", or a hydrate part ":n ..." that runs to the end
      // of the formula; both multiply what they add.
      std::size_t first = work.element_count_used;
      double multiplier = 1.0;
      if (c == '(') {
        if (cursor[1] == ')') {
          report_warning("Empty parentheses.");
          if (work.formula_record != nullptr) work.formula_record->reusable = false;
        }
        ++work.paren_depth;
        ++cursor;
        if (count_formula_elements(cursor, factor, secondary, formula, depth + 1) == 0) return 0;
        if (get_num(cursor, multiplier) == 0) return 0;
      } else {
        // The count of a hydrate part stands in front: "CaSO4:2H2O" adds H 2 and O 1, then doubles
        // them to 4 and 2.
        ++cursor;
        if (get_num(cursor, multiplier) == 0) return 0;
        first = work.element_count_used;
        if (count_formula_elements(cursor, factor, secondary, formula, depth + 1) == 0) return 0;
      }
      for (std::size_t i = first; i < work.element_count_used; ++i)
        work.element_counts[i].coef *= multiplier;
      if (parsed_formula* record = work.formula_record; record != nullptr && multiplier != 1.0) {
        for (std::size_t i = first; i < work.element_count_used; ++i) {
          // This index holds because an atom is recorded for each append below; the two must stay
          // paired, and the list must not be merged during the read.
          parsed_formula::atom& atom = record->atoms[i - record->first_count];
          // With no room for another multiplier the record is given up, while the counts of this
          // read stay right.
          if (atom.multiplier_count == parsed_formula::most_multipliers)
            record->reusable = false;
          else
            atom.multipliers[atom.multiplier_count++] = multiplier;
        }
      }
      continue;
    }
    // A lower-case e counts as an element only before "-", which is how the electron "e-" is read.
    if (std::isupper(static_cast<unsigned char>(c)) || c == '[' || (c == 'e' && cursor[1] == '-')) {
      std::string name;
      int length = 0;
      int read_ok =
          secondary ? get_secondary_elt(cursor, name, length) : get_elt(cursor, name, length);
      if (read_ok == 0) return 0;
      element_record* element = find_or_add_element(name.c_str());
      double count = 1.0;
      if (get_num(cursor, count) == 0) return 0;
      // "SO4" with factor -2 appends S -2 and O -8.
      elt_count_append(element, factor * count);
      if (work.formula_record != nullptr) work.formula_record->atoms.push_back({element, count});
      continue;
    }
    report_error(format_string(
        secondary ? "Parsing error in get_secondary_in_species, unexpected character, %c."
                  : "Parsing error in get_elts_in_species, unexpected character, %c.",
        c));
    return 0;
  }
}

// Works on the scratch reaction left by parse_equation and replaces the element list. Imbalances
// in charge and in elements are all reported before 0 is returned, whereas a wrong first
// coefficient or an unreadable formula returns at once.
int Kestrim::check_equation_balance(int association) {
  work.paren_depth = 0;
  work.element_count_used = 0;
  const ScratchReaction& scratch = work.scratch_reaction;
  if (scratch.count == 0 || equal_within(scratch.tokens[0].coef, -1.0, 1e-9) == 0) {
    report_error(association == 1 ? "Coefficient of first species on rhs is not equal to 1.0."
                                  : "Coefficient of mineral (first on lhs) is not equal to 1.0.");
    return 0;
  }
  double charge_sum = 0.0;
  for (std::size_t i = 0; i < scratch.count; ++i) {
    const scratch_token& term = scratch.tokens[i];
    charge_sum += term.charge * term.coef;
    if (term.name == nullptr) continue;
    const char* cursor = term.name;
    if (get_elts_in_species(cursor, term.coef) == 0) return 0;
  }
  // Until the merge an element has one entry per occurrence; afterwards its coefficient is the sum
  // over the reaction, which should be zero.
  elt_count_merge();
  int balanced = 1;
  if (std::fabs(charge_sum) > 1e-9) {
    report_error(format_string("Equation is not charge balanced, right - left = %7.4f moles charge",
                               charge_sum));
    balanced = 0;
  }
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    const element_count& entry = work.element_counts[i];
    // The electron is left out because its balance is already judged by the charge sum.
    if (std::fabs(entry.coef) > 1e-9 && std::strcmp(entry.element->name, "e") != 0) {
      report_error(
          format_string("Equation does not balance for element, %s: right - left = %7.4f moles",
                        entry.element->name, entry.coef));
      balanced = 0;
    }
  }
  return balanced;
}

}  // namespace kestrim
