// Speed of the global assembly and the linear solution of the simulator:
// the pressure equation and one transport equation on a 2-D mesh of
// 200 x 100 nodes and a 3-D mesh of 40 x 40 x 40 nodes, in band, SLAP
// Column and SLAP Triad storage, through the simulator's own assemblers and
// its solver dispatch (SOLDSP), beside Eigen's preconditioned Krylov solvers
// on the same matrices.
//
// Element arrays: Q1 diffusion on unit cells with an element conductivity
// that varies over two orders of magnitude (pressure); Q1 diffusion,
// Galerkin advection at grid Peclet number about 4.6 and streamline upwind
// diffusion (transport).  Nodewise terms: storage on every diagonal, and
// specified pressures on the face x = 0 as penalty terms.  Every iterative
// solve starts from zero with ||b - A x|| / ||b|| < 1e-8 (ITOL 1, also for
// GMRES, so that all solvers and Eigen stop on the same test).
//
// BM_Assemble: one assembly of all elements (matrix cleared first).
// BM_Solve: one SOLDSP call; with triad storage it includes the
//   permutation of the freshly assembled values into column order.
//   Counters: iters, setup_ms (incomplete factorisation alone), iter_us
//   (time per iteration, setup excluded), matvec_us (one product with the
//   column form of the matrix), iter_per_matvec.
// BM_Eigen: Eigen CG + IncompleteCholesky (pressure) or BiCGSTAB +
//   IncompleteLUT (transport), one thread, factorisation and solve.
// Band storage of the 3-D mesh (2 x 1.7 GB and a factorisation of about
// 1.7e11 operations) is left out.
//
// The simulator writes its solver lines to the console, so this program
// sends standard output to /dev/null and its report to standard error (or
// to --benchmark_out).
//
// Build and run: cmake -S . -B build-bench -DTERVA_BUILD_BENCH=ON
//   && cmake --build build-bench --target bench_fem && build-bench/bench/bench_fem
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>

#include "fem/fem_mesh.h"
#include "fem/linear_solution.h"
#include "slap/slap_internal.h"

namespace {

using namespace femtest;
using Clock = std::chrono::steady_clock;

constexpr double kTol = 1e-8;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

enum class Equation { Pressure, Transport };

struct MeshSize {
  int nx, ny, nz;
};
constexpr MeshSize kMeshes[2] = {{200, 100, 1}, {40, 40, 40}};

const char* MeshName(int mesh) { return mesh == 0 ? "2-D 200x100" : "3-D 40x40x40"; }

// The system of one equation on one mesh in one storage kind, assembled
// through the real assemblers, with its values and right-hand side kept.
class System {
 public:
  System(int mesh, Storage kind, Equation eq, int code) : kind_(kind), eq_(eq) {
    const MeshSize m = kMeshes[mesh];
    ResetModules();
    SetUpRegularMesh(m.nx, m.ny, m.nz);
    if (eq == Equation::Pressure)
      SetUpStorage(kind, code, code, kTol);
    else
      SetUpStorage(kind, 1, code, kTol);
    gInitialStorage.UITOL(1) = 1;
    gInitialStorage.UITMAX(1) = gRunParameters.PITMAX = 5000;
    gRunParameters.KSPEC = 1;
    dim_ = m.nz > 1 ? 3 : 2;
    const double v[3] = {4.0, 2.0, dim_ == 3 ? 1.0 : 0.0};
    base_ = GridCellElement(dim_, 1.0, 1.0, v, 0.3);
    Random r(11);
    factor_.resize(gRunParameters.NE);
    for (double& f : factor_) f = std::exp(4.6 * (r() - 0.5));
    nx_ = m.nx;
    Assemble();
    AddNodewiseTerms();
    values_.assign(Matrix().data(), Matrix().data() + Matrix().size());
    rhs_.assign(Rhs().data(), Rhs().data() + gRunParameters.NN);
  }

  arrays::Array2<double>& Matrix() {
    return eq_ == Equation::Pressure ? gSolverStorage.GMATP : gSolverStorage.GMATU;
  }
  arrays::Array1<double>& Rhs() {
    return eq_ == Equation::Pressure ? gPrimaryStorage.PVEC : gPrimaryStorage.UVSOL;
  }

  // Clears the matrix and assembles every element.
  void Assemble() {
    Matrix().fill(0.0);
    gPrimaryStorage.VOLNOD.fill(0.0);
    gPrimaryStorage.PVEC.fill(0.0);
    const Assembler assemble = AssemblerFor(kind_);
    const int ml = eq_ == Equation::Pressure ? 1 : 2;
    ElementArrays e = base_;
    const int ne = gRunParameters.NE;
    for (int L = 1; L <= ne; ++L) {
      if (eq_ == Equation::Pressure) {
        const double k = factor_[L - 1];
        for (int t = 0; t < 64; ++t) e.flow[t] = base_.flow[t] * k;
      }
      e.AssembleInto(assemble, L, ml);
    }
  }

  // Puts the assembled values and right-hand side back and clears the
  // start vector.
  void Restore() {
    std::copy(values_.begin(), values_.end(), Matrix().data());
    std::copy(rhs_.begin(), rhs_.end(), Rhs().data());
    gPrimaryStorage.PITR.fill(0.0);
    gPrimaryStorage.UVITR.fill(0.0);
  }

  bool Solve() {
    RunParameters& rp = gRunParameters;
    PrimaryStorage& p = gPrimaryStorage;
    SolverStorage& s = gSolverStorage;
    if (eq_ == Equation::Pressure)
      return SOLDSP(0, 1, rp.KSOLP, s.GMATP, p.PVEC, p.PITR, s.RHSVEC, rp.NN, rp.NBHLF - 1,
                    rp.NELT);
    return SOLDSP(0, 2, gInitialStorage.KSOLU(1), s.GMATU, p.UVSOL, p.UVITR, s.RHSVEC, rp.NN,
                  rp.NBHLF - 1, rp.NELT);
  }

  // The matrix in column form (valid after one solve in triad storage).
  slap::detail::ColMatrix Column() const {
    return {gRunParameters.NN, gRunParameters.NELT, gSolverStorage.IA.data(),
            gSolverStorage.JA.data(), column_.data()};
  }
  void KeepColumnValues() { column_.assign(Matrix().data(), Matrix().data() + Matrix().size()); }
  const std::vector<double>& rhs() const { return rhs_; }

 private:
  void AddNodewiseTerms() {
    const DiagonalIndex diagonal;
    double* a = Matrix().data();
    for (int i = 1; i <= gRunParameters.NN; ++i) {
      const double b = 1.0 + std::sin(0.37 * i) + 0.5 * std::cos(0.011 * i);
      if (eq_ == Equation::Pressure) {
        a[diagonal(i)] += 1e-3;
        gPrimaryStorage.PVEC(i) = b;
        if ((i - 1) % nx_ == 0) {
          a[diagonal(i)] += 1e6;
          gPrimaryStorage.PVEC(i) += 2e6;
        }
      } else {
        a[diagonal(i)] += 0.5;
        gPrimaryStorage.UVSOL(i) = b;
      }
    }
  }

  Storage kind_;
  Equation eq_;
  int dim_ = 2, nx_ = 1;
  ElementArrays base_;
  std::vector<double> factor_, values_, rhs_, column_;
};

std::string Label(int mesh, Storage kind, Equation eq, int code) {
  static const char* const kCodes[] = {"DIRECT", "CG", "GMRES(10)", "ORTHOMIN(10)"};
  return std::string(MeshName(mesh)) + (eq == Equation::Pressure ? " pressure " : " transport ") +
         StorageName(kind) + " " + kCodes[code];
}

// The case of a benchmark (range: mesh, storage, equation, solver code),
// named in its label.
struct Case {
  int mesh;
  Storage kind;
  Equation eq;
  int code;
};

Case ReadCase(benchmark::State& state) {
  const Case c{static_cast<int>(state.range(0)), static_cast<Storage>(state.range(1)),
               static_cast<Equation>(state.range(2)), static_cast<int>(state.range(3))};
  state.SetLabel(Label(c.mesh, c.kind, c.eq, c.code));
  return c;
}

// Time of one incomplete factorisation of the matrix.
template <class Factor>
double FactorTime(const slap::detail::ColMatrix& cm, std::vector<int>& iw,
                  std::vector<double>& rw) {
  long long ni = 0, nr = 0;
  Factor::lengths(cm, ni, nr);
  iw.resize(ni);
  rw.resize(nr);
  const auto t0 = Clock::now();
  Factor f;
  f.build(cm, iw.data(), rw.data());
  return seconds_since(t0);
}

void BM_Assemble(benchmark::State& state) {
  const Case c = ReadCase(state);
  System system(c.mesh, c.kind, c.eq, c.code);
  double total = 0.0;
  long long count = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    system.Assemble();
    total += seconds_since(t0);
    ++count;
    benchmark::DoNotOptimize(system.Matrix().data());
  }
  state.counters["element_ns"] = total / static_cast<double>(count) /
                                 static_cast<double>(gRunParameters.NE) * 1e9;
}

void BM_Solve(benchmark::State& state) {
  const Case c = ReadCase(state);
  const int code = c.code;
  System system(c.mesh, c.kind, c.eq, code);
  if (code != 0) {
    // A first solve brings triad lists into column form.
    system.Restore();
    system.Solve();
    system.KeepColumnValues();
  }
  const slap::detail::ColMatrix cm = system.Column();
  std::vector<double> y(gRunParameters.NN), rw;
  std::vector<int> iw;
  double solve = 0.0, setup = 0.0, matvec = 0.0;
  int count = 0;
  bool ok = true;
  for (auto _ : state) {
    system.Restore();
    gRunParameters.maxiter = 0;
    const auto t0 = Clock::now();
    ok = system.Solve();
    const double seconds = seconds_since(t0);
    state.SetIterationTime(seconds);
    solve += seconds;
    if (code != 0) {
      // The incomplete factorisation alone, and matrix-vector products,
      // timed between the solves.
      setup += code == 1 ? FactorTime<slap::detail::IcFactor>(cm, iw, rw)
                         : FactorTime<slap::detail::IluFactor>(cm, iw, rw);
      constexpr int kReps = 10;
      const auto t3 = Clock::now();
      for (int r = 0; r < kReps; ++r) {
        slap::detail::matvec(cm, system.rhs().data(), y.data());
        benchmark::DoNotOptimize(y.data());
      }
      matvec += seconds_since(t3) / kReps;
    }
    ++count;
  }
  if (!ok) state.SkipWithError("solution failed");
  const int iters = gRunParameters.maxiter;
  state.counters["iters"] = iters;
  if (code != 0 && count > 0) {
    const double per_iter = iters > 0 ? (solve - setup) / count / iters : 0.0;
    state.counters["setup_ms"] = setup / count * 1e3;
    state.counters["iter_us"] = per_iter * 1e6;
    state.counters["matvec_us"] = matvec / count * 1e6;
    state.counters["iter_per_matvec"] = per_iter / (matvec / count);
  }
}

// range: mesh, equation, droptol exponent, fill factor (transport only).
void BM_Eigen(benchmark::State& state) {
  const int mesh = static_cast<int>(state.range(0));
  const auto eq = static_cast<Equation>(state.range(1));
  System system(mesh, Storage::Column, eq, eq == Equation::Pressure ? 1 : 2);
  system.KeepColumnValues();
  const slap::detail::ColMatrix cm = system.Column();
  std::vector<Eigen::Triplet<double>> t;
  t.reserve(cm.nelt);
  for (int j = 0; j < cm.n; ++j)
    for (int q = cm.ja[j]; q < cm.ja[j + 1]; ++q) t.emplace_back(cm.ia[q - 1] - 1, j, cm.a[q - 1]);
  Eigen::SparseMatrix<double> a(cm.n, cm.n);
  a.setFromTriplets(t.begin(), t.end());
  a.makeCompressed();
  const Eigen::Map<const Eigen::VectorXd> b(system.rhs().data(), cm.n);
  Eigen::VectorXd x(cm.n);
  Eigen::setNbThreads(1);
  int iters = 0;
  bool ok = true;
  auto run = [&](auto& solver) {
    solver.setTolerance(kTol);
    solver.setMaxIterations(5000);
    for (auto _ : state) {
      const auto t0 = Clock::now();
      solver.compute(a);
      x.setZero();
      x = solver.solveWithGuess(b, x);
      state.SetIterationTime(seconds_since(t0));
      benchmark::DoNotOptimize(x.data());
    }
    iters = static_cast<int>(solver.iterations());
    ok = solver.info() == Eigen::Success;
  };
  std::string label = std::string(MeshName(mesh));
  if (eq == Equation::Pressure) {
    label += " pressure Eigen CG + IncompleteCholesky";
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                             Eigen::IncompleteCholesky<double>>
        solver;
    run(solver);
  } else {
    const int drop = static_cast<int>(state.range(2)), fill = static_cast<int>(state.range(3));
    label += " transport Eigen BiCGSTAB + IncompleteLUT(1e-" + std::to_string(drop) + ", " +
             std::to_string(fill) + ")";
    Eigen::BiCGSTAB<Eigen::SparseMatrix<double>, Eigen::IncompleteLUT<double>> solver;
    solver.preconditioner().setDroptol(std::pow(10.0, -drop));
    solver.preconditioner().setFillfactor(fill);
    run(solver);
  }
  state.SetLabel(label);
  if (!ok) state.SkipWithError("no convergence");
  state.counters["iters"] = iters;
}

constexpr int P = static_cast<int>(Equation::Pressure);
constexpr int T = static_cast<int>(Equation::Transport);

void fem_args(benchmark::internal::Benchmark* b) {
  for (int mesh : {0, 1}) {
    if (mesh == 0) {
      b->Args({mesh, static_cast<int>(Storage::Band), P, 0});
      b->Args({mesh, static_cast<int>(Storage::Band), T, 0});
    }
    for (Storage kind : {Storage::Column, Storage::Triad}) {
      const int k = static_cast<int>(kind);
      b->Args({mesh, k, P, 1});
      b->Args({mesh, k, T, 2});
      b->Args({mesh, k, T, 3});
    }
  }
}

void eigen_args(benchmark::internal::Benchmark* b) {
  for (int mesh : {0, 1}) {
    b->Args({mesh, P, 0, 0});
    for (auto [drop, fill] : {std::pair{2, 1}, {3, 1}, {4, 2}}) b->Args({mesh, T, drop, fill});
  }
}

}  // namespace

BENCHMARK(BM_Assemble)->Apply(fem_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve)->Apply(fem_args)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Eigen)->Apply(eigen_args)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The simulator's console lines go nowhere; the report goes to stderr.
  std::cout.flush();
  const int devnull = ::open("/dev/null", O_WRONLY);
  if (devnull >= 0) ::dup2(devnull, 1);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
