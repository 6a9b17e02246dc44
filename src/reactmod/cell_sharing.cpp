/*
 * Shares the cells of one run among workers, moving queued cells to workers that have run out.
 * Each worker starts with its own range, and work() loops over its queue, then the pool, then
 * ask(), until no cell is left or the run is stopped. A queue belongs to its worker, except while
 * that worker's state is being_served and the giver fills it. location_ follows each move, so that
 * return_cells() can bring the cells home afterwards.
 */
#include "reactmod/cell_sharing.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "engine/state/kinetic_state.h"
#include "reactmod/waits.h"

namespace kestrim {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The ranges must ascend and together cover cells 0 to last.back(), which gives the cell count.
// Costs are used only if last_seconds has one value a cell; otherwise cost_ stays empty and no
// cell is sorted or pooled.
cell_sharing::cell_sharing(const std::vector<int>& first, const std::vector<int>& last,
                           const std::vector<double>& last_seconds, mover& moves,
                           std::chrono::microseconds spin)
    : workers_(static_cast<int>(first.size())),
      first_(first),
      last_(last),
      costly_(std::numeric_limits<double>::infinity()),
      moves_(moves),
      spin_(spin),
      todo_(first.size()),
      state_(first.size()),
      waited_(first.size(), 0.0),
      taken_(first.size(), 0) {
  const int cells = workers_ > 0 ? last.back() + 1 : 0;
  seconds.assign(static_cast<std::size_t>(cells), 0.0);
  equilibria.assign(static_cast<std::size_t>(cells), 0);
  ways.assign(static_cast<std::size_t>(cells), kinetic_integration_state::way_none);
  location_.assign(static_cast<std::size_t>(cells), with_owner);
  remaining_.store(cells, std::memory_order_relaxed);
  for (std::atomic<int>& s : state_) s.store(works, std::memory_order_relaxed);
  // A cell that took more than an eighth of a worker's share of the last
  // run is costly.
  if (last_seconds.size() == static_cast<std::size_t>(cells)) {
    cost_ = last_seconds;
    double total = 0.0;
    for (const double s : cost_) total += s;
    // With 4 workers and 64 s in total a share is 16 s, so a cell above 2 s is costly.
    costly_ = total / (8.0 * workers_);
  }
}

void cell_sharing::announce() {
  events_.fetch_add(1, std::memory_order_release);
  wake_all(events_);
}

void cell_sharing::stop() {
  stopped_.store(true, std::memory_order_release);
  announce();
}

void cell_sharing::work(int w, const std::function<void(int)>& react) {
  const auto uw = static_cast<std::size_t>(w);
  std::deque<int>& mine = todo_[uw];
  try {
    for (int i = first_[uw]; i <= last_[uw]; ++i) mine.push_back(i);
    // The costliest first: what is left at the end of the run is quick.
    if (!cost_.empty())
      std::stable_sort(mine.begin(), mine.end(), [this](int a, int b) {
        return cost_[static_cast<std::size_t>(a)] > cost_[static_cast<std::size_t>(b)];
      });
    for (;;) {
      if (!mine.empty()) {
        const int i = mine.front();
        mine.pop_front();
        // hand_over() runs only between reactions, so cells queued behind a long one would be
        // stuck until it ends; from the pool others can take them meanwhile.
        if (!mine.empty() && !cost_.empty() && cost_[static_cast<std::size_t>(i)] > costly_)
          offer(w);
        react(i);
        if (i < first_[uw] || i > last_[uw]) ++taken_[uw];
        // Finishing the last cell wakes the workers waiting in ask(), which then find the count at
        // zero and return.
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) announce();
        hand_over(w);
        continue;
      }
      if (take(w)) continue;
      if (!ask(w)) return;
    }
  } catch (...) {
    // A cell whose reaction threw is never counted off remaining_, so without the stop the others
    // could wait for ever.
    stop();
    throw;
  }
}

// Puts the cells that worker w has still to do into the pool, costliest
// first among those there.
void cell_sharing::offer(int w) {
  std::deque<int>& mine = todo_[static_cast<std::size_t>(w)];
  {
    const std::lock_guard<std::mutex> lock(pool_mutex_);
    while (!mine.empty()) {
      const int c = mine.front();
      moves_.to_pool(w, c);
      mine.pop_front();
      pool_.insert(std::upper_bound(pool_.begin(), pool_.end(), c,
                                    [this](int a, int b) {
                                      return cost_[static_cast<std::size_t>(a)] >
                                             cost_[static_cast<std::size_t>(b)];
                                    }),
                   c);
      location_[static_cast<std::size_t>(c)] = in_pool;
      pooled_.fetch_add(1, std::memory_order_release);
    }
  }
  announce();
}

// Takes the first cell of the pool into worker w's engine.
bool cell_sharing::take(int w) {
  // A quick look without the lock; the pool is tested again under it, as another worker may have
  // emptied it in between.
  if (pooled_.load(std::memory_order_acquire) == 0) return false;
  const std::lock_guard<std::mutex> lock(pool_mutex_);
  if (pool_.empty()) return false;
  const int c = pool_.front();
  // Moved before it is unlisted: if the move throws, the cell still counts as pooled.
  moves_.from_pool(w, c);
  pool_.pop_front();
  pooled_.fetch_sub(1, std::memory_order_release);
  location_[static_cast<std::size_t>(c)] = w;
  todo_[static_cast<std::size_t>(w)].push_back(c);
  return true;
}

// The later half of worker w's cells to each worker that asks, while w has
// two or more.
void cell_sharing::hand_over(int w) {
  std::deque<int>& mine = todo_[static_cast<std::size_t>(w)];
  for (int t = 0; t < workers_ && mine.size() >= 2; ++t) {
    std::atomic<int>& their_state = state_[static_cast<std::size_t>(t)];
    int expected = asks;
    if (t == w ||
        !their_state.compare_exchange_strong(expected, being_served, std::memory_order_acq_rel))
      continue;
    std::deque<int>& theirs = todo_[static_cast<std::size_t>(t)];
    // Of 5 cells 2 go and 3 stay; the next asker gets 1 of the 3, and one more gets 1 of the last
    // 2.
    const auto give = static_cast<std::ptrdiff_t>(mine.size() / 2);
    theirs.clear();
    // The asker is served, also with what has moved when a move fails.
    try {
      for (auto c = mine.end() - give; c != mine.end(); ++c) {
        moves_.between(w, t, *c);
        location_[static_cast<std::size_t>(*c)] = t;
        theirs.push_back(*c);
      }
    } catch (...) {
      mine.erase(mine.end() - static_cast<std::ptrdiff_t>(theirs.size()), mine.end());
      their_state.store(served, std::memory_order_release);
      announce();
      throw;
    }
    mine.erase(mine.end() - give, mine.end());
    their_state.store(served, std::memory_order_release);
    announce();
  }
}

// True means that w's request was served or that the pool showed cells. Another worker may empty
// the pool first; work() then simply asks again.
bool cell_sharing::ask(int w) {
  const auto asked = std::chrono::steady_clock::now();
  std::atomic<int>& state = state_[static_cast<std::size_t>(w)];
  state.store(asks, std::memory_order_release);
  bool more = true;
  for (;;) {
    // The count of changes is read before the conditions: a change made
    // after it wakes the wait below.
    const unsigned events = events_.load(std::memory_order_acquire);
    const int now = state.load(std::memory_order_acquire);
    if (now == served) {
      state.store(works, std::memory_order_relaxed);
      break;
    }
    if (now == asks) {
      const bool pooled = pooled_.load(std::memory_order_acquire) > 0;
      const bool ended = remaining_.load(std::memory_order_acquire) == 0 ||
                         stopped_.load(std::memory_order_acquire);
      if (pooled || ended) {
        // Unless a worker has begun to serve w meanwhile.
        int expected = asks;
        // Withdrawing the request and claiming it in hand_over() are exchanges on the same value,
        // so only one succeeds. If the giver won, w must wait for served, or both would use the
        // queue at once.
        if (state.compare_exchange_strong(expected, works, std::memory_order_acq_rel)) {
          more = pooled;
          break;
        }
        continue;
      }
    }
    await(events_, [events](unsigned e) { return e != events; }, spin_);
  }
  waited_[static_cast<std::size_t>(w)] += seconds_since(asked);
  return more;
}

// Must run after all workers have left work(), since location_ is read here without a lock. Cells
// left in the pool by a stopped run go back to their owners too.
void cell_sharing::return_cells() {
  for (int w = 0; w < workers_; ++w)
    for (int c = first_[static_cast<std::size_t>(w)]; c <= last_[static_cast<std::size_t>(w)];
         ++c) {
      int& at = location_[static_cast<std::size_t>(c)];
      if (at == in_pool)
        moves_.from_pool(w, c);
      else if (at >= 0 && at != w)
        moves_.between(at, w, c);
      at = with_owner;
    }
}

}  // namespace kestrim
