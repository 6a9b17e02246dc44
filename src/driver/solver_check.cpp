// The check of the solver choice after data sets 5 to 7, with the solver
// block of the listing.
#include <string>
#include <string_view>

#include "model/errors.h"
#include "model/modules.h"
#include "driver/main2d3d.h"
#include "input/inctrl.h"
#include "slap/slap.h"

namespace {

// The code indexes the table without a range check, so callers must pass one that is not negative:
// a loop index, or a code that ValidPair has accepted.
FixedText<40> Description(int code) { return FixedText<40>(SolverDescriptionTable[code]); }

// Pressure and transport solvers must be valid codes and either both the
// direct solver or both iterative.
bool ValidPair(int pressure, int transport) {
  // Tested first because the comparison below sees only direct or not direct: two negative codes
  // would count as both iterative and pass.
  if (pressure < 0 || transport < 0) return false;
  // Compares two truth values, so different iterative solvers may be mixed: CG for P with ORTHOMIN
  // for U gives false == false and passes, while DIRECT with CG gives true == false and fails.
  return (pressure == kSolverDirect) == (transport == kSolverDirect);
}

// Why the pair is not valid, naming the equations: a keyword outside the
// table, or a direct solver beside an iterative one.
std::string WhyInvalid(int pressure, int transport, int k, std::string_view species) {
  const std::string u = "U of species " + std::to_string(k) +
                        (species.empty() ? std::string() : " [" + std::string(species) + "]");
  std::string keywords;
  // The separator goes before every keyword except the one of code 0, so the list neither starts
  // nor ends with a comma.
  for (int code = 0; code < kSolverHook; ++code) {
    keywords += (code > 0 ? ", " : "") + std::string(SolverKeywordTable[code]);
  }
  const auto unknown = [&](const std::string& equation, const char* dataSet,
                           const FixedText<10>& word) {
    return "the solver keyword [" + std::string(word.trimmed()) + "] of " + equation +
           " (data set " + dataSet + ") is none of " + keywords + " (in capitals)";
  };
  const RunParameters& rp = gRunParameters;
  // P is looked at first, so when both keywords are unknown the message names only that of P.
  if (pressure < 0) return unknown("P", "7B", rp.KSOLPWord);
  if (transport < 0) {
    // Species count from 1 and the stored words from 0. A species without a stored word, such as k
    // = 3 with two words (index 2), is reported with a blank keyword instead of reading past the
    // end.
    const auto at = static_cast<std::size_t>(k - 1);
    return unknown(u, "7C", at < rp.KSOLUWord.size() ? rp.KSOLUWord[at] : FixedText<10>());
  }
  // Both codes are known not to be negative here, so they can index the keyword table; what is
  // left is one direct solver beside an iterative one.
  return "P has " + std::string(SolverKeywordTable[pressure]) + " and " + u + " has " +
         std::string(SolverKeywordTable[transport]) + ": both DIRECT or both iterative";
}

// Writes the table of valid choices to the listing first, since INPERR ends the run; `why` goes
// only into the INPERR message.
[[noreturn]] void RejectSolverSelection(int lst, const std::string& why) {
  textio::write_fmt(lst, "(/, /, /, /, 11X, A)", "VALID SOLVER OPTIONS ARE: ");
  for (int code = 0; code < kSolverKeywordsInUse; ++code) {
    textio::write_fmt(lst, R"f((11X, A10, " --> ", A40))f", FixedText<10>(SolverKeywordTable[code]),
                      Description(code));
  }
  textio::write_fmt(lst, R"f((/, 11X, "SOLVER SELECTIONS FOR P AND U MUST BE BOTH", )f"
                         R"f(" DIRECT OR BOTH ITERATIVE.", /, /, )f"
                         R"f(11X, "PLEASE CORRECT THE INPUT DATA AND RERUN.", 8(/), )f"
                         R"f(45X, "S I M U L A T I O N   H A L T E D   DUE TO INPUT ERROR"))f");
  gErrorState.IOSTS = 0;
  INPERR("Error: INVALID SOLVER SELECTION: " + why);
}

// An iterative solver's tolerance below the smallest the solvers take is
// raised to it, with a warning in the listing: the solvers would reset it
// themselves and report the reset as a failed solution.
void RaiseTolerance(double& tol, int code, const char* dataSet, std::string_view equation,
                    int lst) {
  // A tolerance equal to the limit stays as it is, and zero or a negative one is raised. A NaN
  // compares false and is left alone.
  if (code == kSolverDirect || !(tol < slap::kSmallestTolerance)) return;
  // Written before the assignment, so that the warning can show both the old and the new value.
  textio::write_fmt(lst,
                    R"f((/, 11X, "WARNING: THE TOLERANCE OF THE ", A, " SOLVER (DATA SET ", A, )f"
                    R"f("), ", E11.4, ", IS BELOW 500 MACHINE EPSILONS; RAISED TO ", E11.4))f",
                    equation, dataSet, tol, slap::kSmallestTolerance);
  tol = slap::kSmallestTolerance;
}

}  // namespace

// Runs once per input, after the solver data are read. The pairs are checked before anything else,
// because the later steps index tables by solver code and take the choice for P as telling whether
// U is direct too. It changes the shared parameters: tolerances and convergence-test kinds may
// leave here different from the input.
void SolverCheck() {
  RunParameters& rp = gRunParameters;
  InitialStorage& s = gInitialStorage;
  const int lst = gFileTables.UnitTable(iLST);

  textio::write_fmt(lst, R"f((/, /, /, /, 11X, "S O L V E R - R E L A T E D   ", )f"
                         R"f("P A R A M E T E R S"))f");
  for (int k = 1; k <= rp.NSPEC; ++k) {
    if (!ValidPair(rp.KSOLP, s.KSOLU(k))) {
      RejectSolverSelection(lst, WhyInvalid(rp.KSOLP, s.KSOLU(k), k, s.SPCNAM(k).stripped()));
    }
  }
  // Testing P alone is enough: the loop above has made every U direct exactly when P is.
  if (rp.MSHTYP > 0 && rp.KSOLP != kSolverDirect && !gFileTables.LAPCOL) {
    gErrorState.IOSTS = 0;
    INPERR(
        "Error: Currently the direct solver must be used for the irregular meshes if not using "
        "AP column storage");
  }

  // Done ahead of the listing block below, which therefore prints the tolerances in force.
  RaiseTolerance(rp.PTOL, rp.KSOLP, "7B", "P", lst);
  for (int k = 1; k <= rp.NSPEC; ++k) {
    RaiseTolerance(s.UTOL(k), s.KSOLU(k), "7C", "U [" + std::string(s.SPCNAM(k).stripped()) + "]",
                   lst);
  }

  if (rp.KSOLP == kSolverDirect) {
    textio::write_fmt(lst, R"f((/, 13X, "SOLVER FOR P AND U: ", A40))f", Description(kSolverDirect));
  } else {
    textio::write_fmt(
        lst,
        R"f((/, 8X, I9, 5X, "NUMBER OF NODES IN 1ST NUMBERING DIRECTION", /, )f"
        R"f(8X, I9, 5X, "NUMBER OF NODES IN 2ND NUMBERING DIRECTION", /, )f"
        R"f(8X, I9, 5X, "NUMBER OF NODES IN 3RD NUMBERING DIRECTION", /, /, )f"
        R"f(13X, "SOLVER FOR P: ", A40, /, /, )f"
        R"f(20X, I6, 5X, "MAXIMUM NUMBER OF MATRIX SOLVER ITERATIONS", " DURING P SOLUTION", /, )f"
        R"f(20X, I6, 5X, "TYPE OF CONVERGENCE CRITERION FOR MATRIX", )f"
        R"f(" SOLVER ITERATIONS DURING P SOLUTION", /, )f"
        R"f(11X, E15.4, 5X, "CONVERGENCE TOLERANCE FOR MATRIX", )f"
        R"f(" SOLVER ITERATIONS DURING P SOLUTION", /, )f"
        R"f(20X, I6, 5X, "NUMBER OF DIRECTION VECTORS DURING P SOLUTION", )f"
        R"f("(USED BY GMRES AND ORTHOMIN)"))f",
        rp.NN1, rp.NN2, rp.NN3, Description(rp.KSOLP), rp.PITMAX, rp.PITOL, rp.PTOL, rp.PNSAVE);
    for (int k = 1; k <= rp.NSPEC; ++k) {
      textio::write_fmt(
          lst,
          R"f((/, /, 13X, "SOLVER FOR U [", A, "]: ", A40, /, /, )f"
          R"f(20X, I6, 5X, "MAXIMUM NUMBER OF MATRIX SOLVER ITERATIONS", " DURING U SOLUTION", /, )f"
          R"f(20X, I6, 5X, "TYPE OF CONVERGENCE CRITERION FOR MATRIX", )f"
          R"f(" SOLVER ITERATIONS DURING U SOLUTION", /, )f"
          R"f(11X, E15.4, 5X, "CONVERGENCE TOLERANCE FOR MATRIX", )f"
          R"f(" SOLVER ITERATIONS DURING U SOLUTION", /, )f"
          R"f(11X, E15.4, 5X, "START TIME FOR U SOLUTION (-1e6 = TSTART)", /, )f"
          R"f(20X, I6, 5X, "NUMBER OF DIRECTION VECTORS DURING U SOLUTION", )f"
          R"f("(USED BY GMRES AND ORTHOMIN)"))f",
          s.SPCNAM(k).stripped(), Description(s.KSOLU(k)), s.UITMAX(k), s.UITOL(k), s.UTOL(k),
          s.UTSKIP(k), s.UNSAVE(k));
    }
  }

  // CG and ORTHOMIN need a convergence-test kind of 1 or more.
  auto needsTest = [](int code) { return code == kSolverCG || code == kSolverOrthomin; };
  // Only a 0 is replaced: CG with 0 becomes 1, CG with 2 keeps 2, and GMRES keeps its 0. As this
  // follows the listing block, the block shows the kind as it was before.
  if (needsTest(rp.KSOLP) && rp.PITOL == 0) rp.PITOL = 1;
  for (int k = 1; k <= rp.NSPEC; ++k) {
    if (needsTest(s.KSOLU(k)) && s.UITOL(k) == 0) s.UITOL(k) = 1;
  }
}
