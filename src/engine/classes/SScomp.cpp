/*
 * Reads, writes and scales one end member of a solid solution. A single option table serves both
 * directions: read_raw finds the field for an option in it, and write_raw walks through it to
 * print the numbers. The name is not among them; the solid solution sets it from the -component
 * line before the reading starts.
 */
#include "engine/classes/SScomp.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

namespace {

// The options of an end member. Its numbers are written in this order, the
// amount first and apart.
constexpr RawOption<cxxSScomp> ss_comp_raw_options[] = {
    raw_notice<cxxSScomp>("name", "-Name ignored. Define with -component.",
                             RawNotice::parser_error),
    raw_real("initial_moles", &cxxSScomp::initial_moles,
                "Expected numeric value for initial_moles."),
    raw_real("moles", &cxxSScomp::moles, "Expected numeric value for moles."),
    raw_real("init_moles", &cxxSScomp::init_moles, "Expected numeric value for init_moles."),
    raw_real("delta", &cxxSScomp::delta, "Expected numeric value for delta."),
    raw_real("fraction_x", &cxxSScomp::fraction_x, "Expected numeric value for fraction_x."),
    raw_real("log10_lambda", &cxxSScomp::log10_lambda,
                "Expected boolean value for log10_lambda."),
    raw_real("log10_fraction_x", &cxxSScomp::log10_fraction_x,
                "Expected boolean value for log10_fraction_x."),
    raw_real("dn", &cxxSScomp::dn, "Expected boolean value for dn."),
    raw_real("dnc", &cxxSScomp::dnc, "Expected numeric value for dnc."),
    raw_real("dnb", &cxxSScomp::dnb, "Expected numeric value for dnb."),
};

}  // namespace

cxxSScomp::cxxSScomp(KSTR_io* io) : KSTR_base(io) {}

cxxSScomp::~cxxSScomp() = default;

const std::vector<std::string>& cxxSScomp::option_table() {
  // The list is built at the first call and shared by all end members.
  static const std::vector<std::string> names = raw_option_names(ss_comp_raw_options);
  return names;
}

// The caller deals with init_moles, as cxxSS::scale does. The fraction, the logarithms and the dn
// values are not scaled either.
void cxxSScomp::scale(double x) {
  moles *= x;
  initial_moles *= x;
  delta *= x;
}

void cxxSScomp::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(4);
  const unsigned level = indent + 1;
  write_raw_line(os, level, "# SOLID_SOLUTION_MODIFY candidate identifiers #");
  write_option(os, level, "-moles", moles, width);
  write_raw_line(os, level, "# Solid solution workspace variables #");
  for (const RawOption<cxxSScomp>& number : ss_comp_raw_options) {
    // Entries without a numeric field, such as the name notice, have nothing to print, and moles
    // is already written above. Another raw_real entry in the table is thus both read and written
    // without a change here.
    if (number.real == nullptr || number.real == &cxxSScomp::moles) continue;
    // The table holds bare names, so the dash is put in front: delta becomes -delta. The string
    // outlives the call that uses its characters.
    std::string literal = "-";
    literal += number.name;
    write_option(os, level, literal.c_str(), this->*(number.real), width);
  }
}

void cxxSScomp::read_raw(CParser& parser, bool check) {
  // Fields without a line in the input keep their values, which lets the same code modify a stored
  // end member. The test for moles has to follow the reading, since it asks the reader which
  // options it has seen.
  RawReader reader(parser, option_table());
  // A line the end member does not know ends it.
  read_raw_options(reader, *this, ss_comp_raw_options, check);
  // An end member cut short before its amount would hold none.
  reader.require_seen(check, {{"moles", "Moles not defined for SScomp input."}});
}

}  // namespace kestrim
