// Selected-output columns of isotope ratios and calculated values. No
// ISOTOPE_RATIOS definition can be read yet, so every listed ratio is one
// without a definition; calculated values are evaluated once per result.

#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

void Kestrim::write_ratio_columns() {
  const SelectedOutput& definition = *current_selected_output;
  const char* format = definition.high_precision.on ? "%20.12e\t" : "%12.4e\t";
  for (const std::string& name : definition.isotopes)
    punch_value(("I_" + name).c_str(), format, -9999.999);
}

void Kestrim::write_value_columns() {
  const SelectedOutput& definition = *current_selected_output;
  const char* format = definition.high_precision.on ? "%20.12e\t" : "%12.4e\t";
  for (const std::string& name : definition.calculate_values) {
    calculate_value* value = find_calculate_value(name.c_str());
    if (value == nullptr) {
      report_error("Definition not found for CALCULATE_VALUES " + name + ".", true);
      continue;
    }
    punch_value(("V_" + name).c_str(), format, evaluate_calculated_value(*value));
  }
}

}  // namespace kestrim
