// Locks that keep two runs from writing the same files at once.
//
// A run that started while another writes the same results would empty
// them under the other, which then goes on writing at its own offsets: both
// lose.  So every file a run writes is locked for the run's life before any
// file is opened: one byte of the lock file "TERVA.LOCK" in the file's
// folder, at an offset drawn from the file's name, under a POSIX record
// lock; byte 0 of the lock file in the run's own folder stands for the
// folder, whose fixed-name files every run writes.  The system releases the
// locks when the process ends, by a kill too: a lock file left behind holds
// nothing, and the next run takes it over.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The name of the lock file in each folder that a run writes in.
inline constexpr std::string_view kLockFileName = "TERVA.LOCK";

// A file the run writes: its name as given, the absolute path it leads to
// (links followed) and how the report names it beside its name (such as
// " (key NOD)"; empty for a fixed-name file).
struct WrittenFile {
  std::string name;
  std::string path;
  std::string what;
};

// Locks the run's folder (`folder`, absolute) and every file of `files`
// that is not a device, in one order that every run follows, so that of
// two runs started together one goes on.  Where another process holds one
// of the locks, the run ends through INPERR naming the file (or the
// folder), the process and the folder that process works in.  A folder
// where no lock file can be made (one the run may not write in) is left
// unlocked.
void LockRunFiles(const std::string& folder, std::span<const WrittenFile> files);

// Releases the locks of the run.
void UnlockRunFiles();
