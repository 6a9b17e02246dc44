/*
 * Does the arithmetic and the raw form of one binding site. Moles, element totals and charge
 * balance follow the amount of the site, while la is averaged by moles when two sites are
 * combined. A site may be linked to a phase or to a rate, and combining has to settle these links
 * too. The formula is the key under which cxxSurface finds the site, and it is written and read on
 * the surface's -component line instead of among the site's own lines.
 */
#include "engine/classes/SurfaceComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxSurfaceComp::cxxSurfaceComp(KSTR_io* io) : KSTR_base(io) {}

cxxSurfaceComp::~cxxSurfaceComp() = default;

namespace {

// A -formula line only produces a message, so the lines of a site cannot change the key it is
// stored under. Obsolete names have to remain in the table, since an unknown option would end the
// site.
constexpr RawOption<cxxSurfaceComp> surface_comp_raw_options[] = {
    raw_notice<cxxSurfaceComp>("formula", "-formula is obsolete in surface comp raw",
                                  RawNotice::output),
    raw_real("moles", &cxxSurfaceComp::moles, "Expected numeric value for moles."),
    raw_real("la", &cxxSurfaceComp::la, "Expected numeric value for la."),
    raw_notice<cxxSurfaceComp>("charge_number", "-charge_number identifier is obsolete.",
                                  RawNotice::parser_warning),
    raw_real("charge_balance", &cxxSurfaceComp::charge_balance,
                "Expected numeric value for charge_balance."),
    raw_word("phase_name", &cxxSurfaceComp::phase_name,
                "Expected string value for phase_name."),
    raw_word("rate_name", &cxxSurfaceComp::rate_name, "Expected string value for rate_name."),
    raw_real("phase_proportion", &cxxSurfaceComp::phase_proportion,
                "Expected numeric value for phase_proportion."),
    raw_list("totals", &cxxSurfaceComp::totals,
                "Expected element name and molality for SurfaceComp totals."),
    raw_real("formula_z", &cxxSurfaceComp::formula_z, "Expected numeric value for formula_z."),
    raw_notice<cxxSurfaceComp>("formula_totals", "-formula_totals is an obsolete identifier.",
                                  RawNotice::parser_warning),
    raw_real("dw", &cxxSurfaceComp::Dw, "Expected numeric value for Dw."),
    raw_word("charge_name", &cxxSurfaceComp::charge_name,
                "Expected string value for charge_name."),
    raw_word("master_element", &cxxSurfaceComp::master_element,
                "Expected string value for master_element."),
};

}  // namespace

// Derived from the option table on the first call; a new option needs an entry there and no change
// here.
const std::vector<std::string>& cxxSurfaceComp::option_table() {
  static const std::vector<std::string> names = raw_option_names(surface_comp_raw_options);
  return names;
}

void cxxSurfaceComp::accumulate(const cxxSurfaceComp& other, double x) {
  // A site without a formula is treated as empty and adds nothing, even if it holds moles.
  if (x == 0.0 || other.formula.empty()) return;
  // An unnamed site becomes the site it receives. Two different formulas are not detected here;
  // the caller pairs sites by formula.
  if (formula.empty()) formula = other.formula;
  // The weights must come from the moles before the addition in the next step, or this site would
  // count with the other's moles included.
  const AmountWeights w = amount_weights(moles, x * other.moles);
  moles += x * other.moles;
  totals.merge_scaled(other.totals, x);
  // For 0.003 mol with la = -2 and a scaled 0.001 mol with la = -4 the weights are 0.75 and 0.25,
  // which gives -2.5.
  la = w.b * other.la + w.a * la;
  charge_balance += x * other.charge_balance;
  static const LinkFaults faults = {
      "Cannot mix two Surface components with same formula and different related "
      "phases, ",
      "Cannot mix two surface components with same formula and different related "
      "kinetics, ",
      "Cannot mix surface components related to phase with surface components "
      "related to kinetics, "};
  // The links are combined with the weights of the old amounts, as moles already holds the sum.
  // The messages cover the conflicts of sites with one formula: different phases, different
  // kinetics, or a phase on one side and kinetics on the other.
  combine_links(*this, other, w, formula, faults);
}

// The value la, the links and the phase proportion do not grow with the amount of the site and
// stay unchanged.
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
  // A site without a link writes neither name, and a fresh site read from these lines keeps both
  // empty.
  if (!phase_name.empty()) write_option(os, indent, "-phase_name", phase_name, width);
  if (!rate_name.empty()) write_option(os, indent, "-rate_name", rate_name, width);
  write_option(os, indent, "-phase_proportion", phase_proportion, width);
  write_option(os, indent, "-Dw", Dw, width);
  // An empty name has no line: a line without its word could not be read.
  if (!charge_name.empty()) write_option(os, indent, "-charge_name", charge_name, width);
  if (!master_element.empty())
    write_option(os, indent, "-master_element", master_element, width);
  // Written even if the list is empty, because a checked reading demands that -totals was seen.
  write_raw_line(os, indent, "-totals");
  totals.write_raw(os, indent + 1);
}

// Options that do not appear leave their fields as they were, so a modify block may give moles
// alone. With check, the amounts and formula values have to be present, while the link names and
// the phase proportion may be missing.
void cxxSurfaceComp::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  // A line the site does not know ends it.
  read_raw_options(reader, *this, surface_comp_raw_options, check);
  // The charge plane and the master element are not required: a site
  // without them is dumped without their lines.
  reader.require_seen(check, {{"formula_z", "Formula_z not defined for SurfaceComp input."},
                              {"moles", "Moles not defined for SurfaceComp input."},
                              {"la", "La not defined for SurfaceComp input."},
                              {"charge_balance",
                               "Charge_balance not defined for SurfaceComp input."},
                              {"dw", "Dw not defined for SurfaceComp input."},
                              {"totals", "Totals not defined for SurfaceComp input."}});
}

}  // namespace kestrim
