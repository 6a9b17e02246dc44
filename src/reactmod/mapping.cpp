// Grid-to-cell mapping and the lists of transported components, species and
// reactant names that the module exchanges with the transport model.

#include <algorithm>
#include <set>
#include <string_view>

#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"

namespace kestrim {

// Entry i of grid2chem is the chemistry cell that grid cell i uses; a negative entry means it has
// none. With four grid cells, {0, 1, 1, -1} gives two chemistry cells, a backward mapping of {0}
// and {1, 2}, and a forward mapping of {0, 1, -1, -1}.
int KestrimRM::CreateMapping(const std::vector<int>& grid2chem) {
  error_string.clear();
  int status = 0;
  try {
    if (grid2chem.size() != static_cast<std::size_t>(ngrid)) {
      ErrorCodeText(-3);
      ReportError("Mapping vector is the wrong size", true);
      throw KestrimRMStop();
    }
    // Entries are checked before anything is built: a grid of ngrid cells
    // holds at most ngrid chemistry cells.
    int largest = 0;
    for (int e : grid2chem) {
      // Only the upper bound is tested, because negative entries are valid here and must pass
      // through.
      if (e >= ngrid) {
        ErrorCodeText(-3);
        ReportError("KestrimRM::CreateMapping, cell out of range in mapping (grid to chem).",
                    true);
        throw KestrimRMStop();
      }
      largest = std::max(largest, e);
    }
    // Cells are numbered from 0, so the count is the largest number plus one. With only negative
    // entries largest stays 0 and C is 1, which leaves cell 0 without a grid cell and ends in an
    // error below.
    const int C = largest + 1;
    if (C < nthreads) {
      ErrorCodeText(-7);
      ReportError("Number of threads must be less than or equal to number of reaction cells, " +
                      std::to_string(C) + ".\n",
                  true);
      throw KestrimRMStop();
    }
    std::vector<std::vector<int>> backward(static_cast<std::size_t>(C));
    std::vector<int> forward(grid2chem.size());
    for (std::size_t i = 0; i < grid2chem.size(); ++i) {
      forward[i] = grid2chem[i];
      if (grid2chem[i] >= 0)
        backward[static_cast<std::size_t>(grid2chem[i])].push_back(static_cast<int>(i));
    }
    // When several grid cells share a chemistry cell, only the first, which has the lowest index
    // since the lists were filled in ascending order, keeps its forward entry. The others become
    // -1 but stay in the backward list.
    for (const auto& grid_cells : backward)
      for (std::size_t k = 1; k < grid_cells.size(); ++k)
        forward[static_cast<std::size_t>(grid_cells[k])] = -1;
    // Chemistry cell numbers must have no gaps. For {0, 2, 2} C is 3 and backward[1] is empty, so
    // the message names 1 as the missing integer.
    for (std::size_t j = 0; j < backward.size(); ++j) {
      if (!backward[j].empty()) continue;
      ReportError("Largest number in grid2chem is " + std::to_string(C - 1) + ".\n" +
                      "grid2chem should contain all i such that 0 <= i < " + std::to_string(C) +
                      ".\n" + "However, grid2chem does not contain the integer " +
                      std::to_string(j) + ".\n",
                  true);
      ErrorCodeText(-3);
      ReportError("KestrimRM::CreateMapping, building inverse mapping (chem to grid).", true);
      throw KestrimRMStop();
    }
    // The mapping changes only now that it is complete.
    forward_mapping = std::move(forward);
    backward_mapping = std::move(backward);
    count_chemistry = C;
    SplitCellRanges();
  } catch (...) {
    // Every failure, including an exception from the standard library, reaches HandleResult as -7;
    // the codes passed to ErrorCodeText above do not change the status.
    status = -7;
  }
  return HandleResult(status, "KestrimRM::CreateMapping");
}

namespace {

// Sorted union of earlier entries and new ones.
void merge_sorted(std::vector<std::string>& list, const std::vector<std::string>& more) {
  // The set drops duplicates and sorts, and earlier names are never removed: Calcite, Gypsum
  // merged with Calcite, Barite gives Barite, Calcite, Gypsum.
  std::set<std::string> all(list.begin(), list.end());
  all.insert(more.begin(), more.end());
  list.assign(all.begin(), all.end());
}

}  // namespace

// Results accumulate over calls: names found earlier are merged with those the worker at index
// nthreads lists now. Returns the number of components, or the result of HandleResult on failure.
int KestrimRM::FindComponents() {
  error_string.clear();
  try {
    IKestrimNorvo& I = *workers[static_cast<std::size_t>(nthreads)];
    if (!I.DatabaseLoaded()) {
      ReportError("FindComponents: no database is loaded (LoadDatabase first).", true);
      throw KestrimRMStop();
    }
    Kestrim& engine = I.engine();
    // A failed run becomes an exception, so each step below can rely on the definitions of the
    // runs before it.
    auto run = [&](const std::string& text) {
      if (I.RunString(text) != 0) {
        ReportError(I.GetErrorString(), true);
        throw KestrimRMStop();
      }
    };

    // Components: the fixed head, then the elements in byte order.
    std::set<std::string> elements;
    const std::size_t head = FixedComponents();
    // Skipping the fixed head keeps those entries out of the sorted elements; they are put in
    // front again below. On a first call components is empty and nothing is carried over.
    for (std::size_t k = head; k < components.size(); ++k) elements.insert(components[k]);
    for (int k = 0, n = I.CountComponents(); k < n; ++k) elements.insert(I.ComponentName(k));
    std::vector<std::string> list;
    if (component_h2o) list.emplace_back("H2O");
    list.insert(list.end(), {"H", "O", "Charge"});
    list.insert(list.end(), elements.begin(), elements.end());
    std::vector<double> weights;
    for (const std::string& name : list) {
      // Charge has no formula to weigh, and a weight of 1 leaves a value unchanged when it is
      // divided by it.
      if (name == "Charge") {
        weights.push_back(1.0);
        continue;
      }
      std::string formula = name;
      const double weight = I.FormulaGfw(formula);
      // A weight of 0 or below would divide by zero in every conversion.
      if (!(weight > 0.0)) {
        ReportError("Gram formula weight of component " + name + " is not positive.", true);
        throw KestrimRMStop();
      }
      weights.push_back(weight);
    }
    // What one mole of each element brings as its primary master species.
    std::vector<double> carriers(3 * list.size(), 0.0);
    // Each component has three slots: charge, H and O. A primary master species CO3-2 would give
    // -2, 0 and 3. The fixed head, and elements without such a species, keep zeros.
    for (std::size_t k = head; k < list.size(); ++k) {
      const element_record* element = engine.find_element(list[k]);
      const master_record* master = element != nullptr ? element->primary_master : nullptr;
      const species_record* species = master != nullptr ? master->species : nullptr;
      if (species == nullptr) continue;
      carriers[3 * k] = species->charge;
      for (const element_count& entry : species->elements) {
        // A null element marks the end of the list.
        if (entry.element == nullptr) break;
        const std::string_view name = entry.element->name;
        if (name == "H") carriers[3 * k + 1] += entry.coef;
        if (name == "O") carriers[3 * k + 2] += entry.coef;
      }
    }
    // Replaced only after every weight proved positive, so a bad formula leaves the earlier
    // component lists as they were.
    components = std::move(list);
    gfw = std::move(weights);
    component_carriers = std::move(carriers);

    if (species_save_on) engine.species_save = true;

    // A probe solution that holds every component gives the species of the
    // model and the phases that belong to it.
    std::string component_lines;
    for (const std::string& name : components)
      if (name != "H" && name != "O" && name != "H2O" && name != "Charge")
        component_lines += name + " 1e-6\n";
    // A free number keeps the probe from overwriting a solution already defined.
    const int k = engine.next_free_number(KEY_SOLUTION);
    run("SOLUTION " + std::to_string(k) + "\n" + component_lines);
    species_names.clear();
    species_z.clear();
    species_d_25.clear();
    species_stoichiometry.clear();
    s_num2rm_species_num.clear();
    for (const species_record* species : engine.model.model_species) {
      // Taken before the name is appended, so the size is the position this species gets in the
      // parallel species lists.
      s_num2rm_species_num[species->index] = static_cast<int>(species_names.size());
      species_names.emplace_back(species->name);
      species_z.push_back(species->charge);
      species_d_25.push_back(species->dw_terms[0]);
      std::map<std::string, double> stoichiometry;
      for (const element_count& entry : species->elements) {
        if (entry.element == nullptr) break;
        stoichiometry[entry.element->name] += entry.coef;
      }
      stoichiometry["Charge"] = species->charge;
      species_stoichiometry.push_back(std::move(stoichiometry));
    }
    model_phases.clear();
    for (const auto& phase : engine.tables.phase_table)
      if (engine.values_of(*phase).in_model == 1) model_phases.emplace_back(phase->name);
    // Deleted only after species and phases have been copied from the model.
    run("DELETE; -solution " + std::to_string(k) + "\n");

    // Surface types with their surfaces, and exchangers.
    std::map<std::string, std::string> surface_of_type;
    // Earlier pairs go in first, so a type listed again now takes its new surface. The map also
    // folds the repeated entries that the lists hold for each species back into one per type.
    for (std::size_t i = 0; i < surface_types.size(); ++i)
      surface_of_type[surface_types[i]] = surface_names[i];
    const std::vector<std::string>& types = I.NameList(7);
    const std::vector<std::string>& surfaces = I.NameList(8);
    for (std::size_t i = 0; i < types.size(); ++i)
      surface_of_type[types[i]] = i < surfaces.size() ? surfaces[i] : std::string();
    std::set<std::string> exchangers(exchange_names.begin(), exchange_names.end());
    for (const std::string& x : I.NameList(2)) exchangers.insert(x);
    const int w = engine.next_free_number(KEY_SOLUTION);
    const bool probe = !surface_of_type.empty() || !exchangers.empty();
    // The surface and exchange probes below refer to this solution by number in their -eq lines,
    // so it is defined before them and deleted after the last.
    if (probe) run("SOLUTION " + std::to_string(w) + "\n" + component_lines + "END\n");
    const int m = engine.next_free_number(KEY_SURFACE);
    surface_species.clear();
    surface_types.clear();
    surface_names.clear();
    for (const auto& [type, surface] : surface_of_type) {
      run("SURFACE " + std::to_string(m) + "\n  -eq " + std::to_string(w) + "\n  " + type +
          "  0.001  1   1\n");
      // The three lists stay parallel, one entry per surface species: a type with three species
      // appears three times. The kind test leaves out the other species of the model.
      for (const species_record* species : engine.model.model_species)
        if (species->kind == SK_SURFACE) {
          surface_species.emplace_back(species->name);
          surface_types.push_back(type);
          surface_names.push_back(surface);
        }
      // Frees the number m for the next type, so one surface at a time is probed.
      run("DELETE -surface " + std::to_string(m) + "\n");
    }
    const int x = engine.next_free_number(KEY_EXCHANGE);
    exchange_species.clear();
    exchange_names.clear();
    for (const std::string& exchanger : exchangers) {
      run("EXCHANGE " + std::to_string(x) + "\n  -eq " + std::to_string(w) + "\n  " + exchanger +
          "  0.001\n");
      for (const species_record* species : engine.model.model_species)
        if (species->kind == SK_EXCHANGE) {
          exchange_species.emplace_back(species->name);
          exchange_names.push_back(exchanger);
        }
      run("DELETE -exchange " + std::to_string(x) + "\n");
    }
    if (probe) run("DELETE; -solution " + std::to_string(w) + "\n");

    merge_sorted(equilibrium_phases, I.NameList(1));
    merge_sorted(gas_components, I.NameList(3));
    merge_sorted(kinetic_reactions, I.NameList(4));
    std::map<std::string, std::string> solid_solutions;
    for (std::size_t i = 0; i < ss_components.size(); ++i)
      solid_solutions.emplace(ss_components[i], ss_names[i]);
    const std::vector<std::string>& comps = I.NameList(5);
    const std::vector<std::string>& names = I.NameList(6);
    // Unlike the surface map, emplace keeps an existing entry, so a component known from an
    // earlier call retains its first solid solution name.
    for (std::size_t i = 0; i < comps.size(); ++i)
      solid_solutions.emplace(comps[i], i < names.size() ? names[i] : std::string());
    ss_components.clear();
    ss_names.clear();
    for (const auto& [component, name] : solid_solutions) {
      ss_components.push_back(component);
      ss_names.push_back(name);
    }
    return static_cast<int>(components.size());
  } catch (...) {
    return HandleResult(-7, "KestrimRM::FindComponents");
  }
}

}  // namespace kestrim
