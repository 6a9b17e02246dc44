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
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

enum ss_option {
  SSO_COMPONENT = 0,
  SSO_COMP,
  SSO_PARMS,
  SSO_GUGG_NONDIMENSIONAL,
  SSO_GUGG_KJ,
  SSO_ACTIVITY_COEFFICIENTS,
  SSO_DISTRIBUTION_COEFFICIENTS,
  SSO_MISCIBILITY_GAP,
  SSO_SPINODAL_GAP,
  SSO_CRITICAL_POINT,
  SSO_ALYOTROPIC_POINT,
  SSO_TEMP,
  SSO_TEMPK,
  SSO_TEMPC,
  SSO_THOMPSON,
  SSO_MARGULES,
  SSO_COMP1,
  SSO_COMP2,
};

// Parameter case and number of values of the options that take a fixed
// number of parameters, with the text of the fault when the count differs.
struct fixed_count_option {
  int option;
  int input_case;
  std::size_t count;
  const char* fault;
};

constexpr fixed_count_option fixed_count_options[] = {
    {SSO_ACTIVITY_COEFFICIENTS, 1, 4,
     "Expected 4 parameters to calculate a0 and a1 from two activity coefficients, assemblage "
     "%d, solid solution %s"},
    {SSO_DISTRIBUTION_COEFFICIENTS, 2, 4,
     "Expected 4 parameters to calculate a0 and a1 from two distribution coefficients, "
     "assemblage %d, solid solution %s"},
    {SSO_MISCIBILITY_GAP, 3, 2,
     "Expected 2 miscibility gap fractions of component 2 to calculate a0 and a1, assemblage "
     "%d, solid solution %s"},
    {SSO_SPINODAL_GAP, 4, 2,
     "Expected 2 spinodal gap fractions of component 2 to calculate a0 and a1, assemblage %d, "
     "solid solution %s"},
    {SSO_CRITICAL_POINT, 5, 2,
     "Expected fraction of component 2 and critical temperature to calculate a0 and a1, "
     "assemblage %d, solid solution %s"},
    {SSO_ALYOTROPIC_POINT, 6, 2,
     "Expected fraction of component 2 and sigma pi at alyotropic point to calculate a0 and "
     "a1, assemblage %d, solid solution %s"},
    {SSO_THOMPSON, 8, 2,
     "Expected Wg2 and Wg1 Thompson-Waldbaum parameters to calculate a0 and a1, assemblage "
     "%d, solid solution %s"},
    {SSO_MARGULES, 9, 2,
     "Expected alpha2 and alpha3 Margules parameters to calculate a0 and a1, assemblage %d, "
     "solid solution %s"},
};

}  // namespace

int Kestrim::read_solid_solutions_block() {
  static const std::vector<const char*> options = {
      "component",     "comp",      "parms",    "gugg_nondimensional",
      "gugg_kj",       "activity_coefficients", "distribution_coefficients",
      "miscibility_gap", "spinodal_gap", "critical_point", "alyotropic_point",
      "temp",          "tempk",     "tempc",    "thompson",
      "margules",      "comp1",     "comp2"};
  cxxSSassemblage assemblage(nullptr);
  read_entity_header(assemblage);
  assemblage.new_def = true;
  mark_in_use(use.ss_assemblage, assemblage.n_user);

  std::optional<cxxSS> current;
  std::vector<cxxSScomp> pending;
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
    pending.clear();
    pending_1.reset();
    pending_2.reset();
    if (!current->name.empty()) assemblage.ss_map[current->name] = std::move(*current);
    current.reset();
  };

  // An end member: name [moles]. Moles not given are NaN (the tidy asks for
  // them); moles below zero are an input error.
  auto read_component = [&](const char* cursor) {
    cxxSScomp comp(nullptr);
    std::string token;
    copy_token_string(comp.name, cursor);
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
    report_error("Solid solution name has not been defined");
    ++read.input_error_count;
    return false;
  };

  auto read_temperature = [&](const char* cursor, bool kelvin) {
    std::string token;
    double value;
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
    current->tk = reference_kelvin;
  };

  auto handle_line = [&](int option, const char* next_char) {
    switch (option) {
      case -3:  // reported by read_block_lines
        break;
      case SSO_COMPONENT:
      case SSO_COMP:
        pending.push_back(read_component(next_char));
        pending.back().set_io(io);
        break;
      case SSO_COMP1: pending_1 = read_component(next_char); break;
      case SSO_COMP2: pending_2 = read_component(next_char); break;
      case SSO_PARMS:
      case SSO_GUGG_NONDIMENSIONAL:
      case SSO_GUGG_KJ: {
        if (!has_solid_solution()) break;
        const std::vector<double> values = read_parameters(next_char, 2);
        if (current->p.size() < 4) current->p.resize(4, 0.0);
        for (std::size_t i = 0; i < values.size(); ++i) current->p[i] = values[i];
        current->input_case = option == SSO_GUGG_KJ ? 7 : 0;
        break;
      }
      case SSO_TEMP:
      case SSO_TEMPC:
      case SSO_TEMPK:
        if (has_solid_solution()) read_temperature(next_char, option == SSO_TEMPK);
        break;
      case -4: {
        // A solid-solution line: the name of a new solid solution.
        store_current();
        current.emplace(nullptr);
        const char* cursor = read.line_text.c_str();
        copy_token_string(current->name, cursor);
        break;
      }
      default:
        for (const fixed_count_option& entry : fixed_count_options) {
          if (entry.option != option) continue;
          if (!has_solid_solution()) break;
          current->p = read_parameters(next_char, entry.count);
          if (current->p.size() != entry.count)
            input_fault(format_string(entry.fault, assemblage.n_user, current->name.c_str()),
                        false);
          current->input_case = entry.input_case;
          break;
        }
        break;
    }
    return 0;
  };
  const int result = read_block_lines(options, "SOLID_SOLUTIONS", handle_line);
  store_current();
  const int number = assemblage.n_user;
  entities.ss_assemblages[number] = std::move(assemblage);
  read.defined_numbers[EK_SS_ASSEMBLAGE].insert(number);
  return result;
}

}  // namespace kestrim
