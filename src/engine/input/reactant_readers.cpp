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
#include "engine/input/option_table.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Reads two input blocks, each into a local entity that reaches the engine's maps only after its
// last line. The header is taken from the keyword line first; then read_block_lines hands each
// line to the block's handle_line with an option code. A code of 0 or more is an index into the
// block's option table, and a negative one other than -3 is taken as a data line. A faulty line is
// reported and reading goes on, and the entity is stored with whatever was accepted.
enum class eq_phases_action { force_equality };

struct eq_phases_option {
  const char* name;
  eq_phases_action action;
};

constexpr eq_phases_option equilibrium_phases_options[] = {
    {"force_equality", eq_phases_action::force_equality},
};

// Several spellings can share one action, as "temp" and "temperature" do, so the switch that reads
// them needs one case per meaning.
enum class gas_block_action {
  pressure,
  volume,
  temperature,
  fixed_pressure,
  fixed_volume,
  equilibrate,
};

struct gas_block_option {
  const char* name;
  gas_block_action action;
};

// Options in their list order, which decides abbreviations.
constexpr gas_block_option gas_phase_options[] = {
    {"pressure", gas_block_action::pressure},
    {"volume", gas_block_action::volume},
    {"temp", gas_block_action::temperature},
    {"temperature", gas_block_action::temperature},
    {"fixed_pressure", gas_block_action::fixed_pressure},
    {"fixed_volume", gas_block_action::fixed_volume},
    {"equilibrium", gas_block_action::equilibrate},
    {"equilibrate", gas_block_action::equilibrate},
    {"equil", gas_block_action::equilibrate},
};

}  // namespace

int Kestrim::read_equilibrium_phases_block() {
  // The names are built from the same table that handle_line indexes, so an option code always
  // picks the matching action.
  const std::vector<const char*> options = option_names(equilibrium_phases_options);
  cxxPPassemblage assemblage(nullptr);
  read_entity_header(assemblage);
  assemblage.new_def = true;
  mark_in_use(use.pp_assemblage, assemblage.n_user);

  // Keyed by name, so a phase given twice keeps only its last definition.
  std::map<std::string, cxxPPassemblageComp> phases;
  // The phase of the latest data line stays here until the next data line or the end of the block,
  // so that an option line below it can still change it.
  std::optional<cxxPPassemblageComp> pending;
  // The reset is needed because moving out of an optional leaves it engaged; without it a later
  // call would store the emptied phase again.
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
    // The formula is optional, and the kind of the token decides: a word is the formula and moves
    // the amount to the next token, while anything else is tried as the amount itself.
    if (kind == upper_token || kind == lower_token) {
      phase.add_formula = token;
      if (copy_token_string(token, cursor) == empty_token) return;
    }
    if (!read_double(token, value)) {
      input_fault("Expected amount of mineral.", true);
      return;
    }
    if (!finite_input(value, token)) return;
    // A negative amount only earns a warning and counts as 0, unlike an unreadable one, which is a
    // fault.
    if (value < 0.0) {
      report_warning("Moles of mineral < 0, reset to 0.");
      value = 0.0;
    }
    phase.moles = value;
    if (copy_token_string(token, cursor) == empty_token) return;
    string_tolower(token);
    // Only the first letter counts, in either case, so "D" and "dissolve" mean the same. Each
    // branch clears the other flag, as the two exclude each other.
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
    // This code is negative too, so it is tested before the data-line branch, which would
    // otherwise take the bad option for a phase name.
    if (option == -3) return 0;  // reported by read_block_lines
    if (option < 0) {
      store_pending();
      pending.emplace(nullptr);
      read_phase_line(*pending);
      return 0;
    }
    switch (equilibrium_phases_options[option].action) {
      case eq_phases_action::force_equality:
        // The option applies to the phase line above it, so it is a fault before the first one.
        if (!pending)
          input_fault("Force_equality defined before equilibrium phase has been defined.", true);
        else
          pending->force_equality = read_flag_token(next_char, 1) == 1;
        break;
    }
    return 0;
  };
  const int result = read_block_lines(options, "EQUILIBRIUM_PHASES", handle_line);
  // No further data line follows the last phase, so it would be lost without this call.
  store_pending();
  assemblage.pp_assemblage_comps = std::move(phases);
  // Taken before the move, since the number is needed again after the assemblage has been moved
  // from.
  const int number = assemblage.n_user;
  entities.pp_assemblages[number] = std::move(assemblage);
  read.defined_numbers[EK_PP_ASSEMBLAGE].insert(number);
  return result;
}

int Kestrim::read_gas_phase_block() {
  const std::vector<const char*> options = option_names(gas_phase_options);
  cxxGasPhase gas_phase(io);
  read_entity_header(gas_phase);
  gas_phase.new_def = true;
  mark_in_use(use.gas_phase, gas_phase.n_user);

  // A gas and its partial pressure.
  auto read_gas_line = [&] {
    std::string token;
    cxxGasComp gas(nullptr);
    const char* cursor = read.line_text.c_str();
    copy_token_string(gas.phase_name, cursor);
    // A gas without a pressure is kept with NaN, which stays distinct from a given 0. One with an
    // unreadable or non-finite pressure is not added at all.
    if (copy_token_string(token, cursor) == empty_token) {
      gas.p_read = std::numeric_limits<double>::quiet_NaN();
    } else if (!read_double(token, gas.p_read)) {
      input_fault("Expected partial pressure of gas in gas phase.", true);
      return;
    } else if (!finite_input(gas.p_read, token)) {
      return;
    }
    gas_phase.gas_comps.push_back(gas);
  };

  auto handle_line = [&](int option, const char* next_char) {
    if (option == -3) return 0;  // reported by read_block_lines
    if (option < 0) {
      read_gas_line();
      return 0;
    }
    double value;
    std::string token;
    switch (gas_phase_options[option].action) {
      case gas_block_action::pressure:
        // Only the leading number is read, so "1.5 atm" gives 1.5; the && chain assigns it only
        // after the limit check has passed.
        if (std::sscanf(next_char, "%lf", &value) == 1 &&
            input_within(value, largest_input_pressure_atm, "pressure", "atm", next_char))
          gas_phase.total_p = value;
        break;
      case gas_block_action::volume:
        if (std::sscanf(next_char, "%lf", &value) == 1 && finite_input(value, next_char))
          gas_phase.volume = value;
        break;
      case gas_block_action::temperature:
        // Typed in Celsius and stored in kelvin: 25 becomes 298.15. The finite check comes first,
        // so that the temperature limits only see real numbers.
        if (std::sscanf(next_char, "%lf", &value) == 1 && finite_input(value, next_char) &&
            temperature_allowed(value))
          gas_phase.temperature = value + zero_celsius_kelvin;
        break;
      case gas_block_action::fixed_pressure: gas_phase.type = cxxGasPhase::fixed_pressure; break;
      case gas_block_action::fixed_volume: gas_phase.type = cxxGasPhase::fixed_volume; break;
      case gas_block_action::equilibrate: {
        int kind;
        // Words before the number are skipped, so "with solution 1" takes 1; running out of tokens
        // ends the loop as well and leads to the fault below.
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
    }
    return 0;
  };
  const int result = read_block_lines(options, "GAS_PHASE", handle_line);

  // One gas per name, the last line for a name winning, in name order.
  order_by_name(gas_phase.gas_comps, &cxxGasComp::phase_name);

  // Stored as a copy, so gas_phase still holds its number for the next line.
  entities.gas_phases[gas_phase.n_user] = gas_phase;
  read.defined_numbers[EK_GAS_PHASE].insert(gas_phase.n_user);
  return result;
}

}  // namespace kestrim
