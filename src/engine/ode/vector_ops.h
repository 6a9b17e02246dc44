// Vector operations of the implicit ODE solver. The solver's vectors are
// plain arrays of doubles (std::vector<double> where it owns them); the
// operations take views, so that they work on caller-owned data as well. The
// result z may be one of the arguments; every argument has the length of the
// first one.
#pragma once

#include <span>

namespace kestrim::ode {

using const_view = std::span<const double>;
using view = std::span<double>;

// z := a x + b y
void vec_linear_sum(double a, const_view x, double b, const_view y, view z);
void vec_const(double c, view z);
void vec_prod(const_view x, const_view y, view z);  // z := x y, elementwise
void vec_div(const_view x, const_view y, view z);   // z := x / y, elementwise
void vec_scale(double c, const_view x, view z);
void vec_abs(const_view x, view z);
void vec_inv(const_view x, view z);
void vec_add_const(const_view x, double b, view z);
double vec_dot(const_view x, const_view y);
double vec_max_norm(const_view x);
// Root-mean-square and plain norms of x weighted by w.
double vec_wrms_norm(const_view x, const_view w);
double vec_wl2_norm(const_view x, const_view w);
double vec_min(const_view x);
double vec_l1_norm(const_view x);
// Every non-zero entry becomes 1.
void vec_one_mask(view x);
// z[i] := 1 where |x[i]| >= c, else 0.
void vec_compare(double c, const_view x, view z);
// z := 1 / x; false, with the entries from the first zero of x on left as
// they were, when x has a zero.
bool vec_inv_test(const_view x, view z);
// True when every x[i] with c[i] != 0 has the sign of c[i].
bool vec_constr_prod_pos(const_view c, const_view x);
// Constraint codes c: |c| > 1.5 asks x c > 0, 0.5 < |c| <= 1.5 asks x c >= 0,
// anything smaller asks nothing; m[i] := 1 where the constraint fails, else
// 0; true when all hold.
bool vec_constr_mask(const_view c, const_view x, view m);
// The smallest num[i] / denom[i] over the non-zero denominators; 1e99 when
// there is none.
double vec_min_quotient(const_view num, const_view denom);

}  // namespace kestrim::ode
