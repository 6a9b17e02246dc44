/*
 * Turns words of the input into keyword numbers and numbers back into printable names, using two
 * constant maps. Several spellings may lead to one number, while each number has a single name.
 * Exact recognition runs from a line to its first word in lower case and then to a search of the
 * spelling map. A word that this search does not know can be compared with all spellings by edit
 * distance, to suggest the nearest one. Nothing changes after the maps are built on first use, so
 * the calls may come in any order.
 */
#include "engine/base/keywords.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace kestrim {

// Maps a keyword number to its one canonical name. A number left out here is still recognised in
// input, but keyword_name() then reports it as UNKNOWN. The map is built on the first call and the
// reference stays valid until the program's static objects are destroyed.
const std::map<int, std::string>& keyword_name_table() {
  static const std::map<int, std::string> table = {
      {KEY_UNKNOWN, "UNKNOWN"},
      {KEY_END, "END"},
      {KEY_SOLUTION_SPECIES, "SOLUTION_SPECIES"},
      {KEY_SOLUTION_MASTER_SPECIES, "SOLUTION_MASTER_SPECIES"},
      {KEY_SOLUTION, "SOLUTION"},
      {KEY_PHASES, "PHASES"},
      {KEY_REACTION, "REACTION"},
      {KEY_MIX, "MIX"},
      {KEY_USE, "USE"},
      {KEY_SAVE, "SAVE"},
      {KEY_EXCHANGE_SPECIES, "EXCHANGE_SPECIES"},
      {KEY_EXCHANGE_MASTER_SPECIES, "EXCHANGE_MASTER_SPECIES"},
      {KEY_EXCHANGE, "EXCHANGE"},
      {KEY_SURFACE_SPECIES, "SURFACE_SPECIES"},
      {KEY_SURFACE_MASTER_SPECIES, "SURFACE_MASTER_SPECIES"},
      {KEY_SURFACE, "SURFACE"},
      {KEY_REACTION_TEMPERATURE, "REACTION_TEMPERATURE"},
      {KEY_INVERSE_MODELING, "INVERSE_MODELING"},
      {KEY_GAS_PHASE, "GAS_PHASE"},
      {KEY_TRANSPORT, "TRANSPORT"},
      {KEY_SELECTED_OUTPUT, "SELECTED_OUTPUT"},
      {KEY_KNOBS, "KNOBS"},
      {KEY_PRINT, "PRINT"},
      {KEY_EQUILIBRIUM_PHASES, "EQUILIBRIUM_PHASES"},
      {KEY_TITLE, "TITLE"},
      {KEY_ADVECTION, "ADVECTION"},
      {KEY_KINETICS, "KINETICS"},
      {KEY_INCREMENTAL_REACTIONS, "INCREMENTAL_REACTIONS"},
      {KEY_RATES, "RATES"},
      {KEY_USER_PRINT, "USER_PRINT"},
      {KEY_USER_PUNCH, "USER_PUNCH"},
      {KEY_SOLID_SOLUTIONS, "SOLID_SOLUTIONS"},
      {KEY_SOLUTION_SPREAD, "SOLUTION_SPREAD"},
      {KEY_USER_GRAPH, "USER_GRAPH"},
      {KEY_LLNL_AQUEOUS_MODEL_PARAMETERS, "LLNL_AQUEOUS_MODEL_PARAMETERS"},
      {KEY_DATABASE, "DATABASE"},
      {KEY_NAMED_EXPRESSIONS, "NAMED_EXPRESSIONS"},
      {KEY_ISOTOPES, "ISOTOPES"},
      {KEY_CALCULATE_VALUES, "CALCULATE_VALUES"},
      {KEY_ISOTOPE_RATIOS, "ISOTOPE_RATIOS"},
      {KEY_ISOTOPE_ALPHAS, "ISOTOPE_ALPHAS"},
      {KEY_COPY, "COPY"},
      {KEY_PITZER, "PITZER"},
      {KEY_SIT, "SIT"},
      {KEY_SOLUTION_RAW, "SOLUTION_RAW"},
      {KEY_EXCHANGE_RAW, "EXCHANGE_RAW"},
      {KEY_SURFACE_RAW, "SURFACE_RAW"},
      {KEY_EQUILIBRIUM_PHASES_RAW, "EQUILIBRIUM_PHASES_RAW"},
      {KEY_KINETICS_RAW, "KINETICS_RAW"},
      {KEY_SOLID_SOLUTIONS_RAW, "SOLID_SOLUTIONS_RAW"},
      {KEY_GAS_PHASE_RAW, "GAS_PHASE_RAW"},
      {KEY_REACTION_RAW, "REACTION_RAW"},
      {KEY_MIX_RAW, "MIX_RAW"},
      {KEY_REACTION_TEMPERATURE_RAW, "REACTION_TEMPERATURE_RAW"},
      {KEY_DUMP, "DUMP"},
      {KEY_SOLUTION_MODIFY, "SOLUTION_MODIFY"},
      {KEY_EQUILIBRIUM_PHASES_MODIFY, "EQUILIBRIUM_PHASES_MODIFY"},
      {KEY_EXCHANGE_MODIFY, "EXCHANGE_MODIFY"},
      {KEY_SURFACE_MODIFY, "SURFACE_MODIFY"},
      {KEY_SOLID_SOLUTIONS_MODIFY, "SOLID_SOLUTIONS_MODIFY"},
      {KEY_GAS_PHASE_MODIFY, "GAS_PHASE_MODIFY"},
      {KEY_KINETICS_MODIFY, "KINETICS_MODIFY"},
      {KEY_DELETE, "DELETE"},
      {KEY_RUN_CELLS, "RUN_CELLS"},
      {KEY_REACTION_MODIFY, "REACTION_MODIFY"},
      {KEY_REACTION_TEMPERATURE_MODIFY, "REACTION_TEMPERATURE_MODIFY"},
      {KEY_REACTION_PRESSURE, "REACTION_PRESSURE"},
      {KEY_REACTION_PRESSURE_RAW, "REACTION_PRESSURE_RAW"},
      {KEY_REACTION_PRESSURE_MODIFY, "REACTION_PRESSURE_MODIFY"},
      {KEY_SOLUTION_MIX, "SOLUTION_MIX"},
      {KEY_EXCHANGE_MIX, "EXCHANGE_MIX"},
      {KEY_GAS_PHASE_MIX, "GAS_PHASE_MIX"},
      {KEY_KINETICS_MIX, "KINETICS_MIX"},
      {KEY_EQUILIBRIUM_PHASES_MIX, "EQUILIBRIUM_PHASES_MIX"},
      {KEY_SOLID_SOLUTIONS_MIX, "SOLID_SOLUTIONS_MIX"},
      {KEY_SURFACE_MIX, "SURFACE_MIX"},
  };
  return table;
}

// Maps each accepted spelling to its number. Synonyms are separate entries: "pure", "equilibria"
// and "equilibrium_phases" all give KEY_EQUILIBRIUM_PHASES. A spelling must be in lower case and
// begin with a to z, or lookup_keyword() cannot find it. Every entry is also a candidate for the
// suggestions of misspelt_keyword(), and the sorted order of the map settles ties there.
const std::map<std::string, int>& keyword_spelling_table() {
  static const std::map<std::string, int> table = {
      {"eof", KEY_END},
      {"end", KEY_END},
      {"solution_species", KEY_SOLUTION_SPECIES},
      {"solution_master_species", KEY_SOLUTION_MASTER_SPECIES},
      {"solution", KEY_SOLUTION},
      {"phases", KEY_PHASES},
      {"reaction", KEY_REACTION},
      {"mix", KEY_MIX},
      {"use", KEY_USE},
      {"save", KEY_SAVE},
      {"exchange_species", KEY_EXCHANGE_SPECIES},
      {"exchange_master_species", KEY_EXCHANGE_MASTER_SPECIES},
      {"exchange", KEY_EXCHANGE},
      {"surface_species", KEY_SURFACE_SPECIES},
      {"surface_master_species", KEY_SURFACE_MASTER_SPECIES},
      {"surface", KEY_SURFACE},
      {"reaction_temperature", KEY_REACTION_TEMPERATURE},
      {"inverse_modeling", KEY_INVERSE_MODELING},
      {"gas_phase", KEY_GAS_PHASE},
      {"transport", KEY_TRANSPORT},
      {"selected_output", KEY_SELECTED_OUTPUT},
      {"select_output", KEY_SELECTED_OUTPUT},
      {"selected_out", KEY_SELECTED_OUTPUT},
      {"select_out", KEY_SELECTED_OUTPUT},
      {"debug", KEY_KNOBS},
      {"knobs", KEY_KNOBS},
      {"print", KEY_PRINT},
      {"pure_phases", KEY_EQUILIBRIUM_PHASES},
      {"equilibrium_phases", KEY_EQUILIBRIUM_PHASES},
      {"equilibria", KEY_EQUILIBRIUM_PHASES},
      {"equilibrium", KEY_EQUILIBRIUM_PHASES},
      {"pure", KEY_EQUILIBRIUM_PHASES},
      {"equilibrium_phase", KEY_EQUILIBRIUM_PHASES},
      {"title", KEY_TITLE},
      {"comment", KEY_TITLE},
      {"advection", KEY_ADVECTION},
      {"kinetics", KEY_KINETICS},
      {"incremental_reactions", KEY_INCREMENTAL_REACTIONS},
      {"incremental", KEY_INCREMENTAL_REACTIONS},
      {"rates", KEY_RATES},
      {"user_print", KEY_USER_PRINT},
      {"user_punch", KEY_USER_PUNCH},
      {"solid_solutions", KEY_SOLID_SOLUTIONS},
      {"solid_solution", KEY_SOLID_SOLUTIONS},
      {"solution_s", KEY_SOLUTION_SPREAD},
      {"solution_spread", KEY_SOLUTION_SPREAD},
      {"spread_solution", KEY_SOLUTION_SPREAD},
      {"user_graph", KEY_USER_GRAPH},
      {"llnl_aqueous_model_parameters", KEY_LLNL_AQUEOUS_MODEL_PARAMETERS},
      {"llnl_aqueous_model", KEY_LLNL_AQUEOUS_MODEL_PARAMETERS},
      {"database", KEY_DATABASE},
      {"named_analytical_expression", KEY_NAMED_EXPRESSIONS},
      {"named_analytical_expressions", KEY_NAMED_EXPRESSIONS},
      {"named_expressions", KEY_NAMED_EXPRESSIONS},
      {"named_log_k", KEY_NAMED_EXPRESSIONS},
      {"isotopes", KEY_ISOTOPES},
      {"calculate_values", KEY_CALCULATE_VALUES},
      {"isotope_ratios", KEY_ISOTOPE_RATIOS},
      {"isotope_alphas", KEY_ISOTOPE_ALPHAS},
      {"copy", KEY_COPY},
      {"pitzer", KEY_PITZER},
      {"sit", KEY_SIT},
      {"solution_raw", KEY_SOLUTION_RAW},
      {"exchange_raw", KEY_EXCHANGE_RAW},
      {"surface_raw", KEY_SURFACE_RAW},
      {"equilibrium_phases_raw", KEY_EQUILIBRIUM_PHASES_RAW},
      {"kinetics_raw", KEY_KINETICS_RAW},
      {"solid_solutions_raw", KEY_SOLID_SOLUTIONS_RAW},
      {"gas_phase_raw", KEY_GAS_PHASE_RAW},
      {"reaction_raw", KEY_REACTION_RAW},
      {"mix_raw", KEY_MIX_RAW},
      {"reaction_temperature_raw", KEY_REACTION_TEMPERATURE_RAW},
      {"dump", KEY_DUMP},
      {"solution_modify", KEY_SOLUTION_MODIFY},
      {"equilibrium_phases_modify", KEY_EQUILIBRIUM_PHASES_MODIFY},
      {"exchange_modify", KEY_EXCHANGE_MODIFY},
      {"surface_modify", KEY_SURFACE_MODIFY},
      {"solid_solutions_modify", KEY_SOLID_SOLUTIONS_MODIFY},
      {"solid_solution_modify", KEY_SOLID_SOLUTIONS_MODIFY},
      {"gas_phase_modify", KEY_GAS_PHASE_MODIFY},
      {"kinetics_modify", KEY_KINETICS_MODIFY},
      {"delete", KEY_DELETE},
      {"run_cells", KEY_RUN_CELLS},
      {"reaction_modify", KEY_REACTION_MODIFY},
      {"reaction_temperature_modify", KEY_REACTION_TEMPERATURE_MODIFY},
      {"reaction_pressure", KEY_REACTION_PRESSURE},
      {"reaction_pressures", KEY_REACTION_PRESSURE},
      {"reaction_pressure_raw", KEY_REACTION_PRESSURE_RAW},
      {"reaction_pressure_modify", KEY_REACTION_PRESSURE_MODIFY},
      {"solution_mix", KEY_SOLUTION_MIX},
      {"mix_solution", KEY_SOLUTION_MIX},
      {"exchange_mix", KEY_EXCHANGE_MIX},
      {"mix_exchange", KEY_EXCHANGE_MIX},
      {"gas_phase_mix", KEY_GAS_PHASE_MIX},
      {"mix_gas_phase", KEY_GAS_PHASE_MIX},
      {"kinetics_mix", KEY_KINETICS_MIX},
      {"mix_kinetics", KEY_KINETICS_MIX},
      {"equilibrium_phases_mix", KEY_EQUILIBRIUM_PHASES_MIX},
      {"mix_equilibrium_phases", KEY_EQUILIBRIUM_PHASES_MIX},
      {"equilibrium_phase_mix", KEY_EQUILIBRIUM_PHASES_MIX},
      {"mix_equilibrium_phase", KEY_EQUILIBRIUM_PHASES_MIX},
      {"solid_solutions_mix", KEY_SOLID_SOLUTIONS_MIX},
      {"mix_solid_solutions", KEY_SOLID_SOLUTIONS_MIX},
      {"solid_solution_mix", KEY_SOLID_SOLUTIONS_MIX},
      {"mix_solid_solution", KEY_SOLID_SOLUTIONS_MIX},
      {"surface_mix", KEY_SURFACE_MIX},
      {"mix_surface", KEY_SURFACE_MIX},
  };
  return table;
}

// The match is exact and the caller lowers the case first: "solution" is found, "SOLUTION" gives
// KEY_UNKNOWN because its first letter lies outside a to z.
int lookup_keyword(const std::string& spelling) {
  // Every spelling starts with a letter: option and data lines, most of
  // the lines read, need no search.
  if (spelling.empty() || spelling[0] < 'a' || spelling[0] > 'z') return KEY_UNKNOWN;
  const auto& table = keyword_spelling_table();
  auto it = table.find(spelling);
  return it == table.end() ? KEY_UNKNOWN : it->second;
}

namespace {

// Edits that turn a into b (a letter left out, added or changed, or two
// neighbours swapped), counted up to limit + 1.
std::size_t edit_distance(const std::string& a, const std::string& b, std::size_t limit) {
  const std::size_t n = a.size(), m = b.size();
  // The lengths alone need at least this many edits, so most spellings are dropped before any row
  // is filled. The larger size is the one subtracted from, since an unsigned difference would
  // otherwise wrap.
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  // Three rows of the table are enough: current is row i, previous is row i - 1 and before is row
  // i - 2, which only the swap of neighbours looks at.
  std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
  // Row 0: making the first j letters of b out of nothing takes j additions.
  for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    std::size_t best = current[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // In order: leave out a letter of a, add a letter of b, or change one letter into the other,
      // which costs nothing when they are equal.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // Two swapped neighbours count as one edit instead of two changes. For "kinetcis" and
      // "kinetics" at i = j = 7 the crossed letters match, and before[5] + 1 gives 0 + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
      best = std::min(best, current[j]);
    }
    // Later rows cannot fall back under the limit. A swap reaches back two rows, but it adds 1 to
    // a cell whose right-hand path through this row was already at most 1 dearer, so it gains
    // nothing here.
    if (best > limit) return limit + 1;
    // Rotates the rows: before takes row i - 1, previous takes row i, and current gets the oldest
    // row to overwrite.
    before.swap(previous);
    previous.swap(current);
  }
  // After the last rotation the finished row is in previous. A result above limit means only that
  // the words are too far apart; its size should not be relied on.
  return previous[m];
}

}  // namespace

// Returns the nearest keyword spelling in capitals, or an empty string when the word is a keyword,
// cannot be one or is near none. The result is a spelling, which may be a synonym and not the name
// that keyword_name() gives.
std::string misspelt_keyword(const std::string& word) {
  // With one edit allowed, a three-letter word could match on two letters alone, as "mxx" would
  // match "mix".
  if (word.size() < 4) return {};
  std::string lowered;
  for (char c : word) {
    // The spellings hold letters and underscores only, so a digit or sign marks the word as data.
    // The cast is needed because the character functions are undefined for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_') return {};
    lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (lookup_keyword(lowered) != KEY_UNKNOWN) return {};
  // Longer words may differ by two edits, those of four to six letters by one.
  const std::size_t limit = lowered.size() >= 7 ? 2 : 1;
  std::string nearest;
  // Starting one above the limit makes the strict comparison below accept only distances within
  // it, and leaves nearest empty when there are none.
  std::size_t distance = limit + 1;
  for (const auto& [spelling, number] : keyword_spelling_table()) {
    const std::size_t d = edit_distance(lowered, spelling, limit);
    // On equal distances the alphabetically first spelling stays: "equilibriu" is one edit from
    // both "equilibria" and "equilibrium", and gives EQUILIBRIA.
    if (d < distance) {
      distance = d;
      nearest = spelling;
    }
  }
  for (char& c : nearest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return nearest;
}

// A number without a name gives the UNKNOWN entry, which must therefore stay in the table: at()
// throws without it. The reference is to the table's own string.
const std::string& keyword_name(int number) {
  const auto& table = keyword_name_table();
  auto it = table.find(number);
  return it == table.end() ? table.at(KEY_UNKNOWN) : it->second;
}

// Classifies a line by its first word, in any case and after any leading blanks. The word ends at
// a blank or at a semicolon, so "END;SOLUTION 1" gives KEY_END and the rest is not looked at.
int line_keyword_number(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
    ++i;
  std::string token;
  while (i < line.size() && line[i] != ';' &&
         !std::isspace(static_cast<unsigned char>(line[i]))) {
    token += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    ++i;
  }
  // An empty line, one of blanks, or one whose first other character is a semicolon counts as
  // KEY_END, not as KEY_UNKNOWN.
  if (token.empty()) return KEY_END;
  return lookup_keyword(std::move(token));
}

}  // namespace kestrim
