// The iteration history written to a text unit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fe_matrices.h"
#include "solver_call.h"
#include "textio/textio_fixture.h"

using namespace slaptest;

using SlapHistory = TextFiles;

// Runs the three solvers with a text unit open and checks the lines they leave there against the
// returned iteration count. The unit has to be closed before the file is read back, and each pass
// replaces the file of the one before.
TEST_F(SlapHistory, HeaderOneLinePerIterationAndClosingLine) {
  const ColumnMatrix m = transport_matrix(Grid{7, 6, 1, 1.0, 1.0, 1.0});
  const std::vector<double> b = smooth_rhs(m.n);
  constexpr int kUnit = 31;
  for (Method method : {Method::CG, Method::GMRES, Method::Orthomin}) {
    SCOPED_TRACE(method_name(method));
    ASSERT_EQ(textio::open(kUnit, path("history.txt"), textio::OpenStatus::Replace), textio::kOk);
    Call call;
    call.method = method;
    call.tol = 1e-30;  // reset, reported in the history
    call.iunit = kUnit;
    // CG gets the pressure matrix, the other two the transport matrix. Both come from the same
    // grid, so b and the start vector, sized from m, serve either.
    const Outcome o = solve(method == Method::CG ? pressure_matrix(Grid{7, 6, 1, 1, 1, 1}) : m, b,
                            std::vector<double>(m.n, 0.0), call);
    ASSERT_EQ(textio::close(kUnit), textio::kOk);
    ASSERT_EQ(o.ierr, 4);

    std::istringstream in(get("history.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string name = method_name(method);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind(name, 0), 0u) << line;
    // Iterations 0 to ITER give ITER + 1 lines and the other three make it ITER + 4, so 12
    // iterations leave 16 lines.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(o.iter) + 4);  // header, reset, close
    EXPECT_NE(lines[0].find("ITOL = 1"), std::string::npos);
    EXPECT_NE(lines[1].find("TOL reset"), std::string::npos);
    EXPECT_NE(lines[2].find("ITER =      0"), std::string::npos);
    EXPECT_NE(lines.back().find("IERR = 4  ITER = " + std::to_string(o.iter)), std::string::npos);
  }
}
