#!/usr/bin/env python3
"""Log activity coefficient of Na+ in 1 mmol/kgw NaCl at pH 7 and 25 C by the
extended Debye-Hueckel equation, with A and B from the dielectric constant
and density of water (78.384 and 0.997043 g/cm3 at 25 C, 1 atm) and the ion
size of Na+ in the test database (4.0 A, b-dot 0)."""
import math

eps, rho, T = 78.384, 0.997043, 298.15
A = 1.82483e6 * math.sqrt(rho) / (eps * T) ** 1.5
B = 50.2916 * math.sqrt(rho / (eps * T))

# Ionic strength: Na+ and Cl- at 1e-3, H+ and OH- near 1e-7 each.
mu = 0.5 * (1e-3 + 1e-3 + 1e-7 + 1e-7)
s = math.sqrt(mu)
log_gamma_na = -A * s / (1.0 + B * 4.0 * s)
print(f"A = {A:.5f}, B = {B:.5f}, log gamma Na+ = {log_gamma_na:.5f}")
# A = 0.51002, B = 0.32849, log gamma Na+ = -0.01549
