#include "engine/classes/Reaction.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxReaction::cxxReaction(KSTR_io* io) : cxxNumKeyword(io) { assign_units("Mol"); }

cxxReaction::~cxxReaction() = default;

const std::vector<std::string>& cxxReaction::option_table() {
  static const std::vector<std::string> table = {
      "units", "reactant_list", "element_list", "steps", "equal_increments",
      "count_steps"};
  return table;
}

int cxxReaction::step_count() const {
  return equal_increments ? count_steps : static_cast<int>(steps.size());
}

void cxxReaction::assign_units(const char* text) {
  units = text ? text : "";
}

void cxxReaction::write_raw(std::ostream& os, unsigned indent,
                            const int* n_out) const {
  os.precision(14);
  const std::size_t width = option_width(1);
  write_raw_header(os, indent, "REACTION_RAW", n_out);
  write_raw_line(os, indent + 1, "-reactant_list");
  reactant_list.write_raw(os, indent + 2);
  write_raw_line(os, indent + 1, "-steps");
  write_value_rows(os, indent + 2, steps);
  write_option(os, indent + 1, "-count_steps", count_steps, width);
  write_option(os, indent + 1, "-equal_increments", equal_increments, width);
  write_option(os, indent + 1, "-units", units, width);
  write_raw_line(os, indent + 1, "# REACTION workspace variables #");
  write_raw_line(os, indent + 1, "-element_list");
  element_list.write_raw(os, indent + 2);
}

void cxxReaction::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  RawReader reader(parser, option_table());
  bool units_read = false, increments_read = false, count_read = false;
  bool steps_emptied = false;
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0: {  // units
        std::string token;
        if (parser.copy_token_at(token, reader.pos()) != CParser::empty_token) {
          assign_units(token.c_str());
          units_read = true;
          reader.continue_with(CParser::option_none);
        }
        break;
      }
      case 1:  // reactant_list
        if (!reactant_list.read_raw(parser, reader.pos()))
          reader.input_error("Expected reactant formula and coefficient.");
        reader.continue_list(option);
        break;
      case 2:  // element_list
        if (!element_list.read_raw(parser, reader.pos()))
          reader.input_error("Expected element formula and coefficient.");
        reader.continue_list(option);
        break;
      case 3:  // steps
        if (!steps_emptied) steps.clear();
        steps_emptied = true;
        reader.read_numbers(steps, "Expected numeric value for steps.");
        reader.continue_with(option);
        break;
      case 4:
        reader.read_bool(equal_increments,
                         "Expected boolean value for equalIncrements.");
        increments_read = true;
        reader.continue_with(CParser::option_none);
        break;
      case 5:
        reader.read_int(count_steps, 0, "Expected integer value for countSteps.");
        count_read = true;
        reader.continue_with(CParser::option_none);
        break;
      default:
        reader.unknown_input("IRREV_COMP_RAW");
        reader.finish();
        break;
    }
  }
  reader.require(check, units_read, "Units not defined for REACTION_RAW input.");
  reader.require(check, increments_read,
                 "Equal_increments not defined for REACTION_RAW input.");
  reader.require(check, count_read, "Count_steps not defined for REACTION_RAW input.");
}

}  // namespace kestrim
