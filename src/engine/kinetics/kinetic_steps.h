// Helpers shared by the kinetics integrators.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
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
// the interval with nothing reacted, one per reactant, those of reactants
// spent (none left) held at 0 or below. The reactants' moles are 0 again
// afterwards and the rates' time is the interval's start.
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
// The moles that rates which follow J (count x count, column-major, per
// second) from f0 (moles per second) at none reacted, f0 + J y, react over
// h seconds: h phi1(h J) f0, phi1(z) = (e^z - 1) / z; entries that are not
// numbers where J is not finite.
std::vector<double> linear_rates_solution(const std::vector<double>& jacobian,
                                          const std::vector<double>& f0, double h);
// The rates of the cell's reactants over one second as they stand (after an
// equilibrium of the cell with what they reacted), elapsed seconds into the
// interval, those of reactants spent (none left) held at 0 or below; the
// reactants' moles and the rates' time are left as they were.
std::vector<double> rates_now(kinetic_cell& cell, kinetic_integration_state& state,
                              double elapsed);
// A change y over interval seconds taken in one step as the rates that
// follow the Jacobian J from the rates f0 (per second) at its start give
// it, against the rates found at its end, after (per second). The miss
// q = after - (f0 + J y) is where the rates' own course left J's; along the
// way from none reacted to y it grows from nothing to q, so that the moles
// of that course are within about 2c of those of the rates that follow J,
// c = interval phi1(interval J) q, the moles a constant q adds over the
// interval. The change stands where 2|c|, with doubt added, is within half
// of each reactant's tolerance, and, for rates f0 at the step's start
// (doubt empty), each reactant's miss is within a tenth of the change of
// rate J predicts and a tenth of a tolerance over the interval (J relaxes
// the reactants as the rates do: a J too steep or too flat for them gives
// a c too small to show the error). doubt (one per reactant) is what the
// change would move by were J off by as much as its own size: where f0 is
// not the rates at the start but those a step before ended with (the
// cell's water changed since), the miss holds that change of the rates and
// J's own error together, and J's error is bounded so instead.
bool linear_change_stands(const cxxKinetics& kinetics, const std::vector<double>& jacobian,
                          double interval, const std::vector<double>& f0,
                          const std::vector<double>& y, const std::vector<double>& after,
                          const std::vector<double>& doubt);
// How far the change the rates f0 give over interval seconds following J
// would move were J off by as much as its own size (J taken as 0 and as 2 J):
// the larger of the two moves, per reactant (see linear_change_stands).
std::vector<double> jacobian_doubt(const std::vector<double>& jacobian,
                                   const std::vector<double>& f0, double interval,
                                   const std::vector<double>& y);
// Whether a change y leaves every reactant it consumes more than its
// tolerance of what it had at the start, half a tolerance short of where
// it counts as run out (runs_out_at): a rate that its program switches off
// where the reactant runs out is not met within a step taken whole.
bool short_of_running_out(const cxxKinetics& kinetics, const kinetic_integration_state& state,
                          const std::vector<double>& y);
// The longest step the integrators take over an interval of interval
// seconds: without a bound (0) unless a rate reads the clock, and then a
// tenth of the interval, so that a change of that rate lasting longer than
// that meets an evaluation point instead of falling between two.
inline double clock_step_bound(bool rates_read_clock, double interval) {
  return rates_read_clock ? interval / 10.0 : 0.0;
}

// The moles reacted at which a reactant that had `had` moles counts as run
// out: all but half its tolerance (or half of what it had, when less),
// which it then takes too. The integrators stop short of the point where it
// runs out, so that a rate that its program switches off there is not met
// at 0 and that point is not approached again and again.
inline double runs_out_at(double had, double tolerance) {
  return had - 0.5 * std::min(std::max(tolerance, 0.0), had);
}

// The ratio of the moles of a reactant's rate over h seconds, scaled to
// interval seconds, to its tolerance.
inline double over_tolerance(double moles, double h, double interval, double tolerance) {
  const double amount = std::fabs(moles) * (interval / h);
  if (amount == 0.0) return 0.0;
  return tolerance > 0.0 ? amount / tolerance : std::numeric_limits<double>::infinity();
}

// The rates of the cell's reactants over one second after an equilibrium
// of the cell with moles reacted since the start of the interval: what the
// stiff solver and the implicit Euler steps of a relaxed interval
// evaluate. Times count from the start of the interval, or from the time a
// restarted solver took over.
class reacted_rates {
 public:
  reacted_rates(kinetic_cell& cell, kinetic_integration_state& state)
      : cell_(cell), state_(state), start_time_(state.interval_start_time) {}

  // The reactants from moles reacted: moles reacted and moles left, never
  // more reacted than the reactant had at the start of the interval.
  void reactants_from(std::span<const double> moles);
  // 1 or 3 from an equilibrium of the cell with the kinetic reaction of the
  // reactants as they stand (the solid solutions put back from their copies
  // too, with solid_solutions).
  int equilibrate(bool solid_solutions);
  // The rates (rates, moles per second) at the moles reacted y, t seconds
  // from the start; false where the equilibrium failed. A check of the
  // state alone (derivatives false) evaluates no rates, and its
  // equilibrium's iterations are not counted.
  bool evaluate(double t, std::span<const double> y, std::span<double> rates,
                bool derivatives = true);
  // The rates of the reactants held spent, where the moles reacted y hold
  // all they had at the start of the interval, held at 0, never taking
  // them below 0, where their programs would dissolve more; a rate that
  // forms one again is kept. A reactant is held from the start of the
  // interval where it had nothing then, and from the time it ran out on
  // (hold).
  void hold_spent(std::span<const double> y, std::span<double> rates) const;
  bool held(std::size_t i) const {
    return !(state_.kinetics_m_initial[i] > 0.0) || (i < held_.size() && held_[i] != 0);
  }
  void hold(std::size_t i) {
    held_.resize(state_.kinetics_m_initial.size(), 0);
    held_[i] = 1;
  }
  // The rates' time at t seconds from the start.
  void at(double t) { state_.interval_end_time = start_time_ + t; }
  // A solver that took over elapsed seconds into the interval counts its
  // times from there.
  void restart_after(double elapsed) { start_time_ = state_.interval_start_time + elapsed; }

  kinetic_cell& cell() { return cell_; }
  kinetic_integration_state& state() { return state_; }

 private:
  kinetic_cell& cell_;
  kinetic_integration_state& state_;
  double start_time_;
  std::vector<char> held_;  // per reactant: held from the time it ran out
};

// The moles reacted y, no reactant beyond what it had at the start.
bool within_start_amounts(const kinetic_integration_state& state, const std::vector<double>& y);

// The equilibrium at the end of the interval with the moles reacted y,
// saved under save_number; false when it fails.
bool end_state_holds(reacted_rates& rates, const std::vector<double>& y, int save_number);

// The interval taken whole by implicit Euler steps, for rates that depend
// on the cell's state alone (relaxed_steps.cpp): with a Jacobian of the
// rates kept with the cell's kinetics, first (with one_step) the change the
// rates that follow it give, in one step checked at its end
// (linear_change_stands); then the whole interval, halves, quarters and
// eighths checked against each other. start_rates are the rates at the
// start over one second. Where one holds, y receives the moles reacted,
// end_rates the rates at the end over one second, and the cell stands at
// the interval's end (its equilibrium there, saved under save_number); the
// kept Jacobian follows the rates found. False where none holds: the
// interval is integrated.
bool relaxed_interval(reacted_rates& rates, double interval, const std::vector<double>& start_rates,
                      int save_number, bool one_step, std::vector<double>& y,
                      std::vector<double>& end_rates);

// An integrator of a cell's kinetics over one interval, which
// take_kinetic_step drives: it starts the interval with the cell's first
// equilibrium, integrates what the ways without an integration leave and
// ends the interval.
class kinetic_integrator {
 public:
  // How the ways without an integration ended where none took the step.
  enum class ways_end {
    not_tried,           // no rates at hand, rates beyond the tolerances or read the clock
    rates_turned,        // the rates after a change were not those expected
    equilibrium_failed,  // the equilibrium after a change failed
  };

  virtual ~kinetic_integrator() = default;
  // Begins the interval; the cell's first equilibrium follows
  // (first_equilibrium or predicted_equilibrium), its results not saved.
  virtual void begin() = 0;
  // The cell's first equilibrium of the interval: also again, where a
  // change reacted within it left it before its results were saved.
  virtual void first_equilibrium() = 0;
  // The cell's first equilibrium with the kinetic reaction as built (the
  // change a step predicts) in its totals; false where it failed.
  virtual bool predicted_equilibrium() = 0;
  // After the first equilibrium, its results saved or not (saved): the
  // rates at the interval's start with nothing reacted over span() seconds
  // (rates); false where none are at hand, and the ways are not tried.
  virtual bool start(bool saved, std::vector<double>& rates) = 0;
  // The first equilibrium's results were saved after start.
  virtual void first_saved() = 0;
  // The seconds over which the integrator evaluates rates.
  virtual double span() const = 0;
  // Whether a change beyond the tolerances may be taken over the whole
  // interval at once (the change a step predicts, one step folded within
  // the first equilibrium, relaxed steps).
  virtual bool takes_whole_intervals() const = 0;
  // Whether the integration leaves its solver's Jacobian of the rates with
  // the cell's kinetics (otherwise the step takes up the secant of the
  // rates at the interval's start and end).
  virtual bool keeps_jacobian() const = 0;
  // Ends the interval that a way took; the results of its last
  // equilibrium (with the change added to the water, for way_added) are
  // the step's. rates_agree: the rates at its start and end agree within
  // the tolerances (as an integration of low order marks it).
  virtual void close(kinetic_integration_state::step_way way, bool rates_agree) = 0;
  // Ends the interval that its predicted first equilibrium took, without
  // start: as close does.
  virtual void close_predicted(bool rates_agree) = 0;
  // Integrates the interval that no way took, how the ways ended given
  // (first_is_last: no equilibrium followed the first), and ends it.
  virtual void integrate(ways_end end, bool first_is_last) = 0;
};

// A cell's kinetic step over interval seconds: the integrator starts it,
// the ways without an integration are tried in order (predicted, kept,
// added, folded, by the rates at the step's ends, secant, relaxed), each
// taken only where it holds, and the integrator integrates what they leave.
// The way taken is the state's last_way. Where the rates depend on the
// cell's state alone, the rates at the step's end are kept with the cell's
// kinetics (fold_rates), whatever the way, for the next step to predict
// its change from.
void take_kinetic_step(kinetic_cell& cell, kinetic_integration_state& state,
                       kinetic_integrator& integrator, double interval, int save_number);

// Ends an interval without an integration: the results of the cell's last
// equilibrium (its first, when nothing reacts), saved already, are those of
// the step. The reactants are selected as the last equilibrium of an
// integration leaves them, the cell's own entities, so that the caller saves
// every one of them (solution, exchanger, surface, gas phase, equilibrium
// phases, solid solutions and kinetics) again from the model that
// equilibrium left, and may copy the saved solution instead.
void keep_last_equilibrium(kinetic_cell& cell, kinetic_integration_state& state);

}  // namespace kestrim
