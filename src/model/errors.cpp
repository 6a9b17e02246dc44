#include "model/errors.h"

#include <algorithm>
#include <cstring>
#include <string>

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
// Its pending output is written first, so that a write it refuses (a full
// disk, a file-size limit) is known.
bool ListingOpen() {
  const int unit = ListingUnit();
  return unit > 0 && textio::is_open(unit) && textio::flush(unit) == textio::kOk &&
         textio::write_failure(unit) == 0;
}

// Whether the listing is open but has refused a write: it ends where the
// refused write began.
bool ListingCut() {
  const int unit = ListingUnit();
  return unit > 0 && textio::is_open(unit) && textio::write_failure(unit) != 0;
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
  const FixedText<16> cls(StatusClass(es.IOSTS));
  // A record refused whole (too long, or with a NUL byte) is the cause: it
  // comes first, named with its file and line, which the reader's message
  // (what was being read) does not know.
  const bool refusedRecord =
      es.IOSTS == textio::kErrLongRecord || es.IOSTS == textio::kErrNulByte;
  const std::string_view shown = textio::trim(message);
  // The report, the message whole (`cut`: its first 60 characters and
  // " . . . ").
  auto report = [&](int unit, bool cut) {
    textio::write_fmt(unit, head, es.DSCODE);
    if (refusedRecord) textio::write_fmt(unit, "(1X, 4X, A)", textio::record_fault());
    if (shown.empty()) {
      // an empty message adds nothing to the refused record
    } else if (cut) {
      textio::write_fmt(unit, "(1X, 4X, A, \" . . . \")",
                        shown.substr(0, std::min<std::size_t>(shown.size(), 60)));
    } else {
      textio::write_fmt(unit, "(1X, 4X, A)", unit == kConsole ? shown : message);
    }
    textio::write_fmt(unit, statusLine, cls, es.IOSTS);
  };

  // The listing first: the console shows the message cut only when the
  // listing took the whole report.  A listing that refused a write (before
  // or now) holds no report: the console shows it whole and says so.
  bool listing = ListingOpen();
  if (listing) {
    report(ListingUnit(), false);
    listing = ListingOpen();
  }
  report(kConsole, listing && !shown.empty());
  if (ListingCut()) {
    const int reason = textio::write_failure(ListingUnit());
    textio::write_fmt(kConsole, "(1X, 4X, A)",
                      "The listing file " + textio::name_of(ListingUnit()) +
                          " is incomplete: a write to it was refused (" + std::strerror(reason) +
                          "); the report above is not in it");
  }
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
