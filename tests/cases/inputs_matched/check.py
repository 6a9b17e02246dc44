"""Inputs that are taken for what they say.

The model: a horizontal strip 1 m long and 0.1 m wide, 1 m thick (10
quadrilaterals), permeability 1e-11 m2, viscosity 1e-3 kg/(m s), density
1000 kg/m3, no gravity.  Water of 1e-3 kg/s enters through two time-varying
fluid sources at x = 0 (negative nodes of data set 17, their rates from the
transient boundary-condition file) and leaves at x = 1 m, held at 0 Pa.
Darcy's law gives the steady pressure
    P(x) = Q mu (1 - x) / (k A rho) + Q / (2 PBCFAC) = 1000 (1 - x) + 0.075 Pa,
the outlet's two nodes each held by PBCFAC (the rule of data set 5, 6.67e-3
kg/(s Pa)) and passing Q / 2.

1. The transient block (at the start time) names the sources by their node
   numbers without the sign: it finds them, and the pressure is the one
   above (1e-6 relative; the mesh is exact for a linear pressure).  Named
   with the sign it finds them too.
2. The same run with iterative solvers whose tolerance is 1e-20, below the
   smallest the solvers take (500 machine epsilons, 1.11e-13): the
   tolerances are raised to that with a warning in the listing naming the
   data set, and the run ends normally with the same pressure."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
K, MU, RHO, Q, AREA = 1.0e-11, 1.0e-3, 1000.0, 1.0e-3, 0.1


def strip(title):
    m = mk.Model(title)
    m.box_2d([i / 10 for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [K, K, 0.0, 0.01, 0.01, 0.001, 0.001])
    m.visc, m.rhow0 = MU, RHO
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    outlet = m.nodes_where(lambda x, y: abs(x - 1.0) < 1e-9)
    m.fluid_sources = [(-n, 0.0, [0.0]) for n in inlet]
    m.specified_pressures = [(n, 0.0, [0.0]) for n in outlet]
    m.maxstp, m.delt = 2, 100.0
    return m, inlet


def run(m, name, sign):
    inlet = [-n for n, _, _ in m.fluid_sources]
    block = "".join(f"{sign}{n} {Q / len(inlet):.6E} 1.0\n" for n in inlet)
    folder = os.path.join(checks.scratch, name)
    m.write(folder, "m", extra_list="TBC 0 m.tbc\n")
    with open(os.path.join(folder, "m.tbc"), "w") as f:
        f.write(f"# the sources from the start\n0.0\n0 0 1 0\n{block}0\nEND\n")
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: run failed ({status}):\n{console[-2000:]}")
        return None
    with open(os.path.join(folder, "m.lst")) as f:
        listing = f.read()
    if "WAS NOT DEFINED" in listing:
        checks.fail(f"{name}: a source of the transient block was not found")
    _, _, rows = mk.blocks(os.path.join(folder, "m.nod"))[-1]
    held = Q / 2.0 / m.conductance_rule()
    for row in rows:
        x, p = row[1], row[3]
        expected = Q * MU * (1.0 - x) / (K * AREA * RHO) + held
        if abs(p - expected) > 1e-6 * 1000.0:
            checks.fail(f"{name}: pressure {p} at x = {x}, expected {expected}")
    return listing


m, _ = strip("Sources named without their sign")
run(m, "without_sign", "")
run(m, "with_sign", "-")

m, _ = strip("Tolerances below the solvers' smallest")
m.psolver = mk.Solver("CG", 500, 1, 1.0e-20, 10)
m.species[0].solver = mk.Solver("GMRES", 500, 0, 1.0e-20, 10)
listing = run(m, "small_tolerance", "")
for text in [" WARNING: THE TOLERANCE OF THE P SOLVER (DATA SET 7B),  1.0000E-20, IS BELOW 500 "
             "MACHINE EPSILONS; RAISED TO  1.1102E-13",
             " WARNING: THE TOLERANCE OF THE U [Concentration] SOLVER (DATA SET 7C),  1.0000E-20,"]:
    if listing is not None and text not in listing:
        checks.fail(f"small_tolerance: {text!r} not in the listing")
checks.finish()
