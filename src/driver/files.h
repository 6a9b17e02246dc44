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

// The main input and the initial conditions are read by every run: a file
// list that names no file for either ends the run through INPERR, naming
// the key to add, rather than at the first read of a file that is not there.
void CheckRequiredFiles();

// Writes one line of text to the console.
void Console(std::string_view text);
