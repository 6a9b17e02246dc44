// Concentrations of SOLUTION input, given per liter, per kilogram of
// solution or per kilogram of water, in moles, grams or equivalents with
// the prefixes m and u, turned into moles for the solution's mass of water.

#include <cmath>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

int Kestrim::convert_units(cxxSolution& solution) {
  if (!solution.new_def || !solution.initial_data) {
    report_input_error_and_stop("Missing data for convert_units");
  }
  cxxISolution& input = *solution.initial_data;
  const bool per_liter = contains(input.units, "/l");
  if (per_liter && !(solution.density > 0.0)) {
    // A density of 0 or less cannot turn liters into kilograms.
    report_input_error(
        format_string("Density must be greater than 0, found %g.", solution.density));
    return 1;
  }

  // Grams of hydrogen and hydroxide ions per kilogram of solution.
  double gfw_h = 0.0;
  double gfw_oh = 0.0;
  formula_gfw_cached("H", gfw_h);
  formula_gfw_cached("OH", gfw_oh);
  double solutes = 0.0;
  if (initial_solution_pass == 0) {
    solutes = std::exp(-solution.ph * model.ln10) * gfw_h +
              std::exp((solution.ph - 14.0) * model.ln10) * gfw_oh;
  } else {
    const double volume = basic_solution_volume();
    if (const species_record* h = tables.hydrogen_ion_species)
      solutes += values_of(h).moles / volume * gfw_h;
    if (const species_record* oh = find_species("OH-"))
      solutes += values_of(oh).moles / volume * gfw_oh;
  }

  for (auto& [name, comp] : input.comps) {
    const master_record* named = find_master_sorted(name.c_str());
    if (named != nullptr && named->isotope != 0) continue;
    solution.totals[name] = 0.0;
    // A negative alkalinity is kept: an acid water has one.
    std::string lower = name;
    string_tolower(lower);
    const bool acid_alkalinity = comp.concentration < 0.0 && contains(lower, "alk");
    if (name == "H(1)" || name == "E" || (comp.concentration <= 0.0 && !acid_alkalinity)) continue;

    double gfw = comp.gfw;
    if (gfw <= 0.0) {
      if (!comp.as_formula.empty()) {
        double computed = 0.0;
        if (formula_gfw_cached(comp.as_formula.c_str(), computed)) {
          gfw = computed;
        } else {
          input_fault(format_string("Could not compute gfw, %s.", comp.as_formula.c_str()), false);
        }
        if (name == "Alkalinity" && comp.as_formula == "CaCO3") {
          gfw /= 2.0;
          report_warning(format_string(
              "Equivalent wt for alkalinity should be Ca.5(CO3).5. Using %g g/eq.", gfw));
        }
      } else {
        const std::string first_word = name.substr(0, name.find(' '));
        const master_record* master = find_master_sorted(first_word.c_str());
        if (master == nullptr) {
          input_fault(format_string("Could not find gfw, %s.", name.c_str()), false);
          continue;
        }
        gfw = master->formula_weight;
      }
    }

    double c = comp.concentration;
    if (per_liter) c /= solution.density;
    const std::string& units = comp.units;
    if (!units.empty() && units[0] == 'm')
      c *= 1e-3;
    else if (!units.empty() && units[0] == 'u')
      c *= 1e-6;
    if (contains(units, "g/kgs") || contains(units, "g/l"))
      solutes += c;
    else if (contains(units, "Mol/kgs") || contains(units, "Mol/l") || contains(units, "eq/l"))
      solutes += c * gfw;
    if (contains(units, "g/") && gfw != 0.0) c /= gfw;
    solution.totals[name] = c;
  }

  if (contains(input.units, "kgs") || per_liter) {
    const double water_fraction = 1.0 - 0.001 * solutes;  // kg of water per kg of solution
    if (water_fraction <= 0.0) {
      input_fault(
          "Solute mass exceeds solution mass in conversion from /kgs to /kgw.\n"
          "Mass of water is negative.",
          false);
    } else {
      solution.totals.scale(1.0 / water_fraction);
    }
  }
  solution.totals.scale(solution.mass_water);
  step.mass_water = solution.mass_water;
  input.units = "Mol/kgw";
  return 1;
}

}  // namespace kestrim
