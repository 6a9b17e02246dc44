// REACTION: fixed amounts of reactants (formulas or phases with relative
// coefficients) added to a cell's water in one or more steps.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"

namespace kestrim {

class CParser;

class cxxReaction : public cxxNumKeyword {
 public:
  explicit cxxReaction(KSTR_io* io = nullptr);
  ~cxxReaction() override;
  cxxReaction(const cxxReaction&) = default;
  cxxReaction& operator=(const cxxReaction&) = default;

  static const std::vector<std::string>& option_table();

  // count_steps with equal increments, else the number of listed amounts.
  int step_count() const;
  // The units become the text; without one they become empty.
  void assign_units(const char* text);

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  void read_raw(CParser& parser, bool check);

  cxxNameCoef reactant_list{cxxNameCoef::kind_pairs};
  cxxNameCoef element_list{cxxNameCoef::kind_totals};
  std::vector<double> steps;
  int count_steps = 0;
  bool equal_increments = false;
  std::string units;
};

}  // namespace kestrim
