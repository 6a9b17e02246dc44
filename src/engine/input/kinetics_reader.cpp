// The KINETICS block: the kinetic reactions of a cell (rate, formula,
// amounts, parameters, tolerance), their time steps and the settings of
// the integration.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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
  auto read_reaction_number = [&](const char* next_char, double& value, const char* what) {
    if (!pending) {
      fault("No rate name has been defined.");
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

  // The time steps: numbers and repeats "n*step", none negative (a step of
  // 0 reacts nothing: kinetics defined for a later use); at most one time
  // unit after a line's steps, for all of them; and "in n [steps]", which
  // divides the block's one total time into n equal steps. The steps of a
  // block take one unit (a line without one is in seconds), so that the unit
  // of one line never changes the steps of another. A word a line cannot
  // take is an input error that names it, with the line; such a line adds
  // nothing.
  static const char* const steps_where = "KINETICS -steps";
  auto steps_fault = [&](const std::string& text) {
    read.last_message = "KINETICS -steps: ";
    read.last_message += text;
    input_fault(read.last_message, true);
  };
  // The seconds in one of a unit ("" for seconds).
  auto seconds_of = [](const std::string& unit) {
    return unit.empty() ? 1.0 : convert_time_units(1.0, unit, "s");
  };
  auto unit_named = [](const std::string& unit) {
    return unit.empty() ? std::string("seconds (no unit)") : "\"" + unit + "\"";
  };
  // A step or a repeat "n*step"; false after its fault.
  auto read_time_steps = [&](const std::string& token) {
    const std::size_t star = token.find('*');
    int count = 1;
    double step;
    std::string typed = token;
    if (star == std::string::npos) {
      if (!whole_number_word(token, step)) {
        steps_fault(format_string("\"%s\" is not a number.", token.c_str()));
        return false;
      }
    } else {
      typed = token.substr(star + 1);
      const count_word repeat =
          read_count_word(std::string_view(token).substr(0, star), 1, count);
      if (repeat == count_word::not_integer || !whole_number_word(typed, step)) {
        steps_fault(format_string(
            "\"%s\" is no repeat of a step; a repeat is n*step, as in 4*10.", token.c_str()));
        return false;
      }
      if (repeat == count_word::out_of_bounds) {
        count_fault(steps_where, token, 1);
        return false;
      }
    }
    if (!finite_input(step, typed)) return false;
    if (!(step >= 0.0)) {
      steps_fault(format_string("\"%s\" is no time step; a time step is 0 or more.", token.c_str()));
      return false;
    }
    kinetics.steps.insert(kinetics.steps.end(), static_cast<std::size_t>(count), step);
    return true;
  };
  std::string steps_unit;  // the unit of the steps read so far ("" for seconds)
  // One -steps line; false after its fault.
  auto read_steps_line = [&](const char* cursor, std::size_t steps_before) {
    std::string token, line_unit, first_step, increments;
    int count = 0;  // of the line's equal increments
    bool steps_word_read = false;
    for (int kind; (kind = copy_token_string(token, cursor)) != empty_token;) {
      // The equal increments of the block, or of this line so far.
      const std::string given =
          kinetics.equal_increments ? format_string("in %d", kinetics.count) : increments;
      if (kind == number_token) {
        if (!given.empty()) {
          steps_fault(format_string("\"%s\" follows the equal increments \"%s\", which divide "
                                    "the block's one total time; no step can follow them.",
                                    token.c_str(), given.c_str()));
          return false;
        }
        if (!line_unit.empty()) {
          steps_fault(format_string("the unit \"%s\" is followed by the step \"%s\"; a -steps line "
                                    "takes one unit, after its last step, for all its steps.",
                                    line_unit.c_str(), token.c_str()));
          return false;
        }
        if (!read_time_steps(token)) return false;
        if (first_step.empty()) first_step = token;
        continue;
      }
      if (is_increments_word(token)) {
        const std::size_t n = kinetics.steps.size();
        if (!given.empty() || n != 1) {
          const std::string before = !given.empty() ? "the equal increments \"" + given + "\""
                                     : n == 0       ? std::string("no step")
                                                    : std::to_string(n) + " steps";
          steps_fault(format_string("\"%s\" follows %s. To define equal time increments, only one "
                                    "total time should be defined.",
                                    token.c_str(), before.c_str()));
          return false;
        }
        const std::string in = token;
        if (copy_token_string(token, cursor) == empty_token) {
          steps_fault(format_string("\"%s\" is followed by no number of equal time increments.",
                                    in.c_str()));
          return false;
        }
        switch (read_count_word(token, 1, count)) {
          case count_word::not_integer:
            steps_fault(format_string("\"%s\" after \"%s\" is no number of equal time increments.",
                                      token.c_str(), in.c_str()));
            return false;
          case count_word::out_of_bounds: count_fault("KINETICS -steps in", token, 1); return false;
          case count_word::ok: break;
        }
        increments = in + " " + token;
        continue;
      }
      if (!increments.empty() && !steps_word_read && is_steps_word(token)) {
        steps_word_read = true;
        continue;
      }
      if (is_time_unit_word(token)) {
        if (!line_unit.empty()) {
          steps_fault(format_string("\"%s\" is a second unit after \"%s\"; a -steps line takes one "
                                    "unit, after its last step, for all its steps.",
                                    token.c_str(), line_unit.c_str()));
          return false;
        }
        if (kinetics.steps.size() == steps_before) {
          steps_fault(format_string("the unit \"%s\" follows no step of its line.", token.c_str()));
          return false;
        }
        line_unit = token;
        continue;
      }
      steps_fault(format_string(
          "\"%s\" is neither a number nor a time unit (s, min, h, d, y; or \"in n\").",
          token.c_str()));
      return false;
    }
    if (kinetics.steps.size() > steps_before) {
      if (steps_before > 0 && seconds_of(line_unit) != seconds_of(steps_unit)) {
        const char* const rule =
            "; the steps of a block take one unit, written on each of its -steps lines.";
        if (line_unit.empty())
          steps_fault(format_string("the steps from \"%s\" have no unit and are in seconds, but "
                                    "the steps before them are in \"%s\"%s",
                                    first_step.c_str(), steps_unit.c_str(), rule));
        else
          steps_fault(format_string("the unit \"%s\" differs from that of the steps before it, "
                                    "%s%s",
                                    line_unit.c_str(), unit_named(steps_unit).c_str(), rule));
        return false;
      }
      steps_unit = line_unit;
    }
    if (!increments.empty()) {
      kinetics.equal_increments = true;
      kinetics.count = count;
    }
    return true;
  };
  // A line with a fault adds no step.
  auto read_steps = [&](const char* cursor) {
    const std::size_t steps_before = kinetics.steps.size();
    if (!read_steps_line(cursor, steps_before)) kinetics.steps.resize(steps_before);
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
        if (!read_reaction_number(next_char, value, "tolerance")) break;
        if (value <= 0.0)
          fault(format_string("Tolerance must be greater than 0, found %g.", value));
        else
          pending->tol = value;
        break;
      }
      case OPT_M: {
        double value;
        if (read_reaction_number(next_char, value, "moles of reactant (m)")) pending->m = value;
        break;
      }
      case OPT_M0: {
        double value;
        if (read_reaction_number(next_char, value, "initial moles of reactant (m0)"))
          pending->m0 = value;
        break;
      }
      case OPT_PARMS:
      case OPT_PARAMETERS: {
        if (!pending) {
          fault("No rate name has been defined.");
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
          fault("No rate name has been defined.");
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
        if (pending) kinetics.kinetics_comps.push_back(*pending);
        pending.emplace(nullptr);
        const char* cursor = read.line_text.c_str();
        copy_token_string(pending->rate_name, cursor);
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
