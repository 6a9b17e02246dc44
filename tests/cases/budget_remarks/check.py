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
2. Mass that the reaction module adds.  The strip carries a dilute sodium
   chloride water (the module's components); water without salt enters at
   x = 0 over 8 steps of 250 s.  Plain Galerkin weighting on elements ten
   times the dispersivity undershoots behind the front, the transport
   leaves mass fractions of Cl and Na below 0, and the module takes them as
   0.  Chloride takes part in no reaction: at every step the listing's
   chloride gained "through chemical reactions" (what the module gave back
   less what it received) equals what it gained where mass fractions below
   0 were taken as 0 (minus those values, weighted by the nodes' water), to
   1e-6 of the largest; the end of the run names Cl and Na, and the chloride added, the
   sum of the listing's rates times the step length, to 1e-6."""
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
gained = {}
for block in re.split(r"\n\s+\[SPECIES\s+5\] - Cl\n", listing)[1:]:
    step = int(re.search(r"AFTER TIME STEP\s+(\d+),", block).group(1))
    reactions = re.search(NUMBER + r"\s+NET GAIN\(\+\)/LOSS\(-\) OF SOLUTE THROUGH CHEMICAL "
                          r"REACTIONS\n", block)
    taken = re.search(NUMBER + r"\s+OF WHICH GAINED WHERE MASS FRACTIONS BELOW 0 WERE TAKEN AS 0\n",
                      block)
    if not reactions or not taken:
        checks.fail(f"undershoot: step {step} has no chloride gained by the reactions")
        continue
    gained[step] = (mk.number(reactions.group(1)), mk.number(taken.group(1)))
largest = max((abs(t) for r, t in gained.values()), default=0.0)
for step, (r, t) in gained.items():
    if abs(r - t) > 1.0e-6 * largest:
        checks.fail(f"undershoot: step {step}: chloride gained {r} through the reactions, {t} "
                    "where mass fractions below 0 were taken as 0")
gained = {step: t for step, (r, t) in gained.items()}
added = sum(rate * m.delt for rate in gained.values())
said = re.search(r" WARNING: the reaction module took mass fractions of Cl below 0 as 0 in (\d+) "
                 r"steps, which added " + NUMBER + r" kg of it \(the solute budgets book it with "
                 r"the chemical reactions\)\n", console)
steps = sum(1 for rate in gained.values() if rate > 0.0)
if sorted(gained) != list(range(1, 9)) or steps < 3 or said is None or \
        int(said.group(1)) != steps or abs(mk.number(said.group(2)) - added) > 1.0e-6 * added:
    checks.fail(f"undershoot: {steps} steps gained {added} kg by the listing; the end says "
                f"{said.groups() if said else None}:\n{console[-2000:]}")
if "WARNING: the reaction module took mass fractions of Na below 0 as 0" not in console:
    checks.fail("undershoot: the sodium added is not named")
if "WARNING: the budget" in console:
    checks.fail(f"undershoot: the budgets, which book what the module added, named:\n"
                f"{console[-2000:]}")
checks.finish()
