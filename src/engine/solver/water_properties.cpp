// Properties of pure water at the temperature and pressure of a
// calculation (density, dielectric constant and the Debye-Hueckel and Born
// terms that follow from it), and sums over reactions and formulas: the
// alkalinity of a reaction, its volume change and cached formula weights.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr double lowest_water_temperature = 0.0;     // C
constexpr double highest_water_temperature = 350.0;  // C

std::string fitting_range_warning(double used_temperature) {
  return std::string("Fitting range for dielectric constant of pure water is 0-350 C.\n") +
         "Fitting range for density along the saturation pressure line is 0-374 C,\n" +
         "                         for higher pressures up to 1000 atm    0-300 C.\n" +
         (used_temperature > 0.0 ? "Using temperature of 350 C"
                                 : "Using temperature of 0 C") +
         " for dielectric and density calculation.";
}

}  // namespace

bool Kestrim::llnl_model_in_force() const {
  return !aqueous.llnl_temperatures.empty();
}

double Kestrim::water_function_temperature(double t) {
  // The fits hold from 0 to 350 C; below 0 C they would divide by zero
  // (the dielectric terms at -90.26 C) or give meaningless values.
  if (t > highest_water_temperature) {
    if (water.high_temperature_warnings++ == 0)
      report_warning(fitting_range_warning(highest_water_temperature));
    return highest_water_temperature;
  }
  if (t < lowest_water_temperature) {
    if (water.low_temperature_warnings++ == 0)
      report_warning(fitting_range_warning(lowest_water_temperature));
    return lowest_water_temperature;
  }
  return t;
}

double Kestrim::calc_water_density(double t, double p) {
  if (llnl_model_in_force()) return 1.0;
  const double tc = water_function_temperature(t);
  const double tk = tc + 273.15;

  // Density along the saturation line (kg/m3).
  const double tau = 1.0 - tk / 647.096;
  water.water_density_sat =
      322.0 * (1.0 + 1.99274064 * std::pow(tau, 1.0 / 3.0) + 1.09965342 * std::pow(tau, 2.0 / 3.0) -
               0.510839303 * std::pow(tau, 5.0 / 3.0) - 1.75493479 * std::pow(tau, 16.0 / 3.0) -
               45.5170352 * std::pow(tau, 43.0 / 3.0) - 674694.45 * std::pow(tau, 110.0 / 3.0));

  // Saturation pressure (atm), lowered by the activity of water.
  double saturation = std::exp(11.6702 - 3816.44 / (tk - 46.13));
  if (model.water_activity <= 1.0) saturation *= model.water_activity;
  water.vapour_pressure = saturation;

  if (p < saturation) p = saturation;
  if (use.solution.in_use && use.solution.entity != nullptr &&
      use.solution.entity->pressure < saturation)
    p = saturation;
  if (!use.gas_phase.in_use) model.pressure_atm = p;

  // Compression above the saturation pressure.
  const double dp = p - saturation + 1e-6;
  const double a = (((8.3501912e-11 * tc - 3.6648699e-8) * tc + 6.6780748e-6) * tc -
                    4.1885519e-4) * tc + 0.05188;
  const double b = (((6.7024182e-11 - 1.5947241e-13 * tc) * tc - 9.2056269e-9) * tc +
                    3.6696407e-7) * tc - 6.0251348e-6;
  const double c = (((2.3363281e-16 * tc - 9.8952363e-14) * tc + 1.2619821e-11) * tc -
                    4.0133819e-10) * tc - 2.2983596e-9;
  const double d = (((1.8113313e-15 - 4.2475324e-18 * tc) * tc - 2.282975e-13) * tc +
                    6.8566831e-12) * tc + 7.0517647e-11;
  const double root = std::sqrt(dp);
  double rho = (((root * d + c) * dp + b) * dp + a) * dp + water.water_density_sat;
  rho = std::max(rho, 0.01);
  water.water_compressibility = (((3.5 * root * d + 3.0 * c) * dp + 2.0 * b) * dp + a) / rho;
  logk.water_density = rho / 1000.0;
  return logk.water_density;
}

int Kestrim::calc_dielectric(double t, double p) {
  if (llnl_model_in_force()) return 1;
  const double tk = water_function_temperature(t) + 273.15;
  const double c = 4214200.0 / tk - 8032.5 + 2.1417 * tk;
  const double b_bar = p * 1.01325 + c;
  const double u = 342.79 * std::exp((9.469e-7 * tk - 0.0050866) * tk);
  const double d = 3115.9 / (tk - 182.89) - 2.0525;
  double eps = u + d * std::log(b_bar / (c + 1000.0));
  if (eps <= 0.0) {
    eps = 10.0;
    report_warning(
        "Relative dielectric constant is negative.\nTemperature is out of range of "
        "parameterization.");
  }
  model.water_dielectric = eps;
  const double g = 0.001671008 / (tk * eps);
  const double root = std::sqrt(g * 1.5136243670478067e25 * logk.water_density / 1000.0);
  water.dh_a = root * g / (2.0 * model.ln10);
  water.dh_b = root / 1e8;
  water.dh_av = (d / b_bar * 1.01325 / eps - water.water_compressibility / 3.0) *
                (root * g * 0.0820597 * 1000.0 * tk);
  water.born_q = d / b_bar / (eps * eps) * 41.84004;
  water.born_z = (1.0 - 1.0 / eps) * 41.84004;
  return 1;
}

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
      ++read.input_error_count;
      report_error(std::string("Non-master species in secondary reaction, ") +
                   (first != nullptr ? first->name : "") + ".");
      break;
    }
    sum += reaction.tokens[i].coef * master->alkalinity;
  }
  return sum;
}

double Kestrim::rxn_token_sum(const reaction_record& reaction, int skip_first) const {
  double sum = 0.0;
  if (skip_first != 0) {
    for (std::size_t i = 1; i < reaction.tokens.size() && reaction.tokens[i].species != nullptr; ++i)
      sum += reaction.tokens[i].coef * reaction.tokens[i].species->log_k_terms[LOGK_VM_NOW];
    return sum;
  }
  for (const reaction_token& token : reaction.tokens) {
    if (token.name == nullptr && token.species == nullptr) break;
    if (token.species != nullptr) sum -= token.coef * token.species->log_k_terms[LOGK_VM_NOW];
  }
  return sum;
}

bool Kestrim::formula_gfw_cached(const char* formula, double& gfw) {
  auto cached = tables.formula_gfw_cache.find(formula);
  if (cached != tables.formula_gfw_cache.end()) {
    gfw = cached->second;
    return true;
  }
  work.element_count_used = 0;
  work.paren_depth = 0;
  const std::string text = formula;
  const char* cursor = text.c_str();
  if (get_elts_in_species(cursor, 1.0) == 0) return false;
  double weight = 0.0;
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    const element_count& entry = work.element_counts[i];
    if (entry.element->formula_weight <= 0.0) return false;
    weight += entry.coef * entry.element->formula_weight;
  }
  tables.formula_gfw_cache.emplace(text, weight);
  gfw = weight;
  return true;
}

}  // namespace kestrim
