// The engine's implicit solver for stiff systems of ordinary differential
// equations dy/dt = f(t, y): variable-order, variable-step backward
// differentiation formulas in Nordsieck form with a Newton iteration on a
// dense linear system (Adams-Moulton formulas with functional iteration as
// the alternative).
//
// CVodeMalloc creates a solver for N equations, CVDense attaches the dense
// linear solver, CVode integrates to an output time, CVodeDky interpolates
// inside the last step and CVodeRelease frees the solver. The solver's
// messages are written as warnings of the engine its vector environment
// refers to; it also keeps that engine's kinetic coupling fields up to date
// (the failure flag its right-hand side sets, the check-only switch and the
// last good state to restart from). Without an engine it runs silently.
#pragma once

#include <cstdio>

#include "engine/ode/dense.h"
#include "engine/ode/vector_ops.h"

namespace kestrim {

// Fields through which the solver and the engine's kinetics talk: the
// right-hand side sets cvode_failed when its equilibrium failed; the solver
// sets cvode_check_only around calls that only check the equilibrium, keeps
// cvode_sim_time at cvode_start_time plus its own time, and records the last
// state whose check succeeded.
struct ode_coupling {
  int cvode_failed = 0;
  int cvode_check_only = 0;
  double cvode_start_time = 0.0;
  double cvode_sim_time = 0.0;
  double cvode_last_good_time = 0.0;
  ode_vector* cvode_last_good_y = nullptr;
};

// Method, iteration and tolerance kinds.
enum { ADAMS = 0, BDF = 1 };
enum { FUNCTIONAL = 0, NEWTON = 1 };
enum { SS = 0, SV = 1 };
// Tasks of CVode.
enum { NORMAL = 0, ONE_STEP = 1 };

// Slots of the option arrays (40 each).
inline constexpr int OPT_SIZE = 40;
enum iopt_slot {
  MAXORD = 0, MXSTEP, MXHNIL, NST, NFE, NSETUPS, NNI, NCFN, NETF, QU, QCUR,
  LENRW, LENIW, SLDET, NOR, DENSE_NJE = 15, DENSE_LRW, DENSE_LIW
};
enum ropt_slot { H0 = 0, HMAX, HMIN, HU, HCUR, TCUR, TOLSF };

// Results of CVode.
enum {
  SUCCESS = 0, NO_SOLVER_MEMORY = -1, ILL_INPUT = -2, TOO_MUCH_WORK = -3, TOO_MUCH_ACC = -4,
  ERR_FAILURE = -5, CONV_FAILURE = -6, SETUP_FAILURE = -7, SOLVE_FAILURE = -8
};
// Results of CVodeDky.
enum { OKAY = 0, BAD_K = -1, BAD_T = -2, BAD_DKY = -3, DKY_NO_MEM = -4 };
// Failure kinds handed to the linear solver's set-up.
enum { NO_FAILURES = 0, FAIL_BAD_J = 1, FAIL_OTHER = 2 };

inline constexpr int ADAMS_Q_MAX = 12;
inline constexpr int BDF_Q_MAX = 5;
inline constexpr int L_MAX = ADAMS_Q_MAX + 1;

using rhs_function = void (*)(long n, double t, ode_vector* y, ode_vector* ydot, void* f_data);

struct cvode_memory;

// The linear solver's routines.
struct linear_solver {
  int (*init)(cvode_memory* mem) = nullptr;
  int (*setup)(cvode_memory* mem, int failure_kind, ode_vector* ypred, ode_vector* fpred,
               bool* jacobian_current, ode_vector* work1, ode_vector* work2,
               ode_vector* work3) = nullptr;
  int (*solve)(cvode_memory* mem, ode_vector* b, ode_vector* ycur, ode_vector* fcur) = nullptr;
  void (*free)(cvode_memory* mem) = nullptr;
  void* memory = nullptr;
};

struct cvode_memory {
  long n = 0;
  rhs_function f = nullptr;
  void* f_data = nullptr;
  int lmm = BDF;
  int iter = NEWTON;
  int itol = SS;
  double* reltol = nullptr;
  void* abstol = nullptr;  // double* (SS) or ode_vector* (SV)
  FILE* errfp = nullptr;
  vector_environment* env = nullptr;

  ode_vector* history[L_MAX] = {};  // history[j] = h^j y^(j) / j!
  ode_vector* ewt = nullptr;
  ode_vector* y = nullptr;  // the current iterate: the caller's output vector
  ode_vector* correction = nullptr;
  ode_vector* work_vector = nullptr;
  ode_vector* f_work = nullptr;

  int order = 1;
  int next_order = 1;
  int order_wait = 2;
  int max_order = BDF_Q_MAX;
  int last_order = 0;
  double h = 0.0;
  double next_step = 0.0;
  double history_step = 0.0;
  double step_ratio = 1.0;
  double max_step_ratio = 10000.0;
  double hmin = 0.0;
  double inverse_hmax = 0.0;
  double tcur = 0.0;
  double hu = 0.0;
  double past_steps[L_MAX + 1] = {};  // past_steps[1] is the last step taken
  double corrector_coefficients[L_MAX] = {};
  double test_constants[6] = {};
  double saved_tq5 = 0.0;
  double gamma = 0.0;
  double gamma_previous = 0.0;
  double gamma_ratio = 1.0;
  double convergence_rate = 1.0;
  double correction_norm = 0.0;
  double rl1 = 1.0;

  long step_count = 0;
  long f_evaluations = 0;
  long setup_count = 0;
  long newton_iterations = 0;
  long convergence_failures = 0;
  long error_test_failures = 0;
  long tiny_step_warnings = 0;
  long last_setup_step = 0;
  long steps_at_order = 0;
  long max_steps = 1000;
  int max_tiny_step_warnings = 10;
  int max_corrections = 3;
  double roundoff = 0.0;
  double tolerance_scale = 1.0;

  linear_solver lsolver;
  bool setup_present = false;
  bool jacobian_current = false;
  bool options_in = false;
  long* iopt = nullptr;
  double* ropt = nullptr;
};

cvode_memory* CVodeMalloc(long n, rhs_function f, double t0, ode_vector* y0, int lmm, int iter,
                          int itol, double* reltol, void* abstol, void* f_data, FILE* errfp,
                          int opt_in, long iopt[], double ropt[], vector_environment* env);
int CVode(cvode_memory* mem, double tout, ode_vector* yout, double* t, int itask);
int CVodeDky(cvode_memory* mem, double t, int k, ode_vector* dky);
void CVodeRelease(cvode_memory* mem);

// The Jacobian routine of the dense linear solver: fills J = df/dy at (t, y).
using dense_jacobian_function = void (*)(long n, dense_matrix* J, rhs_function f, void* f_data,
                                         double t, ode_vector* y, ode_vector* fy, ode_vector* ewt,
                                         double h, double uround, void* jac_data, long* nfe,
                                         ode_vector* work1, ode_vector* work2, ode_vector* work3);
// Attaches the dense linear solver; with a null jac a difference-quotient
// Jacobian is used. 0 on success, -1 on failure.
int CVDense(cvode_memory* mem, dense_jacobian_function jac, void* jac_data);

// One internal step (the solver's own; exposed for its tests): 0 success,
// -1 repeated error-test failures, -2 repeated convergence failures, -3 and
// -4 unrecoverable set-up and solve failures.
int cvode_step(cvode_memory* mem);

// Coefficients of the BDF method of order q for step h after the past steps
// (past_steps[1] the last one): l[0 .. q] and the test constants tq[1 .. 5];
// tq[1] and tq[3] only when order_wait is 1.
void bdf_coefficients(int q, double h, const double* past_steps, int order_wait, double* l,
                      double* tq);
// The same for the Adams-Moulton method.
void adams_coefficients(int q, double h, const double* past_steps, int order_wait, double* l,
                        double* tq);

// Owning handle of a solver.
struct cvode_deleter {
  void operator()(cvode_memory* mem) const { CVodeRelease(mem); }
};
using cvode_handle = std::unique_ptr<cvode_memory, cvode_deleter>;

// The engine's coupling fields and its warning writer, reached through the
// environment's engine (null without one).
ode_coupling* coupling_of(cvode_memory* mem);
void ode_warning(cvode_memory* mem, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ode_warning(vector_environment* env, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace kestrim
