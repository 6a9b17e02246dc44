// Number selections and the RUN_CELLS options.

#include "engine/state/RunCells.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/classes/Parser.h"

namespace kestrim {

namespace {

bool starts_like_number(const std::string& token) {
  unsigned char c = static_cast<unsigned char>(token[0]);
  return std::isdigit(c) || c == '.' || c == '-';
}

}  // namespace

std::string NumberSelection::add_range(const std::string& token, std::string_view where) {
  int first = 0, last = 0;
  switch (read_range_word(token, first, last)) {
    case count_word::not_integer: return "Expected single number or range of numbers.";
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
    const std::string fault = starts_like_number(token)
                                  ? selection.add_range(token, where)
                                  : std::string("Expected single number or range of numbers.");
    if (fault.empty()) continue;
    parser.write_error(fault);
    parser.count_input_error();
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
      parser.write_error(std::string("Unknown input reading ") + block + " definition.");
      parser.write_error(parser.get_raw_line());
      parser.count_input_error();
      return false;
    }
    read_line(option);
  }
}

namespace {

// An option of RUN_CELLS: the cells to react (no field), or the time its
// number sets (a number and an optional time unit, in seconds) with the
// message of a line without the number.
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
    double value;
    std::istringstream& line = parser.get_line_stream();
    if (!(line >> value)) {
      parser.write_error(entry.missing);
      parser.write_error(parser.get_raw_line());
      parser.count_input_error();
      return;
    }
    std::string unit;
    if (line >> unit) value = convert_time_units(value, unit, "s");
    this->*entry.time = value;
  });
  if (!fresh.numbers.empty()) cells = fresh;
  return result;
}

}  // namespace kestrim
