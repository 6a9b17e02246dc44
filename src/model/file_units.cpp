/*
 * Hands out unit numbers, opens the run's files and decides when its new files take the names of
 * an earlier run's files. Output is flushed first. Then PublishWrittenFiles waits for a step
 * beyond what EndSetUpFiles recorded, while PublishResultFiles publishes unconditionally. The
 * state shared through gFileTables and gErrorState tells RefuseStart whether a failing run must
 * still put its listing aside. Failures end in INPERR, which does not return, so code after a
 * failed check can rely on success.
 */
#include "model/file_units.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"

namespace {

// The match is exact and case-sensitive. Any other word throws std::invalid_argument before the
// file is touched, so it bypasses INPERR and its report.
textio::OpenStatus ParseStatus(std::string_view status) {
  if (status == "OLD") return textio::OpenStatus::Old;
  if (status == "UNKNOWN") return textio::OpenStatus::Unknown;
  if (status == "REPLACE") return textio::OpenStatus::Replace;
  if (status == "NEW") return textio::OpenStatus::New;
  throw std::invalid_argument("OpenFormattedFile: unknown open status " + std::string(status));
}

}  // namespace

int GetFreeUnit() {
  int& last = gFileTables.LastUnit;
  auto taken = [](int unit) {
    return textio::is_open(unit) || std::ranges::find(kFixedUnitsFrom20, unit) !=
                                        std::ranges::end(kFixedUnitsFrom20);
  };
  // Stepping before testing keeps a closed unit's number from being reused. With last at 24, unit
  // 25 open and 26 fixed, the result is 27, which is also stored for the next call.
  ++last;
  while (taken(last)) ++last;
  return last;
}

bool OpenFormattedFile(int unit, std::string_view name, std::string_view status) {
  gErrorState.IOSTS = textio::open(unit, textio::trim(name), ParseStatus(status));
  if (gErrorState.IOSTS != textio::kOk) {
    // The reason is read while the message is built, before INPERR can publish the listing aside
    // and meet a failure of its own.
    INPERR("Error opening " + std::string(textio::strip(name)) + OpenFailureReason());
  }
  return true;
}

std::string OpenFailureReason() {
  const int reason = textio::open_failure();
  return reason != 0 ? " (" + std::string(std::strerror(reason)) + ")" : std::string();
}

void FlushResultFiles() {
  // The console's unit number stands for "no file failed" here, as it does in PublishUnits.
  const int failed = textio::flush_all();
  if (failed == textio::kConsole) return;
  // Before the start-up has ended, the refused file may be the listing:
  // the report names it where it is kept.
  RefuseStart();
  gErrorState.IOSTS = textio::kErrWrite;
  // INPERR leaves LNORMAL alone. Were it still true, ENDRUN would take its normal branch, flush
  // again, meet the same refused write and come back here.
  gErrorState.LNORMAL = false;
  const std::string name = textio::name_of(failed);
  // A new file that has not taken its name goes with the run: the file of
  // that name stays as it was.
  const std::string what = textio::is_new(failed)
                               ? "; the run's new file is dropped, " + name + " is left as it was"
                               : "; the file is incomplete";
  INPERR("Error writing " + name + " (" + std::strerror(textio::write_failure(failed)) + ")" +
         what);
}

void EndSetUpFiles() {
  FlushResultFiles();
  FileTables& ft = gFileTables;
  // The listing and the summary log the steps as they go: what they hold is
  // no step written.
  ft.SetUpUnits = {ListingUnit(), ft.UnitTable(iSMY)};
  // New files that are still empty stay out of the list, so their first output counts as a step in
  // PublishWrittenFiles.
  for (int unit : textio::new_units()) {
    if (textio::size_of(unit) > 0) ft.SetUpUnits.push_back(unit);
  }
  ft.SetUpPassed = true;
}

namespace {

// The units take their names in place of the files of an earlier run.  The
// first time, what an earlier refused start left beside the listing and the
// module's files is removed: it is out of date now.
void PublishUnits(const std::vector<int>& units) {
  FileTables& ft = gFileTables;
  int failed = textio::kConsole;
  for (int unit : units) {
    // A failure does not stop the loop: the remaining units still take their names, and the first
    // one that failed is reported.
    if (textio::publish(unit) != textio::kOk && failed == textio::kConsole) failed = unit;
  }
  if (!ft.Published) {
    // Set even when a unit failed, and before INPERR below, so that RefuseStart then does nothing.
    ft.Published = true;
    std::vector<std::string> refused;
    if (ListingUnit() > 0 && textio::is_open(ListingUnit())) {
      refused.push_back(RefusedFileOf(textio::name_of(ListingUnit())));
    }
    for (const std::string& name : ModuleFilesOf(kModuleFilePrefix)) {
      refused.push_back(RefusedFileOf(name));
    }
    for (const std::string& name : refused) std::remove(name.c_str());
  }
  if (failed == textio::kConsole) return;
  gErrorState.IOSTS = textio::kErrOpen;
  INPERR("Error writing " + textio::name_of(failed) +
         ": the run's new file could not take its name" + OpenFailureReason());
}

}  // namespace

bool PublishWrittenFiles(bool listingPage) {
  FlushResultFiles();
  const FileTables& ft = gFileTables;
  // Once the run has published, each later call publishes whatever new files have gained content
  // since.
  bool step = listingPage || ft.Published;
  std::vector<int> written;
  for (int unit : textio::new_units()) {
    if (textio::size_of(unit) <= 0) continue;
    written.push_back(unit);
    // If only set-up units 21 and 22 hold something, nothing is published. When unit 23 gains its
    // first byte, all three are.
    if (std::ranges::find(ft.SetUpUnits, unit) == ft.SetUpUnits.end()) step = true;
  }
  if (step) PublishUnits(written);
  return ft.Published;
}

void PublishResultFiles() {
  FlushResultFiles();
  PublishUnits(textio::new_units());
}

std::vector<std::string> EarlierFilesKept() {
  std::vector<std::string> kept;
  for (int unit : textio::new_units()) {
    const std::string name = textio::name_of(unit);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) kept.push_back(name);
  }
  return kept;
}

void RefuseStart() {
  ErrorState& es = gErrorState;
  // StartRefused limits this to one pass, since FlushResultFiles calls it and then INPERR calls it
  // again.
  if (es.ConsoleOnly || es.StartRefused || gFileTables.Published) return;
  es.StartRefused = true;
  for (const std::string& name : ModuleFilesOf(kModuleFilePrefix)) {
    std::remove(RefusedFileOf(name).c_str());
  }
  const int unit = ListingUnit();
  if (unit <= 0 || !textio::is_new(unit)) return;
  const std::string aside = RefusedFileOf(textio::name_of(unit));
  // ENDRUN reads ListingAside to name the listing on the console.
  es.ListingAside = textio::publish(unit, aside) == textio::kOk;
  if (es.ListingAside) return;
  const std::string reason = OpenFailureReason();
  // With the unit closed, ListingOpen is false, so INPERR reports to the console alone and ENDRUN
  // points to no listing.
  textio::close(unit);
  textio::write_fmt(textio::kConsole, "(1X, 4X, A)",
                    "The listing of this refused start could not be kept as " + aside + reason);
}

// A unit shared by two slots is harmless: the second call finds it closed and returns 0.
int CloseIfOpen(int unit) {
  if (!textio::is_open(unit)) return 0;
  textio::close(unit);
  return 1;
}

void WriteFileUnitTable() {
  const FileTables& ft = gFileTables;
  const int lst = ft.UnitTable(iLST);
  textio::write_fmt(
      lst,
      "(/, /, /, /, /, 11X, \"F I L E   U N I T   A S S I G N M E N T S\", /, /, "
      "13X, \"INPUT UNITS:\", /, "
      "13X, \" SIMULATION DATA          \", I3, 4X, \"ASSIGNED TO \", A80, /, "
      "13X, \" INITIAL CONDITIONS       \", I3, 4X, \"ASSIGNED TO \", A80, /, /, "
      "13X, \"OUTPUT UNITS:\", /, "
      "13X, \" SIMULATION RESULTS       \", I3, 4X, \"ASSIGNED TO \", A80)",
      ft.UnitTable(iINP), ft.FileTable(iINP), ft.UnitTable(iICS), ft.FileTable(iICS),
      ft.UnitTable(iLST), ft.FileTable(iLST));

  struct Row {
    FileSlot slot;
    std::string_view label;
  };
  auto writeRows = [&](std::initializer_list<Row> rows) {
    for (const Row& r : rows) {
      // A slot without a unit gets no row, whereas the input, initial-condition and listing rows
      // above are written regardless.
      if (ft.UnitTable(r.slot) > 0) {
        textio::write_fmt(lst, "(13X, A, I3, 4X, \"ASSIGNED TO \", A80)", r.label,
                          ft.UnitTable(r.slot), ft.FileTable(r.slot));
      }
    }
  };
  writeRows({{iRST, " RESTART DATA             "},
             {iNOD, " PLOT DATA                "},
             {iELE, " VECTOR PLOT DATA         "},
             {iOBS, " OBSERVATION DATA         "},
             {iTPN, " TECPLOT NODE DATA        "},
             {iTPE, " TECPLOT ELEMENT DATA     "}});
  textio::write_fmt(lst, "(/, /, 13X, \"ADDITIONAL TERVA-MS INPUT UNITS(OPTIONAL DATASETS):\")");
  writeRows({{iTBC, " TRANSIENT BC DATA        "},
             {iOTM, " OUTPUT TIME DATA         "},
             {iATS, " AUTOMATIC TIME STEP      "},
             {iZON, " NODE AND ELEM. ZONES     "},
             {iSOB, " SPECIFIED OBS. PNTS.     "}});
}
