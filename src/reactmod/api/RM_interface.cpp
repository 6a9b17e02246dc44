// The RM_ routines: each checks its arrays, prepares text and arrays and
// calls its module-side entry.
#include "reactmod/api/RM_interface.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "reactmod/api/RMF_interface.h"
#include "reactmod/api/RM_frame.h"

using namespace rm_frame;

namespace {

// The counts the extent checks compare with. Each gives the count, or a
// negative code when the routine cannot be answered: -6 when no module has
// the id (no message), or the code of a refusal that names its cause, such
// as a count the module does not know yet.
using Count = int (*)(int id, const char* routine);

// Prefers the count that RM_NewModule stored in the interface state, so the usual call does not
// ask the module. A stored 0 is a valid answer, which is why the test is n >= 0.
int grid_cells(int id, const char*) {
  const int n = interface_state(id).grid_cell_count;
  if (n >= 0) return n;
  return RMF_GridCellTotal(id);  // a module made without RM_NewModule, or -6
}

// Uses the count that RM_FindComponents stored, so RM_FindComponents has to run before a routine
// that sizes its array by components. The state starts at -1, which gives the "not yet found"
// message. A failed search leaves its own code there, so a stored -3 is refused with
// "RM_FindComponents gave -3."
int components(int id, const char* routine) {
  const int n = interface_state(id).component_count;
  if (n >= 0) return n;
  return RMF_Refuse(id, -7, routine,
                    n == -1 ? "components not yet found (RM_FindComponents first)."
                            : "components not found: RM_FindComponents gave " +
                                  std::to_string(n) + ".");
}

// Three values a component.
int carrier_values(int id, const char* routine) {
  // A negative code has to pass through unscaled: -7 times 3 would reach the caller as -21, a
  // different status. With 4 components the array needs 12 elements.
  const int n = components(id, routine);
  return n < 0 ? n : 3 * n;
}

// A total of 0 is passed on as a count and not refused, unlike in saved_species. The gas arrays
// must then have exactly 0 columns.
int gas_count(int id, const char*) { return RMF_ListTotal(id, RmList::gas_components); }

// Unlike saved_species, this accepts an empty list. The required extent is then 0, so a vector of
// whatever length passes the check, even a view without data.
int species_total(int id, const char*) { return RMF_ListTotal(id, RmList::species); }

// Species values need the species list, which RM_FindComponents makes only
// while species are saved.
int saved_species(int id, const char* routine) {
  // Both a positive count and a negative code leave at the next line. Only 0 goes on to the
  // refusal, because an empty list means the species were not saved, and the caller is told how to
  // get them.
  const int n = RMF_ListTotal(id, RmList::species);
  if (n != 0) return n;
  return RMF_Refuse(id, -3, routine,
                    "no species: RM_EnableSpeciesSave(1), then RM_FindComponents, lists them.");
}

// The module writes why when there is no current selected output.
int selected_columns(int id, const char*) { return RMF_GetSelectedOutputColumnCount(id); }

// One element per worker over all processes: 2 processes of 4 threads each need 8 elements. The
// thread count is tested before the multiplication so that its error code is returned as it is.
int worker_count(int id, const char*) {
  const int threads = RMF_ThreadTotal(id);
  return threads < 0 ? threads : RMF_ProcessTotal(id) * threads;
}

// A count of rows the caller passes: refused below 0.
int refuse_negative(int id, const char* routine, const char* what, int n) {
  // Builds the message from what is counted and the value, for example "the count of cells -2 is
  // below 0." The callers return the result at once, before an extent check or an entry sees the
  // bad count.
  return RMF_Refuse(id, -3, routine,
                    std::string(what) + " " + std::to_string(n) + " is below 0.");
}

// A routine of one text argument.  A NUL byte inside the text would end it
// there unseen (a name would open another file, "1\0e-3" read as 1): the
// text is refused, naming the line.
template <class Entry>
int with_text(int id, const char* routine, const RmText& text, Entry entry) {
  // Everything runs inside guarded, because building the string and the message can throw and the
  // RM_ routines report failure by status.
  return guarded(id, routine, [&] {
    // Trimming comes first because it strips the NUL padding of a C buffer along with the blanks.
    // A NUL found afterwards therefore has other text behind it. Null data or a length of 0 or
    // less gives an empty string, which is passed on to the entry.
    const std::string t = trimmed(text);
    const std::size_t nul = t.find('\0');
    if (nul != std::string::npos) {
      const std::string_view before(t.data(), nul);
      const auto line = std::count(before.begin(), before.end(), '\n') + 1;
      return RMF_Refuse(id, -3, routine,
                        "A NUL byte in line " + std::to_string(line) + " of the text.");
    }
    // The pointer belongs to the local string t and ends with this call, so an entry that needs
    // the text later has to copy it.
    return entry(id, t.c_str());
  });
}

// A routine of one output buffer.
template <class Entry>
int with_buffer(int id, const char* routine, const RmBuffer& buffer, Entry entry) {
  // Pointer and length go to the entry as given. No size is compared here, so a buffer that is too
  // short is a matter for the entry.
  return guarded(id, routine, [&] { return entry(id, buffer.data, buffer.length); });
}

// A routine of one array of `required` elements (one value per grid cell,
// unless said otherwise), checked and passed as a block.
template <class T, class Entry>
int with_vector(int id, const char* routine, const RmVector<T>& values, const char* name,
                const char* abort_text, Entry entry, Count required = grid_cells) {
  // The order is fixed: get the required count, check the extent, make the block, call the entry.
  // The entry receives a bare pointer without an extent, so this check is what ties the caller's
  // array to the size the module works with.
  return guarded(id, routine, [&] {
    const int n = required(id, routine);
    // A code must not reach CheckArray1D: for n = -6 an extent of 0 would already be enough, and
    // the failure would go unnoticed.
    if (n < 0) return n;
    // A vector may be longer than needed, but one element short is a fault. The check has to come
    // before the block, since abort_if ends the run while the entry has not yet touched the array.
    abort_if(CheckArray1D(id, values, n, name, routine), id, abort_text);
    // The block must outlive the call to the entry. For a writable view with a stride other than
    // 1, its destructor copies the results back into the caller's elements after the entry has
    // returned, and also when the entry throws. Elements the entry leaves alone get their old
    // values back.
    Block<T> block(values);
    return entry(id, block.get());
  });
}

// A routine of one (grid cell, column) array, columns counted by `columns`.
template <class T, class Entry>
int with_matrix(int id, const char* routine, const RmMatrix<T>& values, const char* name,
                const char* abort_text, Count columns, Entry entry) {
  // Works like with_vector, but the shape must match exactly in both directions. The entry reads
  // the block column by column, so a surplus row would shift every column after the first.
  return guarded(id, routine, [&] {
    const int rows = grid_cells(id, routine);
    if (rows < 0) return rows;
    // Asked after the rows, so an id without a module has already left with the code from
    // grid_cells. The columns function may write a refusal of its own, and its code is returned
    // without a further message.
    const int n = columns(id, routine);
    if (n < 0) return n;
    abort_if(CheckArray2D(id, values, rows, n, name, routine), id, abort_text);
    // For 100 cells and 12 columns the caller's storage is used directly if rows are 1 apart and
    // columns 100 apart. A section of a larger array with columns 120 apart is gathered into 1200
    // adjacent values instead, and scattered back if T is not const.
    Block<T> block(values);
    return entry(id, block.get());
  });
}

// A routine of a list's name entry i.
int list_name(int id, const char* routine, RmList list, int i, const RmBuffer& name) {
  // The routine name goes to RMF_ListName as well as to guarded, since many RM_ name routines
  // share this one entry. The index i is passed on as the caller gave it.
  return guarded(id, routine,
                 [&] { return RMF_ListName(id, list, i, name.data, name.length, routine); });
}

// Zero and negative results are returned as they are. Callers that cannot work with an empty list
// have to test for 0 themselves, as saved_species does.
int list_total(int id, const char* routine, RmList list) {
  return guarded(id, routine, [&] { return RMF_ListTotal(id, list); });
}

// The boundary routines: n rows of `columns` concentrations from solutions
// bc1, optionally mixed with bc2 by fractions f1.
template <class Plain, class Mixed>
int boundary_concentrations(int id, const char* routine, const char* abort_text,
                            const RmMatrix<double>& c, int n, Count column_count,
                            const RmVector<const int>& bc1, const RmVector<const int>* bc2,
                            const RmVector<const double>* f1, Plain plain, Mixed mixed) {
  // The rows here are the n boundary solutions and not the grid cells, so grid_cells is not asked.
  // column_count decides whether the columns are components or saved species.
  return guarded(id, routine, [&] {
    // Tested first because a negative n would pass the one-dimensional checks, as an extent of 0
    // is not below -1, and would make the concentration check end the run. The caller gets a
    // status instead.
    if (n < 0) return refuse_negative(id, routine, "the count of boundary solutions", n);
    const int columns = column_count(id, routine);
    if (columns < 0) return columns;
    // The faults of all arrays are added up before the single abort_if below, so one run shows
    // every mismatch. A wrong column count in c together with a short bc1 gives two messages and
    // then the abort.
    int faults = CheckArray2D(id, c, n, columns, "concentration", routine);
    faults += CheckArray1D(id, bc1, n, "bc1", routine);
    // bc2 and f1 are checked whenever they are present, even if the other one is missing and the
    // array will not be used.
    if (bc2) faults += CheckArray1D(id, *bc2, n, "bc2", routine);
    if (f1) faults += CheckArray1D(id, *f1, n, "f1", routine);
    abort_if(faults, id, abort_text);
    Block<double> out(c);
    Block<const int> first(bc1);
    // Mixing needs both the second solutions and the fractions. With only one of them given, the
    // plain entry below is called with bc1 alone.
    if (bc2 && f1) {
      Block<const int> second(*bc2);
      Block<const double> fractions(*f1);
      return mixed(id, out.get(), n, first.get(), second.get(), fractions.get());
    }
    // The result is held in adjacent storage until here. If c is a section with gaps, the caller's
    // elements are filled when out is destroyed on return.
    return plain(id, out.get(), n, first.get());
  });
}

}  // namespace

// ---- Errors and messages -----------------------------------------------------

int RM_ReportError(const int& id, const RmText& text) {
  // Trailing blanks are removed first, so a message passed in a fixed-length variable is reported
  // without its padding.
  return with_text(id, "RM_ReportError", text, RMF_ReportError);
}

int RM_ReportWarning(const int& id, const RmText& text) {
  return with_text(id, "RM_ReportWarning", text, RMF_ReportWarning);
}

int RM_AbortRun(const int& id, const int& code, const RmText& text) {
  // with_text calls its entry with the id and the text only, so the lambda carries the code along
  // and puts it between them.
  return with_text(id, "RM_AbortRun", text,
                   [&](int i, const char* t) { return RMF_AbortRun(i, code, t); });
}

int RM_ErrorCodeText(const int& id, const int& code) {
  return guarded(id, "RM_ErrorCodeText", [&] { return RMF_ErrorCodeText(id, code); });
}

int RM_ErrorStringLength(const int& id) {
  return guarded(id, "RM_ErrorStringLength", [&] { return RMF_ErrorStringLength(id); });
}

// The buffer comes from the caller and is filled by the entry, so nothing is allocated here and
// the caller keeps ownership.
int RM_CopyErrorString(const int& id, const RmBuffer& buffer) {
  return with_buffer(id, "RM_CopyErrorString", buffer, RMF_CopyErrorString);
}

int RM_WarningStringLength(const int& id) {
  return guarded(id, "RM_WarningStringLength", [&] { return RMF_WarningStringLength(id); });
}

int RM_CopyWarningString(const int& id, const RmBuffer& buffer) {
  return with_buffer(id, "RM_CopyWarningString", buffer, RMF_CopyWarningString);
}

int RM_CountedWarningsLength(const int& id) {
  return guarded(id, "RM_CountedWarningsLength", [&] { return RMF_CountedWarningsLength(id); });
}

int RM_CopyCountedWarnings(const int& id, const RmBuffer& buffer) {
  return with_buffer(id, "RM_CopyCountedWarnings", buffer, RMF_CopyCountedWarnings);
}

// ---- Creation, database, input and running -----------------------------------

int RM_NewModule(const int& ngrid, const int& nthreads) {
  // No id exists yet, so an exception is reported under -1. On success the result is the new id,
  // and 0 is a valid one. A negative result is an error code.
  const int created = guarded(-1, "RM_NewModule", [&] { return RMF_NewModule(ngrid, nthreads); });
  if (created >= 0)
    guarded(created, "RM_NewModule", [&] {
      // Saves the count for grid_cells. This has its own guard and its status is dropped on
      // purpose: the module already exists, so its id must still reach the caller. If the store
      // fails, the state stays at -1 and grid_cells asks the module instead.
      set_grid_cell_count(created, ngrid);
      return 0;
    });
  // Returns the id from the first guard, not the status of storing the count. Otherwise a failed
  // store would lose the id and the module could not be freed.
  return created;
}

int RM_FreeModule(const int& id) {
  return guarded(id, "RM_FreeModule", [&] {
    // The status is kept so that the state can be dropped afterwards whatever the module answered.
    // Left in place, the old counts would be applied to a later module if it were given the same
    // id.
    const int status = RMF_FreeModule(id);
    forget_module(id);
    return status;
  });
}

// A file name from a fixed-length variable arrives padded with blanks. with_text removes them, as
// they would otherwise count as part of the name.
int RM_LoadDatabase(const int& id, const RmText& database) {
  return with_text(id, "RM_LoadDatabase", database, RMF_LoadDatabase);
}

int RM_RunFile(const int& id, const int& workers, const int& initial, const int& utility,
               const RmText& chemistry) {
  // The three switches are captured by reference. That holds because with_text runs the lambda
  // before it returns and does not keep it.
  return with_text(id, "RM_RunFile", chemistry, [&](int i, const char* t) {
    return RMF_RunFile(i, workers, initial, utility, t);
  });
}

int RM_RunString(const int& id, const int& workers, const int& initial, const int& utility,
                 const RmText& input) {
  // The input may span many lines, which is where the line number in the NUL message helps. Only
  // the end of the whole text is trimmed, so blanks at the ends of inner lines stay.
  return with_text(id, "RM_RunString", input, [&](int i, const char* t) {
    return RMF_RunString(i, workers, initial, utility, t);
  });
}

// guarded turns an exception from the run into a status, so none crosses into the simulator's
// code.
int RM_RunCells(const int& id) {
  return guarded(id, "RM_RunCells", [&] { return RMF_RunCells(id); });
}

// ---- Output files and messages -------------------------------------------------

int RM_SetFilePrefix(const int& id, const RmText& prefix) {
  return with_text(id, "RM_SetFilePrefix", prefix, RMF_SetFilePrefix);
}

int RM_FilePrefix(const int& id, const RmBuffer& prefix) {
  return with_buffer(id, "RM_FilePrefix", prefix, RMF_FilePrefix);
}

int RM_OpenFiles(const int& id) {
  return guarded(id, "RM_OpenFiles", [&] { return RMF_OpenFiles(id); });
}

int RM_CloseOutputFiles(const int& id) {
  return guarded(id, "RM_CloseOutputFiles", [&] { return RMF_CloseOutputFiles(id); });
}

int RM_SetDumpFileName(const int& id, const RmText& name) {
  return with_text(id, "RM_SetDumpFileName", name, RMF_SetDumpFileName);
}

// Both switches are handed on as plain integers, and what a value other than 0 or 1 means is left
// to the entry.
int RM_DumpModule(const int& id, const int& dump_on, const int& append) {
  return guarded(id, "RM_DumpModule", [&] { return RMF_DumpModule(id, dump_on, append); });
}

int RM_WriteOutput(const int& id, const RmText& message) {
  return with_text(id, "RM_WriteOutput", message, RMF_WriteOutput);
}

int RM_WriteLog(const int& id, const RmText& message) {
  return with_text(id, "RM_WriteLog", message, RMF_WriteLog);
}

int RM_WriteScreen(const int& id, const RmText& message) {
  return with_text(id, "RM_WriteScreen", message, RMF_WriteScreen);
}

// ---- Error handling and switches -------------------------------------------------

int RM_EnableErrors(const int& id, const int& on) {
  return guarded(id, "RM_EnableErrors", [&] { return RMF_EnableErrors(id, on); });
}

// The mode is passed on without a range check here, and the status of the entry tells whether it
// was accepted.
int RM_SetErrorHandlerMode(const int& id, const int& mode) {
  return guarded(id, "RM_SetErrorHandlerMode", [&] { return RMF_SetErrorHandlerMode(id, mode); });
}

int RM_EnableScreen(const int& id, const int& on) {
  return guarded(id, "RM_EnableScreen", [&] { return RMF_EnableScreen(id, on); });
}

int RM_EnableSelectedOutput(const int& id, const int& on) {
  return guarded(id, "RM_EnableSelectedOutput", [&] { return RMF_EnableSelectedOutput(id, on); });
}

// Has to be switched on before RM_FindComponents for the species list to be filled. Until then the
// routines that use saved_species refuse with -3.
int RM_EnableSpeciesSave(const int& id, const int& on) {
  return guarded(id, "RM_EnableSpeciesSave", [&] { return RMF_EnableSpeciesSave(id, on); });
}

int RM_EnableChemistryPrint(const int& id, const int& workers, const int& initial,
                            const int& utility) {
  return guarded(id, "RM_EnableChemistryPrint",
                 [&] { return RMF_EnableChemistryPrint(id, workers, initial, utility); });
}

int RM_EnableRebalanceByCell(const int& id, const int& on) {
  return guarded(id, "RM_EnableRebalanceByCell", [&] { return RMF_EnableRebalanceByCell(id, on); });
}

int RM_AssignRebalanceFraction(const int& id, const double& fraction) {
  return guarded(id, "RM_AssignRebalanceFraction",
                 [&] { return RMF_AssignRebalanceFraction(id, fraction); });
}

int RM_EnableDensityVolume(const int& id, const int& on) {
  return guarded(id, "RM_EnableDensityVolume", [&] { return RMF_EnableDensityVolume(id, on); });
}

// The switch is optional: a null pointer stands for an argument left out and counts as 0.
int RM_EnableUZSolidsPartition(const int& id, const int* on) {
  return guarded(id, "RM_EnableUZSolidsPartition",
                 [&] { return RMF_EnableUZSolidsPartition(id, on ? *on : 0); });
}

int RM_SetComponentH2O(const int& id, const int& on) {
  return guarded(id, "RM_SetComponentH2O", [&] { return RMF_SetComponentH2O(id, on); });
}

// The callback is a plain value handed to the entry, so nothing about it is kept in the interface
// state.
int RM_SetMpiWorkerCallback(const int& id, RmWorkerCallback callback) {
  return guarded(id, "RM_SetMpiWorkerCallback",
                 [&] { return RMF_SetMpiWorkerCallback(id, callback); });
}

int RM_MpiWorker(const int& id) {
  return guarded(id, "RM_MpiWorker", [&] { return RMF_MpiWorker(id); });
}

int RM_StopWorkerLoop(const int& id) {
  return guarded(id, "RM_StopWorkerLoop", [&] { return RMF_StopWorkerLoop(id); });
}

// ---- Units --------------------------------------------------------------------------

namespace {
// The RM_SetUnits routines below differ only in the RmUnits value and the name used for errors, so
// a new kind of unit needs an enumerator and one more such wrapper. The option is passed on
// without a check here.
int set_units(int id, const char* routine, RmUnits which, int option) {
  return guarded(id, routine, [&] { return RMF_SetUnits(id, which, option); });
}
}  // namespace

int RM_SetUnitsSolution(const int& id, const int& option) {
  return set_units(id, "RM_SetUnitsSolution", RmUnits::solution, option);
}
int RM_SetUnitsPPassemblage(const int& id, const int& option) {
  return set_units(id, "RM_SetUnitsPPassemblage", RmUnits::pp_assemblage, option);
}
int RM_SetUnitsExchange(const int& id, const int& option) {
  return set_units(id, "RM_SetUnitsExchange", RmUnits::exchange, option);
}
int RM_SetUnitsSurface(const int& id, const int& option) {
  return set_units(id, "RM_SetUnitsSurface", RmUnits::surface, option);
}
int RM_SetUnitsGasPhase(const int& id, const int& option) {
  return set_units(id, "RM_SetUnitsGasPhase", RmUnits::gas_phase, option);
}
int RM_SetUnitsSSassemblage(const int& id, const int& option) {
  return set_units(id, "RM_SetUnitsSSassemblage", RmUnits::ss_assemblage, option);
}
int RM_SetUnitsKinetics(const int& id, const int& option) {
  return set_units(id, "RM_SetUnitsKinetics", RmUnits::kinetics, option);
}

// ---- Time -------------------------------------------------------------------------------

int RM_AssignTime(const int& id, const double& time) {
  return guarded(id, "RM_AssignTime", [&] { return RMF_AssignTime(id, time); });
}

int RM_AssignTimeStep(const int& id, const double& time_step) {
  return guarded(id, "RM_AssignTimeStep", [&] { return RMF_AssignTimeStep(id, time_step); });
}

// The factor is handed on as given. This layer does not apply it to the values of RM_AssignTime or
// RM_CurrentTime.
int RM_AssignTimeConversion(const int& id, const double& factor) {
  return guarded(id, "RM_AssignTimeConversion",
                 [&] { return RMF_AssignTimeConversion(id, factor); });
}

// The result type is named because guarded defaults to int, which would cut a time of 0.75 to 0.
// After an exception the integer status is returned as a double, so a failure looks like an
// ordinary number.
double RM_CurrentTime(const int& id) {
  return guarded<double>(id, "RM_CurrentTime", [&] { return RMF_CurrentTime(id); });
}

// Needs the explicit double for the same reason as RM_CurrentTime: a step of 0.5 would otherwise
// come back as 0.
double RM_CurrentTimeStep(const int& id) {
  return guarded<double>(id, "RM_CurrentTimeStep", [&] { return RMF_CurrentTimeStep(id); });
}

double RM_TimeConversionFactor(const int& id) {
  return guarded<double>(id, "RM_TimeConversionFactor",
                         [&] { return RMF_TimeConversionFactor(id); });
}

// ---- Components, cells and workers ------------------------------------------------------

int RM_FindComponents(const int& id) {
  // Sets the count that components compares with, so arrays sized by component depend on this
  // call. After input that changes the components it has to be called again, or the checks keep
  // using the old count.
  return guarded(id, "RM_FindComponents", [&] {
    const int found = RMF_FindComponents(id);
    // A negative result is stored too, so that a later refusal can name the code. The test for the
    // module keeps an id that names none from getting a state of its own.
    if (RMF_ModuleExists(id)) set_component_count(id, found);
    return found;
  });
}

// Asks the module for its list and does not read the stored count, so before RM_FindComponents it
// does not give the refusal that the array routines give.
int RM_ComponentTotal(const int& id) {
  return list_total(id, "RM_ComponentTotal", RmList::components);
}

int RM_ComponentName(const int& id, const int& num, const RmBuffer& name) {
  return list_name(id, "RM_ComponentName", RmList::components, num, name);
}

int RM_ChemistryCellTotal(const int& id) {
  return guarded(id, "RM_ChemistryCellTotal", [&] { return RMF_ChemistryCellTotal(id); });
}

int RM_GridCellTotal(const int& id) {
  return guarded(id, "RM_GridCellTotal", [&] { return RMF_GridCellTotal(id); });
}

// The list comes as a bare pointer without an extent, so it cannot be checked here and the caller
// must provide enough room. The size goes by address so that the entry can set it.
int RM_GridCellsOfChemistryCell(const int& id, const int& n, int* list, int& size) {
  return guarded(id, "RM_GridCellsOfChemistryCell",
                 [&] { return RMF_GridCellsOfChemistryCell(id, n, list, &size); });
}

int RM_ThreadTotal(const int& id) {
  return guarded(id, "RM_ThreadTotal", [&] { return RMF_ThreadTotal(id); });
}

int RM_ProcessRank(const int& id) {
  return guarded(id, "RM_ProcessRank", [&] { return RMF_ProcessRank(id); });
}

int RM_ProcessTotal(const int& id) {
  return guarded(id, "RM_ProcessTotal", [&] { return RMF_ProcessTotal(id); });
}

// The worker index i is passed on unchanged, and an index out of range is left for the entry to
// answer.
int RM_WorkerInstanceId(const int& id, const int& i) {
  return guarded(id, "RM_WorkerInstanceId", [&] { return RMF_WorkerInstanceId(id, i); });
}

// ---- Lists of names -----------------------------------------------------------------------

int RM_SpeciesTotal(const int& id) { return list_total(id, "RM_SpeciesTotal", RmList::species); }
// Reads the list whose total also sizes the columns of the species arrays and the vectors of
// RM_GetSpeciesD25 and RM_GetSpeciesZ.
int RM_SpeciesName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_SpeciesName", RmList::species, i, name);
}
int RM_SpeciesSaveState(const int& id) {
  return guarded(id, "RM_SpeciesSaveState", [&] { return RMF_SpeciesSaveState(id); });
}
int RM_EquilibriumPhaseTotal(const int& id) {
  return list_total(id, "RM_EquilibriumPhaseTotal", RmList::equilibrium_phases);
}
int RM_EquilibriumPhaseName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_EquilibriumPhaseName", RmList::equilibrium_phases, i, name);
}
int RM_ExchangeSpeciesTotal(const int& id) {
  return list_total(id, "RM_ExchangeSpeciesTotal", RmList::exchange_species);
}
int RM_ExchangeSpeciesName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_ExchangeSpeciesName", RmList::exchange_species, i, name);
}
// Reads exchange_names, a different list from the one behind RM_ExchangeSpeciesName. No total
// routine is given for it here; the one for this group counts exchange_species.
int RM_ExchangeNameOfSpecies(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_ExchangeNameOfSpecies", RmList::exchange_names, i, name);
}
int RM_SurfaceSpeciesTotal(const int& id) {
  return list_total(id, "RM_SurfaceSpeciesTotal", RmList::surface_species);
}
int RM_SurfaceSpeciesName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_SurfaceSpeciesName", RmList::surface_species, i, name);
}
// Of the three surface lists, only surface_species has a total routine here. The types and the
// names are reached through their index alone.
int RM_SurfaceTypeOfSpecies(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_SurfaceTypeOfSpecies", RmList::surface_types, i, name);
}
int RM_SurfaceNameOfSpecies(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_SurfaceNameOfSpecies", RmList::surface_names, i, name);
}
// Takes its total from the same list as gas_count, so this is the number of columns that the gas
// component arrays must have.
int RM_GasComponentTotal(const int& id) {
  return list_total(id, "RM_GasComponentTotal", RmList::gas_components);
}
int RM_GasComponentName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_GasComponentName", RmList::gas_components, i, name);
}
int RM_KineticReactionTotal(const int& id) {
  return list_total(id, "RM_KineticReactionTotal", RmList::kinetic_reactions);
}
int RM_KineticReactionName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_KineticReactionName", RmList::kinetic_reactions, i, name);
}
int RM_SolidSolutionComponentTotal(const int& id) {
  return list_total(id, "RM_SolidSolutionComponentTotal", RmList::ss_components);
}
int RM_SolidSolutionComponentName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_SolidSolutionComponentName", RmList::ss_components, i, name);
}
// Reads ss_names, while RM_SolidSolutionComponentTotal counts ss_components.
int RM_SolidSolutionNameOfComponent(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_SolidSolutionNameOfComponent", RmList::ss_names, i, name);
}
int RM_SaturationIndexTotal(const int& id) {
  return list_total(id, "RM_SaturationIndexTotal", RmList::saturation_indices);
}
int RM_SaturationIndexName(const int& id, const int& i, const RmBuffer& name) {
  return list_name(id, "RM_SaturationIndexName", RmList::saturation_indices, i, name);
}

// ---- Selected output ------------------------------------------------------------------------

int RM_SelectedOutputTotal(const int& id) {
  return guarded(id, "RM_SelectedOutputTotal", [&] { return RMF_SelectedOutputTotal(id); });
}

// n is a position among the selected outputs, and the result is a user number of the kind
// RM_SetCurrentSelectedOutputUserNumber takes.
int RM_GetNthSelectedOutputUserNumber(const int& id, const int& n) {
  return guarded(id, "RM_GetNthSelectedOutputUserNumber",
                 [&] { return RMF_GetNthSelectedOutputUserNumber(id, n); });
}

// Choose the current selected output before asking for its columns or values: RM_GetSelectedOutput
// checks its array against the column count at the time of the call.
int RM_SetCurrentSelectedOutputUserNumber(const int& id, const int& user_number) {
  return guarded(id, "RM_SetCurrentSelectedOutputUserNumber",
                 [&] { return RMF_SetCurrentSelectedOutputUserNumber(id, user_number); });
}

// Gives the same count that selected_columns uses, so an array made with this many columns fits
// RM_GetSelectedOutput as long as the current output does not change in between.
int RM_GetSelectedOutputColumnCount(const int& id) {
  return guarded(id, "RM_GetSelectedOutputColumnCount",
                 [&] { return RMF_GetSelectedOutputColumnCount(id); });
}

// RM_GetSelectedOutput does not use this total for its check. It requires one row per grid cell.
int RM_SelectedOutputRowTotal(const int& id) {
  return guarded(id, "RM_SelectedOutputRowTotal", [&] { return RMF_SelectedOutputRowTotal(id); });
}

int RM_GetSelectedOutputHeading(const int& id, const int& column, const RmBuffer& heading) {
  // The lambda adds the column, which with_buffer knows nothing about, between the id and the
  // buffer.
  return with_buffer(id, "RM_GetSelectedOutputHeading", heading, [&](int i, char* b, int n) {
    return RMF_GetSelectedOutputHeading(i, column, b, n);
  });
}

// ---- Initial conditions -----------------------------------------------------------------------

int RM_InitialKestrim2Module(const int& id, const RmMatrix<const int>& ic1,
                             const RmMatrix<const int>* ic2, const RmMatrix<const double>* f1) {
  // The name is kept in a variable because the guard, the count and each check need it for their
  // messages.
  const char* routine = "RM_InitialKestrim2Module";
  return guarded(id, routine, [&] {
    const int rows = grid_cells(id, routine);
    if (rows < 0) return rows;
    // Each array has one row per grid cell and exactly 7 columns. For 100 cells an ic1 of 100 by 6
    // gives one fault, "Second dimension of ic1 is not equal to" 7, and the run ends after the
    // other arrays have been checked.
    int faults = CheckArray2D(id, ic1, rows, 7, "ic1", routine);
    if (ic2) faults += CheckArray2D(id, *ic2, rows, 7, "ic2", routine);
    if (f1) faults += CheckArray2D(id, *f1, rows, 7, "f1", routine);
    abort_if(faults, id, "Invalid argument in RM_InitialKestrim2Module");
    Block<const int> first(ic1);
    // As with the boundary solutions, mixing needs both optional arrays. A lone ic2 or f1 has been
    // checked above but is not used further.
    if (ic2 && f1) {
      Block<const int> second(*ic2);
      Block<const double> fractions(*f1);
      return RMF_InitialKestrim2ModuleMixed(id, first.get(), second.get(), fractions.get());
    }
    return RMF_InitialKestrim2Module(id, first.get());
  });
}

int RM_InitialKestrimCell2Module(const int& id, const int& n,
                                 const RmVector<const int>& module_cells, const int& count) {
  const char* routine = "RM_InitialKestrimCell2Module";
  return guarded(id, routine, [&] {
    // A count of -1 would pass the extent check below, as every extent is at least that, and would
    // reach the entry as a length. A count of 0 is allowed and needs no data.
    if (count < 0) return refuse_negative(id, routine, "the count of cells", count);
    // The vector may be longer than count. The entry receives count itself, so the extra elements
    // are not announced to it.
    abort_if(CheckArray1D(id, module_cells, count, "cell numbers", routine), id,
             "Invalid argument in RM_InitialKestrimCell2Module");
    Block<const int> list(module_cells);
    return RMF_InitialKestrimCell2Module(id, n, list.get(), count);
  });
}

// The array has a fixed size of 7 whatever the grid is, so a lambda without captures, which
// converts to Count, takes the place of grid_cells. It does not look at the id, so an unknown one
// is first noticed further on.
int RM_WarnUntakenDefinitions(const int& id, const RmVector<const int>& taken) {
  return with_vector(id, "RM_WarnUntakenDefinitions", taken, "taken",
                     "Invalid argument in RM_WarnUntakenDefinitions", RMF_WarnUntakenDefinitions,
                     [](int, const char*) { return 7; });
}

// c must have exactly n rows and one column per component, so RM_FindComponents has to come first.
// bc2 and f1 may be null, and the mixed entry is used when both are present.
int RM_InitialKestrim2Concentrations(const int& id, const RmMatrix<double>& c, const int& n,
                                     const RmVector<const int>& bc1, const RmVector<const int>* bc2,
                                     const RmVector<const double>* f1) {
  return boundary_concentrations(id, "RM_InitialKestrim2Concentrations",
                                 "Invalid argument in RM_InitialKestrim2Concentrations", c, n,
                                 components, bc1, bc2, f1, RMF_InitialKestrim2Concentrations,
                                 RMF_InitialKestrim2ConcentrationsMixed);
}

// Differs from RM_InitialKestrim2Concentrations in its columns, one per saved species. Without
// saved species the call is refused before an array is checked.
int RM_InitialKestrim2SpeciesConcentrations(const int& id, const RmMatrix<double>& c, const int& n,
                                            const RmVector<const int>& bc1,
                                            const RmVector<const int>* bc2,
                                            const RmVector<const double>* f1) {
  return boundary_concentrations(id, "RM_InitialKestrim2SpeciesConcentrations",
                                 "Invalid argument in RM_InitialKestrim2SpeciesConcentrations", c,
                                 n, saved_species, bc1, bc2, f1,
                                 RMF_InitialKestrim2SpeciesConcentrations,
                                 RMF_InitialKestrim2SpeciesConcentrationsMixed);
}

// ---- Data exchange ------------------------------------------------------------------------------

int RM_SetConcentrations(const int& id, const RmMatrix<const double>& concentration) {
  // T is const double here, so a gathered copy is dropped after the call and nothing is written to
  // the caller's array.
  return with_matrix(id, "RM_SetConcentrations", concentration, "concentration",
                     "Invalid argument in RM_SetConcentrations", components, RMF_SetConcentrations);
}

// The array is writable, so a section with gaps is filled from the copy when the block is
// destroyed, before this routine returns.
int RM_GetConcentrations(const int& id, const RmMatrix<double>& concentration) {
  return with_matrix(id, "RM_GetConcentrations", concentration, "concentration",
                     "Invalid argument(s) in RM_GetConcentrations", components,
                     RMF_GetConcentrations);
}

// The density needs one value per grid cell, the default of with_vector. Longer arrays are
// accepted.
int RM_SetDensity(const int& id, const RmVector<const double>& density) {
  return with_vector(id, "RM_SetDensity", density, "density", "Invalid argument in RM_SetDensity",
                     RMF_SetDensity);
}

int RM_GetDensity(const int& id, const RmVector<double>& density) {
  return with_vector(id, "RM_GetDensity", density, "density", "Invalid argument in RM_GetDensity",
                     RMF_GetDensity);
}

int RM_SetPorosity(const int& id, const RmVector<const double>& porosity) {
  return with_vector(id, "RM_SetPorosity", porosity, "porosity",
                     "Invalid argument in RM_SetPorosity", RMF_SetPorosity);
}

int RM_SetPressure(const int& id, const RmVector<const double>& pressure) {
  return with_vector(id, "RM_SetPressure", pressure, "pressure",
                     "Invalid argument in RM_SetPressure", RMF_SetPressure);
}

int RM_SetSaturation(const int& id, const RmVector<const double>& saturation) {
  return with_vector(id, "RM_SetSaturation", saturation, "sataturation",
                     "Invalid argument in RM_SetSaturation", RMF_SetSaturation);
}

int RM_GetSaturation(const int& id, const RmVector<double>& saturation) {
  return with_vector(id, "RM_GetSaturation", saturation, "saturation",
                     "Invalid argument in RM_GetSaturation", RMF_GetSaturation);
}

int RM_SetTemperature(const int& id, const RmVector<const double>& temperature) {
  return with_vector(id, "RM_SetTemperature", temperature, "temperature",
                     "Invalid argument in RM_SetTemperature", RMF_SetTemperature);
}

int RM_SetRepresentativeVolume(const int& id, const RmVector<const double>& volume) {
  return with_vector(id, "RM_SetRepresentativeVolume", volume, "representative volume",
                     "Invalid argument in RM_SetRepresentativeVolume", RMF_SetRepresentativeVolume);
}

int RM_GetSolutionVolume(const int& id, const RmVector<double>& volume) {
  return with_vector(id, "RM_GetSolutionVolume", volume, "vol",
                     "Invalid argument in RM_GetSolutionVolume", RMF_GetSolutionVolume);
}

// The mask is an integer vector with one element per grid cell, not per chemistry cell.
int RM_SetPrintChemistryMask(const int& id, const RmVector<const int>& cell_mask) {
  return with_vector(id, "RM_SetPrintChemistryMask", cell_mask, "cell_mask",
                     "Invalid argument in RM_SetPrintChemistryMask", RMF_SetPrintChemistryMask);
}

// The mapping is given for the grid, so its extent is checked against the grid cells even where
// fewer chemistry cells result.
int RM_CreateMapping(const int& id, const RmVector<const int>& grid2chem) {
  return with_vector(id, "RM_CreateMapping", grid2chem, "Grid2chem mapping",
                     "Invalid argument(s) in RM_CreateMapping", RMF_CreateMapping);
}

// One value per component instead of per cell, hence the explicit count function. Before
// RM_FindComponents the call is refused with a message and the array is left alone.
int RM_GetGfw(const int& id, const RmVector<double>& gfw) {
  return with_vector(id, "RM_GetGfw", gfw, "gfw", "Invalid argument in RM_GetGfw", RMF_GetGfw,
                     components);
}

// Needs three values per component in one vector: 5 components require at least 15 elements.
int RM_GetComponentCarriers(const int& id, const RmVector<double>& carriers) {
  return with_vector(id, "RM_GetComponentCarriers", carriers, "carriers",
                     "Invalid argument in RM_GetComponentCarriers", RMF_GetComponentCarriers,
                     carrier_values);
}

// For 100 cells and 3 gas components the array must be exactly 100 by 3. Since the columns come
// from the gas list, a change to that list calls for a new array.
int RM_GetGasCompMoles(const int& id, const RmMatrix<double>& gas_moles) {
  return with_matrix(id, "RM_GetGasCompMoles", gas_moles, "gas_moles",
                     "Invalid argument(s) in RM_GetGasCompMoles", gas_count, RMF_GetGasCompMoles);
}

int RM_GetGasCompPressures(const int& id, const RmMatrix<double>& gas_pressure) {
  return with_matrix(id, "RM_GetGasCompPressures", gas_pressure, "gas_pressure",
                     "Invalid argument(s) in RM_GetGasCompPressures", gas_count,
                     RMF_GetGasCompPressures);
}

int RM_GetGasCompPhi(const int& id, const RmMatrix<double>& gas_phi) {
  return with_matrix(id, "RM_GetGasCompPhi", gas_phi, "gas_phi",
                     "Invalid argument(s) in RM_GetGasCompPhi", gas_count, RMF_GetGasCompPhi);
}

// Takes the same shape as RM_GetGasCompMoles, so an array filled there can be passed back here
// while the gas list stays the same.
int RM_SetGasCompMoles(const int& id, const RmMatrix<const double>& gas_moles) {
  return with_matrix(id, "RM_SetGasCompMoles", gas_moles, "gas moles",
                     "Invalid argument in RM_SetGasCompMoles", gas_count, RMF_SetGasCompMoles);
}

// The volume belongs to the gas phase of a cell as a whole, so this is a vector over the grid
// cells without a column per gas component.
int RM_GetGasPhaseVolume(const int& id, const RmVector<double>& gas_volume) {
  return with_vector(id, "RM_GetGasPhaseVolume", gas_volume, "gas_volume",
                     "Invalid argument(s) in RM_GetGasPhaseVolume", RMF_GetGasPhaseVolume);
}

int RM_SetGasPhaseVolume(const int& id, const RmVector<const double>& gas_volume) {
  return with_vector(id, "RM_SetGasPhaseVolume", gas_volume, "gas volume",
                     "Invalid argument in RM_SetGasPhaseVolume", RMF_SetGasPhaseVolume);
}

// Columns follow the saved species. If none are listed, saved_species refuses the call and names
// the steps to take, instead of letting an array with 0 columns through.
int RM_GetSpeciesConcentrations(const int& id, const RmMatrix<double>& species_conc) {
  return with_matrix(id, "RM_GetSpeciesConcentrations", species_conc, "species concentration",
                     "Invalid argument in RM_GetSpeciesConcentrations", saved_species,
                     RMF_GetSpeciesConcentrations);
}

int RM_GetSpeciesLog10Gammas(const int& id, const RmMatrix<double>& species_gammas) {
  return with_matrix(id, "RM_GetSpeciesLog10Gammas", species_gammas, "species gammas",
                     "Invalid argument in RM_GetSpeciesLog10Gammas", saved_species,
                     RMF_GetSpeciesLog10Gammas);
}

int RM_GetSpeciesLog10Molalities(const int& id, const RmMatrix<double>& species_molalities) {
  return with_matrix(id, "RM_GetSpeciesLog10Molalities", species_molalities, "species molalities",
                     "Invalid argument in RM_GetSpeciesLog10Molalities", saved_species,
                     RMF_GetSpeciesLog10Molalities);
}

// The array is optional here. A null pointer skips the count and the shape check and is handed on
// as null. A view that exists but has no data is different: it is checked as 0 by 0 and fails.
int RM_SpeciesConcentrations2Module(const int& id, const RmMatrix<const double>* species_conc) {
  if (species_conc == nullptr)
    return guarded(id, "RM_SpeciesConcentrations2Module",
                   [&] { return RMF_SpeciesConcentrations2Module(id, nullptr); });
  return with_matrix(id, "RM_SpeciesConcentrations2Module", *species_conc, "species_conc",
                     "Invalid argument in RM_SpeciesConcentrations2Module", saved_species,
                     RMF_SpeciesConcentrations2Module);
}

// Has one value per species and uses species_total, so an empty list is no refusal here, unlike
// for the species concentrations.
int RM_GetSpeciesD25(const int& id, const RmVector<double>& diffusion_coefficients) {
  return with_vector(id, "RM_GetSpeciesD25", diffusion_coefficients, "diffusion coefficient",
                     "Invalid argument in RM_GetSpeciesD25", RMF_GetSpeciesD25, species_total);
}

int RM_GetSpeciesZ(const int& id, const RmVector<double>& charges) {
  return with_vector(id, "RM_GetSpeciesZ", charges, "species charge",
                     "Invalid argument in RM_GetSpeciesZ", RMF_GetSpeciesZ, species_total);
}

// Rows are the grid cells and columns those of the current selected output. With no current output
// the negative column count is returned before the array is looked at.
int RM_GetSelectedOutput(const int& id, const RmMatrix<double>& selected_output) {
  return with_matrix(id, "RM_GetSelectedOutput", selected_output, "selected output",
                     "Invalid argument in RM_GetSelectedOutput", selected_columns,
                     RMF_GetSelectedOutput);
}

// Needs one element per worker over all processes, not per cell: 2 processes with 4 threads each
// take 8 elements.
int RM_GetStartCell(const int& id, const RmVector<int>& start_cell) {
  return with_vector(id, "RM_GetStartCell", start_cell, "StartCell",
                     "Invalid argument in RMF_GetStartCell", RMF_GetStartCell, worker_count);
}

// Has the same extent rule as RM_GetStartCell, so two arrays of one size serve both calls.
int RM_GetEndCell(const int& id, const RmVector<int>& end_cell) {
  return with_vector(id, "RM_GetEndCell", end_cell, "EndCell", "Invalid argument in RM_GetEndCell",
                     RMF_GetEndCell, worker_count);
}

int RM_Concentrations2Utility(const int& id, const RmMatrix<const double>& concentration,
                              const int& n, const RmVector<const double>& temperature,
                              const RmVector<const double>& pressure) {
  const char* routine = "RM_Concentrations2Utility";
  return guarded(id, routine, [&] {
    // n is the caller's own number of solutions and has no tie to the grid. A negative one is
    // refused here with a status, as the concentration check below would end the run over it.
    if (n < 0) return refuse_negative(id, routine, "the count of solutions", n);
    const int columns = components(id, routine);
    if (columns < 0) return columns;
    // The concentrations must have exactly n rows, while temperature and pressure may be longer.
    // All three are checked before the abort, so each wrong array gets its message.
    int faults = CheckArray2D(id, concentration, n, columns, "Concentration", routine);
    faults += CheckArray1D(id, temperature, n, "Temperature", routine);
    faults += CheckArray1D(id, pressure, n, "Pressure", routine);
    abort_if(faults, id, "Invalid argument(s) in RM_Concentrations2Utility");
    // The three blocks stay alive until the entry has returned, as it works on their pointers.
    // Their elements are const, so gathered copies are not written back.
    Block<const double> c(concentration);
    Block<const double> t(temperature);
    Block<const double> p(pressure);
    return RMF_Concentrations2Utility(id, c.get(), n, t.get(), p.get());
  });
}
