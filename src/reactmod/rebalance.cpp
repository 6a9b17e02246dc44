// Load rebalancing: after a successful run the boundaries between the
// workers' ranges move toward a better balance, from the measured time of
// each worker or of each cell, damped by the rebalance fraction; cells whose
// owner changes move between the workers' engines.

#include <algorithm>
#include <cmath>

#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/module_internal.h"

namespace kestrim {

namespace {

// Shifts the boundaries between the workers' consecutive cell ranges so that slow workers get
// fewer cells. RebalanceLoad works from each worker's total run time, or hands over to
// RebalanceLoadPerCell, which works from the time of each cell. Both compute the last cell of
// every range, keep the old ranges when they are balanced well enough, and otherwise damp the
// shift by rebalance_fraction. MoveCells then carries the cells that change owner between the
// engines and stores the new ranges.
std::string float_text(double value) { return general6(static_cast<double>(static_cast<float>(value))); }

}  // namespace

void KestrimRM::RebalanceLoad() {
  const int n = nthreads, C = count_chemistry;
  // With at least as many cells as workers, every range can keep one cell.
  if (!(n > 1 && rebalance_fraction > 0.0 && C >= n)) return;
  if (rebalance_by_cell) {
    try {
      RebalanceLoadPerCell();
    } catch (...) {
      ErrorCodeText(-7);
      ReportError("KestrimRM::RebalanceLoad", true);
      throw KestrimRMStop();
    }
    return;
  }
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> T(un), p(un);
  std::vector<int> m(un), k(un);
  double S = 0.0;
  for (std::size_t j = 0; j < un; ++j) {
    T[j] = workers[j]->worker_run_time;
    m[j] = end_cell[j] - start_cell[j] + 1;
    S += T[j];
  }
  // Without measured time there is nothing to balance by.
  if (!(S > 0.0) || !std::isfinite(S)) return;
  double R = 0.0;
  for (std::size_t j = 0; j < un; ++j) {
    // A worker with no measured time is given a quarter of the mean, so that its time per cell is
    // not zero where it divides below.
    if (T[j] == 0.0) T[j] = S / n * 0.25;
    p[j] = T[j] / m[j];
  }
  for (std::size_t j = 0; j < un; ++j) R += p[0] / p[j];
  int total = 0;
  for (std::size_t j = 0; j < un; ++j) {
    // Cell counts go inversely with time per cell. For 10 cells, two workers with 5 each and times
    // 1 and 2, p is 0.2 and 0.4 and R is 1.5, so 6.67 and 3.33 are cut to 6 and 3, leaving d at 1.
    k[j] = std::max(1, static_cast<int>(std::floor((C / R) * p[0] / p[j])));
    total += k[j];
  }
  const int d = C - total;
  for (int step = 0; step < d; ++step) {
    std::size_t best = 0;
    // Each leftover cell goes to the worker that would finish earliest with it: 7 * 0.2 = 1.4
    // beats 4 * 0.4 = 1.6, giving 7 and 3.
    for (std::size_t j = 1; j < un; ++j)
      if ((k[j] + 1) * p[j] < (k[best] + 1) * p[best]) best = j;
    ++k[best];
  }
  for (int step = 0; step < -d; ++step) {
    std::size_t best = un;
    // The minimum of one cell can push the total above C; the surplus comes from the workers that
    // stay slowest after giving one up, and no range is emptied.
    for (std::size_t j = 0; j < un; ++j)
      if (k[j] > 1 && (best == un || (k[j] - 1) * p[j] > (k[best] - 1) * p[best])) best = j;
    if (best == un) break;
    --k[best];
  }
  std::vector<int> ends(un);
  for (std::size_t j = 0, s = 0; j < un; ++j) {
    ends[j] = static_cast<int>(s) + k[j] - 1;
    s = static_cast<std::size_t>(ends[j] + 1);
  }
  try {
    if (ends[un - 1] + 1 != C) {
      std::string message = "Failed: " + std::to_string(d) + ", count_cells " + std::to_string(C) +
                            ", last cell " + std::to_string(ends[un - 1]) + "\n";
      for (std::size_t j = 0; j < un; ++j)
        message += std::to_string(j) + ": first " +
                   std::to_string(j == 0 ? 0 : ends[j - 1] + 1) + "\tlast " +
                   std::to_string(ends[j]) + "\n";
      message += "Failed to redistribute cells.\n";
      ErrorCodeText(-7);
      ReportError(message, true);
      throw KestrimRMStop();
    }
    double e_new = 0.0, e_old = 0.0;
    for (std::size_t j = 0; j < un; ++j) {
      e_new = std::max(e_new, k[j] * p[j]);
      e_old = std::max(e_old, m[j] * p[j]);
    }
    hub->write_screen(("          Estimated efficiency of chemistry " +
                       float_text(e_new * 100.0 / e_old) + "\n")
                          .c_str());
    // The slowest worker's estimated time must fall by at least 5 percent to justify moving cells.
    // In the example it falls from 2.0 to 1.4, so the first end, aimed from 4 to 6, moves to 5 at
    // a fraction of 0.5.
    if ((e_old - e_new) / e_old < 0.05) {
      ends = end_cell;
    } else {
      for (std::size_t j = 0; j + 1 < un; ++j)
        ends[j] = end_cell[j] +
                  static_cast<int>(std::trunc((ends[j] - end_cell[j]) * rebalance_fraction));
      ends[un - 1] = C - 1;
    }
    const int moved = MoveCells(ends);
    hub->write_screen(("          Cells shifted between threads     " + std::to_string(moved) +
                       "\n")
                          .c_str());
  } catch (...) {
    ErrorCodeText(-7);
    ReportError("KestrimRM::RebalanceLoad", true);
    throw KestrimRMStop();
  }
}

void KestrimRM::RebalanceLoadPerCell() {
  const int n = nthreads, C = count_chemistry;
  if (!(n > 1 && C >= n)) return;
  const auto un = static_cast<std::size_t>(n);
  const std::vector<double> a(un, 1.0 / n);
  std::vector<double> t;
  t.reserve(static_cast<std::size_t>(C));
  for (std::size_t j = 0; j < un; ++j) {
    // The ranges are consecutive and joined in worker order, so t is indexed by chemistry cell.
    // Clearing the times here keeps a later call from using them again.
    t.insert(t.end(), workers[j]->cell_times.begin(), workers[j]->cell_times.end());
    workers[j]->cell_times.clear();
  }
  // A run that timed no cells (or not every cell) gives nothing to balance by.
  if (t.size() != static_cast<std::size_t>(C)) return;
  double U = 0.0;
  for (double u : t) U += u;
  std::vector<double> W(un, 0.0);
  double W_max = 0.0;
  for (std::size_t j = 0; j < un; ++j) {
    for (int c = start_cell[j]; c <= end_cell[j]; ++c) W[j] += t[static_cast<std::size_t>(c)];
    W_max = std::max(W_max, W[j]);
  }
  if (!(U > 0.0) || !(W_max > 0.0) || !std::isfinite(U)) return;
  double eta = 0.0;
  // Efficiency is the mean worker time over the longest one: times of 1 and 3 give about 0.67.
  for (std::size_t j = 0; j < un; ++j) eta += W[j] / W_max * a[j];
  if (!std::isfinite(eta)) return;
  hub->write_screen(("          Estimated efficiency of chemistry without communication: " +
                     float_text(eta * 100.0) + "\n")
                        .c_str());
  std::vector<int> ends(un);
  int c = 0;
  for (int j = 0; j + 1 < n; ++j) {
    const int s = j == 0 ? 0 : ends[static_cast<std::size_t>(j - 1)] + 1;
    double acc = 0.0;
    for (;;) {
      acc += t[static_cast<std::size_t>(c)] / U;
      // A range grows until it reaches its share 1/n of the time, or until the cells left are just
      // enough for the remaining workers. Times 2, 1, 1, 2, 2 on two workers add up to 0.25,
      // 0.375, 0.5, so cell 2 reaches the share and opens the next range.
      if (acc < a[static_cast<std::size_t>(j)] && C - c > n - j) {
        ++c;
        continue;
      }
      break;
    }
    // A first cell that fills the share alone stays in this range, which would otherwise be empty.
    if (c == s) {
      ends[static_cast<std::size_t>(j)] = c;
      ++c;
    } else {
      ends[static_cast<std::size_t>(j)] = c - 1;
    }
  }
  ends[un - 1] = C - 1;
  if (eta > 0.95) {
    ends = end_cell;
  } else {
    for (std::size_t j = 0; j + 1 < un; ++j) {
      const int delta = ends[j] - end_cell[j];
      const int damped = static_cast<int>(std::trunc(delta * rebalance_fraction));
      ends[j] = end_cell[j] + (damped != 0 ? damped : delta);
    }
  }
  int moved = 0;
  try {
    moved = MoveCells(ends);
  } catch (...) {
    ErrorCodeText(-7);
    ReportError("KestrimRM::RebalanceLoadPerCell", true);
    throw KestrimRMStop();
  }
  hub->write_screen(
      ("          Cells shifted between threads     " + std::to_string(moved) + "\n").c_str());
}

int KestrimRM::MoveCells(const std::vector<int>& new_ends) {
  std::vector<int> new_starts(new_ends.size());
  for (std::size_t j = 0; j < new_ends.size(); ++j)
    new_starts[j] = j == 0 ? 0 : new_ends[j - 1] + 1;
  std::size_t k = 0, l = 0;
  int moved = 0;
  // Both lists of ends ascend, so k and l, the old and new owners of cell c, only step forward.
  // The last new end must be count_chemistry - 1, or l would run past the list.
  for (int c = 0; c < count_chemistry; ++c) {
    while (end_cell[k] < c) ++k;
    while (new_ends[l] < c) ++l;
    if (k == l) continue;
    ++moved;
    IKestrimNorvo& from = *workers[k];
    IKestrimNorvo& to = *workers[l];
    from.engine().move_cell_to(to.engine(), c);
    // PartitionSolids looks for a cell's stored solids in its own worker's bin, so they have to
    // follow the cell.
    if (partition_uz_solids) {
      to.stored_solids.take_cell(from.stored_solids, c);
      from.stored_solids.erase_cell(c);
    }
  }
  // The ranges are replaced only after the loop, which reads end_cell to find the old owners.
  StoreRanges(new_starts, new_ends);
  return moved;
}

}  // namespace kestrim
