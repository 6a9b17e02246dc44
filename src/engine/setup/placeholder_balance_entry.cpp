// PLACEHOLDER, to be dropped when the model equations land on main: the
// one summation-list routine that the balance entries of a species use.

#include <cmath>

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::add_species_balance_entry(unknown_record* unknown, const double* source,
                                       double coefficient, const double* derivative_source) {
  if (unknown == nullptr || std::fabs(coefficient) <= 1e-9) return 1;
  model.species_balance_entries.push_back({unknown, source, coefficient, derivative_source});
  return 1;
}

}  // namespace kestrim
