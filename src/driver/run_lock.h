// Locks that keep two runs from writing the same files at once.
//
// A run that started while another writes the same results would empty
// them under the other, which then goes on writing at its own offsets: both
// lose.  So every file a run writes is locked for the run's life before any
// file is opened, in two ways:
// - by its name: one byte of the lock file "TERVA.LOCK" in the file's
//   folder, at an offset drawn from the file's name, under a POSIX record
//   lock; byte 0 of the lock file in the run's own folder stands for the
//   folder, whose fixed-name files every run writes.  This holds for files
//   that do not exist yet and for those the run replaces by a rename (the
//   restart file and the reaction module's cells beside it).
// - by its identity (device and file number), for every file the run
//   writes in place: a lock (flock) on the file itself, so that the same
//   file reached through a hard link or another name from another folder is
//   refused too.  A file the run makes is locked so once it is made.
// The system releases the locks when the process ends, by a kill too: a
// lock file left behind holds nothing, and the next run takes it over.  A
// lock file that the run may not write (left by another user) cannot take
// its record locks: the run is refused, naming the file and what to do,
// never run unlocked.  A lock file the run makes can be written by everyone
// who may write in its folder.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The name of the lock file in each folder that a run writes in.
inline constexpr std::string_view kLockFileName = "TERVA.LOCK";

// A file the run writes: its name as given, the absolute path it leads to
// (links followed), how the report names it beside its name (such as
// " (key NOD)"; empty for a fixed-name file), and whether the run writes it
// in place (false for the files replaced by a rename).
struct WrittenFile {
  std::string name;
  std::string path;
  std::string what;
  bool inPlace = true;
  // A temporary of the run (the restart file and its cells before they take
  // their names, the module's files of the set-up): one that stands there
  // when the locks are taken was left by a killed run.
  bool leftover = false;
};

// Locks the run's folder (`folder`, absolute) and every file of `files`
// that is not a device, by name in one order that every run follows, so
// that of two runs started together one goes on, then every file that
// exists and is written in place by its identity.  Where another process
// holds one of the locks, the run ends through INPERR naming the file (or
// the folder), the process and the folder that process works in; where a
// lock file exists that the run may not write, naming the lock file, its
// owner and what to do.  A folder where no lock file can be made (one the
// run may not write in) has no name locks: the files the run writes there
// exist already, and their identities are locked.  The files are kept for
// LockMadeFiles.  With the locks held, what a killed run left of these
// files is removed, each named on the console: the scratch files beside
// each (textio::remove_leftovers) of a process that no longer runs, and,
// where every name lock could be taken, the temporaries among them
// (WrittenFile::leftover).
void LockRunFiles(const std::string& folder, std::span<const WrittenFile> files);

// Locks by identity the files of the last LockRunFiles that the run has
// made since (its results opened for the first time); called once every
// file of the run is open.
void LockMadeFiles();

// Releases the locks of the run.
void UnlockRunFiles();
