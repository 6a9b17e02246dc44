// One kinetic reactant: the rate that drives it, the formula its reaction
// moves, its current and initial amounts, the rate's parameters and the work
// values of the integration.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

class cxxKineticsComp : public KSTR_base {
 public:
  explicit cxxKineticsComp(KSTR_io* io = nullptr);
  ~cxxKineticsComp() override;
  cxxKineticsComp(const cxxKineticsComp&) = default;
  cxxKineticsComp& operator=(const cxxKineticsComp&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other's amounts m, m0 and moles.
  void accumulate(const cxxKineticsComp& other, double x);
  // m, m0 and moles times x.
  void scale(double x);

  // The reactant's lines of a raw block (not its rate name), at level
  // indent + 1.
  void write_raw(std::ostream& os, unsigned indent) const;
  // Reads the reactant's option lines up to the first line that is not one
  // of them; that line stays current. Nothing is required.
  void read_raw(CParser& parser, bool check);

  std::string rate_name;
  cxxNameCoef namecoef{cxxNameCoef::kind_pairs};
  double tol = 1e-8;
  double m = -1.0;   // -1: not given
  double m0 = -1.0;  // -1: not given
  std::vector<double> d_params;
  std::vector<std::string> text_params;
  double moles = 0.0;
  double initial_moles = 0.0;
  cxxNameCoef reaction_elements{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
