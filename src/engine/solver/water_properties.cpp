// Properties of pure water at the temperature and pressure of a
// calculation (density, dielectric constant and the Debye-Hueckel and Born
// terms that follow from it), and sums over reactions and formulas: the
// alkalinity of a reaction, its volume change and cached formula weights.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Both limits belong to the range: water_function_temperature moves only values strictly outside
// them, so exactly 0 or 350 passes unchanged and gives no warning.
constexpr double lowest_water_temperature = 0.0;     // C
constexpr double highest_water_temperature = 350.0;  // C

// The argument is the limit put in place of the requested temperature, not the request itself. Its
// sign alone picks the last line: 350 is above zero, 0 is not.
std::string fitting_range_warning(double used_temperature) {
  return std::string("Fitting range for dielectric constant of pure water is 0-350 C.\n") +
         "Fitting range for density along the saturation pressure line is 0-374 C,\n" +
         "                         for higher pressures up to 1000 atm    0-300 C.\n" +
         (used_temperature > 0.0 ? "Using temperature of 350 C"
                                 : "Using temperature of 0 C") +
         " for dielectric and density calculation.";
}

}  // namespace

// A non-empty temperature table makes calc_water_density return 1.0 and calc_dielectric return at
// once, so both leave the stored water properties as they were.
bool Kestrim::llnl_model_in_force() const {
  return !aqueous.llnl_temperatures.empty();
}

double Kestrim::water_function_temperature(double t) {
  // The fits hold from 0 to 350 C; below 0 C they would divide by zero
  // (the dielectric terms at -90.26 C) or give meaningless values.
  if (t > highest_water_temperature) {
    // The counter goes up on each call above the range, but the warning comes out only when it was
    // still zero. The low side has its own counter, so each side can warn once.
    if (instance.high_temperature_warnings++ == 0)
      report_warning(fitting_range_warning(highest_water_temperature));
    return highest_water_temperature;
  }
  if (t < lowest_water_temperature) {
    if (instance.low_temperature_warnings++ == 0)
      report_warning(fitting_range_warning(lowest_water_temperature));
    return lowest_water_temperature;
  }
  return t;
}

// Keeps the terms of one temperature, matched by exact equality, so repeated calls at one
// temperature skip the powers and exponentials. The reference points to shared state that a call
// at another temperature overwrites. The argument must be limited to the fitted range first: above
// 647.096 K tau turns negative and its fractional powers are not numbers.
Kestrim::LogKState::WaterTerms& Kestrim::water_terms_at(double tc) {
  LogKState::WaterTerms& terms = logk.water_terms;
  if (terms.temperature == tc) return terms;
  const double tk = tc + zero_celsius_kelvin;
  // Density along the saturation line (kg/m3).
  const double tau = 1.0 - tk / 647.096;
  terms.density_sat =
      322.0 * (1.0 + 1.99274064 * std::pow(tau, 1.0 / 3.0) + 1.09965342 * std::pow(tau, 2.0 / 3.0) -
               0.510839303 * std::pow(tau, 5.0 / 3.0) - 1.75493479 * std::pow(tau, 16.0 / 3.0) -
               45.5170352 * std::pow(tau, 43.0 / 3.0) - 674694.45 * std::pow(tau, 110.0 / 3.0));
  // Saturation pressure of pure water (atm).
  terms.saturation = std::exp(11.6702 - 3816.44 / (tk - 46.13));
  // Compression above the saturation pressure.
  terms.compression[0] = (((8.3501912e-11 * tc - 3.6648699e-8) * tc + 6.6780748e-6) * tc -
                          4.1885519e-4) * tc + 0.05188;
  terms.compression[1] = (((6.7024182e-11 - 1.5947241e-13 * tc) * tc - 9.2056269e-9) * tc +
                          3.6696407e-7) * tc - 6.0251348e-6;
  // The four compression terms, each a polynomial in C, are the coefficients of dp, dp^2, dp^3 and
  // dp^3.5 in calc_water_density.
  terms.compression[2] = (((2.3363281e-16 * tc - 9.8952363e-14) * tc + 1.2619821e-11) * tc -
                          4.0133819e-10) * tc - 2.2983596e-9;
  terms.compression[3] = (((1.8113313e-15 - 4.2475324e-18 * tc) * tc - 2.282975e-13) * tc +
                          6.8566831e-12) * tc + 7.0517647e-11;
  // The dielectric constant's terms.
  terms.dielectric_c = 4214200.0 / tk - 8032.5 + 2.1417 * tk;
  terms.dielectric_exp = std::exp((9.469e-7 * tk - 0.0050866) * tk);
  terms.dielectric_d = 3115.9 / (tk - 182.89) - 2.0525;
  // The key is set last, once every term belongs to this temperature.
  terms.temperature = tc;
  return terms;
}

// Returns the density in g/cm3 and also stores it, with the vapour pressure and the
// compressibility. calc_dielectric reads the stored density and compressibility, so this must run
// before it for the same conditions. It can also raise the model's pressure.
double Kestrim::calc_water_density(double t, double p) {
  if (llnl_model_in_force()) return 1.0;
  const double tc = water_function_temperature(t);
  const LogKState::WaterTerms& terms = water_terms_at(tc);
  water.water_density_sat = terms.density_sat;

  // Saturation pressure (atm), lowered by the activity of water.
  double saturation = terms.saturation;
  // An activity of 0.98 lowers the vapour pressure by 2 percent; an activity above 1 leaves it at
  // the value for pure water.
  if (model.water_activity <= 1.0) saturation *= model.water_activity;
  water.vapour_pressure = saturation;

  // The water is kept liquid: a pressure below saturation is raised to it, which also keeps dp
  // positive for the square root below.
  if (p < saturation) p = saturation;
  // The pressure of the solution in use counts too: if it is below saturation, p becomes the
  // saturation pressure even when the argument was higher.
  if (use.solution.in_use && use.solution.entity != nullptr &&
      use.solution.entity->pressure < saturation)
    p = saturation;
  // With a gas phase in use the model's pressure is left alone, and the raised p serves only the
  // density computed here.
  if (!use.gas_phase.in_use) model.pressure_atm = p;

  // Compression above the saturation pressure.
  const double dp = p - saturation + 1e-6;
  const double a = terms.compression[0], b = terms.compression[1];
  const double c = terms.compression[2], d = terms.compression[3];
  const double root = std::sqrt(dp);
  double rho = (((root * d + c) * dp + b) * dp + a) * dp + water.water_density_sat;
  // The floor, in kg/m3, keeps the division by rho on the next line from meeting zero or a
  // negative density.
  rho = std::max(rho, 0.01);
  // The derivative of the density polynomial by pressure, divided by rho. The factors 2, 3 and 3.5
  // are the exponents of the terms they multiply.
  water.water_compressibility = (((3.5 * root * d + 3.0 * c) * dp + 2.0 * b) * dp + a) / rho;
  logk.water_density = rho / 1000.0;
  return logk.water_density;
}

// Derives the Debye-Hueckel and Born terms from the dielectric constant, and returns 1 in every
// case. The temperature is limited to the fitted range, but the pressure is used as given.
int Kestrim::calc_dielectric(double t, double p) {
  if (llnl_model_in_force()) return 1;
  const double tc = water_function_temperature(t);
  const double tk = tc + zero_celsius_kelvin;
  const LogKState::WaterTerms& terms = water_terms_at(tc);
  const double c = terms.dielectric_c;
  const double b_bar = p * bar_per_atm + c;
  const double u = 342.79 * terms.dielectric_exp;
  const double d = terms.dielectric_d;
  // The logarithm vanishes at 1000 bar, so u is the dielectric constant at that pressure and d
  // scales its change with pressure.
  double eps = u + d * std::log(b_bar / (c + 1000.0));
  if (eps <= 0.0) {
    // A positive substitute keeps the divisions by eps and the square root below defined. Unlike
    // the range warnings, this one is repeated each time.
    eps = 10.0;
    report_warning(
        "Relative dielectric constant is negative.\nTemperature is out of range of "
        "parameterization.");
  }
  model.water_dielectric = eps;
  const double g = 0.001671008 / (tk * eps);
  const double root = std::sqrt(g * 1.5136243670478067e25 * logk.water_density / 1000.0);
  // At 298.15 K, eps 78.4 and density 0.997, g is about 7.15e-8 and root about 3.28e7. That gives
  // dh_a near 0.51, dh_b near 0.33 and an A-phi near 0.39.
  water.dh_a = root * g / (2.0 * model.ln10);
  water.dh_b = root / 1e8;
  // The pressure derivative of eps is d / b_bar per bar. Here it is converted to per atm, to match
  // the compressibility; born_q below keeps it per bar.
  water.dh_av = (d / b_bar * bar_per_atm / eps - water.water_compressibility / 3.0) *
                (root * g * gas_constant_l_atm_per_mol_k * 1000.0 * tk);
  water.born_q = d / b_bar / (eps * eps) * volume_model_cm3_bar_per_calorie;
  water.born_z = (1.0 - 1.0 / eps) * volume_model_cm3_bar_per_calorie;
  // A-phi of the specific-ion models.
  activity_steps().set_aphi(*this, tk, root * g / 6.0);
  return 1;
}

namespace {

// Coefficients H_ij of the residual term of the viscosity of ordinary water
// (IAPWS 2008): row i for (1/Tr - 1)^i, column j for (rho_r - 1)^j.
constexpr double viscosity_h[6][7] = {
    {5.20094e-1, 2.22531e-1, -2.81378e-1, 1.61913e-1, -3.25372e-2, 0.0, 0.0},
    {8.50895e-2, 9.99115e-1, -9.06851e-1, 2.57399e-1, 0.0, 0.0, 0.0},
    {-1.08374, 1.88797, -7.72479e-1, 0.0, 0.0, 0.0, 0.0},
    {-2.89555e-1, 1.26613, -4.89837e-1, 0.0, 6.98452e-2, 0.0, -4.35673e-3},
    {0.0, 0.0, -2.57040e-1, 0.0, 0.0, 8.72102e-3, 0.0},
    {0.0, 1.20573e-1, 0.0, 0.0, 0.0, 0.0, -5.93264e-4},
};

// Viscosity of water, mPa s, at kelvin and density (g/cm3), by the IAPWS 2008
// formulation without the critical enhancement.
double pure_water_viscosity(double kelvin, double density) {
  const double tr = kelvin / 647.096;
  const double rr = density / 0.322;
  const double mu0 =
      100.0 * std::sqrt(tr) / (1.67752 + 2.20462 / tr + 0.6366564 / (tr * tr) -
                               0.241605 / (tr * tr * tr));
  const double x = 1.0 / tr - 1.0;
  const double y = rr - 1.0;
  double sum = 0.0;
  double xi = 1.0;
  // xi and yj carry the running powers of x and y, starting at 1, so the first row and the first
  // column enter unscaled.
  for (const auto& row : viscosity_h) {
    double inner = 0.0;
    double yj = 1.0;
    for (double h : row) {
      inner += h * yj;
      yj *= y;
    }
    sum += xi * inner;
    xi *= x;
  }
  return mu0 * std::exp(rr * sum) / 1000.0;
}

// Sums over the ions of a solution for the electrostatic viscosity term:
// moles, charge equivalents and equivalents over the diffusion coefficient.
struct IonSums {
  double moles = 0.0;
  double charges = 0.0;
  // Dividing charges by this gives the mean diffusion coefficient of the ions, a harmonic mean
  // weighted by charge equivalents.
  double charges_over_dw = 0.0;
};

}  // namespace

double Kestrim::dw_at_temperature(double dw, const species_record& species, double kelvin) {
  const double f = species.dw_terms[1];
  // Zero means no further temperature correction. Otherwise the factor is 1 at the reference
  // temperature, and a positive f lowers the coefficient above it.
  if (f == 0.0) return dw;
  return dw * std::exp(f / kelvin - f / reference_kelvin);
}

// Starts from pure water, then adds an electrostatic term and the b and d terms of the species. It
// uses the stored density and dielectric constant, so those must be up to date.
double Kestrim::calc_water_viscosity() {
  const double tk = model.temperature_k;
  water.water_viscosity = pure_water_viscosity(tk, logk.water_density);
  water.solution_viscosity = water.water_viscosity;
  water.water_viscosity_25 = reference_viscosity_mpa_s;
  if (aqueous.viscosity_params_present == 0) return water.solution_viscosity;

  // The cap applies only to the exponentials of the species' b and d terms; the pure-water part
  // uses the full temperature.
  const double t = std::min(model.temperature_c, 200.0);
  const double mu = model.ionic_strength;
  double b_sum = 0.0;
  double d_sum = 0.0;
  double anion_moles = 0.0;
  double anion_volume = 0.0;
  double chloride_volume = 0.0;
  IonSums anions;
  IonSums cations;
  for (const species_record* s : model.model_species) {
    if (s->kind != SK_AQUEOUS && s->kind != SK_HYDROGEN_ION) continue;
    if (values_of(s).log_molality < -9.0) continue;
    const double m = values_of(s).moles / model.water_mass_aq;
    const double z = s->charge;
    const double* v = s->viscosity_terms;  // b0, b1, b2, d1, d2, n, vm factor, b at 25 C, d at 25 C
    if (v[0] != 0.0 || v[1] != 0.0 || v[3] != 0.0) {
      // Given at 25 C, b and d set b0 and d1.
      double b0 = v[0];
      double d1 = v[3];
      if (v[7] != 0.0 || v[8] != 0.0) {
        // Solved backwards so that the expressions below return the given values at 25 C: b1
        // exp(-25 b2) + b0 is then v[7], and d1 exp(-25 d2) is v[8].
        b0 = v[7] - v[1] * std::exp(-25.0 * v[2]);
        d1 = v[8] / std::exp(-25.0 * v[4]);
      }
      b_sum += (v[1] * std::exp(-v[2] * t) + b0) * m;
      // A charge of 1 gives 1 and a charge of 2 gives 3. For a neutral species f * m reduces to
      // mu, so its term follows the ionic strength.
      const double f = z != 0.0 ? (z * z + std::fabs(z)) / 2.0 : mu / m;
      const double n = v[5];
      // An n of 0.5 gives -1.6. At n = 0.4 the middle formula would give -2 and make the divisor e
      // + 2 zero, so 0.4 falls to the last case, where e + 1 removes the mu term.
      const double e = n >= 1.0 ? mu / 3.0 / n : (n > 0.4 ? -0.8 / n : -1.0);
      d_sum += (std::pow(f * m, n) + std::pow(mu, n) * (e + 1.0)) * d1 * std::exp(-v[4] * t) *
               m / (e + 2.0);
    }
    // Neutral species add to the b and d sums only.
    if (z == 0.0) continue;
    double dw = 0.0;
    if (s->dw_terms[0] != 0.0)
      dw = dw_at_temperature(s->dw_terms[0] * mobility_fit_viscosity_mpa_s / water.water_viscosity *
                                 tk / reference_kelvin,
                             *s, tk);
    IonSums& sums = z < 0.0 ? anions : cations;
    if (z < 0.0) {
      double volume = values_of(s).molar_volume_now;
      // Chloride is the reference volume and stays unscaled; other anions are weighted by their
      // own factor.
      if (std::strcmp(s->name, "Cl-") == 0)
        chloride_volume = volume;
      else
        volume *= v[6];
      anion_moles += values_of(s).moles;
      anion_volume += values_of(s).moles * volume;
    }
    // An ion without a diffusion coefficient stays out of the electrostatic sums, though an anion
    // has already been counted in the mean volume.
    if (dw != 0.0) {
      sums.moles += values_of(s).moles;
      sums.charges += values_of(s).moles * std::fabs(z);
      sums.charges_over_dw += values_of(s).moles * std::fabs(z) / dw;
    }
  }

  // The electrostatic term of the mean ion mobilities.
  double a = 0.0;
  // Ions of both signs are needed, since the means below divide by these sums; otherwise a stays
  // zero and the electrostatic term drops out.
  if (cations.moles != 0.0 && anions.moles != 0.0 && cations.charges_over_dw != 0.0 &&
      anions.charges_over_dw != 0.0) {
    const double da = anions.charges / anions.charges_over_dw;
    const double za = anions.charges / anions.moles;
    const double dc = cations.charges / cations.charges_over_dw;
    const double zc = cations.charges / cations.moles;
    const double l = std::sqrt(da * za + dc * zc);
    const double m = std::sqrt((da + dc) * (za + zc));
    // Zero when the mean coefficients of cations and anions are equal, which removes the last part
    // of a.
    const double f = (dc - da) / (l + m);
    const double o = std::sqrt((za + zc) * model.water_dielectric / std::max(zc, za));
    a = std::pow(tk, 1.5) * 4.3787e-14 / (o * da * dc) * ((dc * za + da * zc) / 4.0 - za * zc * f * f);
  }
  double viscosity = water.water_viscosity +
                     std::sqrt((anions.charges + cations.charges) * 0.5 / model.water_mass_aq) * a;

  // Reached with zero when no chloride above the molality cut-off was met; its volume is then
  // computed for the current conditions.
  if (chloride_volume == 0.0) chloride_volume = cl_molar_volume();
  const double mean_volume = anion_moles != 0.0 ? anion_volume / anion_moles : 0.0;
  // With chloride as the only anion the factor is 1. A mean anion volume 1.5 times that of
  // chloride halves the b and d contribution.
  if (mean_volume != 0.0 && chloride_volume != 0.0 && anion_moles != 0.0)
    viscosity += (2.0 - mean_volume / chloride_volume) * water.water_viscosity * (b_sum + d_sum);
  else
    viscosity += water.water_viscosity * (b_sum + d_sum);

  if (viscosity < 0.0) {
    viscosity = 0.0;
    report_warning("viscosity < 0, reset to 0.");
  }
  water.solution_viscosity = viscosity;
  return viscosity;
}

// Zero stands for no chloride species or no volume, and calc_water_viscosity then applies no
// volume factor.
double Kestrim::cl_molar_volume() {
  const species_record* chloride = find_species("Cl-");
  double volume = 0.0;
  if (chloride == nullptr ||
      !species_volume_at(*chloride, model.temperature_c, model.pressure_atm, model.ionic_strength,
                         volume))
    return 0.0;
  return volume;
}

// Sums coefficient times alkalinity from the second token on; the first is used only to name the
// reaction in the error. A secondary master takes precedence over a primary one. A token with
// neither ends the loop, and the partial sum is returned after the error is reported.
double Kestrim::calc_rxn_master_sum(const reaction_record& reaction) {
  double sum = 0.0;
  const std::size_t terms = reaction.term_count();
  for (std::size_t i = 1; i < terms; ++i) {
    const species_record* species = reaction.tokens[i].species;
    const master_record* master = nullptr;
    if (species != nullptr)
      master = species->secondary_master != nullptr ? species->secondary_master
                                                    : species->primary_master;
    if (master == nullptr) {
      const species_record* first = reaction.tokens[0].species;
      report_input_error(std::string("Non-master species in secondary reaction, ") +
                         (first != nullptr ? first->name : "") + ".");
      break;
    }
    sum += reaction.tokens[i].coef * master->alkalinity;
  }
  return sum;
}

// With skip_first set, the stored molar volumes are summed from the second token up to the first
// one without a species. Otherwise rxn_volume_change does the whole reaction.
double Kestrim::rxn_token_sum(const reaction_record& reaction, int skip_first) const {
  double sum = 0.0;
  if (skip_first != 0) {
    for (std::size_t i = 1; i < reaction.tokens.size() && reaction.tokens[i].species != nullptr; ++i)
      sum += reaction.tokens[i].coef * values_of(reaction.tokens[i].species).molar_volume_now;
    return sum;
  }
  bool unused = false;
  return rxn_volume_change(reaction, nullptr, unused);
}

// On false, gfw is left untouched, so the caller must test the result before using it.
bool Kestrim::formula_gfw_cached(const char* formula, double& gfw) {
  // A formula with an element without a weight is remembered with weight
  // -1 (a weight is a sum of positive terms): it has none until the element
  // weights change, which empties the cache.
  auto cached = tables.formula_gfw_cache.find(formula);
  if (cached != tables.formula_gfw_cache.end()) {
    if (cached->second < 0.0) return false;
    gfw = cached->second;
    return true;
  }
  // The parser fills shared work arrays, so a cache miss discards the element counts an earlier
  // caller left there.
  work.element_count_used = 0;
  work.paren_depth = 0;
  const std::string text = formula;
  const char* cursor = text.c_str();
  // A formula that cannot be parsed is not cached, and is parsed again at the next call.
  if (get_elts_in_species(cursor, 1.0) == 0) return false;
  double weight = 0.0;
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    const element_count& entry = work.element_counts[i];
    if (entry.element->formula_weight <= 0.0) {
      tables.formula_gfw_cache.emplace(text, -1.0);
      return false;
    }
    weight += entry.coef * entry.element->formula_weight;
  }
  tables.formula_gfw_cache.emplace(text, weight);
  gfw = weight;
  return true;
}

}  // namespace kestrim
