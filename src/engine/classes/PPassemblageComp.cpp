/*
 * Keeps the state of one phase and moves it through mixing, element accounting and text input and
 * output. One option table drives the raw reader and also supplies the names the parser matches.
 * Mixing and scaling change the amounts but leave totals alone, so sum_totals has to run
 * afterwards to bring the elements in line with the current moles. The raw lines written here
 * carry no name, and a name option is ignored on reading, so the name must be set from outside.
 */
#include "engine/classes/PPassemblageComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxPPassemblageComp::cxxPPassemblageComp(KSTR_io* io) : KSTR_base(io) {}

cxxPPassemblageComp::~cxxPPassemblageComp() = default;

namespace {

// Dissolving only and precipitating only exclude each other: setting one
// clears the other.
constexpr RawOption<cxxPPassemblageComp> pp_comp_raw_options[] = {
    raw_notice<cxxPPassemblageComp>("name", "-name ignored. Name is defined with -component.",
                                       RawNotice::warning),
    raw_word("add_formula", &cxxPPassemblageComp::add_formula,
                "Expected string value for add_formula."),
    raw_real("si", &cxxPPassemblageComp::si, "Expected numeric value for si."),
    raw_real("moles", &cxxPPassemblageComp::moles, "Expected numeric value for moles."),
    raw_real("delta", &cxxPPassemblageComp::delta, "Expected numeric value for delta."),
    raw_real("initial_moles", &cxxPPassemblageComp::initial_moles,
                "Expected numeric value for initial_moles."),
    raw_custom<cxxPPassemblageComp>("dissolve_only",
                                       [](cxxPPassemblageComp& phase, RawLine& line) {
                                         line.reader.read_bool(
                                             phase.dissolve_only,
                                             "Expected boolean value for dissolve_only.");
                                         // Only a true value clears the other flag. write_raw
                                         // writes both flags, so a block with dissolve_only true
                                         // followed by precipitate_only false must keep the first
                                         // setting. If both are given as true, the later line
                                         // decides.
                                         if (phase.dissolve_only) phase.precipitate_only = false;
                                       }),
    raw_bool("force_equality", &cxxPPassemblageComp::force_equality,
                "Expected boolean value for force_equality."),
    raw_custom<cxxPPassemblageComp>("precipitate_only",
                                       [](cxxPPassemblageComp& phase, RawLine& line) {
                                         line.reader.read_bool(
                                             phase.precipitate_only,
                                             "Expected boolean value for precipitate_only.");
                                         if (phase.precipitate_only) phase.dissolve_only = false;
                                       }),
    raw_real("si_org", &cxxPPassemblageComp::si_org, "Expected numeric value for si_org."),
    raw_list("totals", &cxxPPassemblageComp::totals,
                "Expected element name and moles for PPassemblageComp totals."),
};

}  // namespace

const std::vector<std::string>& cxxPPassemblageComp::option_table() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = raw_option_names(pp_comp_raw_options);
  return names;
}

void cxxPPassemblageComp::accumulate(const cxxPPassemblageComp& other, double x) {
  // Leaving before the formula check means that a phase which contributes nothing cannot raise a
  // conflict.
  if (x == 0.0 || other.name.empty()) return;
  if (add_formula != other.add_formula) {
    write_error("Cannot mix two Equilibrium_phases with differing add_formulae., " +
                name);
    return;
  }
  // The weights need the moles held before the addition, so this must precede the update of moles.
  // With moles 1, x 0.5 and other.moles 6, the amounts are 1 and 3; the weights 0.25 and 0.75 turn
  // indices of 0 and 1 into 0.75.
  const AmountWeights w = amount_weights(moles, x * other.moles);
  si = w.b * other.si + w.a * si;
  si_org = w.b * other.si_org + w.a * si_org;
  moles += x * other.moles;
  delta += x * other.delta;
  // The three flags and totals are not mixed: this phase keeps its own.
  initial_moles += x * other.initial_moles;
}

void cxxPPassemblageComp::scale(double x) {
  // The saturation indices do not depend on the amount and stay as they are.
  moles *= x;
  delta *= x;
  initial_moles *= x;
}

void cxxPPassemblageComp::sum_totals(EngineServices& engine) {
  // Clearing first lets the call be repeated without counting twice, and leaves the list empty
  // when add_formula is set. Two moles of CaCO3 give Ca 2, C 2 and O 6.
  totals.clear();
  if (add_formula.empty()) add_phase_elements(totals, engine, name, moles);
}

void cxxPPassemblageComp::write_raw(std::ostream& os, unsigned indent) const {
  // The precision stays set on the caller's stream after the return.
  os.precision(14);
  const std::size_t width = option_width(3);
  const unsigned level = indent + 1;
  write_raw_line(os, level, "# EQUILIBRIUM_PHASES_MODIFY candidate identifiers #");
  // An empty formula is left out, since the reader expects a word behind this option.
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
  // Only attribute lines are written, so the caller must open and close the surrounding tag.
  // totals is not among them.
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
  // A line the phase does not know ends it.
  read_raw_options(reader, *this, pp_comp_raw_options, check);
  // add_formula, si_org, precipitate_only and totals may be absent even with check; they are not
  // in this list.
  reader.require_seen(check,
                      {{"si", "Si not defined for PPassemblageComp input."},
                       {"moles", "Moles not defined for PPassemblageComp input."},
                       {"delta", "Delta not defined for PPassemblageComp input."},
                       {"initial_moles", "Initial_moles not defined for PPassemblageComp input."},
                       {"dissolve_only", "Dissolve_only not defined for PPassemblageComp input."},
                       {"force_equality",
                        "Force_equality not defined for PPassemblageComp input."}});
}

}  // namespace kestrim
