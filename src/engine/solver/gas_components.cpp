// A fixed-volume gas phase solved with one gas-moles unknown per component:
// the moles and partial pressures of the components from the current
// activities, and the Peng-Robinson equation of state of the mixture that
// the component unknowns describe.

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// 1 - k_ij of water with another gas in the Peng-Robinson mixing rule.
double water_pair_factor(const char* a, const char* b) {
  const std::string first = a != nullptr ? a : "", second = b != nullptr ? b : "";
  // For a pair of two water vapours this is the water name again, which matches none of the cases
  // below, so the factor is 1.
  const std::string& other = first == "H2O(g)" ? second : first;
  if (first != "H2O(g)" && second != "H2O(g)") return 1.0;
  if (other == "CO2(g)" || other == "H2S(g)" || other == "H2Sg(g)") return 0.81;
  if (other == "CH4(g)" || other == "Mtg(g)" || other == "Methane(g)" || other == "N2(g)" ||
      other == "Ntg(g)" || other == "Ethane(g)")
    return 0.51;
  if (other == "Propane(g)") return 0.45;
  return 1.0;
}

// The component unknowns: consecutive rows from the key gas unknown.
std::vector<unknown_record*> component_unknowns(Kestrim& engine) {
  std::vector<unknown_record*> unknowns;
  const cxxGasPhase* gas = engine.use.gas_phase.entity;
  if (engine.model.key_gas == nullptr || gas == nullptr) return unknowns;
  for (std::size_t c = 0; c < gas->gas_comps.size(); ++c) {
    // The gas components are paired with rows by position only. The walk stops at the end of the
    // unknowns or at the first row that is not a gas-moles unknown, so the list can be shorter
    // than the component list.
    const auto row = static_cast<std::size_t>(engine.model.key_gas->row) + c;
    if (row >= static_cast<std::size_t>(engine.model.unknown_count)) break;
    unknown_record* unknown = engine.model.unknown_list[row].get();
    if (unknown->kind != UT_GAS_TOTAL) break;
    unknowns.push_back(unknown);
  }
  return unknowns;
}

}  // namespace

// Works in two passes: the first sums the moles held by the unknowns to choose the gas law and get
// the molar volume, the second replaces that sum with moles computed from the activities. The
// unknowns themselves are not changed.
void Kestrim::update_gas_component_amounts() {
  cxxGasPhase* gas = use.gas_phase.entity;
  if (gas == nullptr) return;
  const std::vector<unknown_record*> unknowns = component_unknowns(*this);
  gas->total_moles = 0.0;
  bool peng_robinson_mixture = false;
  for (const unknown_record* unknown : unknowns) {
    gas->total_moles += unknown->total;
    const phase_record* phase = unknown->target_phase;
    if (phase != nullptr && values_of(phase).in_model != 0 && phase->t_c > 0.0 && phase->p_c > 0.0)
      peng_robinson_mixture = true;
  }
  double v_m = gas->v_m;
  if (peng_robinson_mixture) {
    // Besides the molar volume this call sets the total pressure and the fugacity coefficients
    // that the second pass reads, so it must come first.
    if (gas->total_moles > 0.0) v_m = peng_robinson_model_gas();
  } else {
    // Cleared because the ideal-gas branch below adds up the partial pressures; for a
    // Peng-Robinson mixture the pressure from the equation of state stands.
    gas->total_p = 0.0;
  }
  // A mixture without gas moles (no pressure) takes the ideal-gas law.
  const bool by_fractions = peng_robinson_mixture && gas->total_p > 0.0 && v_m > 0.0;
  const double rt = gas_constant_l_atm_per_mol_k * model.temperature_k;
  gas->total_moles = 0.0;
  for (const unknown_record* unknown : unknowns) {
    const phase_record* phase = unknown->target_phase;
    if (phase == nullptr) continue;
    phase_calculation& values = values_of(phase);
    if (values.in_model == 0) {
      values.moles = 0.0;
      values.mole_fraction = 0.0;
      continue;
    }
    // The mass-action sum less log K is the log of the fugacity; taking off log10 phi turns it
    // into a partial pressure. With a log fugacity of -1 and log10 phi of -0.05, log p is -0.95.
    const double log_p =
        -values.log_k_now + reaction_la_sum(values_of(phase).model_reaction) - values.log10_phi;
    values.partial_pressure = std::pow(10.0, log_p);
    if (by_fractions) {
      // Mole fraction times the total moles that fit the volume: 0.2 of 10 atm in 2 L at 0.5 L/mol
      // gives 0.02 * 4 = 0.08 mol.
      values.moles = values.partial_pressure / gas->total_p * gas->volume / v_m;
    } else {
      values.moles = values.partial_pressure * gas->volume / rt;
      if (!peng_robinson_mixture) gas->total_p += values.partial_pressure;
    }
    gas->total_moles += values.moles;
  }
}

// Takes the composition from the unknowns, not from the moles of the phases, and returns the molar
// volume, which the caller uses with the pressure stored in the gas phase.
double Kestrim::peng_robinson_model_gas() {
  cxxGasPhase* gas = use.gas_phase.entity;
  PengRobinsonMixture& mix = peng_robinson;
  const double tk = model.temperature_k;
  mix.pr_rt = gas_constant_l_atm_per_mol_k * tk;
  mix.pr_a_mix = 0.0;
  mix.pr_b_mix = 0.0;
  const double rt = mix.pr_rt;
  const std::vector<unknown_record*> unknowns = component_unknowns(*this);
  if (unknowns.empty() || gas == nullptr) report_error_and_stop("No gas unknowns.");

  double n = 0.0;
  for (unknown_record* unknown : unknowns) {
    const phase_record* phase = unknown->target_phase;
    if (phase == nullptr || phase->t_c == 0.0 || phase->p_c == 0.0)
      report_error_and_stop(
          "Cannot calculate a mixture of ideal and Peng_Robinson gases,\n       please "
          "define Tc and Pc for the active gases in PHASES.");
    phase_calculation& pr = values_of(phase);
    peng_robinson_pure_gas(*phase, pr, tk);
    pr.pr_used = 1;
    n += unknown->total;
  }
  // Nothing can be divided by zero moles; pressure, fractions and fugacity coefficients keep their
  // earlier values.
  if (n == 0.0) return 1.0;
  gas->v_m = gas->volume / n;
  for (unknown_record* unknown : unknowns)
    values_of(unknown->target_phase).mole_fraction = unknown->total / n;

  // Mixing rule.
  double a_mix = 0.0, b_mix = 0.0;
  // With fractions of 0.5 each, own terms 4 and 9 and a cross term of 6, a_mix is 0.25 * (4 + 6 +
  // 6 + 9) = 6.25. The inner sum of each gas is kept for its fugacity coefficient.
  for (unknown_record* unknown_i : unknowns) {
    const phase_record& gas_i = *unknown_i->target_phase;
    phase_calculation& i = values_of(gas_i);
    b_mix += i.mole_fraction * i.pr_covolume;
    i.pr_attraction_sum = 0.0;
    for (unknown_record* unknown_j : unknowns) {
      const phase_record& gas_j = *unknown_j->target_phase;
      const phase_calculation& j = values_of(gas_j);
      if (j.mole_fraction == 0.0) continue;
      const double u = std::sqrt(i.pr_attraction * i.pr_alpha_factor * j.pr_attraction *
                                 j.pr_alpha_factor) *
                       water_pair_factor(gas_i.name, gas_j.name);
      i.pr_attraction_sum += j.mole_fraction * u;
      a_mix += i.mole_fraction * j.mole_fraction * u;
    }
  }
  mix.pr_a_mix = a_mix;
  mix.pr_b_mix = b_mix;
  mix.pr_b_mix_sq = b_mix * b_mix;

  // Pressure of the fixed volume.
  double v = gas->volume / n;
  auto pressure_at = [&](double volume) {
    return rt / (volume - b_mix) - a_mix / (volume * volume + 2.0 * b_mix * volume - b_mix * b_mix);
  };
  double p = pressure_at(v);
  // At large volumes the repulsive term outweighs the attraction, so doubling the volume leads to
  // a positive pressure. The enlarged volume is then the one stored and returned.
  for (int doubling = 0; p <= 0.0 && doubling < 200; ++doubling) {
    v *= 2.0;
    p = pressure_at(v);
  }
  if (iteration_state.iterations > 0 && p < 150.0 && v < 1.01) {
    // The equation of state at pressure p, written as the cubic v^3 + r1 v^2 + r2 v + r3 = 0. A
    // positive discriminant means three distinct real roots, so the isotherm has a loop with a
    // pressure minimum and maximum.
    const double r1 = b_mix - rt / p;
    const double r2 = (a_mix - 2.0 * rt * b_mix) / p - 3.0 * b_mix * b_mix;
    const double r3 = (rt * b_mix * b_mix - a_mix * b_mix) / p + b_mix * b_mix * b_mix;
    const double discriminant = 18.0 * r1 * r2 * r3 - 4.0 * r1 * r1 * r1 * r3 + r1 * r1 * r2 * r2 -
                                4.0 * r2 * r2 * r2 - 27.0 * r3 * r3;
    if (discriminant > 0.0) {
      // The volume where dP/dV = 0: Newton steps with a backward difference.
      auto slope = [](double x, Kestrim& engine) { return engine.pr_dp_dv(x); };
      double start = 0.729, point = start;
      bool fallen_back = false;
      int steps = 0;
      double dp_dv = pr_dp_dv(point);
      for (; steps < 40 && std::fabs(dp_dv) > 1e-11; ++steps) {
        const double previous = pr_dp_dv(point - 1e-9);
        const double curvature = (dp_dv - previous) / 1e-9;
        double next = curvature != 0.0 ? point - dp_dv / curvature : point;
        if (!fallen_back && (next > start || next < 0.03 || !std::isfinite(next))) {
          // A Newton step out of range restarts from a smaller volume, by 0.1 and later by 0.05;
          // once the start falls below 0.03, bisection takes over and no further restart is made.
          start -= start > 0.329 ? 0.1 : 0.05;
          if (start < 0.03) {
            next = bisect_root(slope, 0.03, 1.0, 0.001);
            // A negative slope just below the root marks the pressure minimum of the loop; the
            // maximum lies at a larger volume, so the search goes on above it.
            if (pr_dp_dv(next - 0.002) < 0.0) next = bisect_root(slope, next + 0.002, 1.0, 0.001);
            start = next;
            fallen_back = true;
          } else {
            next = start;
          }
        }
        point = next;
        dp_dv = pr_dp_dv(point);
        if (std::fabs(dp_dv) < 1e-11 && pr_dp_dv(point - 1e-4) < 0.0) {
          point = bisect_root(slope, point + 1e-4, 1.0, 0.001);
          dp_dv = pr_dp_dv(point);
        }
      }
      // A volume below that of the pressure maximum takes the maximum's pressure, while v itself
      // stays as it was. Running out of steps leaves p unchanged.
      if (point > v && steps < 40) p = pressure_at(point);
    }
  }
  // The fugacity terms below and the caller's mole fractions divide by quantities proportional to
  // p, so it has to be positive.
  if (p <= 0.0) p = 1.0;
  gas->total_p = p;
  gas->v_m = v;

  // Fugacity coefficients.
  for (unknown_record* unknown : unknowns) {
    phase_calculation& i = values_of(unknown->target_phase);
    if (i.mole_fraction == 0.0) {
      i.pr_p = 0.0;
      i.pr_phi = 1.0;
      i.log10_phi = 0.0;
      continue;
    }
    i.pr_p = i.mole_fraction * p;
    const double z = p * v / rt;
    const double b_prime = b_mix * p / rt;
    // Kept when z does not exceed b_prime, where the logarithm of their difference does not exist;
    // phi is then about 0.05.
    double ln_phi = -3.0;
    if (z > b_prime) {
      ln_phi = i.pr_covolume / b_mix * (z - 1.0) - std::log(z - b_prime) +
               a_mix * p / (rt * rt) / (2.828427 * b_prime) *
                   (i.pr_covolume / b_mix - 2.0 * i.pr_attraction_sum / a_mix) *
                   std::log((z + 2.41421356 * b_prime) / (z - 0.41421356 * b_prime));
    }
    i.pr_phi = std::exp(ln_phi);
    i.log10_phi = ln_phi / std::log(10.0);
    i.pr_used = 1;
  }
  return v;
}

}  // namespace kestrim
