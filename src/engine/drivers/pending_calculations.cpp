// Calculations that are not built yet. The run-order hooks report, as a
// counted input error, that an input needs them; the hooks inside a
// calculation stop the run with that report, since the calculation cannot
// go on without them.

#include "engine/instance/Kestrim.h"

namespace kestrim {

void Kestrim::calculation_not_available(const char* what) {
  ++read.input_error_count;
  report_error(std::string(what) + " are not available yet.", true);
}

}  // namespace kestrim
