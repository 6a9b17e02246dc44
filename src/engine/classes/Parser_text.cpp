// Element names, concentration units and redox couples: text services of the
// parser for solution compositions. They read no line.
#include <array>
#include <string_view>

#include "engine/classes/Parser.h"
#include "engine/base/utilities.h"
#include "engine/base/text_utils.h"

namespace kestrim {

namespace {

// The comparison respects case, so "Mol" must be spelled as the word replacements produce it.
constexpr std::array<std::string_view, 27> accepted_units = {
    "Mol/l",   "mMol/l",   "uMol/l",   "g/l",     "mg/l",    "ug/l",
    "eq/l",    "meq/l",    "ueq/l",    "Mol/kgs", "mMol/kgs", "uMol/kgs",
    "g/kgs",   "mg/kgs",   "ug/kgs",   "eq/kgs",  "meq/kgs", "ueq/kgs",
    "Mol/kgw", "mMol/kgw", "uMol/kgw", "g/kgw",   "mg/kgw",  "ug/kgw",
    "eq/kgw",  "meq/kgw",  "ueq/kgw",
};

// Word replacements of a unit, applied in this order to the first occurrence.
constexpr std::array<std::pair<const char*, const char*>, 15> unit_words = {{
    {"milli", "m"},
    {"micro", "u"},
    {"grams", "g"},
    {"gram", "g"},
    {"moles", "Mol"},
    {"mole", "Mol"},
    {"mol", "Mol"},
    {"liter", "l"},
    {"kgh", "kgw"},
    {"ppt", "g/kgs"},
    {"ppm", "mg/kgs"},
    {"ppb", "ug/kgs"},
    {"equivalents", "eq"},
    {"equivalent", "eq"},
    {"equiv", "eq"},
}};

// Collects a valence from "(" to its matching ")", both included; false when
// a "/" or the end of the text comes first.
bool collect_valence(std::string::const_iterator& cursor,
                     std::string::const_iterator end, std::string& valence) {
  valence.clear();
  int depth = 0;
  // The "/" is not consumed. On success the cursor stands behind the closing parenthesis, so
  // "(3)/Fe" yields "(3)" and leaves "/Fe".
  while (cursor != end && *cursor != '/') {
    char c = *cursor++;
    valence += c;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return true;
  }
  return false;
}

}  // namespace

int CParser::get_elt(std::string::const_iterator& cursor,
                     std::string::const_iterator end, std::string& element) {
  element.clear();
  if (cursor == end) {
    write_error("Empty string in get_elt.  Expected an element name.");
    return 0;
  }
  char first = *cursor++;
  element += first;
  // A bracketed name runs to the "]" whatever it contains, digits included.
  if (first == '[') {
    for (;;) {
      if (cursor == end) {
        write_error("No ending bracket (]) for element name");
        ++parse_errors;
        return 0;
      }
      char c = *cursor++;
      element += c;
      if (c == ']') break;
    }
  }
  while (cursor != end && is_lower_or_underscore(*cursor)) element += *cursor++;
  // The cursor stops at the first character that does not belong to the name: "Fe(2)" gives "Fe"
  // and stays on "(".
  return 1;
}

bool CParser::canonical_units(std::string& units, bool print) {
  string_squeeze_white(units);
  string_tolower(units);
  // Longer words come first, or "grams" would leave an "s" behind. As the text is in lower case,
  // the capital in "Mol" keeps the later "mol" entry from matching again. "millimoles/liter"
  // becomes "mmoles/liter", "mMol/liter" and finally "mMol/l".
  for (const auto& [from, to] : unit_words) string_replace_first(from, to, units);
  for (const char* ending : {"/l", "/kgs", "/kgw"}) {
    std::size_t at = units.find(ending);
    // Cuts whatever follows the denominator, so "mg/kgwater" ends as "mg/kgw".
    if (at != std::string::npos) units.resize(at + std::string_view(ending).size());
  }
  for (std::string_view unit : accepted_units)
    if (units == unit) return true;
  // units keeps its rewritten form even when it is refused.
  if (print) write_error("Unknown unit, " + units);
  return false;
}

bool CParser::read_redox_couple(std::string& couple) {
  // Lowered in a copy, because the element names in couple need their capitals.
  std::string lowered = couple;
  string_tolower(lowered);
  if (lowered == "pe") {
    couple = "pe";
    return true;
  }
  // Each pass removes one plus sign: "Fe(+3)/Fe(+2)" becomes "Fe(3)/Fe(2)". This must be finished
  // before the iterators below are taken, since changing the string invalidates them.
  while (string_replace_first("(+", "(", couple)) {
  }
  auto cursor = couple.cbegin();
  const auto end = couple.cend();
  // One half: an element name, optionally required to be `same`, and its
  // valence in parentheses.
  auto read_half = [&](std::string& element, std::string& valence,
                       const std::string* same) {
    // The result is not tested: with no text left, element is empty and one of the checks below
    // refuses the half.
    get_elt(cursor, end, element);
    if (same && element != *same) {
      write_error("Redox couple must be two redox states of the same element, " +
                  couple + ".");
      return false;
    }
    if (cursor == end || *cursor != '(') {
      write_error("Element name must be followed by parentheses in redox couple, " +
                  couple + ".");
      ++parse_errors;
      return false;
    }
    if (!collect_valence(cursor, end, valence)) {
      write_error("End of line or  / encountered before end of parentheses, " +
                  couple + ".");
      return false;
    }
    return true;
  };
  std::string element, first_valence, second_element, second_valence;
  if (!read_half(element, first_valence, nullptr)) return false;
  if (cursor == end || *cursor != '/') {
    write_error(" / must follow parentheses ending first half of redox couple, " +
                couple + ".");
    return false;
  }
  ++cursor;
  if (!read_half(second_element, second_valence, &element)) return false;
  if (first_valence == second_valence) {
    write_error("Both parts of redox couple are the same, " + couple + ".");
    return false;
  }
  // The valences are compared as text, parentheses included. "(2)" sorts before "(3)", and "(-2)"
  // before "(6)" because "-" precedes the digits, so "Fe(3)/Fe(2)" is stored as "Fe(2)/Fe(3)".
  if (second_valence < first_valence) std::swap(first_valence, second_valence);
  couple = element + first_valence + "/" + element + second_valence;
  return true;
}

}  // namespace kestrim
