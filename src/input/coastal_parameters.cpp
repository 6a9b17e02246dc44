#include "input/coastal_parameters.h"

#include <string>

#include "driver/errors.h"
#include "driver/files.h"
#include "driver/modules.h"
#include "driver/utils.h"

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

void EchoToListing(const EtParameters& et) {
  const int lst = gFileTables.UnitTable(iLST);
  textio::write_fmt(lst,
                    "(/, /, 11X, \"C O A S T A L   E X T E N S I O N   P A R A M E T E R S\", "
                    "\"   (ET.INP)\", /)");
  static const textio::Format real("(11X, E15.7, 5X, A)");
  static const textio::Format integer("(11X, I15, 5X, A)");
  const struct {
    const arrays::Array1<double>& values;
    int index;
    bool isInteger;
    const char* meaning;
  } lines[] = {
      {et.TIDE, 1, false, "AMPLITUDE OF THE FIRST TIDAL CONSTITUENT"},
      {et.TIDE, 2, false, "AMPLITUDE OF THE SECOND TIDAL CONSTITUENT"},
      {et.TIDE, 3, false, "PERIOD OF THE FIRST TIDAL CONSTITUENT (SEC)"},
      {et.TIDE, 4, false, "PERIOD OF THE SECOND TIDAL CONSTITUENT (SEC)"},
      {et.TIDE, 5, false, "MEAN SEA LEVEL"},
      {et.TIDE, 6, false, "(NOT USED)"},
      {et.TIDE, 7, false, "CONCENTRATION OF SEA WATER"},
      {et.SWCC, 1, false, "RESIDUAL SATURATION OF SOIL-WATER REGION 1"},
      {et.SWCC, 2, false, "VAN GENUCHTEN ALPHA (1/M OF HEAD) OF SOIL-WATER REGION 1"},
      {et.SWCC, 3, false, "VAN GENUCHTEN N OF SOIL-WATER REGION 1"},
      {et.SWCC, 4, false, "RESIDUAL SATURATION OF SOIL-WATER REGION 2"},
      {et.SWCC, 5, false, "VAN GENUCHTEN ALPHA (1/M OF HEAD) OF SOIL-WATER REGION 2"},
      {et.SWCC, 6, false, "VAN GENUCHTEN N OF SOIL-WATER REGION 2"},
      {et.CONTROL, 1, false, "(NOT USED)"},
      {et.CONTROL, 2, true, "(NOT USED)"},
      {et.CONTROL, 3, false, "SEA LEVEL FROM TIDE.INP WHEN 1.0, ELSE FROM THE TIDE PARAMETERS"},
      {et.CONTROL, 4, true,
       "PERMEABILITY SCALING: 0 FACTORS, 1 FACTORS AND RANDOM PERTURBATION, OTHER NONE"},
      {et.CONTROL, 5, false, "AMPLITUDE OF THE RANDOM PERMEABILITY PERTURBATION"},
      {et.SEEPAGE, 1, false, "SEEPAGE-FACE TRACE TO SEEPAGE_FACE.DAT WHEN 1.0"},
      {et.SEEPAGE, 2, false, "X COORDINATE WHERE THE SEARCH FOR THE HIGHEST SEEPAGE POINT STARTS"},
      {et.SEEPAGE, 3, false, "HEIGHT WHERE THE SEARCH FOR THE HIGHEST SEEPAGE POINT STARTS"},
  };
  for (const auto& l : lines) {
    const double v = l.values(l.index);
    if (l.isInteger) {
      textio::write_fmt(lst, integer, static_cast<int>(v), l.meaning);
    } else {
      textio::write_fmt(lst, real, v, l.meaning);
    }
  }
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
  // CONTROL(2) and CONTROL(4) are integers: a value such as 1.5 is an error.
  int control2 = static_cast<int>(rp.CONTROL(2));
  int control4 = static_cast<int>(rp.CONTROL(4));
  ReadLine("Error reading CONTROL parameters", rp.CONTROL(1), control2, rp.CONTROL(3), control4,
           rp.CONTROL(5));
  rp.CONTROL(2) = control2;
  rp.CONTROL(4) = control4;
  ReadLine("Error reading SEEPAGE parameters", rp.SEEPAGE.span());

  EchoToListing(rp);
  CheckTide(rp);
}
