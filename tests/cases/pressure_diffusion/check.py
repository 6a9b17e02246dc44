"""Transient pressure diffusion in a confined column: a column 10 m long of
50 hexahedra (1 m x 1 m section), no gravity, initially at zero pressure,
closed at its far end; from t = 0 the pressure at x = 0 is held at
p0 = 1e5 Pa.  The pressure obeys the diffusion equation with the diffusivity
k / (mu Sop), the specific pressure storativity being
Sop = porosity * COMPFL + (1 - porosity) * COMPMA, and follows the Fourier
series of a step response in a finite column:
  p/p0 = 1 - 4/pi sum_n sin((2n+1) pi x / 2L) / (2n+1) exp(-((2n+1) pi / 2L)^2 D t).
Checked at 50 s to 400 s (L^2 / D = 761 s).  The pressure is solved with the
incomplete-Cholesky conjugate gradient solver.

Tolerance: the mesh (dx = 0.2 m, lumped storage) and the implicit steps of
0.5 s each add an error of order dt / 2t + (dx / sqrt(D t))^2 / 12 of the
front's height, under 0.5 % of p0 at 50 s; 0.6 % of p0 is allowed.

The fluid budget of every listed step must close (the rate of storage equals
the inflow at the specified-pressure nodes, to 1e-4: the solver's relative
residual of 1e-12 is measured against the penalty rows), and from 50 s on
the inflow must equal the analytical rate of change of the stored mass,
rho Sop A p0 L (1 - 8/pi^2 sum_n exp(-((2n+1) pi / 2L)^2 D t) / (2n+1)^2),
over the step, to 0.5 % (the mesh and step errors above, integrated)."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures

P0, LENGTH = 1.0e5, 10.0
K, MU, POR, COMPFL, COMPMA = 1.0e-12, 1.0e-3, 0.25, 4.4e-10, 1.0e-8
SOP = POR * COMPFL + (1.0 - POR) * COMPMA
DIFFUSIVITY = K / (MU * SOP)

m = mk.Model("Pressure diffusion in a confined column")
xs = [LENGTH * i / 50 for i in range(51)]
m.box_3d(xs, [0.0, 1.0], [0.0, 1.0], POR,
         lambda e, c: [K, K, K, 0.0, 0.0, 0.0] + [0.0] * 6)
m.compfl, m.compma, m.visc = COMPFL, COMPMA, MU
m.maxstp, m.delt, m.timmax = 800, 0.5, 400.0
m.ncolpr, m.lcolpr, m.nprcyc, m.cbudg = 100, 800, 100, "Y"
m.psolver = mk.Solver("CG", 2000, 1, 1.0e-12)
m.species[0].solver = mk.Solver("GMRES", 2000, 0, 1.0e-12)
m.pbcfac = 1.0  # stiff enough (0.5 Pa of 1e5), and no swamping of the iterative residual
m.specified_pressures = [(n, P0, [0.0]) for n in m.nodes_where(lambda x, y, z: x == 0.0)]
folder = checks.run(m, "column")
if not folder:
    checks.finish()

worst = 0.0
for step, time, rows in mk.blocks(os.path.join(folder, "column.nod")):
    if time < 50.0:
        continue
    for n, x, y, z, p, c in rows:
        expected = P0 * mk.step_response(x, time, LENGTH, DIFFUSIVITY)
        worst = max(worst, abs(p - expected) / P0)
        if abs(p - expected) > 0.006 * P0:
            failures.append(f"t = {time} s, node {n:.0f} at x = {x}: p = {p}, expected {expected}")
print(f"largest difference from the series: {worst:.2e} of p0")

# Fluid budget: step, storage +, U1 +, U2 +, storage -, U1 -, U2 -, total,
# inflows, outflows, net, error %.
def stored_mass(t):
    s = sum(math.exp(-((2 * n + 1) * math.pi / (2 * LENGTH)) ** 2 * DIFFUSIVITY * t)
            / (2 * n + 1) ** 2 for n in range(2000))
    return 1000.0 * SOP * 1.0 * P0 * LENGTH * (1.0 - 8.0 / math.pi ** 2 * s)


rows = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
if [row[0] for row in rows] != [1] + list(range(100, 801, 100)):
    failures.append(f"budget steps {[row[0] for row in rows]}")
for row in rows:
    step, total, net = row[0], row[7], row[10]
    if abs(total - net) > 1e-4 * abs(net):
        failures.append(f"step {step:.0f}: storage rate {total}, net inflow {net}")
    time = step * m.delt
    if time >= 50.0:
        expected = (stored_mass(time) - stored_mass(time - m.delt)) / m.delt
        if abs(net - expected) > 0.005 * expected:
            failures.append(f"step {step:.0f}: inflow {net} kg/s, analytical {expected}")

checks.finish()
