// The reaction module's call interface: the RM_ routines through which the
// simulator creates and drives a reaction module.
//
// Conventions of every routine:
// - The module id comes first (except for RM_NewModule); every argument is
//   passed by reference.
// - Input text is fixed-length character data (RmText): trailing blanks are
//   not part of the value. Output text goes into a buffer of declared length
//   (RmBuffer), blank-padded, without a terminator; a longer value is cut.
// - Arrays carry their extents (RmVector, RmMatrix). A two-dimensional array
//   indexed (cell, column) is column-major with the grid cell fastest: the
//   value of column k for grid cell g is element g + k * rows, both from 0.
//   A view may describe a strided section of a larger array; getters then
//   fill exactly the elements of the section.
// - Extents are checked against the module's counts before the module is
//   called. A failed check writes its messages, destroys the module and ends
//   the process with exit status 4.
// - Results: 0 success, a count or an id where one is asked for, or a
//   negative code: -1 out of memory, -2 bad variable type, -3 invalid
//   argument, -4 invalid row number, -5 invalid column number, -6 no module
//   has the id, -7 the module failed. The three time getters return reals
//   (-6.0 for an unknown id).
// - Misuse is answered with its code and a message naming the cause, as an
//   error of the module (its error text, its files and the standard error
//   stream): a count the module does not know yet (components before
//   RM_FindComponents succeeded: -7; species values while no species are
//   listed: -3; selected output without a current definition: -3), an index
//   outside its list, a missing or empty output buffer, a negative count of
//   rows (-3), a value that is not a finite number, a temperature at or
//   below absolute zero or above 10000 C, a pressure or density of 0 or
//   below, a pressure above 1e6 atm, a time step below 0, a porosity or a
//   mixing fraction outside 0 to 1, a representative volume or a time
//   conversion factor of 0 or below (-3; the message names the value and
//   the grid cell or row, and the value is not kept); water switched in or
//   out of the components after RM_FindComponents (-3); boundary solutions
//   that the initial-conditions instance does not define (-3, a message per
//   row); a dump of cells that is cut short or changed, or one of another
//   count of cells read into the workers (-3 from RM_RunFile and
//   RM_RunString, nothing of it read). RM_NewModule gives -1,
//   with a message on the standard error stream, for a grid of no cell or
//   one whose cell tables alone would not fit into the machine's memory. An
//   id that names no module gives -6 and writes nothing: there is no module
//   to write to.
// - Failures inside the module, and refused calls, are handled by the
//   module's error-handler mode: 0 and 3 return the code, 2 ends the process
//   with the code as exit status, 1 returns the code as well (no exception
//   ever leaves an RM_ routine).
//
// Threads:
// - RM_NewModule and RM_FreeModule may be called from any thread, also from
//   several at once: the tables of modules, of their engine instances and of
//   the interface's per-module counts each take a lock of their own for every
//   use. Every id is given once in the process.
// - A module is driven by one thread at a time: all routines with its id
//   (RM_FreeModule included) must not run at once on two threads. Different
//   modules may be driven from different threads at once. A module runs
//   parallel regions of its own inside RM_RunCells and the data-exchange
//   routines, and returns only when they have ended.
// - Freeing a module while another thread still calls routines with its id
//   is the caller's fault; after the module is freed, its id gives -6.
// - The tables outlive every module: a module freed after the end of main,
//   by a static object's destructor, still finds them.
//
// This header stands alone: it includes nothing of the project.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Fixed-length input text; trailing blanks are removed before use.
struct RmText {
  const char* data = nullptr;
  int length = 0;
  RmText() = default;
  RmText(const char* text, int declared_length) : data(text), length(declared_length) {}
  RmText(const char* text)  // NOLINT: a terminated text is a text of its own length
      : data(text), length(text ? static_cast<int>(std::strlen(text)) : 0) {}
  RmText(const std::string& text)  // NOLINT
      : data(text.data()), length(static_cast<int>(text.size())) {}
};

// Output text: a buffer of declared length, filled with blanks after the value.
struct RmBuffer {
  char* data = nullptr;
  int length = 0;
  RmBuffer() = default;
  RmBuffer(char* buffer, int declared_length) : data(buffer), length(declared_length) {}
  RmBuffer(std::string& text)  // NOLINT: the string's current size is the declared length
      : data(text.data()), length(static_cast<int>(text.size())) {}
};

// A one-dimensional array: extent elements, element i at data[i * stride].
template <class T>
struct RmVector {
  T* data = nullptr;
  int extent = 0;
  std::ptrdiff_t stride = 1;
  RmVector() = default;
  RmVector(T* values, int n, std::ptrdiff_t step = 1) : data(values), extent(n), stride(step) {}
  template <class U>
  RmVector(std::vector<U>& values)  // NOLINT
      : data(values.data()), extent(static_cast<int>(values.size())) {}
  template <class U>
  RmVector(const std::vector<U>& values)  // NOLINT
      : data(values.data()), extent(static_cast<int>(values.size())) {}
};

// A two-dimensional array of rows x columns, element (i, j) at
// data[i * row_stride + j * column_stride]; by default column-major and
// contiguous (column_stride = rows).
template <class T>
struct RmMatrix {
  T* data = nullptr;
  int rows = 0;
  int columns = 0;
  std::ptrdiff_t row_stride = 1;
  std::ptrdiff_t column_stride = 0;
  RmMatrix() = default;
  RmMatrix(T* values, int n_rows, int n_columns)
      : data(values), rows(n_rows), columns(n_columns), column_stride(n_rows) {}
  RmMatrix(T* values, int n_rows, int n_columns, std::ptrdiff_t step_row,
           std::ptrdiff_t step_column)
      : data(values),
        rows(n_rows),
        columns(n_columns),
        row_stride(step_row),
        column_stride(step_column) {}
};

// The routine a worker would call in a multi-process run (never called here).
using RmWorkerCallback = int (*)(int* method_number);

// ---- Errors and messages ---------------------------------------------------
int RM_ReportError(const int& id, const RmText& text);
int RM_ReportWarning(const int& id, const RmText& text);
int RM_AbortRun(const int& id, const int& code, const RmText& text);
int RM_ErrorCodeText(const int& id, const int& code);
int RM_ErrorStringLength(const int& id);
int RM_CopyErrorString(const int& id, const RmBuffer& buffer);
// The warnings of the last RM_RunFile (the text its input gave, line by
// line), as RM_ErrorStringLength and RM_CopyErrorString give the errors.
int RM_WarningStringLength(const int& id);
int RM_CopyWarningString(const int& id, const RmBuffer& buffer);
// The warnings that the runs of the cells give once and count: each rate
// and line of a rate program that divided by zero (its value set to zero),
// one line "Rate <name>, line <n>: <count> divisions by zero ..." with the
// count over every RM_RunCells so far; empty without any.
int RM_CountedWarningsLength(const int& id);
int RM_CopyCountedWarnings(const int& id, const RmBuffer& buffer);

// ---- Creation, database, input and running -------------------------------
int RM_NewModule(const int& ngrid, const int& nthreads);
int RM_FreeModule(const int& id);
int RM_LoadDatabase(const int& id, const RmText& database);
int RM_RunFile(const int& id, const int& workers, const int& initial, const int& utility,
               const RmText& chemistry);
int RM_RunString(const int& id, const int& workers, const int& initial, const int& utility,
                 const RmText& input);
int RM_RunCells(const int& id);

// ---- Output files and messages ---------------------------------------------
int RM_SetFilePrefix(const int& id, const RmText& prefix);
int RM_FilePrefix(const int& id, const RmBuffer& prefix);
int RM_OpenFiles(const int& id);
int RM_CloseOutputFiles(const int& id);
int RM_SetDumpFileName(const int& id, const RmText& name);
int RM_DumpModule(const int& id, const int& dump_on, const int& append);
int RM_WriteOutput(const int& id, const RmText& message);
int RM_WriteLog(const int& id, const RmText& message);
int RM_WriteScreen(const int& id, const RmText& message);

// ---- Error handling and switches -------------------------------------------
// on = 0: the module's error messages go into its error text alone, not into
// its files nor onto the standard error stream (a caller's quiet probe).
int RM_EnableErrors(const int& id, const int& on);
int RM_SetErrorHandlerMode(const int& id, const int& mode);
int RM_EnableScreen(const int& id, const int& on);
int RM_EnableSelectedOutput(const int& id, const int& on);
int RM_EnableSpeciesSave(const int& id, const int& on);
int RM_EnableChemistryPrint(const int& id, const int& workers, const int& initial,
                            const int& utility);
int RM_EnableRebalanceByCell(const int& id, const int& on);
int RM_AssignRebalanceFraction(const int& id, const double& fraction);
int RM_EnableDensityVolume(const int& id, const int& on);
// An absent flag (null) counts as false.
int RM_EnableUZSolidsPartition(const int& id, const int* on = nullptr);
int RM_SetComponentH2O(const int& id, const int& on);
int RM_SetMpiWorkerCallback(const int& id, RmWorkerCallback callback);
int RM_MpiWorker(const int& id);
int RM_StopWorkerLoop(const int& id);

// ---- Units -----------------------------------------------------------------
int RM_SetUnitsSolution(const int& id, const int& option);
int RM_SetUnitsPPassemblage(const int& id, const int& option);
int RM_SetUnitsExchange(const int& id, const int& option);
int RM_SetUnitsSurface(const int& id, const int& option);
int RM_SetUnitsGasPhase(const int& id, const int& option);
int RM_SetUnitsSSassemblage(const int& id, const int& option);
int RM_SetUnitsKinetics(const int& id, const int& option);

// ---- Time --------------------------------------------------------------------
int RM_AssignTime(const int& id, const double& time);
int RM_AssignTimeStep(const int& id, const double& time_step);
int RM_AssignTimeConversion(const int& id, const double& factor);
double RM_CurrentTime(const int& id);
double RM_CurrentTimeStep(const int& id);
double RM_TimeConversionFactor(const int& id);

// ---- Components, cells and workers -------------------------------------------
int RM_FindComponents(const int& id);
int RM_ComponentTotal(const int& id);
int RM_ComponentName(const int& id, const int& num, const RmBuffer& name);
int RM_ChemistryCellTotal(const int& id);
int RM_GridCellTotal(const int& id);
// n is a 0-based chemistry cell; size holds the room in list on entry and the
// number of grid cells written on return.
int RM_GridCellsOfChemistryCell(const int& id, const int& n, int* list, int& size);
int RM_ThreadTotal(const int& id);
int RM_ProcessRank(const int& id);
int RM_ProcessTotal(const int& id);
// i is 0-based: the workers, then the initial-conditions and utility instances.
int RM_WorkerInstanceId(const int& id, const int& i);

// ---- Lists of names (i is 1-based) -------------------------------------------
int RM_SpeciesTotal(const int& id);
int RM_SpeciesName(const int& id, const int& i, const RmBuffer& name);
int RM_SpeciesSaveState(const int& id);
int RM_EquilibriumPhaseTotal(const int& id);
int RM_EquilibriumPhaseName(const int& id, const int& i, const RmBuffer& name);
int RM_ExchangeSpeciesTotal(const int& id);
int RM_ExchangeSpeciesName(const int& id, const int& i, const RmBuffer& name);
int RM_ExchangeNameOfSpecies(const int& id, const int& i, const RmBuffer& name);
int RM_SurfaceSpeciesTotal(const int& id);
int RM_SurfaceSpeciesName(const int& id, const int& i, const RmBuffer& name);
int RM_SurfaceTypeOfSpecies(const int& id, const int& i, const RmBuffer& name);
int RM_SurfaceNameOfSpecies(const int& id, const int& i, const RmBuffer& name);
int RM_GasComponentTotal(const int& id);
int RM_GasComponentName(const int& id, const int& i, const RmBuffer& name);
int RM_KineticReactionTotal(const int& id);
int RM_KineticReactionName(const int& id, const int& i, const RmBuffer& name);
int RM_SolidSolutionComponentTotal(const int& id);
int RM_SolidSolutionComponentName(const int& id, const int& i, const RmBuffer& name);
int RM_SolidSolutionNameOfComponent(const int& id, const int& i, const RmBuffer& name);
int RM_SaturationIndexTotal(const int& id);
int RM_SaturationIndexName(const int& id, const int& i, const RmBuffer& name);

// ---- Selected output ---------------------------------------------------------
int RM_SelectedOutputTotal(const int& id);
int RM_GetNthSelectedOutputUserNumber(const int& id, const int& n);
int RM_SetCurrentSelectedOutputUserNumber(const int& id, const int& user_number);
int RM_GetSelectedOutputColumnCount(const int& id);
int RM_SelectedOutputRowTotal(const int& id);
int RM_GetSelectedOutputHeading(const int& id, const int& column, const RmBuffer& heading);

// ---- Initial conditions --------------------------------------------------------
// Columns of the entity arrays: solution, equilibrium phases, exchange,
// surface, gas phase, solid solutions, kinetics; -1 means none. ic2 and f1
// are optional (null); they take part only when both are given.
int RM_InitialKestrim2Module(const int& id, const RmMatrix<const int>& ic1,
                             const RmMatrix<const int>* ic2 = nullptr,
                             const RmMatrix<const double>* f1 = nullptr);
int RM_InitialKestrimCell2Module(const int& id, const int& n,
                                 const RmVector<const int>& module_cells, const int& count);
// Warns of the reactant and reaction definitions of the initial-conditions
// instance that no cell takes when every cell takes the definitions of
// `taken` (seven numbers, one per column kind above, -1 none): the warning
// names them, and is added to the warnings of the last RM_RunFile or
// RM_RunString. Solutions and mixes are not named. A warning of its own
// names the instance's SELECTED_OUTPUT, USER_PUNCH and DUMP blocks, of
// which the module writes nothing. Result: the count of definitions named
// in the first.
int RM_WarnUntakenDefinitions(const int& id, const RmVector<const int>& taken);
int RM_InitialKestrim2Concentrations(const int& id, const RmMatrix<double>& c, const int& n,
                                     const RmVector<const int>& bc1,
                                     const RmVector<const int>* bc2 = nullptr,
                                     const RmVector<const double>* f1 = nullptr);
int RM_InitialKestrim2SpeciesConcentrations(const int& id, const RmMatrix<double>& c, const int& n,
                                            const RmVector<const int>& bc1,
                                            const RmVector<const int>* bc2 = nullptr,
                                            const RmVector<const double>* f1 = nullptr);

// ---- Data exchange -------------------------------------------------------------
int RM_SetConcentrations(const int& id, const RmMatrix<const double>& concentration);
int RM_GetConcentrations(const int& id, const RmMatrix<double>& concentration);
int RM_SetDensity(const int& id, const RmVector<const double>& density);
int RM_GetDensity(const int& id, const RmVector<double>& density);
int RM_SetPorosity(const int& id, const RmVector<const double>& porosity);
int RM_SetPressure(const int& id, const RmVector<const double>& pressure);
int RM_SetSaturation(const int& id, const RmVector<const double>& saturation);
int RM_GetSaturation(const int& id, const RmVector<double>& saturation);
int RM_SetTemperature(const int& id, const RmVector<const double>& temperature);
int RM_SetRepresentativeVolume(const int& id, const RmVector<const double>& volume);
int RM_GetSolutionVolume(const int& id, const RmVector<double>& volume);
int RM_SetPrintChemistryMask(const int& id, const RmVector<const int>& cell_mask);
int RM_CreateMapping(const int& id, const RmVector<const int>& grid2chem);
int RM_GetGfw(const int& id, const RmVector<double>& gfw);
// Three values a component, in the components' order: the charge, hydrogen
// and oxygen that one mole of it brings as its element's primary master
// species (0 for H2O, H, O and Charge); -7 before RM_FindComponents.
int RM_GetComponentCarriers(const int& id, const RmVector<double>& carriers);
int RM_GetGasCompMoles(const int& id, const RmMatrix<double>& gas_moles);
int RM_GetGasCompPressures(const int& id, const RmMatrix<double>& gas_pressure);
int RM_GetGasCompPhi(const int& id, const RmMatrix<double>& gas_phi);
int RM_SetGasCompMoles(const int& id, const RmMatrix<const double>& gas_moles);
int RM_GetGasPhaseVolume(const int& id, const RmVector<double>& gas_volume);
int RM_SetGasPhaseVolume(const int& id, const RmVector<const double>& gas_volume);
int RM_GetSpeciesConcentrations(const int& id, const RmMatrix<double>& species_conc);
int RM_GetSpeciesLog10Gammas(const int& id, const RmMatrix<double>& species_gammas);
int RM_GetSpeciesLog10Molalities(const int& id, const RmMatrix<double>& species_molalities);
// A null block gives -3.
int RM_SpeciesConcentrations2Module(const int& id, const RmMatrix<const double>* species_conc);
int RM_GetSpeciesD25(const int& id, const RmVector<double>& diffusion_coefficients);
int RM_GetSpeciesZ(const int& id, const RmVector<double>& charges);
int RM_GetSelectedOutput(const int& id, const RmMatrix<double>& selected_output);
int RM_GetStartCell(const int& id, const RmVector<int>& start_cell);
int RM_GetEndCell(const int& id, const RmVector<int>& end_cell);
// Result: the instance index of the utility instance that holds the n new
// solutions, or a negative code.
int RM_Concentrations2Utility(const int& id, const RmMatrix<const double>& concentration,
                              const int& n, const RmVector<const double>& temperature,
                              const RmVector<const double>& pressure);
