// Interlayer diffusion: the cations held by the exchanger X of clay
// interlayers diffuse between neighbouring cells beside the pore water. The
// interlayer space of a cell is its share of the column's largest exchanger
// per kg water; the concentration of a cation there is its equivalent
// fraction scaled by the sites per interlayer volume. The fluxes of the
// cations are coupled so that they carry no charge, and the exchangers of
// the two cells take them in proportion to their capacities; what they do
// not take goes through the cell solutions.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "engine/base/constants.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// An exchanger amount below this counts as no exchanger: the seed that a
// cell without exchanger gets holds 2e-10 mol.
constexpr double interlayer_exchanger_floor = 3e-10;
constexpr double interlayer_seed_moles = 2e-10;

// The cation of an exchange reaction: its first aqueous species, else the
// last species of the reaction.
const species_record* exchanged_cation(const species_record& s) {
  const std::size_t terms = s.reaction.term_count();
  const species_record* last = nullptr;
  for (std::size_t i = 0; i < terms; ++i) {
    const species_record* term = s.reaction.tokens[i].species;
    if (term == nullptr) continue;
    if (term->kind == SK_AQUEOUS || term->kind == SK_HYDROGEN_ION) return term;
    last = term;
  }
  return last;
}

}  // namespace

void Kestrim::collect_interlayer_species(int cell, const species_list_entry& listed, double f_il,
                                         bool& reference_done) {
  TransportWork& w = transport_work;
  const species_record& s = *listed.species;
  const species_record* master_species = listed.master_species;
  const master_record* master =
      master_species == nullptr
          ? nullptr
          : (master_species->secondary_master != nullptr ? master_species->secondary_master
                                                         : master_species->primary_master);
  if (master == nullptr || master->element == nullptr || master->element->name == nullptr ||
      std::strcmp(master->element->name, "X") != 0) {
    if (w.exchanger_warning_given == 0)
      report_warning("MCD found more than 1 exchanger, uses X for interlayer diffusion.");
    w.exchanger_warning_given = 1;
    return;
  }
  cell_diffusion_record& record = w.cell_diffusion_records[static_cast<std::size_t>(cell)];
  const double total = values_of(master).total;
  if (!(total > 0.0)) return;  // no sites to diffuse in
  record.exchanger_total = total;
  // The largest exchanger per kg water of the column sets the interlayer
  // porosity of the pairs.
  if (run.transport_step == 0 && !reference_done && w.cell_diffusion_records.size() > 1) {
    const cxxSolution* solution = find_numbered(entities.solutions, cell);
    const double water = solution != nullptr ? solution->mass_water : model.water_mass_aq;
    double& reference = w.cell_diffusion_records[1].interlayer_reference;
    if (water > 0.0) reference = std::max(reference, total / water);
    reference_done = true;
  }
  const species_record* cation = exchanged_cation(s);
  if (cation == nullptr || cation->charge == 0.0) return;  // nothing to balance the charge with

  // Equivalent fraction: the species' share of the sites.
  double q;
  if (std::fabs(s.equivalents) / total != 0.0)
    q = std::fabs(s.equivalents) / total;
  else if (master_species->charge != 0.0)
    q = 1.0;
  else
    q = 1.0 / total;
  diffusing_species entry;
  entry.name = s.name;
  entry.species = &s;
  entry.aqueous_name = cation->name;
  entry.entry_kind = SK_EXCHANGE;
  entry.molality = q * values_of(s).moles;
  entry.log_molality = transport.mcd_min_log_molality;
  entry.log_gamma = values_of(s).log_gamma - std::log10(q);
  entry.activity = std::pow(10.0, entry.log_gamma) * entry.molality;
  entry.charge = cation->charge;
  const double dw = cation->dw_terms[0];
  const double temperature_coef = cation->dw_terms[1];
  if (dw == 0.0) {
    entry.dw_cell = f_il * transport.default_dw;
  } else if (temperature_coef == 0.0) {
    entry.dw_cell = f_il * dw;
  } else {
    entry.dw_cell =
        std::exp(temperature_coef / reference_kelvin - temperature_coef / model.temperature_k) * dw * f_il;
    entry.dw_temperature_factor = temperature_coef;
  }
  record.entries.push_back(entry);
  ++record.interlayer_count;
}

void Kestrim::seed_interlayer_exchanger(int cell) {
  if (transport.interlayer_d != 1 || run.run_state != RS_TRANSPORT) return;
  if (find_numbered(entities.exchangers, cell) != nullptr) return;
  if (find_numbered(entities.solutions, cell) == nullptr) return;
  cxxExchange exchanger(io);
  exchanger.n_user = exchanger.n_user_end = cell;
  exchanger.description = "Interlayer diffusion: added 2e-10 moles X-";
  exchanger.new_def = true;
  exchanger.solution_equilibria = true;
  exchanger.n_solution = cell;
  cxxExchComp site(io);
  site.formula = std::string(1, 'X');  // built, not assigned: gcc 12 warns wrongly of the assignment here
  site.totals["X"] = interlayer_seed_moles;
  exchanger.exchange_comps.push_back(site);
  entities.exchangers.insert_or_assign(cell, exchanger);
  use.exchange.entity = &entities.exchangers.at(cell);
  use.exchange.n_user = cell;
  use.exchange.in_use = true;

  // The initial exchange calculation equilibrates it with the cell's
  // solution; the transport run goes on afterwards.
  struct Restore {
    Kestrim& engine;
    std::set<int> numbers;
    ~Restore() {
      engine.read.defined_numbers[EK_EXCHANGE] = std::move(numbers);
      engine.run.run_state = RS_TRANSPORT;
    }
  } restore{*this, std::exchange(read.defined_numbers[EK_EXCHANGE], std::set<int>{cell})};
  run_initial_exchangers(1);
}

interlayer_pair Kestrim::prepare_interlayer_pair(int first, int second, double W1, double W2,
                                                 double m_prime, int stagnant_mode) {
  interlayer_pair pair;
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  cell_flux_record& r1 = w.cell_flux_records[static_cast<std::size_t>(first)];
  const cell_flux_record& r2 = w.cell_flux_records[static_cast<std::size_t>(second)];
  r1.interlayer_conductance = 0.0;
  r1.interlayer_stagnant_factor = 0.0;
  r1.interlayer_flux_count = 0;
  if (t.interlayer_d != 1) return pair;
  const int n = t.cells;
  const auto& records = w.cell_diffusion_records;
  const auto& cells = t.transport_cells;
  auto porosity = [&cells](int c) { return cells[static_cast<std::size_t>(c)].porosity; };
  auto il_porosity = [&cells](int c) {
    return cells[static_cast<std::size_t>(c)].interlayer_porosity;
  };
  auto length = [&cells](int c) { return cells[static_cast<std::size_t>(c)].cell_length; };
  const double R = records.size() > 1 ? records[1].interlayer_reference : 0.0;
  const double X1 = records[static_cast<std::size_t>(first)].exchanger_total;
  const double X2 = records[static_cast<std::size_t>(second)].exchanger_total;
  const double w1 = r1.water_kg;
  const double w2 = r2.water_kg;
  // The boundary cells take the porosities of their mobile neighbours.
  const int c1 = first == 0 ? 1 : (first == n ? n : first);
  const int c2 = first == 0 ? 1 : (first == n ? n : second);

  // Interlayer porosity of the pair: each cell's share of the largest
  // exchanger per kg water, averaged harmonically where both hold one.
  double P = 0.0;
  if (R > 0.0 && w1 > 0.0 && w2 > 0.0) {
    const double a1 = X1 / w1 / R * il_porosity(c1);
    const double a2 = X2 / w2 / R * il_porosity(c2);
    P = X1 > interlayer_exchanger_floor && X2 > interlayer_exchanger_floor
            ? 2.0 * a1 * a2 / (a1 + a2)
            : std::max(a1, a2);
  }
  // Too little interlayer space: nothing moves through it.
  if (!(P > 0.0) || t.interlayer_porosity_limit > P) return pair;
  const double V1 = (first == 0 ? W2 : W1) * P / porosity(c1);
  const double V2 = W2 * P / porosity(c2);
  pair.share_first = X2 > X1 ? X1 / X2 : 1.0;
  pair.share_second = X1 > X2 ? X2 / X1 : 1.0;
  const double k1 = X1 > interlayer_exchanger_floor ? X1 / V1 : interlayer_seed_moles;
  const double k2 = X2 > interlayer_exchanger_floor ? X2 / V2 : interlayer_seed_moles;
  pair.scale = std::max(k1, k2);
  pair.on = true;

  // Factors: the half cells in series, or the stagnant exchange factor.
  const double tau = t.interlayer_tortuosity;
  auto half = [&](double water, int c) {
    return P * water / (0.5 * length(c) * length(c)) / (tau * porosity(c));
  };
  if (stagnant_mode != 0) {
    r1.interlayer_stagnant_factor = P * m_prime / tau;
  } else if (first == 0) {
    r1.interlayer_conductance = half(W2, 1);
  } else if (first == n) {
    r1.interlayer_conductance = half(W1, n);
  } else {
    const double g1 = half(W1, first);
    const double g2 = half(W2, second);
    r1.interlayer_conductance = g1 + g2 > 0.0 ? g1 * g2 / (g1 + g2) : 0.0;
  }
  return pair;
}

void Kestrim::add_interlayer_entry(int first, const diffusing_species* e1,
                                   const diffusing_species* e2, double scale) {
  cell_flux_record& r1 = transport_work.cell_flux_records[static_cast<std::size_t>(first)];
  const diffusing_species& own = e1 != nullptr ? *e1 : *e2;
  const double z = own.charge;
  if (z == 0.0) return;
  flux_work_entry entry;
  double D, weight;
  if (e1 != nullptr && e2 != nullptr) {
    D = e1->dw_cell == 0.0 || e2->dw_cell == 0.0 ? 0.0 : 0.5 * (e1->dw_cell + e2->dw_cell);
    weight = (e1->molality + e2->molality) * D * scale;
    entry.delta_molality = (e2->molality - e1->molality) * scale / z;
  } else if (e2 != nullptr) {
    D = e2->dw_cell;
    weight = e2->molality * D * scale / 2.0;
    entry.delta_molality = e2->molality * scale / z;
  } else {
    D = e1->dw_cell;
    weight = e1->molality * D * scale / 2.0;
    entry.delta_molality = -e1->molality * scale / z;
  }
  entry.activity_factor = D;
  entry.charge = z;
  entry.interlayer_z_dw = z * D;
  entry.interlayer_weight = weight;
  r1.interlayer_charge_weight += weight * z;
  const std::size_t k = static_cast<std::size_t>(r1.interlayer_flux_count);
  if (r1.interlayer_work.size() <= k) r1.interlayer_work.resize(k + 1);
  if (r1.interlayer_fluxes.size() <= k) r1.interlayer_fluxes.resize(k + 1);
  r1.interlayer_work[k] = entry;
  species_flux flux;
  flux.name = own.name;
  flux.species = own.species;
  flux.flux_charge = z;
  r1.interlayer_fluxes[k] = flux;
  ++r1.interlayer_flux_count;
}

int Kestrim::interlayer_pair_fluxes(int first, int second, double time_step, int stagnant_mode,
                                    const interlayer_pair& pair) {
  TransportWork& w = transport_work;
  cell_flux_record& r1 = w.cell_flux_records[static_cast<std::size_t>(first)];
  const int count = r1.interlayer_flux_count;
  if (count < 1 || r1.interlayer_charge_weight == 0.0) return 0;
  // The fluxes of the cations carry no charge: each has its own gradient
  // term and a share, by its weight, of the charge the gradients carry.
  double S = 0.0;
  for (int j = 0; j < count; ++j) {
    const flux_work_entry& e = r1.interlayer_work[static_cast<std::size_t>(j)];
    S += e.interlayer_z_dw * e.delta_molality;
  }
  for (int j = 0; j < count; ++j) {
    const flux_work_entry& e = r1.interlayer_work[static_cast<std::size_t>(j)];
    species_flux& flux = r1.interlayer_fluxes[static_cast<std::size_t>(j)];
    const double J =
        S * e.interlayer_weight / r1.interlayer_charge_weight - e.activity_factor * e.delta_molality;
    flux.moles_out = stagnant_mode != 0 ? J * r1.interlayer_stagnant_factor
                                        : J * time_step * r1.interlayer_conductance;
    flux.moles_in = flux.moles_out;
  }

  // The fluxes by element; the exchangers take their shares, the rest goes
  // through the solutions with the aqueous fluxes of the pair.
  w.hydrogen_out = w.oxygen_out = w.hydrogen_in = w.oxygen_in = 0.0;
  w.element_fluxes.clear();
  split_fluxes_to_elements(r1.interlayer_fluxes, count, first, stagnant_mode);
  const int n = transport.cells;
  if (first > 0 || stagnant_mode != 0) exchanger_takes_share(first, pair.share_first, true);
  if (first < n || stagnant_mode != 0) exchanger_takes_share(second, pair.share_second, false);
  return 1;
}

void Kestrim::exchanger_takes_share(int cell, double share, bool outflow) {
  if (share == 0.0) return;
  cxxExchange* exchanger = find_numbered(entities.exchangers, cell);
  if (exchanger == nullptr) return;
  cxxExchComp* site = nullptr;
  for (cxxExchComp& comp : exchanger->exchange_comps)
    if (comp.totals.find("X") != comp.totals.end()) {
      site = &comp;
      break;
    }
  if (site == nullptr) return;
  // The exchanger gives its share of an outflow as far as it holds the
  // element, and takes its share of an inflow as far as it does not lose
  // more than it holds.
  auto take = [share, outflow, site](const char* element, double& moles) {
    auto found = site->totals.find(element);
    double held = found != site->totals.end() ? found->second : 0.0;
    if (outflow) {
      if (held < moles * share) {
        moles -= held;
        held = 0.0;
      } else {
        held -= moles * share;
        moles *= 1.0 - share;
      }
    } else {
      if (held < -share * moles) {
        moles += held;
        held = 0.0;
      } else {
        held += moles * share;
        moles *= 1.0 - share;
      }
    }
    // Hydrogen and oxygen join the exchanger only when it takes some.
    if (found != site->totals.end())
      found->second = held;
    else if (held != 0.0 || (std::strcmp(element, "H") != 0 && std::strcmp(element, "O") != 0))
      site->totals[element] = held;
  };
  TransportWork& w = transport_work;
  take("H", outflow ? w.hydrogen_out : w.hydrogen_in);
  take("O", outflow ? w.oxygen_out : w.oxygen_in);
  for (species_flux& element : w.element_fluxes)
    take(element.name, outflow ? element.moles_out : element.moles_in);
}

}  // namespace kestrim
