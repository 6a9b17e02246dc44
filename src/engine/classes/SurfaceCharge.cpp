#include "engine/classes/SurfaceCharge.h"

#include <sstream>

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

namespace {

// The options that set one number of the plane.
const NumberMember<cxxSurfaceCharge> surface_charge_numbers[] = {
    {1, &cxxSurfaceCharge::specific_area, "Expected numeric value for specific_area."},
    {2, &cxxSurfaceCharge::grams, "Expected numeric value for grams."},
    {3, &cxxSurfaceCharge::charge_balance, "Expected numeric value for charge_balance."},
    {4, &cxxSurfaceCharge::mass_water, "Expected numeric value for mass_water."},
    {5, &cxxSurfaceCharge::la_psi, "Expected numeric value for la_psi."},
    {9, &cxxSurfaceCharge::capacitance0, "Expected numeric value for capacitance0."},
    {10, &cxxSurfaceCharge::capacitance1, "Expected numeric value for capacitance1."},
    {11, &cxxSurfaceCharge::sigma0, "Expected numeric value for sigma0."},
    {12, &cxxSurfaceCharge::sigma1, "Expected numeric value for sigma1."},
    {13, &cxxSurfaceCharge::sigma2, "Expected numeric value for sigma2."},
    {14, &cxxSurfaceCharge::sigmaddl, "Expected numeric value for sigmaddl."},
};

}  // namespace

cxxSurfaceCharge::cxxSurfaceCharge(KSTR_io* io) : KSTR_base(io) {}

cxxSurfaceCharge::~cxxSurfaceCharge() = default;

const std::vector<std::string>& cxxSurfaceCharge::option_table() {
  static const std::vector<std::string> table = {
      "name",         "specific_area", "grams",        "charge_balance",
      "mass_water",   "la_psi",        "diffuse_layer_totals", "la_psi1",
      "la_psi2",      "capacitance0",  "capacitance1", "sigma0",
      "sigma1",       "sigma2",        "sigmaddl",     "g_map",
      "diffuse_layer_species"};
  return table;
}

void cxxSurfaceCharge::accumulate(const cxxSurfaceCharge& other, double x) {
  if (x == 0.0) return;
  if (name.empty() && other.name.empty()) return;
  const AmountWeights by_area = amount_weights(specific_area * grams,
                                               x * other.specific_area * other.grams);
  // Weighting the specific areas by grams keeps the total area: 2 g at 600
  // m2/g and 1 g at 300 m2/g make 3 g at 500 m2/g.
  const AmountWeights by_grams = amount_weights(grams, x * other.grams);
  specific_area = by_grams.b * other.specific_area + by_grams.a * specific_area;
  grams += x * other.grams;
  charge_balance += x * other.charge_balance;
  mass_water += x * other.mass_water;
  la_psi = by_area.b * other.la_psi + by_area.a * la_psi;
  capacitance0 = by_area.b * other.capacitance0 + by_area.a * capacitance0;
  capacitance1 = by_area.b * other.capacitance1 + by_area.a * capacitance1;
  diffuse_layer_totals.merge_scaled(other.diffuse_layer_totals, x);
}

void cxxSurfaceCharge::scale(double x) {
  grams *= x;
  charge_balance *= x;
  mass_water *= x;
  diffuse_layer_totals.scale(x);
}

void cxxSurfaceCharge::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(2);
  write_raw_line(os, indent, "# SURFACE_MODIFY candidate identifiers #");
  write_option(os, indent, "-specific_area", specific_area, width);
  write_option(os, indent, "-grams", grams, width);
  write_option(os, indent, "-charge_balance", charge_balance, width);
  write_option(os, indent, "-mass_water", mass_water, width);
  write_option(os, indent, "-la_psi", la_psi, width);
  write_option(os, indent, "-capacitance0", capacitance0, width);
  write_option(os, indent, "-capacitance1", capacitance1, width);
  write_raw_line(os, indent, "-diffuse_layer_totals");
  diffuse_layer_totals.write_raw(os, indent + 1);
  write_species_map(os, indent, "-diffuse_layer_species", diffuse_layer_species);
  write_raw_line(os, indent, "# Surface workspace variables #");
  write_option(os, indent, "-sigma0", sigma0, width);
  write_option(os, indent, "-sigma1", sigma1, width);
  write_option(os, indent, "-sigma2", sigma2, width);
  write_option(os, indent, "-sigmaddl", sigmaddl, width);
  for (const auto& [charge, entry] : g_map)
    os << indentation(indent) << pad_right("-g_map", width) << charge
       << "\t" << entry.g << "\t" << entry.dg << "\t" << entry.z_factor << "\n";
}

void cxxSurfaceCharge::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  bool first_g_map_line = true;
  std::istringstream& values = parser.get_line_stream();
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0:
        write_warning("-name ignored. Defined with -charge_component.");
        break;
      case 6:
        reader.read_list_entry(
            diffuse_layer_totals, option,
            "Expected element name and molality for SurfaceCharge diffuse_layer_totals.");
        break;
      case 7:
        parser.write_warning("-la_psi1 identifier not used");
        break;
      case 8:
        parser.write_warning("-la_psi2 identifier not used");
        break;
      case 15: {  // the first line of a reading replaces the whole map
        if (first_g_map_line) g_map.clear();
        first_g_map_line = false;
        double charge;
        if (!(values >> charge)) break;
        surface_dl_entry& entry = g_map[charge] = surface_dl_entry{};
        (void)(values >> entry.g && values >> entry.dg && values >> entry.z_factor);
        break;
      }
      case 16:
        reader.read_species_entry(diffuse_layer_species,
                                  "Expected double for species concentration.");
        reader.continue_with(option);
        break;
      default: {
        const auto* number = find_option_entry(surface_charge_numbers, option);
        if (number == nullptr) {  // a line the plane does not know ends it
          reader.finish();
          break;
        }
        reader.read_double(this->*(number->field), 0.0, number->message);
        break;
      }
    }
  }
  reader.require_options(check,
                         {{1, "Specific_area not defined for SurfaceCharge input."},
                          {2, "Grams not defined for SurfaceCharge input."},
                          {3, "Charge_balance not defined for SurfaceCharge input."},
                          {4, "Mass_water not defined for SurfaceCharge input."},
                          {5, "La_psi not defined for SurfaceCharge input."},
                          {9, "Capacitance0 not defined for SurfaceCharge input."},
                          {10, "Capacitance1 not defined for SurfaceCharge input."}});
}

}  // namespace kestrim
