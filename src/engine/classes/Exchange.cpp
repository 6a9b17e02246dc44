#include "engine/classes/Exchange.h"

#include <algorithm>

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxExchange::cxxExchange(KSTR_io* io) : cxxNumKeyword(io) {}

cxxExchange::cxxExchange(const std::map<int, cxxExchange>& entities,
                         const cxxMix& mix, int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  build_mixture(*this, n, entities, mix);
}

cxxExchange::~cxxExchange() = default;

const std::vector<std::string>& cxxExchange::option_table() {
  static const std::vector<std::string> table = {
      "pitzer_exchange_gammas", "component", "exchange_gammas", "new_def",
      "solution_equilibria",    "n_solution", "totals"};
  return table;
}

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

void cxxExchange::order_comps() { order_by_name(exchange_comps, &cxxExchComp::formula); }

void cxxExchange::accumulate(const cxxExchange& other, double x) {
  if (x == 0.0) return;
  if (&other == this) {
    const cxxExchange copy = other;
    accumulate(copy, x);
    return;
  }
  add_components(exchange_comps, other.exchange_comps, x, &cxxExchComp::formula);
  pitzer_exchange_gammas = other.pitzer_exchange_gammas;
}

void cxxExchange::sum_totals() {
  totals.clear();
  for (const cxxExchComp& comp : exchange_comps) {
    totals.merge_scaled(comp.totals, 1.0);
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
    write_option(os, level, "-component", comp.formula, width);
    comp.write_raw(os, level + 1);
  }
  write_raw_line(os, level, "# EXCHANGE_MODIFY candidates with new_def=true #");
  // A dump is never a new definition, nor waiting for its equilibration.
  write_option(os, level, "-new_def", 0, width);
  write_option(os, level, "-solution_equilibria", 0, width);
  write_option(os, level, "-n_solution", n_solution, width);
  write_raw_line(os, level, "# Exchange workspace variables #");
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
  new_def = false;
  RawReader reader(parser, option_table());
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0:
      case 2:
        reader.read_bool(pitzer_exchange_gammas,
                         "Expected boolean value for pitzer_exchange_gammas.");
        break;
      case 1: {
        std::string name;
        if (!reader.read_word(name, "Expected string value for component name.")) break;
        // A name that no exchanger's totals hold may still be the formula of
        // one, in any letter case: that exchanger is modified, not doubled.
        const cxxExchComp* existing = lookup_comp(name);
        if (existing == nullptr)
          existing = find_by_name(exchange_comps, name, &cxxExchComp::formula);
        cxxExchComp fresh(Io);
        fresh.formula = name;
        read_component(exchange_comps, existing, fresh, name, &cxxExchComp::formula,
                       [&](cxxExchComp& comp) { comp.read_raw(parser, check); });
        reader.use_current_line(true);
        break;
      }
      case 3:
        reader.read_bool(new_def, "Expected boolean value for new_def.");
        break;
      case 4:
        reader.read_bool(solution_equilibria,
                         "Expected boolean value for solution_equilibria.");
        break;
      case 5:
        reader.read_int(n_solution, -999, "Expected integer value for n_solution.");
        break;
      case 6:
        reader.read_list_entry(totals, option,
                               "Expected element name and molality for Exchange totals.");
        break;
      default:
        reader.unknown_input("EXCH_COMP_RAW");
        reader.finish();
        break;
    }
  }
  reader.require(check, reader.seen(0) || reader.seen(2),
                 "Pitzer_exchange_gammsa not defined for EXCHANGE_RAW input.");
  order_comps();
}

}  // namespace kestrim
