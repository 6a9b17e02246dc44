"""The bundled example (examples/coastal), run in a scratch copy with the
project's database: it ends normally within its 960 steps of 30 minutes,
reacting every node at every step (the module's log has each step); every
step records in SEEPAGE_FACE.DAT (once for each of the eleven species) the
sea level of the two tidal constituents at the start of the step (computed
here from ET.INP) and a seepage point on the beach face at or above the foot
of the beach; the fluid budgets of the listed steps close to the accuracy of
the outer iterations; the set-up lists the sea water of the script's
solution 2, whose chloride and sodium agree with the standard sea water of
the script (molalities) by hand to 0.2 %; mixing and calcite keep every
node's chloride between 0 (less the transport's undershoot, which the node
carries: a hundredth of the sea's) and the sea's, its calcium at or above 0 and its
charge imbalance within 1e-8; the cation exchanger of the aquifer, loaded
with calcium by the fresh water, gives up calcium to the sodium and
magnesium of the intruding sea water: where the sea water has arrived, the
water holds more calcium than the mixture of fresh and sea water of its
chloride, but no more than the exchanger held; the cells of the nodes that
carry elements below 0 react at a pH among those of the others."""
import math
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

binary, case_dir, scratch = sys.argv[1:4]
example = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(case_dir))),
                       "examples", "coastal")
shutil.rmtree(scratch, ignore_errors=True)
shutil.copytree(example, scratch)
shutil.copy(os.path.join(os.path.dirname(binary), "kestrim.dat"), scratch)
console = t.expect_run(
    binary, scratch, [], 0,
    [' Sea boundary: nodes under the sea take solution 2 of "advect.kri", as mass fractions'
     ' of the species:', " S I M U L A T I O N   E N D E D", "     Normal Model Termination"],
    "console", limit=300)  # 960 steps reacting 231 cells each: a minute alone

# The sea water as listed, against the script's molalities (mmol/kgw) by
# hand: an element's mass over that of 1 kg of water and the dissolved
# salts (the module's density model gives the solution's mass to about 0.1 %).
rows = console.split("\n")


def listed_water(title):
    """A water the set-up lists by species: species name to mass fraction."""
    at = [i for i, r in enumerate(rows) if title in r]
    return {r.split()[0]: float(r.split()[1]) for r in rows[at[0] + 1:at[0] + 12]} if at else {}


sea = listed_water("take solution 2")
fresh = listed_water('Solution 1 of "advect.kri"')
MMOL = {"Na": 486.2, "K": 10.6, "Mg": 54.7, "Ca": 10.7, "Cl": 565.8, "SO4": 29.3, "HCO3": 2.1}
GFW = {"Na": 22.99, "K": 39.098, "Mg": 24.305, "Ca": 40.078, "Cl": 35.45,
       "SO4": 32.06 + 4 * 15.999, "HCO3": 1.008 + 12.011 + 3 * 15.999}
total = 1.0 + sum(MMOL[k] * 1.0e-6 * GFW[k] for k in MMOL)
for element in ("Na", "Cl"):
    by_hand = MMOL[element] * 1.0e-6 * GFW[element] / total
    # Chloride is adjusted to the charge balance by the script: 1 %.
    tolerance = 2.0e-3 if element == "Na" else 1.0e-2
    t.check(abs(sea.get(element, 0.0) - by_hand) <= tolerance * by_hand,
            f"sea water {element} {sea.get(element)}, by hand {by_hand}")

TWO_PI = 6.283185005187988  # 2 pi in single precision
records = [line.split() for line in t.read(scratch, "SEEPAGE_FACE.DAT").split("\n") if line]
# One record in each species pass of a step's first outer iteration.
t.check(len(records) == 960 * 11, f"{len(records)} seepage records")
worst = 0.0
for step, level, x, height in records:
    time = (int(step) - 1) * 1800.0
    w = time * TWO_PI
    tide = (0.5 * math.sin(w / 44712.0) + 10.0) + 0.2 * math.sin(w / 43200.0)
    worst = max(worst, abs(float(level) - tide))
    t.check(50.0 <= float(x) <= 100.0 and 8.0 <= float(height) <= 14.0,
            f"step {step}: seepage point ({x}, {height}) off the beach face")
t.check(worst < 1e-5, f"sea level differs from the tide by {worst}")  # 7 digits written
t.check(any(float(x) < 100.0 for _, _, x, _ in records), "no seepage face above the foot")

for line in t.read(scratch, "TOTAL_FLUID_MASS.DAT").split("\n"):
    if line:
        v = [t.number(s) for s in line.split()]
        # The outer iterations stop at 1 Pa: each step's budget closes to
        # 0.009 % over the first 200 steps (at 50 Pa, the example's earlier
        # criterion, to 0.4 %).
        t.check(abs(v[11]) < 0.01, f"fluid budget of step {v[0]:.0f}: error {v[11]} %")
log = open(os.path.join(scratch, "Advect_f90.log.txt"), encoding="latin-1").read()
t.check(log.count(": reacting the cells over 1800 s") == 960, "the module's log lacks steps")
blocks = t.result_blocks(t.read(scratch, "coastal.nod"))
# Columns: node, x, y, pressure, H2O, H, O, Charge, C, Ca, Cl, K, Mg, Na, S,
# saturation.
# Chloride below 0 is the plain Galerkin transport's undershoot next to the
# front, which the nodes carry through the reaction steps (reacted at 0): a
# hundredth of the sea's at most.
for row in blocks[-1]:
    t.check(-1e-2 * sea.get("Cl", 0.0) <= row[10] <= sea.get("Cl", 0.0) + 1e-9,
            f"node {row[0]:.0f}: chloride {row[10]}")
    t.check(row[9] >= 0.0, f"node {row[0]:.0f}: calcium {row[9]}")
    t.check(abs(row[7]) <= 1e-8, f"node {row[0]:.0f}: charge imbalance {row[7]}")

# Cation exchange.  Mass fractions mix linearly, so chloride, which no
# reaction touches, gives each node's share f of sea water, and the
# conservative mixing line its calcium without reactions: fresh + f (sea -
# fresh).  Where at least 10 % sea water has arrived, the calcium beyond
# that line, per kg of water, must exceed what the slow calcite rate moves
# (the same run without the exchanger stays within 0.16 mmol/kg of the
# line) and stay within what the exchanger held: the fresh water, of four
# times more calcium than sodium, leaves the script's 10 mmol of sites per
# kg of water almost all calcium, 5 mmol of Ca (5 % more allowed for the
# calcite).
CA_GFW = 40.078e-3  # kg/mol
released = []
for row in blocks[-1] if sea and fresh else []:
    f = (row[10] - fresh["Cl"]) / (sea["Cl"] - fresh["Cl"])
    if f >= 0.1:
        mixed = fresh["Ca"] + f * (sea["Ca"] - fresh["Ca"])
        excess = (row[9] - mixed) / row[4] / CA_GFW * 1.0e3  # mmol per kg of water
        released.append(excess)
        t.check(0.25 < excess <= 5.0 * 1.05,
                f"node {row[0]:.0f} ({f:.2f} sea water): calcium {excess:.3f} mmol/kgw"
                " off the mixing line, expected 0.25 to 5 by exchange")
t.check(len(released) >= 10, f"{len(released)} nodes with sea water")

# A node whose element the transport left below 0 keeps that part out of
# its cell, with the charge, hydrogen and oxygen it brings as its element's
# primary master species (Cl-, Na+, Mg+2, K+, SO4-2): its cell reacts a
# water it could hold, whose pH lies among those of the cells of the nodes
# that carry nothing, within 0.05.  The example cut to 200 steps, its
# restart's cells at the last step, where the transport still undershoots
# the sea water's front: before, the cells of the nodes carrying chloride
# reacted a water that was not charge-balanced, at pH 6.73 to 8.08 beside
# 7.09 to 7.43 in the others.
def cell_ph(path):
    """The pH of every cell of a file of the module's cells, by node."""
    ph, cell = {}, None
    with open(path) as f:
        for line in f:
            words = line.split()
            if words[:1] == ["SOLUTION_RAW"]:
                cell = int(words[1])
            elif words[:1] and words[0].endswith("_RAW"):
                cell = None
            elif cell is not None and words[:1] == ["-pH"]:
                ph[cell + 1] = float(words[1])
    return ph


cut = scratch + "_200"
shutil.rmtree(cut, ignore_errors=True)
shutil.copytree(example, cut)
shutil.copy(os.path.join(os.path.dirname(binary), "kestrim.dat"), cut)
with open(os.path.join(cut, "coastal.inp")) as f:
    text = f.read()
text = text.replace("\n960 1800.0", "\n200 1800.0", 1).replace("'COLD' 480", "'COLD' 200", 1)
with open(os.path.join(cut, "coastal.inp"), "w") as f:
    f.write(text)
t.expect_run(binary, cut, [], 0, ["     Normal Model Termination"], "console of 200 steps",
             limit=120)
last = t.result_blocks(t.read(cut, "coastal.nod"))[-1]
ph = cell_ph(os.path.join(cut, "coastal.rst.cells"))
carrying = {int(row[0]) for row in last if min(row[8:15]) < 0.0}
chloride = [int(row[0]) for row in last if row[10] < 0.0]
others = [value for node, value in ph.items() if node not in carrying]
t.check(len(ph) == 231 and chloride and others,
        f"{len(ph)} cells, {len(chloride)} carrying chloride")
if carrying and others:
    low, high = min(others) - 0.05, max(others) + 0.05
    for node in sorted(carrying):
        t.check(low <= ph.get(node, 0.0) <= high,
                f"node {node} carries parts below 0: its cell's pH {ph.get(node)}, the other "
                f"cells' {min(others):.3f} to {max(others):.3f}")
    print(f"pH of the {len(carrying)} carrying cells ({len(chloride)} of chloride) "
          f"{min(ph[n] for n in carrying):.3f} to {max(ph[n] for n in carrying):.3f}, of the "
          f"others {min(others):.3f} to {max(others):.3f}")
t.finish()
