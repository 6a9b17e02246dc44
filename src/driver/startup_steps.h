// The start-up steps that Main2D3D calls and that other parts of the
// simulator provide: the readers of the model input, the storage allocators,
// the mesh analysis, the matrix storage, the initial conditions and the
// simulation driver.  Main2D3D calls them in this order.
//
// Each step is defined in its own area; a module routine such as
// Tecplot::AllocateTecplot is a static member of that module's struct,
// declared in the area's header that this header includes.
//
// Routines returning bool follow the simulator's convention: false on a
// failure they did not report themselves; Main2D3D then reports it.
#pragma once

#include "driver/meshan.h"  // MESHAN
#include "driver/modules.h"
#include "input/coastal_parameters.h"  // RDETIN
#include "input/incidence.h"           // RDINCI
#include "input/initial_conditions.h"  // RDICS
#include "input/sobio.h"
#include "input/sources.h"           // SOURCE
#include "input/specified_values.h"  // RDSPBC
#include "input/zones.h"             // TervaZoneModule::RdZoneData
#include "output/tecplot.h"          // Tecplot::AllocateTecplot
#include "textio/textio.h"

using textio::FixedText;

// Data sets 1, 2A, 2B (with the file-unit table, WriteFileUnitTable) and 3A
// of the main input: the two title lines, and the observation-node count of
// data set 3A in NOBSIN.
void ReadDataSets1To3A(FixedText<80>& TITLE1, FixedText<80>& TITLE2, int& NOBSIN);

// The observation-location file: SOBIO::Allo_Rd_SobData (input/sobio.h).

// Storage sized by the species count.
bool AllocateInitialStorage();

// Data set 3B (species names and counts) and data set 4 (simulation modes,
// with the mode and control-number blocks of the listing).  Main2D3D writes
// the console line "Reading Data Set 4..." between the two.
void ReadDataSet3B();
// NOBSIN: the observation count in force (data set 3A or the location file).
void ReadDataSet4(int NOBSIN);

// Data sets 5 to 7: numerical, temporal, iteration and solver controls.
void INCTRL();
// The check of the solver choice after data sets 5 to 7, with the solver
// block of the listing.
void SolverCheck();

// The adaptive time-step file.
bool ReadAtsPackage();

// Node, element, node-by-species, source and boundary-condition storage.
bool AllocatePrimaryStorage();

// Data sets 8 to 15.
void RDPROP();

// Data sets 17 to 20: SOURCE (input/sources.h) and RDSPBC
// (input/specified_values.h), called by ReadSourcesAndSpecifiedValues
// (driver/main2d3d.h).

// Data set 22: RDINCI (input/incidence.h); the mesh bandwidth: MESHAN
// (driver/meshan.h).

// Matrix storage for the chosen solver: band, SLAP Column or SLAP Triad.
void SetUpSolverStorage();

// The initial-conditions file: RDICS (input/initial_conditions.h).

// Tecplot storage, when a Tecplot file is listed: Tecplot::AllocateTecplot
// (output/tecplot.h).

// The simulation driver: runs every time step and returns after the last.
void TERVA(const FixedText<80>& TITLE1, const FixedText<80>& TITLE2);
