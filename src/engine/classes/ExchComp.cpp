#include "engine/classes/ExchComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxExchComp::cxxExchComp(KSTR_io* io) : KSTR_base(io) {}

cxxExchComp::~cxxExchComp() = default;

const std::vector<std::string>& cxxExchComp::option_table() {
  static const std::vector<std::string> table = {
      "formula",   "moles",     "la",
      "charge_balance", "phase_name", "rate_name",
      "formula_z", "phase_proportion", "totals",
      "formula_totals"};
  return table;
}

void cxxExchComp::accumulate(const cxxExchComp& other, double x) {
  if (x == 0.0 || other.formula.empty()) return;
  if (formula.empty()) formula = other.formula;
  totals.merge_scaled(other.totals, x);
  la = 0.5 * other.la + 0.5 * la;
  charge_balance += x * other.charge_balance;
  static const LinkFaults faults = {
      "Cannot mix two exchange components with same formula and different related "
      "phases, ",
      "Cannot mix two exchange components with same formula and different related "
      "kinetics, ",
      "Cannot mix exchange components related to phase with exchange components "
      "related to kinetics, "};
  combine_links(*this, other, {0.5, 0.5}, formula, faults);
}

void cxxExchComp::scale(double x) {
  totals.scale(x);
  charge_balance *= x;
}

void cxxExchComp::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(2);
  write_raw_line(os, indent, "# EXCHANGE_MODIFY candidate identifiers #");
  write_raw_line(os, indent, "-totals");
  totals.write_raw(os, indent + 1);
  write_option(os, indent, "-charge_balance", charge_balance, width);
  write_option(os, indent, "-la", la, width);
  if (!phase_name.empty()) write_option(os, indent, "-phase_name", phase_name, width);
  if (!rate_name.empty()) write_option(os, indent, "-rate_name", rate_name, width);
  write_option(os, indent, "-phase_proportion", phase_proportion, width);
  write_option(os, indent, "-formula_z", formula_z, width);
}

void cxxExchComp::write_xml(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::string blanks = indentation(indent);
  auto attribute = [&](const char* name, const auto& value) {
    os << blanks << name << "=\"" << value << "\"\n";
  };
  attribute("formula", formula);
  attribute("formula_z", formula_z);
  attribute("la", la);
  attribute("charge_balance", charge_balance);
  if (!phase_name.empty()) attribute("phase_name", phase_name);
  if (!rate_name.empty()) attribute("rate_name", rate_name);
  attribute("phase_proportion", phase_proportion);
  os << blanks << "<totals \n";
  totals.write_xml(os, indent + 1);
}

void cxxExchComp::read_raw(CParser& parser, bool check) {
  const std::vector<std::string>& options = option_table();
  RawReader reader(parser, options);
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0:
        write_warning("-formula ignored. Defined with -component.");
        break;
      case 1:
        write_warning("-moles is an obsolete identifier");
        break;
      case 8:
        reader.read_list_entry(totals, option,
                               "Expected element name and molality for ExchComp totals.");
        break;
      case 9:
        write_warning("-formula_totals is an obsolete identifier");
        break;
      default:  // a line the exchanger does not know ends it
        if (option < 0 || !read_site_option(reader, *this, options[option])) reader.finish();
        break;
    }
  }
  reader.require_options(check, {{2, "La not defined for ExchComp input."},
                                 {3, "Charge_balance not defined for ExchComp input."},
                                 {6, "Formula_z not defined for ExchComp input."}});
}

}  // namespace kestrim
