#!/usr/bin/env python3
"""Reference values of the specific-ion interaction tests, worked out
independently of the engine: the Pitzer equations of a single 1-1
electrolyte in their textbook form (Pitzer, K.S. (1991) Activity
coefficients in electrolyte solutions, 2nd ed., CRC Press, ch. 3:
ln gamma+- = f + m B + m^2 C, phi - 1 = -A sqrt(I)/(1 + b sqrt(I)) + m B-phi
+ m^2 C-phi), the SIT equations (Grenthe, I., Plyasunov, A.V. and Spahiu, K.
(1997) Estimations of medium effects on thermodynamic data. In: Grenthe and
Puigdomenech (eds.) Modelling in aquatic chemistry, OECD/NEA, ch. IX), the
extended Debye-Hueckel equation, and the J integral of unsymmetrical mixing
by quadrature of its definition (Pitzer, K.S. (1975) J. Solution Chem. 4,
249-265):
    J(x) = x/4 - 1 + (1/x) int_0^inf (1 - exp(-(x/y) e^-y)) y^2 dy.
A-phi is that of the engine's water properties at 25 C and 1 atm:
A-phi = A ln 10 / 3 with the Debye-Hueckel A = 0.5100248.

Run it to print the values the tests use.
"""
import math

A_DH = 0.5100247894123572     # Debye-Hueckel A at 25 C (engine's dielectric model)
B_DH = 0.3284906339826554     # Debye-Hueckel B per Angstrom
APHI = A_DH * math.log(10.0) / 3.0
WATER = 55.50837              # mol H2O per kg


def pitzer_11(m, b0, b1, cphi, alpha=2.0, b=1.2):
    """gamma+-, phi and water activity of a 1-1 electrolyte at molality m."""
    s = math.sqrt(m)
    x = alpha * s
    f = -APHI * (s / (1 + b * s) + 2 / b * math.log(1 + b * s))
    bg = 2 * b0 + 2 * b1 / (alpha * alpha * m) * (1 - (1 + x - x * x / 2) * math.exp(-x))
    ln_g = f + m * bg + 1.5 * m * m * cphi
    phi = 1 - APHI * s / (1 + b * s) + m * (b0 + b1 * math.exp(-x)) + m * m * cphi
    return math.exp(ln_g), phi, math.exp(-2 * m * phi / WATER)


def sit_11(m, eps):
    a = 3 * APHI / math.log(10.0)
    s = math.sqrt(m)
    u = 1 + 1.5 * s
    lg = -a * s / u + eps * m
    w = -(2 * a / 3.375) * (u - 2 * math.log(u) - 1 / u) + m * m * eps
    phi = 1 + w * math.log(10.0) / (2 * m)
    return 10 ** lg, phi


def debye_hueckel(m, a, bdot):
    s = math.sqrt(m)
    return -A_DH * s / (1 + B_DH * a * s) + bdot * m


def saturation(log_k, params):
    lo, hi = 0.1, 10.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        g = pitzer_11(mid, *params)[0]
        if 2 * math.log10(mid * g) > log_k:
            hi = mid
        else:
            lo = mid
    return mid


def j_quadrature(x, n=400000, upper=80.0):
    f = lambda y: (1 - math.exp(-(x / y) * math.exp(-y))) * y * y if y > 0 else 0.0
    h = upper / n
    s = f(0.0) + f(upper) + sum((4 if i % 2 else 2) * f(i * h) for i in range(1, n))
    return x / 4 - 1 + s * h / 3 / x


if __name__ == "__main__":
    nacl = (0.0765, 0.2664, 0.00127)
    kcl = (0.04835, 0.2122, -0.00084)
    for m in (1.0, 6.0, 1e-3):
        print(f"NaCl {m}: gamma+- phi aw", pitzer_11(m, *nacl))
    print("KCl 1: gamma+- phi aw", pitzer_11(1.0, *kcl))
    print("halite (log K 1.570) saturates at", saturation(1.570, nacl))
    print("sylvite (log K 0.900) saturates at", saturation(0.900, kcl))
    print("SIT NaCl eps 0.03, 1 m: gamma+- phi", sit_11(1.0, 0.03))
    print("SIT NaCl eps 0.03, 1 mmol/kg: gamma+-", sit_11(1e-3, 0.03)[0])
    ia = 10 ** (0.5 * (debye_hueckel(1e-3, 4.0, 0.075) + debye_hueckel(1e-3, 3.5, 0.015)))
    print("Debye-Hueckel NaCl 1 mmol/kg (Na+ 4.0 0.075, Cl- 3.5 0.015): gamma+-", ia)
    for x in (0.01, 0.1, 1.0, 10.0):
        print(f"J({x}) by quadrature", j_quadrature(x))
