#include "driver/files.h"

#include <stdexcept>

#include "driver/errors.h"
#include "driver/modules.h"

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

textio::OpenStatus ParseStatus(std::string_view status) {
  if (status == "OLD") return textio::OpenStatus::Old;
  if (status == "UNKNOWN") return textio::OpenStatus::Unknown;
  if (status == "REPLACE") return textio::OpenStatus::Replace;
  throw std::invalid_argument("OpenFormattedFile: unknown open status " + std::string(status));
}

void Console(std::string_view text) { textio::write_list(textio::kConsole, text); }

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
    OpenFormattedFile(unit, trimmed, IsInputSlot(slot) ? "OLD" : "UNKNOWN");
  }
}

}  // namespace

int GetFreeUnit() {
  int& last = gFileTables.LastUnit;
  ++last;
  while (textio::is_open(last)) ++last;
  return last;
}

bool OpenFormattedFile(int unit, std::string_view name, std::string_view status) {
  gErrorState.IOSTS = textio::open(unit, textio::trim(name), ParseStatus(status));
  if (gErrorState.IOSTS != textio::kOk) {
    INPERR("Error opening " + std::string(textio::strip(name)));
  }
  return true;
}

int CloseIfOpen(int unit) {
  if (!textio::is_open(unit)) return 0;
  textio::close(unit);
  return 1;
}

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
