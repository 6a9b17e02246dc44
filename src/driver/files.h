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
// units; the main program opens them, as new files, once the file list is
// read.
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
// the file list, and opens every listed file on a fresh unit: the inputs as
// they stand, the outputs as new files that take their names only once the
// set-up has passed (PublishResultFiles).  Expects the defaults of the
// summary and the file list in gFileTables.  The whole list is read and
// checked before any file is opened, and the run ends through INPERR,
// touching no file, where
// - the list gives one file to two keys, names a file the program reads or
//   writes under its fixed name, or a file the run names after the restart
//   file or the initial conditions (model/file_units.h);
// - it names no main input or no initial conditions (the key to add is
//   named);
// - a file of the run could not be opened: a missing input, an output that
//   is a folder, that may not be written or whose folder is missing or may
//   not be written in (this also for the default summary, the fixed-name
//   files, which the main program opens next, and the random numbers of the
//   permeability field);
// - another run writes a file of this run (driver/run_lock.h): the locks
//   taken here hold until UnlockRunFiles.
// The restart file is only named here: it is made at its first store.
void OPENFL(std::span<const std::string> args);

// Writes one line of text to the console.
void Console(std::string_view text);
