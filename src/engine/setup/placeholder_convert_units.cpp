// PLACEHOLDER, to be dropped when the unit conversion of solution input
// lands on main: concentrations per kilogram of water only.

#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

// Turns each input concentration into total moles: scale by the unit prefix, divide by the formula
// weight for gram units, multiply by mass_water. For example 10 in "mmol/kgw" with 2 kg of water
// gives 10 * 0.001 * 2 = 0.02.
int Kestrim::convert_units(cxxSolution& solution) {
  if (!solution.new_def || !solution.initial_data)
    report_error("Missing data for convert_units", true);
  cxxISolution& input = *solution.initial_data;
  for (const auto& [name, comp] : input.comps) {
    // Zeroed before the tests, so an entry skipped below still has a total, of 0.
    solution.totals[name] = 0.0;
    if (name == "H(1)" || name == "E" || comp.concentration <= 0.0) continue;
    // An entry's own units win over those of the whole solution.
    const std::string units = comp.units.empty() ? input.units : comp.units;
    if (units.find("kgw") == std::string::npos) {
      tidy_step_not_available("Concentrations not per kilogram of water");
      continue;
    }
    double c = comp.concentration;
    if (units[0] == 'm') c *= 0.001;
    if (units[0] == 'u') c *= 1e-6;
    if (units.find("g/") != std::string::npos) {
      const master_record* master = find_master_sorted(name.substr(0, name.find(' ')).c_str());
      if (master != nullptr && master->formula_weight != 0.0) c /= master->formula_weight;
    }
    solution.totals[name] = c * solution.mass_water;
  }
  input.units = "Mol/kgw";
  return 1;
}

}  // namespace kestrim
