#include "driver/files.h"

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"

namespace {

// File-list keys accepted for each slot; a two-letter key stands with a
// trailing blank, as it is compared in three characters.
struct KeyEntry {
  std::string_view key;
  FileSlot slot;
};
constexpr KeyEntry kListKeys[] = {
    {"SMY", iSMY}, {"K1 ", iINP}, {"INP", iINP}, {"K2 ", iICS}, {"ICS", iICS},
    {"K3 ", iLST}, {"LST", iLST}, {"K4 ", iRST}, {"RST", iRST}, {"K5 ", iNOD},
    {"NOD", iNOD}, {"K6 ", iELE}, {"ELE", iELE}, {"K7 ", iOBS}, {"OBS", iOBS},
    {"TBC", iTBC}, {"OTM", iOTM}, {"ATS", iATS}, {"ZON", iZON}, {"SOB", iSOB},
    {"TPN", iTPN}, {"TPE", iTPE},
};

// Slot of a file-list key, 0 when the key is not known.
int SlotOfKey(const FixedText<3>& key) {
  for (const KeyEntry& e : kListKeys) {
    if (key.view() == e.key) return e.slot;
  }
  return 0;
}

// Input files, which must exist.
bool IsInputSlot(int slot) {
  switch (slot) {
    case iINP: case iICS: case iTBC: case iOTM: case iATS: case iZON: case iSOB:
      return true;
    default:
      return false;
  }
}

// Reads the records of the open file list and opens every listed file.  A
// record is read in free format: key, unit and name may stand on several
// lines.  A record whose key is not known (a comment line among them) is
// passed over with the rest of its line.
void ReadFileList(int listUnit) {
  FileTables& ft = gFileTables;
  for (;;) {
    FixedText<3> key;
    int listedUnit = 0;  // the unit written in the list is not used
    std::string name;
    textio::ListRead record(listUnit);
    record >> key;
    if (record.status() == textio::kEndOfFile) return;

    const int unit = GetFreeUnit();
    const int slot = record.status() == textio::kOk ? SlotOfKey(key) : 0;
    if (slot == 0) continue;  // unknown keys and comment lines are ignored
    record >> listedUnit >> name;
    const int readStatus = record.finish();
    if (readStatus != textio::kOk) {
      gErrorState.IOSTS = readStatus;
      INPERR("Error reading the " + std::string(key.trimmed()) + " line of the file list");
    }
    // A name cut to its field could open another file.
    const std::string_view trimmed = textio::trim(name);
    if (trimmed.size() > FixedText<80>::size()) {
      gErrorState.IOSTS = textio::kOk;
      INPERR("Error: the file name of the " + std::string(key.trimmed()) +
             " line of the file list is longer than 80 characters [" + std::string(trimmed) +
             "]");
    }
    ft.FileTable(slot) = trimmed;
    ft.UnitTable(slot) = unit;
    const textio::OpenStatus status =
        IsInputSlot(slot) ? textio::OpenStatus::Old : textio::OpenStatus::Unknown;
    gErrorState.IOSTS = textio::open(unit, trimmed, status);
    if (gErrorState.IOSTS != textio::kOk) {
      INPERR("Error opening " + std::string(trimmed) + " (file-list key " +
             std::string(key.trimmed()) + ")" + OpenFailureReason());
    }
  }
}

void RequireListed(int slot, const char* what, const char* keys) {
  if (gFileTables.UnitTable(slot) > 0) return;
  gErrorState.IOSTS = textio::kOk;
  INPERR(std::string("Error: the file list names no ") + what + " file; list it under key " +
         keys);
}

}  // namespace

void Console(std::string_view text) { textio::write_list(textio::kConsole, text); }

void OPENFL(std::span<const std::string> args) {
  FileTables& ft = gFileTables;
  ft.UnitTable(iLST) = ft.UnitTable(iSMY);
  ft.LAPCOL = true;
  Console("Using AP Column Storage Routine");

  for (const std::string& argument : args) {
    const std::string_view a = textio::strip(std::string_view(argument).substr(0, 80));
    if (a == "-d" || a == "-D") {
      ft.LDEBUG = true;
      Console("Special Debug Data Output to *.LST File");
    } else if (a.starts_with("-f") || a.starts_with("-F")) {
      const std::string_view name = textio::strip(a.substr(2));
      ft.FileTable(iFIL) = name;
      textio::write_list(textio::kConsole, "Processing simulation \"TERVA.FIL\"...", name);
    } else if (a == "-tri" || a == "-TRI") {
      ft.LAPCOL = false;
      Console("Using SLAP TRIAD STORAGE FORMAT");
    } else if (a == "-tecplotall" || a == "-TECPLOTALL") {
      ft.LTPALL = true;
      Console("Full Tecplot dataset will be created");
    } else {
      Console("Unknown command line option [" + std::string(a.substr(0, 2)) + "]");
    }
  }

  gErrorState.DSCODE = "  0";
  const int listUnit = ft.UnitTable(iFIL);
  OpenFormattedFile(listUnit, ft.FileTable(iFIL).trimmed(), "OLD");
  ReadFileList(listUnit);

  if (ft.FileTable(iSMY).view().find("TERVA.SMY") != std::string_view::npos &&
      !textio::is_open(ft.UnitTable(iSMY))) {
    OpenFormattedFile(ft.UnitTable(iSMY), "TERVA.SMY", "UNKNOWN");
  }
  CloseIfOpen(listUnit);
}

void CheckRequiredFiles() {
  RequireListed(iINP, "main input", "INP (or K1)");
  RequireListed(iICS, "initial-conditions", "ICS (or K2)");
}
