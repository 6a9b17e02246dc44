// Initial conditions: every chemistry cell receives its own copy of a
// mixture of one or two definitions of the initial-conditions instance,
// scaled to the cell's water and volume, in the engine of the worker that
// owns it; mixtures of defined solutions as rows of concentrations.

#include <sstream>
#include <type_traits>

#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/entity_kinds.h"
#include "reactmod/module_internal.h"
#include "reactmod/parallel.h"

namespace kestrim {

namespace {

// The engine's map of the kind of a bin's map.
template <class T>
std::map<int, T>& entities_of(Kestrim& engine, const std::map<int, T>&) {
  // The unnamed map parameter serves only to deduce T; its contents are never read. The branch is
  // chosen at compile time, and every type not named falls through to the kinetics map, so a new
  // kind needs a branch of its own before the last one.
  Kestrim::Entities& e = engine.entities;
  if constexpr (std::is_same_v<T, cxxPPassemblage>) return e.pp_assemblages;
  else if constexpr (std::is_same_v<T, cxxExchange>) return e.exchangers;
  else if constexpr (std::is_same_v<T, cxxSurface>) return e.surfaces;
  else if constexpr (std::is_same_v<T, cxxGasPhase>) return e.gas_phases;
  else if constexpr (std::is_same_v<T, cxxSSassemblage>) return e.ss_assemblages;
  else return e.kinetics;
}

}  // namespace

// Turns the unit code of a kind into the factor for its amounts in grid cell g. With a volume of 2
// and a porosity of 0.25, code 1 gives 0.5 (the pores), code 2 gives 1.5 (the solid part) and any
// other code 2 (the whole cell).
double KestrimRM::ScaleFactor(int g, int code) const {
  const double volume = rv[static_cast<std::size_t>(g)];
  const double phi = porosity[static_cast<std::size_t>(g)];
  switch (code) {
    case 1: return volume * phi;
    case 2: return volume * (1.0 - phi);
    default: return volume;
  }
}

// Checks the arguments, gathers the definitions in the shared bin, then lets each worker fill its
// own cells through CopyInitialConditionsToCell. ic2 and f1 may be empty, ic1 may not. A failure
// in one cell does not stop the others, and what was stored for them is not taken back.
int KestrimRM::InitialKestrim2Module(const std::vector<int>& ic1, const std::vector<int>& ic2,
                                     const std::vector<double>& f1) {
  error_string.clear();
  int status = 0;
  try {
    // The arrays hold one column of ngrid entries after another, one column for each kind. In a
    // grid of 100 cells they have 700 entries, and the surface (kind 3) of grid cell 5 stands at 5
    // + 3 * 100 = 305.
    const std::size_t size = reactant_kinds * static_cast<std::size_t>(ngrid);
    const char* size_error = nullptr;
    if (ic1.size() != size)
      size_error = "initial_conditions1 vector is the wrong size in InitialKestrim2Module";
    else if (!ic2.empty() && ic2.size() != size)
      size_error = "initial_conditions2 vector is the wrong size in InitialKestrim2Module";
    else if (!f1.empty() && f1.size() != size)
      size_error = "fraction1 vector is the wrong size in InitialKestrim2Module";
    if (size_error != nullptr) {
      ErrorCodeText(-3);
      ReportError(size_error, true);
      throw KestrimRMStop();
    }
    // A fraction outside 0 to 1 would give one of the two definitions a
    // negative share.
    if (RefuseValues(f1.data(), f1.size(), static_cast<std::size_t>(ngrid),
                     "InitialKestrim2Module", "fraction", not_fraction, &reactant_kind_names) != 0)
      return HandleResult(-3, "KestrimRM::InitialKestrim2Module");
    // The bin is a member that InitialMixtures fills as well, so it is emptied first: a solution
    // left from an earlier call would otherwise pass for a definition. This comes after the
    // argument checks, so refused arguments leave the bin as it was.
    bin.clear_all();
    workers[static_cast<std::size_t>(nthreads)]->engine().engine_to_storage_bin(bin);
    // Every worker builds the cells of its own range in its own engine, all
    // at once: the definitions in the bin are only read.  The messages of
    // each range, joined in worker order, list the cells in order.
    const auto nworkers = static_cast<std::size_t>(nthreads);
    // One slot for each worker, made before the parallel part, so that each worker writes its own
    // elements only and no lock is needed.
    std::vector<std::string> worker_messages(nworkers);
    std::vector<int> worker_bad_volumes(nworkers, 0);
    const std::vector<int> built = parallel_statuses(*team, nthreads, [&](int w) {
      const auto uw = static_cast<std::size_t>(w);
      std::ostringstream messages;
      int result = 0;
      for (int n = start_cell[uw]; n <= end_cell[uw]; ++n) {
        // Several grid cells can map to one chemistry cell; the first of them stands for all, and
        // its porosity, volume, saturation and definition numbers are the ones used.
        const int g = backward_mapping[static_cast<std::size_t>(n)][0];
        // Both tests below are written as "not greater than zero" so that a NaN, for which every
        // comparison is false, is refused along with zero and negative values.
        const double phi = porosity[static_cast<std::size_t>(g)];
        const double volume = rv[static_cast<std::size_t>(g)];
        // A cell without pore or total volume would hold no water.
        if (!(phi > 0.0)) {
          messages << "Nonpositive porosity in cell " << n << ": porosity, " << phi << ".\n";
          ++worker_bad_volumes[uw];
          result = -7;
        } else if (!(volume > 0.0)) {
          messages << "Nonpositive representative volume in cell " << n
                   << ": representative volume, " << volume << ".\n";
          ++worker_bad_volumes[uw];
          result = -7;
        } else {
          // A set for each cell: a definition missing as both the first and the second of a kind
          // is named once for that cell, though other cells may name it again.
          std::set<std::string> errors;
          if (CopyInitialConditionsToCell(w, g, n, ic1, ic2, f1, errors) != 0) {
            for (const std::string& error : errors) messages << error << "\n";
            result = -7;
          }
        }
      }
      worker_messages[uw] = messages.str();
      return result;
    });
    // The workers are done here, so their results can be joined without a lock.
    std::string messages;
    int bad_volumes = 0;
    for (std::size_t w = 0; w < nworkers; ++w) {
      messages += worker_messages[w];
      bad_volumes += worker_bad_volumes[w];
      if (built[w] != 0) status = -7;
    }
    if (bad_volumes > 0)
      messages += "Negative initial volumes may be due to initial head distribution.\n"
                  "Make initial heads greater than or equal to the elevation of the node for "
                  "each cell.\n"
                  "Increase porosity, decrease specific storage, or use free surface boundary.";
    // The gathered cell messages are reported first, then the general one; the throw leads to the
    // handler below, which adds the method's name.
    if (status == -7) {
      ReportError(messages, true);
      ErrorCodeText(-7);
      ReportError("Processing initial conditions.", true);
      throw KestrimRMStop();
    }
  } catch (const KestrimRMStop& stop) {
    ReportError(std::string("InitialKestrim2Module: ") + stop.what(), true);
    status = -7;
  } catch (...) {
    status = -7;
  }
  return HandleResult(status, "KestrimRM::InitialKestrim2Module");
}

// Builds the entities of chemistry cell n from the definitions chosen for grid cell g and stores
// them in worker w's engine under n. It runs in several threads at once: the bin may only be read
// here, and the engine written to must be the one of the calling worker.
int KestrimRM::CopyInitialConditionsToCell(int w, int g, int n, const std::vector<int>& ic1,
                                           const std::vector<int>& ic2,
                                           const std::vector<double>& f1,
                                           std::set<std::string>& errors) {
  static const char* const kind_texts[reactant_kinds] = {
      "Initial condition SOLUTION ",        "Initial condition EQUILIBRIUM_PHASES ",
      "Initial condition EXCHANGE ",        "Initial condition SURFACE ",
      "Initial condition GAS_PHASE ",       "Initial condition SOLID_SOLUTIONS ",
      "Initial condition KINETICS "};
  const auto ug = static_cast<std::size_t>(g);
  const double phi = porosity[ug], volume = rv[ug], s = saturation[ug];
  // The volume of water in the cell. Porosity 0.25, saturation 0.5 and volume 2 give 0.25.
  const double water = phi * s * volume;
  // The entities of the cell go straight into the engine of its worker.
  Kestrim& engine = workers[static_cast<std::size_t>(w)]->engine();
  int result = 0;
  for (int k = 0; k < reactant_kinds; ++k) {
    const std::size_t at = ug + static_cast<std::size_t>(k) * static_cast<std::size_t>(ngrid);
    const int d1 = ic1[at];
    // Without a second array there is no second definition, and without fractions the first one
    // counts in full.
    const int d2 = ic2.empty() ? -1 : ic2[at];
    const double f = f1.empty() ? 1.0 : f1[at];
    // Solutions are asked for separately because visit_reactant_kind does nothing for kind 0.
    auto defined = [&](int d) {
      if (k == 0) return bin.solution_at(d) != nullptr;
      bool found = false;
      visit_reactant_kind(k, [&](auto map_of) { found = map_of(bin).contains(d); });
      return found;
    };
    for (int d : {d1, d2})
      if (d >= 0 && !defined(d)) {
        errors.insert(kind_texts[k] + std::to_string(d) + " not found.");
        result = -7;
      }
    // Once a definition is missing, the remaining kinds are still checked, so that all missing
    // ones are named, but none of them is stored. Kinds stored before that stay in the engine. A
    // negative first number leaves the kind out, even when a second number is given.
    if (result != 0 || d1 < 0) continue;
    cxxMix mix;
    if (k == 0) {
      // A share is the water wanted from a definition divided by that definition's own volume. For
      // 0.25 of water, f = 0.6 and a definition of volume 0.5, it is 0.6 * 0.25 / 0.5 = 0.3.
      mix.add_fraction(d1, f * water / bin.solution_at(d1)->soln_vol);
      if (d2 >= 0) mix.add_fraction(d2, (1.0 - f) * water / bin.solution_at(d2)->soln_vol);
      store_mixture(engine.entities.solutions, bin.solution_map(), mix, n);
      continue;
    }
    mix.add_fraction(d1, f);
    if (d2 >= 0) mix.add_fraction(d2, 1.0 - f);
    // The two shares add up to 1 before this; scaling them brings the amounts to the size of the
    // cell in the unit chosen for the kind.
    mix.scale_fractions(ScaleFactor(g, units[k]));
    // One accessor gives the bin's map, and entities_of finds the engine's map from its type, so
    // source and target cannot be of different kinds.
    visit_reactant_kind(k, [&](auto map_of) {
      store_mixture(entities_of(engine, map_of(bin)), map_of(bin), mix, n);
    });
  }
  return result;
}

int KestrimRM::InitialKestrim2Concentrations(std::vector<double>& out,
                                             const std::vector<int>& boundary1,
                                             const std::vector<int>& boundary2,
                                             const std::vector<double>& fraction1) {
  error_string.clear();
  return InitialMixtures(out, boundary1, boundary2, fraction1, false,
                         "KestrimRM::InitialKestrim2Concentrations");
}

int KestrimRM::InitialKestrim2SpeciesConcentrations(std::vector<double>& out,
                                                    const std::vector<int>& boundary1,
                                                    const std::vector<int>& boundary2,
                                                    const std::vector<double>& fraction1) {
  error_string.clear();
  return InitialMixtures(out, boundary1, boundary2, fraction1, true,
                         "KestrimRM::InitialKestrim2SpeciesConcentrations");
}

// Mixes one or two solutions for each boundary row and writes the result as a row of out, by
// component or, with species set, by species. Solutions are fetched into the bin when a row first
// needs them, and later rows find them there.
int KestrimRM::InitialMixtures(std::vector<double>& out, const std::vector<int>& boundary1,
                               const std::vector<int>& boundary2,
                               const std::vector<double>& fraction1, bool species,
                               const char* method) {
  if (RefuseValues(fraction1.data(), fraction1.size(), 0, method, "fraction", not_fraction,
                   nullptr, "boundary row") != 0)
    return HandleResult(-3, method);
  try {
    bin.clear_all();
    if (boundary1.empty() || (species && species_names.empty())) {
      ErrorCodeText(-3);
      ReportError(species ? "Size of boundary1 or species is zero."
                          : "NULL pointer or dimension of zero in arguments.",
                  true);
      throw KestrimRMStop();
    }
    IKestrimNorvo& initial = *workers[static_cast<std::size_t>(nthreads)];
    Kestrim& engine = initial.engine();
    const std::size_t n = boundary1.size();
    const std::size_t width = species ? species_names.size() : components.size();
    // Row i, column k is at i + k * n: with 3 rows, row 1 of column 2 is at 7. In species mode the
    // zeros remain for species that the mixture does not hold.
    out.assign(n * width, 0.0);
    std::vector<double> row;
    // A row of a solution that is not defined is refused, every such row
    // named, and nothing is handed back.
    std::string missing;
    auto defined = [&](int d, std::size_t i) {
      if (bin.solution_at(d) != nullptr) return true;
      // The 11 characters skipped are "KestrimRM::", so every caller must pass a method name that
      // starts with it.
      missing += std::string(method + 11) + ": boundary row " + std::to_string(i) + ": solution " +
                 std::to_string(d) + " is not defined in the initial-conditions instance.\n";
      return false;
    };
    for (std::size_t i = 0; i < n; ++i) {
      int d1 = boundary1[i];
      // A negative number stands for the last solution or mix, whichever number is higher. If the
      // next free numbers are 4 for solutions and 6 for mixes, d1 becomes max(3, 5) = 5. With
      // neither defined it is -1, and an empty solution is put in its place below.
      if (d1 < 0) {
        const int solutions = engine.next_free_number(KEY_SOLUTION);
        if (solutions != 0) d1 = solutions - 1;
        d1 = std::max(d1, engine.next_free_number(KEY_MIX) - 1);
      }
      if (bin.solution_at(d1) == nullptr) {
        if (d1 < 0)
          bin.put_solution(d1, cxxSolution(nullptr));
        else
          engine.engine_cell_to_storage_bin(bin, d1);
      }
      // Both fraction1 and boundary2 may be shorter than boundary1: rows past their end take the
      // first solution in full.
      const double f = i < fraction1.size() ? fraction1[i] : 1.0;
      cxxMix mix;
      mix.add_fraction(d1, f);
      bool whole = defined(d1, i);
      const int d2 = i < boundary2.size() ? boundary2[i] : -1;
      // A second solution with no share is neither fetched nor checked, so its number may be
      // undefined when the fraction is 1.
      if (d2 >= 0 && 1.0 - f > 0.0) {
        if (bin.solution_at(d2) == nullptr) engine.engine_cell_to_storage_bin(bin, d2);
        mix.add_fraction(d2, 1.0 - f);
        // defined() is called first because it also records the message; with the operands
        // swapped, a row whose first solution is missing would not name its second.
        whole = defined(d2, i) && whole;
      }
      if (!whole) continue;
      cxxSolution mixed(bin.solution_map(), mix, 0, nullptr);
      if (species) {
        for (const auto& [number, value] : mixed.species_map) {
          auto position = s_num2rm_species_num.find(number);
          // Species numbers without a column in the module's list are left out.
          if (position != s_num2rm_species_num.end())
            out[i + static_cast<std::size_t>(position->second) * n] = value;
        }
        continue;
      }
      Solution2Concentrations(mixed, row, mixed.soln_vol, mixed.density);
      for (std::size_t k = 0; k < width; ++k) out[i + k * n] = row[k];
    }
    if (!missing.empty()) {
      missing.pop_back();
      ReportError(missing, true);
      return HandleResult(-3, method);
    }
    return 0;
  } catch (...) {
    return HandleResult(-7, method);
  }
}

// Copies cell n of the initial-conditions instance, with its solution and whatever reactants it
// has, into the chemistry cells of the listed grid cells. The number is checked before any cell is
// changed, but cells loaded before a later exception stay loaded.
int KestrimRM::InitialKestrimCell2Module(int n, const std::vector<int>& cells) {
  error_string.clear();
  IKestrimNorvo& initial = *workers[static_cast<std::size_t>(nthreads)];
  // A negative n means the last solution, the number just below the next free one; here, unlike in
  // InitialMixtures, mixes do not count.
  if (n < 0) {
    const int next = initial.engine().next_free_number(KEY_SOLUTION);
    if (next != 0) n = next - 1;
  }
  if (n < 0 || initial.FindSolution(n) == nullptr) {
    ReportError("InitialKestrimCell2Module: the initial-conditions instance has no solution " +
                    std::to_string(n) + ".",
                true);
    return HandleResult(-3, "KestrimRM::InitialKestrimCell2Module");
  }
  int status = 0;
  try {
    for (int g : cells) {
      // Only grid cells of the grid can be mapped.
      if (g < 0 || g >= ngrid) continue;
      const int h = forward_mapping[static_cast<std::size_t>(g)];
      if (h < 0 || h >= count_chemistry) continue;
      // The owner is the first worker whose range ends at or after h. With ranges ending at 4 and
      // 9, cell 7 passes the first and stops at the second. The check of h against count_chemistry
      // keeps the search within the ranges.
      int owner = 0;
      while (end_cell[static_cast<std::size_t>(owner)] < h) ++owner;
      // A new bin for every cell, because the scaled copies go into the same maps as the source:
      // when h equals n the copy replaces the source, and the next cell would start from amounts
      // already scaled.
      cxxStorageBin scratch(nullptr);
      initial.StoreCellInBin(scratch, n);
      const auto ug = static_cast<std::size_t>(g);
      cxxMix mix;
      // The solution is scaled by volume, the cell's water over the solution's own, while the
      // reactants below take the factor of their unit.
      mix.add_fraction(n, saturation[ug] * porosity[ug] * rv[ug] / scratch.solution_at(n)->soln_vol);
      store_mixture(scratch.solution_map(), scratch.solution_map(), mix, h);
      for (int k = 1; k < reactant_kinds; ++k)
        visit_reactant_kind(k, [&](auto map_of) {
          auto& entities = map_of(scratch);
          if (!entities.contains(n)) return;
          cxxMix scaled;
          scaled.add_fraction(n, ScaleFactor(g, units[k]));
          store_mixture(entities, entities, scaled, h);
        });
      workers[static_cast<std::size_t>(owner)]->LoadCellFromBin(scratch, h);
    }
  } catch (...) {
    status = -7;
  }
  return HandleResult(status, "KestrimRM::InitialKestrimCell2Module");
}

// Names the definitions of the initial-conditions instance that no cell takes, given the number
// taken of each kind (negative for none). It returns how many there are, so a positive result is a
// count and not an error. Output blocks that write nothing get a warning of their own and are not
// counted.
int KestrimRM::WarnUntakenDefinitions(const std::vector<int>& taken) {
  error_string.clear();
  if (taken.size() != reactant_kinds) {
    ReportError("WarnUntakenDefinitions: " + std::to_string(taken.size()) +
                    " definition numbers given; one for each of the seven kinds of the "
                    "initial-condition columns is needed.",
                true);
    return HandleResult(-3, "KestrimRM::WarnUntakenDefinitions");
  }
  static const char* const keywords[reactant_kinds] = {
      "SOLUTION", "EQUILIBRIUM_PHASES", "EXCHANGE", "SURFACE", "GAS_PHASE", "SOLID_SOLUTIONS",
      "KINETICS"};
  Kestrim& engine = workers[static_cast<std::size_t>(nthreads)]->engine();
  const Kestrim::Entities& e = engine.entities;
  std::vector<std::string> untaken;
  // Collects every number from 0 up that differs from the one taken. With a taken number of -1
  // nothing matches, so all are listed, as for the reactions, temperatures and pressures, which
  // have no column. Solutions are not looked through at all.
  auto name = [&](const auto& entities, const char* keyword, int number) {
    for (const auto& entry : entities)
      if (entry.first >= 0 && entry.first != number)
        untaken.push_back(std::string(keyword) + " " + std::to_string(entry.first));
  };
  name(e.pp_assemblages, keywords[1], taken[1]);
  name(e.exchangers, keywords[2], taken[2]);
  name(e.surfaces, keywords[3], taken[3]);
  name(e.gas_phases, keywords[4], taken[4]);
  name(e.ss_assemblages, keywords[5], taken[5]);
  name(e.kinetics, keywords[6], taken[6]);
  name(e.reactions, "REACTION", -1);
  name(e.temperatures, "REACTION_TEMPERATURE", -1);
  name(e.pressures, "REACTION_PRESSURE", -1);
  // The input's output blocks: the module's instances write no file of
  // them (the module switches their files off).
  std::vector<std::string> silent;
  for (const auto& entry : engine.selected_output_map)
    silent.push_back("SELECTED_OUTPUT " + std::to_string(entry.first));
  for (const auto& entry : engine.user_punch_map)
    silent.push_back("USER_PUNCH " + std::to_string(entry.first));
  if (engine.dump_settings.blocks_read > 0) silent.push_back("DUMP");
  // "A", "A and B", "A, B and C".
  auto listed = [](const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
      text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
  };
  if (!silent.empty()) {
    const std::string warning = "WARNING: " + listed(silent) +
                                " of the input write nothing: the module's instances write no "
                                "file of selected output or of a DUMP block.";
    warning_string += warning + "\n";
    ReportWarning(warning);
  }
  if (untaken.empty()) return 0;
  std::vector<std::string> takes;
  for (std::size_t k = 0; k < reactant_kinds; ++k)
    if (taken[k] >= 0) takes.push_back(std::string(keywords[k]) + " " + std::to_string(taken[k]));
  const bool one = untaken.size() == 1;
  const std::string warning =
      "WARNING: " +
      (takes.empty() ? std::string("The cells take none of the definitions: ")
                     : "The cells take " + listed(takes) + " alone: ") +
      listed(untaken) + (one ? " is" : " are") +
      " given to no cell: only the input's own calculations react " + (one ? "it" : "them") +
      " (a batch reaction, or a RUN_CELLS of " + (one ? "its" : "their") +
      " number, which reacts every block of that number with the solution and saves the "
      "solution), and a solution so saved keeps what " + (one ? "it" : "they") +
      " did. A block that serves the input so can be deleted after its use, with DELETE.";
  // The text is both kept in warning_string and reported at once, as for the silent blocks above.
  warning_string += warning + "\n";
  ReportWarning(warning);
  return static_cast<int>(untaken.size());
}

}  // namespace kestrim
