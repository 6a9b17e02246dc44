// The frame that the block readers share: lines are read through
// get_option up to the next keyword or the end of the input.

#include <cmath>
#include <string>

#include "engine/base/keywords.h"
#include "engine/base/tokens.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Runs the line loop of a block reader and reports the faults met on its lines. The loop asks
// get_option for the next line, stops at a keyword or the end of the input, and passes other lines
// to the handler given by the block. A number that is not finite is reported under the name of the
// current block, which comes from read.block_keyword.
bool Kestrim::finite_input(double value, const std::string& typed) {
  if (std::isfinite(value)) return true;
  std::string word;
  const std::size_t start = typed.find_first_not_of(" \t");
  if (start != std::string::npos)
    word = typed.substr(start, typed.find_first_of(" \t", start) - start);
  // A number of a million digits is named by its start and its length.
  constexpr std::size_t shown = 40;
  if (word.size() > shown)
    word = word.substr(0, shown) + "... (" + std::to_string(word.size()) + " characters)";
  report_line_error(block_name() + ": the number " + word + " is not finite.");
  return false;
}

std::string Kestrim::block_name(const char* outside) const {
  const int k = read.block_keyword;
  return k > 0 && k < KEYWORD_COUNT ? keyword_name(k) : std::string(outside);
}

void Kestrim::report_input_line() {
  // A count still at zero is raised to 1, so that the read does not pass as free of errors; a
  // positive count is left as it is.
  if (get_input_error_count() <= 0) read.input_error_count = 1;
  if (io != nullptr) io->write_line_location();
}

void Kestrim::count_line_fault(int errors_before) {
  count_input_fault(errors_before);
  report_input_line();
}

void Kestrim::report_unknown_input(const char* keyword, int option) {
  const std::string message = std::string("Unknown input in ") + keyword + " keyword.";
  if (option != -3) {
    report_line_error(message);
    return;
  }
  report_error(message);
  report_input_line();
}

int Kestrim::read_block_lines(const std::vector<const char*>& options, const char* keyword,
                              const std::function<int(int option, const char* next)>& handle_line) {
  for (;;) {
    const char* next = nullptr;
    int option = get_option(options.data(), static_cast<int>(options.size()), next);
    if (option == -1) return end_of_input;
    if (option == -2) return keyword_line;
    // After the report the handler still receives -3 and decides: 0 reads on, another value ends
    // the loop and goes back to the caller.
    if (option == -3) report_unknown_input(keyword, option);
    int stop = handle_line(option, next);
    if (stop != 0) return stop;
  }
}

bool Kestrim::has_current_item(const void* item, const char* option_name) {
  if (item != nullptr) return true;
  report_input_error(std::string("No reaction defined before option, ") + option_name + ".");
  return false;
}

}  // namespace kestrim
