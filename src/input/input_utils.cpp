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

namespace {

// What the reaction module takes the values of species k for, as a range;
// nullptr where it takes nothing of them.
const ValueRange* ModuleRange(int k) {
  const RunParameters& rp = gRunParameters;
  static constexpr ValueRange kTemperature{
      0.0, 300.0, true, true,
      "within 0 to 300 (a temperature in degrees C, not K, that the reaction module's data for "
      "water cover)"};
  static constexpr ValueRange kMassFraction{
      -kLargestReal, 1.0, true, true,
      "at most 1 (a mass fraction: kg of the component per kg of solution; 1 mg/kg is "
      "1.0E-06)"};
  if (!rp.ModuleReacts) return nullptr;
  // A run of heat alone reacts nothing.
  if (k == rp.KENRGY) return rp.ME == 0 ? &kTemperature : nullptr;
  return &kMassFraction;
}

}  // namespace

bool ModuleTakesValue(double value, int k) {
  const ValueRange* range = ModuleRange(k);
  return range == nullptr || range->Holds(value);
}

void RequireModuleValue(double value, int k, std::string_view where, std::string_view text,
                        int line, std::string_view file) {
  if (ModuleTakesValue(value, k)) return;
  RequireInRange(value,
                 "Species " + std::to_string(k) + " [" +
                     std::string(gInitialStorage.SPCNAM(k).stripped()) + "] " + std::string(where),
                 *ModuleRange(k), line, file, text);
}
