// STAND-IN, TO BE REMOVED when the reaction module lands (reactmod/KestrimRM.h):
// the least of the module that the call interface needs to build and to be
// tested — the module table, result handling with the error-handler modes,
// error text, worker ranges, counts and per-cell values. Everything that
// needs chemistry reports "... is not available yet." and fails with -7.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/instance/IKestrim.h"

namespace kestrim {

// Declares the module object behind an integer id, and the exception it throws when a failure must
// not return. Setters keep a few values and clear the error text through Clear; calls that need
// chemistry end in Unavailable, which reports and yields -7. Getters of per-cell solution values
// go through NoSolutions, and name lists come from shared empty vectors. Failures found by the
// object's methods pass through HandleResult, so in mode 1 they throw KestrimRMStop and in mode 2
// they end the process instead of returning.
class KestrimRMStop : public std::exception {
 public:
  const char* what() const noexcept override { return "Failure in KestrimRM\n"; }
};

class KestrimRM {
 public:
  static int CreateInstance(int ngrid, int nthreads);
  // The pointer is borrowed: it is valid until DestroyInstance deletes the module, and null for an
  // id not in the table.
  static KestrimRM* FindInstance(int id);
  static int DestroyInstance(int id);

  // The constructor takes ngrid as at least 1, which CreateInstance checks. A thread count below 1
  // becomes 1 and one above ngrid becomes ngrid, so each thread has at least one cell: 3 cells
  // with 8 threads give 3 threads.
  KestrimRM(int ngrid, int nthreads);
  ~KestrimRM();
  // The module owns its workers and its destructor erases a table entry by id, so each id must
  // belong to one object.
  KestrimRM(const KestrimRM&) = delete;
  KestrimRM& operator=(const KestrimRM&) = delete;

  // Accepts 0 to nthreads + 1, because the constructor makes two workers beyond the threads; with
  // 4 threads the last index is 5. The module keeps ownership, and other indexes give null.
  IKestrim* GetWorker(int i);
  int GetThreadCount() const { return nthreads; }
  int GetGridCellCount() const { return ngrid; }
  // Equals the grid cell count because backward_mapping pairs each chemistry cell with the one
  // grid cell of the same index.
  int GetChemistryCellCount() const { return ngrid; }
  // One entry per thread; the two extra workers have no range.
  const std::vector<int>& GetStartCell() const { return start_cell; }
  const std::vector<int>& GetEndCell() const { return end_cell; }
  const std::vector<std::vector<int>>& GetBackwardMapping() const { return backward_mapping; }

  // Appends to error_string without clearing it, so a cause reported just before stays in front of
  // the code's text. A status of 0 or more passes through unchanged.
  int HandleResult(int status, const std::string& method);
  void ErrorCodeText(int code);
  void ReportError(const std::string& text, bool prefix = true);
  void ReportWarning(const std::string& text);
  // Returns a copy, which stays as it is when a later call clears the text.
  std::string GetErrorString() { return error_string; }
  int SetErrorHandlerMode(int mode);
  int EnableErrors(bool) { return Clear(0); }
  int EnableScreen(bool) { return Clear(0); }

  int AssignTime(double t) {
    time = t;
    return Clear(0);
  }
  int AssignTimeStep(double step) {
    time_step = step;
    return Clear(0);
  }
  int AssignTimeConversion(double factor) {
    time_conversion = factor;
    return Clear(0);
  }
  int EnableChemistryPrint(bool, bool, bool) { return Clear(0); }
  int EnableSelectedOutput(bool) { return Clear(0); }
  int EnableRebalanceByCell(bool) { return Clear(0); }
  int AssignRebalanceFraction(double) { return Clear(0); }
  double GetTime() const { return time; }
  double GetTimeStep() const { return time_step; }
  double GetTimeConversion() const { return time_conversion; }

  int RunCells() { return Unavailable("KestrimRM::RunCells"); }
  int EnableUZSolidsPartition(bool) { return Clear(0); }
  int LoadDatabase(const std::string&) { return Unavailable("KestrimRM::LoadDatabase"); }
  int RunFile(bool, bool, bool, const std::string&) { return Unavailable("KestrimRM::RunFile"); }
  int RunString(bool, bool, bool, const std::string&) {
    return Unavailable("KestrimRM::RunString");
  }
  int OpenFiles() { return Unavailable("KestrimRM::OpenFiles"); }
  int CloseOutputFiles() { return Clear(0); }
  int SetFilePrefix(const std::string& prefix) {
    file_prefix = prefix;
    return Clear(0);
  }
  int SetDumpFileName(const std::string&) { return Clear(0); }
  int DumpModule(bool, bool) { return Unavailable("KestrimRM::DumpModule"); }
  void WriteOutput(const std::string&) {}
  void WriteLog(const std::string&) {}
  void WriteScreen(const std::string&) {}
  const std::string& GetFilePrefix() const { return file_prefix; }

  int CreateMapping(const std::vector<int>&) { return Unavailable("KestrimRM::CreateMapping"); }
  int FindComponents() { return Unavailable("KestrimRM::FindComponents"); }
  const std::vector<std::string>& GetComponents() const { return none; }
  const std::vector<double>& GetGfw() const { return no_values; }
  const std::vector<std::string>& GetSpeciesNames() const { return none; }
  const std::vector<std::string>& GetEquilibriumPhases() const { return none; }
  const std::vector<std::string>& GetGasComponents() const { return none; }
  const std::vector<std::string>& GetKineticReactions() const { return none; }
  const std::vector<std::string>& GetExchangeSpecies() const { return none; }
  const std::vector<std::string>& GetExchangeNames() const { return none; }
  const std::vector<std::string>& GetSurfaceSpecies() const { return none; }
  const std::vector<std::string>& GetSurfaceTypes() const { return none; }
  const std::vector<std::string>& GetSurfaceNames() const { return none; }
  const std::vector<std::string>& GetSolidSolutionComponents() const { return none; }
  const std::vector<std::string>& GetSolidSolutionNames() const { return none; }
  const std::vector<std::string>& GetSiNames() const { return none; }
  const std::vector<double>& GetSpeciesD25() const { return no_values; }
  const std::vector<double>& GetSpeciesZ() const { return no_values; }
  bool GetSpeciesSaveOn() const { return species_save_on; }

  int SetConcentrations(const std::vector<double>&) {
    return Unavailable("KestrimRM::SetConcentrations");
  }
  int GetConcentrations(std::vector<double>&) {
    return Unavailable("KestrimRM::GetConcentrations");
  }
  // A pointer cannot carry the -7, so the caller learns of the failure from null and the error
  // text, or from the exception in mode 1.
  IKestrim* Concentrations2Utility(const std::vector<double>&, const std::vector<double>&,
                                   const std::vector<double>&) {
    Unavailable("KestrimRM::Concentrations2Utility");
    return nullptr;
  }
  // Solution units run from 1 to 3, while the other unit setters take 0 to 2, so 0 is refused here
  // and accepted there.
  int SetUnitsSolution(int code) { return Units(code, 1, 3, "KestrimRM::SetUnitsSolution"); }
  int SetUnitsPPassemblage(int code) {
    return Units(code, 0, 2, "KestrimRM::SetUnitsPPassemblage");
  }
  int SetUnitsExchange(int code) { return Units(code, 0, 2, "KestrimRM::SetUnitsExchange"); }
  int SetUnitsSurface(int code) { return Units(code, 0, 2, "KestrimRM::SetUnitsSurface"); }
  int SetUnitsGasPhase(int code) { return Units(code, 0, 2, "KestrimRM::SetUnitsGasPhase"); }
  int SetUnitsSSassemblage(int code) {
    return Units(code, 0, 2, "KestrimRM::SetUnitsSSassemblage");
  }
  int SetUnitsKinetics(int code) { return Units(code, 0, 2, "KestrimRM::SetUnitsKinetics"); }
  int SetComponentH2O(bool) { return Clear(0); }
  void EnableDensityVolume(bool) {}
  int SetDensity(const std::vector<double>&) { return Clear(0); }

  int SetPorosity(const std::vector<double>&) { return Clear(0); }
  int SetRepresentativeVolume(const std::vector<double>&) { return Clear(0); }
  int SetSaturation(const std::vector<double>&) { return Clear(0); }
  int SetTemperature(const std::vector<double>&) { return Clear(0); }
  int SetPressure(const std::vector<double>&) { return Clear(0); }
  int SetPrintChemistryMask(const std::vector<int>&) { return Clear(0); }
  // No cell has a solution: every value is the fill value.
  int GetDensity(std::vector<double>& out) { return NoSolutions(out, "KestrimRM::GetDensity"); }
  int GetSaturation(std::vector<double>& out) {
    // The fill values are dropped again, so a caller sees an empty vector with -7. When
    // HandleResult throws, the clear is skipped and out keeps the fill values.
    NoSolutions(out, "KestrimRM::GetSaturation");
    out.clear();
    return -7;
  }
  // The status of NoSolutions is dropped, so the fill values are the sign of failure. The
  // reference is to a member that the next call overwrites.
  const std::vector<double>& GetSolutionVolume() {
    NoSolutions(solution_volume, "KestrimRM::GetSolutionVolume");
    return solution_volume;
  }
  int GetGasCompMoles(std::vector<double>&) { return Unavailable("KestrimRM::GetGasCompMoles"); }
  int GetGasCompPressures(std::vector<double>&) {
    return Unavailable("KestrimRM::GetGasCompPressures");
  }
  int GetGasCompPhi(std::vector<double>&) { return Unavailable("KestrimRM::GetGasCompPhi"); }
  int GetGasPhaseVolume(std::vector<double>&) {
    return Unavailable("KestrimRM::GetGasPhaseVolume");
  }
  int SetGasCompMoles(const std::vector<double>&) {
    return Unavailable("KestrimRM::SetGasCompMoles");
  }
  int SetGasPhaseVolume(const std::vector<double>&) {
    return Unavailable("KestrimRM::SetGasPhaseVolume");
  }

  int InitialKestrim2Module(const std::vector<int>&, const std::vector<int>& = {},
                            const std::vector<double>& = {}) {
    return Unavailable("KestrimRM::InitialKestrim2Module");
  }
  int InitialKestrim2Concentrations(std::vector<double>&, const std::vector<int>&,
                                    const std::vector<int>& = {}, const std::vector<double>& = {}) {
    return Unavailable("KestrimRM::InitialKestrim2Concentrations");
  }
  int InitialKestrim2SpeciesConcentrations(std::vector<double>&, const std::vector<int>&,
                                           const std::vector<int>& = {},
                                           const std::vector<double>& = {}) {
    return Unavailable("KestrimRM::InitialKestrim2SpeciesConcentrations");
  }
  int InitialKestrimCell2Module(int, const std::vector<int>&) {
    return Unavailable("KestrimRM::InitialKestrimCell2Module");
  }

  int EnableSpeciesSave(bool on) {
    species_save_on = on;
    return Clear(0);
  }
  int GetSpeciesConcentrations(std::vector<double>&) {
    return Unavailable("KestrimRM::GetSpeciesConcentrations");
  }
  int GetSpeciesLog10Gammas(std::vector<double>&) {
    return Unavailable("KestrimRM::GetSpeciesLog10Gammas");
  }
  int GetSpeciesLog10Molalities(std::vector<double>&) {
    return Unavailable("KestrimRM::GetSpeciesLog10Molalities");
  }
  int SpeciesConcentrations2Module(const std::vector<double>&) {
    return Unavailable("KestrimRM::SpeciesConcentrations2Module");
  }
  int SetCurrentSelectedOutputUserNumber(int) {
    return Unavailable("KestrimRM::SetCurrentSelectedOutputUserNumber");
  }
  int GetNthSelectedOutputUserNumber(int) {
    return Unavailable("KestrimRM::GetNthSelectedOutputUserNumber");
  }
  // The 0 is a count here, not a status.
  int SelectedOutputTotal() { return Clear(0); }
  int GridCellTotal() const { return ngrid; }
  int GetSelectedOutputColumnCount() {
    return Unavailable("KestrimRM::GetSelectedOutputColumnCount");
  }
  int GetSelectedOutputHeading(int, std::string&) {
    return Unavailable("KestrimRM::GetSelectedOutputHeading");
  }
  int GetSelectedOutput(std::vector<double>&) {
    return Unavailable("KestrimRM::GetSelectedOutput");
  }

  // Status 0 makes HandleResult return at once, so the error text is left as it was.
  int MpiWorker() { return HandleResult(0, "KestrimRM::MpiWorker"); }
  int StopWorkerLoop() { return 0; }
  void SetMpiWorkerCallback(void*) {}

  // The float nearest to 1.0e30 widened to double, which is not equal to the double 1.0e30.
  // Compare with this constant, not with a literal.
  static constexpr double fill_value = static_cast<double>(1.0e30f);

 private:
  int Clear(int status) {
    error_string.clear();
    return status;
  }
  int Unavailable(const std::string& method);
  int Units(int code, int low, int high, const std::string& method);
  int NoSolutions(std::vector<double>& out, const std::string& method);

  int ngrid = 0;
  int nthreads = 1;
  double time = 0.0, time_step = 0.0, time_conversion = 1.0;
  // Set by SetErrorHandlerMode to 0 to 3; HandleResult throws on 1, exits on 2 and returns on 0
  // and 3.
  int error_handler_mode = 0;
  bool species_save_on = false;
  // Grows with each ReportError until a method clears it.
  std::string error_string;
  std::string file_prefix = "myrun";
  // Holds nthreads + 2 workers. Entry 0 supplies the module's id, so it must outlive the
  // destructor body.
  std::vector<std::unique_ptr<IKestrim>> workers;
  // Both ends are inclusive and zero-based, and entry w belongs to thread w.
  std::vector<int> start_cell, end_cell;
  std::vector<std::vector<int>> backward_mapping;
  // A member rather than a local, because GetSolutionVolume returns a reference to it.
  std::vector<double> solution_volume;
  // Shared by the list getters, which return it by reference; const keeps the lists empty for the
  // module's life.
  const std::vector<std::string> none;
  const std::vector<double> no_values;
};

}  // namespace kestrim
