"""What a run that ends normally says at its end about its budgets, checked
against the budgets that its listing prints step by step.

1. A budget that does not balance.  A strip of 10 quadrilaterals, 1 m,
   1e-11 m2, between two specified pressures (1000 and 0 Pa, PBCFAC 1e-2,
   a thousand times the conductance of its elements, as data set 5 asks),
   carries salt and heat into ground at 10 C for 6 steps of 100 s, with
   budgets in the listing at every step.  With the salt and the temperature
   of its inlet nodes also held (data set 20) by a UBCFAC of 1e15, the
   fluxes that the budgets book there are the round-off of UBCFAC times
   differences near 0: the run ends normally, and its end names every
   species whose stored change departed from the net inflow by more than
   1 % of the gross flux in a step (the salt at least), with those steps
   and the largest departure, as computed here from the listing's budgets:
   the storage lines against the source and boundary lines, the gross flux
   the larger of all that entered and all that left, node by node in the
   tables of the specified pressures and values, the storage counted where
   it went; a species within 1 % is not named.  The same strip without the
   held values balances, and its end names no budget; so does the strip
   under a PBCFAC of 1e15 (the budgets book the flow of the flow terms
   there, which such a factor does not turn into round-off).
2. No mass where the transport undershoots.  The strip carries a dilute
   sodium chloride water (the module's components); water without salt
   enters at x = 0 over 8 steps of 250 s.  Plain Galerkin weighting on
   elements ten times the dispersivity undershoots behind the front, the
   transport leaves mass fractions of Cl and Na below 0; the module reacts
   them at 0 and the nodes keep the part below 0.  The chloride the strip
   holds at the end (node file, with the water of its pores and specific
   storage) less what it held at the start (the initial conditions) equals
   what crossed its specified pressures (NODEWISE_SOLUTE_MASS.DAT, times
   the step lengths) to 1e-4 of what left; the listing's chloride gained
   "through chemical reactions" (chloride takes part in none) is round-off
   beside the boundaries; some node ends below 0; the end of the run names
   Cl and Na with the steps that carried mass fractions below 0 and the
   largest mass carried, computed here from the node file at that step.
   Its warm start from step 4 ends as the straight run."""
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
coupled = os.path.abspath(checks.binary)
uncoupled = os.path.join(os.path.dirname(coupled), "tests", "terva_uncoupled")
NUMBER = r"(-?\d+\.\d+(?:E?[+-]\d+)?)"


def run(m, name, binary, script=None):
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name)
    if script:
        shutil.copy(os.path.join(os.path.dirname(coupled), "kestrim.dat"), folder)
        shutil.copy(script, os.path.join(folder, "advect.kri"))
    status, console = mk.run(binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: the run failed ({status}):\n{console[-2500:]}")
    return folder, console


def species_budgets(listing):
    """Per step and species name: the budget's numbers in order, and the
    fluxes at the specified-pressure nodes."""
    budgets = {}
    step = name = None
    lines = listing.split("\n")
    for i, line in enumerate(lines):
        head = re.match(r"\s+\[SPECIES\s+\d+\] - (\S+)", line)
        if head:
            name = head.group(1)
        after = re.search(r"B U D G E T\s+AFTER TIME STEP\s+(\d+),", line)
        if after and name is not None:
            step = int(after.group(1))
            budgets[(step, name)] = {"terms": [], "pressure_nodes": [], "value_nodes": []}
            for row in lines[i + 1:]:
                value = re.match(r"\s+" + NUMBER + r"\s+NET ", row)
                if value:
                    budgets[(step, name)]["terms"].append(mk.number(value.group(1)))
                elif row.strip().startswith("[SPECIES") or "B U D G E T" in row:
                    break
        table = ("pressure_nodes" if "AT POINTS OF SPECIFIED PRESSURE" in line else
                 "value_nodes" if "DUE TO SPECIFIED" in line else None)
        if table and "SOURCES OR SINKS" in line and (step, name) in budgets:
            for row in lines[i + 1:]:
                entry = re.match(r"\s+(\d+)\s+" + NUMBER + r"\s*$", row)
                if entry:
                    budgets[(step, name)][table].append(mk.number(entry.group(2)))
                elif budgets[(step, name)][table] and not row.strip():
                    break
    return budgets


def share(budget):
    """The departure of the stored change from the net inflow over the gross
    flux: storage the first three terms, the rest what entered net; the
    gross flux node by node at the specified pressures and values (the
    strip's only boundaries), storage counted where it went."""
    terms = budget["terms"]
    stored, net = sum(terms[:3]), sum(terms[3:])
    nodes = budget["pressure_nodes"] + budget["value_nodes"]
    inflow = sum(q for q in nodes if q > 0) + max(0.0, -stored)
    outflow = -sum(q for q in nodes if q < 0) + max(0.0, stored)
    return abs(stored - net) / max(inflow, outflow)


def ranges(steps):
    text, start = [], None
    for i, s in enumerate(steps):
        if start is None:
            start = s
        if i + 1 == len(steps) or steps[i + 1] != s + 1:
            text.append(str(start) if start == s else f"{start}-{s}")
            start = None
    return ", ".join(text)


def warning_of(console, name):
    found = re.search(r" WARNING: the budget of " + name + r" does not balance: in (\d+) of (\d+) "
                      r"transport steps \(steps ([^)]*)\) its stored change departed from its net "
                      r"inflow by more than 1\.00 % of the gross flux, by at most (\S+) % \(step "
                      r"(\d+)\); the budgets of the listing \(CBUDG of data set 8A\) show its "
                      r"terms\n", console)
    return found


# --- 1. a budget that does not balance ----------------------------------------------------


def heat_and_salt(pbcfac, held=False):
    m = mk.Model("Heat and salt along a strip", kind="BOTH")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-11, 1.0e-11, 0.0] + [0.01] * 4, order="yx")
    m.species = [mk.Species("Salt", initial=0.0, ubcfac=1.0),
                 mk.Species("ENERGY", initial=10.0, sigmaw=0.6, ubcfac=1.0)]
    m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, [0.035, 20.0])
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
    if held:
        inlet = [n for n, (x, y, z, p) in enumerate(m.nodes, 1) if x == 0.0]
        for species, value in zip(m.species, (0.035, 20.0)):
            species.specified = [(n, value) for n in inlet]
            species.ubcfac = 1.0e15
    m.pbcfac = pbcfac
    m.cw, m.cs, m.sigmas, m.rhos = 4182.0, 840.0, 3.0, 2650.0
    m.compfl, m.compma = 4.4e-10, 1.0e-8
    m.maxstp, m.delt = 6, 100.0
    m.cbudg = "Y"
    return m


folder, console = run(heat_and_salt(1.0e-2, held=True), "stiff_held_values", uncoupled)
listing = open(os.path.join(folder, "stiff_held_values.lst")).read()
budgets = species_budgets(listing)
for name in ("Salt", "Temperature"):
    shares = {step: share(b) for (step, n), b in budgets.items() if n == name}
    if sorted(shares) != list(range(1, 7)):
        checks.fail(f"{name}: budgets of steps {sorted(shares)} in the listing")
        continue
    over = [s for s in sorted(shares) if shares[s] > 0.01]
    largest = max(shares, key=shares.get)
    said = warning_of(console, name)
    if not over and name != "Salt":
        if said is not None:
            checks.fail(f"{name}: within 1 % in every step and named:\n{console[-2000:]}")
        continue
    expected = (str(len(over)), "6", ranges(over), f"{100.0 * shares[largest]:.3g}")
    # Steps whose shares differ beyond the listing's eight digits only are
    # equally the largest.
    named = int(said.group(5)) if said else 0
    if not over or said is None or said.groups()[:4] != expected or \
            shares.get(named, 0.0) < shares[largest] * (1.0 - 1.0e-6):
        checks.fail(f"{name}: expected {expected} and step {largest} from the listing's budgets, "
                    f"the end says {said.groups() if said else None}:\n{console[-2000:]}")
    if said is None or said.group(0).lstrip() not in listing:
        checks.fail(f"{name}: the listing does not hold the remark")

for name, pbcfac in (("permeability", 1.0e-2), ("stiff_pressures", 1.0e15)):
    folder, console = run(heat_and_salt(pbcfac), name, uncoupled)
    if "WARNING: the budget" in console:
        checks.fail(f"{name}: a balanced budget named:\n{console[-2000:]}")

# --- 2. mass fractions below 0 taken as 0 -----------------------------------------------

NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
# 1 mmol/kgw NaCl as the module holds it (mass fractions), and water
# without the salt.
WATER = [9.999415618732740e-01, 1.725434297896787e-10, 1.369306712899340e-09,
         -1.928050623565648e-20, 3.544792836841735e-05, 2.298865650747247e-05]
FRESH = [WATER[0] + WATER[4] + WATER[5], WATER[1], WATER[2], 0.0, 0.0, 0.0]
m = mk.Model("Water without salt displaces a sodium chloride water")
m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
         lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
m.species = [mk.Species(n, initial=WATER[k], critu=1.0e-14) for k, n in enumerate(NAMES)]
m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, FRESH)
                         for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
m.pbcfac = 1.0e-2
m.compfl, m.compma = 4.4e-10, 1.0e-8
m.maxstp, m.delt = 8, 250.0
m.cbudg = "Y"
folder, console = run(m, "undershoot", coupled, os.path.join(here, "advect.kri"))
listing = open(os.path.join(folder, "undershoot.lst")).read()
CL = NAMES.index("Cl")
SS = m.compfl * 0.25 + (1.0 - 0.25) * m.compma
volumes = mk.node_volumes(m)


def chloride(rows):
    """The chloride the strip's nodes hold (kg): the water of their pores and
    of their specific storage (Ss P), at the density RHOW0."""
    return sum(volumes[int(r[0]) - 1] * (0.25 + SS * r[3]) * m.rhow0 * r[4 + CL] for r in rows)


def deficit(rows):
    """The chloride below 0 that the nodes hold (kg, positive)."""
    return sum(volumes[int(r[0]) - 1] * (0.25 + SS * r[3]) * m.rhow0 * max(0.0, -r[4 + CL])
               for r in rows)


blocks = mk.blocks(os.path.join(folder, "undershoot.nod"))
start_rows = [[n, x, y, 0.0] + WATER for n, (x, y, z, por) in enumerate(m.nodes, 1)]
held = chloride(blocks[-1][2]) - chloride(start_rows) if blocks else 0.0
# Chloride entering at the specified pressures, step by step (the file
# lists every species at every specified-pressure node in each step).
boundary = [r for r in mk.table(os.path.join(folder, "NODEWISE_SOLUTE_MASS.DAT"))
            if int(r[0]) == CL + 1]
crossed = sum(r[2] for r in boundary) * m.delt
left = -sum(r[2] for r in boundary if r[2] < 0.0) * m.delt
if len(blocks) != 8 or len(boundary) != 8 * len(m.specified_pressures) or \
        abs(held - crossed) > 1.0e-4 * left:
    checks.fail(f"undershoot: {len(blocks)} steps; the strip's chloride changed by {held} kg, "
                f"{crossed} kg crossed its boundaries ({left} kg left)")
print(f"undershoot: chloride held {held:.6e} kg against {crossed:.6e} kg across the boundaries "
      f"({(held - crossed) / left:.2e} of what left)")
reactions = [mk.number(x) for x in re.findall(
    NUMBER + r"\s+NET GAIN\(\+\)/LOSS\(-\) OF SOLUTE THROUGH CHEMICAL REACTIONS\n",
    "\n".join(block for block in re.split(r"\n\s+\[SPECIES\s+\d+\] - ", listing)
              if block.startswith("Cl\n")))]
if len(reactions) != 8 or max(abs(r) for r in reactions) * m.delt > 1.0e-6 * left:
    checks.fail(f"undershoot: chloride gained through the reactions {reactions}")
carried = {step: deficit(rows) for step, _, rows in blocks}
steps = sum(1 for d in carried.values() if d > 0.0)
said = re.search(r" NOTE: the transport left mass fractions of Cl below 0 in (\d+) steps .*?"
                 r"at most " + NUMBER + r" kg of it \(step (\d+)\); no mass was added\n",
                 console, re.S)
largest = max(carried, key=carried.get)
if steps < 3 or said is None or int(said.group(1)) != steps or \
        int(said.group(3)) != largest or \
        abs(mk.number(said.group(2)) - carried[largest]) > 1.0e-6 * carried[largest]:
    checks.fail(f"undershoot: {steps} steps below 0, the most {carried[largest]} kg at step "
                f"{largest} by the node file; the end says "
                f"{said.groups() if said else None}:\n{console[-2000:]}")
if "NOTE: the transport left mass fractions of Na below 0" not in console:
    checks.fail("undershoot: the sodium below 0 is not named")
if "WARNING: the budget" in console:
    checks.fail(f"undershoot: a budget named:\n{console[-2000:]}")

# The warm start from step 4, whose nodes carry mass fractions below 0 in
# the restart, ends as the straight run.
m.nstore = 4
m.maxstp = 4
first = os.path.join(checks.scratch, "undershoot_first")
m.write(first, "undershoot_first", extra_list="RST 0 undershoot_first.rst\n")
shutil.copy(os.path.join(os.path.dirname(coupled), "kestrim.dat"), first)
shutil.copy(os.path.join(here, "advect.kri"), os.path.join(first, "advect.kri"))
mk.run(coupled, first)
if os.path.exists(os.path.join(first, "undershoot_first.rst")):
    rst = os.path.join(first, "undershoot_first.rst")
    if not any(v < 0.0 for v in mk.restart_species(rst, len(m.nodes), len(NAMES))[CL]):
        checks.fail("undershoot_first: no chloride below 0 in the restart: the warm start "
                    "shows nothing")
    m.start, m.maxstp, m.tstart = "WARM", 4, 4 * m.delt
    m.timmax = 8 * m.delt
    later = os.path.join(checks.scratch, "undershoot_later")
    m.write(later, "undershoot_later")
    shutil.copy(os.path.join(os.path.dirname(coupled), "kestrim.dat"), later)
    shutil.copy(os.path.join(here, "advect.kri"), os.path.join(later, "advect.kri"))
    shutil.copy(rst, os.path.join(later, "undershoot_later.ics"))
    shutil.copy(rst + ".cells", os.path.join(later, "undershoot_later.ics.cells"))
    status, console = mk.run(coupled, later)
    continued = mk.blocks(os.path.join(later, "undershoot_later.nod"))
    if status != 0 or not continued:
        checks.fail(f"undershoot_later: the warm start failed ({status}):\n{console[-2000:]}")
    else:
        worst = max(abs(a[4 + CL] - b[4 + CL])
                    for a, b in zip(continued[-1][2], blocks[-1][2]))
        if worst > 1.0e-9 * WATER[CL]:
            checks.fail(f"undershoot_later: Cl differs from the straight run by {worst:.2e}")
else:
    checks.fail("undershoot_first: no restart file")
checks.finish()
