#!/usr/bin/env python3
"""Works out the log K and delta H values of test_database.dat from the
standard Gibbs energies and enthalpies of formation of the NBS tables
(Wagman et al. 1982), and the ion product of water from the equation of
Harned and Owen (1958). Prints each reaction with its values; the test
database holds them rounded to three decimals."""
import math

R = 8.314462618  # J/(mol K), CODATA 2018
T = 298.15
LN10 = math.log(10.0)

# (dfG, dfH) in kJ/mol at 298.15 K, NBS tables 1982; the electron and H+ 0.
NBS = {
    "H2O": (-237.129, -285.830),
    "OH-": (-157.244, -229.994),
    "H+": (0.0, 0.0),
    "e-": (0.0, 0.0),
    "CO3-2": (-527.81, -677.14),
    "HCO3-": (-586.77, -691.99),
    "CO2": (-385.98, -413.80),       # aqueous
    "CO2(g)": (-394.359, -393.509),
    "Ca+2": (-553.58, -542.83),
    "Calcite": (-1128.79, -1206.92),
    "Na+": (-261.905, -240.12),
    "Cl-": (-131.228, -167.159),
    "Halite": (-384.138, -411.153),
    "O2": (16.4, -11.7),             # aqueous
    "H2": (17.6, -4.2),              # aqueous
}

# Reactions as written in the database: stoichiometric numbers, products > 0.
REACTIONS = {
    "OH-": {"H2O": -1, "OH-": 1, "H+": 1},
    "HCO3-": {"CO3-2": -1, "H+": -1, "HCO3-": 1},
    "CO2": {"CO3-2": -1, "H+": -2, "CO2": 1, "H2O": 1},
    "O2": {"H2O": -2, "O2": 1, "H+": 4, "e-": 4},
    "H2": {"H+": -2, "e-": -2, "H2": 1},
    "Calcite": {"Calcite": -1, "Ca+2": 1, "CO3-2": 1},
    "CO2(g)": {"CO2(g)": -1, "CO2": 1},
    "Halite": {"Halite": -1, "Na+": 1, "Cl-": 1},
}


def log_k_and_delta_h(reaction):
    dg = sum(nu * NBS[s][0] for s, nu in reaction.items())
    dh = sum(nu * NBS[s][1] for s, nu in reaction.items())
    return -dg * 1000.0 / (R * T * LN10), dh


def log_kw_harned_owen(tk):
    return 6.0875 - 0.01706 * tk - 4470.99 / tk


if __name__ == "__main__":
    for name, reaction in REACTIONS.items():
        k, h = log_k_and_delta_h(reaction)
        print(f"{name:8s} log K {k:9.3f}   delta H {h:9.3f} kJ/mol")
    # Ion pairs of Plummer and Busenberg (1982), rewritten on CO3-2.
    k_hco3, h_hco3 = log_k_and_delta_h(REACTIONS["HCO3-"])
    print(f"CaHCO3+  log K {1.106 + k_hco3:9.3f}   delta H {2.69 * 4.184 + h_hco3:9.3f} kJ/mol")
    for tc in (25.0, 60.0):
        print(f"log Kw at {tc:.0f} C: {log_kw_harned_owen(tc + 273.15):.3f}")
