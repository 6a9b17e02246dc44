// The state of the kinetic integration of one engine: what the integrators
// keep between the evaluation points of a reaction step, and the solver
// objects of the stiff integration.
#pragma once

#include <memory>
#include <vector>

#include "engine/classes/PPassemblage.h"
#include "engine/classes/SSassemblage.h"
#include "engine/ode/ode_solver.h"

namespace kestrim {

class cxxKinetics;

struct kinetic_integration_state : ode_coupling {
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

  // The stiff integration: the cell and kinetics entity the solver's
  // callbacks integrate (-99 and none when idle), and the solver objects.
  // The environment is declared first so that the vectors made in it are
  // released before it.
  int cvode_cell = -99;
  cxxKinetics* cvode_kinetics = nullptr;
  int cvode_reactant_count = -99;
  environment_handle cvode_environment;
  vector_handle cvode_y;
  vector_handle cvode_abstol;
  vector_handle cvode_last_good_y_vector;  // owns ode_coupling::cvode_last_good_y
  cvode_handle cvode_memory;
  // Copies of the cell's equilibrium phases and solid solutions taken after
  // the first equilibrium; every evaluation starts from them.
  std::unique_ptr<cxxPPassemblage> cvode_saved_pp;
  std::unique_ptr<cxxSSassemblage> cvode_saved_ss;
};

}  // namespace kestrim
