// Helpers shared by the kinetics integrators.
#pragma once

#include <string>

#include "engine/base/KSTR_io.h"
#include "engine/kinetics/kinetic_cell.h"

namespace kestrim {

// printf-style text of a message.
template <class... Args>
std::string format_text(const char* format, Args... args) {
  std::string text;
  format_append(text, format, args...);
  return text;
}

// An equilibrium of the integration returned negative concentrations: the
// calculation stops.
inline void stop_negative(kinetic_cell& cell) {
  cell.stop(format_text("Negative concentration in solution %d. Stopping calculation.",
                        cell.current_cell()));
}

}  // namespace kestrim
