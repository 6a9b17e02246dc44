/*
 * Supplies two fixed word lists, each built at its first call and returned by reference.
 */
#include "engine/classes/SelectionOptions.h"

namespace kestrim {

// Positions count from 0: solution is 0, all is 13 and reaction_pressure is 18. Synonyms such as
// cell and cells have numbers of their own, so a reader needs a case for both.
const std::vector<std::string>& storage_bin_list_options() {
  static const std::vector<std::string> table = {
      "solution",      "pp_assemblage",  "equilibrium_phases",
      "exchange",      "surface",        "ss_assemblage",
      "solid_solution", "solid_solutions", "gas_phase",
      "kinetics",      "mix",            "reaction",
      "temperature",   "all",            "cell",
      "cells",         "reaction_temperature", "pressure",
      "reaction_pressure"};
  return table;
}

// The numbers differ from those of the other table: solution is 5 here. An entry inserted in the
// middle would shift all after it.
const std::vector<std::string>& dumper_options() {
  static const std::vector<std::string> table = {
      "file",           "append",          "all",
      "cell",           "cells",           "solution",
      "solutions",      "pp_assemblage",   "pp_assemblages",
      "equilibrium_phase", "equilibrium_phases", "exchange",
      "surface",        "ss_assemblage",   "solid_solution",
      "solid_solutions", "gas_phase",      "gas_phases",
      "kinetics",       "mix",             "reaction",
      "reactions",      "temperature",     "reaction_temperature",
      "reaction_temperatures", "pressure", "reaction_pressure",
      "reaction_pressures"};
  return table;
}

}  // namespace kestrim
