// Implicit multicomponent diffusion in a TRANSPORT column: for every
// diffusing species one backward-Euler system over the column (with one
// stagnant layer, over the mobile and the stagnant cells), one more for the
// temperature when heat is conducted; from the new molalities the species
// fluxes, charge balance through the cell potentials, and the transfer of
// the elements between the cell solutions, which keeps every element total
// above a small floor.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// A banded system without pivoting (its matrices are diagonally dominant):
// rows of 2 * half + 1 values around the diagonal; the solution replaces
// the right-hand side.
void solve_implicit_band(std::vector<double>& band, std::vector<double>& rhs, int size, int half) {
  const int width = 2 * half + 1;
  auto at = [&band, width, half](int row, int column) -> double& {
    // A value of row r and column c sits at r * width + c - r + half, so with half 1 row 2 keeps
    // columns 1 to 3 at 6 to 8. The index is right only for columns within half of the row; the
    // loops below stay inside that band.
    return band[static_cast<std::size_t>(row * width + column - row + half)];
  };
  for (int k = 0; k < size; ++k) {
    const double pivot = at(k, k);
    // Rows further than half below the pivot hold zero in column k, and without row exchanges the
    // elimination puts nothing outside the band, so this short loop is enough.
    for (int i = k + 1; i <= std::min(size - 1, k + half); ++i) {
      const double factor = at(i, k) / pivot;
      if (factor == 0.0) continue;
      for (int j = k; j <= std::min(size - 1, k + half); ++j) at(i, j) -= factor * at(k, j);
      rhs[static_cast<std::size_t>(i)] -= factor * rhs[static_cast<std::size_t>(k)];
    }
  }
  // Back substitution runs from the last row up, because rhs already holds solved values for the
  // columns right of k.
  for (int k = size - 1; k >= 0; --k) {
    double sum = rhs[static_cast<std::size_t>(k)];
    for (int j = k + 1; j <= std::min(size - 1, k + half); ++j)
      sum -= at(k, j) * rhs[static_cast<std::size_t>(j)];
    rhs[static_cast<std::size_t>(k)] = sum / at(k, k);
  }
}

// One implicit diffusion step of the column, in the steps it is taken in.
// The column holds the sizes and coefficients that the steps share; each
// step is one member.
class implicit_column {
 public:
  // The constants are taken once here, so field, heat and boundary settings must be final before
  // the object is made. They are initialized in the order of their declaration: size_ and e_ need
  // n_ and L_ first. Two or more stagnant layers are treated as none. A closed end (2) moves the
  // interface range from 0 .. n to 1 .. n - 1.
  implicit_column(Kestrim& engine, double time_step, int stagnant_layers)
      : engine_(engine),
        w_(engine.transport_work),
        t_(engine.transport),
        records_(w_.cell_diffusion_records),
        flux_records_(w_.cell_flux_records),
        cells_(t_.transport_cells),
        time_step_(time_step),
        n_(t_.cells),
        L_(stagnant_layers < 2 ? stagnant_layers : 0),
        F0_(std::pow(10.0, t_.mcd_min_log_molality)),
        field_(w_.potential_gradient != 0.0),
        heat_(w_.heat_mix_run_count != 0),
        size_(L_ == 1 ? 2 * n_ + 2 : n_ + 2),
        s0_(t_.bc_first == 2 ? 1 : 0),
        e_(t_.bc_last == 2 ? n_ - 1 : n_),
        last_(t_.bc_last == 2 ? n_ : n_ + 1) {}

  // The species of every cell as those of cell 1; stops the run when they
  // differ. Returns the number of systems to solve (species, and the
  // temperature when heat is conducted).
  int check_species_alike();
  // Empties the flux table of the interfaces and starts the pass that
  // collects the potential terms.
  void clear_flux_table();
  // The conductances of the mobile pairs and of each cell with its
  // stagnant cell, and the interface temperatures without heat conduction.
  void pair_conductances();
  // Zero fluxes and charge terms in every cell and interface.
  void clear_cell_fluxes();
  // The order of the cells in the band and the storage factors of the
  // species in the diffuse layers.
  void order_band();
  void storage_factors();
  // The system of one component: its band and its right-hand side of the
  // values now; solved in place.
  void assemble_system(int k);
  void solve_system(int k);
  // From the solved values: the new temperatures, or the species fluxes and
  // their charge terms, and the elements of the species.
  void store_temperatures();
  void store_species_fluxes(int k);
  void collect_elements(int k);
  // The cell potentials that make the column free of current (or carry the
  // fixed current), and the current, equivalents per step.
  void set_potentials();
  // Adds the migration in those potentials to the species fluxes.
  void add_migration();
  // The species fluxes by element, moved between the cell solutions.
  void transfer_elements();

 private:
  // With n = 4, cells 1 to 4 have the stagnant cells 6 to 9; cell 0 also gives 6 and cell 5 also
  // gives 9.
  int stagnant_of(int c) const { return c == 0 ? n_ + 2 : (c == n_ + 1 ? 2 * n_ + 1 : c + n_ + 1); }
  double& a_of(int c, int k) {
    return w_.mobile_coefficients[static_cast<std::size_t>(c) * stride_ + static_cast<std::size_t>(k)];
  }
  double& b_of(int c, int k) {
    return w_.stagnant_coefficients[static_cast<std::size_t>(c) * stride_ + static_cast<std::size_t>(k)];
  }
  // Reads the record of the first cell of a pair. The mobile and the stagnant pair of a cell use
  // the same record, so pair_conductances reads it directly after the matching compute_pair_fluxes
  // call. A species beyond the stored work counts as not conducting.
  double conductance(int c, int k) const {
    const auto& work = flux_records_[static_cast<std::size_t>(c)].species_work;
    return static_cast<std::size_t>(k) < work.size() ? work[static_cast<std::size_t>(k)].conductance
                                                      : 0.0;
  }
  double first_dw(int c) const {
    const auto& entries = records_[static_cast<std::size_t>(c)].entries;
    return entries.empty() ? 0.0 : entries.front().dw_cell;
  }
  // Turns the stagnant coefficient of species 0 into one for heat by the ratio of the thermal to
  // that species' diffusion coefficient, so b_of(c, 0) must be filled before this is called. A
  // zero coefficient gives no heat exchange instead of a division by zero.
  double heat_term(int c) {
    const double dw = first_dw(c);
    return dw != 0.0 ? t_.thermal_diffusion * b_of(c, 0) / t_.temperature_retardation / dw : 0.0;
  }
  // A missing solution counts as 1 kg, which keeps the water ratios in pair_conductances defined.
  double water(int c) const {
    const cxxSolution* solution = find_numbered(engine_.entities.solutions, c);
    return solution != nullptr ? solution->mass_water : 1.0;
  }
  bool has_solution(int c) const { return find_numbered(engine_.entities.solutions, c) != nullptr; }
  // Takes cell numbers, not band rows. Both cells must lie within half_ positions of each other,
  // otherwise the index falls into another row.
  double& entry(int row, int column) {
    const int r = position_[static_cast<std::size_t>(row)];
    const int col = position_[static_cast<std::size_t>(column)];
    return w_.implicit_matrix[static_cast<std::size_t>(r * width_ + col - r + half_)];
  }
  double& rhs(int c) {
    return w_.implicit_values[static_cast<std::size_t>(position_[static_cast<std::size_t>(c)])];
  }
  // Whether the row of a cell exchanges with another cell (a row that does
  // not keeps the cell's value).
  bool exchanges(int c) const {
    // Looks at the off-diagonal values of the row, so it is meaningful only after all couplings of
    // the system have been entered.
    const int r = position_[static_cast<std::size_t>(c)];
    for (int j = 0; j < width_; ++j)
      if (j != half_ && w_.implicit_matrix[static_cast<std::size_t>(r * width_ + j)] != 0.0)
        return true;
    return false;
  }
  double value(int c) const { return solved_[static_cast<std::size_t>(c)]; }
  double& psi(int j) { return cells_[static_cast<std::size_t>(j)].potential; }

  Kestrim& engine_;
  TransportWork& w_;
  TransportSettings& t_;
  std::vector<cell_diffusion_record>& records_;
  std::vector<cell_flux_record>& flux_records_;
  std::vector<transport_cell>& cells_;
  const double time_step_;
  const int n_;
  const int L_;
  // The smallest molality left in a cell, from its logarithm: a setting of -12 gives 1e-12.
  // transfer_implicit_elements turns it into moles with the water of the cell.
  const double F0_;
  const bool field_;
  const bool heat_;
  // The cells of the system: 0 .. n + 1, with one stagnant layer the
  // stagnant cell of each mobile cell; cells 0 and n + 1 share those of
  // cells 1 and n.
  const int size_;
  // Set by check_species_alike, which must run first: the array sizes and strides of the other
  // steps rest on these values. Index species_ itself stands for the temperature.
  int species_ = 0;
  int components_ = 0;
  std::size_t stride_ = 0;
  // The first and the last interface (cell c to c + 1) that carries a flux,
  // a closed end carrying none, and the last cell whose fluxes are kept.
  const int s0_;
  const int e_;
  const int last_;
  // Band row of each cell, indexed by cell number.
  std::vector<int> position_;
  int half_ = 0;
  int width_ = 0;
  // b_c of each cell, taken by z and the mean molality for the charge terms.
  std::vector<double> a_charge_;
  std::vector<double> b_charge_;
  // Values of the component solved last, by cell number; the next solve_system overwrites them.
  std::vector<double> solved_;
  // The water each species is held in, per kg of free water: a cell's
  // diffuse layers hold part of a species, and the conductances count that
  // water, so the change of the cell is weighed by it as well.
  std::vector<double> storage_;
  double current_ = 0.0;
};

int implicit_column::check_species_alike() {
  // Components: the species of cell 1, the same in every cell.
  const cell_diffusion_record& reference = records_[1];
  // Interlayer species are left out of the systems, but they still count in the comparison of the
  // species counts below.
  species_ = reference.species_count - reference.interlayer_count;
  for (int c = 0; c < size_; ++c) {
    const cell_diffusion_record& record = records_[static_cast<std::size_t>(c)];
    // A cell with neither species nor solution takes no part, so it may differ from cell 1.
    if (record.entries.empty() && !has_solution(c)) continue;
    bool same = record.species_count == reference.species_count;
    // Names are compared position by position, because index k must mean the same species in every
    // cell of a system. The count is tested first, so the loop does not read past the shorter
    // list.
    for (int k = 0; same && k < species_; ++k)
      same = std::strcmp(record.entries[static_cast<std::size_t>(k)].name,
                         reference.entries[static_cast<std::size_t>(k)].name) == 0;
    if (!same)
      engine_.report_error_and_stop(
          engine_.format_string("Implicit diffusion: the species of cell %d differ from those of "
                                "cell 1; the diffusion equations cannot be solved.",
                                c));
  }
  // The temperature, when solved, takes the index after the last species.
  components_ = species_ + (heat_ ? 1 : 0);
  stride_ = static_cast<std::size_t>(components_) + 2;
  return components_;
}

void implicit_column::clear_flux_table() {
  const cell_diffusion_record& reference = records_[1];
  w_.species_flux_table.clear();
  for (int c = 0; c <= n_; ++c) {
    auto& table = w_.species_flux_table[c];
    for (int k = 0; k < species_; ++k) table[reference.entries[static_cast<std::size_t>(k)].name] = {0.0, 0.0};
  }
  // The pass stays on through the compute_pair_fluxes calls of pair_conductances, which switches
  // it off at its end.
  w_.potential_pass = field_ ? 1 : 0;
}

void implicit_column::pair_conductances() {
  const int n = n_;
  w_.mobile_coefficients.assign(stride_ * static_cast<std::size_t>(n + 2), 0.0);
  w_.stagnant_coefficients.assign(stride_ * static_cast<std::size_t>(n + 2), 0.0);
  // The resize fills only new places with the reference temperature. With heat conduction, values
  // already there stay until store_temperatures replaces them.
  w_.interface_temperatures.resize(static_cast<std::size_t>(n) + 2, reference_kelvin);
  const double N = w_.implicit_norm;
  const int m = w_.mix_run_count;
  for (int c = 0; c <= n + 1; ++c) {
    if (!heat_ && c <= n)
      w_.interface_temperatures[static_cast<std::size_t>(c)] =
          0.5 * (records_[static_cast<std::size_t>(c)].cell_temperature_k +
                 records_[static_cast<std::size_t>(c) + 1].cell_temperature_k);
    if (L_ == 1) {
      // A mix definition of the cell decides the exchange with the stagnant cell. Without one, the
      // boundary cells 0 and n + 1 can still exchange through the branches below, provided their
      // stagnant cell has a solution.
      const cxxMix* mix = find_numbered(engine_.entities.mixes, c);
      if (mix != nullptr) {
        for (const auto& [partner, fraction] : mix->fractions) {
          // Partners up to n are mobile cells, handled as neighbours further down, and numbers
          // above 2n + 1 lie outside the single stagnant layer.
          if (partner <= n || partner > 2 * n + 1) continue;
          // The mixing fraction is spread over the mix runs: 0.3 in 3 runs gives 0.1 for this one.
          // Without a run count the whole fraction is used.
          const double factor = m != 0 ? fraction / m : fraction;
          engine_.compute_pair_fluxes(c, partner, factor, 1.0, 1);
          for (int k = 0; k < species_; ++k)
            b_of(c, k) = factor * (2.0 / N) * conductance(c, k);
          if (heat_) b_of(c, species_) = heat_term(c);
        }
      } else if (c == 0 && has_solution(n + 2)) {
        // Cell 0 borrows the conductance of the pair 0 to 1, scaled by the water of the stagnant
        // cell relative to cell 1: with 0.2 kg against 1 kg a fifth of it is used.
        engine_.compute_pair_fluxes(0, 1, 1.0, 1.0, 0);
        flux_records_[static_cast<std::size_t>(n) + 2].water_kg = water(n + 2);
        for (int k = 0; k < species_; ++k)
          b_of(0, k) = time_step_ * conductance(0, k) * water(n + 2) / water(1);
        if (heat_) b_of(0, species_) = heat_term(0);
      } else if (c == n + 1 && has_solution(2 * n + 1)) {
        // The mirror case at the far end: the pair n to n + 1 supplies the conductance, which
        // therefore comes from the record of cell n, while the result is stored under n + 1.
        engine_.compute_pair_fluxes(n, n + 1, 1.0, 1.0, 0);
        flux_records_[static_cast<std::size_t>(2 * n) + 1].water_kg = water(2 * n + 1);
        for (int k = 0; k < species_; ++k)
          b_of(n + 1, k) = time_step_ * conductance(n, k) * water(2 * n + 1) / water(n);
        if (heat_) b_of(n + 1, species_) = heat_term(n + 1);
      }
    }
    if (c <= n) {
      engine_.compute_pair_fluxes(c, c + 1, 1.0, 1.0, 0);
      for (int k = 0; k < species_; ++k) a_of(c, k) = time_step_ * conductance(c, k);
    }
  }
  // Switched off only after the last pair, so that all pair calls of this step fall in the same
  // pass.
  w_.potential_pass = 0;
  // Heat between mobile cells uses ready mixing factors instead of a conductance; an interface
  // beyond the table conducts none.
  if (heat_)
    for (int c = 0; c <= n; ++c)
      a_of(c, species_) = static_cast<std::size_t>(c) < w_.heat_mix_factors.size()
                              ? w_.heat_mix_factors[static_cast<std::size_t>(c)]
                              : 0.0;
}

void implicit_column::clear_cell_fluxes() {
  // The fluxes of every species of a cell, from the solved molalities.
  for (int c = 0; c < static_cast<int>(flux_records_.size()); ++c) {
    cell_flux_record& record = flux_records_[static_cast<std::size_t>(c)];
    // store_species_fluxes writes by species index and adds to the charge sums species by species,
    // so the lists need their full length and the sums must start at zero.
    record.species_fluxes.assign(static_cast<std::size_t>(species_), species_flux());
    record.flux_count = species_;
    record.charge_flux_stagnant = 0.0;
    record.charge_coefficient_stagnant = 0.0;
  }
  for (int c = s0_; c < last_; ++c) {
    w_.interface_charge_terms[static_cast<std::size_t>(c)].free_charge_flux = 0.0;
    w_.interface_charge_terms[static_cast<std::size_t>(c)].migration_sum = 0.0;
  }
}

void implicit_column::order_band() {
  // The system in an order that keeps it banded: 0, 1, its stagnant cell,
  // 2, its stagnant cell, ..., n, its stagnant cell, n + 1.
  const int n = n_;
  position_.assign(static_cast<std::size_t>(size_), 0);
  for (int c = 0; c <= n + 1; ++c)
    position_[static_cast<std::size_t>(c)] = L_ == 1 ? (c == 0 ? 0 : (c == n + 1 ? 2 * n + 1 : 2 * c - 1)) : c;
  // With n = 3 the rows hold the cells 0, 1, 5, 2, 6, 3, 7, 4. Neighbouring mobile cells are then
  // at most two rows apart and each stagnant cell lies beside its mobile cell, so a half width of
  // 2 is enough however long the column is.
  if (L_ == 1)
    for (int c = 1; c <= n; ++c) position_[static_cast<std::size_t>(c + n + 1)] = 2 * c;
  half_ = L_ == 1 ? 2 : 1;
  width_ = 2 * half_ + 1;

  // Zero is the meaning of an entry that store_species_fluxes does not set, such as that of an
  // uncharged species, so add_migration adds nothing for it.
  a_charge_.assign(static_cast<std::size_t>(n + 2) * stride_, 0.0);
  b_charge_.assign(static_cast<std::size_t>(n + 2) * stride_, 0.0);
  solved_.assign(static_cast<std::size_t>(size_), 0.0);
}

void implicit_column::storage_factors() {
  // A factor of 1 means that the free water alone holds the species; cells without a record or
  // entry keep it.
  storage_.assign(static_cast<std::size_t>(size_) * static_cast<std::size_t>(species_), 1.0);
  for (int c = 0; c < size_ && static_cast<std::size_t>(c) < records_.size(); ++c) {
    const auto& entries = records_[static_cast<std::size_t>(c)].entries;
    for (int k = 0; k < species_ && static_cast<std::size_t>(k) < entries.size(); ++k)
      storage_[static_cast<std::size_t>(c) * static_cast<std::size_t>(species_) +
               static_cast<std::size_t>(k)] =
          engine_.layer_storage_factor(c, entries[static_cast<std::size_t>(k)]);
  }
}

// Each exchanging row states that the new value times its storage, plus what flows out at the new
// values, equals the old value times the storage. With coefficients of 0.1 to both sides the
// diagonal is 1.2 and the neighbours are -0.1; the row sums to 1, so a uniform column stays as it
// is.
void implicit_column::assemble_system(int k) {
  const int n = n_;
  const bool temperature = heat_ && k == species_;
  // Right-hand side: the molalities (or temperatures) now.
  w_.implicit_values.assign(static_cast<std::size_t>(size_), 0.0);
  for (int c = 0; c < size_; ++c) {
    const cell_diffusion_record& record = records_[static_cast<std::size_t>(c)];
    double value = 0.0;
    if (temperature)
      value = record.cell_temperature_k;
    else if (static_cast<std::size_t>(k) < record.entries.size())
      value = record.entries[static_cast<std::size_t>(k)].molality;
    rhs(c) = value;
  }
  w_.implicit_matrix.assign(static_cast<std::size_t>(size_ * width_), 0.0);
  // A row left with this diagonal alone returns its old value. That is how the boundary cells stay
  // constant when there is no field.
  for (int c = 0; c < size_; ++c) entry(c, c) = 1.0;
  // Mobile cells and their neighbours.
  for (int c = 1; c <= n; ++c) {
    // At a closed end the coupling is dropped from the row: with s0_ = 1 cell 1 has no left
    // neighbour, and with e_ = n - 1 cell n has no right one.
    const bool left = c - 1 >= s0_;
    const bool right = c <= e_;
    if (left) {
      entry(c, c - 1) = -a_of(c - 1, k);
      entry(c, c) += a_of(c - 1, k);
    }
    if (right) {
      entry(c, c + 1) = -a_of(c, k);
      entry(c, c) += a_of(c, k);
    }
  }
  // In a field the boundary cells change as well and get rows of their own. These lines assign the
  // diagonal, so they must come before the stagnant terms that are added to it.
  if (field_) {
    entry(0, 0) = 1.0 + a_of(0, k);
    entry(0, 1) = -a_of(0, k);
    entry(n + 1, n + 1) = 1.0 + a_of(n, k);
    entry(n + 1, n) = -a_of(n, k);
  }
  if (L_ == 1)
    for (int c = 0; c <= n + 1; ++c) {
      const double b = b_of(c, k);
      if (b == 0.0) continue;
      const int s = stagnant_of(c);
      // Without a field the boundary cell acts on the stagnant cell but is not changed by it, so
      // only the stagnant row below gets the coupling.
      if ((c != 0 && c != n + 1) || field_) {
        entry(c, c) += b;
        entry(c, s) = -b;
      }
      entry(s, c) = -b;
      // Added rather than assigned, because the stagnant cells at the ends are shared: that of
      // cell 1 ends with 1 + b of cell 0 + b of cell 1.
      entry(s, s) += b;
    }
  if (!temperature)
    for (int c = 0; c < size_; ++c) {
      const double S = storage_[static_cast<std::size_t>(c) * static_cast<std::size_t>(species_) +
                                static_cast<std::size_t>(k)];
      // Needs the finished couplings, since exchanges reads them. With S = 1.5 and 0.1 to both
      // sides the diagonal becomes 1.7 and the right-hand side 1.5 times the old value, so a
      // uniform column still does not change.
      if (S == 1.0 || !exchanges(c)) continue;
      entry(c, c) += S - 1.0;
      rhs(c) *= S;
    }
}

void implicit_column::solve_system(int k) {
  assemble_system(k);
  solve_implicit_band(w_.implicit_matrix, w_.implicit_values, size_, half_);
  // The solution comes out in band order; rhs(c) maps it back to cell numbers before the next
  // component reuses the work array.
  for (int c = 0; c < size_; ++c) solved_[static_cast<std::size_t>(c)] = rhs(c);
}

void implicit_column::store_temperatures() {
  const int n = n_;
  // These means replace the interface temperatures, and set_potentials and add_migration then work
  // with the conducted temperatures.
  for (int c = 0; c <= n; ++c)
    w_.interface_temperatures[static_cast<std::size_t>(c)] = 0.5 * (value(c) + value(c + 1));
  auto set_temperature = [&](int c) {
    const double tc = value(c) - zero_celsius_kelvin;
    cells_[static_cast<std::size_t>(c)].temperature = tc;
    if (cxxSolution* solution = find_numbered(engine_.entities.solutions, c)) solution->tc = tc;
  };
  for (int c = s0_; c <= (t_.bc_last != 2 ? n + 1 : n); ++c) {
    set_temperature(c);
    // The end cells are skipped because their stagnant cells belong to cells 1 and n and are set
    // there. A zero coefficient means no heat exchange, so that stagnant cell keeps its
    // temperature.
    if (L_ == 1 && c >= 1 && c <= n && b_of(c, species_) != 0.0) set_temperature(stagnant_of(c));
  }
}

void implicit_column::store_species_fluxes(int k) {
  const diffusing_species& component = records_[1].entries[static_cast<std::size_t>(k)];
  const double z = component.charge;
  // Must follow solve_system for the same k, whose result it reads through value. The flux uses
  // the same coefficients and new molalities as the system, so it matches the change that was
  // solved.
  for (int c = s0_; c <= last_; ++c) {
    cell_flux_record& record = flux_records_[static_cast<std::size_t>(c)];
    species_flux& flux = record.species_fluxes[static_cast<std::size_t>(k)];
    flux.name = component.name;
    flux.species = component.species;
    flux.flux_charge = z;
    if (L_ == 1) {
      const int partner = stagnant_of(c);
      if (has_solution(partner)) {
        const double d = value(partner) - value(c);
        // Positive from the mobile into the stagnant cell.
        flux.implicit_term = -b_of(c, k) * d;
        if (z != 0.0) {
          // The mean molality weighs the migration of the species. At cell 0 and at the last
          // interface the value of the stagnant cell is taken instead of the average.
          const double mean =
              c == 0 || c == e_ ? value(partner) : 0.5 * (value(c) + value(partner));
          b_charge_[static_cast<std::size_t>(c) * stride_ + static_cast<std::size_t>(k)] =
              b_of(c, k) * z * mean;
          record.charge_flux_stagnant += z * flux.implicit_term;
          record.charge_coefficient_stagnant -=
              z * b_charge_[static_cast<std::size_t>(c) * stride_ + static_cast<std::size_t>(k)];
        }
      }
    }
    if (c < last_ && has_solution(c + 1)) {
      const double d = value(c + 1) - value(c);
      // Positive towards cell c + 1: with a = 0.1 and molalities of 0.010 and 0.004 the flux is
      // 0.0006 moles.
      flux.moles_out = -a_of(c, k) * d;
      // Both values start as the diffusive flux; add_migration later replaces the first, so the
      // second still shows diffusion alone.
      w_.species_flux_table[c][component.name] = {flux.moles_out, flux.moles_out};
      if (z != 0.0) {
        const double mean = c == 0 ? value(c + 1) : (c == e_ ? value(c) : 0.5 * (value(c) + value(c + 1)));
        const double coef = a_of(c, k) * z * mean;
        a_charge_[static_cast<std::size_t>(c) * stride_ + static_cast<std::size_t>(k)] = coef;
        interface_charge_term& term = w_.interface_charge_terms[static_cast<std::size_t>(c)];
        term.free_charge_flux += flux.moles_out * z;
        // Grows more negative with each mobile ion, whatever the sign of its charge: a = 0.1, z =
        // 2 and a mean of 0.01 give a coef of 0.002 and add -0.004.
        term.migration_sum -= z * coef;
      }
    }
  }
}

void implicit_column::collect_elements(int k) {
  const diffusing_species& component = records_[1].entries[static_cast<std::size_t>(k)];
  if (component.species != nullptr)
    for (const element_count& part : component.species->elements) {
      // A null element ends the list of the species.
      if (part.element == nullptr) break;
      if (std::strcmp(part.element->name, "X") != 0)
        w_.implicit_element_names.insert(part.element->name);
    }
}

// An interface carries its diffusive charge flux plus the potential step divided by
// potential_coefficient. The step that brings it to the common current is therefore (current -
// charge flux) * coefficient. Needs the charge sums of all species, hence runs after the component
// loop.
void implicit_column::set_potentials() {
  const int n = n_;
  const double F_R = faraday_over_gas_constant_k_per_v;
  auto& terms = w_.interface_charge_terms;
  w_.coefficient_sum = 0.0;
  w_.offset_sum = 0.0;
  for (int c = s0_; c <= e_; ++c) {
    interface_charge_term& term = terms[static_cast<std::size_t>(c)];
    // Without mobile charge the quotient would divide by zero; the large negative value stands in
    // for an interface that hardly conducts.
    term.potential_coefficient =
        term.migration_sum != 0.0
            ? w_.interface_temperatures[static_cast<std::size_t>(c)] / (F_R * term.migration_sum)
            : -1e15;
    if (field_ && t_.fixed_current == 0.0) {
      w_.coefficient_sum += term.potential_coefficient;
      if (c >= 2)
        w_.offset_sum += (terms[0].free_charge_flux - term.free_charge_flux) *
                         term.potential_coefficient;
    }
  }
  const double x_s0 = terms[static_cast<std::size_t>(s0_)].free_charge_flux;
  double current, u;
  if (t_.fixed_current != 0.0) {
    // The fixed current gives the size; its direction is that of the column current stored before
    // this step.
    const double sign = w_.column_current >= 0.0 ? 1.0 : -1.0;
    // Amperes to equivalents per step: 0.001 A for 3600 s is 3.6 C, or about 3.73e-5 equivalents.
    current = sign * t_.fixed_current * time_step_ / faraday_c_per_mol;
    u = current - x_s0;
  } else if (field_) {
    // Solves for the current at which the steps add up to n * potential_gradient. With n = 4, a
    // gradient of 0.5, five coefficients of -2 and equal charge fluxes, u is 2 / -10 = -0.2 and
    // each step is 0.4.
    u = w_.coefficient_sum != 0.0 ? (n * w_.potential_gradient - w_.offset_sum) / w_.coefficient_sum
                                  : 0.0;
    current = u + x_s0;
  } else {
    // Without a field or a fixed current the column carries practically no current, and its first
    // potential is the zero point.
    current = 1.0363392352852783e-15;
    psi(s0_) = 0.0;
    u = current - x_s0;
  }
  w_.column_current = current;
  psi(s0_ + 1) = psi(s0_) + u * terms[static_cast<std::size_t>(s0_)].potential_coefficient;
  for (int j = s0_ + 1; j <= e_; ++j) {
    double step = (current - terms[static_cast<std::size_t>(j)].free_charge_flux) *
                  terms[static_cast<std::size_t>(j)].potential_coefficient;
    if (field_) {
      const double end = psi(n + 1);
      const bool same_sign = (step > 0.0 && u > 0.0) || (step < 0.0 && u < 0.0);
      const bool beyond = w_.potential_gradient > 0.0 ? psi(j) + step > end : psi(j) + step < end;
      // Coefficients are negative, so a step normally has the sign opposite to u. One that does
      // not, or that would pass the end potential, is replaced by an even share of what remains:
      // with n = 4, j = 2, an end of 2.0 and a potential of 0.8 the step is 1.2 / 3 = 0.4. The
      // divisor is at least 1 because j does not exceed n.
      if (same_sign || beyond) step = (end - psi(j)) / (n + 1 - j);
    }
    psi(j + 1) = psi(j) + step;
  }
  current_ = current;
}

void implicit_column::add_migration() {
  const double F_R = faraday_over_gas_constant_k_per_v;
  const cell_diffusion_record& reference = records_[1];
  for (int k = 0; k < species_; ++k) {
    const diffusing_species& component = reference.entries[static_cast<std::size_t>(k)];
    if (component.charge == 0.0) continue;
    for (int c = s0_; c <= e_; ++c) {
      species_flux& flux =
          flux_records_[static_cast<std::size_t>(c)].species_fluxes[static_cast<std::size_t>(k)];
      // A potential rising towards c + 1 holds back cations and drives anions, as a_charge_
      // carries the sign of z. At 298.15 K a rise of 0.01 V with a_charge_ of 0.002 lowers the
      // flux by about 0.00078 moles.
      flux.moles_out -= (psi(c + 1) - psi(c)) * F_R /
                        w_.interface_temperatures[static_cast<std::size_t>(c)] *
                        a_charge_[static_cast<std::size_t>(c) * stride_ + static_cast<std::size_t>(k)];
      w_.species_flux_table[c][component.name].first = flux.moles_out;
    }
    if (L_ == 1)
      for (int c = s0_; c <= e_ + 1; ++c) {
        cell_flux_record& record = flux_records_[static_cast<std::size_t>(c)];
        if (record.charge_coefficient_stagnant == 0.0) continue;
        // The potential between a mobile and its stagnant cell is not stored but eliminated: these
        // corrections, taken by charge and summed over the species, cancel charge_flux_stagnant. A
        // flux sum of 2e-6 with a coefficient of -0.004 changes a species with b_charge_ 0.001 by
        // -5e-7.
        record.species_fluxes[static_cast<std::size_t>(k)].implicit_term +=
            b_charge_[static_cast<std::size_t>(c) * stride_ + static_cast<std::size_t>(k)] *
            record.charge_flux_stagnant / record.charge_coefficient_stagnant;
      }
  }
  w_.column_current_ampere = current_ / time_step_ * faraday_c_per_mol;
}

void implicit_column::transfer_elements() {
  // With a stagnant layer the range reaches one cell further, because the transfer reads the
  // stagnant term of cell n + 1 together with that of cell n.
  for (int c = s0_; c <= e_ + (t_.bc_last == 2 ? 1 : 0) + L_; ++c) {
    if (c <= e_ + 1)
      if (cxxSolution* solution = find_numbered(engine_.entities.solutions, c))
        solution->potential = cells_[static_cast<std::size_t>(c)].potential;
    cell_flux_record& record = flux_records_[static_cast<std::size_t>(c)];
    record.implicit_elements.clear();
    // Each record gets the same elements in the same order, so one index finds an element in all
    // cells during the transfer. The split comes after add_migration and so includes the
    // migration.
    for (const std::string& name : w_.implicit_element_names) {
      species_flux element;
      element.name = engine_.string_intern(name);
      record.implicit_elements.push_back(element);
    }
    engine_.split_fluxes_to_elements(record.species_fluxes, record.flux_count, c, L_);
  }
  engine_.transfer_implicit_elements(s0_, e_, L_, F0_);
}

}  // namespace

// Removes every entry that belongs to the element and returns the summed moles; the callers store
// them again under the plain element name, possibly after topping them up. An element that is
// absent returns 0.
double Kestrim::take_element_from_solution(cxxSolution& solution, const char* element) {
  const std::string_view wanted(element);
  double sum = 0.0;
  std::vector<std::string> taken;
  for (const auto& [key, moles] : solution.totals)
    if (cxxNameCoef::element_view(key) == wanted) {
      sum += moles;
      taken.push_back(key);
    }
  // Erased after the loop, as erasing an entry while walking over the totals would invalidate the
  // iterator.
  for (const std::string& key : taken) solution.totals.erase(key);
  return sum;
}

void Kestrim::solve_implicit_diffusion(double time_step, int stagnant_layers) {
  const TransportSettings& t = transport;
  if (t.cells < 1) return;
  // Must be set before pair_conductances, which divides the stagnant coefficients by it.
  transport_work.implicit_norm = std::pow(t.diffusion_porosity, t.porosity_exponent) *
                                 t.default_dw * t.diffusion_porosity;
  implicit_column column(*this, time_step, stagnant_layers);
  const int components = column.check_species_alike();
  if (components == 0) return;
  column.clear_flux_table();
  column.pair_conductances();
  column.clear_cell_fluxes();
  column.order_band();
  column.storage_factors();
  // Tests the same condition as the column does, so this index is the temperature's when heat is
  // conducted and is never reached otherwise.
  const int species = transport_work.heat_mix_run_count != 0 ? components - 1 : components;
  for (int k = 0; k < components; ++k) {
    column.solve_system(k);
    if (k == species) {
      column.store_temperatures();
      continue;
    }
    column.store_species_fluxes(k);
    column.collect_elements(k);
  }
  // The potentials depend on the charge fluxes of all species together, the migration on the
  // potentials, and the element transfer on the completed fluxes, so these three calls cannot
  // change places or move into the loop.
  column.set_potentials();
  column.add_migration();
  column.transfer_elements();
}

void Kestrim::transfer_implicit_elements(int s0, int e, int L, double F0) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  const bool field = w.potential_gradient != 0.0;
  auto& flux_records = w.cell_flux_records;
  auto element_of = [&flux_records](int c, std::size_t index) -> species_flux& {
    return flux_records[static_cast<std::size_t>(c)].implicit_elements[index];
  };
  auto stagnant_of = [n](int c) { return c == 0 ? n + 2 : (c == n + 1 ? 2 * n + 1 : c + n + 1); };
  const std::size_t element_count = w.implicit_element_names.size();
  for (std::size_t index = 0; index < element_count; ++index) {
    const char* name = element_of(s0, index).name;
    const bool hydrogen = std::strcmp(name, "H") == 0;
    const bool oxygen = std::strcmp(name, "O") == 0;
    const bool downward = field && static_cast<std::size_t>(1) < flux_records.size() &&
                          w.potential_gradient * element_of(1, index).flux_charge > 0.0;
    for (int step = 0; step <= e - s0; ++step) {
      // Interfaces are settled one after another against what the cells hold at that moment, so
      // the direction decides whether a cell first gains or first loses. In a field it follows the
      // sign of the element's charge flux in cell 1.
      const int c = downward ? e - step : s0 + step;
      cxxSolution* giving = find_numbered(entities.solutions, c);
      cxxSolution* receiving = find_numbered(entities.solutions, c + 1);
      if (giving == nullptr || receiving == nullptr) continue;
      species_flux& flux = element_of(c, index);
      const int partner_number = L == 1 ? stagnant_of(c) : -1;
      cxxSolution* partner =
          partner_number >= 0 ? find_numbered(entities.solutions, partner_number) : nullptr;
      // Cells n and n + 1 share one stagnant cell, so the exchange of n + 1 is booked together
      // with that of n.
      const double last_term =
          c == n && L == 1 ? element_of(n + 1, index).implicit_term : 0.0;
      // Without a field the boundary solutions are constant: cell 0 does not pay for what it gives
      // and cell n + 1 does not collect. At a closed end the last receiving cell is n, an ordinary
      // cell, so it does take.
      const bool give = field || (c >= 1 && c <= e);
      const bool take = field || (c >= 0 && c < e) || (c == e && t.bc_last == 2);
      if (hydrogen || oxygen) {
        // Hydrogen and oxygen are kept in separate totals. They are moved in full, without the
        // floor and the top-up that the other elements get below.
        double cxxSolution::*total = hydrogen ? &cxxSolution::total_h : &cxxSolution::total_o;
        if (give) giving->*total -= flux.moles_out;
        if (take) receiving->*total += flux.moles_out;
        if (partner != nullptr) {
          if (give) giving->*total -= flux.implicit_term;
          partner->*total += flux.implicit_term + last_term;
          if (c == n && field)
            if (cxxSolution* boundary = find_numbered(entities.solutions, n + 1))
              boundary->*total -= last_term;
        }
        continue;
      }
      // Floor in moles: a molality of 1e-12 in 2 kg gives 2e-12, and 1e-13 is the least.
      const double Z = std::max(1e-13, F0 * flux_records[static_cast<std::size_t>(c)].water_kg);
      const double implicit_term = L == 1 ? flux.implicit_term : 0.0;
      // The giving cell.
      double T = giving->totals[name];
      if (Z > T - flux.moles_out - implicit_term && (field || (c > 0 && c <= e))) {
        T = take_element_from_solution(*giving, name);
        T += top_up_from_diffuse_layer(c, 1e-8, name, flux.moles_out + implicit_term - T + Z);
        giving->totals[name] = T;
        // If the diffuse layer could not cover the rest, the flux is cut so that exactly Z stays:
        // 1e-6 moles facing a flux of 3e-6 give 1e-6 - Z.
        if (Z > T - flux.moles_out - implicit_term) flux.moles_out = T - implicit_term - Z;
      }
      // The receiving cell.
      flux.moles_in = flux.moles_out;
      const double A = c == n && L == 1 && last_term != 0.0 ? last_term : 0.0;
      double T2 = receiving->totals[name];
      // A negative flux draws on the receiving cell, so it needs the same protection. With 1e-6
      // moles there, a flux of -4e-6 and no help from the layer, moles_in becomes Z - 1e-6.
      if (Z > T2 + flux.moles_in - A && take) {
        T2 = take_element_from_solution(*receiving, name);
        T2 += top_up_from_diffuse_layer(c + 1, 1e-8, name, -(T2 + flux.moles_in - Z));
        receiving->totals[name] = T2;
        if (Z > T2 + flux.moles_in - A) flux.moles_in = Z - T2 + A;
      }
      // When the receiving side had to reduce the flux, the giving side books the reduced one too,
      // so that it does not gain moles the other cell did not lose.
      if (std::fabs(flux.moles_out) > std::fabs(flux.moles_in)) flux.moles_out = flux.moles_in;
      if (!(!field && (c < 1 || c > e))) {
        T = giving->totals[name] - flux.moles_out - implicit_term;
        giving->totals[name] = T > 0.0 ? T : Z;
        // The total is set to the floor, and the negative remainder is recorded per cell and
        // element.
        if (T < 0.0) w.implicit_added_moles[c][name] += T;
      }
      if (take) {
        T2 = receiving->totals[name] + flux.moles_in - (c == n && L == 1 && field ? last_term : 0.0);
        receiving->totals[name] = T2 > 0.0 ? T2 : Z;
        if (T2 < 0.0) w.implicit_added_moles[c + 1][name] += T2;
      }
      if (partner != nullptr) {
        const double Y = implicit_term + last_term;
        double T3 = partner->totals[name];
        // The stagnant cell is topped up only when it would fall below zero, not already below the
        // floor, and it settles both exchanges at once.
        if (Y + T3 < 0.0) {
          T3 = take_element_from_solution(*partner, name);
          T3 += top_up_from_diffuse_layer(partner_number, 0.0, name, -(Y + T3 - Z));
        }
        T3 += Y;
        partner->totals[name] = T3 > 0.0 ? T3 : Z;
        if (T3 < 0.0) w.implicit_added_moles[partner_number][name] += T3;
      }
      // Once per element, when its last interface has been settled. Hydrogen and oxygen have left
      // the loop body before this point.
      if (step == e - s0) correct_implicit_boundaries(name, index);
    }
  }
}

void Kestrim::correct_implicit_boundaries(const char* name, std::size_t index) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  const int n = t.cells;
  // More than three cells keep the two groups of three cells used below apart: with n = 4 they are
  // 0 to 2 and 3 to 5.
  if (w.potential_gradient == 0.0 || n <= 3 || w.current_mix_run <= 1) return;
  const auto& flux_records = w.cell_flux_records;
  if (!(w.potential_gradient * flux_records[0].implicit_elements[index].flux_charge < 0.0)) return;
  const auto& cells = t.transport_cells;
  auto molality = [&](int j) {
    const cxxSolution* solution = find_numbered(entities.solutions, j);
    if (solution == nullptr) return 0.0;
    const double dl = flux_records[static_cast<std::size_t>(j)].dl_water;
    auto found = solution->totals.find(name);
    const double amount = found != solution->totals.end() ? found->second : 0.0;
    // Molality in the free water, with set as its exact inverse: 0.002 moles, a layer share of
    // 0.25 and 0.5 kg give 0.003, and set(j, 0.003) stores 0.002 again.
    return (1.0 - dl) * amount / flux_records[static_cast<std::size_t>(j)].water_kg;
  };
  auto distance = [&cells](int j) { return cells[static_cast<std::size_t>(j)].centre_distance; };
  auto set = [&](int j, double m) {
    if (cxxSolution* solution = find_numbered(entities.solutions, j))
      solution->totals[name] = m * flux_records[static_cast<std::size_t>(j)].water_kg /
                               (1.0 - flux_records[static_cast<std::size_t>(j)].dl_water);
  };
  const double m0 = molality(0), m1 = molality(1), m2 = molality(2);
  if (m0 > 1e-6 && m2 != m0) {
    // r tells where cell 1 lies between its neighbours; outside 0 .. 1 it is a peak or a dip and
    // is replaced by the value on the straight line. With 0.01, 0.025 and 0.02, r is 1.5, and
    // centre distances of 0.5 and 1.5 give 0.0133. Equal neighbours are excluded above, as they
    // would divide by zero.
    const double r = (m1 - m0) / (m2 - m0);
    if (r < 0.0 || r > 1.0) set(1, m0 + (m2 - m0) * distance(1) / distance(2));
  }
  const double me = molality(n + 1), mn = molality(n), mn1 = molality(n - 1);
  if (me > 1e-6 && mn1 != me) {
    const double r = (mn - me) / (mn1 - me);
    if (r < 0.0 || r > 1.0)
      set(n, (1.0 - (distance(n) - distance(n - 1)) / (distance(n + 1) - distance(n - 1))) *
                     (mn1 - me) +
                 me);
  }
}

}  // namespace kestrim
