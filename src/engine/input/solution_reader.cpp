// The SOLUTION block: the composition of one water as typed (state values,
// units, redox couples, one concentration line per element or master
// species, isotope ratios), kept for the initial-solution calculation; and
// the normal form and checks of concentration units.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/base/utilities.h"
#include "engine/classes/Parser.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Turns the lines of one block into a solution whose typed concentrations wait in its
// initial_data. handle_line sends state options to members of the solution, isotope lines to
// read_solution_isotope and other data lines to cxxISolutionComp::read, whose results are filed by
// element in input.comps. A value that fails its check leaves the earlier one in place, and
// reading goes on. Units and redox couples of the concentrations are settled after the last line,
// through normalise_units, and the solution is then stored under its number.
const std::vector<const char*> solution_options = {
    "temp", "temperature", "dens",    "density", "units", "redox",    "ph",
    "pe",   "unit",        "isotope", "water",   "press", "pressure", "potential"};

// The values are positions in solution_options, so both lists must keep the same order: "units" is
// entry 4 and OPT_UNITS is 4. A name added to one list alone would send the later options to the
// wrong cases.
enum solution_option {
  OPT_TEMP = 0,
  OPT_TEMPERATURE,
  OPT_DENS,
  OPT_DENSITY,
  OPT_UNITS,
  OPT_REDOX,
  OPT_PH,
  OPT_PE,
  OPT_UNIT,
  OPT_ISOTOPE,
  OPT_WATER,
  OPT_PRESS,
  OPT_PRESSURE,
  OPT_POTENTIAL,
};

// The reference of a unit: "/l", "/kgs" or "/kgw" (empty when none).
std::string unit_reference(const std::string& units) {
  // The slash stays in the result: mmol/kgw gives /kgw, and ppm gives an empty string.
  std::size_t slash = units.find('/');
  return slash == std::string::npos ? std::string() : units.substr(slash);
}

// A unit as the compatibility message shows it: "mmol/kg water".
std::string unit_for_message(std::string units) {
  // Works on its own copy, so the caller's units keep their form; mMol/l is shown as mmol/L.
  string_replace_first("kgs", "kg solution", units);
  string_replace_first("kgw", "kg water", units);
  string_replace_first("/l", "/L", units);
  string_replace_first("Mol", "mol", units);
  return units;
}

// The first word of a line that reads as a number that is not finite.
std::string first_non_finite_word(const std::string& line) {
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // strtod judges the leading part of a word: 1e999 overflows to infinity and is returned, while
    // Na does not start a number and is passed over.
    if (end != word.c_str() && !std::isfinite(value)) return word;
  }
  return std::string();
}

}  // namespace

// Rewrites units in place and may have changed it when it returns 0, so callers pass a copy and
// take it over on 1. With check false just the unit itself is tested, which suits the setting of
// default units. With print false nothing is reported here and the caller writes its own message.
int Kestrim::normalise_units(std::string& units, bool alkalinity, bool check,
                             const std::string& default_units, bool print) {
  std::istringstream no_input;
  CParser parser(no_input, io);
  if (!parser.canonical_units(units, false)) {
    if (print) report_input_error(format_string("Unknown unit, %s.", units.c_str()));
    return 0;
  }
  if (!check) return 1;
  // The replacement does not depend on print: for alkalinity, mMol/kgw becomes meq/kgw.
  if (alkalinity && units.find("Mol") != std::string::npos) {
    if (print) report_warning("Alkalinity given in moles, assumed to be equivalents.");
    string_replace_first("Mol", "eq", units);
  } else if (!alkalinity && units.find("eq") != std::string::npos) {
    if (print) report_input_error("Only alkalinity can be entered in equivalents.");
    return 0;
  }
  const std::string reference = unit_reference(units);
  // Both units need the same reference: mmol/kgw does not fit a default of mg/l. A unit without a
  // reference fails even when the default has none.
  if (!reference.empty() && reference == unit_reference(default_units)) return 1;
  if (print)
    report_input_error(
        format_string("Units for master species, %s, are not compatible with default units, %s.",
                      unit_for_message(units).c_str(), unit_for_message(default_units).c_str()));
  return 0;
}

// Fills a local isotope and files it as the last step, so a faulty line adds nothing to the
// solution. read_solution does not use the result.
bool Kestrim::read_solution_isotope(cxxSolution& solution, const char* cursor) {
  std::string name;
  const char* rest = cursor;
  if (copy_token_string(name, cursor) != number_token) {
    input_fault("Expected isotope name to begin with an isotopic number.", false);
    report_error("In read_solution\n");
    report_error(format_string("\t%s\t%s\n", "token:     ", name.c_str()));
    report_error(format_string("\t%s\t%s\n", "next_char: ", rest));
    report_input_line();
    return false;
  }
  cxxSolutionIsotope isotope(nullptr);
  // get_num moves element past the digits inside name: 13C leaves isotope_number at 13 and element
  // at C. name must stay unchanged while element is in use.
  const char* element = name.c_str();
  if (get_num(element, isotope.isotope_number) == 0) return false;
  if (!std::isupper(static_cast<unsigned char>(*element))) {
    input_fault("Expecting element name.", true);
    return false;
  }
  isotope.isotope_name = name;
  isotope.elt_name = element;

  std::string token;
  if (copy_token_string(token, cursor) != number_token || !read_double(token, isotope.ratio)) {
    input_fault("Expected numeric value for isotope ratio.", true);
    return false;
  }
  if (!finite_input(isotope.ratio, token)) return false;
  // NaN with a false flag stands for an uncertainty that was not typed; the flag is raised after
  // the typed value has passed its checks.
  isotope.ratio_uncertainty = std::numeric_limits<double>::quiet_NaN();
  isotope.ratio_uncertainty_defined = false;
  int kind = copy_token_string(token, cursor);
  if (kind != empty_token) {
    if (kind != number_token || !read_double(token, isotope.ratio_uncertainty)) {
      input_fault("Expected numeric value for uncertainty in isotope ratio.", true);
      return false;
    }
    if (!finite_input(isotope.ratio_uncertainty, token)) return false;
    isotope.ratio_uncertainty_defined = true;
  }
  solution.isotopes[name] = isotope;
  return true;
}

int Kestrim::read_solution() {
  cxxSolution solution(io);
  read_entity_header(solution);
  solution.new_def = true;
  reset_initial_data(solution);
  cxxISolution& input = *solution.initial_data;
  mark_in_use(use.solution, solution.n_user);

  // The numbers of a concentration, pH or pe line: concentration, gram
  // formula weight and saturation index.
  auto finite_comp_numbers = [&](const cxxISolutionComp& comp) {
    for (double number : {comp.concentration, comp.gfw, comp.saturation_index})
      if (!std::isfinite(number))
        return finite_input(number, first_non_finite_word(read.line_text));
    return true;
  };

  // A line of pH or pe: the value, and a component that adjusts it to a
  // phase or to charge balance when the line names one.
  auto read_ph_or_pe = [&](double& value, const char* component) {
    cxxISolutionComp comp(io);
    // Taken before comp.read, which may count errors itself; count_line_fault is handed this
    // earlier count.
    const int errors_before = read.input_error_count;
    if (!comp.read(read.line_text, solution)) {
      count_line_fault(errors_before);
      return;
    }
    if (!finite_comp_numbers(comp)) return;
    // The value is set with or without a phase. A line that names a phase or charge balance also
    // becomes a component, under the fixed key H(1) or E.
    value = comp.concentration;
    if (!comp.phase_name.empty()) {
      comp.element = component;
      input.comps[component] = comp;
    }
  };

  auto handle_line = [&](int option, const char* next_char) {
    std::string token;
    double value;
    switch (option) {
      case OPT_TEMP:
      case OPT_TEMPERATURE:
        // value is unset until sscanf succeeds, so that test comes first; a text that is not a
        // number leaves tc as it was.
        if (std::sscanf(next_char, "%lf", &value) == 1 && finite_input(value, next_char) &&
            temperature_allowed(value))
          solution.tc = value;
        break;
      case OPT_DENS:
      case OPT_DENSITY: {
        if (copy_token_string(token, next_char) != number_token || !read_double(token, value)) {
          input_fault("Expecting numeric value for density.", true);
          break;
        }
        if (!finite_input(value, token)) break;
        if (value <= 0.0)
          input_fault(format_string("Density must be greater than 0, found %g.", value), true);
        else
          solution.density = value;
        // next_char has moved past the number, so this reads the word after it: density 1.02 calc
        // stores 1.02 and sets the flag. A density of zero or less does not skip this step.
        if (copy_token_string(token, next_char) == empty_token) break;
        if (token[0] == 'c' || token[0] == 'C')
          input.calculate_density = true;
        else
          input_fault("Only option following density is c[alculate].", true);
        break;
      }
      case OPT_UNITS:
      case OPT_UNIT: {
        if (copy_token_string(token, next_char) == empty_token) break;
        std::string units = token;
        if (normalise_units(units, false, false, input.units, false) == 1)
          input.units = units;
        else
          input_fault(format_string("Unknown unit, %s.", token.c_str()), true);
        break;
      }
      case OPT_REDOX: {
        if (copy_token_string(token, next_char) == empty_token) break;
        std::istringstream no_input;
        CParser parser(no_input, io);
        const int errors_before = read.input_error_count;
        if (parser.read_redox_couple(token)) {
          // token lasts only for this line of input, so default_redox keeps the interned text.
          input.default_redox = string_intern(token);
          input.redox_couples[token] = reaction_record();
        } else {
          count_line_fault(errors_before);
        }
        break;
      }
      case OPT_PH: read_ph_or_pe(solution.ph, "H(1)"); break;
      case OPT_PE: read_ph_or_pe(solution.pe, "E"); break;
      case OPT_ISOTOPE: read_solution_isotope(solution, next_char); break;
      case OPT_WATER: {
        int kind = copy_token_string(token, next_char);
        if (kind == empty_token) {
          solution.mass_water = 1.0;
        } else if (kind != number_token || !read_double(token, value)) {
          input_fault("Expected numeric value for mass of water in solution.", true);
        } else if (finite_input(value, token)) {
          if (value <= 0.0)
            input_fault(format_string("Mass of water must be greater than 0, found %g.", value),
                        true);
          else
            solution.mass_water = value;
        }
        break;
      }
      case OPT_PRESS:
      case OPT_PRESSURE:
        // Unlike the temperature, an unreadable pressure is replaced, by 1.0, rather than leaving
        // the earlier value.
        value = std::sscanf(next_char, "%lf", &value) == 1 ? value : 1.0;
        if (input_within(value, largest_input_pressure_atm, "pressure", "atm", next_char))
          solution.pressure = value;
        break;
      case OPT_POTENTIAL:
        value = std::sscanf(next_char, "%lf", &value) == 1 ? value : 0.0;
        if (finite_input(value, next_char)) solution.potential = value;
        break;
      case -3:  // reported by read_block_lines
        break;
      default: {  // a data line
        const char* cursor = read.line_text.c_str();
        if (copy_token_string(token, cursor) == number_token) {
          // Starts again from the line's beginning because cursor is already past the isotope
          // name.
          read_solution_isotope(solution, read.line_text.c_str());
          break;
        }
        cxxISolutionComp comp(io);
        const int errors_before = read.input_error_count;
        if (!comp.read(read.line_text, solution)) {
          count_line_fault(errors_before);
          break;
        }
        if (!finite_comp_numbers(comp)) break;
        if (!comp.redox.empty()) input.redox_couples[comp.redox] = reaction_record();
        input.comps[comp.element] = comp;
        break;
      }
    }
    return 0;
  };
  const int result = read_block_lines(solution_options, "SOLUTION", handle_line);

  // Done after the block ends so that a units or redox line also reaches concentrations typed
  // above it.
  for (auto& [name, comp] : input.comps) {
    if (comp.units.empty()) {
      comp.units = input.units;
    } else {
      std::string lowered = name;
      string_tolower(lowered);
      std::string units = comp.units;
      // A name that begins with alk, in capitals or not, counts as alkalinity, which permits
      // equivalents. When the units do not fit, comp.units keeps the typed text and the error has
      // been reported.
      if (normalise_units(units, lowered.compare(0, 3, "alk") == 0, true, input.units, true) == 1)
        comp.units = units;
    }
    if (comp.redox.empty()) comp.redox = input.default_redox;
  }

  // Stored even when lines had faults, and an earlier solution with this number is replaced.
  entities.solutions[solution.n_user] = solution;
  read.defined_numbers[EK_SOLUTION].insert(solution.n_user);
  return result;
}

}  // namespace kestrim
