#!/usr/bin/env python3
"""Expected values of solution_functions_test.cpp, worked out from physical
constants rather than from the engine.

Eh slope: Eh = pe x RT ln(10) / F.  With R = 8.3147 J/(mol K),
F = 96493.5 C/mol (the constants the engine uses) and T = 298.15 K, one pe
unit is 59.16 mV, the Nernst slope of textbooks (e.g. Stumm and Morgan,
Aquatic Chemistry, 3rd ed., 1996: 0.05916 V at 25 C).

Molar volume of an ideal gas at 25 C and 1 atm: RT/P with
R = 0.0820597 L atm/(mol K): 24.466 L/mol.

Specific conductance of 0.01 mol/kgw KCl: see
../output/solution_properties_check.py (1395.4 uS/cm with the CRC tracer
diffusion coefficients; 1408.8 uS/cm measured).  The share of K+ is the
share of its diffusion coefficient, 1.957 / (1.957 + 2.032), since both ions
have the same charge, molality and activity correction.

Debye length at ionic strength 0.001 mol/kg and 25 C:
sqrt(eps_r eps_0 R T / (2 F^2 I)) with I in mol/m3 (0.001 x 1000):
9.62 nm for eps_r = 78.5 (about 9.6 nm, the textbook figure for a
1 mM 1:1 electrolyte).
"""
import math

R, F, T = 8.3147, 96493.5, 298.15
print("Eh per pe unit, V:", repr(R * T * math.log(10) / F))
print("ideal gas, L/mol:", repr(0.0820597 * T / 1.0))
print("share of K+ in the KCl conductance:", repr(1.957 / (1.957 + 2.032)))
eps = 78.5 * 8.854e-12
print("Debye length, m:", repr(math.sqrt(eps * R * T / (2 * F * F * 0.001 * 1000))))
