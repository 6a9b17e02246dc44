// KINETICS: the kinetically controlled reactions of one cell, the time
// steps of the reaction steps and the settings of the integration.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/KineticsComp.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"

namespace kestrim {

class CParser;
class cxxMix;

class cxxKinetics : public cxxNumKeyword {
 public:
  explicit cxxKinetics(KSTR_io* io = nullptr);
  // Block n_user as the mixture that mix describes: reactant amounts add,
  // the steps and settings are those of the last block added (numbers
  // without block are skipped).
  cxxKinetics(const std::map<int, cxxKinetics>& entities, const cxxMix& mix,
              int n_user, KSTR_io* io);
  ~cxxKinetics() override;
  cxxKinetics(const cxxKinetics&) = default;
  cxxKinetics& operator=(const cxxKinetics&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other: reactants of the same rate (exact name) accumulate,
  // others are appended scaled; the steps and settings become other's.
  void accumulate(const cxxKinetics& other, double x);
  // The first reactant of this rate, letter case ignored, or null.
  cxxKineticsComp* lookup_comp(const std::string& name);
  // The number of reaction steps.
  int step_count() const;
  // The time in seconds over which the kinetics integrate in reaction step
  // `step` (counted from 1): with incremental reactions the length of the
  // step, otherwise the time from the start to the end of the step.
  double step_value(bool incremental, int step) const;

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  // Reads a KINETICS_RAW block, or the body of a KINETICS_MODIFY block,
  // whose keyword line is the parser's current line.
  void read_raw(CParser& parser, bool check);

  std::vector<cxxKineticsComp> kinetics_comps;
  std::vector<double> steps;  // with equal increments: the total time
  int count = 0;
  bool equal_increments = false;
  double step_divide = 1.0;
  int rk = 3;
  int bad_step_max = 500;
  bool use_cvode = false;
  int cvode_steps = 100;
  int cvode_order = 5;
  // The step, in seconds, with which the next integration of the cell
  // starts: the one the last integration took last (0: none yet).
  double last_step = 0.0;
  // The Jacobian of the rates by the moles reacted (per second per mole,
  // column-major, one row and column per reactant) that the cell's last
  // steps left: the one the last stiff integration ended with, the secant
  // of the rates over a Runge-Kutta integration, taken up by the steps
  // checked at their end; the next step starts with it (empty: none).
  std::vector<double> jacobian;
  // The rates (moles per second, one per reactant) at the end of the
  // cell's last step, where they depend on the cell's state alone: the
  // next step's first equilibrium takes the change they predict over its
  // interval with it (empty: none).
  std::vector<double> fold_rates;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
