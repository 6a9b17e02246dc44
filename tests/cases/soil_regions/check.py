"""Two soil layers with their own van Genuchten-Mualem curves (regions 1
and 2 of "ET.INP") given through a zone file.

A vertical column of 40 quadrilaterals, 0.1 m wide and 4 m high: a sand
below y = 2 m (zone 1: porosity 0.35, permeability 1e-11 m2, residual
saturation 0.05, alpha 3 /m, n 3) under a silt (zone 2: porosity 0.45,
permeability 1e-13 m2, residual saturation 0.2, alpha 0.5 /m, n 1.5).  The
nodes of the interface and above belong to zone 2.  The base is held at a
water table 1 m above it; the column starts hydrostatic about a water table
at 1.5 m and drains to rest (1e10 s, steps growing from 0.1 s).  Gravity
9.8 m/s2 (alpha is per metre of head, a suction p is -p / 9800 m).

At rest: the pressure is hydrostatic (to 1e-6 of rho g H); the saturation
of every node is the curve of its own zone's region at the hydrostatic
suction (to 1e-6); the element velocities vanish; the water drained through
the base equals the water lost from the two layers, each with its porosity,
to 0.5 % (the storage term of a step uses the slope of the curve at the end
of the step)."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
RHO, G, HEIGHT, WIDTH, TABLE, START = 1000.0, 9.8, 4.0, 0.1, 1.0, 1.5
SOILS = {1: dict(por=0.35, k=1.0e-11, sr=0.05, alpha=3.0, n=3.0),
         2: dict(por=0.45, k=1.0e-13, sr=0.2, alpha=0.5, n=1.5)}


def saturation(zone, h):
    s = SOILS[zone]
    if h <= 0.0:
        return 1.0
    return s["sr"] + (1.0 - s["sr"]) / (1.0 + (s["alpha"] * h) ** s["n"]) ** (1.0 - 1.0 / s["n"])


m = mk.Model("Drainage of two soil layers")
levels = [HEIGHT * j / 40 for j in range(41)]
m.box_2d([0.0, WIDTH], levels, 1.0, 0.0, lambda e, c: [])
m.node_zones = [2 if y >= 2.0 - 1e-9 else 1 for _, y, _, _ in m.nodes]
m.element_zones = [2 if sum(m.nodes[c - 1][1] for c in corners) / 4 > 2.0 else 1
                   for corners, _ in m.elements]
m.zone_file = "\n".join(
    ["# Zones: nodal and element", "2 2", "# ZN1: zone, porosity, COMPMA, RHOS"] +
    [f"{z} {s['por']} 1.0E-8 2650.0" for z, s in SOILS.items()] + ["0",
     "# ZN2: zone, species, CHI1, CHI2, PRODF0, PRODS0, PRODF1, PRODS1"] +
    [f"{z} 1 0 0 0 0 0 0" for z in SOILS] + ["0",
     "# ZE1: zone, kmax, kmin, angle, dispersivities (4), SIGMAS"] +
    [f"{z} {s['k']} {s['k']} 0 0 0 0 0 0" for z, s in SOILS.items()] + ["0"]) + "\n"
m.unsaturated = True
m.swcc = tuple(SOILS[z][key] for z in (1, 2) for key in ("sr", "alpha", "n"))
m.gravity = (0.0, -G)
m.compfl = 4.4e-10
m.initial_pressure = [RHO * G * (START - y) for _, y, _, _ in m.nodes]
m.specified_pressures = [(n, RHO * G * TABLE, [0.0]) for n in m.nodes_where(lambda x, y: y == 0.0)]
m.pbcfac = 1.0e-3
m.drain_to_rest()
folder = checks.run(m, "layers")
if not folder:
    checks.finish()

step, time, rows = mk.blocks(os.path.join(folder, "layers.nod"))[-1]
if time != m.timmax:
    failures.append(f"last node block at {time} s")
lost = 0.0
for n, x, y, p, c, s in rows:
    zone = m.node_zones[int(n) - 1]
    expected = RHO * G * (TABLE - y)
    if abs(p - expected) > 1e-6 * RHO * G * HEIGHT:
        failures.append(f"node {n:.0f} at y = {y}: p = {p}, hydrostatic {expected}")
    if abs(s - saturation(zone, y - TABLE)) > 1e-6:
        failures.append(f"node {n:.0f} at y = {y} (zone {zone}): S = {s}, "
                        f"curve {saturation(zone, y - TABLE)}")
    dy = HEIGHT / 40 if 0.0 < y < HEIGHT else HEIGHT / 80
    lost += RHO * SOILS[zone]["por"] * (saturation(zone, y - START) - s) * dy * WIDTH / 2
for row in mk.blocks(os.path.join(folder, "layers.ele"))[-1][2]:
    if max(abs(row[3]), abs(row[4])) > 1e-12:
        failures.append(f"element {row[0]:.0f}: velocity {row[3:5]}")

drained = -mk.fluid_gained(folder, m)[0]
print(f"water drained through the base {drained:.6f} kg, lost from the layers {lost:.6f} kg")
if abs(drained - lost) > 0.005 * lost:
    failures.append(f"water balance: drained {drained} kg, lost {lost} kg")

checks.finish()
