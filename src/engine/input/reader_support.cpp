// What the readers of reactant entities share: counting a fault, the number
// range and description of a keyword line, and the limits on ranges and
// repeats that keep a typing slip from filling memory with copies.

#include <string>

#include "engine/base/constants.h"
#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

bool Kestrim::range_length_allowed(long long first, long long last) {
  if (last - first + 1 <= max_range_length) return true;
  input_fault(format_string("Number range %lld-%lld is too long; a range may hold at most %lld "
                            "numbers.",
                            first, last, max_range_length),
              true);
  return false;
}

bool Kestrim::repeat_count_allowed(long long count) {
  if (count <= max_range_length) return true;
  input_fault(format_string("Repeat count %lld is too large; at most %lld values may be repeated.",
                            count, max_range_length),
              true);
  return false;
}

bool Kestrim::temperature_allowed(double celsius) {
  if (celsius > -zero_celsius_kelvin) return true;
  input_fault(format_string("Temperature %g C is at or below absolute zero, -273.15 C.", celsius),
              false);
  return false;
}

bool Kestrim::read_entity_header(cxxNumKeyword& entity) {
  if (!entity.read_number_description_text(read.line_text)) {
    input_fault("Reading number range for " + keyword_name(read.line_keyword) + ".", true);
    entity.n_user_end = entity.n_user;
    return false;
  }
  if (!range_length_allowed(entity.n_user, entity.n_user_end)) {
    entity.n_user_end = entity.n_user;
    return false;
  }
  return true;
}

}  // namespace kestrim
