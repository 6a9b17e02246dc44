// The diffuse layers of a charged surface. For every charge plane and every
// ionic charge z of the aqueous species an excess g(z) gives the moles of a
// species of that charge held in the plane's diffuse layer, per mole of it in
// the bulk water; dg is its derivative with the plane's potential unknown.
// Two ways give g:
//   - the Donnan approximation: the layer is a volume of water (a thickness,
//     or a number of Debye lengths) at one average potential, found so that
//     the layer's charge balances the surface's;
//   - the integration of the Poisson-Boltzmann excess from the surface
//     potential to the bulk (Romberg's method on midpoint estimates).
// Also here: the water held in the layers, and the element totals of a
// plane's layer for a saved surface.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/constants.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The most steps of the average Donnan potential, and of the Romberg
// refinement.
constexpr int psi_avg_steps = 50;
constexpr int romberg_stages = 20;

// The test looks at the kind, not the charge, so neutral species pass too. Sums that must leave
// them out test for charge 0 themselves.
bool is_aqueous_ion(const species_record& species) {
  return species.kind == SK_AQUEOUS || species.kind == SK_HYDROGEN_ION;
}

// Whether the two values differ by more than the tolerance: relatively for
// values of at least 1, absolutely below.
bool changed_beyond(double now, double before, double tolerance) {
  // Near zero a relative test would demand ever finer agreement and divide by zero at the end.
  // With a tolerance of 1e-3, 2 against 1.999 differs by 5e-4 relatively and counts as unchanged.
  if (std::fabs(now) >= 1.0) return std::fabs((now - before) / now) > tolerance;
  return std::fabs(now - before) > tolerance;
}

}  // namespace

// The index comes from pointer arithmetic, so the plane must be an element of the used surface's
// own vector; a copy of a plane would give a meaningless position.
std::size_t Kestrim::plane_position(const cxxSurfaceCharge& plane) const {
  const cxxSurface* surface = use.surface.entity;
  if (surface == nullptr || surface->surface_charges.empty()) return 0;
  return static_cast<std::size_t>(&plane - surface->surface_charges.data());
}

// One row per species and one column per plane. Every earlier entry is discarded, and references
// handed out by layer_entry dangle afterwards.
void Kestrim::build_layer_table() {
  const cxxSurface* surface = use.surface.entity;
  const std::size_t planes = surface != nullptr ? surface->surface_charges.size() : 0;
  layers.species_table.assign(tables.species_table.size(),
                              std::vector<species_dl_entry>(planes));
}

// The shape test reads the first row alone, which is enough because build_layer_table gives every
// row the same width. A rebuild loses the stored excess moles, so the returned reference should be
// used at once and not kept across a change of surface or species.
species_dl_entry& Kestrim::layer_entry(const species_record& species, std::size_t plane) {
  const cxxSurface* surface = use.surface.entity;
  const std::size_t planes = surface != nullptr ? surface->surface_charges.size() : 0;
  // A table of another shape belongs to another model: nothing points into
  // it any more.
  if (layers.species_table.size() != tables.species_table.size() ||
      (!layers.species_table.empty() && layers.species_table.front().size() != planes))
    build_layer_table();
  return layers.species_table[static_cast<std::size_t>(species.index)][plane];
}

double Kestrim::debye_length_m() const {
  // The floor on the ionic strength keeps the length finite in pure water. The length falls with
  // the square root of mu: about 1e-9 m at 0.1 in water at 25 C, ten times that at 0.001.
  const double mu = std::max(model.ionic_strength, 1e-8);
  return std::sqrt(model.water_dielectric * vacuum_permittivity_f_per_m *
                   gas_constant_kj_per_mol_k * 1000.0 * model.temperature_k /
                   (mu * two_faraday_squared_c2_per_mol2 * 1000.0));
}

// Sets the water mass of each plane and then splits the calculation's water into layer and free
// water. A thickness given in Debye lengths follows the ionic strength and is capped by DDL_limit;
// a thickness given as a length is used as it stands. The Donnan excesses are proportional to the
// resulting ratio of layer to free water, so this has to run before they are computed.
void Kestrim::calc_dl_thickness() {
  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return;
  const double debye = debye_length_m();
  double& wdl = layers.water_mass_surfaces;
  double area_total = 0.0;
  for (const cxxSurfaceCharge& plane : surface->surface_charges)
    area_total += plane.specific_area * plane.grams;

  if (surface->debye_lengths > 0.0) {
    surface->thickness = debye * surface->debye_lengths;
    if (area_total == 0.0) {
      for (cxxSurfaceCharge& plane : surface->surface_charges) plane.mass_water = 0.0;
    } else {
      const double limit = surface->DDL_limit;
      // The water is treated as a cylindrical pore of radius h lined by a layer of thickness t.
      // The free water then takes (h - t)^2 / h^2 of it, and the layer's share reaches the limit
      // when t = (1 - r) h. For a limit of 0.8, r is 0.447 and t may be at most 0.553 h.
      const double r = std::sqrt(1.0 - limit);
      double& t = surface->thickness;
      if (run.run_state == RS_INITIAL_SURFACE) {
        const double w =
            use.solution.entity != nullptr ? use.solution.entity->mass_water : model.water_mass_aq;
        // Here the free water w is known and the pore radius is not. Setting (h - t)^2 / (2 h) = w
        // / (1000 area) gives a quadratic in h whose roots multiply to t^2; the larger root is
        // taken because it is the one that leaves h - t positive.
        double h = -2.0 * (w / (area_total * 1000.0) + t);
        h = (std::sqrt(h * h - 4.0 * t * t) - h) * 0.5;
        if (t > (1.0 - r) * h) {
          // At the cap the layer holds exactly the limit's share of the total: with w = 1 kg and a
          // limit of 0.8 it gets 4 kg of 5. The thickness is then recomputed from that total.
          wdl = w * limit / (1.0 - limit);
          t = (w * limit / (1.0 - limit) + w) * 0.002 / area_total * (1.0 - r);
        } else {
          wdl = (h * h / ((h - t) * (h - t)) - 1.0) * w;
        }
      } else {
        // After the initial surface the total water is fixed, so the radius follows directly from
        // twice the volume over the area, and c is the layer's share of that total.
        const double h = layers.water_mass_total * 0.002 / area_total;
        double c = 0.0;
        if (t > (1.0 - r) * h) {
          t = (1.0 - r) * h;
          c = limit;
        } else {
          c = 1.0 - (h - t) * (h - t) / (h * h);
        }
        // Later iterations take in less of the new value, because layer water and ionic strength
        // depend on each other and could oscillate. At iteration 12 a new mass of 1.0 against an
        // old one of 0.5 gives 0.2 * 1.0 + 0.8 * 0.5 = 0.6.
        const int g = layers.g_iterations;
        const double o = g < 6 ? 1.0 : g <= 10 ? 0.5 : 0.2;
        wdl = o * c * layers.water_mass_total + (1.0 - o) * wdl;
      }
      for (cxxSurfaceCharge& plane : surface->surface_charges)
        plane.mass_water = plane.specific_area * plane.grams * wdl / area_total;
    }
  } else {
    wdl = 0.0;
    for (cxxSurfaceCharge& plane : surface->surface_charges) {
      // Area times thickness is a volume in cubic metres, taken at 1000 kg each: 600 m2 with a
      // layer of 1e-8 m holds 0.006 kg.
      plane.mass_water = plane.specific_area * plane.grams * surface->thickness * 1000.0;
      wdl += plane.mass_water;
    }
    // The oxygen balance counts the layers' water through the planes.
    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind != UT_PLANE_0) continue;
      if (const cxxSurfaceCharge* plane = plane_of(unknown)) unknown.layer_water = plane->mass_water;
    }
  }

  // One of the two water masses must be derived from the other. While the free water is the given
  // quantity the total grows by the layers; afterwards the total is conserved and the free water
  // is what remains, so 1 kg in total with 0.2 kg in layers leaves 0.8 kg.
  if (surface->type == cxxSurface::type_cd_music || run.run_state <= RS_INITIAL_SURFACE) {
    layers.water_mass_total = wdl + model.water_mass_aq;
  } else {
    model.water_mass_aq = layers.water_mass_total - wdl;
    // The negated comparison also catches a NaN. The message applies to a thickness given as a
    // length, since one in Debye lengths is already capped by DDL_limit.
    if (!(model.water_mass_aq > 0.0) && surface->debye_lengths <= 0.0)
      report_error_and_stop(
          format_string("The diffuse layers of surface %d (%g kg) would hold all the "
                        "water of the calculation (%g kg); make the layers thinner or "
                        "the surface smaller.",
                        surface->n_user, wdl, layers.water_mass_total));
  }
}

void Kestrim::layer_charge_groups(bool with_zero) {
  std::map<double, double>& groups = layers.charge_group_totals;
  groups.clear();
  if (with_zero) groups[0.0] = 0.0;
  for (const species_record* species : model.model_species)
    if (is_aqueous_ion(*species))
      groups[species->charge] += values_of(species).moles * species->charge * species->erm_ddl;
}

// The Gouy-Chapman factor in C/m2: multiplied by the sinh of the potential term it gives the
// surface charge density. It is about 0.0117 for mu = 0.01 in water at 25 C, and equals 4 *
// g_alpha_constant() * sqrt(mu) above the floor on mu.
double Kestrim::donnan_factor() const {
  const double mu = std::max(model.ionic_strength, 1e-8);
  return std::sqrt(model.water_dielectric * 8000.0 * vacuum_permittivity_f_per_m *
                   gas_constant_j_per_mol_k * model.temperature_k * mu);
}

// Gives the argument of the Gouy-Chapman sinh. Without CD-MUSIC this is F psi / (2 R T), so a log
// activity of 1 gives 2.303, or about 0.118 V at 25 C. A plane unknown without a master counts as
// uncharged.
double Kestrim::plane_potential_term(const unknown_record& plane_unknown) const {
  const cxxSurface* surface = use.surface.entity;
  const double ln10 = model.ln10;
  if (surface != nullptr && surface->type == cxxSurface::type_cd_music) {
    // The potential of the diffuse layer is that of the third plane.
    const long long d = plane_unknown.row + 2;
    // The third plane is found by position, so the unknowns of a surface's planes must stay next
    // to each other in unknown_list and row must be the unknown's index there.
    if (d < model.unknown_count) {
      const unknown_record& third = *model.unknown_list[static_cast<std::size_t>(d)];
      if (!third.masters.empty())
        return ln10 * 0.5 * values_of(third.masters[0]->species).log_activity;
    }
    return 0.0;
  }
  return plane_unknown.masters.empty()
             ? 0.0
             : ln10 * values_of(plane_unknown.masters[0]->species).log_activity;
}

void Kestrim::write_g_rows(const cxxSurfaceCharge& plane) {
  for (const auto& [z, entry] : plane.g_map)
    write_output(format_string("\t%12f\t%12.4e\t%12.4e\n", z, entry.g, entry.dg));
}

// Sets the starting values that donnan_all_surfaces compares its first results with, so it has to
// run before that method. Each plane's g_map is emptied first, which drops charges left from an
// earlier set of species.
void Kestrim::donnan_init_surfaces() {
  const cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return;
  const double f = donnan_factor();
  layers.g_tolerance = iteration_state.settings.convergence_tolerance >= 1e-8 ? 1e-9 : 1e-13;
  layer_charge_groups(true);
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PLANE_0) continue;
    cxxSurfaceCharge* plane = plane_of(unknown);
    if (plane == nullptr) continue;
    const double area = plane->specific_area * plane->grams;
    plane->g_map.clear();
    const double d = plane_potential_term(unknown);
    // Charge density times area over Faraday's constant gives equivalents: a potential term of 1
    // on 600 m2 at mu = 0.01 is about 8.6e-5 eq.
    const double sigma = std::sinh(d) * area * f / faraday_c_per_mol;
    const double w = model.water_mass_aq > 0.0 ? plane->mass_water / model.water_mass_aq : 0.0;
    for (const auto& [z, total] : layers.charge_group_totals) {
      surface_dl_entry& entry = plane->g_map[z];
      // An excess of -w, minus the ratio of layer to free water, means that the layer holds none
      // of the ion. It applies to ions with the sign of the surface when the layer is restricted
      // to counter-ions.
      entry.g = surface->only_counter_ions && sigma * z > 0.0 ? -w : 0.0;
      entry.dg = entry.g != 0.0 && total != 0.0
                     ? std::cosh(d) * (-area * f) / (total * faraday_c_per_mol)
                     : -z;
      entry.z_factor = 0.0;
    }
    const std::size_t p = plane_position(*plane);
    for (const species_record* species : model.model_species) {
      if (!is_aqueous_ion(*species)) continue;
      species_dl_entry& entry = layer_entry(*species, p);
      entry.g_moles = 0.0;
      entry.g_moles_mu_term = 0.0;
    }
    if (layer_debug()) {
      const double la =
          unknown.masters.empty() ? 0.0 : values_of(unknown.masters[0]->species).log_activity;
      write_output(format_string(
          "\nDonnan init on %s : charge, \tg, \tdg, Psi_surface = %8f V. \n", plane->name.c_str(),
          la * 2.0 * model.ln10 * gas_constant_kj_per_mol_k * model.temperature_k /
              faraday_kj_per_v_mol));
      write_g_rows(*plane);
    }
  }
}

// One pass over the planes: layer water first, then the average potential that balances each
// plane's charge, then g and dg for each charge group. Returns 1 if no g moved by more than the
// convergence tolerance, so the caller can repeat the pass until the excesses settle.
int Kestrim::donnan_all_surfaces() {
  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return 1;
  const double f = donnan_factor();
  // A layer of given thickness has its water computed on pass 0 and keeps it; a layer in Debye
  // lengths is recomputed on each pass because the ionic strength moves.
  if (!(solver.numerical_pass != 0 && surface->debye_lengths == 0.0)) calc_dl_thickness();
  bool converged = true;
  const double ln10 = model.ln10;
  const double tolerance = iteration_state.settings.convergence_tolerance;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PLANE_0) continue;
    cxxSurfaceCharge* plane = plane_of(unknown);
    if (plane == nullptr) continue;
    if (layer_debug())
      write_output(format_string("Calc_all_g, X[%d]\n", static_cast<int>(i)));
    layer_charge_groups(false);
    const double t = plane->specific_area * plane->grams * f;
    const double sign = surface->type == cxxSurface::type_cd_music ? 1.0 : -1.0;
    double d = plane_potential_term(unknown);
    double sigma = std::sinh(d) * t / faraday_c_per_mol;
    if (std::fabs(sigma) > 5000.0) {
      // A surface charge of more than 5000 eq is held at 5000, and the
      // potential follows it.
      const double u = (sigma > 0.0 ? 5000.0 : -5000.0) / (t / faraday_c_per_mol);
      // This is the inverse of sinh, ln(u + sqrt(u^2 + 1)). For a large negative u the two terms
      // cancel down to rounding error, so the result is held at -18.4, about ln(1e-8), instead of
      // taking the log of zero.
      const double v = u + std::sqrt(u * u + 1.0);
      d = v > 1e-8 ? std::log(v) : -18.4;
      if (!unknown.masters.empty()) values_of(unknown.masters[0]->species).log_activity = d / ln10;
      sigma = std::sinh(d) * t / faraday_c_per_mol;
    }
    // A second charge at a slightly shifted potential term gives dg as a difference quotient. The
    // average potential is solved for both charges, so the slope includes the response of the
    // whole layer.
    const double sigma_shifted = std::sinh(d + 1e-5) * t / faraday_c_per_mol;
    const double psi = calc_psi_avg(*plane, sigma);
    const double psi_shifted = calc_psi_avg(*plane, sigma_shifted);
    const double w = model.water_mass_aq > 0.0 ? plane->mass_water / model.water_mass_aq : 0.0;
    const double total_water = layers.water_mass_total;
    for (const auto& [z, total] : layers.charge_group_totals) {
      surface_dl_entry& entry = plane->g_map[z];
      if (w == 0.0) {
        // A plane without layer water holds nothing in it and leaves the
        // convergence of the others as it is.
        entry.g = 0.0;
        entry.dg = 0.0;
        plane->dl_z_factors[z] = 0.0;
        continue;
      }
      const bool co_ion = surface->only_counter_ions && z * sigma > 0.0;
      // The Boltzmann factor relative to the bulk, less one, times the water ratio. With w = 0.01,
      // a factor of 7.39 (z psi = -2 without CD-MUSIC) gives g = 0.0639.
      double g = co_ion ? -w : (std::exp(z * sign * psi) - 1.0) * w;
      double g_shifted = co_ion ? -w : (std::exp(z * sign * psi_shifted) - 1.0) * w;
      // A layer cannot lack more of an ion than its water would hold at bulk concentration, so g
      // is kept just above -w and g / w + 1 stays positive. Excluded co-ions are lifted here as
      // well, in both values, which makes their dg zero.
      if (g <= -w) g = layers.g_tolerance * 0.001 - w;
      if (g_shifted <= -w) g_shifted = layers.g_tolerance * 0.001 - w;
      // The comparison needs the value of the previous pass and so has to come before the
      // assignment.
      if (changed_beyond(g, entry.g, tolerance)) converged = false;
      entry.g = g;
      entry.dg = g != 0.0 ? (g_shifted - g) / 1e-5 : -z;
      // The flag is shared by all planes and charges, so after the first group that moved the
      // remaining factors keep their old values. A pass that returns 1 has refreshed them all.
      if (converged) {
        // The layer's share of the water times its concentration relative
        // to the free water; a layer of counter-ions only holds no co-ions
        // and its counter-ions at the free water's concentration.
        const double share = total_water > 0.0 ? plane->mass_water / total_water : 0.0;
        double factor = (g / w + 1.0) * share;
        if (surface->only_counter_ions) factor = z * sigma <= 0.0 ? share : 0.0;
        plane->dl_z_factors[z] = factor;
      }
    }
    if (layer_debug()) {
      const double la =
          unknown.masters.empty() ? 0.0 : values_of(unknown.masters[0]->species).log_activity;
      write_output(format_string(
          "\nDonnan all on %s (%d): charge, \tg, \tdg, Psi_surface = %8f V. \n",
          plane->name.c_str(), static_cast<int>(plane->g_map.size()),
          la * 2.0 * ln10 * gas_constant_kj_per_mol_k * model.temperature_k /
              faraday_kj_per_v_mol));
      write_g_rows(*plane);
    }
  }
  return converged ? 1 : 0;
}

// Solves surface_charge + a * sum(total * exp(-z psi)) = 0 for psi by Newton's method, a being the
// ratio of layer to free water. With a charge of -0.01 eq, a = 0.1 and group totals of 0.1 and
// -0.1 for charges 1 and -1, sinh(psi) = -0.5 and psi = -0.481. The group totals must be current,
// so layer_charge_groups goes first.
double Kestrim::calc_psi_avg(const cxxSurfaceCharge& plane, double surface_charge) {
  const cxxSurface* surface = use.surface.entity;
  const double a = model.water_mass_aq > 0.0 ? plane.mass_water / model.water_mass_aq : 0.0;
  if (surface_charge == 0.0 || a == 0.0) return 0.0;
  const double mu = std::max(model.ionic_strength, 1e-8);
  // In both branches the argument of the log is at least 1, so the first guess is finite and has
  // the sign of the surface charge.
  double psi = surface_charge < 0.0 ? -0.5 * std::log(1.0 - a * surface_charge / mu)
                                    : 0.5 * std::log(1.0 + a * surface_charge / mu);
  const bool counter_only = surface != nullptr && surface->only_counter_ions;
  int steps = 0;
  double step = 0.0;
  do {
    double f = surface_charge;
    double df = 0.0;
    for (const auto& [z, total] : layers.charge_group_totals) {
      if (z == 0.0 || (counter_only && z * surface_charge > 0.0)) continue;
      const double boltzmann = std::exp(-z * psi);
      f += a * total * boltzmann;
      // The sum is minus the derivative of f, which is why the step below is added and not
      // subtracted. A group's total has the sign of its z, so its terms do not cancel those of
      // other groups.
      df += total * z * a * boltzmann;
    }
    // The limit of 1 per step keeps the exponentials from overshooting when the guess is far off.
    // Without any ions to balance the charge df is 0, and the loop ends with the guess.
    step = df != 0.0 ? std::clamp(f / df, -1.0, 1.0) : 0.0;
    psi += step;
    if (std::fabs(psi) < layers.g_tolerance) psi = 0.0;
    if (++steps > psi_avg_steps) {
      {
        const held_print_switch all(print.all, 1);
        print_result_blocks();
      }
      read.last_message = format_string(
          "\nToo many iterations in subroutine calc_psi_avg; surface charge = %12.4e; surface "
          "water = %12.4e.\n",
          surface_charge, plane.mass_water);
      report_error_and_stop(read.last_message);
    }
  } while (std::fabs(step) > 1e-12 && psi != 0.0);
  if (layer_debug())
    write_output(format_string("iter in calc_psi_avg = %d. g(+1) = %8f. surface charge = %12.4e.\n",
                               steps, std::exp(-psi) - 1.0, surface_charge));
  return psi;
}

// ---------------------------------------------------------------------------
// The integrated layer.

double Kestrim::g_alpha_constant() const {
  // The constant in front of the integral; 1000 turns moles per litre of water into moles per
  // cubic metre. qromb_midpnt multiplies it by the area over Faraday's constant.
  return std::sqrt(model.water_dielectric * vacuum_permittivity_f_per_m * gas_constant_j_per_mol_k *
                   1000.0 * model.temperature_k * 0.5);
}

// Seeds g with a closed form for charges that have no entry yet and leaves existing ones as the
// starting point of the next calculation. It also has to run before calc_all_g because g_function
// expects an entry for every charge in the solution.
void Kestrim::initial_g_estimates() {
  const cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return;
  const double mu = std::max(model.ionic_strength, 0.0);
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PLANE_0) continue;
    cxxSurfaceCharge* plane = plane_of(unknown);
    if (plane == nullptr) continue;
    const double la =
        unknown.masters.empty() ? 0.0 : values_of(unknown.masters[0]->species).log_activity;
    layers.g_upper_x = std::exp(-2.0 * model.ln10 * la);
    layers.g_alpha = g_alpha_constant();
    const double area = plane->specific_area * plane->grams;
    if (plane->g_map.empty()) plane->g_map[0.0] = surface_dl_entry{};
    for (const species_record* species : model.model_species) {
      if (!is_aqueous_ion(*species)) continue;
      const double z = species->charge;
      if (plane->g_map.count(z) != 0) continue;
      surface_dl_entry& entry = plane->g_map[z];
      if (plane->grams > 0.0) {
        // With a log activity of -1, g_upper_x is 100 and the bracket is 9 for charge 1 and -0.9
        // for charge -1: cations gather at a negative surface and anions are depleted.
        entry.g = std::sqrt(mu) * 2.0 * layers.g_alpha * (std::pow(layers.g_upper_x, z / 2.0) - 1.0) *
                  area / faraday_c_per_mol;
        entry.dg = -z;
        if (surface->only_counter_ions && entry.g < 0.0) {
          entry.g = 0.0;
          entry.dg = 0.0;
        }
      } else {
        entry.g = 0.0;
        entry.dg = -z;
      }
      entry.z_factor = 0.0;
    }
    const std::size_t p = plane_position(*plane);
    for (const species_record* species : model.model_species) {
      if (!is_aqueous_ion(*species)) continue;
      species_dl_entry& entry = layer_entry(*species, p);
      entry.g_moles = 0.0;
      entry.g_moles_mu_term = 0.0;
    }
    if (layer_debug()) {
      write_output(format_string("\nSurface component %d: charge,\tg,\tdg\n",
                                 static_cast<int>(plane->g_map.size())));
      write_g_rows(*plane);
    }
  }
}

// Integrates the excess once per distinct charge on each plane and returns 1 if no g moved beyond
// the tolerance. The integrand reads its plane, charge and tolerance from layers, so those are set
// before each integration.
int Kestrim::calc_all_g() {
  const cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return 1;
  layers.g_tolerance = iteration_state.settings.convergence_tolerance >= 1e-8 ? 1e-9 : 1e-10;
  bool converged = true;
  const double ln10 = model.ln10;
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PLANE_0) continue;
    cxxSurfaceCharge* plane = plane_of(unknown);
    if (plane == nullptr) continue;
    if (layer_debug())
      write_output(format_string("Calc_all_g, X[%d]\n", static_cast<int>(i)));
    plane->g_map[0.0] = surface_dl_entry{};
    const double la =
        unknown.masters.empty() ? 0.0 : values_of(unknown.masters[0]->species).log_activity;
    const double x = std::exp(-2.0 * ln10 * la);
    layers.g_upper_x = x;
    layers.g_alpha = g_alpha_constant();
    layers.g_plane = plane;
    const double area = plane->specific_area * plane->grams;
    std::vector<double> handled;
    for (const species_record* species : model.model_species) {
      if (!is_aqueous_ion(*species)) continue;
      const double z = species->charge;
      if (z == 0.0 || std::find(handled.begin(), handled.end(), z) != handled.end()) continue;
      handled.push_back(z);
      layers.g_charge = z;
      const bool counter_ion = (la > 0.0 && z < 0.0) || (la < 0.0 && z > 0.0);
      double g = 0.0;
      if (plane->grams > 0.0 && (!surface->only_counter_ions || counter_ion)) {
        if (x > 0.1) {
          g = qromb_midpnt(*plane, 1.0, x);
        } else {
          // Decade by decade from 1 down towards x.
          double start = 1.0;
          double end = 0.1;
          while (end >= x && end >= 1e-8) {
            g += qromb_midpnt(*plane, start, end);
            start = end;
            end *= 0.1;
          }
          g += qromb_midpnt(*plane, start, x);
        }
      }
      if (surface->only_counter_ions) g = std::max(0.0, g);
      surface_dl_entry& entry = plane->g_map[z];
      if (changed_beyond(g, entry.g, iteration_state.settings.convergence_tolerance)) converged = false;
      if (layer_debug())
        write_output(format_string("\t%12f\t%12.4e\t%12.4e\t%12.4e\n", z, entry.g, g, g - entry.g));
      entry.g = g;
      double dg = 0.0;
      if (g != 0.0 && plane->grams > 0.0) {
        // The chain rule: x is activity^-2, so its derivative with ln(activity) is -2 /
        // activity^2, and the integrand at the upper limit is the derivative of the integral. The
        // sign change for x < 1 matches the one in qromb_midpnt.
        const double activity = std::exp(ln10 * la);
        dg = g_function(x) * area * layers.g_alpha / faraday_c_per_mol *
             (-2.0 / (activity * activity));
        if (x < 1.0) dg = -dg;
        if (std::fabs(dg) < 1e-8) dg = qromb_midpnt(*plane, 1.0, std::exp(-0.002 * ln10)) / 0.001;
      }
      entry.dg = dg;
    }
    if (layer_debug()) {
      write_output(format_string("\nSurface component %d: charge,\tg,\tdg/dlny,\txd\n",
                                 static_cast<int>(plane->g_map.size())));
      for (const auto& [z, entry] : plane->g_map)
        write_output(format_string("\t%12f\t%12.4e\t%12.4e\t%12.4e\n", z, entry.g, entry.dg, x));
    }
  }
  return converged ? 1 : 0;
}

// The integrand (x^z - 1) / sqrt(x^2 * water * sum(moles * (x^zi - 1))). At x = 1 numerator and
// sum both vanish, so 0 is returned there instead of 0 / 0.
double Kestrim::g_function(double x) {
  if (equal_within(x, 1.0, 100.0 * layers.g_tolerance)) return 0.0;
  cxxSurfaceCharge& plane = const_cast<cxxSurfaceCharge&>(*layers.g_plane);
  const double ln_x = std::log(x);
  // The powers are worked out once per charge and shared by its species, with z_factor as scratch
  // space that each call overwrites. A charge missing from g_map would be inserted in the loop
  // below without its power.
  for (auto& [z, entry] : plane.g_map) entry.z_factor = std::exp(z * ln_x) - 1.0;
  double sum = 0.0;
  for (const species_record* species : model.model_species) {
    if (!is_aqueous_ion(*species) || species->charge == 0.0) continue;
    sum += values_of(species).moles * plane.g_map[species->charge].z_factor;
  }
  // For a charge-balanced solution the sum cannot be negative, since x^z - 1 >= z ln(x) and the
  // right-hand sides cancel. For 0.1 mol each of charges 1 and -1 at x = 2 it is 0.1 - 0.05 =
  // 0.05. A negative sum would make the square root NaN, so the species are listed and the run
  // stops.
  if (sum < 0.0) {
    write_output("Species\tmoles\tX**z-1\tsum\tsum charge\n");
    double running = 0.0;
    double charge = 0.0;
    for (const species_record* species : model.model_species) {
      if (!is_aqueous_ion(*species) || species->charge == 0.0) continue;
      const double factor = plane.g_map[species->charge].z_factor;
      running += values_of(species).moles * factor;
      charge += values_of(species).moles * species->charge;
      write_output(format_string("%s\t%e\t%e\t%e\t%e\n", species->name, values_of(species).moles,
                                 factor, running, charge));
    }
    report_error(format_string("Negative sum in g_function, %e\t%e.", sum, x));
    read.last_message =
        format_string("Solutions must be charge balanced, charge imbalance is %e\n", charge);
    report_error_and_stop(read.last_message);
  }
  return (std::exp(layers.g_charge * ln_x) - 1.0) / std::sqrt(x * x * model.water_mass_aq * sum);
}

// Stage n of the midpoint rule, each stage having three times the points of the last. It builds on
// the estimate stored in layers, so the stages must be called in order from 1 with the same
// limits. The end points are not evaluated, which keeps x = 1 out of the integrand.
double Kestrim::midpoint_refine(double a, double b, int n) {
  if (n == 1) {
    layers.midpoint_estimate = (b - a) * g_function(0.5 * (a + b));
    return layers.midpoint_estimate;
  }
  int k = 1;
  for (int j = 2; j < n; ++j) k *= 3;
  // The old points are reused and two new ones are set around each. On 0 to 1, stage 2 adds 1/6
  // and 5/6 to the 1/2 of stage 1; the alternating steps of 2 delta and delta jump over the old
  // points.
  const double delta = (b - a) / (3.0 * k);
  double x = a + 0.5 * delta;
  double sum = 0.0;
  for (int i = 0; i < k; ++i) {
    sum += g_function(x);
    x += 2.0 * delta;
    sum += g_function(x);
    x += delta;
  }
  layers.midpoint_estimate = ((b - a) * sum / k + layers.midpoint_estimate) / 3.0;
  return layers.midpoint_estimate;
}

// Neville's polynomial through n points, evaluated at x, with the last correction in dy as the
// error estimate. The abscissas must differ, and n may not exceed romberg_stages + 1.
double Kestrim::polint(const double* xa, const double* ya, int n, double x, double& dy) {
  double c[romberg_stages + 1];
  double d[romberg_stages + 1];
  int nearest = 0;
  double closest = std::fabs(x - xa[0]);
  for (int i = 0; i < n; ++i) {
    const double distance = std::fabs(x - xa[i]);
    if (distance < closest) {
      nearest = i;
      closest = distance;
    }
    c[i] = ya[i];
    d[i] = ya[i];
  }
  double y = ya[nearest--];
  dy = 0.0;
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) {
      const double ho = xa[i] - x;
      const double hp = xa[i + m] - x;
      const double w = c[i + 1] - d[i];
      const double den = ho - hp;
      if (den == 0.0) report_error_and_stop("In subroutine polint.");
      const double factor = w / den;
      d[i] = hp * factor;
      c[i] = ho * factor;
    }
    // The correction is taken from c or d so that the path through the table stays as near as
    // possible to the starting point.
    dy = 2 * (nearest + 1) < n - m ? c[nearest + 1] : d[nearest--];
    y += dy;
  }
  return y;
}

// Refines the midpoint estimate until two stages agree or the extrapolation to zero step size is
// accurate enough; running out of stages stops the run.
double Kestrim::qromb_midpnt(const cxxSurfaceCharge& plane, double a, double b) {
  layers.g_plane = &plane;
  double h[romberg_stages + 1];
  double s[romberg_stages + 1];
  s[0] = midpoint_refine(a, b, 1);
  h[0] = 1.0;
  double value = 0.0;
  bool done = false;
  int j = 1;
  for (; j < romberg_stages && !done; ++j) {
    s[j] = midpoint_refine(a, b, j + 1);
    // The error of the midpoint rule goes with even powers of the step, so h stands for the step
    // squared: tripling the points divides it by 9, giving 1, 1/9, 1/81. The last five estimates
    // are extrapolated to h = 0.
    h[j] = h[j - 1] / 9.0;
    if (std::fabs(s[j]) * layers.g_tolerance >= std::fabs(s[j] - s[j - 1])) {
      value = s[j];
      done = true;
      break;
    }
    if (j >= 4) {
      double dy = 0.0;
      const double y = polint(&h[j - 4], &s[j - 4], 5, 0.0, dy);
      if (std::fabs(y) * layers.g_tolerance >= std::fabs(dy) || std::fabs(dy) < layers.g_tolerance) {
        value = y;
        done = true;
        break;
      }
    }
  }
  if (!done) {
    read.last_message = "\nToo many iterations integrating diffuse layer.\n";
    report_error_and_stop(read.last_message);
  }
  if (layer_debug())
    write_output(format_string("Iterations in qromb_midpnt: %d\n", j));
  const double area = plane.specific_area * plane.grams;
  const double result = area * layers.g_alpha / faraday_c_per_mol * value;
  // Below 1 the interval runs downwards and a cation's numerator is negative too, so the raw
  // integral is positive although the cation is depleted. The negation restores the sign.
  return b < 1.0 ? -result : result;
}

// ---------------------------------------------------------------------------
// The elements of a plane's layer.

void Kestrim::save_surface_charge_dl(const cxxSurfaceCharge& plane) {
  // Fills the shared element list with the contents of one plane's layer, so whatever list was
  // there before is lost.
  work.element_count_used = 0;
  const double w = model.water_mass_aq;
  const double wc = plane.mass_water;
  for (const species_record* species : model.model_species) {
    if (!is_aqueous_ion(*species)) continue;
    const double m = pow10_bounded(values_of(species).log_molality);
    const auto found = plane.g_map.find(species->charge);
    double g = found != plane.g_map.end() ? found->second.g : 0.0;
    if (species->erm_ddl != 1.0 && w > 0.0) {
      const double e = wc / w;
      // The weight applies to the concentration in the layer, not to the excess, so g is turned
      // into a relative concentration and back. With e = 0.1, g = 0.05 and a weight of 2, 1.5
      // becomes 3 and g becomes 0.2.
      if (e > 0.0) g = ((g / e + 1.0) * species->erm_ddl - 1.0) * e;
    }
    // The excess plus what the layer's water holds at bulk molality. With m = 0.01, w = 1, wc =
    // 0.1 and g = 0.05 this is 0.0005 + 0.001 = 0.0015 mol; a fully excluded ion, with g = -wc /
    // w, comes to zero.
    elt_count_add(species->elements, m * w * g + m * wc);
  }
  if (tables.water_species != nullptr && tables.water_gfw > 0.0)
    elt_count_add(tables.water_species->elements, wc / tables.water_gfw);
  elt_count_merge();
}

}  // namespace kestrim
