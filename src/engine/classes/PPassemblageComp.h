// One phase of an equilibrium-phase assemblage: a mineral or gas of the
// database held at a target saturation index, with the amount present.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;
class EngineServices;

class cxxPPassemblageComp : public KSTR_base {
 public:
  explicit cxxPPassemblageComp(KSTR_io* io = nullptr);
  ~cxxPPassemblageComp() override;
  cxxPPassemblageComp(const cxxPPassemblageComp&) = default;
  cxxPPassemblageComp& operator=(const cxxPPassemblageComp&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other: amounts add, the saturation indices become averages
  // weighted by the moles. Different alternate formulas are reported and
  // change nothing.
  void accumulate(const cxxPPassemblageComp& other, double x);
  // Moles, delta and initial moles times x.
  void scale(double x);
  // The elements of the phase's formula times its moles; empty for a phase
  // with an alternate formula or one the database lacks.
  void sum_totals(EngineServices& engine);

  // The phase's lines of a raw block, at level indent + 1.
  void write_raw(std::ostream& os, unsigned indent) const;
  void write_xml(std::ostream& os, unsigned indent) const;
  // Reads the phase's option lines up to the first line that is not one of
  // them; that line stays current. With check, missing values are input
  // errors.
  void read_raw(CParser& parser, bool check);

  std::string name;
  std::string add_formula;
  double si = 0.0;
  double si_org = 0.0;
  double moles = 10.0;
  double delta = 0.0;
  double initial_moles = 0.0;
  bool force_equality = false;
  bool dissolve_only = false;
  bool precipitate_only = false;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
