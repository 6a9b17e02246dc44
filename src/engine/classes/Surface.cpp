#include "engine/classes/Surface.h"

#include <algorithm>

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxSurface::cxxSurface(KSTR_io* io) : cxxNumKeyword(io) {}

cxxSurface::cxxSurface(const std::map<int, cxxSurface>& entities, const cxxMix& mix,
                       int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  tidied = true;
  build_mixture(*this, n, entities, mix);
}

cxxSurface::~cxxSurface() = default;

const std::vector<std::string>& cxxSurface::option_table() {
  // "type " with its blank: "-type" selects it as an abbreviation, and "-t"
  // still selects "thickness".
  static const std::vector<std::string> table = {
      "diffuse_layer", "edl",           "only_counter_ions", "donnan",
      "thickness",     "component",     "charge_component",  "type ",
      "dl_type",       "sites_units",   "debye_lengths",     "ddl_viscosity",
      "ddl_limit",     "transport",     "new_def",           "solution_equilibria",
      "n_solution",    "totals",        "tidied"};
  return table;
}

cxxSurfaceCharge* cxxSurface::lookup_charge(std::string name) {
  return find_by_name(surface_charges, name, &cxxSurfaceCharge::name);
}

cxxSurfaceComp* cxxSurface::lookup_comp(std::string formula) {
  return find_by_name(surface_comps, formula, &cxxSurfaceComp::formula);
}

bool cxxSurface::uses_phase_links() const {
  return std::any_of(surface_comps.begin(), surface_comps.end(),
                     [](const cxxSurfaceComp& s) { return !s.phase_name.empty(); });
}

bool cxxSurface::uses_rate_links() const {
  return std::any_of(surface_comps.begin(), surface_comps.end(),
                     [](const cxxSurfaceComp& s) { return !s.rate_name.empty(); });
}

void cxxSurface::order_comps() {
  order_by_name(surface_comps, &cxxSurfaceComp::formula);
  order_by_name(surface_charges, &cxxSurfaceCharge::name);
}

void cxxSurface::accumulate(const cxxSurface& other, double x) {
  if (x == 0.0) return;
  if (&other == this) {
    const cxxSurface copy = other;
    accumulate(copy, x);
    return;
  }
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
  add_components(surface_comps, other.surface_comps, x, &cxxSurfaceComp::formula);
  add_components(surface_charges, other.surface_charges, x, &cxxSurfaceCharge::name);
}

void cxxSurface::scale(double x) {
  for (cxxSurfaceComp& site : surface_comps) site.scale(x);
  for (cxxSurfaceCharge& plane : surface_charges) plane.scale(x);
}

void cxxSurface::sum_totals() {
  totals.clear();
  for (const cxxSurfaceComp& site : surface_comps) {
    totals.merge_scaled(site.totals, 1.0);
    totals.accumulate("Charge", site.charge_balance);
  }
}

void cxxSurface::write_raw(std::ostream& os, unsigned indent, const int* n_out) const {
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
  write_raw_line(os, level, pad_right("-totals", width));
  totals.write_raw(os, level + 1);
}

void cxxSurface::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  new_def = false;
  tidied = true;
  RawReader reader(parser, option_table());
  auto obsolete = [&](const char* message) { reader.input_error(message); };
  for (int option; reader.next_option(option);) {
    if (option != 17) reader.continue_with(CParser::option_unknown);  // totals end
    switch (option) {
      case 0:
        obsolete("Diffuse layer is obsolete, use -type.");
        break;
      case 1:
        obsolete("-edl is obsolete, use -type.");
        break;
      case 3:
        obsolete("-Donnan is obsolete, use -dl_type.");
        break;
      case 2:
        reader.read_bool(only_counter_ions,
                         "Expected boolean value for only_counter_ions.");
        break;
      case 4:
        reader.read_double(thickness, 0.0, "Expected numeric value for thickness.");
        break;
      case 5: {
        std::string formula;
        if (!reader.read_word(formula, "Expected string value for component name."))
          break;
        cxxSurfaceComp fresh(Io);
        fresh.formula = formula;
        read_component(surface_comps, lookup_comp(formula), fresh, formula,
                       &cxxSurfaceComp::formula,
                       [&](cxxSurfaceComp& site) { site.read_raw(parser, check); });
        reader.use_current_line(true);
        break;
      }
      case 6: {
        std::string name;
        if (!reader.read_word(name, "Expected string value for charge name.")) break;
        cxxSurfaceCharge fresh(Io);
        fresh.name = name;
        read_component(surface_charges, lookup_charge(name), fresh, name, &cxxSurfaceCharge::name,
                       [&](cxxSurfaceCharge& plane) { plane.read_raw(parser, check); });
        reader.use_current_line(true);
        break;
      }
      case 7:
        reader.read_int(type, 0, "Expected numeric value for type.");
        break;
      case 8:
        reader.read_int(dl_type, 0, "Expected numeric value for dl_type.");
        break;
      case 9:
        reader.read_int(sites_units, 0, "Expected numeric value for sites_units.");
        break;
      case 10:
        reader.read_double(debye_lengths, 0.0, "Expected numeric value for debye_lengths.");
        break;
      case 11:
        reader.read_double(DDL_viscosity, 0.0, "Expected numeric value for DDL_viscosity.");
        break;
      case 12:
        reader.read_double(DDL_limit, 0.0, "Expected numeric value for DDL_limit.");
        break;
      case 13:
        reader.read_bool(transport, "Expected boolean value for transport.");
        break;
      case 14:
        reader.read_bool(new_def, "Expected boolean value for new_def.");
        break;
      case 15:
        reader.read_bool(solution_equilibria,
                         "Expected boolean value for solution_equilibria.");
        break;
      case 16:
        reader.read_int(n_solution, -999, "Expected integer value for n_solution.");
        break;
      case 17:
        reader.read_list_entry(totals, option,
                               "Expected element name and molality for Surface totals.");
        break;
      case 18:
        reader.read_bool(tidied, "Expected boolean value for tidied.");
        break;
      default:
        reader.unknown_input("SURFACE");
        reader.finish();
        break;
    }
  }
  reader.require_options(check,
                         {{2, "Only_counter_ions not defined for SURFACE_RAW input."},
                          {4, "Thickness not defined for SURFACE_RAW input."},
                          {7, "Surface type not defined for SURFACE_RAW input."},
                          {8, "Dl_type not defined for SURFACE_RAW input."},
                          {9, "Sites_units not defined for SURFACE_RAW input."},
                          {10, "Debye_lengths not defined for SURFACE_RAW input."},
                          {11, "DDL_viscosity not defined for SURFACE_RAW input."},
                          {12, "DDL_limit not defined for SURFACE_RAW input."},
                          {13, "Transport not defined for SURFACE_RAW input."}});
  order_comps();
}

}  // namespace kestrim
