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

#include "output/output.h"

// The nine fixed-name budget, boundary and coordinate files and their fixed
// units; the main program opens them once the file list is read.
struct FixedNameFile {
  int unit;
  std::string_view name;
};
inline constexpr FixedNameFile kFixedNameFiles[] = {
    {kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT"},
    {kNodewiseFluidMassUnit, "NODEWISE_FLUID_MSSS.DAT"},
    {kTotalSoluteMassUnit, "TOTAL_SOLUTE_MASS.DAT"},
    {kNodewiseSoluteMassUnit, "NODEWISE_SOLUTE_MASS.DAT"},
    {kNodeCoordinateUnit, "NODE.DAT"},
    {kElementCentroidUnit, "ELEMENT.DAT"},
    {kBoundarySaltFluxUnit, "BOUNDARY_SALT_FLUX.DAT"},
    {kBoundaryWaterFluxUnit, "BOUNDARY_WATER_FLUX.DAT"},
    {kBoundarySalinityUnit, "BOUNDARY_SALINITY.DAT"},
};

// Reads the command-line options (the arguments after the program name) and
// the file list, and opens every listed file on a fresh unit.  Expects the
// defaults of the summary and the file list in gFileTables.  The whole list
// is read and checked before any file is opened: a list that gives one file
// to two keys, names a file the program reads or writes under its fixed
// name, or a file the run names after the restart file or the initial
// conditions (model/file_units.h), ends the run with its report on the
// console alone, no file touched.
void OPENFL(std::span<const std::string> args);

// The main input and the initial conditions are read by every run: a file
// list that names no file for either ends the run through INPERR, naming
// the key to add, rather than at the first read of a file that is not there.
void CheckRequiredFiles();

// Writes one line of text to the console.
void Console(std::string_view text);
