// Mixing in a TRANSPORT column: the dispersion mixes of the mobile cells and
// the number of mix runs a shift needs to keep every factor stable, heat
// conduction between the cells, and the exchange of the mobile cells with
// their stagnant cells.

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The largest number of mix runs a shift may take.
constexpr double mix_run_limit = 2147483647.0;

}  // namespace

// The number shown is the count as calculated, before it is rounded to whole runs.
void Kestrim::stop_mix_run_limit(double shown) {
  report_error_and_stop(
      format_string("Calculated number of mixes %g, is beyond program limit,\n"
                    "ERROR: please set implicit true, or decrease time_step, or "
                    "increase cell-lengths.",
                    shown));
}

// The range is tested before the cast, because converting a double that does not fit an int is
// undefined in C++. Infinite and not-a-number counts stop the run as well.
int Kestrim::checked_mix_runs(double runs) {
  if (runs > mix_run_limit || !std::isfinite(runs)) stop_mix_run_limit(runs);
  return static_cast<int>(runs);
}

// Works out the mixing of each mobile cell with its neighbours over a whole shift, derives from
// the largest sum how many runs the shift must be split into, and stores the mixes for one run. It
// returns that number; at 0 the stored mixes are left as they are.
int Kestrim::compute_mixing_factors() {
  TransportWork& w = transport_work;
  TransportSettings& t = transport;
  const int n = t.cells;
  auto& cells = t.transport_cells;
  auto length = [&cells](int j) { return cells[static_cast<std::size_t>(j)].cell_length; };
  auto alpha = [&cells](int j) { return cells[static_cast<std::size_t>(j)].dispersivity; };
  std::vector<double> to_previous(static_cast<std::size_t>(n) + 2, 0.0);
  std::vector<double> to_next(static_cast<std::size_t>(n) + 2, 0.0);
  auto prev = [&to_previous](int j) -> double& { return to_previous[static_cast<std::size_t>(j)]; };
  auto next = [&to_next](int j) -> double& { return to_next[static_cast<std::size_t>(j)]; };
  const double T = t.time_step;
  const bool advection = t.flow_direction != 0;
  const bool constant_end = t.bc_first == 1 || t.bc_last == 1;

  // Flux ends add to the dispersion as the correction asks.
  double c = 1.0;
  // With 10 cells and flux conditions at both ends, c becomes 1.2.
  if (t.correct_disp == 1 && advection && n > 0) {
    if (t.bc_first == 3) c += 1.0 / n;
    if (t.bc_last == 3) c += 1.0 / n;
  }
  // L_j/alpha_j + L_k/alpha_k, terms of zero dispersivity left out.
  auto length_over_alpha = [&](int j, int k) {
    double s = 0.0;
    if (alpha(j) != 0.0) s += length(j) / alpha(j);
    if (alpha(k) != 0.0) s += length(k) / alpha(k);
    return s;
  };

  int m = 0;
  if (t.multi_d != 1) {
    // For equal lengths L the diffusive term d2 / (2 L * L) reduces to coefficient * time / (L *
    // L).
    const double d2 = 2.0 * w.mixing_dw * T;
    double max_sum = 0.0;
    bool warned = false;
    for (int j = 1; j <= n; ++j) {
      if (j < n) {
        if (advection) {
          const double s = length_over_alpha(j, j + 1);
          // With equal lengths and dispersivities the sum s is 2 L / alpha, so the factor is alpha
          // / L. A sum of 0 means no dispersivity on either side, and the factor stays 0.
          if (s != 0.0) next(j) = 2.0 / s;
        }
        next(j) = (d2 / (length(j) * length(j) + length(j) * length(j + 1)) + next(j)) * c;
      }
      if (j > 1) {
        double s = 0.0;
        if (advection) {
          s = length_over_alpha(j, j - 1);
          if (s != 0.0) prev(j) = 2.0 / s;
        }
        prev(j) = (d2 / (length(j) * length(j) + length(j) * length(j - 1)) + prev(j)) * c;
        // The two factors of one interface differ when lengths differ: for cells of length 1 and 2
        // the diffusive divisors are 1 + 2 = 3 and 4 + 2 = 6. The warning comes once, and not
        // where the factor is practically all dispersion.
        if (prev(j) != next(j - 1) && !warned && (s == 0.0 || prev(j) / (2.0 / s) > 1.00001)) {
          report_warning("Unequal cell-lengths may give mass-balance error, consider using "
                         "-multi_D");
          warned = true;
        }
      }
      max_sum = std::max(max_sum, next(j) + prev(j));
    }
    if (n > 0 && t.bc_first == 1) {
      // The path from a constant end to the centre of the first cell is half a cell, which makes
      // the diffusive factor twice that between equal cells.
      prev(1) = d2 / (length(1) * length(1));
      if (advection) prev(1) += alpha(1) / length(1);
      // The loop saw this cell before its end factor was set, so the maximum has to be taken
      // again.
      max_sum = std::max(max_sum, prev(1) + next(1));
    }
    if (n > 0 && t.bc_last == 1) {
      next(n) = d2 / (length(n) * length(n));
      if (advection) next(n) += alpha(n) / length(n);
      max_sum = std::max(max_sum, next(n) + prev(n));
    }
    if (max_sum != 0.0) {
      if (1.5 * max_sum > mix_run_limit || !std::isfinite(max_sum)) stop_mix_run_limit(1.5 * max_sum);
      // The number of runs is larger than 1.5 times the largest sum, so in each run a cell gives
      // up less than two thirds of itself. A sum of 2 gives 4 runs with 0.5 exchanged in each.
      m = checked_mix_runs(std::floor(1.5 * max_sum) + 1.0);
      if (advection && constant_end) m = std::max(m, 2);
    }
  } else {
    // With multi_d the mixes hold dispersion only. Diffusion enters b, which sets the number of
    // runs, but not the mix fractions.
    const double dm = w.max_effective_dw;
    // The gradient is replaced by the potential difference between the two boundary cells per
    // mobile cell, and only if it was not 0 before.
    if (w.potential_gradient != 0.0 && n > 0)
      w.potential_gradient = (cells[static_cast<std::size_t>(n) + 1].potential - cells[0].potential) / n;
    double b = 0.0;
    for (int j = 1; j <= n; ++j) {
      if (j < n) {
        const double mid = (length(j) + length(j + 1)) / 2.0;
        b = std::max(b, T * dm / (mid * mid));
      }
      if (advection) {
        if (j < n) {
          const double s = length_over_alpha(j, j + 1);
          if (s != 0.0) next(j) = 2.0 * c / s;
        }
        if (j > 1) {
          const double s = length_over_alpha(j, j - 1);
          if (s != 0.0) prev(j) = 2.0 * c / s;
        }
        // Diffusion and dispersion are not added up: b is the larger of the two.
        b = std::max(b, next(j) + prev(j));
      }
    }
    if (n > 0 && t.bc_first == 1) {
      b = std::max(b, 2.0 * dm * T / (length(1) * length(1)));
      if (advection) {
        prev(1) = 2.0 * alpha(1) / length(1) * c;
        b = std::max(b, prev(1) + next(1));
      }
    }
    if (n > 0 && t.bc_last == 1) {
      b = std::max(b, 2.0 * dm * T / (length(n) * length(n)));
      if (advection) {
        next(n) = 2.0 * alpha(n) / length(n) * c;
        b = std::max(b, next(n) + prev(n));
      }
    }
    if (b == 0.0) {
      // Nothing mixes along the column here, but the exchange with stagnant cells may still ask
      // for substeps.
      if (t.mcd_substep > 1.0 && t.stagnant_layers > 0) m = checked_mix_runs(std::ceil(t.mcd_substep));
    } else {
      double runs;
      if (t.implicit == 0) {
        if (2.25 * b + 1.0 > mix_run_limit || !std::isfinite(b)) stop_mix_run_limit(2.25 * b);
        // Constant ends ask for more runs: b = 2 gives floor(4.5) + 1 = 5 with them and floor(3) +
        // 1 = 4 without.
        runs = constant_end ? std::floor(2.25 * b) + 1.0 : std::floor(1.5 * b) + 1.0;
      } else {
        // The implicit scheme is split only when b exceeds the allowed mixing: 2.5 against a limit
        // of 1 gives 3 runs.
        runs = b > t.implicit_max_mixing ? std::floor(b / t.implicit_max_mixing) + 1.0 : 1.0;
      }
      if (advection && constant_end) runs = std::max(runs, 2.0);
      // Substeps multiply the runs already needed, so 4 runs with a factor of 1.5 become 6.
      if (t.mcd_substep > 1.0) runs = std::ceil(runs * t.mcd_substep);
      m = checked_mix_runs(runs);
    }
  }

  if (m >= 1)
    for (int j = 1; j <= n; ++j) {
      // The factors so far are for the whole shift; dividing by the number of runs makes them
      // valid for one.
      prev(j) /= m;
      next(j) /= m;
      cxxMix mix(io);
      mix.n_user = mix.n_user_end = j;
      mix.fractions[j - 1] = prev(j);
      mix.fractions[j + 1] = next(j);
      // The cell's own share is the remainder, so the fractions add up to 1: factors of 1 on both
      // sides over 4 runs give 0.25, 0.25 and 0.5.
      mix.fractions[j] = 1.0 - prev(j) - next(j);
      w.dispersion_mixes.insert_or_assign(j, std::move(mix));
    }
  return m;
}

// Prepares heat conduction between the mobile cells and returns its number of runs, or 0 when
// there is nothing to conduct. It also sizes the work arrays that conduct_heat indexes, so it must
// come first. The explicit scheme gets a count of its own; the implicit one returns the m it was
// given.
int Kestrim::compute_heat_mixing_factors(int m) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const auto& cells = t.transport_cells;
  if ((t.thermal_diffusion <= t.diffusion_coefficient && t.implicit == 0) || n <= 1) return 0;
  // In the explicit scheme only the part of the thermal diffusion beyond the mixing coefficient
  // counts.
  const double K = t.thermal_diffusion - (t.implicit == 0 ? w.mixing_dw : 0.0);

  // Heat is conducted only when some cell differs from the inflow by more
  // than 1 degree.
  const cxxSolution* inflow = find_numbered(entities.solutions, 0);
  const double t0 = inflow != nullptr ? inflow->tc : cells[0].temperature;
  bool needed = false;
  for (int j = 1; j <= n && !needed; ++j)
    needed = std::fabs(t0 - cells[static_cast<std::size_t>(j)].temperature) > 1.0;
  if (const cxxSolution* outflow = find_numbered(entities.solutions, n + 1))
    needed = needed || std::fabs(t0 - outflow->tc) > 1.0;
  for (int k = 1; k <= t.stagnant_layers && !needed; ++k)
    for (int c = n * k + 2; c <= n * k + n; ++c)
      if (find_numbered(entities.solutions, c) != nullptr &&
          std::fabs(t0 - cells[static_cast<std::size_t>(c)].temperature) > 1.0)
        needed = true;
  if (!needed) return 0;

  const std::size_t size = static_cast<std::size_t>(n) + 2;
  w.heat_mix_factors.assign(size, 0.0);
  w.heat_temperatures.assign(size, 0.0);
  w.heat_work.assign(size, 0.0);
  double d = 1.0;
  if (t.correct_disp == 1 && t.flow_direction != 0) {
    const double e = (1.0 / n) / std::max(m, 1);
    if (t.bc_first == 3) d += e;
    if (t.bc_last == 3) d += e;
  }
  const double T = t.time_step;
  const double R = t.temperature_retardation;
  auto length = [&cells](int j) { return cells[static_cast<std::size_t>(j)].cell_length; };
  auto& f = w.heat_mix_factors;
  for (int j = 1; j <= n - 1; ++j) {
    const double mid = (length(j) + length(j + 1)) / 2.0;
    // Entry j + 1 belongs to the interface between cells j and j + 1, so entry 1 is the inflow and
    // entry n + 1 the outflow.
    f[static_cast<std::size_t>(j) + 1] = K * T * d / R / (mid * mid);
  }
  // The distance to a constant end is half a cell, hence the factor 2. At other ends the 0 lets no
  // heat through.
  f[1] = t.bc_first == 1 ? 2.0 * K * T * d / R / (length(1) * length(1)) : 0.0;
  f[size - 1] = t.bc_last == 1 ? 2.0 * K * T * d / R / (length(n) * length(n)) : 0.0;
  const double g = *std::max_element(f.begin(), f.end());
  if (g == 0.0) return 0;
  if (t.implicit == 0) {
    // More than 3 * g runs keep each factor below one third, so a cell with two neighbours retains
    // over a third of its own temperature. With g = 0.5 there are 2 runs with a factor of 0.25.
    const int h = checked_mix_runs(std::floor(3.0 * g) + 1.0);
    for (std::size_t k = 1; k < size; ++k) f[k] /= h;
    return h;
  }
  // The implicit solver takes the factors per interface: entry k - 1 for the
  // interface between cells k - 1 and k.
  const auto& records = w.cell_diffusion_records;
  for (std::size_t k = 1; k < size; ++k) {
    double temperature_term = 2.0;
    if (k < records.size()) {
      const cell_diffusion_record& a = records[k - 1];
      const cell_diffusion_record& b = records[k];
      temperature_term =
          std::exp(K / a.cell_temperature_k - K / reference_kelvin) * a.viscosity_factor +
          std::exp(K / b.cell_temperature_k - K / reference_kelvin) * b.viscosity_factor;
    }
    // Entries move down by one place. Going upwards is safe, since entry k is read before the next
    // pass overwrites it. Without records for the interface the temperature term of 2 cancels the
    // 0.5.
    f[k - 1] = f[k] / std::max(m, 1) * 0.5 * temperature_term;
  }
  // The shift down leaves an old value in the last place, which no longer stands for an interface.
  f[size - 1] = 0.0;
  return m;
}

// Runs the explicit conduction on an array of temperatures and then hands the result to cells and
// solutions. It needs the arrays and factors from compute_heat_mixing_factors, with entry i for
// the interface on the inflow side of cell i.
void Kestrim::conduct_heat(int count) {
  TransportWork& w = transport_work;
  const int n = transport.cells;
  auto& cells = transport.transport_cells;
  auto& temperature = w.heat_temperatures;
  const auto& f = w.heat_mix_factors;
  for (int i = 0; i <= n + 1; ++i) {
    const cxxSolution* solution = find_numbered(entities.solutions, i);
    temperature[static_cast<std::size_t>(i)] =
        solution != nullptr ? solution->tc : cells[static_cast<std::size_t>(i)].temperature;
  }
  for (int run_count = 0; run_count < count; ++run_count) {
    // New values go to a second array so that each cell sees its neighbours as they were before
    // the run. Temperatures of 10, 20 and 40 with factors of 0.25 give 2.5 + 10 + 10 = 22.5 for
    // the middle cell. The two end temperatures stay fixed through all runs.
    for (std::size_t i = 1; i <= static_cast<std::size_t>(n); ++i)
      w.heat_work[i] = f[i] * temperature[i - 1] + f[i + 1] * temperature[i + 1] +
                       (1.0 - f[i] - f[i + 1]) * temperature[i];
    for (std::size_t i = 1; i <= static_cast<std::size_t>(n); ++i) temperature[i] = w.heat_work[i];
  }
  for (int j = 1; j <= n; ++j) {
    const double tc = temperature[static_cast<std::size_t>(j)];
    cells[static_cast<std::size_t>(j)].temperature = tc;
    if (cxxSolution* solution = find_numbered(entities.solutions, j)) solution->tc = tc;
  }
}

// Turns first-order exchange between mobile and stagnant water into a pair of mixes per cell,
// replacing any stored under the same numbers. A missing mobile solution stops the run, while a
// missing stagnant one just leaves that cell without new mixes.
void Kestrim::build_stagnant_exchange_mixes(double dt) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const double theta_m = t.mobile_porosity;
  const double theta_im = t.immobile_porosity;
  const double v = theta_m / (theta_m + theta_im);
  // The fraction grows from 0 towards v, the mobile part of the porosity. With porosities of 0.3
  // and 0.1, v is 0.75; after a very long step the stagnant cell keeps 0.25 of its own water and
  // the mobile one 0.75, which is complete mixing.
  const double f = v - v * std::exp(-t.stagnant_exchange_factor * dt / (theta_im * v));
  for (int j = 1; j <= n; ++j) {
    const cxxSolution* mobile = find_numbered(entities.solutions, j);
    if (mobile == nullptr)
      report_error_and_stop("Could not find mobile cell solution in TRANSPORT.");
    const int s = n + 1 + j;
    const cxxSolution* stagnant = find_numbered(entities.solutions, s);
    if (stagnant == nullptr) continue;
    const double w_j = mobile->mass_water;
    const double w_s = stagnant->mass_water;
    const double a = theta_im * f / theta_m;
    cxxMix mobile_mix(io);
    mobile_mix.n_user = mobile_mix.n_user_end = j;
    mobile_mix.fractions[j] = 1.0 - a;
    // The ratio of water masses makes the incoming water replace what leaves. With a = 0.25, 1 kg
    // mobile and 0.5 kg stagnant water, the fraction is 0.5, which is 0.25 kg, the same as the
    // mobile cell gives up.
    mobile_mix.fractions[s] = a * w_j / w_s;
    entities.mixes.insert_or_assign(j, std::move(mobile_mix));
    cxxMix stagnant_mix(io);
    stagnant_mix.n_user = stagnant_mix.n_user_end = s;
    stagnant_mix.fractions[s] = 1.0 - f;
    stagnant_mix.fractions[j] = f * w_s / w_j;
    entities.mixes.insert_or_assign(s, std::move(stagnant_mix));
  }
  // Heat follows the same law with a rate scaled by the excess of thermal over ordinary diffusion.
  // The run count must already be set, and the test on the coefficient guards the division.
  if (w.heat_mix_run_count > 0 && t.diffusion_coefficient > 0.0) {
    const double K = (t.thermal_diffusion - t.diffusion_coefficient) *
                     t.stagnant_exchange_factor / t.diffusion_coefficient /
                     t.temperature_retardation;
    w.heat_exchange_fraction = v - v * std::exp(-K * dt / (theta_im * v));
    w.heat_exchange_fraction_mobile = w.heat_exchange_fraction * theta_im / theta_m;
  }
}

// Exchanges cell i with its stagnant cells layer by layer and reacts both sides. The mobile cell
// is reacted at most once, with the first layer. Results of the explicit steps wait under negative
// numbers and replace the cells' solutions only after the last layer.
void Kestrim::exchange_stagnant_cell(int i, double dt, bool last, double fraction) {
  TransportWork& w = transport_work;
  TransportSettings& t = transport;
  const int n = t.cells;
  const int L = t.stagnant_layers;
  if (L <= 0) return;
  const int records = static_cast<int>(t.transport_cells.size());
  auto& cells = t.transport_cells;
  int b = -1;
  // Partners reacted in their exchange mix (result under -(b + 2)) and
  // whether the mobile cell was (result under -2).
  std::vector<int> reacted;
  bool mobile_reacted = false;
  for (int k = 1; k <= L; ++k) {
    if (i >= 1 && i <= n) {
      // With 10 cells, cell 3 has its stagnant cells at 14 and 24. A number beyond the records
      // leaves b at the previous layer's cell, while a number within them but without a solution
      // clears it.
      const int candidate = i + 1 + n * k;
      if (candidate < records && find_numbered(entities.solutions, candidate) != nullptr)
        b = candidate;
      else if (candidate < records)
        b = -1;
    } else if (const cxxMix* mix = find_numbered(entities.mixes, i)) {
      // A cell outside 1 to n has no partner by number, so the first entry of its mix that has a
      // higher number and a solution is taken, the outflow boundary excepted.
      for (const auto& [number, share] : mix->fractions)
        if (number > i && number < records && number != n + 1 &&
            find_numbered(entities.solutions, number) != nullptr) {
          b = number;
          break;
        }
    }
    if (b < 0) {
      // Without a partner the cell would not reach the output further down, so it is printed here
      // on the last run.
      if (k == 1 && last && t.implicit == 0) print_punch_cell(i, false);
      continue;
    }
    if (k == 1) {
      if (w.heat_mix_run_count > 0 && (t.implicit == 0 || L > 1)) {
        cxxSolution* mobile = find_numbered(entities.solutions, i);
        const cxxSolution* stagnant = find_numbered(entities.solutions, b);
        if (mobile != nullptr && stagnant != nullptr) {
          const double x = w.heat_exchange_fraction_mobile;
          // Only the mobile solution's temperature changes here: a fraction of 0.1 between 20 and
          // 30 degrees gives 21.
          mobile->tc = (1.0 - x) * mobile->tc + x * stagnant->tc;
          cells[static_cast<std::size_t>(i)].temperature = mobile->tc;
          cells[static_cast<std::size_t>(b)].temperature = stagnant->tc;
        }
        // The temperature has changed, so both cells are brought to equilibrium again before any
        // exchange of solutes.
        for (const auto& [number, reference] : {std::pair{i, 0}, std::pair{b, i}}) {
          run.current_cell = number;
          equilibrate_with_retries(number, 4, 0, number, 0.0);
          if (t.multi_d == 1) collect_diffusing_species(number, reference);
          save_calculation_results();
        }
      }
      run.current_cell = i;
      // Surfaces move before the solutions are mixed, while the solutions still hold the water
      // masses that the shares are divided by.
      if (w.surface_transport_on != 0 && diffuse_surface_stagnant(i) == 0)
        report_error_and_stop("Error in surface transport, stopping.");
      if (t.implicit == 0 || L > 1) {
        if (t.multi_d == 1) multi_diffusion(1.0, i, 2);
        equilibrate_with_retries(i, 3, 0, -2, fraction);
        mobile_reacted = true;
        if (t.multi_d == 1) collect_diffusing_species(i, 0);
        if (last) print_punch_cell(i, true);
        save_calculation_results();
      }
    }
    run.current_cell = b;
    const int mode = t.implicit == 1 ? 4 : 3;
    react_cell_step(b, dt, mode, fraction);
    if (t.multi_d == 1) collect_diffusing_species(b, i);
    save_calculation_results();
    // A partner can come up again in a later layer, and it is listed once. Mode 4 is not listed,
    // so nothing is copied back for it.
    if (mode == 3 && std::find(reacted.begin(), reacted.end(), b) == reacted.end())
      reacted.push_back(b);
  }
  // The results go back to the cells that were reacted.
  for (int partner : reacted) copy_entity_to(entities.solutions, -(partner + 2), partner);
  // Copying back waits until all layers are done, so that no layer mixes with a solution already
  // changed in this exchange.
  if (mobile_reacted) copy_entity_to(entities.solutions, -2, i);
}

}  // namespace kestrim
