// One SELECTED_OUTPUT definition: which columns the engine writes after each
// calculation, the file they go to, and the stream of that file.
#pragma once

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NumKeyword.h"

namespace kestrim {

struct master_record;
struct species_record;
struct phase_record;

// A listed name and the table record it stands for; the record is filled
// after every read (none when nothing of that name exists).
template <class Record>
struct punch_name_entry {
  std::string name;
  const Record* record = nullptr;
};

// A switch of a definition, with a mark that a block gave it explicitly.
struct punch_switch {
  bool on = false;
  bool given = false;
  void set(bool value) {
    on = value;
    given = true;
  }
};

// The fifteen standard columns, in the order they are written.
enum punch_standard_column {
  PC_SIMULATION = 0,
  PC_STATE,
  PC_SOLUTION,
  PC_DISTANCE,
  PC_TIME,
  PC_STEP,
  PC_PH,
  PC_PE,
  PC_REACTION,
  PC_TEMPERATURE,
  PC_ALKALINITY,
  PC_IONIC_STRENGTH,
  PC_WATER,
  PC_CHARGE_BALANCE,
  PC_PERCENT_ERROR,
  PC_STANDARD_COUNT
};

// Headings of the standard columns in the file, in column order.
inline constexpr std::array<const char*, PC_STANDARD_COUNT> punch_standard_headings = {
    "sim", "state", "soln", "dist_x", "time", "step", "pH", "pe",
    "reaction", "temp", "Alk", "mu", "mass_H2O", "charge", "pct_err"};

class SelectedOutput : public cxxNumKeyword {
 public:
  // A definition with the defaults; the file name follows number n.
  explicit SelectedOutput(int n = 1, KSTR_io* io = nullptr);
  ~SelectedOutput() override;

  // The punch stream belongs to one definition: definitions move, they are
  // not copied.
  SelectedOutput(const SelectedOutput&) = delete;
  SelectedOutput& operator=(const SelectedOutput&) = delete;
  SelectedOutput(SelectedOutput&&) noexcept = default;
  SelectedOutput& operator=(SelectedOutput&&) noexcept = default;

  // file_name = "selected_output_" + n + ".sel".
  void default_file_name(int n);
  void assign_file_name(std::string name) { file_name = std::move(name); }
  // All fifteen standard columns take the value, each marked as given.
  void reset_columns(bool value);

  // Name lists, in the order their columns are written.
  std::vector<punch_name_entry<master_record>> totals;
  std::vector<punch_name_entry<species_record>> molalities;
  std::vector<punch_name_entry<species_record>> activities;
  std::vector<punch_name_entry<phase_record>> pure_phases;
  std::vector<punch_name_entry<phase_record>> saturation_indices;
  std::vector<punch_name_entry<phase_record>> gases;
  std::vector<std::string> solid_solutions;  // solid-solution components
  std::vector<std::string> kinetic_reactants;
  std::vector<std::string> isotopes;  // isotope ratios
  std::vector<std::string> calculate_values;

  std::string file_name;
  std::unique_ptr<std::ostream> punch_stream;  // none until the file is open

  bool active = true;
  bool headings_pending = false;  // the heading line is still to be written
  bool file_name_given = false;
  punch_switch user_punch{true};
  punch_switch high_precision{false};
  punch_switch inverse{true};
  punch_switch new_line{true};
  std::array<punch_switch, PC_STANDARD_COUNT> columns;
};

}  // namespace kestrim
