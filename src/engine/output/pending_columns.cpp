// Selected-output columns of definitions the engine does not hold yet:
// isotope ratios and calculated values. No ISOTOPE_RATIOS or
// CALCULATE_VALUES definition can exist, so every listed name is one
// without a definition.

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
  for (const std::string& name : current_selected_output->calculate_values)
    report_error("Definition not found for CALCULATE_VALUES " + name + ".", true);
}

}  // namespace kestrim
