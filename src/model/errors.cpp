#include "model/errors.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/file_units.h"
#include "model/modules.h"

namespace {

// Class of an input/output or allocation status, as the report names it
// (blank-padded to its 16 characters when written): what the status is,
// which the heading of the report (an input error or a run-time error)
// does not contradict.
std::string_view StatusClass(int iosts) {
  if (iosts < textio::kEndOfRecord) return "Unknown";
  if (iosts == textio::kEndOfRecord) return "End of Record";
  if (iosts == textio::kEndOfFile) return "End of File";
  if (iosts == textio::kOk) return "Normal";
  switch (iosts) {
    case textio::kErrNotOpen: return "File Not Open";
    case textio::kErrOpen: return "Cannot Open File";
    case textio::kErrUnitInUse: return "Unit In Use";
    case textio::kErrBadInteger: return "Not An Integer";
    case textio::kErrBadReal: return "Not A Number";
    case textio::kErrBadLogical: return "Not T or F";
    case textio::kErrBadText: return "Unclosed Quote";
    case textio::kErrBadRepeat: return "Bad Repeat Count";
    case textio::kErrWrite: return "Write Refused";
    case textio::kErrFormat: return "Format Mismatch";
    case textio::kErrConsole: return "Console Misuse";
    case textio::kErrLongRecord: return "Line Too Long";
    case textio::kErrNulByte: return "NUL Byte in Line";
    default: return "Input/Output";
  }
}

// Whether the listing takes the report: the run's files are all open, and
// the listing is open and takes what is written to it.  Its pending output
// is written first, so that a write it refuses (a full disk, a file-size
// limit) is known.
bool ListingOpen() {
  const int unit = ListingUnit();
  return !gErrorState.ConsoleOnly && unit > 0 && textio::is_open(unit) &&
         textio::flush(unit) == textio::kOk && textio::write_failure(unit) == 0;
}

// Whether the listing is open but has refused a write: it ends where the
// refused write began.
bool ListingCut() {
  const int unit = ListingUnit();
  return !gErrorState.ConsoleOnly && unit > 0 && textio::is_open(unit) &&
         textio::write_failure(unit) != 0;
}

// Characters of a console line of the report after its indent of five
// blanks: 80 columns in all.
constexpr std::size_t kConsoleText = 75;

// Writes the text to the console in lines (1X, 4X, A), broken at blanks
// where it is longer than a line.  A break takes the place of one blank, so
// that the lines joined by a blank give the text back; a word longer than a
// line stands on a line of its own.
void WriteWrapped(std::string_view text) {
  while (text.size() > kConsoleText) {
    std::size_t cut = text.rfind(' ', kConsoleText);
    if (cut == std::string_view::npos || cut == 0) cut = text.find(' ', 1);
    if (cut == std::string_view::npos) break;
    textio::write_fmt(textio::kConsole, "(1X, 4X, A)", text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  textio::write_fmt(textio::kConsole, "(1X, 4X, A)", text);
}

// The failure remarks of the run (SetFailureRemarks).
std::function<std::vector<std::string>()> gFailureRemarks;

}  // namespace

void SetFailureRemarks(std::function<std::vector<std::string>()> remarks) {
  gFailureRemarks = std::move(remarks);
}

void INPERR(std::string_view message) {
  using textio::kConsole;
  static const textio::Format inputHead(
      "(/, /, 1X, \"*** Input Data Error ***\", /, 1X, 4X, \"Data Set \", A3, /, "
      "1X, 4X, \"Specific Error Information:\")");
  static const textio::Format runTimeHead(
      "(/, /, 1X, \"*** Run-Time Error ***\", /, 1X, 4X, \"Data Set \", A3, /, "
      "1X, 4X, \"Specific Error Information:\")");
  static const textio::Format statusLine(
      "(1X, 4X, \"Error is of type\", 1X, A16, 1X, \"[\", I3, \"]\")");

  // A start refused before the results are published keeps the earlier
  // listing: the report goes into a listing of its own.
  RefuseStart();
  const ErrorState& es = gErrorState;
  const FixedText<16> cls(StatusClass(es.IOSTS));
  // A record refused whole (too long, or with a NUL byte) is the cause: it
  // comes first, named with its file and line, which the reader's message
  // (what was being read) does not know.
  const bool refusedRecord =
      es.IOSTS == textio::kErrLongRecord || es.IOSTS == textio::kErrNulByte;
  const std::string_view shown = textio::trim(message);
  // Taken before they are called, so that a failure within them does not
  // call them again.
  const std::vector<std::string> remarks =
      gFailureRemarks ? std::exchange(gFailureRemarks, nullptr)() : std::vector<std::string>{};
  // A failure of the run itself, not of its input: one marked so, and every
  // refused write (a full disk is no fault of the input).
  const bool runTime = es.RunTime || es.IOSTS == textio::kErrWrite;
  // The report: the listing holds each line whole, the console wraps the
  // long ones.
  auto report = [&](int unit) {
    const auto line = [unit](std::string_view text) {
      if (unit == kConsole) {
        WriteWrapped(text);
      } else {
        textio::write_fmt(unit, "(1X, 4X, A)", text);
      }
    };
    textio::write_fmt(unit, runTime ? runTimeHead : inputHead, es.DSCODE);
    if (refusedRecord) line(textio::record_fault());
    // An empty message adds nothing to the refused record.
    if (!shown.empty()) line(unit == kConsole ? shown : message);
    textio::write_fmt(unit, statusLine, cls, es.IOSTS);
    for (const std::string& remark : remarks) textio::write_fmt(unit, "(1X, A)", remark);
  };

  // The listing first.  A listing that refused a write (before or now)
  // holds no report: the console says so.
  if (ListingOpen()) report(ListingUnit());
  report(kConsole);
  if (ListingCut()) {
    const int reason = textio::write_failure(ListingUnit());
    WriteWrapped("The listing file " + textio::name_of(ListingUnit()) +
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
    if (gErrorState.ListingAside) {
      WriteWrapped("See listing file " + textio::name_of(ListingUnit()) + " for error details: " +
                   (gFileTables.SetUpPassed ? "a run that ends before it writes a step"
                                            : "a refused start") +
                   " leaves the listing and the results of an earlier run as they were");
    } else {
      textio::write_fmt(kConsole, "(1X, 4X, A)", "See listing file for error details");
    }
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
