// Properties of the solution of the last calculation that the printed
// output and the BASIC functions report: density, specific conductance and
// volume; and log K and ion-activity products of phases at the current
// temperature and pressure.

#include <cmath>
#include <cstring>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// F^2 / (R T) at 25 C with the diffusion coefficients in m2/s and the
// molalities in mol/kg, scaled to uS/cm.
constexpr double conductance_factor =
    faraday_c_per_mol * faraday_c_per_mol / (gas_constant_j_per_mol_k * reference_kelvin) * 1e7;
// Ion-size factor of a species without one.
constexpr double default_ion_size = 4.73;

bool is_end(const reaction_token& token) { return token.species == nullptr && token.name == nullptr; }

}  // namespace

double Kestrim::calc_density() {
  double solute_mass = 0.0;    // g
  double solute_volume = 0.0;  // cm3
  for (const species_record* species : model.model_species) {
    if (species->kind != SK_AQUEOUS && species->kind != SK_HYDROGEN_ION) continue;
    const species_calculation& values = values_of(species);
    solute_mass += values.moles * values.formula_weight;
    solute_volume += values.moles * values.molar_volume_now;
  }
  results.solute_volume = solute_volume;
  const double rho_water = logk.water_density;
  if (solute_mass == 0.0) return rho_water;
  // Per kilogram of water: 1000 g of water and the solutes in 1000 / rho_water
  // cm3 of water and the solutes' volume.
  const double water = results.mass_water_aq;
  return (solute_mass / water + 1000.0) * rho_water / (rho_water * solute_volume / water + 1000.0);
}

double Kestrim::basic_conductance() {
  const double mu = model.ionic_strength;
  const double root_mu = std::sqrt(mu);
  const double tk = model.temperature_k;
  results.specific_conductance = 0.0;
  double sum = 0.0;
  for (const species_record* species : model.model_species) {
    if (species->kind != SK_AQUEOUS && species->kind != SK_HYDROGEN_ION) continue;
    const double* terms = species->dw_terms;  // Dw, T factor, mu factor, ion size, viscosity exp.
    double dw = terms[0];
    if (dw == 0.0) {
      if (transport.correct_dw == 0) continue;
      dw = transport.default_dw;
    }
    const double z = species->charge;
    const double abs_z = z == 0.0 ? 1.0 : std::fabs(z);
    dw = dw_at_temperature(dw, *species, tk);
    const double ion_size = water.dh_b * (terms[3] != 0.0 ? terms[3] : default_ion_size);
    const double l = ion_size * root_mu / (1.0 + std::pow(mu, 0.75)) + 1.0;
    double ff;
    if (terms[2] == 0.0) {
      ff = std::exp(-1.6 * water.dh_a * abs_z * root_mu / l);
    } else {
      ff = std::exp(-terms[2] * water.dh_a * abs_z * root_mu / l);
      if (aqueous.viscosity_params_present != 0)
        ff *= std::pow(water.water_viscosity / water.solution_viscosity, terms[4]);
    }
    species_calculation& values = values_of(species);
    values.dw_now = dw * ff;
    if (z == 0.0) continue;
    values.conductance_term = values.moles / results.mass_water_aq * z * z * dw * ff;
    sum += values.conductance_term;
  }
  results.specific_conductance =
      reference_viscosity_mpa_s / water.water_viscosity * sum * conductance_factor;
  return results.specific_conductance;
}

double Kestrim::basic_solution_volume() { return basic_solution_volume(calc_density()); }

double Kestrim::basic_solution_volume(double density) {
  auto element_weight = [this](const char* name) {
    const element_record* element = find_element(name);
    return element == nullptr ? 0.0 : element->formula_weight;
  };
  double mass = element_weight("H") * results.total_hydrogen +
                element_weight("O") * results.total_oxygen;
  // Element names are unique: the alkalinity is the element of that name.
  const element_record* alkalinity = find_element("Alkalinity");
  for (const auto& master : tables.master_table) {
    // A master without moles adds nothing: skipped first, the cheapest test.
    if (values_of(*master).total == 0.0) continue;
    if (master->is_primary == 0 || master->species == nullptr ||
        master->species->kind != SK_AQUEOUS)
      continue;
    if (master->element == alkalinity) continue;
    mass += master->element->formula_weight * values_of(*master).total;
  }
  return mass * 0.001 / density;
}

const reaction_record& Kestrim::phase_reaction(const phase_record& phase) {
  return phase.uses_secondary_reaction != 0 && !phase.secondary_reaction.empty()
             ? phase.secondary_reaction
             : phase.reaction;
}

double Kestrim::phase_volume_change_now(const phase_record& phase,
                                        const reaction_record& reaction) {
  logk.log_k_refresh = 1;
  return rxn_token_sum(reaction, 1) - phase.log_k_terms[LOGK_VM];
}

double Kestrim::phase_log_k_now(const phase_record& phase, const reaction_record& reaction) {
  // The reaction's terms already hold the chosen form of the phase's log K
  // with its named expressions added once, so they are evaluated as they are,
  // with the volume change of now.
  double terms[LOG_K_TERM_COUNT];
  std::copy(std::begin(reaction.log_k_terms), std::end(reaction.log_k_terms), terms);
  terms[LOGK_DELTA_V] = phase_volume_change_now(phase, reaction);
  return log_k_at_tp(terms, model.temperature_k, model.pressure_atm * pascal_per_atm);
}

double Kestrim::reaction_log_iap(const reaction_record& reaction, const species_record* electron,
                                 double la_electron) const {
  double iap = 0.0;
  for (std::size_t i = 1; i < reaction.tokens.size() && !is_end(reaction.tokens[i]); ++i) {
    const reaction_token& token = reaction.tokens[i];
    if (token.species == nullptr) continue;
    const species_calculation& values = values_of(token.species);
    iap += token.coef *
           (token.species == electron ? la_electron : values.log_molality + values.log_gamma);
  }
  return iap;
}

double Kestrim::reaction_la_sum(const reaction_record& reaction) const {
  double sum = 0.0;
  for (std::size_t i = 1; i < reaction.tokens.size() && !is_end(reaction.tokens[i]); ++i)
    if (reaction.tokens[i].species != nullptr)
      sum += reaction.tokens[i].coef * values_of(reaction.tokens[i].species).log_activity;
  return sum;
}

}  // namespace kestrim
