// Helpers shared by the kinetics integrators.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/kinetics/kinetic_cell.h"
#include "engine/ode/dense.h"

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

// The rates of the cell's reactants over h seconds at elapsed seconds into
// the interval with nothing reacted, one per reactant. The reactants' moles
// are 0 again afterwards and the rates' time is the interval's start.
std::vector<double> unreacted_rates(kinetic_cell& cell, kinetic_integration_state& state,
                                    double elapsed, double h);
// How far the reactants' moles over h seconds (rates, one per reactant),
// scaled to an interval of interval seconds, go beyond their tolerances,
// the smallest amounts the integrators resolve: the largest ratio of a
// reactant's amount to its tolerance (0 when every rate is exactly zero; a
// tolerance of 0 asks for an exact zero). The integrators ask it of the
// rates at the start and the end of an interval with nothing reacted:
// ratios of at most 1 at both, for rates that read no clock (with nothing
// reacted such rates change only as the reaction changes the cell), let an
// interval react what those two rates give without an integration.
double moles_over_tolerances(const cxxKinetics& kinetics, const std::vector<double>& moles,
                             double h, double interval);
// Whether the rates over h seconds of the reactants as they stand (after an
// equilibrium of the cell with what they reacted), at elapsed seconds into
// the interval, are those expected within the tolerances over an interval
// of interval seconds: |rate - expected| scaled to the interval at most the
// reactant's tolerance. Where they are, the rates along a step that reacted
// so stayed within that of each other, and the change the step took is
// that of an integration within the tolerance; where they are not (a rate
// that turns as the cell nears equilibrium in far less than the step), the
// step is integrated. The reactants' moles and the rates' time are left as
// they were; measured, when given, receives the rates.
bool rates_follow(kinetic_cell& cell, kinetic_integration_state& state, double elapsed, double h,
                  const std::vector<double>& expected, double interval,
                  std::vector<double>* measured = nullptr);
// The change over an interval of interval seconds from the mean of the
// rates at its start and end (mean, moles per second) and the rates then
// expected after it (end: those at the end with nothing reacted): with a
// Jacobian of the rates (count x count, column-major, per second; empty for
// none), linearly implicit, y = (I - interval J)^-1 mean interval, so that a
// rate that comes to rest within the interval reacts what it takes to come
// to rest, not its starting rate times the interval, and the rates expected
// end + J y; without one, or where the implicit change would take more of a
// reactant than it has (available), the mean times the interval (no more
// than available) and the rates end.
void change_by_rates(const std::vector<double>& mean, const std::vector<double>& end,
                     const std::vector<double>& jacobian, double interval,
                     const std::vector<double>& available, std::vector<double>& y,
                     std::vector<double>& expected);
// I - h J in factors, J (count x count, column-major) a Jacobian of the
// rates, for solves with one factorisation.
class implicit_matrix {
 public:
  // False where I - h J is singular.
  bool factor(const std::vector<double>& jacobian, double h, std::size_t count);
  // b := (I - h J)^-1 b; false where the solution is not finite.
  bool solve(std::vector<double>& b) const;

 private:
  ode::dense_matrix matrix_;
  std::vector<long> pivots_;
};
// b := (I - h J)^-1 b, J (column-major) a Jacobian of the rates; false
// where I - h J is singular or the solution not finite.
bool implicit_solve(const std::vector<double>& jacobian, double h, std::vector<double>& b);
// The Jacobian (count x count, column-major; empty: zero) corrected by the
// least change, each reactant weighted by its tolerance, that makes it meet
// the rates found after a change y (after) where it expected others
// (expected): a secant of the rates. False when y is no change to learn from.
bool secant_jacobian(const cxxKinetics& kinetics, const std::vector<double>& y,
                     const std::vector<double>& after, const std::vector<double>& expected,
                     std::vector<double>& jacobian);
// Whether moles are all exactly zero: nothing reacts, and the cell's first
// equilibrium is the step's.
bool reacts_nothing(const std::vector<double>& moles);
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

// Ends an interval without an integration: the results of the cell's last
// equilibrium (its first, when nothing reacts), saved already, are those of
// the step. The reactants are selected as the last equilibrium of an
// integration leaves them, the cell's own entities, so that the caller saves
// every one of them (solution, exchanger, surface, gas phase, equilibrium
// phases, solid solutions and kinetics) again from the model that
// equilibrium left, and may copy the saved solution instead.
void keep_last_equilibrium(kinetic_cell& cell, kinetic_integration_state& state);

}  // namespace kestrim
