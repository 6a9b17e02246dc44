// Isotopes of a calculation: the moles of every isotope of an initial
// solution from the isotope values it gives in their units, and the isotope
// ratios and alphas, with every calculated value, after each equilibrium.

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/classes/Solution.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The unit of an isotope value, by its name compared without regard to case.
enum class isotope_unit { permil, percent, tritium, unknown };

// Names are matched whole after lowering, so "PMC" gives percent, while a spelling not listed
// here, even one that differs by a blank, gives unknown. What unknown leads to is left to the
// callers: the moles calculation reports an input error and goes on, the ratio calculation stops.
isotope_unit unit_of(const char* units) {
  const std::string name = lowered_copy(units);
  if (name == "permil") return isotope_unit::permil;
  if (name == "pct" || name == "pmc") return isotope_unit::percent;
  if (name == "tu" || name == "pci/l") return isotope_unit::tritium;
  return isotope_unit::unknown;
}

}  // namespace

// Zeroing comes first, so an isotope that this solution gives no value for does not keep the moles
// of an earlier one. H and O take their totals from the reaction step. The other elements take the
// concentration of the current model times its water mass, so the model must already hold this
// solution when the method is called.
void Kestrim::set_initial_isotope_moles(cxxSolution& solution) {
  for (const auto& isotope : isotopes.master_isotopes) values_of(*isotope).moles = 0.0;
  if (const isotope_definition* h = find_master_isotope("H"))
    calculate_isotope_moles(h->isotope_element, solution, step.total_hydrogen);
  if (const isotope_definition* o = find_master_isotope("O"))
    calculate_isotope_moles(o->isotope_element, solution, step.total_oxygen);
  for (const auto& [name, total] : solution.totals) {
    const isotope_definition* major = find_master_isotope(name.c_str());
    if (major == nullptr || major->is_minor != 0) continue;
    calculate_isotope_moles(major->isotope_element, solution,
                            calc_total(name.c_str()) * model.water_mass_aq);
  }
  // The flag ends up 1 if at least one minor isotope has received a positive amount.
  drivers.initial_isotopes_on = 0;
  for (const auto& isotope : isotopes.master_isotopes)
    if (isotope->is_minor == 1 && values_of(*isotope).moles > 0.0) drivers.initial_isotopes_on = 1;
}

// Finds the moles of the major isotope for which all isotopes of the element add up to total, by
// rescaling a trial value. The work is done on copies, and the stored amounts change only after
// convergence. For H and O the step totals are then replaced as well. Returns false, with a
// warning, when there is nothing to divide up.
bool Kestrim::calculate_isotope_moles(const element_record* element, cxxSolution& solution,
                                      double total) {
  const char* element_name = element != nullptr ? element->name : "";
  // Written as a negated comparison so that a NaN total is turned away too.
  if (!(total > 0.0)) {
    report_warning(format_string(
        "Cannot calculate molality of isotopes, molality of element is zero, %s", element_name));
    return false;
  }

  // The isotopes of the element: H and O as majors with ratio 1, then those
  // the solution gives values for.
  struct working_isotope {
    const isotope_definition* isotope;
    IsotopeResults::amount amount;
  };
  std::vector<working_isotope> working;
  for (const char* name : {"H", "O"}) {
    const isotope_definition* major = find_master_isotope(name);
    if (major == nullptr || major->isotope_element != element) continue;
    working.push_back({major, values_of(*major)});
    // The ratio of 1 is set on the copy and reaches the stored values with the rest of the amount
    // after convergence.
    working.back().amount.input_ratio = 1.0;
  }
  if (solution.initial_data != nullptr)
    for (const auto& [name, comp] : solution.initial_data->comps) {
      const isotope_definition* isotope = find_master_isotope(name.c_str());
      if (isotope != nullptr && isotope->isotope_element == element)
        working.push_back({isotope, values_of(*isotope)});
    }

  // A value in units must give a positive amount of its isotope.
  for (const working_isotope& entry : working) {
    if (entry.isotope->is_minor == 0) continue;
    const isotope_unit unit = unit_of(entry.isotope->ratio_units);
    const double ratio = entry.amount.input_ratio;
    // A permil value is a deviation from the standard, so it may be negative down to -1000, where
    // (ratio / 1000 + 1) reaches zero. The other units are plain multiples of the standard and
    // must not fall below zero.
    const bool negative = (unit == isotope_unit::permil && ratio < -1000.0) ||
                          (unit != isotope_unit::permil && ratio < 0.0);
    if (negative) {
      report_input_error_and_stop(format_string(
          "Isotope value %g %s of %s gives a negative amount in "
          "solution %d.",
          ratio, entry.isotope->ratio_units, entry.isotope->isotope_name, solution.n_user));
    }
  }

  const int passes = knobs.iterations;
  if (passes < 1) report_error_and_stop("Failed to converge in CALCULATE_ISOTOPE_MOLES.");
  // The first trial gives the whole total to the major isotope. With a total of 1 and one minor at
  // -20 permil of a standard ratio of 0.01, the first sum is 1 + 0.0098 = 1.0098, major becomes
  // 0.990295, and the second sum is 1 within rounding.
  double major = total;  // moles of the major isotope
  bool converged = false;
  for (int pass = 0; pass < passes; ++pass) {
    double sum = 0.0;
    for (working_isotope& entry : working) {
      const isotope_definition& isotope = *entry.isotope;
      const double ratio = entry.amount.input_ratio;
      double& moles = entry.amount.moles;
      if (isotope.is_minor == 0) {
        moles = major;
      } else {
        switch (unit_of(isotope.ratio_units)) {
          case isotope_unit::permil:
            // Permil amounts follow the trial value of the major isotope, so they change from pass
            // to pass; percent and tritium amounts stay the same in each pass.
            moles = (ratio / 1000.0 + 1.0) * isotope.standard_ratio * major;
            break;
          case isotope_unit::percent:
            moles = ratio / 100.0 * isotope.standard_ratio * total;
            break;
          case isotope_unit::tritium:
            // Mass of water over its formula weight is moles of water, so the amount depends on
            // the water present and not on the element's total.
            moles = isotope.standard_ratio * ratio * model.water_mass_aq / tables.water_gfw;
            break;
          case isotope_unit::unknown:
            // The run is not stopped here: the isotope counts as zero moles and the loop
            // continues, so the message is repeated in each pass.
            report_input_error(
                format_string("Isotope units not recognized, %s",
                              isotope.ratio_units != nullptr ? isotope.ratio_units : ""));
            moles = 0.0;
            break;
        }
      }
      sum += moles;
    }
    if (std::fabs(total - sum) < total * knobs.convergence_tolerance) {
      converged = true;
      break;
    }
    // The isotopes must add up to something to be scaled to the total.
    if (!(sum > 0.0)) break;
    // With a fixed minor amount several passes are needed: for a total of 1 and a fixed 0.1, major
    // goes 1, 0.9091, 0.9009 and on towards 0.9.
    major *= total / sum;
  }
  if (!converged) report_error_and_stop("Failed to converge in CALCULATE_ISOTOPE_MOLES.");

  for (const working_isotope& entry : working)
    if (const isotope_definition* stored = find_master_isotope(entry.isotope->isotope_name))
      values_of(*stored) = entry.amount;
  const isotope_definition* h = find_master_isotope("H");
  const isotope_definition* o = find_master_isotope("O");
  // From here on the step's hydrogen, and likewise its oxygen below, means the major isotope
  // alone; the minor isotopes are held in their own moles.
  if (h != nullptr && h->isotope_element == element) {
    step.total_hydrogen = major;
    results.total_hydrogen = major;
  }
  if (o != nullptr && o->isotope_element == element) {
    step.total_oxygen = major;
    results.total_oxygen = major;
  }
  return true;
}

// Earlier calculated values are dropped whatever the print switches say. Each switch then decides
// whether its group is evaluated, and a group switched off keeps the entries it had.
void Kestrim::calc_isotope_ratios_and_alphas() {
  isotope_results.calculated_values.clear();
  if (print.isotope_ratios != 0) {
    for (auto& ratio : isotopes.isotope_ratios) {
      const isotope_definition* isotope =
          ratio->ratio_isotope != nullptr ? find_master_isotope(ratio->ratio_isotope) : nullptr;
      const master_record* master = isotope != nullptr ? isotope->isotope_master : nullptr;
      calculate_value* value = find_calculate_value(ratio->ratio_name);
      // Only an isotope of the current model has a ratio in this result.
      if (master == nullptr || master->species == nullptr || values_of(master->species).in_model == 0 ||
          value == nullptr) {
        // An empty record overwrites the entry, so a ratio from a previous equilibrium cannot be
        // taken for a current one.
        values_of(*ratio) = IsotopeResults::ratio{};
        continue;
      }
      const double result = evaluate_calculated_value(*value);
      IsotopeResults::ratio& stored = values_of(*ratio);
      // The exact comparison is intended: isotope_not_calculated is a marker value, not a computed
      // number.
      if (result == isotope_not_calculated) {
        stored = IsotopeResults::ratio{};
        continue;
      }
      stored.value = result;
      switch (unit_of(isotope->ratio_units)) {
        case isotope_unit::permil:
          // The reverse of the permil formula used for the initial moles: a ratio of 0.0098
          // against a standard of 0.01 gives -20.
          stored.in_units = (result / isotope->standard_ratio - 1.0) * 1000.0;
          break;
        case isotope_unit::percent:
          stored.in_units = result / isotope->standard_ratio * 100.0;
          break;
        case isotope_unit::tritium: stored.in_units = result / isotope->standard_ratio; break;
        case isotope_unit::unknown:
          report_error_and_stop(
              format_string("Did not recognize isotope units in convert_isotope, %s",
                            isotope->ratio_units != nullptr ? isotope->ratio_units : ""));
          break;
      }
    }
  }
  if (print.isotope_alphas != 0)
    for (auto& alpha : isotopes.isotope_alphas) {
      calculate_value* value = find_calculate_value(alpha->alpha_name);
      // Each alpha gets an entry, and one without a definition holds the marker value.
      isotope_results.alphas[alpha.get()] =
          value != nullptr ? evaluate_calculated_value(*value) : isotope_not_calculated;
    }
}

}  // namespace kestrim
