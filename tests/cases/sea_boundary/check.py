"""Sea water of real ions at the sea boundary, from the reaction script.

A strip 1 m long of 10 quadrilaterals holds a dilute sodium chloride water;
its end at x = 1 m is a sea boundary (time-varying specified pressures
under a mean sea level of 1 m, no gravity: the sea pushes in with the
hydrostatic pressure of 1 m of sea water against 0 Pa inland).  The script
defines SOLUTION 2, a sea water of sodium, magnesium, chloride and sulfate,
so the nodes under the sea take its composition in the model's species.

- The console and the listing say so at set-up and list the sea water by
  species; its Na and Cl agree with the mass fractions worked out by hand
  from the script's molalities (1e-6 relative).
  (The module divides by the solution's mass from its volume and density,
  which its density model gives to about 0.1 % for sea water: 2e-3.)
- Some fifteen pore volumes of sea water flush the strip in five steps: the
  seaward nodes end with the Cl and Na of that listed sea water (1e-5
  relative: the water reaches them through the transport solution and the
  module's conversions of every step, which keep it to a few parts per
  million here), and the charge component stays within 1e-8 of 0 at every
  node.
- A script without SOLUTION 2 (its species H2O, H, O, Charge, Cl, Na, not
  the ten of the fixed sea-water table) stops the run at set-up: exit status
  1, data set TER, and the advice to define the sea water as solution 2.
- A time-varying specified value (a node given negative in data set 20)
  stops the run at set-up, wherever it stands: the first entry of H2O
  (which the boundary update would fix at 0 every step), an H2O entry after
  a positive one, an entry of Cl: its value is not read, which leaves no
  water.  Exit status 1, data set BND, the nodes named with their
  species.
- A tide: every step takes the sea level of the tide at its start time
  (the seepage-face trace records it).
- Heat at the sea boundary: sea water of 15 C enters ground at 20 C.  With
  heat alone (no chemistry) the temperatures of every step equal, to 1e-9
  C, those of the same strip whose seaward nodes are ordinary specified
  pressures with the hydrostatic pressure of the sea worked out by hand,
  (1000 + 714.3 C) 9.8 (h - y), and an inflow of 15 C (under steady flow,
  whose step 0 sets the sea's pressures before water enters); flushed by
  the sea,
  the strip ends at 15 C (0.01 C) and is never more than 0.15 C below it
  (the undershoot of the central scheme behind the steep front of the
  first steps, three pore volumes a step, most at the seaward node where
  the most water enters: 0.14 C there in the first step, where the
  Galerkin advection's couplings of the boundary's nodes gave 0.07 C in
  the second step, before they were lumped with its symmetric part).  With the sodium
  chloride water and the sea water of the script beside the heat, the
  seaward nodes end at 15 C as well.  A sea-boundary node given by its
  number alone in a model with heat (its inflow temperature unknown) stops
  the run at input, data set 19, naming the nodes; so does a line with some
  of its values but not all, naming the line.  A time-varying specified
  temperature (negative in data set 20) of a run of heat alone, which would
  hold 0 C, stops it at set-up as in a run with chemistry (data set BND)."""
import math
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
database = os.path.join(os.path.dirname(os.path.abspath(checks.binary)), "kestrim.dat")

NAMES = ["H2O", "H", "O", "Charge", "Cl", "Mg", "Na", "S"]
GFW = {"Na": 22.99, "Mg": 24.305, "Cl": 35.45, "SO4": 32.06 + 4 * 15.999}  # kestrim.dat
SEA = {"Na": 485.0, "Mg": 55.0, "Cl": 536.4, "SO4": 29.3}  # mmol/kgw, as in advect.kri
# Fresh water: 1 mmol/kgw NaCl (mass fractions as the module gives them).
FRESH = [9.999415618732740e-01, 1.725434297896787e-10, 1.369306712899340e-09,
         -1.928050623565648e-20, 3.544792836841735e-05, 0.0, 2.298865650747247e-05, 0.0]

ET_INP = """# Sea at a mean level of 1 m, no tide; sea water of 0.035.
0.0 0.0 0.0 0.0 1.0 0.0 0.035
0.05 1.0 2.0 0.05 1.0 2.0
0.0 0 0.0 2 0.0
0.0 0.0 0.0
"""


def by_hand(element):
    """Mass fraction of an element of the sea water: its mass over the mass
    of the solution (1 kg of water and the dissolved salts)."""
    total = 1.0 + sum(SEA[k] * 1.0e-6 * GFW[k] for k in SEA)
    return SEA[element] * 1.0e-6 * GFW[element] / total


def model(names=NAMES):
    fresh = [FRESH[NAMES.index(n)] for n in names]
    m = mk.Model("Sea water entering a strip")
    xs = [0.1 * i for i in range(11)]
    m.box_2d(xs, [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    m.species = [mk.Species(n, initial=fresh[k], critu=1.0e-14) for k, n in enumerate(names)]
    inland = m.nodes_where(lambda x, y: x == 0.0)
    sea = m.nodes_where(lambda x, y: abs(x - 1.0) < 1e-9)
    # Negative numbers: the sea boundary sets pressure and inflow every step.
    m.specified_pressures = ([(n, 0.0, fresh) for n in inland] +
                             [(-n, 0.0, [0.0] * len(names)) for n in sea])
    m.pbcfac = 1.0e-2
    m.maxstp, m.delt, m.nstore = 5, 1000.0, 5
    m.itrmax, m.critp = 1, 1.0e-3
    return m, sea


def run(m, name, script):
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name, extra_list=f"RST 0 {name}.rst\n")
    with open(os.path.join(folder, "ET.INP"), "w") as f:
        f.write(ET_INP)
    shutil.copy(database, folder)
    with open(os.path.join(folder, "advect.kri"), "w") as f:
        f.write(script)
    status, console = mk.run(checks.binary, folder)
    return folder, status, console


def listed_sea_water(text):
    """The sea water the set-up lists, by species name."""
    rows = text.split("\n")
    for i, row in enumerate(rows):
        if "Sea boundary: nodes under the sea take solution 2" in row:
            return {r.split()[0]: float(r.split()[1]) for r in rows[i + 1:i + 1 + len(NAMES)]}
    return None


with open(os.path.join(here, "advect.kri")) as f:
    SCRIPT = f.read()
m, sea = model()
folder, status, console = run(m, "sea", SCRIPT)
if status != 0 or "Normal Model Termination" not in console:
    checks.fail(f"sea: run failed ({status}):\n{console[-3000:]}")
else:
    listing = open(os.path.join(folder, "sea.lst")).read()
    water = listed_sea_water(console)
    if water is None or listed_sea_water(listing) != water:
        checks.fail(f"sea water not listed by species on the console and in the listing:\n"
                    f"{console[:3000]}")
    else:
        for element in ("Na", "Cl"):
            if abs(water[element] - by_hand(element)) > 2.0e-3 * by_hand(element):
                checks.fail(f"listed sea water {element} {water[element]}, "
                            f"by hand {by_hand(element)}")
        u = mk.restart_species(os.path.join(folder, "sea.rst"), len(m.nodes), len(NAMES))
        for element in ("Na", "Cl"):
            k = NAMES.index(element)
            for n in sea:
                got = u[k][n - 1]
                if abs(got - water[element]) > 1.0e-5 * water[element]:
                    checks.fail(f"node {n}: {element} {got}, sea water {water[element]}")
        charge = NAMES.index("Charge")
        worst = max(abs(v) for v in u[charge])
        if worst > 1.0e-8:
            checks.fail(f"charge imbalance {worst} at some node")

# The same species without a sea water in the script.
no_sea = SCRIPT[:SCRIPT.index("# Sea water:")] + SCRIPT[SCRIPT.index("# The totals"):]
folder, status, console = run(model(["H2O", "H", "O", "Charge", "Cl", "Na"])[0], "no_sea",
                              no_sea)
listing = open(os.path.join(folder, "no_sea.lst.refused")).read()  # a refused start
if status != 1:
    checks.fail(f"no solution 2: exit status {status}, expected 1:\n{console[-3000:]}")
for text in ["     Data Set TER", "Error: define the sea water as SOLUTION 2 in \"advect.kri\"",
             "fits only ten species, H2O, H, O, Charge and six elements",
             "(the model has 6: H2O, H, O, Charge, Cl, Na)",
             "     Abnormal Model Termination"]:
    if text not in listing:
        checks.fail(f"no solution 2: {text!r} not in the listing:\n{listing[-2000:]}")
# Time-varying specified values, wherever they stand in data set 20.
water = dict(zip(NAMES, FRESH))
for name, entries, named in [
        ("first_h2o", {"H2O": [(-3, 0.0)]}, "3 (H2O)"),
        ("later_h2o", {"H2O": [(2, water["H2O"]), (-3, 0.0)]}, "3 (H2O)"),
        ("chloride", {"H2O": [(2, water["H2O"])], "Cl": [(2, water["Cl"]), (-4, 0.0)]},
         "4 (Cl)")]:
    m, _ = model()
    for s in m.species:
        s.specified = entries.get(s.name, [])
    folder, status, console = run(m, name, SCRIPT)
    listing = open(os.path.join(folder, name + ".lst.refused")).read()  # a refused start
    if status != 1:
        checks.fail(f"{name}: negative node in data set 20: exit status {status}, expected 1:\n"
                    f"{console[-3000:]}")
    for text in ["     Data Set BND", "Error: time-varying specified values (negative node numbers "
                 f"in data set 20) at node(s) {named}: such a value holds 0 until a block of the "
                 "transient boundary-condition file gives one, and the boundary update would fix "
                 "H2O at 0 and H at 0.1 at the first of them every step, which is no water",
                 "     Abnormal Model Termination"]:
        if text not in listing:
            checks.fail(f"{name}: {text!r} not in the listing:\n{listing[-2000:]}")
# --- Heat at the sea boundary -------------------------------------------------
SEA_T, GROUND_T = 15.0, 20.0
SEA_LEVEL, SEA_SALT = 1.0, 0.035  # ET.INP of this case


def with_heat(m, names):
    """The model with heat: properties of water and quartz sand, the energy
    species last (alone when `names` is empty), sea water of SEA_T."""
    m.kind = "BOTH" if names else "ENERGY"
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = 4182.0, 840.0, 2650.0, 3.0, 1000.0
    energy = mk.Species("ENERGY" if names else "Temperature", sigmaw=0.6, visc0=1.0,
                        initial=GROUND_T, critu=1.0e-10)
    if names:
        m.visc = 0.0  # base viscosity: the temperature law alone
        m.species.append(energy)
    else:
        m.visc = 1.0  # the conversion factor of the temperature law
        m.species = [energy]
    m.specified_pressures = [(n, p, inflow[:len(names)] + [SEA_T if n < 0 else GROUND_T])
                             for n, p, inflow in m.specified_pressures]
    return m


def hydrostatic(y):
    """The sea's pressure at elevation y, as the sea update computes it (its
    constants in single precision)."""
    return (1000.0 + 714.2999877929688 * SEA_SALT) * 9.800000190734863 * (SEA_LEVEL - y)


def heat_rows(folder, name):
    """(step, [(node, temperature)]) of every block of the node file."""
    return [(step, [(int(r[0]), r[-1]) for r in rows])
            for step, _, rows in mk.blocks(os.path.join(folder, name + ".nod"))]


def heat_alone(m):
    """Heat alone under steady flow: the steady step 0 sets the sea's
    pressures before the first step takes in water (in a transient step the
    inflow of the step follows the pressures of the step before)."""
    m = with_heat(m, [])
    m.steady_flow, m.maxstp, m.delt = True, 20, 250.0
    return m


m, sea = model()
heat = heat_alone(m)
folder, status, console = run(heat, "sea_heat", SCRIPT)
fixed = heat_alone(model()[0])
fixed.specified_pressures = [
    (abs(n), hydrostatic(fixed.nodes[abs(n) - 1][1]) if n < 0 else p, inflow)
    for n, p, inflow in fixed.specified_pressures]
reference, ref_status, ref_console = run(fixed, "sea_heat_fixed", SCRIPT)
if status != 0 or ref_status != 0:
    checks.fail(f"sea_heat: runs failed ({status}, {ref_status}):\n{console[-2000:]}"
                f"{ref_console[-2000:]}")
else:
    got, expected = heat_rows(folder, "sea_heat"), heat_rows(reference, "sea_heat_fixed")
    if [step for step, _ in got] != [step for step, _ in expected]:
        checks.fail(f"sea_heat: steps {[s for s, _ in got]}, {[s for s, _ in expected]}")
    for (step, rows), (_, ref) in zip(got, expected):
        worst = max(abs(t - r) for (_, t), (_, r) in zip(rows, ref))
        if worst > 1.0e-9:
            checks.fail(f"sea_heat: step {step} differs from the fixed pressures by {worst} C")
        coldest = min(t for _, t in rows)
        if coldest < SEA_T - 0.15:
            checks.fail(f"sea_heat: step {step} has {coldest} C, below the sea's {SEA_T} C")
    last = got[-1][1] if got else []
    worst = max((abs(t - SEA_T) for _, t in last), default=1.0)
    if worst > 0.01:
        checks.fail(f"sea_heat: the flushed strip differs from {SEA_T} C by {worst} C")

# A tide: a step takes the sea level at its start.  Heat alone under a tide
# of 0.5 m about the mean level with the period of M2 (44712 s), hourly
# steps: the seepage-face trace records for every step the level it used,
# the tide at the step's start time (the results carry its end time, 29
# degrees of the tide later).
TIDE_ET_INP = ET_INP.replace("0.0 0.0 0.0 0.0 1.0", "0.5 0.0 44712.0 0.0 1.0", 1).replace(
    "\n0.0 0.0 0.0\n", "\n1.0 0.0 0.0\n")
tidal = with_heat(model()[0], [])
tidal.maxstp, tidal.delt = 6, 3600.0
folder = os.path.join(checks.scratch, "tide")
tidal.write(folder, "tide")
with open(os.path.join(folder, "ET.INP"), "w") as f:
    f.write(TIDE_ET_INP)
status, console = mk.run(checks.binary, folder)
if status != 0:
    checks.fail(f"tide: run failed ({status}):\n{console[-2000:]}")
else:
    levels = {int(r[0]): r[1] for r in mk.table(os.path.join(folder, "SEEPAGE_FACE.DAT"))}
    tide = lambda t: 0.5 * math.sin(t * 6.283185005187988 / 44712.0) + 1.0  # noqa: E731
    expected = {step: tide((step - 1) * 3600.0) for step in range(1, 7)}
    if sorted(levels) != list(expected) or any(
            abs(levels[step] - level) > 1e-6 for step, level in expected.items()):
        checks.fail(f"tide: the steps used the levels {levels}, the tide at their starts "
                    f"{expected}")

# The sea water of the script beside the heat.
m, sea = model()
both = with_heat(m, NAMES)
folder, status, console = run(both, "sea_heat_water", SCRIPT)
if status != 0 or "Normal Model Termination" not in console:
    checks.fail(f"sea_heat_water: run failed ({status}):\n{console[-3000:]}")
else:
    rows = dict(heat_rows(folder, "sea_heat_water")[-1][1])
    for n in sea:
        if abs(rows[n] - SEA_T) > 0.01:
            checks.fail(f"sea_heat_water: node {n} at {rows[n]} C, the sea at {SEA_T} C")

# A time-varying specified temperature in a run of heat alone would hold 0 C.
heat = heat_alone(model()[0])
heat.species[0].specified = [(5, SEA_T), (-6, 0.0)]
folder, status, console = run(heat, "heat_negative_value", SCRIPT)
listing = open(os.path.join(folder, "heat_negative_value.lst.refused")).read()  # refused
for text in ["     Data Set BND", "Error: time-varying specified values (negative node numbers in "
             "data set 20) at node(s) 6 (Temperature): such a value holds 0 until a block of the "
             "transient boundary-condition file gives one, and the boundary update would fix "
             "Temperature at 0 at the first of them every step, which is 0 C; give the nodes "
             "positive numbers and their temperatures", "     Abnormal Model Termination"]:
    if status != 1 or text not in listing:
        checks.fail(f"heat_negative_value: status {status}, {text!r} not in the listing:\n"
                    f"{listing[-2000:]}")

# Lines without the inflow temperature.
for name, lines, said in [
        ("sea_heat_alone", lambda n, inflow: (n, None, []),
         "Error: sea-boundary node(s) {nodes} of Data Set 19 give no inflow temperature: with "
         "heat transport write each such line in full"),
        ("sea_heat_partial", lambda n, inflow: (n, 0.0, []),
         "Error: line [{line}] of Data Set 19 gives the sea-boundary node [{node}] with 1 "
         "value(s): such a line holds the node number alone, or the node number, the pressure "
         "and the 1 inflow value(s) of the species like the other lines")]:
    m, sea = model()
    heat = with_heat(m, [])
    heat.specified_pressures = [lines(n, inflow) if n < 0 else (n, p, inflow)
                                for n, p, inflow in heat.specified_pressures]
    first = next(i for i, (n, _, _) in enumerate(heat.specified_pressures, 1) if n < 0)
    said = said.format(nodes=", ".join(str(n) for n in sea), line=first, node=-sea[0])
    folder, status, console = run(heat, name, SCRIPT)
    listing = open(os.path.join(folder, name + ".lst.refused")).read()  # a refused start
    for text in ["     Data Set  19", said, "     Abnormal Model Termination"]:
        if status != 1 or text not in listing:
            checks.fail(f"{name}: status {status}, {text!r} not in the listing:\n"
                        f"{listing[-2000:]}")
checks.finish()
