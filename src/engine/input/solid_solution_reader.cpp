// The SOLID_SOLUTIONS block: solid solutions of end-member phases with their
// moles and, for binary non-ideal solid solutions, the parameters from which
// the Guggenheim coefficients are calculated in the tidy.

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/classes/SSassemblage.h"
#include "engine/input/option_table.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Reads one assemblage line by line: a plain line names a new solid solution, and the option lines
// after it add end members, parameters or a temperature. The option number found by
// read_block_lines indexes ss_block_options, and the entry's action picks the case in handle_line.
// End members wait in pending lists until store_current joins them to the solid solution and files
// it by name. That happens at the next name line and once more after the last line. The filled
// assemblage is then moved into entities under its number.
enum class ss_block_action {
  component,
  component_1,
  component_2,
  guggenheim,        // a0 and a1, over the first two parameters
  fixed_parameters,  // a form of a fixed number of parameters
  temperature_c,
  temperature_k,
};

// An option of the block. The parameter options give the form of the
// parameters they set, how many they take and, for a form of a fixed count,
// the fault when the count differs.
struct ss_block_option {
  const char* name;
  ss_block_action action;
  // Saved as the integer input_case of the solid solution. For component and temperature options
  // it is a filler that handle_line does not read.
  ss_parameter_form form;
  std::size_t count;
  // A format that takes the assemblage number as %d and then the solid solution name as %s, so a
  // new text has to keep both in that order. Null where the action does not compare counts.
  const char* fault;
};

constexpr ss_block_option ss_plain(const char* name, ss_block_action action) {
  return {name, action, ss_parameter_form::guggenheim, 0, nullptr};
}
// There is no fault text because a single parameter is accepted: the guggenheim case overwrites
// just the values typed.
constexpr ss_block_option ss_guggenheim(const char* name, ss_parameter_form form) {
  return {name, ss_block_action::guggenheim, form, 2, nullptr};
}
constexpr ss_block_option ss_parameters(const char* name, ss_parameter_form form,
                                        std::size_t count, const char* fault) {
  return {name, ss_block_action::fixed_parameters, form, count, fault};
}

// Options in their list order, which decides abbreviations.
constexpr ss_block_option ss_block_options[] = {
    ss_plain("component", ss_block_action::component),
    ss_plain("comp", ss_block_action::component),
    ss_guggenheim("parms", ss_parameter_form::guggenheim),
    ss_guggenheim("gugg_nondimensional", ss_parameter_form::guggenheim),
    ss_guggenheim("gugg_kj", ss_parameter_form::guggenheim_kj),
    ss_parameters("activity_coefficients", ss_parameter_form::activity_coefficients, 4,
                  "Expected 4 parameters to calculate a0 and a1 from two activity coefficients, "
                  "assemblage %d, solid solution %s"),
    ss_parameters("distribution_coefficients", ss_parameter_form::distribution_coefficients, 4,
                  "Expected 4 parameters to calculate a0 and a1 from two distribution "
                  "coefficients, assemblage %d, solid solution %s"),
    ss_parameters("miscibility_gap", ss_parameter_form::miscibility_gap, 2,
                  "Expected 2 miscibility gap fractions of component 2 to calculate a0 and a1, "
                  "assemblage %d, solid solution %s"),
    ss_parameters("spinodal_gap", ss_parameter_form::spinodal_gap, 2,
                  "Expected 2 spinodal gap fractions of component 2 to calculate a0 and a1, "
                  "assemblage %d, solid solution %s"),
    ss_parameters("critical_point", ss_parameter_form::critical_point, 2,
                  "Expected fraction of component 2 and critical temperature to calculate a0 "
                  "and a1, assemblage %d, solid solution %s"),
    ss_parameters("alyotropic_point", ss_parameter_form::alyotropic_point, 2,
                  "Expected fraction of component 2 and sigma pi at alyotropic point to "
                  "calculate a0 and a1, assemblage %d, solid solution %s"),
    ss_plain("temp", ss_block_action::temperature_c),
    ss_plain("tempk", ss_block_action::temperature_k),
    ss_plain("tempc", ss_block_action::temperature_c),
    ss_parameters("thompson", ss_parameter_form::thompson_waldbaum, 2,
                  "Expected Wg2 and Wg1 Thompson-Waldbaum parameters to calculate a0 and a1, "
                  "assemblage %d, solid solution %s"),
    ss_parameters("margules", ss_parameter_form::margules, 2,
                  "Expected alpha2 and alpha3 Margules parameters to calculate a0 and a1, "
                  "assemblage %d, solid solution %s"),
    ss_plain("comp1", ss_block_action::component_1),
    ss_plain("comp2", ss_block_action::component_2),
};

}  // namespace

// Input faults do not stop the reading, so the assemblage is stored even after one, and the caller
// gets the result of read_block_lines.
int Kestrim::read_solid_solutions_block() {
  const std::vector<const char*> options = option_names(ss_block_options);
  cxxSSassemblage assemblage(nullptr);
  read_entity_header(assemblage);
  assemblage.new_def = true;
  mark_in_use(use.ss_assemblage, assemblage.n_user);

  // Empty until the first name line; the parameter and temperature cases test it through
  // has_solid_solution before they use it.
  std::optional<cxxSS> current;
  std::vector<cxxSScomp> pending;
  // A repeated comp1 or comp2 line replaces the earlier one, whereas component lines add up. The
  // lines component C, comp2 B, comp1 A are stored as A, B, C.
  std::optional<cxxSScomp> pending_1;
  std::optional<cxxSScomp> pending_2;

  // The current solid solution takes the pending end members (component 1,
  // component 2, then the others in the order of their lines) and is stored.
  auto store_current = [&] {
    if (!current) return;
    std::vector<cxxSScomp> comps;
    if (pending_1) comps.push_back(std::move(*pending_1));
    if (pending_2) comps.push_back(std::move(*pending_2));
    for (cxxSScomp& comp : pending) comps.push_back(std::move(comp));
    current->ss_comps = std::move(comps);
    // Moving out of a vector's elements or an optional does not empty the container, so without
    // these resets the next solid solution would receive the moved-from end members too.
    pending.clear();
    pending_1.reset();
    pending_2.reset();
    // A name used twice keeps the later solid solution, and one without a name is dropped.
    if (!current->name.empty()) assemblage.ss_map[current->name] = std::move(*current);
    current.reset();
  };

  // An end member: name [moles]. Moles not given are NaN (the tidy asks for
  // them); moles below zero are an input error.
  auto read_component = [&](const char* cursor) {
    cxxSScomp comp(nullptr);
    std::string token;
    copy_token_string(comp.name, cursor);
    // Set before the amount is read, so a rejected amount leaves NaN as well; zero is accepted.
    comp.moles = std::numeric_limits<double>::quiet_NaN();
    if (copy_token_string(token, cursor) != empty_token) {
      double value;
      if (!read_double(token, value)) {
        input_fault("Expected moles of solid solution.", true);
      } else if (finite_input(value, token)) {
        if (value < 0.0)
          input_fault(format_string("Moles of solid solution component %s are negative.",
                                    comp.name.c_str()),
                      true);
        else
          comp.moles = value;
      }
    }
    return comp;
  };

  // Up to count parameters; a token that does not read as a number is a
  // fault and counts as a value (0).
  auto read_parameters = [&](const char* cursor, std::size_t count) {
    std::vector<double> values;
    std::string token;
    while (values.size() < count && copy_token_string(token, cursor) != empty_token) {
      double value = 0.0;
      if (!read_double(token, value)) {
        input_fault(format_string("Expected a number for the parameters of solid solution %s.",
                                  current->name.c_str()),
                    true);
        value = 0.0;
      } else if (!finite_input(value, token)) {
        value = 0.0;
      }
      values.push_back(value);
    }
    return values;
  };

  auto has_solid_solution = [&] {
    if (current) return true;
    input_fault("Solid solution name has not been defined", true);
    return false;
  };

  auto read_temperature = [&](const char* cursor, bool kelvin) {
    std::string token;
    double value;
    // value has no contents until read_double succeeds, so the finiteness test has to come last.
    if (copy_token_string(token, cursor) != empty_token && read_double(token, value) &&
        std::isfinite(value)) {
      current->tk = kelvin ? value : value + zero_celsius_kelvin;
      return;
    }
    report_warning(format_string(
        kelvin ? "Expected temperature (Kelvin) for parameters, assemblage %d, solid solution %s, "
                 "using 298.15 K"
               : "Expected temperature (Celcius) for parameters, assemblage %d, solid solution "
                 "%s, using 25 C",
        assemblage.n_user, current->name.c_str()));
    // Replaces a temperature from an earlier line too; the bad value costs a warning and not an
    // input error.
    current->tk = reference_kelvin;
  };

  auto handle_line = [&](int option, const char* next_char) {
    if (option == -3) return 0;  // reported by read_block_lines
    if (option < 0) {
      // A solid-solution line: the name of a new solid solution.
      store_current();
      // emplace destroys the solid solution held before, which is why store_current has to run
      // first.
      current.emplace(nullptr);
      const char* cursor = read.line_text.c_str();
      copy_token_string(current->name, cursor);
      return 0;
    }
    const ss_block_option& entry = ss_block_options[option];
    switch (entry.action) {
      case ss_block_action::component:
        pending.push_back(read_component(next_char));
        pending.back().set_io(io);
        break;
      case ss_block_action::component_1: pending_1 = read_component(next_char); break;
      case ss_block_action::component_2: pending_2 = read_component(next_char); break;
      case ss_block_action::guggenheim: {
        if (!has_solid_solution()) break;
        const std::vector<double> values = read_parameters(next_char, entry.count);
        // Makes p[0] and p[1] exist before they are written. From an empty p, parms 1.2 gives
        // {1.2, 0, 0, 0}; a later parms 3 4 turns that into {3, 4, 0, 0}.
        if (current->p.size() < 4) current->p.resize(4, 0.0);
        for (std::size_t i = 0; i < values.size(); ++i) current->p[i] = values[i];
        current->input_case = static_cast<int>(entry.form);
        break;
      }
      case ss_block_action::fixed_parameters:
        if (!has_solid_solution()) break;
        current->p = read_parameters(next_char, entry.count);
        // The reader stops at count, so a difference means too few values: critical_point 0.5
        // gives one where two are expected. The short list and its input_case are kept all the
        // same, with the fault reported.
        if (current->p.size() != entry.count)
          input_fault(format_string(entry.fault, assemblage.n_user, current->name.c_str()),
                      false);
        current->input_case = static_cast<int>(entry.form);
        break;
      case ss_block_action::temperature_c:
      case ss_block_action::temperature_k:
        if (has_solid_solution())
          read_temperature(next_char, entry.action == ss_block_action::temperature_k);
        break;
    }
    return 0;
  };
  const int result = read_block_lines(options, "SOLID_SOLUTIONS", handle_line);
  // The last solid solution has no name line after it, so it is stored here.
  store_current();
  // Copied first because assemblage is moved from on the next line, and its number is needed again
  // after that.
  const int number = assemblage.n_user;
  entities.ss_assemblages[number] = std::move(assemblage);
  read.defined_numbers[EK_SS_ASSEMBLAGE].insert(number);
  return result;
}

}  // namespace kestrim
