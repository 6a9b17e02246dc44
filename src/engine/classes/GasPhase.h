// GAS_PHASE: the gas phase of one cell, at fixed total pressure or at fixed
// volume, with its gases, temperature and the work values of the gas
// calculation.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/GasComp.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"

namespace kestrim {

class CParser;
class EngineServices;
class cxxMix;

class cxxGasPhase : public cxxNumKeyword {
 public:
  enum GasPhaseType : int { fixed_pressure = 0, fixed_volume = 1 };

  explicit cxxGasPhase(KSTR_io* io = nullptr);
  // Gas phase n_user as the mixture that mix describes: volumes and total
  // moles add with the fractions, total pressure and molar volume are
  // averaged with the fractions divided by their sum, the gases add. Phases
  // of differing types cannot be mixed: that is reported and the result has
  // no gases.
  cxxGasPhase(const std::map<int, cxxGasPhase>& entities, const cxxMix& mix,
              int n_user, KSTR_io* io);
  ~cxxGasPhase() override;
  cxxGasPhase(const cxxGasPhase&) = default;
  cxxGasPhase& operator=(const cxxGasPhase&) = default;

  static const std::vector<std::string>& option_table();

  // The first gas of this name, letter case ignored, or null.
  cxxGasComp* lookup_comp(const char* name);
  // Removes the first gas of this name (letter case ignored).
  void remove_comp(std::string name);
  // Moles, partial pressure and fugacity coefficient of the first gas of this
  // name (letter case ignored); -1.0 when there is none.
  double Get_comp_moles_by_name(std::string name) const;
  double Get_comp_p_by_name(std::string name) const;
  double Get_comp_phi_by_name(std::string name) const;
  // Sets the moles of a gas: a negative amount removes it, an unknown name
  // adds it.
  void Set_comp_moles(std::string name, double moles);
  // The elements of the gases' formulas times their moles.
  void sum_totals(EngineServices& engine);

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  // Reads a GAS_PHASE_RAW block, or the body of a GAS_PHASE_MODIFY block,
  // whose keyword line is the parser's current line.
  void read_raw(CParser& parser, bool check);

  int type = fixed_pressure;
  double total_p = 1.0;
  double volume = 1.0;
  std::vector<cxxGasComp> gas_comps;
  bool new_def = false;
  bool solution_equilibria = false;
  int n_solution = -999;
  double temperature = reference_kelvin;
  double total_moles = 0.0;
  double v_m = 0.0;
  bool pr_in = false;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
