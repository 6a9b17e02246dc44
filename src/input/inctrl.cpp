// Data sets 5 to 7 of the main input: numerical control factors, time-step
// and solution-cycling controls, outer-iteration controls and the solver of
// the pressure equation and of every species' transport equation.
#include "input/inctrl.h"

#include <limits>
#include <string>
#include <vector>

#include "input/input_utils.h"

int SolverCode(std::string_view keyword) {
  const FixedText<10> text(keyword);
  int code = kSolverNone;
  for (int i = 0; i < kSolverKeywordsInUse; ++i) {
    if (text == SolverKeywordTable[i]) code = i;
  }
  return code;
}

namespace {

constexpr double kNoSkipTime = -1000000.0;  // transport solved from the start

bool Iterative(int code) { return code >= kSolverCG && code <= kSolverOrthomin; }

void RejectSolverHook(int code) {
  if (code >= kSolverHook) InputError("Hook for additional solver - should not execute");
}

// The settings an iterative solver takes, checked where they are read: at
// least one iteration; the stopping test 0 (counted as 1), 1 or 2 for CG and
// ORTHOMIN (GMRES takes its own); for a transport solver the directions
// kept, 1 or more for GMRES and 0 or more for ORTHOMIN (the pressure solver
// keeps 10, whatever is read).  `of` follows the value's name in a message;
// lineOf(n) gives the line of value n of the solver's line (ITMAX 1, ITOL
// 2, NSAVE 4).
template <class LineOf>
void CheckIterativeSettings(int code, int itmax, int itol, int nsave, bool transport,
                            const std::string& of, LineOf lineOf) {
  static constexpr ValueRange kStoppingTest{0.0, 2.0, true, true, "0, 1 or 2"};
  const auto require = [&](int value, const char* name, const ValueRange& range, int n) {
    if (!range.Holds(value)) RequireInRange(value, name + of, range, lineOf(n), InputName());
  };
  require(itmax, "ITMAX", kOneOrMore, 1);
  if (code != kSolverGMRES) require(itol, "ITOL", kStoppingTest, 2);
  if (transport) require(nsave, "NSAVE", code == kSolverGMRES ? kOneOrMore : kZeroOrMore, 4);
}

// Data set 5: upstream weighting and boundary-condition factors.
void ReadNumericalControls() {
  RunParameters& rp = gRunParameters;
  InitialStorage& s = gInitialStorage;
  const int inp = InputUnit();
  const int lst = ListUnit();
  StartDataSet("  5", inp);
  std::vector<std::string> names{"UPWFAC", "PBCFAC"};
  for (int k = 1; k <= rp.NSPEC; ++k) names.push_back("UBCFAC(" + std::to_string(k) + ")");
  {
    textio::ListRead r(inp);
    r >> rp.UPWFAC >> rp.PBCFAC >> s.UBCFAC.span();
    CheckRead(r.finish(), "Error specifying numerical control parameters", names);
  }
  // The weighting lies between plain Galerkin and full upstream; the
  // boundary factors are conductances, which a value of 0 or below turns
  // into a source that drives the node away from the value given.
  RequireInputRange(rp.UPWFAC, "UPWFAC", kZeroToOne, 1);
  RequireInputRange(rp.PBCFAC, "PBCFAC", kAboveZero, 2);
  for (int k = 1; k <= rp.NSPEC; ++k) {
    RequireInputRange(s.UBCFAC(k), names[static_cast<std::size_t>(k + 1)] + " of species " +
                                       std::string(s.SPCNAM(k).stripped()),
                      kAboveZero, k + 2);
  }
  textio::write_fmt(lst,
                    R"f((/, /, /, /, 11X, "N U M E R I C A L   C O N T R O L   D A T A", /, /, )f"
                    R"f(11X, F15.5, 5X, '"UPSTREAM WEIGHTING"', " FACTOR", /, )f"
                    R"f(11X, E15.4, 5X, "SPECIFIED PRESSURE", " BOUNDARY CONDITION FACTOR"))f",
                    rp.UPWFAC, rp.PBCFAC);
  for (int k = 1; k <= rp.NSPEC; ++k) {
    textio::write_fmt(lst, R"f((11X, E15.4, 5X, "SPECIFIED ", A, " BOUNDARY CONDITION FACTOR"))f",
                      s.UBCFAC(k), s.SPCNAM(k).stripped());
  }
}

// Data set 6: time steps and solution cycles, checked and adjusted for
// steady-state runs after the listing shows them as read.
void ReadTemporalControls() {
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet("  6", inp);
  CheckRead(textio::read_list(inp, rp.MAXSTP, rp.DELT, rp.TIMMAX, rp.NDTCYC, rp.DTFACT, rp.DTMAX,
                              rp.NPCYC, rp.NUCYC),
            "Error specifying temporal control and solution cycling data",
            {"MAXSTP", "DELT", "TIMMAX", "NDTCYC", "DTFACT", "DTMAX", "NPCYC", "NUCYC"});
  // Checked against the start time, which the initial conditions give.
  rp.TIMMAXLine = textio::last_read_line(3);
  rp.TIMMAXText = textio::last_read_text(3);
  gAtsParameters.dtmin = rp.DELT;
  textio::write_fmt(
      ListUnit(),
      R"f(("1", /, /, /, /, 11X, "T E M P O R A L   C O N T R O L   A N D   ", )f"
      R"f("S O L U T I O N   C Y C L I N G   D A T A", /, /, )f"
      R"f(11X, I15, 5X, "MAXIMUM ALLOWED NUMBER OF TIME STEPS", /, )f"
      R"f(11X, E15.4, 5X, "INITIAL TIME STEP (IN SECONDS)", /, )f"
      R"f(11X, E15.4, 5X, "MAXIMUM ALLOWED SIMULATION TIME (IN SECONDS)", /, /, )f"
      R"f(11X, I15, 5X, "TIME STEP MULTIPLIER CYCLE (IN TIME STEPS)", /, )f"
      R"f(11X, F15.5, 5X, "MULTIPLICATION FACTOR FOR TIME STEP CHANGE", /, )f"
      R"f(11X, E15.4, 5X, "MAXIMUM ALLOWED TIME STEP (IN SECONDS)", /, /, )f"
      R"f(11X, I15, 5X, "FLOW SOLUTION CYCLE (IN TIME STEPS)", /, )f"
      R"f(11X, I15, 5X, "TRANSPORT SOLUTION CYCLE (IN TIME STEPS)"))f",
      rp.MAXSTP, rp.DELT, rp.TIMMAX, rp.NDTCYC, rp.DTFACT, rp.DTMAX, rp.NPCYC, rp.NUCYC);

  // Each value is named as written, with its line.  A count of steps below
  // 0 would run no step and end as if the run were done; the cycles that no
  // step reaches are one step longer than the run (the flow cycle of a
  // steady-flow run, the observation cycle without observations), so the
  // step numbers must count that far.  A step of no length, or one back in
  // time, never reaches TIMMAX; a factor of 0 or below turns the step length
  // to 0 or negative; a largest step below the first would be the first's.
  static constexpr ValueRange kStepCount{0.0, std::numeric_limits<int>::max(), true, false,
                                         "0 or more and below 2147483647"};
  const auto text = [](int n) { return textio::last_read_text(n); };
  const auto at = [](int n) { return LineOfFile(textio::last_read_line(n), InputName()); };
  RequireInputRange(rp.MAXSTP, "MAXSTP", kStepCount, 1);
  RequireInputRange(rp.DELT, "DELT", kAboveZero, 2);
  CheckTimeValue(rp.DELT, "DELT", text(2), textio::last_read_line(2), InputName());
  RequireInputRange(rp.DTFACT, "DTFACT", kAboveZero, 5);
  if (!(rp.DTMAX >= rp.DELT)) {
    InputError("Error: DTMAX [" + text(6) + "] must be at least DELT [" + text(2) + "]" + at(6));
  }
  RequireInputRange(rp.NPCYC, "NPCYC", kOneOrMore, 7);
  RequireInputRange(rp.NUCYC, "NUCYC", kOneOrMore, 8);
  if (rp.NPCYC != 1 && rp.NUCYC != 1) {
    InputError("Error: NPCYC [" + text(7) + "] or NUCYC [" + text(8) +
               "] must be 1: the pressure or the transport is solved every step" + at(7));
  }

  if (rp.KSTFLO == 1) {
    rp.NPCYC = rp.MAXSTP + 1;
    rp.NUCYC = 1;
  }
  if (rp.KSTTRA == 1) rp.MAXSTP = 1;
}

// Data set 7A: outer (Picard) iteration controls.
void ReadIterationControls() {
  RunParameters& rp = gRunParameters;
  InitialStorage& s = gInitialStorage;
  const int inp = InputUnit();
  const int lst = ListUnit();
  StartDataSet(" 7A", inp);
  CheckRead(textio::read_list(inp, rp.ITRMAX), "Error specifying ITRMAX", {"ITRMAX"});
  if (rp.ITRMAX < 1) rp.ITRMAX = 1;
  // One pass solves a steady unsaturated flow at the saturations of the
  // initial pressure: the steady pressure must be iterated to.
  if (rp.ITRMAX == 1 && rp.KSTFLO == 1 && rp.KUNSAT == 1) {
    InputError("Error: steady unsaturated flow (data set 4) needs outer iterations: its "
               "saturations and relative permeabilities depend on the pressure sought, so "
               "ITRMAX must be above 1, with a pressure criterion CRITP (one pass would take "
               "the pressure of the initial saturations, which is not the steady flow)");
  }
  if (rp.ITRMAX == 1) {
    textio::write_fmt(lst, R"f((/, /, /, /, 11X, "I T E R A T I O N   C O N T R O L   D A T A", )f"
                           R"f(/, /, 11X, "  NON-ITERATIVE SOLUTION"))f");
    return;
  }
  textio::backspace(inp);
  std::vector<std::string> names{"ITRMAX", "CRITP"};
  for (int k = 1; k <= rp.NSPEC; ++k) names.push_back("CRITU(" + std::to_string(k) + ")");
  {
    textio::ListRead r(inp);
    r >> rp.ITRMAX >> rp.CRITP >> s.CRITU.span();
    CheckRead(r.finish(), "Error specifying outer(picard) iteration controls", names);
  }
  // A criterion of 0 or below is never met: every step would end the run.
  RequireInputRange(rp.CRITP, "CRITP", kAboveZero, 2);
  for (int k = 1; k <= rp.NSPEC; ++k) {
    RequireInputRange(s.CRITU(k), names[static_cast<std::size_t>(k + 1)] + " of species " +
                                      std::string(s.SPCNAM(k).stripped()),
                      kAboveZero, k + 2);
  }
  std::vector<textio::Arg> values{rp.ITRMAX, rp.CRITP};
  for (int k = 1; k <= rp.NSPEC; ++k) {
    values.emplace_back(s.CRITU(k));
    values.emplace_back(s.SPCNAM(k).trimmed());
  }
  static const textio::Format layout(
      R"f((/, /, /, /, 11X, "I T E R A T I O N   C O N T R O L   D A T A", /, /, )f"
      R"f(11X, I15, 5X, "MAXIMUM NUMBER OF ITERATIONS PER TIME STEP", /, )f"
      R"f(11X, E15.4, 5X, "ABSOLUTE CONVERGENCE CRITERION FOR FLOW", " SOLUTION", )f"
      R"f(50(/, 11X, E15.4, 5X, "ABSOLUTE CONVERGENCE CRITERION", " FOR ", A, )f"
      R"f(" TRANSPORT SOLUTION")))f");
  textio::write_args(lst, layout, values);
}

// Data set 7B: the pressure solver.
void ReadPressureSolver() {
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet(" 7B", inp);
  FixedText<10> keyword;
  CheckRead(textio::read_list(inp, keyword), "Error specifying parameters for P");
  rp.KSOLP = SolverCode(keyword.view());
  rp.KSOLPWord = keyword;
  if (Iterative(rp.KSOLP)) {
    textio::backspace(inp);
    CheckRead(textio::read_list(inp, keyword, rp.PITMAX, rp.PITOL, rp.PTOL, rp.PNSAVE),
              "Error specifying parameters for P", {"the solver", "ITMAX", "ITOL", "TOL", "NSAVE"});
    CheckIterativeSettings(rp.KSOLP, rp.PITMAX, rp.PITOL, rp.PNSAVE, false, "",
                           [](int n) { return textio::last_read_line(n + 1); });
    if (rp.KSOLP == kSolverGMRES) rp.PITOL = 0;
    rp.PNSAVE = 10;
  }
  RejectSolverHook(rp.KSOLP);
}

// One species line of the multi-species form of data set 7C, after its
// species number k and keyword have been read: the settings of the solver,
// read again from the line's first 128 characters, with the start time of
// the species' transport solution when the line gives it.
void ReadSpeciesSolverSettings(int k) {
  InitialStorage& s = gInitialStorage;
  const int inp = InputUnit();
  const int code = s.KSOLU(k);
  RejectSolverHook(code);
  if (code == kSolverNone) return;

  textio::backspace(inp);
  std::string line;
  CheckRead(textio::read_line(inp, line), "Error specifying parameter for U");
  const FixedText<128> text(line);
  int number = 0;
  FixedText<10> keyword;
  int status = textio::kOk;
  if (code == kSolverDirect) {
    status = textio::read_list_text(text.view(), number, keyword, s.UTSKIP(k));
    if (status != textio::kOk) {
      s.UTSKIP(k) = kNoSkipTime;
      status = textio::read_list_text(text.view(), number, keyword);
    }
  } else {
    status = textio::read_list_text(text.view(), number, keyword, s.UITMAX(k), s.UITOL(k),
                                    s.UTOL(k), s.UNSAVE(k), s.UTSKIP(k));
    if (status != textio::kOk) {
      s.UTSKIP(k) = kNoSkipTime;
      status = textio::read_list_text(text.view(), number, keyword, s.UITMAX(k), s.UITOL(k),
                                      s.UTOL(k), s.UNSAVE(k));
    }
  }
  CheckLineRead(status, "Error specifying parameter for U",
                {"the species number", "the solver", "ITMAX", "ITOL", "TOL", "NSAVE"});
  if (code != kSolverDirect) {
    CheckIterativeSettings(code, s.UITMAX(k), s.UITOL(k), s.UNSAVE(k), true,
                           " of species " + std::string(s.SPCNAM(k).stripped()),
                           [inp](int) { return textio::line_number(inp) - 1; });
    if (code == kSolverGMRES) s.UITOL(k) = 0;
  }
}

// Data set 7C: the transport solver of every species.
void ReadTransportSolvers() {
  const RunParameters& rp = gRunParameters;
  InitialStorage& s = gInitialStorage;
  const int inp = InputUnit();
  arrays::Array1<FixedText<10>> keywords(static_cast<std::size_t>(rp.NSPEC));
  StartDataSet(" 7C", inp);

  if (rp.NSPEC == 1) {
    CheckRead(textio::read_list(inp, keywords(1)), "Error specifying parameters for U");
    s.KSOLU(1) = SolverCode(keywords(1).view());
    if (Iterative(s.KSOLU(1))) {
      textio::backspace(inp);
      CheckRead(textio::read_list(inp, keywords(1), s.UITMAX(1), s.UITOL(1), s.UTOL(1),
                                  s.UNSAVE(1)),
                "Error specifying parameters for U",
                {"the solver", "ITMAX", "ITOL", "TOL", "NSAVE"});
      CheckIterativeSettings(s.KSOLU(1), s.UITMAX(1), s.UITOL(1), s.UNSAVE(1), true, "",
                             [](int n) { return textio::last_read_line(n + 1); });
      if (s.KSOLU(1) == kSolverGMRES) s.UITOL(1) = 0;
    }
    RejectSolverHook(s.KSOLU(1));
  } else {
    for (;;) {
      int k = 0;
      CheckRead(textio::read_list(inp, k), "Error specifying parameters for U");
      if (k > rp.NSPEC) continue;
      if (k == 0) break;
      // A species number below 0 names no species.
      if (k < 0) InputError("Error specifying parameters for U");
      textio::backspace(inp);
      CheckRead(textio::read_list(inp, k, keywords(k)), "Error specifying parameters for U");
      s.KSOLU(k) = SolverCode(keywords(k).view());
      ReadSpeciesSolverSettings(k);
    }
  }

  gRunParameters.KSOLUWord.assign(keywords.begin(), keywords.end());
  for (int k = 1; k <= rp.NSPEC; ++k) {
    if (!keywords(k).blank()) continue;
    textio::write_fmt(ListUnit(),
                      R"f((/, /, 11X, "SOLVER PARAMETERS NOT DEFINED FOR SPECIES", I3, 2X, "[", A, "]"))f",
                      k, s.SPCNAM(k).trimmed());
    InputError("Error specifying U solver for species" + std::string(IntToStr(k).stripped()));
  }
}

}  // namespace

void INCTRL() {
  ReadNumericalControls();
  ReadTemporalControls();
  ReadIterationControls();
  ReadPressureSolver();
  ReadTransportSolvers();
}
