// File units: handing out unit numbers, opening and closing the files of the
// run, and the table of their assignments in the listing.
#pragma once

#include <string>
#include <string_view>

// Returns the next unit number that is not open and is none of the fixed
// units, from 20 upward; a number is never handed out twice.
int GetFreeUnit();

// Opens the named file ("OLD": it must exist; "UNKNOWN": created when
// missing) on the unit, stores the status in IOSTS and, on failure, ends the
// run with "Error opening <name> (<the system's reason>)".  Returns true.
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
