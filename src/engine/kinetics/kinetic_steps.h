// Helpers shared by the kinetics integrators.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/KSTR_io.h"
#include "engine/kinetics/kinetic_cell.h"

namespace kestrim {

// printf-style text of a message.
template <class... Args>
std::string format_text(const char* format, Args... args) {
  std::string text;
  format_append(text, format, args...);
  return text;
}

// An equilibrium of the integration returned negative concentrations: the
// calculation stops.
inline void stop_negative(kinetic_cell& cell) {
  cell.stop(format_text("Negative concentration in solution %d. Stopping calculation.",
                        cell.current_cell()));
}

// Whether, at elapsed seconds into the interval with nothing reacted, every
// reactant of the cell would react over the whole interval (interval
// seconds) no more than its tolerance, the smallest amount the integrators
// resolve: its rate over h seconds, scaled to the interval, at most its
// tolerance (a tolerance of 0 asks for an exact zero). The reactants'
// moles are 0 again afterwards and the rates' time is the interval's start.
// The integrators ask it at the start and the end of an interval: rates
// negligible at both leave the cell at its first equilibrium, with no
// integration (with nothing reacted the chemistry stays as it is; the time
// is what a rate program could still depend on). The amounts left out stay
// below the tolerance, as an integration's error may.
bool rates_negligible_at(kinetic_cell& cell, kinetic_integration_state& state, double elapsed,
                         double h, double interval);
// Whether the moles of a reactant's rate over h seconds, scaled to interval
// seconds, are within its tolerance.
inline bool negligible_over(double moles, double h, double interval, double tolerance) {
  return std::fabs(moles) * (interval / h) <= std::max(tolerance, 0.0);
}

// Ends an interval over which nothing reacts: the results of the cell's
// first equilibrium, saved already, are those of the step. The reactants
// are selected as the last equilibrium of an integration leaves them, the
// cell's own entities, so that the caller saves every one of them (solution,
// exchanger, surface, gas phase, equilibrium phases, solid solutions and
// kinetics) again from the model that equilibrium left, and may copy the
// saved solution instead.
void keep_first_equilibrium(kinetic_cell& cell, kinetic_integration_state& state);

}  // namespace kestrim
