// The isotopes of a result: the printed blocks of the isotopes of an initial
// solution, of the isotope ratios and of the alphas, and the selected-output
// columns of isotope ratios and calculated values.

#include <cmath>
#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Whether some minor isotope takes part in the result: its master has a
// total, or its master species has moles.
bool minor_isotope_present(const Kestrim& engine) {
  for (const auto& isotope : engine.isotopes.master_isotopes) {
    if (isotope->is_minor == 0) continue;
    // Totals are kept by master record, so the isotope is looked up by its name. One without a
    // master is passed over and does not end the search.
    const master_record* master = engine.find_master_sorted(isotope->isotope_name);
    if (master == nullptr) continue;
    // The species is read only when the total is not positive, and only after its pointer is
    // tested. One minor isotope that passes is enough.
    if (engine.values_of(master).total > 0.0 ||
        (master->species != nullptr && engine.values_of(master->species).moles > 0.0))
      return true;
  }
  return false;
}

// A name with its "_" shown as blanks.
std::string with_blanks(const char* name) {
  std::string text = name != nullptr ? name : "";
  for (char& c : text)
    if (c == '_') c = ' ';
  return text;
}

}  // namespace

// Groups the isotopes by element. For each major isotope the same list is walked twice, first to
// see whether a minor isotope of its element has moles, then to print the rows. This block belongs
// to initial solutions, while the ratio and alpha blocks are left out there.
void Kestrim::write_isotope_block() {
  if (print.initial_isotopes == 0 || print.all == 0 || run.run_state != RS_INITIAL_SOLUTION ||
      drivers.initial_isotopes_on == 0)
    return;
  write_centered_heading("Isotopes");
  write_output(format_string("%10s\t%12s\t%12s\t%12s\t%12s\n\n", "Isotope", "Molality", "Moles",
                             "Ratio", "Units"));
  // Dividing moles by this mass gives the molality column: 0.02 mol in 2 kg of water is shown as
  // 0.01.
  const double w = model.water_mass_aq;
  for (const auto& major : isotopes.master_isotopes) {
    if (major->is_minor != 0) continue;
    bool present = false;
    for (const auto& minor : isotopes.master_isotopes)
      if (minor->is_minor == 1 && minor->isotope_element == major->isotope_element &&
          values_of(*minor).moles > 0.0)
        present = true;
    // A major isotope whose minor isotopes all lack moles gets no rows, not even its own.
    if (!present) continue;
    write_output(format_string("%10s\t%12.5e\t%12.5e\n", major->isotope_name,
                               values_of(*major).moles / w, values_of(*major).moles));
    // Once one minor isotope of the element has moles, all of its minor isotopes are listed,
    // including those with zero moles.
    for (const auto& minor : isotopes.master_isotopes) {
      if (minor.get() == major.get() || minor->is_minor != 1 ||
          minor->isotope_element != major->isotope_element)
        continue;
      write_output(format_string("%10s\t%12.5e\t%12.5e\t%12.5e\t%12s\n", minor->isotope_name,
                                 values_of(*minor).moles / w, values_of(*minor).moles,
                                 values_of(*minor).input_ratio,
                                 minor->ratio_units != nullptr ? minor->ratio_units : ""));
    }
    write_output("\n");
  }
}

// The search for a minor isotope comes last in the condition, so it runs only when the print
// switches and the run state allow the block.
void Kestrim::print_ratio_block() {
  if (print.isotope_ratios == 0 || print.all == 0 || run.run_state == RS_INITIAL_SOLUTION ||
      !minor_isotope_present(*this))
    return;
  write_centered_heading("Isotope Ratios");
  write_output(format_string("%25s\t%12s\t%15s\n\n", "Isotope Ratio", "Ratio", "Input Units"));
  for (const auto& ratio : isotopes.isotope_ratios) {
    const IsotopeResults::ratio& value = values_of(*ratio);
    // The marker for a ratio that was not calculated is matched exactly, so it has to be stored
    // unchanged for the row to be left out.
    if (value.value == isotope_not_calculated) continue;
    // The units belong to the isotope's definition, not to the ratio. If the isotope name, its
    // definition or its units are absent, the units column stays empty and the row is still
    // printed.
    const isotope_definition* isotope =
        ratio->ratio_isotope != nullptr ? find_master_isotope(ratio->ratio_isotope) : nullptr;
    const char* units = isotope != nullptr && isotope->ratio_units != nullptr ? isotope->ratio_units
                                                                              : "";
    write_output(format_string("     %-20s\t%12.5e\t%15.5g  %-10s\n",
                               with_blanks(ratio->ratio_name).c_str(), value.value,
                               value.in_units, units));
  }
  write_output("\n");
}

// Prints each calculated alpha beside 1000 ln(alpha). An alpha that names an expression gets one
// more column, computed from that expression at the temperature shown in the heading.
void Kestrim::print_alpha_block() {
  if (print.isotope_alphas == 0 || print.all == 0 || run.run_state == RS_INITIAL_SOLUTION ||
      !minor_isotope_present(*this))
    return;
  write_centered_heading("Isotope Alphas");
  write_output(format_string("%75s\n", "1000ln(Alpha)"));
  write_output(format_string("%79s\n", "----------------------"));
  write_output(format_string("%-37s%14s%14s%12.1f C\n\n", "     Isotope Ratio", "Solution alpha",
                             "Solution", model.temperature_c));
  for (const auto& alpha : isotopes.isotope_alphas) {
    const double a = alpha_value_of(*alpha);
    if (a == isotope_not_calculated) continue;
    const std::string name = with_blanks(alpha->alpha_name);
    // The logarithm of an alpha that is not positive is shown as -999.999.
    const double thousand_ln = a > 0.0 ? 1000.0 * std::log(a) : -999.999;
    if (alpha->alpha_expression != nullptr) {
      // Multiplying a base-10 logarithm by ln 10 and by 1000 puts it on the scale of the column
      // before it. A logarithm of 0.004 gives 0.004 * 1000 * 2.302585, about 9.21, to compare with
      // 1000 ln(alpha).
      const double g = calc_lk_named(alpha->alpha_expression) * 1000.0 * model.ln10;
      write_output(format_string("%-37s%14.5g%14.5g%14.5g\n", name.c_str(), a, thousand_ln, g));
    } else {
      write_output(format_string("%-37s%14.5g%14.5g\n", name.c_str(), a, thousand_ln));
    }
  }
  write_output("\n");
}

// Writes one column for every name in the definition, found or not, so the number of columns does
// not depend on the result. The current selected output must be set before the call, as it is
// dereferenced at once.
void Kestrim::write_ratio_columns() {
  const SelectedOutput& definition = *current_selected_output;
  const char* format = definition.high_precision.on ? "%20.12e\t" : "%12.4e\t";
  for (const std::string& name : definition.isotopes) {
    // This marker is what gets written when the name has no ratio or, in an initial solution, when
    // its isotope is unknown or not a minor one.
    double value = isotope_not_calculated;
    const isotope_ratio* ratio = find_isotope_ratio(name.c_str());
    if (run.run_state == RS_INITIAL_SOLUTION) {
      const isotope_definition* isotope =
          ratio != nullptr && ratio->ratio_isotope != nullptr
              ? find_master_isotope(ratio->ratio_isotope)
              : nullptr;
      // An initial solution reports the ratio given as input. The other run states report the
      // calculated ratio in the isotope's units.
      if (isotope != nullptr && isotope->is_minor == 1) value = values_of(*isotope).input_ratio;
    } else if (ratio != nullptr) {
      value = values_of(*ratio).in_units;
    }
    punch_value(("I_" + name).c_str(), format, value);
  }
}

void Kestrim::write_value_columns() {
  const SelectedOutput& definition = *current_selected_output;
  const char* format = definition.high_precision.on ? "%20.12e\t" : "%12.4e\t";
  for (const std::string& name : definition.calculate_values) {
    // The pointer is not const because the value is evaluated on demand, while its column is being
    // written.
    calculate_value* value = find_calculate_value(name.c_str());
    if (value == nullptr) {
      report_error_and_stop("Definition not found for CALCULATE_VALUES " + name + ".");
      // Keeps the null pointer from reaching the dereference below, should the error call return.
      continue;
    }
    punch_value(("V_" + name).c_str(), format, evaluate_calculated_value(*value));
  }
}

}  // namespace kestrim
