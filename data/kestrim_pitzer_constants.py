#!/usr/bin/env python3
"""The Pitzer database kestrim_pitzer.dat: the aqueous model of concentrated
natural waters and brines of the system Na-K-Mg-Ca-H-Cl-SO4-OH-HCO3-CO3-
CO2-H2O at 25 C, its constants with their sources, and the writer of the
database file.

The interaction parameters and the equilibrium constants belong together:
the standard chemical potentials of the minerals and ion pairs were fitted
with the same parameters [HMW84], so every log K of this file is taken from
that evaluation (a value of another evaluation would not fit the model). The
PITZER block of the file puts the Pitzer model in force for every
calculation of an engine that loads it; the ion-association database is
kestrim.dat.

All constants hold at 25 C: log K have no enthalpy (they are kept at their
25 C value) and the parameters have no temperature terms.

Usage:
  kestrim_pitzer_constants.py           prints the checks
  kestrim_pitzer_constants.py --write   writes kestrim_pitzer.dat beside this script
  kestrim_pitzer_constants.py --check   exits with 1 when a check fails or
                                        kestrim_pitzer.dat differs from what
                                        --write writes
"""
import math
import os
import sys

LN10 = math.log(10.0)

SOURCES = {
    "HMW84": "Harvie, C.E., Moller, N. and Weare, J.H. (1984) The prediction of mineral "
             "solubilities in natural waters: the Na-K-Mg-Ca-H-Cl-SO4-OH-HCO3-CO3-CO2-H2O "
             "system to high ionic strengths at 25 C. Geochim. Cosmochim. Acta 48, 723-751: "
             "the binary (beta0, beta1, beta2, C-phi), mixing (theta, psi) and neutral "
             "(lambda) parameters, the standard chemical potentials of the aqueous species "
             "and the solubility products of the minerals.",
    "PM73": "Pitzer, K.S. and Mayorga, G. (1973) Thermodynamics of electrolytes. II. "
            "Activity and osmotic coefficients for strong electrolytes with one or both "
            "ions univalent. J. Phys. Chem. 77, 2300-2308: the NaCl and KCl parameters, "
            "the same as those of [HMW84].",
    "PB82": "Plummer, L.N. and Busenberg, E. (1982) The solubilities of calcite, "
            "aragonite and vaterite in CO2-H2O solutions between 0 and 90 C, and an "
            "evaluation of the aqueous model for the system CaCO3-CO2-H2O. Geochim. "
            "Cosmochim. Acta 46, 1011-1040: the solubility of CO2(g), which [HMW84] "
            "adopt.",
    "IUPAC13": "Meija, J. et al. (2016) Atomic weights of the elements 2013. Pure Appl. "
               "Chem. 88, 265-291: conventional atomic weights (g/mol).",
}

# Standard chemical potentials mu0/RT of the aqueous species at 25 C [HMW84];
# the log K of every aqueous reaction follows from them as
# log K = -sum(nu mu0/RT) / ln 10.
MU = {
    "H2O": -95.6635,
    "H+": 0.0,
    "OH-": -63.435,
    "SO4-2": -300.386,
    "HSO4-": -304.942,
    "CO3-2": -212.944,
    "HCO3-": -236.751,
    "CO2": -155.680,
    "Ca+2": -223.30,
    "Mg+2": -183.468,
    "CaCO3": -443.5,
    "MgCO3": -403.155,
}

MASTERS = [
    # element, master species, alkalinity, gfw formula, element gfw [IUPAC13]
    ("H", "H+", -1.0, "H", 1.008),
    ("H(1)", "H+", -1.0, "0.0", None),
    ("E", "e-", 0.0, "0.0", 0.0),
    ("O", "H2O", 0.0, "O", 15.999),
    ("O(-2)", "H2O", 0.0, "0.0", None),
    ("Ca", "Ca+2", 0.0, "Ca", 40.078),
    ("Mg", "Mg+2", 0.0, "Mg", 24.305),
    ("Na", "Na+", 0.0, "Na", 22.990),
    ("K", "K+", 0.0, "K", 39.098),
    ("Cl", "Cl-", 0.0, "Cl", 35.45),
    ("S", "SO4-2", 0.0, "SO4", 32.06),
    ("C", "CO3-2", 2.0, "HCO3", 12.011),
    ("Alkalinity", "CO3-2", 1.0, "Ca0.5(CO3)0.5", None),
]
ATOMIC = {m[0]: m[4] for m in MASTERS if m[4]}
ALKALINITY_GFW = 0.5 * (ATOMIC["Ca"] + ATOMIC["C"] + 3 * ATOMIC["O"])


def parse_side(text):
    out = {}
    for term in text.split(" + "):
        term = term.strip()
        i = 0
        while i < len(term) and (term[i].isdigit() or term[i] == "."):
            i += 1
        coef = float(term[:i]) if i else 1.0
        out[term[i:]] = out.get(term[i:], 0.0) + coef
    return out


def mu_log_k(equation):
    """log K of an aqueous reaction from the potentials of [HMW84]."""
    left, right = equation.split(" = ")
    dg = sum(c * MU[s] for s, c in parse_side(right).items()) \
        - sum(c * MU[s] for s, c in parse_side(left).items())
    return -dg / LN10


# The aqueous species besides the master species: equation and the log K as
# [HMW84] quote it, which the potentials above must reproduce.
SPECIES = [
    ("H2O = OH- + H+", -13.997),
    ("CO3-2 + H+ = HCO3-", 10.339),
    ("CO3-2 + 2H+ = CO2 + H2O", 16.676),
    ("SO4-2 + H+ = HSO4-", 1.979),
    ("Ca+2 + CO3-2 = CaCO3", 3.151),
    ("Mg+2 + CO3-2 = MgCO3", 2.928),
]

# Minerals: name, dissolution reaction, log K at 25 C [HMW84].
PHASES = [
    ("Halite", "NaCl = Na+ + Cl-", 1.570),
    ("Sylvite", "KCl = K+ + Cl-", 0.900),
    ("Bischofite", "MgCl2:6H2O = Mg+2 + 2Cl- + 6H2O", 4.455),
    ("Carnallite", "KMgCl3:6H2O = K+ + Mg+2 + 3Cl- + 6H2O", 4.330),
    ("Gypsum", "CaSO4:2H2O = Ca+2 + SO4-2 + 2H2O", -4.581),
    ("Anhydrite", "CaSO4 = Ca+2 + SO4-2", -4.362),
    ("Mirabilite", "Na2SO4:10H2O = 2Na+ + SO4-2 + 10H2O", -1.214),
    ("Thenardite", "Na2SO4 = 2Na+ + SO4-2", -0.321),
    ("Arcanite", "K2SO4 = 2K+ + SO4-2", -1.776),
    ("Epsomite", "MgSO4:7H2O = Mg+2 + SO4-2 + 7H2O", -1.881),
    ("Hexahydrite", "MgSO4:6H2O = Mg+2 + SO4-2 + 6H2O", -1.635),
    ("Glauberite", "Na2Ca(SO4)2 = 2Na+ + Ca+2 + 2SO4-2", -5.245),
    ("Kainite", "KMgClSO4:3H2O = K+ + Mg+2 + Cl- + SO4-2 + 3H2O", -0.193),
    ("Polyhalite", "K2MgCa2(SO4)4:2H2O = 2K+ + Mg+2 + 2Ca+2 + 4SO4-2 + 2H2O", -13.744),
    ("Calcite", "CaCO3 = Ca+2 + CO3-2", -8.406),
    ("Magnesite", "MgCO3 = Mg+2 + CO3-2", -7.834),
    ("Dolomite", "CaMg(CO3)2 = Ca+2 + Mg+2 + 2CO3-2", -17.083),
]
GASES = [("CO2(g)", "CO2(g) = CO2", -1.468, "PB82")]

# Pitzer parameters at 25 C [HMW84] (NaCl and KCl also [PM73]): option,
# species, value. Pairs of 2-2 electrolytes take alpha1 1.4 and alpha2 12,
# all others alpha1 2, the values the engine gives them without -ALPHAS.
B0 = [
    ("Na+", "Cl-", 0.0765), ("Na+", "SO4-2", 0.01958), ("Na+", "HSO4-", 0.0454),
    ("Na+", "OH-", 0.0864), ("Na+", "HCO3-", 0.0277), ("Na+", "CO3-2", 0.0399),
    ("K+", "Cl-", 0.04835), ("K+", "SO4-2", 0.04995), ("K+", "HSO4-", -0.0003),
    ("K+", "OH-", 0.1298), ("K+", "HCO3-", 0.0296), ("K+", "CO3-2", 0.1488),
    ("Ca+2", "Cl-", 0.3159), ("Ca+2", "SO4-2", 0.20), ("Ca+2", "HSO4-", 0.2145),
    ("Ca+2", "OH-", -0.1747), ("Ca+2", "HCO3-", 0.4),
    ("Mg+2", "Cl-", 0.35235), ("Mg+2", "SO4-2", 0.2210), ("Mg+2", "HSO4-", 0.4746),
    ("Mg+2", "HCO3-", 0.329),
    ("H+", "Cl-", 0.1775), ("H+", "SO4-2", 0.0298), ("H+", "HSO4-", 0.2065),
]
B1 = [
    ("Na+", "Cl-", 0.2664), ("Na+", "SO4-2", 1.113), ("Na+", "HSO4-", 0.398),
    ("Na+", "OH-", 0.253), ("Na+", "HCO3-", 0.0411), ("Na+", "CO3-2", 1.389),
    ("K+", "Cl-", 0.2122), ("K+", "SO4-2", 0.7793), ("K+", "HSO4-", 0.1735),
    ("K+", "OH-", 0.32), ("K+", "HCO3-", -0.013), ("K+", "CO3-2", 1.43),
    ("Ca+2", "Cl-", 1.614), ("Ca+2", "SO4-2", 3.1973), ("Ca+2", "HSO4-", 2.53),
    ("Ca+2", "OH-", -0.2303), ("Ca+2", "HCO3-", 2.977),
    ("Mg+2", "Cl-", 1.6815), ("Mg+2", "SO4-2", 3.343), ("Mg+2", "HSO4-", 1.729),
    ("Mg+2", "HCO3-", 0.6072),
    ("H+", "Cl-", 0.2945), ("H+", "HSO4-", 0.5556),
]
B2 = [("Ca+2", "SO4-2", -54.24), ("Ca+2", "OH-", -5.72), ("Mg+2", "SO4-2", -37.23)]
C0 = [
    ("Na+", "Cl-", 0.00127), ("Na+", "SO4-2", 0.00497), ("Na+", "OH-", 0.0044),
    ("Na+", "CO3-2", 0.0044), ("K+", "Cl-", -0.00084), ("K+", "OH-", 0.0041),
    ("K+", "HCO3-", -0.008), ("K+", "CO3-2", -0.0015), ("Ca+2", "Cl-", -0.00034),
    ("Mg+2", "Cl-", 0.00519), ("Mg+2", "SO4-2", 0.025), ("H+", "Cl-", 0.0008),
    ("H+", "SO4-2", 0.0438),
]
THETA = [
    ("Na+", "K+", -0.012), ("Na+", "Ca+2", 0.07), ("Na+", "Mg+2", 0.07),
    ("Na+", "H+", 0.036), ("K+", "Ca+2", 0.032), ("K+", "H+", 0.005),
    ("Ca+2", "Mg+2", 0.007), ("Ca+2", "H+", 0.092), ("Mg+2", "H+", 0.1),
    ("Cl-", "SO4-2", 0.02), ("Cl-", "HSO4-", -0.006), ("Cl-", "OH-", -0.05),
    ("Cl-", "HCO3-", 0.03), ("Cl-", "CO3-2", -0.02), ("SO4-2", "OH-", -0.013),
    ("SO4-2", "HCO3-", 0.01), ("SO4-2", "CO3-2", 0.02), ("OH-", "CO3-2", 0.1),
    ("HCO3-", "CO3-2", -0.04),
]
PSI = [
    ("Na+", "K+", "Cl-", -0.0018), ("Na+", "K+", "SO4-2", -0.010),
    ("Na+", "K+", "HCO3-", -0.003), ("Na+", "K+", "CO3-2", 0.003),
    ("Na+", "Ca+2", "Cl-", -0.007), ("Na+", "Ca+2", "SO4-2", -0.055),
    ("Na+", "Mg+2", "Cl-", -0.012), ("Na+", "Mg+2", "SO4-2", -0.015),
    ("Na+", "H+", "Cl-", -0.004), ("Na+", "H+", "HSO4-", -0.0129),
    ("K+", "Ca+2", "Cl-", -0.025), ("K+", "Mg+2", "Cl-", -0.022),
    ("K+", "Mg+2", "SO4-2", -0.048), ("K+", "H+", "Cl-", -0.011),
    ("K+", "H+", "SO4-2", 0.197), ("K+", "H+", "HSO4-", -0.0265),
    ("Ca+2", "Mg+2", "Cl-", -0.012), ("Ca+2", "Mg+2", "SO4-2", 0.024),
    ("Ca+2", "H+", "Cl-", -0.015), ("Mg+2", "H+", "Cl-", -0.011),
    ("Mg+2", "H+", "HSO4-", -0.0178),
    ("Na+", "Cl-", "SO4-2", 0.0014), ("Ca+2", "Cl-", "SO4-2", -0.018),
    ("Mg+2", "Cl-", "SO4-2", -0.004), ("Na+", "Cl-", "HSO4-", -0.006),
    ("H+", "Cl-", "HSO4-", 0.013), ("Na+", "Cl-", "OH-", -0.006),
    ("K+", "Cl-", "OH-", -0.006), ("Ca+2", "Cl-", "OH-", -0.025),
    ("Na+", "Cl-", "HCO3-", -0.015), ("Mg+2", "Cl-", "HCO3-", -0.096),
    ("Na+", "Cl-", "CO3-2", 0.0085), ("K+", "Cl-", "CO3-2", 0.004),
    ("Na+", "SO4-2", "HSO4-", -0.0094), ("K+", "SO4-2", "HSO4-", -0.0677),
    ("Mg+2", "SO4-2", "HSO4-", -0.0425), ("Na+", "SO4-2", "OH-", -0.009),
    ("K+", "SO4-2", "OH-", -0.050), ("Na+", "SO4-2", "HCO3-", -0.005),
    ("Mg+2", "SO4-2", "HCO3-", -0.161), ("Na+", "SO4-2", "CO3-2", -0.005),
    ("K+", "SO4-2", "CO3-2", -0.009), ("Na+", "OH-", "CO3-2", -0.017),
    ("K+", "OH-", "CO3-2", -0.01), ("Na+", "HCO3-", "CO3-2", 0.002),
    ("K+", "HCO3-", "CO3-2", 0.012),
]
LAMBDA = [
    ("CO2", "Na+", 0.100), ("CO2", "K+", 0.051), ("CO2", "Ca+2", 0.183),
    ("CO2", "Mg+2", 0.183), ("CO2", "Cl-", -0.005), ("CO2", "SO4-2", 0.097),
    ("CO2", "HSO4-", -0.003),
]
PARAMETERS = [("-B0", B0), ("-B1", B1), ("-B2", B2), ("-C0", C0), ("-THETA", THETA),
              ("-LAMDA", LAMBDA), ("-PSI", PSI)]

# ---------------------------------------------------------------------------
# Checks


def charge(name):
    if name.endswith("+") or name.endswith("-"):
        return 1 if name[-1] == "+" else -1
    for sign in ("+", "-"):
        if sign in name:
            head, tail = name.rsplit(sign, 1)
            if tail.isdigit():
                return int(tail) * (1 if sign == "+" else -1)
    return 0


def run_checks():
    faults = []
    for equation, published in SPECIES:
        if abs(mu_log_k(equation) - published) > 0.0015:
            faults.append(f"{equation}: potentials give {mu_log_k(equation):.4f}, "
                          f"published {published}")
    seen = set()
    for option, rows in PARAMETERS:
        for row in rows:
            species = row[:-1]
            key = (option, tuple(sorted(species)))
            if key in seen:
                faults.append(f"{option} {' '.join(species)} given twice")
            seen.add(key)
            z = [charge(s) for s in species]
            if option in ("-B0", "-B1", "-B2", "-C0") and not (z[0] > 0 > z[1]):
                faults.append(f"{option} {' '.join(species)}: not a cation-anion pair")
            if option == "-THETA" and z[0] * z[1] <= 0:
                faults.append(f"-THETA {' '.join(species)}: not two ions of like sign")
            if option == "-PSI" and sorted(x > 0 for x in z) not in ([False, True, True],
                                                                   [False, False, True]):
                faults.append(f"-PSI {' '.join(species)}: not two ions of like sign and one "
                              "of the other")
            if option == "-LAMDA" and z[0] != 0:
                faults.append(f"-LAMDA {' '.join(species)}: the first is not neutral")
    return faults


# ---------------------------------------------------------------------------
# The database file


def wrap(text, width=77, indent="#   "):
    words, lines, line = text.split(), [], ""
    for w in words:
        if line and len(line) + 1 + len(w) > width - len(indent):
            lines.append(indent + line)
            line = w
        else:
            line = f"{line} {w}" if line else w
    if line:
        lines.append(indent + line)
    return lines


def database_text():
    out = [
        "# kestrim_pitzer.dat: Pitzer database of the reaction engine for",
        "# concentrated natural waters and brines at 25 C: the system",
        "# Na-K-Mg-Ca-H-Cl-SO4-OH-HCO3-CO3-CO2-H2O with its ion pairs, the chloride,",
        "# sulfate and carbonate minerals of evaporites and CO2(g).",
        "#",
        "# Written by kestrim_pitzer_constants.py beside this file, which holds every",
        "# constant with its source; change the script and run it with --write",
        "# rather than editing this file. The PITZER block puts the Pitzer activity",
        "# model in force; every log K is that of the same evaluation as the",
        "# parameters, and all constants hold at 25 C.",
        "#",
        "# Sources:",
    ]
    for key, text in SOURCES.items():
        out.append(f"#  [{key}]")
        out.extend(wrap(text))
    out += ["", "SOLUTION_MASTER_SPECIES",
            "# element    master species  alkalinity  gfw formula     element gfw [IUPAC13]"]
    for element, master, alk, formula, gfw in MASTERS:
        if element == "Alkalinity":
            weight = f"{ALKALINITY_GFW:.3f}"
        else:
            weight = "" if gfw is None else f"{gfw:g}"
        out.append(f"{element:<12s} {master:<15s} {alk:<11.1f} {formula:<15s} {weight}".rstrip())
    out += ["", "SOLUTION_SPECIES", "", "# Master species"]
    for _, master, _, _, _ in MASTERS:
        line = f"{master} = {master}"
        if line not in out:
            out += [line, "    -log_k     0.000"]
    out += ["", "# Water, carbonate and bisulfate; ion pairs [HMW84]"]
    for equation, _ in SPECIES:
        out += [equation, f"    -log_k     {mu_log_k(equation):<9.3f} # [HMW84] from mu0/RT"]
    out += ["", "PHASES", "", "# Minerals [HMW84]"]
    for name, equation, log_k in PHASES:
        out += [name, f"    {equation}", f"    -log_k     {log_k:<9.3f} # [HMW84]"]
    out += ["", "# Gases"]
    for name, equation, log_k, key in GASES:
        out += [name, f"    {equation}", f"    -log_k     {log_k:<9.3f} # [{key}]"]
    out += ["", "PITZER", "# Parameters at 25 C [HMW84]; NaCl and KCl also [PM73]."]
    for option, rows in PARAMETERS:
        out.append(option)
        for row in rows:
            names = "".join(f"{s:<8s}" for s in row[:-1])
            out.append(f"    {names}{row[-1]:g}")
    out += ["", "END", ""]
    return "\n".join(out)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "kestrim_pitzer.dat")
    faults = run_checks()
    for f in faults:
        print("CHECK FAILED:", f)
    if "--write" in argv:
        if faults:
            return 1
        with open(path, "w") as f:
            f.write(database_text())
        return 0
    if "--check" in argv:
        with open(path) as f:
            if f.read() != database_text():
                print("kestrim_pitzer.dat differs from what kestrim_pitzer_constants.py writes")
                return 1
        print("kestrim_pitzer.dat: checks passed")
        return 1 if faults else 0
    for equation, published in SPECIES:
        print(f"{equation:32s} log K {mu_log_k(equation):8.4f} (published {published})")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
