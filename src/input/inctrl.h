// Numerical, temporal, iteration and solver controls (data sets 5 to 7) and
// the table of linear solvers.
#pragma once

#include <array>
#include <string_view>

// The solver keywords and their descriptions.  A keyword's code is its
// position in the table, counted from 0; the first five slots are in use.
inline constexpr int kSolverTableSlots = 11;
inline constexpr int kSolverKeywordsInUse = 5;
inline constexpr std::array<std::string_view, kSolverTableSlots> SolverKeywordTable = {
    "DIRECT", "CG", "GMRES", "ORTHOMIN", "UNKNOWN"};
inline constexpr std::array<std::string_view, kSolverTableSlots> SolverDescriptionTable = {
    "BANDED GAUSSIAN ELIMINATION (DIRECT)", "IC-PRECONDITIONED CONJUGATE GRADIENT",
    "ILU-PRECONDITIONED GMRES", "ILU-PRECONDITIONED ORTHOMIN", "Hook for additional solver"};

// Data sets 5 to 7: numerical, temporal, iteration and solver controls.
void INCTRL();

// Codes of the solvers.
enum SolverCodeValue : int {
  kSolverNone = -1,  // a keyword outside the table
  kSolverDirect = 0,
  kSolverCG = 1,
  kSolverGMRES = 2,
  kSolverOrthomin = 3,
  kSolverHook = 4,
};

// Code of a keyword (its first ten characters, trailing blanks ignored,
// letter case distinct): the position of the last matching entry in use, or
// -1 when none matches.
int SolverCode(std::string_view keyword);
