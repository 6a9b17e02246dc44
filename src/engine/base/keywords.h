// The keywords of the engine's input language: their fixed numbers, their
// upper-case names and every spelling that selects them.
//
// Both tables are constant, built once on first use (thread-safe static
// initialisation) and shared by every engine object.
#pragma once

#include <map>
#include <string>

namespace kestrim {

enum keyword_number : int {
  KEY_UNKNOWN = 0,
  KEY_END = 1,
  KEY_SOLUTION_SPECIES = 2,
  KEY_SOLUTION_MASTER_SPECIES = 3,
  KEY_SOLUTION = 4,
  KEY_PHASES = 5,
  KEY_REACTION = 6,
  KEY_MIX = 7,
  KEY_USE = 8,
  KEY_SAVE = 9,
  KEY_EXCHANGE_SPECIES = 10,
  KEY_EXCHANGE_MASTER_SPECIES = 11,
  KEY_EXCHANGE = 12,
  KEY_SURFACE_SPECIES = 13,
  KEY_SURFACE_MASTER_SPECIES = 14,
  KEY_SURFACE = 15,
  KEY_REACTION_TEMPERATURE = 16,
  KEY_INVERSE_MODELING = 17,
  KEY_GAS_PHASE = 18,
  KEY_TRANSPORT = 19,
  KEY_SELECTED_OUTPUT = 20,
  KEY_KNOBS = 21,
  KEY_PRINT = 22,
  KEY_EQUILIBRIUM_PHASES = 23,
  KEY_TITLE = 24,
  KEY_ADVECTION = 25,
  KEY_KINETICS = 26,
  KEY_INCREMENTAL_REACTIONS = 27,
  KEY_RATES = 28,
  KEY_USER_PRINT = 29,
  KEY_USER_PUNCH = 30,
  KEY_SOLID_SOLUTIONS = 31,
  KEY_SOLUTION_SPREAD = 32,
  KEY_USER_GRAPH = 33,
  KEY_LLNL_AQUEOUS_MODEL_PARAMETERS = 34,
  KEY_DATABASE = 35,
  KEY_NAMED_EXPRESSIONS = 36,
  KEY_ISOTOPES = 37,
  KEY_CALCULATE_VALUES = 38,
  KEY_ISOTOPE_RATIOS = 39,
  KEY_ISOTOPE_ALPHAS = 40,
  KEY_COPY = 41,
  KEY_PITZER = 42,
  KEY_SIT = 43,
  KEY_SOLUTION_RAW = 44,
  KEY_EXCHANGE_RAW = 45,
  KEY_SURFACE_RAW = 46,
  KEY_EQUILIBRIUM_PHASES_RAW = 47,
  KEY_KINETICS_RAW = 48,
  KEY_SOLID_SOLUTIONS_RAW = 49,
  KEY_GAS_PHASE_RAW = 50,
  KEY_REACTION_RAW = 51,
  KEY_MIX_RAW = 52,
  KEY_REACTION_TEMPERATURE_RAW = 53,
  KEY_DUMP = 54,
  KEY_SOLUTION_MODIFY = 55,
  KEY_EQUILIBRIUM_PHASES_MODIFY = 56,
  KEY_EXCHANGE_MODIFY = 57,
  KEY_SURFACE_MODIFY = 58,
  KEY_SOLID_SOLUTIONS_MODIFY = 59,
  KEY_GAS_PHASE_MODIFY = 60,
  KEY_KINETICS_MODIFY = 61,
  KEY_DELETE = 62,
  KEY_RUN_CELLS = 63,
  KEY_REACTION_MODIFY = 64,
  KEY_REACTION_TEMPERATURE_MODIFY = 65,
  KEY_REACTION_PRESSURE = 66,
  KEY_REACTION_PRESSURE_RAW = 67,
  KEY_REACTION_PRESSURE_MODIFY = 68,
  KEY_SOLUTION_MIX = 69,
  KEY_EXCHANGE_MIX = 70,
  KEY_GAS_PHASE_MIX = 71,
  KEY_KINETICS_MIX = 72,
  KEY_EQUILIBRIUM_PHASES_MIX = 73,
  KEY_SOLID_SOLUTIONS_MIX = 74,
  KEY_SURFACE_MIX = 75,
};

// Keyword number to upper-case name, 0 ("UNKNOWN") to 75.
const std::map<int, std::string>& keyword_name_table();
// Lower-case spelling (synonyms included) to keyword number.
const std::map<std::string, int>& keyword_spelling_table();

// The keyword number of a lower-case spelling; 0 when it is none. Exact match
// over the whole text: no case folding, no abbreviations.
int lookup_keyword(const std::string& spelling);

// The keyword spelling, in upper case, that a word no keyword spells most
// likely misspells: one letter away (left out, added, changed, or two
// letters swapped) for words of four to six letters, up to two for longer
// words; the first in spelling order on a tie. Empty when no spelling is
// that close, for shorter words and for words that are keywords.
std::string misspelt_keyword(const std::string& word);

// The upper-case name of a keyword number; "UNKNOWN" for any number outside
// the table.
const std::string& keyword_name(int number);

// The keyword number of the line's first token (up to white space or ";"),
// lower-cased; an empty or blank line counts as the END keyword.
int line_keyword_number(const std::string& line);

// Stores the keyword number of the line's first token in the engine's
// `line_keyword` and tells whether the line starts with a keyword.
template <class Engine>
bool lookup_line_keyword(Engine& engine, const std::string& line) {
  engine.line_keyword = line_keyword_number(line);
  return engine.line_keyword > 0;
}

}  // namespace kestrim
