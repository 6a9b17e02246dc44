/*
 * Holds the state of one gas, mixes and scales it, and writes and reads it as part of a gas phase
 * block. One option array gives both the names handed to the reader and the members that take the
 * values, so an option added there reaches both. The gas's name travels outside these lines:
 * write_raw leaves it out, and read_raw expects the caller to have set it.
 */
#include "engine/classes/GasComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxGasComp::cxxGasComp(KSTR_io* io) : KSTR_base(io) {}

cxxGasComp::~cxxGasComp() = default;

namespace {

constexpr RawOption<cxxGasComp> gas_comp_raw_options[] = {
    raw_notice<cxxGasComp>("phase_name", "-phase_name is obsolete. Define with -component\n",
                              RawNotice::output),
    raw_notice<cxxGasComp>("name", "-name is obsolete. Define with -component\n",
                              RawNotice::output),
    raw_real("p_read", &cxxGasComp::p_read,
                "Expected numeric value for initial partial pressure."),
    raw_real("moles", &cxxGasComp::moles, "Expected numeric value for moles."),
    raw_real("initial_moles", &cxxGasComp::initial_moles,
                "Expected numeric value for initial_moles."),
    raw_real("p", &cxxGasComp::p, "Expected numeric value for pressure."),
    raw_real("phi", &cxxGasComp::phi, "Expected numeric value for phi."),
    raw_real("f", &cxxGasComp::f, "Expected numeric value for f."),
};

}  // namespace

const std::vector<std::string>& cxxGasComp::option_table() {
  static const std::vector<std::string> names = raw_option_names(gas_comp_raw_options);
  return names;
}

void cxxGasComp::accumulate(const cxxGasComp& other, double x) {
  if (x == 0.0 || other.phase_name.empty()) return;
  // The weights come from the moles held before the addition, so this must stay ahead of the
  // update of moles, or the added amount would count twice. With 1 mol held and 0.5 times 2 mol
  // added, each side weighs 0.5, and pressures of 0.2 and 0.4 give 0.3.
  const AmountWeights w = amount_weights(moles, x * other.moles);
  p_read = w.b * other.p_read + w.a * p_read;
  moles += x * other.moles;
  initial_moles += x * other.initial_moles;
  p = w.b * other.p + w.a * p;
  phi = w.b * other.phi + w.a * phi;
  f = w.b * other.f + w.a * f;
}

// p, phi and f keep their values here.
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
  // The parser may already have counted errors from earlier input, so the result rests on the
  // difference made by this call.
  const int errors_before = parser.get_parse_errors();
  RawReader reader(parser, option_table());
  // A line the gas does not know ends it.
  read_raw_options(reader, *this, gas_comp_raw_options, check);
  reader.require_seen(check, {{"moles", "Moles not defined for GasComp input."}});
  return parser.get_parse_errors() == errors_before;
}

}  // namespace kestrim
