// The sea level of a time step: two tidal constituents around the mean sea
// level, or a series read step by step from "TIDE.INP".
#include <cmath>
#include <string>

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "model/utils.h"
#include "output/step_replay.h"
#include "timeloop/timeloop.h"

namespace {

// 2 pi in single precision, widened.
constexpr double kTwoPi = 6.283185005187988;

// Reads the next value of a series file, opened at its first use; a missing
// or unreadable file or its end stops the run naming the file.  Returns the
// number of lines read.
int ReadSeriesValue(int unit, const char* name, double& value) {
  ErrorState& es = gErrorState;
  es.DSCODE = "TER";
  OpenFormattedFile(unit, name, "OLD");
  int lines = 0;
  es.IOSTS = ReadFirstValue(unit, value, lines);
  if (es.IOSTS != textio::kOk) INPERR("Error reading the next value of " + std::string(name));
  return lines;
}

}  // namespace

double TidalSeaLevel(double time) {
  const RunParameters& rp = gRunParameters;
  const double w = time * kTwoPi;
  const auto constituent = [w](double amplitude, double period) {
    return amplitude == 0.0 ? 0.0 : amplitude * std::sin(w / period);
  };
  return (constituent(rp.TIDE(1), rp.TIDE(3)) + rp.TIDE(5)) + constituent(rp.TIDE(2), rp.TIDE(4));
}

double SeaLevelOfStep(bool peek) {
  const RunParameters& rp = gRunParameters;
  if (rp.CONTROL(3) != 1.0) return TidalSeaLevel(rp.TIME);

  double level = 0.0;
  const int lines = ReadSeriesValue(kTideUnit, "TIDE.INP", level);
  if (peek) {
    StepBack(kTideUnit, lines);
    return level;
  }
  // The series repeats every NSTORE steps.
  if (IsMultipleOf(rp.ISTEP, rp.NSTORE)) textio::rewind(kTideUnit);
  double salt = 0.0;
  ReadSeriesValue(kSaltUnit, "SALT.INP", salt);
  return level;
}
