// Completion of the solutions of a read: numbers for the solutions that
// came without one, and a check of every concentration line of the
// solutions defined in the read against the master species of the database.

#include <algorithm>
#include <string>

#include "engine/base/tokens.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::finish_solutions() {
  if (!entities.unnumbered_solutions.empty()) {
    int n = 0;
    for (const auto& [number, solution] : entities.solutions)
      n = std::max({n, number, solution.n_user_end});
    const save_request& save = read.save[SAVE_SOLUTION];
    if (save.flag == 1) n = std::max({n, save.n_user, save.n_user_end});
    for (cxxSolution& solution : entities.unnumbered_solutions) {
      ++n;
      if (use.solution.n_user < 0) use.solution.n_user = n;
      solution.n_user = solution.n_user_end = n;
      entities.solutions[n] = solution;
      read.defined_numbers[EK_SOLUTION].insert(n);
    }
    entities.unnumbered_solutions.clear();
  }

  for (int number : read.defined_numbers[EK_SOLUTION]) {
    auto found = entities.solutions.find(number);
    if (found == entities.solutions.end() || !found->second.initial_data) continue;
    for (auto& [name, comp] : found->second.initial_data->comps) {
      if (comp.element == "H(1)" || comp.element == "E") {
        comp.amount = 0.0;
        continue;
      }
      std::string element;
      auto cursor = comp.element.cbegin();
      extract_token(element, cursor, comp.element.cend());
      if (find_master_sorted(element.c_str()) != nullptr) continue;
      report_warning(
          format_string("Could not find element in database, %s.\n\tConcentration is set to zero.",
                        comp.element.c_str()));
      comp.concentration = 0.0;
    }
  }
  return 1;
}

}  // namespace kestrim
