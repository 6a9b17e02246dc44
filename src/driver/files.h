// Command line, file list and file units.
//
// Files other than the fixed-name ones are named in a file list ("TERVA.FIL"
// unless "-f<name>" is given) and opened on units handed out from 20 upward.
// Every name and unit is recorded in gFileTables (FileTable, UnitTable),
// where the rest of the simulator finds its files.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Returns the next unit number that is not open, from 20 upward; a number
// is never handed out twice.
int GetFreeUnit();

// Opens the named file ("OLD": it must exist; "UNKNOWN": created when
// missing) on the unit, stores the status in IOSTS and, on failure, ends the
// run with "Error opening <name>".  Returns true.
bool OpenFormattedFile(int unit, std::string_view name, std::string_view status);

// Closes the unit if it is open: 1 when it closed it, 0 otherwise.
int CloseIfOpen(int unit);

// Reads the command-line options (the arguments after the program name) and
// the file list, and opens every listed file on a fresh unit.  Expects the
// defaults of the summary and the file list in gFileTables.
void OPENFL(std::span<const std::string> args);

// Writes the file-unit assignment table to the listing.
void WriteFileUnitTable();
