// Stiff integration of the kinetic reactions of one cell with the implicit
// ODE solver. The unknowns are the moles every reactant has reacted since
// the start of the interval; their derivatives are the rates over one
// second, each evaluated after an equilibrium of the cell with those moles
// added. An equilibrium that fails inside an evaluation is reported to the
// solver through the coupling's failure flag; when the solver gives up, a
// fresh solver restarts from the last state whose equilibrium held, at most
// -bad_step_max times per interval.

#include <algorithm>

#include "engine/instance/Kestrim.h"
#include "engine/kinetics/kinetic_cell.h"
#include "engine/kinetics/kinetic_steps.h"

namespace kestrim {

namespace {

// What the solver's callbacks work on during one integration.
struct stiff_context {
  kinetic_cell* cell = nullptr;
  kinetic_integration_state* state = nullptr;
  double reltol = 0.0;
  long iopt[OPT_SIZE] = {};
  double ropt[OPT_SIZE] = {};
};

// The reactants from the solver's unknowns: moles reacted and moles left,
// never more reacted than the reactant had at the start of the interval.
void reactants_from(stiff_context& ctx, ode_vector* y) {
  cxxKinetics& kin = ctx.cell->kinetics();
  const double* moles = vec_data(y);
  for (std::size_t i = 0; i < kin.kinetics_comps.size(); ++i) {
    cxxKineticsComp& comp = kin.kinetics_comps[i];
    const double initial = ctx.state->kinetics_m_initial[i];
    comp.moles = moles[i];
    comp.m = initial - moles[i];
    if (comp.m < 0.0) {
      comp.moles = initial;
      comp.m = 0.0;
    }
  }
}

void zero_moles(cxxKinetics& kin) {
  for (cxxKineticsComp& comp : kin.kinetics_comps) comp.moles = 0.0;
}

// 1 or 3 from an equilibrium of the cell with the kinetic reaction of the
// reactants as they stand.
int equilibrate_kinetic_state(stiff_context& ctx, bool solid_solutions) {
  kinetic_cell& cell = *ctx.cell;
  cell.build_reaction();
  cell.restore_phase_copies(solid_solutions);
  return cell.equilibrate(0, 1, cell.cell_number(), 0.0);
}

void kinetics_derivatives(long, double, ode_vector* y, ode_vector* ydot, void* data) {
  auto& ctx = *static_cast<stiff_context*>(data);
  kinetic_integration_state& st = *ctx.state;
  st.interval_end_time = st.cvode_sim_time;
  st.cvode_failed = 0;
  reactants_from(ctx, y);
  const int result = equilibrate_kinetic_state(ctx, true);
  if (result == 3) {
    ctx.cell->count_iterations();
    st.cvode_failed = 1;
    return;
  }
  if (st.cvode_check_only == 1) return;  // the iterations of a check are not counted
  ctx.cell->count_iterations();
  cxxKinetics& kin = ctx.cell->kinetics();
  zero_moles(kin);
  ctx.cell->evaluate_rates(1.0);
  for (std::size_t i = 0; i < kin.kinetics_comps.size(); ++i)
    vec_data(ydot)[i] = kin.kinetics_comps[i].moles;
}

// Finite-difference Jacobian: one equilibrium per reactant, the perturbation
// divided by ten after every failed equilibrium, 31 tries per column.
void kinetics_jacobian(long n, dense_matrix* J, rhs_function, void*, double, ode_vector* y,
                       ode_vector*, ode_vector*, double, double, void* data, long*, ode_vector*,
                       ode_vector*, ode_vector*) {
  auto& ctx = *static_cast<stiff_context*>(data);
  kinetic_integration_state& st = *ctx.state;
  kinetic_cell& cell = *ctx.cell;
  cxxKinetics& kin = cell.kinetics();
  st.cvode_failed = 0;
  st.interval_end_time = st.cvode_sim_time;
  reactants_from(ctx, y);
  const int base = equilibrate_kinetic_state(ctx, false);
  cell.count_iterations();
  if (base == 3) {
    st.cvode_failed = 1;
    return;
  }
  zero_moles(kin);
  cell.evaluate_rates(1.0);
  std::vector<double> f0(static_cast<std::size_t>(n));
  for (long k = 0; k < n; ++k) f0[k] = kin.kinetics_comps[k].moles;
  for (long j = 0; j < n; ++j) {
    double delta = 1e-12;
    for (int failures = 0;;) {
      st.cvode_failed = 1;
      reactants_from(ctx, y);
      delta /= 10.0;
      cxxKineticsComp& comp = kin.kinetics_comps[j];
      comp.m = std::max(0.0, comp.m - delta);
      comp.moles += delta;
      const int result = equilibrate_kinetic_state(ctx, false);
      if (result == 3) {
        if (++failures > 30) return;
        cell.count_iterations();
        continue;
      }
      st.cvode_failed = 0;
      cell.count_iterations();
      zero_moles(kin);
      cell.evaluate_rates(1.0);
      for (long k = 0; k < n; ++k) J->at(k, j) = (kin.kinetics_comps[k].moles - f0[k]) / delta;
      break;
    }
  }
  zero_moles(kin);
}

// A fresh solver from the current unknowns.
void make_solver(stiff_context& ctx, kinetic_cell& cell) {
  kinetic_integration_state& st = *ctx.state;
  cxxKinetics& kin = cell.kinetics();
  st.cvode_memory.reset();
  std::fill(std::begin(ctx.iopt), std::end(ctx.iopt), 0L);
  std::fill(std::begin(ctx.ropt), std::end(ctx.ropt), 0.0);
  ctx.iopt[MAXORD] = kin.cvode_order;
  ctx.iopt[MXSTEP] = kin.cvode_steps;
  const long n = static_cast<long>(kin.kinetics_comps.size());
  st.cvode_memory.reset(CVodeMalloc(n, kinetics_derivatives, 0.0, st.cvode_y.get(), BDF, NEWTON,
                                    SV, &ctx.reltol, st.cvode_abstol.get(), &ctx, nullptr, 1,
                                    ctx.iopt, ctx.ropt, st.cvode_environment.get()));
  if (!st.cvode_memory) cell.stop("NULL pointer returned from malloc or realloc.");
  if (CVDense(st.cvode_memory.get(), kinetics_jacobian, &ctx) != 0) cell.stop("CVDense failed.");
}

void integrate(kinetic_cell& cell, Kestrim& engine, stiff_context& ctx, double interval,
               int reaction_mode, int save_number, double step_fraction) {
  kinetic_integration_state& st = engine.kinetic_state;
  cxxKinetics& kin = cell.kinetics();
  const int n = cell.cell_number();
  const long count = static_cast<long>(kin.kinetics_comps.size());
  if (save_number != n) cell.park(false, true);
  st.cvode_cell = n;
  st.cvode_kinetics = &kin;
  st.cvode_reactant_count = static_cast<int>(count);
  st.cvode_start_time = st.interval_start_time;
  st.cvode_sim_time = st.interval_end_time;

  const int first = cell.equilibrate(cell.multicomponent_diffusion() ? 4 : reaction_mode, 0, n,
                                     step_fraction);
  cell.count_iterations();
  if (first == 3) stop_negative(cell);
  cell.save_results();
  cell.keep_phase_copies();

  st.cvode_environment.reset(serial_env_create(count));
  if (!st.cvode_environment) cell.stop("NULL pointer returned from malloc or realloc.");
  st.cvode_environment->engine = &engine;
  st.cvode_y.reset(vec_new(count, st.cvode_environment.get()));
  st.cvode_last_good_y_vector.reset(vec_new(count, st.cvode_environment.get()));
  st.cvode_abstol.reset(vec_new(count, st.cvode_environment.get()));
  if (!st.cvode_y || !st.cvode_last_good_y_vector || !st.cvode_abstol)
    cell.stop("NULL pointer returned from malloc or realloc.");
  st.cvode_last_good_y = st.cvode_last_good_y_vector.get();
  vec_const(0.0, st.cvode_y.get());
  vec_const(0.0, st.cvode_last_good_y);
  for (long i = 0; i < count; ++i) {
    vec_data(st.cvode_abstol.get())[i] = kin.kinetics_comps[i].tol;
    kin.kinetics_comps[i].moles = 0.0;
  }
  make_solver(ctx, cell);
  cell.keep_selection();

  double t = 0.0;
  int result = CVode(st.cvode_memory.get(), interval, st.cvode_y.get(), &t, NORMAL);
  st.interval_end_time = t + st.interval_start_time;
  int calls = 0;
  double elapsed = 0.0;
  for (;;) {
    if (result == 0) {
      reactants_from(ctx, st.cvode_y.get());
      cell.restore_phase_copies(true);
      cell.build_reaction();
      const int last = cell.equilibrate(4, 1, save_number, 0.0);
      cell.count_iterations();
      if (last != 3) break;
      engine.report_warning("FAIL 2 after successful integration in CVode");
    }
    elapsed += st.cvode_last_good_time;
    cell.status(format_text("CV_ODE: Time: %8.2e s. Delta t: %8.2e s. Calls: %d.", elapsed,
                            st.cvode_last_good_time, calls));
    st.cvode_last_good_time = 0.0;
    ++calls;
    if (calls >= kin.bad_step_max) {
      st.kinetics_m_start.clear();
      st.kinetics_m_initial.clear();
      cell.stop(format_text("CVode is at maximum calls: %d. Cell: %d. Time: %8.2e s\nERROR: "
                            "Please increase the maximum calls with -bad_step_max.",
                            calls, cell.current_cell(), elapsed));
    }
    vec_scale(1.0, st.cvode_last_good_y, st.cvode_y.get());
    make_solver(ctx, cell);
    result = CVode(st.cvode_memory.get(), interval - elapsed, st.cvode_y.get(), &t, NORMAL);
  }

  for (std::size_t i = 0; i < kin.kinetics_comps.size(); ++i)
    kin.kinetics_comps[i].m = st.kinetics_m_initial[i] - kin.kinetics_comps[i].moles;
  if (save_number != n) cell.unpark_solution();
  const double last_step = st.cvode_last_good_time;
  release_stiff_solver(st);
  cell.release_phase_copies();
  cell.restore_mix_selection();
  cell.status(format_text("CV_ODE: Final Delta t: %8.2e s. Calls: %d.             ", last_step,
                          calls));
}

}  // namespace

void release_stiff_solver(kinetic_integration_state& state) {
  // The solver and the vectors go before the environment they were made in.
  state.cvode_memory.reset();
  state.cvode_y.reset();
  state.cvode_abstol.reset();
  state.cvode_last_good_y = nullptr;
  state.cvode_last_good_y_vector.reset();
  state.cvode_environment.reset();
}

void integrate_kinetics_stiff(kinetic_cell& cell, Kestrim& engine, double interval,
                              int reaction_mode, int save_number, double step_fraction) {
  stiff_context ctx;
  ctx.cell = &cell;
  ctx.state = &engine.kinetic_state;
  try {
    integrate(cell, engine, ctx, interval, reaction_mode, save_number, step_fraction);
  } catch (...) {
    // The solver refers to this call's context: it goes with it.
    release_stiff_solver(engine.kinetic_state);
    throw;
  }
}

}  // namespace kestrim
