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
  species."""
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


def restart_concentrations(path, nn, nspec):
    """UVEC of a restart file: the values after the pressure block."""
    with open(path) as f:
        lines = f.read().split("\n")[1:]
    values = []
    for line in lines:
        if not line.strip().startswith("'"):
            values += [mk.number(v) for v in line.split()]
    return [values[nn * (1 + k):nn * (2 + k)] for k in range(nspec)]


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
        u = restart_concentrations(os.path.join(folder, "sea.rst"), len(m.nodes), len(NAMES))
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
listing = open(os.path.join(folder, "no_sea.lst")).read()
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
    listing = open(os.path.join(folder, name + ".lst")).read()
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
checks.finish()
