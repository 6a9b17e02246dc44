#!/usr/bin/env python3
"""Pure water equilibrated with calcite at log pCO2 = -3.5 and 25 C: pH and
dissolved calcium, from the constants of data/kestrim.dat (analytical
expressions at 298.15 K) with the same activity model: extended
Debye-Hueckel where the database gives an ion size and b-dot, Davies for
other ions, log gamma = 0.1 I for neutral species. The Debye-Hueckel
constants are the textbook values at 25 C (A = 0.5114, B = 0.3288 per
Angstrom); the water activity is taken as 1 and the water mass as 1 kg.
The client test of the reaction module checks its result against the
printed values."""
import math

T = 298.15
A, B = 0.5114, 0.3288


def log_k(a1, a2, a3, a4, a5, a6=0.0):
    return a1 + a2 * T + a3 / T + a4 * math.log10(T) + a5 / T**2 + a6 * T**2


k_w = log_k(6.0875, -0.01706, -4470.99, 0, 0)          # H2O = OH- + H+
k_hco3 = log_k(107.8871, 0.03252849, -5151.79, -38.92561, 563713.9)  # CO3-2 + H+ = HCO3-
k_co2 = log_k(356.3094, 0.06091964, -21834.37, -126.8339, 1684915)  # HCO3- + H+ = CO2 + H2O
k_caco3 = log_k(-1228.732, -0.299444, 35512.75, 485.818, 0)         # Ca+2 + CO3-2 = CaCO3
k_cahco3 = log_k(1209.12, 0.31294, -34765.05, -478.782, 0)          # Ca+2 + HCO3- = CaHCO3+
k_calcite = log_k(-171.9065, -0.077993, 2839.319, 71.595, 0)        # CaCO3 = Ca+2 + CO3-2
k_gas = log_k(108.3865, 0.01985076, -6919.53, -40.45154, 669365)    # CO2(g) = CO2
log_p = -3.5


def dh(z, a, b, mu):
    r = math.sqrt(mu)
    return -A * z * z * r / (1 + B * a * r) + b * mu


def davies(z, mu):
    r = math.sqrt(mu)
    return -A * z * z * (r / (1 + r) - 0.3 * mu)


def speciate(ph, mu):
    g = {
        "H+": dh(1, 9.0, 0.0, mu), "OH-": dh(1, 3.5, 0.0, mu),
        "CO3-2": dh(2, 5.4, 0.0, mu), "HCO3-": dh(1, 5.4, 0.0, mu),
        "Ca+2": dh(2, 5.0, 0.165, mu), "CaHCO3+": davies(1, mu),
        "CO2": 0.1 * mu, "CaCO3": 0.1 * mu,
    }
    la_h = -ph
    la_co2 = k_gas + log_p
    la_hco3 = la_co2 - k_co2 - la_h
    la_co3 = la_hco3 - k_hco3 - la_h
    la_ca = k_calcite - la_co3
    la = {
        "H+": la_h, "OH-": k_w - la_h, "CO3-2": la_co3, "HCO3-": la_hco3, "Ca+2": la_ca,
        "CO2": la_co2, "CaCO3": k_caco3 + la_ca + la_co3,
        "CaHCO3+": k_cahco3 + la_ca + la_hco3,
    }
    return {s: 10 ** (la[s] - g[s]) for s in la}


charge = {"H+": 1, "OH-": -1, "CO3-2": -2, "HCO3-": -1, "Ca+2": 2, "CaHCO3+": 1,
          "CO2": 0, "CaCO3": 0}


def solve():
    mu = 1e-3
    for _ in range(50):
        lo, hi = 4.0, 12.0
        for _ in range(200):
            ph = 0.5 * (lo + hi)
            m = speciate(ph, mu)
            if sum(charge[s] * m[s] for s in m) > 0:
                lo = ph
            else:
                hi = ph
        m = speciate(ph, mu)
        mu = 0.5 * sum(charge[s] ** 2 * m[s] for s in m)
    return ph, m["Ca+2"] + m["CaCO3"] + m["CaHCO3+"]


if __name__ == "__main__":
    ph, ca = solve()
    print(f"pH {ph:.4f}  Ca {ca * 1e3:.4f} mmol/kgw")
