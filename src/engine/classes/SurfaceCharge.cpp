/*
 * Does the arithmetic and the raw form of one charge plane. Amounts such as grams, charge and
 * water add up or scale, while values per gram or per area are averaged when planes are combined
 * and left alone when one is scaled. The plane's name is its key in cxxSurface, which writes it
 * and reads it on the -charge_component line, so the lines handled here do not carry it. Reading
 * changes only the fields whose options appear, which serves both complete blocks and
 * modifications.
 */
#include "engine/classes/SurfaceCharge.h"

#include <sstream>

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxSurfaceCharge::cxxSurfaceCharge(KSTR_io* io) : KSTR_base(io) {}

cxxSurfaceCharge::~cxxSurfaceCharge() = default;

namespace {

// One line of the excess factors of a charge: the charge, g, dg and the
// potential factor. The first line of a reading replaces the whole map.
void read_charge_g_map_line(cxxSurfaceCharge& plane, RawLine& line) {
  // The test has to come before the mark. A block with lines for charges 1 and -1 leaves exactly
  // these two entries, whatever the map held before; a block without -g_map lines keeps the old
  // map.
  if (!line.reader.marked(line.option)) plane.g_map.clear();
  line.reader.mark(line.option);
  std::istringstream& values = line.parser().get_line_stream();
  double charge;
  // A line without a readable charge adds no entry, but as the first line of a reading it has
  // already emptied the map.
  if (!(values >> charge)) return;
  // The entry is reset to zeros before its values are read, so a short line is accepted: "1 0.25"
  // gives g = 0.25 with dg and z_factor 0. A second line for the same charge replaces the first.
  surface_dl_entry& entry = plane.g_map[charge] = surface_dl_entry{};
  (void)(values >> entry.g && values >> entry.dg && values >> entry.z_factor);
}

// Names that set no field, such as la_psi1, are listed on purpose: an unlisted option ends the
// plane and goes to the surface's reader, while a listed one only gives its message.
constexpr RawOption<cxxSurfaceCharge> surface_charge_raw_options[] = {
    raw_notice<cxxSurfaceCharge>("name", "-name ignored. Defined with -charge_component.",
                                    RawNotice::warning),
    raw_real("specific_area", &cxxSurfaceCharge::specific_area,
                "Expected numeric value for specific_area."),
    raw_real("grams", &cxxSurfaceCharge::grams, "Expected numeric value for grams."),
    raw_real("charge_balance", &cxxSurfaceCharge::charge_balance,
                "Expected numeric value for charge_balance."),
    raw_real("mass_water", &cxxSurfaceCharge::mass_water,
                "Expected numeric value for mass_water."),
    raw_real("la_psi", &cxxSurfaceCharge::la_psi, "Expected numeric value for la_psi."),
    raw_list("diffuse_layer_totals", &cxxSurfaceCharge::diffuse_layer_totals,
                "Expected element name and molality for SurfaceCharge diffuse_layer_totals."),
    raw_notice<cxxSurfaceCharge>("la_psi1", "-la_psi1 identifier not used",
                                    RawNotice::parser_warning),
    raw_notice<cxxSurfaceCharge>("la_psi2", "-la_psi2 identifier not used",
                                    RawNotice::parser_warning),
    raw_real("capacitance0", &cxxSurfaceCharge::capacitance0,
                "Expected numeric value for capacitance0."),
    raw_real("capacitance1", &cxxSurfaceCharge::capacitance1,
                "Expected numeric value for capacitance1."),
    raw_real("sigma0", &cxxSurfaceCharge::sigma0, "Expected numeric value for sigma0."),
    raw_real("sigma1", &cxxSurfaceCharge::sigma1, "Expected numeric value for sigma1."),
    raw_real("sigma2", &cxxSurfaceCharge::sigma2, "Expected numeric value for sigma2."),
    raw_real("sigmaddl", &cxxSurfaceCharge::sigmaddl, "Expected numeric value for sigmaddl."),
    raw_custom<cxxSurfaceCharge>("g_map", read_charge_g_map_line),
    raw_species("diffuse_layer_species", &cxxSurfaceCharge::diffuse_layer_species,
                   "Expected double for species concentration.", RawNext::same),
};

}  // namespace

// The static list is made on the first call and then shared by the readers of all planes.
const std::vector<std::string>& cxxSurfaceCharge::option_table() {
  static const std::vector<std::string> names = raw_option_names(surface_charge_raw_options);
  return names;
}

// Combines whatever plane it is given without comparing the names; matching them is left to the
// caller. The sigma values, g_map, dl_z_factors and diffuse_layer_species keep what this plane
// had.
void cxxSurfaceCharge::accumulate(const cxxSurfaceCharge& other, double x) {
  if (x == 0.0) return;
  if (name.empty() && other.name.empty()) return;
  // Both pairs of weights need the old specific area and grams, so they are computed before either
  // field changes. The factor x counts as part of the other plane's mass and therefore of its
  // area.
  const AmountWeights by_area = amount_weights(specific_area * grams,
                                               x * other.specific_area * other.grams);
  // Weighting the specific areas by grams keeps the total area: 2 g at 600
  // m2/g and 1 g at 300 m2/g make 3 g at 500 m2/g.
  const AmountWeights by_grams = amount_weights(grams, x * other.grams);
  specific_area = by_grams.b * other.specific_area + by_grams.a * specific_area;
  grams += x * other.grams;
  charge_balance += x * other.charge_balance;
  mass_water += x * other.mass_water;
  // Potential and capacitances go by area, not mass. For 2 g at 600 m2/g and 1 g at 300 m2/g the
  // areas are 1200 and 300 m2, the weights 0.8 and 0.2, so capacitances of 1 and 2 give 1.2.
  la_psi = by_area.b * other.la_psi + by_area.a * la_psi;
  capacitance0 = by_area.b * other.capacitance0 + by_area.a * capacitance0;
  capacitance1 = by_area.b * other.capacitance1 + by_area.a * capacitance1;
  diffuse_layer_totals.merge_scaled(other.diffuse_layer_totals, x);
}

// Scaling the grams scales the area with them: 2 g at 600 m2/g times 0.5 is 1 g and 600 m2 instead
// of 1200. Specific area, potential and capacitances therefore must not be multiplied as well.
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
  // The option name is repeated for every entry because the reader takes one charge per line, in
  // the order charge, g, dg, z_factor. An empty map writes nothing.
  for (const auto& [charge, entry] : g_map)
    os << indentation(indent) << pad_right("-g_map", width) << charge
       << "\t" << entry.g << "\t" << entry.dg << "\t" << entry.z_factor << "\n";
}

// The name has already been read from the -charge_component line by the caller, which must also
// reuse the line at which this reading stops.
void cxxSurfaceCharge::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  // A line the plane does not know ends it.
  read_raw_options(reader, *this, surface_charge_raw_options, check);
  // The capacitances are required although the fields have defaults, so a complete block cannot
  // silently fall back to 1 and 5. The sigma values, g_map and the diffuse-layer lists may be
  // missing.
  reader.require_seen(check,
                      {{"specific_area", "Specific_area not defined for SurfaceCharge input."},
                       {"grams", "Grams not defined for SurfaceCharge input."},
                       {"charge_balance", "Charge_balance not defined for SurfaceCharge input."},
                       {"mass_water", "Mass_water not defined for SurfaceCharge input."},
                       {"la_psi", "La_psi not defined for SurfaceCharge input."},
                       {"capacitance0", "Capacitance0 not defined for SurfaceCharge input."},
                       {"capacitance1", "Capacitance1 not defined for SurfaceCharge input."}});
}

}  // namespace kestrim
