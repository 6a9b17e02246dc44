// The specific-ion interaction theory (SIT): a Debye-Hueckel term with
// 1 + 1.5 sqrt(I) in its denominator and binary interaction coefficients:
//   log gamma_i = -z_i^2 A sqrt(I) / (1 + 1.5 sqrt(I))
//                 + sum_j (epsilon_ij + I epsilon1_ij) m_j
// with A = 3 A-phi / ln 10. The osmotic coefficient follows from the
// Gibbs-Duhem relation of the same terms. The slot lists and parameters of
// the current model are those of engine/setup/pitzer_parameters.cpp.

#include <cmath>

#include "engine/base/constants.h"
#include "engine/classes/Exchange.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The cube of this constant, 3.375, appears as a literal in the osmotic term of
// sit_activity_coefficients, so the two have to change together.
constexpr double sit_debye_hueckel_b = 1.5;  // kg^1/2 mol^-1/2

// A SIT parameter at tk kelvin (the expression without the 1/T^2 term).
double sit_parameter_value(const pitzer_parameter& p, double tk) {
  // The two literals are 1/298.15 and 298.15 squared. The temperature terms therefore fade out
  // smoothly towards a[0] only while reference_kelvin is that same temperature.
  const double* a = p.coefs;
  if (std::fabs(tk - reference_kelvin) < 0.01) return a[0];
  return a[0] + a[1] * (1.0 / tk - 0.0033540164346805303) + a[2] * std::log(tk / reference_kelvin) +
         a[3] * (tk - reference_kelvin) + a[4] * (tk * tk - 88893.4225);
}

}  // namespace

// Works in log10 throughout: molalities first, then temperature-dependent parameters if they are
// stale, then the binary sums, then the Debye-Hueckel term of the ions. A slot number indexes
// t.slots, the molalities and the log gammas alike, so the three must stay parallel.
int Kestrim::sit_activity_coefficients() {
  const IonInteractionTables& t = ion_interaction;
  IonInteractionState& s = ion_interaction_state;
  const double tk = model.temperature_k;
  const double p_atm = model.pressure_atm;
  const double mu = model.ionic_strength;
  const double log_minimum = std::log10(iteration_state.settings.minimum_total);
  std::vector<double>& m = s.molality;
  std::vector<double>& log_gamma = s.ln_gamma;  // log10 in this model

  for (int slot : s.species_slots) {
    const auto k = static_cast<std::size_t>(slot);
    const double lm = values_of(t.slots[k]).log_molality;
    // A species at or below the minimum total counts as absent and adds nothing to its partners.
    // It still receives its own coefficient from the species that are present.
    m[k] = lm > log_minimum ? pow10_bounded(lm) : 0.0;
  }

  // The parameters are evaluated again only after a move of 0.001 K or 0.1 atm. A changed
  // parameter list does not trigger this by itself, so code that rebuilds s.parameters must also
  // invalidate the stored temperature or pressure, or the values no longer match the list.
  if (std::fabs(tk - s.last_temperature) >= 0.001 || std::fabs(p_atm - s.last_pressure) >= 0.1) {
    calc_water_density(tk - zero_celsius_kelvin, p_atm);
    s.parameter_values.resize(s.parameters.size());
    for (std::size_t k = 0; k < s.parameters.size(); ++k) {
      const pitzer_parameter* p = s.parameters[k];
      if (p->type != PZ_EPSILON && p->type != PZ_EPSILON1) {
        read.last_message = "Should not be TYPE_Other in function calc_sit_param";
        report_error_and_stop(read.last_message);
      }
      s.parameter_values[k] = sit_parameter_value(*p, tk);
    }
    calc_dielectric(tk - zero_celsius_kelvin, p_atm);
    s.sit_aphi = water.pitzer_aphi;
    // The conditions are recorded only after the parameters and the Debye-Hueckel slope have been
    // renewed, because they vouch for both on later calls.
    s.last_pressure = p_atm;
    s.last_temperature = tk;
  }

  double sum_m = 0.0;
  for (int slot : s.species_slots) {
    const auto k = static_cast<std::size_t>(slot);
    // The parameter loop below accumulates with +=, so each entry has to be cleared first.
    log_gamma[k] = 0.0;
    sum_m += m[k];
  }
  // Dividing by ln 10 turns the slope into log10 units: an A-phi of 0.39 gives 3 * 0.39 / 2.3026 =
  // 0.508.
  const double a = 3.0 * s.sit_aphi / model.ln10;
  const double root_i = std::sqrt(mu);
  const double u = 1.0 + sit_debye_hueckel_b * root_i;
  // This part is zero at zero ionic strength, where u is 1. At I = 1, u is 2.5 and the bracket is
  // 2.5 - 1.833 - 0.4 = 0.267, so a slope of 0.508 gives about -0.080.
  double osmotic = -(2.0 * a / 3.375) * (u - 2.0 * std::log(u) - 1.0 / u);
  for (std::size_t n = 0; n < s.parameters.size(); ++n) {
    const pitzer_parameter* p = s.parameters[n];
    const auto i = static_cast<std::size_t>(p->species_index[0]);
    const auto j = static_cast<std::size_t>(p->species_index[1]);
    const double v = s.parameter_values[n];
    const bool neutral_pair = t.slots[i]->charge == 0.0 && t.slots[j]->charge == 0.0;
    if (p->type == PZ_EPSILON) {
      // One parameter serves both partners, each weighted with the molality of the other, so a
      // pair needs to be listed only once.
      log_gamma[i] += v * m[j];
      log_gamma[j] += v * m[i];
      osmotic += m[i] * m[j] * v * (neutral_pair ? 0.5 : 1.0);
    } else if (p->type == PZ_EPSILON1) {
      log_gamma[i] += mu * v * m[j];
      log_gamma[j] += mu * v * m[i];
      osmotic += m[i] * m[j] * v * (1.0 + (neutral_pair ? 0.5 : 1.0) * mu);
    } else {
      read.last_message = "TYPE_Other in pitz_param list.";
      report_error_and_stop(read.last_message);
    }
  }
  for (int slot : s.ion_slots) {
    const auto k = static_cast<std::size_t>(slot);
    const double z = t.slots[k]->charge;
    // Neutral species are not in this loop's list and keep the binary sum alone. For z = 2, I = 1
    // and a slope of 0.508 the term is 4 * 0.508 / 2.5 = 0.81.
    log_gamma[k] -= z * z * a * root_i / u;
  }

  // The sum is in log10 units, and ln 10 brings it back to natural ones. With no solutes the
  // coefficient is set to 1, which avoids a division by zero and makes the water activity on the
  // next line exactly 1.
  s.osmotic_coefficient = sum_m > 0.0 ? 1.0 + osmotic * model.ln10 / sum_m : 1.0;
  s.model_water_activity = std::exp(-sum_m * s.osmotic_coefficient / water_mol_per_kg);
  for (int slot : s.species_slots) {
    const auto k = static_cast<std::size_t>(slot);
    values_of(t.slots[k]).log_gamma_model = log_gamma[k];
  }
  return 1;
}

int Kestrim::sit_gammas_entry() {
  // Water and surface species as in the Pitzer model; exchange species
  // below, whenever an exchanger is in use.
  pitzer_gammas_entry(0);
  const cxxExchange* exchange = use.exchange.entity_in_use();
  if (exchange == nullptr || model.model_species.empty()) return 1;
  for (const species_record* s : model.model_species) {
    // Other activity forms keep whatever pitzer_gammas_entry left in them.
    if (s->activity_form != 4) continue;
    double total = 0.0;
    species_calculation& values = values_of(s);
    const reaction_record& reaction = values.model_reaction;
    const std::size_t terms = reaction.term_count();
    // The first exchange master found after token 0 supplies the site total. If there is none,
    // total stays 0 and the logarithm below is skipped.
    for (std::size_t i = 1; i < terms; ++i) {
      const species_record* term = reaction.tokens[i].species;
      if (term != nullptr && term->kind == SK_EXCHANGE && term->primary_master != nullptr) {
        total = site_unknown_total(*term->primary_master);
        break;
      }
    }
    values.site_total = total;
    values.log_gamma = 0.0;
    values.dgamma = 0.0;
    // The exchange master itself keeps a log gamma of 0, as the reference for the species formed
    // from it.
    if (s->primary_master != nullptr) continue;
    // Since calc_molalities subtracts log gamma, this term scales the moles by total /
    // equivalents. With 2 equivalents and 0.1 mol of sites it is log10(20) = 1.30, a twentyfold
    // reduction.
    if (s->equivalents != 0.0 && total > 0.0)
      values.log_gamma = std::log10(std::fabs(s->equivalents) / total);
    if (!exchange->pitzer_gammas_on()) continue;
    for (std::size_t i = 1; i < terms; ++i) {
      const species_record* term = reaction.tokens[i].species;
      if (term == nullptr || (term->kind == SK_EXCHANGE && term->primary_master != nullptr))
        continue;
      // The species takes on the coefficients of the dissolved species it forms from, weighted by
      // stoichiometry, so their log_gamma and dgamma must be current before this loop.
      values.log_gamma += reaction.tokens[i].coef * values_of(term).log_gamma;
      values.dgamma += reaction.tokens[i].coef * values_of(term).dgamma;
    }
  }
  return 1;
}

}  // namespace kestrim
