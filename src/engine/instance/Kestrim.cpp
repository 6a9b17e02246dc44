// Construction, state initialisation and destruction of the engine object.

#include "engine/instance/Kestrim.h"

#include <ctime>

#include "engine/base/keywords.h"

namespace kestrim {

// The pointer is settled once here, so later code uses io without asking whose hub it is; the
// destructor tells the two cases apart by comparing addresses.
Kestrim::Kestrim(KSTR_io* given_io) : io(given_io != nullptr ? given_io : &embedded_io) {
  run_cells_settings.set_io(io);
  initialise_state();
}

Kestrim::~Kestrim() {
  engine_clean_up();
  free_all_tracked();
  // A hub passed in by the caller is not closed here, since its streams may outlive this engine.
  if (io == &embedded_io) {
    embedded_io.close_streams();
    embedded_io.close_all_output_streams();
  }
}

void Kestrim::initialise_state() {
  // Kept aside because the assignment below resets format_buffer to null, which would lose the
  // only direct pointer to the block. In the constructor's call it is still null.
  char* old_buffer = messages.format_buffer;
  messages = MessageState();
  messages.status_last_clock = static_cast<long>(std::clock());
  free_if_set(old_buffer);
  messages.format_buffer = static_cast<char*>(engine_calloc(256, 1));
  if (messages.format_buffer == nullptr) report_out_of_memory();
  // Must equal the byte count allocated above, and is set only after the null check.
  messages.format_capacity = 256;
}

namespace {

template <class T>
int next_after_largest(const std::map<int, T>& entities) {
  // The map is ordered by key, so its last entry has the largest number. Gaps are not filled: keys
  // 1 and 5 give 6, and a lone -2 gives -1.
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
