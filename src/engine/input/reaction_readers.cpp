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

int Kestrim::read_reaction_steps_line(cxxReaction& reaction) {
  static const char* const where = "REACTION steps";
  const char* cursor = read.line_text.c_str();
  std::string token;
  bool more = copy_token_string(token, cursor) != empty_token;
  for (; more; more = copy_token_string(token, cursor) != empty_token) {
    std::size_t star = token.find('*');
    if (star != std::string::npos) {
      int count;
      double value;
      const count_word repeat = read_count_word(std::string_view(token).substr(0, star), 0, count);
      if (repeat == count_word::not_integer ||
          !whole_number_word(std::string_view(token).substr(star + 1), value)) {
        read.last_message =
            "Format error in multiple, equal REACTION steps.\nCorrect is (for example): 0.2 4*0.1 "
            "2*0.5 0.3\n";
        input_fault(read.last_message, false);
        continue;
      }
      if (repeat == count_word::out_of_bounds) {
        count_fault(where, token, 0);
        continue;
      }
      if (!finite_input(value, token.substr(star + 1))) continue;
      reaction.steps.insert(reaction.steps.end(), static_cast<std::size_t>(count), value);
      continue;
    }
    double value;
    if (!whole_number_word(token, value)) break;
    if (finite_input(value, token)) reaction.steps.push_back(value);
  }
  if (!more) return 1;
  if (classify_token(token) == number_token) {
    input_fault(format_string("%s: \"%s\" is not a number.", where, token.c_str()), true);
    return 0;
  }

  // The numbers end: a unit of amount, then the equal increments "in n".
  std::string units = token + "/l";
  if (normalise_units(units, false, false, "", false) == 1) {
    units.resize(units.size() - 2);
    if (units.find("Mol") == std::string::npos) {
      input_fault(format_string("Units of steps not in moles, %s.", token.c_str()), false);
      return 0;
    }
    reaction.assign_units(units.c_str());
    if (copy_token_string(token, cursor) == empty_token) return 1;
  }
  if (reaction.step_count() != 1) {
    input_fault("To define equal increments, only one reaction increment should be defined.",
                false);
    return 0;
  }
  if (std::tolower(static_cast<unsigned char>(token[0])) == 'i' &&
      copy_token_string(token, cursor) == empty_token)
    token.clear();
  int count;
  switch (read_count_word(token, 1, count)) {
    case count_word::not_integer:
      input_fault("Expecting positive number for number of equal increments to add.", true);
      return 0;
    case count_word::out_of_bounds: count_fault("REACTION steps in", token, 1); return 0;
    case count_word::ok: break;
  }
  // Only the word "steps" may follow the number of increments.
  std::string after;
  copy_token_string(token, cursor);
  after = token;
  string_tolower(after);
  if (after.empty() || after == "step" || after == "steps") {
    reaction.count_steps = count;
    reaction.equal_increments = true;
    return 1;
  }
  input_fault(format_string("%s: \"%s\" after the number of equal increments is not understood.",
                            where, token.c_str()),
              true);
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
