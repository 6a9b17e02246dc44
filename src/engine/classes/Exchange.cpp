/*
 * Keeps the exchange sites of one cell and reads, mixes, sums and writes them. read_raw works
 * through an option table whose component entry hands the following lines to the site itself, then
 * sorts the sites by formula. Mixing starts from an empty assemblage and calls accumulate for the
 * members found. The assemblage totals are a separate sum: neither reading nor mixing derives them
 * from the sites, so sum_totals has to run before they are used or written as current.
 */
#include "engine/classes/Exchange.h"

#include <algorithm>

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxExchange::cxxExchange(KSTR_io* io) : cxxNumKeyword(io) {}

cxxExchange::cxxExchange(const std::map<int, cxxExchange>& entities,
                         const cxxMix& mix, int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  // With fractions 0.25 and 0.75, a shared site holding 2 and 4 of an element ends with 0.5 + 3 =
  // 3.5. The gamma switch is that of the last member added with a nonzero fraction.
  build_mixture(*this, n, entities, mix);
}

cxxExchange::~cxxExchange() = default;

namespace {

// Handles one component line and the option lines of the site below it.
void read_exchange_site(cxxExchange& exchange, RawLine& line) {
  std::string name;
  if (!line.reader.read_word(name, "Expected string value for component name.")) return;
  // A name that no exchanger's totals hold may still be the formula of
  // one, in any letter case: that exchanger is modified, not doubled.
  const cxxExchComp* existing = exchange.lookup_comp(name);
  if (existing == nullptr)
    existing = find_by_name(exchange.exchange_comps, name, &cxxExchComp::formula);
  cxxExchComp fresh(exchange.get_io());
  // The formula comes from the component line, as the site's own options cannot set it. If an
  // existing site is found, read_component replaces fresh by a copy of that site.
  fresh.formula = name;
  read_component(exchange.exchange_comps, existing, fresh, name, &cxxExchComp::formula,
                 [&](cxxExchComp& comp) { comp.read_raw(line.parser(), line.check); });
  // The site stopped at a line it does not know, which is already current. The outer reader must
  // take that line next instead of fetching another, or an option would be lost.
  line.reader.use_current_line(true);
}

// "pitzer_exchange_gammas" and "exchange_gammas" are one option.
constexpr RawOption<cxxExchange> exchange_raw_options[] = {
    raw_bool("pitzer_exchange_gammas", &cxxExchange::pitzer_exchange_gammas,
                "Expected boolean value for pitzer_exchange_gammas."),
    raw_custom<cxxExchange>("component", read_exchange_site),
    raw_bool("exchange_gammas", &cxxExchange::pitzer_exchange_gammas,
                "Expected boolean value for pitzer_exchange_gammas."),
    raw_bool("new_def", &cxxExchange::new_def, "Expected boolean value for new_def."),
    raw_bool("solution_equilibria", &cxxExchange::solution_equilibria,
                "Expected boolean value for solution_equilibria."),
    raw_integer("n_solution", &cxxExchange::n_solution,
                   "Expected integer value for n_solution.", -999),
    raw_list("totals", &cxxExchange::totals,
                "Expected element name and molality for Exchange totals."),
};

}  // namespace

const std::vector<std::string>& cxxExchange::option_table() {
  static const std::vector<std::string> names = raw_option_names(exchange_raw_options);
  return names;
}

// Searches by an entry in the totals, not by formula. The pointer goes into the vector and is
// invalid once sites are added or sorted.
cxxExchComp* cxxExchange::lookup_comp(const std::string& name) {
  for (cxxExchComp& comp : exchange_comps)
    if (comp.totals.find(name) != comp.totals.end()) return &comp;
  return nullptr;
}

bool cxxExchange::uses_phase_links() const {
  return std::any_of(exchange_comps.begin(), exchange_comps.end(),
                     [](const cxxExchComp& c) { return !c.phase_name.empty(); });
}

bool cxxExchange::uses_rate_links() const {
  return std::any_of(exchange_comps.begin(), exchange_comps.end(),
                     [](const cxxExchComp& c) { return !c.rate_name.empty(); });
}

// Formulas that differ in letter case remain two sites here, although read_exchange_site matches
// formulas without regard to case.
void cxxExchange::order_comps() { order_by_name(exchange_comps, &cxxExchComp::formula); }

void cxxExchange::accumulate(const cxxExchange& other, double x) {
  // A zero factor also leaves the gamma switch alone.
  if (x == 0.0) return;
  if (&other == this) {
    // add_components needs two distinct vectors. The copy has another address, so the inner call
    // passes this test and the recursion ends there.
    const cxxExchange copy = other;
    accumulate(copy, x);
    return;
  }
  add_components(exchange_comps, other.exchange_comps, x, &cxxExchComp::formula);
  pitzer_exchange_gammas = other.pitzer_exchange_gammas;
}

void cxxExchange::sum_totals() {
  // Starting from nothing lets the sum be repeated without counting sites twice.
  totals.clear();
  for (const cxxExchComp& comp : exchange_comps) {
    totals.merge_scaled(comp.totals, 1.0);
    // Charge is kept as one more named entry beside the elements: balances of 0.1 and -0.3 add up
    // to -0.2.
    totals.accumulate("Charge", comp.charge_balance);
  }
}

void cxxExchange::write_raw(std::ostream& os, unsigned indent,
                            const int* n_out) const {
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "EXCHANGE_RAW", n_out);
  write_raw_line(os, level, "# EXCHANGE_MODIFY candidate identifiers #");
  write_option(os, level, "-exchange_gammas", pitzer_exchange_gammas, width);
  for (const cxxExchComp& comp : exchange_comps) {
    // The site's lines carry no end mark; the next option unknown to a site, such as another
    // -component, ends it on reading.
    write_option(os, level, "-component", comp.formula, width);
    comp.write_raw(os, level + 1);
  }
  write_raw_line(os, level, "# EXCHANGE_MODIFY candidates with new_def=true #");
  // A dump is never a new definition, nor waiting for its equilibration.
  write_option(os, level, "-new_def", 0, width);
  write_option(os, level, "-solution_equilibria", 0, width);
  write_option(os, level, "-n_solution", n_solution, width);
  write_raw_line(os, level, "# Exchange workspace variables #");
  // A site has a -totals option too, so this one must not directly follow the sites, where it
  // would be read into the last of them. The -new_def line above ends that site first.
  write_raw_line(os, level, "-totals");
  totals.write_raw(os, level);
}

void cxxExchange::write_xml(std::ostream& os, unsigned indent) const {
  os.precision(14);
  os << indentation(indent) << "<exchange \n";
  os << indentation(indent + 1) << "pitzer_exchange_gammas=\""
     << pitzer_exchange_gammas << "\"\n";
  os << indentation(indent + 1) << "<component \n";
  for (const cxxExchComp& comp : exchange_comps) comp.write_xml(os, indent + 2);
}

void cxxExchange::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  // Reset before the options are read, so it is true afterwards only if the block itself says so.
  new_def = false;
  RawReader reader(parser, option_table());
  read_raw_options(reader, *this, exchange_raw_options, check,
                   {.unknown_block = "EXCH_COMP_RAW"});
  // Both spellings set the same member, so either one meets the requirement.
  reader.require(check, reader.seen("pitzer_exchange_gammas") || reader.seen("exchange_gammas"),
                 "Pitzer_exchange_gammsa not defined for EXCHANGE_RAW input.");
  // Done after reading, so that of several sites with the same formula the last one in the vector
  // remains.
  order_comps();
}

}  // namespace kestrim
