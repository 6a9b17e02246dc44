// The outer (Picard) iterations of a time step: coefficient values with the
// density update and the projection of the first iteration, the species
// passes with their assembly and solution calls, and the convergence test.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "model/element_data.h"
#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "model/zone_data.h"
#include "fem/elements.h"
#include "fem/linear_solution.h"
#include "fem/matrix_storage.h"
#include "fem/nodal_terms.h"
#include "fem/transport_matrix.h"
#include "output/tecplot.h"
#include "runtime/runtime.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

namespace {

void WriteIterationHeader() {
  const RunParameters& rp = gRunParameters;
  const std::string time = TimeText(rp.TIME);
  const std::string delt = TimeText(rp.DELT);
  textio::write_fmt(textio::kConsole,
                    R"f((/, 1X, 57("-"), /, 1X, "TIME STEP ", I10, " OF ", I10, ":  ITERATION ", )f"
                    R"f(I10, /, 1X, "TOTAL TIME: ", A, /, 1X, "DELT      : ", A))f",
                    rp.ISTEP, rp.MAXSTP, rp.ITPIC, time, delt);
  if (Listed(iOTM)) {
    textio::write_fmt(textio::kConsole, R"f((1X, "print time: ", A))f", TimeText(rp.DPTIME));
  }
  textio::write_fmt(textio::kConsole, R"f((1X, 57("-")))f");
  textio::write_fmt(gFileTables.UnitTable(iSMY),
                    R"f((1X, "TIME STEP ", I10, " OF ", I10, ":  ITERATION ", I10, 1X, )f"
                    R"f("TOTAL TIME: ", A, 1X, "DELT      : ", A))f",
                    rp.ISTEP, rp.MAXSTP, rp.ITPIC, time, delt);
}

// Nodal density from the linear law of data set 9 at the coefficient values.
void UpdateDensity() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  PrimaryStorage& ps = gPrimaryStorage;
  for (int i = 1; i <= rp.NN; ++i) {
    double rho = rp.RHOW0;
    for (int k = 1; k <= rp.NSPEC; ++k) rho += ini.DRWDU(k) * (ps.UITR(i, k) - ini.URHOW0(k));
    ps.RHONOD(i) = rho;
  }
}

// The inflows at the specified pressures of the flow kept from the last
// pressure solution, the flow the transport is given.  A step of transport
// alone follows a step that solved the pressure, or the steady flow: a
// flow without its inflows ends the run.
void TakeKeptInflows(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const std::vector<double>& kept = s.Flow.inflows;
  if (kept.size() != static_cast<std::size_t>(std::max(rp.NPBC, 0))) {
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = 0;
    gErrorState.RunTime = true;
    INPERR("Time step " + std::to_string(rp.ISTEP) +
           ": the transport has no flow to move with (no pressure solved before it and no "
           "steady flow read)");
  }
  for (int j = 1; j <= rp.NPBC; ++j) ps.PBFLOW(j) = kept[static_cast<std::size_t>(j - 1)];
}

// UITR := (1 + f) UVEC - f UM1, the projection of U to the end of the step;
// then UM1 moves to UM2 and UVEC to UM1.
void ProjectU(double f) {
  PrimaryStorage& ps = gPrimaryStorage;
  double* uitr = ps.UITR.data();
  double* um1 = ps.UM1.data();
  double* um2 = ps.UM2.data();
  const double* u = ps.UVEC.data();
  const std::size_t n = ps.UVEC.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double m = um1[i];
    uitr[i] = (1.0 + f) * u[i] - f * m;
    um2[i] = m;
    um1[i] = u[i];
  }
}

// PITR := (1 + f) PVEC - f POLD, then POLD := PVEC.
void ProjectP(double f) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  for (int i = 1; i <= rp.NN; ++i) {
    ps.PITR(i) = (1.0 + f) * ps.PVEC(i) - f * ps.POLD(i);
    ps.POLD(i) = ps.PVEC(i);
  }
}

// Solver state of the transport solve: a new matrix is factorised, a kept
// one reused.
int TransportSolveState() {
  const int noumat = gRunParameters.NOUMAT;
  if (noumat == -1 || noumat == 0) return 0;
  if (noumat == 1) return 2;
  INPERR("TERVA solution: NOUMAT Error (NOUMAT must be -1, 0, 1) NOUMAT = [" +
         std::string(IntToStr(noumat).stripped()) + "]");
}

void WriteSolveTime(double cpu) {
  textio::write_fmt(textio::kConsole, R"f((7X, "iteration time          (", 1X, A, 1X, ")"))f",
                    TimeText(cpu));
}

// Failed equations of one iteration or step.
struct Failures {
  bool pressure = false;
  arrays::Array1<int> species;  // 1 for a failed species
};

// True when species k has not started yet (several species, start time
// still ahead): a transport-only pass is skipped with a note, a
// pressure-and-transport pass becomes a pressure-only one.
bool SkipNotStarted(int k, int& mode) {
  const RunParameters& rp = gRunParameters;
  if (!(rp.NSPEC > 1 && rp.TIME - gInitialStorage.UTSKIP(k) <= 0.0)) return false;
  if (mode == 2) {
    const std::string note = "Note: skipping U(" + std::string(IntToStr(k).stripped()) +
                             ") solution at time [" + std::string(RealToStr(rp.TIME).stripped()) +
                             "]";
    textio::write_list(textio::kConsole, note);
    textio::write_fmt(gFileTables.UnitTable(iSMY), "(1X, A)", note);
    return true;
  }
  if (mode == 0) mode = 1;
  return false;
}

// Zeroes the matrices, right-hand sides and solutions the pass rebuilds; a
// shared transport matrix stays.
void ClearEquations(int k, bool pressure, bool transport, bool shared) {
  PrimaryStorage& ps = gPrimaryStorage;
  SolverStorage& ss = gSolverStorage;
  if (pressure) {
    ss.GMATP.fill(0.0);
    ps.PVEC.fill(0.0);
    ps.VOLNOD.fill(0.0);
  }
  if (transport) {
    if (gRunParameters.NOUMAT != 1 && !shared) ss.GMATU.fill(0.0);
    ps.UVSOL.fill(0.0);
    std::fill(ps.UVEC.column(k).begin(), ps.UVEC.column(k).end(), 0.0);
  }
}

// Element integration of the equations of the mode; a kept transport matrix
// needs none.  The first integration of an outer iteration evaluates the
// fluid state of its iterate at the Gauss points (`statesCurrent` false),
// with the flow unless the step solves the transport alone; the others read
// it.  The transport terms move with the flow of `solved` (a pressure just
// solved), which the integration forms and keeps, or, where it is null,
// with the flow kept.  cpu0 is the processor time at the start of the pass.
//
// The console's times of an iteration's stages come from the process's
// processor clock, which is a call into the kernel (a microsecond or two,
// several times a pass of every species at every step): the reading that
// ends one stage starts the next.  A pass starts at the reading that ended
// the stage before it (the iteration's start, or the last solve), and its
// solve at the reading that ended its assembly; so the work between two
// timed stages counts in the later one, and the assembly's and the solve's
// times of an iteration's passes add up to its processor time.
void IntegrateElements(TervaState& s, int mode, bool transport, bool& statesCurrent,
                       const arrays::Array1<double>* solved, double cpu0) {
  const RunParameters& rp = gRunParameters;
  {
    const StageTimer timer(gTimeLoopClock.Integration);
    if (rp.NOUMAT != 1) {
      if (!statesCurrent) {
        GaussPointStates(s.States, s.ML != 2);
        statesCurrent = true;
      }
      const bool hexahedra = std::abs(rp.MSHTYP) == 3;
      // The flow terms' test functions travel with the flow of the
      // pressure they are solved for.
      FlowField* terms = &s.Flow;
      if (mode == 1) {
        hexahedra ? ELEMN3(mode, s.States, terms) : ELEMN2(mode, s.States, terms);
      } else if (solved != nullptr) {
        const FlowFill fill{s.Flow, *solved};
        hexahedra ? ELEMN3(mode, s.States, fill, terms) : ELEMN2(mode, s.States, fill, terms);
      } else {
        const FlowField& kept = MovesWithOwnFlow(s) ? s.TransportFlow : s.Flow;
        hexahedra ? ELEMN3(mode, s.States, kept, terms) : ELEMN2(mode, s.States, kept, terms);
      }
      if (!hexahedra) gPrimaryStorage.VELANG2.fill(0.0);
      if (transport) s.MatrixDELT = rp.DELT;
    }
  }
  textio::write_fmt(textio::kConsole, R"f((1X, "....numerical integration     (", 1X, A, ")"))f",
                    TimeText(runtime::cpu_seconds() - cpu0));
}

// Nodewise and boundary terms of the mode; cpu is set to the processor time
// at their end.
void AssembleNodalTerms(const TervaState& s, int mode, double cpu0, double& cpu) {
  {
    const StageTimer timer(gTimeLoopClock.Assembly);
    NODTRM(mode, &s.Flow, &s.Water, &s.TransportWater);
    APLYBC(mode, s.PBCFACN);
  }
  cpu = runtime::cpu_seconds();
  textio::write_fmt(textio::kConsole, R"f((1X, "....matrix assembly completed (", 1X, A, ")"))f",
                    TimeText(cpu - cpu0));
  textio::write_list(gFileTables.UnitTable(iSMY), "....matrix assembly completed");
}

// One call of the solver, timed into stageTime; its processor time goes to
// the console: from cpu, the processor time at the end of the assembly,
// which is set to that at the solve's end.  Returns false when the solver
// failed.
template <class Solve>
bool TimedSolve(double& stageTime, double& cpu, Solve solve) {
  const double start = cpu;
  bool solved = false;
  {
    const StageTimer timer(stageTime);
    solved = solve();
  }
  cpu = runtime::cpu_seconds();
  WriteSolveTime(cpu - start);
  return solved;
}

}  // namespace

bool MovesWithOwnFlow(const TervaState& s) {
  return s.ML == 0 && TransportPeriodsOwn() && FlowKept(s.TransportFlow);
}

bool FlowKept(const FlowField& flow) {
  const RunParameters& rp = gRunParameters;
  return std::abs(rp.MSHTYP) == 3 ? flow.Kept<3>(rp.NE) : flow.Kept<2>(rp.NE);
}

void SetCoefficientValues(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const bool first = rp.ITPIC == 1;
  switch (s.ML) {
    case 0:
      ps.PITR = ps.PVEC;
      ps.PSNAP = ps.PVEC;
      ps.RHOPRV = ps.RHONOD;
      ps.UITR = ps.UVEC;
      UpdateDensity();
      UpdateSpecifiedPressureInflows(s, ps.PITR);
      if (first) {
        ProjectP(s.PPROJF);
        ProjectU(s.UPROJF);
      }
      break;
    case 1:
      ps.PITR = ps.PVEC;
      ps.PSNAP = ps.PVEC;
      if (first) {
        ProjectP(s.PPROJF);
        ps.RHOPRV = ps.RHONOD;
        ps.UITR = ps.UVEC;
        UpdateDensity();
      }
      break;
    default:
      if (!first) {
        ps.UITR = ps.UVEC;
        break;
      }
      ProjectU(s.UPROJF);
      if (rp.NOUMAT != 1) {
        ps.PITR = ps.PVEC;
        ps.PSNAP = ps.PVEC;
        ps.RHOPRV = ps.RHONOD;
        TakeKeptInflows(s);
      }
      break;
  }
}

void UpdateSpecifiedPressureInflows(const TervaState& s, const arrays::Array1<double>& P) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  for (int j = 1; j <= rp.NPBC; ++j) {
    const SpecifiedPressureNode& record = ps.PBCNodes(j);
    ps.PBFLOW(j) = (record.PBC - P(std::abs(record.node))) * s.PBCFACN(j);
  }
}

void RequireFinite(const TervaState& s, int k, const char* after) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const int first = k < 0 ? 0 : k, last = k < 0 ? rp.NSPEC : k;
  for (int j = first; j <= last; ++j) {
    for (int i = 1; i <= rp.NN; ++i) {
      const double v = j == 0 ? ps.PVEC(i) : ps.UVEC(i, j);
      if (std::isfinite(v)) continue;
      const std::string what =
          j == 0 ? std::string("pressure")
                 : "species " + std::string(gInitialStorage.SPCNAM(j).stripped());
      gErrorState.DSCODE = "TER";
      gErrorState.IOSTS = 0;
      gErrorState.RunTime = true;
      INPERR("Time step " + std::to_string(rp.ISTEP) + ", node " + std::to_string(i) + ", " +
             what + ": the value " + (std::isnan(v) ? "nan" : v > 0.0 ? "inf" : "-inf") + " " +
             after + " is not a finite number; the step is not written" +
             (s.KEND == -1 ? " (it did not converge)" : "") +
             ". Look for values beyond the range of the model in the initial conditions, the "
             "boundary and source values and the properties");
    }
  }
}

namespace {

// Solves for the pressure.  The transport that follows is given the flow of
// the pressure solved: its Darcy fluxes (with the fluid state the pressure
// was assembled with; formed and kept by the integration of the transport
// terms of the pass, `transport`, or at once) and the inflows at the
// specified pressures.  Returns the pressure whose flow the transport of the
// pass forms: the solution; after a failed solve (the step fails) none
// where a flow is kept, which the transport then takes, otherwise the
// pressure iterate.
const arrays::Array1<double>* SolvePressure(TervaState& s, bool transport,
                                            Failures& solveFailed, double& cpu) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  SolverStorage& ss = gSolverStorage;
  textio::write_list(textio::kConsole, "....SOLVE FOR P");
  const bool solved = TimedSolve(gTimeLoopClock.SolveP, cpu, [&] {
    return SOLDSP(0, 1, rp.KSOLP, ss.GMATP, ps.PVEC, ps.PITR, ss.RHSVEC, rp.NN, rp.NBHLF - 1,
                  rp.NELT);
  });
  if (!solved) {
    s.SolverFailed = true;
    s.SLVFAIL = 1;
    solveFailed.pressure = true;
    return FlowKept(s.Flow) ? nullptr : &ps.PITR;
  }
  RequireFinite(s, 0, "of its solution");
  if (!transport) {
    const StageTimer timer(gTimeLoopClock.Integration);
    KeepSolutionFlow(s.States, FlowFill{s.Flow, ps.PVEC});
  }
  // The water entering at the specified pressures, from the flow terms of
  // the pressure solved: the flow the transport carries there.
  for (int j = 1; j <= rp.NPBC; ++j) ps.PBFLOW(j) = SpecifiedPressureFlow(j, ps.PVEC, s.PBCFACN);
  const auto inflows = ps.PBFLOW.span().first(static_cast<std::size_t>(std::max(rp.NPBC, 0)));
  s.Flow.inflows.assign(inflows.begin(), inflows.end());
  return &ps.PVEC;
}

// Solves for U of species k, starting from its coefficient values, and
// stores the solution in its column of UVEC.  state is the solver state of
// the matrix (0 new, 2 kept).  Returns false when the solver failed.
bool SolveTransport(TervaState& s, int k, int state, Failures& solveFailed, double& cpu) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  PrimaryStorage& ps = gPrimaryStorage;
  SolverStorage& ss = gSolverStorage;
  textio::write_fmt(textio::kConsole, R"f((1X, "....SOLVE FOR U[", A, "] - ", A))f",
                    IntToStr(k).stripped(), ini.SPCNAM(k).trimmed());
  const auto column = ps.UVEC.column(k);
  std::copy(column.begin(), column.end(), ps.UVSOL.span().begin());
  const auto guess = ps.UITR.column(k);
  std::copy(guess.begin(), guess.end(), ps.UVITR.span().begin());
  const bool solved = TimedSolve(gTimeLoopClock.SolveU, cpu, [&] {
    return SOLDSP(state, 2, ini.KSOLU(k), ss.GMATU, ps.UVSOL, ps.UVITR, ss.RHSVEC, rp.NN,
                  rp.NBHLF - 1, rp.NELT);
  });
  if (!solved) {
    s.SolverFailed = true;
    s.SLVFAIL = s.SLVFAIL == 1 ? 3 : 2;
    solveFailed.species(k) = 1;
  }
  std::copy(ps.UVSOL.span().begin(), ps.UVSOL.span().end(), column.begin());
  if (solved) RequireFinite(s, k, "of its solution");
  return solved;
}

// PBFLOW := the water entering at each specified-pressure node as given.
void SetInflows(const std::vector<double>& inflows) {
  PrimaryStorage& ps = gPrimaryStorage;
  const int n = std::min(gRunParameters.NPBC, static_cast<int>(inflows.size()));
  for (int j = 1; j <= n; ++j) ps.PBFLOW(j) = inflows[static_cast<std::size_t>(j - 1)];
}

// lead += factor times the mass flux (density times Darcy flux) of every
// point of `flow`.
void AddMassFlux(std::vector<double>& lead, const FlowField& flow, double factor) {
  const std::size_t stride = static_cast<std::size_t>(flow.dim) + 1;
  lead.resize(flow.values.size(), 0.0);
  for (std::size_t at = 0; at + stride <= flow.values.size(); at += stride) {
    const double rho = flow.values[at + stride - 1];
    for (std::size_t e = 0; e + 1 < stride; ++e) lead[at + e] += factor * rho * flow.values[at + e];
  }
}

// The flow the transport of a step that solved the pressure moves with
// (TransportFlow), under the transport's own periods: the flux
// whose mass over the transport's step is what the pressures solved since
// the transport was last solved brought over theirs (FlowLead, and this
// step's pressure over its step), so that the transport moves the water
// the nodes gained, at the density of the pressure solved.
void TakeTransportFlow(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  s.TransportFlow = s.Flow;
  if (!(rp.DTPREVU > 0.0)) return;
  FlowField& moving = s.TransportFlow;
  for (std::size_t j = 0; j < moving.inflows.size(); ++j) {
    const double lead = j < s.InflowLead.size() ? s.InflowLead[j] : 0.0;
    moving.inflows[j] = (lead + rp.DTPREVP * moving.inflows[j]) / rp.DTPREVU;
  }
  std::vector<double> mass = s.FlowLead;
  AddMassFlux(mass, s.Flow, rp.DTPREVP);
  const std::size_t stride = static_cast<std::size_t>(moving.dim) + 1;
  for (std::size_t at = 0; at + stride <= moving.values.size(); at += stride) {
    const double rho = moving.values[at + stride - 1];
    if (!(rho > 0.0)) continue;
    for (std::size_t e = 0; e + 1 < stride; ++e) {
      moving.values[at + e] = mass[at + e] / (rp.DTPREVU * rho);
    }
  }
}

// One species pass: assembly of the equations of mode MLEQ(k) and their
// solution.  matrixOf is the species whose transport matrix GMATU holds,
// built in this outer iteration and solved without failure (0: none): a
// transport-only pass of a species with the same matrix (SAMEUM) solves
// with it and its factorisation, and builds its right-hand side alone.
// statesCurrent: the states of the iterate are evaluated (IntegrateElements).
// cpu: the processor time at the end of the last timed stage, set to that
// at the end of the pass's last.
void SpeciesPass(TervaState& s, int k, int& matrixOf, bool& statesCurrent, Failures& solveFailed,
                 double& cpu) {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  PrimaryStorage& ps = gPrimaryStorage;
  rp.KSPEC = k;
  int& mode = ini.ML(k);
  if (SkipNotStarted(k, mode)) return;

  const bool energy = k == rp.KENRGY;
  rp.CW = energy ? s.SavedCW : 1.0;
  rp.CS = energy ? s.SavedCS : 0.0;

  const bool pressure = mode == 0 || mode == 1;
  const bool transport = mode == 0 || mode == 2;

  if (rp.ITPIC == 1 && rp.KTVSUM != 4) {
    SEEPBC(rp.KPBCTV, rp.KUBCTV, rp.PBCFAC, ps.POLD, s.PBCFACN, s.SeaLevel);
  }
  if (mode != 1 && rp.ME <= 0 && rp.NOUMAT == 0 && !(ini.ADSMOD(k) == "NONE")) SORBCF();

  // The pressure first: the transport of the pass moves with its flow.
  const arrays::Array1<double>* solved = nullptr;
  if (pressure) {
    ClearEquations(k, true, false, false);
    const double cpu0 = cpu;
    IntegrateElements(s, 1, false, statesCurrent, nullptr, cpu0);
    AssembleNodalTerms(s, 1, cpu0, cpu);
    // With the transport's own periods the flow of the pressure solved is
    // kept, and the transport moves with the flow of its period.
    const bool own = TransportPeriodsOwn();
    solved = SolvePressure(s, transport && !own, solveFailed, cpu);
    if (own && transport && solved != nullptr) {
      TakeTransportFlow(s);
      solved = nullptr;
    }
  }
  if (transport) {
    // After SORBCF: the test compares the sorption coefficients of the pass.
    const bool shared = mode == 2 && rp.NOUMAT <= 0 && matrixOf != 0 && SAMEUM(k, matrixOf);
    ClearEquations(k, false, true, shared);
    const double cpu0 = cpu;
    if (shared) {
      s.MatrixDELT = rp.DELT;
      textio::write_fmt(textio::kConsole, R"f((1X, "....transport matrix of U[", A, "] reused"))f",
                        IntToStr(matrixOf).stripped());
    } else {
      IntegrateElements(s, 2, true, statesCurrent, solved, cpu0);
    }
    gSolverStorage.USHARE = shared ? matrixOf : 0;
    // The transport's own period: the water entering at the specified
    // pressures over it.
    const bool own = MovesWithOwnFlow(s);
    if (own) SetInflows(s.TransportFlow.inflows);
    AssembleNodalTerms(s, 2, cpu0, cpu);
    if (own) SetInflows(s.Flow.inflows);
    gSolverStorage.USHARE = 0;
    const int state = TransportSolveState();
    const bool solved = SolveTransport(s, k, shared ? 2 : state, solveFailed, cpu);
    // A failed solve may leave the factors half made: the next species
    // builds its own matrix.
    if (rp.NOUMAT <= 0) matrixOf = !solved ? 0 : shared ? matrixOf : k;
  }

  // The pressure is solved once per iteration, in the first pass.
  if (rp.NSPEC > 1 && k == 1 && s.ML == 0) {
    for (int j = 2; j <= rp.NSPEC; ++j) ini.ML(j) = 2;
  }
}

// The convergence test of the iteration with its table; returns the
// non-convergence count (1 for the pressure, 2 for each species) and marks
// the equations that missed their criterion.
int ConvergenceTest(const TervaState& s, Failures& missed) {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  PrimaryStorage& ps = gPrimaryStorage;
  int igoi = 0;
  rp.DPMAX = 0.0;
  rp.NDPMAX = 0;
  ini.UCHMAX.fill(0.0);
  ini.UCHNOD.fill(0);
  ps.UCHCUR.fill(0.0);
  ps.UNCONV.fill(0);

  if (s.ML != 2) {
    for (int i = 1; i <= rp.NN; ++i) {
      const double d = std::fabs(ps.PVEC(i) - ps.PITR(i));
      if (d >= rp.DPMAX) {
        rp.DPMAX = d;
        rp.NDPMAX = i;
      }
    }
    if (rp.DPMAX > rp.CRITP) {
      igoi += 1;
      missed.pressure = true;
    }
  }
  if (s.ML == 1) return igoi;

  for (int k = 1; k <= rp.NSPEC; ++k) {
    for (int i = 1; i <= rp.NN; ++i) {
      const double d = std::fabs(ps.UVEC(i, k) - ps.UITR(i, k));
      ps.UCHCUR(k) = d;
      if (d >= ini.UCHMAX(k)) {
        ini.UCHMAX(k) = d;
        ini.UCHNOD(k) = i;
      }
    }
  }
  const int console = textio::kConsole;
  textio::write_fmt(console, R"f((/, 3X, 53("*"), /, 6X, "PICARD ITERATION INFORMATION", /, )f"
                             R"f(6X, A, 1X, A, 1X, A, /, 6X, A, 2(1X, G16.7)))f",
                    textio::pad("SPECIES", 20), textio::pad("CRITERIA", 15),
                    textio::pad("RESULT", 15), textio::pad("PRESSURE", 10), rp.CRITP, rp.DPMAX);
  for (int k = 1; k <= rp.NSPEC; ++k) {
    textio::write_fmt(console, "(6X, A, 2(1X, G16.7))", ini.SPCNAM(k).view().substr(0, 10),
                      ini.CRITU(k), ini.UCHMAX(k));
    if (ini.UCHMAX(k) > ini.CRITU(k)) {
      igoi += 2;
      ps.UNCONV(k) = 1;
      missed.species(k) = 1;
    }
  }
  textio::write_fmt(console, R"f((3X, 53("*")))f");
  return igoi;
}

// Keeps the smallest largest change of the step's iterations so far.
void NoteSmallestChanges(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const bool first = rp.ITPIC <= 1;
  if (first) s.SmallestSpeciesChange.assign(static_cast<std::size_t>(rp.NSPEC), 0.0);
  if (s.ML != 2) {
    s.SmallestPressureChange = first ? rp.DPMAX : std::min(s.SmallestPressureChange, rp.DPMAX);
  }
  if (s.ML == 1) return;
  for (int k = 1; k <= rp.NSPEC; ++k) {
    double& smallest = s.SmallestSpeciesChange[static_cast<std::size_t>(k - 1)];
    smallest = first ? ini.UCHMAX(k) : std::min(smallest, ini.UCHMAX(k));
  }
}

}  // namespace

void OuterIterations(TervaState& s) {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  s.SLVFAIL = 0;
  s.SolverFailed = false;
  Failures solveFailed;
  solveFailed.species.allocate(static_cast<std::size_t>(rp.NSPEC), 0);
  Failures missed;
  do {
    ++rp.ITPIC;
    if (rp.ITPIC == 1) s.SeepageChanged.assign(s.SeepageChanged.size(), 0);
    WriteIterationHeader();
    if (Listed(iTPN) || Listed(iTPE)) Tecplot::TecplotOutputDue(0);
    SetCoefficientValues(s);
    ini.ML.fill(s.ML);
    int matrixOf = 0;
    bool statesCurrent = false;
    double cpu = runtime::cpu_seconds();
    for (int k = 1; k <= rp.NSPEC; ++k)
      SpeciesPass(s, k, matrixOf, statesCurrent, solveFailed, cpu);

    // Sea-boundary nodes above the sea that the pressure solved gives the
    // wrong state (a seepage face taking water in, a dry node under
    // pressure) are switched for the next iteration; the pressure has not
    // converged while they change.  A single pass of transient flow keeps
    // them to the next step (the next boundary update sees their pressure),
    // its inflows counted alike by the transport and the budget; a single
    // steady solution with such nodes has not converged.
    const int switches =
        s.ML != 2 && (rp.ITRMAX > 1 || rp.KSTFLO == 2)
            ? SeepageSwitches(gPrimaryStorage.PVEC, rp.PBCFAC, s.SeaLevel, rp.ITPIC < rp.ITRMAX,
                              s.PBCFACN, s.SeepageChanged, s.SeepageSwitched)
            : 0;
    s.IGOI = 0;
    s.KEND = 0;
    missed = Failures{false, arrays::Array1<int>(static_cast<std::size_t>(rp.NSPEC), 0)};
    if (rp.ITRMAX > 1) {
      s.IGOI = ConvergenceTest(s, missed);
      NoteSmallestChanges(s);
    }
    if (switches > 0 && !missed.pressure) {
      s.IGOI += 1;
      missed.pressure = true;
    }
    if (s.IGOI >= 1 && rp.ITPIC >= rp.ITRMAX) s.KEND = -1;
    if (rp.ITRMAX <= 1) break;
  } while (s.IGOI >= 1 && s.KEND == 0);

  // The equations that failed: the failed solves, else those that missed
  // their criterion in the last iteration.
  const Failures& failed = s.SolverFailed ? solveFailed : missed;
  s.PressureFailed = failed.pressure;
  s.SoluteFailed = false;
  s.HeatFailed = false;
  for (int k = 1; k <= rp.NSPEC; ++k) {
    if (failed.species(k) == 0) continue;
    (k == rp.KENRGY ? s.HeatFailed : s.SoluteFailed) = true;
  }
}

void TakeStartingWater(TervaState& s, const arrays::Array1<double>* restart) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const PrimaryStorage& ps = gPrimaryStorage;
  const std::size_t nn = static_cast<std::size_t>(std::max(rp.NN, 0));
  // A model without its nodes' zones and values (a stage driven alone)
  // holds none: the nodewise terms take the module data's.
  if (gTervaZoneModule.NodeZoneNo.size() < nn || ps.PVEC.size() < nn ||
      ps.UVEC.size() < nn * static_cast<std::size_t>(std::max(rp.NSPEC, 0))) {
    s.Water = s.WaterStart = NodeWater{};
    return;
  }
  s.Water = NodesWater(ps.PVEC, ps.UVEC);
  int law = 0;  // a species of the density law
  for (int k = rp.NSPEC; k >= 1; --k) law = ini.DRWDU(k) != 0.0 ? k : law;
  if (restart != nullptr && rp.KSTFLO == 0 &&
      restart->size() == static_cast<std::size_t>(std::max(rp.NN, 0))) {
    // The density the restart's run stored last is the law's at its last
    // iterate, which the restart does not keep, with the water the reaction
    // steps gave: the values of the water are those of the restart, the
    // law's species taking the difference (without a law, the next step's
    // flow takes it to the law's density, as the run did).
    for (std::size_t i = 0; i < nn; ++i) {
      NodeWaterValue& w = s.Water.nodes[i];
      if (law != 0) {
        s.Water.U[static_cast<std::size_t>(law - 1) * nn + i] += ((*restart)(i + 1) - w.rho) /
                                                                  ini.DRWDU(law);
      }
      w.rho = (*restart)(i + 1);
    }
  }
  s.WaterStart = s.Water;
}

namespace {

// The flow the pressures solved brought and the transport has not moved yet
// (FlowLead, InflowLead), and the water the nodes hold at the step's end
// (Water; its start to WaterStart).
void TakeStepFlowWater(TervaState& s) {
  // What the pressures solved brought and the transport has not moved yet.
  if (TransportPeriodsOwn() && FlowKept(s.Flow)) {
    const RunParameters& rp = gRunParameters;
    if (s.ML == 0) {
      s.FlowLead.assign(s.Flow.values.size(), 0.0);
      s.InflowLead.assign(s.Flow.inflows.size(), 0.0);
      // The element velocities of the result files are the pressure's.
      KeptFlowVelocities(s.States, s.Flow);
    } else {
      const double factor = s.ML == 1 ? rp.DTPREVP : -rp.DTPREVU;
      AddMassFlux(s.FlowLead, s.Flow, factor);
      s.InflowLead.resize(s.Flow.inflows.size(), 0.0);
      for (std::size_t j = 0; j < s.Flow.inflows.size(); ++j) {
        s.InflowLead[j] += factor * s.Flow.inflows[j];
      }
    }
  }
  std::swap(s.WaterStart, s.Water);
  if (gRunParameters.KSTFLO != 0 || s.ML == 2) {
    s.Water = s.WaterStart;
    return;
  }
  if (!s.WaterStart.Holds(gRunParameters.NN)) return;
  const PrimaryStorage& ps = gPrimaryStorage;
  s.Water = NodesWater(ps.PVEC, ps.UITR);
}

}  // namespace

void TakeStepWater(TervaState& s) {
  TakeStepFlowWater(s);
  const bool own = TransportPeriodsOwn();
  // The water the transport holds its solutes in: after a step of
  // transport alone, with the water the flow it moved with brought.
  if (own && s.ML == 2 && s.TransportWater.Holds(gRunParameters.NN) &&
      s.FlowWaterRate.size() == s.TransportWater.nodes.size()) {
    for (std::size_t i = 0; i < s.FlowWaterRate.size(); ++i) {
      NodeWaterValue& w = s.TransportWater.nodes[i];
      if (w.Volume() > 0.0) w.rho += s.FlowWaterRate[i] * gRunParameters.DTPREVU / w.Volume();
    }
  } else if (s.ML != 1 || !own) {
    s.TransportWater = s.Water;
  }
  // The water the flow of a pressure solved brings, by node.
  if (own && s.ML != 2 && s.Water.Holds(gRunParameters.NN) &&
      s.WaterStart.Holds(gRunParameters.NN) && gRunParameters.DTPREVP > 0.0) {
    s.FlowWaterRate.resize(s.Water.nodes.size());
    for (std::size_t i = 0; i < s.FlowWaterRate.size(); ++i) {
      s.FlowWaterRate[i] =
          (s.Water.nodes[i].Mass() - s.WaterStart.nodes[i].Mass()) / gRunParameters.DTPREVP;
    }
  }
}
