#include "engine/classes/SurfaceComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxSurfaceComp::cxxSurfaceComp(KSTR_io* io) : KSTR_base(io) {}

cxxSurfaceComp::~cxxSurfaceComp() = default;

const std::vector<std::string>& cxxSurfaceComp::option_table() {
  static const std::vector<std::string> table = {
      "formula",     "moles",     "la",         "charge_number",
      "charge_balance", "phase_name", "rate_name", "phase_proportion",
      "totals",      "formula_z", "formula_totals", "dw",
      "charge_name", "master_element"};
  return table;
}

void cxxSurfaceComp::accumulate(const cxxSurfaceComp& other, double x) {
  if (x == 0.0 || other.formula.empty()) return;
  if (formula.empty()) formula = other.formula;
  const AmountWeights w = amount_weights(moles, x * other.moles);
  moles += x * other.moles;
  totals.merge_scaled(other.totals, x);
  la = w.b * other.la + w.a * la;
  charge_balance += x * other.charge_balance;
  static const LinkFaults faults = {
      "Cannot mix two Surface components with same formula and different related "
      "phases, ",
      "Cannot mix two surface components with same formula and different related "
      "kinetics, ",
      "Cannot mix surface components related to phase with surface components "
      "related to kinetics, "};
  combine_links(*this, other, w, formula, faults);
}

void cxxSurfaceComp::scale(double x) {
  moles *= x;
  totals.scale(x);
  charge_balance *= x;
}

void cxxSurfaceComp::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(2);
  write_raw_line(os, indent, "# SURFACE_MODIFY candidate identifiers #");
  write_option(os, indent, "-formula_z", formula_z, width);
  write_option(os, indent, "-moles", moles, width);
  write_option(os, indent, "-la", la, width);
  write_option(os, indent, "-charge_balance", charge_balance, width);
  if (!phase_name.empty()) write_option(os, indent, "-phase_name", phase_name, width);
  if (!rate_name.empty()) write_option(os, indent, "-rate_name", rate_name, width);
  write_option(os, indent, "-phase_proportion", phase_proportion, width);
  write_option(os, indent, "-Dw", Dw, width);
  // An empty name has no line: a line without its word could not be read.
  if (!charge_name.empty()) write_option(os, indent, "-charge_name", charge_name, width);
  if (!master_element.empty())
    write_option(os, indent, "-master_element", master_element, width);
  write_raw_line(os, indent, "-totals");
  totals.write_raw(os, indent + 1);
}

void cxxSurfaceComp::read_raw(CParser& parser, bool check) {
  const std::vector<std::string>& options = option_table();
  RawReader reader(parser, options);
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0:
        write_output("-formula is obsolete in surface comp raw");
        break;
      case 1:
        reader.read_double(moles, 0.0, "Expected numeric value for moles.");
        break;
      case 3:
        parser.write_warning("-charge_number identifier is obsolete.");
        break;
      case 8:
        reader.read_list_entry(
            totals, option, "Expected element name and molality for SurfaceComp totals.");
        break;
      case 10:
        parser.write_warning("-formula_totals is an obsolete identifier.");
        break;
      case 11:
        reader.read_double(Dw, 0.0, "Expected numeric value for Dw.");
        break;
      case 12:
        reader.read_word(charge_name, "Expected string value for charge_name.");
        break;
      case 13:
        reader.read_word(master_element, "Expected string value for master_element.");
        break;
      default:  // a line the site does not know ends it
        if (option < 0 || !read_site_option(reader, *this, options[option])) reader.finish();
        break;
    }
  }
  // The charge plane and the master element are not required: a site
  // without them is dumped without their lines.
  reader.require_options(check,
                         {{9, "Formula_z not defined for SurfaceComp input."},
                          {1, "Moles not defined for SurfaceComp input."},
                          {2, "La not defined for SurfaceComp input."},
                          {4, "Charge_balance not defined for SurfaceComp input."},
                          {11, "Dw not defined for SurfaceComp input."},
                          {8, "Totals not defined for SurfaceComp input."}});
}

}  // namespace kestrim
