#!/usr/bin/env python3
"""Expected values of solution_properties_test.cpp, worked out from the
definitions rather than from the engine.

Density: a solution of 1 kg of water holds the solutes' mass M (g) in the
water's volume 1000/rho0 (cm3) plus the solutes' volume V (cm3), so its
density is (1000 + M) / (1000/rho0 + V).  Pure water at 25 C and 1 atm has
997.047 kg/m3 (IAPWS-95, Wagner and Pruss 2002, J. Phys. Chem. Ref. Data 31,
387), 0.99705 g/cm3 to five decimals.

Specific conductance: the Nernst-Einstein sum kappa = F^2/(R T) sum z^2 c D,
with each D lowered by exp(-1.6 A |z| sqrt(mu) / (1 + B a sqrt(mu) /
(1 + mu^0.75))), a = 4.73 Angstrom, c in mol/m3 (molality x 1000), kappa
in S/m x 1e4 = uS/cm.  Tracer diffusion coefficients at infinite dilution,
25 C (CRC Handbook of Chemistry and Physics, "Ionic conductivity and
diffusion at infinite dilution"): K+ 1.957e-9, Cl- 2.032e-9 m2/s.  The
measured conductivity of 0.01 mol/kg KCl at 25 C is about 1,410 uS/cm
(Pratt et al. 2001, Pure Appl. Chem. 73, 1783: 1408.8 uS/cm for
0.01 demal KCl).

Solution volume: 1 kg of water is 2/18.015 mol H and 1/18.015 mol O; the
volume is the mass over the density.
"""
import math

F, R, T = 96493.5, 8.3147, 298.15
A, B = 0.5114, 0.3288  # Debye-Hueckel A (log10 units) and B (1/Angstrom) at 25 C
mu = 0.01

l = B * 4.73 * math.sqrt(mu) / (1 + mu ** 0.75) + 1
lowering = math.exp(-1.6 * A * math.sqrt(mu) / l)
kappa = F * F / (R * T) * (mu * 1000) * (1.957e-9 + 2.032e-9) * lowering * 1e4
print("0.01 mol/kgw KCl, uS/cm:", repr(kappa), "lowering of D:", repr(lowering))

rho0 = 0.99705
print("0.5 mol/kgw NaCl, V = 9.3 cm3, g/cm3:", repr((1000 + 0.5 * 58.44) / (1000 / rho0 + 9.3)))

h, o = 2 * 1000 / 18.015, 1000 / 18.015
mass = 1.008 * h + 15.999 * o
print("1 kg of water, L:", repr(mass * 0.001 / rho0))
