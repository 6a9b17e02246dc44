// Log K of the model's reactions at the temperature and pressure of a
// calculation: the van 't Hoff term and the analytical expression, molar
// volumes of aqueous species, and the pressure term from the volume change
// of each reaction.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/constants.h"
#include "engine/classes/SSassemblage.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The volume terms divide by t + 45.15; below 0 C they are taken at 0 C, as
// the water properties are (which warn about it).
constexpr double lowest_volume_temperature = 0.0;

}  // namespace

namespace {

// Log K at kelvin without the pressure term; rt10 is R T ln 10.
double temperature_log_k(const double* terms, double kelvin, double rt10) {
  return terms[LOGK_25] -
         terms[LOGK_DELTA_H] * (reference_kelvin - kelvin) / (rt10 * reference_kelvin) +
         terms[2] + terms[3] * kelvin + terms[4] / kelvin + terms[5] * std::log10(kelvin) +
         terms[6] / (kelvin * kelvin) + terms[7] * kelvin * kelvin;
}

// Log K with the pressure term: the volume change in cm3/mol times Pa is
// 1e-6 J, 1e-9 kJ; the data hold at 1 atm, and at or below it no term is
// taken.
double with_pressure_term(double log_k, const double* terms, double rt10, double pascal) {
  if (pascal - pascal_per_atm > 0.0)
    log_k -= terms[LOGK_DELTA_V] * 1e-9 * (pascal - pascal_per_atm) / rt10;
  return log_k;
}

}  // namespace

double Kestrim::log_k_at_tp(const double* terms, double kelvin, double pascal) const {
  const double rt10 = kelvin * gas_constant_kj_per_mol_k * model.ln10;
  return with_pressure_term(temperature_log_k(terms, kelvin, rt10), terms, rt10, pascal);
}

bool Kestrim::species_volume_at(const species_record& species, double t, double p, double mu,
                                double& volume) const {
  const double* vm = species.log_k_terms;
  const double z = species.charge;
  const double root_mu = std::sqrt(mu);
  const double debye_hueckel = z * z * 0.5 * water.dh_av * root_mu;
  if (vm[11] != 0.0) {
    const double psi = p * bar_per_atm + 2600.0;  // bar
    const double theta = t + 45.15;
    volume = vm[11] + vm[12] / psi + (vm[13] + vm[14] / psi) / theta - vm[15] * water.born_q;
    if (z != 0.0) {
      const double ion_size = vm[16];
      volume += ion_size >= 1e-5 ? debye_hueckel / (1.0 + ion_size * water.dh_b * root_mu)
                                 : debye_hueckel;
      if (vm[17] != 0.0 || vm[18] != 0.0 || vm[19] != 0.0) {
        const double power = vm[20] == 1.0 ? mu : std::pow(mu, vm[20]);
        volume += power * (vm[17] + vm[18] / theta + vm[19] * theta);
      }
    }
    return true;
  }
  const double* m = species.millero_terms;
  if (m[0] != 0.0) {
    volume = m[0] + m[1] * t + m[2] * t * t;
    if (z != 0.0) volume += (m[3] + m[4] * t + m[5] * t * t) * mu + debye_hueckel;
    return true;
  }
  return false;
}

void Kestrim::species_molar_volumes(double t, double p) {
  logk.volumes_follow_ionic_strength = false;
  if (llnl_model_in_force()) return;
  t = std::max(t, lowest_volume_temperature);
  for (const species_record* species : model.model_species) {
    if (species == tables.water_species) {
      values_of(species).molar_volume_now = water_molar_mass_g_per_mol / logk.water_density;
      continue;
    }
    double volume;
    if (!species_volume_at(*species, t, p, model.ionic_strength, volume)) continue;
    // A charged species' volume of either form has a Debye-Hueckel term;
    // a neutral one's follows the temperature and pressure alone.
    if (species->charge != 0.0) logk.volumes_follow_ionic_strength = true;
    species_calculation& values = values_of(species);
    values.molar_volume_now = volume;
    values.model_reaction.log_k_terms[LOGK_VM_NOW] = volume;
  }
}

// Here, beside the update of log K that takes it for every species of the
// model, where the compiler can put it inline.
double Kestrim::rxn_volume_change(const reaction_record& reaction, const species_record* noted,
                                  bool& takes_part) const {
  double sum = 0.0;
  for (const reaction_token& token : reaction.tokens) {
    if (token.name == nullptr && token.species == nullptr) break;
    if (token.species == nullptr) continue;
    sum -= token.coef * values_of(token.species).molar_volume_now;
    takes_part = takes_part || token.species == noted;
  }
  return sum;
}

int Kestrim::update_all_log_k(double t, double p) {
  const double mu = model.ionic_strength;
  const bool same_conditions = t == logk.log_k_temperature && p == logk.log_k_pressure;
  if (same_conditions &&
      (std::fabs(mu - logk.log_k_ionic_strength) < 0.001 * mu || logk.log_k_refresh == 0))
    return 1;
  if (!(t > -zero_celsius_kelvin)) {
    report_input_error(
        format_string("Temperature %g C is at or below absolute zero, -273.15 C.", t));
    return 0;
  }

  const species_record* water_species = tables.water_species;
  const double water_volume =
      water_species != nullptr ? values_of(water_species).molar_volume_now : 0.0;
  logk.water_density = calc_water_density(t, p);
  calc_dielectric(t, p);
  species_molar_volumes(t, p);
  logk.log_k_refresh = 0;

  const double tk = t + zero_celsius_kelvin;
  const double pascal = p * pascal_per_atm;
  const double rt10 = tk * gas_constant_kj_per_mol_k * model.ln10;
  // Log K without its pressure term is a function of the terms before the
  // volume change, the temperature and ln 10 alone: from the inputs of the
  // last update at the same place it is that update's value, bit for bit.
  // The pressure term, which follows the volumes, is taken anew.
  auto log_k_now = [&](std::vector<LogKState::Memo>& memos, std::size_t i, const double* terms) {
    if (memos.size() <= i) memos.resize(i + 1);
    LogKState::Memo& memo = memos[i];
    if (memo.kelvin != tk || memo.ln10 != model.ln10 ||
        std::memcmp(memo.terms, terms, sizeof memo.terms) != 0) {
      std::memcpy(memo.terms, terms, sizeof memo.terms);
      memo.kelvin = tk;
      memo.ln10 = model.ln10;
      memo.log_k = temperature_log_k(terms, tk, rt10);
    }
    return with_pressure_term(memo.log_k, terms, rt10, pascal);
  };
  // A species' log K moves at the temperature and pressure of the last
  // update (which took every log K of the model as it is: a new model
  // forgets them) only through the pressure term of its reaction's volume
  // change, which the molar volumes give: nought at 1 atm and below. Of the
  // volumes, those of charged species with volume terms follow the ionic
  // strength (their Debye-Hueckel and ionic-strength terms), the water's
  // follows the water's activity (which lowers the saturation pressure
  // that the water's density is compressed from), and the others are
  // those of the temperature and pressure. So above 1 atm, where no charged
  // species' volume follows the ionic strength, the update takes anew the
  // log K of the reactions with water alone, and only where the water's
  // volume moved; the others come out as they are, bit for bit. The
  // volumes themselves, which the density, the viscosity and the output
  // read, and the phases are taken anew at every update.
  enum class Species { all, with_water, none };
  Species which = Species::all;
  if (logk.reaction_with_water.size() != model.model_species.size())
    which = Species::all;
  else if (same_conditions && !(pascal - pascal_per_atm > 0.0))
    which = Species::none;
  else if (same_conditions && !logk.volumes_follow_ionic_strength)
    which = water_species != nullptr && values_of(water_species).molar_volume_now != water_volume
                ? Species::with_water
                : Species::none;
  if (which == Species::all) {
    logk.species_volume_change = false;
    logk.reaction_with_water.assign(model.model_species.size(), 0);
  }
  for (std::size_t i = 0; which != Species::none && i < model.model_species.size(); ++i) {
    if (which == Species::with_water && logk.reaction_with_water[i] == 0) continue;
    species_calculation& values = values_of(model.model_species[i]);
    double* terms = values.model_reaction.log_k_terms;
    bool with_water = false;
    terms[LOGK_DELTA_V] = rxn_volume_change(values.model_reaction, water_species, with_water);
    if (which == Species::all) logk.reaction_with_water[i] = with_water ? 1 : 0;
    if (terms[LOGK_DELTA_V] != 0.0) logk.species_volume_change = true;
    if (t == logk.log_k_temperature && terms[LOGK_DELTA_V] == 0.0) continue;
    logk.log_k_refresh = 1;
    values.log_k_now = log_k_now(logk.species_memo, i, terms);
  }
  // Another update for a moved ionic strength only where a reaction has a
  // volume change (the first at a new temperature asks for one anyway).
  if (logk.species_volume_change) logk.log_k_refresh = 1;
  // Only phases of the model can have one (a phase leaves it only by being
  // set to 0).
  for (std::size_t i = 0; i < model.model_phases.size(); ++i) {
    const phase_record* phase = model.model_phases[i];
    phase_calculation& values = values_of(*phase);
    if (values.in_model != 1) continue;
    double* terms = values.model_reaction.log_k_terms;
    terms[LOGK_DELTA_V] = rxn_token_sum(values.model_reaction, 1) - phase->log_k_terms[LOGK_VM];
    if (terms[LOGK_DELTA_V] != 0.0) logk.log_k_refresh = 1;
    values.log_k_now = log_k_now(logk.phase_memo, i, terms);
  }

  if (use.ss_assemblage.in_use && use.ss_assemblage.entity != nullptr)
    for (cxxSS* solid_solution : use.ss_assemblage.entity->Vectorize())
      if (std::fabs(tk - solid_solution->tk) > 0.01) describe_solid_solution(tk, *solid_solution, 0);

  logk.log_k_temperature = t;
  logk.log_k_pressure = p;
  logk.log_k_ionic_strength = mu;
  return 1;
}

double Kestrim::phase_log_k_at_tp(const phase_record& phase, double kelvin, double p,
                                  const double* own_volume_change) {
  reaction_record& model_reaction = values_of(phase).model_reaction;
  const bool in_model = !model_reaction.empty();
  const reaction_record* reaction = in_model ? &model_reaction : &phase.secondary_reaction;
  if (reaction->empty()) return 0.0;
  if (!(kelvin > 0.0)) {
    report_input_error(format_string("Temperature %g C is at or below absolute zero, -273.15 C.",
                                     kelvin - zero_celsius_kelvin));
    return 0.0;
  }

  // The model's reaction keeps the volume change it is given; the phase's
  // own reaction is not written.
  double own_terms[LOG_K_TERM_COUNT];
  double* terms = model_reaction.log_k_terms;
  if (!in_model) {
    std::copy(std::begin(reaction->log_k_terms), std::end(reaction->log_k_terms), own_terms);
    if (own_volume_change != nullptr) own_terms[LOGK_DELTA_V] = *own_volume_change;
    terms = own_terms;
  }
  if (terms[LOGK_VM] != 0.0) {
    const std::size_t count = reaction->term_count();
    const double t = std::max(kelvin - zero_celsius_kelvin, lowest_volume_temperature);
    double delta_v = 0.0;
    if (count == 0 || reaction->tokens[0].name == nullptr ||
        std::strcmp(reaction->tokens[0].name, "H2O(g)") != 0) {
      for (std::size_t i = 0; i < count; ++i) {
        const reaction_token& token = reaction->tokens[i];
        if (token.name == nullptr && token.species == nullptr) break;
        const species_record* species = token.species;
        if (species == nullptr || species == tables.hydrogen_ion_species ||
            species == tables.electron_species)
          continue;
        double volume = 0.0;
        if (species == tables.water_species)
          volume = water_molar_mass_g_per_mol / calc_water_density(t, p);
        else
          species_volume_at(*species, t, p, model.ionic_strength, volume);
        delta_v += token.coef * volume;
      }
      delta_v -= phase.log_k_terms[LOGK_VM];
    }
    terms[LOGK_DELTA_V] = delta_v;
  }
  return log_k_at_tp(terms, kelvin, p * pascal_per_atm);
}

}  // namespace kestrim
