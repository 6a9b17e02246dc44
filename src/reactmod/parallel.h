// The module's parallel regions: one shared-memory loop over instance
// indices with a fixed thread count and a static split. Every thread sets
// flush-to-zero and denormals-are-zero first, so that a cell's result does
// not depend on the thread that reacts it. No exception leaves the region:
// an index whose body throws reports -7.
#pragma once

#include <vector>

#include "runtime/runtime.h"

namespace kestrim {

template <class Body>
std::vector<int> parallel_statuses(int nthreads, int count, Body&& body) {
  std::vector<int> statuses(static_cast<std::size_t>(count > 0 ? count : 0), 0);
#pragma omp parallel num_threads(nthreads)
  {
    runtime::enable_flush_to_zero();
#pragma omp for schedule(static)
    for (int i = 0; i < count; ++i) {
      try {
        statuses[static_cast<std::size_t>(i)] = body(i);
      } catch (...) {
        statuses[static_cast<std::size_t>(i)] = -7;
      }
    }
  }
  return statuses;
}

}  // namespace kestrim
