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

int Kestrim::run_inverse_models() { return 1; }

int Kestrim::surface_model() {
  calculation_not_available("Surfaces with an explicit diffuse layer");
  return 0;
}

int Kestrim::print_surface_block() {
  calculation_not_available("Printed surface compositions");
  return 1;
}

// Isotope values of a solution stay as read; their moles are not computed.
int Kestrim::set_initial_isotope_moles(cxxSolution& solution) {
  if (!solution.isotopes.empty())
    report_warning(format_string("Isotope calculations are not available yet; isotope values of "
                                 "solution %d are kept as read.",
                                 solution.n_user));
  return 1;
}

}  // namespace kestrim
