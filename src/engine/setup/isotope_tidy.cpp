// The isotope steps of the tidy after a read: the minor isotopes of ISOTOPES
// are linked to their master species; isotope ratios and alphas are checked
// against the definitions they name; and the isotope ratios a solution gives
// for an element or a valence state are completed to one entry per valence
// state of the element.

#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "engine/classes/Solution.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Whether a master is an element symbol whose species also stands for a
// valence state (C, whose CO3-2 is also the master of C(4)).
bool has_valence_states(const master_record* master) {
  return master->is_primary != 0 && master->species != nullptr &&
         master->species->secondary_master != nullptr;
}

// The primary master of a master's element; null without one.
const master_record* primary_of(const master_record* master) {
  return master->element != nullptr ? master->element->primary_master : nullptr;
}

}  // namespace

void Kestrim::link_master_isotopes() {
  for (const auto& isotope : isotopes.master_isotopes) {
    if (isotope->is_minor == 0) continue;
    master_record* master = master_to_define(isotope->isotope_name);
    isotope->isotope_master = master;
    if (master == nullptr) {
      report_input_error(
          format_string("Did not find master species for isotope, %s", isotope->isotope_name));
      continue;
    }
    master->isotope = 1;
  }
}

void Kestrim::check_isotope_definitions() {
  for (const auto& ratio : isotopes.isotope_ratios) {
    const char* name = ratio->ratio_name;
    const char* isotope = ratio->ratio_isotope != nullptr ? ratio->ratio_isotope : "";
    if (find_master_isotope(isotope) == nullptr) {
      report_input_error(format_string(
          "For ISOTOPE_RATIO %s, did not find ISOTOPE definition for this isotope, %s", name,
          isotope));
    }
    if (find_master_sorted(isotope) == nullptr) {
      report_input_error(format_string(
          "For ISOTOPE_RATIO %s, did not find SOLUTION_MASTER_SPECIES for isotope, %s", name,
          isotope));
    }
    if (find_calculate_value(name) == nullptr) {
      report_input_error(format_string(
          "For ISOTOPE_RATIOS %s, did not find corresponding CALCULATE_VALUE definition", name));
    }
  }
  for (const auto& alpha : isotopes.isotope_alphas) {
    const char* name = alpha->alpha_name;
    if (find_calculate_value(name) == nullptr) {
      report_input_error(format_string(
          "For ISOTOPE_ALPHAS %s, did not find corresponding CALCULATE_VALUE definition", name));
    }
    if (alpha->alpha_expression != nullptr && find_named_logk(alpha->alpha_expression) == nullptr) {
      report_input_error(format_string(
          "For ISOTOPE_ALPHAS %s, did not find corresponding NAMED_EXPRESSION definition %s.", name,
          alpha->alpha_expression));
    }
  }
}

int Kestrim::finish_solution_isotopes() {
  for (auto& [number, solution] : entities.solutions)
    if (solution.new_def && !solution.isotopes.empty() && !complete_solution_isotopes(solution))
      return 0;
  // Solutions of SOLUTION_SPREAD rows without a number are numbered later in
  // the tidy; their isotopes are completed here like those of the others.
  for (cxxSolution& solution : entities.unnumbered_solutions)
    if (!solution.isotopes.empty() && !complete_solution_isotopes(solution)) return 0;
  return 1;
}

bool Kestrim::complete_solution_isotopes(cxxSolution& solution) {
  // One entry per mass number and element, keyed "13C".
  std::map<std::string, cxxSolutionIsotope> elements;
  for (const auto& [name, isotope] : solution.isotopes) {
    const master_record* primary = find_primary_master(isotope.elt_name.c_str());
    if (primary == nullptr) {
      report_input_error(format_string("In isotope calculation: element not defined: %s.",
                                       isotope.elt_name.c_str()));
      continue;
    }
    // Names are made of the whole mass number: a fraction would be lost.
    const double number = isotope.isotope_number;
    if (!(number == std::floor(number)) || number < INT_MIN || number > INT_MAX) {
      report_input_error(format_string("Isotope number must be a whole number, %s in solution %d.",
                                       name.c_str(), solution.n_user));
      continue;
    }
    const std::string key = std::to_string(static_cast<int>(number)) + primary->element->name;
    if (elements.find(key) != elements.end()) continue;
    cxxSolutionIsotope entry(io);
    entry.isotope_number = number;
    entry.elt_name = primary->element->name;
    entry.isotope_name = key;
    elements.emplace(key, entry);
  }
  if (get_input_error_count() > 0) return false;

  auto& table = tables.master_table;
  std::map<std::string, cxxSolutionIsotope> completed;
  for (const auto& [key, entry] : elements) {
    const master_record* element_master = find_master_sorted(entry.elt_name.c_str());
    const double number = entry.isotope_number;
    for (auto& master : table) values_of(*master).iso_ratio_set = 0;

    auto give_ratio = [this](const master_record& master, const cxxSolutionIsotope& isotope) {
      master_calculation& values = values_of(master);
      values.iso_ratio = isotope.ratio;
      values.iso_ratio_uncertainty = isotope.ratio_uncertainty;
      if (values.iso_ratio_set == 1) {
        report_input_error(
            format_string("In isotope calculation: redefinition of isotope ratio for %s.",
                          isotope.elt_name.c_str()));
      }
      values.iso_ratio_set = 1;
    };
    for (const auto& [name, isotope] : solution.isotopes) {
      const master_record* master = find_master_sorted(isotope.elt_name.c_str());
      if (master == nullptr) {
        report_input_error(format_string("In isotope calculation: element not defined: %s.",
                                         isotope.elt_name.c_str()));
        continue;
      }
      if (primary_of(master) != element_master || isotope.isotope_number != number) continue;
      if (!has_valence_states(master)) {
        give_ratio(*master, isotope);
        continue;
      }
      // A ratio of the element is the ratio of each of its valence states.
      std::size_t at = 0;
      while (at < table.size() && table[at].get() != element_master) ++at;
      for (++at; at < table.size() && primary_of(table[at].get()) == element_master; ++at)
        give_ratio(*table[at], isotope);
    }

    for (auto& master : table) {
      if (has_valence_states(master.get())) continue;
      const char* element_name = master->element != nullptr ? master->element->name : "";
      master_calculation& values = values_of(*master);
      if (primary_of(master.get()) == element_master && values.iso_ratio_set == 0) {
        report_warning(format_string(
            "Isotopic ratio not defined for element or valence state %g%s, using 0.", number,
            element_name));
        values.iso_ratio_set = 1;
        values.iso_ratio = 0.0;
        values.iso_ratio_uncertainty = 0.001;
      }
      if (values.iso_ratio_set == 0) continue;
      cxxSolutionIsotope isotope(io);
      isotope.isotope_number = number;
      isotope.elt_name = element_name;
      isotope.total = 0.0;
      isotope.ratio = values.iso_ratio;
      isotope.ratio_uncertainty = values.iso_ratio_uncertainty;
      isotope.ratio_uncertainty_defined = !std::isnan(values.iso_ratio_uncertainty);
      isotope.isotope_name = format_string("%d%s", static_cast<int>(number), element_name);
      completed.insert_or_assign(isotope.isotope_name, isotope);
    }
  }
  solution.isotopes = completed;
  return true;
}

}  // namespace kestrim
