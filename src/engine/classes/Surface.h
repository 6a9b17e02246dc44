// SURFACE: the surfaces of one cell, their binding sites and charge planes,
// the electrostatic model and the diffuse-layer settings of all of them.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"
#include "engine/classes/SurfaceCharge.h"
#include "engine/classes/SurfaceComp.h"

namespace kestrim {

class CParser;
class cxxMix;

class cxxSurface : public cxxNumKeyword {
 public:
  // Electrostatic models.
  enum SurfaceType : int {
    type_unknown = 0,
    type_no_edl = 1,
    type_ddl = 2,
    type_cd_music = 3,
    type_ccm = 4,
  };
  // How the composition of the diffuse layer is calculated.
  enum DiffuseLayerType : int { dl_none = 0, dl_integrated = 1, dl_donnan = 2 };
  // Units of the number of sites of the first item of a site definition.
  enum SitesUnits : int { units_absolute = 0, units_density = 1 };

  explicit cxxSurface(KSTR_io* io = nullptr);
  // Surface n_user as the mixture that mix describes (numbers without
  // surface are skipped).
  cxxSurface(const std::map<int, cxxSurface>& entities, const cxxMix& mix, int n_user,
             KSTR_io* io);
  ~cxxSurface() override;
  cxxSurface(const cxxSurface&) = default;
  cxxSurface& operator=(const cxxSurface&) = default;

  static const std::vector<std::string>& option_table();

  // The first plane or site of this name, letter case ignored.
  cxxSurfaceCharge* lookup_charge(std::string name);
  cxxSurfaceComp* lookup_comp(std::string formula);
  bool uses_phase_links() const;
  bool uses_rate_links() const;
  // Sorts sites by formula and planes by name, one of each name.
  void order_comps();
  // Adds x times other: sites and planes of the same name accumulate, others
  // are appended scaled; a surface without sites first takes other's model
  // and settings.
  void accumulate(const cxxSurface& other, double x);
  // Scales every site and plane.
  void scale(double x);
  // The sites' totals plus their charge balances under "Charge".
  void sum_totals();

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  // Reads a SURFACE_RAW block, or the body of a SURFACE_MODIFY block, whose
  // keyword line is the parser's current line.
  void read_raw(CParser& parser, bool check);

  std::vector<cxxSurfaceComp> surface_comps;
  std::vector<cxxSurfaceCharge> surface_charges;
  bool new_def = false;
  bool tidied = false;
  int type = type_ddl;
  int dl_type = dl_none;
  int sites_units = units_absolute;
  bool only_counter_ions = false;
  double thickness = 1e-8;
  double debye_lengths = 0.0;
  double DDL_viscosity = 1.0;
  double DDL_limit = 0.8;
  bool transport = false;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
  bool solution_equilibria = false;
  int n_solution = -999;
};

}  // namespace kestrim
