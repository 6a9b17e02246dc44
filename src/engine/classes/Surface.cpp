/*
 * Mixes, scales, sums, dumps and reads a surface as one set of binding sites and one set of charge
 * planes, leaving the arithmetic and the inner lines to cxxSurfaceComp and cxxSurfaceCharge. Sites
 * are matched by formula and planes by name, not by position. Reading is nested: the lines after
 * -component or -charge_component go to the site or plane, and the surface continues at the first
 * line that part does not know. The surface's own totals are derived from the sites, but
 * accumulate and scale do not keep them up, so sum_totals has to run after such changes.
 */
#include "engine/classes/Surface.h"

#include <algorithm>

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxSurface::cxxSurface(KSTR_io* io) : cxxNumKeyword(io) {}

cxxSurface::cxxSurface(const std::map<int, cxxSurface>& entities, const cxxMix& mix,
                       int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  // The field starts as false, so a mixture has to set it; accumulate leaves the flag alone.
  tidied = true;
  build_mixture(*this, n, entities, mix);
}

cxxSurface::~cxxSurface() = default;

namespace {

void read_surface_site(cxxSurface& surface, RawLine& line) {
  std::string formula;
  // Without a formula there is no key to find or create a site by, so the surface stays unchanged.
  if (!line.reader.read_word(formula, "Expected string value for component name.")) return;
  // The new site is prepared with its formula because its own lines cannot set it. An existing
  // site of that formula is offered through lookup_comp, so a modify block can change single
  // values.
  cxxSurfaceComp fresh(surface.get_io());
  fresh.formula = formula;
  read_component(surface.surface_comps, surface.lookup_comp(formula), fresh, formula,
                 &cxxSurfaceComp::formula,
                 [&](cxxSurfaceComp& site) { site.read_raw(line.parser(), line.check); });
  // The site's reader stopped at a line it did not know and left it current. The surface has to
  // take that line next; fetching another would lose an option such as the following -component.
  line.reader.use_current_line(true);
}

// Same path as for a site, with the plane's name as the key: the word after -charge_component is
// its only source, as a -name line inside the plane is ignored.
void read_surface_plane(cxxSurface& surface, RawLine& line) {
  std::string name;
  if (!line.reader.read_word(name, "Expected string value for charge name.")) return;
  cxxSurfaceCharge fresh(surface.get_io());
  fresh.name = name;
  read_component(surface.surface_charges, surface.lookup_charge(name), fresh, name,
                 &cxxSurfaceCharge::name,
                 [&](cxxSurfaceCharge& plane) { plane.read_raw(line.parser(), line.check); });
  line.reader.use_current_line(true);
}

// "type " with its blank: "-type" selects it as an abbreviation, and "-t"
// still selects "thickness". Every option but the totals ends their list;
// the options of older forms are counted as input errors.
constexpr RawOption<cxxSurface> surface_raw_options[] = {
    raw_notice<cxxSurface>("diffuse_layer", "Diffuse layer is obsolete, use -type.",
                              RawNotice::input_error),
    raw_notice<cxxSurface>("edl", "-edl is obsolete, use -type.",
                              RawNotice::input_error),
    raw_bool("only_counter_ions", &cxxSurface::only_counter_ions,
                "Expected boolean value for only_counter_ions."),
    raw_notice<cxxSurface>("donnan", "-Donnan is obsolete, use -dl_type.",
                              RawNotice::input_error),
    raw_real("thickness", &cxxSurface::thickness, "Expected numeric value for thickness."),
    raw_custom<cxxSurface>("component", read_surface_site),
    raw_custom<cxxSurface>("charge_component", read_surface_plane),
    raw_integer("type ", &cxxSurface::type, "Expected numeric value for type."),
    raw_integer("dl_type", &cxxSurface::dl_type, "Expected numeric value for dl_type."),
    raw_integer("sites_units", &cxxSurface::sites_units,
                   "Expected numeric value for sites_units."),
    raw_real("debye_lengths", &cxxSurface::debye_lengths,
                "Expected numeric value for debye_lengths."),
    raw_real("ddl_viscosity", &cxxSurface::DDL_viscosity,
                "Expected numeric value for DDL_viscosity."),
    raw_real("ddl_limit", &cxxSurface::DDL_limit, "Expected numeric value for DDL_limit."),
    raw_bool("transport", &cxxSurface::transport, "Expected boolean value for transport."),
    raw_bool("new_def", &cxxSurface::new_def, "Expected boolean value for new_def."),
    raw_bool("solution_equilibria", &cxxSurface::solution_equilibria,
                "Expected boolean value for solution_equilibria."),
    raw_integer("n_solution", &cxxSurface::n_solution,
                   "Expected integer value for n_solution.", -999),
    raw_list("totals", &cxxSurface::totals,
                "Expected element name and molality for Surface totals."),
    raw_bool("tidied", &cxxSurface::tidied, "Expected boolean value for tidied."),
};

}  // namespace

// Built once, on first use, from the table that read_raw also interprets, so the known names and
// their handling cannot drift apart.
const std::vector<std::string>& cxxSurface::option_table() {
  static const std::vector<std::string> names = raw_option_names(surface_raw_options);
  return names;
}

// The result points into surface_charges: adding planes or calling order_comps can make it invalid
// or leave it at another plane.
cxxSurfaceCharge* cxxSurface::lookup_charge(std::string name) {
  return find_by_name(surface_charges, name, &cxxSurfaceCharge::name);
}

cxxSurfaceComp* cxxSurface::lookup_comp(std::string formula) {
  return find_by_name(surface_comps, formula, &cxxSurfaceComp::formula);
}

// An empty phase_name means that the site is not tied to a phase; a surface without sites gives
// false.
bool cxxSurface::uses_phase_links() const {
  return std::any_of(surface_comps.begin(), surface_comps.end(),
                     [](const cxxSurfaceComp& s) { return !s.phase_name.empty(); });
}

bool cxxSurface::uses_rate_links() const {
  return std::any_of(surface_comps.begin(), surface_comps.end(),
                     [](const cxxSurfaceComp& s) { return !s.rate_name.empty(); });
}

// The two lists can be sorted independently because a site holds its plane as a name in
// charge_name, not as an index.
void cxxSurface::order_comps() {
  order_by_name(surface_comps, &cxxSurfaceComp::formula);
  order_by_name(surface_charges, &cxxSurfaceCharge::name);
}

void cxxSurface::accumulate(const cxxSurface& other, double x) {
  // A zero share must stop before the settings below, or it would give its model to a surface that
  // has no sites yet.
  if (x == 0.0) return;
  // Adding a surface to itself works from a copy, so that the amounts read stay fixed while the
  // lists of this surface change.
  if (&other == this) {
    const cxxSurface copy = other;
    accumulate(copy, x);
    return;
  }
  // This has to come before the sites are added, since afterwards the list is no longer empty. In
  // a mixture the first contributing surface thus decides the model, and later ones add only sites
  // and planes.
  if (surface_comps.empty()) {
    only_counter_ions = other.only_counter_ions;
    dl_type = other.dl_type;
    type = other.type;
    sites_units = other.sites_units;
    thickness = other.thickness;
    debye_lengths = other.debye_lengths;
    DDL_viscosity = other.DDL_viscosity;
    DDL_limit = other.DDL_limit;
    solution_equilibria = other.solution_equilibria;
    n_solution = other.n_solution;
    transport = other.transport;
  }
  // With x = 0.5, a site holding 0.002 mol here and 0.004 mol in other ends with 0.002 + 0.5 *
  // 0.004 = 0.004 mol.
  add_components(surface_comps, other.surface_comps, x, &cxxSurfaceComp::formula);
  add_components(surface_charges, other.surface_charges, x, &cxxSurfaceCharge::name);
}

// Model and settings such as thickness do not depend on the amount of surface and stay as they
// are.
void cxxSurface::scale(double x) {
  for (cxxSurfaceComp& site : surface_comps) site.scale(x);
  for (cxxSurfaceCharge& plane : surface_charges) plane.scale(x);
}

void cxxSurface::sum_totals() {
  // Starting from nothing makes repeated calls give the same result instead of adding the sites
  // again.
  totals.clear();
  for (const cxxSurfaceComp& site : surface_comps) {
    totals.merge_scaled(site.totals, 1.0);
    // Charge balances of 0.002 and -0.0005 on two sites give 0.0015 under "Charge"; the balances
    // of the planes are not part of it.
    totals.accumulate("Charge", site.charge_balance);
  }
}

void cxxSurface::write_raw(std::ostream& os, unsigned indent, const int* n_out) const {
  // The precision stays set on the stream after the call.
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "SURFACE_RAW", n_out);
  write_raw_line(os, level, "# SURFACE_MODIFY candidate identifiers #");
  write_option(os, level, "-type", type, width);
  write_option(os, level, "-dl_type", dl_type, width);
  write_option(os, level, "-only_counter_ions", only_counter_ions, width);
  write_option(os, level, "-thickness", thickness, width);
  write_option(os, level, "-debye_lengths", debye_lengths, width);
  write_option(os, level, "-DDL_viscosity", DDL_viscosity, width);
  write_option(os, level, "-DDL_limit", DDL_limit, width);
  // The formula stands on the -component line and the site's own lines follow one level deeper,
  // which is the order read_surface_site expects.
  for (const cxxSurfaceComp& site : surface_comps) {
    write_option(os, level, "-component", site.formula, width);
    site.write_raw(os, level + 1);
  }
  for (const cxxSurfaceCharge& plane : surface_charges) {
    write_option(os, level, "-charge_component", plane.name, width);
    plane.write_raw(os, level + 1);
  }
  write_raw_line(os, level, "# SURFACE_MODIFY candidates with new_def=true #");
  write_option(os, level, "-new_def", new_def, width);
  write_option(os, level, "-tidied", tidied, option_width(1, -1));
  write_option(os, level, "-sites_units", sites_units, width);
  write_option(os, level, "-solution_equilibria", solution_equilibria, width);
  write_option(os, level, "-n_solution", n_solution, width);
  write_raw_line(os, level, "# Surface workspace variables #");
  write_option(os, level, "-transport", transport, width);
  // The surface's totals stand after lines such as -new_def that no site knows. A site has a
  // -totals option of its own and would take this list if it came directly after the site's lines.
  write_raw_line(os, level, pad_right("-totals", width));
  totals.write_raw(os, level + 1);
}

void cxxSurface::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  // Set before the options are read, so that -new_def and -tidied lines in the block win. A block
  // without these lines ends with the values given here, even when it modifies an existing
  // surface.
  new_def = false;
  tidied = true;
  RawReader reader(parser, option_table());
  read_raw_options(reader, *this, surface_raw_options, check,
                   {.after_option = RawNext::none, .unknown_block = "SURFACE"});
  // The reader is local, so what counts is this block alone. A modify block is read with check off
  // and may leave out any of these. The names must be spelled as in the option table, including
  // the blank in "type ".
  reader.require_seen(check,
                      {{"only_counter_ions",
                        "Only_counter_ions not defined for SURFACE_RAW input."},
                       {"thickness", "Thickness not defined for SURFACE_RAW input."},
                       {"type ", "Surface type not defined for SURFACE_RAW input."},
                       {"dl_type", "Dl_type not defined for SURFACE_RAW input."},
                       {"sites_units", "Sites_units not defined for SURFACE_RAW input."},
                       {"debye_lengths", "Debye_lengths not defined for SURFACE_RAW input."},
                       {"ddl_viscosity", "DDL_viscosity not defined for SURFACE_RAW input."},
                       {"ddl_limit", "DDL_limit not defined for SURFACE_RAW input."},
                       {"transport", "Transport not defined for SURFACE_RAW input."}});
  // Sites and planes may come in any order in the input; sorting at the end gives the surface one
  // order regardless.
  order_comps();
}

}  // namespace kestrim
