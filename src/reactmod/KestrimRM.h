// The reaction module: couples a transport grid of ngrid grid cells to the
// reaction engine. Grid cells map to chemistry cells; the chemistry cells are
// split into contiguous ranges, one per worker thread, each worker driving an
// engine instance of its own. The module converts concentrations and per-cell
// state between the grid arrays and the cells' solutions, reacts all cells
// over a time step in parallel, rebalances the ranges from measured times,
// and reports results, errors and printed chemistry.
//
// Public methods return 0 or a negative code: -1 out of memory, -2 bad
// variable type, -3 invalid argument, -4 invalid row, -5 invalid column,
// -6 bad module id, -7 module failed. Grid arrays are column-major with the
// grid cell fastest: column k of grid cell g is element g + k * ngrid.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/KSTR_io.h"
#include "engine/classes/StorageBin.h"
#include "reactmod/IKestrimNorvo.h"
#include "reactmod/worker_team.h"

namespace kestrim {

// The sharing of one run's cells between the workers (cell_sharing.h).
class cell_sharing;

// A failure inside a module method, after its message has been written;
// it carries the method's result code (-7 unless given).
class KestrimRMStop : public std::exception {
 public:
  KestrimRMStop() = default;
  explicit KestrimRMStop(int status) : status_(status) {}
  KestrimRMStop(const KestrimRMStop&) = default;
  KestrimRMStop& operator=(const KestrimRMStop&) = default;
  ~KestrimRMStop() override = default;
  const char* what() const noexcept override { return "Failure in KestrimRM\n"; }
  int status() const noexcept { return status_; }

 private:
  int status_ = -7;
};

class KestrimRM {
 public:
  // The module table: modules by id (the instance index of their worker 0).
  // Any thread may create, find and destroy modules, also at once; a module
  // itself is used by one thread at a time, and is not destroyed while
  // another thread uses it. CreateInstance gives -1, with a message on the
  // standard error stream, for a grid of no cell or one whose cell tables
  // alone would not fit into the machine's memory.
  static int CreateInstance(int ngrid, int nthreads);
  static KestrimRM* FindInstance(int id);
  static int DestroyInstance(int id);

  // Values the module refuses (-3, with a message naming the grid cell):
  // any value that is not a finite number; temperatures at or below
  // absolute zero or above highest_temperature (degrees Celsius);
  // pressures and densities of 0 or below, pressures above highest_pressure
  // (atm); time steps below 0; porosities and mixing fractions outside 0 to
  // 1; representative volumes and time-conversion factors of 0 or below.
  // Beyond these bounds no result of the engine means anything, and its
  // printed blocks show kelvin and atmospheres as whole numbers that would
  // overflow.
  static constexpr double absolute_zero = absolute_zero_celsius;
  static constexpr double highest_temperature = 1.0e4;
  static constexpr double highest_pressure = 1.0e6;

  // ngrid must be 1 or more; nthreads 0 or below takes the processor count,
  // and more threads than grid cells are cut to ngrid.
  KestrimRM(int ngrid, int nthreads, KSTR_io* hub);
  ~KestrimRM();
  KestrimRM(const KestrimRM&) = delete;
  KestrimRM& operator=(const KestrimRM&) = delete;

  // The readings by which the module's threads judge the machine they run
  // on (machine_gauge.h): the running system's, unless one is given here
  // (a test's readings of a machine of its own choosing) before the cells
  // are run.
  void SetMachineGauge(std::unique_ptr<machine_gauge> gauge);

  int GetId() const { return id; }
  IKestrimNorvo* GetWorker(int i);
  int GetThreadCount() const { return nthreads; }
  int GetGridCellCount() const { return ngrid; }
  int GetChemistryCellCount() const { return count_chemistry; }
  const std::vector<int>& GetStartCell() const { return start_cell; }
  const std::vector<int>& GetEndCell() const { return end_cell; }
  const std::vector<int>& GetForwardMapping() const { return forward_mapping; }
  const std::vector<std::vector<int>>& GetBackwardMapping() const { return backward_mapping; }
  KSTR_io* GetHub() { return hub; }
  int GetErrorHandlerMode() const { return error_handler_mode; }

  // Result handling and messages.
  int HandleResult(int status, const std::string& method);
  void ErrorCodeText(int code);
  void ReportError(const std::string& text, bool prefix = true);
  // The error of a chemistry cell (cell names it) that failed in a run of
  // the cells, with its engine's message; a cell that failed with the message
  // of a cell already reported in the run is named without the message
  // again (an error of a rate program fails every cell alike).
  void ReportCellFailure(const std::string& cell, const std::string& text);
  void ReportWarning(const std::string& text);
  std::string GetErrorString();
  // Warnings of the last RunFile, as the initial-conditions instance (else
  // the first instance that ran the file) gave them.
  const std::string& GetWarningString() const { return warning_string; }
  // The divisions by zero of rate programs in the runs of the cells so far,
  // one line for each rate and program line (each warned of once, at the
  // run it first came in): "Rate <name>, line <n>: <count> divisions by
  // zero ...". Empty when there were none.
  std::string GetCountedWarnings() const;
  // Takes the divisions by zero the workers' engines counted in a run of the
  // cells into zero_divides, warning of each rate and line met for the
  // first time.
  void GatherZeroDivides();
  int SetErrorHandlerMode(int mode);
  int EnableErrors(bool on);
  int EnableScreen(bool on);

  // Switches and values.
  int AssignTime(double t);
  int AssignTimeStep(double step);
  int AssignTimeConversion(double factor);
  int EnableChemistryPrint(bool workers, bool initial, bool utility);
  int EnableSelectedOutput(bool on);
  int EnableRebalanceByCell(bool on);
  int AssignRebalanceFraction(double fraction);
  double GetTime() const { return time; }
  double GetTimeStep() const { return time_step; }
  double GetRebalanceFraction() const { return rebalance_fraction; }

  // Running the cells.
  int RunCells();
  int EnableUZSolidsPartition(bool on);
  const std::vector<double>& GetOldSaturation() const { return old_saturation; }
  // The solids partition of chemistry cell i of worker w, grid cell g, at
  // the new saturation s.
  void PartitionSolids(int w, int i, int g, double s);

  // Load rebalancing (after every successful run of the cells).
  void RebalanceLoad();
  void RebalanceLoadPerCell();

  // Database, input and output files.  DumpModule writes the cells between
  // a line that gives their count and an end line with the count, the
  // blocks of every kind, the bytes of the cells' text and its checksum;
  // RunFile and RunString refuse (-3, nothing read) a dump in their input
  // that is cut short or changed, and, run in the workers, one of another
  // count of cells.
  int LoadDatabase(const std::string& name);
  int RunFile(bool workers, bool initial, bool utility, const std::string& name);
  int RunString(bool workers, bool initial, bool utility, const std::string& input);
  int OpenFiles();
  int CloseOutputFiles();
  int SetFilePrefix(const std::string& prefix);
  int SetDumpFileName(const std::string& name);
  int DumpModule(bool dump_on, bool append);
  void WriteOutput(const std::string& text);
  void WriteLog(const std::string& text);
  void WriteScreen(const std::string& text);
  const std::string& GetFilePrefix() const { return file_prefix; }
  const std::string& GetDumpFileName() const { return dump_file_name; }
  const std::string& GetDatabaseFileName() const { return database_file_name; }

  // Mapping and components.
  int CreateMapping(const std::vector<int>& grid2chem);
  int FindComponents();
  const std::vector<std::string>& GetComponents() const { return components; }
  const std::vector<double>& GetGfw() const { return gfw; }
  // For each component, the charge, hydrogen and oxygen that one mole of it
  // brings as the primary master species of its element (Cl-, SO4-2,
  // CO3-2), three values a component in the components' order; 0, 0, 0 for
  // "H2O", "H", "O" and "Charge".  A part of an element that a caller keeps
  // out of a cell takes them with it.
  const std::vector<double>& GetComponentCarriers() const { return component_carriers; }
  const std::vector<std::string>& GetSpeciesNames() const { return species_names; }
  const std::vector<std::string>& GetEquilibriumPhases() const { return equilibrium_phases; }
  const std::vector<std::string>& GetGasComponents() const { return gas_components; }
  const std::vector<std::string>& GetKineticReactions() const { return kinetic_reactions; }

  // Concentrations and units.
  int SetConcentrations(const std::vector<double>& c);
  int GetConcentrations(std::vector<double>& c);
  // The utility instance, holding the solutions; none after a refusal,
  // whose code goes into status when it is given.
  IKestrimNorvo* Concentrations2Utility(const std::vector<double>& c,
                                        const std::vector<double>& tc,
                                        const std::vector<double>& p_atm, int* status = nullptr);
  int SetUnitsSolution(int code);
  int SetUnitsPPassemblage(int code);
  int SetUnitsExchange(int code);
  int SetUnitsSurface(int code);
  int SetUnitsGasPhase(int code);
  int SetUnitsSSassemblage(int code);
  int SetUnitsKinetics(int code);
  int SetComponentH2O(bool on);
  void EnableDensityVolume(bool on);
  int SetDensity(const std::vector<double>& density);

  // Per-cell state and gas phases.
  int SetPorosity(const std::vector<double>& values);
  int SetRepresentativeVolume(const std::vector<double>& values);
  int SetSaturation(const std::vector<double>& values);
  int SetTemperature(const std::vector<double>& values);
  int SetPressure(const std::vector<double>& values);
  int SetPrintChemistryMask(const std::vector<int>& mask);
  int GetDensity(std::vector<double>& out);
  int GetSaturation(std::vector<double>& out);
  const std::vector<double>& GetSolutionVolume();
  int GetGasCompMoles(std::vector<double>& out);
  int GetGasCompPressures(std::vector<double>& out);
  int GetGasCompPhi(std::vector<double>& out);
  int GetGasPhaseVolume(std::vector<double>& out);
  int SetGasCompMoles(const std::vector<double>& moles);
  int SetGasPhaseVolume(const std::vector<double>& volumes);
  const std::vector<double>& GetPorosity() const { return porosity; }
  const std::vector<double>& GetSaturationSet() const { return saturation; }

  // Initial conditions.
  int InitialKestrim2Module(const std::vector<int>& ic1, const std::vector<int>& ic2 = {},
                            const std::vector<double>& f1 = {});
  int InitialKestrim2Concentrations(std::vector<double>& out, const std::vector<int>& boundary1,
                                    const std::vector<int>& boundary2 = {},
                                    const std::vector<double>& fraction1 = {});
  int InitialKestrim2SpeciesConcentrations(std::vector<double>& out,
                                           const std::vector<int>& boundary1,
                                           const std::vector<int>& boundary2 = {},
                                           const std::vector<double>& fraction1 = {});
  int InitialKestrimCell2Module(int n, const std::vector<int>& cells);
  // Warns of the reactant and reaction definitions of the initial-conditions
  // instance that the cells do not take, when every cell takes the
  // definitions `taken` names (one number for each of the seven kinds of
  // the initial-condition columns, -1 for none): they are given to no cell,
  // and act only where the input reacted them itself. Solutions and mixes
  // are not named (they also give boundary waters). A warning of its own
  // names the input's SELECTED_OUTPUT, USER_PUNCH and DUMP blocks, which
  // write nothing. The warnings are added to the warning text of the last
  // run of a file or a string. Returns the count of definitions named, or
  // -3 for a list of another length than seven.
  int WarnUntakenDefinitions(const std::vector<int>& taken);

  // Species and selected output.
  int EnableSpeciesSave(bool on);
  int GetSpeciesConcentrations(std::vector<double>& out);
  int GetSpeciesLog10Gammas(std::vector<double>& out);
  int GetSpeciesLog10Molalities(std::vector<double>& out);
  int SpeciesConcentrations2Module(const std::vector<double>& species);
  int SetCurrentSelectedOutputUserNumber(int n);
  int GetNthSelectedOutputUserNumber(int i);
  int SelectedOutputTotal();
  int GridCellTotal() const { return ngrid; }
  int GetSelectedOutputColumnCount();
  int GetSelectedOutputHeading(int j, std::string& heading);
  int GetSelectedOutput(std::vector<double>& out);

  int MpiWorker();
  int StopWorkerLoop() { return 0; }
  void SetMpiWorkerCallback(void* callback) { worker_callback = callback; }

  // ---- Read access for the call interface (src/reactmod/api) ----
  double GetTimeConversion() const { return time_conversion; }
  bool GetSpeciesSaveOn() const { return species_save_on; }
  const std::vector<double>& GetSpeciesD25() const { return species_d_25; }
  const std::vector<double>& GetSpeciesZ() const { return species_z; }
  const std::vector<std::string>& GetExchangeSpecies() const { return exchange_species; }
  const std::vector<std::string>& GetExchangeNames() const { return exchange_names; }
  const std::vector<std::string>& GetSurfaceSpecies() const { return surface_species; }
  const std::vector<std::string>& GetSurfaceTypes() const { return surface_types; }
  const std::vector<std::string>& GetSurfaceNames() const { return surface_names; }
  const std::vector<std::string>& GetSolidSolutionComponents() const { return ss_components; }
  const std::vector<std::string>& GetSolidSolutionNames() const { return ss_names; }
  // The phases whose saturation indices the module lists.
  const std::vector<std::string>& GetSiNames() const { return model_phases; }
  // ---- end of the call interface's section ----

  // The fill value of the solution getters: 1e30 taken in single precision.
  static constexpr double fill_value = static_cast<double>(1.0e30f);

 private:
  // Splits the chemistry cells into nthreads contiguous ranges.
  void SplitCellRanges();
  // Stores the ranges in the module and in every worker instance.
  void StoreRanges(const std::vector<int>& starts, const std::vector<int>& ends);
  // Reacts worker w's cells; with sharing, also the cells other workers
  // hand it, and hands its own to workers that have run out.
  int RunWorkerCells(int w, cell_sharing* sharing = nullptr);
  void CheckCellsHaveSolutions();
  // Reports the messages of the instances that failed (statuses not 0),
  // each distinct text once, and throws KestrimRMStop when one failed.
  void CollectWorkerStatus(const std::vector<int>& statuses);
  // Writes each line of a text of warnings as a warning of the module.
  void ReportWarnings(const std::string& text);
  // Moves every cell whose owner changes to its new worker's engine.
  int MoveCells(const std::vector<int>& new_ends);
  // Refuses (-3, after the message "<source> is damaged: ..." or naming
  // the counts) a text holding a dump of cells that is cut short or changed,
  // or, for the workers, one of another count of cells than the module's.
  int CheckDumps(std::string_view text, const std::string& source, bool on_workers);
  int RunFileWorker(int i);
  int RunStringWorker(int i, const std::string& input);
  bool PrintSwitchOf(int i) const;
  // The message of worker w stopped by an exception no engine routine
  // caught, naming the chemistry cell it was reacting (none: cell < 0).
  std::string UnhandledFailure(int w, int cell) const;
  // Writes text to the module's output file under the message lock.
  void WriteOutputLocked(const std::string& text);
  int SetCellVector(const std::vector<double>& input, std::vector<double>& target,
                    const char* name);
  // The refusal of a (row, column) block of values, rows fastest: 0 when
  // fault(value) gives no reason for every value; else the message
  // "<method>: <quantity>[ of <column name>] of <row noun> <r> is <value>,
  // <reason>." and -3 (the caller passes it to HandleResult).
  int RefuseValues(const double* values, std::size_t count, std::size_t rows, const char* method,
                   const char* quantity, const char* (*fault)(double),
                   const std::vector<std::string>* column_names = nullptr,
                   const char* row_noun = "grid cell");
  // Stores a per-cell vector none of whose first ngrid values fault refuses
  // (-3 after the message naming the first refused cell's quantity).
  int SetCheckedCellVector(const std::vector<double>& input, std::vector<double>& target,
                           const char* name, const char* quantity, const char* (*fault)(double));
  // Calls push for every chemistry cell of every worker, with the cell's
  // representative grid cell and its solution (nullptr when it has none),
  // the workers in parallel; -7 when one fails.
  int PushIntoCells(
      const std::function<void(IKestrimNorvo&, int, std::size_t, cxxSolution*)>& push);
  // Runs body for the instances that the three flags select (workers,
  // initial conditions, utility) in parallel and collects their statuses.
  int RunSelected(bool on_workers, bool initial, bool utility,
                  const std::function<int(int)>& body, const char* method);
  int SetUnits(int code, int low, int high, int& setting, const char* method);
  void WriteCellSolutions(int w, const std::vector<double>& buffer);
  void Solution2Concentrations(cxxSolution& solution, std::vector<double>& row, double v,
                               double rho);
  // Builds chemistry cell n of grid cell g in the engine of worker w.
  int CopyInitialConditionsToCell(int w, int g, int n, const std::vector<int>& ic1,
                                  const std::vector<int>& ic2, const std::vector<double>& f1,
                                  std::set<std::string>& errors);
  // Mixture of defined solutions for a boundary row, as concentrations or
  // species; shared by the two initial-condition getters.
  int InitialMixtures(std::vector<double>& out, const std::vector<int>& boundary1,
                      const std::vector<int>& boundary2, const std::vector<double>& fraction1,
                      bool species, const char* method);
  // Grid cells' output of a per-cell value from each cell's solution.
  int SolutionGetter(std::vector<double>& out, const char* method, bool saturation);
  int GasGetter(std::vector<double>& out, int which, const char* method);
  int SpeciesGetter(std::vector<double>& out, int which);
  double ScaleFactor(int g, int code) const;
  int SolutionUnits() const { return units[0]; }
  // Length of the head of the component list: (H2O,) H, O, Charge.
  std::size_t FixedComponents() const { return component_h2o ? 4 : 3; }

  bool component_h2o = true;
  std::string database_file_name;
  std::string chemistry_file_name;
  std::string dump_file_name;
  std::string file_prefix;
  cxxStorageBin bin{nullptr};
  std::vector<std::string> components;
  std::vector<double> gfw;
  std::vector<double> component_carriers;  // GetComponentCarriers
  bool partition_uz_solids = false;
  int ngrid = 0;
  int count_chemistry = 0;
  double time = 0.0;
  double time_step = 0.0;
  double time_conversion = 1.0;
  std::vector<double> old_saturation;
  std::vector<double> saturation;
  std::vector<double> pressure;
  std::vector<double> rv;
  std::vector<double> porosity;
  std::vector<double> tempc;
  std::vector<double> density;
  std::vector<double> solution_volume;
  std::vector<int> print_chem_mask;
  bool rebalance_by_cell = true;
  double rebalance_fraction = 0.5;
  // Solutions, then equilibrium phases, exchange, surface, gas phase, solid
  // solutions, kinetics.
  int units[7] = {1, 0, 0, 0, 0, 0, 0};
  std::vector<int> forward_mapping;
  std::vector<std::vector<int>> backward_mapping;
  bool use_solution_density_volume = true;
  bool print_chemistry_on[3] = {false, false, false};
  bool selected_output_on = true;
  int failed_workers = 0;
  int error_handler_mode = 0;
  bool need_error_check = true;
  std::string error_string;
  // The messages of the cells that failed in the current run of the cells,
  // each with the first cell that gave it.
  std::map<std::string, std::string> cell_failures;
  std::string warning_string;
  // Divisions by zero of rate programs in the workers' runs of the cells,
  // by rate and line, gathered from the workers' engines after every run.
  std::map<std::pair<std::string, std::uint32_t>, std::pair<long long, std::string>>
      zero_divides;
  int nthreads = 1;
  std::vector<std::unique_ptr<IKestrimNorvo>> workers;
  // The threads of the module's parallel calls, one per worker.
  std::unique_ptr<worker_team> team;
  std::vector<int> start_cell;
  std::vector<int> end_cell;
  // The seconds each chemistry cell took in the last run whose workers
  // shared the cells (empty before one): with sharing, a worker reacts the
  // cells that took most first, so that what is left at the end of the run
  // is quick, and pools its other cells before a costly one
  // (cell_sharing.h).
  std::vector<double> shared_cell_seconds;
  KSTR_io* hub = nullptr;
  // Held while a message is recorded or the hub's streams are written or
  // closed: the worker threads report while others do.
  std::mutex message_lock_;
  std::unique_ptr<KSTR_io> owned_hub;
  void* worker_callback = nullptr;
  bool species_save_on = false;
  std::vector<std::string> species_names;
  std::vector<double> species_z;
  std::vector<double> species_d_25;
  std::vector<std::map<std::string, double>> species_stoichiometry;
  std::map<int, int> s_num2rm_species_num;
  std::vector<std::string> export_names;
  std::vector<std::string> exchange_species;
  std::vector<std::string> exchange_names;
  std::vector<std::string> surface_species;
  std::vector<std::string> surface_types;
  std::vector<std::string> surface_names;
  std::vector<std::string> equilibrium_phases;
  std::vector<std::string> gas_components;
  std::vector<std::string> kinetic_reactions;
  std::vector<std::string> ss_components;
  std::vector<std::string> ss_names;
  std::vector<std::string> model_phases;
  int id = -1;
};

}  // namespace kestrim
