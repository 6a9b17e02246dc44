// The step schedules of a batch reaction: REACTION (irreversible reactants
// and the amounts added per step), REACTION_TEMPERATURE and
// REACTION_PRESSURE. Each is stored under its number and copied to the rest
// of its number range, unless its block had errors.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/step_line.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/classes/Parser.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// A reactant's name begins with a letter or a bracket; a word that reads
// whole as a number ("nan", "inf") is a step, which the steps line refuses
// as no finite number.
bool starts_reactant(const std::string& token) {
  const unsigned char first = static_cast<unsigned char>(token[0]);
  char* end = nullptr;
  std::strtod(token.c_str(), &end);
  if (end != token.c_str() && *end == '\0') return false;
  return std::isalpha(first) || first == '(' || first == '[';
}

// The REACTION_TEMPERATURE and REACTION_PRESSURE blocks: the schedule's own
// parser reads the body; a schedule with errors is neither stored nor
// copied, nor selected for use.
template <class T>
int read_schedule_block(Kestrim& engine, std::map<int, T>& map, use_item<T>& selection) {
  T schedule(engine.io);
  RangedBlock<T> block(engine, schedule, selection);
  CParser parser(engine.io);
  if (engine.print.echo_input == 0 || engine.read.echo_off != 0)
    parser.set_echo_mode(CParser::echo_off);
  schedule.parse(parser);
  // Each fault the parser counted is one input error of the read.
  engine.read.input_error_count += parser.get_parse_errors();
  if (schedule.get_base_error_count() == 0 && !block.failed())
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

// A steps line (the grammar of step lines, step_line.h): amounts, negative
// ones too (they remove the reactants), with a unit of moles; after the unit
// of the one amount, a whole number alone counts its equal increments. The
// steps of a reaction take one unit (a line without one is in mol), so that
// the unit of one line never changes the steps of another. A line with a
// fault adds nothing.
int Kestrim::read_reaction_steps_line(cxxReaction& reaction) {
  const step_line_rules rules = {
      .words = {.where = "REACTION steps",
                .value = "amount",
                .a_value = "an amount",
                .repeat = "4*0.1",
                .line = "a steps line",
                .increments = "equal increments",
                .divided = "the reaction's one amount",
                .one_value = "only one reaction increment should be defined.",
                .no_value = "0 steps"},
      .count_after_unit = true,
      .unit_fault = [this](const std::string& word) {
        // A unit of amount, checked as a concentration per litre.
        std::string units = word + "/l";
        if (normalise_units(units, false, false, "", false) != 1)
          return "\"" + word + "\" is neither a number, a unit of moles (mol, mmol, umol) nor "
                 "\"in n\".";
        if (units.find("Mol") == std::string::npos)
          return "\"" + word + "\" is no unit of moles (mol, mmol, umol).";
        return std::string();
      }};
  const std::string given =
      reaction.equal_increments ? format_string("in %d", reaction.count_steps) : std::string();
  step_line line =
      read_step_line(read.line_text, rules, reaction.steps.size(), given);
  if (!line.not_finite.empty()) {
    finite_input(HUGE_VAL, line.not_finite);
    return 0;
  }
  std::string units = "Mol";
  if (!line.unit.empty()) {
    units = line.unit + "/l";
    normalise_units(units, false, false, "", false);
    units.resize(units.size() - 2);
  }
  if (line.fault.empty()) {
    const double scale = units == "mMol" ? 1e-3 : units == "uMol" ? 1e-6 : 1.0;
    line.fault = step_scale_fault(rules.words, line, scale, "mol", largest_input_amount_mol);
  }
  if (line.fault.empty() && !line.values.empty() && !reaction.steps.empty() &&
      units != reaction.units) {
    const char* const rule =
        "; the steps of a reaction take one unit, written on each of its lines.";
    // The unit as a line writes it ("mmol", not the stored "mMol").
    std::string before = reaction.units;
    string_tolower(before);
    if (line.unit.empty())
      line.fault = format_string("REACTION steps: the steps from \"%s\" have no unit and are in "
                                 "mol, but the steps before them are in %s%s",
                                 line.first_value.c_str(), before.c_str(), rule);
    else
      line.fault = format_string("REACTION steps: the unit \"%s\" differs from that of the steps "
                                 "before it, %s%s",
                                 line.unit.c_str(), before.c_str(), rule);
  }
  if (!line.fault.empty()) {
    read.last_message = line.fault;
    input_fault(line.fault, true);
    return 0;
  }
  if (!line.values.empty()) {
    reaction.steps.insert(reaction.steps.end(), line.values.begin(), line.values.end());
    reaction.assign_units(units.c_str());
  }
  if (line.increments > 0) {
    reaction.count_steps = line.increments;
    reaction.equal_increments = true;
  }
  return 1;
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
  return read_schedule_block(*this, entities.temperatures, use.temperature);
}

int Kestrim::read_reaction_pressure_block() {
  return read_schedule_block(*this, entities.pressures, use.pressure);
}

}  // namespace kestrim
