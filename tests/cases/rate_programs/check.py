"""What a rate program's amounts and arithmetic come to in the cells of a
coupled run.

A strip of 10 quadrilaterals (22 nodes), water at rest, a potassium
chloride water of 1 mmol/kgw (the script's solution 1 holds a trace of
sodium and fluoride, so that they are components; the model's water has
none); every cell takes kinetics 1, whose reactant
First (-m 0.001, -formula NaF) dissolves at the first-order rate k M with
k = 1e-4 1/s, in four steps of 5000 s.

- Amounts: a cell holds a quarter of the script's -m and -m0 (its pores
  hold 0.25 L, whatever the model's porosity), and its water is 0.25 kg,
  so that k M changes the water as the script's own batch reaction of -m
  with 1 kg of water would: by hand, sodium of n = m (1 - exp(-k t)) mol
  per kg, a mass fraction of n 22.99e-3 / (1 + n 41.988e-3) (0.25 L x 1
  kg/L of solution per 0.25 kg of water, which gains the NaF dissolved), at
  porosity 0.3 and 0.1 alike, to 1e-6; the cells file
  of the restart gives -m0 = m / 4 and -m = m exp(-k t) / 4 in every cell.
- A division by zero of a rate program (reactant Inert, M/(M0-M0) in line
  10) is set to zero: the run ends normally, the console's error stream
  warns once, naming the rate and the line, and the run's end gives, on the
  console and in the listing, the count of the divisions, at least one per
  cell and step; the neighbour without the division (the porosity-0.1 run,
  M/(M0-M0+1)) gives neither.
- Moles that are not a number (SQRT(-1)) stop the run in step 1 with a
  run-time error naming the rate, the cell and the value, each failed
  cell's message once on the console (no worker of the module repeats it)
  and once in the listing.
- A run that divides by zero from step 1 on and fails in step 3 (moles
  that are not a number from then on) gives the count of the divisions
  after its error report, once on the console and once in the listing.
- Salt that runs out at different steps over many steps: cells of 1, 2 and
  4 mmol/kgw of potassium chloride dissolve -m 0.004 of NaCl at 2e-9, 4e-9
  and 8e-9 mol/s per cell (a program switched off at M <= 0, its rate by
  the cell's K), in 250 steps of 4000 s: by hand 8e-9, 1.6e-8 and 3.2e-8
  mol per kg of water and second until the 4e-3 mol/kgw run out, at the
  end of step 125 (to within rounding), in the middle of step 63 and a
  quarter into step 32. Every step's sodium is that to 1e-9 of the salt,
  and the cells file holds -m 0 (never below) and -m0 0.001 in every
  cell, with either integrator."""
import math
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
NAMES = ["H2O", "H", "O", "Charge", "Cl", "F", "K", "Na"]
NA_GFW, F_GFW = 22.99e-3, 18.998e-3  # kg/mol
K, M, STEP, STEPS = 1.0e-4, 0.001, 5000.0, 4
NODES = 22

WATER = """SOLUTION 1 potassium chloride water
    units   mmol/kgw
    temp    20.0
    pH      7.0 charge
    K       1.0
    Cl      1.0
    Na      1e-6
    F       1e-6
END
"""
SCRIPT = WATER + """RATES
First
    -start
    10 SAVE 1e-4 * M * TIME
    -end
Inert
    -start
    10 SAVE 1e-9 * M/({divisor}) * TIME
    -end
{bad}KINETICS 1
First
    -formula NaF 1
    -m 0.001
    -tol 1e-14
Inert
    -formula NaF 0
    -m 1
{bad_reactant}END
"""
BAD = "Bad\n    -start\n    10 {when}SAVE SQRT(-1) : END\n    20 SAVE 0\n    -end\n"
ZERO_DIVIDES = re.compile(r"WARNING: Rate Inert, line 10: (\d+) divisions by zero in the runs of "
                          r"the cells, each value set to zero \(10 SAVE 1e-9 \* M/\(M0-M0\) \* "
                          r"TIME\)")


def model(porosity):
    m = mk.Model("Rates in the cells of a coupled run")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, porosity,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    water = mk.salt_water(1.0, NAMES, ("K", "Cl"))
    m.species = [mk.Species(n, initial=water[k]) for k, n in enumerate(NAMES)]
    m.specified_pressures = [(1, 0.0, water)]
    m.steady_flow = True
    m.maxstp, m.delt = STEPS, STEP
    m.nstore = STEPS
    return m


SALT_CELLS = WATER + """RATES
Salt
    -start
    10 rate = 2e-9
    20 IF TOT("K") > 1.5e-3 THEN rate = 4e-9
    30 IF TOT("K") > 3e-3 THEN rate = 8e-9
    40 IF M <= 0 THEN rate = 0
    50 SAVE rate * TIME
    -end
KINETICS 1
Salt
    -formula NaCl 1
    -m 0.004
END
"""
SALT_K = [1.0] * 4 + [2.0] * 4 + [4.0] * 3  # mmol/kgw of KCl by column of nodes


def salt_cells_model():
    """The strip at porosity 0.3 with the columns' waters of SALT_K, in 250
    steps of 4000 s."""
    m = model(0.3)
    waters = [mk.salt_water(SALT_K[(n - 1) // 2], NAMES, ("K", "Cl")) for n in range(1, NODES + 1)]
    m.species = [mk.Species(n, initial=[w[k] for w in waters]) for k, n in enumerate(NAMES)]
    m.specified_pressures = [(1, 0.0, waters[0])]
    m.maxstp, m.delt = 250, 4000.0
    m.nstore = 250
    return m


def script(divisor, bad=False, when=""):
    """The script with Inert's divisor, and with the reactant Bad, whose
    moles are not a number (where `when`, "IF ... THEN ", holds)."""
    return SCRIPT.format(divisor=divisor, bad=BAD.format(when=when) if bad else "",
                         bad_reactant="Bad\n    -formula NaF 0\n    -m 1\n" if bad else "")


def run(name, porosity, text, strip=None):
    """Runs the model (the strip given, or that of the porosity) with the
    script text and a restart file; returns the folder, the exit status,
    the console's output and error streams and the listing."""
    folder = os.path.join(checks.scratch, name)
    (strip or model(porosity)).write(folder, name, f"RST 0 {name}.rst\n")
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(checks.binary)), "kestrim.dat"),
                folder)
    with open(os.path.join(folder, "advect.kri"), "w") as f:
        f.write(text)
    done = subprocess.run([os.path.abspath(checks.binary)], cwd=folder, capture_output=True,
                          text=True, timeout=mk.time_limit(120))
    listing = open(os.path.join(folder, f"{name}.lst")).read()
    return folder, done.returncode, done.stdout, done.stderr, listing


def amounts_as_by_hand(name, folder):
    na = 4 + NAMES.index("Na")
    for step, time, rows in mk.blocks(os.path.join(folder, f"{name}.nod")):
        dissolved = M * (1.0 - math.exp(-K * time))  # mol per kg of the water
        by_hand = dissolved * NA_GFW / (1.0 + dissolved * (NA_GFW + F_GFW))
        worst = max(abs(row[na] - by_hand) for row in rows) / by_hand
        if worst > 1.0e-6:
            checks.fail(f"{name}, step {step}: sodium {rows[0][na]}, by hand {by_hand}")
    end = STEP * STEPS
    cells = mk.raw_blocks(os.path.join(folder, f"{name}.rst.cells"), "KINETICS_RAW")
    if len(cells) != NODES:
        checks.fail(f"{name}: {len(cells)} kinetics in the cells file")
    for cell, lines in cells.items():
        first = lines[lines.index("-component                 First"):]
        m, m0 = mk.raw_value(first, "-m"), mk.raw_value(first, "-m0")
        if abs(m0 - M / 4) > 1e-15 or abs(m - M / 4 * math.exp(-K * end)) > 1e-6 * M:
            checks.fail(f"{name}: cell {cell} holds -m {m}, -m0 {m0}; by hand "
                        f"{M / 4 * math.exp(-K * end)} and {M / 4}")


WARNED = ("WARNING: Zero divide in rate Inert, BASIC line 10: value set to zero (said once for "
          "the rate and line; the module counts them over its runs of the cells).\n"
          " 10 SAVE 1e-9 * M/(M0-M0) * TIME\n")

# Porosity 0.3, with the division by zero: warned once (the console's error
# stream), counted at the end (its output and the listing).
name = "porosity_3"
folder, status, console, errors, listing = run(name, 0.3, script("M0-M0"))
if status != 0 or "Normal Model Termination" not in console:
    checks.fail(f"{name}: status {status}:\n{console[-2000:]}{errors[-2000:]}")
else:
    amounts_as_by_hand(name, folder)
    at_end = ZERO_DIVIDES.findall(console)
    listed = ZERO_DIVIDES.findall(listing)
    if (len(at_end) != 1 or listed != at_end or int(at_end[0]) < NODES * STEPS
            or console.index("divisions by zero") > console.index("Normal Model Termination")):
        checks.fail(f"{name}: the count of divisions by zero {at_end} on the console, {listed} "
                    f"in the listing:\n{console[-2000:]}")
    if errors.count(WARNED) != 1 or errors.count("Zero divide") != 1:
        checks.fail(f"{name}: the division by zero not warned of once:\n{errors[-3000:]}")
    print(f"{name}: sodium and the cells' -m as by hand, {at_end} divisions by zero counted")

# Porosity 0.1, without it: the same sodium, no warning, no count.
name = "porosity_1"
folder, status, console, errors, listing = run(name, 0.1, script("M0-M0+1"))
if status != 0 or "Normal Model Termination" not in console:
    checks.fail(f"{name}: status {status}:\n{console[-2000:]}{errors[-2000:]}")
else:
    amounts_as_by_hand(name, folder)
    if "divisions by zero" in console + listing or "Zero divide" in errors:
        checks.fail(f"{name}: divisions by zero said where there are none")
    print(f"{name}: sodium and the cells' -m as by hand, no division by zero")

# Moles that are not a number: a run-time error in step 1.
name = "not_a_number"
folder, status, console, errors, listing = run(name, 0.25, script("M0-M0+1", bad=True))
message = (r"ERROR: Rate Bad, cell (\d+): the moles of reaction its program SAVEd, nan, are not a "
           r"finite number\.")
said, listed = re.findall(message, errors), re.findall(message, listing)
if (status != 1 or " *** Run-Time Error ***" not in listing
        or "Reaction module failed in time step 1" not in listing or not said
        or len(set(said)) != len(said) or sorted(said) != sorted(listed)
        or "Stopping." in errors):
    checks.fail(f"{name}: status {status}, console:\n{errors[-2000:]}\nlisting:\n"
                f"{listing[-2000:]}")
else:
    print(f"{name}: stopped in step 1, cells {sorted(said)} named once each")

# Divisions by zero from step 1 on, then moles that are not a number in
# step 3 (its time 15000 s): the count follows the error report.
name = "fails_later"
folder, status, console, errors, listing = run(
    name, 0.3, script("M0-M0", bad=True, when="IF SIM_TIME > 12000 THEN "))
at_end, listed = ZERO_DIVIDES.findall(console), ZERO_DIVIDES.findall(listing)
if (status != 1 or "Reaction module failed in time step 3" not in listing
        or len(at_end) != 1 or len(listed) != 1 or int(at_end[0]) < NODES * 2
        or not (listing.index("*** Run-Time Error ***") < listing.index("divisions by zero")
                < listing.index("Abnormal Model Termination"))
        or console.index("divisions by zero") > console.index("Abnormal Model Termination")):
    checks.fail(f"{name}: status {status}, the count {at_end} on the console, {listed} in the "
                f"listing:\n{console[-2000:]}\nlisting:\n{listing[-2000:]}")
else:
    print(f"{name}: stopped in step 3, {at_end} divisions by zero counted after the report")

# Salt that runs out at different steps, one column of cells at a step's
# end, over 250 steps, with either integrator.
STIFF_SALT_CELLS = SALT_CELLS.replace("-m 0.004\n", "-m 0.004\n    -cvode true\n")
for name, text in (("salt_cells", SALT_CELLS), ("salt_cells_stiff", STIFF_SALT_CELLS)):
    folder, status, console, errors, listing = run(name, 0.3, text, salt_cells_model())
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: status {status}:\n{console[-2000:]}{errors[-2000:]}")
        continue
    na = 4 + NAMES.index("Na")
    steps = mk.blocks(os.path.join(folder, f"{name}.nod"))
    for step, time, rows in steps:
        for node, row in enumerate(rows, 1):
            lost = min(4e-3, 8e-9 * SALT_K[(node - 1) // 2] * time)  # mol/kgw
            # The water takes the mass of the salt that dissolved into it.
            by_hand = lost * NA_GFW / (1.0 + lost * (NA_GFW + mk.GFW["Cl"]))
            # The node file prints seven digits.
            if abs(row[na] - by_hand) > max(1e-9 * 4e-3 * NA_GFW, 5e-7 * by_hand):
                checks.fail(f"{name}, step {step}, node {node}: sodium {row[na]}, by hand "
                            f"{by_hand}")
    cells = mk.raw_blocks(os.path.join(folder, f"{name}.rst.cells"), "KINETICS_RAW")
    held = sorted({(mk.raw_value(lines, "-m"), mk.raw_value(lines, "-m0"))
                   for lines in cells.values()})
    if len(steps) != 250 or len(cells) != NODES or held != [(0.0, 0.001)]:
        checks.fail(f"{name}: {len(steps)} steps, {len(cells)} kinetics, -m and -m0 {held}")
    print(f"{name}: 250 steps, sodium by hand in every node, the salt at 0 in every cell")

checks.finish()
