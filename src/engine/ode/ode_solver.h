// The engine's implicit solver for stiff systems of ordinary differential
// equations dy/dt = f(t, y): variable-order, variable-step backward
// differentiation formulas in Nordsieck form with a Newton iteration on a
// dense linear system (Adams-Moulton formulas with functional iteration as
// the alternative).
//
// solver::create sets up a solver for N equations from y(t0) = y0,
// use_dense_linear_solver attaches the dense linear solver that the Newton
// iteration needs, integrate goes on to an output time and interpolate
// evaluates the solution or its derivatives inside the last step. The solver
// reaches its user only through the coupling (ode_coupling.h): the
// right-hand side, the Jacobian when the user gives one, the times reached
// and its messages, which are written as warnings of the coupling.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/ode/ode_coupling.h"

namespace kestrim::ode {

// Linear multistep method and the iteration that solves its corrector.
enum class method { adams, bdf };
enum class iteration { functional, newton };
// integrate returns at the output time (interpolated there) or after one
// internal step.
enum class task { normal, one_step };

enum class result {
  success,
  ill_input,            // illegal input, or a start that failed
  too_much_work,        // the internal steps of one call are used up
  too_much_accuracy,    // the tolerances are below what rounding allows
  error_test_failure,   // the error test failed repeatedly or with |h| = hmin
  convergence_failure,  // the corrector failed repeatedly or with |h| = hmin
};
enum class interpolation { okay, bad_k, bad_t, bad_dky };

// Where the dense linear solver takes the Jacobian from.
enum class jacobian_source { difference_quotients, from_coupling };

inline constexpr int adams_max_order = 12;
inline constexpr int bdf_max_order = 5;
// Entries of the history array and of the method coefficients.
inline constexpr int history_size = adams_max_order + 1;

struct settings {
  method lmm = method::bdf;
  iteration iter = iteration::newton;
  double relative_tolerance = 0.0;
  // The absolute tolerance of every component, unless absolute_tolerances
  // gives one per component.
  double absolute_tolerance = 0.0;
  std::vector<double> absolute_tolerances;
  int max_order = 0;               // > 0 lowers the method's largest order
  long max_steps = 0;              // > 0: internal steps per call (else 1000)
  int max_tiny_step_warnings = 0;  // != 0: t + h == t warnings given (else 10)
  double initial_step = 0.0;       // != 0: the first step (else estimated)
  // f(t0, y0), when the caller has it: the first call evaluates no f at the
  // start, and takes the start as a state f can be evaluated at.
  std::vector<double> initial_derivative;
  double min_step = 0.0;           // > 0: the smallest step
  double max_step = 0.0;           // > 0: the largest step
};

struct solver_memory;

class solver {
  struct token {
    explicit token() = default;
  };

 public:
  // A solver for y0.size() equations; none, after a warning to the
  // coupling, for illegal settings or a zero initial error weight.
  static std::unique_ptr<solver> create(coupling& user, double t0, std::span<const double> y0,
                                        const settings& s);
  solver(token, coupling& user, double t0, std::span<const double> y0, const settings& s);
  ~solver();
  solver(const solver&) = delete;
  solver& operator=(const solver&) = delete;

  // Attaches (again) the dense direct linear solver.
  void use_dense_linear_solver(jacobian_source source);

  // Integrates towards tout; yout receives the solution at the time t
  // returned. yout is also the iterate the next step starts from: the
  // caller passes back what the last call left in it.
  result integrate(double tout, std::span<double> yout, double& t, task itask = task::normal);
  // The k-th derivative of the solution at t, which lies inside the last
  // step, into dky.
  interpolation interpolate(double t, int k, std::span<double> dky);

  // The time and solution at the start of the last step attempt whose
  // check evaluation succeeded (t0 and y0 before any).
  double last_good_time() const;
  std::span<const double> last_good_state() const;

  // The solver's state, for inspection.
  int order() const;
  int max_order() const;
  long steps() const;
  long convergence_failures() const;
  double current_time() const;
  double last_step() const;  // the size of the last step taken
  long step_limit() const;   // the internal steps one call may take
  // The Jacobian the dense linear solver evaluated last (column-major);
  // empty before the first.
  std::span<const double> jacobian() const;
  double gamma() const;      // h / l[1] of the current attempt
  std::span<const double> history(int j) const;
  std::span<const double> error_weights() const;

 private:
  std::unique_ptr<solver_memory> memory_;
};

// Coefficients of the BDF method of order q for step h after the past steps
// (past_steps[1] the last one): l[0 .. q] and the test constants tq[1 .. 5];
// tq[1] and tq[3] only when order_wait is 1.
void bdf_coefficients(int q, double h, std::span<const double> past_steps, int order_wait,
                      std::span<double> l, std::span<double> tq);
// The same for the Adams-Moulton method.
void adams_coefficients(int q, double h, std::span<const double> past_steps, int order_wait,
                        std::span<double> l, std::span<double> tq);

}  // namespace kestrim::ode
