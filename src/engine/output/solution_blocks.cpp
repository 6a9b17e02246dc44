// The printed blocks of the solution of a result: its composition and
// description, redox couples, the distribution of species and of
// alkalinity, and the saturation indices of the phases.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/instance/Kestrim.h"

namespace kestrim {

// Walks the species list in its given order and starts a new group, with the element's total
// molality, whenever the master changes. It therefore depends on the list being sorted by master;
// an unsorted list would repeat the group lines. Exchange and surface species are passed over.
// Besides printing, it overwrites the stored log molality of water.
void Kestrim::print_species_block() {
  if (print.species == 0 || print.all == 0) return;
  write_centered_heading("Distribution of species");
  if (activity_steps_of(results.activity_model).shows_activity_scale) {
    const char* scale = results.macinnes_scale != 0 ? "MacInnes" : "Unscaled";
    write_output(format_string("%60s%10s\n", scale, scale));
    write_output(format_string("%40s%10s%10s%10s%10s\n", scale, "Log", "Log", "Log", "mole V"));
  } else {
    write_output(format_string("%50s%10s%10s%10s\n", "Log", "Log", "Log", "mole V"));
  }
  write_output(format_string("   %-13s%12s%12s%10s%10s%10s%11s\n\n", "Species", "Molality",
                             "Activity", "Molality", "Activity", "Gamma", "cm\xB3/mol"));

  const species_record* water_species = tables.water_species;
  // Water's log molality is replaced by its log activity, so that the sum with log gamma below
  // gives its activity. The true molality is computed from the moles where it is printed.
  if (water_species != nullptr)
    values_of(water_species).log_molality = values_of(water_species).log_activity;
  const double water_mass = results.mass_water_aq;
  // The species of the hydrogen ion's master come first and get no total.
  const species_record* hydrogen_ion = tables.hydrogen_ion_species;
  // Starting with the hydrogen ion's element makes the first group look already opened, which
  // suppresses its total line.
  const char* element = hydrogen_ion != nullptr && hydrogen_ion->secondary_master != nullptr
                            ? hydrogen_ion->secondary_master->element->name
                            : nullptr;
  // No censoring applies until a group sets its own limit, so the hydrogen ion's group is shown
  // down to a log molality of -1000.
  double limit = -1000.0;
  for (const species_list_entry& entry : work.species_list) {
    const species_record* species = entry.species;
    if (species == nullptr || species->kind == SK_EXCHANGE || species->kind == SK_SURFACE)
      continue;
    const species_record* master_species = entry.master_species;
    const master_record* master = master_species->secondary_master != nullptr
                                      ? master_species->secondary_master
                                      : master_species->primary_master;
    if (master == nullptr) continue;
    // The names are compared by address, not by text, so this relies on each element keeping one
    // name string.
    if (master->element->name != element) {
      element = master->element->name;
      const double molality = values_of(master).total / water_mass;
      write_output(format_string("%-11s%12.3e\n", element, molality));
      const double censored = print.censor_species * molality;
      // The limit is a fraction of the group's total: a total of 1e-3 and a censor value of 0.01
      // give 1e-5, a limit of -5. A product of zero or less has no logarithm and falls back to
      // -1000.
      limit = censored > 0.0 ? std::log10(censored) : -1000.0;
    }
    // Written as a negated comparison, the test also skips a species whose log molality is not a
    // number.
    if (!(values_of(species).log_molality > limit)) continue;
    const double log_molality = species == water_species
                                    ? std::log10(values_of(species).moles / water_mass)
                                    : values_of(species).log_molality;
    const double log_activity = values_of(species).log_molality + values_of(species).log_gamma;
    write_output(format_string("   %-13s%12.3e%12.3e%10.3f%10.3f%10.3f", species->name,
                               values_of(species).moles / water_mass, pow10_bounded(log_activity),
                               log_molality, log_activity, values_of(species).log_gamma));
    const double volume = values_of(species).molar_volume_now;
    // A volume of zero is marked "(0)", except for the hydrogen ion, whose zero is printed as a
    // number.
    if (volume == 0.0 && species != hydrogen_ion)
      write_output("     (0)  \n");
    else
      write_output(format_string("%10.2f\n", volume));
  }
  write_output("\n");
}

int Kestrim::print_alkalinity_block() {
  if (print.alkalinity == 0 || print.all == 0) return 1;
  write_centered_heading("Distribution of alkalinity");
  // The aqueous species that carry alkalinity, which the total counts.
  std::vector<const species_record*> carriers;
  for (const species_record* species : model.model_species)
    if (species->kind <= SK_WATER && species->alkalinity != 0.0) carriers.push_back(species);
  // Without carriers the block consists of its heading and a blank line.
  if (!carriers.empty()) {
    const double water_mass = results.mass_water_aq;
    const double total = results.total_alkalinity / water_mass;
    write_output(format_string("\t%26s%11.3e\n\n", "Total alkalinity (eq/kgw)  = ", total));
    write_output(format_string("\t%-15s%12s%12s%10s\n\n", "Species", "Alkalinity", "Molality",
                               "Alk/Mol"));
    auto weight = [this](const species_record* s) {
      return std::fabs(std::pow(10.0, values_of(s).log_molality) * s->alkalinity);
    };
    // Sorted by the size of the contribution, regardless of sign, with the largest first. The
    // stable sort keeps species of equal weight in model order.
    std::stable_sort(carriers.begin(), carriers.end(),
                     [&](const species_record* a, const species_record* b) {
                       return weight(a) > weight(b);
                     });
    // A species is left out if its contribution is smaller than this share of the total: 2e-3
    // eq/kgw with a censor value of 0.01 hides those below 2e-5. The absolute values make this
    // work for a negative total, and a censor value of 0 hides none.
    const double censored = std::fabs(total * print.censor_species);
    for (const species_record* species : carriers) {
      const double alkalinity = species->alkalinity * values_of(species).moles / water_mass;
      if (censored > std::fabs(alkalinity)) continue;
      write_output(format_string("\t%-15s%12.3e%12.3e%10.2f\n", species->name, alkalinity,
                                 values_of(species).moles / water_mass, species->alkalinity));
    }
  }
  write_output("\n");
  return 1;
}

}  // namespace kestrim
