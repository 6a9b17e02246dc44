// Isotopes in inverse models: one unknown per isotope and valence state,
// the checks of the isotope ratios of the solutions and phases with the
// uncertainty each ratio may be adjusted by, and the isotope balance rows
// and phase-isotope bounds of the matrix.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/classes/Solution.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Ratio uncertainties used when none is given, by isotope and element.
struct default_ratio_uncertainty {
  // The key is the isotope number followed directly by the element or valence-state name, the form
  // that "%g%s" gives in check_isotope_inputs.
  const char* name;
  double value;
};
// The lookup compares whole strings, so isotope 13 of C(4) finds "13C(4)" and not "13C".
constexpr default_ratio_uncertainty default_ratio_uncertainties[] = {
    {"13C", 1.0},  {"13C(4)", 1.0}, {"13C(-4)", 5.0}, {"34S", 1.0},    {"34S(6)", 1.0},
    {"34S(-2)", 5.0}, {"2H", 1.0}, {"2H(1)", 1.0},   {"2H(0)", 1.0},   {"18O", 0.1},
    {"18O(-2)", 0.1}, {"18O(0)", 0.1}, {"87Sr", 0.01}, {"11B", 5.0}};

// The test compares species pointers with the table's own records. Hydrogen and oxygen are treated
// apart in three places: solutions need their ratios whatever the totals, phases do not need them,
// and their balance row gets no epsilon terms.
bool is_hydrogen_or_oxygen(const Kestrim& engine, const master_record* master) {
  return master->species == engine.tables.hydrogen_ion_species ||
         master->species == engine.tables.water_species;
}

}  // namespace

// Fills isotope_data in the order of record.isotopes. The position j of an unknown sets its matrix
// column, col_isotopes + s * nu + j, so the list must not be reordered once the matrix is laid
// out. A bad label ends the build with the unknowns found so far; the return value is true on that
// path too, and the failure shows through report_input_error.
bool Kestrim::build_isotope_unknowns(inverse_record& record) {
  record.isotope_data.clear();
  auto& table = tables.master_table;
  for (const inverse_entry& isotope : record.isotopes) {
    const master_record* primary = find_master_sorted(isotope.label);
    if (primary == nullptr) {
      report_input_error(format_string(
          "Element not found for isotope calculation: %s.", isotope.label));
      return true;
    }
    // The isotope balance adds up the valence states of an element, so a label that names a single
    // state, such as C(4), is refused.
    if (primary->is_primary == 0) {
      report_input_error(format_string(
          "Isotope mass-balance may only be used for total element "
          "concentrations.\nSecondary species not allowed: %s.",
          isotope.label));
      return true;
    }
    auto append = [&](const master_record* master) {
      inverse_isotope unknown;
      unknown.isotope_number = isotope.number;
      unknown.elt_name = master->element->name;
      unknown.master = master;
      unknown.primary = primary;
      record.isotope_data.push_back(unknown);
    };
    // A primary species that has a secondary master marks an element with valence states. Such an
    // element gets one unknown per state and none for its total: C followed by C(4) and C(-4) adds
    // two unknowns.
    if (primary->species != nullptr && primary->species->secondary_master != nullptr) {
      std::size_t at = 0;
      while (at < table.size() && table[at].get() != primary) ++at;
      // Relies on the table listing the states of an element directly after its primary master.
      // The walk ends at the next primary master or at a state of another element.
      for (++at; at < table.size() && table[at]->is_primary == 0 &&
                 table[at]->element->primary_master == primary;
           ++at)
        append(table[at].get());
    } else {
      append(primary);
    }
  }
  return true;
}

// Needs isotope_data from build_isotope_unknowns to know which isotopes are balanced. It leaves
// x_ratio_uncertainty in the stored solutions, which print_inverse_model later divides by. A
// reported problem does not end the loops, so one run can show several.
void Kestrim::check_isotope_inputs(inverse_record& record) {
  for (std::size_t s = 0; s < record.solutions.size(); ++s) {
    const int number = record.solutions[s];
    cxxSolution& solution = *find_numbered(entities.solutions, number);
    // The sum further down reads totals from the master records, so those of this solution have to
    // be loaded first.
    load_inverse_solution_totals(solution);
    for (const inverse_entry& model_isotope : record.isotopes) {
      const master_record* element = find_master_sorted(model_isotope.label);
      if (element == nullptr) continue;
      bool given = false;
      // A ratio for one valence state is enough: an entry for C(4) satisfies a model isotope of C,
      // since both lead to the same primary master.
      for (const auto& [name, isotope] : solution.isotopes) {
        const master_record* master = find_master_sorted(isotope.elt_name.c_str());
        if (master != nullptr && master->element->primary_master == element &&
            isotope.isotope_number == model_isotope.number)
          given = true;
      }
      double total = 0.0;
      for (const auto& master : tables.master_table)
        if (master->element != nullptr && master->element->primary_master == element)
          total += values_of(*master).total;
      // A missing ratio matters if the solution holds some of the element. For hydrogen and oxygen
      // it is an error whatever the summed total.
      if (!given && (is_hydrogen_or_oxygen(*this, element) || total > 0.0)) {
        report_input_error(format_string(
            "In solution %d, isotope ratio(s) are needed for element: %g%s.", number,
            model_isotope.number, model_isotope.label));
      }
    }

    for (auto& [name, isotope] : solution.isotopes) {
      // NaN means that no uncertainty has been found. An isotope that is neither listed nor
      // balanced keeps it, and a value left by an earlier check is wiped.
      isotope.x_ratio_uncertainty = std::numeric_limits<double>::quiet_NaN();
      const master_record* master = find_master_sorted(isotope.elt_name.c_str());
      const char* element =
          master != nullptr && master->element->primary_master != nullptr
              ? master->element->primary_master->element->name
              : "";
      // The uncertainties listed for the exact valence state (the first
      // such line), else for the element (the last such line).
      const inverse_entry* listed = nullptr;
      for (const inverse_entry& entry : record.isotope_uncertainties)
        if (entry.number == isotope.isotope_number && isotope.elt_name == entry.label) {
          listed = &entry;
          break;
        }
      if (listed == nullptr)
        for (const inverse_entry& entry : record.isotope_uncertainties)
          if (entry.number == isotope.isotope_number && std::strcmp(element, entry.label) == 0)
            listed = &entry;
      // Only the isotopes the model balances need an uncertainty.
      bool modelled = false;
      for (const inverse_isotope& unknown : record.isotope_data)
        if (unknown.master == master && unknown.isotope_number == isotope.isotope_number)
          modelled = true;
      if (listed == nullptr && !modelled) continue;

      double u = std::numeric_limits<double>::quiet_NaN();
      if (listed != nullptr) {
        // Candidates are tried in turn while u is NaN: the value at this solution's position, the
        // last value of the line, the solution's own uncertainty, then the default table. A line
        // with 1.0 and 0.5 used for three solutions gives 1.0, 0.5 and again 0.5.
        if (s < listed->uncertainties.size()) u = listed->uncertainties[s];
        if (std::isnan(u) && !listed->uncertainties.empty()) u = listed->uncertainties.back();
        if (std::isnan(u)) u = isotope.ratio_uncertainty;
        if (std::isnan(u)) {
          const std::string key = format_string("%g%s", isotope.isotope_number,
                                                isotope.elt_name.c_str());
          for (const default_ratio_uncertainty& d : default_ratio_uncertainties)
            if (key == d.name) {
              u = d.value;
              report_warning(format_string(
                  "Solution %d,  element %g%s: default isotope ratio uncertainty is used, %g.",
                  number, isotope.isotope_number, isotope.elt_name.c_str(), u));
            }
        }
      }
      isotope.x_ratio_uncertainty = u;
      // NaN fails this comparison, so an isotope gets at most one of the two messages. Zero is
      // accepted.
      if (u < 0.0) {
        report_input_error(format_string(
            "In solution %d, the isotope ratio uncertainty of %g%s must not be negative, %g.",
            number, isotope.isotope_number, isotope.elt_name.c_str(), u));
      }
      if (std::isnan(u)) {
        report_input_error(format_string(
            "In solution %d, isotope ratio uncertainty is needed for element: %g%s.", number,
            isotope.isotope_number, isotope.elt_name.c_str()));
      }
    }
  }

  for (const inverse_phase& phase : record.phases) {
    for (const inverse_entry& model_isotope : record.isotopes) {
      const master_record* element = find_master_sorted(model_isotope.label);
      if (element == nullptr) continue;
      bool given = false;
      for (const inverse_isotope& isotope : phase.isotopes)
        if (isotope.primary == element && isotope.isotope_number == model_isotope.number)
          given = true;
      bool in_formula = false;
      for (const element_count& entry : phase.phase->elements) {
        // An entry with a null element ends the formula's list.
        if (entry.element == nullptr) break;
        if (entry.element == element->element) in_formula = true;
      }
      if (!given && in_formula && !is_hydrogen_or_oxygen(*this, element)) {
        report_input_error(format_string(
            "In phase %s, isotope ratio(s) are needed for element: %g%s.", phase.name,
            model_isotope.number, model_isotope.label));
      }
    }
  }
}

// Fills the balance of isotope i over solutions and phases. Total times ratio is linearised about
// the input values: the fraction column takes total * ratio, the epsilon column takes ratio, and
// the isotope column takes total. The product of the two adjustments has no term. The function
// returns 1 even after reporting a bad label, and the row is then left untouched.
int Kestrim::add_isotope_balance_row(inverse_record& record, std::size_t row, std::size_t i) {
  InverseWork& w = inverse;
  auto cell = [&w](std::size_t r, std::size_t c) -> double& { return w.matrix[r * w.max_col + c]; };
  const inverse_entry& model_isotope = record.isotopes[i];
  const master_record* primary = find_master_sorted(model_isotope.label);
  if (primary == nullptr) {
    report_input_error(format_string(
        "In isotope calculation: element not defined: %s.", model_isotope.label));
    return 1;
  }
  if (primary->is_primary == 0) {
    report_input_error(format_string(
        "Isotope mass-balance may only be used for total element "
        "concentrations.\nSecondary species not allowed: %s.",
        model_isotope.label));
    return 1;
  }
  const std::size_t cs = record.solutions.size();
  const std::size_t nu = record.isotope_data.size();
  for (std::size_t s = 0; s < cs; ++s) {
    // The last solution is the final water. It enters with a minus sign, so mixed solutions plus
    // phase transfers minus the final water equal zero.
    const double sign = s == cs - 1 ? -1.0 : 1.0;
    const cxxSolution& solution = *find_numbered(entities.solutions, record.solutions[s]);
    for (const auto& [name, isotope] : solution.isotopes) {
      const master_record* master = find_master_sorted(isotope.elt_name.c_str());
      if (master == nullptr || master->element->primary_master != primary ||
          isotope.isotope_number != model_isotope.number)
        continue;
      // Valence states share the fraction column, so their parts are added. Totals 0.002 and 0.001
      // with ratios -10 and -40 give -0.02 - 0.04 = -0.06 for an initial solution.
      cell(row, s) += sign * isotope.total * isotope.ratio;
      if (!is_hydrogen_or_oxygen(*this, primary))
        for (std::size_t e = 0; e < record.elements.size(); ++e)
          if (record.elements[e].master == master) {
            cell(row, w.col_epsilon + e * cs + s) += sign * isotope.ratio;
            break;
          }
      for (std::size_t j = 0; j < nu; ++j)
        if (record.isotope_data[j].master == master &&
            record.isotope_data[j].isotope_number == isotope.isotope_number) {
          cell(row, w.col_isotopes + s * nu + j) += sign * isotope.total;
          break;
        }
    }
  }
  const std::size_t ni = record.isotopes.size();
  for (std::size_t p = 0; p < record.phases.size(); ++p)
    for (const inverse_isotope& isotope : record.phases[p].isotopes)
      if (isotope.primary == primary && isotope.isotope_number == model_isotope.number) {
        // A phase contributes transfer * coef * ratio, and its adjustment column already stands
        // for transfer times adjustment, so that one needs coef alone. The first matching isotope
        // of the phase is used.
        cell(row, w.col_phases + p) = isotope.ratio * isotope.coef;
        cell(row, w.col_phase_isotopes + p * ni + i) = isotope.coef;
        break;
      }
  cell(row, w.count_unknowns) = 0.0;
  return 1;
}

// Limits the adjustment of each balanced phase isotope. The column holds d = transfer *
// adjustment, so the limit on the adjustment becomes |d| <= u * |transfer|, written as two
// inequality rows appended at row_count.
int Kestrim::add_phase_isotope_rows(inverse_record& record) {
  if (record.isotopes.empty()) return 1;
  InverseWork& w = inverse;
  auto cell = [&w](std::size_t r, std::size_t c) -> double& { return w.matrix[r * w.max_col + c]; };
  const std::size_t ni = record.isotopes.size();
  for (std::size_t p = 0; p < record.phases.size(); ++p) {
    const inverse_phase& phase = record.phases[p];
    for (const inverse_isotope& isotope : phase.isotopes) {
      // An isotope of the phase that the model does not balance gets no
      // rows; the phase's other isotopes still do.
      std::size_t b = 0;
      while (b < ni && !(std::strcmp(record.isotopes[b].label, isotope.elt_name) == 0 &&
                         record.isotopes[b].number == isotope.isotope_number))
        ++b;
      if (b == ni) continue;
      const std::size_t j = w.col_phase_isotopes + p * ni + b;
      const double u = isotope.ratio_uncertainty;
      // With no uncertainty the ratio is fixed. Clearing the column in the rows built so far
      // leaves it all zero, and shrink_matrix then drops it.
      if (u == 0.0) {
        for (std::size_t r = 0; r < w.row_count; ++r) cell(r, j) = 0.0;
        continue;
      }
      // The bound u * |transfer| is linear only when the sign of the transfer is known, hence the
      // demand for a constraint.
      if (phase.constraint == 0) {
        report_input_error(format_string(
            "In isotope calculations, all phases containing isotopes must "
            "be constrained.\nPhase %s is not constrained.\n",
            phase.name));
        continue;
      }
      // Objective rows match the adjustment columns one to one from col_epsilon on. Dividing by u
      // makes the optimiser weigh adjustments in units of their uncertainty.
      cell(j - w.col_epsilon, j) = inverse_objective_scale / u;
      const std::size_t x = w.col_phases + p;
      // With side chosen this way, side * transfer is never positive under the constraint. For a
      // dissolving phase with u = 2 and transfer 0.001 the rows read -0.002 - d <= 0 and -0.002 +
      // d <= 0, so d stays within 0.002 of zero.
      const double side = phase.constraint < 0 ? 1.0 : -1.0;
      std::size_t row = w.row_count++;
      w.row_names[row] = format_string("%s %s", phase.name, "iso pos");
      cell(row, x) = side * u;
      cell(row, j) = side;
      row = w.row_count++;
      w.row_names[row] = format_string("%s %s", phase.name, "iso neg");
      cell(row, x) = side * u;
      cell(row, j) = -side;
    }
  }
  return 1;
}

}  // namespace kestrim
