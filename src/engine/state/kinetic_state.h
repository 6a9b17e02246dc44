// The state of the kinetic integration of one engine: what the integrators
// keep between the evaluation points of a reaction step, and the implicit
// ODE solver of the stiff integration.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/classes/Kinetics.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/SSassemblage.h"

namespace kestrim {

namespace ode {
class solver;
}

struct kinetic_integration_state {
  // Out of line: the solver is complete only where it is integrated.
  kinetic_integration_state();
  ~kinetic_integration_state();
  kinetic_integration_state(const kinetic_integration_state&) = delete;
  kinetic_integration_state& operator=(const kinetic_integration_state&) = delete;
  // Moved when a database reset returns the calculation scratch to its
  // defaults (engine/kinetics/integration_state.cpp).
  kinetic_integration_state(kinetic_integration_state&&) noexcept;
  kinetic_integration_state& operator=(kinetic_integration_state&&) noexcept;

  // The reactants' remaining moles at the start of the interval (the first
  // is moved forward by the Runge-Kutta integrator step by step).
  std::vector<double> kinetics_m_start;
  std::vector<double> kinetics_m_initial;
  // The moles of every reactant at the six Runge-Kutta stages; stage s of
  // reactant i at (s - 1) * reactant count + i.
  std::vector<double> rk_stage_moles;
  // Start and end (the current evaluation point) of the interval, seconds.
  double interval_start_time = 0.0;
  double interval_end_time = 0.0;

  // The solver of the stiff integration while it integrates an interval
  // (none otherwise).
  std::unique_ptr<ode::solver> cvode_solver;
  // Copies of the cell's equilibrium phases and solid solutions taken after
  // the first equilibrium; every evaluation starts from them.
  std::unique_ptr<cxxPPassemblage> cvode_saved_pp;
  std::unique_ptr<cxxSSassemblage> cvode_saved_ss;

  // The element moles of all reactants while the kinetic reaction is built
  // (engine/kinetics/kinetic_rates.cpp), kept for their storage.
  cxxNameCoef::entry_list reaction_totals;

  // Copies of the equilibrium phases, solid solutions and kinetics of an
  // equilibrium as they were before its first try, which a retry starts
  // from again (engine/drivers/retry_ladder.cpp); copied over the last
  // ones, so that an equilibrium of a step allocates nothing for them.
  cxxPPassemblage retry_pp;
  cxxSSassemblage retry_ss;
  cxxKinetics retry_kinetics;

  // The ways a kinetic step is taken: its first equilibrium kept with
  // nothing reacted; the change the rates at its ends give, added to the
  // water of that equilibrium within the solver's tolerance, reacted within
  // that equilibrium (folded; also a change beyond the tolerances taken in
  // one step), taken by that equilibrium itself with the change the rates
  // at the end of the cell's last step predict (predicted), or standing
  // after an equilibrium as expected
  // or after one correction of the Jacobian (secant); implicit Euler steps
  // checked against each other or at their end (relaxed); an integration.
  enum step_way {
    way_kept,
    way_added,
    way_folded,
    way_predicted,
    way_end_rates,
    way_secant,
    way_relaxed,
    way_integrated,
    way_count,
    way_none = way_count  // a step without kinetics
  };
  // How the last reaction step was taken (set by the integrators; way_none
  // for a step without kinetics), and over the engine's life the steps of
  // each way with their equilibria, Newton solves (those that carry an
  // equilibrium on for changed totals included) and Newton iterations:
  // what the benchmarks count.
  step_way last_way = way_none;
  std::array<long long, way_count> way_steps{}, way_equilibria{}, way_solves{}, way_iterations{};
  // The steps whose first equilibrium took a predicted change that did not
  // hold (their first equilibrium was calculated again with nothing
  // reacted), over the engine's life.
  long long predictions_missed = 0;

  // Whether a change by the rates may be reacted within the step's first
  // equilibrium (kinetic_cell::fold_reaction); the tests compare such steps
  // with those that take the equilibrium after the change.
  bool fold_changes = true;
  // Whether a step's first equilibrium may take the change that the rates
  // at the end of the cell's last step predict (the tests compare such
  // steps with those that fold their own change).
  bool predict_changes = true;

  // The last reaction step saved the results of its last equilibrium under
  // its cell's number and calculated nothing after: that saved solution is
  // what saving the results again would give.
  bool results_saved = false;
};

}  // namespace kestrim
