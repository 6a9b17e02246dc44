// Records of calculated values (small BASIC programs that compute one number
// from the result of a calculation), of the isotope ratios computed by them
// and of the isotopes of the database.
#pragma once

#include <string>

#include "engine/base/records.h"

namespace kestrim {

// The value of a ratio, alpha or calculated value that was not calculated
// for the current result.
inline constexpr double isotope_not_calculated = -9999.999;

// One CALCULATE_VALUES definition.
struct calculate_value {
  const char* value_name = nullptr;  // interned
  std::string program_text;          // lines separated by ";"
  int needs_compile = 1;             // the text is new or changed
  compiled_basic_program compiled_program;
};

// One ISOTOPE_RATIOS definition: the calculated value of the same name gives
// the ratio of the named isotope.
struct isotope_ratio {
  const char* ratio_name = nullptr;     // interned
  const char* ratio_isotope = nullptr;  // name of an isotope definition, interned
};

// One ISOTOPE_ALPHAS definition: the calculated value of the same name gives
// a fractionation factor, compared with the named expression when one is
// named.
struct isotope_alpha {
  const char* alpha_name = nullptr;        // interned
  const char* alpha_expression = nullptr;  // NAMED_EXPRESSIONS entry, or null
};

// One ISOTOPES entry: an element's own entry or one of its minor isotopes.
struct isotope_definition {
  const char* isotope_name = nullptr;  // interned
  const master_record* isotope_master = nullptr;
  const element_record* isotope_element = nullptr;
  const char* ratio_units = nullptr;  // "permil", "pct", "pmc", "tu" or "pci/l"
  double standard_ratio = 0.0;
  int is_minor = 1;
};

}  // namespace kestrim
