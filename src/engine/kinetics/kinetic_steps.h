// Helpers shared by the kinetics integrators.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

// How far, at elapsed seconds into the interval with nothing reacted, the
// cell's reactants would react over the whole interval (interval seconds)
// beyond their tolerances, the smallest amounts the integrators resolve:
// the largest ratio of a reactant's rate over h seconds, scaled to the
// interval, to its tolerance (0 when every rate is exactly zero; a
// tolerance of 0 asks for an exact zero). The reactants' moles are 0 again
// afterwards and the rates' time is the interval's start. The integrators
// ask it at the start and the end of an interval: ratios of at most 1 at
// both leave the cell at its first equilibrium, with no integration, when
// no rate program reads the clock (with nothing reacted the chemistry stays
// as it is, and so do such rates; a rate that reads the time may act
// between the ends, and is integrated). The amounts left out stay below the
// tolerances, as an integration's error may.
double rates_over_tolerances(kinetic_cell& cell, kinetic_integration_state& state, double elapsed,
                             double h, double interval);
// The same ratio from the reactants' moles over h seconds, evaluated.
double moles_over_tolerances(const cxxKinetics& kinetics, const std::vector<double>& moles,
                             double h, double interval);
// The longest step the integrators take over an interval of interval
// seconds: without a bound (0) unless a rate reads the clock, and then a
// tenth of the interval, so that a change of that rate lasting longer than
// that meets an evaluation point instead of falling between two.
inline double clock_step_bound(bool rates_read_clock, double interval) {
  return rates_read_clock ? interval / 10.0 : 0.0;
}

// The ratio of the moles of a reactant's rate over h seconds, scaled to
// interval seconds, to its tolerance.
inline double over_tolerance(double moles, double h, double interval, double tolerance) {
  const double amount = std::fabs(moles) * (interval / h);
  if (amount == 0.0) return 0.0;
  return tolerance > 0.0 ? amount / tolerance : std::numeric_limits<double>::infinity();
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
