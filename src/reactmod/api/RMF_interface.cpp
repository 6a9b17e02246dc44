// The module side of the call interface.
#include "reactmod/api/RMF_interface.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "reactmod/KestrimRM.h"

using kestrim::KestrimRM;

namespace {

// Calls f with the module of id; -6 when no module has the id.
template <class R = int, class F>
R with_module(int id, F&& f) {
  // Each call looks the module up again, so callers hold only the integer id. Exceptions from f
  // are not caught here; RMF_ExceptionStatus turns one into a status when a caller's catch block
  // asks for it.
  KestrimRM* rm = KestrimRM::FindInstance(id);
  // The cast lets the double getters share this path: an unknown id gives them -6.0.
  if (rm == nullptr) return static_cast<R>(-6);
  return f(*rm);
}

// File names lose trailing blanks, tabs and new lines.
std::string trim_name(const char* text) {
  std::string s = text ? text : "";
  // For "db.dat  " the last kept character is at 5 and the erase starts at 6. When there is
  // nothing to keep, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
  // goes.
  s.erase(s.find_last_not_of(" \t\n") + 1);
  return s;
}

// Messages lose all trailing white space and end with one new line.
std::string trim_message(const char* text) {
  std::string s = text ? text : "";
  // The set is wider than in trim_name, so a message ending in "\r\n" loses both characters before
  // the one new line is added.
  s.erase(s.find_last_not_of(" \t\n\r\v\f") + 1);
  return s + "\n";
}

// Refuses a call the module cannot answer: the module writes the routine
// and the cause, then handles the code as it handles a failed method.
int refuse(KestrimRM& rm, int code, const char* routine, const std::string& cause) {
  // The cause is written before HandleResult, which may not return; written after it, the cause
  // could be lost.
  rm.ReportError(std::string(routine) + ": " + cause, true);
  return rm.HandleResult(code, routine);
}

int copy_text(KestrimRM& rm, const char* routine, char* buffer, int length,
              const std::string& text) {
  if (buffer == nullptr) return refuse(rm, -3, routine, "no buffer for the text.");
  if (length <= 0)
    return refuse(rm, -3, routine,
                  "the buffer for the text has a length of " + std::to_string(length) + ".");
  // Text longer than the buffer is cut and still gives 0, so a caller that needs all of it must
  // ask for the length first. "myrun" becomes "myr" in 3 characters and gets three blanks in 8.
  // The copy also ends at the first null inside text.
  CopyToBlankPadded(buffer, text.c_str(), length);
  return 0;
}

// Copy in: a vector of exactly n values from the block.
template <class T>
std::vector<T> copy_in(const T* block, std::size_t n) {
  // The block must hold n readable values, as there is no null check. With n of 0 no element is
  // read.
  return std::vector<T>(block, block + n);
}

// Widened before it is multiplied, so products such as cells times components are formed in
// std::size_t, not in int.
std::size_t cells(const KestrimRM& rm) { return static_cast<std::size_t>(rm.GetGridCellCount()); }

// A negative count becomes 0; a plain cast would turn -1 into the largest std::size_t and ask for
// a vector of that size.
std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Copy on success: the method fills a vector of n zeros (or sizes it itself
// when n is 0); the vector reaches the block, which holds room for `room`
// values, only when the method returns 0.
template <class Method>
int copy_on_success(double* block, std::size_t n, std::size_t room, Method&& method) {
  // The method writes into this vector and not into the block, so a failure or an exception leaves
  // the caller's values as they were.
  std::vector<double> values(n, 0.0);
  int status = method(values);
  // The smaller of the two lengths limits both the read and the write. With room for 12 values and
  // a vector of 10, 10 are copied and the last 2 in the block stay unchanged. A positive status
  // copies nothing.
  if (status == 0) std::copy_n(values.begin(), std::min(values.size(), room), block);
  return status;
}

// Exact count: one value per grid cell goes into the block, with the status
// of the method that made them (a failure is not reported as success); a
// vector of another length fills the block with the fill value and gives -7.
int exact_count(const KestrimRM& rm, const std::vector<double>& values, int status, double* block) {
  const std::size_t n = cells(rm);
  // The block must have room for n values, since either branch writes n of them.
  if (values.size() == n) {
    std::copy(values.begin(), values.end(), block);
    // The values are in the block even when the status is negative, so a caller must look at the
    // status before using them. A positive status becomes 0.
    return status < 0 ? status : 0;
  }
  std::fill(block, block + n, KestrimRM::fill_value);
  return -7;
}

// A getter of one solution value per grid cell; the method sizes the vector.
template <class Method>
int get_exact(int id, double* block, Method method) {
  return with_module(id, [&](KestrimRM& rm) {
    std::vector<double> values;
    const int status = (rm.*method)(values);
    return exact_count(rm, values, status, block);
  });
}

// Whole list: every element of the module's list into the block.
template <class T>
int whole_list(const std::vector<T>& list, T* block) {
  // The block must hold list.size() values, as there is no length to check it against. An empty
  // list writes nothing and still returns 0.
  std::copy(list.begin(), list.end(), block);
  return 0;
}

// Points into the module without copying. RMF_ListTotal and RMF_ListName dereference the result at
// once, so a new RmList value needs a case here before it is used.
const std::vector<std::string>* list_of(const KestrimRM& rm, RmList list) {
  switch (list) {
    case RmList::components:
      return &rm.GetComponents();
    case RmList::species:
      return &rm.GetSpeciesNames();
    case RmList::equilibrium_phases:
      return &rm.GetEquilibriumPhases();
    case RmList::exchange_species:
      return &rm.GetExchangeSpecies();
    case RmList::exchange_names:
      return &rm.GetExchangeNames();
    case RmList::surface_species:
      return &rm.GetSurfaceSpecies();
    case RmList::surface_types:
      return &rm.GetSurfaceTypes();
    case RmList::surface_names:
      return &rm.GetSurfaceNames();
    case RmList::gas_components:
      return &rm.GetGasComponents();
    case RmList::kinetic_reactions:
      return &rm.GetKineticReactions();
    case RmList::ss_components:
      return &rm.GetSolidSolutionComponents();
    case RmList::ss_names:
      return &rm.GetSolidSolutionNames();
    case RmList::saturation_indices:
      return &rm.GetSiNames();
  }
  return nullptr;
}

// What one entry of a list is, for messages.
const char* entry_noun(RmList list) {
  switch (list) {
    case RmList::components:
      return "component";
    case RmList::species:
      return "species";
    case RmList::equilibrium_phases:
      return "equilibrium phase";
    case RmList::exchange_species:
    case RmList::exchange_names:
      return "exchange species";
    case RmList::surface_species:
    case RmList::surface_types:
    case RmList::surface_names:
      return "surface species";
    case RmList::gas_components:
      return "gas component";
    case RmList::kinetic_reactions:
      return "kinetic reaction";
    case RmList::ss_components:
    case RmList::ss_names:
      return "solid-solution component";
    case RmList::saturation_indices:
      return "saturation index";
  }
  return "entry";
}

// The list whose length bounds the index of a parallel list.
RmList owner_of(RmList list) {
  // RMF_ListName needs this because an index into a parallel list must also be valid in its owner.
  // Lists without a case here are their own owner.
  switch (list) {
    case RmList::exchange_names:
      return RmList::exchange_species;
    case RmList::surface_types:
    case RmList::surface_names:
      return RmList::surface_species;
    case RmList::ss_names:
      return RmList::ss_components;
    default:
      return list;
  }
}

// The three vectors of the initial-condition entries: ic1, then ic2 filled
// with -1 and f1 filled with 1.0, each overwritten by a given block.
int initial_to_module(int id, const int* ic1, const int* ic2, const double* f1) {
  return with_module(id, [&](KestrimRM& rm) {
    // Seven entries per grid cell: 10 cells take 70 values from each block given.
    const std::size_t n = cells(rm) * 7;
    std::vector<int> first = copy_in(ic1, n);
    // ic2 and f1 are defaulted separately, so either may be null without the other. ic1 has no
    // default and must point to n values.
    std::vector<int> second = ic2 ? copy_in(ic2, n) : std::vector<int>(n, -1);
    std::vector<double> fractions = f1 ? copy_in(f1, n) : std::vector<double>(n, 1.0);
    return rm.InitialKestrim2Module(first, second, fractions);
  });
}

// Boundary concentrations or species concentrations of n boundary rows; c is
// written only on success.
int initial_to_concentrations(int id, double* c, int n, const int* bc1, const int* bc2,
                              const double* f1, bool species) {
  return with_module(id, [&](KestrimRM& rm) {
    const std::size_t rows = count(n);
    std::vector<int> first = copy_in(bc1, rows);
    // A missing bc2 or f1 goes on as an empty vector, not as a vector of default values as in
    // initial_to_module.
    std::vector<int> second = bc2 ? copy_in(bc2, rows) : std::vector<int>();
    std::vector<double> fractions = f1 ? copy_in(f1, rows) : std::vector<double>();
    std::vector<double> values;
    int status = species ? rm.InitialKestrim2SpeciesConcentrations(values, first, second, fractions)
                         : rm.InitialKestrim2Concentrations(values, first, second, fractions);
    // The length comes from what the method returned, so c must have room for that many values; n
    // counts rows, not values.
    if (status == 0) std::copy(values.begin(), values.end(), c);
    return status;
  });
}

// A setter of one value per grid cell.
template <class T, class Method>
int set_cells(int id, const T* block, Method method) {
  // T follows the block, so the same path serves the int setters, such as the print mask, and the
  // double ones. The method must take a vector of that type.
  return with_module(id, [&](KestrimRM& rm) { return (rm.*method)(copy_in(block, cells(rm))); });
}

// A getter of (cell, gas component) values, copied on success.
template <class Method>
int get_gas(int id, double* block, Method method) {
  return with_module(id, [&](KestrimRM& rm) {
    // The same n sizes the vector and bounds the copy: 10 cells with 3 gas components make 30.
    // Without gas components it is 0, and the block stays untouched.
    const std::size_t n = cells(rm) * rm.GetGasComponents().size();
    return copy_on_success(block, n, n, [&](std::vector<double>& v) { return (rm.*method)(v); });
  });
}

// A getter of (cell, species) values: the method sizes the vector.
template <class Method>
int get_species(int id, double* block, Method method) {
  return with_module(id, [&](KestrimRM& rm) {
    // The method starts from an empty vector, so its result may have any length; room keeps the
    // copy within cells times species.
    const std::size_t room = cells(rm) * rm.GetSpeciesNames().size();
    return copy_on_success(block, 0, room, [&](std::vector<double>& v) { return (rm.*method)(v); });
  });
}

}  // namespace

void CopyToBlankPadded(char* destination, const char* source, int length) {
  // Both loops share i, so the blanks start where the text ended. The bound is tested before
  // source[i] is read, so a source of at least length characters needs no null. A length of 0 or
  // less writes nothing, and no null is added after the text.
  int i = 0;
  for (; i < length && source[i] != '\0'; ++i) destination[i] = source[i];
  for (; i < length; ++i) destination[i] = ' ';
}

// Lets a caller tell an unknown id from a time value that happens to be -6.0.
bool RMF_ModuleExists(int id) { return KestrimRM::FindInstance(id) != nullptr; }

// ---- Errors and messages -----------------------------------------------------

int RMF_ReportError(int id, const char* text) {
  return with_module(id, [&](KestrimRM& rm) {
    rm.ReportError(trim_message(text), true);
    return 0;
  });
}

int RMF_ReportWarning(int id, const char* text) {
  return with_module(id, [&](KestrimRM& rm) {
    rm.ReportWarning(trim_message(text));
    return 0;
  });
}

int RMF_ErrorCodeText(int id, int code) {
  return with_module(id, [&](KestrimRM& rm) {
    rm.ErrorCodeText(code);
    return 0;
  });
}

int RMF_AbortRun(int id, int code, const char* text) {
  KestrimRM* rm = KestrimRM::FindInstance(id);
  // The only return: with a module found, the call ends the process.
  if (rm == nullptr) return -6;
  // Both messages and the end of the worker loop need the module, so they come before
  // DestroyInstance, after which rm must not be used.
  rm->ErrorCodeText(code);
  rm->ReportError(text ? text : "", true);
  rm->StopWorkerLoop();
  KestrimRM::DestroyInstance(id);
  // The exit code is 4 whatever code was passed in. std::exit runs exit handlers and static
  // destructors but does not unwind the stack, so local objects of the callers are not destroyed.
  std::exit(4);
}

int RMF_Refuse(int id, int code, const char* routine, const std::string& cause) {
  return with_module(id, [&](KestrimRM& rm) { return refuse(rm, code, routine, cause); });
}

// The length counts no null and no padding; a buffer of just this length takes the whole text in
// RMF_CopyErrorString, provided no message is added between the two calls.
int RMF_ErrorStringLength(int id) {
  return with_module(id,
                     [](KestrimRM& rm) { return static_cast<int>(rm.GetErrorString().size()); });
}

int RMF_CopyErrorString(int id, char* buffer, int length) {
  return with_module(id,
                     [&](KestrimRM& rm) {
                       return copy_text(rm, "RM_CopyErrorString", buffer, length,
                                        rm.GetErrorString());
                     });
}

int RMF_WarningStringLength(int id) {
  return with_module(
      id, [](KestrimRM& rm) { return static_cast<int>(rm.GetWarningString().size()); });
}

int RMF_CopyWarningString(int id, char* buffer, int length) {
  return with_module(id, [&](KestrimRM& rm) {
    return copy_text(rm, "RM_CopyWarningString", buffer, length, rm.GetWarningString());
  });
}

int RMF_CountedWarningsLength(int id) {
  return with_module(
      id, [](KestrimRM& rm) { return static_cast<int>(rm.GetCountedWarnings().size()); });
}

int RMF_CopyCountedWarnings(int id, char* buffer, int length) {
  return with_module(id, [&](KestrimRM& rm) {
    return copy_text(rm, "RM_CopyCountedWarnings", buffer, length, rm.GetCountedWarnings());
  });
}

// Must be called from inside a catch block: it rethrows the current exception to find its type,
// and a bare throw with none active ends in std::terminate.
int RMF_ExceptionStatus(int id, const char* routine) {
  int status = -7;
  try {
    throw;
  } catch (const kestrim::KestrimRMStop& stop) {
    return stop.status();  // the module wrote its messages before it stopped
  } catch (const std::bad_alloc&) {
    status = -1;
  } catch (...) {
    status = -7;
  }
  // HandleResult can raise its own exception when handed a failure. It is swallowed here, and the
  // status worked out above is returned, as it is when no module has the id.
  try {
    KestrimRM* rm = KestrimRM::FindInstance(id);
    if (rm != nullptr) return rm->HandleResult(status, routine);
  } catch (...) {
  }
  return status;
}

// ---- Creation, database, input and running ---------------------------------

int RMF_NewModule(int ngrid, int nthreads) { return KestrimRM::CreateInstance(ngrid, nthreads); }

int RMF_FreeModule(int id) { return KestrimRM::DestroyInstance(id); }

int RMF_LoadDatabase(int id, const char* database) {
  // Names may come padded with blanks from a fixed-length buffer; without the trim the blanks
  // would be part of the file name.
  return with_module(id, [&](KestrimRM& rm) { return rm.LoadDatabase(trim_name(database)); });
}

int RMF_RunFile(int id, int workers, int initial, int utility, const char* chemistry) {
  return with_module(id, [&](KestrimRM& rm) {
    // Any nonzero int counts as on, not just 1.
    return rm.RunFile(workers != 0, initial != 0, utility != 0, trim_name(chemistry));
  });
}

int RMF_RunString(int id, int workers, int initial, int utility, const char* input) {
  return with_module(id, [&](KestrimRM& rm) {
    // The input is passed as it is, trailing blanks and new lines included; only null is changed,
    // to an empty string.
    return rm.RunString(workers != 0, initial != 0, utility != 0, input ? input : "");
  });
}

int RMF_RunCells(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.RunCells(); });
}

// ---- Output files and messages -------------------------------------------------

int RMF_SetFilePrefix(int id, const char* prefix) {
  return with_module(id, [&](KestrimRM& rm) { return rm.SetFilePrefix(trim_name(prefix)); });
}

int RMF_FilePrefix(int id, char* buffer, int length) {
  return with_module(id,
                     [&](KestrimRM& rm) {
                       return copy_text(rm, "RM_FilePrefix", buffer, length, rm.GetFilePrefix());
                     });
}

int RMF_OpenFiles(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.OpenFiles(); });
}

int RMF_CloseOutputFiles(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.CloseOutputFiles(); });
}

int RMF_SetDumpFileName(int id, const char* name) {
  return with_module(id, [&](KestrimRM& rm) { return rm.SetDumpFileName(trim_name(name)); });
}

int RMF_DumpModule(int id, int dump_on, int append) {
  return with_module(id, [&](KestrimRM& rm) { return rm.DumpModule(dump_on != 0, append != 0); });
}

int RMF_WriteOutput(int id, const char* message) {
  return with_module(id, [&](KestrimRM& rm) {
    // Adds a new line without trimming, so a message that already ends in one gives two.
    // RMF_WriteLog trims first and ends with exactly one.
    rm.WriteOutput(std::string(message ? message : "") + "\n");
    return 0;
  });
}

int RMF_WriteLog(int id, const char* message) {
  return with_module(id, [&](KestrimRM& rm) {
    rm.WriteLog(trim_message(message));
    return 0;
  });
}

int RMF_WriteScreen(int id, const char* message) {
  return with_module(id, [&](KestrimRM& rm) {
    rm.WriteScreen(message ? message : "");
    rm.WriteScreen("\n");
    return 0;
  });
}

// ---- Switches ------------------------------------------------------------------

int RMF_EnableErrors(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) { return rm.EnableErrors(on != 0); });
}

int RMF_SetErrorHandlerMode(int id, int mode) {
  return with_module(id, [&](KestrimRM& rm) { return rm.SetErrorHandlerMode(mode); });
}

int RMF_EnableScreen(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) { return rm.EnableScreen(on != 0); });
}

int RMF_EnableSelectedOutput(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) { return rm.EnableSelectedOutput(on != 0); });
}

int RMF_EnableSpeciesSave(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) { return rm.EnableSpeciesSave(on != 0); });
}

int RMF_EnableChemistryPrint(int id, int workers, int initial, int utility) {
  return with_module(id, [&](KestrimRM& rm) {
    return rm.EnableChemistryPrint(workers != 0, initial != 0, utility != 0);
  });
}

int RMF_EnableRebalanceByCell(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) { return rm.EnableRebalanceByCell(on != 0); });
}

int RMF_AssignRebalanceFraction(int id, double fraction) {
  return with_module(id, [&](KestrimRM& rm) { return rm.AssignRebalanceFraction(fraction); });
}

int RMF_EnableDensityVolume(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) {
    rm.EnableDensityVolume(on != 0);
    return 0;
  });
}

int RMF_EnableUZSolidsPartition(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) { return rm.EnableUZSolidsPartition(on != 0); });
}

int RMF_SetComponentH2O(int id, int on) {
  return with_module(id, [&](KestrimRM& rm) { return rm.SetComponentH2O(on != 0); });
}

int RMF_SetMpiWorkerCallback(int id, RmWorkerCallback callback) {
  return with_module(id, [&](KestrimRM& rm) {
    // A function pointer carried as void* must be cast back to RmWorkerCallback before it is
    // called. The conversion is conditionally supported in C++, and POSIX platforms provide it.
    rm.SetMpiWorkerCallback(reinterpret_cast<void*>(callback));
    return 0;
  });
}

int RMF_MpiWorker(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.MpiWorker(); });
}

int RMF_StopWorkerLoop(int id) {
  return with_module(id, [](KestrimRM& rm) {
    rm.StopWorkerLoop();
    return 0;
  });
}

int RMF_SetUnits(int id, RmUnits which, int option) {
  return with_module(id, [&](KestrimRM& rm) {
    switch (which) {
      case RmUnits::solution:
        return rm.SetUnitsSolution(option);
      case RmUnits::pp_assemblage:
        return rm.SetUnitsPPassemblage(option);
      case RmUnits::exchange:
        return rm.SetUnitsExchange(option);
      case RmUnits::surface:
        return rm.SetUnitsSurface(option);
      case RmUnits::gas_phase:
        return rm.SetUnitsGasPhase(option);
      case RmUnits::ss_assemblage:
        return rm.SetUnitsSSassemblage(option);
      case RmUnits::kinetics:
        return rm.SetUnitsKinetics(option);
    }
    // Reached when which holds a value outside the enumerators, as an int cast to RmUnits can; no
    // message is written for it.
    return -3;
  });
}

// ---- Time ----------------------------------------------------------------------

int RMF_AssignTime(int id, double time) {
  return with_module(id, [&](KestrimRM& rm) { return rm.AssignTime(time); });
}

int RMF_AssignTimeStep(int id, double time_step) {
  return with_module(id, [&](KestrimRM& rm) { return rm.AssignTimeStep(time_step); });
}

int RMF_AssignTimeConversion(int id, double factor) {
  return with_module(id, [&](KestrimRM& rm) { return rm.AssignTimeConversion(factor); });
}

double RMF_CurrentTime(int id) {
  // R is named because the default is int, which would cut a time of 1.5 to 1.
  return with_module<double>(id, [](KestrimRM& rm) { return rm.GetTime(); });
}

double RMF_CurrentTimeStep(int id) {
  return with_module<double>(id, [](KestrimRM& rm) { return rm.GetTimeStep(); });
}

double RMF_TimeConversionFactor(int id) {
  return with_module<double>(id, [](KestrimRM& rm) { return rm.GetTimeConversion(); });
}

// ---- Components, cells and workers ---------------------------------------------

int RMF_FindComponents(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.FindComponents(); });
}

int RMF_ComponentTotal(int id) { return RMF_ListTotal(id, RmList::components); }

int RMF_ChemistryCellTotal(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.GetChemistryCellCount(); });
}

int RMF_GridCellTotal(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.GetGridCellCount(); });
}

// size works both ways: on entry it is the room in list, on return the number of cells written. n
// counts from 0, unlike the index of RMF_ListName, which counts from 1.
int RMF_GridCellsOfChemistryCell(int id, int n, int* list, int* size) {
  return with_module(id, [&](KestrimRM& rm) {
    const char* routine = "RM_GridCellsOfChemistryCell";
    const auto& backward = rm.GetBackwardMapping();
    // The smaller count bounds n, so backward[n] exists even if the two differ.
    const int cells = std::min(rm.GetChemistryCellCount(), static_cast<int>(backward.size()));
    if (n < 0 || n >= cells)
      return refuse(rm, -3, routine,
                    "chemistry cell " + std::to_string(n) + " is not one of 0 to " +
                        std::to_string(cells - 1) + ".");
    if (list == nullptr || size == nullptr)
      return refuse(rm, -3, routine, "no list for the grid cells.");
    const std::vector<int>& grid = backward[static_cast<std::size_t>(n)];
    // Too little room is refused before anything is written: with 3 grid cells in the chemistry
    // cell and *size of 2, list and *size stay unchanged and the message names both numbers.
    if (*size < static_cast<int>(grid.size()))
      return refuse(rm, -3, routine,
                    "room for " + std::to_string(*size) + " grid cells; chemistry cell " +
                        std::to_string(n) + " has " + std::to_string(grid.size()) + ".");
    *size = static_cast<int>(grid.size());
    std::copy(grid.begin(), grid.end(), list);
    return 0;
  });
}

int RMF_ThreadTotal(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.GetThreadCount(); });
}

int RMF_ProcessRank(int id) {
  // Rank 0 goes with the total of 1 in RMF_ProcessTotal: the interface answers for a single
  // process. The id is still checked, so an unknown one gives -6.
  return with_module(id, [](KestrimRM&) { return 0; });
}

int RMF_ProcessTotal(int id) {
  return with_module(id, [](KestrimRM&) { return 1; });
}

int RMF_WorkerInstanceId(int id, int i) {
  return with_module(id, [&](KestrimRM& rm) {
    // Negative indexes do not reach GetWorker. The refusal counts workers up to the thread count
    // plus 1, so a module with 4 threads names 0 to 5.
    auto* instance = i >= 0 ? rm.GetWorker(i) : nullptr;
    if (instance == nullptr)
      return refuse(rm, -6, "RM_WorkerInstanceId",
                    "instance " + std::to_string(i) + " is not one of 0 to " +
                        std::to_string(rm.GetThreadCount() + 1) + ".");
    return static_cast<int>(instance->InstanceIndex());
  });
}

int RMF_ListTotal(int id, RmList list) {
  // The size of the list itself, without the bound of its owner list that RMF_ListName applies.
  return with_module(id,
                     [&](KestrimRM& rm) { return static_cast<int>(list_of(rm, list)->size()); });
}

int RMF_ListName(int id, RmList list, int i, char* buffer, int length, const char* routine) {
  return with_module(id, [&](KestrimRM& rm) {
    const std::vector<std::string>& owner = *list_of(rm, owner_of(list));
    const std::vector<std::string>& names = *list_of(rm, list);
    // An index must be valid in both lists. With 5 owner entries and 3 names, i may be 1 to 3, and
    // i of 4 is refused before names is read.
    const int n = static_cast<int>(std::min(owner.size(), names.size()));
    if (i <= 0 || i > n)
      return refuse(rm, -3, routine,
                    std::string(entry_noun(list)) + " " + std::to_string(i) +
                        (n == 0 ? " of none: the list is empty."
                                : " is not one of 1 to " + std::to_string(n) + "."));
    // i counts from 1, so entry 1 is names[0].
    return copy_text(rm, routine, buffer, length, names[static_cast<std::size_t>(i - 1)]);
  });
}

int RMF_SpeciesSaveState(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.GetSpeciesSaveOn() ? 1 : 0; });
}

// ---- Selected output -------------------------------------------------------------

int RMF_SelectedOutputTotal(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.SelectedOutputTotal(); });
}

int RMF_GetNthSelectedOutputUserNumber(int id, int n) {
  // Callers count from 1 and the module from 0. A value of 0 goes on as -1, which is left to the
  // module to judge.
  return with_module(id, [&](KestrimRM& rm) { return rm.GetNthSelectedOutputUserNumber(n - 1); });
}

int RMF_SetCurrentSelectedOutputUserNumber(int id, int user_number) {
  return with_module(
      id, [&](KestrimRM& rm) { return rm.SetCurrentSelectedOutputUserNumber(user_number); });
}

int RMF_GetSelectedOutputColumnCount(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.GetSelectedOutputColumnCount(); });
}

int RMF_SelectedOutputRowTotal(int id) {
  return with_module(id, [](KestrimRM& rm) { return rm.GridCellTotal(); });
}

int RMF_GetSelectedOutputHeading(int id, int column, char* buffer, int length) {
  return with_module(id, [&](KestrimRM& rm) {
    std::string heading;
    int status = rm.GetSelectedOutputHeading(column - 1, heading);
    // A failed lookup leaves the buffer as it was, not even blanked.
    if (status != 0) return status;
    return copy_text(rm, "RM_GetSelectedOutputHeading", buffer, length, heading);
  });
}

// ---- Initial conditions ------------------------------------------------------------

int RMF_InitialKestrim2Module(int id, const int* ic1) {
  return initial_to_module(id, ic1, nullptr, nullptr);
}

int RMF_InitialKestrim2ModuleMixed(int id, const int* ic1, const int* ic2, const double* f1) {
  return initial_to_module(id, ic1, ic2, f1);
}

int RMF_InitialKestrimCell2Module(int id, int n, const int* list, int count_cells) {
  return with_module(id, [&](KestrimRM& rm) {
    return rm.InitialKestrimCell2Module(n, copy_in(list, count(count_cells)));
  });
}

int RMF_WarnUntakenDefinitions(int id, const int* taken) {
  return with_module(id, [&](KestrimRM& rm) {
    // Reads 7 ints, as many as initial_to_module takes for one cell, so taken must hold at least
    // that many.
    return rm.WarnUntakenDefinitions(copy_in(taken, 7));
  });
}

int RMF_InitialKestrim2Concentrations(int id, double* c, int n, const int* bc1) {
  return initial_to_concentrations(id, c, n, bc1, nullptr, nullptr, false);
}

int RMF_InitialKestrim2ConcentrationsMixed(int id, double* c, int n, const int* bc1, const int* bc2,
                                           const double* f1) {
  return initial_to_concentrations(id, c, n, bc1, bc2, f1, false);
}

int RMF_InitialKestrim2SpeciesConcentrations(int id, double* c, int n, const int* bc1) {
  return initial_to_concentrations(id, c, n, bc1, nullptr, nullptr, true);
}

int RMF_InitialKestrim2SpeciesConcentrationsMixed(int id, double* c, int n, const int* bc1,
                                                  const int* bc2, const double* f1) {
  return initial_to_concentrations(id, c, n, bc1, bc2, f1, true);
}

// ---- Data exchange -------------------------------------------------------------------

int RMF_SetConcentrations(int id, const double* c) {
  return with_module(id, [&](KestrimRM& rm) {
    // The length depends on the component list of the moment: 10 cells and 4 components read 40
    // values from c, and an empty list reads none.
    return rm.SetConcentrations(copy_in(c, cells(rm) * rm.GetComponents().size()));
  });
}

int RMF_GetConcentrations(int id, double* c) {
  return with_module(id, [&](KestrimRM& rm) {
    const std::size_t n = cells(rm) * rm.GetComponents().size();
    return copy_on_success(c, n, n,
                           [&](std::vector<double>& v) { return rm.GetConcentrations(v); });
  });
}

int RMF_SetDensity(int id, const double* density) {
  return set_cells(id, density, &KestrimRM::SetDensity);
}

int RMF_GetDensity(int id, double* density) {
  // Unlike the getters built on copy_on_success, this writes to the block on failure too, so the
  // old values are lost.
  return get_exact(id, density, &KestrimRM::GetDensity);
}

int RMF_SetPorosity(int id, const double* porosity) {
  return set_cells(id, porosity, &KestrimRM::SetPorosity);
}

int RMF_SetPressure(int id, const double* pressure) {
  return set_cells(id, pressure, &KestrimRM::SetPressure);
}

int RMF_SetSaturation(int id, const double* saturation) {
  return set_cells(id, saturation, &KestrimRM::SetSaturation);
}

int RMF_GetSaturation(int id, double* saturation) {
  return get_exact(id, saturation, &KestrimRM::GetSaturation);
}

int RMF_SetTemperature(int id, const double* temperature) {
  return set_cells(id, temperature, &KestrimRM::SetTemperature);
}

int RMF_SetRepresentativeVolume(int id, const double* volume) {
  return set_cells(id, volume, &KestrimRM::SetRepresentativeVolume);
}

int RMF_GetSolutionVolume(int id, double* volume) {
  return with_module(id, [&](KestrimRM& rm) {
    const std::vector<double>& values = rm.GetSolutionVolume();
    // GetSolutionVolume returns no status, so 0 is passed and a failure shows only by a wrong
    // length, as -7.
    return exact_count(rm, values, 0, volume);
  });
}

int RMF_SetPrintChemistryMask(int id, const int* mask) {
  return set_cells(id, mask, &KestrimRM::SetPrintChemistryMask);
}

int RMF_CreateMapping(int id, const int* grid2chem) {
  return set_cells(id, grid2chem, &KestrimRM::CreateMapping);
}

int RMF_GetGfw(int id, double* gfw) {
  return with_module(id, [&](KestrimRM& rm) {
    const std::size_t n = rm.GetComponents().size();
    // Refused instead of returning 0 with nothing written, which a caller could take for weights.
    if (n == 0)
      return refuse(rm, -7, "RM_GetGfw", "components not yet found (RM_FindComponents first).");
    const std::vector<double>& weights = rm.GetGfw();
    // The shorter length wins, so a weights list shorter than the component list leaves the rest
    // of gfw unchanged.
    std::copy_n(weights.begin(), std::min(n, weights.size()), gfw);
    return 0;
  });
}

int RMF_GetComponentCarriers(int id, double* carriers) {
  return with_module(id, [&](KestrimRM& rm) {
    const std::vector<double>& values = rm.GetComponentCarriers();
    if (values.empty())
      return refuse(rm, -7, "RM_GetComponentCarriers",
                    "components not yet found (RM_FindComponents first).");
    std::copy(values.begin(), values.end(), carriers);
    return 0;
  });
}

int RMF_GetGasCompMoles(int id, double* values) {
  return get_gas(id, values, &KestrimRM::GetGasCompMoles);
}

int RMF_GetGasCompPressures(int id, double* values) {
  return get_gas(id, values, &KestrimRM::GetGasCompPressures);
}

int RMF_GetGasCompPhi(int id, double* values) {
  return get_gas(id, values, &KestrimRM::GetGasCompPhi);
}

int RMF_SetGasCompMoles(int id, const double* values) {
  return with_module(id, [&](KestrimRM& rm) {
    return rm.SetGasCompMoles(copy_in(values, cells(rm) * rm.GetGasComponents().size()));
  });
}

int RMF_GetGasPhaseVolume(int id, double* values) {
  return with_module(id, [&](KestrimRM& rm) {
    return copy_on_success(values, cells(rm), cells(rm),
                           [&](std::vector<double>& v) { return rm.GetGasPhaseVolume(v); });
  });
}

int RMF_SetGasPhaseVolume(int id, const double* values) {
  return set_cells(id, values, &KestrimRM::SetGasPhaseVolume);
}

int RMF_GetSpeciesConcentrations(int id, double* values) {
  return get_species(id, values, &KestrimRM::GetSpeciesConcentrations);
}

int RMF_GetSpeciesLog10Gammas(int id, double* values) {
  return get_species(id, values, &KestrimRM::GetSpeciesLog10Gammas);
}

int RMF_GetSpeciesLog10Molalities(int id, double* values) {
  return get_species(id, values, &KestrimRM::GetSpeciesLog10Molalities);
}

int RMF_SpeciesConcentrations2Module(int id, const double* values) {
  return with_module(id, [&](KestrimRM& rm) {
    // copy_in would read from the null block, so the test has to come first.
    if (values == nullptr)
      return refuse(rm, -3, "RM_SpeciesConcentrations2Module", "no species concentrations.");
    return rm.SpeciesConcentrations2Module(
        copy_in(values, cells(rm) * rm.GetSpeciesNames().size()));
  });
}

int RMF_GetSpeciesD25(int id, double* values) {
  return with_module(id, [&](KestrimRM& rm) { return whole_list(rm.GetSpeciesD25(), values); });
}

int RMF_GetSpeciesZ(int id, double* values) {
  return with_module(id, [&](KestrimRM& rm) { return whole_list(rm.GetSpeciesZ(), values); });
}

int RMF_GetSelectedOutput(int id, double* values) {
  return with_module(id, [&](KestrimRM& rm) {
    // Must be known before the copy is sized. A negative result is returned at once, because count
    // would turn it into 0 and the real status would be lost.
    const int columns = rm.GetSelectedOutputColumnCount();
    if (columns < 0) return columns;  // the module wrote why
    // 10 cells with 4 columns give 40 values; with no columns n is 0 and nothing reaches the
    // block.
    const std::size_t n = cells(rm) * count(columns);
    return copy_on_success(values, n, n,
                           [&](std::vector<double>& v) { return rm.GetSelectedOutput(v); });
  });
}

int RMF_GetStartCell(int id, int* values) {
  return with_module(id, [&](KestrimRM& rm) { return whole_list(rm.GetStartCell(), values); });
}

int RMF_GetEndCell(int id, int* values) {
  return with_module(id, [&](KestrimRM& rm) { return whole_list(rm.GetEndCell(), values); });
}

int RMF_Concentrations2Utility(int id, const double* c, int n, const double* temperature,
                               const double* pressure) {
  return with_module(id, [&](KestrimRM& rm) {
    // n is the number of rows in c and the length of temperature and of pressure; c itself holds
    // rows times components, so 2 rows of 4 components read 8 values.
    const std::size_t rows = count(n);
    int status = 0;
    auto* utility =
        rm.Concentrations2Utility(copy_in(c, rows * rm.GetComponents().size()),
                                  copy_in(temperature, rows), copy_in(pressure, rows), &status);
    // The result is the index of the instance, so 0 here does not stand for a plain success
    // status.
    if (utility != nullptr) return static_cast<int>(utility->InstanceIndex());
    // A null instance with a status that is not negative still gives -7, so a failed call does not
    // look like instance 0.
    return status < 0 ? status : -7;
  });
}
