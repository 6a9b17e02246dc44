// The KINETICS block: the kinetic reactions of a cell (rate, formula,
// amounts, parameters, tolerance), their time steps and the settings of
// the integration.

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/step_line.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

const std::vector<const char*> kinetics_options = {
    "tol",         "m",           "m0",          "parms",       "formula", "steps",
    "step_divide", "parameters",  "runge-kutta", "runge_kutta", "rk",      "bad_step_max",
    "cvode",       "cvode_steps", "cvode_order", "time_steps"};

// The seconds in one of a unit ("" for seconds).
double seconds_of(const std::string& unit) {
  return unit.empty() ? 1.0 : convert_time_units(1.0, unit, "s");
}

const step_line_rules kinetics_step_rules = {
    .words = {.where = "KINETICS -steps",
              .value = "step",
              .a_value = "a step",
              .repeat = "4*10",
              .line = "a -steps line",
              .increments = "equal time increments",
              .divided = "the block's one total time",
              .one_value = "only one total time should be defined.",
              .no_value = "no step"},
    .non_negative = true,
    .unit_fault = [](const std::string& word) {
      return is_time_unit_word(word)
                 ? std::string()
                 : "\"" + word + "\" is neither a number nor a time unit (s, min, h, d, y; or "
                                  "\"in n\").";
    }};

// The fault of a line whose steps take another unit than the steps before
// them (in steps_unit).
std::string unit_change_fault(const step_line& line, const std::string& steps_unit) {
  const std::string rule =
      "; the steps of a block take one unit, written on each of its -steps lines.";
  if (line.unit.empty())
    return "KINETICS -steps: the steps from \"" + line.first_value +
           "\" have no unit and are in seconds, but the steps before them are in \"" +
           steps_unit + "\"" + rule;
  const std::string before =
      steps_unit.empty() ? std::string("seconds (no unit)") : "\"" + steps_unit + "\"";
  return "KINETICS -steps: the unit \"" + line.unit +
         "\" differs from that of the steps before it, " + before + rule;
}

enum kinetics_option {
  OPT_TOL = 0,
  OPT_M,
  OPT_M0,
  OPT_PARMS,
  OPT_FORMULA,
  OPT_STEPS,
  OPT_STEP_DIVIDE,
  OPT_PARAMETERS,
  OPT_RUNGE_KUTTA,
  OPT_RUNGE_KUTTA2,
  OPT_RK,
  OPT_BAD_STEP_MAX,
  OPT_CVODE,
  OPT_CVODE_STEPS,
  OPT_CVODE_ORDER,
  OPT_TIME_STEPS,
};

}  // namespace

int Kestrim::read_kinetics_block() {
  cxxKinetics kinetics(io);
  read_entity_header(kinetics);
  mark_in_use(use.kinetics, kinetics.n_user);

  std::optional<cxxKineticsComp> pending;

  auto fault = [&](const std::string& text) {
    read.last_message = text;
    input_fault(text, false);
  };
  // A number of the pending reaction ("-tol 1e-6"): the next token must
  // start like a number.
  // An option of a reactant before any rate line: the block and the line
  // as written name it.
  auto no_rate_name = [&](int option) {
    read.last_message = format_string(
        "No rate name has been defined. KINETICS: -%s belongs to the reactant of a rate line, "
        "which must come before it.",
        kinetics_options[static_cast<std::size_t>(option)]);
    input_fault(read.last_message, true);
  };
  auto read_reaction_number = [&](int option, const char* next_char, double& value,
                                  const char* what) {
    if (!pending) {
      no_rate_name(option);
      return false;
    }
    std::string token;
    const char* cursor = next_char;
    if (copy_token_string(token, cursor) != number_token || !read_double(token, value)) {
      fault(format_string("Expecting numerical value for %s, but found:\n %s", what, next_char));
      return false;
    }
    return finite_input(value, token);
  };
  // An integer setting of the set ("-bad_step_max 200"): no token leaves
  // it; a token that does not start like a number is a fault.
  auto read_setting = [&](const char* next_char, int& target, const char* message) {
    std::string token;
    int kind = copy_token_string(token, next_char);
    if (kind == empty_token) return false;
    if (kind != number_token) {
      fault(message);
      return false;
    }
    const double value = std::strtod(token.c_str(), nullptr);
    if (!finite_input(value, token)) return false;
    if (!(value > INT_MIN - 1.0 && value < INT_MAX + 1.0)) {
      fault(message);
      return false;
    }
    target = static_cast<int>(value);
    return true;
  };

  auto read_formula = [&](const char* cursor) {
    std::string token, name;
    bool name_pending = false;
    for (int kind; (kind = copy_token_string(token, cursor)) != empty_token;) {
      if (kind == upper_token || kind == lower_token || token[0] == '(') {
        if (name_pending) pending->namecoef.accumulate(name, 1.0);
        name = token;
        name_pending = true;
        continue;
      }
      if (!name_pending) fault("No phase or chemical formula has been defined.");
      double coef;
      if (read_double(token, coef)) {
        if (finite_input(coef, token))
          pending->namecoef.accumulate(name_pending ? name : std::string(), coef);
        name_pending = false;
      } else {
        input_fault("Reading relative coefficient of reactant.", true);
      }
    }
    if (name_pending) pending->namecoef.accumulate(name, 1.0);
  };

  // The time steps (the grammar of step lines, step_line.h): steps of 0 or
  // more (a step of 0 reacts nothing: kinetics defined for a later use),
  // with a time unit. The steps of a block take one unit (a line without one
  // is in seconds), so that the unit of one line never changes the steps of
  // another. A line with a fault adds nothing.
  std::string steps_unit;  // the unit of the steps read so far ("" for seconds)
  auto read_steps = [&](const char* cursor) {
    const std::size_t steps_before = kinetics.steps.size();
    const std::string given =
        kinetics.equal_increments ? format_string("in %d", kinetics.count) : std::string();
    step_line line = read_step_line(cursor, kinetics_step_rules, steps_before, given);
    if (!line.not_finite.empty()) {
      finite_input(HUGE_VAL, line.not_finite);
      return;
    }
    if (line.fault.empty() && !line.values.empty()) {
      line.fault = step_scale_fault(kinetics_step_rules.words, line, seconds_of(line.unit), "s",
                                    largest_input_time_s);
      if (line.fault.empty() && steps_before > 0 && seconds_of(line.unit) != seconds_of(steps_unit))
        line.fault = unit_change_fault(line, steps_unit);
    }
    if (!line.fault.empty()) {
      read.last_message = line.fault;
      input_fault(line.fault, true);
      return;
    }
    if (!line.values.empty()) {
      kinetics.steps.insert(kinetics.steps.end(), line.values.begin(), line.values.end());
      steps_unit = line.unit;
    }
    if (line.increments > 0) {
      kinetics.equal_increments = true;
      kinetics.count = line.increments;
    }
  };

  // An option written after another on its line ("-steps 100 -cvode true")
  // is an input error naming it; the line is read up to it.
  std::string line_head;
  auto without_later_options = [&](int option, const char* next_char) {
    const char* cursor = next_char;
    std::string token;
    for (const char* before = cursor; copy_token_string(token, cursor) != empty_token;
         before = cursor) {
      int index;
      if (!is_option_word(token) ||
          !find_option_index(token.c_str() + 1, index, kinetics_options.data(),
                             static_cast<int>(kinetics_options.size()), 0))
        continue;
      fault(format_string("KINETICS: the option %s is written on the line of -%s; give each "
                          "option a line of its own.",
                          token.c_str(), kinetics_options[static_cast<std::size_t>(option)]));
      line_head.assign(next_char, before);
      return line_head.c_str();
    }
    return next_char;
  };

  auto handle_line = [&](int option, const char* next_char) {
    if (option >= 0) next_char = without_later_options(option, next_char);
    switch (option) {
      case OPT_TOL: {
        double value;
        if (!read_reaction_number(option, next_char, value, "tolerance")) break;
        if (value <= 0.0)
          fault(format_string("Tolerance must be greater than 0, found %g.", value));
        else
          pending->tol = value;
        break;
      }
      case OPT_M: {
        double value;
        if (read_reaction_number(option, next_char, value, "moles of reactant (m)")) pending->m = value;
        break;
      }
      case OPT_M0: {
        double value;
        if (read_reaction_number(option, next_char, value, "initial moles of reactant (m0)"))
          pending->m0 = value;
        break;
      }
      case OPT_PARMS:
      case OPT_PARAMETERS: {
        if (!pending) {
          no_rate_name(option);
          break;
        }
        std::string token;
        for (int kind; (kind = copy_token_string(token, next_char)) != empty_token;) {
          if (kind == number_token) {
            const double parameter = std::strtod(token.c_str(), nullptr);
            if (finite_input(parameter, token)) pending->d_params.push_back(parameter);
          } else
            pending->text_params.push_back(token);
        }
        break;
      }
      case OPT_FORMULA:
        if (!pending)
          no_rate_name(option);
        else
          read_formula(next_char);
        break;
      case OPT_STEPS:
      case OPT_TIME_STEPS: read_steps(next_char); break;
      case OPT_STEP_DIVIDE: {
        std::string token;
        double value;
        if (copy_token_string(token, next_char) != number_token || !read_double(token, value))
          fault("Expecting numerical value for step_divide.");
        else if (!finite_input(value, token))
          break;
        else if (value <= 0.0)
          fault(format_string("Step_divide must be greater than 0, found %g.", value));
        else
          kinetics.step_divide = value;
        break;
      }
      case OPT_RUNGE_KUTTA:
      case OPT_RUNGE_KUTTA2:
      case OPT_RK:
        read_setting(next_char, kinetics.rk, "Expecting order for Runge-Kutta method.");
        break;
      case OPT_BAD_STEP_MAX: {
        int value = kinetics.bad_step_max;
        if (!read_setting(next_char, value, "Expecting maximal bad steps number.")) break;
        if (value < 0)
          fault(format_string("Bad_step_max must not be negative, found %d.", value));
        else
          kinetics.bad_step_max = value;
        break;
      }
      case OPT_CVODE: kinetics.use_cvode = read_flag_token(next_char, 1) == 1; break;
      case OPT_CVODE_STEPS:
        read_setting(next_char, kinetics.cvode_steps,
                     "Expecting maximum number of steps for one call to cvode.");
        break;
      case OPT_CVODE_ORDER: {
        static const char* const message = "Expecting number of terms (order) used in cvode (1-5).";
        int value = kinetics.cvode_order;
        if (!read_setting(next_char, value, message)) break;
        if (value < 1 || value > 5)
          fault(message);
        else
          kinetics.cvode_order = value;
        break;
      }
      case -3:  // reported by read_block_lines
        break;
      default: {  // a rate line starts the next reaction
        std::string name;
        const char* cursor = read.line_text.c_str();
        copy_token_string(name, cursor);
        // A name begins with a letter, a digit, "(", "[" or "_": any other
        // word (a stray ",") would be looked for among the rates only when
        // the cell reacts.
        const unsigned char first = static_cast<unsigned char>(name[0]);
        if (!std::isalnum(first) && first != '(' && first != '[' && first != '_') {
          read.last_message = "KINETICS: \"" + name +
                              "\" is no rate name; a line that is no option starts a reactant "
                              "with the name of its rate.";
          input_fault(read.last_message, true);
          break;
        }
        if (pending) kinetics.kinetics_comps.push_back(*pending);
        pending.emplace(nullptr);
        pending->rate_name = name;
        break;
      }
    }
    return 0;
  };
  const int result = read_block_lines(kinetics_options, "KINETICS", handle_line);

  if (pending) kinetics.kinetics_comps.push_back(*pending);
  for (cxxKineticsComp& comp : kinetics.kinetics_comps) {
    if (comp.namecoef.empty()) comp.namecoef.accumulate(comp.rate_name, 1.0);
    if (comp.m0 < 0.0) {
      if (comp.m >= 0.0) {
        comp.m0 = comp.m;
      } else {
        comp.m0 = 1.0;
        comp.m = 1.0;
      }
    }
    if (comp.m < 0.0) comp.m = comp.m0;
  }
  if (kinetics.steps.empty()) {
    kinetics.steps.push_back(1.0);
  } else if (!steps_unit.empty()) {
    for (double& step : kinetics.steps) step = convert_time_units(step, steps_unit, "s");
  }
  entities.kinetics[kinetics.n_user] = kinetics;
  return result;
}

}  // namespace kestrim
