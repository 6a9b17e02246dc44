#include "input/input_utils.h"

std::string LineFaultText(const std::vector<std::string>& names) {
  const textio::ReadFault& fault = textio::last_read_fault();
  if (fault.target == 0) return {};
  // The line read is the one before the unit's position.
  std::string text = ReadFaultText(names, InputName(), textio::line_number(InputUnit()) - 1);
  if (fault.at_end) {
    text += " (a line of this list is read on its own: it does not go on to the next line)";
  }
  return text;
}
