"""Steady plume spreading by transverse dispersion in uniform flow, with
directional dispersivities.

Uniform flow along x (pore velocity 1e-5 m/s) through a strip 1 m long and
0.8 m wide; at the inlet x = 0 the water carries concentration 1 on the
half y > 0.4 m and 0 on the other half.  At steady state, far enough from
the inlet for the longitudinal dispersion to matter little,
    C = 1/2 erfc(-(y - 0.4) / (2 sqrt(alphaT x)))
(the plume's half width sqrt(alphaT x) stays far from the closed sides).
The strip's axes x and y are those of the flow; the medium's principal
dispersivities are turned so that the flow runs
along a minor axis, and the dispersivities along the flow, alphaL = 0.0005 m,
and across it, alphaT = 0.004 m, are the medium's values for that axis:
1. 2-D, the strip turned by 30 degrees about z (the flow runs at 30 degrees
   from x, so that the dispersion tensor has cross terms), the medium by
   120 degrees (maximum direction across the flow): the flow takes the
   minimum values (longitudinal 0.05 / 0.0005, transverse 0.02 / 0.004 in
   the maximum / minimum directions); concentrations held at the inlet;
   direct solver.
2. 3-D slab one element thick, turned by 30 degrees about z, the medium by
   75, 0, 0 degrees: the flow runs at 45 degrees between the medium's first
   and second axes, whose dispersivities (longitudinal 0.001, 0.001 / 3,
   0.03; transverse 0.008, 0.008 / 3, 0.01 along the three axes) combine on
   the ellipsoid 1 / a = cos^2 / a1 + sin^2 / a2 to 0.0005 and 0.004;
   iterative solvers.
3. 2-D without turning, the water entering through specified-pressure nodes
   with the inflow concentrations of data set 19 and no concentration held:
   the inflowing solute sets the inlet.
Tolerance 0.005 in C for x >= 0.4 m: the plume's half width there spans 4
or more elements across, the longitudinal dispersion alters the profile by
about alphaL / x (0.1 %), and the neglected term of the inlet of case 3 by
the ratio of dispersive to advective flux at the inlet."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
POR, RHO, K, MU, V = 0.3, 1000.0, 1.0e-11, 1.0e-3, 1.0e-5
LENGTH, WIDTH, MID = 1.0, 0.8, 0.4
AL, AT = 0.0005, 0.004
xs = [LENGTH * i / 50 for i in range(51)]
ys = [WIDTH * j / 80 for j in range(81)]


def inlet_value(y):
    return 1.0 if y > MID + 1e-9 else 0.5 if abs(y - MID) < 1e-9 else 0.0


def plume(x, y):
    return 0.5 * math.erfc(-(y - MID) / (2.0 * math.sqrt(AT * x)))


def run_and_check(name, m, turn=0.0):
    """Runs the model, its mesh first turned by `turn` degrees about the
    z axis, and compares with the plume in the strip's own axes."""
    c, s = math.cos(math.radians(turn)), math.sin(math.radians(turn))
    m.nodes = [(n[0] * c - n[1] * s, n[0] * s + n[1] * c) + tuple(n[2:]) for n in m.nodes]
    m.steady_flow = m.steady_transport = True
    m.rhow0, m.visc = RHO, MU
    folder = checks.run(m, name)
    if not folder:
        return
    worst = 0.0
    for row in mk.blocks(os.path.join(folder, f"{name}.nod"))[-1][2]:
        x, y = row[1] * c + row[2] * s, -row[1] * s + row[2] * c
        if x < 0.4 - 1e-6:
            continue
        expected = plume(x, y)
        worst = max(worst, abs(row[-1] - expected))
        if abs(row[-1] - expected) > 0.005:
            failures.append(f"{name}: C({x}, {y}) = {row[-1]}, expected {expected}")
    print(f"{name}: largest difference {worst:.4f}")


def inflow_per_node(y, thickness):
    """Fluid mass rate entering at an inlet node: its share of the face."""
    share = WIDTH / 80 * (0.5 if y in (0.0, WIDTH) else 1.0)
    return RHO * V * POR * share * thickness


# 1. 2-D, medium turned by 90 degrees.
TURN = 30.0
m = mk.Model("Transverse plume, 2-D medium turned across the flow")
m.box_2d(xs, ys, 1.0, POR, lambda e, c: [K, K, 90.0 + TURN, 0.05, AL, 0.02, AT], order="yx")
inlet = m.nodes_where(lambda x, y: x == 0.0)
m.fluid_sources = [(n, inflow_per_node(m.nodes[n - 1][1], 1.0), [inlet_value(m.nodes[n - 1][1])])
                   for n in inlet]
m.specified_pressures = [(n, 0.0, [0.0]) for n in m.nodes_where(lambda x, y: x == LENGTH)]
m.pbcfac = 1.0e-2
m.species[0].specified = [(n, inlet_value(m.nodes[n - 1][1])) for n in inlet]
run_and_check("turned2d", m, TURN)

# 2. 3-D slab, flow at 45 degrees between the medium's first two axes.
THICK = 0.02
m = mk.Model("Transverse plume, 3-D medium with the flow between its first two axes")
m.box_3d(xs, ys, [0.0, THICK], POR,
         lambda e, c: [K, K, K, 45.0 + TURN, 0.0, 0.0, 2.0 * AL, 2.0 * AL / 3.0, 0.03,
                       2.0 * AT, 2.0 * AT / 3.0, 0.01])
inlet = m.nodes_where(lambda x, y, z: x == 0.0)
m.fluid_sources = [(n, inflow_per_node(m.nodes[n - 1][1], THICK / 2),
                    [inlet_value(m.nodes[n - 1][1])]) for n in inlet]
m.specified_pressures = [(n, 0.0, [0.0]) for n in m.nodes_where(lambda x, y, z: x == LENGTH)]
m.pbcfac = 1.0e-2
m.species[0].specified = [(n, inlet_value(m.nodes[n - 1][1])) for n in inlet]
m.psolver = mk.Solver("CG", 5000, 2, 1.0e-12)
m.species[0].solver = mk.Solver("GMRES", 5000, 0, 1.0e-12, 30)
run_and_check("axis3d", m, TURN)

# 3. 2-D, inflow through specified pressures carrying the concentration.
m = mk.Model("Transverse plume, inflow at specified pressures")
m.box_2d(xs, ys, 1.0, POR, lambda e, c: [K, K, 0.0, AL, AL, AT, AT], order="yx")
drop = V * POR * MU / K * LENGTH  # pressure drop driving the pore velocity V
m.specified_pressures = ([(n, drop, [inlet_value(m.nodes[n - 1][1])])
                          for n in m.nodes_where(lambda x, y: x == 0.0)] +
                         [(n, 0.0, [0.0]) for n in m.nodes_where(lambda x, y: x == LENGTH)])
m.pbcfac = 1.0
run_and_check("pressure_inflow", m)

checks.finish()
