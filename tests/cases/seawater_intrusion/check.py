"""The seawater-intrusion benchmark of a 2 m x 1 m confined aquifer section
(Henry's problem), run to steady state with its standard parameter set:
fresh inflow 6.6e-5 m2/s on the left, hydrostatic sea-water pressure and
inflow of sea water of mass fraction 0.0357 on the right, K = 0.01 m/s
(k = 1.019368e-9 m2), porosity 0.35, molecular diffusivity 1.8857e-5 m2/s,
no mechanical dispersion, density 1000 + 700 C kg/m3.  Mesh 41 x 21 nodes.

Checked: the fluid budget closes (inflow equals outflow, the budget's error
below 1e-6 %), the solute budget closes (storage and boundary exchange both
vanish at steady state), and the 0.5 isochlor meets the base of the aquifer
between x = 1.35 m and 1.5 m (0.5 m to 0.65 m from the sea), the range of
published benchmark results for this parameter set."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

SEA = 0.0357
FRESH_INFLOW = 6.6e-2  # kg/s per metre of thickness

binary, case_dir, scratch = sys.argv[1:4]
t.prepare(case_dir, scratch, ["henry.inp", "henry.ics", "ET.INP"])
with open(os.path.join(scratch, "TERVA.FIL"), "w") as f:
    f.write("SMY 0 henry.smy\nINP 0 henry.inp\nICS 0 henry.ics\nLST 0 henry.lst\n"
            "NOD 0 henry.nod\n")
t.expect_run(binary, scratch, [], 0, ["     Normal Model Termination"], "console")

# Fluid budget of the last step: step, 6 storage terms, total storage,
# inflows, outflows, net inflow, error in percent.
fluid = [t.number(v) for v in t.read(scratch, "TOTAL_FLUID_MASS.DAT").split("\n")[-2].split()]
storage, inflow, outflow, net, error = fluid[7:12]
t.check(inflow >= FRESH_INFLOW and outflow < 0.0,
        f"fluid inflow {inflow} (fresh water alone {FRESH_INFLOW}), outflow {outflow}")
t.check(abs(net - storage) <= 1e-9 * inflow and abs(error) < 1e-6,
        f"fluid budget: storage {storage}, net inflow {net}, error {error} %")
salt = [t.number(v) for v in t.read(scratch, "TOTAL_SOLUTE_MASS.DAT").split("\n")[-2].split()]
scale = inflow * SEA
t.check(abs(salt[1] - salt[2]) <= 1e-9 * scale and abs(salt[1]) <= 1e-9 * scale,
        f"solute budget: storage {salt[1]}, exchange {salt[2]} (scale {scale})")

# The 0.5 isochlor along the base, by linear interpolation between nodes.
base = sorted((x, c / SEA) for _, x, y, p, c in t.result_blocks(t.read(scratch, "henry.nod"))[-1]
              if y == 0.0)
toe = None
for (x0, c0), (x1, c1) in zip(base, base[1:]):
    if c0 < 0.5 <= c1:
        toe = x0 + (0.5 - c0) * (x1 - x0) / (c1 - c0)
t.check(toe is not None and 1.35 <= toe <= 1.5, f"0.5 isochlor at the base at x = {toe}")
t.finish()
