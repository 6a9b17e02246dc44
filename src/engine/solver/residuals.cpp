// Residuals of the equations of a model and the tests of convergence.
//
// Every unknown has one equation; its residual is what the Newton step has
// to remove (the target minus the calculated value for balances, the
// saturation index measured from its target for phases, scaled by ln 10 so
// that a step in natural-log units removes it). The residuals go into the
// residual array and into the last column of the Jacobian, the right-hand
// side of the step.
//
// A balance whose total is 0 or below the smallest total counts as absent:
// its residual is not tested. Alkalinity is tested against the magnitude of
// its total, so that acid water (a negative total alkalinity) converges.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"
#include "engine/solver/surface_electrostatics.h"

namespace kestrim {

namespace {

// A plane whose charge can be expressed per area: grams and specific area
// both above 0. Other planes have no charge equation.
bool plane_has_area(const cxxSurfaceCharge& plane) {
  // The product of the two fields is a divisor later on, so callers use this test before they rely
  // on a charge per area. A value that is not a number compares false here and counts as no area.
  return plane.grams > 0.0 && plane.specific_area > 0.0;
}

// The tests of convergence are written as "not within the limit", so that
// a residual, a total or a limit that is not a number never passes one.

// |r| above limit, or not comparable with it.
bool beyond(double r, double limit) { return !(std::fabs(r) <= limit); }

// |r| at or above limit, or not comparable with it.
bool at_or_beyond(double r, double limit) { return !(std::fabs(r) < limit); }

// A mass balance or alkalinity that has not converged: its residual is
// large relative to the total and to the square root of the total times the
// smallest total, and the total is not negligible.
bool balance_unconverged(double r, double total, double ctol, double minimum_total, bool strict) {
  // The two modes differ only when |r| equals the limit exactly: strict lets it pass, the other
  // does not. compute_residuals uses strict and verify_convergence does not.
  const bool large = strict ? beyond(r, ctol * total) : at_or_beyond(r, ctol * total);
  // The square root is a floor that takes over for small totals. With ctol 1e-8, minimum_total
  // 1e-20 and total 1e-6, the relative limit is 1e-14 but the floor is sqrt(1e-26) = 1e-13, so a
  // residual of 5e-14 passes. The last test is negated so that a total that is not a number still
  // counts as unconverged; a negative total gives false here, and the caller has to handle it.
  return large && beyond(r, std::sqrt(std::fabs(total) * minimum_total)) &&
         !(total <= minimum_total);
}

// The test of an exchanger or surface-site balance (kinds 19 and 20).
bool site_unconverged(double r, double total, double ctol, double minimum_total_high) {
  // A total at or below the threshold is held to the absolute limit ctol, because a relative limit
  // would shrink to nothing: with total 0 it would demand a residual of exactly 0. A total that is
  // not a number takes the relative branch and fails there.
  return total <= minimum_total_high ? beyond(r, ctol) : beyond(r, ctol * total);
}

// The charge that the surface species of a CD-MUSIC surface put on its
// plane 2, eq: that of the species whose mass action holds the plane's
// potential.
double plane_2_species_charge(const Kestrim& engine,
                              const std::vector<const species_record*>& model_species,
                              const unknown_record& plane_2) {
  // With no master there is no potential to look for in the reactions, so no species can be
  // attributed to the plane.
  if (plane_2.masters.empty()) return 0.0;
  const species_record* potential = plane_2.masters[0]->species;
  double charge = 0.0;
  for (const species_record* species : model_species) {
    if (species->kind != SK_SURFACE) continue;
    const std::vector<reaction_token>& tokens = engine.values_of(species).model_reaction.tokens;
    const bool on_surface =
        std::any_of(tokens.begin(), tokens.end(),
                    [potential](const reaction_token& t) { return t.species == potential; });
    // The any_of search adds a species once, however many of its tokens name the potential.
    // Molality times the plane-2 entry of plane_charges is what it contributes; the entries for
    // planes 0 and 1 play no part.
    if (on_surface)
      charge += std::pow(10.0, engine.values_of(species).log_molality) *
                engine.values_of(species).model_reaction.plane_charges[2];
  }
  return charge;
}

}  // namespace

// Returns 2 when all tested equations are met and 1 otherwise. Besides the residuals it updates
// the sigma fields of the surface planes. Kinds that leave the switch with continue store nothing,
// so their entries in the residual array and the Jacobian column keep their former values, and
// they cannot hold back convergence.
int Kestrim::compute_residuals() {
  // The activity model says how the water activity balances and whether
  // the hydrogen balance takes part.
  const ActivityModelSteps& steps = activity_steps();
  const bool hydrogen_off = steps.hydrogen_balance_off(*this);
  const int gamma_unknowns = ion_interaction_state.gamma_unknowns;
  const long long n = model.unknown_count;
  const double ctol = iteration_state.settings.convergence_tolerance;
  const double mu = model.ionic_strength;
  const double w = model.water_mass_aq;
  const double ln10 = model.ln10;
  const double tk = model.temperature_k;
  const int iteration = iteration_state.iterations;
  const unknown_record* oxygen = model.key_oxygen;
  const cxxSurface* surface = use.surface.entity;
  const bool diffuse_layer = surface != nullptr && surface->dl_type != cxxSurface::dl_none;
  const double a_gc =
      surface_electrostatics::gouy_chapman_factor(model.water_dielectric, model.temperature_k);
  // Plane potentials of the CD-MUSIC surface whose plane 0 was met last.
  double psi[3] = {};
  bool converged = true;

  // The order of the unknowns matters for CD-MUSIC surfaces: plane 0 has to come before plane B
  // and plane B before plane D, because the later rows use psi, sigma0 and sigma1 as left by the
  // earlier ones.
  for (long long i = 0; i < n; ++i) {
    unknown_record& x = *model.unknown_list[static_cast<std::size_t>(i)];
    const double total = x.total;
    const double sum = x.residual_sum;
    double r = 0.0;
    bool unconverged = false;
    switch (x.kind) {
      case UT_MASS_BALANCE:
        r = total - sum;
        // The helper treats a total below the minimum as negligible, which would let a negative
        // one pass, so negative totals are refused separately.
        unconverged = balance_unconverged(r, total, ctol, iteration_state.settings.minimum_total, true) || total < 0.0;
        break;
      case UT_ALKALINITY:
        r = total - sum;
        unconverged = beyond(r, ctol * std::fabs(total));
        break;
      case UT_CHARGE_BALANCE:
        r = -sum;
        // The target charge enters only when the charge balance is also the equation that fixes
        // pH. Otherwise the residual is just the calculated charge with its sign turned.
        if (model.key_charge == model.key_ph && &x == model.key_charge) r += total;
        // Ionic strength times the mass of water gives an amount, so the limit grows with the
        // quantity of dissolved ions rather than being a fixed charge.
        unconverged = at_or_beyond(r, ctol * mu * w);
        break;
      case UT_PHASE_BOUNDARY:
        r = sum * ln10;
        unconverged = beyond(r, ctol);
        break;
      case UT_IONIC_STRENGTH:
        // Ionic strength is half the sum of molality times charge squared, here multiplied by the
        // mass of water. With w = 1 and mu = 0.1 a sum of 0.2 gives a residual of 0.
        r = w * mu - 0.5 * sum;
        unconverged = beyond(r, ctol * mu * w);
        break;
      case UT_WATER_ACTIVITY: {
        // The unknown is kept as a base-10 logarithm, while the activity model's residual function
        // takes the activity itself.
        const double aw = std::pow(10.0, values_of(tables.water_species).log_activity);
        r = steps.water_activity_residual(*this, aw, sum);
        unconverged = beyond(r, ctol);
        break;
      }
      case UT_HYDROGEN: {
        if (hydrogen_off) continue;
        r = total - sum;
        // Taking off twice the oxygen residual cancels any error that is pure water, which carries
        // two H per O. If hydrogen is off by 2e-3 and oxygen by 1e-3, the result is 0. The oxygen
        // row is skipped in this mode, since its residual is already used here.
        if (iteration_state.water_switch != 0 && oxygen != nullptr)
          r -= 2.0 * (oxygen->total - oxygen->residual_sum);
        const double oxygen_total = oxygen != nullptr ? oxygen->total : 0.0;
        // The scale includes twice the oxygen total, so the limit does not collapse when the
        // hydrogen total itself is small.
        unconverged = beyond(r, ctol * (2.0 * oxygen_total + total));
        break;
      }
      case UT_OXYGEN:
        if (iteration_state.water_switch != 0) continue;
        r = total - sum;
        // Oxygen is held to a limit a hundred times tighter than ctol alone would give: with ctol
        // 1e-8 and a total of 50 it is 5e-9.
        unconverged = beyond(r, 0.01 * ctol * total);
        break;
      case UT_PURE_PHASE: {
        r = sum * ln10;
        const cxxPPassemblageComp* comp = x.pp_component;
        const bool add_formula = comp != nullptr && !comp->add_formula.empty();
        if (!add_formula && x.dissolve_only != 0) {
          const double initial = comp != nullptr ? comp->initial_moles : 0.0;
          // A positive residual with moles left means the phase can still dissolve. A negative one
          // matters only if some of the initial amount has dissolved, because a dissolve-only
          // phase may grow back to its initial moles but not beyond them.
          unconverged = (r > ctol && total > 0.0) || (r < -ctol && initial - total > 0.0);
        } else {
          // Only supersaturation counts against the phase here; a positive residual is accepted,
          // as for a phase that has run out. Without the iteration test, a phase that starts
          // undersaturated would be accepted before any step had been taken.
          unconverged = !(r >= -ctol) || iteration < 1;
        }
        break;
      }
      case UT_EXCHANGER:
        r = total - sum;
        unconverged = site_unconverged(r, total, ctol, iteration_state.settings.minimum_total_high);
        break;
      case UT_SURFACE_SITE:
        r = total - sum;
        unconverged = site_unconverged(r, total, ctol, iteration_state.settings.minimum_total_high);
        // A site balance that fails the relative test is still accepted when its residual is below
        // both the absolute tolerance and 1% of the total. Both bounds are needed: for a total of
        // 1e-9 the 1% bound is 1e-11, so a loose absolute tolerance cannot hide a large relative
        // error.
        if (total > iteration_state.settings.minimum_total_high &&
            std::fabs(r) < iteration_state.settings.tolerance && std::fabs(r) < 0.01 * total)
          unconverged = false;
        break;
      case UT_PLANE_0:
      case UT_PLANE_B:
      case UT_PLANE_D: {
        cxxSurfaceCharge* plane = plane_of(x);
        // Leaving here stores a residual of 0 and leaves the row converged.
        if (plane == nullptr || surface == nullptr) break;
        const double la_psi =
            x.masters.empty() ? 0.0 : values_of(x.masters[0]->species).log_activity;
        // Turns equivalents into C/m2. For 1 g at 600 m2/g the factor is 96485 / 600, about 160.8,
        // so 1e-3 eq gives about 0.161 C/m2. Without area it is 0, so code that divides by it must
        // test plane_has_area first.
        const double area_factor = plane_has_area(*plane)
                                       ? faraday_c_per_mol / (plane->specific_area * plane->grams)
                                       : 0.0;
        const bool debug = iteration_state.debug_model != 0;
        if (surface->type == cxxSurface::type_cd_music) {
          if (x.kind == UT_PLANE_0) {
            // All three potentials are worked out at the plane 0 row, since its residual already
            // needs that of plane B. Plane 0 has its master in the unknown; the other two are
            // looked up by the name of the surface.
            for (int k = 0; k < 3; ++k) {
              const master_record* master =
                  k == 0 ? (x.masters.empty() ? nullptr : x.masters[0])
                         : surface_get_psi_master(plane->name.c_str(),
                                                  k == 1 ? SK_SURFACE_PSI_B : SK_SURFACE_PSI_D);
              // The stored logarithm is that of exp(-F psi / RT), hence the minus sign. At 25 C,
              // ln 10 RT/F is about 0.0592 V, so a log activity of -1 is a potential of +0.0592 V.
              psi[k] = plane_has_area(*plane) && master != nullptr
                           ? -values_of(master->species).log_activity * ln10 *
                                 gas_constant_kj_per_mol_k * tk / faraday_kj_per_v_mol
                           : 0.0;
            }
          }
          if (!plane_has_area(*plane)) break;
          if (x.kind == UT_PLANE_0) {
            plane->sigma0 = (x.site_master_charge() + sum) * area_factor;
            // Plane 0 and plane B act as a capacitor: the charge on plane 0 must equal the
            // capacitance times the potential drop between them.
            r = plane->sigma0 - (psi[0] - psi[1]) * plane->capacitance0;
          } else if (x.kind == UT_PLANE_B) {
            plane->sigma1 = sum * area_factor;
            // The second capacitor carries the charge of both inner planes. sigma0 is the value
            // just set by the plane 0 row.
            r = plane->sigma1 + plane->sigma0 - (psi[1] - psi[2]) * plane->capacitance1;
          } else {
            double j = 0.0;
            if (diffuse_layer) {
              // The ions of the layer balance the three planes: the
              // calculated value holds the plane-2 charge of the surface
              // species and the charge of the layer.
              const double plane_2 = plane_2_species_charge(*this, model.model_species, x);
              const std::size_t p = plane_position(*plane);
              for (const species_record* species : model.model_species)
                if (species->kind == SK_AQUEOUS || species->kind == SK_HYDROGEN_ION)
                  layer_entry(*species, p);
              plane->sigma2 = plane_2 * area_factor;
              plane->sigmaddl = (sum - plane_2) * area_factor;
              // Here the residual is in equivalents, because sum is; dividing by area_factor
              // brings the inner charges back from C/m2. The factor cannot be 0, since planes
              // without area have left already.
              r = (plane->sigma0 + plane->sigma1) / area_factor + sum;
            } else {
              // The Gouy-Chapman charge of the diffuse layer from the
              // potential of plane 2.
              const double xd = ln10 * la_psi;
              double s = 0.0;
              double g = 0.0;
              for (const species_record* species : model.model_species) {
                if (species->kind != SK_AQUEOUS && species->kind != SK_HYDROGEN_ION) continue;
                const double m = std::pow(10.0, values_of(species).log_molality);
                s += m * species->charge;
                g += (std::exp(xd * species->charge) - 1.0) * m;
              }
              // If the listed ions have a net charge s, an imaginary monovalent ion of opposite
              // sign and molality |s| is added so that the sum describes a neutral solution. For
              // 0.1 molal each of +1 and -1 ions and xd = 1, s is 0 and j = 0.1 (1.718 - 0.632) =
              // 0.1086.
              j = s >= 0.0 ? (std::exp(-xd) - 1.0) * std::fabs(s) + g
                           : (std::exp(xd) - 1.0) * std::fabs(s) + g;
              plane->sigma2 = sum * area_factor;
              // The layer charge has the sign of xd, which is opposite to that of the potential.
              // Continuing the example, 0.5 sqrt(0.1086) = 0.165 equals sinh(0.5) sqrt(0.1), the
              // form used below for surfaces that are not CD-MUSIC.
              plane->sigmaddl = (xd < 0.0 ? -0.5 : 0.5) * a_gc * std::sqrt(std::fabs(j));
              r = plane->sigma0 + plane->sigma1 + plane->sigma2 + plane->sigmaddl;
              // The absolute value above only keeps the square root defined. A negative j has no
              // physical layer charge, so such an iterate is not accepted even if its residual
              // happens to be small.
              if (j < 0.0) converged = false;
            }
            if (debug) {
              write_output("CD_music Charge/Potential 2\n");
              write_output(format_string("\tgrams\t      %g\n", plane->grams));
              write_output(format_string("\tCapacitances       %g\t%g\n", plane->capacitance0,
                                         plane->capacitance1));
              write_output(format_string("\t-F/(RT)\t    %g\n",
                                         -faraday_kj_per_v_mol / (tk * gas_constant_kj_per_mol_k)));
              // The printout takes the two preceding unknowns to be planes 0 and B of the same
              // surface. Their residuals were stored earlier in this loop; the index guards only
              // prevent reading before the array.
              const double r0 = i >= 2 ? model.residual_array[static_cast<std::size_t>(i - 2)] : 0.0;
              const double r1 = i >= 1 ? model.residual_array[static_cast<std::size_t>(i - 1)] : 0.0;
              write_output(format_string("\tResidual 0\t %14e\n", r0));
              write_output(format_string("\tResidual 1\t %14e\n", r1));
              write_output(format_string("\tResidual 2\t %14e\n", r));
              const double sigmas[3] = {plane->sigma0, plane->sigma1, plane->sigma2};
              for (int k = 0; k < 3; ++k) {
                const double f_k =
                    i - 2 + k >= 0 ? model.unknown_list[static_cast<std::size_t>(i - 2 + k)]->residual_sum : 0.0;
                write_output(format_string(
                    "\texp(-FPsi%d/RT)     %14e", k,
                    std::exp(-psi[k] * faraday_kj_per_v_mol / (gas_constant_kj_per_mol_k * tk))));
                write_output(format_string("\tPsi%d\t       %14e\n", k, psi[k]));
                write_output(format_string("\tf %d\t\t%14e", k, f_k));
                write_output(format_string("\tsigma %d\t    %14e\n", k, sigmas[k]));
              }
              write_output(format_string("\tsigma ddl\t  %14e\n", plane->sigmaddl));
              // j is computed only in the Gouy-Chapman branch and stays 0 when the layer is
              // explicit, so it is printed for the former alone.
              if (!diffuse_layer)
                write_output(format_string("\texp sum\t    %14e\n", std::fabs(j)));
            }
          }
        } else if (x.kind == UT_PLANE_0 && plane_has_area(*plane)) {
          const bool ccm = surface->type == cxxSurface::type_ccm;
          // The convention differs from CD-MUSIC: the logarithm here stands for F psi / 2RT, with
          // a positive sign. At 25 C a log activity of 1 is therefore about +0.118 V.
          const double fpsi = ln10 * la_psi;
          // The charge the potential calls for, in C/m2: capacitance times potential in the
          // constant-capacitance model, otherwise the Gouy-Chapman expression in the sinh of the
          // half potential and the root of the ionic strength.
          const double potential_charge =
              ccm ? la_psi * plane->capacitance0 * 2.0 * gas_constant_kj_per_mol_k * tk * ln10 /
                        faraday_kj_per_v_mol
                  : std::sinh(fpsi) * std::sqrt(mu) * a_gc;
          // With an explicit diffuse layer, sum already holds surface and layer charge together,
          // and the residual is in equivalents. Without one, it compares charge densities in C/m2.
          r = diffuse_layer ? -sum : potential_charge - sum * area_factor;
          if (debug) {
            write_output("Charge/Potential\n");
            if (diffuse_layer)
              write_output(format_string("\tSum of surface + diffuse layer charge %e eq\n", sum));
            else
              write_output(format_string("\tSum of surface charge %e eq\n", sum));
            write_output(format_string("\t\t\t\t\tgrams %g\n", plane->grams));
            write_output(format_string("\tCharge from potential %e eq\n", potential_charge / area_factor));
            write_output(format_string("\t\t\t\t FPsi/2RT %e\n", fpsi));
            write_output(format_string("\t\t   Sinh(FPsi/2RT) %e\n", std::sinh(fpsi)));
            write_output(format_string("\t\t   Cosh(FPsi/2RT) %e\n", std::cosh(fpsi)));
            if (ccm)
              write_output(format_string(
                  "\t\t\t\t      Psi %e\n",
                  la_psi * 2.0 * gas_constant_kj_per_mol_k * tk * ln10 / faraday_kj_per_v_mol));
            else
              write_output(format_string("\t\t\t   Sqrt(mu_x) %e\n", std::sqrt(mu)));
          }
        } else if (debug) {
          write_output("Charge/Potential\n");
          write_output(format_string("\tResidual %e\n", r));
        }
        // The residual is stored for a plane of negligible mass too, but it does not delay
        // convergence.
        unconverged = unconverged || (plane->grams > iteration_state.settings.minimum_total_high &&
                                      plane->specific_area > 0.0 && beyond(r, ctol));
        break;
      }
      case UT_GAS_TOTAL: {
        const cxxGasPhase* gas = use.gas_phase.entity;
        if (gas == nullptr) break;
        // With one unknown per component, the component's moles.
        if (gas_phase_numerical())
          r = total - (x.target_phase != nullptr ? values_of(x.target_phase).moles : 0.0);
        else
          r = gas->total_p - sum;
        unconverged = beyond(r, ctol) && iteration_state.gas_present == 1;
        // With one unknown per component the amounts follow the activities
        // from the third iteration on; before that nothing is known.
        if (gas_phase_numerical() && solver.numerical_pass == 0 && iteration_state.iterations < 3)
          unconverged = true;
        // When pressure is not fixed, it is itself a result, so the pressure used for the gas must
        // agree within 0.001 with both the model's and the gas phase's. A difference of 0.0005
        // passes and 0.002 does not, whatever the residual is and whether or not gas is present.
        if (gas->type != cxxGasPhase::fixed_pressure && solver.numerical_pass == 0 &&
            (beyond(model.gas_iteration_pressure - model.pressure_atm, 0.001) ||
             beyond(model.gas_iteration_pressure - gas->total_p, 0.001)))
          unconverged = true;
        break;
      }
      case UT_END_MEMBER:
        // An end member ruled out by ss_phase_active has no equation in this step, so its
        // saturation state is not tested.
        if (x.ss_present == 0) continue;
        r = sum * ln10;
        unconverged = beyond(r, ctol);
        break;
      case UT_LOG_GAMMA:
        if (gamma_unknowns == 0 || x.gamma_species == nullptr) continue;
        // This stays in base-10 units. For water under the Pitzer model, pitzer_gammas_entry sets
        // both values alike, so the residual is 0 from the start.
        r = values_of(x.gamma_species).log_gamma - values_of(x.gamma_species).log_gamma_model;
        unconverged = beyond(r, ctol);
        break;
      default:
        continue;
    }
    // A residual or total that is not a number never converges.
    if (unconverged || !std::isfinite(r) || !std::isfinite(total)) converged = false;
    // verify_convergence reads these stored values and does not recompute them.
    model.residual_array[static_cast<std::size_t>(i)] = r;
    *jacobian_element(i, n) = r;
  }
  // Some activity models need one step before their coefficients can be judged, so small residuals
  // at iteration 0 do not end the calculation for them.
  if (steps.takes_one_step && iteration < 1) converged = false;
  return converged ? 2 : 1;
}

// Works from the residuals that compute_residuals stored, so that must have run for the same
// unknowns first. It returns 0 for a failed mass or alkalinity balance, or when an equation
// reported through fail has a value that is not a number. Other failures are reported and leave
// the result at 1.
int Kestrim::verify_convergence() {
  const ActivityModelSteps& steps = activity_steps();
  const bool hydrogen_off = steps.hydrogen_balance_off(*this);
  if (iteration_state.solve_failed == 1)
    report_warning(
        "The program has failed to converge to a numerical solution.\n\nThe following equations "
        "were not satisfied:");
  const long long n = model.unknown_count;
  const double ctol = iteration_state.settings.convergence_tolerance;
  const double mu = model.ionic_strength;
  const double w = model.water_mass_aq;
  int result = 1;
  // An equation whose residual or total is not a number fails the
  // calculation whatever its kind.
  bool not_number = false;
  // The lambda holds not_number by reference, so the flag must be set for the current unknown
  // before the switch can call it.
  auto fail = [this, &result, &not_number](const char* text) {
    read.last_message = text;
    report_error(read.last_message);
    if (not_number) result = 0;
  };

  for (long long i = 0; i < n; ++i) {
    const unknown_record& x = *model.unknown_list[static_cast<std::size_t>(i)];
    const double r = model.residual_array[static_cast<std::size_t>(i)];
    const double total = x.total;
    const char* label = x.label != nullptr ? x.label : "";
    not_number = !std::isfinite(r) || !std::isfinite(total);
    switch (x.kind) {
      case UT_MASS_BALANCE:
      case UT_ALKALINITY: {
        // The magnitude is used for alkalinity because the helper would dismiss a negative total
        // as negligible.
        const double size = x.kind == UT_ALKALINITY ? std::fabs(total) : total;
        if (!balance_unconverged(r, size, ctol, iteration_state.settings.minimum_total, false)) break;
        fail(format_string("%20s has not converged. Total: %e\tCalculated: %e\tResidual: %e\n",
                           label, total, x.residual_sum, r));
        if (x.kind == UT_ALKALINITY) fail("Is non-carbonate alkalinity greater than total alkalinity?\n");
        result = 0;
        break;
      }
      case UT_CHARGE_BALANCE:
        if (at_or_beyond(r, ctol * mu * w))
          fail(format_string("%20s Charge balance has not converged. \tResidual: %e\n", label, r));
        break;
      case UT_PHASE_BOUNDARY:
        if (at_or_beyond(r, ctol))
          fail(format_string("%20s solution phase boundary has not converged. \tResidual: %e\n",
                             label, r));
        break;
      case UT_IONIC_STRENGTH:
        if (at_or_beyond(r, ctol * mu * w))
          fail(format_string("%20s Ionic strength has not converged. \tResidual: %e\n", label, r));
        break;
      case UT_WATER_ACTIVITY:
        if (steps.verifies_water_activity && at_or_beyond(r, ctol))
          fail(format_string("%20s Activity of water has not converged. \tResidual: %e\n", label, r));
        break;
      case UT_HYDROGEN: {
        if (hydrogen_off) break;
        const double oxygen_total = model.key_oxygen != nullptr ? model.key_oxygen->total : 0.0;
        if (beyond(r, ctol * (2.0 * oxygen_total + total)))
          fail(format_string("%20s Mass of hydrogen has not converged. \tResidual: %e\n", label, r));
        break;
      }
      case UT_OXYGEN:
        // In this mode the hydrogen equation has taken in the oxygen residual, and the oxygen row
        // was not updated.
        if (iteration_state.water_switch == 1) break;
        if (at_or_beyond(r, 0.01 * ctol * total))
          fail(format_string("%20s Mass of oxygen has not converged. \tResidual: %e\n", label, r));
        break;
      case UT_PURE_PHASE: {
        const cxxPPassemblageComp* comp = x.pp_component;
        const bool add_formula = comp != nullptr && !comp->add_formula.empty();
        const double initial = comp != nullptr ? comp->initial_moles : 0.0;
        // This has to come first: comparisons with a value that is not a number are false, so the
        // branches below would pass over it silently.
        if (not_number) {
          fail(format_string("%20s Pure phase has not converged. \tResidual: %e\n", label, r));
        } else if (add_formula) {
          // With an added formula the failure gives a log entry and a warning, and the result is
          // unchanged.
          if (std::fabs(r) >= ctol && total > 0.0) {
            write_log(format_string("%s, Pure phase has not converged. \tResidual: %e\n", label, r));
            report_warning(format_string(
                "%s, Pure phase with add formula has not converged.\n\t SI may be a local "
                "minimum.\tResidual: %e\n",
                label, r));
          }
        } else if (x.dissolve_only != 0) {
          if ((r > ctol && total > 0.0) || (r < -ctol && initial - total > 0.0))
            write_log(format_string(
                "%20s Dissolve_only pure phase has not converged. \tResidual: %e\n", label, r));
        } else if (r >= 100.0 * ctol && total > 0.0) {
          // Clearly undersaturated with moles left: the phase is flagged for removal rather than
          // reported as an error. With ctol 1e-8 the threshold is 1e-6; residuals between ctol and
          // that value pass without a message.
          iteration_state.remove_unstable = 1;
          write_log(format_string("%20s Pure phase has not converged. \tResidual: %e\n", label, r));
        } else if (r <= -ctol) {
          // The phase is still supersaturated, which removing it could not cure, so this is
          // reported as an error.
          fail(format_string("%20s Pure phase has not converged. \tResidual: %e\n", label, r));
        }
        break;
      }
      case UT_EXCHANGER:
        if (site_unconverged(r, total, ctol, iteration_state.settings.minimum_total_high))
          fail(format_string("%20s Exchanger mass balance has not converged. \tResidual: %e\n",
                             label, r));
        break;
      case UT_SURFACE_SITE:
        // The same leniency as in compute_residuals, so a site balance accepted there on these
        // bounds is not reported here.
        if (std::fabs(r) < iteration_state.settings.tolerance && std::fabs(r) < 0.01 * total)
          break;
        if (site_unconverged(r, total, ctol, iteration_state.settings.minimum_total_high))
          fail(format_string("%20s Surface mass balance has not converged. \tResidual: %e\n",
                             label, r));
        break;
      case UT_PLANE_0:
      case UT_PLANE_B:
      case UT_PLANE_D: {
        const cxxSurfaceCharge* plane = plane_of(x);
        if (plane != nullptr && plane->grams > iteration_state.settings.minimum_total_high &&
            plane->specific_area > 0.0 && beyond(r, ctol))
          fail(format_string("%20s Surface charge/potential has not converged. \tResidual: %e\n",
                             label, r));
        break;
      }
      case UT_GAS_TOTAL:
        // The residual of an absent gas phase is the gap between two pressures that need not
        // agree, so it is not judged.
        if (iteration_state.gas_present != 0 && at_or_beyond(r, ctol))
          fail(format_string("%20s Total moles in gas phase has not converged. \tResidual: %e\n",
                             label, r));
        break;
      case UT_END_MEMBER:
        if (x.ss_present != 0 && at_or_beyond(r, ctol))
          fail(format_string(
              "%20s Total moles in solid solution has not converged. \tResidual: %e  %e\n", label,
              r, total));
        break;
      case UT_LOG_GAMMA:
        if (beyond(r, ctol))
          read.last_message = format_string("%20s log gamma not converged.\tResidual: %e\n", label, r);
        break;
      default:
        break;
    }
  }
  // The flag is not cleared here and may have been set before this call, so the message does not
  // prove that a phase was flagged in the loop above.
  if (iteration_state.remove_unstable == 1)
    write_log(format_string("%20sRemoving unstable phases, iteration %d.", " ",
                            iteration_state.iterations));
  return result;
}

}  // namespace kestrim
