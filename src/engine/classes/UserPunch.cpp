/*
 * Releases a program record in two steps, the compiled form while the record still exists, and
 * skips that step without an engine.
 */
#include "engine/classes/UserPunch.h"

#include "engine/base/records.h"
#include "engine/classes/EngineServices.h"

namespace kestrim {

void RateProgramRelease::operator()(rate_record* rate) const {
  if (rate == nullptr) return;
  if (engine != nullptr) engine->clear_rate_program(rate);
  delete rate;
}

UserPunch::UserPunch(int /*n*/, KSTR_io* io) : cxxNumKeyword(io) {}

}  // namespace kestrim
