// The analytical input of a solution defined with SOLUTION: one record per
// concentration line, the default units and the redox couples, kept until the
// initial-solution calculation turns them into totals.
#pragma once

#include <map>
#include <string>

#include "engine/base/KSTR_io.h"
#include "engine/base/records.h"

namespace kestrim {

class cxxSolution;

// One concentration line: "Ca 1.5 mg/l", "Alkalinity 2 as HCO3",
// "Fe 0.1 Fe(2)/Fe(3)", "pH 7.2 Calcite 0.5".
class cxxISolutionComp : public KSTR_base {
 public:
  explicit cxxISolutionComp(KSTR_io* io = nullptr);
  ~cxxISolutionComp() override;
  cxxISolutionComp(const cxxISolutionComp&) = default;
  cxxISolutionComp& operator=(const cxxISolutionComp&) = default;

  // Parses one concentration line of the solution being defined: name words,
  // a number, then optionally a unit, "as" and a formula or "gfw" and a
  // number, "pe" or a redox couple, a phase name and a saturation index.
  // Returns false (with a message) when the line is not accepted; fields set
  // before the fault keep their values.
  bool read(const std::string& line, const cxxSolution& solution);

  std::string element;
  double amount = 0.0;
  double concentration = 0.0;
  std::string units;
  std::string phase_name;
  double saturation_index = 0.0;
  std::string redox;
  std::string as_formula;
  double gfw = 0.0;
};

class cxxISolution : public KSTR_base {
 public:
  explicit cxxISolution(KSTR_io* io = nullptr);
  ~cxxISolution() override;
  cxxISolution(const cxxISolution&) = default;
  cxxISolution& operator=(const cxxISolution&) = default;

  std::string units = "mMol/kgw";
  bool calculate_density = false;
  std::map<std::string, cxxISolutionComp> comps;
  std::map<std::string, reaction_record> redox_couples;
  const char* default_redox = "pe";  // not owned
};

}  // namespace kestrim
