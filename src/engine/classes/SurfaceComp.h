// One kind of binding site of a surface, named by its formula: the moles of
// sites, the element totals bound on them, the log activity of the site's
// master species, its charge, the charge plane it belongs to and an optional
// link to an equilibrium phase or a kinetic reactant whose amount sets the
// number of sites.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

class cxxSurfaceComp : public KSTR_base {
 public:
  explicit cxxSurfaceComp(KSTR_io* io = nullptr);
  ~cxxSurfaceComp() override;
  cxxSurfaceComp(const cxxSurfaceComp&) = default;
  cxxSurfaceComp& operator=(const cxxSurfaceComp&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other: moles, totals and charge balance add; la and the
  // phase proportion become averages weighted by the moles of sites. Links
  // to different phases or rates are reported and end the addition.
  void accumulate(const cxxSurfaceComp& other, double x);
  // Moles, totals and charge balance times x.
  void scale(double x);

  // The site's lines of a raw block, all at level indent.
  void write_raw(std::ostream& os, unsigned indent) const;
  // Reads the site's option lines up to the first line that is not one of
  // them; that line stays current. With check, a missing value is an input
  // error.
  void read_raw(CParser& parser, bool check);

  std::string formula;
  double formula_z = 0.0;
  double moles = 0.0;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
  double la = 0.0;
  std::string charge_name;
  double charge_balance = 0.0;
  std::string phase_name;
  double phase_proportion = 0.0;
  std::string rate_name;
  double Dw = 0.0;
  std::string master_element;
};

}  // namespace kestrim
