#include "model/errors.h"

#include <algorithm>

#include "model/file_units.h"
#include "model/modules.h"

namespace {

// Class of an input/output or allocation status, as the report names it
// (blank-padded to its 16 characters when written).
std::string_view StatusClass(int iosts) {
  if (iosts < textio::kEndOfRecord) return "Unknown";
  if (iosts == textio::kEndOfRecord) return "End of Record";
  if (iosts == textio::kEndOfFile) return "End of File";
  if (iosts == textio::kOk) return "Normal";
  return "Run-Time Error";
}

// Whether the listing is open and takes what is written to it: only then
// does it hold the whole report, and the console may show the message cut.
bool ListingOpen() {
  const int unit = ListingUnit();
  return unit > 0 && textio::is_open(unit) && textio::write_failure(unit) == 0;
}

}  // namespace

void INPERR(std::string_view message) {
  using textio::kConsole;
  static const textio::Format head(
      "(/, /, 1X, \"*** Input Data Error ***\", /, 1X, 4X, \"Data Set \", A3, /, "
      "1X, 4X, \"Specific Error Information:\")");
  static const textio::Format statusLine(
      "(1X, 4X, \"Error is of type\", 1X, A16, 1X, \"[\", I3, \"]\")");

  const ErrorState& es = gErrorState;
  const bool listing = ListingOpen();
  textio::write_fmt(kConsole, head, es.DSCODE);
  if (listing) textio::write_fmt(ListingUnit(), head, es.DSCODE);
  // A record refused whole (too long, or with a NUL byte) is the cause: it
  // comes first, named with its file and line, which the reader's message
  // (what was being read) does not know.
  if (es.IOSTS == textio::kErrLongRecord || es.IOSTS == textio::kErrNulByte) {
    const std::string_view fault = textio::record_fault();
    textio::write_fmt(kConsole, "(1X, 4X, A)", fault);
    if (listing) textio::write_fmt(ListingUnit(), "(1X, 4X, A)", fault);
  }
  // The console shows the first 60 characters and " . . . " when the
  // listing holds the whole message; without a listing it is the only place
  // of the report, and shows it whole.
  const std::string_view shown = textio::trim(message);
  if (!shown.empty() && listing) {
    textio::write_fmt(kConsole, "(1X, 4X, A, \" . . . \")",
                      shown.substr(0, std::min<std::size_t>(shown.size(), 60)));
    textio::write_fmt(ListingUnit(), "(1X, 4X, A)", message);
  } else if (!shown.empty()) {
    textio::write_fmt(kConsole, "(1X, 4X, A)", shown);
  }

  const FixedText<16> cls(StatusClass(es.IOSTS));
  textio::write_fmt(kConsole, statusLine, cls, es.IOSTS);
  if (listing) textio::write_fmt(ListingUnit(), statusLine, cls, es.IOSTS);
  ENDRUN();
}

void ENDRUN() {
  using textio::kConsole;
  if (gErrorState.LNORMAL) {
    // A normal end only when every result reached its file: a refused write
    // turns it into an abnormal one, reported by INPERR.
    FlushResultFiles();
    if (ListingUnit() > 0) {
      textio::write_fmt(ListingUnit(), "(1X, 4X, A)", "Normal Model Termination");
    }
    FlushResultFiles();
    textio::write_fmt(textio::kConsole, "(1X, 4X, A)", "Normal Model Termination");
    textio::flush(textio::kConsole);
    CLSALL();
    throw TervaStop{0};
  }
  const char* text = "Abnormal Model Termination";
  textio::write_fmt(kConsole, "(1X, 4X, A)", text);
  if (ListingOpen()) {
    textio::write_fmt(kConsole, "(1X, 4X, A)", "See listing file for error details");
    textio::write_fmt(ListingUnit(), "(1X, 4X, A)", text);
  }
  textio::flush(kConsole);
  CLSALL();
  throw TervaStop{1};
}

void CLSALL() {
  const auto& units = gFileTables.UnitTable;
  auto closeSlot = [&](int slot) {
    if (units(slot) != 0) CloseIfOpen(units(slot));
  };
  if (units(iSMY) != units(iLST)) closeSlot(iSMY);
  for (int slot : {iFIL, iINP, iICS, iRST, iNOD, iELE, iOBS, iTBC, iOTM, iATS, iZON, iSOB,
                   iTPN, iTPE}) {
    closeSlot(slot);
  }
  closeSlot(iLST);
}
