// Module data of the simulator.
//
// The simulator shares its data the way a set of Fortran modules would:
// every module of shared data is one struct, and that struct has exactly one
// instance for the whole run.  The scheme, followed by every area of the
// simulator (driver, input, fem, output, timeloop):
//
//   - The struct carries the module's name (ErrorState, FileTables,
//     TotalStorage, RunParameters, and later PrimaryStorage, InitialStorage,
//     SolverStorage, ...).  Its fields carry the names the model and its
//     input use (DSCODE, IOSTS, UnitTable, NN, ...), numbered from 1 where
//     they are arrays (arrays::Array1 / Array2).
//   - Its single instance is a global object named after the struct with
//     the prefix "g":  gErrorState, gFileTables, gTotalStorage,
//     gRunParameters, gPrimaryStorage, ...  Nothing else in the simulator
//     is mutable global state.
//   - Every field has a default member initialiser that is its value at the
//     start of a run, so that `gX = X{}` returns a module to its initial
//     state.  ResetModules() (modules.cpp) does this for every module; add
//     one line there for each new module.  Main2D3D calls it first, and
//     tests call it to start clean.
//   - Routines that belong to a module and are named Module::Routine
//     (TotalStorage::AddMemory, Tecplot::AllocateTecplot, ...) are static
//     member functions of the module's struct; they work on its instance.
//     Other routines are free functions with short upper-case names
//     (INPERR, OPENFL, SKIPCM, ...).
//
// A module owned by another area may define its struct in that area's
// header and its instance there (`inline X gX;`), following this scheme; it
// still gets its line in ResetModules().
#pragma once

#include <cstdint>
#include <string_view>

#include "arrays/arrays.h"
#include "textio/textio.h"

using textio::FixedText;

// ------------------------------------------------------------ ErrorState ---

// What an error report needs: the code of the data set being read, the
// result flag of the current reader or allocator, the normal-end flag and
// the status of the last read, open or allocation (0 success, -1 end of
// file, -2 end of record, positive: a library error).
struct ErrorState {
  FixedText<3> DSCODE;   // three blanks until the first code is stored
  bool LRESULT = false;
  bool LNORMAL = false;
  int IOSTS = 0;
};

// ------------------------------------------------------------ FileTables ---

// Slots of FileTable and UnitTable, in their fixed order.
enum FileSlot : int {
  iSMY = 1,  // run summary
  iFIL,      // file list
  iINP,      // main input, data sets 1 to 22
  iICS,      // initial conditions
  iLST,      // listing
  iRST,      // restart file
  iNOD,      // nodewise results
  iELE,      // element velocities
  iOBS,      // observation output
  iTBC,      // transient boundary conditions
  iOTM,      // output times
  iATS,      // adaptive time-step controls
  iZON,      // parameter zones
  iSOB,      // observation locations
  iTPN,      // Tecplot node file
  iTPE,      // Tecplot element file
};
inline constexpr int kFileSlots = 16;

// Unit of the file list and the default unit of the run summary.  The
// summary unit differs from every fixed unit of the program (1 to 6, 8, 9,
// 10, 99, 519, 520, 1221, 20098, 200988, 2009888) and from the units that
// GetFreeUnit hands out (20 upward).
inline constexpr int kFileListUnit = 99;
inline constexpr int kDefaultSummaryUnit = 11;

// The files of the run: name and unit of every slot (a unit of 0: the file
// is not listed), the command-line flags and the counter of GetFreeUnit.
struct FileTables {
  arrays::Array1<FixedText<80>> FileTable{kFileSlots};
  arrays::Array1<int> UnitTable{kFileSlots, 0};
  bool LAPCOL = true;    // iterative solvers on column storage ("-tri": false)
  bool LDEBUG = false;   // extra dump output to the listing ("-d")
  bool LTPALL = false;   // full Tecplot data in every zone ("-tecplotall")
  int LastUnit = 19;     // last unit handed out by GetFreeUnit
};

// ---------------------------------------------------------- TotalStorage ---

// One category of booked storage.  The byte counters are 64-bit so that
// large meshes cannot wrap them.
struct MemoryRecord {
  FixedText<3> Code;
  FixedText<34> Description;  // right-aligned
  bool Used = false;
  int Index = 0;
  std::int64_t RealArrays = 0;    // kind "Arr"
  std::int64_t RealVectors = 0;   // kind "Vec"
  std::int64_t IntVectors = 0;    // kind "Int"
  std::int64_t IntArrays = 0;     // kind "Irr"
  std::int64_t Characters = 0;    // kind "Chr"
};

// Memory accounting: every allocation of simulator storage is booked under a
// category; the summary goes to the listing at the end of start-up.
struct TotalStorage {
  static constexpr int kCategories = 10;
  arrays::Array1<MemoryRecord> Memory = InitialTable();

  // Row (1 to 10) of the category code (its first three characters); an
  // unknown code ends the run.
  static int MemoryIndex(std::string_view code);
  // Books count units of the kind ("Vec", "Arr", "Int", "Irr", "Chr") in
  // row index; returns 0.  An unknown kind ends the run.
  static int AddMemory(int index, std::string_view kind, int count);
  // Fills the TOT row and writes the summary to the listing; returns true.
  static bool CalculateTotalStorage();

  static arrays::Array1<MemoryRecord> InitialTable();
};

// --------------------------------------------------------- EtParameters ---

// The coastal extension parameters of "ET.INP", read once at start-up
// (RDETIN) and part of RunParameters for the whole run.
struct EtParameters {
  // 1, 2 amplitudes and 3, 4 periods (seconds) of the two tidal
  // constituents; 5 mean sea level; 6 not used; 7 sea-water concentration.
  arrays::Array1<double> TIDE{7, 0.0};
  // Soil-water curve of region 1 (1 to 3) and region 2 (4 to 6): residual
  // saturation, van Genuchten alpha per metre of head, van Genuchten n.
  arrays::Array1<double> SWCC{6, 0.0};
  // Switches: 1 and 2 not used; 3 sea level from "TIDE.INP" when 1.0;
  // 4 permeability scaling mode of the element data (0 scale factors, 1 scale
  // factors and random perturbation, other values none); 5 amplitude of the
  // random perturbation.  Entries 2 and 4 are read as integers.
  arrays::Array1<double> CONTROL{5, 0.0};
  // Seepage-face trace: 1 written to "SEEPAGE_FACE.DAT" when 1.0; 2 and 3 the
  // x coordinate and the height where the search for the highest point starts.
  arrays::Array1<double> SEEPAGE{3, 0.0};
};

// --------------------------------------------------------- RunParameters ---

// The run's scalars.  Each area adds the fields it reads or sets.
struct RunParameters : EtParameters {
  // Transport kind (data set 2A): -1 solute only, +1 energy only, 0 both.
  int ME = 0;

  // Counts and mesh kind (data sets 2B, 3A and 3B).
  int MSHTYP = 0;  // 2, 3 irregular 2-D, 3-D mesh; -2, -3 regular
  int NN1 = 0;     // nodes in the 1st, 2nd, 3rd numbering direction of a
  int NN2 = 0;     // regular mesh (NN3 = 1 in 2-D); 0 for an irregular mesh
  int NN3 = 0;
  int NN = 0;      // nodes
  int NE = 0;      // elements
  int NPBC = 0;    // specified-pressure nodes
  int NUBC = 0;    // specified-U nodes; after data set 3B the largest per species
  int NSPEC = 1;   // transported species, never below 1
  int KENRGY = 0;  // number of the energy species, 0 when there is none
  int NBCNOD = 0;  // NPBC + NUBC + 1
  int NSOP = 0;    // fluid source nodes, plus 1 after the look-ahead
  int NSOU = 0;    // solute or energy source nodes, plus 1 after the look-ahead
  int NOBS = 0;    // observation nodes + 1
  int NINCID = 0;  // length of the incidence list, 8 * NE
  int NPE = 0;     // nodes per element: 8 in 3-D, 4 in 2-D
  int NE3D = 0;    // NE in 3-D, 1 in 2-D

  // Simulation modes (data set 4).
  int KUNSAT = 0;  // 1 unsaturated and saturated flow, 0 saturated only
  int KSTFLO = 0;  // 0 transient flow, 1 steady flow (2 once solved)
  int KSTTRA = 0;  // 0 transient transport, 1 steady transport
  int KSTART = 0;  // +1 cold start, -1 warm start
  int NSTORE = 0;  // restart-file cycle in time steps; 0 no restart file

  // Parameter zones: from the zone file, else one per node and element.
  int NodeZones = 0;
  int ElemZones = 0;

  // Output cycle of the observations (data set 8D or observation locations).
  int NOBCYC = 0;

  // Time.
  double TSTART = 0.0;  // starting time of the initial conditions, seconds
  double TIME = 0.0;    // current simulation time, seconds

  // First-write flags of the node and element result files.
  bool NodeHeaderDone = false;
  bool ElemHeaderDone = false;

  // CPU stopwatch: running flag and the CPU times of its start and stop.
  bool StopwatchRunning = false;
  double StopwatchStart = 0.0;
  double StopwatchEnd = 0.0;
};

// -------------------------------------------------------------- instances ---

inline ErrorState gErrorState;
inline FileTables gFileTables;
inline TotalStorage gTotalStorage;
inline RunParameters gRunParameters;

// Returns every module of the simulator to its initial state.
void ResetModules();
