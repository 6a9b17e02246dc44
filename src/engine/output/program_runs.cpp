// The USER_PUNCH and USER_PRINT programs of a result. The BASIC interpreter
// that runs them is not part of the engine yet: a program that would run is
// reported as an input error, and the row or block goes on without it.

#include "engine/instance/Kestrim.h"

namespace kestrim {

void Kestrim::run_user_punch_program() {
  const rate_record* program = current_user_punch->rate.get();
  if (program == nullptr || program->program.empty()) return;
  report_error("USER_PUNCH programs are not available yet.");
  ++read.input_error_count;
}

void Kestrim::run_user_print_program() {
  if (user_print_program.program.empty()) return;
  report_error("USER_PRINT programs are not available yet.");
  ++read.input_error_count;
}

}  // namespace kestrim
