"""The reaction module's clock is the model's time, on a cold and a warm
start alike.

A strip of 10 quadrilaterals starts at 1e6 s; every cell holds a salt that
dissolves at 1e-9 mol/s x TOTAL_TIME / 1e6 s.  Run A makes 6 steps of
1000 s from a cold start; run B the first 3 and writes its restart file and
cells; run C warm-starts from them and makes the other 3.

- Every cell of C ends with the kinetic state of A, every line of its
  KINETICS_RAW block equal to the last digit: the rate read the same total
  times in the continued run as in the unbroken one.
- By hand, the salt dissolved over the 6000 s is the integral of the rate,
  1e-15 (t1^2 - t0^2) / 2 with t0 = 1e6 s and t1 = 1.006e6 s: 6.018e-6 mol.
  A rate that reads the time at the start of each step gives 6.015e-6 mol
  (5e-4 less), hence the tolerance of 1e-3; a clock that started at 0
  would give 1.8e-8 mol.
- The module's log names the end of each step: A's first step reacts to
  time 1.001e6 s (a clock started at 0 would say 1000 s), C's first to
  1.004e6 s."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
T0, DT = 1.0e6, 1000.0


def model(steps, start="COLD"):
    m = mk.Model("A salt dissolving by the total time")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    # The water at rest: every node holds solution 1 (its mass fractions
    # need not be exact, the module reacts them before the first step).
    water = [0.99994, 0.0, 0.0, 0.0, 3.5e-5, 2.3e-5]
    m.species = [mk.Species(n, initial=water[k], critu=1.0e-14) for k, n in enumerate(NAMES)]
    m.specified_pressures = [(n, 0.0, water) for n, (x, y, z, p) in enumerate(m.nodes, 1)
                             if x == 0.0]
    m.steady_flow = True
    m.maxstp, m.delt, m.nstore = steps, DT, 3
    m.start, m.tstart = start, T0
    return m


script = os.path.join(here, "advect.kri")
a, _ = checks.run_restarting(model(6), "A", script)
b, _ = checks.run_restarting(model(3), "B", script)
restart_b = os.path.join(b, "B.rst")
c, console_c = checks.run_restarting(model(3, "WARM"), "C", script,
                                     {restart_b: "{name}.ics",
                                      restart_b + ".cells": "{name}.ics.cells"})
if "Warm start: the cells of the reaction module are read from" not in console_c:
    checks.fail(f"C: the warm start does not read the cells:\n{console_c[-3000:]}")

for folder, first in ((a, "1.001e+06"), (c, "1.004e+06")):
    with open(os.path.join(folder, "Advect_f90.log.txt")) as f:
        log = f.read()
    if f"Step 1: reacting the cells over 1000 s to time {first} s" not in log:
        checks.fail(f"{os.path.basename(folder)}: no first step to time {first} s:\n{log[-3000:]}")

cells_a, cells_c = (os.path.join(a, "A.rst.cells"), os.path.join(c, "C.rst.cells"))
if all(os.path.exists(p) for p in (cells_a, cells_c)):
    ka, kc = mk.raw_blocks(cells_a, "KINETICS_RAW"), mk.raw_blocks(cells_c, "KINETICS_RAW")
    if sorted(ka) != list(range(22)) or sorted(kc) != sorted(ka):
        checks.fail(f"kinetic cells: A {sorted(ka)}, C {sorted(kc)}")
    else:
        for n in ka:
            if ka[n] != kc[n]:
                checks.fail(f"cell {n}: A and C differ:\n{ka[n]}\n{kc[n]}")
                break
        t1 = T0 + 6 * DT
        expected = 1.0e-15 * (t1 * t1 - T0 * T0) / 2.0
        for n in ka:
            # -m0 and -m: the moles in the cell's water at the start and now.
            dissolved = mk.raw_value(ka[n], "-m0") - mk.raw_value(ka[n], "-m")
            if abs(dissolved - expected) > 1.0e-3 * expected:
                checks.fail(f"cell {n}: {dissolved:.6e} mol dissolved, by hand {expected:.6e}")
                break
else:
    checks.fail("no cells written by A or C")
checks.finish()
