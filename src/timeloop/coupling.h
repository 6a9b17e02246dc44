// The reaction coupling of the time loop: every mesh node is a chemistry cell
// of the reaction module; the module is set up once before the first step
// and reacts the water of every node once per accepted step.
//
// Two layers:
// - ReactionModule: the reaction-module routines that the coupling calls,
//   one virtual function each.  RmReactionModule forwards them to the RM_
//   call interface (the only way the simulator reaches the module); tests
//   put a recording fake in its place.
// - ReactionCoupling: what TERVA asks of the coupling (set-up, the exchange
//   of a step, the close at the end of the run).  ModuleCoupling does it
//   through a ReactionModule; NullCoupling does nothing, for models whose
//   transported quantities are not the module's components (heat, a single
//   tracer).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "arrays/arrays.h"
#include "model/element_data.h"
#include "model/file_units.h"
#include "model/nodal_data.h"

// Reactant kinds whose amounts' basis the module is told at set-up.
enum class ReactantUnits { PPassemblage, Exchange, Surface, GasPhase, SSassemblage, Kinetics };

class ReactionModule {
 public:
  virtual ~ReactionModule() = default;

  virtual int NewModule(int nxyz, int nthreads) = 0;
  virtual int FreeModule(int id) = 0;
  virtual int EnableErrors(int id, int on) = 0;
  virtual int SetErrorHandlerMode(int id, int mode) = 0;
  virtual int SetComponentH2O(int id, int on) = 0;
  virtual int AssignRebalanceFraction(int id, double fraction) = 0;
  virtual int EnableRebalanceByCell(int id, int on) = 0;
  virtual int EnableDensityVolume(int id, int on) = 0;
  virtual int EnableUZSolidsPartition(int id, int on) = 0;
  virtual int SetFilePrefix(int id, const std::string& prefix) = 0;
  virtual int OpenFiles(int id) = 0;
  virtual int CloseOutputFiles(int id) = 0;
  virtual int SetUnitsSolution(int id, int code) = 0;
  virtual int SetUnits(int id, ReactantUnits kind, int code) = 0;
  virtual int SetRepresentativeVolume(int id, std::span<const double> v) = 0;
  virtual int SetPorosity(int id, std::span<const double> p) = 0;
  virtual int SetSaturation(int id, std::span<const double> s) = 0;
  virtual int SetTemperature(int id, std::span<const double> t) = 0;
  virtual int SetDensity(int id, std::span<const double> d) = 0;
  virtual int SetPressure(int id, std::span<const double> p) = 0;
  virtual int SetPrintChemistryMask(int id, std::span<const int> mask) = 0;
  virtual int ErrorCodeText(int id, int status) = 0;
  virtual int EnableChemistryPrint(int id, int workers, int initial, int utility) = 0;
  virtual int LoadDatabase(int id, const std::string& name) = 0;
  virtual int RunFile(int id, int workers, int initial, int utility, const std::string& name) = 0;
  virtual int RunString(int id, int workers, int initial, int utility,
                        const std::string& text) = 0;
  virtual int FindComponents(int id) = 0;
  virtual int GetGfw(int id, std::span<double> gfw) = 0;
  // Component i (1-based) into `name`, blank-padded to the name's size.
  virtual int ComponentName(int id, int i, std::string& name) = 0;
  virtual int WriteOutput(int id, const std::string& text) = 0;
  virtual int WriteLog(int id, const std::string& text) = 0;
  virtual int WriteScreen(int id, const std::string& text) = 0;
  // ic1, ic2 and f1 hold rows nodes by 7 columns, column-major.
  virtual int InitialKestrim2Module(int id, std::span<const int> ic1, std::span<const int> ic2,
                                    std::span<const double> f1, int rows) = 0;
  // taken: one definition number for each of the 7 columns.
  virtual int WarnUntakenDefinitions(int id, std::span<const int> taken) = 0;
  virtual int AssignTime(int id, double time) = 0;
  virtual int AssignTimeStep(int id, double dt) = 0;
  virtual int EnableSelectedOutput(int id, int on) = 0;
  // c holds rows nodes by columns components, column-major.
  virtual int SetConcentrations(int id, std::span<const double> c, int rows, int columns) = 0;
  virtual int GetConcentrations(int id, std::span<double> c, int rows, int columns) = 0;
  virtual int RunCells(int id) = 0;
  virtual int GetDensity(int id, std::span<double> d) = 0;
  // The dump of the module's cells (their raw entities) into the named
  // file, appended to what it holds.  The defaults dump nothing.
  virtual int SetDumpFileName(int /*id*/, const std::string& /*name*/) { return -3; }
  virtual int DumpModule(int /*id*/, int /*on*/, int /*append*/) { return -3; }
  // Concentrations of the script's solutions bc1 (n of them) in the
  // module's components, rows n by the components, column-major.  The
  // default has no solutions.
  virtual int InitialConcentrations(int /*id*/, std::span<double> /*c*/, int /*n*/,
                                    std::span<const int> /*bc1*/) {
    return -3;
  }
  // The count of exchange species of the script's exchangers, known after
  // FindComponents (0: the script defines no exchanger).  The default has
  // none.
  virtual int ExchangeSpeciesTotal(int /*id*/) { return 0; }
  // For each component (the components' order, three values each), the
  // charge, hydrogen and oxygen one mole of it brings as its element's
  // primary master species; known after FindComponents.  The default
  // knows none.
  virtual int GetComponentCarriers(int /*id*/, std::span<double> /*carriers*/) { return -3; }
  // The module's messages of its last failed operation (empty when it keeps
  // none).
  virtual std::string ErrorString(int /*id*/) { return {}; }
  // The warnings of the module's last RunFile.
  virtual std::string WarningString(int /*id*/) { return {}; }
  // The warnings the module's runs of the cells counted (a rate's divisions
  // by zero), one line each.
  virtual std::string CountedWarnings(int /*id*/) { return {}; }
};

// The reaction module reached through the RM_ call interface.
class RmReactionModule final : public ReactionModule {
 public:
  int NewModule(int nxyz, int nthreads) override;
  int FreeModule(int id) override;
  int EnableErrors(int id, int on) override;
  int SetErrorHandlerMode(int id, int mode) override;
  int SetComponentH2O(int id, int on) override;
  int AssignRebalanceFraction(int id, double fraction) override;
  int EnableRebalanceByCell(int id, int on) override;
  int EnableDensityVolume(int id, int on) override;
  int EnableUZSolidsPartition(int id, int on) override;
  int SetFilePrefix(int id, const std::string& prefix) override;
  int OpenFiles(int id) override;
  int CloseOutputFiles(int id) override;
  int SetUnitsSolution(int id, int code) override;
  int SetUnits(int id, ReactantUnits kind, int code) override;
  int SetRepresentativeVolume(int id, std::span<const double> v) override;
  int SetPorosity(int id, std::span<const double> p) override;
  int SetSaturation(int id, std::span<const double> s) override;
  int SetTemperature(int id, std::span<const double> t) override;
  int SetDensity(int id, std::span<const double> d) override;
  int SetPressure(int id, std::span<const double> p) override;
  int SetPrintChemistryMask(int id, std::span<const int> mask) override;
  int ErrorCodeText(int id, int status) override;
  int EnableChemistryPrint(int id, int workers, int initial, int utility) override;
  int LoadDatabase(int id, const std::string& name) override;
  int RunFile(int id, int workers, int initial, int utility, const std::string& name) override;
  int RunString(int id, int workers, int initial, int utility, const std::string& text) override;
  int FindComponents(int id) override;
  int GetGfw(int id, std::span<double> gfw) override;
  int GetComponentCarriers(int id, std::span<double> carriers) override;
  int ComponentName(int id, int i, std::string& name) override;
  int WriteOutput(int id, const std::string& text) override;
  int WriteLog(int id, const std::string& text) override;
  int WriteScreen(int id, const std::string& text) override;
  int InitialKestrim2Module(int id, std::span<const int> ic1, std::span<const int> ic2,
                            std::span<const double> f1, int rows) override;
  int WarnUntakenDefinitions(int id, std::span<const int> taken) override;
  int AssignTime(int id, double time) override;
  int AssignTimeStep(int id, double dt) override;
  int EnableSelectedOutput(int id, int on) override;
  int SetConcentrations(int id, std::span<const double> c, int rows, int columns) override;
  int GetConcentrations(int id, std::span<double> c, int rows, int columns) override;
  int RunCells(int id) override;
  int GetDensity(int id, std::span<double> d) override;
  int ExchangeSpeciesTotal(int id) override;
  std::string ErrorString(int id) override;
  std::string WarningString(int id) override;
  std::string CountedWarnings(int id) override;
  int SetDumpFileName(int id, const std::string& name) override;
  int DumpModule(int id, int on, int append) override;
  int InitialConcentrations(int id, std::span<double> c, int n,
                            std::span<const int> bc1) override;
};

class ReactionCoupling {
 public:
  virtual ~ReactionCoupling() = default;
  // Before the initial listing: creates and loads the module, reports the
  // script's errors and warnings, checks the species against its components
  // and the mass fractions of the input, sets up the sea water, gives every
  // cell its initial chemistry (the cells of the restart on a warm start
  // that finds them) and replaces RHONOD by the densities of the reacted
  // initial solutions.  Every failure ends the run through INPERR.
  virtual void SetUp() = 0;
  // The exchange of an accepted step of length dt (0 for the steady-flow
  // step 0): the nodes' water goes to the module, every wet cell reacts over
  // dt, and the reacted concentrations replace UVEC.  Cells that are dry
  // (saturation at or below the module's threshold) or whose water data set
  // 20 holds are not reacted and keep the transport's values.
  virtual void Exchange(double dt) = 0;
  // Once the run has written a step: the module's files, written so far
  // under names of their own, reach the disk whole and take their names in
  // place of those of an earlier run.  A file that cannot ends the run
  // through INPERR.
  virtual void Publish() {}
  // Completes the module's files; called at every end of the run.  Files
  // not published (a start refused on its way) take the names of the
  // module's files with ".refused" added, and those of an earlier run stay.
  // Returns the message of a write to them that the
  // system refused ("" when they are whole), which the normal end of the
  // run reports.
  virtual std::string Close() = 0;
  // Writes the module's cells to `path`, after a first line that records
  // `time` (the time of the restart state they belong to); false when the
  // module could not write them.  A coupling without cells writes nothing.
  virtual bool WriteCells(const std::string& /*path*/, double /*time*/) { return true; }
  // Whether the coupling has cells to write beside a restart file.
  virtual bool HasCells() const { return false; }
  // Whether the coupling reacts the water of the nodes (its species are then
  // the module's components).
  virtual bool Reacts() const { return true; }
  // What the reaction of the cells warned of and counted over the run (a
  // rate program's divisions by zero), one line each, for the end of a run.
  virtual std::vector<std::string> RunEndRemarks() { return {}; }
  // U as the transport solved it in the last step, before the exchange
  // replaced UVEC by the reacted values (NN x NSPEC); nullptr when no step
  // has reacted.
  virtual const arrays::Array2<double>* Transported() const { return nullptr; }
  // Where the transport left the mass fraction of an element (a component
  // after the charge) below 0 at a cell the last exchange reacted: minus
  // that value, the part below 0 that the node carried through the
  // reaction step unchanged (the module reacted the water without it);
  // 0 elsewhere (NN x NSPEC); nullptr when no step has reacted.
  virtual const arrays::Array2<double>* Deficit() const { return nullptr; }
  // What the exchange of the last step gave the nodes, kg per m3 of node:
  // the water (what the minerals and other reactants dissolved, less what
  // precipitated), by node (node i at i - 1); empty before the first.
  virtual const std::vector<double>& ReactedWater() const { return noWater_; }
  // The same by species (NN x NSPEC): the mass of each in the water and in
  // its sorbed phase that the exchange of the last step gave the node, the
  // mass a component dissolved less what precipitated; nullptr when no
  // step has reacted.
  virtual const arrays::Array2<double>* Gains() const { return nullptr; }
  // The flow the transport moves with (the time loop's, read only), whose
  // steady flow gives the density of the water the nodes hold
  // (StoredWaterDensity); none until the time loop shares it.
  void ShareFlow(const FlowField* flow) { flow_ = flow; }
  // The water the nodes hold (the time loop's, read only): the exchange
  // reacts it, with its density; none until the time loop shares it.
  void ShareWater(const NodeWater* water) { water_ = water; }

 protected:
  const FlowField* flow_ = nullptr;
  const NodeWater* water_ = nullptr;
  static inline const std::vector<double> noWater_{};
};

// For models that cannot be coupled: nothing reacts, RHONOD stays as read.
class NullCoupling final : public ReactionCoupling {
 public:
  void SetUp() override {}
  void Exchange(double) override {}
  std::string Close() override { return {}; }
  bool Reacts() const override { return false; }
};

class ModuleCoupling final : public ReactionCoupling {
 public:
  // The module's fixed settings.
  static constexpr int kThreads = 3;
  static constexpr double kRepresentativeVolume = 1.0;  // litres
  static constexpr double kPorosity = 0.25;
  static constexpr double kTemperature = 20.0;  // degrees C
  static constexpr const char* kDatabase = "kestrim.dat";
  static constexpr const char* kScript = "advect.kri";
  // The module's files: ".chem.txt" and ".log.txt" after this prefix, and
  // after the other until Publish.
  static constexpr const char* kFilePrefix = kModuleFilePrefix;
  static constexpr const char* kStagedFilePrefix = kModuleStagedPrefix;
  // The module reacts no cell whose saturation is at or below this.
  static constexpr double kDrySaturation = 1e-6;

  explicit ModuleCoupling(ReactionModule& module) : rm_(module) {}
  ~ModuleCoupling() override;
  ModuleCoupling(const ModuleCoupling&) = delete;
  ModuleCoupling& operator=(const ModuleCoupling&) = delete;

  void SetUp() override;
  void Exchange(double dt) override;
  void Publish() override;
  std::string Close() override;
  bool WriteCells(const std::string& path, double time) override;
  bool HasCells() const override { return id_ >= 0; }
  std::vector<std::string> RunEndRemarks() override;
  const arrays::Array2<double>* Transported() const override {
    return transported_.size() > 0 ? &transported_ : nullptr;
  }
  const arrays::Array2<double>* Deficit() const override {
    return deficit_.size() > 0 ? &deficit_ : nullptr;
  }
  const std::vector<double>& ReactedWater() const override { return reactedWater_; }
  const arrays::Array2<double>* Gains() const override {
    return gains_.size() > 0 ? &gains_ : nullptr;
  }

  int ModuleId() const { return id_; }
  double RMTIME() const { return RMTIME_; }
  const std::vector<double>& RMDENS() const { return RMDENS_; }
  const std::vector<double>& RMPRES() const { return RMPRES_; }
  const std::vector<std::string>& ComponentNames() const { return ComponentNames_; }
  const std::vector<double>& ComponentGfw() const { return ComponentGfw_; }

 private:
  // Ends the run through INPERR under "TER" when status is negative.
  void Require(int status, const std::string& what);
  // The same for an operation of a time step's exchange: the report names
  // the step, the failing cell's node when the module names it, and the
  // module's message.
  void RequireInStep(int status, const char* what);
  // Time-varying specified values (negative node numbers in data set 20),
  // of any species and at any place of its list, end the run as input
  // errors naming the nodes: such a value holds 0 until a transient block
  // gives one, and the boundary update fixes the first ones of species 1
  // and 2 at 0 and 0.1 every step, which is no water (and 0 C in a run of
  // heat alone, which calls this without the module).
  void CheckTimeVaryingValues();
  // The count of the script's errors and warnings to the console and the
  // listing, their first lines to the listing (the module shows them all on
  // the console as they come); a script with errors (status negative) ends
  // the run under "TER".
  void ReportScriptMessages(int status);
  // When the run's folder holds no database: where the run looked and where
  // the program's database is (beside the program, where the build puts it);
  // empty otherwise.
  static std::string MissingDatabase();
  // The sea water of the sea boundary: solution 2 of the script when it
  // defines one (SEAWAT), else the fixed table, which fits only the species
  // H2O, H, O, Charge and six elements; says at set-up which it is.
  void SetUpSeaWater();
  // Solution `number` of the script in the module's components (mass
  // fractions); false when the script does not define it.
  bool SolutionInComponents(int number, std::vector<double>& water);
  // The title and one line per component and value, to the console and the
  // listing.
  void ListWater(const std::string& title, const std::vector<double>& water);
  // Solutions 1 and 2 of the script (2 only without a sea boundary, which
  // lists its sea water itself), listed before the species are checked: the
  // values the initial conditions and the boundary values give a water of
  // the script, shown also by a model whose species are not yet the
  // components.
  void ListScriptWaters();
  // A warm start's cells: reads the file of the module's cells written
  // beside the restart file of the initial conditions whose time is the
  // start time (".cells", else ".cells.old") into the module and says so;
  // false, saying that the chemistry starts afresh, when there is none.  A
  // file of the start time that is cut short or changed is refused, said,
  // and passed over for the other; when no whole one is left the run ends
  // through INPERR naming the damaged file.
  bool ReadRestartCells();
  // What every cell starts from without a restart's cells: solution 1,
  // exchange 1 when the script defines an exchanger, and kinetics 1.
  std::string InitialEntities() const;
  // The species of the model must be the components, in order, and an
  // energy species the last species, after them.
  void CheckSpecies();
  // temperature_ := the nodes' temperatures (the energy species), or 20 C
  // at every node of a model without one.
  void NodeTemperatures();
  // RMPRES from PVEC and the current RMDENS.
  void ConvertPressures();
  // cellWater_ := the water each node holds (the time loop's; at set-up,
  // and where the time loop shares none, the water at the node's pressure
  // and saturation with the density of RHONOD at set-up, else of the water
  // stored); saturation_ := that water per volume of
  // the node's pores, 0 at held nodes (FindHeldNodes) and where the node
  // holds none.  A cell is a fixed volume of pores, with the minerals and
  // other reactants of that volume of the node's pores: sent this
  // saturation it reacts the water the node holds in it, the specific
  // storage's included.
  void TakeCellWater(bool setUp);
  // Whether the cell of node i (0-based) was reacted: a node whose water
  // the module neither holds nor reacts (held, dry) keeps the transport's.
  bool Reacted(std::size_t i) const;
  // The parts of the nodes' water the cells do not react: where the
  // transport left the mass fraction of an element below 0, that part
  // with the charge, hydrogen and oxygen it brings as its element's
  // primary master species (carried_, NN x ncomp, mass fractions; its
  // element's part in deficit_, as a positive value).  UVEC := the water
  // the cells react, the transport's values less the parts carried, at
  // every reacted node.
  void TakeCarriedParts(int ncomp);
  // After the module has reacted the cells: at every node it reacted,
  // UVEC holds what the module gave back (mass fractions of the water it
  // was sent) and `sent` (NN x ncomp) what it was sent.  The node takes
  // the water the reaction made or used (reactedWater_: the mass of the
  // components but the charge that the cell gained, per m3 of node) and
  // the parts it carried, so that its mass fractions add up as those the
  // transport left did: U := (reacted + carried) M / (M + dM), M the
  // water the node held, dM what the reaction gave it.  Nodes the module
  // did not react keep the transport's values.
  void SettleReaction(const arrays::Array2<double>& sent, int ncomp);
  // gains_ := what the exchange gave each node's water and sorbed phase,
  // from the water held (cellWater_), the water reacted, the transported
  // values and UVEC.
  void TakeGains(int ncomp);
  // waterFixed_ := whether the nodes' water can take no mass; says so.
  void FindFixedWater();
  // held_(i) := 1 for every node at which data set 20 holds a component;
  // says at set-up which nodes they are.
  void FindHeldNodes();
  // CHBUF100 := text, blank-padded or cut to 100 characters.
  void SetBuffer(const std::string& text);
  // A species that sorbs (data set 11): the cell reacted the node's water
  // alone, while the sorbed concentration is tied to the water by the
  // isotherm.  At every reacted node the change the cell made to the water
  // is shared between water and sorbed phase, so that the two together gain
  // what the cell reacted and no more.  The cell's own water keeps the
  // reacted value; the next exchange sends it the node's water again.
  void ShareWithSorbedPhase(int ncomp);
  // The set-up's reaction of cells given the script's entities (at the
  // nodes' temperatures, which may not be the script's) moves elements
  // between a cell's water and its exchanger and other reactants; the
  // first exchange then sends the cell the node's water.  So that no
  // element is made or lost, the change the reaction made to each reacted
  // cell's water (its concentrations `before` and after it, ncomp
  // components) is added to the mass fractions of the node's water (of the
  // initial conditions' mass: the set-up makes the initial state), shared
  // with a sorbed phase.  Held and dry nodes, which the exchanges do not
  // react, keep theirs.
  void KeepSetUpReaction(const std::vector<double>& before, int ncomp);

  // Before the module opens its files: each that stands already under its
  // own name must be one the run may write (the new one replaces it), and
  // no folder; the set-up ends through INPERR otherwise.
  static void RequireFilesWritable();

  ReactionModule& rm_;
  int id_ = -1;
  bool open_ = false;
  bool published_ = false;  // the module's files have taken their names
  bool exchanger_ = false;  // the script defines an exchanger: cells take exchange 1
  std::vector<double> rv_, porosity_, temperature_;
  std::vector<double> RMDENS_, RMPRES_;
  // Nodes whose water data set 20 holds: the transport keeps them at the
  // given values, and the cells are not reacted.
  std::vector<char> held_;
  // The saturations sent to the module (TakeCellWater): 0 at held nodes.
  std::vector<double> saturation_;
  // The water each cell reacts, by node (TakeCellWater).
  std::vector<NodeWaterValue> cellWater_;
  // Charge, hydrogen and oxygen of one mole of each component as its
  // element's primary master species (three a component); the columns of
  // H, O and Charge (1-based, 0 when absent) and of the first element.
  std::vector<double> carriers_;
  int columnH_ = 0, columnO_ = 0, columnCharge_ = 0, firstElement_ = 0;
  // The parts of the nodes' water carried through the last exchange
  // (TakeCarriedParts).
  arrays::Array2<double> carried_;
  // What the last reaction gave the nodes (ReactedWater, Gains).
  std::vector<double> reactedWater_;
  // The nodes' water can take no mass (transient saturated flow without
  // specific storage or specified pressures): what the cells dissolve
  // stays in its mass fractions (SetUp finds it, SettleReaction keeps it).
  bool waterFixed_ = false;
  arrays::Array2<double> gains_;
  // UVEC as the transport left it in the last exchange.
  arrays::Array2<double> transported_;
  // The part below 0 of a mass fraction carried through the reaction step.
  arrays::Array2<double> deficit_;
  std::vector<std::string> ComponentNames_;
  std::vector<double> ComponentGfw_;
  std::string CHBUF100_;
  double RMTIME_ = 0.0;
};

// The coupling of a run of the program: the module through the RM_ routines.
class RmCoupling {
 public:
  RmCoupling() : coupling_(module_) {}
  ReactionCoupling& coupling() { return coupling_; }

 private:
  RmReactionModule module_;
  ModuleCoupling coupling_;
};
