#!/usr/bin/env python3
"""The thermodynamic database kestrim.dat: its constants, their sources and
their derivations, and the writer of the database file.

Every log K, enthalpy, analytical expression and activity parameter of the
database is entered here once, with the key of its source (SOURCES below).
Constants that are not taken as published are derived here:
  - log K and delta H of reactions from standard Gibbs energies and
    enthalpies of formation, log K = -sum(nu*dfG)/(R*T*ln 10) and
    delta H = sum(nu*dfH);
  - analytical expressions of the gas solubilities, fitted over 0-100 C to
    the Henry constants of the IAPWS equation;
  - analytical expressions of the dissolved gases that the engine writes
    from master species (O2, H2, N2, CH4), as the sum of the formation
    reaction of the gas and its solubility.
The engine evaluates an analytical expression
    log K = A1 + A2*T + A3/T + A4*log10(T) + A5/T^2 + A6*T^2  (T in K)
in place of log K and delta H when the expression is given; otherwise log K
follows the van 't Hoff equation with a constant delta H.

Usage:
  kestrim_constants.py           prints the derivations and the checks
  kestrim_constants.py --write   writes kestrim.dat beside this script
  kestrim_constants.py --check   exits with 1 when a check fails or
                                 kestrim.dat differs from what --write writes
"""
import math
import os
import sys

R = 8.314462618e-3  # kJ/(mol K), CODATA 2018
TR = 298.15
LN10 = math.log(10.0)
KCAL = 4.184  # kJ per kcal (thermochemical calorie)

SOURCES = {
    "NBS82": "Wagman, D.D., Evans, W.H., Parker, V.B., Schumm, R.H., Halow, I., "
             "Bailey, S.M., Churney, K.L. and Nuttall, R.L. (1982) The NBS tables of "
             "chemical thermodynamic properties. J. Phys. Chem. Ref. Data 11, Suppl. 2: "
             "standard Gibbs energies and enthalpies of formation and heat capacities "
             "at 298.15 K (kJ/mol, J/(mol K)); the values of H2O(l) and of the gases "
             "agree with the CODATA key values of Cox, Wagman and Medvedev (1989) "
             "CODATA key values for thermodynamics, Hemisphere.",
    "HO58": "Harned, H.S. and Owen, B.B. (1958) The physical chemistry of electrolytic "
            "solutions, 3rd ed., Reinhold: ion product of water, "
            "log Kw = 6.0875 - 0.01706 T - 4470.99/T.",
    "PB82": "Plummer, L.N. and Busenberg, E. (1982) The solubilities of calcite, "
            "aragonite and vaterite in CO2-H2O solutions between 0 and 90 C, and an "
            "evaluation of the aqueous model for the system CaCO3-CO2-H2O. Geochim. "
            "Cosmochim. Acta 46, 1011-1040: carbonic acid, CO2 solubility, calcite, "
            "aragonite, CaHCO3+ and CaCO3(aq).",
    "N90": "Nordstrom, D.K. and others (1990) Revised chemical equilibrium data "
           "for major water-mineral reactions and their limitations. In: Melchior, D.C. "
           "and Bassett, R.L. (eds.) Chemical modeling of aqueous systems II, ACS "
           "Symposium Series 416, 398-413: the critically reviewed log K, delta H and "
           "analytical expressions of the ion pairs, hydrolysis species and minerals "
           "so marked.",
    "BM76": "Baes, C.F. and Mesmer, R.E. (1976) The hydrolysis of cations. Wiley: "
            "hydrolysis constants at 25 C.",
    "SH77": "Siebert, R.M. and Hostetler, P.B. (1977) The stability of the magnesium "
            "bicarbonate ion pair from 10 to 90 C and the magnesium carbonate ion pair. "
            "Am. J. Sci. 277, 697-734: MgCO3(aq).",
    "BPP84": "Busenberg, E., Plummer, L.N. and Parker, V.B. (1984) The solubility of "
             "strontianite (SrCO3) in CO2-H2O solutions between 2 and 91 C, the "
             "association constants of SrHCO3+ and SrCO3(aq) between 5 and 80 C, and "
             "an evaluation of the thermodynamic properties of Sr2+(aq) and SrCO3(cr). "
             "Geochim. Cosmochim. Acta 48, 2021-2035.",
    "BP86": "Busenberg, E. and Plummer, L.N. (1986) The solubility of BaCO3(cr) "
            "(witherite) in CO2-H2O solutions between 0 and 90 C, evaluation of the "
            "association constants of BaHCO3+(aq) and BaCO3(aq) between 5 and 80 C, "
            "and a preliminary evaluation of the thermodynamic properties of Ba2+(aq). "
            "Geochim. Cosmochim. Acta 50, 2225-2233.",
    "RA87": "Reardon, E.J. and Armstrong, D.K. (1987) Celestite (SrSO4(s)) solubility "
            "in water, seawater and NaCl solution. Geochim. Cosmochim. Acta 51, 63-72.",
    "B77": "Blount, C.W. (1977) Barite solubilities and thermodynamic quantities up to "
           "300 C and 1400 bars. Am. Mineral. 62, 942-957.",
    "BM77": "Busey, R.H. and Mesmer, R.E. (1977) Ionization equilibria of silicic acid "
            "and polysilicate formation in aqueous sodium chloride solutions to 300 C. "
            "Inorg. Chem. 16, 2444-2450.",
    "BP49": "Bates, R.G. and Pinching, G.D. (1949) Acidic dissociation constant of "
            "ammonium ion at 0 to 50 C, and the base strength of ammonia. J. Res. Natl. "
            "Bur. Stand. 42, 419-430.",
    "O34": "Owen, B.B. (1934) The dissociation constant of boric acid from 10 to 50 C. "
           "J. Am. Chem. Soc. 56, 1695-1697.",
    "IAPWS": "Fernandez-Prini, R., Alvarez, J.L. and Harvey, A.H. (2003) Henry's "
             "constants and vapor-liquid distribution constants for gaseous solutes in "
             "H2O and D2O at high temperatures. J. Phys. Chem. Ref. Data 32, 903-916 "
             "(the IAPWS guideline of 2004): ln(kH/p1) = A/Tr + B tau^0.355/Tr + "
             "C Tr^-0.41 exp(tau), Tr = T/647.096 K, tau = 1 - Tr, with the vapour "
             "pressure p1 of water of WP93.",
    "WP93": "Wagner, W. and Pruss, A. (1993) International equations for the saturation "
            "properties of ordinary water substance, revised according to the "
            "international temperature scale of 1990. J. Phys. Chem. Ref. Data 22, "
            "783-787: vapour pressure of water.",
    "BK84": "Benson, B.B. and Krause, D. (1984) The concentration and isotopic "
            "fractionation of oxygen dissolved in freshwater and seawater in "
            "equilibrium with the atmosphere. Limnol. Oceanogr. 29, 620-632: "
            "Henry constant of O2, used as an independent check.",
    "BL06": "Bandura, A.V. and Lvov, S.N. (2006) The ionization constant of water over "
            "wide ranges of temperature and density. J. Phys. Chem. Ref. Data 35, "
            "15-30: log Kw, used as an independent check.",
    "TJ74": "Truesdell, A.H. and Jones, B.F. (1974) WATEQ, a computer program for "
            "calculating chemical equilibria of natural waters. J. Res. U.S. Geol. "
            "Surv. 2, 233-248: ion size a (Angstrom) and b of the extended "
            "Debye-Hueckel equation of the major ions.",
    "K37": "Kielland, J. (1937) Individual activity coefficients of ions in aqueous "
           "solutions. J. Am. Chem. Soc. 59, 1675-1678: ion sizes a (Angstrom), b = 0.",
    "IUPAC13": "Meija, J. et al. (2016) Atomic weights of the elements 2013. Pure Appl. "
               "Chem. 88, 265-291: conventional atomic weights (g/mol).",
    "BK82": "Bruggenwert, M.G.M. and Kamphorst, A. (1982) Survey of experimental "
            "information on cation exchange in soil systems. In: Bolt, G.H. (ed.) Soil "
            "Chemistry B, Physico-chemical models, Elsevier, 141-203: selectivity "
            "coefficients K(Na\\I) of the major cations relative to Na+ on soil exchangers "
            "in the equivalent-fraction (Gaines-Thomas) convention, for "
            "Na-X + 1/i I+i = 1/i I-Xi + Na+.",
    "DM90": "Dzombak, D.A. and Morel, F.M.M. (1990) Surface complexation modeling: "
            "hydrous ferric oxide. Wiley: the critically evaluated intrinsic constants "
            "of the two-site diffuse double-layer model of hydrous ferric oxide (weak "
            "sites 0.2 and strong sites 0.005 mol per mol Fe, 89 g of oxide per mol "
            "Fe, 600 m2/g).",
}

# Standard Gibbs energies and enthalpies of formation (kJ/mol) at 298.15 K and
# heat capacities (J/(mol K)), all [NBS82]. Aqueous species at unit molality;
# minerals and gases by the phase name; H+ and the electron are 0 by convention.
NBS = {
    "H2O": (-237.129, -285.830),
    "OH-": (-157.244, -229.994),
    "H+": (0.0, 0.0),
    "e-": (0.0, 0.0),
    "CO3-2": (-527.81, -677.14),
    "HCO3-": (-586.77, -691.99),
    "CH4(g)": (-50.72, -74.81),
    "SO4-2": (-744.53, -909.27),
    "HS-": (12.08, -17.6),
    "H2S": (-27.83, -39.7),
    "NO3-": (-111.25, -205.0),
    "NO2-": (-32.2, -104.6),
    "NH4+": (-79.31, -132.51),
    "N2(g)": (0.0, 0.0),
    "O2(g)": (0.0, 0.0),
    "H2(g)": (0.0, 0.0),
    "Na+": (-261.905, -240.12),
    "K+": (-283.27, -252.38),
    "Cl-": (-131.228, -167.159),
    "Mn+2": (-228.1, -220.75),
    "Halite": (-384.138, -411.153),
    "Sylvite": (-409.14, -436.747),
    "Pyrolusite": (-465.14, -520.03),
    "Hausmannite": (-1283.2, -1387.8),
}
NBS_CP = {"H2O": 75.291, "O2(g)": 29.355, "H2(g)": 28.824}

# Henry's law coefficients A, B, C of the IAPWS equation [IAPWS].
IAPWS_GAS = {
    "O2": (-9.44833, 4.43822, 11.42005),
    "H2": (-4.73284, 6.08954, 6.06066),
    "N2": (-9.67578, 4.72162, 11.70585),
    "CH4": (-10.44708, 4.66491, 12.12986),
    "CO2": (-8.55445, 4.01195, 9.52345),
    "H2S": (-4.51499, 5.23538, 4.42126),
}
WATER_MOLALITY = 1000.0 / 18.01528  # mol H2O per kg H2O
ATM = 0.101325  # MPa

# ---------------------------------------------------------------------------
# Arithmetic of log K


def ae_log_k(a, tk):
    """log K of the engine's analytical expression at tk kelvin."""
    return (a[0] + a[1] * tk + a[2] / tk + a[3] * math.log10(tk) + a[4] / tk ** 2
            + a[5] * tk ** 2)


def ae_delta_h(a, tk=TR):
    """delta H (kJ/mol) implied by an analytical expression:
    R ln10 T^2 dlogK/dT."""
    d = (a[1] - a[2] / tk ** 2 + a[3] / (tk * LN10) - 2.0 * a[4] / tk ** 3
         + 2.0 * a[5] * tk)
    return R * LN10 * tk * tk * d


def pad(a):
    return list(a) + [0.0] * (6 - len(a))


def van_t_hoff_ae(log_k, delta_h):
    """The van 't Hoff equation as an analytical expression (A1 and A3)."""
    return [log_k + delta_h / (R * LN10 * TR), 0.0, -delta_h / (R * LN10), 0.0, 0.0, 0.0]


def constant_cp_ae(dg, dh, dcp):
    """A reaction of constant heat-capacity change: dg, dh in kJ/mol and dcp
    in J/(mol K) at 298.15 K give A1, A3 and A4."""
    dcp /= 1000.0
    ds = (dh - dg) / TR
    a1 = (ds - dcp - dcp * math.log(TR)) / (R * LN10)
    a3 = (-dh + dcp * TR) / (R * LN10)
    a4 = dcp / R
    return [a1, 0.0, a3, a4, 0.0, 0.0]


def add_ae(*terms):
    return [sum(t[i] for t in terms) for i in range(6)]


def parse_side(text):
    """Stoichiometric numbers of one side of an equation written with blanks
    around '+' and '='."""
    out = {}
    for term in text.split(" + "):
        term = term.strip()
        i = 0
        while i < len(term) and (term[i].isdigit() or term[i] == "."):
            i += 1
        coef = float(term[:i]) if i else 1.0
        out[term[i:]] = out.get(term[i:], 0.0) + coef
    return out


def stoichiometry(equation, first=None):
    """Stoichiometric numbers of an equation, products positive. first
    renames the first term (a mineral's formula to its phase name)."""
    left, right = equation.split(" = ")
    nu = {}
    lhs = parse_side(left)
    if first is not None:
        key = next(iter(lhs))
        lhs = {first if s == key else s: c for s, c in lhs.items()}
    for s, c in lhs.items():
        nu[s] = nu.get(s, 0.0) - c
    for s, c in parse_side(right).items():
        nu[s] = nu.get(s, 0.0) + c
    return nu


def from_formation(nu):
    dg = sum(c * NBS[s][0] for s, c in nu.items())
    dh = sum(c * NBS[s][1] for s, c in nu.items())
    return -dg / (R * TR * LN10), dh


# Vapour pressure of water [WP93] and Henry constants [IAPWS].
TC, PC = 647.096, 22.064


def water_vapour_pressure(tk):
    a = (-7.85951783, 1.84408259, -11.7866497, 22.6807411, -15.9618719, 1.80122502)
    t = 1.0 - tk / TC
    s = a[0] * t + a[1] * t ** 1.5 + a[2] * t ** 3 + a[3] * t ** 3.5 + a[4] * t ** 4 \
        + a[5] * t ** 7.5
    return PC * math.exp(TC / tk * s)


def iapws_log_k(gas, tk):
    """log K of gas(g) = gas(aq), molal per atm, from the Henry constant of
    the IAPWS equation (mole fraction per fugacity)."""
    a, b, c = IAPWS_GAS[gas]
    tr = tk / TC
    tau = 1.0 - tr
    ln_kh = a / tr + b * tau ** 0.355 / tr + c * tr ** -0.41 * math.exp(tau)
    kh_atm = math.exp(ln_kh) * water_vapour_pressure(tk) / ATM
    return math.log10(WATER_MOLALITY / kh_atm)


def solve(m, v):
    """Gaussian elimination with partial pivoting."""
    n = len(v)
    m = [row[:] + [v[i]] for i, row in enumerate(m)]
    for k in range(n):
        p = max(range(k, n), key=lambda r: abs(m[r][k]))
        m[k], m[p] = m[p], m[k]
        for r in range(k + 1, n):
            f = m[r][k] / m[k][k]
            for j in range(k, n + 1):
                m[r][j] -= f * m[k][j]
    x = [0.0] * n
    for k in reversed(range(n)):
        x[k] = (m[k][n] - sum(m[k][j] * x[j] for j in range(k + 1, n))) / m[k][k]
    return x


FIT_T = [273.15 + 0.5 * i for i in range(201)]  # 0 to 100 C


def fit_gas(gas):
    """Least-squares fit of A1 + A3/T + A4 log10 T to the IAPWS log K from 0
    to 100 C; returns the six coefficients and the largest residual."""
    basis = [lambda t: 1.0, lambda t: 1.0 / t, lambda t: math.log10(t)]
    y = [iapws_log_k(gas, t) for t in FIT_T]
    rows = [[f(t) for f in basis] for t in FIT_T]
    ata = [[sum(r[i] * r[j] for r in rows) for j in range(3)] for i in range(3)]
    aty = [sum(r[i] * yy for r, yy in zip(rows, y)) for i in range(3)]
    c = solve(ata, aty)
    a = [c[0], 0.0, c[1], c[2], 0.0, 0.0]
    worst = max(abs(ae_log_k(a, t) - yy) for t, yy in zip(FIT_T, y))
    return a, worst


# ---------------------------------------------------------------------------
# Entries of the database


class Entry:
    """One species or phase: its equation and its data, each value with the
    key of its source."""

    def __init__(self, equation, name=None, log_k=None, dh=None, ae=None,
                 gamma=None, note=None):
        self.equation = equation
        self.name = name  # phases only
        self.log_k = log_k  # (value, source text)
        self.dh = dh  # (kJ/mol, source text)
        self.ae = ae  # (six coefficients, source text) or None
        self.gamma = gamma  # (a, b, source key) or None
        self.note = note


def kcal(value, key):
    """A published enthalpy in kcal/mol, kept in kJ/mol."""
    return (value * KCAL, f"[{key}] {value:g} kcal/mol")


def nbs(equation, name=None, **kw):
    """log K and delta H from the formation properties of [NBS82]."""
    lk, dh = from_formation(stoichiometry(equation, name))
    src = "[NBS82] formation properties"
    return Entry(equation, name, log_k=(lk, src), dh=(dh, src), **kw)


def pub(equation, log_k, dh, key, dh_key=None, ae=None, ae_key=None, name=None, **kw):
    """Published constants: log K of key, delta H (kcal/mol) of dh_key, the
    analytical expression of ae_key."""
    if dh is None:
        dh_entry = (0.0, "no evaluated enthalpy: log K held at its 25 C value")
    else:
        dh_entry = kcal(dh, dh_key or key)
    return Entry(equation, name, log_k=(log_k, f"[{key}]"), dh=dh_entry,
                 ae=(pad(ae), f"[{ae_key or key}]") if ae else None, **kw)


def gas_route(equation, gas, gas_equation):
    """A dissolved gas written from master species: the formation reaction
    of the gas ([NBS82], van 't Hoff) plus its solubility ([IAPWS] fit)."""
    lk_g, dh_g = from_formation(stoichiometry(gas_equation))
    fit, _ = fit_gas(gas)
    ae = add_ae(van_t_hoff_ae(lk_g, dh_g), fit)
    src = f"[NBS82] {gas_equation} + [IAPWS] {gas}(g) = {gas}"
    return Entry(equation, log_k=(ae_log_k(ae, TR), src), dh=(ae_delta_h(ae), src),
                 ae=(ae, src + ", derived"))


def water_splitting_ae():
    """2H2O(l) = O2(g) + 2H2(g) with a constant heat-capacity change [NBS82];
    by the convention of the standard hydrogen electrode the same holds for
    2H2O = O2(g) + 4H+ + 4e- at every temperature."""
    nu = {"H2O": -2.0, "O2(g)": 1.0, "H2(g)": 2.0}
    dg = sum(c * NBS[s][0] for s, c in nu.items())
    dh = sum(c * NBS[s][1] for s, c in nu.items())
    dcp = sum(c * NBS_CP[s] for s, c in nu.items())
    return constant_cp_ae(dg, dh, dcp)


def dissolved_oxygen():
    """O2(aq) from water: the splitting of water plus the solubility of O2."""
    ae = add_ae(water_splitting_ae(), fit_gas("O2")[0])
    src = "[NBS82] 2H2O = O2(g) + 4H+ + 4e- + [IAPWS] O2(g) = O2"
    return Entry("2H2O = O2 + 4H+ + 4e-", log_k=(ae_log_k(ae, TR), src),
                 dh=(ae_delta_h(ae), src),
                 ae=(ae, "[NBS82] constant heat capacity change + [IAPWS] fit, derived"))


def gas_phase(name, gas):
    fit, _ = fit_gas(gas)
    src = f"[IAPWS] fit 0-100 C"
    return Entry(f"{gas}(g) = {gas}", name, log_k=(ae_log_k(fit, TR), src),
                 dh=(ae_delta_h(fit), src), ae=(fit, src))


# PB82's carbonic acid, written as the engine's formation reactions.
PB82_K1 = [-356.3094, -0.06091964, 21834.37, 126.8339, -1684915.0]
PB82_K2 = [-107.8871, -0.03252849, 5151.79, 38.92561, -563713.9]
NEG = lambda a: [-x for x in pad(a)]  # noqa: E731

TJ = "TJ74"
KI = "K37"

MASTERS = [
    # element, master species, alkalinity, gfw formula, element gfw [IUPAC13]
    ("H", "H+", -1.0, "H", 1.008),
    ("H(0)", "H2", 0.0, "H", None),
    ("H(1)", "H+", -1.0, "0.0", None),
    ("E", "e-", 0.0, "0.0", 0.0),
    ("O", "H2O", 0.0, "O", 15.999),
    ("O(0)", "O2", 0.0, "O", None),
    ("O(-2)", "H2O", 0.0, "0.0", None),
    ("C", "CO3-2", 2.0, "HCO3", 12.011),
    ("C(4)", "CO3-2", 2.0, "HCO3", None),
    ("C(-4)", "CH4", 0.0, "CH4", None),
    ("Alkalinity", "CO3-2", 1.0, "Ca0.5(CO3)0.5", None),  # weight worked out below
    ("Ca", "Ca+2", 0.0, "Ca", 40.078),
    ("Mg", "Mg+2", 0.0, "Mg", 24.305),
    ("Na", "Na+", 0.0, "Na", 22.990),
    ("K", "K+", 0.0, "K", 39.098),
    ("Cl", "Cl-", 0.0, "Cl", 35.45),
    ("S", "SO4-2", 0.0, "SO4", 32.06),
    ("S(6)", "SO4-2", 0.0, "SO4", None),
    ("S(-2)", "HS-", 1.0, "S", None),
    ("N", "NO3-", 0.0, "N", 14.007),
    ("N(5)", "NO3-", 0.0, "N", None),
    ("N(3)", "NO2-", 0.0, "N", None),
    ("N(0)", "N2", 0.0, "N", None),
    ("N(-3)", "NH4+", 0.0, "N", None),
    ("Fe", "Fe+2", 0.0, "Fe", 55.845),
    ("Fe(2)", "Fe+2", 0.0, "Fe", None),
    ("Fe(3)", "Fe+3", -2.0, "Fe", None),
    ("Mn", "Mn+2", 0.0, "Mn", 54.938),
    ("Mn(2)", "Mn+2", 0.0, "Mn", None),
    ("Mn(3)", "Mn+3", 0.0, "Mn", None),
    ("Si", "H4SiO4", 0.0, "SiO2", 28.085),
    ("Al", "Al+3", 0.0, "Al", 26.982),
    ("Sr", "Sr+2", 0.0, "Sr", 87.62),
    ("Ba", "Ba+2", 0.0, "Ba", 137.33),
    ("F", "F-", 0.0, "F", 18.998),
    ("B", "H3BO3", 0.0, "B", 10.81),
]
ATOMIC = {m[0]: m[4] for m in MASTERS if m[4]}
ALKALINITY_GFW = 0.5 * (ATOMIC["Ca"] + ATOMIC["C"] + 3 * ATOMIC["O"])


def identity(species, gamma=None):
    return Entry(f"{species} = {species}", log_k=(0.0, "master species"), gamma=gamma)


SPECIES = [
    ("Master species", [
        identity("H+", (9.0, 0.0, KI)),
        identity("e-"),
        identity("H2O"),
        identity("CO3-2", (5.4, 0.0, TJ)),
        identity("Ca+2", (5.0, 0.165, TJ)),
        identity("Mg+2", (5.5, 0.20, TJ)),
        identity("Na+", (4.0, 0.075, TJ)),
        identity("K+", (3.5, 0.015, TJ)),
        identity("Cl-", (3.5, 0.015, TJ)),
        identity("SO4-2", (5.0, -0.04, TJ)),
        identity("NO3-", (3.0, 0.0, KI)),
        identity("Fe+2", (6.0, 0.0, KI)),
        identity("Mn+2", (6.0, 0.0, KI)),
        identity("H4SiO4"),
        identity("Al+3", (9.0, 0.0, KI)),
        identity("Sr+2", (5.0, 0.0, KI)),
        identity("Ba+2", (5.0, 0.0, KI)),
        identity("F-", (3.5, 0.0, KI)),
        identity("H3BO3"),
    ]),
    ("Water, dissolved oxygen and hydrogen", [
        Entry("H2O = OH- + H+",
              log_k=(ae_log_k(pad([6.0875, -0.01706, -4470.99]), TR), "[HO58] at 25 C"),
              dh=(from_formation({"H2O": -1, "OH-": 1, "H+": 1})[1], "[NBS82] formation properties"),
              ae=(pad([6.0875, -0.01706, -4470.99]), "[HO58]"), gamma=(3.5, 0.0, KI)),
        dissolved_oxygen(),
        Entry("2H+ + 2e- = H2",
              log_k=(ae_log_k(fit_gas("H2")[0], TR), "[IAPWS] H2(g) = H2; H2(g) = 2H+ + 2e- has K = 1"),
              dh=(ae_delta_h(fit_gas("H2")[0]), "[IAPWS]"),
              ae=(fit_gas("H2")[0], "[IAPWS] fit 0-100 C")),
    ]),
    ("Carbon", [
        pub("CO3-2 + H+ = HCO3-", 10.329, -3.561, "PB82", ae=NEG(PB82_K2),
            gamma=(5.4, 0.0, TJ)),
        pub("HCO3- + H+ = CO2 + H2O", 6.352, -2.177, "PB82", ae=NEG(PB82_K1)),
        gas_route("CO3-2 + 10H+ + 8e- = CH4 + 3H2O", "CH4",
                  "CO3-2 + 10H+ + 8e- = CH4(g) + 3H2O"),
    ]),
    ("Calcium", [
        pub("Ca+2 + CO3-2 = CaCO3", 3.224, 3.545, "PB82",
            ae=[-1228.732, -0.299444, 35512.75, 485.818]),
        pub("Ca+2 + HCO3- = CaHCO3+", 1.106, 2.69, "PB82",
            ae=[1209.120, 0.31294, -34765.05, -478.782]),
        pub("Ca+2 + SO4-2 = CaSO4", 2.30, 1.65, "N90"),
        pub("Ca+2 + F- = CaF+", 0.94, 4.12, "N90"),
    ]),
    ("Magnesium", [
        pub("Mg+2 + H2O = MgOH+ + H+", -11.44, 15.952, "BM76", dh_key="N90"),
        pub("Mg+2 + CO3-2 = MgCO3", 2.98, 2.713, "N90", ae=[0.9910, 0.00667],
            ae_key="SH77"),
        pub("Mg+2 + HCO3- = MgHCO3+", 1.07, 0.79, "N90"),
        pub("Mg+2 + SO4-2 = MgSO4", 2.37, 4.55, "N90"),
        pub("Mg+2 + F- = MgF+", 1.82, 3.2, "N90"),
    ]),
    ("Sodium and potassium", [
        pub("Na+ + CO3-2 = NaCO3-", 1.27, 8.91, "N90"),
        pub("Na+ + SO4-2 = NaSO4-", 0.70, 1.12, "N90"),
        pub("K+ + SO4-2 = KSO4-", 0.85, 2.25, "N90"),
    ]),
    ("Sulfur", [
        pub("SO4-2 + H+ = HSO4-", 1.988, 3.85, "N90",
            ae=[-56.889, 0.006473, 2307.9, 19.8858]),
        nbs("SO4-2 + 9H+ + 8e- = HS- + 4H2O", gamma=(3.5, 0.0, KI)),
        nbs("HS- + H+ = H2S"),
    ]),
    ("Nitrogen", [
        nbs("NO3- + 2H+ + 2e- = NO2- + H2O", gamma=(3.0, 0.0, KI)),
        gas_route("2NO3- + 12H+ + 10e- = N2 + 6H2O", "N2",
                  "2NO3- + 12H+ + 10e- = N2(g) + 6H2O"),
        nbs("NO3- + 10H+ + 8e- = NH4+ + 3H2O", gamma=(2.5, 0.0, KI)),
        pub("NH4+ = NH3 + H+", -9.252, 12.48, "N90", ae=[0.6322, -0.001225, -2835.76],
            ae_key="BP49"),
    ]),
    ("Iron(II)", [
        pub("Fe+2 + H2O = FeOH+ + H+", -9.5, 13.2, "BM76", dh_key="N90"),
        pub("Fe+2 + 2H2O = Fe(OH)2 + 2H+", -20.57, 28.565, "N90"),
        pub("Fe+2 + 3H2O = Fe(OH)3- + 3H+", -31.0, 30.3, "BM76", dh_key="N90"),
        pub("Fe+2 + SO4-2 = FeSO4", 2.25, 3.23, "N90"),
    ]),
    ("Iron(III)", [
        pub("Fe+2 = Fe+3 + e-", -13.02, 9.68, "N90", gamma=(9.0, 0.0, KI)),
        pub("Fe+3 + H2O = FeOH+2 + H+", -2.19, 10.4, "BM76", dh_key="N90"),
        pub("Fe+3 + 2H2O = Fe(OH)2+ + 2H+", -5.67, 17.1, "BM76", dh_key="N90"),
        pub("Fe+3 + 3H2O = Fe(OH)3 + 3H+", -12.56, 24.8, "N90"),
        pub("Fe+3 + 4H2O = Fe(OH)4- + 4H+", -21.6, 31.9, "BM76", dh_key="N90"),
        pub("2Fe+3 + 2H2O = Fe2(OH)2+4 + 2H+", -2.95, 13.5, "BM76", dh_key="N90"),
        pub("3Fe+3 + 4H2O = Fe3(OH)4+5 + 4H+", -6.3, 14.3, "BM76", dh_key="N90"),
        pub("Fe+3 + SO4-2 = FeSO4+", 4.04, 3.91, "N90"),
        pub("Fe+3 + 2SO4-2 = Fe(SO4)2-", 5.38, 4.60, "N90"),
        pub("Fe+3 + Cl- = FeCl+2", 1.48, 5.6, "N90"),
        pub("Fe+3 + F- = FeF+2", 6.2, 2.7, "N90"),
        pub("Fe+3 + 2F- = FeF2+", 10.8, 4.8, "N90"),
        pub("Fe+3 + 3F- = FeF3", 14.0, 5.4, "N90"),
    ]),
    ("Manganese", [
        pub("Mn+2 = Mn+3 + e-", -25.51, 25.8, "N90"),
        pub("Mn+2 + H2O = MnOH+ + H+", -10.59, 14.4, "BM76", dh_key="N90"),
        pub("Mn+2 + SO4-2 = MnSO4", 2.25, 3.37, "N90"),
    ]),
    ("Silica", [
        pub("H4SiO4 = H3SiO4- + H+", -9.83, 6.12, "N90",
            ae=[-302.3724, -0.050698, 15669.69, 108.18466, -1119669.0], ae_key="BM77"),
        pub("H4SiO4 = H2SiO4-2 + 2H+", -23.0, 17.6, "N90",
            ae=[-294.0184, -0.07265, 11204.49, 108.18466, -1119669.0], ae_key="BM77"),
        pub("H4SiO4 + 4H+ + 6F- = SiF6-2 + 4H2O", 30.18, -16.26, "N90"),
    ]),
    ("Aluminium", [
        pub("Al+3 + H2O = AlOH+2 + H+", -5.00, 11.49, "N90",
            ae=[-38.253, 0.0, -656.27, 14.327]),
        pub("Al+3 + 2H2O = Al(OH)2+ + 2H+", -10.1, 26.9, "N90",
            ae=[88.50, 0.0, -9391.6, -27.121]),
        pub("Al+3 + 3H2O = Al(OH)3 + 3H+", -16.9, 39.89, "N90",
            ae=[226.374, 0.0, -18247.8, -73.597]),
        pub("Al+3 + 4H2O = Al(OH)4- + 4H+", -22.7, 42.30, "N90",
            ae=[51.578, 0.0, -11168.9, -14.865]),
        pub("Al+3 + SO4-2 = AlSO4+", 3.5, 2.29, "N90"),
        pub("Al+3 + 2SO4-2 = Al(SO4)2-", 5.0, 3.11, "N90"),
        pub("Al+3 + F- = AlF+2", 7.0, 1.06, "N90"),
        pub("Al+3 + 2F- = AlF2+", 12.7, 1.98, "N90"),
        pub("Al+3 + 3F- = AlF3", 16.8, 2.16, "N90"),
        pub("Al+3 + 4F- = AlF4-", 19.4, 2.20, "N90"),
    ]),
    ("Strontium and barium", [
        pub("Sr+2 + HCO3- = SrHCO3+", 1.18, 6.05, "BPP84", ae=[-3.248, 0.014867]),
        pub("Sr+2 + CO3-2 = SrCO3", 2.81, 5.22, "BPP84", ae=[-1.019, 0.012826]),
        pub("Sr+2 + SO4-2 = SrSO4", 2.29, 2.08, "N90"),
        pub("Ba+2 + HCO3- = BaHCO3+", 0.982, 5.56, "BP86", ae=[-3.0938, 0.013669]),
        pub("Ba+2 + CO3-2 = BaCO3", 2.71, 3.55, "BP86", ae=[0.113, 0.008721]),
    ]),
    ("Fluoride and boron", [
        pub("H+ + F- = HF", 3.18, 3.18, "N90", ae=[-2.033, 0.012645, 429.01]),
        pub("H+ + 2F- = HF2-", 3.76, 4.55, "N90"),
        pub("H3BO3 + H2O = B(OH)4- + H+", -9.24, 3.224, "N90",
            ae=[24.3919, 0.012078, -1343.9, -13.2258], ae_key="O34"),
    ]),
]

PHASES = [
    ("Carbonates", [
        pub("CaCO3 = Ca+2 + CO3-2", -8.48, -2.297, "PB82",
            ae=[-171.9065, -0.077993, 2839.319, 71.595], name="Calcite"),
        pub("CaCO3 = Ca+2 + CO3-2", -8.336, -2.589, "PB82",
            ae=[-171.9773, -0.077993, 2903.293, 71.595], name="Aragonite"),
        pub("CaMg(CO3)2 = Ca+2 + Mg+2 + 2CO3-2", -17.09, -9.436, "N90",
            name="Dolomite", note="ordered dolomite"),
        pub("CaMg(CO3)2 = Ca+2 + Mg+2 + 2CO3-2", -16.54, -11.09, "N90",
            name="Dolomite(d)", note="disordered dolomite"),
        pub("FeCO3 = Fe+2 + CO3-2", -10.89, -2.48, "N90", name="Siderite"),
        pub("MnCO3 = Mn+2 + CO3-2", -11.13, -1.43, "N90", name="Rhodochrosite"),
        pub("SrCO3 = Sr+2 + CO3-2", -9.271, -0.40, "BPP84",
            ae=[155.0305, 0.0, -7239.594, -56.58638], name="Strontianite"),
        pub("BaCO3 = Ba+2 + CO3-2", -8.562, 0.703, "BP86",
            ae=[607.642, 0.121098, -20011.25, -236.4948], name="Witherite"),
    ]),
    ("Sulfates", [
        pub("CaSO4:2H2O = Ca+2 + SO4-2 + 2H2O", -4.58, -0.109, "N90",
            ae=[68.2401, 0.0, -3221.51, -25.0627], name="Gypsum"),
        pub("CaSO4 = Ca+2 + SO4-2", -4.36, -1.71, "N90",
            ae=[197.52, 0.0, -8669.8, -69.835], name="Anhydrite"),
        pub("SrSO4 = Sr+2 + SO4-2", -6.63, -1.037, "RA87",
            ae=[-14805.9622, -2.4660924, 756968.533, 5436.3588, -40553604.0],
            name="Celestite"),
        pub("BaSO4 = Ba+2 + SO4-2", -9.97, 6.35, "B77",
            ae=[136.035, 0.0, -7680.41, -48.595], name="Barite"),
    ]),
    ("Halides", [
        nbs("NaCl = Na+ + Cl-", name="Halite"),
        nbs("KCl = K+ + Cl-", name="Sylvite"),
        pub("CaF2 = Ca+2 + 2F-", -10.6, 4.69, "N90",
            ae=[66.348, 0.0, -4298.2, -25.271], name="Fluorite"),
    ]),
    ("Oxides and hydroxides", [
        pub("FeOOH + 3H+ = Fe+3 + 2H2O", -1.0, -14.48, "N90", name="Goethite"),
        pub("Fe(OH)3 + 3H+ = Fe+3 + 3H2O", 4.891, None, "N90", name="Fe(OH)3(a)",
            note="amorphous ferric hydroxide (ferrihydrite)"),
        pub("Al(OH)3 + 3H+ = Al+3 + 3H2O", 8.11, -22.8, "N90", name="Gibbsite"),
        pub("Al(OH)3 + 3H+ = Al+3 + 3H2O", 10.8, -26.5, "N90", name="Al(OH)3(a)",
            note="amorphous aluminium hydroxide"),
        nbs("MnO2 + 4H+ + 2e- = Mn+2 + 2H2O", name="Pyrolusite"),
        nbs("Mn3O4 + 8H+ + 2e- = 3Mn+2 + 4H2O", name="Hausmannite"),
    ]),
    ("Silica and silicates", [
        pub("SiO2 + 2H2O = H4SiO4", -3.98, 5.99, "N90", ae=[0.41, 0.0, -1309.0],
            name="Quartz"),
        pub("SiO2 + 2H2O = H4SiO4", -3.55, 4.72, "N90", ae=[-0.09, 0.0, -1032.0],
            name="Chalcedony"),
        pub("SiO2 + 2H2O = H4SiO4", -2.71, 3.34, "N90", ae=[-0.26, 0.0, -731.0],
            name="SiO2(a)", note="amorphous silica"),
        pub("Al2Si2O5(OH)4 + 6H+ = H2O + 2H4SiO4 + 2Al+3", 7.435, -35.3, "N90",
            name="Kaolinite"),
    ]),
    ("Gases (fugacity in atm)", [
        pub("CO2(g) = CO2", -1.468, -4.776, "PB82",
            ae=[108.3865, 0.01985076, -6919.53, -40.45154, 669365.0], name="CO2(g)"),
        gas_phase("O2(g)", "O2"),
        gas_phase("H2(g)", "H2"),
        gas_phase("N2(g)", "N2"),
        gas_phase("CH4(g)", "CH4"),
        gas_phase("H2S(g)", "H2S"),
    ]),
]

# Exchange species in the equivalent-fraction convention: the activity of an
# exchange species is its equivalent fraction on the exchanger. With the
# sodium exchanger as reference (log K = 0), Na-X + 1/i I+i = 1/i I-Xi + Na+
# with K(Na\\I) of [BK82] gives I+i + iX- = I-Xi with
# log K = i (log K(NaX) - log10 K(Na\\I)).
BK82_K_NA = [
    # cation, charge i, K(Na\\I)
    ("Na+", 1, 1.0),
    ("K+", 1, 0.20),
    ("NH4+", 1, 0.25),
    ("Mg+2", 2, 0.50),
    ("Ca+2", 2, 0.40),
    ("Sr+2", 2, 0.35),
    ("Ba+2", 2, 0.35),
    ("Mn+2", 2, 0.55),
    ("Fe+2", 2, 0.60),
    ("Al+3", 3, 0.70),
]


def exchange_log_k(charge, k_na):
    return -charge * math.log10(k_na)


def exchange_entry(cation, charge, k_na):
    ion = cation.split("+")[0]
    count = "" if charge == 1 else str(charge)
    equation = f"{cation} + {count}X- = {ion}X{count}"
    source = ("[BK82] reference exchanger" if ion == "Na"
              else f"[BK82] K(Na\\{ion}) = {k_na:g}, derived")
    return Entry(equation, log_k=(exchange_log_k(charge, k_na), source))


EXCHANGE_MASTERS = [("X", "X-")]
EXCHANGE_SPECIES = [
    ("Exchanger of soils and sediments", [identity("X-")] +
     [exchange_entry(c, i, k) for c, i, k in BK82_K_NA]),
]

# Surface complexes of hydrous ferric oxide [DM90]: strong (Hfo_s) and weak
# (Hfo_w) sites; log K are the intrinsic constants of the diffuse double layer
# model at 25 C (no enthalpies are evaluated).
SURFACE_MASTERS = [("Hfo_s", "Hfo_sOH"), ("Hfo_w", "Hfo_wOH")]


def dm(equation, log_k):
    return Entry(equation, log_k=(log_k, "[DM90]"))


SURFACE_SPECIES = [
    ("Hydrous ferric oxide, strong sites", [
        identity("Hfo_sOH"),
        dm("Hfo_sOH + H+ = Hfo_sOH2+", 7.29),
        dm("Hfo_sOH = Hfo_sO- + H+", -8.93),
        dm("Hfo_sOH + Ca+2 = Hfo_sOHCa+2", 4.97),
        dm("Hfo_sOH + Sr+2 = Hfo_sOHSr+2", 5.01),
        dm("Hfo_sOH + Ba+2 = Hfo_sOHBa+2", 5.46),
        dm("Hfo_sOH + Mn+2 = Hfo_sOMn+ + H+", -0.4),
    ]),
    ("Hydrous ferric oxide, weak sites", [
        identity("Hfo_wOH"),
        dm("Hfo_wOH + H+ = Hfo_wOH2+", 7.29),
        dm("Hfo_wOH = Hfo_wO- + H+", -8.93),
        dm("Hfo_wOH + Ca+2 = Hfo_wOCa+ + H+", -5.85),
        dm("Hfo_wOH + Mg+2 = Hfo_wOMg+ + H+", -4.6),
        dm("Hfo_wOH + Sr+2 = Hfo_wOSr+ + H+", -6.58),
        dm("Hfo_wOH + Sr+2 + H2O = Hfo_wOSrOH + 2H+", -17.60),
        dm("Hfo_wOH + Ba+2 = Hfo_wOBa+ + H+", -7.2),
        dm("Hfo_wOH + Mn+2 = Hfo_wOMn+ + H+", -3.5),
        dm("Hfo_wOH + SO4-2 + H+ = Hfo_wSO4- + H2O", 7.78),
        dm("Hfo_wOH + SO4-2 = Hfo_wOHSO4-2", 0.79),
        dm("Hfo_wOH + F- + H+ = Hfo_wF + H2O", 8.7),
        dm("Hfo_wOH + F- = Hfo_wOHF-", 1.6),
        dm("Hfo_wOH + H3BO3 = Hfo_wH2BO3 + H2O", 0.62),
    ]),
]

# ---------------------------------------------------------------------------
# Checks: every analytical expression against the log K and delta H published
# with it, the gas fits against the equation they fit, and spot values
# against independent published numbers.

LOG_K_TOLERANCE = 0.05
DELTA_H_TOLERANCE = 1.0  # kJ/mol


def entries():
    for _, group in SPECIES + PHASES:
        yield from group


def label(e):
    return e.name or e.equation


def log_k_at(e, tc):
    """log K of an entry at tc degrees C, as the engine evaluates it."""
    tk = tc + 273.15
    if e.ae is not None:
        return ae_log_k(e.ae[0], tk)
    dh = e.dh[0] if e.dh else 0.0
    return e.log_k[0] - dh * (TR - tk) / (R * LN10 * tk * TR)


def find(name):
    """The phase of a name, or the species defined by its equation."""
    return next(e for e in entries()
                if label(e) == name or e.equation.split(" = ")[1].split(" + ")[0] == name)


def benson_krause_log_k(tk):
    """O2(g) = O2 (molal per atm) from the Henry constant of [BK84]."""
    kh_atm = math.exp(3.71814 + 5596.17 / tk - 1049668.0 / tk ** 2)
    return math.log10(WATER_MOLALITY / kh_atm)


# log Kw of [BL06] at 0.1 MPa (saturation pressure at 100 C).
LOG_KW = {0: -14.946, 25: -13.995, 50: -13.264, 60: -13.017, 100: -12.265}


def run_checks():
    faults = []
    for e in entries():
        if e.ae is None:
            continue
        lk = ae_log_k(e.ae[0], TR)
        dh = ae_delta_h(e.ae[0])
        if abs(lk - e.log_k[0]) > LOG_K_TOLERANCE:
            faults.append(f"{label(e)}: expression gives log K {lk:.3f}, published {e.log_k[0]:.3f}")
        if abs(dh - e.dh[0]) > DELTA_H_TOLERANCE:
            faults.append(f"{label(e)}: expression gives delta H {dh:.2f}, published {e.dh[0]:.2f}")
    for gas in IAPWS_GAS:
        _, worst = fit_gas(gas)
        if worst > 0.002:
            faults.append(f"{gas}: fit to the IAPWS equation off by {worst:.4f}")
    kw = find("OH-")
    for tc, value in LOG_KW.items():
        if abs(log_k_at(kw, tc) - value) > 0.01:
            faults.append(f"log Kw at {tc} C: {log_k_at(kw, tc):.3f}, [BL06] {value}")
    o2 = find("O2(g)")
    for tc in (0, 10, 20, 30, 40):
        ref = benson_krause_log_k(tc + 273.15)
        if abs(log_k_at(o2, tc) - ref) > 0.01:
            faults.append(f"O2(g) at {tc} C: {log_k_at(o2, tc):.3f}, [BK84] {ref:.3f}")
    co2 = find("CO2(g)")
    for tc in (0, 25, 50, 90):
        ref = iapws_log_k("CO2", tc + 273.15)
        if abs(log_k_at(co2, tc) - ref) > 0.03:
            faults.append(f"CO2(g) at {tc} C: [PB82] {log_k_at(co2, tc):.3f}, [IAPWS] {ref:.3f}")
    # Exchange: the derived log K reproduce the selectivity of [BK82] they
    # come from, K(Na\\I) = K(NaX) / K(IXi)^(1/i).
    for cation, charge, k_na in BK82_K_NA:
        entry = next(e for _, group in EXCHANGE_SPECIES for e in group
                     if e.equation.startswith(cation + " "))
        back = 10.0 ** (0.0 - entry.log_k[0] / charge)
        if abs(back - k_na) > 1e-12:
            faults.append(f"{cation} exchange: K(Na\\I) {back:g}, [BK82] {k_na:g}")
    return faults


# ---------------------------------------------------------------------------
# The database file


def num(v, digits=3):
    text = f"{v:.{digits}f}"
    return "0.000" if text in ("-0.000",) else text


def coef(v):
    return "0" if v == 0.0 else f"{v:.10g}"


def option(key, value, comment):
    return f"    {key:<10s} {value:<28s} # {comment}"


def entry_lines(e):
    out = []
    if e.note:
        out.append(f"# {e.note}")
    if e.name:
        out.append(e.name)
        out.append(f"    {e.equation}")
    else:
        out.append(e.equation)
    out.append(option("-log_k", num(e.log_k[0]), e.log_k[1]))
    if e.dh is not None:
        out.append(option("-delta_h", f"{num(e.dh[0])} kJ", e.dh[1]))
    if e.ae is not None:
        out.append(f"    -analytical_expression {' '.join(coef(c) for c in e.ae[0])}")
        out.append(f"        # {e.ae[1]}")
    if e.gamma is not None:
        a, b, key = e.gamma
        out.append(option("-gamma", f"{a:.2f} {b:.3f}", f"[{key}]"))
    return out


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
        "# kestrim.dat: thermodynamic database of the reaction engine for natural",
        "# waters at 0-100 C and 1 atm: H, O, C, Ca, Mg, Na, K, Cl, S, N, Fe, Mn, Si,",
        "# Al, Sr, Ba, F and B with their aqueous species, ion pairs and redox states,",
        "# the common carbonate, sulfate, halide, oxide, hydroxide and silica minerals",
        "# and the gases CO2, O2, H2, N2, CH4 and H2S; a cation exchanger X and the",
        "# strong and weak surface sites of hydrous ferric oxide.",
        "#",
        "# Written by kestrim_constants.py beside this file, which holds every",
        "# constant with its source and works out the derived ones; change the",
        "# script and run it with --write rather than editing this file.",
        "#",
        "# log K at 25 C with the reaction enthalpy (-delta_h, kJ/mol) for the",
        "# van 't Hoff equation; where an analytical expression is given the engine",
        "# uses it instead: log K = A1 + A2 T + A3/T + A4 log10 T + A5/T^2 + A6 T^2.",
        "# Activity coefficients: extended Debye-Hueckel with ion size a (Angstrom)",
        "# and b (-gamma a b) where given, else the engine's default.",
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
            gfw = ALKALINITY_GFW
        weight = "" if gfw is None else f"{gfw:g}" if element != "Alkalinity" else f"{gfw:.3f}"
        out.append(f"{element:<12s} {master:<15s} {alk:<11.1f} {formula:<15s} {weight}".rstrip())
    out += ["", "SOLUTION_SPECIES"]
    for title, group in SPECIES:
        out += ["", f"# {title}"]
        for e in group:
            out += entry_lines(e)
    out += ["", "EXCHANGE_MASTER_SPECIES"]
    for element, master in EXCHANGE_MASTERS:
        out.append(f"{element:<12s} {master}")
    out += ["", "EXCHANGE_SPECIES"]
    for title, group in EXCHANGE_SPECIES:
        out += ["", f"# {title}"]
        for e in group:
            out += entry_lines(e)
    out += ["", "SURFACE_MASTER_SPECIES"]
    for element, master in SURFACE_MASTERS:
        out.append(f"{element:<12s} {master}")
    out += ["", "SURFACE_SPECIES"]
    for title, group in SURFACE_SPECIES:
        out += ["", f"# {title}"]
        for e in group:
            out += entry_lines(e)
    out += ["", "PHASES"]
    for title, group in PHASES:
        out += ["", f"# {title}"]
        for e in group:
            out += entry_lines(e)
    out += ["", "END", ""]
    return "\n".join(out)


def report():
    print(f"{'reaction':52s} {'log K':>8s} {'dH kJ':>9s}   log K at 0, 25, 50, 100 C")
    for e in entries():
        temps = " ".join(f"{log_k_at(e, t):8.3f}" for t in (0, 25, 50, 100))
        dh = e.dh[0] if e.dh else 0.0
        print(f"{label(e)[:52]:52s} {e.log_k[0]:8.3f} {dh:9.3f}   {temps}")
    for gas in IAPWS_GAS:
        print(f"fit of {gas}(g): largest residual {fit_gas(gas)[1]:.5f} over 0-100 C")


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "kestrim.dat")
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
                print("kestrim.dat differs from what kestrim_constants.py writes")
                return 1
        print("kestrim.dat: checks passed")
        return 1 if faults else 0
    report()
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
