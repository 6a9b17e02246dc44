// EXCHANGE: the ion exchangers of one cell.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/ExchComp.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"

namespace kestrim {

class CParser;
class cxxMix;

class cxxExchange : public cxxNumKeyword {
 public:
  explicit cxxExchange(KSTR_io* io = nullptr);
  // Exchange n_user as the mixture that mix describes: the listed
  // assemblages in ascending number order, each added with its fraction;
  // numbers without assemblage are skipped.
  cxxExchange(const std::map<int, cxxExchange>& entities, const cxxMix& mix,
              int n_user, KSTR_io* io);
  ~cxxExchange() override;
  cxxExchange(const cxxExchange&) = default;
  cxxExchange& operator=(const cxxExchange&) = default;

  static const std::vector<std::string>& option_table();

  // The first exchanger whose totals hold an entry of exactly this name.
  cxxExchComp* lookup_comp(const std::string& name);
  bool pitzer_gammas_on() const { return pitzer_exchange_gammas; }
  void set_pitzer_gammas_on(bool on) { pitzer_exchange_gammas = on; }
  bool uses_phase_links() const;
  bool uses_rate_links() const;
  cxxNameCoef& totals_ref() { return totals; }

  // Sorts the exchangers by formula, one per formula (the last one read).
  void order_comps();
  // Adds x times other: exchangers of the same formula accumulate, others
  // are appended scaled; the activity-coefficient switch is other's.
  void accumulate(const cxxExchange& other, double x);
  // The exchangers' totals plus their charge balances under "Charge".
  void sum_totals();

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  void write_xml(std::ostream& os, unsigned indent) const override;
  // Reads an EXCHANGE_RAW block, or the body of an EXCHANGE_MODIFY block,
  // whose keyword line is the parser's current line.
  void read_raw(CParser& parser, bool check);

  std::vector<cxxExchComp> exchange_comps;
  bool pitzer_exchange_gammas = true;
  bool new_def = false;
  bool solution_equilibria = false;
  int n_solution = -999;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
