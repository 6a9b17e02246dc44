// Completion of the INVERSE_MODELING definitions of a read: uncertainties
// padded to one per solution, balances and phases linked to the database,
// the isotopes of the phases checked, and the balance list rebuilt with one
// entry per master species the model balances (valence states in place of
// their element), each with its uncertainty for every solution.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr double default_uncertainty = 0.05;

// Pads a list of values per solution to count with its last value, or with
// fallback when it is empty.
void pad_to(std::vector<double>& values, std::size_t count, double fallback) {
  const double last = values.empty() ? fallback : values.back();
  if (values.size() < count) values.resize(count, last);
}

// Whether a master is an element symbol whose species also stands for a
// valence state.
bool stands_for_valence_states(const master_record* master) {
  return master->is_primary != 0 && master->species != nullptr &&
         master->species->secondary_master != nullptr;
}

}  // namespace

int Kestrim::finish_inverse_models() {
  for (int r = 0; r < inverse_count && r < static_cast<int>(inverse_table.size()); ++r) {
    inverse_record& record = inverse_table[static_cast<std::size_t>(r)];
    if (record.is_new == 0 || record.accepted) continue;
    const auto count = static_cast<std::size_t>(std::max(0LL, record.solution_count));
    pad_to(record.uncertainties, count, default_uncertainty);
    pad_to(record.ph_uncertainties, count, default_uncertainty);
    if (record.force_solutions.size() < count) record.force_solutions.resize(count, false);

    // The pH uncertainty divides the alkalinity's slope and the weight of the
    // pH adjustment.
    for (std::size_t s = 0; s < count && s < record.solutions.size(); ++s)
      if (!(record.ph_uncertainties[s] > 0.0)) {
        report_input_error(format_string(
            "INVERSE_MODELING %d: the pH uncertainty of solution %d must be greater than 0, "
            "found %g.",
            record.n_user, record.solutions[s], record.ph_uncertainties[s]));
      }
    for (const inverse_entry& entry : record.isotope_uncertainties)
      for (double u : entry.uncertainties)
        if (u < 0.0) {
          report_input_error(format_string(
              "INVERSE_MODELING %d: isotope uncertainties must not be negative, %g%s %g.",
              record.n_user, entry.number, entry.label != nullptr ? entry.label : "", u));
        }

    for (inverse_entry& entry : record.elements) {
      entry.master = find_primary_master(entry.name);
      if (entry.master == nullptr) {
        report_input_error(format_string("No master species for element, %s.", entry.name));
        continue;
      }
      if (entry.uncertainties.empty()) {
        entry.uncertainties = record.uncertainties;
      } else {
        const double last = entry.uncertainties.back();
        entry.uncertainties.resize(count, last);
      }
    }

    work.element_count_used = 0;
    for (inverse_phase& phase : record.phases) {
      int index = -1;
      phase.phase = find_phase_sorted(phase.name, index, 0);
      if (phase.phase == nullptr) {
        report_input_error(format_string("Could not find phase, %s.", phase.name));
        continue;
      }
      for (inverse_isotope& isotope : phase.isotopes) {
        isotope.master = isotope.primary = nullptr;
        if (isotope.ratio_uncertainty < 0.0) {
          report_input_error(format_string(
              "INVERSE_MODELING %d: isotope uncertainty of phase %s must not be negative, %g.",
              record.n_user, phase.name, isotope.ratio_uncertainty));
        }
        const master_record* master = find_master_sorted(isotope.elt_name);
        if (master == nullptr) {
          report_input_error(
              format_string("Element not found for isotope calculation: %s.", isotope.elt_name));
          continue;
        }
        if (master->is_primary == 0) {
          report_input_error(
              format_string("Isotope ratio may only be used for total element in "
                            "phase.\nSecondary species not allowed: %s.",
                            master->element->name));
          continue;
        }
        isotope.master = isotope.primary = master;
        for (const element_count& entry : phase.phase->elements) {
          if (entry.element == nullptr) break;
          if (entry.element == master->element) isotope.coef = entry.coef;
        }
      }
      std::sort(phase.isotopes.begin(), phase.isotopes.end(),
                [](const inverse_isotope& a, const inverse_isotope& b) {
                  return compare_inverse_isotopes(a, b) < 0;
                });
      elt_count_add(phase.phase->elements, 1.0);
    }
    if (get_input_error_count() > 0) return 0;
    elt_count_merge();

    // The masters the model balances.
    auto& table = tables.master_table;
    std::vector<char> marked(table.size(), 0);
    auto mark = [&](const master_record* master) {
      for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].get() == master) marked[i] = 1;
    };
    for (std::size_t i = 0; i < work.element_count_used; ++i)
      mark(work.element_counts[i].element->master);
    for (const inverse_entry& entry : record.elements) mark(entry.master);
    if (tables.electron_species != nullptr) mark(tables.electron_species->primary_master);
    const master_record* alkalinity = find_master_sorted("Alkalinity");
    if (alkalinity == nullptr) {
      report_input_error(
          "Alkalinity must be defined in SOLUTION_MASTER_SPECIES to be able to use "
          "INVERSE_MODELING.");
    } else {
      mark(alkalinity);
    }

    // An element with valence states is balanced by its valence states.
    record.redox_master_count = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (marked[i] == 0 || table[i]->is_primary == 0) continue;
      std::size_t j = i + 1;
      while (j < table.size() && table[j]->is_primary == 0 &&
             table[j]->element->primary_master == table[i].get())
        ++j;
      if (j == i + 1) continue;
      marked[i] = 0;
      for (std::size_t v = i + 1; v < j; ++v) {
        marked[v] = 1;
        if (table[v]->species != nullptr && table[v]->species->primary_master == nullptr)
          ++record.redox_master_count;
      }
    }

    std::vector<inverse_entry> balances;
    for (std::size_t i = 0; i < table.size(); ++i) {
      master_record* master = table[i].get();
      if (marked[i] == 0 || master->species == tables.hydrogen_ion_species ||
          master->species == tables.water_species)
        continue;
      inverse_entry entry;
      entry.name = master->element->name;
      entry.master = master;
      entry.uncertainties = record.uncertainties;
      balances.push_back(entry);
    }
    record.carbon = 0;
    if (tables.carbonate_species != nullptr && tables.carbonate_species->secondary_master != nullptr)
      for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].get() == tables.carbonate_species->secondary_master && marked[i] != 0)
          record.carbon = 1;

    // Uncertainties given for an element go to all its valence states, then
    // those given for one valence state (or an element without valence
    // states) to that master alone.
    for (inverse_entry& old : record.elements) {
      const master_record* master = find_master_sorted(old.name);
      if (master == nullptr) {
        report_input_error(format_string("Element not found, %s.", old.name));
        continue;
      }
      if (!stands_for_valence_states(master)) continue;
      for (inverse_entry& entry : balances)
        if (entry.master->element->primary_master == master) entry.uncertainties = old.uncertainties;
      old.uncertainties.clear();
    }
    for (inverse_entry& old : record.elements) {
      const master_record* master = find_master_sorted(old.name);
      if (master == nullptr) {
        report_input_error(format_string("Element not found, %s.", old.name));
        continue;
      }
      if (stands_for_valence_states(master)) continue;
      for (inverse_entry& entry : balances)
        if (entry.master == master) {
          entry.uncertainties = old.uncertainties;
          break;
        }
      old.uncertainties.clear();
    }
    record.elements = balances;
  }
  return 1;
}

}  // namespace kestrim
