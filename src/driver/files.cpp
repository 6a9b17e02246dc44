#include "driver/files.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "timeloop/coupling.h"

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

// How the file of a slot is opened: input files must exist; the result
// files of the steps start empty, so that one a run does not reach (a run
// without steps, or one that ends at set-up) keeps nothing of an earlier
// run; they are emptied only once the whole list has been checked, since a
// later line may show that one of them is an input too.  The others are
// replaced when first written: the restart file may be the initial
// conditions of this very run.
textio::OpenStatus OpenStatusOfSlot(int slot) {
  switch (slot) {
    case iINP: case iICS: case iTBC: case iOTM: case iATS: case iZON: case iSOB:
      return textio::OpenStatus::Old;
    case iNOD: case iELE: case iOBS: case iTPN: case iTPE:
      return textio::OpenStatus::Replace;
    default:
      return textio::OpenStatus::Unknown;
  }
}

// Files the program reads by their fixed names: a listed output of one of
// these names would write over it.
constexpr std::string_view kFixedInputs[] = {"ET.INP", "TIDE.INP", "SALT.INP",
                                             ModuleCoupling::kDatabase, ModuleCoupling::kScript};

// Files the program writes by their fixed names besides those of
// kFixedNameFiles: the seepage-face trace, the random numbers of the
// permeability field and the reaction module's output and log.  A listed
// file of any of these names, input or output, would be written over.
constexpr std::string_view kOtherFixedOutputs[] = {
    "SEEPAGE_FACE.DAT", "RANDOM_NUMBER.DAT", "RANDOM_PERMEABILITY.DAT", "Advect_f90.chem.txt",
    "Advect_f90.log.txt"};
static_assert(kOtherFixedOutputs[3].starts_with(ModuleCoupling::kFilePrefix) &&
              kOtherFixedOutputs[4].starts_with(ModuleCoupling::kFilePrefix));

// Whether two names give one existing regular file (the same device and file
// number: another spelling of the path, a link).  Every file already listed
// exists, as it was opened; a name that does not exist yet is no file listed
// so far.  Devices (several outputs to /dev/null) lose nothing.
bool SameFile(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  return ::stat(std::string(a).c_str(), &sa) == 0 && ::stat(std::string(b).c_str(), &sb) == 0 &&
         S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the name gives the fixed-name output `fixed`, which the run may
// not have made yet: one existing file, or one path once resolved.
bool IsFixedOutput(std::string_view name, std::string_view fixed) {
  if (SameFile(name, fixed)) return true;
  auto resolved = [](std::string_view path, std::error_code& ec) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  };
  std::error_code ea, eb;
  const std::filesystem::path a = resolved(name, ea);
  const std::filesystem::path b = resolved(fixed, eb);
  return !ea && !eb && a == b;
}

// The fixed-name output that `name` gives, empty when none.
std::string_view FixedOutputNamed(std::string_view name) {
  for (const FixedNameFile& f : kFixedNameFiles) {
    if (IsFixedOutput(name, f.name)) return f.name;
  }
  for (std::string_view fixed : kOtherFixedOutputs) {
    if (IsFixedOutput(name, fixed)) return fixed;
  }
  return {};
}

// The keys of the file list by slot, as the list gives them; the file list
// itself stands as "-f".
using ListedKeys = std::vector<std::string>;

// A file given to two slots would be read and written at once, or written
// twice: its data would be lost (an input replaced by results).  Ends the run
// through INPERR naming both keys when `name`, about to be opened for `slot`
// under `key`, is the file of another slot, or naming the key and the file
// when an output names a file the program reads by its fixed name, or any
// listed file is one the program writes by its fixed name.
void RefuseSharedFile(int slot, std::string_view key, std::string_view name,
                      const ListedKeys& keys) {
  const FileTables& ft = gFileTables;
  std::string clash;
  for (int s = 1; s <= kFileSlots && clash.empty(); ++s) {
    const std::string& other = keys[static_cast<std::size_t>(s)];
    if (s == slot || other.empty() || !SameFile(name, ft.FileTable(s).stripped())) continue;
    const std::string otherName(ft.FileTable(s).stripped());
    clash = s == iFIL ? "key " + std::string(key) + " names the file list itself (\"" +
                            std::string(name) + "\" is \"" + otherName + "\")"
                      : "keys " + other + " and " + std::string(key) + " name one file (\"" +
                            otherName + "\" and \"" + std::string(name) + "\")";
  }
  for (std::string_view fixed : kFixedInputs) {
    if (clash.empty() && OpenStatusOfSlot(slot) != textio::OpenStatus::Old && SameFile(name, fixed)) {
      clash = "key " + std::string(key) + " names the program's input file \"" +
              std::string(fixed) + "\" (\"" + std::string(name) + "\")";
    }
  }
  if (clash.empty()) {
    const std::string_view fixed = FixedOutputNamed(name);
    if (!fixed.empty()) {
      gErrorState.IOSTS = textio::kOk;
      INPERR("Error: file-list key " + std::string(key) + " names \"" + std::string(fixed) +
             "\", a file the program writes itself (\"" + std::string(name) +
             "\"): give the key a file of its own");
    }
    return;
  }
  gErrorState.IOSTS = textio::kOk;
  INPERR("Error: file-list " + clash + ": give every key a file of its own");
}

// Reads the records of the open file list and opens every listed file.  A
// record is read in free format: key, unit and name may stand on several
// lines.  A record whose key is not known (a comment line among them) is
// passed over with the rest of its line.
void ReadFileList(int listUnit, ListedKeys& keys) {
  FileTables& ft = gFileTables;
  for (;;) {
    FixedText<3> key;
    int listedUnit = 0;  // the unit written in the list is not used
    std::string name;
    textio::ListRead record(listUnit);
    record >> key;
    if (record.status() == textio::kEndOfFile) return;
    // A line that cannot be read at all (too long, a NUL byte, a read the
    // system refuses) is not a comment to pass over: the list would stand
    // still on it.
    if (record.status() == textio::kErrLongRecord || record.status() == textio::kErrNulByte ||
        record.status() == textio::kErrOpen) {
      gErrorState.IOSTS = record.status();
      INPERR("Error reading the file list " + std::string(gFileTables.FileTable(iFIL).stripped()));
    }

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
    RefuseSharedFile(slot, key.trimmed(), trimmed, keys);
    keys[static_cast<std::size_t>(slot)] = key.trimmed();
    ft.FileTable(slot) = trimmed;
    ft.UnitTable(slot) = unit;
    const textio::OpenStatus status = OpenStatusOfSlot(slot);
    gErrorState.IOSTS = textio::open(
        unit, trimmed,
        status == textio::OpenStatus::Replace ? textio::OpenStatus::Unknown : status);
    if (gErrorState.IOSTS != textio::kOk) {
      INPERR("Error opening " + std::string(trimmed) + " (file-list key " +
             std::string(key.trimmed()) + ")" + OpenFailureReason());
    }
  }
}

// Empties the result files of the steps, once the whole list is known to
// give every key a file of its own: emptied at their own line, a file that a
// later line lists as an input would be lost.
void EmptyResultFiles() {
  const FileTables& ft = gFileTables;
  for (int slot = 1; slot <= kFileSlots; ++slot) {
    const int unit = ft.UnitTable(slot);
    if (unit <= 0 || OpenStatusOfSlot(slot) != textio::OpenStatus::Replace) continue;
    const std::string name(ft.FileTable(slot).stripped());
    textio::close(unit);
    gErrorState.IOSTS = textio::open(unit, name, textio::OpenStatus::Replace);
    if (gErrorState.IOSTS != textio::kOk) INPERR("Error opening " + name);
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
  ListedKeys keys(kFileSlots + 1);
  keys[iFIL] = "-f";
  ReadFileList(listUnit, keys);

  if (ft.FileTable(iSMY).view().find("TERVA.SMY") != std::string_view::npos &&
      !textio::is_open(ft.UnitTable(iSMY))) {
    RefuseSharedFile(iSMY, "SMY", "TERVA.SMY", keys);
    OpenFormattedFile(ft.UnitTable(iSMY), "TERVA.SMY", "UNKNOWN");
  }
  CloseIfOpen(listUnit);
  EmptyResultFiles();
}

void CheckRequiredFiles() {
  RequireListed(iINP, "main input", "INP (or K1)");
  RequireListed(iICS, "initial-conditions", "ICS (or K2)");
}
