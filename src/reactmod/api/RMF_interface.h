// The module side of the call interface: one RMF_ entry per RM_ routine. An
// entry finds the module by its id (-6 when there is none), turns its
// arguments into the module's own types (strings, vectors, booleans), calls
// one KestrimRM method and copies results back into the caller's storage.
// Text arrives terminated and trimmed of trailing blanks (a text holding a
// NUL byte before them is refused by the RM_ routine); arrays arrive as
// contiguous column-major blocks of at least the size the module lays out.
#pragma once

#include "reactmod/api/RM_interface.h"

// Copies source into the length-character destination and fills the rest with
// blanks; writes no terminator and cuts a longer source.
void CopyToBlankPadded(char* destination, const char* source, int length);

bool RMF_ModuleExists(int id);

// Refuses a call of routine: the module of id writes "<routine>: <cause>" as
// an error and handles code as it handles a failed method (its error-handler
// mode applies); the result is that code. -6 and no message when no module
// has the id.
int RMF_Refuse(int id, int code, const char* routine, const std::string& cause);

// Errors and messages.
int RMF_ReportError(int id, const char* text);
int RMF_ReportWarning(int id, const char* text);
int RMF_ErrorCodeText(int id, int code);
int RMF_AbortRun(int id, int code, const char* text);
int RMF_ErrorStringLength(int id);
int RMF_CopyErrorString(int id, char* buffer, int length);
int RMF_WarningStringLength(int id);
int RMF_CopyWarningString(int id, char* buffer, int length);
int RMF_CountedWarningsLength(int id);
int RMF_CopyCountedWarnings(int id, char* buffer, int length);

// Creation, database, input and running.
int RMF_NewModule(int ngrid, int nthreads);
int RMF_FreeModule(int id);
int RMF_LoadDatabase(int id, const char* database);
int RMF_RunFile(int id, int workers, int initial, int utility, const char* chemistry);
int RMF_RunString(int id, int workers, int initial, int utility, const char* input);
int RMF_RunCells(int id);

// Output files and messages.
int RMF_SetFilePrefix(int id, const char* prefix);
int RMF_FilePrefix(int id, char* buffer, int length);
int RMF_OpenFiles(int id);
int RMF_CloseOutputFiles(int id);
int RMF_SetDumpFileName(int id, const char* name);
int RMF_DumpModule(int id, int dump_on, int append);
int RMF_WriteOutput(int id, const char* message);
int RMF_WriteLog(int id, const char* message);
int RMF_WriteScreen(int id, const char* message);

// Switches.
int RMF_EnableErrors(int id, int on);
int RMF_SetErrorHandlerMode(int id, int mode);
int RMF_EnableScreen(int id, int on);
int RMF_EnableSelectedOutput(int id, int on);
int RMF_EnableSpeciesSave(int id, int on);
int RMF_EnableChemistryPrint(int id, int workers, int initial, int utility);
int RMF_EnableRebalanceByCell(int id, int on);
int RMF_AssignRebalanceFraction(int id, double fraction);
int RMF_EnableDensityVolume(int id, int on);
int RMF_EnableUZSolidsPartition(int id, int on);
int RMF_SetComponentH2O(int id, int on);
int RMF_SetMpiWorkerCallback(int id, RmWorkerCallback callback);
int RMF_MpiWorker(int id);
int RMF_StopWorkerLoop(int id);

// Units: which is one of the RmUnits kinds.
enum class RmUnits {
  solution,
  pp_assemblage,
  exchange,
  surface,
  gas_phase,
  ss_assemblage,
  kinetics
};
int RMF_SetUnits(int id, RmUnits which, int option);

// Time.
int RMF_AssignTime(int id, double time);
int RMF_AssignTimeStep(int id, double time_step);
int RMF_AssignTimeConversion(int id, double factor);
double RMF_CurrentTime(int id);
double RMF_CurrentTimeStep(int id);
double RMF_TimeConversionFactor(int id);

// Components, cells and workers.
int RMF_FindComponents(int id);
int RMF_ComponentTotal(int id);
int RMF_ChemistryCellTotal(int id);
int RMF_GridCellTotal(int id);
int RMF_GridCellsOfChemistryCell(int id, int n, int* list, int* size);
int RMF_ThreadTotal(int id);
int RMF_ProcessRank(int id);
int RMF_ProcessTotal(int id);
int RMF_WorkerInstanceId(int id, int i);

// The module's lists of names; the parallel lists give, for an entry of the
// list before them, what it belongs to.
enum class RmList {
  components,
  species,
  equilibrium_phases,
  exchange_species,
  exchange_names,  // exchanger of each exchange species
  surface_species,
  surface_types,  // site type of each surface species
  surface_names,  // surface of each surface species
  gas_components,
  kinetic_reactions,
  ss_components,
  ss_names,  // solid solution of each component
  saturation_indices,
};
int RMF_ListTotal(int id, RmList list);
// Entry i (1-based) of a list into the buffer; a parallel list is bounded by
// the length of the list it belongs to. routine names the caller in messages.
int RMF_ListName(int id, RmList list, int i, char* buffer, int length, const char* routine);
int RMF_SpeciesSaveState(int id);

// Selected output.
int RMF_SelectedOutputTotal(int id);
int RMF_GetNthSelectedOutputUserNumber(int id, int n);
int RMF_SetCurrentSelectedOutputUserNumber(int id, int user_number);
int RMF_GetSelectedOutputColumnCount(int id);
int RMF_SelectedOutputRowTotal(int id);
int RMF_GetSelectedOutputHeading(int id, int column, char* buffer, int length);

// Initial conditions. Absent optional blocks are null.
int RMF_InitialKestrim2Module(int id, const int* ic1);
int RMF_InitialKestrim2ModuleMixed(int id, const int* ic1, const int* ic2, const double* f1);
int RMF_InitialKestrimCell2Module(int id, int n, const int* list, int count);
// taken: seven definition numbers.
int RMF_WarnUntakenDefinitions(int id, const int* taken);
int RMF_InitialKestrim2Concentrations(int id, double* c, int n, const int* bc1);
int RMF_InitialKestrim2ConcentrationsMixed(int id, double* c, int n, const int* bc1, const int* bc2,
                                           const double* f1);
int RMF_InitialKestrim2SpeciesConcentrations(int id, double* c, int n, const int* bc1);
int RMF_InitialKestrim2SpeciesConcentrationsMixed(int id, double* c, int n, const int* bc1,
                                                  const int* bc2, const double* f1);

// Data exchange: per-grid-cell vectors and (cell, column) blocks.
int RMF_SetConcentrations(int id, const double* c);
int RMF_GetConcentrations(int id, double* c);
int RMF_SetDensity(int id, const double* density);
int RMF_GetDensity(int id, double* density);
int RMF_SetPorosity(int id, const double* porosity);
int RMF_SetPressure(int id, const double* pressure);
int RMF_SetSaturation(int id, const double* saturation);
int RMF_GetSaturation(int id, double* saturation);
int RMF_SetTemperature(int id, const double* temperature);
int RMF_SetRepresentativeVolume(int id, const double* volume);
int RMF_GetSolutionVolume(int id, double* volume);
int RMF_SetPrintChemistryMask(int id, const int* mask);
int RMF_CreateMapping(int id, const int* grid2chem);
int RMF_GetGfw(int id, double* gfw);
int RMF_GetComponentCarriers(int id, double* carriers);
int RMF_GetGasCompMoles(int id, double* values);
int RMF_GetGasCompPressures(int id, double* values);
int RMF_GetGasCompPhi(int id, double* values);
int RMF_SetGasCompMoles(int id, const double* values);
int RMF_GetGasPhaseVolume(int id, double* values);
int RMF_SetGasPhaseVolume(int id, const double* values);
int RMF_GetSpeciesConcentrations(int id, double* values);
int RMF_GetSpeciesLog10Gammas(int id, double* values);
int RMF_GetSpeciesLog10Molalities(int id, double* values);
int RMF_SpeciesConcentrations2Module(int id, const double* values);
int RMF_GetSpeciesD25(int id, double* values);
int RMF_GetSpeciesZ(int id, double* values);
int RMF_GetSelectedOutput(int id, double* values);
int RMF_GetStartCell(int id, int* values);
int RMF_GetEndCell(int id, int* values);
int RMF_Concentrations2Utility(int id, const double* c, int n, const double* temperature,
                               const double* pressure);

// Turns an exception that escaped a routine into its status: the module's
// error-handler mode acts on it, and a stop of the module that mode 1 raised
// gives the code the stop carries. Never throws.
int RMF_ExceptionStatus(int id, const char* routine);
