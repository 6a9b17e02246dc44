#include "engine/classes/GasComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

namespace {

// The options that set one number of the gas.
const NumberMember<cxxGasComp> gas_comp_numbers[] = {
    {2, &cxxGasComp::p_read, "Expected numeric value for initial partial pressure."},
    {3, &cxxGasComp::moles, "Expected numeric value for moles."},
    {4, &cxxGasComp::initial_moles, "Expected numeric value for initial_moles."},
    {5, &cxxGasComp::p, "Expected numeric value for pressure."},
    {6, &cxxGasComp::phi, "Expected numeric value for phi."},
    {7, &cxxGasComp::f, "Expected numeric value for f."},
};

}  // namespace

cxxGasComp::cxxGasComp(KSTR_io* io) : KSTR_base(io) {}

cxxGasComp::~cxxGasComp() = default;

const std::vector<std::string>& cxxGasComp::option_table() {
  static const std::vector<std::string> table = {
      "phase_name", "name", "p_read", "moles", "initial_moles", "p", "phi", "f"};
  return table;
}

void cxxGasComp::accumulate(const cxxGasComp& other, double x) {
  if (x == 0.0 || other.phase_name.empty()) return;
  const AmountWeights w = amount_weights(moles, x * other.moles);
  p_read = w.b * other.p_read + w.a * p_read;
  moles += x * other.moles;
  initial_moles += x * other.initial_moles;
  p = w.b * other.p + w.a * p;
  phi = w.b * other.phi + w.a * phi;
  f = w.b * other.f + w.a * f;
}

void cxxGasComp::scale(double x) {
  moles *= x;
  p_read *= x;
  initial_moles *= x;
}

void cxxGasComp::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(2);
  write_raw_line(os, indent, "# GAS_PHASE_MODIFY candidate identifiers #");
  write_option(os, indent, "-moles", moles, width);
  write_raw_line(os, indent,
                 "# GAS_PHASE_MODIFY candidate identifiers with new_def=true #");
  write_option(os, indent, "-p_read", p_read, width);
  write_raw_line(os, indent, "# GasComp workspace variables #");
  write_option(os, indent, "-initial_moles", initial_moles, width);
  write_option(os, indent, "-p", p, width);
  write_option(os, indent, "-phi", phi, width);
  write_option(os, indent, "-f", f, width);
}

bool cxxGasComp::read_raw(CParser& parser, bool check) {
  const int errors_before = parser.get_parse_errors();
  RawReader reader(parser, option_table());
  for (int option; reader.next_option(option);) {
    if (option == 0) {
      write_output("-phase_name is obsolete. Define with -component\n");
      continue;
    }
    if (option == 1) {
      write_output("-name is obsolete. Define with -component\n");
      continue;
    }
    const auto* number = find_option_entry(gas_comp_numbers, option);
    if (number == nullptr) {  // a line the gas does not know ends it
      reader.finish();
      continue;
    }
    reader.read_double(this->*(number->field), 0.0, number->message);
  }
  reader.require_options(check, {{3, "Moles not defined for GasComp input."}});
  return parser.get_parse_errors() == errors_before;
}

}  // namespace kestrim
