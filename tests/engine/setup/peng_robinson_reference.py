#!/usr/bin/env python3
"""Reference values of the Peng-Robinson tests, computed independently of
the engine: the compressibility factor is the largest root of the cubic in
Z found by Newton's method from the ideal gas, and ln(phi) is the textbook
expression with sqrt(2). Constants: R = 0.0820597 L atm/(mol K),
a = 0.45723553 (R Tc)^2/Pc and b = 0.077796074 R Tc/Pc, written as
a = 0.0030789264660646912 Tc^2/Pc and b = 0.0063839164212 Tc/Pc.
CO2: Tc 304.2 K, Pc 72.86 atm, omega 0.225 (Reid, Prausnitz and Poling,
The properties of gases and liquids, 4th ed., appendix A)."""
import math

R = 0.0820597


def gas(tc, pc, omega, t):
    a = 0.0030789264660646912 * tc ** 2 / pc
    b = 0.0063839164212 * tc / pc
    kappa = 0.37464 + 1.54226 * omega - 0.26992 * omega ** 2
    alpha = (1 + kappa * (1 - math.sqrt(t / tc))) ** 2
    return a * alpha, b


def pure_phi(tc, pc, omega, t, p):
    aa, b = gas(tc, pc, omega, t)
    A = aa * p / (R * t) ** 2
    B = b * p / (R * t)
    z = 1.0
    for _ in range(100):
        f = z ** 3 - (1 - B) * z ** 2 + (A - 3 * B * B - 2 * B) * z - (A * B - B * B - B ** 3)
        df = 3 * z * z - 2 * (1 - B) * z + (A - 3 * B * B - 2 * B)
        z -= f / df
    s2 = math.sqrt(2.0)
    ln_phi = (z - 1) - math.log(z - B) - A / (2 * s2 * B) * math.log(
        (z + (1 + s2) * B) / (z + (1 - s2) * B))
    return math.exp(ln_phi), z * R * t / p


def pressure(tc, pc, omega, t, v):
    aa, b = gas(tc, pc, omega, t)
    return R * t / (v - b) - aa / (v * v + 2 * b * v - b * b)


def vapour_spinodal(tc, pc, omega, t, lo, hi):
    """Molar volume of the pressure maximum of the loop, by bisection of
    dP/dV on [lo, hi]."""
    aa, b = gas(tc, pc, omega, t)

    def dp_dv(v):
        d = v * v + 2 * b * v - b * b
        return 2 * aa * (v + b) / d ** 2 - R * t / (v - b) ** 2

    for _ in range(200):
        m = (lo + hi) / 2
        if dp_dv(m) > 0:
            lo = m
        else:
            hi = m
    return lo


if __name__ == "__main__":
    for p in (1.0, 1e-6):
        phi, v = pure_phi(304.2, 72.86, 0.225, 298.15, p)
        print(f"CO2 298.15 K {p:g} atm: phi {phi:.6f}  molar volume {v:.6f} L/mol")
    # Below the critical temperature, at 280 K.
    vx = vapour_spinodal(304.2, 72.86, 0.225, 280.0, 0.15, 0.25)
    print(f"CO2 280 K: spinodal {vx:.6f} L/mol at {pressure(304.2, 72.86, 0.225, 280.0, vx):.6f} atm")
    for v in (0.15, 0.3):
        print(f"CO2 280 K {v} L/mol: {pressure(304.2, 72.86, 0.225, 280.0, v):.6f} atm")
