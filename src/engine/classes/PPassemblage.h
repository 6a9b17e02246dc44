// EQUILIBRIUM_PHASES: the phases with which the water of one cell is brought
// to a target saturation index, and their amounts.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"
#include "engine/classes/PPassemblageComp.h"

namespace kestrim {

class CParser;
class EngineServices;
class cxxMix;

class cxxPPassemblage : public cxxNumKeyword {
 public:
  explicit cxxPPassemblage(KSTR_io* io = nullptr);
  // Assemblage n_user as the mixture that mix describes (numbers without
  // assemblage are skipped).
  cxxPPassemblage(const std::map<int, cxxPPassemblage>& entities, const cxxMix& mix,
                  int n_user, KSTR_io* io);
  ~cxxPPassemblage() override;
  cxxPPassemblage(const cxxPPassemblage&) = default;
  cxxPPassemblage& operator=(const cxxPPassemblage&) = default;

  static const std::vector<std::string>& option_table();

  // The first phase, in key order, whose key equals name without regard to
  // letter case.
  cxxPPassemblageComp* lookup_comp(const std::string& name);
  // The database's names of the phases that the database knows.
  std::set<std::string> phase_names(EngineServices& engine) const;
  // Adds x times other: phases of the same name accumulate, others are
  // stored scaled; the element lists add.
  void accumulate(const cxxPPassemblage& other, double x);
  // Recomputes each phase's totals and their sum.
  void sum_totals(EngineServices& engine);

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  void write_xml(std::ostream& os, unsigned indent) const override;
  // Reads an EQUILIBRIUM_PHASES_RAW block, or the body of an
  // EQUILIBRIUM_PHASES_MODIFY block, whose keyword line is the parser's
  // current line.
  void read_raw(CParser& parser, bool check);

  bool new_def = false;
  std::map<std::string, cxxPPassemblageComp> pp_assemblage_comps;
  cxxNameCoef eltList{cxxNameCoef::kind_totals};
  cxxNameCoef assemblage_totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
