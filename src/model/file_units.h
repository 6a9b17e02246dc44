// File units: handing out unit numbers, opening and closing the files of the
// run, and the table of their assignments in the listing.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Returns the next unit number that is not open and is none of the fixed
// units, from 20 upward; a number is never handed out twice.
int GetFreeUnit();

// Opens the named file ("OLD": it must exist; "UNKNOWN": created when
// missing; "REPLACE": emptied; "NEW": a new file that replaces the named
// one only when it is published, PublishWrittenFiles) on the unit, stores
// the status in IOSTS and, on failure, ends the run with "Error opening
// <name> (<the system's reason>)".  Returns true.
bool OpenFormattedFile(int unit, std::string_view name, std::string_view status);

// " (<the system's reason>)" for the latest file that could not be opened,
// to follow "Error opening <name>".
std::string OpenFailureReason();

// Closes the unit if it is open: 1 when it closed it, 0 otherwise.
int CloseIfOpen(int unit);

// Writes the pending output of every open file to it.  A file that refused a
// write since it was opened (a full disk, a file-size limit) ends the run
// through INPERR under the current data-set code, naming the file: a run
// whose results are incomplete never ends as a normal one.
void FlushResultFiles();

// Ends the set-up: a write refused so far (a full disk, a file-size limit)
// refuses the start through FlushResultFiles; the new files that hold
// something now are the set-up's (the random numbers of the permeability
// field), beside the listing and the summary, which log the steps.
void EndSetUpFiles();

// After the output of a step (`listingPage`: it wrote a page of the
// listing): once a step is written, every new file of the run that holds
// something takes its name in place of the file of an earlier run, and
// what an earlier refused start left (RefuseStart) is removed.  A step is
// written when a file other than the set-up's, the listing and the summary
// holds something, or the listing a page; until then the listing and the
// results of an earlier run stay as they were, and each result file of the
// run that holds no step yet (a node file that an output-time file thins)
// stays so until its first step.  A write refused before (a full disk, a file-size limit)
// ends the run through FlushResultFiles, the new file that refused it
// dropped; a new file that cannot take its name ends the run through
// INPERR naming it.  Returns whether the run's files have taken their
// names (Published).
bool PublishWrittenFiles(bool listingPage);

// The normal end of a run: every new file of the run takes its name, those
// that hold nothing (a budget the run does not write) too.
void PublishResultFiles();

// The names of the run's new files that have not taken their names while
// a file of that name stands in the folder: the results of an earlier run,
// as they were.
std::vector<std::string> EarlierFilesKept();

// A start refused after the run's files are open, before the results are
// published (StartRefused): its listing (or the summary that takes it) is
// published under RefusedFileOf(its name) instead of its own name, which
// keeps the listing of an earlier run, and the reaction module's files of
// an earlier refused start are removed (the module's files of this one
// take their place, ModuleCoupling::Close).  Nothing is done once the
// results are published, or while the run's files are being opened
// (ConsoleOnly), whose refusals touch no file.  A listing that cannot take
// its name is dropped (its report stays on the console), which the console
// says.
void RefuseStart();
inline std::string RefusedFileOf(std::string_view name) { return std::string(name) + ".refused"; }

// The reaction module's files, its output and its log, named after a
// prefix: written under kModuleStagedPrefix until the set-up has passed,
// then under kModuleFilePrefix (a refused start's under these names with
// ".refused" added).
inline constexpr const char* kModuleFilePrefix = "Advect_f90";
inline constexpr const char* kModuleStagedPrefix = "Advect_f90.new";
inline std::array<std::string, 2> ModuleFilesOf(std::string_view prefix) {
  return {std::string(prefix) + ".chem.txt", std::string(prefix) + ".log.txt"};
}

// Files the run names after listed ones.  The restart file is written
// under a temporary name and then takes its own.  The reaction module's
// cells are kept beside the restart file: written under a temporary name,
// the previous restart's cells moved to ".old" before the new ones take the
// name; a warm start reads them beside its initial conditions (".old" when
// the other is not whole).  The file list is checked against all of them.
inline std::string RestartTemporaryOf(std::string_view restart) {
  return std::string(restart) + ".new";
}
inline std::string CellsFileOf(std::string_view restart) { return std::string(restart) + ".cells"; }
inline std::string CellsTemporaryOf(std::string_view cells) { return std::string(cells) + ".new"; }
inline std::string PreviousCellsOf(std::string_view cells) { return std::string(cells) + ".old"; }

// Writes the file-unit assignment table to the listing.
void WriteFileUnitTable();
