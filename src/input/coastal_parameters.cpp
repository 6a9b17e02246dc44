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

// What a record's values were as written, and its file line, for the
// checks that follow the reading of later records.
struct WrittenValues {
  std::vector<std::string> texts;
  std::vector<int> lines;

  // Of the last read, which took `count` values.
  static WrittenValues OfLastRead(int count) {
    WrittenValues w;
    for (int k = 1; k <= count; ++k) {
      w.texts.push_back(textio::last_read_text(k));
      w.lines.push_back(textio::last_read_line(k));
    }
    return w;
  }
  std::string Text(int k) const { return texts[static_cast<std::size_t>(k - 1)]; }
  std::string At(int k) const {
    return LineOfFile(lines[static_cast<std::size_t>(k - 1)], textio::name_of(kEtInputUnit));
  }
};

// Values a sea cannot have end the run, each named as written, with its
// line: seepage-trace values that are not finite and, when the sea level
// follows the tide formula, amplitudes and a mean level beyond
// kLargestSeaLevel, negative periods, and a constituent with a period of 0
// but an amplitude (its contribution is undefined).  The sea-water
// concentration TIDE(7) is checked where it is read.
void CheckTide(const EtParameters& et, const WrittenValues& tide) {
  auto refuse = [](const std::string& message) {
    gErrorState.IOSTS = 0;
    INPERR(message);
  };
  for (int k = 1; k <= 3; ++k) {
    if (!std::isfinite(et.SEEPAGE(k))) {
      refuse("Error in SEEPAGE parameters: SEEPAGE(" + std::to_string(k) + ") [" +
             std::string(RealToStr(et.SEEPAGE(k)).stripped()) + "] is not a finite number");
    }
  }
  if (et.CONTROL(3) == 1.0) return;
  for (int k : {1, 2, 5}) {
    if (!(std::fabs(et.TIDE(k)) <= kLargestSeaLevel)) {
      refuse(std::string(k == 5 ? "Error in tide parameters: mean sea level TIDE(5) ["
                                : "Error in tide parameters: amplitude TIDE(" +
                                      std::to_string(k) + ") [") +
             tide.Text(k) + "] must lie between -1.0E+04 and 1.0E+04" + tide.At(k));
    }
  }
  for (int k : {3, 4}) {
    if (!(et.TIDE(k) >= 0.0 && std::isfinite(et.TIDE(k)))) {
      refuse("Error in tide parameters: period TIDE(" + std::to_string(k) + ") [" + tide.Text(k) +
             "] must be a finite number not below 0" + tide.At(k));
    }
  }
  for (int k = 1; k <= 2; ++k) {
    if (et.TIDE(k) != 0.0 && et.TIDE(k + 2) == 0.0) {
      refuse("Error in tide parameters: the period TIDE(" + std::to_string(k + 2) + ") [" +
             tide.Text(k + 2) + "] of tidal constituent [" + std::to_string(k) +
             "] is 0 but its amplitude TIDE(" + std::to_string(k) + ") [" + tide.Text(k) +
             "] is not" + tide.At(k));
    }
  }
}

// The soil-water curves of both regions, as the curves take them: in
// single precision.
void CheckSoilWaterCurves(const RunParameters& rp) {
  static constexpr ValueRange kResidual{0.0, 1.0, true, false,
                                        "0 or more and below 1 (in single precision)"};
  static constexpr ValueRange kAlpha{0.0, kLargestReal, true, true, "0 or more"};
  static constexpr ValueRange kExponent{1.0, kLargestReal, false, true,
                                        "above 1 (in single precision)"};
  for (int region = 1; region <= 2; ++region) {
    const int first = region == 2 ? 4 : 1;
    const std::string of = " of the soil-water curve of region " + std::to_string(region);
    const ValueRange* ranges[] = {&kResidual, &kAlpha, &kExponent};
    const char* names[] = {"residual saturation", "alpha", "n"};
    for (int i = 0; i < 3; ++i) {
      const int k = first + i;
      RequireReadRange(static_cast<double>(static_cast<float>(rp.SWCC(k))),
                       "SWCC(" + std::to_string(k) + "), the " + names[i] + of, *ranges[i], k);
    }
  }
}

}  // namespace

void RDETIN() {
  RunParameters& rp = gRunParameters;
  OpenFormattedFile(kEtInputUnit, "ET.INP", "OLD");

  ReadLine("Error reading tide parameters", Numbered("TIDE", 7), rp.TIDE.span());
  const WrittenValues tide = WrittenValues::OfLastRead(7);
  RequireReadRange(rp.TIDE(7), "sea-water concentration TIDE(7)", kZeroToOne, 7);
  ReadLine("Error reading SWCC parameters", Numbered("SWCC", 6), rp.SWCC.span());
  CheckSoilWaterCurves(rp);
  // CONTROL(2) and CONTROL(4) are integers: a value such as 1.5 is an error.
  int control2 = static_cast<int>(rp.CONTROL(2));
  int control4 = static_cast<int>(rp.CONTROL(4));
  ReadLine("Error reading CONTROL parameters", Numbered("CONTROL", 5), rp.CONTROL(1), control2,
           rp.CONTROL(3), control4, rp.CONTROL(5));
  rp.CONTROL(2) = control2;
  rp.CONTROL(4) = control4;
  ReadLine("Error reading SEEPAGE parameters", Numbered("SEEPAGE", 3), rp.SEEPAGE.span());

  CheckTide(rp, tide);
}
