// Calculations that are not built yet. The run-order hooks report, as a
// counted input error, that an input needs them; the hooks inside a
// calculation stop the run with that report, since the calculation cannot
// go on without them.

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

int not_available(Kestrim& engine, bool needed, const char* what) {
  if (!needed) return 1;
  engine.report_error(std::string(what) + " are not available yet.");
  ++engine.read.input_error_count;
  return 1;
}

}  // namespace

void Kestrim::calculation_not_available(const char* what) {
  ++read.input_error_count;
  report_error(std::string(what) + " are not available yet.", true);
}

int Kestrim::run_advection() {
  return not_available(*this, true, "Advection calculations");
}
int Kestrim::run_transport() { return not_available(*this, true, "Transport calculations"); }

int Kestrim::surface_model() {
  calculation_not_available("Surfaces with an explicit diffuse layer");
  return 0;
}

int Kestrim::print_surface_block() {
  calculation_not_available("Printed surface compositions");
  return 1;
}

}  // namespace kestrim
