/*
 * Turns values that were read into range checks and error texts that quote the number as written
 * and the line it stood on. One table picks the range for a species, and both the yes/no test and
 * the check that ends the run draw on it, so they cannot disagree. The line-based checks rely on
 * the last read and the unit's position, so they must run before anything else is read from that
 * unit.
 */
#include "input/input_utils.h"

#include "model/water_laws.h"

std::string LineFaultText(const std::vector<std::string>& names) {
  const textio::ReadFault& fault = textio::last_read_fault();
  // With no failed target the result is empty, so callers can append it to a message
  // unconditionally.
  if (fault.target == 0) return {};
  // The line read is the one before the unit's position.
  std::string text = ReadFaultText(names, InputName(), textio::line_number(InputUnit()) - 1);
  if (fault.at_end) {
    text += " (a line of this list is read on its own: it does not go on to the next line)";
  }
  return text;
}

// Call it before the next read of the main input. The result owns copies of its texts, so it can
// be kept after that.
ScaledValue LineValue(int target, double factor, std::string_view factorText,
                      std::string_view factorName) {
  // The line read is the one before the unit's position.
  return {textio::last_read_text(target), textio::line_number(InputUnit()) - 1, factor,
          std::string(factorText), std::string(factorName)};
}

void ScaledValueError(std::string_view name, const ScaledValue& v, std::string_view owner,
                      double scaled, std::string_view range) {
  std::string text = "Error: " + std::string(name) + " [" + v.text + "] of " + std::string(owner);
  // With factor 1 the text as written already shows the value checked. Otherwise both are shown:
  // -2.0 with factor 0.5 is reported as [-2.0], times the factor [0.5], is -1.
  if (v.factor != 1.0) {
    text += ", times " + v.factorName + " [" + v.factorText + "], is " +
            std::string(RealToStr(scaled).stripped()) + ",";
  }
  InputError(text + " must be " + std::string(range) + LineOfFile(v.line, InputName()));
}

namespace {

// The range of the values of species k that the rule of its kind takes
// (RequireSpeciesValue); nullptr where no rule binds them.
const ValueRange* SpeciesRange(int k, bool carried) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  // The ranges are static because the function returns pointers to them.
  static constexpr ValueRange kTemperature{
      0.0, 300.0, true, true,
      "within 0 to 300 (a temperature in degrees C, not K, that the reaction module's data for "
      "water cover)"};
  static constexpr ValueRange kAbovePole{
      kViscosityPole, kLargestReal, false, true,
      "above -133.15 (a temperature in degrees C: the temperature law of the viscosity, data "
      "set 9A, has its pole there)"};
  static constexpr ValueRange kMassFraction{
      0.0, 1.0, true, true,
      "within 0 to 1 (a mass fraction: kg of the component per kg of solution; 1 mg/kg is "
      "1.0E-06)"};
  static constexpr ValueRange kCharge{
      -kLargestReal, 1.0, true, true,
      "at most 1 (a mass fraction: kg of the component per kg of solution; 1 mg/kg is "
      "1.0E-06)"};
  static constexpr ValueRange kOwnWater{
      0.0, 1.0, false, true,
      "above 0 and at most 1 (the mass fraction of the water itself, kg per kg of solution: "
      "a water without water is none)"};
  static constexpr ValueRange kCarriedWater{
      0.0, kLargestReal, false, true,
      "above 0 (the mass fraction of the water itself: a water without water is none)"};
  if (k == rp.KENRGY) {
    // A carried temperature skips this range and meets only the pole test below: 310 is refused as
    // input here but accepted from a restart.
    if (rp.ModuleReacts && rp.ME == 0 && !carried) return &kTemperature;
    // The law gives the viscosity where the energy species' factor on it
    // (VISC in a run of heat alone, its VISC0 beside solutes) is not 0.
    return is.VISC0(k) != 0.0 ? &kAbovePole : nullptr;
  }
  if (!rp.ModuleReacts) return nullptr;
  const std::string_view name = is.SPCNAM(k).stripped();
  // Tested before the carried exit, because the water's own fraction is the one solute value still
  // bound in a restart. There 1.0000001 passes, while 0 does not.
  if (name == "H2O") return carried ? &kCarriedWater : &kOwnWater;
  if (carried) return nullptr;
  return name == "Charge" ? &kCharge : &kMassFraction;
}

}  // namespace

bool SpeciesValueTaken(double value, int k, bool carried) {
  const ValueRange* range = SpeciesRange(k, carried);
  return range == nullptr || range->Holds(value);
}

void RequireSpeciesValue(double value, int k, std::string_view where, std::string_view text,
                         int line, std::string_view file, bool carried) {
  // Returning here for species without a rule also guarantees that the range dereferenced below is
  // not null.
  if (SpeciesValueTaken(value, k, carried)) return;
  RequireInRange(value,
                 "Species " + std::to_string(k) + " [" +
                     std::string(gInitialStorage.SPCNAM(k).stripped()) + "] " + std::string(where),
                 *SpeciesRange(k, carried), line, file, text);
}

void RequireWaterLaws(std::span<const double> u, std::string_view whose, int line,
                      std::string_view file) {
  const std::string fault = WaterLawFault(u);
  if (fault.empty()) return;
  InputError("Error: the water " + std::string(whose) + LineOfFile(line, file) + ": " + fault +
             ": it must be above 0");
}

void RequireLineSpeciesValues(int unit, std::span<const double> values, int firstSpecies,
                              int firstTarget, std::string_view where) {
  // The line read is the one before the unit's position.
  const int line = textio::line_number(unit) - 1;
  for (std::size_t j = 0; j < values.size(); ++j) {
    // Species and target advance together: with firstSpecies 2 and firstTarget 3, values[1] is
    // species 3 and target 4.
    const int k = firstSpecies + static_cast<int>(j);
    if (SpeciesValueTaken(values[j], k)) continue;
    RequireSpeciesValue(values[j], k, where,
                        textio::last_read_text(firstTarget + static_cast<int>(j)), line,
                        textio::name_of(unit));
  }
}

void RequireLineWater(int unit, std::span<const double> water, int firstTarget,
                      std::string_view where) {
  // The single values go first, so a bad one is reported by its own name and text, and the laws
  // see only values that passed their own ranges.
  RequireLineSpeciesValues(unit, water, 1, firstTarget, where);
  RequireWaterLaws(water, where, textio::line_number(unit) - 1, textio::name_of(unit));
}
