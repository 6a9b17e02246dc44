/*
 * Dumps a reaction as a raw block and reads one back through a table that ties each option word to
 * a member or to a reader of its own. read_raw takes the header line, runs the table over the
 * option lines and only then checks what is required, since options may come in any order. The
 * units and steps readers leave marks that this check and later lines of the block rely on. An
 * option the block leaves out does not touch its member.
 */
#include "engine/classes/Reaction.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxReaction::cxxReaction(KSTR_io* io) : cxxNumKeyword(io) { assign_units("Mol"); }

cxxReaction::~cxxReaction() = default;

namespace {

// The units are read from a line that gives them; such a line is marked.
void read_reaction_units(cxxReaction& reaction, RawLine& line) {
  std::string token;
  // A bare option word changes neither the units nor the continuation and sets no mark, so the
  // check in read_raw still reports the units as undefined.
  if (line.parser().copy_token_at(token, line.reader.pos()) == CParser::empty_token) return;
  reaction.assign_units(token.c_str());
  line.reader.mark(line.option);
  // The table entry says unchanged, so this call decides: a data line after given units is
  // unexplained and ends the block.
  line.reader.continue_with(CParser::option_none);
}

// The first line of the steps in a block replaces them.
void read_reaction_steps(cxxReaction& reaction, RawLine& line) {
  // Data lines continue the steps and come back here. With 1 2 on the option line and 3 on the
  // next, the first call clears the old steps and stores 1 and 2, and the second finds the mark
  // and appends 3.
  if (!line.reader.marked(line.option)) reaction.steps.clear();
  line.reader.mark(line.option);
  line.reader.read_numbers(reaction.steps, "Expected numeric value for steps.");
}

// A data line after a single value belongs to no option.
constexpr RawOption<cxxReaction> reaction_raw_options[] = {
    raw_custom<cxxReaction>("units", read_reaction_units).then(RawNext::unchanged),
    raw_list("reactant_list", &cxxReaction::reactant_list,
                "Expected reactant formula and coefficient."),
    raw_list("element_list", &cxxReaction::element_list,
                "Expected element formula and coefficient."),
    raw_custom<cxxReaction>("steps", read_reaction_steps).then(RawNext::same),
    raw_bool("equal_increments", &cxxReaction::equal_increments,
                "Expected boolean value for equalIncrements.")
        .then(RawNext::none),
    raw_count("count_steps", &cxxReaction::count_steps,
                   "Expected integer value for countSteps.")
        .then(RawNext::none),
};

}  // namespace

const std::vector<std::string>& cxxReaction::option_table() {
  // Built on first use and kept until the program ends, as RawReader needs a table that outlives
  // it.
  static const std::vector<std::string> names = raw_option_names(reaction_raw_options);
  return names;
}

int cxxReaction::step_count() const {
  // With equal increments a count of 4 gives 4 steps however many values are listed; otherwise
  // three listed values give 3 and an empty list gives 0.
  return equal_increments ? count_steps : static_cast<int>(steps.size());
}

void cxxReaction::assign_units(const char* text) {
  units = text ? text : "";
}

void cxxReaction::write_raw(std::ostream& os, unsigned indent,
                            const int* n_out) const {
  // The stream keeps this precision after the call.
  os.precision(14);
  const std::size_t width = option_width(1);
  write_raw_header(os, indent, "REACTION_RAW", n_out);
  write_raw_line(os, indent + 1, "-reactant_list");
  reactant_list.write_raw(os, indent + 2);
  write_raw_line(os, indent + 1, "-steps");
  // The rows are read back as data lines of the bare option word above them, which has already
  // cleared the old steps.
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
  read_raw_options(reader, *this, reaction_raw_options, check, {.unknown_block = "IRREV_COMP_RAW"});
  reader.require(check, reader.marked("units"), "Units not defined for REACTION_RAW input.");
  reader.require_seen(check,
                      {{"equal_increments", "Equal_increments not defined for REACTION_RAW input."},
                       {"count_steps", "Count_steps not defined for REACTION_RAW input."}});
}

}  // namespace kestrim
