// Multicomponent diffusion between the cells of a TRANSPORT column: the
// fluxes of every species between two cells with its own coefficient,
// coupled by electro-neutrality or by an imposed electric potential, and the
// explicit step that moves them between the cell solutions.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The conductance of a closed pair under an imposed potential.
constexpr double closed_pair_coefficient = -1e15;

}  // namespace

// Joins the two halves of a pair into one conductance for species k and adds its share to the
// pair's charge conductance. The caller must have set the entry's charge and z_mean_molality
// before, because both are read here. b and c are the coefficients of the halves; d and e add the
// diffuse layer parts to the free water parts f and g.
void Kestrim::combine_pair_conductance(int first, int second, int k, double b, double c, double d,
                                       double e, double f, double g, int stagnant_mode) {
  TransportWork& w = transport_work;
  const int n = transport.cells;
  cell_flux_record& record = w.cell_flux_records[static_cast<std::size_t>(first)];
  flux_work_entry& entry = record.species_work[static_cast<std::size_t>(k)];
  // The two halves of the pair in series.
  const double m = (d + f) * b;
  const double t = (e + g) * c;
  // Halves in series: m = 2 and t = 2 give 1, and a half of zero blocks the pair. The test avoids
  // 0 / 0 when both are zero.
  double conductance = m + t == 0.0 ? 0.0 : m * t / (m + t);
  // A charged species with a diffuse layer on one side only.
  if (entry.charge != 0.0) {
    // Replaces the series value. With b = c = 1, g = 0.8 and e = 0.3 the sum is 0.4 + 0.05 + 0.075
    // = 0.525. The branch below mirrors it for a layer in the first cell.
    if (d == 0.0 && e != 0.0 && b + c != 0.0)
      conductance = b * g * c / (b + c) + 0.25 * (1.0 - g) * b + 0.25 * c * e;
    else if (d != 0.0 && e == 0.0 && b + c != 0.0)
      conductance = b * f * c / (b + c) + 0.25 * (1.0 - f) * c + 0.25 * b * d;
  }
  // Runs after the layer formulas on purpose: at a column end one half alone counts, whatever was
  // calculated above.
  if (stagnant_mode < 2) {
    if (first == 0)
      conductance = t;  // the boundary solution sits on the boundary face
    else if (first == n + 1 && second == 2 * n + 1)
      conductance = t;
    else if (first == n && second == n + 1)
      conductance = m;
  } else if (second == static_cast<int>(w.cell_flux_records.size()) - 1 && e == 0.0 && d != 0.0) {
    conductance = 0.5 * m;
  }
  entry.conductance = conductance;
  if (entry.charge != 0.0)
    record.charge_conductance += conductance * entry.z_mean_molality * entry.charge;
}

// Works in two stages: it fills the pair's species entries with gradients and conductances, then
// turns them into fluxes. Without an imposed potential one call does both, except in the implicit
// form. With one, the call with potential_pass 1 fills the entries and the interface term, and a
// later call with potential_pass 0 evaluates them. The result is the value of
// interlayer_pair_fluxes where that is called, otherwise 0. Cell numbers outside the records give
// 0.
double Kestrim::compute_pair_fluxes(int first, int second, double mixing_factor, double time_step,
                                    int stagnant_mode) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  auto& records = w.cell_flux_records;
  const int count = static_cast<int>(records.size());
  if (first < 0 || second < 0 || first >= count || second >= count) return 0.0;
  cell_flux_record& r1 = records[static_cast<std::size_t>(first)];
  cell_flux_record& r2 = records[static_cast<std::size_t>(second)];
  r1.dl_water = 0.0;
  r2.dl_water = 0.0;
  const bool implicit = t.implicit == 1;
  const double F_R = faraday_over_gas_constant_k_per_v;
  const auto& cells = t.transport_cells;
  auto length = [&cells](int c) { return cells[static_cast<std::size_t>(c)].cell_length; };
  auto porosity = [&cells](int c) { return cells[static_cast<std::size_t>(c)].porosity; };
  auto potential = [&cells](int c) { return cells[static_cast<std::size_t>(c)].potential; };
  const bool interface_entry =
      stagnant_mode == 0 && first <= n &&
      static_cast<std::size_t>(first) < w.interface_charge_terms.size();
  const double exponent = t.porosity_exponent;
  // Scales a mixing factor to the conductances of stagnant pairs, which carry porosity and
  // diffusion coefficient but no lengths or time.
  const double m_prime =
      mixing_factor / (t.default_dw * std::pow(t.diffusion_porosity, exponent + 1.0));

  // The second pass of an electro-diffusion step evaluates the entries of
  // the first with the new potentials.
  const bool second_pass = w.potential_gradient != 0.0 && w.potential_pass == 0;
  // Interlayer values of the pair; in the second pass the exchangers take
  // no share of the interlayer fluxes.
  interlayer_pair interlayer;
  pair_layer_water layer_water;
  if (!second_pass) {
    // An early return below leaves the count at 0, so the caller finds no fluxes to split for this
    // pair.
    r1.flux_count = 0;
    // Porosity gate; with interlayer diffusion the interlayers may connect
    // cells whose pores do not.
    auto below = [&](int c) { return t.diffusion_porosity_limit > porosity(c); };
    // At the column ends the porosity of the column cell decides alone. Between two inner cells
    // one is enough to close the pair: with a limit of 0.1, porosities 0.05 and 0.3 close it.
    bool closed;
    if (t.interlayer_d == 1)
      closed = false;
    else if (stagnant_mode != 0)
      closed = below(first) || below(second);
    else if (first == 0)
      closed = below(1);
    else if (first == n)
      closed = below(n);
    else
      closed = below(first) || below(second);
    if (closed) {
      if (w.potential_gradient != 0.0 && interface_entry) {
        interface_charge_term& term = w.interface_charge_terms[static_cast<std::size_t>(first)];
        // The huge coefficient makes the closed interface act as a near insulator: solving for the
        // potentials then yields almost no current through the column. The sums must include this
        // interface, or the potential drop would be spread over the open ones alone.
        term.potential_coefficient = closed_pair_coefficient;
        term.migration_sum = w.potential_gradient / closed_pair_coefficient;
        term.free_charge_flux = 0.0;
        w.coefficient_sum += closed_pair_coefficient;
        w.offset_sum += closed_pair_coefficient * w.interface_charge_terms[0].free_charge_flux;
      }
      if (!implicit) return 0.0;
    }
    // Water.
    const cxxSolution* solution1 = find_numbered(entities.solutions, first);
    const cxxSolution* solution2 = find_numbered(entities.solutions, second);
    if (solution1 == nullptr || solution2 == nullptr) return 0.0;
    r1.water_kg = solution1->mass_water;
    r2.water_kg = solution2->mass_water;
    // The water of diffuse layers: while the pair is calculated, dl_water
    // holds a cell's share of layer water; the first cell's 1e-8 marks a
    // layer in the second cell only.
    layer_water = pair_diffuse_layers(first, second, r1.water_kg, r2.water_kg);
    const double W1 = layer_water.W1;
    const double W2 = layer_water.W2;
    const double f1 = layer_water.f1;
    const double f2 = layer_water.f2;
    if (layer_water.dl1 > 0.0) r1.dl_water = layer_water.dl1 / W1;
    if (layer_water.dl2 > 0.0) {
      r2.dl_water = layer_water.dl2 / W2;
      if (r1.dl_water == 0.0) r1.dl_water = 1e-8;
    }

    // Geometry of the two halves.
    double A1, A2;
    if (stagnant_mode == 0) {
      // Cross-section of water over half a cell length: water / length divided by length / 2.
      // Water 1, length 0.1, porosity 0.3 and exponent 1 give 1 / 0.005 * 0.3 = 60.
      auto half = [&](double water, int c) {
        return water / (0.5 * length(c) * length(c)) * std::pow(porosity(c), exponent);
      };
      if (first == 0) {
        A1 = A2 = half(W2, 1);
      } else if (first == n) {
        A1 = A2 = half(W1, n);
      } else {
        A1 = half(W1, first);
        A2 = half(W2, second);
      }
    } else {
      const int c1 = first == 0 ? 1 : (first == n ? n : first);
      const int c2 = first == 0 ? 1 : (first == n ? n : second);
      // No lengths here, since the mixing factor stands for the geometry. If both porosities equal
      // diffusion_porosity and both coefficients equal default_dw, with free water alone, the
      // series conductance is default_dw * porosity^(exponent + 1) / 2, and 2 * conductance *
      // m_prime gives back exactly the mixing factor.
      A1 = std::pow(porosity(c1), exponent + 1.0);
      A2 = std::pow(porosity(c2), exponent + 1.0);
    }
    interlayer = prepare_interlayer_pair(first, second, W1, W2, m_prime, stagnant_mode);

    const cell_diffusion_record& d1 = w.cell_diffusion_records[static_cast<std::size_t>(first)];
    const cell_diffusion_record& d2 = w.cell_diffusion_records[static_cast<std::size_t>(second)];
    const int c1 = d1.species_count;
    const int c2 = d2.species_count;
    // Room for the case that the cells share no species. Assigning also wipes what an earlier step
    // left in the entries.
    const std::size_t capacity = static_cast<std::size_t>(c1 + c2);
    r1.species_work.assign(capacity, flux_work_entry());
    r1.species_fluxes.assign(capacity, species_flux());
    r1.charge_conductance = 0.0;
    r1.interlayer_charge_weight = 0.0;

    // Migration term of a species under the imposed potential.
    const double dx = first == 0 ? length(1) : (first == n ? length(n) : length(first) + length(second));
    // Estimates the migration part on the same scale as delta_molality, to find its direction. For
    // inner pairs half of dx is the distance between the cell centres: lengths 0.1 and 0.1 give
    // 0.1. A positive result means movement from the second cell to the first.
    auto migration = [&](double z, double mean) {
      return (potential(second) - potential(first)) / (0.5 * dx) * (F_R / w.pair_temperature) * z *
             mean;
    };
    const bool field = w.potential_gradient != 0.0 && t.fixed_current == 0.0;

    int k = 0;
    int i1 = 0;
    int i2 = 0;
    // Merges two lists that must be sorted by name in strcmp order; otherwise a shared species
    // would be taken for two one-sided ones. Ca+2, Cl- in the first cell and Cl-, Na+ in the
    // second give three entries: Ca+2 first only, Cl- in both, Na+ second only.
    while (i1 < c1 || i2 < c2) {
      const diffusing_species* e1 = i1 < c1 ? &d1.entries[static_cast<std::size_t>(i1)] : nullptr;
      const diffusing_species* e2 = i2 < c2 ? &d2.entries[static_cast<std::size_t>(i2)] : nullptr;
      const int order = e1 == nullptr ? 1 : e2 == nullptr ? -1 : std::strcmp(e1->name, e2->name);
      const diffusing_species& own = order <= 0 ? *e1 : *e2;
      // An interlayer species moves through the interlayers or not at all:
      // its amount is a share of the sites, not a concentration in water.
      if (own.entry_kind == SK_EXCHANGE) {
        if (interlayer.on)
          add_interlayer_entry(first, order <= 0 ? e1 : nullptr, order >= 0 ? e2 : nullptr,
                               interlayer.scale);
        // Both lists advance even with the interlayers off, or the loop would not end. k stays,
        // because no pore water entry was used.
        if (order <= 0) ++i1;
        if (order >= 0) ++i2;
        continue;
      }
      flux_work_entry& entry = r1.species_work[static_cast<std::size_t>(k)];
      species_flux& flux = r1.species_fluxes[static_cast<std::size_t>(k)];
      const double z = own.charge;
      double b, c;
      if (order == 0) {
        ++i1;
        ++i2;
        const double m1 = e1->molality;
        const double m2 = e2->molality;
        entry.delta_molality = m2 - m1;
        entry.mean_molality = 0.5 * m1 + 0.5 * m2;
        if (field && z != 0.0 && !implicit) {
          const double M = migration(z, entry.mean_molality);
          // Skips an ion whose migration outweighs diffusion and would draw on a cell holding less
          // than 1e-12 mol of it. The slot k is not advanced, so the next species overwrites what
          // was written.
          if (std::fabs(M) > std::fabs(entry.delta_molality) &&
              ((M >= 0.0 && W2 * m2 < 1e-12) || (M <= 0.0 && W1 * m1 < 1e-12)))
            continue;
        }
        b = A1 * e1->dw_cell;
        c = A2 * e2->dw_cell;
      } else {
        // Present in one cell only: its coefficient taken to the other cell's
        // temperature and viscosity.
        const bool first_only = order < 0;
        ++(first_only ? i1 : i2);
        const double molality = own.molality;
        entry.delta_molality = first_only ? -molality : molality;
        entry.mean_molality = 0.5 * molality;
        if (field && z != 0.0) {
          const double M = migration(z, entry.mean_molality);
          // The net movement would leave the cell that has none of the species. Present in the
          // first cell at 0.1, delta_molality is -0.1; a migration of 0.15 gives 0.05 and the
          // species is skipped, while 0.05 gives -0.05 and it stays.
          if (first_only ? entry.delta_molality + M > 0.0 : entry.delta_molality + M < 0.0)
            continue;
        }
        const cell_diffusion_record& here = first_only ? d1 : d2;
        const cell_diffusion_record& there = first_only ? d2 : d1;
        double converted = own.dw_cell;
        if (here.cell_temperature_k != there.cell_temperature_k) {
          const double factor = own.dw_temperature_factor;
          // The exponential moves the coefficient between the temperatures; dividing by the factor
          // of this cell and multiplying by that of the other exchanges the viscosity. At equal
          // temperatures the coefficient is used unchanged.
          converted = own.dw_cell *
                      std::exp(factor / there.cell_temperature_k - factor / here.cell_temperature_k) /
                      here.viscosity_factor * there.viscosity_factor;
        }
        b = A1 * (first_only ? own.dw_cell : converted);
        c = A2 * (first_only ? converted : own.dw_cell);
      }
      entry.charge = z;
      entry.z_mean_molality = z != 0.0 ? z * entry.mean_molality : 0.0;
      flux.name = own.name;
      flux.species = own.species;
      flux.flux_charge = z;
      // Both stay 0 without diffuse layers, which leaves the free water parts f1 and f2 in the
      // conductance.
      double d = 0.0;
      double e = 0.0;
      if (r1.dl_water > 0.0)
        pair_layer_sums(layer_water, z, order <= 0 ? e1->ddl_enrichment : e2->ddl_enrichment,
                        order >= 0 ? e2->ddl_enrichment : e1->ddl_enrichment,
                        order < 0 ? -1 : (order > 0 ? 1 : 0), d, e);
      combine_pair_conductance(first, second, k, b, c, d, e, f1, f2, stagnant_mode);
      if (order == 0 && e2->log_molality != e1->log_molality) {
        // Slope of log activity against log molality, which turns a molality gradient into an
        // activity gradient. Log molalities -2 and -1 with log gammas -0.10 and -0.12 give 1 -
        // 0.02 / 1 = 0.98. Equal log molalities were excluded above, as they would divide by zero,
        // and a slope outside 0.2 to 2.25 is ignored.
        const double a = 1.0 + (e2->log_gamma - e1->log_gamma) /
                                   (e2->log_molality - e1->log_molality);
        if (a > 0.2 && a < 2.25) {
          // The charge term follows the same conductance as the fluxes, so
          // that no current flows without a potential.
          if (z != 0.0)
            r1.charge_conductance += (a - 1.0) * entry.conductance * entry.z_mean_molality * z;
          // Scaled after the charge term, which needs the unscaled value: with conductance 2 and a
          // = 0.98 the term changes by -0.04 parts and the conductance becomes 1.96, so both
          // agree.
          entry.conductance *= a;
          if (implicit) entry.activity_factor = a;
        }
      }
      ++k;
    }

    // Close.
    if (w.potential_gradient == 0.0 && r1.charge_conductance == 0.0) k = 0;
    r1.flux_count = k;
    if (first == n && n + 1 < count) records[static_cast<std::size_t>(n) + 1].flux_count = k;
    // For the implicit form the work ends with filled entries and conductances; no flux is
    // evaluated here.
    if (implicit && stagnant_mode < 2) return 0.0;
    if (w.potential_gradient != 0.0 && w.potential_pass == 1) {
      if (!interface_entry) return 0.0;
      // Writes the charge flux of the interface as a straight line in its potential step: flux =
      // free_charge + migration_sum * F_R / temperature * step. The coefficient is the inverse of
      // that slope, so step = (flux - free_charge) * coefficient, the form solve_column_potentials
      // uses.
      double free_charge = 0.0;
      double migration_sum = 0.0;
      for (int j = 0; j < k; ++j) {
        const flux_work_entry& e = r1.species_work[static_cast<std::size_t>(j)];
        if (e.charge == 0.0) continue;
        free_charge -= e.charge * e.conductance * e.delta_molality;
        migration_sum -= e.charge * e.conductance * e.z_mean_molality;
      }
      interface_charge_term& term = w.interface_charge_terms[static_cast<std::size_t>(first)];
      term.free_charge_flux = free_charge;
      term.migration_sum = migration_sum;
      // Without ions there is no slope to invert, and the interface is treated like a closed pair.
      term.potential_coefficient = migration_sum != 0.0
                                       ? w.pair_temperature / (F_R * migration_sum)
                                       : closed_pair_coefficient;
      w.coefficient_sum += term.potential_coefficient;
      // Refers to the free charge flux of interface 0, so when that pair takes part it has to be
      // handled before the others.
      w.offset_sum +=
          (w.interface_charge_terms[0].free_charge_flux - free_charge) * term.potential_coefficient;
      return 0.0;
    }
  }

  // Evaluation.
  const int k = r1.flux_count;
  // Charge that diffusion alone would carry. The loop below spreads it back over the ions so that
  // the net current is zero. Ions of charge +1 and -1 with mean molality 1, difference 1 and
  // conductances 2 and 1 give Q = 1 and charge conductance 3; J becomes -2/3 and -4/3, and both
  // carry -4/3 after their conductance.
  double Q = 0.0;
  for (int j = 0; j < k; ++j) {
    const flux_work_entry& e = r1.species_work[static_cast<std::size_t>(j)];
    if (e.charge != 0.0) Q += e.charge * e.conductance * e.delta_molality;
  }
  auto& table = w.species_flux_table[first];
  table.clear();
  for (int j = 0; j < k; ++j) {
    const flux_work_entry& e = r1.species_work[static_cast<std::size_t>(j)];
    species_flux& flux = r1.species_fluxes[static_cast<std::size_t>(j)];
    double J = -e.delta_molality;
    if (w.potential_gradient == 0.0 && e.charge != 0.0 && r1.charge_conductance > 0.0)
      J += Q * e.z_mean_molality / r1.charge_conductance;
    // Column pairs take the time from time_step; in stagnant pairs it is part of the mixing factor
    // within m_prime.
    const double factor =
        stagnant_mode != 0 ? 2.0 * e.conductance * m_prime : time_step * e.conductance;
    flux.moles_out = factor * J;
    flux.moles_in = flux.moles_out;
    flux.flux_charge = e.charge;
    // Keeps the flux with the zero-current coupling beside the plain diffusion flux. Migration
    // under an imposed potential is added later and is in neither.
    table[flux.name] = {factor * J, -factor * e.delta_molality};
  }
  r1.dl_water = layer_water.dl1;
  r2.dl_water = layer_water.dl2;
  // Imposed potential.
  if (w.potential_gradient != 0.0) {
    const double dpsi = (potential(second) - potential(first)) * F_R / w.pair_temperature;
    for (int j = 0; j < k; ++j) {
      const flux_work_entry& e = r1.species_work[static_cast<std::size_t>(j)];
      if (e.charge == 0.0) continue;
      species_flux& flux = r1.species_fluxes[static_cast<std::size_t>(j)];
      // Ions move down the potential for positive charge and up for negative. The zero-current
      // coupling was left out for this case, since a net current is wanted.
      flux.moles_out -= e.conductance * e.z_mean_molality * dpsi * time_step;
      flux.moles_in = flux.moles_out;
    }
    w.column_current_ampere = w.column_current * faraday_c_per_mol;
  }
  // The cations of the interlayers.
  if (t.interlayer_d == 1 && (interlayer.on || second_pass))
    return interlayer_pair_fluxes(first, second, time_step, stagnant_mode, interlayer);
  return 0.0;
}

// Turns species fluxes into element fluxes by multiplying with the formula coefficients: 1e-3 mol
// of CaHCO3+ adds 1e-3 of Ca, H and C and 3e-3 of O. The amounts add to what the sums already
// hold, so the caller clears them between pairs. A species that cannot be found is passed over,
// and a null element ends its list.
int Kestrim::split_fluxes_to_elements(const std::vector<species_flux>& fluxes, int count, int cell,
                                      int stagnant_mode) {
  TransportWork& w = transport_work;
  const bool implicit_form = transport.implicit == 1 && stagnant_mode <= 1;
  for (int j = 0; j < count && static_cast<std::size_t>(j) < fluxes.size(); ++j) {
    const species_flux& flux = fluxes[static_cast<std::size_t>(j)];
    const species_record* species =
        flux.species != nullptr ? flux.species : (flux.name != nullptr ? find_species(flux.name) : nullptr);
    if (species == nullptr) continue;
    for (const element_count& part : species->elements) {
      if (part.element == nullptr) break;
      const char* element = part.element->name;
      const double coef = part.coef;
      if (implicit_form) {
        auto& list = w.cell_flux_records[static_cast<std::size_t>(cell)].implicit_elements;
        // Adds to elements already listed for the cell; one without an entry is not created.
        for (species_flux& entry : list) {
          if (std::strcmp(entry.name, element) != 0) continue;
          const double f = entry.moles_out;
          const double g = coef * flux.moles_out;
          // The new flux's part of the combined magnitude, used as weight for the mean charge. An
          // entry of 3 with charge 2 joined by 1 with charge 1 gives share 0.25 and charge 1.75.
          // Two zero fluxes take the new charge instead of dividing 0 by 0.
          const double share = f == 0.0 && g == 0.0 ? 1.0 : std::fabs(g) / (std::fabs(f) + std::fabs(g));
          entry.moles_out = f + g;
          entry.flux_charge = (1.0 - share) * entry.flux_charge + share * flux.flux_charge;
          if (stagnant_mode == 1) entry.implicit_term += coef * flux.implicit_term;
          break;
        }
        continue;
      }
      if (std::strcmp(element, "X") == 0) continue;
      if (std::strcmp(element, "H") == 0) {
        w.hydrogen_out += coef * flux.moles_out;
        w.hydrogen_in += coef * flux.moles_in;
      } else if (std::strcmp(element, "O") == 0) {
        w.oxygen_out += coef * flux.moles_out;
        w.oxygen_in += coef * flux.moles_in;
      } else {
        auto found = std::find_if(w.element_fluxes.begin(), w.element_fluxes.end(),
                                  [element](const species_flux& e) {
                                    return std::strcmp(e.name, element) == 0;
                                  });
        if (found == w.element_fluxes.end()) {
          species_flux added;
          // Stores the pointer, not the text, so the element record must outlive the list.
          added.name = element;
          found = w.element_fluxes.insert(w.element_fluxes.end(), added);
        }
        found->moles_out += coef * flux.moles_out;
        found->moles_in += coef * flux.moles_in;
      }
    }
  }
  return 1;
}

// Puts the whole amount on the first entry of the element, whatever its valence state, and creates
// an entry if there is none. The result may be negative; repair_negative_totals deals with that
// after all pairs are done.
void Kestrim::add_to_element_entry(cxxNameCoef& totals, const char* element, double moles) {
  const std::string_view wanted(element);
  for (auto& [key, value] : totals)
    if (cxxNameCoef::element_view(key) == wanted) {
      value += moles;
      return;
    }
  totals[element] = moles;
}

// Covers a negative total from three sources in turn: the cell's diffuse layer, other entries of
// the same element, and finally added moles that are reported and entered in the balance. Negative
// H(0) and O(0) are left as they are. A cell without solution is ignored.
void Kestrim::repair_negative_totals(int cell) {
  cxxSolution* solution = find_numbered(entities.solutions, cell);
  if (solution == nullptr) return;
  cxxNameCoef& totals = solution->totals;
  const auto& records = transport_work.cell_flux_records;
  const bool layer = static_cast<std::size_t>(cell) < records.size() &&
                     records[static_cast<std::size_t>(cell)].dl_water != 0.0;
  for (auto& [key, value] : totals) {
    if (!(value < 0.0) || key == "H(0)" || key == "O(0)") continue;
    // First from the cell's Donnan layer.
    if (layer) {
      value += drain_diffuse_layer_entry(cell, key);
      if (!(value < 0.0)) continue;
    }
    double deficit = value;
    value = 0.0;
    const std::string_view element = cxxNameCoef::element_view(key);
    for (auto& [other, amount] : totals) {
      if (other == key || cxxNameCoef::element_view(other) != element) continue;
      // With Fe(2) at -3e-6 and Fe(3) at 5e-6, Fe(3) drops to 2e-6 and the deficit is gone. With
      // Fe(3) at 2e-6 it goes to 0 and -1e-6 is carried to the next entry. A negative partner
      // enlarges the deficit and is zeroed too.
      deficit += amount;
      if (deficit < 0.0) {
        amount = 0.0;
      } else {
        amount = deficit;
        deficit = 0.0;
        break;
      }
    }
    // A remainder up to 1e-12 mol is dropped without warning or balance entry.
    if (deficit < -1e-12) {
      report_warning(format_string("Negative concentration in MCD: added %.4e moles %s in cell %d",
                                   -deficit, key.c_str(), cell));
      add_balance_addition(key, -deficit);
    }
  }
}

// Finds the one current that passes every interface and then walks the column, adding the
// potential step that current needs at each. It relies on the terms and sums of the first pass, so
// it runs between the two passes.
void Kestrim::solve_column_potentials() {
  TransportWork& w = transport_work;
  TransportSettings& t = transport;
  const int n = t.cells;
  auto& terms = w.interface_charge_terms;
  auto& cells = t.transport_cells;
  if (terms.empty() || n < 1) return;
  const double x0 = terms[0].free_charge_flux;
  // The excess over the free charge flux of interface 0 that makes the steps add up to n *
  // potential_gradient. For n = 2, gradient 0.075, three interfaces of coefficient -0.5 and no
  // free charge flux, u = 0.15 / -1.5 = -0.1 and each step is 0.05.
  double u = w.coefficient_sum != 0.0 ? (n * w.potential_gradient - w.offset_sum) / w.coefficient_sum
                                      : 0.0;
  w.column_current = u + x0;
  if (t.fixed_current != 0.0) {
    // The direction comes from the current the potential alone would drive; the size comes from
    // the setting, converted from ampere to moles of charge. u is then recalculated, because the
    // first step uses it.
    const double sign = u + x0 >= 0.0 ? 1.0 : -1.0;
    w.column_current = sign * t.fixed_current / faraday_c_per_mol;
    u = w.column_current - x0;
  }
  auto psi = [&cells](int j) -> double& { return cells[static_cast<std::size_t>(j)].potential; };
  psi(1) = psi(0) + u * terms[0].potential_coefficient;
  // With a fixed current the potential of cell n + 1 is a result. Otherwise it is given and must
  // not be overwritten.
  const int last = t.fixed_current != 0.0 ? n : n - 1;
  for (int j = 1; j <= last; ++j)
    psi(j + 1) = psi(j) + (w.column_current - terms[static_cast<std::size_t>(j)].free_charge_flux) *
                              terms[static_cast<std::size_t>(j)].potential_coefficient;
}

// Lists the cell pairs, moves the fluxes of each pair between its solutions, and repairs negative
// totals last. Mode 0 takes neighbours along the column; other modes take the mixing partners of
// one mobile cell and its stagnant cells. An imposed potential needs two passes, as the potentials
// depend on the ions at all interfaces.
void Kestrim::multi_diffusion(double time_step, int mobile_cell, int stagnant_mode) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const int records = static_cast<int>(w.cell_flux_records.size());
  // No electro-diffusion between mobile and stagnant cells.
  struct GradientKeeper {
    double& gradient;
    double kept;
    // Puts the gradient back on any way out; the kept value has to be taken before the next
    // statement zeroes it.
    ~GradientKeeper() { gradient = kept; }
  } keeper{w.potential_gradient, w.potential_gradient};
  if (stagnant_mode != 0) w.potential_gradient = 0.0;

  w.species_flux_table.clear();
  w.offset_sum = 0.0;
  w.coefficient_sum = 0.0;
  w.column_current = 0.0;
  w.potential_pass = w.potential_gradient != 0.0 ? 1 : 0;

  struct pair {
    int first;
    int second;
    double factor;
  };
  std::vector<pair> pairs;
  std::set<int> touched;
  if (stagnant_mode == 0) {
    // The end pairs exist only with boundary condition 1: three cells with both ends open give
    // 0-1, 1-2, 2-3 and 3-4.
    const int from = t.bc_first == 1 ? 0 : 1;
    const int to = t.bc_last == 1 ? n : n - 1;
    for (int c = from; c <= to; ++c) pairs.push_back({c, c + 1, 1.0});
    const int last_checked = w.potential_gradient != 0.0 ? n + 1 : n;
    for (int c = from; c <= last_checked; ++c) touched.insert(c);
  } else {
    for (int f = 0; f <= t.stagnant_layers; ++f) {
      if (f > 0 && (mobile_cell == 0 || mobile_cell == n + 1)) continue;
      // Layer f of a mobile cell lies f * n + 1 numbers further: with 10 cells, cell 3 has
      // stagnant cells 14 and 24. Cells 0 and n + 1 take part with their own mix alone.
      const int h = f == 0 ? mobile_cell : mobile_cell + f * n + 1;
      const cxxMix* mix = find_numbered(entities.mixes, h);
      if (mix == nullptr) continue;
      for (const auto& [partner, fraction] : mix->fractions) {
        // Skips the cell itself and lower numbers, so a pair listed in both mixes is moved once.
        if (partner <= h) continue;
        if (partner >= records) {
          report_error(format_string("Multi_D asked for diffusion from cell %d to %d, %d is beyond "
                                     "the number of cells",
                                     h, partner, partner));
          continue;
        }
        // Splits the exchange over the mixing runs: a fraction of 0.2 in 4 runs gives 0.05 a run.
        const double factor = w.mix_run_count != 0 ? fraction / w.mix_run_count : fraction;
        pairs.push_back({h, partner, factor});
        touched.insert(h);
        touched.insert(partner);
      }
    }
  }

  const int passes = w.potential_gradient != 0.0 ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    for (const pair& p : pairs) {
      const auto& diffusion = w.cell_diffusion_records;
      if (w.potential_gradient != 0.0)
        w.pair_temperature = 0.5 * (diffusion[static_cast<std::size_t>(p.first)].cell_temperature_k +
                                    diffusion[static_cast<std::size_t>(p.second)].cell_temperature_k);
      const double interlayer =
          compute_pair_fluxes(p.first, p.second, p.factor, time_step, stagnant_mode);
      // The first pass only collects terms; moving anything now would use potentials not yet
      // solved.
      if (w.potential_gradient != 0.0 && w.potential_pass == 1) continue;
      const cell_flux_record& r1 = w.cell_flux_records[static_cast<std::size_t>(p.first)];
      // The interlayer fluxes the exchangers did not take go with the rest.
      if (interlayer == 0.0) {
        // Without this reset the amounts of the previous pair would be moved again.
        w.hydrogen_out = w.oxygen_out = w.hydrogen_in = w.oxygen_in = 0.0;
        w.element_fluxes.clear();
      }
      if (r1.flux_count > 0)
        split_fluxes_to_elements(r1.species_fluxes, r1.flux_count, p.first, stagnant_mode);
      apply_pair_transfer(p.first, p.second, stagnant_mode);
    }
    if (w.potential_gradient != 0.0 && w.potential_pass == 1) {
      solve_column_potentials();
      w.potential_pass = 0;
    }
  }
  // Done after the last pair, since a later pair can refill a cell that an earlier one took below
  // zero.
  for (int c : touched) repair_negative_totals(c);
}

void Kestrim::apply_pair_transfer(int first, int second, int stagnant_mode) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const auto& cells = t.transport_cells;
  const bool field = w.potential_gradient != 0.0;
  // Without an imposed potential the boundary solutions stay constant: what enters or leaves cells
  // 0 and n + 1 is not booked there. With one, both change as well.
  if (field || (first != 0 && first != n + 1)) {
    if (cxxSolution* solution = find_numbered(entities.solutions, first)) {
      solution->total_h -= w.hydrogen_out;
      solution->total_o -= w.oxygen_out;
      if (field && (first > 0 || t.fixed_current != 0.0))
        solution->potential = cells[static_cast<std::size_t>(first)].potential;
      for (const species_flux& e : w.element_fluxes)
        add_to_element_entry(solution->totals, e.name, -e.moles_out);
    }
  }
  if (field || second != n + 1) {
    if (cxxSolution* solution = find_numbered(entities.solutions, second)) {
      solution->total_h += w.hydrogen_in;
      solution->total_o += w.oxygen_in;
      // Other cells receive their potential as the first cell of a pair. Cell n + 1 is never first
      // in the column, so its potential is stored here.
      if (first == n && t.fixed_current != 0.0 && stagnant_mode == 0)
        solution->potential = cells[static_cast<std::size_t>(second)].potential;
      for (const species_flux& e : w.element_fluxes)
        add_to_element_entry(solution->totals, e.name, e.moles_in);
    }
  }
}

}  // namespace kestrim
