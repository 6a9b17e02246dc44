// Settings of a run of cells (RUN_CELLS) and the number selections that the
// RUN_CELLS, DELETE and DUMP blocks share.
#pragma once

#include <set>
#include <string>

#include "engine/base/KSTR_io.h"

namespace kestrim {

// A set of user numbers. Given with no numbers means every entity of the
// kind where a selection is applied to a map.
struct NumberSelection {
  std::set<int> numbers;
  bool given = false;
};

// The RUN_CELLS settings: time step and start time in seconds (the marker
// below when not given) and the cells to react.
class runner : public KSTR_base {
 public:
  static constexpr double not_given = -98.7654321;

  explicit runner(KSTR_io* io = nullptr) : KSTR_base(io) {}
  ~runner() override = default;
  runner(const runner&) = default;
  runner& operator=(const runner&) = default;

  double time_step = not_given;
  double start_time = not_given;
  NumberSelection cells;
  bool running = false;
};

}  // namespace kestrim
