// Work sharing of one run of the cells, where neither printed chemistry nor
// selected-output rows have to come out of each worker's engine in cell
// order. Every worker reacts the cells of its range in its own engine,
// costliest first (by the last run's seconds); one that has none left asks
// for more, and the next worker that finishes a cell with two or more still
// to do hands the asker the later half of them, moving them into the
// asker's engine (idle while it waits). A worker about to react a cell that
// was costly in the last run puts the cells it has still to do into a pool
// first, from which any worker takes them one by one, so that they do not
// wait for the costly cell. So a costly cell keeps only its own worker
// busy. After the run every cell goes back to the engine of the worker
// whose range holds it; a cell's reaction does not depend on the engine
// that reacts it.
//
// A worker that waits (for cells, or for the run to end) spins briefly and
// then blocks (waits.h); every change it may wait for wakes it: cells
// handed to it, cells put into the pool, the last cell reacted, a worker
// failed.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrim {

class cell_sharing {
 public:
  // Where a cell is held: the engine of the worker whose range holds it,
  // the pool, or else the engine of the worker numbered so.
  static constexpr int with_owner = -1;
  static constexpr int in_pool = -2;

  // How the cells move between the holders, one cell at a time. to_pool and
  // from_pool are called one at a time (under the pool's lock); between by
  // the worker `from` while the worker `to` waits for the cells.
  class mover {
   public:
    virtual void to_pool(int worker, int cell) = 0;
    virtual void from_pool(int worker, int cell) = 0;
    virtual void between(int from, int to, int cell) = 0;

   protected:
    ~mover() = default;
  };

  // The workers' ranges (first[w] to last[w], consecutive, from cell 0) and
  // the seconds every cell took in the last run that shared them (empty
  // when there was none: then the cells go in order, and none is costly);
  // how long a waiting worker spins before it blocks.
  cell_sharing(const std::vector<int>& first, const std::vector<int>& last,
               const std::vector<double>& last_seconds, mover& moves,
               std::chrono::microseconds spin);

  // Worker w's part of the run, on a thread of its own: reacts cells until
  // every cell is reacted or a worker failed. react(cell) reacts a cell
  // that w's engine holds. When react throws, the run stops (no other
  // worker waits any longer) and the exception passes on.
  void work(int w, const std::function<void(int)>& react);

  // Ends the run for the workers that wait: a worker failed.
  void stop();

  // After the run, on one thread: every cell back to the engine of the
  // worker whose range holds it.
  void return_cells();

  int location(int cell) const { return location_[static_cast<std::size_t>(cell)]; }
  // Seconds that worker w waited for cells, and the cells of other ranges
  // it reacted.
  double waited(int w) const { return waited_[static_cast<std::size_t>(w)]; }
  int taken(int w) const { return taken_[static_cast<std::size_t>(w)]; }
  // Whether worker w waits for cells now.
  bool asking(int w) const {
    return state_[static_cast<std::size_t>(w)].load(std::memory_order_acquire) == asks;
  }

  // The seconds, the equilibria and the way of the kinetic step of each
  // cell's reaction, written by the worker that reacts it.
  std::vector<double> seconds;
  std::vector<int> equilibria;
  std::vector<int> ways;

 private:
  enum : int { works, asks, being_served, served };
  void offer(int w);
  bool take(int w);
  void hand_over(int w);
  // Waits for cells: true once there are cells for w, false when the run
  // has ended for it.
  bool ask(int w);
  // Wakes every worker that waits.
  void announce();

  int workers_;
  std::vector<int> first_, last_;
  std::vector<double> cost_;  // the last run's seconds of each cell, or empty
  double costly_;             // a cell of more seconds than this is costly
  mover& moves_;
  std::chrono::microseconds spin_;
  // The cells each worker's engine holds and has still to react, in order:
  // changed by the worker itself, and by a worker that serves it while it
  // asks.
  std::vector<std::deque<int>> todo_;
  std::vector<std::atomic<int>> state_;
  std::vector<int> location_;
  std::atomic<int> remaining_;  // cells not reacted yet
  // The pool: cells a worker put aside before a costly cell.
  std::mutex pool_mutex_;
  std::deque<int> pool_;
  std::atomic<int> pooled_{0};
  std::atomic<bool> stopped_{false};
  // Counts the changes a waiting worker may wait for.
  std::atomic<unsigned> events_{0};
  std::vector<double> waited_;
  std::vector<int> taken_;
};

}  // namespace kestrim
