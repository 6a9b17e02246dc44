"""Hydrostatic equilibrium above a water table in the unsaturated zone.

A vertical column of 50 quadrilaterals (direct solver), or of 50 hexahedra
(iterative solvers), 0.1 m wide and 5 m high, of a soil
with the van Genuchten-Mualem curve of region 1 in "ET.INP" (residual
saturation 0.1, alpha 2 /m, n 2.5), permeability 1e-11 m2, porosity 0.35.
The pressure at the base is held at rho g x 1 m (a water table 1 m above the
base); the column starts hydrostatic about a water table at 3 m and drains
through its base.  Gravity is 9.8 m/s2, so that a pressure p is the suction
head -p / 9800 of the curve's alpha (given per metre of head).

At the end (1e10 s, steps from 0.1 s growing by 1.2 to 1e8 s; the dry top
drains slowly, and larger first steps make the outer iterations alternate
between a saturated and an unsaturated state of the node at the capillary
fringe) the water is at rest:
- the pressure is hydrostatic, p = rho g (1 - y), to 1e-6 of rho g H (the
  node file keeps 7 digits);
- the saturation is the curve at the hydrostatic suction,
  S = Sr + (1 - Sr) / (1 + (alpha h)^n)^(1 - 1/n), h = y - 1, to 1e-6;
- the element velocities vanish (below 1e-12 m/s, against 1e-4 m/s of the
  saturated conductivity).
The water drained through the base (the boundary rate of the fluid budget
of every step times the step) equals the loss of water in the column,
rho porosity sum (S_start - S_end) V, to 0.5 %: the storage term of each
step uses the slope of the curve at the end of the step, which is not exact
for the change of saturation over a step.

Second, steady gravity drainage: a column 2 m high held at the suction
p = -2000 Pa at its top and base stays at that suction, saturation S* and
relative permeability kr* of the curve, and drains under a unit gradient:
the element velocities are k kr* rho g / (mu porosity S*) downward (to 1e-5:
the curve's parameters are used in single precision).  A tracer held at 1
at the top (and carried in by the inflow there) follows the Ogata-Banks
solution with that velocity and the dispersivity 0.05 m, to 0.01 (steps of
20 s: numerical dispersion v^2 dt / 2 is 3 % of D)."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
RHO, G, POR, HEIGHT, WIDTH, TABLE = 1000.0, 9.8, 0.35, 5.0, 0.1, 1.0
SR, ALPHA, N = 0.1, 2.0, 2.5


def saturation(y):
    h = y - TABLE
    if h <= 0.0:
        return 1.0
    return SR + (1.0 - SR) / (1.0 + (ALPHA * h) ** N) ** (1.0 - 1.0 / N)


def run_column(dim):
    """Drains a column of quadrilaterals (dim 2, height along y, direct
    solver) or hexahedra (dim 3, height along z, iterative solvers) and
    checks its state of rest and its water balance."""
    name = f"column{dim}d"
    m = mk.Model(f"Drainage to equilibrium above a water table ({dim}-D)")
    levels = [HEIGHT * j / 50 for j in range(51)]
    if dim == 2:
        m.box_2d([0.0, WIDTH], levels, 1.0, POR,
                 lambda e, c: [1.0e-11, 1.0e-11, 0.0, 0.0, 0.0, 0.0, 0.0])
        section = WIDTH * 1.0
    else:
        m.box_3d([0.0, WIDTH], [0.0, WIDTH], levels, POR,
                 lambda e, c: [1.0e-11] * 3 + [0.0] * 9)
        section = WIDTH * WIDTH
        m.psolver = mk.Solver("CG", 1000, 2, 1.0e-12)
        m.species[0].solver = mk.Solver("GMRES", 1000, 0, 1.0e-12)
    height = lambda n: m.nodes[n - 1][dim - 1]  # noqa: E731
    m.unsaturated = True
    m.swcc = (SR, ALPHA, N, SR, ALPHA, N)
    m.gravity = (0.0,) * (dim - 1) + (-G,)
    m.compfl, m.compma = 4.4e-10, 1.0e-8
    m.initial_pressure = [RHO * G * (3.0 - height(n)) for n in range(1, len(m.nodes) + 1)]
    m.specified_pressures = [(n, RHO * G * TABLE, [0.0])
                             for n in range(1, len(m.nodes) + 1) if height(n) == 0.0]
    m.pbcfac = 1.0e-3
    m.drain_to_rest()
    folder = checks.run(m, name)
    if not folder:
        return

    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    step, time, rows = blocks[-1]
    if time != m.timmax:
        failures.append(f"{name}: last node block at {time} s")
    for row in rows:
        n, y, p, s = int(row[0]), row[dim], row[dim + 1], row[dim + 3]
        expected = RHO * G * (TABLE - y)
        if abs(p - expected) > 1e-6 * RHO * G * HEIGHT:
            failures.append(f"{name}: node {n} at height {y}: p = {p}, hydrostatic {expected}")
        if abs(s - saturation(y)) > 1e-6:
            failures.append(f"{name}: node {n} at height {y}: S = {s}, curve {saturation(y)}")
    for row in mk.blocks(os.path.join(folder, f"{name}.ele"))[-1][2]:
        if max(abs(v) for v in row[-dim:]) > 1e-12:
            failures.append(f"{name}: element {row[0]:.0f}: velocity {row[-dim:]}")

    # Water balance over the run: the budget's boundary rates times the steps.
    gained, t = mk.fluid_gained(folder, m)
    drained = -gained
    if abs(t - m.timmax) > 1e-6 * m.timmax:
        failures.append(f"{name}: replayed steps end at {t} s")
    per_level = len(rows) // 51
    lost = 0.0
    for row in rows:
        y, s = row[dim], row[dim + 3]
        dz = HEIGHT / 50 if 0.0 < y < HEIGHT else HEIGHT / 100
        start = saturation(y - 2.0)  # the curve about a water table at 3 m
        lost += RHO * POR * (start - s) * dz * section / per_level
    print(f"{name}: water drained through the base {drained:.6f} kg, lost {lost:.6f} kg")
    if abs(drained - lost) > 0.005 * lost:
        failures.append(f"{name}: water balance: drained {drained} kg, lost {lost} kg")


run_column(2)
run_column(3)


def relative_permeability(se):
    m = 1.0 - 1.0 / N
    return math.sqrt(se) * (1.0 - (1.0 - se ** (1.0 / m)) ** m) ** 2


def gravity_drainage():
    """Steady downward flow under a unit gradient at a uniform suction, and a
    tracer carried down by it."""
    name, suction, kperm, alpha_l, top = "drainage", 2000.0, 1.0e-11, 0.05, 2.0
    s_star = saturation(TABLE + suction / (RHO * G))
    kr = relative_permeability((s_star - SR) / (1.0 - SR))
    q = kperm * kr * RHO * G / 1.0e-3  # Darcy velocity, m/s
    v = q / (POR * s_star)
    m = mk.Model("Steady gravity drainage at a uniform suction")
    m.box_2d([0.0, WIDTH], [top * j / 100 for j in range(101)], 1.0, POR,
             lambda e, c: [kperm, kperm, 0.0, alpha_l, alpha_l, alpha_l, alpha_l])
    m.unsaturated = True
    m.swcc = (SR, ALPHA, N, SR, ALPHA, N)
    m.gravity = (0.0, -G)
    m.initial_pressure = -suction
    ends = m.nodes_where(lambda x, y: y in (0.0, top))
    m.specified_pressures = [(n, -suction, [1.0 if m.nodes[n - 1][1] == top else 0.0])
                             for n in ends]
    m.pbcfac = 1.0e6
    m.species[0].specified = [(n, 1.0) for n in m.nodes_where(lambda x, y: y == top)]
    m.steady_flow = True
    m.itrmax, m.critp = 30, 1.0e-6
    m.species[0].critu = 1.0e-9
    m.maxstp, m.delt, m.timmax = 300, 20.0, 6000.0
    m.ncolpr = m.lcolpr = m.nprcyc = 300
    m.cvel = "Y"
    folder = checks.run(m, name)
    if not folder:
        return
    for row in mk.blocks(os.path.join(folder, f"{name}.ele"))[-1][2]:
        if abs(row[3]) > 1e-6 * v or abs(row[4] + v) > 1e-5 * v:
            failures.append(f"{name}: element {row[0]:.0f} velocity {row[3:5]}, expected (0, {-v})")
    step, time, rows = mk.blocks(os.path.join(folder, f"{name}.nod"))[-1]
    worst = 0.0
    for n, x, y, p, c, s in rows:
        if abs(s - s_star) > 1e-6:
            failures.append(f"{name}: node {n:.0f} saturation {s}, expected {s_star}")
        expected = mk.ogata_banks(top - y, time, v, alpha_l * v)
        worst = max(worst, abs(c - expected))
        if abs(c - expected) > 0.01:
            failures.append(f"{name}: C at y = {y}: {c}, expected {expected}")
    print(f"{name}: v = {v:.6e} m/s at S = {s_star:.6f}, largest difference in C {worst:.4f}")


gravity_drainage()
checks.finish()
