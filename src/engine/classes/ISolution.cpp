/*
 * Turns one concentration line of a solution into a record and sets up the container for such
 * records. The line is split into words and consumed from left to right: name and number are
 * required, each later part is optional, and a line may end after any complete part. The order of
 * the tests decides what a word means, so they cannot be swapped freely.
 */
#include "engine/classes/ISolution.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "engine/classes/Parser.h"
#include "engine/classes/Solution.h"
#include "engine/base/utilities.h"
#include "engine/base/text_utils.h"

namespace kestrim {

namespace {

std::vector<std::string> split_words(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> tokens;
  for (std::string token; words >> token;) tokens.push_back(token);
  return tokens;
}

// A word of the name: an element or master species ("Ca", "Fe(3)", "[13C]"),
// or pH or pe in any letter case.
bool is_name_word(const std::string& word) {
  return std::isupper(static_cast<unsigned char>(word[0])) || word[0] == '[' ||
         compare_nocase(word.c_str(), "ph") == 0 ||
         compare_nocase(word.c_str(), "pe") == 0;
}

// A number at the start of a word that starts like one.
bool to_number(const std::string& word, double& value) {
  char first = word[0];
  // The test of the first character turns away words such as "nan", which strtod would accept.
  // Text after the number is ignored: "1.5x" gives 1.5.
  if (!std::isdigit(static_cast<unsigned char>(first)) && first != '.' &&
      first != '-' && first != '+')
    return false;
  char* end = nullptr;
  double converted = std::strtod(word.c_str(), &end);
  if (end == word.c_str()) return false;
  value = converted;
  return true;
}

}  // namespace

cxxISolutionComp::cxxISolutionComp(KSTR_io* io) : KSTR_base(io) {}

cxxISolutionComp::~cxxISolutionComp() = default;

bool cxxISolutionComp::read(const std::string& text, const cxxSolution& solution) {
  std::string line = text;
  string_replace_first("Kg", "kg", line);
  string_replace_first("KG", "kg", line);
  // Each pass removes one blank after "kg", so that a unit stays one word: "mol/Kg  w" becomes
  // "mol/kg w" and then "mol/kgw".
  while (string_replace_first("kg ", "kg", line)) {
  }
  const std::vector<std::string> words = split_words(line);
  std::size_t next = 0;
  auto line_ends = [&] { return next >= words.size(); };

  std::string name;
  for (; !line_ends() && is_name_word(words[next]); ++next) {
    std::string word = words[next];
    // "Fe(+3)" is stored as "Fe(3)".
    string_replace_first("(+", "(", word);
    name += (name.empty() ? "" : " ") + word;
  }
  if (name.empty()) {
    write_error("No element or master species given for concentration input.");
    return false;
  }
  element = name;

  double value;
  if (line_ends() || !to_number(words[next], value)) {
    write_error("Concentration data error for " + name + " in solution input.");
    return false;
  }
  concentration = value;
  if (++next, line_ends()) return true;

  if (!solution.initial_data)
    write_error("Initial_data instance not defined in cxxISolutionComp::read", true);
  // The parser is wanted only for its unit and redox functions, so it gets an empty stream.
  std::istringstream no_input;
  CParser parser(no_input, get_io());

  std::string unit = words[next];
  // A refusal here only means that the word is tried as the next part; a refusal by the second
  // call rejects the line. Units come before redox couples because "mg/l" also contains a slash.
  if (parser.canonical_units(unit, false)) {
    if (!parser.canonical_units(unit, true)) return false;
    units = unit;
    if (++next, line_ends()) return true;
  }

  std::string word = words[next];
  string_tolower(word);
  if (word == "as") {
    ++next;
    as_formula = line_ends() ? "" : words[next++];
    if (line_ends()) return true;
  } else if (word == "gfw" || word == "gfm") {
    ++next;
    if (line_ends() || classify_token(words[next]) != CParser::number_token) {
      write_error("Expecting gram formula weight.");
      return false;
    }
    to_number(words[next++], gfw);
    if (line_ends()) return true;
  }

  if (compare_nocase(words[next].c_str(), "pe") == 0) {
    redox = words[next++];
    if (line_ends()) return true;
  } else if (words[next].find('/') != std::string::npos) {
    std::string couple = words[next];
    if (!parser.read_redox_couple(couple)) return false;
    redox = couple;
    if (++next, line_ends()) return true;
  }

  // Whatever no earlier test claimed is taken as the phase name; in "pH 7.2 Calcite 0.5" that is
  // Calcite, with index 0.5.
  phase_name = words[next++];
  if (line_ends()) return true;
  if (!to_number(words[next], value)) {
    write_error("Expected saturation index.");
    return false;
  }
  saturation_index = value;
  return true;
}

cxxISolution::cxxISolution(KSTR_io* /*io*/) : KSTR_base(nullptr) {
  // default_redox starts as "pe", so the map holds that entry from the beginning.
  redox_couples.emplace("pe", reaction_record());
}

cxxISolution::~cxxISolution() = default;

}  // namespace kestrim
