// Helpers shared by the module's source files.
#pragma once

#include <map>
#include <string>

namespace kestrim {

// A cell whose representative saturation is at or below this is dry: it is
// neither written by SetConcentrations nor reacted by RunCells.
inline constexpr double dry_saturation = 1e-6;
bool is_dry_saturation(double s);

// Reasons to refuse a value given to the module, or nullptr for a value
// that may be used (see KestrimRM's bounds).
const char* not_finite(double value);
const char* not_positive(double value);
const char* not_temperature(double value);
const char* not_pressure(double value);
const char* not_time_step(double value);

// A number in the general format with six significant digits.
std::string general6(double value);

// Calls visit(cell, solution) for the chemistry cells first to last in
// order, with the cell's solution or nullptr when it has none: one walk
// along the ordered map instead of a search from its root for every cell.
template <class Solution, class Visit>
void for_each_cell_solution(std::map<int, Solution>& solutions, int first, int last,
                            Visit&& visit) {
  auto it = solutions.lower_bound(first);
  for (int c = first; c <= last; ++c) {
    while (it != solutions.end() && it->first < c) ++it;
    visit(c, it != solutions.end() && it->first == c ? &it->second : nullptr);
  }
}

}  // namespace kestrim
