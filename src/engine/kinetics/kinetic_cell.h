// What the kinetics integrators need from the cell whose kinetic reactions
// they integrate over one interval: equilibrium calculations with the
// reacted moles, the rates of the reactants, the kinetic reaction, saving,
// and the copies of the cell's equilibrium phases and solid solutions. The
// engine's cell answers them with its equilibrium solver, RATES programs
// and entity maps; a cell with closed-form rates serves the tests.
#pragma once

#include <string>

#include "engine/classes/Kinetics.h"
#include "engine/state/kinetic_state.h"

namespace kestrim {

class Kestrim;

class kinetic_cell {
 public:
  virtual ~kinetic_cell() = default;

  // The kinetics entity of the cell, its number and the run state.
  virtual cxxKinetics& kinetics() = 0;
  virtual int cell_number() const = 0;
  virtual int run_state() const = 0;
  // The number of the cell being calculated, for messages.
  virtual int current_cell() const = 0;
  virtual double minimum_total() const = 0;

  virtual bool multicomponent_diffusion() const = 0;
  // Whether a rate of the cell can change within an interval while nothing
  // reacts (its program reads the simulation clock): the integrators then
  // never keep the first equilibrium for rates that are negligible at the
  // ends of the interval, since they may not be between, and bound their
  // steps (clock_step_bound).
  virtual bool rates_read_clock() { return false; }

  // One equilibrium of the cell (the retry ladder): 1 solved, 3 negative
  // concentrations or a failure handed back.
  virtual int equilibrate(int reaction_mode, int use_kinetics, int save_number,
                          double step_fraction) = 0;
  // Adds the iterations of the last equilibrium to the step's.
  virtual void count_iterations() = 0;
  // The reactants of the run state again, with the cell's own solution and
  // its kinetics.
  virtual void select_own_reactants() = 0;
  // The rates of the reactants over interval seconds, added to their moles.
  virtual void evaluate_rates(double interval) = 0;
  // Whether the rates depend on the cell's state alone: no rate reads the
  // time within the interval or anything kept between evaluations, so that
  // at one state of the cell they are the same at any time of the interval.
  virtual bool rates_read_no_time() { return false; }
  // The element moles of the reacted amounts.
  virtual void build_reaction() = 0;
  // Whether the kinetic reaction as built (build_reaction) changes the water
  // of the cell's first equilibrium of the step, the last one calculated,
  // by so little that the equilibrium passes the equilibrium solver's own
  // tests of convergence for the changed water (every element's balance,
  // the water's hydrogen and oxygen), and the water takes part with no
  // other reactant that would share the change (exchanger, surface, gas,
  // phases, solid solutions). The equilibrium after the change, which
  // starts from that one, would find it converged; its species then are
  // those of the step's end within the solver's tolerance. Only where
  // nothing shows them (no printed or selected output of the step, no
  // species saved).
  virtual bool reaction_within_tolerance() { return false; }
  // Adds the kinetic reaction as built to the totals of that equilibrium,
  // as the equilibrium after it would hold them (each element's redox
  // states in proportion), and saves the water again.
  virtual void add_reaction_to_water() {}
  // Whether a change by the kinetic reaction may be reacted within the
  // step's first equilibrium (fold_reaction): the cell's water takes the
  // change with an exchanger at most, and nothing of its set-up but its
  // totals changes with it. Asked after that equilibrium, whose results
  // are then saved only where a later equilibrium starts from them.
  virtual bool can_fold() { return false; }
  // What fold_reaction did.
  enum class fold { untouched, folded, failed };
  // The kinetic reaction as built (build_reaction) reacted within the
  // cell's first equilibrium of the step, the last one calculated: that
  // equilibrium solved on for the changed totals from where it converged,
  // with its model (an exchanger re-partitioned by the solve), as the
  // equilibrium after the change gives it within the solver's tolerance.
  // untouched where the model cannot so take it (an element without a
  // balance of its own, a total that leaves the model), failed where the
  // solve failed and the model holds no result.
  virtual fold fold_reaction() { return fold::untouched; }
  // Saves the results of the last equilibrium.
  virtual void save_results() = 0;
  // The selection of the first equilibrium held, where its results are
  // saved only later (after the integrator selected the cell's own
  // reactants); save_first_results saves them under that selection, as
  // right after the equilibrium, and puts the selection of the moment back.
  virtual void hold_first_selection() {}
  virtual void save_first_results() { save_results(); }
  // The results were saved and nothing has been calculated since: leaves
  // the saved entities and the selection as saving them again would.
  virtual void save_results_again() { save_results(); }

  // Copies of the selected equilibrium phases and solid solutions: taken,
  // put back in place of the entities (which the selection then points at;
  // the solid solutions only with solid_solutions), released.
  virtual void keep_phase_copies() = 0;
  virtual void restore_phase_copies(bool solid_solutions) = 0;
  virtual void release_phase_copies() = 0;

  // The cell's kinetics and solution, as asked, copied under the scratch
  // number; the parked solution put back.
  virtual void park(bool kinetics, bool solution) = 0;
  virtual void unpark_solution() = 0;
  // A copy of the selection is kept; its mix entry restored from it.
  virtual void keep_selection() = 0;
  virtual void restore_mix_selection() = 0;
  // After an integration: the mix entry of the selection for the caller's
  // saver and printing, and the kinetics entry marked selected.
  virtual void finish_selection(int reaction_mode) = 0;

  // The amounts of the cell's equilibrium phases, gases and solid-solution
  // end members: mode 0 keeps them, mode 1 puts them back.
  virtual void hold_phase_amounts(int mode) = 0;
  // Switches the printed result blocks; returns the switch as it was.
  virtual int set_printing(int on) = 0;

  // The status line of the step with text (empty: the step alone).
  virtual void status(const std::string& text) = 0;
  // Whether the status line is shown: no status text is built otherwise.
  virtual bool status_shown() const { return true; }
  // A warning of the integration (the stiff solver's messages among them).
  virtual void warning(const std::string& text) = 0;
  // Reports an error and ends the calculation (does not return).
  [[noreturn]] virtual void stop(const std::string& text) = 0;
};

// The kinetic path of a reaction step: the cell's kinetics integrated over
// interval seconds by the integrator the entity asks for, with the phase
// amounts held and printing off; afterwards every reactant's moles are the
// moles it lost over the interval (negative when it was produced).
void integrate_cell_kinetics(kinetic_cell& cell, kinetic_integration_state& state,
                             double interval, int reaction_mode, int save_number,
                             double step_fraction);
// The same in the engine's kinetic state.
void integrate_cell_kinetics(kinetic_cell& cell, Kestrim& engine, double interval,
                             int reaction_mode, int save_number, double step_fraction);

// The kinetic step of the cell over interval seconds (take_kinetic_step,
// kinetic_steps.h) with the Runge-Kutta (Cash-Karp) integrator; the results
// of the last equilibrium are saved under save_number.
void integrate_kinetics_rk(kinetic_cell& cell, kinetic_integration_state& state, double interval,
                           int reaction_mode, int save_number, double step_fraction);

// The same with the stiff integrator: the implicit ODE solver, restarted
// from the last good state when it fails. The solver's messages are the
// cell's warnings.
void integrate_kinetics_stiff(kinetic_cell& cell, kinetic_integration_state& state,
                              double interval, int reaction_mode, int save_number,
                              double step_fraction);

// Releases the stiff integration's solver.
void release_stiff_solver(kinetic_integration_state& state);

// The Cash-Karp tableau: stage times, stage inputs, fifth-order weights and
// error weights.
struct cash_karp_tableau {
  double c[7];        // c[2] .. c[6]
  double a[7][6];     // a[i][j], j < i: weight of k_j in the input of stage i
  double fifth[7];    // weights of the fifth-order result
  double error[7];    // weights of the error estimate
};
const cash_karp_tableau& cash_karp();

}  // namespace kestrim
