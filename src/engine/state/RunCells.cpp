// Number selections and the RUN_CELLS options.

#include "engine/state/RunCells.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/step_line.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/classes/Parser.h"

namespace kestrim {

namespace {

bool starts_like_number(const std::string& token) {
  unsigned char c = static_cast<unsigned char>(token[0]);
  return std::isdigit(c) || c == '.' || c == '-';
}

// The message of a word that is no number or range.
std::string no_number_or_range(std::string_view where, const std::string& token) {
  return std::string(where) + ": \"" + token + "\" is neither a number nor a range of numbers n-m.";
}

// An input error of the current line: its message and the line as read,
// counted once.
void report_line_fault(CParser& parser, const std::string& message) {
  parser.write_error(message);
  parser.write_line_location();
  parser.count_input_error();
}

}  // namespace

std::string NumberSelection::add_range(const std::string& token, std::string_view where) {
  int first = 0, last = 0;
  switch (read_range_word(token, first, last)) {
    case count_word::not_integer: return no_number_or_range(where, token);
    case count_word::out_of_bounds: return count_limit_message(where, token, 1);
    case count_word::ok: break;
  }
  given = true;
  const long long low = std::min(first, last), high = std::max(first, last);
  // In ascending order each number goes in at the end of the set.
  for (long long n = low; n <= high; ++n) numbers.insert(numbers.end(), static_cast<int>(n));
  return std::string();
}

void read_selection_tokens(CParser& parser, NumberSelection& selection, bool stop_at_bad,
                           std::string_view where) {
  CParser::StreamPos pos = parser.get_line_stream().tellg();
  std::string token;
  bool faulted = false;
  while (parser.copy_token_at(token, pos) != CParser::empty_token) {
    const std::string fault = starts_like_number(token) ? selection.add_range(token, where)
                                                        : no_number_or_range(where, token);
    if (fault.empty()) continue;
    report_line_fault(parser, fault);
    faulted = true;
    if (stop_at_bad) return;
  }
  // An option without numbers selects every number; one whose numbers were
  // all refused selects none.
  if (!faulted) selection.given = true;
}

bool read_selection_options(CParser& parser, const std::vector<std::string>& options,
                            const char* block, const std::function<void(int)>& read_line) {
  int option = CParser::option_none;
  for (;;) {
    CParser::StreamPos pos;
    int read_option = parser.get_option(options, pos);
    if (read_option == CParser::option_end_of_input || read_option == CParser::option_keyword)
      return true;
    if (read_option != CParser::option_none) option = read_option;
    if (read_option == CParser::option_unknown || option == CParser::option_none) {
      report_line_fault(parser, std::string("Unknown input reading ") + block + " definition.");
      return false;
    }
    read_line(option);
  }
}

namespace {

// An option of RUN_CELLS: the cells to react (no field), or the time its
// number sets (a number and an optional time unit, in seconds) with the
// message of a line without the number. A time step is 0 or more: 0 takes
// the cells to their equilibrium without kinetic time.
struct RunCellsOption {
  const char* name;
  double runner::*time;
  const char* missing;
};

constexpr RunCellsOption run_cells_options[] = {
    {"cell", nullptr, nullptr},
    {"cells", nullptr, nullptr},
    {"start_time", &runner::start_time, "Expected start_time for RUN_CELLS."},
    {"time_step", &runner::time_step, "Expected time_step for RUN_CELLS."},
    {"time_steps", &runner::time_step, "Expected time_step for RUN_CELLS."},
    {"step", &runner::time_step, "Expected time_step for RUN_CELLS."},
    {"steps", &runner::time_step, "Expected time_step for RUN_CELLS."},
};

// The time of an option line (the grammar of step lines, step_line.h, with
// one value): a number, then at most a time unit. A word the line cannot
// take, or a time beyond the largest number in seconds, is reported, naming
// it, with the line; the setting then stays as it was.
bool read_time_option(CParser& parser, const RunCellsOption& entry, double& seconds) {
  const std::string where = std::string("RUN_CELLS -") + entry.name;
  const step_line_rules rules = {
      .words = {.where = where.c_str(), .value = "time", .a_value = "a time"},
      .non_negative = entry.time == &runner::time_step,
      .increments = false,
      .unit_fault = [](const std::string& word) {
        return is_time_unit_word(word)
                   ? std::string()
                   : "\"" + word + "\" is no unit of time (s, min, h, d, y).";
      }};
  CParser::StreamPos pos = parser.get_line_stream().tellg();
  const std::string& text = parser.get_line_stream().str();
  const std::streamoff offset = pos;
  const std::string rest = offset >= 0 && static_cast<std::size_t>(offset) <= text.size()
                               ? text.substr(static_cast<std::size_t>(offset))
                               : std::string();
  std::string number;
  if (parser.copy_token_at(number, pos) == CParser::empty_token) {
    report_line_fault(parser, entry.missing);
    return false;
  }
  step_line line = read_step_line(rest, rules, 0, std::string());
  const double scale = line.unit.empty() ? 1.0 : convert_time_units(1.0, line.unit, "s");
  if (line.fault.empty())
    line.fault = step_scale_fault(rules.words, line, scale, "s", largest_input_time_s);
  if (!line.fault.empty()) {
    report_line_fault(parser, line.fault);
    return false;
  }
  seconds = line.unit.empty() ? line.values[0] : convert_time_units(line.values[0], line.unit, "s");
  return true;
}

}  // namespace

bool runner::read(CParser& parser) {
  static const std::vector<std::string> options = [] {
    std::vector<std::string> names;
    for (const RunCellsOption& entry : run_cells_options) names.emplace_back(entry.name);
    return names;
  }();
  cells.given = true;
  NumberSelection fresh;
  bool result = read_selection_options(parser, options, "RUN_CELLS", [&](int option) {
    const RunCellsOption& entry = run_cells_options[option];
    if (entry.time == nullptr) {
      read_selection_tokens(parser, fresh, false, "RUN_CELLS -cells");
      return;
    }
    read_time_option(parser, entry, this->*entry.time);
  });
  if (!fresh.numbers.empty()) cells = fresh;
  return result;
}

}  // namespace kestrim
