// The rows and block defaults of a SOLUTION_SPREAD table
// (engine/input/solution_spread.cpp).
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace kestrim {

// Classes of the cells of a row.
enum spread_cell_class { SPREAD_EMPTY = 2, SPREAD_STRING = 11, SPREAD_NUMBER = 12 };

// The cells of one line of the table.
struct spread_row {
  std::vector<std::string> cells;
  std::vector<int> classes;
  int empty_count = 0;
  int string_count = 0;
  int number_count = 0;
  std::size_t count() const { return cells.size(); }
  // The cell of column i; empty past the end of the row.
  const std::string& cell(std::size_t i) const {
    static const std::string none;
    return i < cells.size() ? cells[i] : none;
  }
  int class_of(std::size_t i) const { return i < classes.size() ? classes[i] : SPREAD_EMPTY; }
};

// One default isotope value of the block.
struct spread_isotope_default {
  std::string name;
  double ratio = 0.0;
  double uncertainty = std::numeric_limits<double>::quiet_NaN();
};

// The defaults that option lines set for the rows after them.
struct spread_defaults {
  double temperature = 25.0;
  double density = 1.0;
  bool calculate_density = false;
  std::string units = "mMol/kgw";
  std::string redox = "pe";
  double ph = 7.0;
  double pe = 4.0;
  double water = 1.0;
  double pressure = 1.0;
  std::vector<spread_isotope_default> isotopes = {
      {"13C", -10, 1},   {"13C(4)", -10, 1}, {"13C(-4)", -50, 5}, {"34S", 10, 1},
      {"34S(6)", 10, 1}, {"34S(-2)", -30, 5}, {"2H", -28, 1},     {"2H(1)", -28, 1},
      {"2H(0)", -28, 1}, {"18O", -5, 0.1},   {"18O(-2)", -5, 0.1}, {"18O(0)", -5, 0.1},
      {"87Sr", 0.71, 0.01}, {"11B", 20, 5}};
};

}  // namespace kestrim
