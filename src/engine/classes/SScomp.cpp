#include "engine/classes/SScomp.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

namespace {

// The numbers of an end member, with the literals of the raw form.
const NumberMember<cxxSScomp> ss_comp_numbers[] = {
    {1, &cxxSScomp::initial_moles, "Expected numeric value for initial_moles.", "-initial_moles"},
    {2, &cxxSScomp::moles, "Expected numeric value for moles.", "-moles"},
    {3, &cxxSScomp::init_moles, "Expected numeric value for init_moles.", "-init_moles"},
    {4, &cxxSScomp::delta, "Expected numeric value for delta.", "-delta"},
    {5, &cxxSScomp::fraction_x, "Expected numeric value for fraction_x.", "-fraction_x"},
    {6, &cxxSScomp::log10_lambda, "Expected boolean value for log10_lambda.", "-log10_lambda"},
    {7, &cxxSScomp::log10_fraction_x, "Expected boolean value for log10_fraction_x.",
     "-log10_fraction_x"},
    {8, &cxxSScomp::dn, "Expected boolean value for dn.", "-dn"},
    {9, &cxxSScomp::dnc, "Expected numeric value for dnc.", "-dnc"},
    {10, &cxxSScomp::dnb, "Expected numeric value for dnb.", "-dnb"},
};

}  // namespace

cxxSScomp::cxxSScomp(KSTR_io* io) : KSTR_base(io) {}

cxxSScomp::~cxxSScomp() = default;

const std::vector<std::string>& cxxSScomp::option_table() {
  static const std::vector<std::string> table = {
      "name",  "initial_moles", "moles",        "init_moles",       "delta", "fraction_x",
      "log10_lambda", "log10_fraction_x", "dn", "dnc", "dnb"};
  return table;
}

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
  for (const auto& number : ss_comp_numbers)
    if (number.field != &cxxSScomp::moles)
      write_option(os, level, number.literal, this->*(number.field), width);
}

void cxxSScomp::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  for (int option; reader.next_option(option);) {
    if (option == 0) {
      parser.write_error("-Name ignored. Define with -component.");
    } else if (const auto* number = find_option_entry(ss_comp_numbers, option)) {
      reader.read_double(this->*(number->field), 0.0, number->message);
    } else {  // a line the end member does not know ends it
      reader.finish();
    }
  }
  // An end member cut short before its amount would hold none.
  reader.require_options(check, {{2, "Moles not defined for SScomp input."}});
}

}  // namespace kestrim
