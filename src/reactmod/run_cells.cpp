// Running the cells: every worker reacts its range of chemistry cells one
// by one through its engine's direct run of cells, in a parallel call (the
// workers share the cells where nothing has to come out in cell order and they
// run at once); afterwards the printed chemistry is gathered in worker order,
// statuses are checked and the ranges rebalanced (where the workers ran at
// once). Also the partition of solids of unsaturated cells.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/cell_sharing.h"
#include "reactmod/entity_kinds.h"
#include "reactmod/module_internal.h"
#include "reactmod/parallel.h"

namespace kestrim {

namespace {

// Headings and the first data row of an instance table, appended as one row
// to the worker's table; a table without data rows gives an empty row.
void append_first_row(const CSelectedOutput& source, CSelectedOutput& target) {
  const long long columns = static_cast<long long>(source.CountColumns());
  if (source.get_row_count() > 0) {
    Var heading, value;
    for (long long c = 0; c < columns; ++c) {
      source.ValueAt(0, c, &heading);
      source.ValueAt(1, c, &value);
      if (heading.type == VarString && heading.text != nullptr)
        target.StoreValue(heading.text, value);
      VarClear(&heading);
      VarClear(&value);
    }
  }
  target.CloseRow();
}

// The moves of shared cells between the workers' engines and the pool,
// which holds cells outside every engine while they wait there.
class engine_moves final : public cell_sharing::mover {
 public:
  explicit engine_moves(std::vector<std::unique_ptr<IKestrimNorvo>>& workers)
      : workers_(workers) {}
  void to_pool(int worker, int cell) override {
    Kestrim::move_cell_between(engine(worker).entities, pool_, cell);
  }
  void from_pool(int worker, int cell) override {
    Kestrim::move_cell_between(pool_, engine(worker).entities, cell);
  }
  void between(int from, int to, int cell) override {
    engine(from).move_cell_to(engine(to), cell);
  }

 private:
  Kestrim& engine(int w) { return workers_[static_cast<std::size_t>(w)]->engine(); }
  std::vector<std::unique_ptr<IKestrimNorvo>>& workers_;
  SimulationState::Entities pool_;
};

// While it lives, the workers' engines write no error as it comes and hold
// the warnings of their rate programs' divisions by zero: the module reports
// a failed cell itself, once for all workers (ReportCellFailure), and each
// division by zero once for the module (GatherZeroDivides).
class CellRunMessages {
 public:
  explicit CellRunMessages(std::vector<std::unique_ptr<IKestrimNorvo>>& workers, int count)
      : workers_(workers), count_(static_cast<std::size_t>(count)) {
    for (std::size_t w = 0; w < count_; ++w) {
      workers_[w]->EchoErrors(false);
      workers_[w]->engine().basic.zero_divides_held = true;
      // Those of the script's own runs were warned of as they came.
      workers_[w]->engine().basic.zero_divides.clear();
    }
  }
  ~CellRunMessages() {
    for (std::size_t w = 0; w < count_; ++w) {
      workers_[w]->EchoErrors(true);
      workers_[w]->engine().basic.zero_divides_held = false;
    }
  }
  CellRunMessages(const CellRunMessages&) = delete;
  CellRunMessages& operator=(const CellRunMessages&) = delete;

 private:
  std::vector<std::unique_ptr<IKestrimNorvo>>& workers_;
  std::size_t count_;
};

}  // namespace

bool is_dry_saturation(double s) { return s <= dry_saturation; }

void KestrimRM::GatherZeroDivides() {
  for (int w = 0; w < nthreads; ++w) {
    auto& divides = workers[static_cast<std::size_t>(w)]->engine().basic.zero_divides;
    for (const auto& [key, found] : divides) {
      auto [entry, added] = zero_divides.try_emplace(key, 0, found.text);
      entry->second.first += found.count;
      if (added)
        ReportWarning("WARNING: " +
                      Kestrim::zero_divide_warning(key.first, key.second, found.text,
                                                   "; the module counts them over its runs of "
                                                   "the cells"));
    }
    divides.clear();
  }
}

std::string KestrimRM::GetCountedWarnings() const {
  std::string text;
  for (const auto& [key, counted] : zero_divides)
    text += "Rate " + key.first + ", line " + std::to_string(key.second) + ": " +
            std::to_string(counted.first) +
            (counted.first == 1 ? " division" : " divisions") +
            " by zero in the runs of the cells, each value set to zero (" +
            std::to_string(key.second) + " " + counted.second + ")\n";
  return text;
}

std::string general6(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

int KestrimRM::RunCells() {
  error_string.clear();
  cell_failures.clear();
  int status = 0;
  if (need_error_check) {
    try {
      CheckCellsHaveSolutions();
    } catch (...) {
      return HandleResult(-7, "KestrimRM::RunCells");
    }
    // The check is repeated at the next run until every cell has a solution.
    need_error_check = false;
  }
  try {
    for (int w = 0; w < nthreads; ++w) {
      IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
      worker.engine().run.single_step_cells = 1;
      worker.output_text = std::make_unique<std::ostringstream>();
      worker.log_text = std::make_unique<std::ostringstream>();
    }
    engine_moves moves(workers);
    // Workers that run one after the other (one processor) share no cells:
    // a worker that asked for cells would wait for workers that cannot run
    // before it returns, and their ranges' balance does not matter.
    const bool together = nthreads > 1 && !team->serial_next();
    std::unique_ptr<cell_sharing> sharing;
    if (together && !print_chemistry_on[0] && !selected_output_on)
      sharing = std::make_unique<cell_sharing>(start_cell, end_cell, shared_cell_seconds, moves,
                                               team->spin());
    std::vector<int> statuses;
    {
      const CellRunMessages messages(workers, nthreads);
      statuses = parallel_statuses(
          *team, nthreads, [this, &sharing](int w) { return RunWorkerCells(w, sharing.get()); });
      GatherZeroDivides();
    }
    if (sharing) {
      // The shared cells back to their own workers' engines, and each
      // worker's timing of its range's cells.
      sharing->return_cells();
      for (int w = 0; w < nthreads; ++w) {
        IKestrimNorvo& owner = *workers[static_cast<std::size_t>(w)];
        const std::ptrdiff_t first = start_cell[static_cast<std::size_t>(w)];
        const std::ptrdiff_t end = end_cell[static_cast<std::size_t>(w)] + 1;
        owner.cell_times.assign(sharing->seconds.begin() + first, sharing->seconds.begin() + end);
        owner.cell_equilibria.assign(sharing->equilibria.begin() + first,
                                     sharing->equilibria.begin() + end);
        owner.cell_ways.assign(sharing->ways.begin() + first, sharing->ways.begin() + end);
        owner.worker_wait_time = sharing->waited(w);
        owner.cells_taken = sharing->taken(w);
      }
      shared_cell_seconds = sharing->seconds;
    }
    if (partition_uz_solids) old_saturation = saturation;
    for (int w = 0; w < nthreads; ++w) {
      IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
      if (print_chemistry_on[0] && worker.output_text) WriteOutputLocked(worker.output_text->str());
      worker.output_text.reset();
    }
    CollectWorkerStatus(statuses);
    const double t0 = omp_get_wtime();
    if (together) RebalanceLoad();
    if (nthreads > 1)
      hub->write_screen(("          Time rebalancing load             " +
                         general6(omp_get_wtime() - t0) + "\n")
                            .c_str());
  } catch (...) {
    status = -7;
  }
  return HandleResult(status, "KestrimRM::RunCells");
}

int KestrimRM::RunWorkerCells(int w, cell_sharing* sharing) {
  IKestrimNorvo& instance = *workers[static_cast<std::size_t>(w)];
  int reacting = -1;  // the chemistry cell being reacted, for a failure's message
  try {
    const double t_start = omp_get_wtime();
    const int first = start_cell[static_cast<std::size_t>(w)];
    const int last = end_cell[static_cast<std::size_t>(w)];
    if (partition_uz_solids)
      for (int i = first; i <= last; ++i) {
        const int g = backward_mapping[static_cast<std::size_t>(i)][0];
        PartitionSolids(w, i, g, saturation[static_cast<std::size_t>(g)]);
      }
    const bool print = PrintSwitchOf(w);
    instance.EnableOutputFile(false);
    instance.EnableOutputString(print);
    instance.EnableSelectedOutputFile(false);
    instance.cell_times.clear();
    instance.cell_equilibria.clear();
    instance.cell_ways.clear();
    instance.worker_tables.clear();

    // Set-up run: selected output on or off; with it on, a scratch solution
    // makes every definition's table announce its columns.
    int result = 0;
    if (selected_output_on) {
      instance.EnableSelectedOutputString(true);
      const std::string k = std::to_string(instance.engine().next_free_number(KEY_SOLUTION));
      result = instance.RunString("PRINT; -selected_output true\nSOLUTION " + k +
                                  "; DELETE; -solution " + k + "\n");
      if (result == 0)
        for (auto& [n, table] : instance.Tables()) {
          CSelectedOutput& worker_table = instance.worker_tables[n];
          Var heading;
          for (long long c = 0; c < static_cast<long long>(table->CountColumns()); ++c) {
            table->ValueAt(0, c, &heading);
            if (heading.type == VarString && heading.text != nullptr)
              worker_table.StoreEmpty(heading.text);
            VarClear(&heading);
          }
        }
    } else {
      instance.EnableSelectedOutputString(false);
      result = instance.RunString("PRINT; -selected_output false\n");
    }
    if (result != 0) {
      ReportError(instance.GetErrorString(), true);
      throw KestrimRMStop();
    }
    instance.EnableLogFile(false);
    instance.EnableSelectedOutputFile(false);
    instance.EnableDumpFile(false);
    instance.EnableDumpString(false);
    instance.EnableOutputFile(false);

    std::ostringstream& out = *instance.output_text;
    // Reacts cell i, which the instance's engine holds.
    auto react_cell = [&](int i) {
      reacting = i;
      const std::vector<int>& grid_cells = backward_mapping[static_cast<std::size_t>(i)];
      const int g = grid_cells[0];
      const double cell_start = omp_get_wtime();
      const bool print_cell = print && print_chem_mask[static_cast<std::size_t>(g)] != 0;
      auto heading = [&]() {
        out << "Time:                   " << general6(time_conversion * time) << "\n";
        out << "Chemistry cell:         " << i << "\n";
        out << "Grid cell(s) (0-based): ";
        for (int grid_cell : grid_cells) out << grid_cell << " ";
      };
      const char* not_reacted = nullptr;
      if (is_dry_saturation(saturation[static_cast<std::size_t>(g)])) {
        not_reacted = "\nCell is dry.\n";
      } else {
        instance.EnableOutputString(print_cell);
        // The cell over the step, as a RUN_CELLS block giving the start time,
        // the time step and the cell would react it, without its text.
        runner cell_step;
        cell_step.start_time = time - time_step;
        cell_step.time_step = time_step;
        cell_step.cells.numbers = {i};
        cell_step.cells.given = true;
        if (instance.RunCells(cell_step) != 0) {
          if (error_handler_mode != 3) {
            std::string cell = "Chemistry cell ";
            cell.append(std::to_string(i)).append(", grid cell(s)");
            for (int grid_cell : grid_cells) cell.append(" ").append(std::to_string(grid_cell));
            ReportCellFailure(cell, instance.GetErrorString());
            if (instance.OutputStringIsOn()) out << instance.GetOutputString();
            throw KestrimRMStop();
          }
          not_reacted = "\nCalculation failure.\n";
        } else {
          if (print_cell) {
            heading();
            out << "\n" << instance.GetOutputString();
          }
          if (selected_output_on)
            for (auto& [n, table] : instance.Tables()) {
              auto found = instance.worker_tables.find(n);
              if (found == instance.worker_tables.end()) {
                {
                  const std::lock_guard<std::mutex> lock(message_lock_);
                  std::cerr << "Did not find item in CSelectedOutputMap" << std::endl;
                }
                throw KestrimRMStop();
              }
              append_first_row(*table, found->second);
            }
        }
      }
      if (not_reacted != nullptr) {
        if (print_cell) {
          heading();
          out << not_reacted;
        }
        if (selected_output_on)
          for (auto& [n, table] : instance.worker_tables) table.CloseRow();
      }
      reacting = -1;
      const double seconds = omp_get_wtime() - cell_start;
      const int equilibria =
          not_reacted == nullptr ? instance.engine().drivers.step_equilibria : 0;
      const int way = not_reacted == nullptr ? instance.engine().kinetic_state.last_way
                                             : kinetic_integration_state::way_none;
      if (sharing == nullptr) {
        instance.cell_times.push_back(seconds);
        instance.cell_equilibria.push_back(equilibria);
        instance.cell_ways.push_back(way);
      } else {
        sharing->seconds[static_cast<std::size_t>(i)] = seconds;
        sharing->equilibria[static_cast<std::size_t>(i)] = equilibria;
        sharing->ways[static_cast<std::size_t>(i)] = way;
      }
    };
    instance.worker_wait_time = 0.0;
    instance.cells_taken = 0;
    if (sharing == nullptr) {
      for (int i = first; i <= last; ++i) react_cell(i);
    } else {
      sharing->work(w, react_cell);
    }

    // The instance keeps copies of the worker tables: one row per cell.
    instance.Tables().clear();
    for (const auto& [n, table] : instance.worker_tables) {
      auto copy = std::make_unique<CSelectedOutput>();
      copy_selected_output(table, *copy);
      instance.Tables().emplace(n, std::move(copy));
    }
    instance.worker_run_time = omp_get_wtime() - t_start;
    return 0;
  } catch (const KestrimRMStop&) {
    if (sharing != nullptr) sharing->stop();
    return -7;
  } catch (...) {
    if (sharing != nullptr) sharing->stop();
    ReportError(UnhandledFailure(w, reacting), true);
    return -7;
  }
}

std::string KestrimRM::UnhandledFailure(int w, int cell) const {
  std::string message = "Run cells failed in worker ";
  message.append(std::to_string(w));
  if (cell >= 0) {
    message.append(", chemistry cell ").append(std::to_string(cell)).append(", grid cell(s)");
    for (int g : backward_mapping[static_cast<std::size_t>(cell)])
      message.append(" ").append(std::to_string(g));
  }
  message.append(", from an unhandled exception.\n");
  return message;
}

bool KestrimRM::PrintSwitchOf(int i) const {
  if (i < nthreads) return print_chemistry_on[0];
  return i == nthreads ? print_chemistry_on[1] : print_chemistry_on[2];
}

void KestrimRM::CheckCellsHaveSolutions() {
  std::vector<int> missing;
  for (int w = 0; w < nthreads; ++w)
    for (int i = start_cell[static_cast<std::size_t>(w)]; i <= end_cell[static_cast<std::size_t>(w)];
         ++i)
      if (workers[static_cast<std::size_t>(w)]->FindSolution(i) == nullptr) missing.push_back(i);
  if (missing.empty()) return;
  std::string message = "Solutions not defined for these cells:\n";
  for (int c : missing) {
    message += "Chem cell " + std::to_string(c) + " = Grid cell(s): ";
    for (int g : backward_mapping[static_cast<std::size_t>(c)]) message += std::to_string(g) + " ";
    message += "\n";
  }
  ReportError(message, true);
  throw KestrimRMStop();
}

void KestrimRM::CollectWorkerStatus(const std::vector<int>& statuses) {
  failed_workers = 0;
  // Instances that read the same input fail with the same messages: each
  // text is reported once.
  std::vector<std::string> reported;
  for (std::size_t w = 0; w < statuses.size(); ++w) {
    if (statuses[w] == 0) continue;
    ++failed_workers;
    std::string text = workers[w]->GetErrorString();
    // Reported already with the cell that failed.
    if (cell_failures.count(text) != 0) continue;
    if (std::find(reported.begin(), reported.end(), text) != reported.end()) continue;
    ReportError(text, false);
    reported.push_back(std::move(text));
  }
  if (failed_workers > 0) throw KestrimRMStop();
}

int KestrimRM::EnableUZSolidsPartition(bool on) {
  partition_uz_solids = on;
  if (on && old_saturation.size() != static_cast<std::size_t>(ngrid))
    old_saturation.resize(static_cast<std::size_t>(ngrid), 1.0);
  return 0;
}

void KestrimRM::PartitionSolids(int w, int i, int g, double s) {
  double& old = old_saturation[static_cast<std::size_t>(g)];
  if (std::fabs(old - s) < 1e-8) return;
  double a0, a1, b0, b1;
  if (s >= 1.0) {
    a0 = 1.0, a1 = 1.0, b0 = 0.0, b1 = 0.0;
  } else if (s <= dry_saturation) {
    a0 = 0.0, a1 = 0.0, b0 = 1.0, b1 = 1.0;
  } else if (s > old) {
    const double c = (1.0 - s) / (1.0 - old);
    a0 = 1.0, a1 = 1.0 - c, b0 = 0.0, b1 = c;
  } else {
    const double d = s / old;
    a0 = d, a1 = 0.0, b0 = 1.0 - d, b1 = 1.0;
  }
  IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
  cxxStorageBin& stored = worker.stored_solids;
  cxxStorageBin cell(nullptr);
  worker.StoreCellInBin(cell, i);
  for (int kind : {2, 1, 4, 5, 6, 3}) {
    visit_reactant_kind(kind, [&](auto map_of) {
      auto& cell_map = map_of(cell);
      auto active = cell_map.find(i);
      if (active == cell_map.end()) return;
      std::remove_reference_t<decltype(cell_map)> pair;
      pair.emplace(0, active->second);
      cxxMix active_mix, stored_mix;
      active_mix.add_fraction(0, a0);
      stored_mix.add_fraction(0, b0);
      if (const auto* kept = find_numbered(map_of(stored), i)) {
        pair.emplace(1, *kept);
        active_mix.add_fraction(1, a1);
        stored_mix.add_fraction(1, b1);
      }
      store_mixture(cell_map, pair, active_mix, i);
      store_mixture(map_of(stored), pair, stored_mix, i);
    });
  }
  worker.LoadCellFromBin(cell, i);
  if (s >= 1.0) stored.erase_cell(i);
  old = s;
}

}  // namespace kestrim
