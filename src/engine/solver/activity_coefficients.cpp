// Activity coefficients of the ion-association model: for every species of
// the model log10 gamma at the current ionic strength and temperature, and
// its slope d(ln gamma)/d(mu) times the moles of the species, which the
// Jacobian needs for the ionic-strength column.
//
// The equations, chosen per species by its activity form:
//   0 neutral               log gamma = b mu
//   1 Davies                log gamma = -A z^2 (sqrt(mu) / (1 + sqrt(mu)) - 0.3 mu)
//   2 extended Debye-Hueckel log gamma = -A z^2 sqrt(mu) / (1 + B a sqrt(mu)) + b mu
//   7 the same with A, B and b-dot interpolated in the LLNL tables
//   8 the LLNL polynomial of dissolved CO2
//   9 water: log (a_w M_w), so that the activity of water is its mole fraction
//   4, 6 exchange and surface species: the equivalent fraction of the sites
//     (log (equivalents / total sites)), for exchange species optionally with
//     an aqueous activity coefficient of the exchanged ion.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/classes/Exchange.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// log10 gamma and d(ln gamma)/d(mu) of one ion.
struct IonGamma {
  double log_gamma = 0.0;
  double ln_slope = 0.0;
};

// The constants of one evaluation: the ionic-strength terms and the
// Debye-Hueckel constants at the temperature.
struct GammaConstants {
  double mu = 0.0;
  double root = 0.0;          // sqrt(mu)
  double davies = 0.0;        // sqrt(mu) / (1 + sqrt(mu)) - 0.3 mu
  double davies_slope = 0.0;  // d(ln gamma)/d(mu) of Davies for z = 1
  double ln10 = 0.0;
  double a_dh = 0.0;
  double b_dh = 0.0;
  double llnl_a = 0.0;
  double llnl_b = 0.0;
  double llnl_bdot = 0.0;
};

// Extended Debye-Hueckel with constants a_dh, b_dh and b-dot; a is the ion
// size in Angstrom.
IonGamma debye_hueckel_gamma(const GammaConstants& k, double a_dh, double b_dh, double bdot,
                             double a, double z2) {
  const double denominator = b_dh * a * k.root + 1.0;
  return {k.mu * bdot - a_dh * k.root * z2 / denominator,
          (-a_dh / (2.0 * k.root) * z2 / (denominator * denominator) + bdot) * k.ln10};
}

// An ion of squared charge z2 by activity form: 1 Davies, 2 extended
// Debye-Hueckel with the ion's a and b-dot, 7 the same with the LLNL
// constants (b-dot included).
IonGamma ion_gamma(const GammaConstants& k, int form, double a, double bdot, double z2) {
  switch (form) {
    case 1: return {-k.a_dh * z2 * k.davies, z2 * k.davies_slope};
    case 2: return debye_hueckel_gamma(k, k.a_dh, k.b_dh, bdot, a, z2);
    default: return debye_hueckel_gamma(k, k.llnl_a, k.llnl_b, k.llnl_bdot, a, z2);
  }
}

// Ends the calculation with an error.
void stop_calculation(Kestrim& engine, const char* text) {
  engine.read.last_message = text;
  engine.report_error_and_stop(text);
}

// The master species of an exchanger or surface site (kind) among the terms
// after the first of a species' reaction, or null.
const species_record* site_master_species(const Kestrim& engine, const species_record& species,
                                          int kind) {
  const reaction_record& reaction = engine.values_of(species).model_reaction;
  const std::size_t terms = reaction.term_count();
  for (std::size_t i = 1; i < terms; ++i) {
    const species_record* term = reaction.tokens[i].species;
    if (term != nullptr && term->kind == kind && term->primary_master != nullptr) return term;
  }
  return nullptr;
}

// An exchange species: the equivalent fraction of its exchanger, with the
// activity coefficient of the exchanged ion when the exchanger asks for it.
void exchange_species_gamma(Kestrim& engine, const GammaConstants& k, const species_record& s) {
  const double total = engine.site_total_of_species(s, SK_EXCHANGE);
  const bool master = s.primary_master != nullptr;
  // The exchanged aqueous ion: its coefficient and charge.
  double c = 0.0;
  double w = 0.0;
  const reaction_record& reaction = engine.values_of(s).model_reaction;
  const std::size_t terms = reaction.term_count();
  for (std::size_t i = 1; i < terms; ++i) {
    const species_record* term = reaction.tokens[i].species;
    if (term != nullptr && (term->kind == SK_AQUEOUS || term->kind == SK_HYDROGEN_ION)) {
      c = reaction.tokens[i].coef;
      w = term->charge;
      break;
    }
  }
  species_calculation& values = engine.values_of(s);
  values.log_gamma = !master && total > 0.0 && s.equivalents != 0.0
                         ? std::log10(std::fabs(s.equivalents) / total)
                         : 0.0;
  values.dgamma = 0.0;
  const cxxExchange* exchange = engine.use.exchange.entity_in_use();
  const int form = s.exchange_activity_form;
  if (exchange != nullptr && exchange->pitzer_gammas_on() && !master && total > 0.0 &&
      (form == 1 || form == 2 || form == 7)) {
    if (form == 7 && !engine.llnl_model_in_force())
      stop_calculation(engine, "LLNL_AQUEOUS_MODEL_PARAMETERS not defined.");
    const IonGamma g = ion_gamma(k, form, s.gamma_a, s.gamma_b, w * w);
    values.log_gamma += g.log_gamma * c;
    values.dgamma = g.ln_slope * c * values.moles;
  }
  if (!master && s.gamma_c != 0.0 && values.moles != 0.0) engine.calc_exchange_gamma(s);
}

}  // namespace

double Kestrim::site_total_of_species(const species_record& species, int kind) {
  const species_record* master = site_master_species(*this, species, kind);
  const double total = master != nullptr ? site_unknown_total(*master->primary_master) : 0.0;
  values_of(species).site_total = total;
  return total;
}

double Kestrim::site_unknown_total(const master_record& master) const {
  const unknown_record* site = values_of(master).unknown;
  return site != nullptr ? site->total : 0.0;
}

// The specific-ion models keep the aqueous activity coefficients as
// unknowns: their step sets only water, surface and exchange species.
int Kestrim::calc_gammas(double mu) { return activity_steps().gammas(*this, mu); }

int Kestrim::ion_association_gammas(double mu) {
  if (mu <= 0.0) mu = 1e-10;

  solver.llnl_a = solver.llnl_b = solver.llnl_bdot = 0.0;
  update_all_log_k(model.temperature_c, model.pressure_atm);
  GammaConstants k;
  k.mu = mu;
  k.root = std::sqrt(mu);
  k.ln10 = model.ln10;
  k.a_dh = water.dh_a;
  k.b_dh = water.dh_b;
  k.davies = k.root / (k.root + 1.0) - 0.3 * mu;
  k.davies_slope =
      -k.a_dh * k.ln10 * (1.0 / (2.0 * k.root * (k.root + 1.0) * (k.root + 1.0)) - 0.3);

  // LLNL constants at the temperature, interpolated linearly between the
  // neighbouring table temperatures, and the terms of dissolved CO2.
  const bool llnl = llnl_model_in_force();
  IonGamma co2;
  if (llnl) {
    const std::vector<double>& temps = aqueous.llnl_temperatures;
    const std::size_t count = temps.size();
    const double t = model.temperature_c;
    if (!(t >= temps.front() && t <= temps.back()) || aqueous.llnl_adh.size() < count ||
        aqueous.llnl_bdh.size() < count || aqueous.llnl_bdot.size() < count)
      stop_calculation(*this, "Temperature out of range of LLNL_AQUEOUS_MODEL parameters");
    std::size_t i = 0;
    std::size_t j = count - 1;
    for (std::size_t p = 0; p < count; ++p)
      if (temps[p] <= t) i = p;
    for (std::size_t p = count; p-- > 0;)
      if (temps[p] >= t) j = p;
    const double w = i == j ? 1.0 : (t - temps[i]) / (temps[j] - temps[i]);
    solver.llnl_a = k.llnl_a = w * aqueous.llnl_adh[j] + (1.0 - w) * aqueous.llnl_adh[i];
    solver.llnl_b = k.llnl_b = w * aqueous.llnl_bdh[j] + (1.0 - w) * aqueous.llnl_bdh[i];
    solver.llnl_bdot = k.llnl_bdot = w * aqueous.llnl_bdot[j] + (1.0 - w) * aqueous.llnl_bdot[i];

    double c[5] = {};
    const std::vector<double>& coefs = aqueous.llnl_co2_coefs;
    for (std::size_t p = 0; p < 5 && p < coefs.size(); ++p) c[p] = coefs[p];
    const double tk = model.temperature_k;
    const double e = tk * c[1] + c[0] + c[2] / tk;
    const double f = tk * c[4] + c[3];
    co2.log_gamma = (e * mu - mu / (mu + 1.0) * f) / k.ln10;
    co2.ln_slope = e - f / ((mu + 1.0) * (mu + 1.0));
  }

  const cxxSurface* surface = use.surface.entity_in_use();
  const bool cd_music = surface != nullptr && surface->type == cxxSurface::type_cd_music;

  for (const species_record* s : model.model_species) {
    const double z2 = s->charge * s->charge;
    IonGamma g;
    switch (s->activity_form) {
      case 0:
        g = {mu * s->gamma_b, s->gamma_b * k.ln10};
        break;
      case 1:
      case 2:
        g = ion_gamma(k, s->activity_form, s->gamma_a, s->gamma_b, z2);
        break;
      case 4:
        if (solver.numerical_pass != 1) exchange_species_gamma(*this, k, *s);
        continue;
      case 6: {
        const double total = site_total_of_species(*s, SK_SURFACE);
        const double q = cd_music ? 1.0 : s->equivalents;
        g.log_gamma = total > 0.0 && q > 0.0 ? std::log10(q / total) : 0.0;
        break;
      }
      case 7:
        if (!llnl) stop_calculation(*this, "LLNL_AQUEOUS_MODEL_PARAMETERS not defined.");
        if (s->charge != 0.0) g = ion_gamma(k, 7, s->gamma_a, 0.0, z2);
        break;
      case 8:
        if (!llnl) stop_calculation(*this, "LLNL_AQUEOUS_MODEL_PARAMETERS not defined.");
        g = co2;
        break;
      case 9: {
        const double log_aw =
            tables.water_species != nullptr ? values_of(tables.water_species).log_activity : 0.0;
        g.log_gamma = std::log10(std::pow(10.0, log_aw) * tables.water_gfw);
        break;
      }
      default:
        break;
    }
    species_calculation& values = values_of(s);
    values.log_gamma = g.log_gamma;
    values.dgamma = g.ln_slope * values.moles;
  }
  return 1;
}

int Kestrim::calc_exchange_gamma(const species_record& species) {
  const species_record* master = site_master_species(*this, species, SK_EXCHANGE);
  if (master == nullptr) return 0;
  // The equivalents of all exchange species on the same exchanger.
  double sum = 0.0;
  for (const species_record* other : model.model_species) {
    if (other->activity_form != 4 || other->primary_master != nullptr) continue;
    const reaction_record& reaction = values_of(other).model_reaction;
    const std::size_t terms = reaction.term_count();
    for (std::size_t i = 1; i < terms; ++i)
      if (reaction.tokens[i].species == master) {
        sum += values_of(other).moles * other->equivalents;
        break;
      }
  }
  // Without equivalents on the exchanger the fraction is undefined.
  if (sum <= 0.0) return 0;
  const double af = species.gamma_c;
  const double damping = af <= 2.0 ? 0.5 : std::min(0.8, (af - 2.0) / 10.0 + 0.5);
  species_calculation& values = values_of(species);
  const double beta = (1.0 - damping) * std::min(1.0, values.moles * species.equivalents / sum) +
                      damping * values.equiv_fraction;
  values.log_gamma -= (1.0 - beta) * af;
  values.equiv_fraction = beta;
  return 0;
}

}  // namespace kestrim
