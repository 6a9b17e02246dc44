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
//     (TotalStorage::AddMemory, Tecplot::AllocateTecplot, ...) work on its
//     instance.  Where all of them are defined here, in the model data, they
//     are static member functions of the module's struct (TotalStorage).
//     Where an area above defines them, the module is a namespace holding
//     its data struct `Data` (instance `gX` of type `X::Data`), and each area
//     declares the module routines it defines in its own header, in that
//     namespace: Tecplot::SetNodalVelocity here, Tecplot::AllocateTecplot in
//     output/tecplot.h.  Other routines are free functions with short
//     upper-case names (INPERR, OPENFL, SKIPCM, ...).
//
// Every module's data lives in this folder (model/), whichever area reads
// or writes it, so that ResetModules() reaches all of them and no area
// depends on an area above it for its data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // Set while the run opens its files: a report then goes to the console
  // alone, so that a run refused at its start leaves the listing of an
  // earlier run whole.
  bool ConsoleOnly = false;
  // Set where the run itself fails in a step (a step that does not
  // converge, a value that is not finite, the reaction module's cells): the
  // report is headed as a run-time error, not as an input error.
  bool RunTime = false;
  // Set where a start is refused after the run's files are open
  // (RefuseStart), and where its listing then stands beside the earlier one.
  bool StartRefused = false;
  bool ListingAside = false;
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
// The fixed units from 20 upward, which GetFreeUnit never hands out: their
// files may be opened after the listed ones.
inline constexpr int kFixedUnitsFrom20[] = {99, 519, 520, 1221, 20098, 200988, 2009888};
// Whether a unit is one of them (each fixed unit from 20 up asserts it where
// it is defined).
constexpr bool IsFixedUnitFrom20(int unit) {
  for (int fixed : kFixedUnitsFrom20) {
    if (fixed == unit) return true;
  }
  return false;
}
static_assert(IsFixedUnitFrom20(kFileListUnit));

// The files of the run: name and unit of every slot (a unit of 0: the file
// is not listed), the command-line flags and the counter of GetFreeUnit.
struct FileTables {
  arrays::Array1<FixedText<80>> FileTable{kFileSlots};
  arrays::Array1<int> UnitTable{kFileSlots, 0};
  bool LAPCOL = true;    // iterative solvers on column storage ("-tri": false)
  bool LDEBUG = false;   // extra dump output to the listing ("-d")
  bool LTPALL = false;   // full Tecplot data in every zone ("-tecplotall")
  int LastUnit = 19;     // last unit handed out by GetFreeUnit
  // The set-up has passed (EndSetUpFiles): the units of the files it wrote
  // (the random numbers) and of the listing and the summary, which log the
  // steps as they go, are in SetUpUnits.
  bool SetUpPassed = false;
  std::vector<int> SetUpUnits;
  // The run has written a step: its listing and the files that hold a step
  // have taken their names (PublishWrittenFiles).
  bool Published = false;
  // This run has stored its state in the restart file.
  bool RestartStored = false;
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

  // Books a count that may exceed the range of one booking, in parts.
  static void AddMemoryInParts(int index, std::string_view kind, std::int64_t count);
  // Books storage that a routine creates while the run goes on (kept
  // geometry, assembly positions): what `booked` (the count booked for it so
  // far) does not yet cover of `count` units of the kind, under the
  // category's code; `booked` becomes the larger of the two.  The status of
  // the last read or open (IOSTS) is left as it is.
  static void BookGrowth(std::string_view category, std::string_view kind, std::int64_t count,
                         std::int64_t& booked);
  // Bytes booked so far in every category.
  static std::int64_t BookedBytes();
  // Records `bytes` as the size asked for by the storage about to be
  // allocated, and tells whether it can be held: storage that does not fit in
  // the computer's memory beside what is booked already is never handed to
  // the allocator.  On false IOSTS holds the allocation-failure status.
  static bool Fits(std::int64_t bytes);
  // The size of the storage asked for last, as a failure message shows it:
  // " [<bytes> bytes asked for]".
  static std::string RequestedText();

  // Bytes asked for by the storage allocated last (see Fits).
  std::int64_t Requested = 0;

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
  // Sea water of a node under the sea, one value per species, when the
  // reaction script defines it (its solution 2, set by the reaction
  // coupling); empty: the fixed sea-water table of the boundary update.
  arrays::Array1<double> SEAWAT;
  // Water entering at a sea-boundary node above the sea (a seepage face),
  // one value per species: in a coupled run a water without solutes ("H2O"
  // 1, every other species 0, set by the reaction coupling); empty: 0 in
  // every species.
  arrays::Array1<double> LANDWAT;
};

// --------------------------------------------------------- RunParameters ---

// The run's scalars.  Each area adds the fields it reads or sets.
struct RunParameters : EtParameters {
  // Transport kind (data set 2A): -1 solute only, +1 energy only, 0 both.
  int ME = 0;
  // Whether a reaction module reacts the nodes' water (set before the input
  // is read): the solutes' values are then mass fractions of its
  // components, and beside them the energy species gives the temperatures
  // the module reacts at.
  bool ModuleReacts = false;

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

  // Column slots of the node result file: NSPEC + 9 (set with the initial
  // storage; sizes the column tables of data set 8).
  int NColumnSlots = 0;

  // Numerical, temporal, iteration and solver controls (data sets 5 to 7);
  // their per-species counterparts are in InitialStorage.
  double UPWFAC = 0.0;  // upstream weighting factor
  double PBCFAC = 0.0;  // specified-pressure boundary-condition factor
  int MAXSTP = 0;       // maximum number of time steps (1 for steady transport)
  double DELT = 0.0;    // initial, later the current, time step in seconds
  double TIMMAX = 0.0;  // maximum simulation time in seconds
  int TIMMAXLine = 0;   // the line of the main input that gave TIMMAX, for messages
  std::string TIMMAXText;  // TIMMAX as written there, for messages
  int IncidenceKeywordLine = 0;  // the line of the keyword INCIDENCE (data set 22), for messages
  int NDTCYC = 0;       // time-step multiplier cycle in time steps
  double DTFACT = 0.0;  // time-step multiplication factor
  double DTMAX = 0.0;   // maximum time step in seconds
  int NPCYC = 0;        // flow solution cycle in time steps
  int NUCYC = 0;        // transport solution cycle in time steps
  int ITRMAX = 0;       // outer iterations per time step, at least 1
  double CRITP = 0.0;   // absolute convergence criterion of the flow solution
  int KSOLP = 0;        // pressure solver code: 0 direct, 1 CG, 2 GMRES, 3 ORTHOMIN, -1 unknown
  int PITMAX = 0;       // iteration limit of the iterative pressure solver
  int PITOL = 0;        // convergence-test kind of the iterative pressure solver
  double PTOL = 0.0;    // convergence tolerance of the iterative pressure solver
  int PNSAVE = 0;       // saved direction vectors of the iterative pressure solver
  // The solver keywords as read, for the solver check's messages: that of P
  // (data set 7B) and that of each species (7C, species k at k - 1).
  FixedText<10> KSOLPWord;
  std::vector<FixedText<10>> KSOLUWord;

  // Matrix storage: the band width of the node numbering (mesh analysis)
  // and the sizes of the global matrices and solver work arrays, set at
  // start-up after the mesh analysis.
  int NBAND = 1;    // full band width, 2 d + 1 (d: largest node difference in an element)
  int NBHLF = 1;    // half band width with the diagonal, d + 1
  int NELT = 0;     // stored matrix entries (band storage: rows)
  int NCOL = 0;     // columns of GMATP and GMATU (band storage: NBAND)
  int NSTENC = 0;   // length of the stencil-position table
  int NSOLVB = 0;   // length of the solver right-hand-side vector
  int LENIW = 0;    // integer work length of the iterative solvers
  int LENW = 0;     // real work length of the iterative solvers
  int maxiter = 0;  // largest iteration count of an iterative solve in the time step

  // Read by the nodewise and boundary terms: the equation being built (set
  // by the time loop), fluid properties (data set 9) and the step lengths
  // of the last pressure and transport solutions (initial conditions, then
  // the time loop).
  int KSPEC = 1;          // species of the transport equation
  int NOUMAT = 0;         // 1: the transport matrix of the previous pass is kept
  double DTPREVP = 0.0;   // time since the previous pressure solution
  double DTPREVU = 0.0;   // time since the previous transport solution
  double DTPREVU1 = 0.0;  // DTPREVU of the previous transport step

  // Output controls (data set 8).  The switches of 8A hold 1 ("Y") or
  // 0 ("N"); the Tecplot switches and cycles of 8B and 8C are read by the
  // Tecplot writer.
  int NPRCYC = 0;           // listing print cycle in time steps, 1 or more
  int CNODAL = 0;           // list the node data of data set 14
  int CELMNT = 0;           // list the element data of data set 15
  int CINCID = 0;           // list the node incidences of every element
  int CVEL = 0;             // element-centroid velocities at output steps
  int CBUDG = 0;            // fluid and solute or energy budgets at output steps
  int NCOLPR = 0;           // node result file cycle; 0 no periodic output
  int NodeColumnCount = 0;  // columns the node result file writes
  int LCOLPR = 0;           // element result file cycle; 0 no periodic output
  int ElemColumnCount = 0;  // columns of the element result file
  bool TecplotPressure = false;
  bool TecplotU = false;
  bool TecplotSaturation = false;
  bool TecplotDensity = false;
  bool TecplotHead = false;
  bool TecplotVelocity = false;
  bool NodalVelocityWanted = false;  // element routines hand node velocities to Tecplot
  int TecplotNodeCycle = 0;          // NCOLPR when a Tecplot node file is listed
  int TecplotElemCycle = 0;          // LCOLPR when a Tecplot element file is listed

  // Fluid and solid properties (data sets 9A and 10) and gravity (data set
  // 13); the per-species properties are in InitialStorage.
  double COMPFL = 0.0;         // compressibility of the fluid
  double CW = 0.0;             // specific heat capacity of the fluid (the time loop sets
                               // 1.0 while a species other than energy is built)
  double RHOW0 = 0.0;          // fluid base density
  double BaseViscosity = 0.0;  // fluid viscosity (0 in energy-only runs)
  int VISCLine = 0;            // the line of the main input that gave VISC, for messages
  std::string VISCText;        // VISC as written there, for messages
  double COMPMA = 0.0;         // compressibility of the porous matrix
  double CS = 0.0;             // specific heat capacity of a solid grain
  double SIGMAS = 0.0;         // solid conductivity; negative: per element (15D)
  double RHOS = 0.0;           // density of a solid grain
  double GRAVX = 0.0;          // gravity vector
  double GRAVY = 0.0;
  double GRAVZ = 0.0;          // 0 for 2-D meshes
  bool AverageConductivity = true;  // bulk conductivity: volumetric average, else geometric mean

  // Time.
  double TSTART = 0.0;  // starting time of the initial conditions, seconds
  double TIME = 0.0;    // current simulation time, seconds

  // Time-loop state read by the element routines and the output schedule.
  int ISTEP = 0;        // current time step, 0 before the first
  // The steps a warm start's restart had taken in its solution cycles
  // (NPCYC, NUCYC), which the run's steps go on counting: step n of the
  // run is step ISTEP0 + n of its cycles (0 for a cold start).
  int ISTEP0 = 0;
  int ITPIC = 0;        // current outer iteration, 1 on the first of a step
  double DPTIME = 0.0;  // next print time of the output-time file

  // Time variation of the lists of data sets 17 to 20 (fluid sources, solute
  // or energy sources, specified pressures, specified U): 1 when nothing in
  // the list varies in time, -1 when it gave a negative node number.  KTVSUM
  // is their sum, 4 when nothing varies in time.
  int KQSTV = 1;
  int KUSTV = 1;
  int KPBCTV = 1;
  int KUBCTV = 1;
  int KTVSUM = 4;

  // First-write flags of the node and element result files.
  bool NodeHeaderDone = false;
  bool ElemHeaderDone = false;

  // CPU stopwatch: running flag and the CPU times of its start and stop.
  bool StopwatchRunning = false;
  double StopwatchStart = 0.0;
  double StopwatchEnd = 0.0;

  // Time loop: convergence values of the step and elapsed time.
  double DPMAX = 0.0;    // largest pressure change of the last iteration
  int NDPMAX = 0;        // node of DPMAX
  double TIMEMIN = 0.0;  // elapsed time TIME in minutes, hours, days, weeks,
  double TIMEHR = 0.0;   // months and years
  double TIMEDAY = 0.0;
  double TIMEWK = 0.0;
  double TIMEMON = 0.0;
  double TIMEYR = 0.0;

  // Result output: header-written flag of the observation file.
  bool ObsHeaderDone = false;

  // Time loop (TERVA and the files it reads during the run).
  double DTPPREV = 0.0;  // DTPREVP of the previous pressure solution
  double DNTIME = 0.0;   // start time of the next transient boundary-condition block
  int NTOBS2 = 0;        // observation times + 2
  int NMaxCount = 0;     // re-runs of the current time step so far
};

// --------------------------------------------------------- AtsParameters ---

// Adaptive time-step controls.  dtmin is the initial time step of data set 6
// unless an adaptive time-step file replaces it.
struct AtsParameters {
  int imaxtarget = 0;       // solver iterations above which a step is re-run
  double dtmin = 0.0;       // smallest step a re-run may shorten to, seconds
  bool LContinue = false;   // false: re-runs keep copies of the solution
  int NConvMax = 100000;    // limit on the number of re-runs
  bool ATSON = false;       // an adaptive time-step file was read
};

// -------------------------------------------------------- InitialStorage ---

// Storage sized by the species count NSPEC (and the NSPEC + 9 column slots of
// the result files), allocated by AllocateInitialStorage once data set 3A is
// read.  Numbered from 1; entries not yet filled hold their initial values.
struct InitialStorage {
  arrays::Array1<double> CRITU;         // transport convergence criterion per species
  arrays::Array1<double> UCHMAX;        // largest change of U in the iteration
  arrays::Array1<int> UCHNOD;           // node of UCHMAX
  arrays::Array1<FixedText<20>> SPCNAM; // species names
  arrays::Array1<double> VISC0;         // viscosity coefficient (unit factor for energy)
  arrays::Array1<double> PRODF1;        // first-order production in the fluid
  arrays::Array1<double> PRODS1;        // first-order production in the sorbed phase
  arrays::Array1<double> PRODF0;        // zero-order production in the fluid
  arrays::Array1<double> PRODS0;        // zero-order production in the sorbed phase
  arrays::Array1<double> DRWDU;         // density change of the fluid with U
  arrays::Array1<double> SIGMAW;        // molecular diffusivity (conductivity for energy)
  arrays::Array1<double> URHOW0;        // U at which the density is RHOW0
  arrays::Array1<double> CHI1;          // first sorption coefficient
  arrays::Array1<double> CHI2;          // second sorption coefficient
  arrays::Array1<double> DISPMULT;      // dispersivity multiplier, 1.0 initially
  arrays::Array1<int> NSOUK;            // source nodes per species
  arrays::Array1<int> NUBCK;            // specified-U nodes per species
  arrays::Array1<double> UBCFAC;        // specified-U boundary-condition factor
  arrays::Array1<int> KSOLU;            // transport solver code per species
  arrays::Array1<int> ML;               // solution mode of each species' equation
  arrays::Array1<double> UTSKIP;        // transport start time, -1.0 initially
  arrays::Array1<int> UITMAX;           // iteration limit of the transport solver
  arrays::Array1<int> UITOL;            // convergence-test kind of the transport solver
  arrays::Array1<int> UNSAVE;           // saved direction vectors of the transport solver
  arrays::Array1<double> UTOL;          // convergence tolerance of the transport solver
  arrays::Array1<FixedText<15>> NODHDR; // column titles of the node result file (NSPEC + 9)
  arrays::Array1<FixedText<1>> K5COL;   // node-file column codes as read (NSPEC + 9)
  arrays::Array1<FixedText<2>> K6COL;   // element-file column codes as read (NSPEC + 9)
  arrays::Array1<int> NODCOL;           // resolved node-file column kinds (NSPEC + 9)
  arrays::Array1<int> ELECOL;           // resolved element-file column kinds (NSPEC + 9)
  arrays::Array1<FixedText<15>> NODLBL; // per-species labels of the node result file
  arrays::Array1<FixedText<10>> ADSMOD; // sorption model name per species
};

// -------------------------------------------------------- PrimaryStorage ---

// One specified-pressure node (data set 19).
struct SpecifiedPressureNode {
  int node = 0;                 // negative when its values vary in time
  double PBC = 0.0;             // specified pressure
  arrays::Array1<double> UBC;   // U of entering fluid, per species (NSPEC)
};

// One specified concentration or temperature node (data set 20).
struct SpecifiedUNode {
  int node = 0;       // negative when its value varies in time
  double value = 0.0;
};

// The mesh and the solution: node, element, node-by-species, source and
// boundary-condition storage, allocated by AllocatePrimaryStorage once the
// counts are final.  Numbered from 1; node-by-species arrays are NN x NSPEC,
// the nodes of species 1 first.
struct PrimaryStorage {
  arrays::Array1<int> QSNODE;      // fluid-source node numbers (NSOP)
  arrays::Array1<int> PBNODE;      // boundary-condition node list (NBCNOD)
  arrays::Array1<int> INCID;       // incidence list, NPE nodes per element (8 * NE)
  arrays::Array1<double> QNODE;    // fluid source rate per node
  arrays::Array1<double> PBVAL;    // boundary-condition values (NBCNOD)
  arrays::Array1<double> PBFLOW;   // specified-pressure inflows, then specified-U fluxes (NBCNOD)
  arrays::Array1<double> X;        // node coordinates
  arrays::Array1<double> Y;
  arrays::Array1<double> Z;        // z in 3-D, thickness in 2-D
  arrays::Array1<double> SW;       // saturation
  arrays::Array1<double> DSATDP;   // derivative of saturation with pressure
  arrays::Array1<double> RHOEOS;   // density from the linear density law
  arrays::Array1<double> PSNAP;    // pressure copy for the basis routines
  arrays::Array1<double> VELMAG;   // element-centre velocity magnitude (NE)
  arrays::Array1<double> VELANG1;  // element-centre velocity angle 1, degrees (NE)
  arrays::Array1<double> VELANG2;  // element-centre velocity angle 2, degrees (NE3D)
  arrays::Array2<double> ELGRVX;   // gravity, 1st local direction, per element corner (NE x NPE)
  arrays::Array2<double> ELGRVY;   // gravity, 2nd local direction (NE x NPE)
  arrays::Array2<double> ELGRVZ;   // gravity, 3rd local direction (NE3D x NPE)
  arrays::Array1<double> VOLNOD;   // nodal volume
  arrays::Array1<double> PVEC;     // pressure
  arrays::Array1<double> POLD;     // pressure of the previous time step
  arrays::Array1<double> PITR;     // pressure of the current iteration
  arrays::Array1<double> RHONOD;   // nodal fluid density
  arrays::Array1<double> RHOPRV;   // nodal density of the previous iteration
  arrays::Array2<int> USNODE;      // solute/energy source nodes per species (NSOU x NSPEC)
  arrays::Array2<int> UBNODE;      // specified-U nodes per species from NPBC + 1 (NBCNOD x NSPEC)
  arrays::Array1<int> UNCONV;      // transport convergence flag per species
  arrays::Array1<int> OBSNOD;      // observation nodes, last entry 0 (NOBS)
  arrays::Array1<int> STENCIL;     // stencil offsets of the triad storage (27)
  arrays::Array2<double> UITR;     // U of the current iteration
  arrays::Array2<double> UM1;      // U of the previous time step
  arrays::Array2<double> UM2;      // U of the time step before that
  arrays::Array1<double> SORBL;    // linear part of the sorption term
  arrays::Array1<double> SORBR;    // constant part of the sorption term
  arrays::Array2<double> CS1;      // first sorption coefficient per node and species
  arrays::Array1<double> CS2;      // second sorption coefficient
  arrays::Array1<double> CS3;      // third sorption coefficient
  arrays::Array2<double> UINFLW;   // U of fluid entering at fluid sources
  arrays::Array2<double> QUSRC;    // solute or energy source rate per node and species
  arrays::Array2<double> UVEC;     // concentration or temperature per node and species
  arrays::Array1<double> UVSOL;    // transport right-hand side, then its solution
  arrays::Array1<double> UVITR;    // start vector of the iterative transport solve
  arrays::Array2<double> UBVAL;    // boundary-condition values per species (NBCNOD x NSPEC)
  arrays::Array1<double> UCHCUR;   // work vector of the convergence test (NSPEC)

  // Copies for re-running a time step (adaptive time stepping with re-runs
  // only; otherwise left empty).
  arrays::Array1<double> PVECSV;
  arrays::Array2<double> UVECSV;
  arrays::Array1<double> POLDSV;
  arrays::Array2<double> UM1SV;
  arrays::Array1<double> RHONODSV;
  arrays::Array2<double> CS1SV;
  arrays::Array1<double> SWSV;
  arrays::Array1<double> PBFLOWSV;
  arrays::Array2<double> UM2SV;

  // The specified-pressure nodes (NPBC records) and, per species k, the
  // specified-U nodes (NUBCK(k) records).
  arrays::Array1<SpecifiedPressureNode> PBCNodes;
  arrays::Array1<arrays::Array1<SpecifiedUNode>> UBCNodes;
  // A warm start keeps the specified pressures of its restart file: the
  // nodes (as data set 19 numbers them) whose pressure there differs from
  // the restart file's.
  std::vector<int> PBCRestartKept;
};

// ------------------------------------------------------------------- OBS ---

// Standard observation storage: the names of the observation points (from
// the observation-location file, or "Observation N") and the number of
// observation times.
namespace OBS {

struct Data {
  arrays::Array1<FixedText<128>> OBSNAM;  // one name per observation point
  int NTOBS = 0;                          // number of observation times
  arrays::Array1<double> ObsTimes;        // the observation times (NTOBS)
};

}  // namespace OBS

// ----------------------------------------------------------------- SOBIO ---

// Observation locations: points given by their coordinates in the
// observation-location file (file-list key SOB) instead of by node numbers,
// kept from reading the file (input/sobio.h) until every point is matched to
// the node that stands for it.

// One observation location.
struct SobLocation {
  FixedText<128> name;        // blank when the line gives none
  FixedText<15> cInMesh;      // "    Inside Mesh" or "   Outside Mesh"
  int node = 0;               // node chosen for the location
  double x = 0.0, y = 0.0, z = 0.0;  // z is 0.0 for a 2-D mesh
  double horizontalDistance = 0.0;   // in the x-y plane, location to node
  double verticalDistance = 0.0;     // |z difference|, 0.0 for a 2-D mesh
};

namespace SOBIO {

struct Data {
  int NSOB = 0;                          // number of observation locations
  int SOBCYC = 0;                        // observation cycle of the file
  arrays::Array1<SobLocation> SobIOData; // the locations, until they are matched
};

}  // namespace SOBIO

// ----------------------------------------------------------- ResultSteps ---

// One step block of the node, element or observation file, for the list of
// steps in the file's header.
struct WrittenStep {
  int step = 0;
  double time = 0.0;
  int pressureStep = 0;   // latest step that solved the pressure (0 under steady flow)
  int transportStep = 0;  // latest step that solved the transport
};

// The steps each of these files holds.  A file's header is written with its
// first block, without the list of steps, and the list goes in at its place
// (ListAt, a byte offset; -1 when there is none to fill) once the run ends,
// so that it names exactly the steps the file holds.
struct ResultFileSteps {
  std::vector<WrittenStep> Steps;
  std::int64_t ListAt = -1;
};
struct ResultSteps {
  ResultFileSteps Node, Elem, Obs;
};

// -------------------------------------------------------------- instances ---

inline ErrorState gErrorState;
inline FileTables gFileTables;
inline TotalStorage gTotalStorage;
inline RunParameters gRunParameters;
inline AtsParameters gAtsParameters;
inline InitialStorage gInitialStorage;
inline PrimaryStorage gPrimaryStorage;
inline OBS::Data gOBS;
inline SOBIO::Data gSOBIO;
inline ResultSteps gResultSteps;

// Returns every module of the simulator to its initial state.
void ResetModules();

// The unit of the listing, and whether the file of a slot is open.
inline int ListingUnit() { return gFileTables.UnitTable(iLST); }
// Writes the values in the layout to the console and, once it is open, the
// listing.
inline void WriteToConsoleAndListing(std::string_view layout, const auto&... values) {
  for (int unit : {textio::kConsole, ListingUnit()}) {
    if (unit != 0) textio::write_fmt(unit, layout, values...);
  }
}
// Writes a warning of one line to the console and, after a blank line and
// indented, to the listing once it is open.
inline void WriteWarning(std::string_view text) {
  textio::write_fmt(textio::kConsole, "(1X, A)", text);
  if (ListingUnit() != 0) textio::write_fmt(ListingUnit(), "(/, 11X, A)", text);
}
inline bool Listed(int slot) { return gFileTables.UnitTable(slot) > 0; }
// Whether the mesh is three-dimensional.
inline bool ThreeD() { return gRunParameters.MSHTYP == 3 || gRunParameters.MSHTYP == -3; }
