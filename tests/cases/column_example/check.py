"""The freshening column (examples/column) against the theory of a column
with a cation exchanger, and the model of examples/waters that lists a
script's waters.

1. examples/waters with the column's script lists the components, solutions
   1 and 2 as mass fractions (their major ions as the script's molalities
   give them by hand to 0.5 %), and ends at the species check naming the
   column's species; the column's initial conditions and inflow are those
   listed values.
2. The column: a calcium chloride water (2 mmol/kgw Ca) displaces sea water
   from a sediment whose exchanger (10 mmol of sites per kg of pore water)
   is in equilibrium with it.  Pore volumes are counted from the Darcy flux
   of the column's permeability, viscosity and pressure drop.  At the outlet:
   - chloride, which nothing reacts with, has fallen half its drop at one
     pore volume (within 0.05);
   - calcium reaches half its inflow value when the inflow has brought the
     calcium that turns the whole exchanger into CaX2: at 1 + (CEC - 2
     CaX2 at the start) / (2 Ca in) pore volumes (within 0.1), CaX2 at the
     start from the exchange equilibrium with the sea water, computed here
     with the database's constants (Gaines-Thomas exchange, sulfate ion
     pairs, Truesdell-Jones and Davies activity coefficients at 20 C, A and
     B of water at 20 C from its density and dielectric constant, Malmberg
     and Maryott 1956).
3. The column's kinetic reactant has a rate of exactly zero, so its cells
   are kept at their first equilibrium without an integration.  A copy of
   the column whose rate is 1e-6 * TIME (6e-4 mol a step, far above the
   reactant's tolerance), which the integrator integrates (the reactant's
   formula holds nothing, so its reaction changes no water), gives every
   node value of every
   step that the column gives, to 1e-6 of each species' largest value (the
   node file carries 7 digits); H and O beyond the water's own and the
   charge, small differences of large amounts, to no less than 1e-10 kg per
   kg of solution.  Both runs write the node file every step instead of every
   pore volume.  Before a zero-rate cell kept its exchanger's new state, the
   exchanger held its first loading for ever: no calcium front, and the
   runs part."""
import math
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

binary, case_dir, scratch = sys.argv[1:4]
root = os.path.dirname(os.path.dirname(os.path.dirname(case_dir)))
column = os.path.join(root, "examples", "column")
database = os.path.join(os.path.dirname(binary), "kestrim.dat")

# The model's numbers (column.inp): length, pressure drop, permeability,
# viscosity, porosity; the exchanger and the inflow (advect.kri).
LENGTH, DROP, PERMEABILITY, VISCOSITY, POROSITY = 1.2, 1200.0, 1.0e-11, 1.0e-3, 0.3
CEC, CA_IN = 10.0, 2.0  # mmol/kgw
SEA = {"Na": 485.0, "K": 10.6, "Mg": 54.7, "Ca": 10.7, "SO4": 29.3}  # mmol/kgw
GFW = {"Ca": 40.078, "Cl": 35.45, "K": 39.098, "Mg": 24.305, "Na": 22.99, "S": 32.06,
       "SO4": 32.06 + 4 * 15.999}
SPECIES = ["H2O", "H", "O", "Charge", "Ca", "Cl", "K", "Mg", "Na", "S"]


def listed_water(console, number):
    """Solution `number` as the set-up lists it: component to mass fraction."""
    rows = console.split("\n")
    title = f' Solution {number} of "advect.kri", as mass fractions of the components:'
    if title not in rows:
        return {}
    at = rows.index(title) + 1
    return {r.split()[0]: float(r.split()[1]) for r in rows[at:at + len(SPECIES)]}


# 1. The waters of the column's script.
shutil.rmtree(scratch, ignore_errors=True)
probe = os.path.join(scratch, "waters")
shutil.copytree(os.path.join(root, "examples", "waters"), probe)
shutil.copy(os.path.join(column, "advect.kri"), probe)
shutil.copy(database, probe)
console = t.expect_run(binary, probe, [], 1, [], "waters")
t.expect_lines_in_order(
    t.read(probe, "waters.lst.refused"),
    ["     Species do not match the components of the reaction module: expected 10 species, in "
     "this order: H2O, H, O, Charge, Ca, Cl, K, Mg, Na, S; the model has 1: Concentration"],
    "waters listing")
sea, fresh = listed_water(console, 1), listed_water(console, 2)
t.check(list(sea) == SPECIES and list(fresh) == SPECIES, f"waters not listed:\n{console}")
# By hand: an element's mass per kg of water over the mass of the water and
# its solutes (sulfate with its oxygen); chloride balances the charge.
cl_sea = SEA["Na"] + SEA["K"] + 2 * (SEA["Mg"] + SEA["Ca"] - SEA["SO4"])
salts = sum(SEA[k] * GFW[k] for k in SEA) + cl_sea * GFW["Cl"]
for element, mmol in (("Na", SEA["Na"]), ("Mg", SEA["Mg"]), ("Cl", cl_sea)):
    by_hand = mmol * GFW[element] * 1e-6 / (1.0 + salts * 1e-6)
    t.check(abs(sea.get(element, 0.0) - by_hand) <= 5e-3 * by_hand,
            f"sea water {element} {sea.get(element)}, by hand {by_hand}")
fresh_salts = CA_IN * GFW["Ca"] + 2 * CA_IN * GFW["Cl"]
for element, mmol in (("Ca", CA_IN), ("Cl", 2 * CA_IN)):
    by_hand = mmol * GFW[element] * 1e-6 / (1.0 + fresh_salts * 1e-6)
    t.check(abs(fresh.get(element, 0.0) - by_hand) <= 5e-3 * by_hand,
            f"inflow {element} {fresh.get(element)}, by hand {by_hand}")
# The column's initial conditions and inflow are these values.
ics = [float(v) for v in re.findall(r"^'UNIFORM' \d+\n(\S+)$", t.read(column, "column.ics"), re.M)]
t.check(ics == [sea.get(k) for k in SPECIES], f"column.ics does not hold solution 1: {ics}")
inflow = [line.split()[2:] for line in t.read(column, "column.inp").split("\n")
          if re.match(r"(1|2|49|50) (1200|0)\.0 ", line)]
t.check(len(inflow) == 4 and all([float(v) for v in row] == [fresh.get(k) for k in SPECIES]
                                 for row in inflow), "data set 19 does not hold solution 2")

# 2. The column, and a copy whose kinetic rate is integrated; both write the
# node file every step.
EVERY_STEP = ("60 N X Y P U -", "1 N X Y P U -")


def run_column(name, edits):
    """Runs a copy of the column with the database, its files' texts
    replaced as `edits` (file: [(old, new)]) say; returns its folder."""
    folder = os.path.join(scratch, name)
    shutil.copytree(column, folder)
    shutil.copy(database, folder)
    for file, replacements in edits.items():
        text = t.read(folder, file)
        for old, new in replacements:
            t.check(old in text, f"{name}: {old!r} not in {file}")
            text = text.replace(old, new)
        with open(os.path.join(folder, file), "w") as f:
            f.write(text)
    # 270 steps with kinetics: about 25 s alone, several times that on a
    # machine that runs other work.
    t.expect_run(binary, folder, [], 0, ["     Normal Model Termination"], name, limit=300)
    return folder


run = run_column("column", {"column.inp": [EVERY_STEP]})
integrating = run_column("integrated", {"column.inp": [EVERY_STEP],
                                        "advect.kri": [("10 SAVE 0\n", "10 SAVE 1e-6 * TIME\n")]})

velocity = PERMEABILITY / VISCOSITY * DROP / LENGTH / POROSITY  # pore velocity, m/s
rows = [[t.number(v) for v in line.split()] for line in t.read(run, "column.obs").split("\n")
        if line.strip() and not line.startswith("##")]
# Columns: step, time, pressure, then the species, then the saturation.
at = {name: 3 + k for k, name in enumerate(SPECIES)}
pore_volumes = [r[1] * velocity / LENGTH for r in rows]


def mmol(row, element):
    return row[at[element]] / row[at["H2O"]] / GFW[element] * 1e6  # mmol per kg of water


def first_crossing(values, level):
    """Pore volumes at which the values first pass `level` (interpolated)."""
    for i in range(1, len(values)):
        a, b = values[i - 1], values[i]
        if (a - level) * (b - level) <= 0 and a != b:
            return pore_volumes[i - 1] + (pore_volumes[i] - pore_volumes[i - 1]) * (level - a) / (b - a)
    return None


chloride = [mmol(r, "Cl") for r in rows]
start = sea["Cl"] / sea["H2O"] / GFW["Cl"] * 1e6
end = fresh["Cl"] / fresh["H2O"] / GFW["Cl"] * 1e6
half = first_crossing(chloride, 0.5 * (start + end))
t.check(half is not None and abs(half - 1.0) <= 0.05,
        f"chloride half its drop at {half} pore volumes, expected 1 within 0.05")


def database_entry(reaction):
    """log K at 20 C (from log K at 25 C and the reaction enthalpy) and the
    Truesdell-Jones parameters of a reaction of kestrim.dat."""
    lines = t.read(os.path.dirname(database), "kestrim.dat").split("\n")
    at_line = lines.index(reaction)
    entry = {"log_k": 0.0, "delta_h": 0.0, "gamma": None}
    for line in lines[at_line + 1:]:
        if not line.startswith(" "):
            break
        words = line.split()
        if words[0] == "-log_k":
            entry["log_k"] = float(words[1])
        elif words[0] == "-delta_h":
            entry["delta_h"] = float(words[1])
        elif words[0] == "-gamma":
            entry["gamma"] = (float(words[1]), float(words[2]))
    r = 8.314462618e-3  # kJ/(mol K)
    entry["log_k"] -= entry["delta_h"] / (r * math.log(10)) * (1 / 293.15 - 1 / 298.15)
    return entry


def ca_x2_in_sea_water():
    """CaX2 (mmol per kg of water) of the exchanger in equilibrium with the
    sea water."""
    # Debye-Hueckel A and B of water at 20 C from its density (g/cm3) and
    # dielectric constant.
    eps = 87.740 - 0.40008 * 20 + 9.398e-4 * 20 ** 2 - 1.410e-6 * 20 ** 3
    a_dh = 1.82483e6 * math.sqrt(0.998207) / (eps * 293.15) ** 1.5
    b_dh = 50.2916 * math.sqrt(0.998207) / math.sqrt(eps * 293.15)
    charge = {"Na": 1, "K": 1, "Mg": 2, "Ca": 2, "SO4": -2, "Cl": -1}
    ions = {name: database_entry(f"{name}{'+2' if charge[name] == 2 else '+'} = "
                                 f"{name}{'+2' if charge[name] == 2 else '+'}")
            for name in ("Na", "K", "Mg", "Ca")}
    ions["SO4"] = database_entry("SO4-2 = SO4-2")
    ions["Cl"] = database_entry("Cl- = Cl-")
    pairs = {"Ca": database_entry("Ca+2 + SO4-2 = CaSO4"),
             "Mg": database_entry("Mg+2 + SO4-2 = MgSO4"),
             "Na": database_entry("Na+ + SO4-2 = NaSO4-"),
             "K": database_entry("K+ + SO4-2 = KSO4-")}
    total = {k: v * 1e-3 for k, v in SEA.items()}
    total["Cl"] = cl_sea * 1e-3

    def log_gamma(z, tj, strength):
        if z == 0:
            return 0.0
        root_i = math.sqrt(strength)
        if tj:
            return -a_dh * z * z * root_i / (1 + b_dh * tj[0] * root_i) + tj[1] * strength
        return -a_dh * z * z * (root_i / (1 + root_i) - 0.3 * strength)  # Davies

    strength = 0.7
    for _ in range(50):
        g = {k: 10 ** log_gamma(charge[k], ions[k]["gamma"], strength) for k in charge}
        g_pair = {k: 10 ** log_gamma(charge[k] - 2, None, strength) for k in pairs}

        def split(so4):
            free = {k: total[k] / (1 + 10 ** pairs[k]["log_k"] * g[k] * g["SO4"] * so4 / g_pair[k])
                    for k in pairs}
            return free, {k: total[k] - free[k] for k in pairs}

        low, high = 0.0, total["SO4"]  # free sulfate by bisection on its mass balance
        for _ in range(100):
            so4 = 0.5 * (low + high)
            free, paired = split(so4)
            low, high = (low, so4) if so4 + sum(paired.values()) > total["SO4"] else (so4, high)
        strength = 0.5 * (sum(free[k] * charge[k] ** 2 for k in free) + 4 * so4 + total["Cl"]
                          + sum(paired[k] * (charge[k] - 2) ** 2 for k in paired))
    activity = {k: free[k] * g[k] for k in free}
    k_x = {"Na": database_entry("Na+ + X- = NaX")["log_k"],
           "K": database_entry("K+ + X- = KX")["log_k"],
           "Mg": database_entry("Mg+2 + 2X- = MgX2")["log_k"],
           "Ca": database_entry("Ca+2 + 2X- = CaX2")["log_k"]}
    # Equivalent fractions beta = K a x^z, x the activity of X-; they sum to 1.
    quadratic = sum(10 ** k_x[k] * activity[k] for k in ("Mg", "Ca"))
    linear = sum(10 ** k_x[k] * activity[k] for k in ("Na", "K"))
    x = (-linear + math.sqrt(linear * linear + 4 * quadratic)) / (2 * quadratic)
    return 10 ** k_x["Ca"] * activity["Ca"] * x * x * CEC / 2


ca_x2 = ca_x2_in_sea_water()
expected = 1.0 + (CEC - 2.0 * ca_x2) / (2.0 * CA_IN)
calcium = [mmol(r, "Ca") for r in rows]
# The first passage of half the inflow value after the sea water's calcium
# has gone.
gone = next((i for i, c in enumerate(calcium) if c < 0.25 * CA_IN), len(calcium))
front = first_crossing([0.0] * gone + calcium[gone:], 0.5 * CA_IN)
t.check(0.1 < ca_x2 < 1.0, f"CaX2 in sea water {ca_x2} mmol/kgw")
t.check(front is not None and abs(front - expected) <= 0.1,
        f"calcium front at {front} pore volumes, expected {expected:.3f} "
        f"(CaX2 at the start {ca_x2:.3f} mmol/kgw) within 0.1")

# 3. Zero rates against the integration they skip: every node value of
# every step (columns N X Y P, then the species).
zero = t.result_blocks(t.read(run, "column.nod"))
integrated = t.result_blocks(t.read(integrating, "column.nod"))
STEPS = 270
t.check(len(zero) == len(integrated) >= STEPS
        and all(len(a) == len(b) == 50 for a, b in zip(zero, integrated)),
        f"node blocks: {len(zero)} and {len(integrated)}, expected {STEPS} or more of 50 nodes")
for k, name in enumerate(SPECIES):
    column_at = 4 + k
    scale = max(abs(r[column_at]) for block in zero for r in block)
    if name in ("H", "O", "Charge"):
        scale = max(scale, 1e-4)
    worst = max((abs(a[column_at] - b[column_at])
                 for ra, rb in zip(zero, integrated) for a, b in zip(ra, rb)), default=0.0)
    t.check(worst <= 1e-6 * scale,
            f"{name}: zero and integrated rates differ by {worst:.2e} (scale {scale:.2e})")
t.finish()
