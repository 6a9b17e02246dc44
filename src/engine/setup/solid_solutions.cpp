// Binary solid solutions with a Guggenheim excess model: ln g1 = x2^2 (a0 -
// a1 (3 - 4 x2)), ln g2 = x1^2 (a0 + a1 (4 x2 - 1)). The parameters may be
// given in ten forms; each is converted to a0 and a1 (and to ag0 = a0 RT, ag1
// = a1 RT in kJ/mol). A non-ideal solid solution is described by its
// critical point, spinodal and miscibility gaps and its alyotropic point.
// Inputs that leave a form without a solution (a denominator of zero, a
// logarithm of zero or less) are input errors, never infinities.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/constants.h"
#include "engine/classes/SSassemblage.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// End-member solubility constants in this file are evaluated at this one pressure, so only
// temperature moves them.
constexpr double pascal_one_atm = pascal_per_atm;
// Dividing a natural logarithm by this gives a base-10 one, the scale in which log10_lambda is
// stored.
const double ln_ten = std::log(10.0);

// Whether a solid solution's input case is a form of non-ideal parameters.
bool is_parameter_form(int input_case) { return input_case >= 0 && input_case <= 9; }

// The text naming each parameter form in "No solution possible ..."
// messages.
const char* parameter_form_name(int input_case) {
  using F = ss_parameter_form;
  // The range test precedes the cast, so the switch never sees a case number outside 0 to 9; such
  // a number gets the neutral word.
  if (!is_parameter_form(input_case)) return "parameters";
  switch (static_cast<F>(input_case)) {
    case F::guggenheim: return "Guggenheim parameters";
    case F::activity_coefficients: return "two activity coefficients";
    case F::distribution_coefficients: return "two distribution coefficients";
    case F::miscibility_gap: return "miscibility gap";
    case F::spinodal_gap: return "spinodal gap";
    case F::critical_point: return "critical point";
    case F::alyotropic_point: return "alyotropic point";
    case F::guggenheim_kj: return "Guggenheim parameters in kJ/mol";
    case F::thompson_waldbaum: return "Thompson-Waldbaum parameters";
    case F::margules: return "Margules parameters";
  }
  return "parameters";
}

// Strictly inside (0, 1).
bool inside_unit(double x) { return x > 0.0 && x < 1.0; }

}  // namespace

// Zero where the activity of component 2 stops rising with its mole fraction x. At x = 0 and x = 1
// the value is -1 for any a0 and a1, so the function is positive only between spinodal points.
// With a0 = 3 and a1 = 0 it is 6x(1 - x) - 1, with roots near 0.211 and 0.789. The parameters come
// from ss_work, which describe_solid_solution must fill before any root search.
double Kestrim::spinodal_function(double x, Kestrim& engine) {
  const double a0 = engine.ss_work.a0;
  const double a1 = engine.ss_work.a1;
  return -12.0 * a1 * x * x * x + (18.0 * a1 - 2.0 * a0) * x * x + (2.0 * a0 - 6.0 * a1) * x -
         1.0;
}

// Converts the input form to a0, a1, ag0 and ag1. A missing component, a missing phase or a wrong
// component count returns 0 and leaves the four fields untouched. A form without a solution is
// reported as an input error but still returns 1, with values written. An input case outside the
// forms runs through with zeros, which is the ideal solution.
int Kestrim::compute_guggenheim_parameters(cxxSS& ss) {
  const double rt = gas_constant_kj_per_mol_k * ss.tk;
  if (ss.ss_comps.size() < 2) {
    input_fault("Two components not defined for solid solution ", false);
    return 0;
  }
  int index;
  const phase_record* phase_1 = find_phase_sorted(ss.ss_comps[0].name, index, 0);
  const phase_record* phase_2 = find_phase_sorted(ss.ss_comps[1].name, index, 0);
  if (phase_1 == nullptr || phase_2 == nullptr) {
    input_fault(
        format_string("Two components were not defined for %s solid solution", ss.name.c_str()),
        false);
    return 0;
  }
  const int input_case = ss.input_case;
  using F = ss_parameter_form;
  // Meaningful only while is_parameter_form(input_case) holds, so the switch below is entered only
  // behind that test.
  const F form = static_cast<F>(input_case);
  if (is_parameter_form(input_case) && ss.ss_comps.size() != 2) {
    // Only two end members get activity terms.
    input_fault(format_string("Non-ideal parameters need exactly two components, solid "
                              "solution %s has %d.",
                              ss.name.c_str(), static_cast<int>(ss.ss_comps.size())),
                false);
    return 0;
  }
  // The two constants enter only the distribution-coefficient and alyotropic forms, both through
  // the ratio k2 / k1.
  const double k1 = std::pow(10.0, log_k_at_tp(phase_1->reaction.log_k_terms, ss.tk, pascal_one_atm));
  const double k2 = std::pow(10.0, log_k_at_tp(phase_2->reaction.log_k_terms, ss.tk, pascal_one_atm));
  // Absent parameters read as 0. The two-coefficient forms give 0 or a negative fraction a meaning
  // of its own, so the padding can select a branch.
  double p[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < 4 && i < ss.p.size(); ++i) p[i] = ss.p[i];

  bool failed = false;
  // Reports and sets the flag but does not leave the switch; a caller that still has arithmetic
  // ahead must break after it.
  auto no_solution = [&] {
    input_fault(format_string("No solution possible for A0 and A1 calculation from %s, %s.\n",
                              parameter_form_name(input_case), ss.name.c_str()),
                false);
    failed = true;
  };

  double a0 = 0.0, a1 = 0.0, ag0 = 0.0, ag1 = 0.0;
  bool kj_given = false;
  // Written as a negation so that a NaN temperature is refused too. It must come before the
  // switch, where several forms divide by rt.
  if (is_parameter_form(input_case) && !(ss.tk > 0.0)) {
    no_solution();  // kelvins of 0 or below
  } else if (is_parameter_form(input_case)) {
    switch (form) {
      case F::guggenheim:
        a0 = p[0];
        a1 = p[1];
        break;
      case F::guggenheim_kj:
      case F::thompson_waldbaum:
        // The Thompson-Waldbaum pair becomes its mean and half its difference: 4 and 2 kJ/mol give
        // ag0 = 3 and ag1 = 1.
        ag0 = form == F::guggenheim_kj ? p[0] : (p[0] + p[1]) / 2.0;
        ag1 = form == F::guggenheim_kj ? p[1] : (p[0] - p[1]) / 2.0;
        a0 = ag0 / rt;
        a1 = ag1 / rt;
        kj_given = true;
        break;
      case F::margules:
        // Margules values are already dimensionless: 1 and 2 give a0 = 2.5 and a1 = 0.5.
        a0 = p[0] + 0.75 * p[1];
        a1 = 0.25 * p[1];
        break;
      case F::activity_coefficients: {
        const double g1 = p[0], g2 = p[1], xa = p[2], xb = p[3];
        // Here xa and xb are mole fractions of end member 1. An xb outside (0, 1] means that the
        // second coefficient is not used, and g1 alone sets a0 with a1 left at 0: ln g1 = 0.5 at
        // xa = 0.5 gives a0 = 0.5 / 0.25 = 2.
        if (xa != 1.0 && g1 > 0.0 && (xb <= 0.0 || xb > 1.0)) {
          a0 = std::log(g1) / ((1.0 - xa) * (1.0 - xa));
        } else if (g2 <= 0.0 || xb == 0.0) {
          no_solution();
        } else {
          const double l2 = std::log(g2) / (xb * xb);
          // Determinant of the two linear equations for a0 and a1. It vanishes when xb exceeds xa
          // by 0.5, where both measurements carry the same information.
          const double d = 4.0 * (xa - xb) + 2.0;
          if (xa < 0.0 || xb > 1.0) {
            a0 = l2;
          } else if (std::fabs(d) < 1e-6 || xa == 1.0 || g1 <= 0.0) {
            no_solution();
          } else {
            const double l1 = std::log(g1) / ((1.0 - xa) * (1.0 - xa));
            // With xa = xb = 0.5, ln g1 = 0.5 and ln g2 = 0.75, l1 is 2, l2 is 3 and d is 2, which
            // gives a0 = 2.5 and a1 = 0.5.
            a0 = ((3.0 - 4.0 * xb) * l1 + (4.0 * xa - 1.0) * l2) / d;
            // From l1 = a0 - a1 (4 xa - 1) and l2 = a0 + a1 (3 - 4 xb).
            a1 = (l2 - l1) / d;
          }
        }
        break;
      }
      case F::distribution_coefficients: {
        const double d1 = p[0], d2 = p[1], xa = p[2], xb = p[3];
        if (!(d1 > 0.0)) {
          no_solution();
          break;
        }
        // This is ln(g1 / g2) at the mole fraction xa of end member 2. By the excess model it
        // equals a0 (2 xa - 1) + a1 (6 xa^2 - 6 xa + 1).
        const double m1 = std::log(d1 * k2 / k1);
        // Equal fractions or a negative xb leave one usable equation, so a1 stays 0 and a0 follows
        // from d1 alone. At xa = 0.5 the factor of a0 is zero and the coefficient says nothing
        // about it.
        if (std::fabs(xa - xb) < 1e-6 || xb < 0.0) {
          if (std::fabs(2.0 * xa - 1.0) < 1e-6)
            no_solution();
          else
            a0 = m1 / (2.0 * xa - 1.0);
          break;
        }
        if (!(d2 > 0.0)) {
          no_solution();
          break;
        }
        const double m2 = std::log(d2 * k2 / k1);
        // A negative xa drops the first coefficient in the same way, although d1 must still have
        // been above zero to get here.
        if (xa < 0.0) {
          if (std::fabs(2.0 * xb - 1.0) < 1e-6)
            no_solution();
          else
            a0 = m2 / (2.0 * xb - 1.0);
          break;
        }
        // Factors of a1 (ha, hb) and of a0 (ga, gb) in the two equations, solved below by Cramer's
        // rule. For xa = 0 and xb = 1 they are 1, 1, -1 and 1, so d = 2, a0 = (m2 - m1) / 2 and a1
        // = (m1 + m2) / 2.
        const double ha = 6.0 * xa * xa - 6.0 * xa + 1.0, hb = 6.0 * xb * xb - 6.0 * xb + 1.0;
        const double ga = 2.0 * xa - 1.0, gb = 2.0 * xb - 1.0;
        const double d = ha * gb - hb * ga;
        if (std::fabs(d) < 1e-6) {
          input_fault(format_string("No solution possible for A0 and A1 calculation from two "
                                    "distribution coefficients, %s.\n",
                                    ss.name.c_str()),
                      false);
          failed = true;
          break;
        }
        a0 = (ha * m2 - hb * m1) / d;
        a1 = (m1 * gb - m2 * ga) / d;
        break;
      }
      case F::miscibility_gap: {
        const double x1 = p[0], x2 = p[1];
        if (!inside_unit(x1) || !inside_unit(x2) || std::fabs(x1 - x2) < 1e-9) {
          no_solution();
          break;
        }
        // Each end member has equal activity on both sides of the gap, which gives l = a0 q1 + a1
        // q2 and q = a0 q3 + a1 q4, with x1 and x2 fractions of end member 2. A symmetric gap of
        // 0.2 and 0.8 has q1 = -0.6, q3 = 0.6 and q2 = q4 = 0.216, so a1 = 0 and a0 = 2.31.
        const double l = std::log(x1 / x2), q = std::log((1.0 - x1) / (1.0 - x2));
        const double q1 = (1.0 - x2) * (1.0 - x2) - (1.0 - x1) * (1.0 - x1);
        const double q2 = 3.0 * q1 - 4.0 * (std::pow(1.0 - x2, 3) - std::pow(1.0 - x1, 3));
        const double q3 = x2 * x2 - x1 * x1;
        const double q4 = -(3.0 * q3 - 4.0 * (std::pow(x2, 3) - std::pow(x1, 3)));
        // Both are divisors in the elimination below.
        if (q3 == 0.0 || q4 == 0.0) {
          no_solution();
          break;
        }
        a0 = (l - (q2 / q4) * q) / (q1 - q3 * q2 / q4);
        a1 = (l - (q1 / q3) * q) / (q2 - q4 * q1 / q3);
        break;
      }
      case F::spinodal_gap: {
        const double s1 = p[0], s2 = p[1];
        if (!inside_unit(s1) || !inside_unit(s2) || std::fabs(s1 - s2) < 1e-9) {
          no_solution();
          break;
        }
        const double u1 = 1.0 - s1, u2 = 1.0 - s2;
        // At each spinodal point 1/s = 2 u a0 + f a1, where s is the fraction of end member 2 and
        // u = 1 - s. The points 0.25 and 0.75 give f1 = -2.25 and f2 = 0.75, hence a0 = 2.667 and
        // a1 = 0.
        const double f1 = 6.0 * u1 - 12.0 * u1 * u1, f2 = 6.0 * u2 - 12.0 * u2 * u2;
        // Reached when the second fraction is 0.5; the elimination divides by f2.
        if (f2 == 0.0) {
          no_solution();
          break;
        }
        a0 = (1.0 / s1 - (f1 / f2) * (1.0 / s2)) / (2.0 * u1 - (f1 / f2) * 2.0 * u2);
        a1 = (1.0 / s1 - (u1 / u2) * (1.0 / s2)) / (f1 - (u1 / u2) * f2);
        break;
      }
      case F::critical_point: {
        const double xc = p[0], tc = p[1];
        if (!inside_unit(xc) || !(tc > 0.0)) {
          no_solution();
          break;
        }
        const double rtc = gas_constant_kj_per_mol_k * tc;
        // The parameters come from the critical temperature, then are made dimensionless at the
        // solid solution's own temperature. A critical fraction of 0.5 gives ag1 = 0 and ag0 = 2 R
        // tc, the inverse of the symmetric case in describe_solid_solution.
        ag1 = (2.0 * xc - 1.0) * rtc / (12.0 * xc * xc * (1.0 - xc) * (1.0 - xc));
        ag0 = 0.5 * (rtc / (xc * (1.0 - xc)) - (12.0 * xc - 6.0) * ag1);
        a0 = ag0 / rt;
        a1 = ag1 / rt;
        kj_given = true;
        break;
      }
      case F::alyotropic_point: {
        const double x = p[0], s = std::pow(10.0, p[1]);
        const double r = std::log(k2 / k1), m = 2.0 * x - 1.0, w = 6.0 * x * (x - 1.0) + 1.0;
        // The factor m vanishes at x = 0.5 and w near x = 0.211 and 0.789; both are divisors
        // below.
        if (std::fabs(m) < 1e-6 || std::fabs(w) < 1e-6 || !inside_unit(x)) {
          no_solution();
          a0 = a1 = -999.0;
          break;
        }
        // Starting with the regular solution makes a1 exactly 0 in the first pass.
        a0 = r / m;
        bool converged = false;
        bool stopped = false;
        for (int i = 0; i < 50; ++i) {
          // At the alyotropic point r = m a0 + w a1. Tying a1 to a0 this way leaves one unknown,
          // and Newton's method adjusts a0 until the two activity products t1 and t2 add up to s.
          a1 = (r - m * a0) / w;
          const double t1 = (1.0 - x) * k1 * std::exp(x * x * (a0 - a1 * (3.0 - 4.0 * x)));
          const double t2 = x * k2 * std::exp((1.0 - x) * (1.0 - x) * (a0 + a1 * (4.0 * x - 1.0)));
          const double f = t1 + t2 - s;
          // Derivatives of the two exponents with respect to a0, including the change -m / w that
          // a0 causes in a1.
          const double c1 = (1.0 - (4.0 * x - 1.0) * m / w) * (1.0 - x) * (1.0 - x);
          const double c2 = ((3.0 - 4.0 * x) * m / w + 1.0) * x * x;
          const double df = c1 * t2 + c2 * t1;
          // The negated comparison also stops on a NaN derivative, which a plain "less than" would
          // let through.
          if (!(std::fabs(df) >= 1e-10)) {
            input_fault(
                format_string("Could not find A0 and A1 calculation from alyotropic point, %s.\n",
                              ss.name.c_str()),
                false);
            failed = true;
            stopped = true;
            if (i == 0) a0 = -999.0;
            break;
          }
          const double change = f / df;
          a0 -= change;
          // Both the last correction and the residual must be small, so a tiny step on a steep
          // curve does not pass for a solution.
          if (std::fabs(change) + std::fabs(f) < 1e-6) {
            converged = true;
            break;
          }
        }
        if (!converged && !stopped) {
          input_fault(format_string("Too many iterations, could not find A0 and A1 calculation "
                                    "from alyotropic point, %s.\n",
                                    ss.name.c_str()),
                      false);
          failed = true;
          a1 = -999.0;
          break;
        }
        // The loop corrects a0 after computing a1, so a1 has to be brought back into line with the
        // final a0.
        a1 = (r - m * a0) / w;
        break;
      }
    }
  }
  // Catches divisions by zero and overflows that the individual forms did not test. Checking the
  // flag first prevents a second message for one input.
  if (!failed && !(std::isfinite(a0) && std::isfinite(a1))) no_solution();
  if (failed) {
    // The alyotropic form leaves its own markers in a0 and a1.
    if (form != F::alyotropic_point) a0 = a1 = 0.0;
    // Zero energies go with a failure even where a0 or a1 keeps a marker, since
    // describe_solid_solution works from the energies.
    ag0 = ag1 = 0.0;
  } else if (!kj_given) {
    ag0 = a0 * rt;
    ag1 = a1 * rt;
  }
  // Written after a failure as well. A zeroed a0 and a1 then send finish_ss_assemblages to its
  // ideal branch.
  ss.ag0 = ag0;
  ss.ag1 = ag1;
  ss.a0 = a0;
  ss.a1 = a1;
  return 1;
}

// Newton search for the two mole fractions of end member 1, b and a, at which both end members
// have equal activities. Returns 1 once both differences are below the tolerance. The arguments
// serve as start and result and are changed by a failed search too, so a caller must set them anew
// for each attempt. The parameters are read from ss_work.
int Kestrim::solve_miscibility_gap(double& b, double& a, double tolerance) {
  const double a0 = ss_work.a0;
  const double a1 = ss_work.a1;
  // Exponents of the end-member activity coefficients at a mole fraction y
  // of end member 1, and their derivatives with respect to y.
  auto g2 = [&](double y) { return y * y * (a0 + a1 * (3.0 - 4.0 * y)); };
  auto dg2 = [&](double y) { return 2.0 * a0 * y + 6.0 * a1 * y - 12.0 * a1 * y * y; };
  auto g1 = [&](double y) {
    const double c = 1.0 - y;
    return c * c * (a0 - a1 * (3.0 - 4.0 * c));
  };
  auto dg1 = [&](double y) {
    const double c = 1.0 - y;
    return -(2.0 * a0 * c - 6.0 * a1 * c + 12.0 * a1 * c * c);
  };
  for (int step = 0; step < 25; ++step) {
    const double eb2 = std::exp(g2(b)), ea2 = std::exp(g2(a));
    const double eb1 = std::exp(g1(b)), ea1 = std::exp(g1(a));
    // Activity differences between the two compositions: f for end member 2, h for end member 1.
    // Both are also zero when b equals a, the trivial root that the separation test at the end of
    // the step rejects.
    const double f = (1.0 - b) * eb2 - (1.0 - a) * ea2;
    const double h = b * eb1 - a * ea1;
    if (tolerance > std::fabs(f) && tolerance > std::fabs(h)) return 1;
    // Two rows of three: the derivatives by b and by a, then the negated residual as right-hand
    // side.
    double matrix[6] = {eb2 * (-1.0 + (1.0 - b) * dg2(b)), -ea2 * (-1.0 + (1.0 - a) * dg2(a)), -f,
                        eb1 * (1.0 + b * dg1(b)),          -ea1 * (1.0 + a * dg1(a)),          -h};
    const double determinant = matrix[0] * matrix[4] - matrix[1] * matrix[3];
    if (!(std::fabs(determinant) > 1e-30) || !std::isfinite(determinant)) return 0;
    double change[2];
    if (slnq(2, matrix, change, 3, 0) == 0) return 0;
    // Halves both corrections together, keeping their direction, until the new fractions lie in
    // [0, 1]. From b = 0.1 a change of -0.3 is halved twice to -0.075, giving b = 0.025.
    for (int halving = 0; halving < 60; ++halving) {
      if (b + change[0] >= 0.0 && b + change[0] <= 1.0 && a + change[1] >= 0.0 &&
          a + change[1] <= 1.0)
        break;
      change[0] /= 2.0;
      change[1] /= 2.0;
    }
    b += change[0];
    a += change[1];
    // Compositions this close are heading for the trivial root, so this start is abandoned and the
    // caller tries another.
    if (std::fabs(b - a) < 0.01) return 0;
  }
  return 0;
}

// Recomputes a0 and a1 at tk from the energies ag0 and ag1, then finds the critical point, the
// spinodal and miscibility gaps and the alyotropic point. The results kept are the two gap flags
// and, when a miscibility gap is found, its limits. The return value is 1 on every path, so a
// failed search shows only in the messages and the cleared flags.
int Kestrim::describe_solid_solution(double tk, cxxSS& ss, int print_switch) {
  const bool printing = print_switch == 1 && print.solid_solutions != 0;
  // In the tidy a failed search is an input error; in the log-K update of a
  // reaction step it is a warning and the gap is left cleared.
  const bool in_tidy = print_switch == 1;
  auto search_failed = [&](const char* text) {
    if (in_tidy) {
      input_fault(text, false);
    } else {
      report_warning(text);
    }
    ss.miscibility = false;
    ss.spinodal = false;
  };

  const double rt = gas_constant_kj_per_mol_k * tk;
  const double a0 = ss.ag0 / rt;
  const double a1 = ss.ag1 / rt;
  // The shared copy must be set before the searches: spinodal_function and solve_miscibility_gap
  // take their parameters from it, not from ss.
  ss_work.a0 = ss.a0 = a0;
  ss_work.a1 = ss.a1 = a1;
  // A constant of 1 stands in for an end member whose phase is not found.
  ss_work.k1 = ss_work.k2 = 1.0;
  int index;
  if (ss.ss_comps.size() >= 2) {
    const phase_record* phase_1 = find_phase_sorted(ss.ss_comps[0].name, index, 0);
    const phase_record* phase_2 = find_phase_sorted(ss.ss_comps[1].name, index, 0);
    if (phase_1 != nullptr)
      ss_work.k1 = std::pow(10.0, log_k_at_tp(phase_1->reaction.log_k_terms, tk, pascal_one_atm));
    if (phase_2 != nullptr)
      ss_work.k2 = std::pow(10.0, log_k_at_tp(phase_2->reaction.log_k_terms, tk, pascal_one_atm));
  }
  const double k1 = ss_work.k1, k2 = ss_work.k2;
  ss.miscibility = false;
  ss.spinodal = false;

  // Activity products of the two end members over a solid in which x is the mole fraction of
  // component 2.
  auto iap_1 = [&](double x) { return (1.0 - x) * k1 * std::exp(x * x * (a0 - a1 * (3.0 - 4.0 * x))); };
  auto iap_2 = [&](double x) {
    return x * k2 * std::exp((1.0 - x) * (1.0 - x) * (a0 + a1 * (4.0 * x - 1.0)));
  };

  double xb1 = 0.0, xb2 = 0.0;
  if (std::fabs(a0) + std::fabs(a1) >= 1e-6) {
    // Critical point.
    const double ag0 = ss.ag0, ag1 = ss.ag1;
    double xc, tc;
    // The general formula divides by ag1, so the symmetric case is separate. With a0 = 3 at 298.15
    // K the critical temperature is 1.5 times that, about 447 K.
    if (std::fabs(a1) < 1e-6) {
      xc = 0.5;
      tc = ag0 / (2.0 * gas_constant_kj_per_mol_k);
    } else {
      xc = (std::sqrt(27.0 * ag1 * ag1 + ag0 * ag0) - ag0) / (18.0 * ag1) + 0.5;
      tc = (12.0 * ag1 * xc - 6.0 * ag1 + 2.0 * ag0) * (xc - xc * xc) / gas_constant_kj_per_mol_k;
    }
    if (printing) {
      print_message_heading(format_string("Description of Solid Solution %s", ss.name.c_str()), 0);
      write_output(format_string("\t                              Temperature: %g kelvin\n", tk));
      write_output(format_string("\t                       A0 (dimensionless): %g\n", a0));
      write_output(format_string("\t                       A1 (dimensionless): %g\n", a1));
      write_output(format_string("\t                              A0 (kJ/mol): %g\n", ag0));
      write_output(format_string("\t                              A1 (kJ/mol): %g\n\n", ag1));
      if (xc < 0.0 || xc > 1.0) {
        write_output("No miscibility gap above 0 degrees kelvin.\n");
      } else {
        write_output(format_string("\t    Critical mole-fraction of component 2: %g\n", xc));
        write_output(format_string("\t                     Critical temperature: %g kelvin\n", tc));
        write_output(format_string(
            "\n(The critical temperature calculation assumes that the Guggenheim model\ndefined "
            "at %g kelvin is valid at the critical temperature.)\n\n\n",
            tk));
      }
    }

    // Spinodal gap, and the miscibility gap inside it.
    if (tc >= tk) {
      // Gaps are sought only at or below the critical temperature. The function starts at -1, so
      // the first sign change is the lower spinodal point.
      double x1 = 0.0, x2 = 1.0;
      if (bracket_root(spinodal_function, x1, x2) != 0) {
        const double s1 = bisect_root(spinodal_function, x1, x2, 1e-6);
        ss.spinodal = true;
        // The second search begins at the upper end of the first bracket, so that it meets the
        // falling sign change and not the first root again.
        double y1 = x2, y2 = 1.0;
        double s2 = 0.5;
        bool found = bracket_root(spinodal_function, y1, y2) != 0;
        if (!found) {
          // The bracket search never evaluates the end of its interval.
          y1 = x2;
          y2 = 1.0;
          found = spinodal_function(y1, *this) * spinodal_function(y2, *this) <= 0.0;
        }
        if (found) {
          s2 = bisect_root(spinodal_function, y1, y2, 1e-6);
        } else {
          search_failed("Failed to find second spinodal point.");
        }
        // search_failed clears this flag, which is how a missing second point skips the
        // miscibility search.
        if (ss.spinodal) {
          if (printing)
            write_output(format_string(
                "\t Spinodal-gap mole fractions, component 2: %g\t%g\n", s1, s2));
          bool converged = false;
          double b = 0.0, a = 0.0;
          // Newton's method depends on its start, so a coarse grid of pairs is tried first and a
          // hundredfold denser one only if it fails. Pairs start far apart, b near 0 and a at 1.
          for (int n : {10, 100}) {
            for (int i = 0; i < n && !converged; ++i)
              for (int j = n; j >= 1 && !converged; --j) {
                // The offset keeps b from ever equalling a at the start, where the two columns of
                // the matrix would cancel.
                b = static_cast<double>(i) / n + 0.001;
                a = static_cast<double>(j) / n;
                converged = solve_miscibility_gap(b, a, 1e-6) != 0;
              }
            if (converged) break;
          }
          if (!converged) {
            search_failed("Failed to find miscibility gap.");
          } else {
            ss.miscibility = true;
            // The solver works in fractions of end member 1, the stored limits in fractions of
            // component 2, so the larger one gives the lower limit: b = 0.1 and a = 0.8 become xb1
            // = 0.2 and xb2 = 0.9.
            xb1 = 1.0 - std::max(b, a);
            xb2 = 1.0 - std::min(b, a);
            if (printing) {
              // One edge is enough, since the activity products agree at both edges of the gap.
              const double i2 = iap_2(xb1), i1 = iap_1(xb1);
              write_output(format_string(
                  "\t   Miscibility-gap fractions, component 2: %g\t%g\n", xb1, xb2));
              write_output("\n\t\t\tEutectic Point Calculations\n\n");
              write_output(format_string("\t     Aqueous activity ratio (comp2/comp1): %g\n",
                                         i2 / i1));
              write_output(format_string("\t Log aqueous activity ratio (comp2/comp1): %g\n",
                                         std::log10(i2 / i1)));
              write_output(format_string("\t Aqueous activity fraction of component 2: %g\n",
                                         1.0 / (i1 / i2 + 1.0)));
              write_output(format_string("\t                    Log IAP (component 2): %g\n",
                                         std::log10(i2)));
              write_output(format_string("\t                    Log IAP (component 1): %g\n",
                                         std::log10(i1)));
              write_output(format_string("\t                               Log Sum Pi: %g\n",
                                         std::log10(i1 + i2)));
            }
            ss.tk = tk;
            ss.xb1 = xb1;
            ss.xb2 = xb2;
          }
        }
      }
    }
  }

  // Alyotropic point.
  const double r = std::log(k2 / k1);
  // From r = a0 (2x - 1) + a1 (6x^2 - 6x + 1), a quadratic in x; this is a quarter of its
  // discriminant. At zero or below no point is reported. From here on the results are only
  // printed, not stored.
  const double big_b = 6.0 * a1 * r + 3.0 * a1 * a1 + a0 * a0;
  if (big_b <= 0.0) return 1;
  // Outside the range of a mole fraction, so it stands for no point found.
  double x = -1.0;
  // With a1 near 0 the equation is linear and the root formula would divide by almost nothing. For
  // r = 1 and a0 = 2 the point is at x = 0.75.
  if (std::fabs(big_b - a0 * a0) < 1e-6) {
    x = r / (2.0 * a0) + 0.5;
  } else {
    const double plus = (std::sqrt(big_b) - (a0 - 3.0 * a1)) / (6.0 * a1);
    const double minus = (-(a0 - 3.0 * a1) - std::sqrt(big_b)) / (6.0 * a1);
    if (plus >= 0.0 && plus <= 1.0) x = plus;
    if (minus >= 0.0 && minus <= 1.0) x = minus;
  }
  if (printing && x > 0.0 && x < 1.0) {
    const double i1 = iap_1(x), i2 = iap_2(x);
    if (ss.miscibility && x > xb1 && x < xb2)
      write_output("\nLocal minimum in the solidus curve coresponding to a maximum\nin the "
                   "minimum stoichiometric saturation curve.\n\n");
    else
      write_output("\n\t\t\tAlyotropic Point\n\n");
    write_output(format_string("\t       Solid mole fraction of component 2: %g\n", x));
    write_output(format_string("\t                    Log IAP (component 2): %g\n", std::log10(i2)));
    write_output(format_string("\t                    Log IAP (component 1): %g\n", std::log10(i1)));
    write_output(format_string("\t                               Log Sum Pi: %g\n",
                               std::log10(i1 + i2)));
  }
  return 1;
}

// Completes each solid-solution assemblage defined by the input. Every one has its phases and
// moles checked; only a new definition gets its parameters, mole fractions and derivatives
// computed, followed by the copy over its number range.
void Kestrim::finish_ss_assemblages() {
  const double floor = knobs.minimum_total_low;
  for (int number : read.defined_numbers[EK_SS_ASSEMBLAGE]) {
    const DefinitionScope definition(*this, "SOLID_SOLUTIONS", number);
    auto found = entities.ss_assemblages.find(number);
    if (found == entities.ss_assemblages.end()) continue;
    cxxSSassemblage& assemblage = found->second;
    for (cxxSS* ss : assemblage.Vectorize()) {
      for (cxxSScomp& comp : ss->ss_comps) {
        int index;
        const phase_record* phase = find_phase_sorted(comp.name, index, 0);
        if (phase == nullptr) {
          input_fault(format_string("Phase not found in database, %s, assemblage %d.",
                                    comp.name.c_str(), assemblage.n_user),
                      false);
          continue;
        }
        values_of(phase).moles = 0.0;
        values_of(phase).mole_fraction = 0.0;
        if (std::isnan(comp.moles)) {
          input_fault(format_string("Moles of solid solution component not defined, %s, "
                                    "assemblage %d.",
                                    comp.name.c_str(), assemblage.n_user),
                      false);
        }
      }
    }
    // The values below belong to the first completion; an assemblage already finished keeps what
    // it has.
    if (assemblage.new_def) {
      for (cxxSS* ss : assemblage.Vectorize()) {
        compute_guggenheim_parameters(*ss);
        double total = 0.0;
        for (cxxSScomp& comp : ss->ss_comps) {
          if (std::isnan(comp.moles)) continue;
          // An end member without moles counts as a trace amount, so that its fraction has a
          // finite logarithm. Its moles stay as given, and initial_moles records the trace.
          if (comp.moles <= 0.0) {
            total += floor;
            comp.initial_moles = floor;
          } else {
            total += comp.moles;
          }
        }
        if (!(total > 0.0)) continue;  // every end member without moles: reported above
        for (cxxSScomp& comp : ss->ss_comps) {
          const double m = comp.moles > 0.0 ? comp.moles : floor;
          comp.fraction_x = m / total;
          comp.log10_fraction_x = std::log10(m / total);
        }
        const double n = total;
        ss->dn = 1.0 / n;
        // The activity terms are written for a pair. Zero parameters or another number of end
        // members take the ideal branch.
        if ((ss->a0 != 0.0 || ss->a1 != 0.0) && ss->ss_comps.size() == 2) {
          const double a0 = ss->a0, a1 = ss->a1;
          cxxSScomp& c1 = ss->ss_comps[0];
          cxxSScomp& c2 = ss->ss_comps[1];
          const double m1 = c1.moles == 0.0 ? floor : c1.moles;
          const double m2 = c2.moles == 0.0 ? floor : c2.moles;
          const double x1 = m1 / n, x2 = m2 / n;
          const double x1_2 = x1 * x1, x1_3 = x1_2 * x1;
          const double x2_2 = x2 * x2, x2_3 = x2_2 * x2, x2_4 = x2_3 * x2;
          // The excess model in base-10 form: a0 = 2, a1 = 0 and x2 = 0.5 give 0.5 / 2.303 =
          // 0.217.
          c1.log10_lambda = (a0 - (3.0 - 4.0 * x2) * a1) * x2_2 / ln_ten;
          // In this branch dnb and dnc are negated derivatives of ln(x lambda), dnb by the moles
          // of component 2 and dnc by those of component 1, for both end members. The long
          // polynomials are expansions that rely on x1 + x2 = 1. With a1 = 0 this line reduces to
          // (1 - 2 a0 x1 x2) / n.
          c1.dnb = (1.0 - 2.0 * a0 * x2 * x1_2 - 8.0 * a1 * x2_2 * x1_2 + 6.0 * a1 * x2 * x1_2 -
                    4.0 * a1 * x1 * x2_4 - 8.0 * a1 * x2_3 * x1_2 - 4.0 * a1 * x2_2 * x1_3 -
                    2.0 * a0 * x1 * x2_2 - 8.0 * a1 * x1 * x2_3 + 6.0 * a1 * x1 * x2_2) /
                   n;
          c1.dnc = (2.0 * a0 * x2_3 + 2.0 * a0 * x1 * x2_2 + 8.0 * a1 * x2_4 +
                    8.0 * a1 * x1 * x2_3 - 2.0 * a1 * x2_3 - 6.0 * a1 * x1 * x2_2) /
                       n -
                   x2 / m1;
          c1.dn = 1.0 / n;
          c2.log10_lambda = (a0 + (4.0 * x2 - 1.0) * a1) * x1_2 / ln_ten;
          c2.dnb = (2.0 * a0 * x2 * x1_2 + 2.0 * a0 * x1_3 + 8.0 * a1 * x2_2 * x1_2 +
                    8.0 * a1 * x2 * x1_3 - 2.0 * a1 * x2 * x1_2 - 6.0 * a1 * x1_3) /
                       n -
                   x1 / m2;
          c2.dnc = (1.0 - 2.0 * a0 * x1 * x2_2 - 8.0 * a1 * x1 * x2_3 + 2.0 * a1 * x1 * x2_2 -
                    2.0 * a0 * x2 * x1_2 - 8.0 * a1 * x2_2 * x1_2 + 6.0 * a1 * x2 * x1_2) /
                   n;
          c2.dn = 1.0 / n;
          // The switch of 1 allows the description to be printed and turns a failed gap search
          // into an input error.
          describe_solid_solution(ss->tk, *ss, 1);
        } else {
          for (cxxSScomp& comp : ss->ss_comps) {
            const double m = comp.moles > 0.0 ? comp.moles : floor;
            comp.log10_lambda = 0.0;
            // Here dnb is the positive derivative of ln(m / n) by the component's own moles, 1/m -
            // 1/n, the opposite sign to the non-ideal branch. For m = 0.25 and n = 1 it is 3. The
            // field dnc is not set.
            comp.dnb = (n - m) / (m * n);
            comp.dn = 1.0 / n;
          }
        }
      }
    }
    // Cleared before the copy, while the reference is still certain to be valid.
    assemblage.new_def = false;
    copy_ss_assemblage_range(entities.ss_assemblages, assemblage.n_user, assemblage.n_user_end);
    // The copy may have rebuilt the map; find the assemblage again.
    entities.ss_assemblages[number].n_user_end = number;
  }
}

}  // namespace kestrim
