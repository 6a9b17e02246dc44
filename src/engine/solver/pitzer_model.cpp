// The Pitzer activity model: activity coefficients, the osmotic coefficient
// and the activity of water of concentrated solutions from virial
// interaction parameters between pairs and triples of species.
//
// For the species present in the model (the slot lists of
// engine/setup/pitzer_parameters.cpp), with molalities m, charges z and
// ionic strength I:
//   ln gamma_i = z_i^2 F + sum of the binary, mixing and neutral terms
//                of the parameters naming i + |z_i| sum m_c m_a C
//   F          = the Debye-Hueckel term -A-phi (2/b ln(1 + b sqrt I)
//                + sqrt I / (1 + b sqrt I)) with the derivatives of the
//                beta1, beta2 and unsymmetrical-mixing terms
//   phi        = 1 + 2 f / sum m, f the osmotic sum
// The unsymmetrical mixing of ions of unlike charge uses the J integral,
// approximated by Chebyshev series. On the MacInnes scale Cl- takes the
// mean activity coefficient of KCl and every ion is shifted by its charge
// times the same amount, which leaves mean activity coefficients unchanged.
//
// The solver keeps the activity coefficient of every aqueous species as an
// unknown; these equations give its target, log_gamma_model.

#include <cmath>

#include "engine/base/constants.h"
#include "engine/classes/Exchange.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr double debye_hueckel_b = 1.2;       // b of the Debye-Hueckel term, kg^1/2 mol^-1/2

// Chebyshev coefficients of the J integral for x <= 1 and x > 1.
constexpr double j_series_low[21] = {
    1.925154014814667,  -0.060076477753119, -0.029779077456514, -0.007299499690937,
    0.000388260636404,  0.000636874599598,  0.000036583601823,  -0.000045036975204,
    -0.000004537895710, 0.000002937706971,  0.000000396566462,  -0.000000202099617,
    -0.000000025267769, 0.000000013522610,  0.000000001229405,  -0.000000000821969,
    -0.000000000050847, 0.000000000046333,  0.000000000001943,  -0.000000000002563,
    -0.000000000010991};
constexpr double j_series_high[21] = {
    0.628023320520852,  0.462762985338493,  0.150044637187895,  -0.028796057604906,
    -0.036552745910311, -0.001668087945272, 0.006519840398744,  0.001130378079086,
    -0.000887171310131, -0.000242107641309, 0.000087294451594,  0.000034682122751,
    -0.000004583768938, -0.000003548684306, -0.000000250453880, 0.000000216991779,
    0.000000080779570,  0.000000004558555,  -0.000000006944757, -0.000000002849257,
    0.000000000237816};

// The Debye-Hueckel term of ln gamma with parameter b.
double debye_hueckel_f(double aphi, double root_i, double b) {
  return -aphi * (2.0 / b * std::log(1.0 + b * root_i) + root_i / (1.0 + b * root_i));
}

// Ends the calculation with an error.
void stop_ion_interaction(Kestrim& engine, const char* text) {
  engine.read.last_message = text;
  engine.report_error_and_stop(text);
}

}  // namespace

double Kestrim::pitzer_parameter_value(const pitzer_parameter& p, double tk, double t_ref) {
  const double* a = p.coefs;
  double value = a[0];
  if (std::fabs(tk - t_ref) >= 0.001)
    value = a[0] + a[1] * (1.0 / tk - 1.0 / t_ref) + a[2] * std::log(tk / t_ref) +
            a[3] * (tk - t_ref) + a[4] * (tk * tk - t_ref * t_ref) +
            a[5] * (1.0 / (tk * tk) - 1.0 / (t_ref * t_ref));
  if (p.type == PZ_OTHER || p.type == PZ_EPSILON || p.type == PZ_EPSILON1 || p.type < 0 ||
      p.type > PZ_APHI)
    stop_ion_interaction(*this, "Should not be TYPE_Other in function calc_pitz_param");
  return value;
}

void Kestrim::etheta_j_function(double x, double& j, double& x_j_prime) {
  double z, s;
  const double* c;
  if (x <= 1.0) {
    const double root = std::pow(x, 0.2);
    z = 4.0 * root - 2.0;
    s = 0.4 * root;
    c = j_series_low;
  } else {
    const double root = std::pow(x, -0.1);
    z = (40.0 * root - 22.0) / 9.0;
    s = -(4.0 / 18.0) * root;
    c = j_series_high;
  }
  double b[23] = {};
  double d[23] = {};
  for (int i = 20; i >= 0; --i) {
    b[i] = z * b[i + 1] - b[i + 2] + c[i];
    d[i] = b[i + 1] + z * d[i + 1] - d[i + 2];
  }
  j = x / 4.0 - 1.0 + 0.5 * (b[0] - b[2]);
  x_j_prime = x / 4.0 + s * (d[0] - d[2]);
}

int Kestrim::pitzer_activity_coefficients() {
  IonInteractionTables& t = ion_interaction;
  IonInteractionState& s = ion_interaction_state;
  const double tk = model.temperature_k;
  const double p_atm = model.pressure_atm;
  const double mu = model.ionic_strength;
  const double minimum = iteration_state.settings.minimum_total;
  const int cl_slot = t.macinnes_on == 1 ? t.macinnes_cl_slot : -1;
  std::vector<double>& m = s.molality;
  std::vector<double>& lng = s.ln_gamma;

  // Molalities of the species present.
  for (int slot : s.species_slots) {
    const auto k = static_cast<std::size_t>(slot);
    const species_record* species = t.slots[k];
    s.present[k] = 0;
    m[k] = 0.0;
    const species_calculation& values = values_of(species);
    if (values.in_model != 0) {
      m[k] = pow10_bounded(values.log_molality);
      if (m[k] > minimum) s.present[k] = 1;
    }
  }
  if (cl_slot >= 0) s.present[static_cast<std::size_t>(cl_slot)] = 1;

  // Parameters and water properties at the temperature and pressure.
  if (std::fabs(tk - s.last_temperature) >= 0.001 || std::fabs(p_atm - s.last_pressure) >= 0.1) {
    calc_water_density(tk - zero_celsius_kelvin, p_atm);
    s.parameter_values.resize(s.parameters.size());
    for (std::size_t k = 0; k < s.parameters.size(); ++k)
      s.parameter_values[k] = pitzer_parameter_value(*s.parameters[k], tk, reference_kelvin);
    const pitzer_parameter* kcl[3] = {t.kcl_b0, t.kcl_b1, t.kcl_c0};
    for (int k = 0; k < 3; ++k)
      if (kcl[k] != nullptr) s.kcl_values[k] = pitzer_parameter_value(*kcl[k], tk, reference_kelvin);
    calc_dielectric(tk - zero_celsius_kelvin, p_atm);
    s.last_pressure = p_atm;
    s.last_temperature = tk;
  }
  const double aphi = water.pitzer_aphi;

  double sum_m = 0.0;
  double z_sum = 0.0;  // sum of m |z|
  for (int slot : s.species_slots) {
    const auto k = static_cast<std::size_t>(slot);
    lng[k] = 0.0;
    sum_m += m[k];
    z_sum += m[k] * std::fabs(t.slots[k]->charge);
  }

  // The Debye-Hueckel term, with b lowered above 1 atm for ions of charge
  // 1 (f1) and 2 (f2).
  const double root_i = std::sqrt(mu);
  double f0 = debye_hueckel_f(aphi, root_i, debye_hueckel_b);
  double f1 = f0, f2 = f0;
  if (p_atm > 1.0) {
    const double s1 = ((tk - 250.0) * (tk - 250.0) * 1.93e-9 + 7e-5) * p_atm;
    const double s2 = tk > 263.0 ? std::pow(tk - 263.0, 2.773) * 9.65e-10 * std::pow(p_atm, 0.623) : s1;
    f1 = debye_hueckel_f(aphi, root_i, debye_hueckel_b - std::min(0.2, s1));
    f2 = debye_hueckel_f(aphi, root_i, debye_hueckel_b - std::min(0.2, s2));
  }

  // ln gamma+- of KCl at this ionic strength, for the MacInnes scale.
  double ln_kcl = f1;
  if (t.kcl_b0 != nullptr) ln_kcl += 2.0 * mu * s.kcl_values[0];
  if (t.kcl_b1 != nullptr && mu > 0.0) {
    const double x = 2.0 * root_i;
    ln_kcl += 2.0 * mu * s.kcl_values[1] * (1.0 - std::exp(-x) * (1.0 + x - 0.5 * x * x)) / (x * x);
  }
  if (t.kcl_c0 != nullptr) ln_kcl += 1.5 * mu * mu * s.kcl_values[2];

  // Unsymmetrical mixing terms of each pair of charges.
  if (t.etheta_on == 1) {
    const double x = 6.0 * aphi * root_i;
    s.etheta.resize(t.theta_params.size());
    s.etheta_prime.resize(t.theta_params.size());
    for (const auto& pair : t.theta_params) {
      const double z1 = pair->z1, z2 = pair->z2;
      const auto k = static_cast<std::size_t>(pair->index);
      if (z1 == z2 || mu <= 0.0) {
        s.etheta[k] = s.etheta_prime[k] = 0.0;
        continue;
      }
      double j12, jp12, j11, jp11, j22, jp22;
      etheta_j_function(x * z1 * z2, j12, jp12);
      etheta_j_function(x * z1 * z1, j11, jp11);
      etheta_j_function(x * z2 * z2, j22, jp22);
      s.etheta[k] = z1 * z2 / (4.0 * mu) * (j12 - 0.5 * j11 - 0.5 * j22);
      s.etheta_prime[k] =
          z1 * z2 / (8.0 * mu * mu) * (jp12 - 0.5 * jp11 - 0.5 * jp22) - s.etheta[k] / mu;
    }
  }

  // The parameters' terms of ln gamma, of F and of the osmotic sum.
  double osmotic = -aphi * mu * root_i / (1.0 + debye_hueckel_b * root_i);
  double c_sum = 0.0;
  for (std::size_t n = 0; n < s.parameters.size(); ++n) {
    const pitzer_parameter* p = s.parameters[n];
    const auto i = static_cast<std::size_t>(p->species_index[0]);
    const auto j = static_cast<std::size_t>(p->species_index[1]);
    const double v = s.parameter_values[n];
    switch (p->type) {
      case PZ_B0:
      case PZ_THETA:
        lng[i] += 2.0 * m[j] * v;
        lng[j] += 2.0 * m[i] * v;
        osmotic += m[i] * m[j] * v;
        break;
      case PZ_B1:
      case PZ_B2: {
        if (v == 0.0) break;
        const double x = p->alpha * root_i;
        double g = 0.0, g_prime = 0.0;
        if (x != 0.0) {
          const double e = std::exp(-x);
          const double x2 = x * x;
          g = 2.0 * (1.0 - (1.0 + x) * e) / x2;
          g_prime = -2.0 * (1.0 - (1.0 + x + 0.5 * x2) * e) / x2;
          osmotic += e * m[i] * m[j] * v;
        } else {
          osmotic += m[i] * m[j] * v;
        }
        lng[i] += 2.0 * m[j] * v * g;
        lng[j] += 2.0 * m[i] * v * g;
        if (mu > 0.0) {
          const double df = m[i] * m[j] * v * g_prime / mu;
          f0 += df;
          f1 += df;
          f2 += df;
        }
        break;
      }
      case PZ_C0: {
        const double c =
            v / (2.0 * std::sqrt(std::fabs(t.slots[i]->charge * t.slots[j]->charge)));
        c_sum += m[i] * m[j] * c;
        lng[i] += m[j] * z_sum * c;
        lng[j] += m[i] * z_sum * c;
        osmotic += m[i] * m[j] * z_sum * c;
        break;
      }
      case PZ_LAMBDA:
        lng[i] += v * m[j] * p->gamma_factors[0];
        lng[j] += v * m[i] * p->gamma_factors[1];
        osmotic += m[i] * m[j] * v * p->osmotic_factor;
        break;
      case PZ_ZETA:
      case PZ_PSI:
      case PZ_ETA: {
        const auto k = static_cast<std::size_t>(p->species_index[2]);
        if (s.present[k] != 1) break;
        lng[i] += m[j] * m[k] * v;
        lng[j] += m[i] * m[k] * v;
        lng[k] += m[i] * m[j] * v;
        osmotic += m[i] * m[j] * m[k] * v;
        break;
      }
      case PZ_MU: {
        const auto k = static_cast<std::size_t>(p->species_index[2]);
        if (s.present[k] != 1) break;
        lng[i] += m[j] * m[k] * v * p->gamma_factors[0];
        lng[j] += m[i] * m[k] * v * p->gamma_factors[1];
        lng[k] += m[i] * m[j] * v * p->gamma_factors[2];
        osmotic += m[i] * m[j] * m[k] * v * p->osmotic_factor;
        break;
      }
      case PZ_ETHETA: {
        if (t.etheta_on != 1 || p->charge_pair == nullptr) break;
        const auto pair = static_cast<std::size_t>(p->charge_pair->index);
        const double e = s.etheta[pair];
        const double e_prime = s.etheta_prime[pair];
        lng[i] += 2.0 * m[j] * e;
        lng[j] += 2.0 * m[i] * e;
        const double df = m[i] * m[j] * e_prime;
        f0 += df;
        f1 += df;
        f2 += df;
        osmotic += (e_prime * mu + e) * m[i] * m[j];
        break;
      }
      case PZ_ALPHAS:
        break;
      default:
        stop_ion_interaction(*this, "TYPE_Other in pitz_param list.");
    }
  }

  for (int slot : s.ion_slots) {
    const auto k = static_cast<std::size_t>(slot);
    const double z = t.slots[k]->charge;
    const double az = std::fabs(z);
    const double f = az == 1.0 ? f1 : (az == 2.0 ? f2 : f0);
    lng[k] += z * z * f + az * c_sum;
  }

  if (cl_slot >= 0) {
    const double shift = lng[static_cast<std::size_t>(cl_slot)] - ln_kcl;
    for (int slot : s.species_slots) {
      const auto k = static_cast<std::size_t>(slot);
      lng[k] += t.slots[k]->charge * shift;
    }
  }

  s.osmotic_coefficient = sum_m > 0.0 ? 1.0 + 2.0 * osmotic / sum_m : 1.0;
  s.model_water_activity = std::exp(-sum_m * s.osmotic_coefficient / water_mol_per_kg);
  for (int slot : s.species_slots) {
    const auto k = static_cast<std::size_t>(slot);
    values_of(t.slots[k]).log_gamma_model = lng[k] / model.ln10;
  }
  return 1;
}

int Kestrim::pitzer_gammas_entry(int with_exchange) {
  update_all_log_k(model.temperature_c, model.pressure_atm);
  const cxxSurface* surface = use.surface.entity_in_use();
  const bool cd_music = surface != nullptr && surface->type == cxxSurface::type_cd_music;
  const double log_aw =
      tables.water_species != nullptr ? values_of(tables.water_species).log_activity : 0.0;
  for (const species_record* s : model.model_species) {
    if (s->activity_form == 6) {
      const double total = site_total_of_species(*s, SK_SURFACE);
      const double q = cd_music ? 1.0 : s->equivalents;
      values_of(s).log_gamma = total > 0.0 && q > 0.0 ? std::log10(q / total) : 0.0;
      values_of(s).dgamma = 0.0;
    } else if (s->activity_form == 9) {
      // The mole-fraction convention of water, which is also its model
      // value: the activity-coefficient unknown of water has nothing to do.
      values_of(s).log_gamma = std::log10(std::pow(10.0, log_aw) * tables.water_gfw);
      values_of(s).log_gamma_model = values_of(s).log_gamma;
      values_of(s).dgamma = 0.0;
    }
  }
  const cxxExchange* exchange = use.exchange.entity_in_use();
  if (with_exchange != 1 || exchange == nullptr || model.model_species.empty()) return 1;
  for (const species_record* s : model.model_species) {
    if (s->activity_form != 4) continue;
    const double total = site_total_of_species(*s, SK_EXCHANGE);
    species_calculation& values = values_of(s);
    values.log_gamma = 0.0;
    values.dgamma = 0.0;
    if (s->primary_master != nullptr) continue;
    if (s->equivalents != 0.0 && total > 0.0)
      values.log_gamma = std::log10(std::fabs(s->equivalents) / total);
    if (exchange->pitzer_gammas_on()) {
      const reaction_record& reaction = values.model_reaction;
      const std::size_t terms = reaction.term_count();
      for (std::size_t i = 1; i < terms; ++i) {
        const species_record* term = reaction.tokens[i].species;
        if (term == nullptr || (term->kind == SK_EXCHANGE && term->primary_master != nullptr))
          continue;
        values.log_gamma += reaction.tokens[i].coef * values_of(term).log_gamma;
      }
    }
    if (s->gamma_c != 0.0 && values.moles != 0.0) calc_exchange_gamma(*s);
  }
  return 1;
}

}  // namespace kestrim
