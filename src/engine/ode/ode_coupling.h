// What the implicit ODE solver needs from the one who uses it: the right-hand
// side f of dy/dt = f(t, y), the Jacobian df/dy when it has one, the times
// the integration reaches, and a place for its messages. The solver knows
// nothing else of its user.
#pragma once

#include <span>
#include <string>

#include "engine/ode/dense.h"

namespace kestrim::ode {

// What an evaluation of f is for: the derivatives, or only whether the
// state (t, y) is one the right-hand side can be evaluated at (the solver
// checks the state every attempt of a step starts from).
enum class evaluation { derivatives, check };

class coupling {
 public:
  virtual ~coupling() = default;

  // f(t, y) into ydot (a check need not write it). False when f cannot be
  // evaluated at (t, y): the solver treats the attempt like a corrector that
  // did not converge.
  virtual bool evaluate(double t, std::span<const double> y, std::span<double> ydot,
                        evaluation kind) = 0;

  // J := df/dy at (t, y) into the zeroed J, where fy = f(t, y); asked for
  // only when the solver's dense linear solver was told to take the
  // Jacobian from here. False when it cannot be formed: the attempt counts
  // as not converged.
  virtual bool jacobian(double /*t*/, std::span<const double> /*y*/,
                        std::span<const double> /*fy*/, dense_matrix& /*J*/) {
    return false;
  }

  // The integration has reached time t (the solver's own time, from its t0):
  // at the start, after every internal step of a call towards an output
  // time, and at that output time.
  virtual void reached(double /*t*/) {}

  // A message of the solver; the solver goes on after a warning. After an
  // error the integration cannot continue correctly: the user is expected
  // not to return (the solver goes on when it does).
  virtual void warning(const std::string& /*text*/) {}
  virtual void error(const std::string& /*text*/) {}
};

}  // namespace kestrim::ode
