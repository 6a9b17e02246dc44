// Speed of the SLAP-compatible solvers on finite-element matrices, beside
// Eigen's and PETSc's preconditioned Krylov solvers on the same matrices
// and tolerance.
//
// References, all on one thread:
//   Eigen with its simple preconditioners: CG with Jacobi and with
//     natural-ordering incomplete Cholesky, BiCGSTAB with Jacobi; and, as
//     before, CG with AMD-ordered incomplete Cholesky and BiCGSTAB with
//     threshold incomplete LU (IncompleteLUT).
//   PETSc (one process, when installed): CG with ICC(0) on the pressure
//     matrices and GMRES(10) with ILU(0), preconditioned on the right, on
//     the transport matrices: the methods and preconditioners of DSICCG and
//     DSLUGM, with the same test on the true residual.
//
// Matrices: the Q1 pressure (symmetric diffusion) matrix and the upwinded
// advection-diffusion transport matrix (grid Peclet 2) on a 2-D mesh of
// 200 x 100 nodes (9-point stencil) and a 3-D mesh of 40 x 40 x 40 nodes
// (27-point stencil).  Every solve starts from zero with the test
// ||b - A x|| / ||b|| < 1e-8 (ITOL 1; Eigen's own test is the same).
//
// Time: one whole solve (factorisation and iterations).  Counters: iters
// (iterations of one solve), setup_ms (factorisation), iter_us (time per
// iteration, setup excluded), matvec_us (one matrix-vector product in column
// storage, timed between the solves), iter_per_matvec (their ratio),
// gather_us (the same product gathered by columns, as DSICCG takes it for a
// matrix with symmetric values).  Eigen
// runs on one thread, like the simulator's solves.
//
// Build and run: cmake -S . -B build-bench -DTERVA_BUILD_BENCH=ON
//   && cmake --build build-bench --target bench_slap
//   && build-bench/bench/bench_slap
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>

#ifdef TERVA_BENCH_PETSC
#include <petscksp.h>
#endif

#include "../tests/slap/fe_matrices.h"
#include "../tests/slap/solver_call.h"
#include "slap/slap_internal.h"

namespace {

using slaptest::ColumnMatrix;
using slaptest::Grid;
using slaptest::Method;
using EigenMatrix = Eigen::SparseMatrix<double>;
using EigenRowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor>;
using Clock = std::chrono::steady_clock;

constexpr double kTol = 1e-8;

struct Problem {
  std::string name;
  ColumnMatrix m;
  std::vector<double> b;
  EigenMatrix e;
  EigenRowMatrix er;
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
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
  p.er = p.e;
  p.er.makeCompressed();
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
class FactorOnly {
 public:
  FactorOnly(const Problem& p, Method method) : cm_(view(p.m)), ic_(method == Method::CG) {
    long long ni = 0, nr = 0;
    if (ic_)
      slap::detail::IcFactor::lengths(cm_, ni, nr);
    else
      slap::detail::IluFactor::lengths(cm_, ni, nr);
    iw_.resize(ni);
    rw_.resize(nr);
  }
  double time() {
    const auto t0 = Clock::now();
    if (ic_) {
      slap::detail::IcFactor f;
      f.build(cm_, iw_.data(), rw_.data());
    } else {
      slap::detail::IluFactor f;
      f.build(cm_, iw_.data(), rw_.data());
    }
    return seconds_since(t0);
  }

 private:
  slap::detail::ColMatrix cm_;
  bool ic_;
  std::vector<int> iw_;
  std::vector<double> rw_;
};

// Times of the solves with, after each solve, matrix-vector products in
// column storage, so that both see the same machine load.
class Timing {
 public:
  explicit Timing(const Problem& p)
      : p_(p), cm_(view(p.m)), y_(p.m.n), symmetric_(slap::detail::symmetric_values(cm_)) {}
  void add(benchmark::State& state, double solve_s, double setup_s) {
    state.SetIterationTime(solve_s);
    solve_ += solve_s;
    setup_ += setup_s;
    constexpr int kReps = 10;
    const auto t0 = Clock::now();
    for (int r = 0; r < kReps; ++r) {
      slap::detail::matvec(cm_, p_.b.data(), y_.data());
      benchmark::DoNotOptimize(y_.data());
    }
    matvec_ += seconds_since(t0) / kReps;
    if (symmetric_) {
      const auto t1 = Clock::now();
      for (int r = 0; r < kReps; ++r) {
        slap::detail::matvec_symmetric(cm_, p_.b.data(), y_.data());
        benchmark::DoNotOptimize(y_.data());
      }
      gather_ += seconds_since(t1) / kReps;
    }
    ++count_;
  }
  void report(benchmark::State& state, int iters) const {
    const double solve = solve_ / count_, setup = setup_ / count_, matvec = matvec_ / count_;
    const double per_iter = iters > 0 ? (solve - setup) / iters : 0.0;
    state.counters["iters"] = iters;
    state.counters["setup_ms"] = setup * 1e3;
    state.counters["iter_us"] = per_iter * 1e6;
    state.counters["matvec_us"] = matvec * 1e6;
    state.counters["iter_per_matvec"] = per_iter / matvec;
    if (symmetric_) state.counters["gather_us"] = gather_ / count_ * 1e6;
  }

 private:
  const Problem& p_;
  slap::detail::ColMatrix cm_;
  std::vector<double> y_;
  bool symmetric_;  // the products of DSICCG are gathered by columns
  double solve_ = 0.0, setup_ = 0.0, matvec_ = 0.0, gather_ = 0.0;
  int count_ = 0;
};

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
  FactorOnly factor(p, method);
  Timing timing(p);
  int iter = 0, ierr = 0;
  double err = 0.0;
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
    const double solve_s = seconds_since(t0);
    benchmark::DoNotOptimize(x.data());
    timing.add(state, solve_s, factor.time());
  }
  if (ierr != 0) {
    const std::string text = "IERR = " + std::to_string(ierr);
    state.SkipWithError(text.c_str());
  }
  timing.report(state, iter);
}

template <class Solver, class Matrix>
void run_eigen(benchmark::State& state, const Problem& p, const Matrix& a, Solver& solver) {
  Eigen::setNbThreads(1);
  const Eigen::Map<const Eigen::VectorXd> b(p.b.data(), p.m.n);
  Eigen::VectorXd x(p.m.n);
  solver.setTolerance(kTol);
  solver.setMaxIterations(5000);
  Timing timing(p);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    solver.compute(a);
    const double setup_s = seconds_since(t0);
    x.setZero();
    x = solver.solveWithGuess(b, x);
    const double solve_s = seconds_since(t0);
    benchmark::DoNotOptimize(x.data());
    timing.add(state, solve_s, setup_s);
  }
  if (solver.info() != Eigen::Success) state.SkipWithError("no convergence");
  timing.report(state, static_cast<int>(solver.iterations()));
}

template <class Matrix>
void eigen_cg(benchmark::State& state, const Problem& p, const Matrix& a) {
  Eigen::ConjugateGradient<Matrix, Eigen::Lower | Eigen::Upper, Eigen::IncompleteCholesky<double>>
      solver;
  run_eigen(state, p, a, solver);
}

// range(1): 0 column-major, 1 row-major storage.
void BM_EigenCG(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)));
  const bool rows = state.range(1) == 1;
  state.SetLabel(p.name + (rows ? " Eigen CG + IncompleteCholesky, row-major"
                                 : " Eigen CG + IncompleteCholesky, column-major"));
  if (rows)
    eigen_cg(state, p, p.er);
  else
    eigen_cg(state, p, p.e);
}

template <class Matrix>
void eigen_bicgstab(benchmark::State& state, const Problem& p, const Matrix& a, double droptol,
                    int fill) {
  Eigen::BiCGSTAB<Matrix, Eigen::IncompleteLUT<double>> solver;
  solver.preconditioner().setDroptol(droptol);
  solver.preconditioner().setFillfactor(fill);
  run_eigen(state, p, a, solver);
}

// IncompleteLUT with drop tolerance 10^-range(1) and fill factor range(2);
// range(3): 0 column-major, 1 row-major storage.
void BM_EigenBiCGSTAB(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)));
  const double droptol = std::pow(10.0, -static_cast<double>(state.range(1)));
  const int fill = static_cast<int>(state.range(2));
  const bool rows = state.range(3) == 1;
  std::string label = p.name + " Eigen BiCGSTAB + IncompleteLUT(1e-";
  label += std::to_string(state.range(1));
  label += ", ";
  label += std::to_string(fill);
  label += rows ? "), row-major" : "), column-major";
  state.SetLabel(label);
  if (rows)
    eigen_bicgstab(state, p, p.er, droptol, fill);
  else
    eigen_bicgstab(state, p, p.e, droptol, fill);
}

// Eigen's simple preconditioners.  range(1): 0 CG + Jacobi, 1 CG +
// natural-ordering incomplete Cholesky, 2 BiCGSTAB + Jacobi.
void BM_EigenSimple(benchmark::State& state) {
  const Problem& p = problem(static_cast<int>(state.range(0)));
  using Jacobi = Eigen::DiagonalPreconditioner<double>;
  using NaturalIC = Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::NaturalOrdering<int>>;
  switch (state.range(1)) {
    case 0: {
      state.SetLabel(p.name + " Eigen CG + Jacobi");
      Eigen::ConjugateGradient<EigenMatrix, Eigen::Lower | Eigen::Upper, Jacobi> solver;
      run_eigen(state, p, p.e, solver);
      break;
    }
    case 1: {
      state.SetLabel(p.name + " Eigen CG + IncompleteCholesky, natural ordering");
      Eigen::ConjugateGradient<EigenMatrix, Eigen::Lower | Eigen::Upper, NaturalIC> solver;
      run_eigen(state, p, p.e, solver);
      break;
    }
    default: {
      state.SetLabel(p.name + " Eigen BiCGSTAB + Jacobi");
      Eigen::BiCGSTAB<EigenRowMatrix, Jacobi> solver;
      run_eigen(state, p, p.er, solver);
      break;
    }
  }
}

void simple_args(benchmark::internal::Benchmark* b) {
  for (int id : {kPressure2D, kPressure3D}) {
    b->Args({id, 0});
    b->Args({id, 1});
  }
  for (int id : {kTransport2D, kTransport3D}) b->Args({id, 2});
}

#ifdef TERVA_BENCH_PETSC
// PETSc on one process: CG + ICC(0) (pressure) or GMRES(10) + ILU(0) on the
// right (transport), stopping at ||b - A x|| / ||b|| < kTol from x = 0.  Each
// solve builds the factor anew, as the simulator's solvers do.
void BM_Petsc(benchmark::State& state) {
  static const bool started = [] {
    PetscInitializeNoArguments();
    PetscPopSignalHandler();
    return true;
  }();
  (void)started;
  const int id = static_cast<int>(state.range(0));
  const Problem& p = problem(id);
  const bool cg = id == kPressure2D || id == kPressure3D;
  state.SetLabel(p.name + (cg ? " PETSc CG + ICC(0)" : " PETSc GMRES(10) + ILU(0), right"));
  // Rows of A (compressed rows, 0-based) from the column storage.
  const int n = p.m.n;
  std::vector<PetscInt> rowptr(n + 1, 0), cols(p.m.a.size());
  std::vector<PetscScalar> vals(p.m.a.size());
  for (int q = 0; q < p.m.nelt(); ++q) ++rowptr[p.m.ia[q]];
  for (int i = 0; i < n; ++i) rowptr[i + 1] += rowptr[i];
  {
    std::vector<PetscInt> fill(rowptr.begin(), rowptr.end() - 1);
    for (int j = 0; j < n; ++j)
      for (int q = p.m.ja[j] - 1; q < p.m.ja[j + 1] - 1; ++q) {
        const PetscInt at = fill[p.m.ia[q] - 1]++;
        cols[at] = j;
        vals[at] = p.m.a[q];
      }
  }
  Mat A;
  MatCreateSeqAIJWithArrays(PETSC_COMM_SELF, n, n, rowptr.data(), cols.data(), vals.data(), &A);
  Vec b, x;
  VecCreateSeqWithArray(PETSC_COMM_SELF, 1, n, p.b.data(), &b);
  VecCreateSeq(PETSC_COMM_SELF, n, &x);
  // A new solver object for every solve, so that each one factorises.
  const auto make = [cg]() {
    KSP ksp;
    KSPCreate(PETSC_COMM_SELF, &ksp);
    PC pc;
    KSPGetPC(ksp, &pc);
    if (cg) {
      KSPSetType(ksp, KSPCG);
      PCSetType(pc, PCICC);
    } else {
      KSPSetType(ksp, KSPGMRES);
      KSPGMRESSetRestart(ksp, 10);
      KSPSetPCSide(ksp, PC_RIGHT);
      PCSetType(pc, PCILU);
    }
    PCFactorSetLevels(pc, 0);
    KSPSetNormType(ksp, KSP_NORM_UNPRECONDITIONED);
    KSPSetTolerances(ksp, kTol, 0.0, 1e300, 5000);
    KSPSetInitialGuessNonzero(ksp, PETSC_FALSE);
    return ksp;
  };
  Timing timing(p);
  KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
  PetscInt its = 0;
  for (auto _ : state) {
    KSP ksp = make();
    const auto t0 = Clock::now();
    KSPSetOperators(ksp, A, A);
    KSPSetUp(ksp);
    const double setup_s = seconds_since(t0);
    KSPSolve(ksp, b, x);
    const double solve_s = seconds_since(t0);
    timing.add(state, solve_s, setup_s);
    KSPGetConvergedReason(ksp, &reason);
    KSPGetIterationNumber(ksp, &its);
    KSPDestroy(&ksp);
  }
  if (reason <= 0) state.SkipWithError("no convergence");
  timing.report(state, static_cast<int>(its));
  VecDestroy(&x);
  VecDestroy(&b);
  MatDestroy(&A);
}
#endif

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

void cg_args(benchmark::internal::Benchmark* b) {
  for (int id : {kPressure2D, kPressure3D})
    for (int rows : {0, 1}) b->Args({id, rows});
}

void bicgstab_args(benchmark::internal::Benchmark* b) {
  for (int id : {kTransport2D, kTransport3D}) {
    for (auto [drop, fill] : {std::pair{2, 1}, {3, 1}, {4, 2}, {6, 5}}) b->Args({id, drop, fill, 0});
    b->Args({id, 2, 1, 1});
  }
}

}  // namespace

BENCHMARK(BM_Slap)->Apply(slap_args)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenSimple)->Apply(simple_args)->UseManualTime()->Unit(benchmark::kMillisecond);
#ifdef TERVA_BENCH_PETSC
BENCHMARK(BM_Petsc)
    ->Arg(kPressure2D)
    ->Arg(kTransport2D)
    ->Arg(kPressure3D)
    ->Arg(kTransport3D)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_EigenCG)->Apply(cg_args)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenBiCGSTAB)
    ->Apply(bicgstab_args)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
