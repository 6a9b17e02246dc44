// One ion exchanger of an exchange assemblage: a site named by its formula
// with the element totals held on it, the log activity carried for it, its
// charge balance and an optional link to an equilibrium phase or a kinetic
// reactant whose amount sets the number of sites.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

class cxxExchComp : public KSTR_base {
 public:
  explicit cxxExchComp(KSTR_io* io = nullptr);
  ~cxxExchComp() override;
  cxxExchComp(const cxxExchComp&) = default;
  cxxExchComp& operator=(const cxxExchComp&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other: totals and charge balance add, la and the phase
  // proportion become plain averages. Links to different phases or rates are
  // reported and end the addition.
  void accumulate(const cxxExchComp& other, double x);
  // Totals and charge balance times x.
  void scale(double x);

  // The exchanger's lines of a raw block, all at level indent.
  void write_raw(std::ostream& os, unsigned indent) const;
  void write_xml(std::ostream& os, unsigned indent) const;
  // Reads the exchanger's option lines up to the first line that is not one
  // of them; that line stays current. With check, a missing la, charge
  // balance or formula charge is an input error.
  void read_raw(CParser& parser, bool check);

  std::string formula;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
  double la = 0.0;
  double charge_balance = 0.0;
  std::string phase_name;
  double phase_proportion = 0.0;
  std::string rate_name;
  double formula_z = 0.0;
};

}  // namespace kestrim
