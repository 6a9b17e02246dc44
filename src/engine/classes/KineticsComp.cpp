#include "engine/classes/KineticsComp.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

namespace {

// The options that set one number of the reactant.
const NumberMember<cxxKineticsComp> kinetics_comp_numbers[] = {
    {1, &cxxKineticsComp::tol, "Expected numeric value for tol."},
    {2, &cxxKineticsComp::m, "Expected numeric value for m."},
    {3, &cxxKineticsComp::m0, "Expected numeric value for m0."},
    {4, &cxxKineticsComp::moles, "Expected numeric value for moles."},
    {7, &cxxKineticsComp::initial_moles, "Expected numeric value for initial_moles."},
};

}  // namespace

cxxKineticsComp::cxxKineticsComp(KSTR_io* io) : KSTR_base(io) {}

cxxKineticsComp::~cxxKineticsComp() = default;

const std::vector<std::string>& cxxKineticsComp::option_table() {
  static const std::vector<std::string> table = {
      "rate_name_not_used", "tol", "m", "m0", "moles", "namecoef", "d_params",
      "initial_moles"};
  return table;
}

void cxxKineticsComp::accumulate(const cxxKineticsComp& other, double x) {
  if (x == 0.0 || other.rate_name.empty()) return;
  m += x * other.m;
  m0 += x * other.m0;
  moles += x * other.moles;
}

void cxxKineticsComp::scale(double x) {
  m *= x;
  m0 *= x;
  moles *= x;
}

void cxxKineticsComp::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(3);
  const unsigned level = indent + 1;
  write_raw_line(os, level, "# KINETICS_MODIFY candidate identifiers #");
  write_option(os, level, "-tol", tol, width);
  write_option(os, level, "-m", m, width);
  write_option(os, level, "-m0", m0, width);
  write_raw_line(os, level, "-namecoef");
  namecoef.write_raw(os, level + 1);
  write_raw_line(os, level, "-d_params");
  write_value_rows(os, level + 1, d_params);
  write_raw_line(os, level, "# KineticsComp workspace variables #");
  write_option(os, level, "-moles", moles, width);
  write_option(os, level, "-initial_moles", initial_moles, width);
}

void cxxKineticsComp::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  std::vector<double> params;
  bool params_read = false;
  for (int option; reader.next_option(option);) {
    if (option == 0) {
      parser.write_warning("Rate_name ignored. Define in -comp.");
    } else if (option == 5) {
      reader.read_list_entry(namecoef, option,
                             "Expected element name and molality for namecoef.");
    } else if (option == 6) {
      params_read = true;
      reader.read_numbers(params, "Expected numeric value for d_params.");
      reader.continue_with(option);
    } else if (const auto* number = find_option_entry(kinetics_comp_numbers, option)) {
      reader.read_double(this->*(number->field), 0.0, number->message);
    } else {  // a line the reactant does not know ends it
      reader.finish();
    }
  }
  // The parameters are replaced only by a list that gives some.
  if (params_read && !params.empty()) d_params = params;
  // A reactant cut short before its amounts would keep the "not given" -1.
  reader.require_options(check, {{2, "M not defined for KineticsComp input."},
                                 {3, "M0 not defined for KineticsComp input."},
                                 {4, "Moles not defined for KineticsComp input."}});
}

}  // namespace kestrim
