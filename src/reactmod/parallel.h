// The module's parallel calls: one loop over instance indices, split
// statically over the threads of the module's team (each thread a block of
// consecutive indices, the same block at every call). Every thread sets
// flush-to-zero and denormals-are-zero first, so that a cell's result does
// not depend on the thread that reacts it. No exception leaves the loop: an
// index whose body throws reports -7.
#pragma once

#include <vector>

#include "reactmod/worker_team.h"
#include "runtime/runtime.h"

namespace kestrim {

template <class Body>
std::vector<int> parallel_statuses(worker_team& team, int count, Body&& body) {
  std::vector<int> statuses(static_cast<std::size_t>(count > 0 ? count : 0), 0);
  auto part = [&](int t) {
    runtime::enable_flush_to_zero();
    const index_block block = block_of(count, team.size(), t);
    for (int i = block.first; i <= block.last; ++i) {
      try {
        statuses[static_cast<std::size_t>(i)] = body(i);
      } catch (...) {
        statuses[static_cast<std::size_t>(i)] = -7;
      }
    }
  };
  team.run(part);
  return statuses;
}

}  // namespace kestrim
