// Concentrations between the transport grid and the cells' solutions, in
// the module's units, and the unit settings.

#include <algorithm>
#include <cmath>

#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/module_internal.h"
#include "reactmod/parallel.h"

namespace kestrim {

namespace {

// Moles per litre of solution of a transported value in a unit code.
double to_molar(int code, double value, double weight, double rho) {
  // Code 1 is milligrams per litre: 400 at a weight of 40 gives 0.01 mol. Code 3 is a mass
  // fraction and the only one that uses rho: 0.04 at weight 40 and density 1 gives 1 mol. Other
  // codes pass the value on as moles per litre. The convert lambda in Solution2Concentrations is
  // the inverse, so the two must change together.
  switch (code) {
    case 1: return value * 0.001 / weight;
    case 3: return value * 1000.0 / weight * rho;
    default: return value;
  }
}

}  // namespace

// The array holds one column of ngrid values per component, in the order of components; anything
// beyond that is ignored. All checks come before the first write, so a refused array leaves the
// solutions untouched.
int KestrimRM::SetConcentrations(const std::vector<double>& c) {
  error_string.clear();
  const std::size_t ncomps = components.size();
  // A short array would be read past its end.
  if (c.size() < ncomps * static_cast<std::size_t>(ngrid)) {
    ErrorCodeText(-3);
    ReportError("Wrong number of elements in vector argument for SetConcentrations", true);
    return HandleResult(-7, "KestrimRM::SetConcentrations");
  }
  // Without the fixed head of the component list there is nothing to write.
  if (ncomps < FixedComponents()) return HandleResult(0, "KestrimRM::SetConcentrations");
  // A value that is not a number would reach the cells' solutions and come
  // back from the run as not a number.
  if (RefuseValues(c.data(), ncomps * static_cast<std::size_t>(ngrid),
                   static_cast<std::size_t>(ngrid), "SetConcentrations", "concentration",
                   not_finite, &components) != 0)
    return HandleResult(-3, "KestrimRM::SetConcentrations");
  std::vector<double> buffer(static_cast<std::size_t>(count_chemistry) * ncomps, fill_value);
  // Gathers the columns into one row per chemistry cell, from its first grid cell. With 100 grid
  // cells and 5 components, chemistry cell 2 mapped to grid cell 7 takes c[7], c[107] and so on
  // into buffer[10] to buffer[14].
  for (int cell = 0; cell < count_chemistry; ++cell) {
    const auto g = static_cast<std::size_t>(backward_mapping[static_cast<std::size_t>(cell)][0]);
    for (std::size_t k = 0; k < ncomps; ++k)
      buffer[static_cast<std::size_t>(cell) * ncomps + k] = c[g + k * static_cast<std::size_t>(ngrid)];
  }
  parallel_statuses(*team, nthreads, [&](int w) {
    WriteCellSolutions(w, buffer);
    return 0;
  });
  return HandleResult(0, "KestrimRM::SetConcentrations");
}

// Writes the rows of buffer into the solutions of worker w's range. It runs on several workers at
// once: buffer is only read, and row, totals and slots belong to the call. The component list must
// hold at least the fixed head, since hydrogen, oxygen and charge are read at h, h + 1 and h + 2.
void KestrimRM::WriteCellSolutions(int w, const std::vector<double>& buffer) {
  const std::size_t ncomps = components.size();
  const std::size_t head = FixedComponents();  // the first element component
  const std::size_t h = component_h2o ? 1 : 0;     // hydrogen, then oxygen and charge
  IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
  std::vector<double> row(ncomps);
  // The element totals of a cell, keyed once: each cell only sets the values.
  std::map<std::string, double> totals;
  // The pointers stay valid because a std::map does not move its elements and no key is added
  // after this loop. The head entries stay null and must not be written through.
  std::vector<double*> slots(ncomps, nullptr);
  for (std::size_t k = head; k < ncomps; ++k) slots[k] = &totals[components[k]];
  for_each_cell_solution(worker.engine().entities.solutions, start_cell[static_cast<std::size_t>(w)],
                         end_cell[static_cast<std::size_t>(w)],
                         [&](int cell, cxxSolution* solution) {
    const auto g = static_cast<std::size_t>(backward_mapping[static_cast<std::size_t>(cell)][0]);
    // A cell without water keeps its solution.  A dry cell that holds some
    // is written like any other: it is not reacted, and gives back what it
    // was given.
    if (!(saturation[g] > 0.0)) return;
    // Litres of water in the cell: a volume of 1, a saturation of 0.5 and a porosity of 0.2 give
    // 0.1, which later turns moles per litre into moles.
    const double litres = rv[g] * saturation[g] * porosity[g];
    for (std::size_t k = 0; k < ncomps; ++k)
      row[k] = to_molar(SolutionUnits(), buffer[static_cast<std::size_t>(cell) * ncomps + k], gfw[k],
                        density[g]);
    // Water is folded into the hydrogen and oxygen totals, two and one per molecule: 55 mol of
    // water with 0.1 mol of other hydrogen gives 110.1. This needs row in moles, so it has to
    // follow the unit conversion; excess hydrogen and oxygen may be negative until then.
    if (component_h2o) {
      row[1] += 2.0 * row[0];
      row[2] += row[0];
    }
    // Starts at h, so the water entry, already counted in hydrogen and oxygen, is not scaled or
    // used again.
    for (std::size_t k = h; k < ncomps; ++k) {
      row[k] *= litres;
      if (k >= head) {
        // Only element totals are raised to zero, as transport can leave small negative amounts;
        // the charge keeps its sign because a negative one is meaningful.
        if (row[k] < 0.0) row[k] = 0.0;
        *slots[k] = row[k];
      }
    }
    if (solution != nullptr) solution->refresh_from_totals(row[h], row[h + 1], row[h + 2], totals);
  });
}

// Reads the solutions back into one column of ngrid values per component, the layout
// SetConcentrations takes. Grid cells without a chemistry cell keep fill_value. On failure the
// cells that could be converted are still filled in, and the status is -7.
int KestrimRM::GetConcentrations(std::vector<double>& c) {
  error_string.clear();
  int status = 0;
  const std::size_t ncomps = components.size();
  try {
    c.assign(ncomps * static_cast<std::size_t>(ngrid), fill_value);
    if (ncomps < FixedComponents()) return HandleResult(0, "KestrimRM::GetConcentrations");
    // The workers write disjoint grid cells, each walking its own cells.
    const std::vector<int> statuses = parallel_statuses(*team, nthreads, [&](int w) {
      int result = 0;
      std::vector<double> row;
      for_each_cell_solution(
          workers[static_cast<std::size_t>(w)]->engine().entities.solutions,
          start_cell[static_cast<std::size_t>(w)], end_cell[static_cast<std::size_t>(w)],
          [&](int cell, cxxSolution* solution) {
            const std::vector<int>& grid_cells = backward_mapping[static_cast<std::size_t>(cell)];
            if (solution == nullptr) {
              ReportError("Solution not found for chemistry cell " + std::to_string(cell) + ".",
                          true);
              // The walk goes on after a bad cell, so that the cells after it are converted and
              // further errors are reported too.
              result = -7;
              return;
            }
            const auto g = static_cast<std::size_t>(grid_cells[0]);
            double v = solution->soln_vol, rho = solution->density;
            // A dry cell was not reacted: its solution holds what it was
            // given, in the water it was given, whose volume and density its
            // own (those of its last reaction) are not.
            const bool unreacted = is_dry_saturation(saturation[g]) && saturation[g] > 0.0;
            // The volume here has to match the one the amounts were written with, or the
            // concentrations would shift. The same product of porosity, saturation and volume as
            // in WriteCellSolutions is therefore used when the solution's own figures are switched
            // off or do not apply.
            if (!use_solution_density_volume || unreacted) {
              rho = density[g];
              v = porosity[g] * saturation[g] * rv[g];
              // A cell with zero saturation has no volume from its geometry, so its solution's own
              // volume stands in, while rho stays the given density.
              if (!(v > 0.0)) v = solution->soln_vol;
            }
            // Both are divisors in Solution2Concentrations, which does not check them; the negated
            // tests also catch values that are not numbers.
            if (!(v > 0.0) || !(rho > 0.0)) {
              ReportError("Chemistry cell " + std::to_string(cell) +
                              " has no water or a density of 0 or below.",
                          true);
              result = -7;
              return;
            }
            Solution2Concentrations(*solution, row, v, rho);
            for (int grid_cell : grid_cells)
              for (std::size_t k = 0; k < ncomps; ++k)
                c[static_cast<std::size_t>(grid_cell) + k * static_cast<std::size_t>(ngrid)] =
                    row[k];
          });
      return result;
    });
    for (int s : statuses)
      if (s != 0) status = -7;
  } catch (...) {
    status = -7;
  }
  return HandleResult(status, "KestrimRM::GetConcentrations");
}

// Fills row with one value per component, in the order of components, from the amounts in
// solution. v and rho must be above zero. The solution is not const because its totals may be
// regrouped in place.
void KestrimRM::Solution2Concentrations(cxxSolution& solution, std::vector<double>& row, double v,
                                        double rho) {
  // The element lookups at the end need totals keyed by element; the regrouped form is kept in the
  // solution, so a later call can skip this.
  if (!solution.totals.by_element())
    solution.totals = cxxNameCoef::from_totals_by_element(solution.totals);
  const int code = SolutionUnits();
  const double mass = v * rho;
  // The inverse of to_molar: 0.01 mol at weight 40 in 1 litre gives 400 for code 1, and 1 mol at
  // density 1 gives 0.04 for code 3.
  auto convert = [&](double amount, double weight) {
    switch (code) {
      case 1: return amount * weight * 1000.0 / v;
      case 3: return amount * weight / 1000.0 / mass;
      default: return amount / v;
    }
  };
  row.clear();
  std::size_t k = 0;
  double nw = 0.0;
  if (component_h2o) {
    const double mw = solution.mass_water;
    // Moles of water from kilograms: 1 kg at a weight of 18 is about 55.6. It stays 0 when water
    // is no component, so that the subtractions below change nothing.
    nw = mw * 1000.0 / gfw[0];
    // Converted from the mass directly, without going through moles: kilograms to milligrams for
    // code 1, a share of the solution's mass for code 3.
    row.push_back(code == 1 ? mw * 1000000.0 / v : code == 3 ? mw / mass : nw / v);
    k = 1;
  }
  // Undoes what WriteCellSolutions added: hydrogen and oxygen are given without the share already
  // reported as water. With 110.1 mol of hydrogen and 55 mol of water, 0.1 is left.
  row.push_back(convert(solution.total_h - 2.0 * nw, gfw[k]));
  row.push_back(convert(solution.total_o - nw, gfw[k + 1]));
  row.push_back(convert(solution.cb, gfw[k + 2]));
  for (std::size_t e = k + 3; e < components.size(); ++e)
    row.push_back(convert(solution.element_total(components[e]), gfw[e]));
}

// Loads arbitrary rows of concentrations as solutions into the utility engine, apart from the grid
// cells. The engine stays owned by workers. A refused value gives a null return and a code in
// status, which may itself be null, and no solution is stored.
IKestrimNorvo* KestrimRM::Concentrations2Utility(const std::vector<double>& c,
                                                 const std::vector<double>& tc,
                                                 const std::vector<double>& p_atm, int* status) {
  error_string.clear();
  if (status != nullptr) *status = 0;
  IKestrimNorvo* utility = workers[static_cast<std::size_t>(nthreads) + 1].get();
  const std::size_t ncomps = components.size();
  if (ncomps < FixedComponents()) return utility;
  // The number of rows follows from the array, not from ngrid, and columns lie n apart. With 5
  // components, 20 values make 4 rows.
  const std::size_t n = c.size() / ncomps;
  const char* method = "Concentrations2Utility";
  int refused =
      RefuseValues(c.data(), n * ncomps, n, method, "concentration", not_finite, &components, "row");
  // A temperature or pressure vector may be shorter than the rows; only the values that will be
  // used are checked, and later rows keep the new solution's own value.
  if (refused == 0)
    refused = RefuseValues(tc.data(), std::min(tc.size(), n), 0, method, "temperature",
                           not_temperature, nullptr, "row");
  if (refused == 0)
    refused = RefuseValues(p_atm.data(), std::min(p_atm.size(), n), 0, method, "pressure",
                           not_pressure, nullptr, "row");
  if (refused != 0) {
    const int code = HandleResult(refused, "KestrimRM::Concentrations2Utility");
    if (status != nullptr) *status = code;
    return nullptr;
  }
  const std::size_t head = FixedComponents();
  const std::size_t h = component_h2o ? 1 : 0;
  std::vector<double> row(ncomps);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < ncomps; ++k) {
      // Only the water takes the density, of the grid cell numbered like the row.
      const double rho = component_h2o && k == 0 && r < density.size() ? density[r] : 1.0;
      row[k] = to_molar(SolutionUnits(), c[r + k * n], gfw[k], rho);
    }
    // The same folding of water as in WriteCellSolutions, but the amounts are not multiplied by a
    // volume: a row stands for one litre.
    if (component_h2o) {
      row[1] += 2.0 * row[0];
      row[2] += row[0];
    }
    std::map<std::string, double> totals;
    for (std::size_t k = head; k < ncomps; ++k) totals[components[k]] = row[k] < 0.0 ? 0.0 : row[k];
    cxxSolution solution(utility);
    // Without both hydrogen and oxygen there is no water to build from; the solution then stays as
    // constructed but is stored all the same, so that numbers and rows keep in step.
    if (row[h] > 0.0 && row[h + 1] > 0.0)
      solution.refresh_from_totals(row[h], row[h + 1], row[h + 2], totals);
    if (r < tc.size()) solution.tc = tc[r];
    if (r < p_atm.size()) solution.pressure = p_atm[r];
    // Solutions are numbered from 1, so row 0 becomes solution 1, replacing one already stored
    // there.
    const int number = static_cast<int>(r) + 1;
    solution.n_user = solution.n_user_end = number;
    utility->engine().entities.solutions.insert_or_assign(number, solution);
  }
  return utility;
}

// Shared range check of the unit setters; setting refers to the entry of units to change, and a
// refused code leaves it as it was. method must begin with the class prefix, because its length is
// cut off for the message.
int KestrimRM::SetUnits(int code, int low, int high, int& setting, const char* method) {
  error_string.clear();
  if (code < low || code > high) {
    // The message names the method without the class.
    const std::string name = std::string(method).substr(std::string("KestrimRM::").size());
    ReportError(name + ": option " + std::to_string(code) + " is not one of " +
                    std::to_string(low) + " to " + std::to_string(high) + ".",
                true);
    return HandleResult(-3, method);
  }
  setting = code;
  return 0;
}

// Solution codes run from 1 to 3, as in to_molar; the setters below accept 0 to 2, and each has
// its own entry in units.
int KestrimRM::SetUnitsSolution(int code) {
  return SetUnits(code, 1, 3, units[0], "KestrimRM::SetUnitsSolution");
}
int KestrimRM::SetUnitsPPassemblage(int code) {
  return SetUnits(code, 0, 2, units[1], "KestrimRM::SetUnitsPPassemblage");
}
int KestrimRM::SetUnitsExchange(int code) {
  return SetUnits(code, 0, 2, units[2], "KestrimRM::SetUnitsExchange");
}
int KestrimRM::SetUnitsSurface(int code) {
  return SetUnits(code, 0, 2, units[3], "KestrimRM::SetUnitsSurface");
}
int KestrimRM::SetUnitsGasPhase(int code) {
  return SetUnits(code, 0, 2, units[4], "KestrimRM::SetUnitsGasPhase");
}
int KestrimRM::SetUnitsSSassemblage(int code) {
  return SetUnits(code, 0, 2, units[5], "KestrimRM::SetUnitsSSassemblage");
}
int KestrimRM::SetUnitsKinetics(int code) {
  return SetUnits(code, 0, 2, units[6], "KestrimRM::SetUnitsKinetics");
}

int KestrimRM::SetComponentH2O(bool on) {
  error_string.clear();
  // The components found are listed with or without water: changing the
  // switch afterwards would shift every column of the concentrations.
  if (!components.empty() && on != component_h2o) {
    ReportError(std::string("SetComponentH2O: water ") + (on ? "added to" : "taken from") +
                    " the components after they were found; call it before FindComponents.",
                true);
    return HandleResult(-3, "KestrimRM::SetComponentH2O");
  }
  // Reached after the components were found only when the setting stays the same, so repeating the
  // call is harmless.
  component_h2o = on;
  return HandleResult(0, "KestrimRM::SetComponentH2O");
}

// Chooses whether GetConcentrations divides by the solution's own volume and density or by the
// given ones; dry cells that hold water use the given ones either way.
void KestrimRM::EnableDensityVolume(bool on) {
  error_string.clear();
  use_solution_density_volume = on;
}

int KestrimRM::SetDensity(const std::vector<double>& values) {
  error_string.clear();
  return HandleResult(SetCheckedCellVector(values, density, "SetDensity", "density", not_positive),
                      "KestrimRM::SetDensity");
}

// Stores the vector whole, even if longer than ngrid. The throw only leads to the catch below,
// which turns it, like a failed copy, into -7; a short vector leaves target unchanged.
int KestrimRM::SetCellVector(const std::vector<double>& input, std::vector<double>& target,
                             const char* name) {
  try {
    if (input.size() < static_cast<std::size_t>(ngrid)) {
      ErrorCodeText(-3);
      ReportError(std::string("Wrong number of elements in vector argument for ") + name, true);
      throw KestrimRMStop();
    }
    target = input;
    return 0;
  } catch (...) {
    return -7;
  }
}

int KestrimRM::SetCheckedCellVector(const std::vector<double>& input, std::vector<double>& target,
                                    const char* name, const char* quantity,
                                    const char* (*fault)(double)) {
  // Limits the value check to what the array holds, since its length is tested only afterwards. So
  // a short array with a bad value gives -3, and a short one with good values gives -7.
  const std::size_t n = std::min(input.size(), static_cast<std::size_t>(ngrid));
  if (RefuseValues(input.data(), n, 0, name, quantity, fault) != 0) return -3;
  return SetCellVector(input, target, name);
}

}  // namespace kestrim
