// Inverse models as the engine reports them: the printed block of a model
// (each input with its adjustment, the isotopes of the phases, fractions and
// transfers with their ranges and approximate saturation indices, redox
// transfers and the three summary numbers) and its selected-output row.

#include <cmath>
#include <string>

#include "engine/base/constants.h"
#include "engine/classes/Solution.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Values this small are shown as 0.
double shown(double value, double limit) { return std::fabs(value) <= limit ? 0.0 : value; }

}  // namespace

// Sums coefficient times log activity over the reaction and subtracts log K. Activities come from
// the given solution, but log K is taken at the temperature and pressure of the final solution, so
// the indices printed for the other solutions are approximate. NAN means that no index can be
// given.
double Kestrim::inverse_phase_si(const phase_record& phase, const cxxSolution& solution,
                                 const cxxSolution& final_solution) {
  const reaction_record& reaction = phase.secondary_reaction;
  const double volume_change = phase_volume_change_now(phase, reaction);
  const double log_k = phase_log_k_at_tp(phase, final_solution.tc + zero_celsius_kelvin,
                                         final_solution.pressure, &volume_change);
  const std::size_t terms = reaction.term_count();
  double sum = 0.0;
  // Token 0 takes no part in the sum.
  for (std::size_t t = 1; t < terms; ++t) {
    const species_record* species = reaction.tokens[t].species;
    double term = 0.0;
    if (species == tables.electron_species) {
      // The electron, water and the hydrogen ion are not looked up in the activity list. Their log
      // activities follow from pe, the water activity and pH; pH 7 gives -7.
      term = -solution.pe;
    } else if (species == tables.water_species) {
      term = std::log10(solution.ah2o);
    } else if (species == tables.hydrogen_ion_species) {
      term = -solution.ph;
    } else if (species != nullptr) {
      // The activities are keyed by element name. The secondary master is preferred, so a redox
      // species is looked up under its valence state and not under the whole element.
      const master_record* master =
          species->secondary_master != nullptr ? species->secondary_master : species->primary_master;
      if (master != nullptr) {
        const auto& activities = solution.activities.entries();
        auto found = activities.find(master->element->name);
        if (found != activities.end()) term = found->second;
      }
    }
    if (term == 0.0) return NAN;  // an activity the solution does not hold
    sum += reaction.tokens[t].coef * term;
  }
  if (sum == -999.0) return NAN;
  return sum - log_k;
}

// Must run for a model even when no text is shown: it also computes sum_delta_over_u and
// max_fraction_error, which punch_inverse_model writes afterwards. It reads solution_vector,
// model_error and the transfer ranges, so these must belong to the model being reported.
int Kestrim::print_inverse_model(inverse_record& record) {
  InverseWork& w = inverse;
  show_inverse_status(record, static_cast<int>(w.model_list.size()));
  // Both summary numbers accumulate over the lines below and would carry over from the previous
  // model without this reset.
  w.max_fraction_error = 0.0;
  w.sum_delta_over_u = 0.0;
  const bool shown_text = inverse_text_shown();
  auto out = [&](const std::string& text) {
    if (shown_text) write_output(text);
  };
  const std::vector<double>& x = w.solution_vector;
  const std::size_t cs = record.solutions.size();
  const std::size_t np = record.phases.size();
  const std::size_t ni = record.isotopes.size();
  const std::size_t nu = record.isotope_data.size();
  constexpr double tiny = 1e-14;
  const char* line_format = "%15.15s   %12.3e  +%12.3e  =%12.3e\n";

  for (std::size_t s = 0; s < cs; ++s) {
    const double f = x[s];
    // A solution with no share in the mixture is left out. This also keeps f away from zero for
    // the divisions below.
    if (!(std::fabs(f) > w.tolerance)) continue;
    const cxxSolution& solution = *find_numbered(entities.solutions, record.solutions[s]);
    // The master records hold the totals of one solution at a time, so they are reloaded before
    // the element lines read them. Alkalinity is then set separately from the solution's own
    // value.
    load_inverse_solution_totals(solution);
    if (w.alkalinity_master != nullptr)
      values_of(w.alkalinity_master).total = solution.total_alkalinity;
    out(format_string("\nSolution %d: %s\n", record.solutions[s], solution.description.c_str()));
    out(format_string("\n%15.15s   %12.12s   %12.12s   %12.12s\n", "  ", "Input", "Delta",
                      "Input+Delta"));
    // The pH columns are used only with this flag set; shrink_matrix makes the same test.
    if (record.carbon == 1) {
      // Adjustment columns hold fraction times adjustment. With f = 0.5 and a column value of 0.05
      // the pH was changed by 0.1.
      const double delta = shown(x[w.col_ph + s] / f, tiny);
      out(format_string(line_format, "pH", solution.ph, delta, solution.ph + delta));
      const double u = record.ph_uncertainties[s];
      if (u > 0.0)
        w.sum_delta_over_u += std::fabs(delta) / u;
      else if (delta != 0.0)
        report_error("Computing delta pH/uncertainty");
    }
    for (std::size_t e = 0; e < record.elements.size(); ++e) {
      const inverse_entry& entry = record.elements[e];
      if (entry.master->species == tables.electron_species) continue;
      const double total = shown(values_of(entry.master).total, tiny);
      const double delta = shown(x[w.col_epsilon + e * cs + s] / f, tiny);
      out(format_string(line_format, entry.name, total, delta, total + delta));
      // A total shown as zero has no fractional error, and the test avoids dividing by it.
      if (std::fabs(total) > tiny)
        w.max_fraction_error = std::max(w.max_fraction_error, std::fabs(delta / total));
      const double u0 = s < entry.uncertainties.size() ? entry.uncertainties[s] : 0.0;
      // A positive uncertainty is a fraction of the total, a negative one an absolute amount. For
      // a total of 0.002, 0.05 gives 0.0001 and -0.00001 gives 0.00001. A missing value counts as
      // zero, and then a nonzero delta is reported as an error.
      const double u = u0 > 0.0 ? u0 * std::fabs(total) : (u0 < 0.0 ? -u0 : 0.0);
      if (u > 0.0)
        w.sum_delta_over_u += std::fabs(delta) / u;
      else if (delta != 0.0)
        report_error("Computing delta element/uncertainty");
    }
    for (std::size_t j = 0; j < nu; ++j) {
      const inverse_isotope& unknown = record.isotope_data[j];
      for (const auto& [name, isotope] : solution.isotopes) {
        if (isotope.elt_name != unknown.elt_name || isotope.isotope_number != unknown.isotope_number)
          continue;
        const double delta = shown(x[w.col_isotopes + s * nu + j] / f, tiny);
        const std::string label = format_string("%d%s", static_cast<int>(isotope.isotope_number),
                                                isotope.elt_name.c_str());
        out(format_string("%15.15s   %12g  +%12g  =%12g\n", label.c_str(), isotope.ratio, delta,
                          isotope.ratio + delta));
        // This uncertainty was stored in the solution by check_isotope_inputs.
        if (isotope.x_ratio_uncertainty > 0.0)
          w.sum_delta_over_u += std::fabs(delta) / isotope.x_ratio_uncertainty;
        else if (delta != 0.0)
          report_error("Computing delta solution isotope/uncertainty");
      }
    }
  }

  // A phase with no transfer in this model is still listed if its range reaches beyond the
  // tolerance.
  auto phase_listed = [&](std::size_t p) {
    const std::size_t c = w.col_phases + p;
    return std::fabs(x[c]) > w.tolerance || std::fabs(w.transfer_min[c]) > w.tolerance ||
           std::fabs(w.transfer_max[c]) > w.tolerance;
  };
  if (ni > 0) {
    out("\nIsotopic composition of phases:\n");
    bool exceeded = false;
    for (std::size_t p = 0; p < np; ++p) {
      const double transfer = x[w.col_phases + p];
      // The adjustment is found by dividing by the transfer, so a phase listed for its range alone
      // is skipped here.
      if (!phase_listed(p) || transfer == 0.0) continue;
      for (std::size_t i = 0; i < ni; ++i)
        for (const inverse_isotope& isotope : record.phases[p].isotopes) {
          if (std::string(isotope.elt_name) != record.isotopes[i].label ||
              isotope.isotope_number != record.isotopes[i].number)
            continue;
          // The cut-off is wider than the one for the solutions. A column value of 0.002 with a
          // transfer of 0.001 is an adjustment of 2.
          const double delta = shown(x[w.col_phase_isotopes + p * ni + i] / transfer, 1e-7);
          const std::string label =
              format_string("%d%s %s", static_cast<int>(isotope.isotope_number), isotope.elt_name,
                            record.phases[p].name);
          std::string line = format_string("%15.15s   %12g  +%12g  =%12g", label.c_str(),
                                           isotope.ratio, delta, isotope.ratio + delta);
          // The tolerance is added so that an adjustment lying on its bound is not marked because
          // of roundoff.
          if (std::fabs(delta) > isotope.ratio_uncertainty + w.tolerance) {
            line += " **";
            exceeded = true;
          }
          out(line + "\n");
          if (isotope.ratio_uncertainty > 0.0)
            w.sum_delta_over_u += std::fabs(delta) / isotope.ratio_uncertainty;
          else if (delta != 0.0)
            report_error("Computing delta phase isotope/uncertainty");
        }
    }
    if (exceeded)
      out("\n**\tWARNING: The adjustment to at least one isotopic\n\tcomposition of a phase "
          "exceeded the specified uncertainty\n\tfor the phase.  If the phase is not "
          "constrained to dissolve\n\tor precipitate, then the isotopic composition of the "
          "phase\n\tis also unconstrained.\n");
  }

  out(format_string("\n%-20.20s   %7s   %12.12s   %12.12s\n", "Solution fractions:", " ",
                    "Minimum", "Maximum"));
  for (std::size_t s = 0; s < cs; ++s)
    out(format_string("%11s%4d   %12.3e   %12.3e   %12.3e\n", "Solution", record.solutions[s],
                      shown(x[s], tiny), shown(w.transfer_min[s], tiny),
                      shown(w.transfer_max[s], tiny)));

  // The last solution of the record is the final water. Its temperature and pressure appear in the
  // heading and are used for the log K of the phases.
  const cxxSolution& final_solution = *find_numbered(entities.solutions, record.solutions[cs - 1]);
  // Nothing in this block feeds the summary numbers, so the saturation indices are not computed
  // when text is off.
  if (shown_text) {
    std::string heading =
        format_string("\n%-25.25s   %2s   %12.12s   %12.12s   %-18.18s  (Approximate SI in solution ",
                      "Phase mole transfers:", " ", "Minimum", "Maximum", "Formula");
    for (std::size_t s = 0; s + 1 < cs; ++s) heading += format_string("%d, ", record.solutions[s]);
    heading += format_string("%d at %3d K, %3d atm)\n", record.solutions[cs - 1],
                             static_cast<int>(final_solution.tc + zero_celsius_kelvin),
                             static_cast<int>(std::lround(final_solution.pressure)));
    out(heading);
    for (std::size_t p = 0; p < np; ++p) {
      if (!phase_listed(p)) continue;
      const std::size_t c = w.col_phases + p;
      const phase_record& phase = *record.phases[p].phase;
      std::string line = format_string(
          "%15.15s   %12.3e   %12.3e   %12.3e   %-25.25s  (", record.phases[p].name,
          shown(x[c], tiny), shown(w.transfer_min[c], tiny), shown(w.transfer_max[c], tiny),
          phase.formula != nullptr ? phase.formula : "");
      // The index is computed from the phase found by name, while the formula comes from the
      // record's own pointer. A name that is not found leaves the index blank.
      const phase_record* own = find_phase(record.phases[p].name);
      for (std::size_t s = 0; s < cs; ++s) {
        if (s > 0) line += ",";
        const cxxSolution& solution = *find_numbered(entities.solutions, record.solutions[s]);
        const double si = own != nullptr ? inverse_phase_si(*own, solution, final_solution) : NAN;
        // Six blanks take the place of a "%6.2f" number, which keeps the columns aligned.
        line += std::isnan(si) ? std::string("      ") : format_string("%6.2f", si);
      }
      out(line + ")\n");
    }
  }

  out(format_string("\n%-25.25s\n", "Redox mole transfers:"));
  // The redox columns lie between col_redox and col_epsilon, directly before the adjustment
  // columns.
  for (std::size_t c = w.col_redox; c < w.col_epsilon; ++c)
    if (std::fabs(x[c]) > w.tolerance)
      out(format_string("%15.15s   %12.3e\n", w.column_names[c].c_str(), x[c]));

  // The objective rows were multiplied by inverse_objective_scale, so the factor is taken out
  // again for display.
  out(format_string("\nSum of residuals (epsilons in documentation):      %12.3e\n",
                    w.model_error / inverse_objective_scale));
  out(format_string("Sum of delta/uncertainty limit:                    %12.3e\n",
                    w.sum_delta_over_u));
  out(format_string("Maximum fractional error in element concentration: %12.3e\n",
                    w.max_fraction_error));
  if (io != nullptr) io->flush_output_stream();
  return 1;
}

// Writes the heading row of each active selected output and keeps the headings in heading_list,
// where punch_inverse_model finds them by position. The list is rebuilt for each definition and
// the last one stays. That serves the others too, because only the padding differs and it is
// stripped before use.
void Kestrim::punch_inverse_headings(inverse_record& record) {
  InverseWork& w = inverse;
  if (selected_output_map.empty()) {
    if (io != nullptr) io->set_punch_stream(nullptr);
    flush_punch();
    return;
  }
  for (auto& [number, definition] : selected_output_map) {
    // The same test stands in punch_inverse_model. The two must agree, or a definition would get
    // values without headings or headings without values.
    if (!definition.active || !definition.inverse.on || print.selected_output == 0) continue;
    current_selected_output = &definition;
    io->set_punch_stream(definition.punch_stream.get());
    // The widths match the "%20.12e" and "%15.4e" formats of the values.
    const int width = definition.high_precision.on ? 20 : 15;
    w.heading_list.clear();
    auto heading = [&](const std::string& text) {
      w.heading_list.push_back(format_string("%*s\t", width, text.c_str()));
    };
    heading("Sum_resid");
    heading("Sum_Delta/U");
    heading("MaxFracErr");
    for (int n : record.solutions) {
      const std::string name = format_string("Soln_%d", n);
      heading(name);
      heading(name + "_min");
      heading(name + "_max");
    }
    for (const inverse_phase& phase : record.phases) {
      heading(phase.name);
      heading(std::string(phase.name) + "_min");
      heading(std::string(phase.name) + "_max");
    }
    for (const std::string& text : w.heading_list) write_punch_checked(text);
    write_punch_checked("\n");
    flush_punch();
  }
  // The selection is cleared at the end so that later output does not go to the last definition.
  current_selected_output = nullptr;
  io->set_punch_stream(nullptr);
}

// Writes one row per active definition. The order of the values must follow
// punch_inverse_headings: three summary numbers, then value, minimum and maximum for each solution
// and after that for each phase. Call it after print_inverse_model, which computes two of the
// summary numbers.
void Kestrim::punch_inverse_model(inverse_record& record) {
  InverseWork& w = inverse;
  for (auto& [number, definition] : selected_output_map) {
    if (!definition.active || !definition.inverse.on || print.selected_output == 0) continue;
    current_selected_output = &definition;
    io->set_punch_stream(definition.punch_stream.get());
    const char* format = definition.high_precision.on ? "%20.12e\t" : "%15.4e\t";
    std::size_t h = 0;
    auto value = [&](double v) {
      // Advances through the headings in step with the values. Padding and the closing tab are
      // removed, so a stored "         Soln_1" with its tab is passed on as "Soln_1".
      std::string heading = h < w.heading_list.size() ? w.heading_list[h] : std::string();
      ++h;
      const std::size_t first = heading.find_first_not_of(' ');
      heading = first == std::string::npos ? std::string() : heading.substr(first);
      if (!heading.empty() && heading.back() == '\t') heading.pop_back();
      punch_value(heading.c_str(), format, shown(v, 1e-14));
    };
    value(w.model_error / inverse_objective_scale);
    value(w.sum_delta_over_u);
    value(w.max_fraction_error);
    for (std::size_t s = 0; s < record.solutions.size(); ++s) {
      value(w.solution_vector[s]);
      value(w.transfer_min[s]);
      value(w.transfer_max[s]);
    }
    for (std::size_t p = 0; p < record.phases.size(); ++p) {
      const std::size_t c = w.col_phases + p;
      value(w.solution_vector[c]);
      value(w.transfer_min[c]);
      value(w.transfer_max[c]);
    }
    // Ends the row once its last value is written, before the stream changes to the next
    // definition.
    punch_newline("\n");
    close_punch_row();
    flush_punch();
  }
  current_selected_output = nullptr;
  io->set_punch_stream(nullptr);
}

}  // namespace kestrim
