#!/usr/bin/env python3
"""Reference values of the binary Guggenheim solid solution used by
solid_solutions_test.cpp: ln g1 = x2^2 (a0 - a1 (3 - 4 x2)), ln g2 = x1^2 (a0
+ a1 (4 x2 - 1)). The miscibility gap solves equal activities of both end
members in two phases by bisection on a scan, independent of the engine's
Newton search; the spinodal points are the roots of d2G/dx2 = 0."""
import math

R = 0.0083147  # kJ/(mol K)


def ln_g(x2, a0, a1):
    x1 = 1 - x2
    return (x2 * x2 * (a0 - a1 * (3 - 4 * x2)), x1 * x1 * (a0 + a1 * (4 * x2 - 1)))


def activities(x2, a0, a1):
    g1, g2 = ln_g(x2, a0, a1)
    return ((1 - x2) * math.exp(g1), x2 * math.exp(g2))


def spinodal(a0, a1):
    # Second derivative of G/RT: 1/(x1 x2) - 2 a0 + ... ; roots by scan and
    # bisection of -12 a1 x^3 + (18 a1 - 2 a0) x^2 + (2 a0 - 6 a1) x - 1.
    f = lambda x: -12 * a1 * x**3 + (18 * a1 - 2 * a0) * x**2 + (2 * a0 - 6 * a1) * x - 1
    roots, n = [], 100000
    for i in range(n):
        lo, hi = i / n, (i + 1) / n
        if f(lo) * f(hi) < 0:
            for _ in range(200):
                mid = (lo + hi) / 2
                if f(lo) * f(mid) <= 0:
                    hi = mid
                else:
                    lo = mid
            roots.append((lo + hi) / 2)
    return roots


def gap(a0, a1):
    # Common tangent: for x2 = u in the left branch find v in the right
    # branch with equal activity of end member 2, then bisect on u for equal
    # activity of end member 1.
    s = spinodal(a0, a1)
    def v_of(u):
        target = activities(u, a0, a1)[1]
        lo, hi = s[1], 1 - 1e-15
        for _ in range(200):
            mid = (lo + hi) / 2
            if (activities(mid, a0, a1)[1] - target) * (activities(lo, a0, a1)[1] - target) <= 0:
                hi = mid
            else:
                lo = mid
        return (lo + hi) / 2
    a2_min = activities(s[1], a0, a1)[1]
    def valid(u):
        return a2_min <= activities(u, a0, a1)[1] <= 1.0
    h = lambda u: activities(u, a0, a1)[0] - activities(v_of(u), a0, a1)[0]
    n, previous = 20000, None
    for i in range(1, n):
        u = s[0] * i / n
        if not valid(u):
            continue
        if previous is not None and h(previous) * h(u) <= 0:
            lo, hi = previous, u
            break
        previous = u
    for _ in range(200):
        mid = (lo + hi) / 2
        if h(lo) * h(mid) <= 0:
            hi = mid
        else:
            lo = mid
    u = (lo + hi) / 2
    return u, v_of(u)


if __name__ == "__main__":
    t = 298.15
    print("gugg_kj 10 0: a0 %.6f  Tc %.4f" % (10 / (R * t), 10 / (2 * R)))
    print("a0 3 spinodal", ["%.6f" % x for x in spinodal(3, 0)], "gap", ["%.6f" % x for x in gap(3, 0)])
    print("a0 3 a1 0.5 gap", ["%.6f" % x for x in gap(3, 0.5)])
    print("a0 60 spinodal", ["%.6f" % x for x in spinodal(60, 0)])
    # critical point 0.5, 601.34 K -> ag0 = 2 R Tc (symmetric)
    print("critical 0.5 601.34: ag0 %.6f kJ/mol" % (2 * R * 601.34))
    # Margules and Thompson forms
    print("margules 2 1: a0 %.6f a1 %.6f" % (2 + 0.75, 0.25))
    print("thompson 6 2: ag0 %.6f ag1 %.6f" % (4, 2))
    # Activity coefficients form, a0 3 a1 0.5: gamma values at xa=0.2, xb=0.7
    # (gamma1 at x2=xa, gamma2 at x2=xb).
    g1 = math.exp(ln_g(0.2, 3, 0.5)[0]); g2 = math.exp(ln_g(0.7, 3, 0.5)[1])
    print("activity coefficients for a0 3 a1 0.5: g1(0.2) %.12f g2(0.7) %.12f" % (g1, g2))
