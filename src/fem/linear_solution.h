// Solution of the assembled flow or transport system: the band solver for
// the direct solver code 0, the SLAP iterative solvers for codes 1 (CG),
// 2 (GMRES) and 3 (ORTHOMIN).
#pragma once

#include "arrays/arrays.h"

// Solves A x = b for one equation and returns whether the solution
// succeeded.
//   state  0: A was assembled anew; 2: A is unchanged since the previous
//          solve of this equation (band solver: its factors are reused;
//          triad storage: its values are in column order already).
//   kind   1 pressure equation, 2 transport equation of species KSPEC.
//   code   the equation's solver code; any code but 0..3 returns false.
//   A      GMATP or GMATU.
//   X      the right-hand side on entry, the solution on return.
//   X0     start vector of the iterative solvers.
//   B      work vector for the right-hand side (RHSVEC).
//   N      number of equations; IHALF = NBHLF - 1; NELT stored entries
//          (band storage: rows of the band arrays).
// A failed solution writes its report to the console, the run summary and
// the listing.
bool SOLDSP(int state, int kind, int code, arrays::Array2<double>& A, arrays::Array1<double>& X,
            const arrays::Array1<double>& X0, arrays::Array1<double>& B, int N, int IHALF,
            int NELT);

// The iterative solution (codes 1 to 3) on SLAP Column storage; raises
// maxiter by the iterations used.  True when the solver reported no error
// (IERR 0); any other IERR is a failed solution.
bool SLPWRP(int state, int kind, int code, arrays::Array2<double>& A, arrays::Array1<double>& X,
            const arrays::Array1<double>& X0, arrays::Array1<double>& B, int N);

// Banded Gaussian elimination without pivoting.  C holds the band matrix
// (LDIM rows, 2 IHALF + 1 columns; entry (i, j) at C(i, IHALF + 1 + j - i))
// and receives the factors; R the right-hand side, overwritten by the
// solution.  state 0 factorises and solves, 1 only factorises, 2 only
// solves with the factors already in C.
// Returns 0 on success; k > 0 when the pivot of equation k is zero or not
// finite (elimination stops there); -i when the solution of equation i is
// not finite.
int BANSOL(int state, arrays::Array2<double>& C, arrays::Array1<double>& R, int N, int IHALF,
           int LDIM);
