// The printed surface blocks: for each surface of the surface in use its
// charge, charge density, potentials and area, the species on each of its
// sites, and, with a diffuse layer, the water and the elements held in the
// layer.

#include <cmath>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The surface name of an unknown: its master's element name up to the
// first "_" ("Hfo_psi" and "Hfo_w" both give "Hfo").
std::string unknown_surface_name(const unknown_record& unknown) {
  // An unknown without masters, or whose first master has no element, gives an empty name. An
  // element name without an underscore comes back whole, because substr then takes the rest of the
  // string.
  if (unknown.masters.empty() || unknown.masters[0]->element == nullptr) return "";
  const std::string element = unknown.masters[0]->element->name;
  return element.substr(0, element.find('_'));
}

// The potential of a one-plane surface from the log activity of its master,
// V.
double one_plane_psi(double la, double tk, double ln10) {
  // With R in kJ/(mol K) and F in kJ/(V mol) the quotient is in volts. The factor 2 means that the
  // log activity stands for half of F*psi/RT, which is why print_surface_block writes -F*psi/RT as
  // -2*la*ln10. At la = 1 and 298.15 K this gives about 0.118 V.
  return la * 2.0 * gas_constant_kj_per_mol_k * tk * ln10 / faraday_kj_per_v_mol;
}

}  // namespace

// The charge of one surface in equivalents, summed over species instead of read from an unknown.
// print_surface_block needs it for a surface without a charge plane, and with a diffuse layer,
// where the plane's residual covers the layer as well.
double Kestrim::surface_species_charge(const std::string& surface_name) {
  double charge = 0.0;
  for (const species_record* species : model.model_species) {
    if (species->kind != SK_SURFACE) continue;
    const reaction_record& reaction = values_of(species).model_reaction;
    const std::size_t terms = reaction.term_count();
    bool belongs = false;
    // The scan ends at the first matching term, so a species that binds two sites of the same
    // surface is still counted once.
    for (std::size_t i = 0; i < terms && !belongs; ++i) {
      const species_record* term = reaction.tokens[i].species;
      // A surface term counts through its primary master, whose element name carries the surface
      // name before the underscore.
      if (term == nullptr || term->kind != SK_SURFACE || term->primary_master == nullptr) continue;
      const std::string element = term->primary_master->element->name;
      belongs = element.substr(0, element.find('_')) == surface_name;
    }
    // For example, 0.002 mol with charge -1 and 0.001 mol with charge +1 add up to -0.001 eq.
    if (belongs) charge += values_of(species).moles * species->charge;
  }
  return charge;
}

// Goes from the unknown's site label to the surface component, and from there by charge name to
// the plane that holds area and mass. If either lookup fails, nothing is printed. The cd_music
// flag changes just the spelling of the unit.
void Kestrim::print_surface_area_lines(const cxxSurface& surface, const unknown_record& unknown,
                                       bool cd_music) {
  const cxxSurfaceComp* comp =
      unknown.site_label != nullptr
          ? const_cast<cxxSurface&>(surface).lookup_comp(unknown.site_label)
          : nullptr;
  const cxxSurfaceCharge* plane =
      comp != nullptr ? const_cast<cxxSurface&>(surface).lookup_charge(comp->charge_name) : nullptr;
  if (comp == nullptr || plane == nullptr) return;
  // The \xB2 escape is the single Latin-1 byte for a superscript two. A hex escape swallows every
  // hex digit after it, so the character that follows it in these strings must not be 0-9 or a-f.
  const char* per_mol = cd_music ? "\t%11.3e  specific area, m^2/mol %s\n"
                                 : "\t%11.3e  specific area, m\xB2/mol %s\n";
  const char* for_moles = cd_music ? "\t%11.3e  m^2 for %11.3e moles of %s\n\n"
                                   : "\t%11.3e  m\xB2 for %11.3e moles of %s\n\n";
  const char* per_gram =
      cd_music ? "\t%11.3e  specific area, m^2/g\n" : "\t%11.3e  specific area, m\xB2/g\n";
  const char* for_grams =
      cd_music ? "\t%11.3e  m^2 for %11.3e g\n\n" : "\t%11.3e  m\xB2 for %11.3e g\n\n";
  // A phase name takes precedence over a kinetic rate name; when both are empty the area is given
  // per gram.
  const std::string& reactant = !comp->phase_name.empty() ? comp->phase_name : comp->rate_name;
  // For a surface tied to a phase or a rate, the grams field is printed as moles and the specific
  // area is per mole, so the product is in m^2 in both cases. For example, 600 m^2/g and 0.09 g
  // give 54 m^2.
  const double area = plane->specific_area * plane->grams;
  if (!reactant.empty()) {
    write_output(format_string(per_mol, plane->specific_area, reactant.c_str()));
    write_output(format_string(for_moles, area, plane->grams, reactant.c_str()));
  } else {
    write_output(format_string(per_gram, plane->specific_area));
    write_output(format_string(for_grams, area, plane->grams));
  }
}

// One site: its total moles, its link to a phase or kinetic reactant, and a table of the species
// listed under its master. Both surface printers call it once the plane's own lines are out.
void Kestrim::print_site_species(const cxxSurface& surface, const unknown_record& site,
                                 bool cd_music, bool moles_line_end) {
  const master_record* master = site.masters.empty() ? nullptr : site.masters[0];
  if (master == nullptr) return;
  write_output(format_string("%-14s\n", master->element->name));
  write_output(format_string("\t%11.3e  moles", site.total));
  const cxxSurfaceComp* comp =
      site.site_label != nullptr ? const_cast<cxxSurface&>(surface).lookup_comp(site.site_label)
                                 : nullptr;
  // With moles_line_end the line stops after the moles, and a link to a phase or kinetic reactant
  // is not shown; print_surface_block asks for this when the surface has no planes.
  if (moles_line_end) {
    write_output("\n");
  } else if (comp != nullptr && !comp->phase_name.empty()) {
    write_output(format_string("\t[%g mol/(mol %s)]\n", comp->phase_proportion,
                               comp->phase_name.c_str()));
  } else if (comp != nullptr && !comp->rate_name.empty()) {
    write_output(format_string("\t[%g mol/(mol kinetic reactant %s)]\n", comp->phase_proportion,
                               comp->rate_name.c_str()));
  } else {
    write_output("\n");
  }
  const char* heading = cd_music ? "\t%-20s%12s%12s%12s%12s\n" : "\t%-15s%12s%12s%12s%12s\n";
  const char* heading2 =
      cd_music ? "\t%-20s%12s%12s%12s%12s\n\n" : "\t%-15s%12s%12s%12s%12s\n\n";
  const char* row = cd_music ? "\t%-20s%12.3e%12.3f%12.3e%12.3f\n" : "\t%-15s%12.3e%12.3f%12.3e%12.3f\n";
  write_output(format_string(heading, " ", " ", "Mole", " ", "Log"));
  write_output(format_string(heading2, "Species", "Moles", "Fraction", "Molality", "Molality"));
  // Below this total the fraction prints as 0, which keeps a zero or vanishing site total out of
  // the division.
  const double threshold = knobs.minimum_total_high;
  for (const species_list_entry& entry : work.species_list) {
    // The species list serves all masters, so the entries of this site are picked out by comparing
    // master species pointers.
    if (entry.master_species != master->species || entry.species == nullptr) continue;
    const species_record& species = *entry.species;
    // The fraction is one of sites, not of species: moles are weighted with the sites each species
    // takes. With a total of 0.004, 0.001 mol of a species with 2 equivalents gives 0.001 / 0.004
    // * 2 = 0.5.
    const double fraction =
        site.total >= threshold ? values_of(species).moles / site.total * species.equivalents : 0.0;
    write_output(format_string(row, species.name, values_of(species).moles, fraction,
                               pow10_bounded(values_of(species).log_molality),
                               values_of(species).log_molality));
  }
  write_output("\n");
}

// Handles the one-plane models and surfaces without a plane, and returns 1 whether or not anything
// was printed. With planes the outer loop runs over plane unknowns and an inner one finds their
// sites; without planes it runs over the sites themselves.
int Kestrim::print_surface_block() {
  cxxSurface* surface = use.surface.entity;
  if (print.surface == 0 || print.all == 0 || !use.surface.in_use || surface == nullptr) return 1;
  // The hand-over comes before the heading because the CD-MUSIC printer writes its own; further
  // down, the heading would appear twice.
  if (surface->type == cxxSurface::type_cd_music) return print_surface_cd_music();
  if (run.run_state >= RS_REACTION) write_centered_heading("Surface composition");
  // This changes the stored value and not just the printed one: later readers of water's log
  // molality get its log activity.
  if (const species_record* water = tables.water_species)
    values_of(water).log_molality = values_of(water).log_activity;
  // Under any other type there is no plane unknown to print, so charge density, potential and
  // layer lines drop out below.
  const bool planes =
      surface->type == cxxSurface::type_ddl || surface->type == cxxSurface::type_ccm;
  if (surface->type == cxxSurface::type_ddl)
    write_output(format_string("%-14s\n", "Diffuse Double Layer Surface-Complexation Model\n"));
  else if (surface->type == cxxSurface::type_ccm)
    write_output(format_string("%-14s\n", "Constant Capacitance Surface-Complexation Model\n"));
  const bool layer = step.dl_type != 0;
  const double tk = model.temperature_k;
  const double ln10 = model.ln10;

  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (planes ? unknown.kind != UT_PLANE_0 : unknown.kind != UT_SURFACE_SITE) continue;
    const std::string name = unknown_surface_name(unknown);
    write_output(format_string("%-14s\n", name.c_str()));
    if (layer)
      write_output(format_string("\t%11.3e  Surface + diffuse layer charge, eq\n",
                                 unknown.residual_sum));
    // Without a layer the residual of the plane unknown is the surface charge itself. With a layer
    // that residual was printed above as surface plus layer, so the surface's part is summed from
    // its species.
    const double charge =
        planes && !layer ? unknown.residual_sum : surface_species_charge(name);
    write_output(format_string("\t%11.3e  Surface charge, eq\n", charge));
    if (planes) {
      // Charge density is equivalents times F over area: 1e-5 eq on 54 m^2 gives about 0.018
      // C/m^2. A missing plane counts as zero area and prints as undefined, which avoids the
      // division.
      const cxxSurfaceCharge* plane = plane_of(unknown);
      const double area = plane != nullptr ? plane->specific_area * plane->grams : 0.0;
      if (area > 0.0)
        write_output(format_string("\t%11.3e  sigma, C/m\xB2\n", charge * faraday_c_per_mol / area));
      else
        write_output("\tundefined  sigma, C/m\xB2\n");
      if (surface->type == cxxSurface::type_ccm && plane != nullptr)
        write_output(format_string("\t%11.3e  capacitance, F/m^2\n", plane->capacitance0));
      // An unknown without masters is treated as log activity 0, which prints a potential of 0 V
      // and a Boltzmann factor of 1.
      const double la =
          unknown.masters.empty() ? 0.0 : values_of(unknown.masters[0]->species).log_activity;
      write_output(format_string("\t%11.3e  psi, V\n", one_plane_psi(la, tk, ln10)));
      write_output(format_string("\t%11.3e  -F*psi/RT\n", -2.0 * la * ln10));
      write_output(format_string("\t%11.3e  exp(-F*psi/RT)\n", std::exp(-2.0 * la * ln10)));
    }
    print_surface_area_lines(*surface, unknown, false);
    if (layer && planes) {
      if (const cxxSurfaceCharge* plane = plane_of(unknown)) print_diffuse_layer(*plane);
    }
    write_output("\n");
    // Here the unknown is the site, so its species follow directly and the search for sites of a
    // plane is skipped.
    if (!planes) {
      print_site_species(*surface, unknown, false, true);
      continue;
    }
    // Every site of the plane, also those whose unknown comes before it.
    for (long long j = 0; j < model.unknown_count; ++j) {
      const unknown_record& site = *model.unknown_list[static_cast<std::size_t>(j)];
      // A site belongs to this plane when its first plane link points at this very unknown; names
      // are not compared.
      if (site.kind == UT_SURFACE_SITE && site.plane_unknowns[0] == &unknown)
        print_site_species(*surface, site, false, false);
    }
  }
  return 1;
}

// Relies on its caller having checked the print switches and that the surface in use is not null,
// and tests neither again. Each plane-0 unknown stands for a whole surface and yields one block
// for its three planes.
int Kestrim::print_surface_cd_music() {
  cxxSurface* surface = use.surface.entity;
  if (run.run_state >= RS_REACTION) write_centered_heading("Surface composition");
  if (const species_record* water = tables.water_species)
    values_of(water).log_molality = values_of(water).log_activity;
  const bool layer = step.dl_type != 0;
  const double tk = model.temperature_k;
  const double ln10 = model.ln10;
  auto unknown_at = [this](long long i) -> const unknown_record& {
    return *model.unknown_list[static_cast<std::size_t>(i)];
  };
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = unknown_at(i);
    if (unknown.kind != UT_PLANE_0) continue;
    const cxxSurfaceCharge* plane = plane_of(unknown);
    if (plane == nullptr) continue;
    const std::string name = unknown_surface_name(unknown);
    const double area = plane->specific_area * plane->grams;
    write_output(format_string("%-14s\n", name.c_str()));
    // The other two planes are found by position: the unknowns of planes 1 and 2 must directly
    // follow that of plane 0 in the unknown list. The bounds tests turn a plane past the end of
    // the list into null, which then counts as zero charge.
    const unknown_record* plane_b = i + 1 < model.unknown_count ? &unknown_at(i + 1) : nullptr;
    const unknown_record* plane_d = i + 2 < model.unknown_count ? &unknown_at(i + 2) : nullptr;
    // The densities of planes 0 and 1 become equivalents through area / F. The third plane's
    // residual is added as it stands, since with a layer it already includes the layer charge.
    if (layer)
      write_output(format_string(
          "\t%11.3e  Surface + diffuse layer charge, eq\n\n",
          (plane->sigma1 + plane->sigma0) * area / faraday_c_per_mol +
              (plane_d != nullptr ? plane_d->residual_sum : 0.0)));
    const master_record* masters[3] = {
        surface_get_psi_master(name.c_str(), SK_SURFACE_PSI),
        surface_get_psi_master(name.c_str(), SK_SURFACE_PSI_B),
        surface_get_psi_master(name.c_str(), SK_SURFACE_PSI_D)};
    // The residual of plane 0 leaves out the charge of the site masters, so that is added to get
    // the whole charge of the plane.
    const double charge0 = unknown.residual_sum + unknown.site_master_charge();
    const double charge1 = plane_b != nullptr ? plane_b->residual_sum : 0.0;
    // With a layer the third residual is no longer the plane's charge alone, so the charge is
    // worked back from the density sigma2.
    const double charge2 = !layer ? (plane_d != nullptr ? plane_d->residual_sum : 0.0)
                                  : area * plane->sigma2 / faraday_c_per_mol;
    write_output(format_string("\t%11.3e  Surface charge, plane 0, eq\n", charge0));
    write_output(format_string("\t%11.3e  Surface charge, plane 1, eq\n", charge1));
    write_output(format_string("\t%11.3e  Surface charge, plane 2, eq\n", charge2));
    write_output(format_string("\t%11.3e  Sum of surface charge, all planes, eq\n\n",
                               charge0 + charge1 + charge2));
    if (area <= 0.0) {
      write_output("\tundefined  sigma, C/m\xB2\n");
    } else {
      write_output(format_string("\t%11.3e  sigma, plane 0, C/m\xB2\n", plane->sigma0));
      write_output(format_string("\t%11.3e  sigma, plane 1, C/m\xB2\n", plane->sigma1));
      write_output(format_string("\t%11.3e  sigma, plane 2, C/m\xB2\n", plane->sigma2));
      write_output(format_string("\t%11.3e  sigma, diffuse layer, C/m\xB2\n\n", plane->sigmaddl));
    }
    double la[3] = {};
    // A plane without a potential master gets log activity 0, hence 0 V and a Boltzmann factor of
    // 1.
    for (int k = 0; k < 3; ++k)
      la[k] = masters[k] != nullptr ? values_of(masters[k]->species).log_activity : 0.0;
    // The log activity here is the full -F*psi/RT in powers of ten, with the opposite sign to the
    // one-plane form and no factor 2. At la = -1 and 298.15 K, psi is about +0.059 V and the
    // factor printed below is 0.1.
    for (int k = 0; k < 3; ++k)
      write_output(format_string(k == 2 ? "\t%11.3e  psi, plane %d, V\n\n" : "\t%11.3e  psi, plane %d, V\n",
                                 -la[k] * ln10 * gas_constant_kj_per_mol_k * tk /
                                     faraday_kj_per_v_mol,
                                 k));
    for (int k = 0; k < 3; ++k)
      write_output(format_string(k == 2 ? "\t%11.3e  exp(-F*psi/RT), plane %d\n\n"
                                        : "\t%11.3e  exp(-F*psi/RT), plane %d\n",
                                 std::pow(10.0, la[k]), k));
    write_output(format_string("\t%11.3e  capacitance 0-1, F/m^2\n", plane->capacitance0));
    write_output(format_string("\t%11.3e  capacitance 1-2, F/m^2\n", plane->capacitance1));
    print_surface_area_lines(*surface, unknown, true);
    if (layer) print_diffuse_layer(*plane);
    write_output("\n");
    for (const unknown_record* site : unknown.plane_sites) print_site_species(*surface, *site, true, false);
  }
  return 1;
}

// Writes the layer water, the pore radius when the thickness is set in Debye lengths, and the
// moles of each element in the layer. The element totals are gathered in the shared element-count
// list, so whatever that list held before is lost.
void Kestrim::print_diffuse_layer(const cxxSurfaceCharge& charge) {
  const unknown_record* unknown = nullptr;
  // The search is a consistency check: the unknown found is not used afterwards, but a charge
  // without a plane unknown in the model stops the run.
  for (long long i = 0; i < model.unknown_count && unknown == nullptr; ++i) {
    const unknown_record& x = *model.unknown_list[static_cast<std::size_t>(i)];
    if (x.kind == UT_PLANE_0 && x.charge_label != nullptr && charge.name == x.charge_label)
      unknown = &x;
  }
  if (unknown == nullptr)
    report_error_and_stop(
        format_string("In print_diffuse_layer: component not found, %s.", charge.name.c_str()));
  const cxxSurface& surface = *use.surface.entity;
  const double total_layer = layers.water_mass_surfaces;
  // The share is a percentage of the layer water of all surfaces, and 0 when there is none.
  const double share = total_layer > 0.0 ? charge.mass_water * 100.0 / total_layer : 0.0;
  write_output(format_string("\tWater in diffuse layer: %8.3e kg, %4.1f%% of total DDL-water.\n",
                             charge.mass_water, share));
  if (surface.debye_lengths > 0.0 && share > 0.0) {
    double area = 0.0;
    for (long long i = 0; i < model.unknown_count; ++i) {
      const unknown_record& x = *model.unknown_list[static_cast<std::size_t>(i)];
      if (x.kind != UT_PLANE_0) continue;
      if (const cxxSurfaceCharge* plane = plane_of(x)) area += plane->specific_area * plane->grams;
    }
    // This is the radius of a cylindrical pore, 2 * volume / area, with a kilogram of water taken
    // as 0.001 m^3. The area is that of all planes together: 1 kg on 54 m^2 gives about 3.7e-5 m.
    // The free pore is smaller by the layer thickness.
    const double radius = area > 0.0 ? layers.water_mass_total * 0.002 / area : 0.0;
    write_output(format_string("\tRadius of total pore:   %8.3e m; of free pore: %8.3e m.\n",
                               radius, radius - surface.thickness));
  }
  const bool debug = layer_debug();
  if (debug) {
    write_output("\n\t\tDistribution of species in diffuse layer\n\n");
    write_output("\n\tSpecies     \t    Moles   \tMoles excess\t      g\n");
  }
  const double w = model.water_mass_aq;
  const double wdl = charge.mass_water;
  work.element_count_used = 0;
  if (wdl > 0.0) {
    for (const species_record* species : model.model_species) {
      // This depends on the order of the species kinds: those numbered above the hydrogen ion are
      // left out of the layer.
      if (species->kind > SK_HYDROGEN_ION) continue;
      const double m = pow10_bounded(values_of(species).log_molality);
      // The g factors are stored per charge number, so species of equal charge share one; a charge
      // without an entry gets g = 0.
      const auto found = charge.g_map.find(species->charge);
      const double g = found != charge.g_map.end() ? found->second.g : 0.0;
      const double r = species->erm_ddl;
      // The excess is what the layer holds beyond its water at the free concentration. With wdl =
      // 0.01, w = 1, r = 1, g = 0.02 and m = 0.001 it is 2e-5 mol, and the total is 1e-5 + 2e-5 =
      // 3e-5 mol. With r = 1 and g = 0 it vanishes.
      const double excess = (wdl / w * (r - 1.0) + g * r) * w * m;
      const double moles = m * wdl + excess;
      if (debug)
        write_output(format_string("\t%-12s\t%12.3e\t%12.3e\t%12.3e\n", species->name, moles,
                                   excess, g));
      elt_count_add(species->elements, moles);
    }
    // Merging gives each element a single line in the table; without it an element would appear
    // once per species that contains it.
    elt_count_merge();
  }
  if (surface.dl_type == cxxSurface::dl_donnan && wdl > 0.0) {
    const auto found = charge.g_map.find(1.0);
    const double g1 = found != charge.g_map.end() ? found->second.g : 0.0;
    // The ratio of layer to free concentration for charge +1, from the same g as above. With g1 =
    // 0.02, w = 1 and wdl = 0.01 it is 3, and the potential at 298.15 K is -ln(3) * RT/F, about
    // -0.028 V.
    const double f = g1 * w / wdl + 1.0;
    write_output("\n\tTotal moles in diffuse layer (excluding water), Donnan calculation.");
    write_output(format_string(
        "\n\tDonnan Layer potential, psi_DL = %10.3e V.\n\tBoltzmann factor, exp(-psi_DL * F / "
        "RT) = %9.3e (= c_DL / c_free if z is +1).\n\n",
        -std::log(f) * gas_constant_kj_per_mol_k * model.temperature_k / faraday_kj_per_v_mol, f));
  } else {
    write_output("\n\tTotal moles in diffuse layer (excluding water)\n\n");
  }
  write_output("\tElement       \t     Moles\n");
  for (std::size_t i = 0; i < work.element_count_used; ++i)
    write_output(format_string("\t%-14s\t%12.4e\n", work.element_counts[i].element->name,
                               work.element_counts[i].coef));
}

}  // namespace kestrim
