#include "input/coastal_parameters.h"

#include <string>

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "model/soil_water.h"
#include "model/utils.h"

namespace {

// Skips the comment lines before a line of the file and reads the line into
// the targets; a failure ends the run with the line's message.
template <class... T>
void ReadLine(const char* message, T&&... targets) {
  int comments = 0;
  SKIPCM(kEtInputUnit, comments);
  gErrorState.IOSTS = textio::read_list(kEtInputUnit, targets...);
  if (gErrorState.IOSTS != textio::kOk) INPERR(message);
}

// A tidal constituent with a period of 0 has a defined contribution only
// when its amplitude is 0.  The check applies only when the sea level
// follows the tide parameters.
void CheckTide(const EtParameters& et) {
  if (et.CONTROL(3) == 1.0) return;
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

  ReadLine("Error reading tide parameters", rp.TIDE.span());
  ReadLine("Error reading SWCC parameters", rp.SWCC.span());
  CheckSoilWaterCurve(1);
  CheckSoilWaterCurve(2);
  // CONTROL(2) and CONTROL(4) are integers: a value such as 1.5 is an error.
  int control2 = static_cast<int>(rp.CONTROL(2));
  int control4 = static_cast<int>(rp.CONTROL(4));
  ReadLine("Error reading CONTROL parameters", rp.CONTROL(1), control2, rp.CONTROL(3), control4,
           rp.CONTROL(5));
  rp.CONTROL(2) = control2;
  rp.CONTROL(4) = control4;
  ReadLine("Error reading SEEPAGE parameters", rp.SEEPAGE.span());

  CheckTide(rp);
}
