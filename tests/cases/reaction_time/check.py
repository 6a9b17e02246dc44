"""The cells react over the time each accepted step covered, with and
without adaptive time steps.

A strip of 10 quadrilaterals, water at rest; a potassium chloride water of
10 mmol/kgw in its left half and 1 mmol/kgw in its right half diffuses
(iterative solvers, so that every step needs solver iterations), and every
cell dissolves sodium fluoride at a constant 2e-9 mol/s.  The sodium comes
only from that salt: by hand, a cell holds r t mol of sodium at time t, a
mass fraction of r t 22.99e-3 / (0.25 L x 1 kg/L) (the cells' 0.25 L of
pore water, the model's density of 1000 kg/m3).

Four runs of the same model:
- fixed: steps of 25 s, no adaptive steps;
- go_on: adaptive steps with a target of no solver iterations and LContinue
  true, steps of 400 s at first: step 1 is accepted as it is (400 s) and the
  next step is shortened to 100 s, the one after to 25 s (the smallest);
- rerun: the same without LContinue: step 1 is computed again with 100 s and
  again with 25 s, which is accepted; the failed attempts are not reacted;
- rerun_once: NConvMax 1: step 1 is computed again once with 100 s, which is
  accepted as it is with 25 s for the next step.

At every step of every run: the node file's duration is the step's own
length, every node's sodium is r t by hand to 1e-6, and where a run's step
ends at a time of the fixed run, both hold the same sodium to 1e-9; the
module's log names the step's own length and end time."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
NAMES = ["H2O", "H", "O", "Charge", "Cl", "F", "K", "Na"]
GFW = mk.GFW  # kg/mol, the database's
RATE, WATER_LITRES = 2.0e-9, 0.25


def model(delt, steps):
    m = mk.Model("A salt dissolving at a constant rate")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    columns = list(zip(*[mk.salt_water(10.0 if x < 0.5 else 1.0, NAMES, ("K", "Cl"))
                         for (x, y, z, p) in m.nodes]))
    gmres = mk.Solver("GMRES", 500, 0, 1.0e-12)
    m.species = [mk.Species(n, sigmaw=1.0e-9, initial=list(columns[k]), solver=gmres)
                 for k, n in enumerate(NAMES)]
    m.psolver = mk.Solver("CG", 1000, 1, 1.0e-12)
    m.specified_pressures = [(1, 0.0, mk.salt_water(10.0, NAMES, ("K", "Cl")))]
    m.steady_flow = True
    m.maxstp, m.delt, m.timmax = steps, delt, 1.0e6
    m.dtfact = 2.0  # the divisor of a shortened step (NDTCYC keeps steps from growing)
    return m


def steps(folder, name):
    """(step, duration, time, sodium of every node) of every block of the
    node file."""
    na = 4 + NAMES.index("Na")  # columns N, X, Y, P, then the species
    result = []
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    durations = mk.durations(os.path.join(folder, f"{name}.nod"))
    for (step, time, rows), duration in zip(blocks, durations):
        result.append((step, duration, time, [row[na] for row in rows]))
    return result


# Step ends by hand: (step, length, end time).
SCHEDULES = {
    "fixed": (25.0, 24, None, [(n, 25.0, 25.0 * n) for n in range(1, 25)]),
    "go_on": (400.0, 6, "0 25.0 T\n",
              [(1, 400.0, 400.0), (2, 100.0, 500.0)] +
              [(n, 25.0, 500.0 + 25.0 * (n - 2)) for n in range(3, 7)]),
    "rerun": (400.0, 4, "0 25.0 F\n100000\n", [(n, 25.0, 25.0 * n) for n in range(1, 5)]),
    "rerun_once": (400.0, 4, "0 25.0 F\n1\n",
                   [(1, 100.0, 100.0)] + [(n, 25.0, 100.0 + 25.0 * (n - 1)) for n in range(2, 5)]),
}
sodium = {}
for name, (delt, count, ats, expected) in SCHEDULES.items():
    folder = checks.run(model(delt, count), name, os.path.join(here, "advect.kri"),
                        f"ATS 0 {name}.ats\n" if ats else "", {f"{name}.ats": ats} if ats else None)
    if not folder:
        continue
    got = steps(folder, name)
    if [(s, d, t) for s, d, t, _ in got] != expected:
        checks.fail(f"{name}: steps (step, duration, time) {[(s, d, t) for s, d, t, _ in got]}, "
                    f"expected {expected}")
    lengths = dict((s, d) for s, d, _ in expected)
    with open(os.path.join(folder, "Advect_f90.log.txt"), encoding="latin-1") as f:
        log = f.read()
    for step, _, time, values in got:
        by_hand = RATE * time * GFW["Na"] / WATER_LITRES
        worst = max(abs(v - by_hand) for v in values) / by_hand
        if worst > 1.0e-6:
            checks.fail(f"{name}, step {step} at {time} s: sodium {values[0]}, by hand {by_hand}")
        sodium[(name, time)] = values
        line = f"Step {step}: reacting the cells over {lengths.get(step, 0):g} s to time {time:g} s"
        if line not in log:
            checks.fail(f"{name}: {line!r} not in the module's log:\n{log[-2000:]}")
    print(f"{name}: {len(got)} steps to {got[-1][2]} s, sodium as by hand")

for (name, time), values in sodium.items():
    if name == "fixed" or ("fixed", time) not in sodium:
        continue
    fixed = sodium[("fixed", time)]
    worst = max(abs(a - b) for a, b in zip(values, fixed)) / max(fixed)
    if worst > 1.0e-9:
        checks.fail(f"{name} at {time} s: sodium {values}, the fixed steps' {fixed}")

checks.finish()
