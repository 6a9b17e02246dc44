/*
 * Reads, writes, scales and mixes one exchange site. A single table ties option names to members;
 * option_table takes its names from it and read_raw hands both to the shared reader, so recognized
 * and stored options stay in step. When assemblages mix, a site already present goes through
 * accumulate, while a new one is copied and then scaled. write_raw uses option names from the same
 * table, but leaves the formula to the owning assemblage.
 */
#include "engine/classes/ExchComp.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxExchComp::cxxExchComp(KSTR_io* io) : KSTR_base(io) {}

cxxExchComp::~cxxExchComp() = default;

namespace {

// The notice entries bind no member: their lines are recognized, so they do not end the site, but
// they store nothing.
constexpr RawOption<cxxExchComp> exch_comp_raw_options[] = {
    raw_notice<cxxExchComp>("formula", "-formula ignored. Defined with -component.",
                               RawNotice::warning),
    raw_notice<cxxExchComp>("moles", "-moles is an obsolete identifier", RawNotice::warning),
    raw_real("la", &cxxExchComp::la, "Expected numeric value for la."),
    raw_real("charge_balance", &cxxExchComp::charge_balance,
                "Expected numeric value for charge_balance."),
    raw_word("phase_name", &cxxExchComp::phase_name, "Expected string value for phase_name."),
    raw_word("rate_name", &cxxExchComp::rate_name, "Expected string value for rate_name."),
    raw_real("formula_z", &cxxExchComp::formula_z, "Expected numeric value for formula_z."),
    raw_real("phase_proportion", &cxxExchComp::phase_proportion,
                "Expected numeric value for phase_proportion."),
    raw_list("totals", &cxxExchComp::totals,
                "Expected element name and molality for ExchComp totals."),
    raw_notice<cxxExchComp>("formula_totals", "-formula_totals is an obsolete identifier",
                               RawNotice::warning),
};

}  // namespace

const std::vector<std::string>& cxxExchComp::option_table() {
  static const std::vector<std::string> names = raw_option_names(exch_comp_raw_options);
  return names;
}

void cxxExchComp::accumulate(const cxxExchComp& other, double x) {
  // Nothing changes here, not even la, which the averaging below would otherwise shift despite a
  // zero factor.
  if (x == 0.0 || other.formula.empty()) return;
  if (formula.empty()) formula = other.formula;
  totals.merge_scaled(other.totals, x);
  // The factor x plays no part, and the order of additions counts: la 2, then 4, then 5 gives 3
  // and then 4.
  la = 0.5 * other.la + 0.5 * la;
  charge_balance += x * other.charge_balance;
  static const LinkFaults faults = {
      "Cannot mix two exchange components with same formula and different related "
      "phases, ",
      "Cannot mix two exchange components with same formula and different related "
      "kinetics, ",
      "Cannot mix exchange components related to phase with exchange components "
      "related to kinetics, "};
  // The amounts are already added when a link conflict is reported. An empty phase name differs
  // from a set one, so a linked and an unlinked site conflict too.
  combine_links(*this, other, {0.5, 0.5}, formula, faults);
}

// la, formula_z and phase_proportion keep their values, as they do not grow with the amount of the
// site.
void cxxExchComp::scale(double x) {
  totals.scale(x);
  charge_balance *= x;
}

void cxxExchComp::write_raw(std::ostream& os, unsigned indent) const {
  // The precision stays set on the stream after the return.
  os.precision(14);
  const std::size_t width = option_width(2);
  write_raw_line(os, indent, "# EXCHANGE_MODIFY candidate identifiers #");
  write_raw_line(os, indent, "-totals");
  totals.write_raw(os, indent + 1);
  write_option(os, indent, "-charge_balance", charge_balance, width);
  write_option(os, indent, "-la", la, width);
  // An unset link is left out, since its option line would have no word to read back.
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

// Without check, options missing from the block simply keep the values the caller put into this
// object.
void cxxExchComp::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  // A line the exchanger does not know ends it.
  read_raw_options(reader, *this, exch_comp_raw_options, check);
  reader.require_seen(check, {{"la", "La not defined for ExchComp input."},
                              {"charge_balance", "Charge_balance not defined for ExchComp input."},
                              {"formula_z", "Formula_z not defined for ExchComp input."}});
}

}  // namespace kestrim
