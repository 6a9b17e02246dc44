// Linear solution: the band solver, the iterative solvers on column and
// triad storage against it, their reports, and maxiter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "fem/fem_mesh.h"
#include "fem/linear_solution.h"

using namespace femtest;

namespace {

// Unit 30 is the listing's, closed by number in the tests below, so the summary needs another one
// while both files are open.
constexpr int kSummaryUnit = 31;

class SolutionTest : public DriverTest {
 protected:
  // The ASSERT leaves only this helper: if the open fails, the unit table stays without the
  // summary's entry, the failure is recorded, and the calling test carries on.
  void OpenSummary() {
    ASSERT_EQ(textio::open(kSummaryUnit, "test.smy", textio::OpenStatus::Replace), 0);
    gFileTables.UnitTable(iSMY) = kSummaryUnit;
  }
};

// ------------------------------------------------------------ band solver ---

arrays::Array2<double> Band(const std::vector<std::vector<double>>& rows) {
  // Each row is one equation in band form. With half width 1, entry j of equation i belongs to
  // matrix column i + j - 2, so the diagonal stands in column 2 and the two corners outside the
  // matrix are 0. At least one row is needed, and none longer than the first.
  arrays::Array2<double> c(rows.size(), rows[0].size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) c(i + 1, j + 1) = rows[i][j];
  return c;
}

arrays::Array1<double> Vector(const std::vector<double>& v) {
  arrays::Array1<double> a(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) a(i + 1) = v[i];
  return a;
}

// The full matrix is (2 -1 0; -1 2 -1; 0 -1 2). Elimination leaves the pivots in column 2 and the
// negated multipliers in column 1: 1/2 gives the pivot 2 - 1/2 = 1.5, then 1/1.5 = 2/3 gives 2 -
// 2/3 = 4/3. The last three arguments are the number of equations, the half width without the
// diagonal and the number of band columns.
TEST_F(SolutionTest, BandSolverFactorsAndSolves) {
  arrays::Array2<double> c = Band({{0, 2, -1}, {-1, 2, -1}, {-1, 2, 0}});
  arrays::Array1<double> r = Vector({1, 0, 1});
  EXPECT_EQ(BANSOL(0, c, r, 3, 1, 3), 0);
  EXPECT_EQ(c(2, 1), 0.5);
  EXPECT_DOUBLE_EQ(c(3, 1), 2.0 / 3.0);
  EXPECT_EQ(c(1, 2), 2.0);
  EXPECT_EQ(c(2, 2), 1.5);
  EXPECT_DOUBLE_EQ(c(3, 2), 4.0 / 3.0);
  for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(r(i), 1.0);

  // State 2 only substitutes with the factors left in C:
  // A (1, 2, 3) = (0, 0, 4).
  const arrays::Array2<double> factors = c;
  r = Vector({0, 0, 4});
  EXPECT_EQ(BANSOL(2, c, r, 3, 1, 3), 0);
  EXPECT_EQ(c, factors);
  EXPECT_DOUBLE_EQ(r(1), 1.0);
  EXPECT_DOUBLE_EQ(r(2), 2.0);
  EXPECT_DOUBLE_EQ(r(3), 3.0);

  // State 1 only factorises.
  c = Band({{0, 2, -1}, {-1, 2, -1}, {-1, 2, 0}});
  r = Vector({1, 0, 1});
  EXPECT_EQ(BANSOL(1, c, r, 3, 1, 3), 0);
  EXPECT_EQ(c, factors);
  // The right-hand side is still the one given; substitution would have turned this 0 into 1.
  EXPECT_EQ(r(2), 0.0);

  // One equation.
  arrays::Array2<double> one = Band({{4}});
  arrays::Array1<double> x = Vector({2});
  // A half width of 0 leaves the diagonal as the only column: 2 / 4 = 0.5.
  EXPECT_EQ(BANSOL(0, one, x, 1, 0, 1), 0);
  EXPECT_EQ(x(1), 0.5);
}

// A singular system is a failed solution, never NaN reported as success.
TEST_F(SolutionTest, BandSolverReportsZeroPivotAndNonFiniteSolution) {
  OpenListing();
  OpenSummary();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    // What BANSOL returns: the number of the equation without a usable pivot, here 2, or -1 when
    // the factorisation succeeds but the solution is not finite, here through the NaN on the
    // right-hand side.
    int failure;
    const char* text;
  };
  const std::vector<Case> cases = {
      // Node 2 belongs to no element and has no storage or boundary term.
      {{{0, 2, 0}, {0, 0, 0}, {0, 2, 0}}, {1, 0, 1}, 2, "Zero or non-finite pivot in equation"},
      {{{0, 2, -1}, {-1, 2, -1}, {-1, 2, 0}}, {1, nan, 1}, -1,
       "Non-finite solution value in equation"},
  };
  for (const Case& c : cases) {
    arrays::Array2<double> a = Band(c.rows);
    arrays::Array1<double> r = Vector(c.rhs);
    EXPECT_EQ(BANSOL(0, a, r, 3, 1, 3), c.failure);
    // BANSOL works in place, so SOLDSP needs the matrix and right-hand side built anew.
    a = Band(c.rows);
    r = Vector(c.rhs);
    arrays::Array1<double> x0(3), b(1);
    // Starts as true so that the check below can only pass on a false returned by SOLDSP.
    bool ok = true;
    const std::string console =
        CaptureConsole([&] { ok = SOLDSP(0, 1, 0, a, r, x0, b, 3, 1, 3); });
    EXPECT_FALSE(ok);
    EXPECT_NE(console.find("     P-MATRIX SOLUTION TERMINATED IN THE BAND SOLVER:"),
              std::string::npos);
    EXPECT_NE(console.find(c.text), std::string::npos);
  }
  textio::close(kSummaryUnit);
  textio::close(30);
  EXPECT_NE(ReadFile("test.smy").find("IN THE BAND SOLVER"), std::string::npos);
  EXPECT_NE(ReadFile("test.lst").find(
                "           SIMULATION TERMINATED DUE TO ERROR DURING MATRIX SOLUTION\n"
                "           ********** ********** *** ** ***** ****** ****** ********"),
            std::string::npos);
}

// Code 4 is outside the codes 0 to 3 used elsewhere. The call must fail without a message and
// leave the right-hand side at 1, where solving 2 x = 1 would have put 0.5.
TEST_F(SolutionTest, UnknownSolverCodeSolvesNothing) {
  arrays::Array2<double> a = Band({{2}});
  arrays::Array1<double> x = Vector({1}), x0(1), b(1);
  bool ok = true;
  const std::string console = CaptureConsole([&] { ok = SOLDSP(0, 1, 4, a, x, x0, b, 1, 0, 1); });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(console.empty());
  EXPECT_EQ(x(1), 1.0);
}

// ------------------------------------------------ systems from the mesh ---

enum class Equation { Pressure, Transport };

// Numbers of nodes, not of elements, along x, y and z; nz = 1 stands for a 2-D mesh.
struct Mesh {
  int nx, ny, nz;
};

// Assembles the pressure equation (Q1 diffusion with a conductivity that
// varies over two orders of magnitude, storage and specified pressures on
// the face x = 0) or the transport equation of species KSPEC (diffusion,
// advection at grid Peclet number 4 with upwind diffusion, and storage) and
// leaves its right-hand side in PVEC or UVSOL.
void Assemble(Storage kind, Equation eq, int code, const Mesh& m, int nspec = 1, int kspec = 1) {
  ResetModules();
  SetUpRegularMesh(m.nx, m.ny, m.nz, nspec);
  ::testing::internal::CaptureStdout();
  if (eq == Equation::Pressure) {
    SetUpStorage(kind, code, code);
  } else {
    SetUpStorage(kind, 1, code);
  }
  // Flushed while the capture is still active, so that the set-up messages end in it and not in
  // the console text a test captures later and compares from its first character.
  textio::flush(textio::kConsole);
  ::testing::internal::GetCapturedStdout();
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  rp.KSPEC = kspec;
  const int dim = m.nz > 1 ? 3 : 2;
  const double v[3] = {4.0, 2.0, dim == 3 ? 1.0 : 0.0};
  const ElementArrays base = GridCellElement(dim, 1.0, 1.0, v, 0.3);
  const Assembler assemble = AssemblerFor(kind);
  // The fixed seed gives every call the same sequence of conductivities. The tests compare
  // solutions of systems assembled separately in band, column and triad storage, which must
  // therefore be the same system.
  Random r(11);
  for (int L = 1; L <= rp.NE; ++L) {
    ElementArrays e = base;
    // For r() from 0 to 1 the factor runs from exp(-2.3), about 0.1, to exp(2.3), about 10.
    const double k = std::exp(4.6 * (r() - 0.5));
    for (double& x : e.flow) x *= k;
    e.AssembleInto(assemble, L, eq == Equation::Pressure ? 1 : 2);
  }
  // Gives the zero-based offset of a diagonal entry in data() for the storage kind just set up, so
  // the loop below serves all three kinds.
  const DiagonalIndex diagonal;
  for (int i = 1; i <= rp.NN; ++i) {
    const double rhs = 1.0 + std::sin(0.37 * i);
    if (eq == Equation::Pressure) {
      s.GMATP.data()[diagonal(i)] += 1e-3;
      p.PVEC(i) = rhs;
      // Nodes are numbered along x first, so with nx = 12 the face x = 0 holds nodes 1, 13, 25 and
      // so on.
      if ((i - 1) % m.nx == 0) {
        // A penalty of 1e6 on the diagonal and 1e6 times 2.0 on the right-hand side outweigh the
        // other terms of the row and hold the pressure close to 2.
        s.GMATP.data()[diagonal(i)] += 1e6;
        p.PVEC(i) += 1e6 * 2.0;
      }
    } else {
      s.GMATU.data()[diagonal(i)] += 0.5;
      p.UVSOL(i) = rhs;
    }
  }
}

// State 0 factorises and solves, state 2 solves with what an earlier call kept. The solution
// replaces the right-hand side in PVEC or UVSOL, so another solve needs a new right-hand side
// first.
bool Solve(Equation eq, int state) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  if (eq == Equation::Pressure)
    return SOLDSP(state, 1, rp.KSOLP, s.GMATP, p.PVEC, p.PITR, s.RHSVEC, rp.NN, rp.NBHLF - 1,
                  rp.NELT);
  return SOLDSP(state, 2, gInitialStorage.KSOLU(rp.KSPEC), s.GMATU, p.UVSOL, p.UVITR, s.RHSVEC,
                rp.NN, rp.NBHLF - 1, rp.NELT);
}

// Returns a copy of the vector that holds the right-hand side before Solve and the solution after
// it; the tests call it at both points.
std::vector<double> Solution(Equation eq) {
  const arrays::Array1<double>& x =
      eq == Equation::Pressure ? gPrimaryStorage.PVEC : gPrimaryStorage.UVSOL;
  return std::vector<double>(x.begin(), x.end());
}

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
std::vector<double> BandSolution(Equation eq, const Mesh& m) {
  Assemble(Storage::Band, eq, 0, m);
  EXPECT_TRUE(Solve(eq, 0));
  return Solution(eq);
}

// The Euclidean norm of x - y over that of y, so the order of the arguments matters: (1, 1)
// against (1, 2) gives sqrt(1/5). y must not be all zero and must be at least as long as x.
double RelativeDifference(const std::vector<double>& x, const std::vector<double>& y) {
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    num += (x[i] - y[i]) * (x[i] - y[i]);
    den += y[i] * y[i];
  }
  return std::sqrt(num / den);
}

// ||b - A x|| / ||b|| for a dense A (row by row).
double RelativeResidual(const std::vector<double>& a, const std::vector<double>& x,
                        const std::vector<double>& b) {
  const std::size_t n = b.size();
  std::vector<double> ax(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) ax[i] += a[i * n + j] * x[j];
  return RelativeDifference(ax, b);
}

TEST_F(SolutionTest, IterativeSolversAgreeWithTheBandSolver) {
  struct Case {
    Equation eq;
    int code;
  };
  // Code 1 is the conjugate gradient solver, which needs a symmetric matrix. Advection makes the
  // transport matrix unsymmetric, so that equation goes to GMRES (2) and ORTHOMIN (3).
  const Case cases[] = {{Equation::Pressure, 1}, {Equation::Transport, 2},
                        {Equation::Transport, 3}};
  constexpr double kTol = 1e-10;  // the solvers' TOL (SetUpStorage)
  for (const Mesh m : {Mesh{12, 9, 1}, Mesh{6, 5, 4}}) {
    for (const Case& c : cases) {
      const std::vector<double> want = BandSolution(c.eq, m);
      for (const Storage kind : {Storage::Column, Storage::Triad}) {
        SCOPED_TRACE(std::string(StorageName(kind)) + " code " + std::to_string(c.code) +
                     (m.nz > 1 ? " 3-D" : " 2-D"));
        Assemble(kind, c.eq, c.code, m);
        // Matrix and right-hand side are copied before Solve, which writes the solution over the
        // latter.
        const std::vector<double> a = Dense(c.eq == Equation::Pressure ? gSolverStorage.GMATP
                                                                      : gSolverStorage.GMATU);
        const std::vector<double> b = Solution(c.eq);
        bool ok = false;
        const std::string console = CaptureConsole([&] { ok = Solve(c.eq, 0); });
        ASSERT_TRUE(ok) << console;
        const std::vector<double> x = Solution(c.eq);
        // The band solution meets the tolerance of the iterative solution,
        // and the two differ by no more than the conditioning of the
        // penalty-loaded pressure matrix allows.
        EXPECT_LT(RelativeResidual(a, want, b), kTol);
        EXPECT_LT(RelativeResidual(a, x, b), kTol);
        // On the 12 x 9 mesh nine penalty rows of about 2e6 make ||b|| about 6e6, so a relative
        // residual of 1e-10 still admits an absolute one of about 6e-4; hence the wider bound
        // here.
        EXPECT_LT(RelativeDifference(x, want), 1e-6);
      }
    }
  }
}

// A kept transport matrix (state 2) is solved again without a new
// factorisation or permutation.
TEST_F(SolutionTest, KeptTransportMatrixIsSolvedAgain) {
  const Mesh m{8, 7, 1};
  auto secondRhs = [] {
    for (int i = 1; i <= gRunParameters.NN; ++i) gPrimaryStorage.UVSOL(i) = std::cos(0.2 * i);
  };
  Assemble(Storage::Band, Equation::Transport, 0, m);
  ASSERT_TRUE(Solve(Equation::Transport, 0));
  // UVSOL holds the first solution by now; it is overwritten with the new right-hand side while
  // the matrix stays as the first solve left it.
  secondRhs();
  ASSERT_TRUE(Solve(Equation::Transport, 2));
  const std::vector<double> want = Solution(Equation::Transport);
  for (const Storage kind : {Storage::Column, Storage::Triad}) {
    SCOPED_TRACE(StorageName(kind));
    Assemble(kind, Equation::Transport, 2, m);
    // An ASSERT inside the lambda ends only the lambda, not the test.
    CaptureConsole([] { ASSERT_TRUE(Solve(Equation::Transport, 0)); });
    secondRhs();
    CaptureConsole([] { ASSERT_TRUE(Solve(Equation::Transport, 2)); });
    EXPECT_LT(RelativeDifference(Solution(Equation::Transport), want), 1e-8);
  }
}

TEST_F(SolutionTest, ConvergedLineAndMaxiter) {
  OpenSummary();
  Assemble(Storage::Column, Equation::Pressure, 1, Mesh{10, 8, 1});
  // Assemble resets the modules, so the table entry made by OpenSummary is set again; the unit
  // itself is still open.
  gFileTables.UnitTable(iSMY) = kSummaryUnit;
  bool ok = false;
  const std::string console = CaptureConsole([&] { ok = Solve(Equation::Pressure, 0); });
  ASSERT_TRUE(ok);
  const std::string prefix = "       P-solution converged ";
  ASSERT_EQ(console.rfind(prefix, 0), 0u) << console;
  // The count is read from a field five characters wide, and the text checked next starts right
  // behind it.
  const int iters = std::stoi(console.substr(prefix.size(), 5));
  EXPECT_GT(iters, 1);
  EXPECT_EQ(gRunParameters.maxiter, iters);
  EXPECT_EQ(console.substr(prefix.size() + 5, 17), " iters  (Error ~ ");
  EXPECT_EQ(console.back(), '\n');
  EXPECT_EQ(console[console.size() - 2], ')');
  textio::close(kSummaryUnit);
  EXPECT_NE(ReadFile("test.smy").find(console.substr(0, console.size() - 1)), std::string::npos);

  // A later solve with fewer iterations leaves the step's largest count.
  Assemble(Storage::Column, Equation::Pressure, 1, Mesh{10, 8, 1});
  // Set after Assemble, whose reset would undo it, and far above what 80 unknowns should take.
  gRunParameters.maxiter = 100000;
  CaptureConsole([&] { ok = Solve(Equation::Pressure, 0); });
  EXPECT_EQ(gRunParameters.maxiter, 100000);
}

// ITMAX = 1 cannot reach the tolerance: the solver's error is a failed
// solution with its report; the controls are those of the equation solved.
TEST_F(SolutionTest, IterationLimitGivesTheErrorBlocks) {
  const Mesh m{6, 5, 4};
  struct Case {
    Equation eq;
    int code;
    const char* letter;
  };
  for (const Case c : {Case{Equation::Pressure, 1, "P"}, Case{Equation::Transport, 2, "U"}}) {
    // Assemble comes before the files are opened because its reset would clear their units.
    // Species 2 is the current one, so its own limit, UITMAX(2), applies to the transport case and
    // PITMAX to the pressure case.
    Assemble(Storage::Column, c.eq, c.code, m, /*nspec=*/2, /*kspec=*/2);
    OpenListing();
    OpenSummary();
    gRunParameters.PITMAX = 1;
    gInitialStorage.UITMAX(2) = 1;
    bool ok = true;
    const std::string console = CaptureConsole([&] { ok = Solve(c.eq, 0); });
    EXPECT_FALSE(ok);
    // IERR = 2 is SLAP's flag for no convergence within ITMAX. The block stops before the value of
    // the error estimate, which is not compared.
    const std::string block = std::string("\n\n   ") + std::string(62, '*') + "\n     " +
                              c.letter +
                              "-MATRIX SOLUTION TERMINATED WITH A SLAP SOLVER ERROR:\n"
                              "        Error flag.....................IERR =   2\n"
                              "        Number of solver iterations....ITER =     1\n"
                              "        Error estimate..................ERR = ";
    EXPECT_EQ(console.rfind(block, 0), 0u) << console;
    EXPECT_NE(console.find("     (For details see documentation in SLAP solver source code)\n   " +
                           std::string(62, '*') + "\n\n"),
              std::string::npos);
    EXPECT_EQ(gRunParameters.maxiter, 1);
    textio::close(kSummaryUnit);
    textio::close(30);
    // Without its two leading newlines: the summary is searched from the line of asterisks on.
    EXPECT_NE(ReadFile("test.smy").find(block.substr(2)), std::string::npos);
    EXPECT_NE(ReadFile("test.lst").find("SIMULATION TERMINATED DUE TO ERROR DURING MATRIX SOLUTION"),
              std::string::npos);
  }
  // The limit of species 1 does not bind species 2.
  Assemble(Storage::Column, Equation::Transport, 2, m, 2, 2);
  gInitialStorage.UITMAX(1) = 1;
  bool ok = false;
  const std::string console = CaptureConsole([&] { ok = Solve(Equation::Transport, 0); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(console.rfind("       U-solution converged ", 0), 0u) << console;
}

}  // namespace
