"""Steady flow from specified inflows in confined aquifers.

1. Radial flow from a well (the Thiem solution).  A quarter of a circular
aquifer, 10 m thick, permeability 1e-11 m2,
porosity 0.2, meshed irregularly in polar coordinates: 80 rings of
quadrilaterals from the well radius rw = 0.1 m to R = 100 m (radii growing
by 1000^(1/80) = 1.09) and 18 sectors of 5 degrees.  The well injects
Q = 1 kg/s over the full circle (0.25 kg/s into the quarter, shared by the
nodes of the well's arc in proportion to their arcs); the pressure is 0 at
r = R; the two radial sides are closed (symmetry).  Steady flow, iterative
solvers, no gravity.  The steady pressure is
    p(r) = Q mu / (2 pi k b rho) ln(R / r),
and the pore velocity at radius r points outwards with the speed
    Q / (2 pi r b rho porosity).
Tolerances: the pressures to 0.3 % of p(rw): linear elements on rings
growing by q give each ring the conductance (1 + q) / (2 (q - 1)) in place
of 1 / ln q, too large by (q - 1)^2 / 12 = 0.07 %, and straight-sided
sectors of half-angle a conduct like tan(a) / a = 1 + a^2 / 3 of a circular
one, 0.06 % too much; both lower the pressure drop;
the element velocities to 1 % (the centroid speed stands for the mean
radius of the element), their direction to 0.1 degree.  The fluid budget
closes: the outflow at the specified pressures equals the well's rate to
1e-8 of it.

2. A strip (50 quadrilaterals, 1 m long, 0.1 m wide, direct solver) whose
   thickness grows linearly from 1 m to 3 m along the flow, fed by 1e-3 kg/s
   at x = 0 and held at p = 0 at x = 1 m:
       p(x) = Q mu / (k rho W b0 beta) ln((1 + beta L) / (1 + beta x)).
   Tolerance 5e-4 of the inlet pressure: an element with thickness b1 to b2
   conducts like its mid thickness, not like (b2 - b1) / ln(b2 / b1), a
   relative difference of ((b2 - b1) / b)^2 / 12 (1.3e-4 here).  The
   centroid velocity is Q / (rho porosity W b(x)), to 1e-3."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
K, MU, RHO, POR, B = 1.0e-11, 1.0e-3, 1000.0, 0.2, 10.0
RW, R, Q = 0.1, 100.0, 1.0
RINGS, SECTORS = 80, 18
radii = [RW * (R / RW) ** (i / RINGS) for i in range(RINGS + 1)]
angles = [math.pi / 2 * j / SECTORS for j in range(SECTORS + 1)]

m = mk.Model("Steady flow from a well (Thiem)")
m.dim, m.regular = 2, None
m.nodes = [(r * math.cos(a), r * math.sin(a), B, POR) for r in radii for a in angles]
node = lambda i, j: 1 + j + (SECTORS + 1) * i  # noqa: E731  ring i, ray j
m.elements = [([node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)],
               [K, K, 0.0, 0.0, 0.0, 0.0, 0.0])
              for i in range(RINGS) for j in range(SECTORS)]
m.fluid_sources = [(node(0, j), Q / 4 / SECTORS * (0.5 if j in (0, SECTORS) else 1.0), [0.0])
                   for j in range(SECTORS + 1)]
m.specified_pressures = [(node(RINGS, j), 0.0, [0.0]) for j in range(SECTORS + 1)]
m.pbcfac = 1.0e3
m.rhow0, m.visc = RHO, MU
m.steady_flow, m.maxstp, m.cvel, m.cbudg = True, 1, "Y", "Y"
m.psolver = mk.Solver("CG", 2000, 2, 1.0e-12)
m.species[0].solver = mk.Solver("GMRES", 2000, 0, 1.0e-12)
folder = checks.run(m, "well")
if not folder:
    checks.finish()

scale = Q * MU / (2.0 * math.pi * K * B * RHO)
well = scale * math.log(R / RW)
worst = 0.0
for n, x, y, p, c in mk.blocks(os.path.join(folder, "well.nod"))[-1][2]:
    expected = scale * math.log(R / math.hypot(x, y))
    worst = max(worst, abs(p - expected) / well)
    if abs(p - expected) > 0.003 * well:
        failures.append(f"node {n:.0f} at r = {math.hypot(x, y):.4f}: p = {p}, Thiem {expected}")
print(f"largest pressure difference {worst:.2e} of the well's pressure {well:.1f} Pa")

worst = 0.0
for e, x, y, vx, vy in mk.blocks(os.path.join(folder, "well.ele"))[-1][2]:
    r = math.hypot(x, y)
    speed = Q / (2.0 * math.pi * r * B * RHO * POR)
    got = math.hypot(vx, vy)
    turn = abs(math.degrees(math.atan2(vy, vx) - math.atan2(y, x)))
    worst = max(worst, abs(got - speed) / speed)
    if abs(got - speed) > 0.01 * speed or turn > 0.1:
        failures.append(f"element {e:.0f} at r = {r:.4f}: velocity ({vx}, {vy}), "
                        f"radial speed {speed}")
print(f"largest speed difference {worst:.2e}")

# Fluid budget of the steady pressure pass (step 0) and the outflows at the
# specified pressures of the nodewise file.
outflow = sum(row[1] for row in mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT")))
if abs(outflow + Q / 4) > 1e-8 * Q:
    failures.append(f"outflow at the specified pressures {outflow} kg/s, well {Q / 4} kg/s")
rows = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
if len(rows) != 1 or abs(rows[0][8] - Q / 4) > 1e-8 * Q:
    failures.append(f"fluid budget records {rows}")
for row in rows:
    if abs(row[10]) > 1e-8 * Q:
        failures.append(f"fluid budget of step {row[0]:.0f}: net inflow {row[10]} kg/s")

# 2. A strip whose thickness grows along the flow, b(x) = b0 (1 + beta x),
#    fed by a specified inflow at x = 0 and held at p = 0 at x = L: the flux
#    Q / (W b(x)) gives p(x) = Q mu / (k rho W b0 beta) ln((1 + beta L) / (1 + beta x)).
B0, BETA, L, W, QS = 1.0, 2.0, 1.0, 0.1, 1.0e-3
strip = mk.Model("Steady flow along a strip of growing thickness")
strip.box_2d([L * i / 50 for i in range(51)], [0.0, W], 1.0, POR,
             lambda e, c: [K, K, 0.0, 0.0, 0.0, 0.0, 0.0], order="yx")
strip.nodes = [(x, y, B0 * (1.0 + BETA * x), por) for x, y, _, por in strip.nodes]
inlet = strip.nodes_where(lambda x, y: x == 0.0)
strip.fluid_sources = [(n, QS / len(inlet), [0.0]) for n in inlet]
strip.specified_pressures = [(n, 0.0, [0.0]) for n in strip.nodes_where(lambda x, y: x == L)]
strip.pbcfac = 1.0e3
strip.rhow0, strip.visc = RHO, MU
strip.steady_flow, strip.maxstp, strip.cvel = True, 1, "Y"
folder = checks.run(strip, "strip")
if folder:
    scale = QS * MU / (K * RHO * W * B0 * BETA)
    inflow = scale * math.log(1.0 + BETA * L)
    worst = 0.0
    for n, x, y, p, c in mk.blocks(os.path.join(folder, "strip.nod"))[-1][2]:
        expected = scale * math.log((1.0 + BETA * L) / (1.0 + BETA * x))
        worst = max(worst, abs(p - expected) / inflow)
        if abs(p - expected) > 5e-4 * inflow:
            failures.append(f"strip node {n:.0f} at x = {x}: p = {p}, expected {expected}")
    for e, x, y, vx, vy in mk.blocks(os.path.join(folder, "strip.ele"))[-1][2]:
        speed = QS / (RHO * POR * W * B0 * (1.0 + BETA * x))
        if abs(vx - speed) > 1e-3 * speed or abs(vy) > 1e-9 * speed:
            failures.append(f"strip element {e:.0f} at x = {x}: velocity ({vx}, {vy}), "
                            f"expected ({speed}, 0)")
    print(f"strip: largest pressure difference {worst:.2e} of the inlet pressure")

checks.finish()
