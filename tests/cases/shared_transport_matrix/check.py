"""Species whose transport equations have the same matrix share it.

A strip 1 m long of 20 quadrilaterals carries water from a fluid source at
x = 0 to a specified pressure at x = 1 (steady flow, pore velocity 1e-4 m/s),
six species, five steps of 200 s:
  A  no sorption                      assembles its matrix
  B  as A, other initial and inflow   solves with the matrix of A
  C  as A with decay in the fluid     its own matrix
  D  linear sorption                  its own matrix
  E  as D, other inflow               solves with the matrix of D
  F  as A with a specified value at the inlet nodes: its own matrix
A species' equations do not depend on the others (no density or viscosity
terms), so each species of the run must give, bit for bit, what the same
species gives in a run of its own, where nothing is shared: the restart
files (13 digits) must agree in every digit.  The console names the matrix
reused, for B and E only, once per step.  Once with the direct solver, once
with GMRES (whose incomplete factor is then reused as well)."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
POR, STEPS = 0.25, 5
# Sorption that retards twice: (1 - POR) rhos chi1 rho0 / (POR rho) = 1.
CHI1 = POR * 1000.0 / ((1.0 - POR) * 2650.0 * 1000.0)
NAMES = "ABCDEF"


def species_list(solver):
    s = {
        "A": mk.Species("A", initial=0.0),
        "B": mk.Species("B", initial=0.2),
        "C": mk.Species("C", initial=0.0, prodf1=-1.0e-3),
        "D": mk.Species("D", initial=0.1, sorption="LINEAR", chi1=CHI1),
        "E": mk.Species("E", initial=0.0, sorption="LINEAR", chi1=CHI1),
        "F": mk.Species("F", initial=0.0),
    }
    for x in s.values():
        x.solver = solver
        x.sigmaw = 1.0e-9
    return s


INFLOW = {"A": 1.0, "B": 0.5, "C": 1.0, "D": 1.0, "E": 0.3, "F": 0.0}


def model(names, solver):
    m = mk.Model("Species that share their transport matrix")
    xs = [0.05 * i for i in range(21)]
    m.box_2d(xs, [0.0, 0.1], 1.0, POR,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0, 0.01, 0.01, 0.001, 0.001], order="yx")
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    outlet = m.nodes_where(lambda x, y: x == 1.0)
    every = species_list(solver)
    m.species = [every[n] for n in names]
    if "F" in names:
        every["F"].specified = [(n, 2.0) for n in inlet]
    rate = 1000.0 * POR * 0.1 * 1.0e-4 / len(inlet)
    m.fluid_sources = [(n, rate, [INFLOW[x] for x in names]) for n in inlet]
    m.specified_pressures = [(n, 0.0, [0.0] * len(names)) for n in outlet]
    m.pbcfac = 1.0e-2
    m.steady_flow = True
    m.psolver = solver
    m.maxstp, m.delt, m.nstore = STEPS, 200.0, STEPS
    return m


def restart_values(path):
    """The numbers of a restart file as written, the title line and the
    quoted keywords left out."""
    with open(path) as f:
        lines = f.read().split("\n")[1:]
    return [v for line in lines if not line.strip().startswith("'") for v in line.split()]


def run(m, name):
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name, extra_list=f"RST 0 {name}.rst\n")
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: run failed ({status}):\n{console[-3000:]}")
        return None, None
    return restart_values(os.path.join(folder, f"{name}.rst")), console


for label, solver in [("direct", mk.Solver()),
                      ("gmres", mk.Solver("GMRES", 1000, 0, 1.0e-12, 10))]:
    together, console = run(model(NAMES, solver), f"{label}_all")
    if together is None:
        continue
    nn = len(model(NAMES, solver).nodes)
    for n in range(1, 7):
        reused = console.count(f"....transport matrix of U[{n}] reused")
        expected = STEPS if n in (1, 4) else 0
        if reused != expected:
            checks.fail(f"{label}: matrix of species {n} reused {reused} times, not {expected}")
    # The pressures, then one block of NN values per species.
    for k, name in enumerate(NAMES):
        alone, _ = run(model(name, solver), f"{label}_{name}")
        if alone is None:
            continue
        if alone[:nn] != together[:nn]:
            checks.fail(f"{label} {name}: pressures differ")
        mine = together[nn * (1 + k):nn * (2 + k)]
        if mine != alone[nn:2 * nn]:
            diff = [(i + 1, a, b) for i, (a, b) in enumerate(zip(mine, alone[nn:2 * nn])) if a != b]
            checks.fail(f"{label} {name}: differs from its own run at {len(diff)} nodes, "
                        f"first {diff[:3]}")
    # The species with their own terms do differ from A.
    a = together[nn:2 * nn]
    for k in (2, 3):
        if together[nn * (1 + k):nn * (2 + k)] == a:
            checks.fail(f"{label}: species {NAMES[k]} equals A")

checks.finish()
