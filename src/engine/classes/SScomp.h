// One end member of a solid solution: a pure phase of the database with its
// amount in the solid and the work values of the solver.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

class cxxSScomp : public KSTR_base {
 public:
  explicit cxxSScomp(KSTR_io* io = nullptr);
  ~cxxSScomp() override;
  cxxSScomp(const cxxSScomp&) = default;
  cxxSScomp& operator=(const cxxSScomp&) = default;

  static const std::vector<std::string>& option_table();

  // Moles, initial moles and delta times x (init_moles stays).
  void scale(double x);

  // The end member's lines of a raw block (not its name), at level
  // indent + 1.
  void write_raw(std::ostream& os, unsigned indent) const;
  // Reads the end member's option lines up to the first line that is not one
  // of them; that line stays current. Nothing is required.
  void read_raw(CParser& parser, bool check);

  std::string name;
  double moles = 0.0;
  double initial_moles = 0.0;
  double init_moles = 0.0;
  double delta = 0.0;
  double fraction_x = 0.0;
  double log10_lambda = 0.0;
  double log10_fraction_x = 0.0;
  double dn = 0.0;
  double dnc = 0.0;
  double dnb = 0.0;
};

}  // namespace kestrim
