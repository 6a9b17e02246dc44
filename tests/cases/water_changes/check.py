"""Every change of a node's water books the heat and solutes it carries:
what the node files hold against what entered and left.

1. Nodes that rewet from high suction with water unlike their own.  A
   column 1 m long (2 x 21 nodes, 0.05 m wide), porosity 0.25, 1e-11 m2,
   compressible (COMPMA 1e-8, COMPFL 4.47e-10: specific storage Ss 7.6e-9
   /Pa), unsaturated (van Genuchten n 2, alpha 1 /m, residual saturation
   0.05 or 0.2) from -5000 Pa; water of 50 C and 10 mmol/kgw NaCl enters
   through sources at x = 0 (1e-6 m/s), and the outlet at x = 1 m is held
   at -5000 Pa, by a boundary block at -1e8 Pa (or -1e6 Pa) from 1000 to
   3000 s, then at -5000 Pa again with water of 45 C and 20 mmol/kgw: the
   outlet nodes dry and rewet with that water, to 3500 s.
   What a node holds is taken from the node file: its water
       W = rho V (n S + Ss I(P)),  I(P) = integral of S dP from 0 to P
   (in closed form for n 2: Sr P + (1 - Sr) asinh(a P) / a, with the
   curve's parameters in single precision, as the program rounds them;
   P itself where saturated), all of it at the node's temperature and
   concentration, and the heat of its grains; every step the heat, sodium
   and water the nodes hold change by what the budgets book as entering
   (sources, specified pressures, reactions) within 1e-6 of the step's
   gross flux (the larger of what entered and what left), beyond what the
   node file's seven digits can hold (a bound summed from every value's
   half unit in the last place).  ITRMAX 50 and CRITP 1e-4 Pa: the outer
   iterations leave the saturation's slope times the last change of the
   pressure unstored (3.5e-5 kg per Pa at a rewetted node).  The budgets'
   storage lines equal what they book as entering to the same measure.
   Rows: steps of 10 and 250 s, -1e8 and -1e6 Pa, residual saturation
   0.05 and 0.2, heat and solutes, solutes alone and heat alone (no
   module), a saturated column (held at -1e6 Pa, which only compresses
   it), and beside them the column rewet with its own water, which the
   books kept before; with a density law (salt water denser by 22600
   kg/m3 per mass fraction of sodium and of chloride, warm water lighter by
   0.5 kg/m3 per C), whose water W has the law's density at the node's
   values, at -1e6 Pa with steps of 250 s, unsaturated and saturated, each
   beside the same without the law: the outer iterations store each step's
   own change of density in all the water of the step's start, the
   specific storage's too (before, only the pores': the saturated column
   departed by 1.6e-4 of the step's gross flux).  Where the suction makes Ss I(P) below -n S the node
   holds less than no water (the linear storage beyond its range), and
   the water that rewets it leaves it above that water's sodium: measured
   and bounded here (at most 1.15 times with residual saturation 0.05, 1.5
   with 0.2).  A warm start from 2000 s, while the outlet is dry, ends
   with the values of the straight run (1e-9 of each species' range): the
   water a node holds follows its pressure alone.

2. The set-up's reaction keeps every element.  A closed strip (2 x 4
   nodes, no flow) of a sodium-potassium chloride water with a cation
   exchanger equilibrated with it at 20 C (exchanger.kri), its nodes at
   35 C (heat and solutes): the set-up reacts the cells at 35 C, which
   moves sodium and potassium between exchanger and water.  After the
   first step every element of the cells' dumps (solution and exchanger)
   sums to what the strip held at the start, within 1e-8: the water of the
   initial conditions (moles = mass fraction x 0.25 kg of solution per
   cell / gram formula weight) and the exchanger, whose sodium and
   potassium fill its 0.01 mol of sites per litre of the cell's water and which the strip at 20 C,
   where nothing moves, shows.

3. A stiff PBCFAC books the flow the transport carries.  An unsaturated
   column (the column above, incompressible, from -3000 Pa) with two
   sources of 1e-5 kg/s of warm salt water and its outlet held at
   -3000 Pa, under PBCFAC 1e15 (where PBCFAC (P given - P) is round-off)
   and 1e-3: every step the water and sodium the nodes hold change by what
   entered at the sources and left at the outlet as the budgets book it
   (1e-6 of the step's gross flux beyond the node file's digits), the fluid
   budget's error column stays below 1e-4 %, the run ends without a budget
   remark, and the two runs' values agree (1e-6 of each species' range).
   The model kit's default PBCFAC is the rule of data set 5: here 6.7e-3.
   The same books under PBCFAC 1e15 with upstream weighting (UPWFAC 0.5)
   and the density law.

4. One pass a step says what it costs.  A tidal section (20 x 4 m, 11 x 9
   nodes, unsaturated above a water table at 3 m; the sea side under a
   tide of 0.5 m and 6 hours, with sea water of tide.kri; the inland side
   held at a fresh-water head of 3.2 m; a well injecting 1e-3 kg/s; the
   density grows with chloride, 1280 kg/m3 per mass fraction, and falls
   with the temperature, 0.2 kg/m3 per C), 48 steps of 1800 s.  With
   ITRMAX 1 the run ends with the warning that the fluid budget does not
   balance (past 1 % of the gross flux in some of its 48 steps) and with
   the note of the water the nodes hold against what passed: its change
   (from the node file: the curve's saturation at the file's pressure, at
   the law's density of the file's values, within the file's rounding),
   what passed (the specified pressures' file, the well's rate and the
   fluid budget's reactions' column) and what entered agree with the
   files, and the departure it names is the whole departure (some 7 % of
   what entered), not the change of density's part (2e-2 kg) that it named
   before.  With ITRMAX 30 (CRITP 1e-3 Pa) the same section closes (to
   1e-6 of what entered, beyond the file's rounding) and ends without
   either remark.
"""
import math
import os
import re
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import modelkit as mk  # noqa: E402
import tidal_section  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(here, "advect.kri")
EXCHANGER = os.path.join(here, "exchanger.kri")

NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
POR, PERM, ALPHA, WIDTH = 0.25, 1.0e-11, 0.02, 0.05
RHOW, CW, RHOS, CS, SIGMAW, SIGMAS = 1000.0, 4182.0, 2650.0, 900.0, 0.6, 3.0
COMPMA, COMPFL = 1.0e-8, 4.47e-10
SS = POR * COMPFL + (1.0 - POR) * COMPMA
T0, T_FEED, T_BACK = 12.0, 50.0, 45.0
START, FEED, BACK = (mk.salt_water(c, NAMES) for c in (1.0, 10.0, 20.0))
NA = NAMES.index("Na")
# A density law: salt water denser (22600 kg/m3 per mass fraction of sodium
# and of chloride), warm water lighter (0.5 kg/m3 per C from 12 C).
DENSITY_LAW = {"Na": (22600.0, 0.0), "Cl": (22600.0, 0.0), "ENERGY": (-0.5, T0),
               "Temperature": (-0.5, T0)}


def single(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


class Curve:
    """The van Genuchten curve of n 2 and alpha 1 /m with the residual
    saturation sr, its parameters rounded as the program rounds them."""

    def __init__(self, sr, saturated=False):
        self.sr, self.a, self.saturated = single(sr), single(single(1.0) / single(9800.0)), saturated

    def S(self, p):
        if self.saturated or p >= 0.0:
            return 1.0
        return self.sr + (1.0 - self.sr) / math.sqrt(1.0 + (self.a * p) ** 2)

    def I(self, p):
        """The integral of S dP from 0 to p."""
        if self.saturated or p >= 0.0:
            return p
        return self.sr * p + (1.0 - self.sr) * math.asinh(self.a * p) / self.a


def half_ulp(v):
    """Half a unit in the last of the seven digits the result files write."""
    return 0.0 if v == 0.0 else 0.5e-6 * 10.0 ** math.floor(math.log10(abs(v)))


def column(name, kind, sr, dt, low, own, unsaturated=True, compressible=True, pbcfac=1.0e-3,
           law=False):
    """The rewetting column (kind "both", "solutes" or "heat") and its
    boundary blocks; with `law` the density law of DENSITY_LAW."""
    m = mk.Model(name, kind={"both": "BOTH", "solutes": "SOLUTE", "heat": "ENERGY"}[kind])
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = CW, CS, RHOS, SIGMAS, RHOW
    m.box_2d([0.05 * i for i in range(21)], [0.0, WIDTH], 1.0, POR,
             lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
    m.unsaturated = unsaturated
    m.swcc = (sr, 1.0, 2.0) * 2
    if compressible:
        m.compma, m.compfl = COMPMA, COMPFL
    m.pbcfac = pbcfac
    m.itrmax, m.critp = 50, 1.0e-4
    species, feed, standing, back = [], [], [], []
    if kind != "heat":
        species += [mk.Species(n, sigmaw=1.0e-9, initial=START[k], critu=1.0e-12)
                    for k, n in enumerate(NAMES)]
        feed, standing, back = list(FEED), list(START), list(START if own else BACK)
    if kind != "solutes":
        species.append(mk.Species("ENERGY" if kind == "both" else "Temperature", sigmaw=SIGMAW,
                                  initial=T0, critu=1.0e-6))
        feed, standing, back = feed + [T_FEED], standing + [T0], back + [T0 if own else T_BACK]
    m.species = species
    m.law = []
    for k, sp in enumerate(species):
        if law and sp.name in DENSITY_LAW:
            sp.drwdu, sp.urhow0 = DENSITY_LAW[sp.name]
            m.law.append((4 + k, sp.drwdu, sp.urhow0))
    m.visc = 1.0 if kind == "heat" else 1.0e-3
    m.maxstp, m.delt, m.timmax = 100000, dt, 3500.0
    m.ncolpr = m.nprcyc = 1
    m.lcolpr = 100000
    m.cbudg = "Y"
    m.initial_pressure = -5000.0 if unsaturated else 1.0e4
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    m.fluid_sources = [(n, RHOW * 1.0e-6 * WIDTH / len(inlet), feed) for n in inlet]
    outlet = m.nodes_where(lambda x, y: x == 1.0)
    m.specified_pressures = [(n, m.initial_pressure, standing) for n in outlet]
    block = lambda t, p, values: f"{t}\n{len(outlet)} 0 0 0\n" + "".join(  # noqa: E731
        f"{n} {p:.15E} " + " ".join(f"{u:.15E}" for u in values) + "\n" for n in outlet) + "0\n"
    m.tbc = block(1000.0, low, standing) + block(3000.0, m.initial_pressure, back) + "END\n"
    m.curve = Curve(sr, saturated=not unsaturated)
    m.ss = SS if compressible else 0.0
    m.back = back
    return m


def run(m, name, script):
    if m.tbc is None:
        return checks.run(m, name, script)
    return checks.run(m, name, script, f"TBC 0 {name}.tbc\n", {f"{name}.tbc": m.tbc})


def energy_budgets(folder, name):
    """Per step of the listing's energy budget pages: (stored, entered)."""
    with open(os.path.join(folder, f"{name}.lst")) as f:
        lines = f.read().split("\n")
    result = []
    for i, line in enumerate(lines):
        if "E N E R G Y   B U D G E T      AFTER TIME STEP" in line:
            values = [mk.number(v.split()[0]) for v in lines[i + 1:i + 16]
                      if v.strip() and v.split()[0][0] in "-0123456789"]
            result.append((sum(values[:3]), sum(values[3:9])))
    return result


def held(m, row, names, curve_saturation=False):
    """What a node of a node-file row holds (water kg, heat J, sodium kg)
    and the bound of their rounding in the file, as pairs; the water of the
    density of the model's law at the node's values (m.law: column, DRWDU,
    URHOW0), RHOW without one.  The saturation is the file's, or with
    `curve_saturation` the curve's at the file's pressure (in one pass a
    step the file's is that of the step's projected pressure)."""
    v = m.volume[int(row[0]) - 1]
    p = row[3]
    S = (m.curve.S(p) if curve_saturation else row[-1]) if m.unsaturated else 1.0
    rho = RHOW + sum(d * (row[c] - u) for c, d, u in m.law)
    W = rho * v * (POR * S + m.ss * m.curve.I(p))
    dWdS, dWdP = rho * v * POR, rho * v * m.ss * m.curve.S(p)
    dS = half_ulp(S) if m.unsaturated else 0.0
    if curve_saturation and m.unsaturated:
        # The saturation follows the pressure: its slope there.
        h = max(half_ulp(p), 1.0e-9)
        dWdP += dWdS * abs(m.curve.S(p + h) - m.curve.S(p - h)) / (2.0 * h)
        dS = 0.0
    dWdrho = v * abs(POR * S + m.ss * m.curve.I(p))
    water = (W, dWdS * dS + dWdP * half_ulp(p) +
             dWdrho * sum(abs(d) * half_ulp(row[c]) for c, d, _ in m.law))
    out = {"water": water}
    grains = (1.0 - POR) * RHOS * CS * v
    if any(n in names for n in ("ENERGY", "Temperature")):
        T = row[4 + len(names) - 1]
        out["heat"] = (CW * W * T + grains * T,
                       (CW * W + grains) * half_ulp(T) + CW * abs(T) * water[1])
    if "Na" in names:
        U = row[4 + NA]
        out["Na"] = (W * U, abs(W) * half_ulp(U) + abs(U) * water[1])
    return out


def step_books(m, folder, name):
    """Per step: {what: (stored, entered, gross)} from the budgets, over
    the step (rates times its length); gross is the larger of what entered
    and what left at the sources and the specified pressures."""
    names = [s.name for s in m.species]
    fluid = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
    durations = mk.durations(os.path.join(folder, f"{name}.nod"))
    nodewise = mk.table(os.path.join(folder, "NODEWISE_SOLUTE_MASS.DAT"))
    npbc = len(m.specified_pressures)
    per_step = len(names) * npbc
    books = []
    energy = energy_budgets(folder, name) if "ENERGY" in names or "Temperature" in names else None
    solutes = mk.table(os.path.join(folder, "TOTAL_SOLUTE_MASS.DAT")) if "Na" in names else None
    if len(fluid) != len(durations):
        checks.fail(f"{name}: {len(fluid)} fluid budgets for {len(durations)} steps")
        return []
    src = sum(q for _, q, _ in m.fluid_sources)
    for j, dt in enumerate(durations):
        b = {"water": (fluid[j][7] * dt, fluid[j][10] * dt, max(fluid[j][8], -fluid[j][9]) * dt)}
        pb = nodewise[j * per_step:(j + 1) * per_step]
        for what, k in (("heat", len(names) - 1), ("Na", NA)):
            if (what == "heat" and energy is None) or (what == "Na" and solutes is None):
                continue
            c = CW if what == "heat" else 1.0
            feed = m.fluid_sources[0][2][k]
            at = pb[k * npbc:(k + 1) * npbc]
            gross = max(c * src * feed + sum(max(r[2], 0.0) for r in at),
                         -sum(min(r[2], 0.0) for r in at))
            if what == "heat":
                stored, entered = energy[j]
            else:
                stored, entered = solutes[j * (len(names) - (1 if energy else 0)) + NA][1:3]
            b[what] = (stored * dt, entered * dt, gross * dt)
        books.append(b)
    return books


def check_books(label, m, folder, name):
    """Every step: what the nodes hold changes by what the budgets book as
    entering, and the budgets' storage by the same, within 1e-6 of the
    step's gross flux beyond the node file's rounding.  Returns the worst
    departures, as fractions of the step's gross flux."""
    names = [s.name for s in m.species]
    m.volume = mk.node_volumes(m)
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    books = step_books(m, folder, name)
    if len(books) != len(blocks):
        checks.fail(f"{label}: {len(books)} budgets for {len(blocks)} steps")
        return {}
    start = [m.initial_pressure] + [s.initial for s in m.species] + (
        [m.curve.S(m.initial_pressure)] if m.unsaturated else [])
    previous = [held(m, [n, 0.0, 0.0] + start, names) for n in range(1, len(m.nodes) + 1)]
    worst = {}
    for (step, _, rows), book in zip(blocks, books):
        now = [held(m, row, names) for row in rows]
        for what, (stored, entered, gross) in book.items():
            change = sum(h[what][0] for h in now) - sum(h[what][0] for h in previous)
            rounding = sum(h[what][1] for h in now) + sum(h[what][1] for h in previous)
            for side, value in (("held", change), ("stored", stored)):
                slack = 1.0e-6 * abs(gross) + (rounding if side == "held" else 0.0) + 1e-300
                off = abs(value - entered)
                worst[what, side] = max(worst.get((what, side), 0.0), off / max(abs(gross), 1e-300))
                if off > slack:
                    checks.fail(f"{label}, step {step}: the nodes' {what} {side} {value:.7e}, "
                                f"the budget booked {entered:.7e} entering (gross {gross:.3e}, "
                                f"rounding {rounding:.2e})")
        previous = now
    return worst


# --- 1. Nodes that rewet with water unlike their own ------------------------
ROWS = [
    # name, kind, residual saturation, step, suction, own water, density law
    ("both_10s", "both", 0.05, 10.0, -1.0e8, False, False),
    ("both_250s", "both", 0.05, 250.0, -1.0e8, False, False),
    ("both_1e6", "both", 0.05, 10.0, -1.0e6, False, False),
    ("both_sr02", "both", 0.2, 250.0, -1.0e8, False, False),
    ("solutes_10s", "solutes", 0.05, 10.0, -1.0e8, False, False),
    ("heat_250s", "heat", 0.05, 250.0, -1.0e8, False, False),
    ("own_water_10s", "both", 0.05, 10.0, -1.0e8, True, False),
    ("both_250s_1e6", "both", 0.05, 250.0, -1.0e6, False, False),
    ("both_250s_1e6_law", "both", 0.05, 250.0, -1.0e6, False, True),
]
for label, kind, sr, dt, low, own, law in ROWS:
    name = f"rewet_{label}"
    m = column(name, kind, sr, dt, low, own, law=law)
    folder = run(m, name, SCRIPT if kind != "heat" else None)
    if not folder:
        continue
    worst = check_books(name, m, folder, name)
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    driest = min(row[-1] for _, _, rows in blocks for row in rows)
    if not driest < sr + 0.01:
        checks.fail(f"{name}: the outlet did not dry (saturation {driest} and above)")
    report = ", ".join(f"{w} {s} {v:.1e}" for (w, s), v in sorted(worst.items()))
    if kind != "heat" and not own:
        most = max(row[4 + NA] for _, _, rows in blocks for row in rows) / m.back[NA]
        bound = 1.15 if sr < 0.1 else 1.5
        if not most <= bound:
            checks.fail(f"{name}: sodium {most:.3f} times the rewetting water's, above {bound}")
        report += f"; most sodium {most:.4f} of the rewetting water's"
    print(f"{name}: of the step's gross flux {report}")

# A saturated column held at -1e6 Pa only compresses; the water that comes
# back at 3000 s is the other water.  Beside it, the same with the density
# law.
for law in (False, True):
    name = f"compressed_saturated{'_law' if law else ''}"
    m = column(name, "both", 0.05, 250.0, -1.0e6, False, unsaturated=False, law=law)
    folder = run(m, name, SCRIPT)
    if folder:
        worst = check_books(name, m, folder, name)
        print(f"{name}: of the step's gross flux " +
              ", ".join(f"{w} {s} {v:.1e}" for (w, s), v in sorted(worst.items())))

# The warm continuation from 2000 s, with the outlet dry.
parts = {}
for part, start, timmax in (("straight", "COLD", 3500.0), ("first", "COLD", 2000.0),
                            ("continued", "WARM", 3500.0)):
    name = f"warm_{part}"
    m = column(name, "both", 0.05, 250.0, -1.0e8, False)
    m.timmax, m.nstore, m.start = timmax, 1000, start
    files = None
    if part == "continued":
        restart = os.path.join(parts["first"], "warm_first.rst")
        files = {restart: "{name}.ics", restart + ".cells": "{name}.ics.cells"}
    folder, _ = checks.run_restarting(m, name, SCRIPT, files, {f"{name}.tbc": m.tbc},
                                      extra_list=f"TBC 0 {name}.tbc\n")
    parts[part] = folder
if all(parts.values()):
    nn, nspec = len(m.nodes), len(m.species)
    straight, later = (mk.restart_species(os.path.join(parts[p], f"warm_{p}.rst"), nn, nspec)
                       for p in ("straight", "continued"))
    for k, s in enumerate(m.species):
        scale = max(abs(v) for v in straight[k]) if s.name not in ("H", "O", "Charge") else 1.0
        off = max(abs(a - b) for a, b in zip(straight[k], later[k]))
        if off > 1.0e-9 * scale:
            checks.fail(f"warm continuation: {s.name} differs from the straight run's by {off:.3e}")
    print("warm continuation from the dry outlet: the straight run's values")

# --- 2. The set-up's reaction keeps every element --------------------------
STRIP = ["H2O", "H", "O", "Charge", "Cl", "K", "Na"]
GUESS = [1.0, 0.0, 0.0, 0.0, 6.0e-3 * mk.GFW["Cl"], 1.0e-3 * mk.GFW["K"], 5.0e-3 * mk.GFW["Na"]]
CELL_SOLUTION = 0.25  # kg of solution in a cell: 1 L x porosity 0.25 x 1 kg/L
SITES = 0.010  # mol per litre of a cell's water


def strip(name, temperature, water):
    m = mk.Model(name, kind="BOTH")
    m.cw, m.cs, m.rhos, m.sigmas = CW, CS, RHOS, SIGMAS
    m.box_2d([0.1 * i for i in range(4)], [0.0, 0.1], 1.0, POR,
             lambda e, c: [PERM, PERM, 0.0] + [0.01] * 4, order="yx")
    m.species = [mk.Species(n, initial=water[k], critu=1.0e-14) for k, n in enumerate(STRIP)]
    m.species.append(mk.Species("ENERGY", sigmaw=SIGMAW, initial=temperature))
    m.maxstp, m.delt, m.nstore = 1, 100.0, 1
    return m


def cell_totals(path):
    """Moles of every element in the cells of a dump: solutions and
    exchangers; and the exchangers' alone."""
    solutions = mk.raw_blocks(path, "SOLUTION_RAW")
    exchangers = mk.raw_blocks(path, "EXCHANGE_RAW")
    total, exchanged = {}, {}
    for cell, lines in solutions.items():
        for e, v in mk.raw_totals(lines).items():
            total[e] = total.get(e, 0.0) + v
    for cell, lines in exchangers.items():
        for e, v in mk.raw_totals(lines).items():
            total[e] = total.get(e, 0.0) + v
            exchanged[e] = exchanged.get(e, 0.0) + v
    return total, exchanged


probe = checks.run(strip("probe", 20.0, GUESS), "probe", EXCHANGER)
waters = mk.listed_waters(checks.console, len(STRIP), numbers=(1,)) if probe else {}
if 1 not in waters:
    checks.fail("the set-up lists no solution 1 of exchanger.kri")
    checks.finish()
water = waters[1]
gfw = mk.component_weights(probe)
totals = {}
for temperature in (20.0, 35.0):
    name = f"strip_{temperature:.0f}C"
    m = strip(name, temperature, water)
    folder, _ = checks.run_restarting(m, name, EXCHANGER)
    if not folder:
        continue
    totals[temperature] = cell_totals(os.path.join(folder, f"{name}.rst.cells"))
if len(totals) == 2:
    cells = len(m.nodes)
    initial_water = {e: cells * water[STRIP.index(e)] * CELL_SOLUTION / gfw[e]
                     for e in ("Cl", "K", "Na")}
    at_20, exchanger_20 = totals[20.0]
    # The strip at the script's temperature: the water as given and the
    # exchanger's sites filled with sodium and potassium.
    sites = exchanger_20.get("K", 0.0) + exchanger_20.get("Na", 0.0)
    expected_sites = cells * SITES * CELL_SOLUTION
    if abs(sites - expected_sites) > 1.0e-6 * expected_sites:
        checks.fail(f"strip at 20 C: the exchangers hold {sites:.9e} mol of Na and K, their sites "
                    f"{expected_sites:.9e}")
    departures = []
    for e, moles in initial_water.items():
        start = moles + exchanger_20.get(e, 0.0)
        for temperature, (total, _) in sorted(totals.items()):
            departures.append(f"{e} {(total[e] - start) / start:+.1e} at {temperature:.0f} C")
            if abs(total[e] - start) > 1.0e-8 * start:
                checks.fail(f"strip at {temperature:.0f} C: {e} {total[e]:.12e} mol after the first "
                            f"step, {start:.12e} at the start ({(total[e] - start) / start:.2e})")
    moved = {e: totals[35.0][1][e] - exchanger_20[e] for e in ("K", "Na")}
    print("closed strip: the elements after the first step against the start: " +
          ", ".join(departures) + "; the exchanger at 35 C moved " +
          ", ".join(f"{e} {v:+.3e} mol" for e, v in moved.items()))

# --- 3. A stiff PBCFAC ---------------------------------------------------------
SOURCE = 1.0e-5  # kg/s at each inlet node
results = {}
for pbcfac, upwfac, law in ((1.0e-3, 0.0, False), (1.0e15, 0.0, False), (1.0e15, 0.5, True)):
    name = f"stiff_outlet_{pbcfac:g}" + ("_upwfac_law" if law else "")
    m = column(name, "both", 0.05, 250.0, -3000.0, True, compressible=False, pbcfac=pbcfac,
               law=law)
    m.upwfac = upwfac
    m.initial_pressure = -3000.0
    m.specified_pressures = [(n, -3000.0, START + [T0]) for n, _, _ in m.specified_pressures]
    m.fluid_sources = [(n, SOURCE, FEED + [30.0]) for n, _, _ in m.fluid_sources]
    m.tbc, m.maxstp, m.timmax = None, 20, 5000.0
    folder = run(m, name, SCRIPT)
    if not folder:
        continue
    if "does not balance" in checks.console or "WARNING" in checks.console:
        checks.fail(f"{name}: the run ends with a remark:\n{checks.console[-2000:]}")
    worst = check_books(name, m, folder, name)
    fluid = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
    err = max(abs(r[11]) for r in fluid)
    if err > 1.0e-4:
        checks.fail(f"{name}: the fluid budget's error column reaches {err} %")
    out = fluid[-1][9]
    if not out < -0.9 * 2 * SOURCE:
        checks.fail(f"{name}: the last step books {out} kg/s leaving, for {2 * SOURCE} entering")
    if not law:
        results[pbcfac] = mk.blocks(os.path.join(folder, f"{name}.nod"))[-1][2]
    print(f"{name}: error column at most {err:.1e} %, outflow {out:.7e} kg/s; of the step's "
          "gross flux " + ", ".join(f"{w} {s} {v:.1e}" for (w, s), v in sorted(worst.items())))
if len(results) == 2:
    a, b = results[1.0e-3], results[1.0e15]
    for k, s in enumerate(m.species):
        col = 4 + k
        scale = max(abs(r[col]) for r in a) if s.name not in ("H", "O", "Charge") else 1.0
        off = max(abs(x[col] - y[col]) for x, y in zip(a, b))
        if off > 1.0e-6 * scale:
            checks.fail(f"stiff outlet: {s.name} at PBCFAC 1e15 differs by {off:.3e} from 1e-3")
    rule = mk.Model()
    rule.box_2d([0.05 * i for i in range(21)], [0.0, WIDTH], 1.0, POR,
                lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
    rule.specified_pressures = m.specified_pressures
    # One element of 0.05 x 0.05 m at an outlet node: 1e-11 x 1e3 / 1e-3 x
    # 1 m x 2/3, a thousand times over.
    expected = 1.0e3 * (1.0e-11 * 1.0e3 / 1.0e-3) * (2.0 / 3.0)
    if abs(rule.conductance_rule() - expected) > 1e-9 * expected:
        checks.fail(f"model kit's PBCFAC {rule.conductance_rule()}, the rule gives {expected}")

# --- 4. One pass a step under a tide -------------------------------------------
def tide(name, itrmax):
    """The tidal section with what held() reads of it."""
    m = tidal_section.tide(name, itrmax)
    m.curve, m.ss, m.volume = Curve(0.05), 0.0, mk.node_volumes(m)
    return m


LAG_NOTE = re.compile(
    r"the water the nodes hold departed from the fluid budget by up to (\S+) % of a step's "
    r"inflow \(step (\d+)\), by (\S+) kg over the run from what the sources, specified pressures "
    r"and reactions passed \((\S+) kg; (\S+) kg entered; the water held, at the law's density "
    r"of the nodes' values, changed by (\S+) kg\): (\S+) kg that the fluid budget stored beyond "
    r"its net inflow \(its error column\) and (\S+) kg of changes of density not yet stored")
FLUID_WARNING = re.compile(r"WARNING: the fluid budget does not balance: in (\d+) of (\d+) steps "
                           r"that solved the pressure .* by at most (\S+) % \(step (\d+)\); .*"
                           r"ITRMAX above 1 \(data set 7A\) or shorter steps \(DELT, DTMAX of "
                           r"data set 6\) bring it closer")
for label, itrmax in (("tide_one_pass", 1), ("tide_iterated", 30)):
    m = tide(label, itrmax)
    folder = checks.run(m, label, tidal_section.SCRIPT, "", {"ET.INP": tidal_section.ET_INP})
    if not folder:
        continue
    console = " ".join(checks.console.split())
    names = [sp.name for sp in m.species]
    blocks = mk.blocks(os.path.join(folder, f"{label}.nod"))
    durations = mk.durations(os.path.join(folder, f"{label}.nod"))
    # What the nodes hold, from the node file, at the start and at the end.
    start = [held(m, [n, 0.0, 0.0, m.initial_pressure[n - 1]] + [sp.initial for sp in m.species] +
                  [0.0], names, curve_saturation=True)["water"] for n in range(1, len(m.nodes) + 1)]
    # The node file prints beside each pressure the saturation of the water
    # the node holds there, the curve's (before, in one pass a step, that of
    # the step's projected pressure: 0.855 against the pressure's 0.915).
    def unlike(step, row):
        p, S = row[3], row[-1]
        h = max(half_ulp(p), 1.0e-9)
        slope = abs(m.curve.S(p + h) - m.curve.S(p - h)) / (2.0 * h)
        if abs(S - m.curve.S(p)) > half_ulp(S) + slope * half_ulp(p) + 1.0e-12:
            return f"step {step}, node {int(row[0])}: {S} beside {p} Pa, whose is {m.curve.S(p)}"
        return None
    unlike_rows = [u for step, _, rows in blocks for row in rows if (u := unlike(step, row))]
    if unlike_rows:
        checks.fail(f"{label}: {len(unlike_rows)} saturations of the node file are not their "
                    f"pressures', first {unlike_rows[0]}")
    end = [held(m, row, names)["water"] for row in blocks[-1][2]]
    change = sum(w for w, _ in end) - sum(w for w, _ in start)
    rounding = sum(r for _, r in end)
    # What passed: the specified pressures' file, the sources of the input,
    # the reactions' column of the fluid budget.
    books = tidal_section.passed(m, folder, durations)
    if books is None:
        checks.fail(f"{label}: the budget files hold not one record a step")
        continue
    passed, entered = books
    departure = change - passed
    lag = LAG_NOTE.search(console)
    warning = FLUID_WARNING.search(console)
    if itrmax == 1:
        if not warning or int(warning.group(2)) != len(durations):
            checks.fail(f"{label}: no warning of the fluid budget over {len(durations)} steps:\n"
                        f"{checks.console[-3000:]}")
        if not lag:
            checks.fail(f"{label}: no note of the water's departure:\n{checks.console[-3000:]}")
            continue
        said = {k: mk.number(lag.group(g)) for k, g in
                (("departure", 3), ("passed", 4), ("entered", 5), ("held", 6), ("booked", 7),
                 ("density", 8))}
        for what, value, slack in (("held", change, rounding), ("passed", passed, 0.0),
                                   ("entered", entered, 0.0),
                                   ("departure", departure, rounding)):
            if abs(said[what] - value) > slack + 1.0e-6 * entered:
                checks.fail(f"{label}: the note says {what} {said[what]} kg, the files "
                            f"{value:.7e} (rounding {rounding:.1e})")
        # The whole departure, not the change of density's part alone.
        if not (abs(departure) > 0.01 * entered and abs(departure) > 100.0 * abs(said["density"])):
            checks.fail(f"{label}: the water departed by {departure} kg of {entered} entered, "
                        f"the change of density's part {said['density']} kg")
        print(f"{label}: the nodes' water changed by {change:.5e} kg, {passed:.5e} kg passed "
              f"({entered:.5e} entered): departed {departure:.5e} kg, the note "
              f"{said['departure']} kg ({said['booked']} kg in the error column, "
              f"{said['density']} kg of the density); fluid budget past 1 % in "
              f"{warning.group(1) if warning else None} of {len(durations)} steps, at most "
              f"{warning.group(3) if warning else None} %")
    else:
        if "WARNING" in checks.console or lag:
            checks.fail(f"{label}: the iterated tide ends with a remark:\n"
                        f"{checks.console[-3000:]}")
        if abs(departure) > rounding + 1.0e-6 * entered:
            checks.fail(f"{label}: the nodes' water changed by {change:.7e} kg, {passed:.7e} "
                        f"kg passed (rounding {rounding:.1e}, {entered:.4e} kg entered)")
        print(f"{label}: the nodes' water changed by {change:.5e} kg, {passed:.5e} kg passed "
              f"({entered:.5e} entered): departed {departure:.2e} kg (rounding {rounding:.1e})")

checks.finish()
