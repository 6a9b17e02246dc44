// Species concentrations of every cell, species concentrations turned back
// into element totals, and the selected output of all cells gathered into
// one table with a row per grid cell.

#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/module_internal.h"

namespace kestrim {

// Sets the flag in the module and in the engine of every worker. The loop runs to nthreads
// inclusive, so it also reaches the one worker past those that hold ranges of cells.
int KestrimRM::EnableSpeciesSave(bool on) {
  error_string.clear();
  species_save_on = on;
  for (int i = 0; i <= nthreads; ++i) workers[static_cast<std::size_t>(i)]->engine().species_save = on;
  return 0;
}

// which: 0 concentrations, 1 log10 activity coefficients, 2 log10 molalities.
int KestrimRM::SpeciesGetter(std::vector<double>& out, int which) {
  // With saving off, the caller gets an empty vector and 0, not an error;
  // SpeciesConcentrations2Module refuses the same state with -3.
  error_string.clear();
  if (!species_save_on) {
    out.clear();
    return 0;
  }
  const std::size_t nspecies = species_names.size();
  const auto ug = static_cast<std::size_t>(ngrid);
  // The result is laid out species by species, ngrid values each: with ngrid 10, species 2 of grid
  // cell 3 is at 3 + 2 * 10 = 23. Grid cells that no chemistry cell maps to, or whose chemistry
  // cell has no solution, keep the 0.
  out.assign(nspecies * ug, 0.0);
  std::vector<double> row(nspecies);
  for (int w = 0; w < nthreads; ++w)
    for (int c = start_cell[static_cast<std::size_t>(w)]; c <= end_cell[static_cast<std::size_t>(w)];
         ++c) {
      const cxxSolution* solution = workers[static_cast<std::size_t>(w)]->FindSolution(c);
      if (solution == nullptr) continue;
      const std::map<int, double>& values = which == 0   ? solution->species_map
                                            : which == 1 ? solution->log_gamma_map
                                                         : solution->log_molalities_map;
      // The row is reused from cell to cell, and a solution's map need not hold every species, so
      // without this reset a missing species would show the value of the cell before.
      std::fill(row.begin(), row.end(), 0.0);
      for (const auto& [number, value] : values) {
        // The maps are keyed by the engine's own species numbers, which are translated here to
        // positions in species_names; a species without a position is left out.
        auto position = s_num2rm_species_num.find(number);
        if (position != s_num2rm_species_num.end()) row[static_cast<std::size_t>(position->second)] = value;
      }
      // One chemistry cell can stand for several grid cells, and each of them gets the same row.
      for (int g : backward_mapping[static_cast<std::size_t>(c)])
        for (std::size_t s = 0; s < nspecies; ++s) out[static_cast<std::size_t>(g) + s * ug] = row[s];
    }
  return 0;
}

int KestrimRM::GetSpeciesConcentrations(std::vector<double>& out) { return SpeciesGetter(out, 0); }
int KestrimRM::GetSpeciesLog10Gammas(std::vector<double>& out) { return SpeciesGetter(out, 1); }
int KestrimRM::GetSpeciesLog10Molalities(std::vector<double>& out) {
  return SpeciesGetter(out, 2);
}

// Goes the opposite way to GetSpeciesConcentrations and expects the same layout: each chemistry
// cell's species are summed into element totals by their stoichiometry, and its solution is
// refreshed from these.
int KestrimRM::SpeciesConcentrations2Module(const std::vector<double>& species) {
  error_string.clear();
  if (!species_save_on) {
    ReportError("SpeciesConcentrations2Module: species are not saved (EnableSpeciesSave).", true);
    return HandleResult(-3, "KestrimRM::SpeciesConcentrations2Module");
  }
  const std::size_t nspecies = species_names.size();
  const auto ug = static_cast<std::size_t>(ngrid);
  // The length must be known to suffice before RefuseValues and the loop below index the array; a
  // longer vector is accepted and its tail ignored.
  if (species.size() < nspecies * ug) {
    ErrorCodeText(-3);
    ReportError("Wrong number of elements in vector argument for SpeciesConcentrations2Module",
                true);
    return -3;
  }
  // All values are checked before the first solution is changed, so a refused array leaves no
  // cells half updated.
  if (RefuseValues(species.data(), nspecies * ug, ug, "SpeciesConcentrations2Module",
                   "concentration", not_finite, &species_names) != 0)
    return HandleResult(-3, "KestrimRM::SpeciesConcentrations2Module");
  for (int w = 0; w < nthreads; ++w)
    for (int c = start_cell[static_cast<std::size_t>(w)]; c <= end_cell[static_cast<std::size_t>(w)];
         ++c) {
      // Only the first grid cell mapped to a chemistry cell supplies its concentrations; values
      // given for the others are not used.
      const auto g = static_cast<std::size_t>(backward_mapping[static_cast<std::size_t>(c)][0]);
      cxxNameCoef totals;
      // Every component starts at 0, so one that no species contains still reaches the solution as
      // 0 instead of being absent.
      for (const std::string& name : components) totals[name] = 0.0;
      for (std::size_t s = 0; s < nspecies; ++s)
        for (const auto& [name, coefficient] : species_stoichiometry[s])
          totals.accumulate(name, species[g + s * ug] * coefficient);
      // Turns the sums into amounts for the cell: with factors 0.5, 0.2 and 1.0, a sum of 2.0
      // becomes 0.2. The charge is scaled along with the elements.
      totals.scale(saturation[g] * porosity[g] * rv[g]);
      double h = 0.0, o = 0.0, charge = 0.0;
      std::map<std::string, double> elements;
      // H, O and charge go to the solution as separate arguments, so they must not also appear
      // among the elements. An entry named H2O is dropped and adds nothing to h or o.
      for (const auto& [name, value] : totals) {
        if (name == "H") h = value;
        else if (name == "O") o = value;
        else if (name == "Charge") charge = value;
        else if (name != "H2O") elements[name] = value;
      }
      if (cxxSolution* solution = workers[static_cast<std::size_t>(w)]->FindSolution(c))
        solution->refresh_from_totals(h, o, charge, elements);
    }
  return 0;
}

int KestrimRM::SetCurrentSelectedOutputUserNumber(int n) {
  error_string.clear();
  // Only the sign is checked here; a number without a table is accepted and shows up later, in
  // GetSelectedOutputColumnCount.
  if (n < 0) {
    ReportError("SetCurrentSelectedOutputUserNumber: user number " + std::to_string(n) +
                    " is below 0.",
                true);
    return HandleResult(-3, "KestrimRM::SetCurrentSelectedOutputUserNumber");
  }
  // Worker 0 alone holds the current number, and the other selected-output methods read it from
  // there.
  workers[0]->SetCurrentSelectedOutputUserNumber(n);
  return 0;
}

// The index i counts from 0 while the message counts from 1, so a failing i of 2 is reported as
// definition 3. Any failure goes to HandleResult as -7, whatever code the worker gave.
int KestrimRM::GetNthSelectedOutputUserNumber(int i) {
  error_string.clear();
  int number = -3;
  if (i < 0) {
    ErrorCodeText(-3);
  } else {
    number = workers[0]->NthSelectedOutputNumber(i);
    if (number < 0) ErrorCodeText(number);
  }
  if (number < 0) {
    ReportError("GetNthSelectedOutputUserNumber", true);
    ReportError("GetNthSelectedOutputUserNumber: there is no selected-output definition " +
                    std::to_string(i + 1) + " (counted from 1).",
                true);
    return HandleResult(-7, "KestrimRM::GetNthSelectedOutputUserNumber");
  }
  return number;
}

int KestrimRM::SelectedOutputTotal() {
  error_string.clear();
  return static_cast<int>(workers[0]->worker_tables.size());
}

int KestrimRM::GetSelectedOutputColumnCount() {
  error_string.clear();
  const int n = workers[0]->CurrentSelectedOutputNumber();
  if (n >= 0) {
    auto table = workers[0]->worker_tables.find(n);
    if (table != workers[0]->worker_tables.end())
      return static_cast<int>(table->second.CountColumns());
  }
  ErrorCodeText(-3);
  ReportError("Selected output not found.", true);
  ReportError("GetSelectedOutputColumnCount: selected output " + std::to_string(n) +
                  " has no table; tables are made by a run of the cells.",
              true);
  return HandleResult(-3, "KestrimRM::GetSelectedOutputColumnCount");
}

int KestrimRM::GetSelectedOutputHeading(int j, std::string& heading) {
  error_string.clear();
  const int n = workers[0]->CurrentSelectedOutputNumber();
  if (n < 0) {
    ErrorCodeText(-3);
    ReportError("Selected output not found.", true);
    return HandleResult(-3, "KestrimRM::GetSelectedOutputHeading");
  }
  // Row 0 of a table holds the headings. The caller's string is assigned only when a text is found
  // there.
  auto table = workers[0]->worker_tables.find(n);
  if (table != workers[0]->worker_tables.end()) {
    Var value;
    table->second.ValueAt(0, j, &value);
    // The test is kept in a flag and the text copied before VarClear, since value must not be read
    // as a text after it is cleared.
    const bool text = value.type == VarString && value.text != nullptr;
    if (text) heading = value.text;
    VarClear(&value);
    if (text) return 0;
  }
  ReportError("GetSelectedOutputHeading: selected output " + std::to_string(n) + " has no column " +
                  std::to_string(j + 1) + ".",
              true);
  return HandleResult(-3, "KestrimRM::GetSelectedOutputHeading");
}

int KestrimRM::GetSelectedOutput(std::vector<double>& out) {
  error_string.clear();
  int status = 0;
  // Any exception thrown in here, including one from a failed allocation, ends as status -7. By
  // then out may already be resized or partly filled, so its contents count only on success.
  try {
    const int a = workers[0]->CurrentSelectedOutputNumber();
    if (a < 0) {
      ErrorCodeText(-3);
      ReportError("Selected output not defined.", true);
      throw KestrimRMStop();
    }
    if (SetCurrentSelectedOutputUserNumber(a) < 0) {
      ErrorCodeText(-3);
      ReportError("Selected output not found.", true);
      throw KestrimRMStop();
    }
    const int ncolumns = GetSelectedOutputColumnCount();
    if (ncolumns < 0) throw KestrimRMStop();
    const auto ug = static_cast<std::size_t>(ngrid);
    // Has one column after another, ngrid values each. Zeros remain for grid cells without a
    // chemistry cell and for columns whose heading a worker's table lacks.
    out.assign(static_cast<std::size_t>(ncolumns) * ug, 0.0);
    // Worker 0's columns give the order; other workers' columns are placed
    // by heading.
    std::map<std::string, std::size_t> column_of;
    {
      const CSelectedOutput& table = workers[0]->worker_tables.at(a);
      Var heading;
      for (int j = 0; j < ncolumns; ++j) {
        table.ValueAt(0, j, &heading);
        if (heading.type == VarString && heading.text != nullptr)
          column_of.emplace(heading.text, static_cast<std::size_t>(j));
        VarClear(&heading);
      }
    }
    // Number of the chemistry cell that the current worker's first row belongs to. The tables are
    // taken in worker order: if worker 0 has 3 rows, row 1 of worker 1 is chemistry cell 3 + 1 =
    // 4.
    std::size_t r = 0;
    for (int w = 0; w < nthreads; ++w) {
      auto found = workers[static_cast<std::size_t>(w)]->worker_tables.find(a);
      if (found == workers[static_cast<std::size_t>(w)]->worker_tables.end()) {
        ErrorCodeText(-3);
        ReportError("Did not find current selected output in CSelectedOutputMap", true);
        throw KestrimRMStop();
      }
      std::size_t rows = 0, columns = 0;
      std::vector<double> values;
      found->second.copy_column_values(rows, columns, values);
      // Stops before backward_mapping would be indexed past the last chemistry cell.
      if (r + rows > static_cast<std::size_t>(count_chemistry)) break;
      Var heading;
      for (std::size_t j = 0; j < columns; ++j) {
        found->second.ValueAt(0, static_cast<long long>(j), &heading);
        auto target = heading.type == VarString && heading.text != nullptr
                          ? column_of.find(heading.text)
                          : column_of.end();
        VarClear(&heading);
        // A column whose heading worker 0 does not have has no place in the result and is left
        // out.
        if (target == column_of.end()) continue;
        for (std::size_t k = 0; k < rows; ++k)
          for (int g : backward_mapping[r + k])
            out[static_cast<std::size_t>(g) + target->second * ug] = values[j * rows + k];
      }
      r += rows;
    }
    // Every chemistry cell must have had its row.
    if (r != static_cast<std::size_t>(count_chemistry)) {
      ReportError("Selected output rows do not match the chemistry cells.", true);
      throw KestrimRMStop();
    }
  } catch (...) {
    status = -7;
  }
  return HandleResult(status, "KestrimRM::GetSelectedOutput");
}

}  // namespace kestrim
