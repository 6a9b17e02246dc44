#include "input/coastal_parameters.h"

#include <cmath>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "model/soil_water.h"
#include "model/utils.h"

namespace {

// The largest tidal amplitude or mean sea level accepted, in the length unit
// of the mesh (metres): far above any sea, far below the values that a
// slipped exponent gives.
constexpr double kLargestSeaLevel = 1.0e4;

// Skips the comment lines before a line of the file and reads the line into
// the targets; a failure ends the run with the line's message.
template <class... T>
void ReadLine(const char* message, const std::vector<std::string>& names, T&&... targets) {
  int comments = 0;
  SKIPCM(kEtInputUnit, comments);
  gErrorState.IOSTS = textio::read_list(kEtInputUnit, targets...);
  if (gErrorState.IOSTS != textio::kOk) INPERR(message + ReadFaultText(names));
}

// The names of the values of a record: NAME(1) to NAME(n).
std::vector<std::string> Numbered(const std::string& name, int n) {
  std::vector<std::string> names;
  for (int k = 1; k <= n; ++k) names.push_back(name + "(" + std::to_string(k) + ")");
  return names;
}

// Values a sea cannot have end the run: a sea-water concentration outside
// [0, 1] (a mass fraction; it sets the sea-water density), seepage-trace
// values that are not finite and, when the sea level follows the tide
// formula, amplitudes and a mean level beyond kLargestSeaLevel, negative
// periods, and a constituent with a period of 0 but an amplitude (its
// contribution is undefined).
void CheckTide(const EtParameters& et) {
  auto refuse = [](const std::string& message) {
    gErrorState.IOSTS = 0;
    INPERR(message);
  };
  auto text = [](double v) { return std::string(RealToStr(v).stripped()); };
  if (!(et.TIDE(7) >= 0.0 && et.TIDE(7) <= 1.0)) {
    refuse("Error in tide parameters: sea-water concentration TIDE(7) [" + text(et.TIDE(7)) +
           "] must lie between 0 and 1");
  }
  for (int k = 1; k <= 3; ++k) {
    if (!std::isfinite(et.SEEPAGE(k))) {
      refuse("Error in SEEPAGE parameters: SEEPAGE(" + std::to_string(k) + ") [" +
             text(et.SEEPAGE(k)) + "] is not a finite number");
    }
  }
  if (et.CONTROL(3) == 1.0) return;
  for (int k : {1, 2, 5}) {
    if (!(std::fabs(et.TIDE(k)) <= kLargestSeaLevel)) {
      refuse(std::string(k == 5 ? "Error in tide parameters: mean sea level TIDE(5) ["
                                : "Error in tide parameters: amplitude TIDE(" +
                                      std::to_string(k) + ") [") +
             text(et.TIDE(k)) + "] must lie between -1.0E+04 and 1.0E+04");
    }
  }
  for (int k : {3, 4}) {
    if (!(et.TIDE(k) >= 0.0 && std::isfinite(et.TIDE(k)))) {
      refuse("Error in tide parameters: period TIDE(" + std::to_string(k) + ") [" +
             text(et.TIDE(k)) + "] must be a finite number not below 0");
    }
  }
  for (int k = 1; k <= 2; ++k) {
    if (et.TIDE(k) != 0.0 && et.TIDE(k + 2) == 0.0) {
      gErrorState.IOSTS = 0;
      INPERR("Error in tide parameters: the period of tidal constituent [" +
             std::string(IntToStr(k).stripped()) + "] is 0 but its amplitude is not");
    }
  }
}

}  // namespace

void RDETIN() {
  RunParameters& rp = gRunParameters;
  OpenFormattedFile(kEtInputUnit, "ET.INP", "OLD");

  ReadLine("Error reading tide parameters", Numbered("TIDE", 7), rp.TIDE.span());
  ReadLine("Error reading SWCC parameters", Numbered("SWCC", 6), rp.SWCC.span());
  CheckSoilWaterCurve(1);
  CheckSoilWaterCurve(2);
  // CONTROL(2) and CONTROL(4) are integers: a value such as 1.5 is an error.
  int control2 = static_cast<int>(rp.CONTROL(2));
  int control4 = static_cast<int>(rp.CONTROL(4));
  ReadLine("Error reading CONTROL parameters", Numbered("CONTROL", 5), rp.CONTROL(1), control2,
           rp.CONTROL(3), control4, rp.CONTROL(5));
  rp.CONTROL(2) = control2;
  rp.CONTROL(4) = control4;
  ReadLine("Error reading SEEPAGE parameters", Numbered("SEEPAGE", 3), rp.SEEPAGE.span());

  CheckTide(rp);
}
