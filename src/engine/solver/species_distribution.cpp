// The species distribution of the current master-species activities: every
// species of the model from its mass-action equation, the gases of the gas
// phase from their partial pressures, and the mole fractions and activity
// coefficients of solid-solution end members. The summation lists then turn
// these amounts into the calculated values of the equations.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Largest molality the iteration accepts before it revises its guesses.
constexpr double molality_limit = 100.0;

}  // namespace

// Either the user's knob or the forced flag turns this on. The flag is raised by
// update_gas_partial_pressures when it gives up on the analytical treatment of a fixed-volume gas.
int Kestrim::numerical_fixed_volume_on() const {
  return knobs.numerical_fixed_volume != 0 || iteration_state.numerical_fixed_volume_forced != 0
             ? 1
             : 0;
}

// A surface without a diffuse layer gives nullptr just as a missing surface does, so callers can
// use the result as the test for any layer work.
cxxSurface* Kestrim::diffuse_layer_surface() {
  cxxSurface* surface = use.surface.entity;
  return surface != nullptr && surface->dl_type != cxxSurface::dl_none ? surface : nullptr;
}

// The result is nullptr without a surface in use or for an unknown that carries no charge label,
// so it has to be tested before use.
cxxSurfaceCharge* Kestrim::plane_of(const unknown_record& unknown) {
  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr || unknown.charge_label == nullptr) return nullptr;
  return surface->lookup_charge(unknown.charge_label);
}

// Returns 0 as soon as a dissolved species exceeds the molality limit. The species after it, the
// layers, the gases and the solid solutions then still hold the values of the previous
// distribution, so the caller must revise its guesses and distribute again before using them.
int Kestrim::calc_molalities(int allow_overflow) {
  // Valence states that follow another master take the activity of their
  // species from the last distribution.
  for (const auto& master : tables.master_table)
    if (values_of(*master).model_state == 2 && master->species != nullptr) {
      species_calculation& values = values_of(master->species);
      values.log_activity = values.log_molality + values.log_gamma;
    }

  cxxSurface* layer_surface = diffuse_layer_surface();
  if (layer_surface != nullptr) {
    const species_record* water = tables.water_species;
    // Only the first numerical pass resets the moles of water to the total including the layers.
    // Later passes keep the moles they find.
    if (solver.numerical_pass == 1 && layer_surface->debye_lengths > 0.0)
      values_of(water).moles = layers.water_mass_total / tables.water_gfw;
    values_of(water).moles_with_layer = values_of(water).moles;
    values_of(water).layer_water_moles = 0.0;
  }

  const double w = model.water_mass_aq;
  for (const species_record* s : model.model_species) {
    if (s->kind != SK_AQUEOUS && s->kind != SK_HYDROGEN_ION && s->kind != SK_EXCHANGE &&
        s->kind != SK_SURFACE)
      continue;
    species_calculation& values = values_of(s);
    // For example, log k = -1, log gamma = -0.1 and a sum of log activities of -3 give -1 + 0.1 -
    // 3 = -3.9, or 1.26e-4 mol per kg of water.
    values.log_molality =
        values.log_k_now - values.log_gamma + reaction_la_sum(values.model_reaction);
    // Exchange and surface species are counted in moles rather than per kg of water, so the water
    // mass is not applied and log_molality is in fact the logarithm of their moles. They are also
    // exempt from the overflow test.
    if (s->kind == SK_EXCHANGE || s->kind == SK_SURFACE) {
      values.moles = std::pow(10.0, values.log_molality);
      continue;
    }
    values.moles = std::pow(10.0, values.log_molality) * w;
    if (values.moles / w > molality_limit) {
      write_log(format_string("Overflow: %s\t%e\t%e\t%d\n", s->name, values.moles / w,
                              values.log_molality, iteration_state.iterations));
      // The overflow is logged in any case, but it ends the distribution only from iteration 0 on
      // and when the caller does not allow it. Otherwise the large value stands and the loop goes
      // on.
      if (iteration_state.iterations >= 0 && allow_overflow == 0) return 0;
    }
  }

  if (layer_surface != nullptr) {
    // Any Donnan calculation has to come before distribute_layer_amounts, which reads the g and dg
    // values of the planes.
    if (layer_surface->type == cxxSurface::type_cd_music ||
        activity_steps().donnan_every_distribution ||
        (solver.numerical_pass == 1 && layer_surface->dl_type == cxxSurface::dl_donnan))
      donnan_all_surfaces();
    distribute_layer_amounts(*layer_surface);
  }

  update_gas_partial_pressures();
  update_ss_mole_fractions();
  return 1;
}

// Derives the amounts in each plane's diffuse layer, and their derivatives, from the moles in the
// free solution. It must run after the molalities are set, and it leaves values.moles unchanged.
void Kestrim::distribute_layer_amounts(cxxSurface& surface) {
  const double w = model.water_mass_aq;
  const bool debug = layer_debug();
  std::vector<cxxSurfaceCharge>& planes = surface.surface_charges;
  for (const species_record* s : model.model_species) {
    if (s->kind != SK_AQUEOUS && s->kind != SK_HYDROGEN_ION) continue;
    species_calculation& values = values_of(s);
    const double n = values.moles;
    const double e = s->erm_ddl;
    values.layer_water_moles = 0.0;
    double sum = 0.0;
    for (std::size_t p = 0; p < planes.size(); ++p) {
      cxxSurfaceCharge& plane = planes[p];
      species_dl_entry& entry = layer_entry(*s, p);
      // The entry depends on the charge alone, so species of equal charge share g and dg and
      // differ only through their moles and erm_ddl.
      const surface_dl_entry& g = plane.g_map[s->charge];
      const double water_share = plane.mass_water / w;
      // The layer holds the share that comes with its water plus the excess g. With a water share
      // of 0.01, g = 0.04, e = 1 and n = 1e-3 mol, it holds 5e-5 mol.
      entry.g_moles = (water_share + g.g) * n * e;
      if (n > 1e-30) entry.g_moles_mu_term = entry.g_moles * values.dgamma / n;
      entry.dx_moles = n * e * g.dg;
      // The sign is negative because the water share is mass_water / w: at fixed moles and layer
      // water, more free water makes the share smaller.
      entry.dh2o_moles = -n * e * water_share;
      values.layer_water_moles += entry.dh2o_moles;
      entry.related_area_term = n * e * plane.specific_area * surface.thickness / w;
      sum += water_share + g.g;
    }
    // Equals n plus the g_moles of all planes. In the example of one plane with 5e-5 mol beside
    // 1e-3 mol, the total is 1.05e-3 mol.
    values.moles_with_layer = (sum * e + 1.0) * n;
    // The activity derivative grows in the same ratio as the moles. Below 1e-30 mol the ratio is
    // meaningless and zero is stored.
    values.dgamma_layer = n > 1e-30 ? values.moles_with_layer * values.dgamma / n : 0.0;
    if (!debug) continue;
    const std::size_t index = static_cast<std::size_t>(s->index);
    auto column = [&](const char* title, auto value) {
      write_output(title);
      for (std::size_t p = 0; p < planes.size(); ++p)
        write_output(format_string("\t%e", value(p)));
    };
    write_output(format_string("%s\t%e\t%e\n", s->name, n, values.moles_with_layer));
    column("\tg\n", [&](std::size_t p) { return planes[p].g_map[s->charge].g; });
    column("\n\tg_moles\n", [&](std::size_t p) { return layers.species_table[index][p].g_moles; });
    column("\n\tdg\n", [&](std::size_t p) { return planes[p].g_map[s->charge].dg; });
    column("\n\tdx_moles\n", [&](std::size_t p) { return layers.species_table[index][p].dx_moles; });
    write_output(format_string("\n\tdh2o_moles\t%e\n", values.layer_water_moles));
    for (std::size_t p = 0; p < planes.size(); ++p)
      write_output(format_string("\t%e", layers.species_table[index][p].dh2o_moles));
    write_output("\n");
  }
}

// Fixed-volume phases derive their moles from pressure and volume, fixed-pressure phases from each
// gas's share of the total pressure. Peng-Robinson results have to be in place before the
// component loop, which uses log10_phi and, for such mixtures, total_p.
int Kestrim::update_gas_partial_pressures() {
  cxxGasPhase* gas = use.gas_phase.entity;
  if (gas == nullptr) return 1;
  const int iteration = iteration_state.iterations;
  // One unknown per component: the amounts follow from the third iteration
  // on.
  if (gas_phase_numerical()) {
    if (iteration >= 3) update_gas_component_amounts();
    return 1;
  }
  const bool fixed_volume = gas->type != cxxGasPhase::fixed_pressure;
  const bool llnl = llnl_model_in_force();

  // From the third iteration on, the total is summed again from the moles of the last
  // distribution. Earlier iterations rely on the total already stored in the gas phase.
  if (fixed_volume && iteration > 2) gas->total_moles = 0.0;
  std::vector<const phase_record*> in_model;
  bool peng_robinson_mixture = false;
  for (const cxxGasComp& comp : gas->gas_comps) {
    const phase_record* phase = find_phase(comp.phase_name);
    if (phase == nullptr || values_of(phase).in_model == 0) continue;
    in_model.push_back(phase);
    // One component with critical constants is enough to have the whole mixture treated by
    // Peng-Robinson.
    if (phase->t_c > 0.0 && phase->p_c > 0.0) peng_robinson_mixture = true;
    if (fixed_volume && iteration > 2) gas->total_moles += values_of(phase).moles;
  }

  double v = 1.0;  // molar volume estimate of a fixed-volume phase, L/mol
  if (fixed_volume) {
    if (peng_robinson_mixture) {
      if (gas->total_moles > 0.0) {
        // The new molar volume is blended with the previous one, and the denser the gas, the more
        // the old value weighs, which damps swings between iterations. With v_m = 0.030 and r =
        // 0.024 L/mol the result is (6 * 0.030 + 0.024) / 7 = 0.0291.
        double r = gas->volume / gas->total_moles;
        if (r < 0.016) {
          v = (8.0 * gas->v_m + 0.016) / 9.0;
        } else {
          r = std::min(r, 1e4);
          if (r < 0.02)
            v = (8.0 * gas->v_m + r) / 9.0;
          else if (r < 0.03)
            v = (6.0 * gas->v_m + r) / 7.0;
          else if (r < 0.05)
            v = (4.0 * gas->v_m + r) / 5.0;
          else if (r < 0.07)
            v = (2.0 * gas->v_m + r) / 3.0;
          else
            v = (gas->v_m + r) / 2.0;
        }
        const bool at_once = activity_steps().gas_volume_numerical_at_once;
        // The switch happens at once if the activity steps ask for it, otherwise after iteration
        // 99. The flag must be set before prepare_model, so that the model is set up with it in
        // force; it also keeps this branch from running again.
        if ((at_once || iteration > 99) && numerical_fixed_volume_on() == 0) {
          iteration_state.numerical_fixed_volume_forced = 1;
          if (!at_once) report_warning("Numerical method failed, switching to numerical derivatives.");
          prepare_model();
        }
      }
      std::vector<const phase_record*> gases = in_model;
      // Here the molar volume is given and the pressure passed as 0. The fixed-pressure branch
      // below does the opposite.
      peng_robinson_gas(gases, 0.0, model.temperature_k, v);
    } else {
      // The ideal total pressure is built up in the component loop as the sum of the partial
      // pressures, so it has to start from zero.
      gas->total_p = 0.0;
    }
  } else if (peng_robinson_mixture && iteration > 0) {
    std::vector<const phase_record*> gases = in_model;
    peng_robinson_gas(gases, gas->total_p, model.temperature_k, 0.0);
  }

  const double gas_total = model.key_gas != nullptr ? model.key_gas->total : 0.0;
  // The earlier sum served only the molar volume estimate. The total is now collected afresh from
  // the new component moles.
  gas->total_moles = 0.0;
  for (const cxxGasComp& comp : gas->gas_comps) {
    const phase_record* phase = find_phase(comp.phase_name);
    if (phase == nullptr) continue;
    phase_calculation& values = values_of(phase);
    if (values.in_model == 0) {
      values.moles = 0.0;
      values.mole_fraction = 0.0;
      continue;
    }
    const double log_p = -values.log_k_now + reaction_la_sum(values_of(phase).model_reaction);
    // The mass-action sum gives the logarithm of the fugacity, and removing log10_phi leaves the
    // pressure. A sum of -2 with log10_phi = -0.1 gives 10^-1.9 = 0.0126 atm.
    const double p = std::pow(10.0, log_p - values.log10_phi);
    values.partial_pressure = p;
    double moles = 0.0;
    if (fixed_volume && peng_robinson_mixture) {
      // The pressure fraction times the moles the volume can hold: p = 1 of 10 atm in 1 L at v =
      // 0.5 L/mol gives 0.1 * 2 = 0.2 mol.
      moles = p / gas->total_p * gas->volume / v;
      if (moles > 0.0) values.moles = moles;
    } else if (fixed_volume) {
      // The ideal gas law: 1 atm in 24.47 L at 298.15 K is about 1 mol.
      moles = p * gas->volume / (gas_constant_l_atm_per_mol_k * model.temperature_k);
      values.moles = moles;
      gas->total_p += p;
    } else {
      // The amount of the key gas unknown is shared out by p / total_p. The sum of the components
      // matches that amount only when the partial pressures add up to the fixed pressure, which
      // holds at convergence.
      moles = p * gas_total / gas->total_p;
      values.moles = moles;
      values.mole_fraction = gas_total != 0.0 ? moles / gas_total : 0.0;
    }
    gas->total_moles += moles;
  }

  if (fixed_volume && !peng_robinson_mixture && gas->total_p > gas_pressure_cap_atm && !llnl) {
    // The moles shrink in proportion to the pressure, so a sum at twice the cap halves each
    // amount. The stored partial pressures are not scaled.
    const double factor = gas_pressure_cap_atm / gas->total_p;
    gas->total_moles = 0.0;
    for (const phase_record* phase : in_model) {
      phase_calculation& values = values_of(phase);
      values.moles *= factor;
      gas->total_moles += values.moles;
    }
    gas->total_p = gas_pressure_cap_atm;
  }
  return 1;
}

// Brings the fractions up to date for all solid solutions, then sets activity coefficients and
// derivatives, either for an ideal mixture here or in binary_ss_activity.
void Kestrim::update_ss_mole_fractions() {
  cxxSSassemblage* assemblage = use.ss_assemblage.entity;
  if (model.key_solid_solution == nullptr || assemblage == nullptr) return;
  const double floor = iteration_state.settings.minimum_total_low;
  for (cxxSS* ss : assemblage->Vectorize()) {
    // End members without moles are floored at a trace, so that their mole
    // fractions and logarithms exist.
    double total = 0.0;
    for (cxxSScomp& comp : ss->ss_comps) {
      if (comp.moles <= 0.0) {
        comp.moles = floor;
        // The starting amount is raised along with the current one, so the floor does not show up
        // as a change in moles.
        comp.initial_moles = floor;
      }
      total += comp.moles;
    }
    ss->total_moles = total;
    for (cxxSScomp& comp : ss->ss_comps) {
      comp.fraction_x = comp.moles / total;
      comp.log10_fraction_x = std::log10(comp.moles / total);
      if (const phase_record* phase = find_phase(comp.name))
        values_of(phase).log10_fraction_x = comp.log10_fraction_x;
    }
    // Either parameter being nonzero marks a non-ideal binary. The call must follow the loop above
    // because it reads total_moles and may replace the fractions just stored.
    if (ss->a0 != 0.0 || ss->a1 != 0.0) {
      binary_ss_activity(*ss);
      continue;
    }
    ss->dn = 1.0 / total;
    for (cxxSScomp& comp : ss->ss_comps) {
      // The others' moles summed apart: a trace beside a large amount
      // would vanish in total - moles.
      double others = 0.0;
      for (const cxxSScomp& other : ss->ss_comps)
        if (&other != &comp) others += other.moles;
      comp.log10_lambda = 0.0;
      // This is the derivative of -ln x with respect to the member's own moles, and dn that with
      // respect to another member's. With 1 mol beside 3 mol, dnb = -3 / (4 * 1) = -0.75 and dn =
      // 0.25.
      comp.dnb = -others / (total * comp.moles);
      comp.dn = 1.0 / total;
      if (const phase_record* phase = find_phase(comp.name)) {
        phase_calculation& values = values_of(phase);
        values.log10_lambda = 0.0;
        values.dnb = comp.dnb;
        values.dn = comp.dn;
      }
    }
  }
}

// Treats the first two end members as the binary and needs ss.total_moles to be current. With
// fewer than two members it changes nothing.
int Kestrim::binary_ss_activity(cxxSS& ss) {
  if (ss.ss_comps.size() < 2) return 1;
  cxxSScomp& c0 = ss.ss_comps[0];
  cxxSScomp& c1 = ss.ss_comps[1];
  const phase_record* p0 = find_phase(c0.name);
  const phase_record* p1 = find_phase(c1.name);
  const double a0 = ss.a0;
  const double a1 = ss.a1;
  const double n = ss.total_moles;
  const double l = model.ln10;
  const double m0 = c0.moles;
  const double m1 = c1.moles;

  double x1 = m1 / n;
  // Inside the miscibility gap the composition is held at the boundary xb1, whatever the moles.
  // With a gap from 0.2 to 0.8 and x1 = 0.5, the fractions used are 0.8 and 0.2.
  const bool in_gap = ss.miscibility && x1 > ss.xb1 && x1 < ss.xb2;
  if (in_gap) x1 = ss.xb1;
  const double x0 = in_gap ? 1.0 - ss.xb1 : m0 / n;
  c0.fraction_x = x0;
  c1.fraction_x = x1;
  c0.log10_fraction_x = std::log10(x0);
  c1.log10_fraction_x = std::log10(x1);
  // Dividing by ln 10 gives log10 values. With a0 = 2, a1 = 0 and x1 = 0.25 this is 2 * 0.0625 /
  // 2.3026 = 0.054, and 2 * 0.5625 / 2.3026 = 0.489 for the second member.
  c0.log10_lambda = (a0 - (3.0 - 4.0 * x1) * a1) * x1 * x1 / l;
  c1.log10_lambda = (a0 + (4.0 * x1 - 1.0) * a1) * x0 * x0 / l;

  if (in_gap) {
    // The held composition does not respond to the moles of either member, so the derivatives
    // vanish.
    c0.dnb = c0.dnc = c1.dnb = c1.dnc = 0.0;
  } else {
    const double c = 2.0 * a0;
    const double u = 12.0 * a1;
    const double v = 2.0 * a1;
    // For both members dnc goes with m0 and dnb with m1, unlike the ideal branch, where dnb
    // belongs to the member's own moles. The ideal parts show it: for m0 = 1 and m1 = 3, -x1 / m0
    // = -0.75 and 1 / n = 0.25.
    c0.dnc = (6.0 * a1 * x1 * x1 + c * x1 * x1 + u * x0 * x1 * x1) / n - x1 / m0;
    c0.dnb = (1.0 - c * x1 + c * x1 * x1 + 8.0 * a1 * x0 * x1 - u * x0 * x1 * x1 - v * x1 +
              v * x1 * x1) /
             n;
    c1.dnc = (1.0 - c * x0 + c * x0 * x0 - 8.0 * a1 * x1 * x0 + u * x1 * x0 * x0 + v * x0 -
              v * x0 * x0) /
             n;
    c1.dnb = (u * x1 * x0 * x0 + c * x0 * x0 - 6.0 * a1 * x0 * x0) / n - x0 / m1;
  }
  auto to_phase = [this](const phase_record* phase, const cxxSScomp& comp) {
    if (phase == nullptr) return;
    phase_calculation& values = values_of(phase);
    values.log10_fraction_x = comp.log10_fraction_x;
    values.log10_lambda = comp.log10_lambda;
    values.dnb = comp.dnb;
    values.dnc = comp.dnc;
  };
  // Copying comes last so that, within the gap, the boundary composition replaces the fraction
  // that update_ss_mole_fractions stored for the phase.
  to_phase(p0, c0);
  to_phase(p1, c1);
  return 1;
}

}  // namespace kestrim
