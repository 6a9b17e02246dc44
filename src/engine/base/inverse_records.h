// Records of the inverse-modelling definitions (INVERSE_MODELING blocks):
// one record per definition, with its balances, phases and isotopes.
//
// The engine keeps the records by value in its inverse table; the reader
// creates and fills them, the inverse tidy links them to the engine's master
// species and phases, the inverse calculation uses them.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace kestrim {

struct master_record;
struct phase_record;

// One entry of the balances, isotopes or isotope uncertainties of a
// definition. A balance entry has a name (the element, "(+" read as "("),
// the master species the tidy finds for it and the uncertainties of its line;
// an isotope entry has the isotope number and a label (the element name, or
// the isotope name) and, for an uncertainty line, its numbers.
struct inverse_entry {
  const char* name = nullptr;
  const master_record* master = nullptr;
  double number = 0.0;
  const char* label = nullptr;
  std::vector<double> uncertainties;
};

// One isotope ratio of a phase: the values of one isotope line of a phase.
struct inverse_isotope {
  double isotope_number = 0.0;
  const char* elt_name = nullptr;
  const char* isotope_name = nullptr;
  double total = 0.0;
  double ratio = 0.0;
  double ratio_uncertainty = std::numeric_limits<double>::quiet_NaN();  // NaN: none given
  double x_ratio_uncertainty = 0.0;
  const master_record* master = nullptr;   // set by the inverse tidy
  const master_record* primary = nullptr;  // set by the inverse tidy
  double coef = 0.0;  // as read; the tidy puts the element's coefficient in the phase
};

// One phase of an inverse model.
struct inverse_phase {
  const char* name = nullptr;
  const phase_record* phase = nullptr;  // set by the inverse tidy
  int constraint = 0;             // -1 precipitate only, 1 dissolve only, 0 none
  int force = 0;
  std::vector<inverse_isotope> isotopes;
};

// One INVERSE_MODELING definition.
struct inverse_record {
  int n_user = 0;
  std::string description;
  int is_new = 1;  // defined by the latest read: the inverse tidy completes it
  // Completed by the tidy of a read that ended without errors; a definition
  // still without it at the start of the next read belongs to a read that
  // failed and is dropped.
  bool accepted = false;
  int minimal = 0;
  int use_range = 0;
  int multiple_precision = 0;
  double censor_mp = 1e-20;
  double range_max = 1000.0;
  double tolerance = 1e-10;
  double mp_tolerance = 1e-12;
  std::vector<double> uncertainties;     // one per solution
  std::vector<double> ph_uncertainties;  // one per solution
  double water_uncertainty = 0.0;
  int mineral_water = 1;
  int carbon = 0;
  long long solution_count = 0;
  std::vector<int> solutions;
  std::vector<bool> force_solutions;
  std::vector<inverse_entry> elements;
  std::vector<inverse_phase> phases;
  long long redox_master_count = 0;
  std::vector<inverse_entry> isotopes;
  std::vector<inverse_entry> isotope_uncertainties;
  std::vector<inverse_isotope> isotope_data;  // working list of the calculation
  std::string lon_file;
  std::string pat_file;
};

}  // namespace kestrim
