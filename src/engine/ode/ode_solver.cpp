// Set-up, output control, interpolation and release of the implicit ODE
// solver. One step of the method is in ode_step.cpp, the dense linear
// solver in ode_dense_solver.cpp.

#include "engine/ode/ode_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <new>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr const char* MSG_MALLOC = "CVodeMalloc/CVReInit-- ";

std::string vformat(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  return buffer;
}

void warn_engine(vector_environment* env, const std::string& text) {
  if (env != nullptr && env->engine != nullptr) env->engine->report_warning(text);
}

// ewt[i] := 1 / (reltol |y[i]| + atol_i); false when some denominator is not
// positive.
bool set_error_weights(cvode_memory* mem, ode_vector* ycur, ode_vector* weights) {
  vec_abs(ycur, mem->work_vector);
  if (mem->itol == SS) {
    vec_scale(*mem->reltol, mem->work_vector, mem->work_vector);
    vec_add_const(mem->work_vector, *static_cast<double*>(mem->abstol), mem->work_vector);
  } else {
    vec_linear_sum(*mem->reltol, mem->work_vector, 1.0, static_cast<ode_vector*>(mem->abstol),
                   mem->work_vector);
  }
  if (vec_min(mem->work_vector) <= 0.0) return false;
  vec_inv(mem->work_vector, weights);
  return true;
}

void free_vectors(cvode_memory* mem) {
  vec_free(mem->ewt);
  vec_free(mem->correction);
  vec_free(mem->work_vector);
  vec_free(mem->f_work);
  for (int j = 0; j <= mem->max_order; ++j) vec_free(mem->history[j]);
  mem->ewt = mem->correction = mem->work_vector = mem->f_work = nullptr;
  for (auto& v : mem->history) v = nullptr;
}

bool allocate_vectors(cvode_memory* mem, vector_environment* env) {
  mem->ewt = vec_new(mem->n, env);
  mem->correction = vec_new(mem->n, env);
  mem->work_vector = vec_new(mem->n, env);
  mem->f_work = vec_new(mem->n, env);
  bool ok = mem->ewt && mem->correction && mem->work_vector && mem->f_work;
  for (int j = 0; j <= mem->max_order; ++j) {
    mem->history[j] = vec_new(mem->n, env);
    ok = ok && mem->history[j] != nullptr;
  }
  if (!ok) free_vectors(mem);
  return ok;
}

void write_statistics(cvode_memory* mem) {
  if (mem->iopt != nullptr) {
    long* iopt = mem->iopt;
    iopt[NST] = mem->step_count;
    iopt[NFE] = mem->f_evaluations;
    iopt[NSETUPS] = mem->setup_count;
    iopt[NNI] = mem->newton_iterations;
    iopt[NCFN] = mem->convergence_failures;
    iopt[NETF] = mem->error_test_failures;
    iopt[QU] = mem->last_order;
    iopt[QCUR] = mem->next_order;
    iopt[LENRW] = mem->n * (mem->max_order + 5) + 89;
    iopt[LENIW] = 40;
  }
  if (mem->ropt != nullptr) {
    double* ropt = mem->ropt;
    ropt[HU] = mem->hu;
    ropt[HCUR] = mem->next_step;
    ropt[TCUR] = mem->tcur;
    ropt[TOLSF] = mem->tolerance_scale;
  }
}

// Estimate of the first step towards tout; false when tout is too close.
bool initial_step(cvode_memory* mem, double tout, double& h0) {
  ode_coupling* coupling = coupling_of(mem);
  const double tdist = std::fabs(tout - mem->tcur);
  const double tround = mem->roundoff * std::max(std::fabs(mem->tcur), std::fabs(tout));
  if (tdist == 0.0 || tdist < 2.0 * tround) return false;
  const double sign = tout - mem->tcur < 0.0 ? -1.0 : 1.0;

  const double hlb = 100.0 * tround;
  // |f0| / (0.1 |y0| + atol)
  vec_abs(mem->history[0], mem->work_vector);
  vec_scale(0.1, mem->work_vector, mem->work_vector);
  if (mem->itol == SS)
    vec_add_const(mem->work_vector, *static_cast<double*>(mem->abstol), mem->work_vector);
  else
    vec_linear_sum(1.0, mem->work_vector, 1.0, static_cast<ode_vector*>(mem->abstol),
                   mem->work_vector);
  vec_div(mem->history[1], mem->work_vector, mem->work_vector);
  vec_abs(mem->work_vector, mem->work_vector);
  double hub = 0.1 * tdist;
  const double largest = vec_max_norm(mem->work_vector);
  if (hub * largest > 1.0) hub = 1.0 / largest;

  double hg = std::sqrt(hlb * hub);
  if (hub < hlb) {
    h0 = sign * hg;
    return true;
  }
  double hnew = hg;
  double last_good = hg;
  bool stopped = false;
  for (int count = 1; count <= 39; ++count) {
    const double hgs = hg * sign;
    vec_linear_sum(hgs, mem->history[1], 1.0, mem->history[0], mem->y);
    if (coupling != nullptr) coupling->cvode_failed = 0;
    mem->f(mem->n, mem->tcur + hgs, mem->y, mem->work_vector, mem->f_data);
    mem->f_evaluations += 1;
    const bool failed = coupling != nullptr && coupling->cvode_failed == 1;
    if (failed) {
      hnew = 0.5 * hg;
    } else {
      vec_linear_sum(1.0 / hgs, mem->work_vector, -1.0 / hgs, mem->history[1], mem->work_vector);
      const double yddnrm = vec_wrms_norm(mem->work_vector, mem->ewt);
      hnew = hub * hub * yddnrm > 2.0 ? std::sqrt(2.0 / yddnrm) : std::sqrt(hg * hub);
      last_good = hnew;
    }
    const double ratio = hnew / hg;
    if (ratio > 0.5 && ratio < 2.0) {
      stopped = true;
      break;
    }
    if (count > 1 && ratio > 2.0) {
      hnew = hg;
      stopped = true;
      break;
    }
    hg = hnew;
  }
  if (!stopped) hnew = last_good;
  h0 = sign * std::min(hub, std::max(hlb, 0.5 * hnew));
  return true;
}

// Checks and set-up of the first call; ILL_INPUT after a message, else 0.
int first_call(cvode_memory* mem, double tout) {
  if (mem->iter == NEWTON) {
    const char* missing = nullptr;
    if (mem->lsolver.init == nullptr) missing = "init";
    else if (mem->lsolver.setup == nullptr) missing = "setup";
    else if (mem->lsolver.solve == nullptr) missing = "solve";
    else if (mem->lsolver.free == nullptr) missing = "free";
    if (missing != nullptr) {
      ode_warning(mem, "CVode-- The linear solver's %s routine is NULL.\n\n", missing);
      return ILL_INPUT;
    }
    if (mem->lsolver.init(mem) != 0) {
      ode_warning(mem, "CVode-- The linear solver's init routine failed.\n\n");
      return ILL_INPUT;
    }
  }
  ode_coupling* coupling = coupling_of(mem);
  if (coupling != nullptr) coupling->cvode_sim_time = coupling->cvode_start_time + mem->tcur;
  mem->f(mem->n, mem->tcur, mem->history[0], mem->history[1], mem->f_data);
  mem->f_evaluations = 1;

  double h = 0.0;
  if (mem->options_in && mem->ropt != nullptr) h = mem->ropt[H0];
  if (h != 0.0) {
    if ((tout - mem->tcur) * h < 0.0) {
      ode_warning(mem, "CVode-- h0=%g and tout-t0=%g inconsistent.\n\n", h, tout - mem->tcur);
      return ILL_INPUT;
    }
  } else if (!initial_step(mem, tout, h)) {
    ode_warning(mem, "CVode-- tout=%g too close to t0=%g to start integration.\n\n", tout,
                mem->tcur);
    return ILL_INPUT;
  }
  const double limit = std::fabs(h) * mem->inverse_hmax;
  if (limit > 1.0) h /= limit;
  if (std::fabs(h) < mem->hmin) h = h < 0.0 ? -mem->hmin : mem->hmin;
  mem->h = h;
  mem->history_step = h;
  mem->next_step = h;
  vec_scale(h, mem->history[1], mem->history[1]);
  return 0;
}

}  // namespace

ode_coupling* coupling_of(cvode_memory* mem) {
  if (mem == nullptr || mem->env == nullptr || mem->env->engine == nullptr) return nullptr;
  return &mem->env->engine->kinetic_state;
}

void ode_warning(cvode_memory* mem, const char* format, ...) {
  if (mem == nullptr || mem->env == nullptr || mem->env->engine == nullptr) return;
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  warn_engine(mem->env, text);
}

void ode_warning(vector_environment* env, const char* format, ...) {
  if (env == nullptr || env->engine == nullptr) return;
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  warn_engine(env, text);
}

cvode_memory* CVodeMalloc(long n, rhs_function f, double t0, ode_vector* y0, int lmm, int iter,
                          int itol, double* reltol, void* abstol, void* f_data, FILE* errfp,
                          int opt_in, long iopt[], double ropt[], vector_environment* env) {
  if (y0 == nullptr) {
    ode_warning(env, "%sy0=NULL illegal.\n\n", MSG_MALLOC);
    return nullptr;
  }
  if (n < 1) {
    ode_warning(env, "%sN=%ld < 1 illegal.\n\n", MSG_MALLOC, n);
    return nullptr;
  }
  if (lmm != ADAMS && lmm != BDF) {
    ode_warning(env, "%slmm=%d illegal.\nThe legal values are ADAMS=%d and BDF=%d.\n\n",
                MSG_MALLOC, lmm, ADAMS, BDF);
    return nullptr;
  }
  if (iter != FUNCTIONAL && iter != NEWTON) {
    ode_warning(env, "%siter=%d illegal.\nThe legal values are FUNCTIONAL=%d and NEWTON=%d.\n\n",
                MSG_MALLOC, iter, FUNCTIONAL, NEWTON);
    return nullptr;
  }
  if (itol != SS && itol != SV) {
    ode_warning(env, "%sitol=%d illegal.\nThe legal values are SS=%d and SV=%d.\n\n", MSG_MALLOC,
                itol, SS, SV);
    return nullptr;
  }
  if (f == nullptr) {
    ode_warning(env, "%sf=NULL illegal.\n\n", MSG_MALLOC);
    return nullptr;
  }
  if (reltol == nullptr) {
    ode_warning(env, "%sreltol=NULL illegal.\n\n", MSG_MALLOC);
    return nullptr;
  }
  if (*reltol < 0.0) {
    ode_warning(env, "%s*reltol=%g < 0 illegal.\n\n", MSG_MALLOC, *reltol);
    return nullptr;
  }
  if (abstol == nullptr) {
    ode_warning(env, "%sabstol=NULL illegal.\n\n", MSG_MALLOC);
    return nullptr;
  }
  const bool negative_abstol = itol == SS ? *static_cast<double*>(abstol) < 0.0
                                          : vec_min(static_cast<ode_vector*>(abstol)) < 0.0;
  if (negative_abstol) {
    ode_warning(env, "%sSome abstol component < 0.0 illegal.\n\n", MSG_MALLOC);
    return nullptr;
  }
  if (opt_in != 0 && opt_in != 1) {
    ode_warning(env, "%soptIn=%d illegal.\nThe legal values are FALSE=%d and TRUE=%d.\n\n",
                MSG_MALLOC, opt_in, 0, 1);
    return nullptr;
  }
  if (opt_in == 1 && iopt == nullptr && ropt == nullptr) {
    ode_warning(env, "%soptIn=TRUE, but iopt=ropt=NULL.\n\n", MSG_MALLOC);
    return nullptr;
  }

  auto* mem = new (std::nothrow) cvode_memory;
  if (mem == nullptr) {
    ode_warning(env, "%sA memory request failed.\n\n", MSG_MALLOC);
    return nullptr;
  }
  mem->n = n;
  mem->f = f;
  mem->f_data = f_data;
  mem->lmm = lmm;
  mem->iter = iter;
  mem->itol = itol;
  mem->reltol = reltol;
  mem->abstol = abstol;
  mem->errfp = errfp != nullptr ? errfp : stdout;
  mem->env = env;
  mem->options_in = opt_in == 1;
  mem->iopt = iopt;
  mem->ropt = ropt;

  mem->max_order = lmm == ADAMS ? ADAMS_Q_MAX : BDF_Q_MAX;
  if (mem->options_in && iopt != nullptr && iopt[MAXORD] > 0)
    mem->max_order = std::min<int>(mem->max_order, static_cast<int>(iopt[MAXORD]));

  if (!allocate_vectors(mem, env)) {
    delete mem;
    ode_warning(env, "%sA memory request failed.\n\n", MSG_MALLOC);
    return nullptr;
  }
  if (!set_error_weights(mem, y0, mem->ewt)) {
    free_vectors(mem);
    delete mem;
    ode_warning(env, "%sSome initial ewt component = 0.0 illegal.\n\n", MSG_MALLOC);
    return nullptr;
  }

  mem->order = 1;
  mem->next_order = 1;
  mem->order_wait = 2;
  mem->max_step_ratio = 10000.0;
  mem->tcur = t0;
  vec_scale(1.0, y0, mem->history[0]);
  mem->roundoff = unit_roundoff();
  mem->hmin = 0.0;
  mem->inverse_hmax = 0.0;
  mem->max_tiny_step_warnings = 10;
  mem->max_steps = 1000;
  if (mem->options_in) {
    if (ropt != nullptr && ropt[HMIN] > 0.0) mem->hmin = ropt[HMIN];
    if (iopt != nullptr && iopt[MXHNIL] != 0) mem->max_tiny_step_warnings = static_cast<int>(iopt[MXHNIL]);
    if (iopt != nullptr && iopt[MXSTEP] > 0) mem->max_steps = iopt[MXSTEP];
  } else if (ropt != nullptr) {
    ropt[H0] = 0.0;
  }
  mem->max_corrections = 3;
  mem->tolerance_scale = 1.0;
  write_statistics(mem);
  return mem;
}

int CVode(cvode_memory* mem, double tout, ode_vector* yout, double* t, int itask) {
  if (mem == nullptr) return NO_SOLVER_MEMORY;  // no engine to tell
  if (yout == nullptr) {
    ode_warning(mem, "CVode-- yout=NULL illegal.\n\n");
    return ILL_INPUT;
  }
  if (t == nullptr) {
    ode_warning(mem, "CVode-- t=NULL illegal.\n\n");
    return ILL_INPUT;
  }
  if (itask != NORMAL && itask != ONE_STEP) {
    ode_warning(mem, "CVode-- itask=%d illegal.\nThe legal values are NORMAL=%d and ONE_STEP=%d.\n\n",
                itask, NORMAL, ONE_STEP);
    return ILL_INPUT;
  }
  if (mem->options_in && mem->ropt != nullptr && mem->ropt[HMAX] > 0.0) {
    mem->inverse_hmax = 1.0 / mem->ropt[HMAX];
    if (mem->hmin * mem->inverse_hmax > 1.0) {
      ode_warning(mem, "CVode-- Inconsistent step size limits:\nropt[HMIN]=%g > ropt[HMAX]=%g.\n\n",
                  mem->hmin, mem->ropt[HMAX]);
      return ILL_INPUT;
    }
  }
  mem->y = yout;
  *t = mem->tcur;
  ode_coupling* coupling = coupling_of(mem);

  if (mem->step_count == 0) {
    const int result = first_call(mem, tout);
    if (result != 0) return result;
  }

  if (itask == NORMAL && mem->step_count > 0 && (mem->tcur - tout) * mem->h >= 0.0) {
    *t = tout;
    if (CVodeDky(mem, tout, 0, yout) != OKAY) {
      ode_warning(mem, "CVode-- Trouble interpolating at tout = %g.\ntout too far back in direction of integration.\n\n",
                  tout);
      return ILL_INPUT;
    }
    return SUCCESS;
  }

  int result = SUCCESS;
  for (long i = 0;; ) {
    if (mem->step_count > 0 && !set_error_weights(mem, mem->history[0], mem->ewt)) {
      ode_warning(mem, "CVode-- At t=%g, some ewt component has become <= 0.0.\n\n", mem->tcur);
      result = ILL_INPUT;
      break;
    }
    if (i >= mem->max_steps) {
      result = TOO_MUCH_WORK;
      break;
    }
    mem->tolerance_scale = mem->roundoff * vec_wrms_norm(mem->history[0], mem->ewt);
    if (mem->tolerance_scale > 1.0) {
      ode_warning(mem, "CVode-- At t=%g, too much accuracy requested.\n\n", mem->tcur);
      mem->tolerance_scale *= 2.0;
      result = TOO_MUCH_ACC;
      break;
    }
    if (mem->tcur + mem->h == mem->tcur) {
      mem->tiny_step_warnings += 1;
      if (mem->tiny_step_warnings <= mem->max_tiny_step_warnings)
        ode_warning(mem, "CVode-- Warning.. internal t=%g and step size h=%g\nare such that t + h == t on the next step.\nThe solver will continue anyway.\n\n",
                    mem->tcur, mem->h);
      if (mem->tiny_step_warnings == mem->max_tiny_step_warnings)
        ode_warning(mem, "CVode-- The above warning has been issued %d times and will not be\nissued again for this problem.\n\n",
                    mem->max_tiny_step_warnings);
    }
    const int step_result = cvode_step(mem);
    if (step_result != 0) {
      vec_prod(mem->correction, mem->ewt, mem->work_vector);
      vec_abs(mem->work_vector, mem->work_vector);
      switch (step_result) {
        case -1:
          ode_warning(mem, "CVode-- At t=%g and step size h=%g, the error test\nfailed repeatedly or with |h| = hmin.\n\n",
                      mem->tcur, mem->h);
          result = ERR_FAILURE;
          break;
        case -2:
          ode_warning(mem, "CVode-- At t=%g and step size h=%g, the corrector\nconvergence failed repeatedly or with |h| = hmin.\n\n",
                      mem->tcur, mem->h);
          result = CONV_FAILURE;
          break;
        case -3:
          ode_warning(mem, "CVode-- At t=%g, the setup routine failed in an unrecoverable manner.\n\n",
                      mem->tcur);
          result = SETUP_FAILURE;
          break;
        default:
          ode_warning(mem, "CVode-- At t=%g, the solve routine failed in an unrecoverable manner.\n\n",
                      mem->tcur);
          result = SOLVE_FAILURE;
          break;
      }
      break;
    }
    if (itask == ONE_STEP) {
      vec_scale(1.0, mem->history[0], yout);
      *t = mem->tcur;
      write_statistics(mem);
      return SUCCESS;
    }
    if (coupling != nullptr) coupling->cvode_sim_time = coupling->cvode_start_time + mem->tcur;
    ++i;
    if ((mem->tcur - tout) * mem->h >= 0.0) {
      if (coupling != nullptr) coupling->cvode_sim_time = coupling->cvode_start_time + tout;
      *t = tout;
      CVodeDky(mem, tout, 0, yout);
      write_statistics(mem);
      return SUCCESS;
    }
  }
  *t = mem->tcur;
  vec_scale(1.0, mem->history[0], yout);
  write_statistics(mem);
  return result;
}

int CVodeDky(cvode_memory* mem, double t, int k, ode_vector* dky) {
  if (mem == nullptr) return DKY_NO_MEM;
  if (dky == nullptr) {
    ode_warning(mem, "CVodeDky-- dky=NULL illegal.\n\n");
    return BAD_DKY;
  }
  if (k < 0 || k > mem->order) {
    ode_warning(mem, "CVodeDky-- k=%d illegal.\n\n", k);
    return BAD_K;
  }
  double tfuzz = 100.0 * mem->roundoff * (std::fabs(mem->tcur) + std::fabs(mem->hu));
  if (mem->hu < 0.0) tfuzz = -tfuzz;
  const double tp = mem->tcur - mem->hu - tfuzz;
  const double tn1 = mem->tcur + tfuzz;
  if ((t - tp) * (t - tn1) > 0.0) {
    ode_warning(mem, "CVodeDky-- t=%g illegal.\nt not in interval tcur-hu=%g to tcur=%g.\n\n", t,
                mem->tcur - mem->hu, mem->tcur);
    return BAD_T;
  }
  const double s = (t - mem->tcur) / mem->h;
  for (int j = mem->order; j >= k; --j) {
    double c = 1.0;
    for (int i = j; i >= j - k + 1; --i) c *= i;
    if (j == mem->order)
      vec_scale(c, mem->history[mem->order], dky);
    else
      vec_linear_sum(c, mem->history[j], s, dky, dky);
  }
  if (k == 0) return OKAY;
  vec_scale(real_power_int(mem->h, -k), dky, dky);
  return OKAY;
}

void CVodeRelease(cvode_memory* mem) {
  if (mem == nullptr) return;
  free_vectors(mem);
  if (mem->iter == NEWTON && mem->lsolver.free != nullptr) mem->lsolver.free(mem);
  delete mem;
}

}  // namespace kestrim
