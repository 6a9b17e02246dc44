#!/usr/bin/env python3
"""Independent calculation of the solution viscosity of the test
SolutionViscosityOfAMixedSalt (water_properties_test.cpp): pure water by the
IAPWS 2008 formulation at the density of the saturation-line fit, the
dielectric constant of the engine's fit, then the B and D terms of each
species and the electrostatic term of the ion mobilities."""
import math

T_C, P_ATM, MU, KG_WATER = 35.0, 1.0, 0.13, 1.25
TK = T_C + 273.15

# Density of water (kg/m3) on the saturation line plus the compression term.
tau = 1 - TK / 647.096
rho_sat = 322 * (1 + 1.99274064 * tau ** (1 / 3) + 1.09965342 * tau ** (2 / 3)
                 - 0.510839303 * tau ** (5 / 3) - 1.75493479 * tau ** (16 / 3)
                 - 45.5170352 * tau ** (43 / 3) - 674694.45 * tau ** (110 / 3))
p_sat = math.exp(11.6702 - 3816.44 / (TK - 46.13))
dp = P_ATM - p_sat + 1e-6
t = T_C
a = (((8.3501912e-11 * t - 3.6648699e-8) * t + 6.6780748e-6) * t - 4.1885519e-4) * t + 0.05188
b = (((6.7024182e-11 - 1.5947241e-13 * t) * t - 9.2056269e-9) * t + 3.6696407e-7) * t - 6.0251348e-6
c = (((2.3363281e-16 * t - 9.8952363e-14) * t + 1.2619821e-11) * t - 4.0133819e-10) * t - 2.2983596e-9
d = (((1.8113313e-15 - 4.2475324e-18 * t) * t - 2.282975e-13) * t + 6.8566831e-12) * t + 7.0517647e-11
rho = (((math.sqrt(dp) * d + c) * dp + b) * dp + a) * dp + rho_sat
density = rho / 1000

# Relative dielectric constant.
cc = 4214200 / TK - 8032.5 + 2.1417 * TK
bb = P_ATM * 1.01325 + cc
eps = 342.79 * math.exp((9.469e-7 * TK - 0.0050866) * TK) + \
    (3115.9 / (TK - 182.89) - 2.0525) * math.log(bb / (cc + 1000))

# IAPWS 2008 viscosity of water without the critical enhancement, mPa s.
H = [[0.0] * 7 for _ in range(6)]
H[0][0], H[1][0], H[2][0], H[3][0] = 5.20094e-1, 8.50895e-2, -1.08374, -2.89555e-1
H[0][1], H[1][1], H[2][1], H[3][1], H[5][1] = 2.22531e-1, 9.99115e-1, 1.88797, 1.26613, 1.20573e-1
H[0][2], H[1][2], H[2][2], H[3][2], H[4][2] = -2.81378e-1, -9.06851e-1, -7.72479e-1, -4.89837e-1, -2.57040e-1
H[0][3], H[1][3] = 1.61913e-1, 2.57399e-1
H[0][4], H[3][4] = -3.25372e-2, 6.98452e-2
H[4][5] = 8.72102e-3
H[3][6], H[5][6] = -4.35673e-3, -5.93264e-4
tr, rr = TK / 647.096, density / 0.322
mu0 = 100 * math.sqrt(tr) / (1.67752 + 2.20462 / tr + 0.6366564 / tr ** 2 - 0.241605 / tr ** 3)
s = sum((1 / tr - 1) ** i * H[i][j] * (rr - 1) ** j for i in range(6) for j in range(7))
eta_w = mu0 * math.exp(rr * s) / 1000

# Species: name, moles, charge, dw, dw temperature term, molar volume,
# viscosity terms b0 b1 b2 d1 d2 n vm-factor b25 d25.
species = [
    ("Na+", 0.1, 1, 1.33e-9, 0.0, -1.2, [0.07, 0.03, 0.02, 0.01, 0.005, 1.5, 0, 0, 0]),
    ("Cl-", 0.1, -1, 2.03e-9, 194.0, 18.1, [-0.01, 0, 0, 0, 0, 0, 0, 0, 0]),
    ("SO4-2", 0.01, -2, 1.07e-9, 0.0, 14.0, [0, 0.1, 0.03, 0, 0.01, 0.6, 1.2, 0.2, 0.05]),
    ("CaSO4", 0.005, 0, 0.0, 0.0, 5.0, [0.1, 0, 0, 0.02, 0, 2.0, 0, 0, 0]),
]
tt = min(T_C, 200)
b_sum = d_sum = 0.0
an_moles = an_vol = v_cl = 0.0
na = nza = nzda = nc = nzc = nzdc = 0.0
for name, n, z, dw0, dwt, vm, v in species:
    m = n / KG_WATER
    if v[7] or v[8]:
        v[0] = v[7] - v[1] * math.exp(-25 * v[2])
        v[3] = v[8] * math.exp(25 * v[4])
    b_sum += (v[1] * math.exp(-v[2] * tt) + v[0]) * m
    F = (z * z + abs(z)) / 2 if z else MU / m
    nn = v[5]
    E = MU / 3 / nn if nn >= 1 else (-0.8 / nn if nn > 0.4 else -1)
    d_sum += ((F * m) ** nn + MU ** nn * (E + 1)) * v[3] * math.exp(-v[4] * tt) * m / (E + 2)
    if z == 0:
        continue
    dw = dw0 * 0.89 / eta_w * TK / 298.15
    if dwt:
        dw *= math.exp(dwt / TK - dwt / 298.15)
    if z < 0:
        vol = vm if name == "Cl-" else v[6] * vm
        if name == "Cl-":
            v_cl = vm
        an_moles += n
        an_vol += n * vol
        na += n; nza += n * abs(z); nzda += n * abs(z) / dw
    else:
        nc += n; nzc += n * z; nzdc += n * z / dw
Da, za, Dc, zc = nza / nzda, nza / na, nzc / nzdc, nzc / nc
L = math.sqrt(Da * za + Dc * zc)
M = math.sqrt((Da + Dc) * (za + zc))
Fm = (Dc - Da) / (L + M)
O = math.sqrt((za + zc) * eps / max(zc, za))
A = TK ** 1.5 * 4.3787e-14 / (O * Da * Dc) * ((Dc * za + Da * zc) / 4 - za * zc * Fm * Fm)
eta = eta_w + math.sqrt((nza + nzc) * 0.5 / KG_WATER) * A
vbar = an_vol / an_moles
eta += (2 - vbar / v_cl) * eta_w * (b_sum + d_sum)
print("water %.15g  solution %.15g" % (eta_w, eta))
