// Running the cells: every worker reacts its range of chemistry cells one
// by one through its engine's direct run of cells, in a parallel region;
// afterwards the printed chemistry is gathered in worker order, statuses are
// checked and the ranges rebalanced. Also the partition of solids of unsaturated cells.

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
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

}  // namespace

// Work sharing of one run of the cells, where neither printed chemistry nor
// selected-output rows have to come out of each worker's engine in cell
// order: every worker reacts the cells in its engine from the first; one
// that has none left asks for more, and the next worker that finishes a
// cell with two or more still to do hands the asker the later half of them,
// moving their entities into the asker's engine (idle while it waits). So a
// costly cell keeps only its own worker busy. After the run the module moves
// every handed cell back to the engine of the worker whose range holds it;
// a cell's reaction does not depend on the engine that reacts it. A worker
// about to react a cell that was costly in the last run puts the cells it
// has still to do into a pool first, from which any worker takes them one
// by one, so that they do not wait for the costly cell.
struct cell_sharing {
  enum : int { working, asking, being_served, served };
  cell_sharing(int workers, int cells)
      : todo(static_cast<std::size_t>(workers)),
        state(static_cast<std::size_t>(workers)),
        location(static_cast<std::size_t>(cells), -1),
        times(static_cast<std::size_t>(cells), 0.0),
        equilibria(static_cast<std::size_t>(cells), 0),
        remaining(cells) {
    for (std::atomic<int>& s : state) s.store(working);
  }
  // The cells each worker's engine holds and has still to react, in order:
  // changed by the worker itself, and by a worker that serves it while it
  // asks.
  std::vector<std::deque<int>> todo;
  std::vector<std::atomic<int>> state;
  // The worker whose engine holds a handed cell (-1: its own range's;
  // in_pool: the pool, where a failed run can leave cells).
  static constexpr int in_pool = -2;
  std::vector<int> location;
  // The seconds and the equilibria of each cell's reaction.
  std::vector<double> times;
  std::vector<int> equilibria;
  std::atomic<int> remaining;  // cells not reacted yet
  // The pool: cells a worker put aside before a costly cell, held outside
  // every engine until a worker takes one.
  std::mutex pool_mutex;
  std::deque<int> pool;
  SimulationState::Entities pool_entities;
  std::atomic<int> pooled{0};
  std::atomic<bool> stopped{false};  // a worker failed: no one waits for its cells
};

namespace {

// One turn of a wait for another thread, without leaving the processor.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool is_dry_saturation(double s) { return s <= dry_saturation; }

std::string general6(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

int KestrimRM::RunCells() {
  error_string.clear();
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
    std::unique_ptr<cell_sharing> sharing;
    if (nthreads > 1 && !print_chemistry_on[0] && !selected_output_on)
      sharing = std::make_unique<cell_sharing>(nthreads, count_chemistry);
    std::vector<int> statuses = parallel_statuses(
        nthreads, nthreads, [this, &sharing](int w) { return RunWorkerCells(w, sharing.get()); });
    if (sharing) {
      // The handed cells back to their own workers' engines, and each
      // worker's timing of its range's cells.
      for (int w = 0; w < nthreads; ++w) {
        IKestrimNorvo& owner = *workers[static_cast<std::size_t>(w)];
        const auto first = static_cast<std::size_t>(start_cell[static_cast<std::size_t>(w)]);
        const auto last = static_cast<std::size_t>(end_cell[static_cast<std::size_t>(w)]);
        for (std::size_t c = first; c <= last; ++c) {
          const int at = sharing->location[c];
          if (at == cell_sharing::in_pool)
            Kestrim::move_cell_between(sharing->pool_entities, owner.engine().entities,
                                       static_cast<int>(c));
          else if (at >= 0 && at != w)
            workers[static_cast<std::size_t>(at)]->engine().move_cell_to(owner.engine(),
                                                                         static_cast<int>(c));
        }
        owner.cell_times.assign(sharing->times.begin() + static_cast<std::ptrdiff_t>(first),
                                sharing->times.begin() + static_cast<std::ptrdiff_t>(last + 1));
        owner.cell_equilibria.assign(
            sharing->equilibria.begin() + static_cast<std::ptrdiff_t>(first),
            sharing->equilibria.begin() + static_cast<std::ptrdiff_t>(last + 1));
      }
      shared_cell_seconds = sharing->times;
    }
    if (partition_uz_solids) old_saturation = saturation;
    for (int w = 0; w < nthreads; ++w) {
      IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
      if (print_chemistry_on[0] && worker.output_text) WriteOutputLocked(worker.output_text->str());
      worker.output_text.reset();
    }
    CollectWorkerStatus(statuses);
    const double t0 = omp_get_wtime();
    RebalanceLoad();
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
            ReportError(cell + ", failed:\n" + instance.GetErrorString(), true);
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
#pragma omp critical(kestrim_rm_messages)
                std::cerr << "Did not find item in CSelectedOutputMap" << std::endl;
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
      const double seconds = omp_get_wtime() - cell_start;
      const int equilibria =
          not_reacted == nullptr ? instance.engine().drivers.step_equilibria : 0;
      if (sharing == nullptr) {
        instance.cell_times.push_back(seconds);
        instance.cell_equilibria.push_back(equilibria);
      } else {
        sharing->times[static_cast<std::size_t>(i)] = seconds;
        sharing->equilibria[static_cast<std::size_t>(i)] = equilibria;
        if (i < first || i > last) ++instance.cells_taken;
      }
    };
    instance.worker_wait_time = 0.0;
    instance.cells_taken = 0;
    if (sharing == nullptr) {
      for (int i = first; i <= last; ++i) react_cell(i);
    } else {
      std::deque<int>& mine = sharing->todo[static_cast<std::size_t>(w)];
      for (int i = first; i <= last; ++i) mine.push_back(i);
      // A cell that took more than an eighth of a worker's share of the
      // last run is costly: before it, the worker puts the cells it has
      // still to do in the pool, for any worker to take.
      const std::vector<double>& cost = shared_cell_seconds;
      double costly = std::numeric_limits<double>::infinity();
      // The costliest first: what is left at the end of the run is quick.
      auto costlier = [&cost](int a, int b) {
        return cost[static_cast<std::size_t>(a)] > cost[static_cast<std::size_t>(b)];
      };
      if (cost.size() == static_cast<std::size_t>(count_chemistry)) {
        double total = 0.0;
        for (const double seconds : cost) total += seconds;
        costly = total / (8.0 * nthreads);
        std::stable_sort(mine.begin(), mine.end(), costlier);
      }
      auto offer = [&]() {
        std::lock_guard<std::mutex> lock(sharing->pool_mutex);
        for (const int c : mine) {
          Kestrim::move_cell_between(instance.engine().entities, sharing->pool_entities, c);
          sharing->pool.insert(
              std::upper_bound(sharing->pool.begin(), sharing->pool.end(), c, costlier), c);
          sharing->location[static_cast<std::size_t>(c)] = cell_sharing::in_pool;
        }
        sharing->pooled.fetch_add(static_cast<int>(mine.size()), std::memory_order_release);
        mine.clear();
      };
      auto take = [&]() {
        if (sharing->pooled.load(std::memory_order_acquire) == 0) return false;
        std::lock_guard<std::mutex> lock(sharing->pool_mutex);
        if (sharing->pool.empty()) return false;
        const int c = sharing->pool.front();
        sharing->pool.pop_front();
        sharing->pooled.fetch_sub(1, std::memory_order_release);
        Kestrim::move_cell_between(sharing->pool_entities, instance.engine().entities, c);
        sharing->location[static_cast<std::size_t>(c)] = w;
        mine.push_back(c);
        return true;
      };
      // The later half of this worker's cells to each worker that asks.
      auto hand_over = [&]() {
        for (int t = 0; t < nthreads && mine.size() >= 2; ++t) {
          int asking = cell_sharing::asking;
          if (t == w || !sharing->state[static_cast<std::size_t>(t)].compare_exchange_strong(
                            asking, cell_sharing::being_served, std::memory_order_acq_rel))
            continue;
          const auto give = static_cast<std::ptrdiff_t>(mine.size() / 2);
          std::deque<int>& theirs = sharing->todo[static_cast<std::size_t>(t)];
          theirs.assign(mine.end() - give, mine.end());
          mine.erase(mine.end() - give, mine.end());
          Kestrim& engine = workers[static_cast<std::size_t>(t)]->engine();
          for (const int c : theirs) {
            instance.engine().move_cell_to(engine, c);
            sharing->location[static_cast<std::size_t>(c)] = t;
          }
          sharing->state[static_cast<std::size_t>(t)].store(cell_sharing::served,
                                                            std::memory_order_release);
        }
      };
      std::atomic<int>& state = sharing->state[static_cast<std::size_t>(w)];
      for (;;) {
        if (!mine.empty()) {
          const int i = mine.front();
          mine.pop_front();
          if (!mine.empty() && cost.size() == static_cast<std::size_t>(count_chemistry) &&
              cost[static_cast<std::size_t>(i)] > costly)
            offer();
          react_cell(i);
          sharing->remaining.fetch_sub(1, std::memory_order_acq_rel);
          hand_over();
          continue;
        }
        if (take()) continue;
        // Out of cells: ask until served, or until every cell is reacted.
        const double asked = omp_get_wtime();
        state.store(cell_sharing::asking, std::memory_order_release);
        bool finished = false;
        unsigned turns = 0;
        for (;;) {
          const int now = state.load(std::memory_order_acquire);
          if (now == cell_sharing::served) {
            state.store(cell_sharing::working, std::memory_order_relaxed);
            break;
          }
          if (now == cell_sharing::asking && sharing->pooled.load(std::memory_order_acquire) > 0) {
            int asking = cell_sharing::asking;
            if (state.compare_exchange_strong(asking, cell_sharing::working,
                                              std::memory_order_acq_rel))
              break;
            continue;
          }
          if (now == cell_sharing::asking &&
              (sharing->remaining.load(std::memory_order_acquire) == 0 ||
               sharing->stopped.load(std::memory_order_acquire))) {
            int asking = cell_sharing::asking;
            if (state.compare_exchange_strong(asking, cell_sharing::working,
                                              std::memory_order_acq_rel)) {
              finished = true;
              break;
            }
            continue;
          }
          // A wait in the processor that leaves it to others now and then
          // (the worker that reacts the last cells may need it on a busy
          // machine; a yield at every turn would cost a system call each).
          if (++turns % 1024 == 0)
            std::this_thread::yield();
          else
            spin_pause();
        }
        instance.worker_wait_time += omp_get_wtime() - asked;
        if (finished) break;
      }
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
    if (sharing != nullptr) sharing->stopped.store(true, std::memory_order_release);
    return -7;
  } catch (...) {
    if (sharing != nullptr) sharing->stopped.store(true, std::memory_order_release);
    ReportError("Run cells failed in worker " + std::to_string(w) +
                    "from an unhandled exception.\n",
                true);
    return -7;
  }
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
