// Implicit multicomponent diffusion in a TRANSPORT column: for every
// diffusing species one backward-Euler system over the column (with one
// stagnant layer, over the mobile and the stagnant cells), one more for the
// temperature when heat is conducted; from the new molalities the species
// fluxes, charge balance through the cell potentials, and the transfer of
// the elements between the cell solutions, which keeps every element total
// above a small floor.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// A banded system without pivoting (its matrices are diagonally dominant):
// rows of 2 * half + 1 values around the diagonal; the solution replaces
// the right-hand side.
void solve_implicit_band(std::vector<double>& band, std::vector<double>& rhs, int size, int half) {
  const int width = 2 * half + 1;
  auto at = [&band, width, half](int row, int column) -> double& {
    return band[static_cast<std::size_t>(row * width + column - row + half)];
  };
  for (int k = 0; k < size; ++k) {
    const double pivot = at(k, k);
    for (int i = k + 1; i <= std::min(size - 1, k + half); ++i) {
      const double factor = at(i, k) / pivot;
      if (factor == 0.0) continue;
      for (int j = k; j <= std::min(size - 1, k + half); ++j) at(i, j) -= factor * at(k, j);
      rhs[static_cast<std::size_t>(i)] -= factor * rhs[static_cast<std::size_t>(k)];
    }
  }
  for (int k = size - 1; k >= 0; --k) {
    double sum = rhs[static_cast<std::size_t>(k)];
    for (int j = k + 1; j <= std::min(size - 1, k + half); ++j)
      sum -= at(k, j) * rhs[static_cast<std::size_t>(j)];
    rhs[static_cast<std::size_t>(k)] = sum / at(k, k);
  }
}

}  // namespace

double Kestrim::take_element_from_solution(cxxSolution& solution, const char* element) {
  const std::string_view wanted(element);
  double sum = 0.0;
  std::vector<std::string> taken;
  for (const auto& [key, moles] : solution.totals)
    if (cxxNameCoef::element_view(key) == wanted) {
      sum += moles;
      taken.push_back(key);
    }
  for (const std::string& key : taken) solution.totals.erase(key);
  return sum;
}

void Kestrim::solve_implicit_diffusion(double time_step, int stagnant_layers) {
  TransportWork& w = transport_work;
  TransportSettings& t = transport;
  const int n = t.cells;
  if (n < 1) return;
  const int L = stagnant_layers < 2 ? stagnant_layers : 0;
  const double F0 = std::pow(10.0, t.mcd_min_log_molality);
  const double F_R = faraday_over_gas_constant_k_per_v;
  auto& records = w.cell_diffusion_records;
  auto& flux_records = w.cell_flux_records;
  auto& cells = t.transport_cells;
  const bool field = w.potential_gradient != 0.0;
  const bool heat = w.heat_mix_run_count != 0;
  w.implicit_norm = std::pow(t.diffusion_porosity, t.porosity_exponent) * t.default_dw *
                    t.diffusion_porosity;

  // The cells of the system: 0 .. n + 1, with one stagnant layer the
  // stagnant cell of each mobile cell; cells 0 and n + 1 share those of
  // cells 1 and n.
  const int size = L == 1 ? 2 * n + 2 : n + 2;
  auto stagnant_of = [n](int c) { return c == 0 ? n + 2 : (c == n + 1 ? 2 * n + 1 : c + n + 1); };

  // Components: the species of cell 1, the same in every cell.
  const cell_diffusion_record& reference = records[1];
  const int species = reference.species_count - reference.interlayer_count;
  for (int c = 0; c < size; ++c) {
    const cell_diffusion_record& record = records[static_cast<std::size_t>(c)];
    if (record.entries.empty() && find_numbered(entities.solutions, c) == nullptr) continue;
    bool same = record.species_count == reference.species_count;
    for (int k = 0; same && k < species; ++k)
      same = std::strcmp(record.entries[static_cast<std::size_t>(k)].name,
                         reference.entries[static_cast<std::size_t>(k)].name) == 0;
    if (!same)
      report_error(format_string("Implicit diffusion: the species of cell %d differ from those of "
                                 "cell 1; the diffusion equations cannot be solved.",
                                 c),
                   true);
  }
  const int components = species + (heat ? 1 : 0);
  if (components == 0) return;
  const std::size_t stride = static_cast<std::size_t>(components) + 2;

  w.species_flux_table.clear();
  for (int c = 0; c <= n; ++c) {
    auto& table = w.species_flux_table[c];
    for (int k = 0; k < species; ++k) table[reference.entries[static_cast<std::size_t>(k)].name] = {0.0, 0.0};
  }
  w.potential_pass = field ? 1 : 0;

  // Conductances of the pairs.
  w.mobile_coefficients.assign(stride * static_cast<std::size_t>(n + 2), 0.0);
  w.stagnant_coefficients.assign(stride * static_cast<std::size_t>(n + 2), 0.0);
  w.interface_temperatures.resize(static_cast<std::size_t>(n) + 2, reference_kelvin);
  auto a_of = [&w, stride](int c, int k) -> double& {
    return w.mobile_coefficients[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(k)];
  };
  auto b_of = [&w, stride](int c, int k) -> double& {
    return w.stagnant_coefficients[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(k)];
  };
  auto conductance = [&flux_records](int c, int k) {
    const auto& work = flux_records[static_cast<std::size_t>(c)].species_work;
    return static_cast<std::size_t>(k) < work.size() ? work[static_cast<std::size_t>(k)].conductance
                                                      : 0.0;
  };
  auto first_dw = [&records](int c) {
    const auto& entries = records[static_cast<std::size_t>(c)].entries;
    return entries.empty() ? 0.0 : entries.front().dw_cell;
  };
  auto heat_term = [&](int c) {
    const double dw = first_dw(c);
    return dw != 0.0 ? t.thermal_diffusion * b_of(c, 0) / t.temperature_retardation / dw : 0.0;
  };
  auto water = [this](int c) {
    const cxxSolution* solution = find_numbered(entities.solutions, c);
    return solution != nullptr ? solution->mass_water : 1.0;
  };
  const double N = w.implicit_norm;
  const int m = w.mix_run_count;
  for (int c = 0; c <= n + 1; ++c) {
    if (!heat && c <= n)
      w.interface_temperatures[static_cast<std::size_t>(c)] =
          0.5 * (records[static_cast<std::size_t>(c)].cell_temperature_k +
                 records[static_cast<std::size_t>(c) + 1].cell_temperature_k);
    if (L == 1) {
      const cxxMix* mix = find_numbered(entities.mixes, c);
      if (mix != nullptr) {
        for (const auto& [partner, fraction] : mix->fractions) {
          if (partner <= n || partner > 2 * n + 1) continue;
          const double factor = m != 0 ? fraction / m : fraction;
          compute_pair_fluxes(c, partner, factor, 1.0, 1);
          for (int k = 0; k < species; ++k)
            b_of(c, k) = factor * (2.0 / N) * conductance(c, k);
          if (heat) b_of(c, species) = heat_term(c);
        }
      } else if (c == 0 && find_numbered(entities.solutions, n + 2) != nullptr) {
        compute_pair_fluxes(0, 1, 1.0, 1.0, 0);
        flux_records[static_cast<std::size_t>(n) + 2].water_kg = water(n + 2);
        for (int k = 0; k < species; ++k)
          b_of(0, k) = time_step * conductance(0, k) * water(n + 2) / water(1);
        if (heat) b_of(0, species) = heat_term(0);
      } else if (c == n + 1 && find_numbered(entities.solutions, 2 * n + 1) != nullptr) {
        compute_pair_fluxes(n, n + 1, 1.0, 1.0, 0);
        flux_records[static_cast<std::size_t>(2 * n) + 1].water_kg = water(2 * n + 1);
        for (int k = 0; k < species; ++k)
          b_of(n + 1, k) = time_step * conductance(n, k) * water(2 * n + 1) / water(n);
        if (heat) b_of(n + 1, species) = heat_term(n + 1);
      }
    }
    if (c <= n) {
      compute_pair_fluxes(c, c + 1, 1.0, 1.0, 0);
      for (int k = 0; k < species; ++k) a_of(c, k) = time_step * conductance(c, k);
    }
  }
  w.potential_pass = 0;
  if (heat)
    for (int c = 0; c <= n; ++c)
      a_of(c, species) = static_cast<std::size_t>(c) < w.heat_mix_factors.size()
                             ? w.heat_mix_factors[static_cast<std::size_t>(c)]
                             : 0.0;

  const int s0 = t.bc_first == 2 ? 1 : 0;
  const int e = t.bc_last == 2 ? n - 1 : n;
  const int last = t.bc_last == 2 ? n : n + 1;

  // The fluxes of every species of a cell, from the solved molalities.
  for (int c = 0; c < static_cast<int>(flux_records.size()); ++c) {
    cell_flux_record& record = flux_records[static_cast<std::size_t>(c)];
    record.species_fluxes.assign(static_cast<std::size_t>(species), species_flux());
    record.flux_count = species;
    record.charge_flux_stagnant = 0.0;
    record.charge_coefficient_stagnant = 0.0;
  }
  for (int c = s0; c < last; ++c) {
    w.interface_charge_terms[static_cast<std::size_t>(c)].free_charge_flux = 0.0;
    w.interface_charge_terms[static_cast<std::size_t>(c)].migration_sum = 0.0;
  }
  // The system in an order that keeps it banded: 0, 1, its stagnant cell,
  // 2, its stagnant cell, ..., n, its stagnant cell, n + 1.
  std::vector<int> position(static_cast<std::size_t>(size));
  for (int c = 0; c <= n + 1; ++c)
    position[static_cast<std::size_t>(c)] = L == 1 ? (c == 0 ? 0 : (c == n + 1 ? 2 * n + 1 : 2 * c - 1)) : c;
  if (L == 1)
    for (int c = 1; c <= n; ++c) position[static_cast<std::size_t>(c + n + 1)] = 2 * c;
  const int half = L == 1 ? 2 : 1;
  const int width = 2 * half + 1;
  std::vector<double>& band = w.implicit_matrix;
  std::vector<double>& x = w.implicit_values;
  auto entry = [&](int row, int column) -> double& {
    const int r = position[static_cast<std::size_t>(row)];
    const int col = position[static_cast<std::size_t>(column)];
    return band[static_cast<std::size_t>(r * width + col - r + half)];
  };

  // b_c of each cell, taken by z and the mean molality for the charge terms.
  std::vector<double> a_charge(static_cast<std::size_t>(n + 2) * stride, 0.0);
  std::vector<double> b_charge(static_cast<std::size_t>(n + 2) * stride, 0.0);
  std::vector<double> solved(static_cast<std::size_t>(size));

  // The water each species is held in, per kg of free water: a cell's
  // diffuse layers hold part of a species, and the conductances count that
  // water, so the change of the cell is weighed by it as well.
  std::vector<double> storage(static_cast<std::size_t>(size) * static_cast<std::size_t>(species),
                              1.0);
  for (int c = 0; c < size && static_cast<std::size_t>(c) < records.size(); ++c) {
    const auto& entries = records[static_cast<std::size_t>(c)].entries;
    for (int k = 0; k < species && static_cast<std::size_t>(k) < entries.size(); ++k)
      storage[static_cast<std::size_t>(c) * static_cast<std::size_t>(species) +
              static_cast<std::size_t>(k)] =
          layer_storage_factor(c, entries[static_cast<std::size_t>(k)]);
  }
  // Whether the row of a cell exchanges with another cell (a row that does
  // not keeps the cell's value).
  auto exchanges = [&](int c) {
    const int r = position[static_cast<std::size_t>(c)];
    for (int j = 0; j < width; ++j)
      if (j != half && band[static_cast<std::size_t>(r * width + j)] != 0.0) return true;
    return false;
  };

  for (int k = 0; k < components; ++k) {
    const bool temperature = heat && k == species;
    // Right-hand side: the molalities (or temperatures) now.
    x.assign(static_cast<std::size_t>(size), 0.0);
    for (int c = 0; c < size; ++c) {
      const cell_diffusion_record& record = records[static_cast<std::size_t>(c)];
      double value = 0.0;
      if (temperature)
        value = record.cell_temperature_k;
      else if (static_cast<std::size_t>(k) < record.entries.size())
        value = record.entries[static_cast<std::size_t>(k)].molality;
      x[static_cast<std::size_t>(position[static_cast<std::size_t>(c)])] = value;
    }
    band.assign(static_cast<std::size_t>(size * width), 0.0);
    for (int c = 0; c < size; ++c) entry(c, c) = 1.0;
    // Mobile cells and their neighbours.
    for (int c = 1; c <= n; ++c) {
      const bool left = c - 1 >= s0;
      const bool right = c <= e;
      if (left) {
        entry(c, c - 1) = -a_of(c - 1, k);
        entry(c, c) += a_of(c - 1, k);
      }
      if (right) {
        entry(c, c + 1) = -a_of(c, k);
        entry(c, c) += a_of(c, k);
      }
    }
    if (field) {
      entry(0, 0) = 1.0 + a_of(0, k);
      entry(0, 1) = -a_of(0, k);
      entry(n + 1, n + 1) = 1.0 + a_of(n, k);
      entry(n + 1, n) = -a_of(n, k);
    }
    if (L == 1)
      for (int c = 0; c <= n + 1; ++c) {
        const double b = b_of(c, k);
        if (b == 0.0) continue;
        const int s = stagnant_of(c);
        if ((c != 0 && c != n + 1) || field) {
          entry(c, c) += b;
          entry(c, s) = -b;
        }
        entry(s, c) = -b;
        entry(s, s) += b;
      }
    if (!temperature)
      for (int c = 0; c < size; ++c) {
        const double S = storage[static_cast<std::size_t>(c) * static_cast<std::size_t>(species) +
                                 static_cast<std::size_t>(k)];
        if (S == 1.0 || !exchanges(c)) continue;
        entry(c, c) += S - 1.0;
        x[static_cast<std::size_t>(position[static_cast<std::size_t>(c)])] *= S;
      }
    solve_implicit_band(band, x, size, half);
    for (int c = 0; c < size; ++c)
      solved[static_cast<std::size_t>(c)] = x[static_cast<std::size_t>(position[static_cast<std::size_t>(c)])];
    auto value = [&solved](int c) { return solved[static_cast<std::size_t>(c)]; };

    if (temperature) {
      for (int c = 0; c <= n; ++c)
        w.interface_temperatures[static_cast<std::size_t>(c)] = 0.5 * (value(c) + value(c + 1));
      auto set_temperature = [&](int c) {
        const double tc = value(c) - zero_celsius_kelvin;
        cells[static_cast<std::size_t>(c)].temperature = tc;
        if (cxxSolution* solution = find_numbered(entities.solutions, c)) solution->tc = tc;
      };
      for (int c = s0; c <= (t.bc_last != 2 ? n + 1 : n); ++c) {
        set_temperature(c);
        if (L == 1 && c >= 1 && c <= n && b_of(c, k) != 0.0) set_temperature(stagnant_of(c));
      }
      continue;
    }

    const diffusing_species& component = reference.entries[static_cast<std::size_t>(k)];
    const double z = component.charge;
    for (int c = s0; c <= last; ++c) {
      cell_flux_record& record = flux_records[static_cast<std::size_t>(c)];
      species_flux& flux = record.species_fluxes[static_cast<std::size_t>(k)];
      flux.name = component.name;
      flux.species = component.species;
      flux.flux_charge = z;
      if (L == 1) {
        const int partner = stagnant_of(c);
        if (find_numbered(entities.solutions, partner) != nullptr) {
          const double d = value(partner) - value(c);
          flux.implicit_term = -b_of(c, k) * d;
          if (z != 0.0) {
            const double mean =
                c == 0 || c == e ? value(partner) : 0.5 * (value(c) + value(partner));
            b_charge[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(k)] =
                b_of(c, k) * z * mean;
            record.charge_flux_stagnant += z * flux.implicit_term;
            record.charge_coefficient_stagnant -=
                z * b_charge[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(k)];
          }
        }
      }
      if (c < last && find_numbered(entities.solutions, c + 1) != nullptr) {
        const double d = value(c + 1) - value(c);
        flux.moles_out = -a_of(c, k) * d;
        w.species_flux_table[c][component.name] = {flux.moles_out, flux.moles_out};
        if (z != 0.0) {
          const double mean = c == 0 ? value(c + 1) : (c == e ? value(c) : 0.5 * (value(c) + value(c + 1)));
          const double coef = a_of(c, k) * z * mean;
          a_charge[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(k)] = coef;
          interface_charge_term& term = w.interface_charge_terms[static_cast<std::size_t>(c)];
          term.free_charge_flux += flux.moles_out * z;
          term.migration_sum -= z * coef;
        }
      }
    }
    // The elements of the species.
    if (component.species != nullptr)
      for (const element_count& part : component.species->elements) {
        if (part.element == nullptr) break;
        if (std::strcmp(part.element->name, "X") != 0)
          w.implicit_element_names.insert(part.element->name);
      }
  }

  // Potentials that make the column free of current.
  auto& terms = w.interface_charge_terms;
  w.coefficient_sum = 0.0;
  w.offset_sum = 0.0;
  for (int c = s0; c <= e; ++c) {
    interface_charge_term& term = terms[static_cast<std::size_t>(c)];
    term.potential_coefficient =
        term.migration_sum != 0.0
            ? w.interface_temperatures[static_cast<std::size_t>(c)] / (F_R * term.migration_sum)
            : -1e15;
    if (field && t.fixed_current == 0.0) {
      w.coefficient_sum += term.potential_coefficient;
      if (c >= 2)
        w.offset_sum += (terms[0].free_charge_flux - term.free_charge_flux) *
                        term.potential_coefficient;
    }
  }
  auto psi = [&cells](int j) -> double& { return cells[static_cast<std::size_t>(j)].potential; };
  const double x_s0 = terms[static_cast<std::size_t>(s0)].free_charge_flux;
  double current, u;
  if (t.fixed_current != 0.0) {
    const double sign = w.column_current >= 0.0 ? 1.0 : -1.0;
    current = sign * t.fixed_current * time_step / faraday_c_per_mol;
    u = current - x_s0;
  } else if (field) {
    u = w.coefficient_sum != 0.0 ? (n * w.potential_gradient - w.offset_sum) / w.coefficient_sum
                                 : 0.0;
    current = u + x_s0;
  } else {
    current = 1.0363392352852783e-15;
    psi(s0) = 0.0;
    u = current - x_s0;
  }
  w.column_current = current;
  psi(s0 + 1) = psi(s0) + u * terms[static_cast<std::size_t>(s0)].potential_coefficient;
  for (int j = s0 + 1; j <= e; ++j) {
    double step = (current - terms[static_cast<std::size_t>(j)].free_charge_flux) *
                  terms[static_cast<std::size_t>(j)].potential_coefficient;
    if (field) {
      const double end = psi(n + 1);
      const bool same_sign = (step > 0.0 && u > 0.0) || (step < 0.0 && u < 0.0);
      const bool beyond = w.potential_gradient > 0.0 ? psi(j) + step > end : psi(j) + step < end;
      if (same_sign || beyond) step = (end - psi(j)) / (n + 1 - j);
    }
    psi(j + 1) = psi(j) + step;
  }
  // Migration in the potentials.
  for (int k = 0; k < species; ++k) {
    const diffusing_species& component = reference.entries[static_cast<std::size_t>(k)];
    if (component.charge == 0.0) continue;
    for (int c = s0; c <= e; ++c) {
      species_flux& flux =
          flux_records[static_cast<std::size_t>(c)].species_fluxes[static_cast<std::size_t>(k)];
      flux.moles_out -= (psi(c + 1) - psi(c)) * F_R /
                        w.interface_temperatures[static_cast<std::size_t>(c)] *
                        a_charge[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(k)];
      w.species_flux_table[c][component.name].first = flux.moles_out;
    }
    if (L == 1)
      for (int c = s0; c <= e + 1; ++c) {
        cell_flux_record& record = flux_records[static_cast<std::size_t>(c)];
        if (record.charge_coefficient_stagnant == 0.0) continue;
        record.species_fluxes[static_cast<std::size_t>(k)].implicit_term +=
            b_charge[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(k)] *
            record.charge_flux_stagnant / record.charge_coefficient_stagnant;
      }
  }
  w.column_current_ampere = current / time_step * faraday_c_per_mol;

  // The species fluxes by element.
  for (int c = s0; c <= e + (t.bc_last == 2 ? 1 : 0) + L; ++c) {
    if (c <= e + 1)
      if (cxxSolution* solution = find_numbered(entities.solutions, c))
        solution->potential = cells[static_cast<std::size_t>(c)].potential;
    cell_flux_record& record = flux_records[static_cast<std::size_t>(c)];
    record.implicit_elements.clear();
    for (const std::string& name : w.implicit_element_names) {
      species_flux element;
      element.name = string_intern(name);
      record.implicit_elements.push_back(element);
    }
    split_fluxes_to_elements(record.species_fluxes, record.flux_count, c, L);
  }
  transfer_implicit_elements(s0, e, L, F0);
}

void Kestrim::transfer_implicit_elements(int s0, int e, int L, double F0) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const bool field = w.potential_gradient != 0.0;
  auto& flux_records = w.cell_flux_records;
  auto element_of = [&flux_records](int c, std::size_t index) -> species_flux& {
    return flux_records[static_cast<std::size_t>(c)].implicit_elements[index];
  };
  auto stagnant_of = [n](int c) { return c == 0 ? n + 2 : (c == n + 1 ? 2 * n + 1 : c + n + 1); };
  const std::size_t element_count = w.implicit_element_names.size();
  for (std::size_t index = 0; index < element_count; ++index) {
    const char* name = element_of(s0, index).name;
    const bool hydrogen = std::strcmp(name, "H") == 0;
    const bool oxygen = std::strcmp(name, "O") == 0;
    const bool downward = field && static_cast<std::size_t>(1) < flux_records.size() &&
                          w.potential_gradient * element_of(1, index).flux_charge > 0.0;
    for (int step = 0; step <= e - s0; ++step) {
      const int c = downward ? e - step : s0 + step;
      cxxSolution* giving = find_numbered(entities.solutions, c);
      cxxSolution* receiving = find_numbered(entities.solutions, c + 1);
      if (giving == nullptr || receiving == nullptr) continue;
      species_flux& flux = element_of(c, index);
      const int partner_number = L == 1 ? stagnant_of(c) : -1;
      cxxSolution* partner =
          partner_number >= 0 ? find_numbered(entities.solutions, partner_number) : nullptr;
      const double last_term =
          c == n && L == 1 ? element_of(n + 1, index).implicit_term : 0.0;
      const bool give = field || (c >= 1 && c <= e);
      const bool take = field || (c >= 0 && c < e) || (c == e && t.bc_last == 2);
      if (hydrogen || oxygen) {
        double cxxSolution::*total = hydrogen ? &cxxSolution::total_h : &cxxSolution::total_o;
        if (give) giving->*total -= flux.moles_out;
        if (take) receiving->*total += flux.moles_out;
        if (partner != nullptr) {
          if (give) giving->*total -= flux.implicit_term;
          partner->*total += flux.implicit_term + last_term;
          if (c == n && field)
            if (cxxSolution* boundary = find_numbered(entities.solutions, n + 1))
              boundary->*total -= last_term;
        }
        continue;
      }
      const double Z = std::max(1e-13, F0 * flux_records[static_cast<std::size_t>(c)].water_kg);
      const double implicit_term = L == 1 ? flux.implicit_term : 0.0;
      // The giving cell.
      double T = giving->totals[name];
      if (Z > T - flux.moles_out - implicit_term && (field || (c > 0 && c <= e))) {
        T = take_element_from_solution(*giving, name);
        T += top_up_from_diffuse_layer(c, 1e-8, name, flux.moles_out + implicit_term - T + Z);
        giving->totals[name] = T;
        if (Z > T - flux.moles_out - implicit_term) flux.moles_out = T - implicit_term - Z;
      }
      // The receiving cell.
      flux.moles_in = flux.moles_out;
      const double A = c == n && L == 1 && last_term != 0.0 ? last_term : 0.0;
      double T2 = receiving->totals[name];
      if (Z > T2 + flux.moles_in - A && take) {
        T2 = take_element_from_solution(*receiving, name);
        T2 += top_up_from_diffuse_layer(c + 1, 1e-8, name, -(T2 + flux.moles_in - Z));
        receiving->totals[name] = T2;
        if (Z > T2 + flux.moles_in - A) flux.moles_in = Z - T2 + A;
      }
      if (std::fabs(flux.moles_out) > std::fabs(flux.moles_in)) flux.moles_out = flux.moles_in;
      if (!(!field && (c < 1 || c > e))) {
        T = giving->totals[name] - flux.moles_out - implicit_term;
        giving->totals[name] = T > 0.0 ? T : Z;
        if (T < 0.0) w.implicit_added_moles[c][name] += T;
      }
      if (take) {
        T2 = receiving->totals[name] + flux.moles_in - (c == n && L == 1 && field ? last_term : 0.0);
        receiving->totals[name] = T2 > 0.0 ? T2 : Z;
        if (T2 < 0.0) w.implicit_added_moles[c + 1][name] += T2;
      }
      if (partner != nullptr) {
        const double Y = implicit_term + last_term;
        double T3 = partner->totals[name];
        if (Y + T3 < 0.0) {
          T3 = take_element_from_solution(*partner, name);
          T3 += top_up_from_diffuse_layer(partner_number, 0.0, name, -(Y + T3 - Z));
        }
        T3 += Y;
        partner->totals[name] = T3 > 0.0 ? T3 : Z;
        if (T3 < 0.0) w.implicit_added_moles[partner_number][name] += T3;
      }
      if (step == e - s0) correct_implicit_boundaries(name, index);
    }
  }
}

void Kestrim::correct_implicit_boundaries(const char* name, std::size_t index) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  if (w.potential_gradient == 0.0 || n <= 3 || w.current_mix_run <= 1) return;
  const auto& flux_records = w.cell_flux_records;
  if (!(w.potential_gradient * flux_records[0].implicit_elements[index].flux_charge < 0.0)) return;
  const auto& cells = t.transport_cells;
  auto molality = [&](int j) {
    const cxxSolution* solution = find_numbered(entities.solutions, j);
    if (solution == nullptr) return 0.0;
    const double dl = flux_records[static_cast<std::size_t>(j)].dl_water;
    auto found = solution->totals.find(name);
    const double amount = found != solution->totals.end() ? found->second : 0.0;
    return (1.0 - dl) * amount / flux_records[static_cast<std::size_t>(j)].water_kg;
  };
  auto distance = [&cells](int j) { return cells[static_cast<std::size_t>(j)].centre_distance; };
  auto set = [&](int j, double m) {
    if (cxxSolution* solution = find_numbered(entities.solutions, j))
      solution->totals[name] = m * flux_records[static_cast<std::size_t>(j)].water_kg /
                               (1.0 - flux_records[static_cast<std::size_t>(j)].dl_water);
  };
  const double m0 = molality(0), m1 = molality(1), m2 = molality(2);
  if (m0 > 1e-6 && m2 != m0) {
    const double r = (m1 - m0) / (m2 - m0);
    if (r < 0.0 || r > 1.0) set(1, m0 + (m2 - m0) * distance(1) / distance(2));
  }
  const double me = molality(n + 1), mn = molality(n), mn1 = molality(n - 1);
  if (me > 1e-6 && mn1 != me) {
    const double r = (mn - me) / (mn1 - me);
    if (r < 0.0 || r > 1.0)
      set(n, (1.0 - (distance(n) - distance(n - 1)) / (distance(n + 1) - distance(n - 1))) *
                     (mn1 - me) +
                 me);
  }
}

}  // namespace kestrim
