// One solid solution: its end members, the non-ideal parameters as given
// and as derived by the model set-up, and the work values of the solver.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/SScomp.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;
class EngineServices;

// The forms in which the non-ideal parameters p of a binary solid solution
// are given, by the number cxxSS::input_case stores (-1: ideal, none). The
// model set-up converts each form to the Guggenheim a0 and a1.
enum class ss_parameter_form : int {
  guggenheim = 0,             // a0, a1
  activity_coefficients = 1,  // two activity coefficients at two fractions
  distribution_coefficients = 2,
  miscibility_gap = 3,
  spinodal_gap = 4,
  critical_point = 5,
  alyotropic_point = 6,
  guggenheim_kj = 7,  // ag0, ag1 in kJ/mol
  thompson_waldbaum = 8,
  margules = 9,
};

class cxxSS : public KSTR_base {
 public:
  explicit cxxSS(KSTR_io* io = nullptr);
  ~cxxSS() override;
  cxxSS(const cxxSS&) = default;
  cxxSS& operator=(const cxxSS&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other's end members: an end member of the same name (letter
  // case ignored) gains the amounts, any other is appended scaled.
  void accumulate(const cxxSS& other, double x);
  // Moles, initial moles, init_moles and delta of every end member times x.
  void scale(double x);
  // The elements of the end members' phases times their moles.
  void sum_totals(EngineServices& engine);

  // The solid solution's lines of a raw block (not its name), at level
  // indent.
  void write_raw(std::ostream& os, unsigned indent) const;
  // Reads the solid solution's option lines up to the first line that is not
  // one of them; that line stays current. Nothing is required.
  void read_raw(CParser& parser, bool check);

  std::string name;
  double ag0 = 0.0;
  double ag1 = 0.0;
  std::vector<cxxSScomp> ss_comps;
  double a0 = 0.0;
  double a1 = 0.0;
  bool miscibility = false;
  bool spinodal = false;
  double tk = reference_kelvin;
  double xb1 = 0.0;
  double xb2 = 0.0;
  int input_case = -1;
  std::vector<double> p = std::vector<double>(4, 0.0);
  double total_moles = 0.0;
  double dn = 0.0;
  bool ss_in = false;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
