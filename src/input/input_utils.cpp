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

ScaledValue LineValue(int target, double factor, std::string_view factorText,
                      std::string_view factorName) {
  // The line read is the one before the unit's position.
  return {textio::last_read_text(target), textio::line_number(InputUnit()) - 1, factor,
          std::string(factorText), std::string(factorName)};
}

void ScaledValueError(std::string_view name, const ScaledValue& v, std::string_view owner,
                      double scaled, std::string_view range) {
  std::string text = "Error: " + std::string(name) + " [" + v.text + "] of " + std::string(owner);
  if (v.factor != 1.0) {
    text += ", times " + v.factorName + " [" + v.factorText + "], is " +
            std::string(RealToStr(scaled).stripped()) + ",";
  }
  InputError(text + " must be " + std::string(range) + LineOfFile(v.line, InputName()));
}
