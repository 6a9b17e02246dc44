// Number selections and the RUN_CELLS options.

#include "engine/state/RunCells.h"

#include <cctype>
#include <cstdio>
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

void NumberSelection::add_range(const std::string& token) {
  given = true;
  if (token.empty()) return;
  std::string text = token;
  constexpr char marker = '\x01';
  if (std::size_t doubled = text.find("--"); doubled != std::string::npos) {
    text[doubled] = ' ';
    text[doubled + 1] = marker;
  }
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == '-') text[i] = ' ';
  for (char& c : text)
    if (c == marker) c = '-';
  int first = 0, second = 0;
  int count = std::sscanf(text.c_str(), "%d %d", &first, &second);
  if (count < 1) return;
  if (count == 1 || first == second) {
    numbers.insert(first);
    return;
  }
  long long low = std::min(first, second), high = std::max(first, second);
  if (high - low >= max_range_length) high = low + max_range_length - 1;
  for (long long n = low; n <= high; ++n) numbers.insert(static_cast<int>(n));
}

void read_selection_tokens(CParser& parser, NumberSelection& selection, bool stop_at_bad) {
  CParser::StreamPos pos = parser.get_line_stream().tellg();
  std::string token;
  while (parser.copy_token_at(token, pos) != CParser::empty_token) {
    if (starts_like_number(token)) {
      selection.add_range(token);
      continue;
    }
    parser.write_error("Expected single number or range of numbers.");
    parser.count_input_error();
    if (stop_at_bad) return;
  }
  selection.given = true;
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
      read_selection_tokens(parser, fresh, false);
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
