// Construction, state initialisation and destruction of the engine object.

#include "engine/instance/Kestrim.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "engine/base/keywords.h"

namespace kestrim {

Kestrim::Kestrim(KSTR_io* given_io) : io(given_io != nullptr ? given_io : &embedded_io) {
  initialise_state();
}

Kestrim::~Kestrim() {
  engine_clean_up();
  free_all_tracked();
  if (io == &embedded_io) {
    embedded_io.close_streams();
    embedded_io.close_all_output_streams();
  }
}

void Kestrim::initialise_state() {
  read = ReadState();
  changed = ChangeFlags();
  use.clear_selection();
  run = RunState();
  model = ModelState();
  results = CalculationResults();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  logk = LogKState();
  logk.log_k_temperature = nan;
  logk.log_k_pressure = nan;
  logk.log_k_ionic_strength = nan;
  knobs = KnobSettings();
  solver = SolverState();
  print = PrintSettings();
  transport = TransportSettings();
  advection = AdvectionSettings();
  const std::string error_file_name = drivers.error_file_name;
  drivers = DriverState();
  drivers.error_file_name = error_file_name;
  row_end_pending = true;
  selected_output_on = 0;
  current_user_punch = nullptr;
  change_surf_requests.assign(1, change_surf_request());
  change_surf_count = 0;
  kinetics_init();

  char* old_buffer = messages.format_buffer;
  messages = MessageState();
  messages.status_last_clock = static_cast<long>(std::clock());
  run_cells_settings.set_io(io);
  free_if_set(old_buffer);
  messages.format_buffer = static_cast<char*>(engine_calloc(256, 1));
  if (messages.format_buffer == nullptr) report_out_of_memory();
  messages.format_capacity = 256;
}

namespace {

template <class T>
int next_after_largest(const std::map<int, T>& entities) {
  return entities.empty() ? 0 : entities.rbegin()->first + 1;
}

}  // namespace

int Kestrim::next_free_number(int keyword) const {
  switch (keyword) {
    case KEY_SOLUTION: return next_after_largest(entities.solutions);
    case KEY_REACTION: return next_after_largest(entities.reactions);
    case KEY_MIX: return next_after_largest(entities.mixes);
    case KEY_EXCHANGE: return next_after_largest(entities.exchangers);
    case KEY_SURFACE: return next_after_largest(entities.surfaces);
    case KEY_REACTION_TEMPERATURE: return next_after_largest(entities.temperatures);
    case KEY_GAS_PHASE: return next_after_largest(entities.gas_phases);
    case KEY_EQUILIBRIUM_PHASES: return next_after_largest(entities.pp_assemblages);
    case KEY_KINETICS: return next_after_largest(entities.kinetics);
    case KEY_SOLID_SOLUTIONS: return next_after_largest(entities.ss_assemblages);
    case KEY_REACTION_PRESSURE: return next_after_largest(entities.pressures);
    default: return -999;
  }
}

}  // namespace kestrim
