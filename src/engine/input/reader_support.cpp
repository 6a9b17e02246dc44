// What the readers of reactant entities share: counting a fault, the number
// range and description of a keyword line, and the limits on ranges and
// repeats that keep a typing slip from filling memory with copies.

#include <cmath>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Checks input values against limits and reports the ones it refuses. The bool checks return true
// for an accepted value and report the fault themselves before returning false, so callers can
// chain them with && and add no message. A keyword line passes from read_entity_header through
// entity_range_allowed to range_length_allowed.
bool Kestrim::range_length_allowed(std::string_view where, long long first, long long last) {
  // Both ends count and their order does not matter: 1-10 and 10-1 are each 10 long. The long long
  // parameters keep the difference of two int numbers from overflowing.
  const long long length = (last >= first ? last - first : first - last) + 1;
  if (count_within_limit(length, 1)) return true;
  input_fault(count_limit_message(where, std::to_string(first) + "-" + std::to_string(last), 1),
              true);
  return false;
}

void Kestrim::count_fault(std::string_view where, std::string_view word, long long least) {
  input_fault(count_limit_message(where, word, least), true);
}

bool Kestrim::entity_range_allowed(const cxxNumKeyword& entity) {
  const int k = read.line_keyword;
  // An index outside the keyword table gets a plain word instead of a lookup.
  const std::string keyword = k > 0 && k < KEYWORD_COUNT ? keyword_name(k) : std::string("keyword");
  return range_length_allowed("Number range of " + keyword, entity.n_user, entity.n_user_end);
}

bool Kestrim::temperature_allowed(double celsius) {
  // Absolute zero itself is refused, while the highest temperature is still allowed.
  if (celsius > -zero_celsius_kelvin && celsius <= highest_input_temperature_c) return true;
  if (celsius > 0.0)
    input_fault(format_string("Temperature %g C is above %g C, the highest temperature of the "
                              "input.",
                              celsius, highest_input_temperature_c),
                true);
  else
    input_fault(format_string("Temperature %g C is at or below absolute zero, -273.15 C.", celsius),
                true);
  return false;
}

// The limit applies to the magnitude, so -largest passes too. Non-finite values are reported
// first, by finite_input.
bool Kestrim::input_within(double value, double largest, const char* what, const char* unit,
                           const std::string& typed) {
  if (!finite_input(value, typed)) return false;
  if (std::fabs(value) <= largest) return true;
  const std::string given = format_string("%g", value);
  report_line_error(block_name() + ": " + given + " " + unit + " is beyond the largest " + what +
                    " of the input, " + format_string("%g", largest) + " " + unit + ".");
  return false;
}

// Needs the keyword line still in read.line_text, so it must run before the next line is read. On
// either failure the range shrinks to its first number, so a caller that ignores the result goes
// on with a single entity.
bool Kestrim::read_entity_header(cxxNumKeyword& entity) {
  if (!entity.read_number_description_text(read.line_text)) {
    input_fault("Reading number range for " + keyword_name(read.line_keyword) + ".", true);
    entity.n_user_end = entity.n_user;
    return false;
  }
  if (!entity_range_allowed(entity)) {
    entity.n_user_end = entity.n_user;
    return false;
  }
  return true;
}

}  // namespace kestrim
