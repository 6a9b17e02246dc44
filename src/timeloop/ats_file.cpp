// The adaptive time-step file: the controls of the shortening and re-running
// of time steps whose iterative solutions need too many iterations.
#include <string>

#include "model/errors.h"
#include "model/modules.h"
#include "timeloop/timeloop.h"
#include "model/utils.h"

bool ReadAtsPackage() {
  ErrorState& es = gErrorState;
  AtsParameters& ats = gAtsParameters;
  const int unit = gFileTables.UnitTable(iATS);
  const int lst = gFileTables.UnitTable(iLST);
  es.DSCODE = "ATS";
  es.LRESULT = false;

  int comments = 0;
  SKIPCM(unit, comments);
  es.IOSTS = textio::read_list(unit, ats.imaxtarget, ats.dtmin, ats.LContinue);
  if (es.IOSTS != textio::kOk) INPERR("Error specifying DATASET 1 of ATS package");
  // dtmin as written, with its line, for the check below.
  const std::string dtmin = textio::last_read_text(2);
  const int dtminLine = textio::last_read_line(2);
  textio::write_fmt(lst,
                    R"f((/, /, 1X, "ATS Package DATA", /, 1X, "imaxtarget ", I10, /, )f"
                    R"f(1X, "dtmin      ", G15.7, /, 1X, "LContinue  ", L10))f",
                    ats.imaxtarget, ats.dtmin, ats.LContinue);
  CheckTimeValue(ats.dtmin, "dtmin", dtmin, dtminLine, textio::name_of(unit));

  if (!ats.LContinue) {
    SKIPCM(unit, comments);
    es.IOSTS = textio::read_list(unit, ats.NConvMax);
    if (es.IOSTS != textio::kOk) INPERR("Error specifying DATASET 2 of ATS package");
    textio::write_fmt(lst, R"f((1X, "NConvMax   ", I10, /, /))f", ats.NConvMax);
  }

  es.LRESULT = true;
  ats.ATSON = true;
  return true;
}
