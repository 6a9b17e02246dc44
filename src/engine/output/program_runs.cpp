// The USER_PUNCH and USER_PRINT programs of a result, run on the engine's
// BASIC interpreter: compiled when their definition is new, then run.

#include "engine/instance/Kestrim.h"

namespace kestrim {

// The interpreter holds its errors: the one message names the program and
// the line that failed.
void Kestrim::run_output_program(rate_record& program, const char* name) {
  if (program.needs_compile != 0) {
    if (engine_basic_compile(program.program, program.compiled_program, true) != 0)
      report_error_and_stop(program_failure(name));
    program.needs_compile = 0;
  }
  if (engine_basic_execute("run", program.compiled_program, true) != 0)
    report_error_and_stop(program_failure(name));
}

void Kestrim::run_user_punch_program() {
  rate_record* program = current_user_punch->rate.get();
  if (program != nullptr && !program->program.empty())
    run_output_program(*program, "USER_PUNCH");
}

void Kestrim::run_user_print_program() {
  run_output_program(user_print_program, "USER_PRINT");
}

}  // namespace kestrim
