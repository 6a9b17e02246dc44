#include "engine/classes/PPassemblageComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxPPassemblageComp::cxxPPassemblageComp(KSTR_io* io) : KSTR_base(io) {}

cxxPPassemblageComp::~cxxPPassemblageComp() = default;

const std::vector<std::string>& cxxPPassemblageComp::option_table() {
  static const std::vector<std::string> table = {
      "name",          "add_formula",    "si",     "moles",
      "delta",         "initial_moles",  "dissolve_only",
      "force_equality", "precipitate_only", "si_org", "totals"};
  return table;
}

void cxxPPassemblageComp::accumulate(const cxxPPassemblageComp& other, double x) {
  if (x == 0.0 || other.name.empty()) return;
  if (add_formula != other.add_formula) {
    write_error("Cannot mix two Equilibrium_phases with differing add_formulae., " +
                name);
    return;
  }
  const AmountWeights w = amount_weights(moles, x * other.moles);
  si = w.b * other.si + w.a * si;
  si_org = w.b * other.si_org + w.a * si_org;
  moles += x * other.moles;
  delta += x * other.delta;
  initial_moles += x * other.initial_moles;
}

void cxxPPassemblageComp::scale(double x) {
  moles *= x;
  delta *= x;
  initial_moles *= x;
}

void cxxPPassemblageComp::sum_totals(EngineServices& engine) {
  totals.clear();
  if (add_formula.empty()) add_phase_elements(totals, engine, name, moles);
}

void cxxPPassemblageComp::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(3);
  const unsigned level = indent + 1;
  write_raw_line(os, level, "# EQUILIBRIUM_PHASES_MODIFY candidate identifiers #");
  if (!add_formula.empty()) write_option(os, level, "-add_formula", add_formula, width);
  write_option(os, level, "-si", si, width);
  write_option(os, level, "-moles", moles, width);
  write_option(os, level, "-force_equality", force_equality, width);
  write_option(os, level, "-dissolve_only", dissolve_only, width);
  write_option(os, level, "-precipitate_only", precipitate_only, width);
  write_raw_line(os, level, "# PPassemblage workspace variables #");
  write_option(os, level, "-si_org", si_org, width);
  write_option(os, level, "-delta", delta, width);
  write_option(os, level, "-initial_moles", initial_moles, width);
  write_raw_line(os, level, pad_right("-totals", width));
  totals.write_raw(os, level + 1);
}

void cxxPPassemblageComp::write_xml(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::string blanks = indentation(indent);
  auto attribute = [&](const char* label, const auto& value) {
    os << blanks << label << "=\"" << value << "\"\n";
  };
  attribute("name", name);
  attribute("add_formula", add_formula);
  attribute("si", si);
  attribute("si_org", si_org);
  attribute("moles", moles);
  attribute("delta", delta);
  attribute("initial_moles", initial_moles);
  attribute("force_equality", force_equality);
  attribute("dissolve_only", dissolve_only);
  attribute("precipitate_only", precipitate_only);
}

void cxxPPassemblageComp::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0:
        write_warning("-name ignored. Name is defined with -component.");
        break;
      case 1:
        reader.read_word(add_formula, "Expected string value for add_formula.");
        break;
      case 2:
        reader.read_double(si, 0.0, "Expected numeric value for si.");
        break;
      case 3:
        reader.read_double(moles, 0.0, "Expected numeric value for moles.");
        break;
      case 4:
        reader.read_double(delta, 0.0, "Expected numeric value for delta.");
        break;
      case 5:
        reader.read_double(initial_moles, 0.0, "Expected numeric value for initial_moles.");
        break;
      case 6:
        reader.read_bool(dissolve_only, "Expected boolean value for dissolve_only.");
        if (dissolve_only) precipitate_only = false;
        break;
      case 7:
        reader.read_bool(force_equality, "Expected boolean value for force_equality.");
        break;
      case 8:
        reader.read_bool(precipitate_only, "Expected boolean value for precipitate_only.");
        if (precipitate_only) dissolve_only = false;
        break;
      case 9:
        reader.read_double(si_org, 0.0, "Expected numeric value for si_org.");
        break;
      case 10:
        reader.read_list_entry(
            totals, option,
            "Expected element name and moles for PPassemblageComp totals.");
        break;
      default:  // a line the phase does not know ends it
        reader.finish();
        break;
    }
  }
  reader.require_options(check,
                         {{2, "Si not defined for PPassemblageComp input."},
                          {3, "Moles not defined for PPassemblageComp input."},
                          {4, "Delta not defined for PPassemblageComp input."},
                          {5, "Initial_moles not defined for PPassemblageComp input."},
                          {6, "Dissolve_only not defined for PPassemblageComp input."},
                          {7, "Force_equality not defined for PPassemblageComp input."}});
}

}  // namespace kestrim
