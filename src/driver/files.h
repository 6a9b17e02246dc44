// Command line and file list.
//
// Files other than the fixed-name ones are named in a file list ("TERVA.FIL"
// unless "-f<name>" is given) and opened on units handed out from 20 upward
// (model/file_units.h).  Every name and unit is recorded in gFileTables
// (FileTable, UnitTable), where the rest of the simulator finds its files.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Reads the command-line options (the arguments after the program name) and
// the file list, and opens every listed file on a fresh unit.  Expects the
// defaults of the summary and the file list in gFileTables.
void OPENFL(std::span<const std::string> args);

// Writes one line of text to the console.
void Console(std::string_view text);
