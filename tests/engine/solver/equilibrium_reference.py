#!/usr/bin/env python3
"""Independent answers for the equilibrium tests of the solver.

Written from the constants of data/kestrim.dat and the textbook activity
model (extended Debye-Hueckel with the species' a and b, Davies for ions
without them, 0.1 mu for neutral species), with Debye-Hueckel A and B of
water at 25 C (0.51002, 0.32849 per Angstrom). Run it to print the values
the tests expect.
"""
import math

A, B = 0.51002, 0.32849
T = 298.15


def log_k(a1, a2, a3, a4, a5, a6):
    """Analytical expression of log K at T."""
    return a1 + a2 * T + a3 / T + a4 * math.log10(T) + a5 / T**2 + a6 * T**2


def dh(z, a, b, mu):
    s = math.sqrt(mu)
    return -A * z * z * s / (1.0 + B * a * s) + b * mu


def davies(z, mu):
    s = math.sqrt(mu)
    return -A * z * z * (s / (1.0 + s) - 0.3 * mu)


def nacl():
    """1 mmol/kg NaCl at pH 7: log gamma of Na+."""
    mu = 0.5 * (1e-3 + 1e-3 + 2e-7)
    return dh(1, 4.0, 0.075, mu)


def calcite_co2(log_pco2=-3.5):
    """Pure water with calcite and CO2(g) at log pCO2: pH and Ca (mol/kgw)."""
    kw = log_k(6.0875, -0.01706, -4470.99, 0, 0, 0)
    k_hco3 = log_k(107.8871, 0.03252849, -5151.79, -38.92561, 563713.9, 0)   # CO3-2 + H+ = HCO3-
    k_co2 = log_k(356.3094, 0.06091964, -21834.37, -126.8339, 1684915, 0)    # HCO3- + H+ = CO2 + H2O
    k_caco3 = log_k(-1228.732, -0.299444, 35512.75, 485.818, 0, 0)           # Ca+2 + CO3-2 = CaCO3
    k_cahco3 = log_k(1209.12, 0.31294, -34765.05, -478.782, 0, 0)            # Ca+2 + HCO3- = CaHCO3+
    k_calcite = log_k(-171.9065, -0.077993, 2839.319, 71.595, 0, 0)          # CaCO3 = Ca+2 + CO3-2
    k_gas = log_k(108.3865, 0.01985076, -6919.53, -40.45154, 669365, 0)      # CO2(g) = CO2

    mu, aw = 1e-3, 1.0

    def species(ph):
        g = {
            "H+": dh(1, 9.0, 0.0, mu), "OH-": dh(1, 3.5, 0.0, mu), "HCO3-": dh(1, 5.4, 0.0, mu),
            "CO3-2": dh(2, 5.4, 0.0, mu), "Ca+2": dh(2, 5.0, 0.165, mu),
            "CaHCO3+": davies(1, mu), "CaCO3": 0.1 * mu, "CO2": 0.1 * mu,
        }
        la = {"H+": -ph}
        la["CO2"] = k_gas + log_pco2
        la["HCO3-"] = la["CO2"] + math.log10(aw) - k_co2 - la["H+"]
        la["CO3-2"] = la["HCO3-"] - k_hco3 - la["H+"]
        la["Ca+2"] = k_calcite - la["CO3-2"]
        la["OH-"] = kw + math.log10(aw) - la["H+"]
        la["CaHCO3+"] = k_cahco3 + la["Ca+2"] + la["HCO3-"]
        la["CaCO3"] = k_caco3 + la["Ca+2"] + la["CO3-2"]
        return {s: 10 ** (la[s] - g[s]) for s in la}

    charge = {"H+": 1, "OH-": -1, "HCO3-": -1, "CO3-2": -2, "Ca+2": 2, "CaHCO3+": 1,
              "CaCO3": 0, "CO2": 0}
    for _ in range(50):
        lo, hi = 4.0, 12.0
        for _ in range(200):
            mid = 0.5 * (lo + hi)
            m = species(mid)
            if sum(charge[s] * m[s] for s in m) > 0:
                lo = mid
            else:
                hi = mid
        m = species(mid)
        mu = 0.5 * sum(charge[s] ** 2 * m[s] for s in m)
        aw = 1.0 - 0.017 * sum(m.values())
    return mid, m["Ca+2"] + m["CaHCO3+"] + m["CaCO3"]


def acid_water(alkalinity=-5e-5, ph=4.0, nacl=1e-3):
    """pH 4 water with NaCl and a negative alkalinity (eq/kgw): total C(4)."""
    kw = log_k(6.0875, -0.01706, -4470.99, 0, 0, 0)
    k_hco3 = log_k(107.8871, 0.03252849, -5151.79, -38.92561, 563713.9, 0)
    k_co2 = log_k(356.3094, 0.06091964, -21834.37, -126.8339, 1684915, 0)
    mu = 0.5 * (2 * nacl + 10 ** -ph)
    m_hco3 = 0.0
    for _ in range(100):
        g1 = dh(1, 5.4, 0.0, mu)
        m_h = 10 ** (-ph - dh(1, 9.0, 0.0, mu))
        m_oh = 10 ** (kw + ph - dh(1, 3.5, 0.0, mu))
        la_hco3 = math.log10(max(m_hco3, 1e-30)) + g1
        m_co3 = 10 ** (la_hco3 - k_hco3 + ph - dh(2, 5.4, 0.0, mu))
        m_hco3 = alkalinity + m_h - m_oh - 2 * m_co3
        la_hco3 = math.log10(m_hco3) + g1
        m_co2 = 10 ** (k_co2 + la_hco3 - ph - 0.1 * mu)
        mu = 0.5 * (2 * nacl + m_h + m_oh + m_hco3 + 4 * m_co3)
    return m_hco3 + m_co3 + m_co2


if __name__ == "__main__":
    print("NaCl 1 mmol/kg: log gamma Na+ = %.5f" % nacl())
    ph, ca = calcite_co2()
    print("Calcite, log pCO2 -3.5: pH = %.4f, Ca = %.5f mmol/kgw" % (ph, ca * 1e3))
    print("Acid water, pH 4, alkalinity -0.05 meq: C(4) = %.5f mmol/kgw" % (acid_water() * 1e3))
