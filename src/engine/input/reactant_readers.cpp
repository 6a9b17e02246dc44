// The EQUILIBRIUM_PHASES and GAS_PHASE blocks: the pure phases a water is
// brought to equilibrium with, and the gas phase of a cell.

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/classes/Components.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::read_equilibrium_phases_block() {
  static const std::vector<const char*> options = {"force_equality"};
  cxxPPassemblage assemblage(nullptr);
  read_entity_header(assemblage);
  assemblage.new_def = true;
  mark_in_use(use.pp_assemblage, assemblage.n_user);

  std::map<std::string, cxxPPassemblageComp> phases;
  std::optional<cxxPPassemblageComp> pending;
  auto store_pending = [&] {
    if (pending) phases[pending->name] = std::move(*pending);
    pending.reset();
  };

  // A phase line: name [SI [formula] [moles [d|p]]].
  auto read_phase_line = [&](cxxPPassemblageComp& phase) {
    const char* cursor = read.line_text.c_str();
    std::string token;
    copy_token_string(phase.name, cursor);
    if (copy_token_string(token, cursor) == empty_token) return;
    double value;
    if (!read_double(token, value)) {
      input_fault("Expected saturation index.", true);
      return;
    }
    if (!finite_input(value, token)) return;
    phase.si = phase.si_org = value;
    int kind = copy_token_string(token, cursor);
    if (kind == empty_token) return;
    if (kind == upper_token || kind == lower_token) {
      phase.add_formula = token;
      if (copy_token_string(token, cursor) == empty_token) return;
    }
    if (!read_double(token, value)) {
      input_fault("Expected amount of mineral.", true);
      return;
    }
    if (!finite_input(value, token)) return;
    if (value < 0.0) {
      report_warning("Moles of mineral < 0, reset to 0.");
      value = 0.0;
    }
    phase.moles = value;
    if (copy_token_string(token, cursor) == empty_token) return;
    string_tolower(token);
    if (token[0] == 'd') {
      phase.dissolve_only = true;
      phase.precipitate_only = false;
    } else if (token[0] == 'p') {
      phase.precipitate_only = true;
      phase.dissolve_only = false;
    } else {
      input_fault("Unexpected data at end of equilibrium-phase definition.", true);
    }
  };

  auto handle_line = [&](int option, const char* next_char) {
    if (option == 0) {
      if (!pending)
        input_fault("Force_equality defined before equilibrium phase has been defined.", true);
      else
        pending->force_equality = read_flag_token(next_char, 1) == 1;
    } else if (option != -3) {  // an unknown option is reported by read_block_lines
      store_pending();
      pending.emplace(nullptr);
      read_phase_line(*pending);
    }
    return 0;
  };
  const int result = read_block_lines(options, "EQUILIBRIUM_PHASES", handle_line);
  store_pending();
  assemblage.pp_assemblage_comps = std::move(phases);
  const int number = assemblage.n_user;
  entities.pp_assemblages[number] = std::move(assemblage);
  read.defined_numbers[EK_PP_ASSEMBLAGE].insert(number);
  return result;
}

int Kestrim::read_gas_phase_block() {
  static const std::vector<const char*> options = {"pressure",    "volume",         "temp",
                                                   "temperature", "fixed_pressure", "fixed_volume",
                                                   "equilibrium", "equilibrate",    "equil"};
  cxxGasPhase gas_phase(io);
  read_entity_header(gas_phase);
  gas_phase.new_def = true;
  mark_in_use(use.gas_phase, gas_phase.n_user);

  auto handle_line = [&](int option, const char* next_char) {
    double value;
    std::string token;
    switch (option) {
      case 0:
        if (std::sscanf(next_char, "%lf", &value) == 1 && finite_input(value, next_char))
          gas_phase.total_p = value;
        break;
      case 1:
        if (std::sscanf(next_char, "%lf", &value) == 1 && finite_input(value, next_char))
          gas_phase.volume = value;
        break;
      case 2:
      case 3:
        if (std::sscanf(next_char, "%lf", &value) == 1 && finite_input(value, next_char) &&
            temperature_allowed(value))
          gas_phase.temperature = value + zero_celsius_kelvin;
        break;
      case 4: gas_phase.type = cxxGasPhase::fixed_pressure; break;
      case 5: gas_phase.type = cxxGasPhase::fixed_volume; break;
      case 6:
      case 7:
      case 8: {
        int kind;
        while ((kind = copy_token_string(token, next_char)) != empty_token &&
               kind != number_token) {
        }
        int n;
        if (kind == number_token && std::sscanf(token.c_str(), "%d", &n) == 1) {
          gas_phase.n_solution = n;
          gas_phase.solution_equilibria = true;
          gas_phase.new_def = true;
        } else {
          input_fault("Expected a solution number with which to equilibrate gas phase.", true);
        }
        break;
      }
      case -3:  // reported by read_block_lines
        break;
      default: {  // a gas and its partial pressure
        cxxGasComp gas(nullptr);
        const char* cursor = read.line_text.c_str();
        copy_token_string(gas.phase_name, cursor);
        if (copy_token_string(token, cursor) == empty_token) {
          gas.p_read = std::numeric_limits<double>::quiet_NaN();
        } else if (!read_double(token, gas.p_read)) {
          input_fault("Expected partial pressure of gas in gas phase.", true);
          break;
        } else if (!finite_input(gas.p_read, token)) {
          break;
        }
        gas_phase.gas_comps.push_back(gas);
        break;
      }
    }
    return 0;
  };
  const int result = read_block_lines(options, "GAS_PHASE", handle_line);

  // One gas per name, the last line for a name winning, in name order.
  order_by_name(gas_phase.gas_comps, &cxxGasComp::phase_name);

  entities.gas_phases[gas_phase.n_user] = gas_phase;
  read.defined_numbers[EK_GAS_PHASE].insert(gas_phase.n_user);
  return result;
}

}  // namespace kestrim
