// One gas of a gas phase, named by a gas phase of the database: its moles,
// the partial pressure read from input and the work values of the gas
// calculation.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

class cxxGasComp : public KSTR_base {
 public:
  explicit cxxGasComp(KSTR_io* io = nullptr);
  ~cxxGasComp() override;
  cxxGasComp(const cxxGasComp&) = default;
  cxxGasComp& operator=(const cxxGasComp&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other: moles and initial moles add; the pressures, the
  // fugacity coefficient and the fugacity become averages weighted by moles.
  void accumulate(const cxxGasComp& other, double x);
  // Moles, partial pressure read and initial moles times x.
  void scale(double x);

  // The gas's lines of a raw block, all at level indent.
  void write_raw(std::ostream& os, unsigned indent) const;
  // Reads the gas's option lines up to the first line that is not one of
  // them; that line stays current. True when no input error was counted.
  bool read_raw(CParser& parser, bool check);

  std::string phase_name;
  double moles = 0.0;
  double p_read = 0.0;
  double initial_moles = 0.0;
  double p = 0.0;
  double phi = 0.0;
  double f = 0.0;
};

}  // namespace kestrim
