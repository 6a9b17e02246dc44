// The isotope data of one isotope of a solution: name, isotopic number and
// element, the given ratio with its uncertainty, and derived amounts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

// The options of an isotope's lines in a raw solution block.
const std::vector<std::string>& isotope_option_list();

class cxxSolutionIsotope : public KSTR_base {
 public:
  explicit cxxSolutionIsotope(KSTR_io* io = nullptr);
  ~cxxSolutionIsotope() override;
  cxxSolutionIsotope(const cxxSolutionIsotope&) = default;
  cxxSolutionIsotope& operator=(const cxxSolutionIsotope&) = default;

  // The isotope's lines of a raw solution block, all at level indent.
  void write_raw(std::ostream& os, unsigned indent) const;
  // Reads the isotope's option lines that follow the parser's current line,
  // up to the first line that is not one of them; that line stays current.
  // With check, a missing number, element, total or ratio, and a missing
  // uncertainty that the flag declares given, are input errors.
  void read_raw(CParser& parser, bool check);

  double isotope_number = 0.0;
  std::string elt_name;
  std::string isotope_name;
  double total = 0.0;
  double ratio = -9999.9;
  double ratio_uncertainty = 1.0;
  bool ratio_uncertainty_defined = false;
  double x_ratio_uncertainty = 0.0;
  double coef = 0.0;
};

}  // namespace kestrim
