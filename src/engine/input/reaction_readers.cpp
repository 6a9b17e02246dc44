// The step schedules of a batch reaction: REACTION (irreversible reactants
// and the amounts added per step), REACTION_TEMPERATURE and
// REACTION_PRESSURE. Each is stored under its number and copied to the rest
// of its number range, unless its block had errors.

#include <cctype>
#include <cstdio>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/classes/Parser.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

bool starts_reactant(const std::string& token) {
  const unsigned char first = static_cast<unsigned char>(token[0]);
  return std::isalpha(first) || first == '(' || first == '[';
}

// The REACTION_TEMPERATURE and REACTION_PRESSURE blocks: the schedule's own
// parser reads the body; a schedule with errors is neither stored nor
// copied, nor selected for use.
template <class T, class ValuesOf>
int read_schedule_block(Kestrim& engine, std::map<int, T>& map, use_item<T>& selection,
                        ValuesOf values_allowed) {
  T schedule(engine.io);
  RangedBlock<T> block(engine, schedule, selection);
  CParser parser(engine.io);
  if (engine.print.echo_input == 0 || engine.read.echo_off != 0)
    parser.set_echo_mode(CParser::echo_off);
  schedule.parse(parser);
  // Each fault the parser counted is one input error of the read.
  engine.read.input_error_count += parser.get_parse_errors();
  if (schedule.get_base_error_count() == 0 && values_allowed(schedule) && !block.failed())
    block.store(map, schedule);
  else
    block.discard();
  return engine.sync_parser_line(parser);
}

}  // namespace

void Kestrim::read_reaction_reactants_line(cxxReaction& reaction) {
  const char* cursor = read.line_text.c_str();
  std::string token, last_name;
  while (copy_token_string(token, cursor) != empty_token) {
    if (starts_reactant(token)) {
      reaction.reactant_list[token] = 1.0;
      last_name = token;
      continue;
    }
    double coef;
    if (read_double(token, coef) && !last_name.empty()) {
      if (finite_input(coef, token)) reaction.reactant_list[last_name] = coef;
    } else {
      input_fault("Reading relative coefficient of reactant.", true);
    }
  }
}

// A steps line: amounts and repeats "n*amount", at most one unit of moles
// after them, for all of them, and "in n [steps]", which divides the one
// amount into n equal increments. The steps of a reaction take one unit (a
// line without one is in mol), so that the unit of one line never changes
// the steps of another. A word the line cannot take is an input error that
// names it, with the line; such a line adds nothing.
int Kestrim::read_reaction_steps_line(cxxReaction& reaction) {
  static const char* const where = "REACTION steps";
  auto fault = [this](const std::string& text) {
    read.last_message.assign(where).append(": ").append(text);
    input_fault(read.last_message, true);
    return false;
  };
  // An amount or a repeat "n*amount"; false after its fault.
  auto read_amounts = [&](const std::string& token) {
    const std::size_t star = token.find('*');
    int count = 1;
    double value;
    std::string typed = token;
    if (star == std::string::npos) {
      if (!whole_number_word(token, value))
        return fault(format_string("\"%s\" is not a number.", token.c_str()));
    } else {
      typed = token.substr(star + 1);
      const count_word repeat = read_count_word(std::string_view(token).substr(0, star), 1, count);
      if (repeat == count_word::not_integer || !whole_number_word(typed, value))
        return fault(format_string(
            "\"%s\" is no repeat of an amount; a repeat is n*amount, as in 4*0.1.", token.c_str()));
      if (repeat == count_word::out_of_bounds) {
        count_fault(where, token, 1);
        return false;
      }
    }
    if (!finite_input(value, typed)) return false;
    reaction.steps.insert(reaction.steps.end(), static_cast<std::size_t>(count), value);
    return true;
  };

  // The line; false after its fault.
  const std::size_t steps_before = reaction.steps.size();
  auto read_line = [&] {
    const char* cursor = read.line_text.c_str();
    std::string token, unit_word, line_units, first_step, increments;
    int count = 0;  // of the line's equal increments
    bool steps_word_read = false;
    while (copy_token_string(token, cursor) != empty_token) {
      // The equal increments of the reaction, or of this line so far.
      const std::string given =
          reaction.equal_increments ? format_string("in %d", reaction.count_steps) : increments;
      if (classify_token(token) == number_token) {
        if (!given.empty())
          return fault(format_string("\"%s\" follows the equal increments \"%s\", which divide "
                                     "the reaction's one amount; no step can follow them.",
                                     token.c_str(), given.c_str()));
        // "1.0 mmol 5": a whole number after the unit of the reaction's one
        // amount is its number of equal increments, as "in 5" is.
        if (!unit_word.empty() && reaction.steps.size() == 1) {
          switch (read_count_word(token, 1, count)) {
            case count_word::ok: increments = token; continue;
            case count_word::out_of_bounds: count_fault("REACTION steps in", token, 1); return false;
            case count_word::not_integer: break;
          }
        }
        if (!unit_word.empty())
          return fault(format_string("the unit \"%s\" is followed by the step \"%s\"; a steps "
                                     "line takes one unit, after its last step, for all its "
                                     "steps.",
                                     unit_word.c_str(), token.c_str()));
        if (!read_amounts(token)) return false;
        if (first_step.empty()) first_step = token;
        continue;
      }
      if (is_increments_word(token)) {
        const std::size_t n = reaction.steps.size();
        if (!given.empty() || n != 1) {
          const std::string before =
              !given.empty() ? "the equal increments \"" + given + "\"" : std::to_string(n) + " steps";
          return fault(format_string("\"%s\" follows %s. To define equal increments, only one "
                                     "reaction increment should be defined.",
                                     token.c_str(), before.c_str()));
        }
        const std::string in = token;
        if (copy_token_string(token, cursor) == empty_token)
          return fault(format_string("\"%s\" is followed by no number of equal increments.",
                                     in.c_str()));
        switch (read_count_word(token, 1, count)) {
          case count_word::not_integer:
            return fault(format_string("\"%s\" after \"%s\" is no number of equal increments.",
                                       token.c_str(), in.c_str()));
          case count_word::out_of_bounds: count_fault("REACTION steps in", token, 1); return false;
          case count_word::ok: break;
        }
        increments = in + " " + token;
        continue;
      }
      if (!increments.empty() && !steps_word_read && is_steps_word(token)) {
        steps_word_read = true;
        continue;
      }
      // A unit of amount, checked as a concentration per litre.
      std::string units = token + "/l";
      if (normalise_units(units, false, false, "", false) == 1) {
        units.resize(units.size() - 2);
        if (units.find("Mol") == std::string::npos)
          return fault(format_string("\"%s\" is no unit of moles (mol, mmol, umol).",
                                     token.c_str()));
        if (!unit_word.empty())
          return fault(format_string("\"%s\" is a second unit after \"%s\"; a steps line takes "
                                     "one unit, after its last step, for all its steps.",
                                     token.c_str(), unit_word.c_str()));
        if (reaction.steps.size() == steps_before)
          return fault(format_string("the unit \"%s\" follows no step of its line.",
                                     token.c_str()));
        unit_word = token;
        line_units = units;
        continue;
      }
      return fault(format_string(
                 "\"%s\" is neither a number, a unit of moles (mol, mmol, umol) nor \"in n\".",
                 token.c_str()));
    }
    if (reaction.steps.size() > steps_before) {
      const std::string units = line_units.empty() ? std::string("Mol") : line_units;
      if (steps_before > 0 && units != reaction.units) {
        const char* const rule =
            "; the steps of a reaction take one unit, written on each of its lines.";
        // The unit as a line writes it ("mmol", not the stored "mMol").
        std::string before = reaction.units;
        string_tolower(before);
        if (unit_word.empty())
          return fault(format_string("the steps from \"%s\" have no unit and are in mol, but the "
                                     "steps before them are in %s%s",
                                     first_step.c_str(), before.c_str(), rule));
        return fault(format_string("the unit \"%s\" differs from that of the steps before it, "
                                   "%s%s",
                                   unit_word.c_str(), before.c_str(), rule));
      }
      reaction.assign_units(units.c_str());
    }
    if (!increments.empty()) {
      reaction.count_steps = count;
      reaction.equal_increments = true;
    }
    return true;
  };
  // A line with a fault adds no step.
  if (read_line()) return 1;
  reaction.steps.resize(steps_before);
  return 0;
}

int Kestrim::read_reaction_block() {
  cxxReaction reaction(nullptr);
  RangedBlock<cxxReaction> block(*this, reaction, use.reaction);

  int type;
  while ((type = read_input_line_checked("Reaction data", 0, 1, 1, 1)) != end_of_input &&
         type != keyword_line) {
    std::string token;
    const char* cursor = read.line_text.c_str();
    copy_token_string(token, cursor);
    if (!token.empty() && starts_reactant(token))
      read_reaction_reactants_line(reaction);
    else
      read_reaction_steps_line(reaction);
  }

  if (reaction.steps.empty()) reaction.steps.push_back(1.0);
  if (reaction.equal_increments && reaction.count_steps == 0) reaction.count_steps = 1;
  block.store(entities.reactions, reaction);
  return type;
}

int Kestrim::read_reaction_temperature_block() {
  return read_schedule_block(*this, entities.temperatures, use.temperature,
                             [this](const cxxTemperature& schedule) {
                               for (double t : schedule.temps)
                                 if (!temperature_allowed(t)) return false;
                               return true;
                             });
}

int Kestrim::read_reaction_pressure_block() {
  return read_schedule_block(*this, entities.pressures, use.pressure,
                             [](const cxxPressure&) { return true; });
}

}  // namespace kestrim
