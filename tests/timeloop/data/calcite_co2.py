#!/usr/bin/env python3
"""Calcite in equilibrium with CO2 gas at log pCO2 = -3.5 at 25 C, and the
same water closed and cooled to 20 C, from the constants of data/kestrim.dat
(the analytical log K expressions) with the extended Debye-Hueckel activity
coefficients (ion size a, b) of the database and the Davies equation for the
ion pair CaHCO3+, which has none.  Each state solves the charge balance for
pH.

    python3 calcite_co2.py
    25 C open:   pH 8.279, Ca 0.4933 mmol/kgw, C 0.9802 mmol/kgw
    20 C closed: pH 8.335, Ca 0.4933 mmol/kgw, C 0.9802 mmol/kgw
"""
import math

LOG_PCO2 = -3.5
# Debye-Hueckel A (kg^0.5 mol^-0.5) and B (per Angstrom) of water.
DH = {298.15: (0.5085, 0.3281), 293.15: (0.5046, 0.3276)}
CHARGE = {"H+": 1, "OH-": -1, "HCO3-": -1, "CO3-2": -2, "Ca+2": 2, "CaHCO3+": 1}


def log_k(T, a1, a2, a3, a4, a5):
    return a1 + a2 * T + a3 / T + a4 * math.log10(T) + a5 / T ** 2


def constants(T):
    return {
        "water": log_k(T, 6.0875, -0.01706, -4470.99, 0, 0),  # H2O = OH- + H+
        "hco3": log_k(T, 107.8871, 0.03252849, -5151.79, -38.92561, 563713.9),  # CO3-2 + H+ = HCO3-
        "co2": log_k(T, 356.3094, 0.06091964, -21834.37, -126.8339, 1684915),  # HCO3- + H+ = CO2 + H2O
        "caco3": log_k(T, -1228.732, -0.299444, 35512.75, 485.818, 0),  # Ca+2 + CO3-2 = CaCO3
        "cahco3": log_k(T, 1209.12, 0.31294, -34765.05, -478.782, 0),  # Ca+2 + HCO3- = CaHCO3+
        "calcite": log_k(T, -171.9065, -0.077993, 2839.319, 71.595, 0),  # CaCO3 = Ca+2 + CO3-2
        "co2g": log_k(T, 108.3865, 0.01985076, -6919.53, -40.45154, 669365),  # CO2(g) = CO2
    }


def gammas(T, I):
    A, B = DH[T]
    s = math.sqrt(I)

    def dh(z, a, b=0.0):
        return 10 ** (-A * z * z * s / (1 + B * a * s) + b * I)

    davies = 10 ** (-A * (s / (1 + s) - 0.3 * I))
    return {"H+": dh(1, 9.0), "OH-": dh(1, 3.5), "HCO3-": dh(1, 5.4), "CO3-2": dh(2, 5.4),
            "Ca+2": dh(2, 5.0, 0.165), "CaHCO3+": davies}


def molalities(T, I, a_h, a_co2, a_ca):
    k, g = constants(T), gammas(T, I)
    a_hco3 = a_co2 / (a_h * 10 ** k["co2"])
    a_co3 = a_hco3 / (a_h * 10 ** k["hco3"])
    return {"H+": a_h / g["H+"], "OH-": 10 ** k["water"] / a_h / g["OH-"], "CO2": a_co2,
            "HCO3-": a_hco3 / g["HCO3-"], "CO3-2": a_co3 / g["CO3-2"], "Ca+2": a_ca / g["Ca+2"],
            "CaCO3": 10 ** k["caco3"] * a_ca * a_co3,
            "CaHCO3+": 10 ** k["cahco3"] * a_ca * a_hco3 / g["CaHCO3+"]}


def totals(m):
    return (m["Ca+2"] + m["CaCO3"] + m["CaHCO3+"],
            m["CO2"] + m["HCO3-"] + m["CO3-2"] + m["CaCO3"] + m["CaHCO3+"])


def bisect(f, low, high):
    for _ in range(200):
        mid = 0.5 * (low + high)
        low, high = (mid, high) if f(mid) > 0 else (low, mid)
    return 0.5 * (low + high)


def open_system(T=298.15):
    """Calcite and CO2 gas: Ca from the calcite product, CO2 from the gas."""
    k, I = constants(T), 1.5e-3
    a_co2 = 10 ** (k["co2g"] + LOG_PCO2)

    def state(ph):
        a_h = 10 ** -ph
        a_co3 = a_co2 / (a_h * 10 ** k["co2"]) / (a_h * 10 ** k["hco3"])
        return molalities(T, I, a_h, a_co2, 10 ** k["calcite"] / a_co3)

    for _ in range(50):
        ph = bisect(lambda p: sum(state(p)[s] * z for s, z in CHARGE.items()), 6.0, 11.0)
        m = state(ph)
        I = 0.5 * sum(m[s] * z * z for s, z in CHARGE.items())
    return ph, *totals(m)


def closed_system(ca_t, c_t, T=293.15):
    """Given totals: for each pH, the carbonate speciation that holds C and
    the free Ca that holds Ca (fixed-point), then the charge balance."""
    k, I = constants(T), 1.5e-3

    def state(ph):
        a_h = 10 ** -ph
        a_co2, a_ca = c_t, ca_t * gammas(T, I)["Ca+2"]
        for _ in range(100):
            m = molalities(T, I, a_h, a_co2, a_ca)
            ca, c = totals(m)
            a_co2 *= c_t / c
            a_ca *= ca_t / ca
        return m

    for _ in range(30):
        ph = bisect(lambda p: sum(state(p)[s] * z for s, z in CHARGE.items()), 6.0, 11.0)
        m = state(ph)
        I = 0.5 * sum(m[s] * z * z for s, z in CHARGE.items())
    return ph, *totals(m)


if __name__ == "__main__":
    ph, ca, c = open_system()
    print(f"25 C open:   pH {ph:.3f}, Ca {ca * 1e3:.4f} mmol/kgw, C {c * 1e3:.4f} mmol/kgw")
    ph, ca, c = closed_system(ca, c)
    print(f"20 C closed: pH {ph:.3f}, Ca {ca * 1e3:.4f} mmol/kgw, C {c * 1e3:.4f} mmol/kgw")
