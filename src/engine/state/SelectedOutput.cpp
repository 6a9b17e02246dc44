#include "engine/state/SelectedOutput.h"

namespace kestrim {

SelectedOutput::SelectedOutput(int n, KSTR_io* io) : cxxNumKeyword(io) {
  // sim, state, soln, dist_x, time, step, pH and pe are written by default.
  for (int column = PC_SIMULATION; column < PC_STANDARD_COUNT; ++column)
    columns[column].on = column <= PC_PE;
  default_file_name(n);
}

SelectedOutput::~SelectedOutput() = default;

void SelectedOutput::default_file_name(int n) {
  file_name = "selected_output_" + std::to_string(n) + ".sel";
}

void SelectedOutput::reset_columns(bool value) {
  for (punch_switch& column : columns) column.set(value);
}

}  // namespace kestrim
