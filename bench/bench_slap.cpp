// Speed of the SLAP-compatible solvers on finite-element matrices, beside
// Eigen's preconditioned Krylov solvers on the same matrices and tolerance.
//
// Matrices: the Q1 pressure (symmetric diffusion) matrix and the upwinded
// advection-diffusion transport matrix (grid Peclet 2) on a 2-D mesh of
// 200 x 100 nodes (9-point stencil) and a 3-D mesh of 40 x 40 x 40 nodes
// (27-point stencil).  Every solve starts from zero with the test
// ||b - A x|| / ||b|| < 1e-8 (ITOL 1; Eigen's own test is the same).
//
// Counters: iters (iterations of one solve), setup_ms (factorisation),
// iter_us (time per iteration, setup excluded), iter_per_matvec (one
// preconditioned iteration over one matrix-vector product of the same
// matrix).  Eigen runs on one thread, like the simulator's solves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <eigen3/Eigen/IterativeLinearSolvers>
#include <eigen3/Eigen/Sparse>

#include "../tests/slap/fe_matrices.h"
#include "../tests/slap/solver_call.h"
#include "slap/slap_internal.h"

namespace {

using slaptest::ColumnMatrix;
using slaptest::Grid;
using slaptest::Method;
using EigenMatrix = Eigen::SparseMatrix<double>;
using Clock = std::chrono::steady_clock;

constexpr double kTol = 1e-8;

struct Problem {
  std::string name;
  ColumnMatrix m;
  std::vector<double> b;
  EigenMatrix e;
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Smallest time of `reps` runs of f.
template <class F>
double min_time(int reps, F f) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

slap::detail::ColMatrix view(const ColumnMatrix& m) {
  return {m.n, m.nelt(), m.ia.data(), m.ja.data(), m.a.data()};
}

Problem make(const std::string& name, ColumnMatrix m) {
  Problem p;
  p.name = name;
  p.m = std::move(m);
  p.b = slaptest::smooth_rhs(p.m.n);
  std::vector<Eigen::Triplet<double>> t;
  t.reserve(p.m.a.size());
  for (int j = 0; j < p.m.n; ++j)
    for (int q = p.m.ja[j]; q < p.m.ja[j + 1]; ++q)
      t.emplace_back(p.m.ia[q - 1] - 1, j, p.m.a[q - 1]);
  p.e.resize(p.m.n, p.m.n);
  p.e.setFromTriplets(t.begin(), t.end());
  p.e.makeCompressed();
  return p;
}

enum ProblemId { kPressure2D, kTransport2D, kPressure3D, kTransport3D };

const Problem& problem(int id) {
  static std::vector<Problem> all;
  if (all.empty()) {
    const Grid g2{200, 100, 1, 1.0, 1.0, 1.0};
    const Grid g3{40, 40, 40, 1.0, 1.0, 1.0};
    all.push_back(make("pressure-2D", slaptest::pressure_matrix(g2)));
    all.push_back(make("transport-2D", slaptest::transport_matrix(g2)));
    all.push_back(make("pressure-3D", slaptest::pressure_matrix(g3)));
    all.push_back(make("transport-3D", slaptest::transport_matrix(g3)));
  }
  return all[id];
}

// Factorisation alone, as the solver builds it at the start of a call.
template <class Factor>
double factor_time(const Problem& p) {
  const auto cm = view(p.m);
  long long ni = 0, nr = 0;
  Factor::lengths(cm, ni, nr);
  std::vector<int> iw(ni);
  std::vector<double> rw(nr);
  return min_time(5, [&] {
    Factor f;
    f.build(cm, iw.data(), rw.data());
  });
}

double factor_time(const Problem& p, Method method) {
  return method == Method::CG ? factor_time<slap::detail::IcFactor>(p)
                              : factor_time<slap::detail::IluFactor>(p);
}

// Mean time of one matrix-vector product in column storage, measured beside
// each solve so that both see the same machine load.
double matvec_time(const Problem& p) {
  const auto cm = view(p.m);
  std::vector<double> y(p.m.n);
  constexpr int kReps = 200;
  const auto t0 = Clock::now();
  for (int r = 0; r < kReps; ++r) {
    slap::detail::matvec(cm, p.b.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  return seconds_since(t0) / kReps;
}

void set_counters(benchmark::State& state, const Problem& p, int iters, double solve_s,
                  double setup_s) {
  const double per_iter = iters > 0 ? (solve_s - setup_s) / iters : 0.0;
  const double matvec_s = matvec_time(p);
  state.counters["iters"] = iters;
  state.counters["setup_ms"] = setup_s * 1e3;
  state.counters["iter_us"] = per_iter * 1e6;
  state.counters["iter_per_matvec"] = per_iter / matvec_s;
  state.counters["matvec_us"] = matvec_s * 1e6;
}

void BM_Slap(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)));
  const auto method = static_cast<Method>(state.range(1));
  const int nsave = static_cast<int>(state.range(2));
  std::string label = p.name + " " + slaptest::method_name(method);
  if (method != Method::CG) {
    label += '(';
    label += std::to_string(nsave);
    label += ')';
  }
  state.SetLabel(label);
  const auto [leniw, lenw] = slaptest::booked_lengths(method, p.m.n, p.m.nelt(), nsave);
  std::vector<int> iwork(leniw);
  std::vector<double> rwork(lenw);
  std::vector<double> x(p.m.n);
  int iter = 0, ierr = 0;
  double err = 0.0, total = 0.0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    double tol = kTol;
    const auto t0 = Clock::now();
    switch (method) {
      case Method::CG:
        slap::DSICCG(p.m.n, p.b.data(), x.data(), p.m.nelt(), p.m.ia.data(), p.m.ja.data(),
                     p.m.a.data(), 0, 1, tol, 5000, iter, err, ierr, 0, rwork.data(), lenw,
                     iwork.data(), leniw);
        break;
      case Method::GMRES:
        slap::DSLUGM(p.m.n, p.b.data(), x.data(), p.m.nelt(), p.m.ia.data(), p.m.ja.data(),
                     p.m.a.data(), 0, nsave, 1, tol, 5000, iter, err, ierr, 0, rwork.data(),
                     lenw, iwork.data(), leniw);
        break;
      case Method::Orthomin:
        slap::DSLUOM(p.m.n, p.b.data(), x.data(), p.m.nelt(), p.m.ia.data(), p.m.ja.data(),
                     p.m.a.data(), 0, nsave, 1, tol, 5000, iter, err, ierr, 0, rwork.data(),
                     lenw, iwork.data(), leniw);
        break;
    }
    total += seconds_since(t0);
    benchmark::DoNotOptimize(x.data());
  }
  if (ierr != 0) {
    const std::string text = "IERR = " + std::to_string(ierr);
    state.SkipWithError(text.c_str());
  }
  set_counters(state, p, iter, total / state.iterations(), factor_time(p, method));
}

template <class Solver>
void run_eigen(benchmark::State& state, const Problem& p, Solver& solver) {
  Eigen::setNbThreads(1);
  const Eigen::Map<const Eigen::VectorXd> b(p.b.data(), p.m.n);
  Eigen::VectorXd x(p.m.n);
  solver.setTolerance(kTol);
  solver.setMaxIterations(5000);
  double total = 0.0, setup = 1e300;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    solver.compute(p.e);
    setup = std::min(setup, seconds_since(t0));
    x.setZero();
    x = solver.solveWithGuess(b, x);
    total += seconds_since(t0);
    benchmark::DoNotOptimize(x.data());
  }
  if (solver.info() != Eigen::Success) state.SkipWithError("no convergence");
  set_counters(state, p, static_cast<int>(solver.iterations()), total / state.iterations(), setup);
}

void BM_EigenCG(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)));
  state.SetLabel(p.name + " Eigen CG + IncompleteCholesky");
  Eigen::ConjugateGradient<EigenMatrix, Eigen::Lower | Eigen::Upper,
                           Eigen::IncompleteCholesky<double>>
      solver;
  run_eigen(state, p, solver);
}

// IncompleteLUT with drop tolerance 10^-range(1) and fill factor range(2).
void BM_EigenBiCGSTAB(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)));
  const double droptol = std::pow(10.0, -static_cast<double>(state.range(1)));
  const int fill = static_cast<int>(state.range(2));
  state.SetLabel(p.name + " Eigen BiCGSTAB + IncompleteLUT(1e-" +
                 std::to_string(state.range(1)) + ", " + std::to_string(fill) + ")");
  Eigen::BiCGSTAB<EigenMatrix, Eigen::IncompleteLUT<double>> solver;
  solver.preconditioner().setDroptol(droptol);
  solver.preconditioner().setFillfactor(fill);
  run_eigen(state, p, solver);
}

void slap_args(benchmark::internal::Benchmark* b) {
  for (int id : {kPressure2D, kPressure3D}) b->Args({id, static_cast<int>(Method::CG), 0});
  for (int id : {kTransport2D, kTransport3D}) {
    b->Args({id, static_cast<int>(Method::GMRES), 10});
    b->Args({id, static_cast<int>(Method::Orthomin), 10});
    b->Args({id, static_cast<int>(Method::Orthomin), 5});
  }
  // The Krylov methods on the pressure matrix as well.
  for (int id : {kPressure2D, kPressure3D}) b->Args({id, static_cast<int>(Method::GMRES), 10});
}

void bicgstab_args(benchmark::internal::Benchmark* b) {
  for (int id : {kTransport2D, kTransport3D})
    for (auto [drop, fill] : {std::pair{2, 1}, {3, 1}, {4, 2}, {6, 5}}) b->Args({id, drop, fill});
}

}  // namespace

BENCHMARK(BM_Slap)->Apply(slap_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenCG)->Arg(kPressure2D)->Arg(kPressure3D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenBiCGSTAB)->Apply(bicgstab_args)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
