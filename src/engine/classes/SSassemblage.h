// SOLID_SOLUTIONS: the solid solutions of one cell, by name.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"
#include "engine/classes/SS.h"

namespace kestrim {

class CParser;
class EngineServices;
class cxxMix;

class cxxSSassemblage : public cxxNumKeyword {
 public:
  explicit cxxSSassemblage(KSTR_io* io = nullptr);
  // Assemblage n_user as the mixture that mix describes (numbers without
  // assemblage are skipped); never a new definition.
  cxxSSassemblage(const std::map<int, cxxSSassemblage>& entities, const cxxMix& mix,
                  int n_user, KSTR_io* io);
  ~cxxSSassemblage() override;
  cxxSSassemblage(const cxxSSassemblage&) = default;
  cxxSSassemblage& operator=(const cxxSSassemblage&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other: solid solutions of the same name accumulate, others
  // are stored scaled.
  void accumulate(const cxxSSassemblage& other, double x);
  // The solid solutions in name order.
  std::vector<cxxSS*> Vectorize();
  // Recomputes each solid solution's totals and their sum.
  void sum_totals(EngineServices& engine);

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  // Reads a SOLID_SOLUTIONS_RAW block, or the body of a
  // SOLID_SOLUTIONS_MODIFY block, whose keyword line is the parser's current
  // line. Nothing is required: check is not used.
  void read_raw(CParser& parser, bool check);

  std::map<std::string, cxxSS> ss_map;
  bool new_def = false;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
