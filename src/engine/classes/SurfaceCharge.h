// The electrostatic part of one surface (a charge plane): specific area and
// mass of the solid, charge, the water and element totals of its diffuse
// layer, the potential term, the capacitances of its planes and the work
// values of the diffuse-layer calculation.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

// Diffuse-layer factors of one ionic charge number.
struct surface_dl_entry {
  double g = 0.0;         // excess factor
  double dg = 0.0;        // its derivative
  double z_factor = 0.0;  // x^z - 1 for the last potential factor x
};

class cxxSurfaceCharge : public KSTR_base {
 public:
  explicit cxxSurfaceCharge(KSTR_io* io = nullptr);
  ~cxxSurfaceCharge() override;
  cxxSurfaceCharge(const cxxSurfaceCharge&) = default;
  cxxSurfaceCharge& operator=(const cxxSurfaceCharge&) = default;

  static const std::vector<std::string>& option_table();

  // Adds x times other: grams, charge, water and diffuse-layer totals add;
  // the specific area becomes the average weighted by grams, so that the
  // total area is kept; the potential and the capacitances become averages
  // weighted by area.
  void accumulate(const cxxSurfaceCharge& other, double x);
  // Grams, charge balance, water and diffuse-layer totals times x.
  void scale(double x);

  // The plane's lines of a raw block, all at level indent.
  void write_raw(std::ostream& os, unsigned indent) const;
  // Reads the plane's option lines up to the first line that is not one of
  // them; that line stays current. With check, a missing value is an input
  // error.
  void read_raw(CParser& parser, bool check);

  std::string name;
  double specific_area = 0.0;
  double grams = 0.0;
  double charge_balance = 0.0;
  double mass_water = 0.0;
  double la_psi = 0.0;
  double capacitance0 = 1.0;
  double capacitance1 = 5.0;
  cxxNameCoef diffuse_layer_totals{cxxNameCoef::kind_totals};
  double sigma0 = 0.0;
  double sigma1 = 0.0;
  double sigma2 = 0.0;
  double sigmaddl = 0.0;
  std::map<double, surface_dl_entry> g_map;
  // Charge number -> share of the cell's water held in this plane's diffuse
  // layer times the layer's concentration relative to the free water, from
  // the last converged Donnan update (not part of the raw form).
  std::map<double, double> dl_z_factors;
  std::map<int, double> diffuse_layer_species;
};

}  // namespace kestrim
