"""One-dimensional advection and dispersion of a step input: a strip of 100
quadrilaterals (strip.inp) and one axis of a one-element-thick slab of 100
hexahedra (slab.inp), 1 m long, steady flow with pore velocity v = 1e-4 m/s,
longitudinal dispersivity 0.005 m (D = 5e-7 m2/s, no diffusion), grid Peclet
number v dx / D = 2, concentration 1 held at the inlet from t = 0.  After
5000 s the concentration along the axis must follow the analytical solution
of Ogata and Banks,
    C/C0 = 1/2 [erfc((x - vt) / 2 sqrt(Dt)) + exp(vx/D) erfc((x + vt) / 2 sqrt(Dt))].
The time discretisation (Courant number 0.05) adds a numerical dispersion of
about 5 %; the tolerance allows for it."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

V, D, T = 1.0e-4, 5.0e-7, 5000.0


def ogata_banks(x):
    s = 2.0 * math.sqrt(D * T)
    return 0.5 * (math.erfc((x - V * T) / s) + math.exp(V * x / D) * math.erfc((x + V * T) / s))


binary, case_dir, scratch = sys.argv[1:4]
profiles = {}
for model in ["strip", "slab"]:
    folder = os.path.join(scratch, model)
    t.prepare(case_dir, folder, [f"{model}.inp", "model.ics", "ET.INP"])
    with open(os.path.join(folder, "TERVA.FIL"), "w") as f:
        f.write(f"SMY 0 {model}.smy\nINP 0 {model}.inp\nICS 0 model.ics\n"
                f"LST 0 {model}.lst\nNOD 0 {model}.nod\n")
    t.expect_run(binary, folder, [], 0, ["     Normal Model Termination"], model)
    text = t.read(folder, f"{model}.nod")
    t.check(t.step_numbers(text) == [1, 1000], f"{model}: steps written {t.step_numbers(text)}")
    rows = t.result_blocks(text)[-1]
    profiles[model] = [(x, c) for _, x, c in rows]
    worst = max(abs(c - ogata_banks(x)) for x, c in profiles[model])
    t.check(worst < 0.02, f"{model}: largest difference from the analytical solution {worst}")
    # The half-concentration front has moved v t = 0.5 m.
    front = [x for x, c in profiles[model] if c >= 0.5]
    t.check(abs(max(front) - V * T) <= 0.011, f"{model}: front at {max(front)} m")

# The strip and the slab describe the same one-dimensional problem.
strip = {round(x, 4): c for x, c in profiles["strip"]}
for x, c in profiles["slab"]:
    t.check(abs(c - strip[round(x, 4)]) < 1e-6, f"slab and strip differ at x = {x}")
t.finish()
