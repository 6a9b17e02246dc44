// Inverse modelling: the driver that runs each new INVERSE_MODELING
// definition once, the slopes of each water's alkalinity with pH and
// carbon, and the matrix of one definition: its unknowns are the fractions
// of the waters, the mole transfers of phases and between valence states,
// and one adjustment per uncertain quantity; its rows are the objective
// weights of the adjustments, the balances (equalities) and the bounds of
// the adjustments (inequalities).

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/classes/Solution.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Restores the print and punch switches and closes the .pat file of a
// definition however its run ends; the definition is not run again.
class InverseRunScope {
 public:
  // The engine may run without an io object, so its punch flag is saved as false then, and the
  // destructor leaves it alone.
  InverseRunScope(Kestrim& engine, inverse_record& record)
      : engine_(engine),
        record_(record),
        status_(engine.print.status),
        all_(engine.print.all),
        punch_(engine.print.selected_output),
        io_punch_(engine.io != nullptr && engine.io->get_punch_on()) {}
  ~InverseRunScope() {
    engine_.print.status = status_;
    engine_.print.all = all_;
    engine_.print.selected_output = punch_;
    if (engine_.io != nullptr) engine_.io->set_punch_on(io_punch_);
    engine_.inverse.pat_stream.reset();
    // The isotope unknowns live only for the run: setup builds them, and the headings and the
    // model search come before this point, inside the same scope.
    record_.isotope_data.clear();
    record_.is_new = 0;
  }
  // A copy would restore the switches and reset the stream a second time, possibly in the middle
  // of a run, so copying is ruled out.
  InverseRunScope(const InverseRunScope&) = delete;
  InverseRunScope& operator=(const InverseRunScope&) = delete;

 private:
  // Held by reference, so the record must outlive the scope; it stays in the inverse table for the
  // whole run.
  Kestrim& engine_;
  inverse_record& record_;
  int status_;
  int all_;
  int punch_;
  bool io_punch_;
};

// The matrix of one inverse definition, filled step by step: the layout of
// its columns and rows, the columns of the solutions, phases and redox
// states, the adjustments, the rows of water, charge and alkalinity, the
// isotope balances, the bounds of the adjustments and the sign codes.
class InverseMatrix {
 public:
  // The counts are taken once, here, and are const. The isotope unknowns of the record must
  // therefore be built before this object is made, or nu_ would be too small for the columns that
  // need it.
  InverseMatrix(Kestrim& engine, inverse_record& record)
      : engine_(engine),
        record_(record),
        w_(engine.inverse),
        cs_(record.solutions.size()),
        ne_(record.elements.size()),
        np_(record.phases.size()),
        nr_(static_cast<std::size_t>(record.redox_master_count)),
        ni_(record.isotopes.size()),
        nu_(record.isotope_data.size()) {}

  void lay_out();
  void name_balance_rows();
  void fill_solution_columns();
  void fill_phase_columns();
  void fill_redox_columns();
  void fill_adjustment_columns();
  void fill_water_charge_and_alkalinity_rows();
  void add_isotope_balance_rows();
  void bound_element_adjustments();
  void bound_ph_and_water();
  void bound_solution_isotope_ratios();
  void set_sign_codes();
  void write_debug_listing();

 private:
  // The matrix is one flat array stored row by row with a stride of max_col, so a cell can be
  // addressed only after lay_out has set the stride and the size.
  double& cell(std::size_t row, std::size_t column) {
    return w_.matrix[row * w_.max_col + column];
  }
  // Only the rows counted so far are zeroed. For an adjustment this removes it from its balance,
  // charge and alkalinity rows as well, so the adjustment can no longer influence anything; rows
  // appended later must not mention it again.
  void clear_column(std::size_t column) {
    for (std::size_t row = 0; row < w_.row_count; ++row) cell(row, column) = 0.0;
  }
  // The balance entry of a master, or -1.
  long long entry_of(const master_record* master) const {
    // A linear search that returns the first match; the index found is also the offset of the
    // balance row from row_mb.
    for (std::size_t e = 0; e < record_.elements.size(); ++e)
      if (record_.elements[e].master == master) return static_cast<long long>(e);
    return -1;
  }
  // The charge a unit of a balanced total carries: the alkalinity stands for
  // the charge of the carbonate species.
  double charge_of(const master_record* master) const {
    // Electrons are not balanced as a total, so they add nothing to the charge rows.
    if (master->species == engine_.tables.electron_species) return 0.0;
    if (master == w_.alkalinity_master) return -1.0;
    // Adding the alkalinity of the species avoids counting charge twice, since the alkalinity
    // total already brings in -1 per unit. A species of charge -2 and alkalinity 2 gives 0 here,
    // while one of charge 2 and alkalinity 0 gives 2.
    return master->species->charge + master->species->alkalinity;
  }
  // The row of a reaction term's master: skipped (npos) for H+, the water
  // row for H2O when the water of minerals counts.
  std::size_t term_row(const master_record* master) const {
    if (master->species == engine_.tables.hydrogen_ion_species) return std::string::npos;
    if (master->species == engine_.tables.water_species)
      return record_.mineral_water != 0 ? w_.row_fract : std::string::npos;
    // A master without a balance entry also yields npos, so its term is dropped from the column
    // instead of stopping the run.
    const long long e = entry_of(master);
    return e < 0 ? std::string::npos : w_.row_mb + static_cast<std::size_t>(e);
  }
  static const master_record* master_of_term(const species_record* species) {
    if (species == nullptr) return nullptr;
    // The secondary master is preferred, because balances may be kept per valence state; the
    // primary master serves species that have no secondary one.
    return species->secondary_master != nullptr ? species->secondary_master
                                                : species->primary_master;
  }
  // The two rows that bound adjustment column j by u times the fraction of
  // solution s (u on both sides).
  void add_symmetric_bounds(std::size_t j, std::size_t s, double u, const std::string& label);

  Kestrim& engine_;
  inverse_record& record_;
  InverseWork& w_;
  // Solutions, balances, phases, redox states, isotopes of the balances,
  // isotope unknowns.
  const std::size_t cs_, ne_, np_, nr_, ni_, nu_;
  // Also the index of the right-hand side column, which follows the last unknown.
  std::size_t n_ = 0;  // unknowns
  // Both entries stay -1 when the definition does not balance them, and the alkalinity terms that
  // need them are then left out.
  long long alkalinity_entry_ = -1;
  long long carbon_entry_ = -1;
};

// The columns and rows of each kind, and the matrix and names sized by them.
void InverseMatrix::lay_out() {
  InverseWork& w = w_;
  // With 2 solutions, 4 balances, 3 phases, 1 redox state and no isotopes, the phases start at
  // column 2, redox at 5, the element adjustments at 6, pH at 14 and water at 16, which makes 17
  // unknowns.
  w.col_phases = cs_;
  w.col_redox = w.col_phases + np_;
  w.col_epsilon = w.col_redox + nr_;
  w.col_ph = w.col_epsilon + ne_ * cs_;
  w.col_water = w.col_ph + cs_;
  w.col_isotopes = w.col_water + 1;
  w.col_phase_isotopes = w.col_isotopes + nu_ * cs_;
  w.count_unknowns = w.col_phase_isotopes + np_ * ni_;
  // Two columns beyond the unknowns: the first, at index count_unknowns, holds the right-hand side
  // of each row.
  w.max_col = w.count_unknowns + 2;
  // One objective row per adjustment column, so row r weighs column col_epsilon + r. In the
  // example above that is 8 + 2 + 1 = 11 rows, equal to 17 - 6.
  w.row_mb = ne_ * cs_ + cs_ + 1 + nu_ * cs_ + np_ * ni_;
  w.row_fract = w.row_mb + ne_;
  w.row_charge = w.row_fract + 2;
  w.row_carbon = w.row_charge + cs_;
  w.row_isotopes = w.row_carbon + cs_;
  // An upper limit, as bounds that are not needed are skipped later. It covers the objective rows,
  // the equalities and two bounds for each adjustment. The example gives (12 + 5) * 2 + 4 + 7 = 45
  // rows, of which at most 43 get used.
  w.max_row = 3 * np_ * ni_ + (3 * ne_ + 3 * nu_ + 5) * cs_ + ni_ + ne_ + 7;
  n_ = w.count_unknowns;

  w.matrix.assign(w.max_row * w.max_col, 0.0);
  w.work_matrix.assign(w.max_row * w.max_col, 0.0);
  w.column_names.assign(w.max_col, std::string());
  w.row_names.assign(w.max_row, std::string());
  w.sign_codes.assign(w.max_col, 0.0);
  for (std::size_t row = 0; row < w.row_mb; ++row) w.row_names[row] = "optimize";
  // From here row_count tracks how many rows are filled. The bounds are appended at row_count, so
  // each step has to leave it correct for the next one.
  w.row_count = w.row_mb;
}

// Balance rows, one per balance entry; the entries of the alkalinity and
// of C(4), which the alkalinity rows join.
void InverseMatrix::name_balance_rows() {
  w_.alkalinity_master = nullptr;
  // The master is recognised by the first three letters of its element name; if several match, the
  // last in the table is kept.
  for (auto& master : engine_.tables.master_table)
    if (master->element != nullptr && std::string(master->element->name).compare(0, 3, "Alk") == 0)
      w_.alkalinity_master = master.get();
  for (std::size_t e = 0; e < ne_; ++e) {
    w_.row_names[w_.row_mb + e] = record_.elements[e].name;
    if (record_.elements[e].master == w_.alkalinity_master)
      alkalinity_entry_ = static_cast<long long>(e);
    if (std::string(record_.elements[e].name) == "C(4)") carbon_entry_ = static_cast<long long>(e);
  }
}

// A column per solution: its balanced totals (the last solution negative)
// and the charge they carry.
void InverseMatrix::fill_solution_columns() {
  for (std::size_t s = 0; s < cs_; ++s) {
    const cxxSolution& solution =
        engine_.inverse_solution(record_.solutions[s], "Solution number %d not found.");
    // The totals go into the working values of the masters, which are overwritten for each
    // solution, so the loop below has to read them before the next solution is loaded.
    engine_.load_inverse_solution_totals(solution);
    for (const auto& [name, total] : solution.totals) {
      const master_record* master = engine_.find_master_sorted(name.c_str());
      // A total without a balance is only reported; it takes no part in the matrix or in the
      // charge imbalance.
      if (master == nullptr || entry_of(master) < 0)
        engine_.report_warning(engine_.format_string(
            "%s is included in solution %d, but is not included as a mass-balance constraint.",
            name.c_str(), record_.solutions[s]));
    }
    // Set after the load, which has zeroed every master; the alkalinity is taken from its own
    // field of the solution.
    if (w_.alkalinity_master != nullptr)
      engine_.values_of(w_.alkalinity_master).total = solution.total_alkalinity;
    w_.column_names[s] = engine_.format_string("soln %d", static_cast<int>(s));
    // The last solution is the final water. Its minus sign puts it on the same side as the initial
    // waters and the transfers, so each balance row sums to zero.
    const double sign = s == cs_ - 1 ? -1.0 : 1.0;
    double imbalance = 0.0;
    for (std::size_t e = 0; e < ne_; ++e) {
      const master_record* master = record_.elements[e].master;
      if (master->species == engine_.tables.electron_species) continue;
      // A total below the tolerance of the calculation is none: traces that
      // an equilibrium leaves (O(0) of a few 1e-12 mol) would otherwise ask
      // for redox transfers of that size, which no balance can close.
      if (std::fabs(engine_.values_of(master).total) <= w_.tolerance) continue;
      cell(w_.row_mb + e, s) = sign * engine_.values_of(master).total;
      // The charge is summed without the sign of the final water, because a charge row concerns a
      // single solution. For example 0.001 mol of charge 2 and an alkalinity of 0.002 give 0.002 -
      // 0.002 = 0.
      imbalance += engine_.values_of(master).total * charge_of(master);
    }
    // The imbalance is kept however small: the charge rows then add up
    // exactly to the charge of the balances, which adjustments (neutral in
    // charge) could not make up for.
    cell(w_.row_charge + s, s) = imbalance;
  }
}

// A column per phase: the balanced masters of its reaction.
void InverseMatrix::fill_phase_columns() {
  for (std::size_t p = 0; p < np_; ++p) {
    const std::size_t column = w_.col_phases + p;
    const phase_record& phase = *record_.phases[p].phase;
    w_.column_names[column] = phase.name;
    const reaction_record& reaction = phase.secondary_reaction;
    const std::size_t terms = reaction.term_count();
    // Term 0 stands for the phase itself, so only the species it dissolves into are counted.
    for (std::size_t t = 1; t < terms; ++t) {
      const master_record* master = master_of_term(reaction.tokens[t].species);
      if (master == nullptr)
        engine_.report_error_and_stop(
            engine_.format_string("Setup_inverse, reaction for phase, %s.", phase.name));
      const std::size_t row = term_row(master);
      if (row == std::string::npos) continue;
      // Turns moles of the species into moles of the balanced element: a species holding 2 atoms,
      // with coefficient 0.5, adds 1 to the row. A missing or zero factor counts as 1.
      const double m = master->coef_in_species > 0.0 ? master->coef_in_species : 1.0;
      // Added up rather than assigned, since several species of one reaction can belong to the
      // same balance.
      cell(row, column) += reaction.tokens[t].coef * m;
    }
    // The alkalinity of a phase follows from its whole reaction, not from one term, so this value
    // replaces whatever the loop put in the row.
    if (alkalinity_entry_ >= 0)
      cell(w_.row_mb + static_cast<std::size_t>(alkalinity_entry_), column) =
          engine_.calc_rxn_master_sum(reaction);
  }
}

// Redox columns: the valence states with reactions of their own.
void InverseMatrix::fill_redox_columns() {
  std::size_t redox = 0;
  // The limit on redox keeps the columns within the nr_ that lay_out reserved; one more would run
  // into the element adjustments.
  for (std::size_t e = 0; e < ne_ && redox < nr_; ++e) {
    const master_record* valence = record_.elements[e].master;
    // A state whose species is also the primary master species of its element has no reaction to
    // transfer it, so it gets no column.
    if (valence->species == nullptr || valence->species->primary_master != nullptr) continue;
    const std::size_t column = w_.col_redox + redox++;
    w_.column_names[column] = record_.elements[e].name;
    const reaction_record& reaction = valence->primary_reaction;
    const std::size_t terms = reaction.term_count();
    const double m = valence->coef_in_species > 0.0 ? valence->coef_in_species : 1.0;
    for (std::size_t t = 0; t < terms; ++t) {
      const master_record* master = master_of_term(reaction.tokens[t].species);
      if (master == nullptr)
        engine_.report_error_and_stop(engine_.format_string(
            "Subroutine setup_inverse, element not found, %s.", record_.elements[e].name));
      const std::size_t row = term_row(master);
      if (row == std::string::npos) continue;
      // The column is expressed per mole of the element in this valence state. With 2 atoms in the
      // species, a coefficient of 4 on another term becomes 4 / 2 = 2, while the first term keeps
      // its own coefficient.
      cell(row, column) += t == 0 ? reaction.tokens[t].coef : reaction.tokens[t].coef / m;
    }
    if (alkalinity_entry_ >= 0)
      cell(w_.row_mb + static_cast<std::size_t>(alkalinity_entry_), column) =
          (engine_.calc_rxn_master_sum(reaction) - valence->species->alkalinity) / m;
  }
}

// The adjustments of the balances in their rows, and the names of every
// adjustment column.
void InverseMatrix::fill_adjustment_columns() {
  for (std::size_t e = 0; e < ne_; ++e)
    for (std::size_t s = 0; s < cs_; ++s) {
      // Adjustments are grouped by element, then by solution: with 3 solutions, element 2 of
      // solution 1 is at col_epsilon + 7. The bounds, the charge rows and the names of the
      // objective rows rely on the same order.
      const std::size_t column = w_.col_epsilon + e * cs_ + s;
      // The adjustment has the sign of its solution in the balance, so a positive value means more
      // of the element in that water, the final one included.
      if (record_.elements[e].master->species != engine_.tables.electron_species)
        cell(w_.row_mb + e, column) = s == cs_ - 1 ? -1.0 : 1.0;
      w_.column_names[column] =
          engine_.format_string("%s %d", record_.elements[e].name, static_cast<int>(s));
    }
  w_.row_count += ne_;
  for (std::size_t s = 0; s < cs_; ++s)
    w_.column_names[w_.col_ph + s] = engine_.format_string("ph %d", static_cast<int>(s));
  w_.column_names[w_.col_water] = "water";
  // Here the order is reversed: solutions outside, isotopes inside. The ratio bounds compute their
  // columns the same way.
  for (std::size_t s = 0; s < cs_; ++s)
    for (std::size_t j = 0; j < nu_; ++j)
      w_.column_names[w_.col_isotopes + s * nu_ + j] = engine_.format_string(
          "%d%s %d", static_cast<int>(record_.isotope_data[j].isotope_number),
          record_.isotope_data[j].elt_name, static_cast<int>(s));
  for (std::size_t p = 0; p < np_; ++p)
    for (std::size_t i = 0; i < ni_; ++i)
      w_.column_names[w_.col_phase_isotopes + p * ni_ + i] = engine_.format_string(
          "%d%s %s", static_cast<int>(record_.isotopes[i].number), record_.isotopes[i].label,
          record_.phases[p].name);
}

// Water, the final fraction, charge and alkalinity of each solution.
void InverseMatrix::fill_water_charge_and_alkalinity_rows() {
  for (std::size_t s = 0; s < cs_; ++s) {
    const cxxSolution& solution = *find_numbered(engine_.entities.solutions, record_.solutions[s]);
    // The mass of water divided by the formula weight gives moles, the unit of the transfers in
    // this row.
    cell(w_.row_fract, s) =
        (s == cs_ - 1 ? -1.0 : 1.0) * solution.mass_water / engine_.tables.water_gfw;
  }
  // Without an uncertainty the water column stays empty, so the water balance has to close
  // exactly.
  if (record_.water_uncertainty > 0.0) cell(w_.row_fract, w_.col_water) = 1.0;
  w_.row_names[w_.row_fract] = "H2O";
  // Together with the right-hand side of 1 this fixes the fraction of the final water at 1; the
  // other fractions and the transfers are relative to it.
  cell(w_.row_fract + 1, cs_ - 1) = 1.0;
  cell(w_.row_fract + 1, n_) = 1.0;
  w_.row_names[w_.row_fract + 1] = "fract, final";
  for (std::size_t s = 0; s < cs_; ++s) {
    w_.row_names[w_.row_charge + s] =
        engine_.format_string("%s %d", "charge", static_cast<int>(s));
    // With the imbalance already in column s, the row says that the imbalance times the fraction,
    // plus the charge of the adjustments, is zero: the adjusted water is electrically neutral.
    for (std::size_t e = 0; e < ne_; ++e)
      cell(w_.row_charge + s, w_.col_epsilon + e * cs_ + s) = charge_of(record_.elements[e].master);
  }
  for (std::size_t s = 0; s < cs_; ++s) {
    const std::size_t row = w_.row_carbon + s;
    w_.row_names[row] = engine_.format_string("%s %d", "dAlk", static_cast<int>(s));
    // With both slopes zero the row stays empty and places no condition on the adjustments.
    if (w_.alk_slope_ph[s] == 0.0 && w_.alk_slope_c[s] == 0.0) continue;
    // The row reads pH slope * pH adjustment + carbon slope * C(4) adjustment - alkalinity
    // adjustment = 0, so the three cannot be changed independently.
    cell(row, w_.col_ph + s) = w_.alk_slope_ph[s];
    if (alkalinity_entry_ >= 0)
      cell(row, w_.col_epsilon + static_cast<std::size_t>(alkalinity_entry_) * cs_ + s) = -1.0;
    if (carbon_entry_ >= 0)
      cell(row, w_.col_epsilon + static_cast<std::size_t>(carbon_entry_) * cs_ + s) =
          w_.alk_slope_c[s];
  }
  // The water, charge and alkalinity rows count from here on, so a later clear_column reaches them
  // too.
  w_.row_count = w_.row_isotopes;
}

void InverseMatrix::add_isotope_balance_rows() {
  for (std::size_t i = 0; i < ni_; ++i) {
    // The row is filled at the current row_count and counted only afterwards.
    engine_.add_isotope_balance_row(record_, w_.row_count, i);
    w_.row_names[w_.row_count] = engine_.format_string(
        "%d%s", static_cast<int>(record_.isotopes[i].number), record_.isotopes[i].label);
    ++w_.row_count;
  }
  // Marks the end of the equalities; the rows from here on are inequalities.
  w_.row_epsilon = w_.row_count;
}

// Bounds of the element adjustments: -v x_s <= adjustment <= u x_s.
void InverseMatrix::bound_element_adjustments() {
  for (std::size_t s = 0; s < cs_; ++s)
    for (std::size_t e = 0; e < ne_; ++e) {
      const inverse_entry& entry = record_.elements[e];
      if (entry.master->species == engine_.tables.electron_species) continue;
      const std::size_t j = w_.col_epsilon + e * cs_ + s;
      // Negative for the final water, hence the absolute values below. A trace that was left out
      // of the balance reads as zero here.
      const double t = cell(w_.row_mb + e, s);
      const double u0 = s < entry.uncertainties.size() ? entry.uncertainties[s] : 0.0;
      // A positive uncertainty is relative and a negative one absolute: 0.05 on a total of 0.002
      // gives 0.0001, while -0.0005 gives 0.0005 whatever the total. A solution without an
      // uncertainty gets 0.
      const double u = u0 > 0.0 ? std::fabs(u0 * t) : -u0;
      // An adjustment with no room to move is taken out of the problem, and the total of the
      // element is then used exactly. This also happens to an absent element with a relative
      // uncertainty.
      if (u < w_.tolerance || u == 0.0) {
        clear_column(j);
        continue;
      }
      // Weighting by 1 / u makes the objective count each adjustment as a share of its
      // uncertainty, so large and small totals compare evenly.
      cell(j - w_.col_epsilon, j) = inverse_objective_scale / u;
      std::size_t row = w_.row_count++;
      w_.row_names[row] = engine_.format_string("%s %s", entry.name, "eps+");
      cell(row, j) = 1.0;
      // The limit grows with the fraction of the solution and is moved to the left side:
      // adjustment - u * fraction <= 0, with a right-hand side of zero.
      cell(row, s) = -u;
      if (t == 0.0) {
        w_.sign_codes[j] = 1.0;  // an absent element may only be added
        continue;
      }
      double v = u;
      double f = 1.0;
      if (u == w_.tolerance) {
        v = w_.tolerance;
        // Both cells of the row are multiplied by f, which scales the inequality without changing
        // the limit.
        f = 10.0;
      }
      // The downward limit stops just below the total, so that an adjustment cannot make it
      // clearly negative: with u = 0.0005 and a total of 0.0002 it becomes 0.0002 plus the
      // tolerance. Alkalinity is exempt, as it can be negative in acid waters.
      if (std::fabs(t) < v && std::string(entry.name).compare(0, 10, "Alkalinity") != 0)
        v = std::fabs(t) + w_.tolerance;
      row = w_.row_count++;
      w_.row_names[row] = engine_.format_string("%s %s", entry.name, "eps-");
      cell(row, j) = -f;
      cell(row, s) = -v * f;
    }
}

void InverseMatrix::add_symmetric_bounds(std::size_t j, std::size_t s, double u,
                                         const std::string& label) {
  // The objective row of a column is its distance from col_epsilon, so j has to be an adjustment
  // column.
  cell(j - w_.col_epsilon, j) = inverse_objective_scale / u;
  std::size_t row = w_.row_count++;
  w_.row_names[row] = engine_.format_string("%s %s", label.c_str(), "eps+");
  cell(row, j) = 1.0;
  cell(row, s) = -u;
  row = w_.row_count++;
  w_.row_names[row] = engine_.format_string("%s %s", label.c_str(), "eps-");
  cell(row, j) = -1.0;
  cell(row, s) = -u;
}

// Bounds of the pH adjustments (when carbon is balanced) and of the water.
void InverseMatrix::bound_ph_and_water() {
  if (record_.carbon == 1)
    for (std::size_t s = 0; s < cs_; ++s)
      add_symmetric_bounds(w_.col_ph + s, s, record_.ph_uncertainties[s], "pH");
  if (record_.water_uncertainty > 0.0) {
    std::size_t row = w_.row_count++;
    w_.row_names[row] = engine_.format_string("%s %s", "water", "eps+");
    cell(row, w_.col_water) = 1.0;
    // The limit stands on the right-hand side as a constant, because this one adjustment belongs
    // to the whole water balance and not to the fraction of a solution.
    cell(row, n_) = record_.water_uncertainty;
    row = w_.row_count++;
    w_.row_names[row] = engine_.format_string("%s %s", "water", "eps-");
    cell(row, w_.col_water) = -1.0;
    cell(row, n_) = record_.water_uncertainty;
  }
}

// Bounds of the isotope ratios of the solutions.
void InverseMatrix::bound_solution_isotope_ratios() {
  // Recorded before any ratio bound is appended, so it marks where they begin even if none follow.
  w_.row_isotope_bounds = w_.row_count;
  for (std::size_t s = 0; s < cs_ && nu_ > 0; ++s) {
    const cxxSolution& solution = *find_numbered(engine_.entities.solutions, record_.solutions[s]);
    for (std::size_t k = 0; k < nu_; ++k) {
      const inverse_isotope& unknown = record_.isotope_data[k];
      const std::size_t j = w_.col_isotopes + s * nu_ + k;
      const cxxSolutionIsotope* found = nullptr;
      // Both the element and the mass number have to match; the first such isotope is used.
      for (const auto& [name, isotope] : solution.isotopes)
        if (engine_.find_master_sorted(isotope.elt_name.c_str()) == unknown.master &&
            isotope.isotope_number == unknown.isotope_number) {
          found = &isotope;
          break;
        }
      // Without a ratio, or with an exact one, the adjustment does not exist.
      const double u = found != nullptr ? found->x_ratio_uncertainty : 0.0;
      if (!(u > 0.0)) {
        clear_column(j);
        continue;
      }
      add_symmetric_bounds(j, s, u,
                           engine_.format_string("%d%s", static_cast<int>(found->isotope_number),
                                                 found->elt_name.c_str()));
    }
  }
}

// Sign codes of phases and initial solutions.
void InverseMatrix::set_sign_codes() {
  for (std::size_t p = 0; p < np_; ++p) {
    const int limit = record_.phases[p].constraint;
    // Only the sign of the constraint matters, not its size; phases with 0 keep the code 0 and may
    // transfer either way.
    if (limit != 0) w_.sign_codes[w_.col_phases + p] = limit < 0 ? -1.0 : 1.0;
  }
  // The final solution needs no code, since its fraction is fixed at 1 by a row of its own.
  // Writing s + 1 < cs_ avoids an unsigned wrap when there are no solutions.
  for (std::size_t s = 0; s + 1 < cs_; ++s) w_.sign_codes[s] = 1.0;
}

// The names of the columns and rows, the matrix and its layout.
void InverseMatrix::write_debug_listing() {
  for (std::size_t c = 0; c < n_; ++c)
    engine_.write_output(
        engine_.format_string("%d\t%s\n", static_cast<int>(c), w_.column_names[c].c_str()));
  for (std::size_t r = 0; r < w_.row_count; ++r) {
    engine_.write_output(
        engine_.format_string("%d\t%s\n", static_cast<int>(r), w_.row_names[r].c_str()));
    // Runs through n_ inclusive, so the right-hand side is printed as the last value of each row.
    for (std::size_t c = 0; c <= n_; ++c) {
      if (c > 0 && c % 8 == 0) engine_.write_output("\n");
      engine_.write_output(engine_.format_string("%11.2e", cell(r, c)));
    }
    engine_.write_output("\n\n");
  }
  const InverseWork& w = w_;
  const std::pair<const char*, std::size_t> layout[] = {
      {"row_mb", w.row_mb},           {"row_fract", w.row_fract},
      {"row_charge", w.row_charge},   {"row_carbon", w.row_carbon},
      {"row_isotopes", w.row_isotopes}, {"row_epsilon", w.row_epsilon},
      {"col_phases", w.col_phases},   {"col_redox", w.col_redox},
      {"col_epsilon", w.col_epsilon}, {"col_ph", w.col_ph},
      {"col_water", w.col_water},     {"col_isotopes", w.col_isotopes},
      {"col_phase_isotopes", w.col_phase_isotopes}, {"count_unknowns", w.count_unknowns}};
  for (const auto& [name, value] : layout)
    engine_.write_output(engine_.format_string("%s %d\n", name, static_cast<int>(value)));
}

}  // namespace

void Kestrim::run_inverse_models() {
  if (inverse_count == 0) return;
  run.run_state = RS_INVERSE;
  step.dl_type = 0;
  for (int r = 0; r < inverse_count && r < static_cast<int>(inverse_table.size()); ++r) {
    inverse_record& record = inverse_table[static_cast<std::size_t>(r)];
    // Definitions that have already run are passed over, so repeated calls handle only the new
    // ones.
    if (record.is_new == 0) continue;
    // Created before the files are opened and the switches are touched, and destroyed at the end
    // of each pass, so one definition cannot affect the settings of the next.
    InverseRunScope scope(*this, record);
    if (!record.lon_file.empty()) write_lon_file(record);
    if (!record.pat_file.empty()) open_pat_file(record);
    use.inverse.in_use = true;
    use.inverse.entity = &record;
    use.inverse.n_user = record.n_user;

    print_message_heading(
        format_string("Beginning of inverse modeling %d calculations.", record.n_user), 1);
    if (print.all != 0)
      write_output(record.multiple_precision != 0
                       ? "Using Cl1MP multiprecision optimization routine.\n"
                       : "Using Cl1 standard precision optimization routine.\n");
    show_inverse_status(record, 0);
    inverse.cl1_calls = 0;

    // The headings and the search use the layout and the isotope unknowns made here, so the setup
    // has to come first.
    setup_inverse(record);
    punch_inverse_headings(record);
    search_models(record);
  }
}

void Kestrim::show_inverse_status(const inverse_record& record, int models) {
  messages.status_line = format_string("Inverse %d. Models = %d.", record.n_user, models);
  // The carriage return lets the new count overwrite the previous status on the same line.
  if (print.status != 0) write_status("\r" + messages.status_line);
}

void Kestrim::load_inverse_solution_totals(const cxxSolution& solution) {
  // Every master is cleared first, so nothing from the previous solution remains. The totals are
  // then added up, as several names may lead to the same master.
  for (auto& master : tables.master_table) values_of(*master).total = 0.0;
  for (const auto& [name, total] : solution.totals)
    if (const master_record* master = find_master_sorted(name.c_str())) values_of(master).total += total;
}

cxxSolution& Kestrim::inverse_solution(int n, const char* message) {
  cxxSolution* solution = find_numbered(entities.solutions, n);
  // The message is used as a format and has to contain exactly one %d, for the solution number.
  if (solution == nullptr) report_error_and_stop(format_string(message, n));
  return *solution;
}

// ---------------------------------------------------------------------------
// Slopes of the alkalinity.

void Kestrim::make_shifted_solution(inverse_record& record, std::size_t index, int scratch,
                                   double c4_shift, double ph_factor, double c4_factor) {
  const cxxSolution& source = *find_numbered(entities.solutions, record.solutions[index]);
  cxxSolution copy(source);
  copy.n_user = copy.n_user_end = scratch;
  // The flag and the entry in the defined numbers present the copy as newly entered input, which
  // the initial solution calculation then works out.
  copy.new_def = true;
  read.defined_numbers[EK_SOLUTION].insert(scratch);
  reset_initial_data(copy);
  cxxISolution& input = *copy.initial_data;
  input.units = "Mol/kgw";
  copy.ph = source.ph + ph_factor * record.ph_uncertainties[index];
  for (const auto& [name, total] : source.totals) {
    cxxISolutionComp comp(io);
    comp.element = name;
    // Stored totals are moles, the input is per kilogram of water: 0.002 mol in 0.5 kg becomes
    // 0.004.
    comp.concentration = total / source.mass_water;
    comp.units = "Mol/kgw";
    comp.redox = input.default_redox;
    // A water without C(4) gets no such component, so the carbon shift then has no effect.
    if (name == "C(4)") comp.concentration += c4_shift * c4_factor;
    input.comps[name] = comp;
  }
  // The composition now lives in the input components; the totals of the copy are emptied so the
  // old ones do not remain beside them.
  copy.totals = cxxNameCoef();
  // Replaces the scratch water left under this number by the previous solution.
  entities.solutions.insert_or_assign(scratch, copy);
}

int Kestrim::compute_alkalinity_derivatives(inverse_record& record) {
  const std::size_t cs = record.solutions.size();
  inverse.alk_slope_ph.assign(cs, 0.0);
  inverse.alk_slope_c.assign(cs, 0.0);
  const master_record* carbon =
      tables.carbonate_species != nullptr ? tables.carbonate_species->secondary_master : nullptr;
  for (std::size_t i = 0; i < cs; ++i) {
    const cxxSolution& solution =
        inverse_solution(record.solutions[i], "Solution %d for inverse modeling not found.");
    double d = 0.0;
    // Looks for the uncertainty of the carbonate carbon in this water; it stays 0 when that carbon
    // is not balanced.
    for (const inverse_entry& entry : record.elements)
      if (entry.master != nullptr && entry.master == carbon && i < entry.uncertainties.size())
        d = entry.uncertainties[i];
    double shift = 0.0;
    if (d < 0.0) {
      shift = -d;
    } else if (d > 0.0) {
      const auto& totals = solution.totals.entries();
      auto found = totals.find("C(4)");
      // A relative uncertainty becomes a concentration: 0.05 on 0.004 mol per kilogram shifts it
      // by 0.0002. An absolute one, given as a negative number, is used as it is.
      shift = found != totals.end() ? d * (found->second / solution.mass_water) : 0.0;
    }
    const double u = record.ph_uncertainties[i];
    // Waters -5 and -4 have the pH raised and lowered, -3 and -2 the carbon raised and lowered;
    // the slopes below depend on this numbering.
    make_shifted_solution(record, i, -5, 0.0, 1.0, 0.0);
    make_shifted_solution(record, i, -4, 0.0, -1.0, 0.0);
    if (d != 0.0) {
      make_shifted_solution(record, i, -3, shift, 0.0, 1.0);
      make_shifted_solution(record, i, -2, shift, 0.0, -1.0);
    }
    // The scratch waters are calculated silently and write no selected
    // output.
    {
      const held_print_switch quiet(print.all, 0);
      const held_print_switch no_punch(print.selected_output, 0);
      run_initial_solutions(0);
    }
    for (int n = -5; n <= -2; ++n) read.defined_numbers[EK_SOLUTION].erase(n);

    auto alkalinity = [this](int n) { return entities.solutions.at(n).total_alkalinity; };
    // A central difference: the two waters lie 2u apart in pH. If u is 0.05 and the alkalinities
    // are 0.00202 and 0.00198, the slope is 0.00004 / 0.1 = 0.0004.
    inverse.alk_slope_ph[i] = (alkalinity(-5) - alkalinity(-4)) / (2.0 * u);
    // The slope stays 0 when the carbon was not shifted, which also avoids a division by zero.
    if (d != 0.0 && shift != 0.0)
      inverse.alk_slope_c[i] = (alkalinity(-3) - alkalinity(-2)) / (2.0 * shift);
    if (knobs.debug_inverse != 0)
      write_output(format_string("dAlk/dph = %e\tdAlk/dC = %e\n", inverse.alk_slope_ph[i],
                                 inverse.alk_slope_c[i]));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The matrix.

void Kestrim::name_optimize_rows(inverse_record& record) {
  // Has to run after lay_out, which sizes the names. The loops follow the order of the adjustment
  // columns exactly, because a row and its column are matched by position only.
  InverseWork& w = inverse;
  std::size_t row = 0;
  for (const inverse_entry& entry : record.elements)
    for (int n : record.solutions)
      w.row_names[row++] = format_string("%s %s %d", "optimize", entry.name, n);
  for (int n : record.solutions) w.row_names[row++] = format_string("%s %s %d", "optimize", "pH", n);
  w.row_names[row++] = format_string("%s %s", "optimize", "water");
  for (int n : record.solutions)
    for (const inverse_isotope& isotope : record.isotope_data)
      w.row_names[row++] = format_string("%s %d%s %d", "optimize",
                                         static_cast<int>(isotope.isotope_number),
                                         isotope.elt_name, n);
  for (const inverse_phase& phase : record.phases)
    for (const inverse_entry& isotope : record.isotopes)
      w.row_names[row++] = format_string("%s %s %d%s", "optimize", phase.name,
                                         static_cast<int>(isotope.number), isotope.label);
}

void Kestrim::stop_on_input_errors() {
  if (get_input_error_count() > 0) report_error_and_stop("Stopping because of input errors.");
}

void Kestrim::setup_inverse(inverse_record& record) {
  InverseWork& w = inverse;
  w.tolerance = record.tolerance;
  w.multiple_precision = record.multiple_precision != 0;
  w.extended_tolerance = record.mp_tolerance;
  {
    // Silences the status line while the scratch waters are calculated; the block ends the hold
    // right after.
    const held_print_switch no_status(print.status, 0);
    compute_alkalinity_derivatives(record);
  }
  // Set again because an initial solution calculation has run in between, so the rest of the setup
  // works in the inverse state.
  run.run_state = RS_INVERSE;

  record.isotope_data.clear();
  if (!record.isotopes.empty()) {
    build_isotope_unknowns(record);
    // Errors in the input are counted rather than thrown at once, so a whole step can report them
    // before the run stops. The checks need complete isotope unknowns.
    stop_on_input_errors();
    check_isotope_inputs(record);
    stop_on_input_errors();
  }

  // Built only now, as the constructor copies the number of isotope unknowns. The calls below
  // depend on their order: the layout first, then the equalities, then the bounds, which read the
  // balances and append rows.
  InverseMatrix matrix(*this, record);
  matrix.lay_out();
  name_optimize_rows(record);
  matrix.name_balance_rows();
  matrix.fill_solution_columns();
  matrix.fill_phase_columns();
  matrix.fill_redox_columns();
  matrix.fill_adjustment_columns();
  matrix.fill_water_charge_and_alkalinity_rows();
  stop_on_input_errors();
  matrix.add_isotope_balance_rows();
  matrix.bound_element_adjustments();
  matrix.bound_ph_and_water();
  matrix.bound_solution_isotope_ratios();
  // Appended last, after the bounds of the solution ratios.
  add_phase_isotope_rows(record);
  stop_on_input_errors();
  matrix.set_sign_codes();
  if (knobs.debug_inverse != 0) matrix.write_debug_listing();
}

}  // namespace kestrim
