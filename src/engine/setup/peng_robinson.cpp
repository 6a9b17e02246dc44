// Peng-Robinson gas mixtures: from the critical temperature and pressure
// and the acentric factor of each gas, the mixture's attraction and
// covolume, its molar volume at a pressure (or pressure at a molar volume)
// and each gas's partial pressure and fugacity coefficient.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// 1 - k_ij of water with another gas; 1 for any other pair.
double interaction_factor(const char* a, const char* b) {
  const char* other = nullptr;
  if (std::strcmp(a, "H2O(g)") == 0)
    other = b;
  else if (std::strcmp(b, "H2O(g)") == 0)
    other = a;
  // Water paired with itself also ends in 1.0: other is then "H2O(g)", which none of the lists
  // below holds.
  if (other == nullptr) return 1.0;
  for (const char* gas : {"CO2(g)", "H2S(g)", "H2Sg(g)"})
    if (std::strcmp(other, gas) == 0) return 0.81;
  for (const char* gas : {"CH4(g)", "Mtg(g)", "Methane(g)", "N2(g)", "Ntg(g)", "Ethane(g)"})
    if (std::strcmp(other, gas) == 0) return 0.51;
  if (std::strcmp(other, "Propane(g)") == 0) return 0.45;
  return 1.0;
}

// Coefficients of the cubic in the molar volume V^3 + r1 V^2 + r2 V + r3 at
// pressure p.
struct Cubic {
  double r1, r2, r3;
};

// Multiplying the pressure equation by both of its denominators and dividing by p gives these
// coefficients, so p must not be 0. With a = b = 0 they reduce to V^3 - (rt / p) V^2, whose
// nonzero root is the ideal volume rt / p.
Cubic volume_cubic(double a, double b, double rt, double p) {
  return {b - rt / p, (a - 2.0 * rt * b) / p - 3.0 * b * b, (b * b * rt - b * a) / p + b * b * b};
}

double pressure_at_volume(double a, double b, double rt, double v) {
  return rt / (v - b) - a / (v * v + 2.0 * b * v - b * b);
}

double dp_dv(double v, Kestrim& engine) { return engine.pr_dp_dv(v); }

}  // namespace

// Analytic slope of pressure_at_volume. It takes a, b and rt from the shared mixture state, so the
// mixing sums must be complete before it is called.
double Kestrim::pr_dp_dv(double v) {
  const double a = peng_robinson.pr_a_mix;
  const double b = peng_robinson.pr_b_mix;
  const double rt = peng_robinson.pr_rt;
  const double d = v * v + 2.0 * b * v - b * b;
  return 2.0 * a * (v + b) / (d * d) - rt / ((v - b) * (v - b));
}

// An attraction of 0 marks a gas not yet prepared. Attraction and covolume depend on the critical
// constants alone and are kept; only alpha is recomputed when tk changes.
void Kestrim::peng_robinson_pure_gas(const phase_record& gas, phase_calculation& pr, double tk) {
  const bool first_use = pr.pr_attraction == 0.0;
  if (first_use) {
    // 0.457235 R^2 and 0.077796 R, R in L atm/(mol K).
    pr.pr_attraction = 0.0030789264660646912 * gas.t_c * gas.t_c / gas.p_c;
    pr.pr_covolume = 0.0063839164212 * gas.t_c / gas.p_c;
  }
  if (first_use || pr.pr_alpha_tk != tk) {
    const double w = gas.omega;
    const double kappa = 0.37464 + 1.54226 * w - 0.26992 * w * w;
    // At tk = t_c the root is 1, and so is alpha. With w = 0 and tk = t_c / 4 it is 1 + 0.37464 *
    // 0.5 = 1.18732, which gives an alpha of about 1.41.
    const double root = 1.0 + kappa * (1.0 - std::sqrt(tk / gas.t_c));
    pr.pr_alpha_factor = root * root;
    pr.pr_alpha_tk = tk;
  }
}

// With v_m = 0 the molar volume is solved from p; otherwise p is ignored and the pressure follows
// from v_m. The list of gases is emptied before returning, so a caller has to fill it again for
// each call.
double Kestrim::peng_robinson_gas(std::vector<const phase_record*>& gases, double p, double tk,
                                  double v_m) {
  PengRobinsonMixture& mix = peng_robinson;
  mix.pr_rt = tk * gas_constant_l_atm_per_mol_k;
  mix.pr_a_mix = 0.0;
  mix.pr_b_mix = 0.0;
  const double rt = mix.pr_rt;
  const std::size_t n = gases.size();

  // Parameters of each gas; with several gases those without moles are
  // left out.
  double moles_sum = 0.0;
  for (const phase_record* gas : gases) {
    phase_calculation& pr = values_of(gas);
    if (n > 1 && pr.moles == 0.0) continue;
    moles_sum += pr.moles;
    // Both constants are divisors in peng_robinson_pure_gas, so this test has to come first.
    if (gas->t_c == 0.0 || gas->p_c == 0.0)
      report_error_and_stop(
          "Cannot calculate a mixture of ideal and Peng_Robinson gases,\n       please define Tc "
          "and Pc for the active gases in PHASES.");
    peng_robinson_pure_gas(*gas, pr, tk);
  }

  if (n == 1) {
    values_of(gases[0]).mole_fraction = 1.0;
  } else {
    if (moles_sum == 0.0) {
      gases.clear();
      return 1.0;
    }
    for (const phase_record* gas : gases) {
      phase_calculation& values = values_of(gas);
      values.mole_fraction = values.moles / moles_sum;
    }
  }

  // Mixing rules.
  for (const phase_record* gi : gases) {
    phase_calculation& i = values_of(gi);
    const double xi = i.mole_fraction;
    mix.pr_b_mix += xi * i.pr_covolume;
    double attraction_sum = 0.0;
    for (const phase_record* gj : gases) {
      const phase_calculation& j = values_of(gj);
      const double xj = j.mole_fraction;
      // A gas without moles was skipped above, so its alpha may belong to another temperature; it
      // must not enter the sums.
      if (xj == 0.0) continue;
      const double aij =
          std::sqrt(i.pr_attraction * i.pr_alpha_factor * j.pr_attraction * j.pr_alpha_factor) *
          interaction_factor(gi->name, gj->name);
      mix.pr_a_mix += xi * xj * aij;
      attraction_sum += xj * aij;
    }
    // Kept for the fugacity coefficient, which needs this gas's own share of the attraction. For a
    // single gas it equals the mixture's a.
    i.pr_attraction_sum = attraction_sum;
  }
  const double a = mix.pr_a_mix;
  const double b = mix.pr_b_mix;
  mix.pr_b_mix_sq = b * b;

  double pressure = 0.0;
  double v = v_m;
  if (v == 0.0) {
    // Largest real root of the cubic (Cardano).
    pressure = std::max(p, 1e-10);
    const Cubic c = volume_cubic(a, b, rt, pressure);
    // Substituting V = x - r1 / 3 removes the square term and leaves x^3 + pp x + q = 0. A
    // negative disc means three real roots, otherwise the formula for one real root applies.
    const double pp = c.r2 - c.r1 * c.r1 / 3.0;
    const double q = c.r3 + (2.0 * c.r1 * c.r1 * c.r1 - 9.0 * c.r1 * c.r2) / 27.0;
    const double disc = q * q / 4.0 + pp * pp * pp / 27.0;
    if (disc < 0.0) {
      const double m = std::sqrt(-pp * pp * pp / 27.0);
      const double theta = std::acos(-q / (2.0 * m));
      // theta / 3 lies between 0 and 60 degrees, where the cosine is largest among the three
      // roots, so this is the largest volume, that of the gas.
      v = 2.0 * std::cbrt(m) * std::cos(theta / 3.0) - c.r1 / 3.0;
    } else {
      const double s = std::sqrt(disc);
      if (s + q / 2.0 > 0.0) {
        const double u = std::cbrt(s + q / 2.0);
        // The two cube roots of Cardano's formula have the product -pp / 3, so the second follows
        // from the first by division. This avoids subtracting nearly equal numbers when q is
        // positive; the other branch takes the case u = 0.
        v = -u + pp / (3.0 * u) - c.r1 / 3.0;
      } else {
        v = std::cbrt(-s - q / 2.0) + std::cbrt(s - q / 2.0) - c.r1 / 3.0;
      }
    }
  } else {
    pressure = pressure_at_volume(a, b, rt, v);
    if (iteration_state.iterations > 0 && pressure < 150.0 && v < 1.01) {
      // Where the cubic has three real roots the pressure-volume curve has
      // a loop; below the volume at its maximum the pressure there holds.
      const Cubic c = volume_cubic(a, b, rt, pressure);
      // Discriminant of the cubic, positive when it has three distinct real roots.
      const double three_roots = 18.0 * c.r1 * c.r2 * c.r3 - 4.0 * std::pow(c.r1, 3) * c.r3 +
                                 c.r1 * c.r1 * c.r2 * c.r2 - 4.0 * std::pow(c.r2, 3) -
                                 27.0 * c.r3 * c.r3;
      if (three_roots > 0.0) {
        double vx = 0.729;
        double start = 0.729;
        bool bracketed = false;
        int steps = 0;
        while (steps < 40 && std::fabs(pr_dp_dv(vx)) > 1e-11) {
          ++steps;
          const double f = pr_dp_dv(vx);
          // Newton step towards zero slope, with the slope's own derivative taken from a
          // difference over 1e-9.
          vx -= f * 1e-9 / (f - pr_dp_dv(vx - 1e-9));
          // A step that leaves the range restarts from a lower volume: 0.729, 0.629, 0.529 and so
          // on. Once the start falls below 0.03, bisection takes over.
          if (!bracketed && (vx > start || vx < 0.03)) {
            start -= start <= 0.329 ? 0.05 : 0.1;
            vx = start;
            if (start < 0.03) {
              vx = bisect_root(dp_dv, 0.03, 1.0, 0.001);
              // A negative slope just below the root means that the pressure was falling towards
              // it, so it is the loop's minimum; the maximum lies at a larger volume.
              if (pr_dp_dv(vx - 0.002) < 0.0) vx = bisect_root(dp_dv, vx + 0.002, 1.0, 0.001);
              bracketed = true;
            }
          }
          if (std::fabs(pr_dp_dv(vx)) < 1e-11 && pr_dp_dv(vx - 1e-4) < 0.0)
            vx = bisect_root(dp_dv, vx + 1e-4, 1.0, 0.001);
        }
        // When the 40 steps are used up, the pressure computed at v itself stands.
        if (v < vx && steps < 40) pressure = pressure_at_volume(a, b, rt, vx);
      }
    }
    if (pressure <= 0.0) pressure = 1.0;
  }

  // Partial pressures and fugacity coefficients.
  const double z = pressure * v / rt;
  const double b_star = b * pressure / rt;
  for (const phase_record* gas : gases) {
    phase_calculation& pr = values_of(gas);
    if (pr.mole_fraction == 0.0) {
      pr.pr_p = 0.0;
      pr.pr_phi = 1.0;
      pr.log10_phi = 0.0;
      continue;
    }
    pr.pr_p = pr.mole_fraction * pressure;
    double ln_phi = -3.0;
    // The logarithms need z > b_star, that is, a volume above the covolume. Otherwise ln_phi stays
    // at -3, a coefficient of about 0.05.
    if (b_star < z) {
      const double b_ratio = pr.pr_covolume / b;
      // The constants are 1 + sqrt(2), sqrt(2) - 1 and 2 sqrt(2), from factoring v^2 + 2 b v -
      // b^2. For a single gas b_ratio is 1 and the second factor is 1 - 2 = -1.
      ln_phi = std::log((z + 2.41421356 * b_star) / (z - 0.41421356 * b_star)) *
                   (b_ratio - 2.0 * pr.pr_attraction_sum / a) *
                   (a * pressure / (rt * rt) / (2.828427 * b_star)) +
               (z - 1.0) * b_ratio - std::log(z - b_star);
    }
    pr.pr_phi = std::exp(ln_phi);
    pr.log10_phi = ln_phi / model.ln10;
    if (run.run_state < RS_REACTION) {
      calc_water_density(tk - zero_celsius_kelvin, pressure);
      calc_dielectric(tk - zero_celsius_kelvin, pressure);
      values_of(gas).log_k_now = phase_log_k_at_tp(*gas, tk, pressure);
    }
    pr.pr_used = 1;
  }

  cxxGasPhase* gas_phase = use.gas_phase.entity_in_use();
  gases.clear();
  // The result is the molar volume only here; once a gas phase is in use and three iterations are
  // done, the volume goes into the gas phase and 1.0 is returned.
  if (gas_phase == nullptr || iteration_state.iterations < 3) return v;
  // Only at fixed volume is the pressure a result to be stored; for other types total_p is left as
  // it was.
  if (gas_phase->type == cxxGasPhase::fixed_volume) gas_phase->total_p = pressure;
  gas_phase->v_m = v;
  return 1.0;
}

}  // namespace kestrim
