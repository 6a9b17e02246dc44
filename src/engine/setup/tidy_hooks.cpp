// The report of a step of the tidy or of a calculation that the input needs
// and the engine cannot do: it counts an input error, so that the tidy ends
// the run instead of going on with incomplete definitions.

#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::tidy_step_not_available(const char* what) {
  report_error(std::string(what) + " is not available yet.");
  ++read.input_error_count;
  return 0;
}

}  // namespace kestrim
