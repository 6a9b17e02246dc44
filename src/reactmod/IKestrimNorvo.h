// The engine instance the reaction module keeps per worker thread (and for
// its initial-conditions and utility instances): an IKestrim with the state a
// worker needs while it runs cells in parallel — printed chemistry of a run,
// the worker's selected-output tables, cell timing, its range of cells and a
// bin of stored solids — and the accessors through which the module reaches
// the engine's entities.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/classes/StorageBin.h"
#include "engine/instance/IKestrim.h"
#include "engine/state/CSelectedOutput.h"

namespace kestrim {

// Tables by SELECTED_OUTPUT user number, held by value.
using CSelectedOutputMap = std::map<int, CSelectedOutput>;

class IKestrimNorvo : public IKestrim {
 public:
  // Runs without screen status lines.
  IKestrimNorvo();
  ~IKestrimNorvo() override;

  // The module-side instance of an instance number, or null (also for the
  // number of an instance of another kind). The process-wide table of
  // module-side instances is locked for each look-up, entry and removal;
  // the caller keeps the instance alive while it uses the pointer.
  static IKestrimNorvo* FindInstance(std::uint64_t index);

  // Whether the latest database load succeeded.
  bool DatabaseLoaded() const { return DatabaseReady; }
  cxxSolution* FindSolution(int n);
  cxxGasPhase* FindGasPhase(int n);
  // Gram formula weight of a formula (taken over and emptied); computed once
  // per formula and then served from the engine's cache. 0 when the engine
  // cannot evaluate the formula.
  double FormulaGfw(std::string& formula);
  void StoreCellInBin(cxxStorageBin& bin, int n);
  void LoadCellFromBin(cxxStorageBin& bin, int n);

  // The instance's selected-output tables by user number.
  std::map<int, std::unique_ptr<CSelectedOutput>>& Tables() { return SelectedOutputTables; }
  // The engine's name lists: 1 equilibrium phases, 2 exchangers, 3 gas
  // components, 4 kinetic reactions, 5 solid-solution components, 6 their
  // solid solutions, 7 surface types, 8 their surfaces.
  const std::vector<std::string>& NameList(int which);

  int module_start_cell = -1;
  int module_end_cell = -1;
  std::unique_ptr<std::ostringstream> output_text;
  std::unique_ptr<std::ostringstream> log_text;
  CSelectedOutputMap worker_tables;
  double worker_run_time = 0.0;
  // Of that, the seconds the worker waited with no cell to react, and the
  // cells of other workers' ranges it reacted (cells handed to it).
  double worker_wait_time = 0.0;
  int cells_taken = 0;
  std::vector<double> cell_times;
  // The equilibrium calculations of each cell's reaction step in the last
  // run of the worker's cells, in cell order (0 for a cell not reacted).
  std::vector<int> cell_equilibria;
  // How each cell's kinetic step was taken in that run, in cell order
  // (kinetic_integration_state::step_way; way_none for a cell not reacted
  // or reacted without kinetics).
  std::vector<int> cell_ways;
  cxxStorageBin stored_solids{nullptr};
};

// Copies source into target, a new empty table: the headings, then every
// closed row.
void copy_selected_output(const CSelectedOutput& source, CSelectedOutput& target);

}  // namespace kestrim
