#include "driver/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "driver/run_lock.h"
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

// How the file of a slot is opened: input files must exist; every output
// is written as a new file that replaces the earlier one only once the
// run's set-up has passed (PublishResultFiles), so that a start refused on
// the way leaves the listing and the results of an earlier run as they
// were.  The restart file is made at its first store.
textio::OpenStatus OpenStatusOfSlot(int slot) {
  switch (slot) {
    case iINP: case iICS: case iTBC: case iOTM: case iATS: case iZON: case iSOB:
      return textio::OpenStatus::Old;
    default:
      return textio::OpenStatus::New;
  }
}

namespace fs = std::filesystem;

// What the checks of the file list learn of names from the system, asked
// once a name: the whole list is checked before any file of the run is
// made or opened, so that a name gives the same answers throughout, and a
// name met in many comparisons (each fixed name is compared with every file
// of the run) costs one look-up instead of one a comparison.
class NameFacts {
 public:
  // The file the name gives, its links followed (stat): null when there is
  // none, with the system's reason in `failure`.
  const struct stat* Found(std::string_view name, int& failure) {
    Facts& f = Of(name);
    if (!f.found) {
      f.foundFailure = ::stat(f.name.c_str(), &f.st) == 0 ? 0 : errno;
      f.found = true;
    }
    failure = f.foundFailure;
    return f.foundFailure == 0 ? &f.st : nullptr;
  }
  const struct stat* Found(std::string_view name) {
    int failure = 0;
    return Found(name, failure);
  }

  // The path a name leads to, its links followed (also one whose target
  // does not exist yet), for names of files that may not exist.
  const fs::path& Resolved(std::string_view name) {
    Facts& f = Of(name);
    if (!f.resolved) {
      if (const fs::path* plain = InWorkingFolder(f)) {
        f.path = *plain;
      } else {
        std::error_code ec;
        fs::path path = fs::absolute(name, ec);
        for (int hop = 0; hop < 40 && !ec && fs::is_symlink(fs::symlink_status(path, ec)); ++hop) {
          const fs::path target = fs::read_symlink(path, ec);
          path = target.is_absolute() ? target : path.parent_path() / target;
        }
        const fs::path resolved = fs::weakly_canonical(path, ec);
        f.path = ec ? fs::path(name).lexically_normal() : resolved;
      }
      f.resolved = true;
    }
    return f.path;
  }

  // The absolute path of a plain name in the working folder, that is a
  // name of one part (no slash, not "." or "..") that is no link, whether
  // a file of it exists or not; null for any other name.  The working
  // folder as the system gives it holds no link and no "." or "..", so that
  // this path is the one that the name's canonical form (and Resolved) would
  // give, without a look-up of each part of it.
  const fs::path* InWorkingFolder(std::string_view name) { return InWorkingFolder(Of(name)); }

  // Why a new file could not be made in `folder` (a folder that exists and
  // may be written in and searched), as the system's error number; 0 when
  // nothing stands in the way.
  int FolderObstacle(const std::string& folder) {
    const auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
    struct stat st {};
    int obstacle = 0;
    if (::stat(folder.c_str(), &st) != 0) {
      obstacle = errno;
    } else if (!S_ISDIR(st.st_mode)) {
      obstacle = ENOTDIR;
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      obstacle = errno;
    }
    folders_.emplace(folder, obstacle);
    return obstacle;
  }

 private:
  struct Facts {
    std::string name;
    bool found = false;  // stat known
    int foundFailure = 0;
    struct stat st {};
    bool resolved = false;
    fs::path path;
    bool plainKnown = false;
    bool plain = false;  // a plain name of the working folder (path then set)
    fs::path plainPath;
  };

  Facts& Of(std::string_view name) {
    auto it = facts_.find(name);
    if (it == facts_.end()) {
      it = facts_.emplace(std::string(name), Facts{}).first;
      it->second.name = it->first;
    }
    return it->second;
  }

  const fs::path* InWorkingFolder(Facts& f) {
    if (!f.plainKnown) {
      f.plainKnown = true;
      const std::string_view name = f.name;
      if (!name.empty() && name != "." && name != ".." &&
          name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
          WorkingFolder() != nullptr) {
        struct stat link {};
        const int failure = ::lstat(f.name.c_str(), &link) == 0 ? 0 : errno;
        if (failure == 0 && !S_ISLNK(link.st_mode)) {
          // No link: stat gives what lstat gave.
          f.st = link;
          f.foundFailure = 0;
          f.found = true;
          f.plain = true;
        } else if (failure == ENOENT) {
          f.foundFailure = ENOENT;
          f.found = true;
          f.plain = true;
        }
        if (f.plain) f.plainPath = *WorkingFolder() / f.name;
      }
    }
    return f.plain ? &f.plainPath : nullptr;
  }

  // The working folder (null when the system does not give it), taken once.
  const fs::path* WorkingFolder() {
    if (!cwdTaken_) {
      cwdTaken_ = true;
      std::error_code ec;
      cwd_ = fs::current_path(ec);
      cwdKnown_ = !ec && cwd_.is_absolute();
    }
    return cwdKnown_ ? &cwd_ : nullptr;
  }

  std::map<std::string, Facts, std::less<>> facts_;
  std::map<std::string, int, std::less<>> folders_;
  bool cwdTaken_ = false;
  bool cwdKnown_ = false;
  fs::path cwd_;
};

// Whether two names give one file: one existing regular file (the same
// device and file number: another spelling of the path, a link), or, where
// neither exists yet, one path once resolved.  Devices (several outputs to
// /dev/null) lose nothing.
bool OneFile(NameFacts& facts, std::string_view a, std::string_view b) {
  const struct stat* sa = facts.Found(a);
  const struct stat* sb = facts.Found(b);
  if (sa != nullptr && sb != nullptr) {
    return S_ISREG(sa->st_mode) && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
  }
  return sa == nullptr && sb == nullptr && facts.Resolved(a) == facts.Resolved(b);
}

// One line of the file list as read: its key as written, its slot, the name
// and the unit drawn for it.
struct ListedFile {
  std::string key;
  int slot = 0;
  std::string name;
  int unit = 0;
};

// A file of the run: a listed file, or one the run names after a listed
// file (`key` and `slot` then those of the listed file, `what` what the run
// does with it).
struct RunFile {
  std::string key;
  int slot = 0;
  std::string name;
  bool output = false;
  std::string what;  // empty for a listed file
  bool leftover = false;  // a temporary of the run (WrittenFile::leftover)
};

bool IsOutput(int slot) { return OpenStatusOfSlot(slot) != textio::OpenStatus::Old; }

// The files the run names after the restart file and the initial conditions
// (the last line of each key counts).
std::vector<RunFile> DerivedFiles(const std::vector<ListedFile>& listed) {
  const ListedFile* restart = nullptr;
  const ListedFile* initial = nullptr;
  for (const ListedFile& f : listed) {
    if (f.slot == iRST) restart = &f;
    if (f.slot == iICS) initial = &f;
  }
  std::vector<RunFile> derived;
  // The listing of a start refused after the files are open: the listing
  // file, else the default summary that takes the listing.
  const ListedFile* listing = nullptr;
  bool summaryListed = false;
  for (const ListedFile& f : listed) {
    if (f.slot == iLST) listing = &f;
    summaryListed = summaryListed || f.slot == iSMY;
  }
  if (listing != nullptr || !summaryListed) {
    const std::string key = listing != nullptr ? listing->key : "SMY";
    const std::string name = listing != nullptr ? listing->name : "TERVA.SMY";
    derived.push_back({key, listing != nullptr ? iLST : iSMY, RefusedFileOf(name), true,
                       "where a start refused on its way writes its listing, \"" + name +
                           "\" left as it was"});
  }
  if (restart != nullptr) {
    const std::string rst = "\"" + restart->name + "\" (key " + restart->key + ")";
    const std::string cells = CellsFileOf(restart->name);
    derived.push_back({restart->key, iRST, RestartTemporaryOf(restart->name), true,
                       "where the run writes the restart file before it takes the name " + rst,
                       true});
    derived.push_back({restart->key, iRST, cells, true,
                       "where the run keeps the reaction module's cells beside the restart "
                       "file " + rst});
    derived.push_back({restart->key, iRST, CellsTemporaryOf(cells), true,
                       "where the run writes the reaction module's cells of the restart file " +
                           rst + " before they take the name \"" + cells + "\"",
                       true});
    derived.push_back({restart->key, iRST, PreviousCellsOf(cells), true,
                       "where the run keeps the previous cells of the reaction module beside the "
                       "restart file " + rst});
  }
  if (initial != nullptr) {
    const std::string ics = "\"" + initial->name + "\" (key " + initial->key + ")";
    const std::string cells = CellsFileOf(initial->name);
    derived.push_back({initial->key, iICS, cells, false,
                       "where a warm start reads the reaction module's cells beside the initial "
                       "conditions " + ics});
    derived.push_back({initial->key, iICS, PreviousCellsOf(cells), false,
                       "where a warm start reads the previous cells of the reaction module "
                       "beside the initial conditions " + ics});
  }
  return derived;
}

// "<name>", or "<name>", which is "<file>", when the spellings differ.
std::string NamedAs(const std::string& name, std::string_view file) {
  return "\"" + name + "\"" + (name == file ? "" : ", which is \"" + std::string(file) + "\"");
}

// Why the later file b of the run may not give the file of the earlier a,
// empty when it may: two keys on one file would be read and written at
// once, or written twice, and a file the run names after a listed one would
// be written over, or be written over, by a listed file.
std::string Clash(NameFacts& facts, const RunFile& a, const RunFile& b) {
  const bool listedA = a.what.empty();
  const bool listedB = b.what.empty();
  if (listedA && listedB) {
    if (a.slot == b.slot || !OneFile(facts, a.name, b.name)) return {};
    if (a.slot == iFIL) {
      return "key " + b.key + " names the file list itself (\"" + b.name + "\" is \"" + a.name +
             "\")";
    }
    return "keys " + a.key + " and " + b.key + " name one file (\"" + a.name + "\" and \"" +
           b.name + "\")";
  }
  if (!(a.output || b.output) || (a.slot == b.slot && !listedA && !listedB) ||
      !OneFile(facts, a.name, b.name)) {
    return {};
  }
  if (listedA != listedB) {
    const RunFile& listed = listedA ? a : b;
    const RunFile& derived = listedA ? b : a;
    return "key " + listed.key + " names " + NamedAs(listed.name, derived.name) + ", " +
           derived.what;
  }
  return "keys " + a.key + " and " + b.key + " give one file: \"" + a.name + "\", " + a.what +
         ", is \"" + b.name + "\", " + b.what;
}

// Files the program reads by their fixed names: a listed output of one of
// these names would write over it.
constexpr std::string_view kFixedInputs[] = {"ET.INP", "TIDE.INP", "SALT.INP",
                                             ModuleCoupling::kDatabase, ModuleCoupling::kScript};

// Files the program writes by their fixed names besides those of
// kFixedNameFiles: the seepage-face trace, the random numbers of the
// permeability field and the reaction module's output and log, with the
// names these two stand under until the set-up has passed.  A listed file
// of any of these names, input or output, would be written over.
constexpr std::string_view kOtherFixedOutputs[] = {
    "SEEPAGE_FACE.DAT",       "RANDOM_NUMBER.DAT",           "RANDOM_PERMEABILITY.DAT",
    "Advect_f90.chem.txt",    "Advect_f90.log.txt",          "Advect_f90.new.chem.txt",
    "Advect_f90.new.log.txt", "Advect_f90.chem.txt.refused", "Advect_f90.log.txt.refused"};
static_assert(kOtherFixedOutputs[3].starts_with(kModuleFilePrefix) &&
              kOtherFixedOutputs[4].starts_with(kModuleFilePrefix) &&
              kOtherFixedOutputs[5].starts_with(kModuleStagedPrefix) &&
              kOtherFixedOutputs[6].starts_with(kModuleStagedPrefix) &&
              kOtherFixedOutputs[7].starts_with(kModuleFilePrefix) &&
              kOtherFixedOutputs[8].starts_with(kModuleFilePrefix));

// The fixed-name output that `name` gives, made yet or not; empty when none.
std::string_view FixedOutputNamed(NameFacts& facts, std::string_view name) {
  for (const FixedNameFile& f : kFixedNameFiles) {
    if (OneFile(facts, name, f.name)) return f.name;
  }
  for (std::string_view fixed : kOtherFixedOutputs) {
    if (OneFile(facts, name, fixed)) return fixed;
  }
  // The run's lock file in the folder of each file it writes.
  if (facts.Resolved(name).filename() == kLockFileName) return kLockFileName;
  return {};
}

// Why a file of the run may not have its name: an output on a file the
// program reads by its fixed name, or any file on one it writes by its
// fixed name (`own` set); empty when it may.
std::string FixedNameClash(NameFacts& facts, const RunFile& f, bool& own) {
  const std::string by = f.what.empty() ? "key " + f.key + " names "
                                        : "key " + f.key + " gives \"" + f.name + "\", " +
                                              f.what + ", which is ";
  const std::string as = f.what.empty() ? " (\"" + f.name + "\")" : "";
  for (std::string_view fixed : kFixedInputs) {
    if (f.output && OneFile(facts, f.name, fixed)) {
      return by + "the program's input file \"" + std::string(fixed) + "\"" + as;
    }
  }
  const std::string_view fixed = FixedOutputNamed(facts, f.name);
  own = !fixed.empty();
  if (!own) return {};
  return by + "\"" + std::string(fixed) + "\", a file the program writes itself" + as;
}

// Checks the whole list before any file is opened: the file list, every
// listed file, the default summary file when no SMY line names one, and the
// files the run names after the restart file and the initial conditions.
// Ends the run through INPERR at the first file of the run, in this order,
// that gives the file of another (naming both), or a file the program reads
// or writes by its fixed name.  No listing is open yet: the report goes to
// the console, and no file, input or output, is touched.  Returns the files
// checked.
std::vector<RunFile> CheckFileList(NameFacts& facts, const std::vector<ListedFile>& listed) {
  std::vector<RunFile> files;
  files.push_back({"-f", iFIL, std::string(gFileTables.FileTable(iFIL).stripped()), false, {}});
  bool summaryListed = false;
  for (const ListedFile& f : listed) {
    files.push_back({f.key, f.slot, f.name, IsOutput(f.slot), {}});
    summaryListed = summaryListed || f.slot == iSMY;
  }
  if (!summaryListed) files.push_back({"SMY", iSMY, "TERVA.SMY", true, {}});
  const std::vector<RunFile> derived = DerivedFiles(listed);
  files.insert(files.end(), derived.begin(), derived.end());

  for (std::size_t b = 0; b < files.size(); ++b) {
    std::string clash;
    for (std::size_t a = 0; a < b && clash.empty(); ++a) clash = Clash(facts, files[a], files[b]);
    // A fixed-name output is the program's own: the key must move.
    bool own = false;
    if (clash.empty()) clash = FixedNameClash(facts, files[b], own);
    if (clash.empty()) continue;
    gErrorState.IOSTS = textio::kOk;
    INPERR("Error: file-list " + clash +
           (own ? ": give the key a file of its own" : ": give every key a file of its own"));
  }
  return files;
}

// Why a file could not be opened as the run opens it, as the system's error
// number, found without opening it (0: nothing stands in the way).  An
// input must be a file that can be read.  An output is written as a new
// file beside the one it replaces: the folder of its name (through a link,
// of the link's target) must be one the run may write in (not a missing
// folder, nor "nodir/../x", whose path passes through one), and a file
// that stands there already one that may be written.  A device needs only
// to take writes.
int OpenObstacle(NameFacts& facts, std::string path, bool output) {
  if (path.empty()) return ENOENT;
  for (int hop = 0; hop < 40; ++hop) {
    int failure = 0;
    if (const struct stat* st = facts.Found(path, failure)) {
      if (S_ISDIR(st->st_mode)) return EISDIR;
      if (::access(path.c_str(), output ? W_OK : R_OK) != 0) return errno;
      if (!output || !S_ISREG(st->st_mode)) return 0;
      // The folder of the file the links lead to.
      if (const fs::path* plain = facts.InWorkingFolder(path)) {
        path = plain->string();
      } else {
        std::error_code ec;
        path = fs::canonical(path, ec).string();
        if (ec) return ec.value();
      }
      break;
    }
    if (failure != ENOENT || !output) return failure;
    if (facts.InWorkingFolder(path) != nullptr) break;  // no link: the file to make
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) break;  // no link: the file to make
    path = (target.is_absolute() ? target : fs::path(path).parent_path() / target).string();
  }
  if (path.ends_with('/')) return EISDIR;
  const std::size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return facts.FolderObstacle(folder);
}

// Ends the run when a file of the run could not be opened (`key` empty for
// a file the program names itself), naming it and the system's reason.
void RequireOpenable(NameFacts& facts, const std::string& name, bool output,
                     std::string_view key) {
  const int obstacle = OpenObstacle(facts, name, output);
  if (obstacle == 0) return;
  gErrorState.IOSTS = textio::kErrOpen;
  const std::string listed = key.empty() ? "" : " (file-list key " + std::string(key) + ")";
  INPERR("Error opening " + name + listed + " (" + std::strerror(obstacle) + ")");
}

// Checks, before any file is opened, that every file the run opens can be:
// each listed line in its order, the default summary, the fixed-name files
// and the random numbers of the permeability field, which every run writes
// in its set-up.  A refused run touches no file: it makes none, and leaves
// the listing and the results of an earlier run whole.
void CheckFilesOpenable(NameFacts& facts, const std::vector<ListedFile>& listed,
                        bool defaultSummary) {
  for (const ListedFile& f : listed) RequireOpenable(facts, f.name, IsOutput(f.slot), f.key);
  if (defaultSummary) RequireOpenable(facts, "TERVA.SMY", true, {});
  for (const FixedNameFile& f : kFixedNameFiles) {
    RequireOpenable(facts, std::string(f.name), true, {});
  }
  static_assert(kOtherFixedOutputs[1].starts_with("RANDOM_") &&
                kOtherFixedOutputs[2].starts_with("RANDOM_"));
  for (std::string_view f : {kOtherFixedOutputs[1], kOtherFixedOutputs[2]}) {
    RequireOpenable(facts, std::string(f), true, {});
  }
}

// The files the run writes, each once: the listed outputs (a key listed
// twice writes the file of its later line), the files it names after the
// restart file, the default summary and the files of fixed names.
std::vector<WrittenFile> WrittenFiles(NameFacts& facts, const std::vector<RunFile>& files) {
  std::vector<WrittenFile> written;
  // The restart file and the cells beside it are replaced by a rename; every
  // other file is written in place.
  auto add = [&written, &facts](const std::string& name, const std::string& what, bool inPlace,
                                bool leftover = false) {
    written.push_back({name, facts.Resolved(name).string(), what, inPlace, leftover});
  };
  std::vector<bool> keyMet(kFileSlots + 1, false);  // from the last line back
  for (auto f = files.rbegin(); f != files.rend(); ++f) {
    if (!f->output) continue;
    if (!f->what.empty()) {
      add(f->name, ", " + f->what, f->slot != iRST, f->leftover);
    } else if (!keyMet[f->slot]) {
      add(f->name, " (key " + f->key + ")", f->slot != iRST);
      keyMet[f->slot] = true;
    }
  }
  for (const FixedNameFile& f : kFixedNameFiles) add(std::string(f.name), {}, true);
  // The module's files under their names of the set-up are left by a run
  // killed in it.
  for (std::string_view fixed : kOtherFixedOutputs) {
    add(std::string(fixed), {}, true, fixed.starts_with(kModuleStagedPrefix));
  }
  return written;
}

// Reads the records of the open file list.  A record is read in free
// format: key, unit and name may stand on several lines.  A record whose key
// is not known (a comment line among them) is passed over with the rest of
// its line; it uses up a unit all the same.
std::vector<ListedFile> ReadFileList(int listUnit) {
  std::vector<ListedFile> listed;
  for (;;) {
    FixedText<3> key;
    int listedUnit = 0;  // the unit written in the list is not used
    std::string name;
    textio::ListRead record(listUnit);
    record >> key;
    if (record.status() == textio::kEndOfFile) return listed;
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
    const std::string cut(record.slash_cut());
    const int readStatus = record.finish();
    if (readStatus != textio::kOk) {
      gErrorState.IOSTS = readStatus;
      INPERR("Error reading the " + std::string(key.trimmed()) + " line of the file list");
    }
    // An unquoted slash ends the read: "./out/run.obs" would open ".".
    const std::string_view trimmed = textio::trim(name);
    if (!cut.empty()) {
      gErrorState.IOSTS = textio::kOk;
      INPERR("Error: the file name of the " + std::string(key.trimmed()) +
             " line of the file list was cut at a slash [" + std::string(trimmed) + "]: a name " +
             "that holds a slash must be quoted ('" + cut + "')");
    }
    // A name cut to its field could open another file.
    if (trimmed.size() > FixedText<80>::size()) {
      gErrorState.IOSTS = textio::kOk;
      INPERR("Error: the file name of the " + std::string(key.trimmed()) +
             " line of the file list is longer than 80 characters [" + std::string(trimmed) +
             "]");
    }
    listed.push_back({std::string(key.trimmed()), slot, std::string(trimmed), unit});
  }
}

// Opens the listed files in the order of their lines, on the units drawn
// for them, the outputs as new files (OpenStatusOfSlot).  A key listed
// twice takes the later line; the earlier file stays open on its own unit.
// The restart file is only named: it is made at its first store, under a
// temporary name that it then takes, so that a run ended before it leaves
// the restart file of an earlier run whole (or none), never an empty one.
void OpenListedFiles(const std::vector<ListedFile>& listed) {
  FileTables& ft = gFileTables;
  for (const ListedFile& f : listed) {
    ft.FileTable(f.slot) = f.name;
    ft.UnitTable(f.slot) = f.unit;
    if (f.slot == iRST) continue;
    gErrorState.IOSTS = textio::open(f.unit, f.name, OpenStatusOfSlot(f.slot));
    if (gErrorState.IOSTS != textio::kOk) {
      INPERR("Error opening " + f.name + " (file-list key " + f.key + ")" + OpenFailureReason());
    }
  }
}

// The main input and the initial conditions are read by every run: a list
// that names no file for either ends the run naming the key to add, before
// any file is opened, rather than at the first read of a file that is not
// there.
void RequireListed(const std::vector<ListedFile>& listed, int slot, const char* what,
                   const char* keys) {
  const auto ofSlot = [slot](const ListedFile& f) { return f.slot == slot; };
  if (std::any_of(listed.begin(), listed.end(), ofSlot)) return;
  gErrorState.IOSTS = textio::kOk;
  INPERR(std::string("Error: the file list names no ") + what + " file; list it under key " +
         keys);
}

}  // namespace

constexpr std::string_view kOptionsLine =
    "Options: -f<file list> (default TERVA.FIL), -d (debug output to the listing), -tri (triad "
    "matrix storage), -tecplotall (the whole Tecplot data in every zone)";

void Console(std::string_view text) { textio::write_list(textio::kConsole, text); }

void OPENFL(std::span<const std::string> args) {
  FileTables& ft = gFileTables;
  ft.UnitTable(iLST) = ft.UnitTable(iSMY);
  ft.LAPCOL = true;
  Console("Using AP Column Storage Routine");

  bool unknownSeen = false;
  // An "-f" without a name, and the argument after it (a name written apart
  // from the option, which is not taken for it).
  bool nameless = false;
  std::string after;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = textio::strip(std::string_view(args[i]).substr(0, 80));
    if (a == "-d" || a == "-D") {
      ft.LDEBUG = true;
      Console("Special Debug Data Output to *.LST File");
    } else if (a.starts_with("-f") || a.starts_with("-F")) {
      const std::string_view name = textio::strip(a.substr(2));
      ft.FileTable(iFIL) = name;
      textio::write_list(textio::kConsole, "Processing simulation \"TERVA.FIL\"...", name);
      nameless = name.empty();
      after = i + 1 < args.size() ? args[i + 1] : std::string();
    } else if (a == "-tri" || a == "-TRI") {
      ft.LAPCOL = false;
      Console("Using SLAP TRIAD STORAGE FORMAT");
    } else if (a == "-tecplotall" || a == "-TECPLOTALL") {
      ft.LTPALL = true;
      Console("Full Tecplot dataset will be created");
    } else {
      Console("Unknown command line option [" + std::string(a.substr(0, 2)) + "]");
      // Once, after the first: what the program takes (the run goes on).
      if (!unknownSeen) Console(kOptionsLine);
      unknownSeen = true;
    }
  }

  gErrorState.DSCODE = "  0";
  // The name belongs in the option's own argument: an "-f" alone would
  // open a file of no name.
  if (nameless) {
    gErrorState.IOSTS = textio::kOk;
    INPERR(std::string("Error: the option -f names no file list: write the name joined to it, "
                       "as -fmodel.fil") +
           (after.empty() ? std::string()
                          : " (the argument after it, \"" + after + "\", is not taken as the name)"));
  }
  const int listUnit = ft.UnitTable(iFIL);
  OpenFormattedFile(listUnit, ft.FileTable(iFIL).trimmed(), "OLD");
  const std::vector<ListedFile> listed = ReadFileList(listUnit);
  CloseIfOpen(listUnit);
  // One account of the names for every check below and for the locks: no
  // file of the run is made or opened before the locks are taken.
  NameFacts facts;
  const std::vector<RunFile> files = CheckFileList(facts, listed);
  RequireListed(listed, iINP, "main input", "INP (or K1)");
  RequireListed(listed, iICS, "initial-conditions", "ICS (or K2)");
  const bool defaultSummary = std::none_of(
      listed.begin(), listed.end(), [](const ListedFile& f) { return f.slot == iSMY; });
  CheckFilesOpenable(facts, listed, defaultSummary);
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  LockRunFiles(folder.string(), WrittenFiles(facts, files));
  OpenListedFiles(listed);

  if (ft.FileTable(iSMY).view().find("TERVA.SMY") != std::string_view::npos &&
      !textio::is_open(ft.UnitTable(iSMY))) {
    OpenFormattedFile(ft.UnitTable(iSMY), "TERVA.SMY", "NEW");
  }
}
