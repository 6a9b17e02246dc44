"""What a step stores is what entered: the solute on the solid under
non-linear isotherms, and the water and its solute in a column that fills
within one step.

1. Still box (2-D, 2 x 2 quadrilaterals, steady flow at rest, no
   dispersion: every node on its own), solute produced in the fluid at
   1e-8 /s, outer iterations (ITRMAX 20), 20 steps of 2000 s.  Four species
   from a different start at every node: a concave Freundlich isotherm
   (Cs = 2e-4 (rho0 C)^(1/3)), a convex one (Cs = 2e-4 (rho0 C)^2), a
   Langmuir isotherm (Cs = 5e-4 rho0 C / (1 + 2 rho0 C)) and none.  The mass
   in the fluid and on the solid of every node is its start plus what was
   produced: porosity rho C + (1 - porosity) rhos Cs(C) = the same at the
   start + porosity rho 1e-8 t, solved here by bisection (2e-6 of the mass:
   the node file's seven digits).  A step that followed the isotherm's slope
   at its end stored up to 2.6 % more.  Every solute budget record closes:
   its storage is the production (1e-7).
   Heat produced at zero order in the same box: PRODF0 in W per kg of
   fluid, PRODS0 in W per kg of grains; every node warms at the rate the
   heat capacities give by hand, and the energy budget's production lines
   are the masses of fluid and grains times the rates.
2. Column that fills within one step: a strip of 20 quadrilaterals, 1 m,
   unsaturated at -3000 Pa (saturation 0.958 by hand from the van Genuchten
   curve), at rest; at 1000 s a boundary block sets the inlet pressure to
   0 Pa, and the column saturates in the next step; the inlet water holds
   twice the column's solute.  With ITRMAX 10 the water stored (porosity
   rho S V summed, from the node file) equals at every step the water that
   entered through the inlet (from the fluid budget), and the solute stored
   (porosity rho S U V) the solute that entered with it (from the solute
   budget), to 1e-5 of the water and solute of the filling step (the node
   file's seven digits); the budget's error column says under 1e-3 %.  A
   step that took the saturation's slope at the new pressure stored 13 times
   the water that entered.  With ITRMAX 1 a step cannot follow the curve
   within its one linear solution: the budgets still report the water and
   solute really stored (to the same 1e-5), and the error column what the
   step did not store of what entered."""
import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
fail = checks.fail
POR, RHO0, RHOS = 0.25, 1000.0, 2650.0
EPS = (1.0 - POR) * RHOS  # solid mass per bulk volume
PR = POR * RHO0  # fluid mass per bulk volume


# 1. Still box with non-linear isotherms.
GAMMA, DT, STEPS = 1.0e-8, 2000.0, 20
ISOTHERMS = [
    ("Concave", "FREUNDLICH", 2.0e-4, 3.0, lambda c: 2.0e-4 * (RHO0 * c) ** (1.0 / 3.0)),
    ("Convex", "FREUNDLICH", 2.0e-4, 0.5, lambda c: 2.0e-4 * (RHO0 * c) ** 2),
    ("Langmuir", "LANGMUIR", 5.0e-4, 2.0, lambda c: 5.0e-4 * RHO0 * c / (1.0 + 2.0 * RHO0 * c)),
    ("Free", "NONE", 0.0, 0.0, lambda c: 0.0),
]
box = mk.Model("Still box with non-linear isotherms")
box.box_2d([0.0, 0.5, 1.0], [0.0, 0.5, 1.0], 1.0, POR, lambda e, c: [1.0e-12, 1.0e-12, 0.0] + [0.0] * 4)
STARTS = [1e-6, 5e-6, 2e-5, 1e-4, 3e-4, 5e-5, 1e-5, 2e-4, 4e-4]  # by node
starts = [[c * (1.0 + 0.3 * k) for c in STARTS] for k in range(len(ISOTHERMS))]
box.species = [mk.Species(name, sorption=model, chi1=chi1, chi2=chi2, prodf0=GAMMA,
                          initial=starts[k], critu=1.0e-13)
               for k, (name, model, chi1, chi2, _) in enumerate(ISOTHERMS)]
box.specified_pressures = [(1, 0.0, [0.0] * len(ISOTHERMS))]
box.steady_flow = True
box.itrmax, box.critp = 20, 1.0
box.maxstp, box.delt = STEPS, DT
box.ncolpr, box.nprcyc, box.cbudg = 5, 1, "Y"
folder = checks.run(box, "box")
if folder:
    blocks = mk.blocks(os.path.join(folder, "box.nod"))
    if [b[0] for b in blocks] != [1, 5, 10, 15, 20]:
        fail(f"box: steps written {[b[0] for b in blocks]}")
    worst = [0.0] * len(ISOTHERMS)
    for step, time, rows in blocks:
        for k, (name, _, _, _, sorbed) in enumerate(ISOTHERMS):
            for row in rows:
                n = int(row[0])
                start = starts[k][n - 1]
                mass = PR * row[4 + k] + EPS * sorbed(row[4 + k])
                expected = PR * start + EPS * sorbed(start) + PR * GAMMA * time
                worst[k] = max(worst[k], abs(mass - expected) / expected)
                if abs(mass - expected) > 2e-6 * expected:
                    fail(f"box {name}, node {n}, t = {time}: fluid and solid hold {mass}, "
                         f"produced and held at the start {expected}")
    print("box: largest relative difference of the mass held, by isotherm:",
          ", ".join(f"{name} {w:.2e}" for (name, *_), w in zip(ISOTHERMS, worst)))
    records = mk.table(os.path.join(folder, "TOTAL_SOLUTE_MASS.DAT"))
    if len(records) != STEPS * len(ISOTHERMS):
        fail(f"box: {len(records)} solute budget records")
    for step, storage, sources in records:
        if abs(storage - sources) > 1e-7 * abs(sources):
            fail(f"box step {step:.0f}: storage {storage}, production {sources}")

# Heat produced at zero order: PRODF0 in W per kg of fluid, PRODS0 in W per
# kg of grains.  The still box with heat alone (water of 4182 J/(kg C),
# grains of 840 J/(kg C)), 5 steps of 100 s: every node warms at (porosity
# rho PRODF0 + (1 - porosity) rhos PRODS0) / (porosity rho CW + (1 -
# porosity) rhos CS), and the energy budget's zero-order lines are the box's
# fluid mass (250 kg) times PRODF0 and its grains' (1987.5 kg) times PRODS0.
CW_WATER, CS_GRAINS = 4182.0, 840.0
for prodf0, prods0 in ((100.0, 0.0), (0.0, 10.0)):
    name = f"heat_produced_{prodf0:g}_{prods0:g}"
    heat = mk.Model("Still box producing heat", kind="ENERGY")
    heat.box_2d([0.0, 0.5, 1.0], [0.0, 0.5, 1.0], 1.0, POR,
                lambda e, c: [1.0e-12, 1.0e-12, 0.0] + [0.0] * 4)
    heat.species = [mk.Species("Temperature", prodf0=prodf0, prods0=prods0, initial=10.0,
                               critu=1.0e-9)]
    heat.cw, heat.cs, heat.rhos, heat.visc = CW_WATER, CS_GRAINS, RHOS, 1.0
    heat.specified_pressures = [(1, 0.0, [10.0])]
    heat.steady_flow = True
    heat.maxstp, heat.delt = 5, 100.0
    heat.ncolpr, heat.nprcyc, heat.cbudg = 5, 1, "Y"
    folder = checks.run(heat, name)
    if not folder:
        continue
    rate = (PR * prodf0 + EPS * prods0) / (PR * CW_WATER + EPS * CS_GRAINS)
    step, time, rows = mk.blocks(os.path.join(folder, f"{name}.nod"))[-1]
    warmed = [(row[4] - 10.0) / time for row in rows]
    print(f"{name}: warmed at {min(warmed):.7e} to {max(warmed):.7e} C/s, by hand {rate:.7e}")
    if any(abs(w - rate) > 1e-6 * rate for w in warmed):
        fail(f"{name}: the nodes warm at {warmed[:3]} C/s, not {rate}")
    with open(os.path.join(folder, f"{name}.lst")) as f:
        budgets = mk.budget_blocks(f.read(), "E N E R G Y   B U D G E T")
    lines = [(v.get("NET ZERO-ORDER PRODUCTION(+)/LOSS(-) OF ENERGY IN FLUID"),
              v.get("NET ZERO-ORDER PRODUCTION(+)/LOSS(-) OF ENERGY IN SOLID GRAINS"))
             for _, v in budgets]
    expected = (PR * prodf0, EPS * prods0)
    if len(lines) != 5 or any(abs(a - b) > 1e-6 * max(expected) for got in lines
                              for a, b in zip(got, expected)):
        fail(f"{name}: the energy budgets' production lines {lines}, expected {expected}")


# 2. A column that fills within one step.
C0, CIN, P0 = 1.0e-3, 2.0e-3, -3000.0


def column(itrmax):
    m = mk.Model(f"Column filling within one step, ITRMAX {itrmax}")
    m.box_2d([i / 20 for i in range(21)], [0.0, 0.1], 1.0, POR,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0, 0.01, 0.01, 0.001, 0.001], order="yx")
    m.unsaturated = True
    m.species = [mk.Species("Concentration", sigmaw=1.0e-9, initial=C0, critu=1.0e-12)]
    m.initial_pressure = P0
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    m.specified_pressures = [(n, P0, [CIN]) for n in inlet]
    m.itrmax, m.critp = itrmax, 1.0e-3
    m.maxstp, m.delt = 6, 500.0
    m.nprcyc, m.cbudg, m.ncolpr = 1, "Y", 1
    block = "".join(f"{n} 0.0 {CIN:.6E}\n" for n in inlet)
    tbc = f"# the inlet opens at 1000 s\n1000.0\n{len(inlet)} 0 0 0\n{block}0\nEND\n"
    return m, tbc


def single(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


def saturation(p):
    """Saturation at the pressure p by hand: van Genuchten with residual
    saturation 0.05, alpha 1 /m (1/9800 /Pa) and n 2, in single precision as
    the program rounds them.  (The node file's saturation is that of the
    pressure the step's last iteration started from.)"""
    if p >= 0.0:
        return 1.0
    sr, alpha, n = single(0.05), single(1.0 / 9800.0), 2.0
    return (1.0 - sr) / (1.0 + (-alpha * p) ** n) ** ((n - 1.0) / n) + sr


S0 = saturation(P0)
for itrmax in (10, 1):
    m, tbc = column(itrmax)
    name = f"column_itrmax{itrmax}"
    folder = checks.run(m, name, extra_list=f"TBC 0 {name}.tbc\n", texts={f"{name}.tbc": tbc})
    if not folder:
        continue
    volumes = mk.node_volumes(m)
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    first = blocks[0][2]
    if abs(S0 - 0.958) > 5e-4 or any(abs(row[5] - S0) > 1e-6 for row in first):
        fail(f"{name}: saturation {first[0][5]} at the start, by hand {S0}")
    lengths = m.step_lengths(len(blocks))
    water = [sum(POR * RHO0 * saturation(row[3]) * v for row, v in zip(rows, volumes))
             for _, _, rows in blocks]
    solute = [sum(POR * RHO0 * saturation(row[3]) * row[4] * v for row, v in zip(rows, volumes))
              for _, _, rows in blocks]
    held = (sum(POR * RHO0 * S0 * v for v in volumes), sum(POR * RHO0 * S0 * C0 * v for v in volumes))
    stored_water = [w - w0 for w, w0 in zip(water, [held[0]] + water[:-1])]
    stored_solute = [s - s0 for s, s0 in zip(solute, [held[1]] + solute[:-1])]
    fluid = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
    salt = mk.table(os.path.join(folder, "TOTAL_SOLUTE_MASS.DAT"))
    if len(fluid) != len(blocks) or len(salt) != len(blocks):
        fail(f"{name}: {len(fluid)} fluid and {len(salt)} solute records for {len(blocks)} steps")
        continue
    # The column fills in step 3, the first after 1000 s.
    fill = stored_water[2]
    if not 0.9 * (1.0 - S0) * held[0] / S0 < fill <= 1.0001 * (1.0 - S0) * held[0] / S0:
        fail(f"{name}: the column stored {fill} kg of water in step 3, filling takes "
             f"{(1.0 - S0) * held[0] / S0}")
    with open(os.path.join(folder, f"{name}.lst")) as f:
        solute_blocks = mk.budget_blocks(f.read(), "S O L U T E   B U D G E T")
    for j, dt in enumerate(lengths):
        step = j + 1
        storage, entered, err = fluid[j][7] * dt, fluid[j][10] * dt, fluid[j][11]
        # The budget reports what is stored.
        if abs(storage - stored_water[j]) > 1e-5 * fill:
            fail(f"{name} step {step}: the fluid budget stores {storage} kg, the column "
                 f"{stored_water[j]} kg")
        if abs(salt[j][1] * dt - stored_solute[j]) > 1e-5 * fill * CIN:
            fail(f"{name} step {step}: the solute budget stores {salt[j][1] * dt} kg, the "
                 f"column {stored_solute[j]} kg")
        inflow = solute_blocks[j][1].get("NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH INFLOWS OR "
                                         "OUTFLOWS AT POINTS OF SPECIFIED PRESSURE", math.nan)
        if abs(salt[j][2] - inflow) > 1e-7 * abs(inflow) + 1e-20:
            fail(f"{name} step {step}: solute sources {salt[j][2]}, through the inlet {inflow}")
        if itrmax > 1:
            # What entered is what was stored.
            if abs(stored_water[j] - entered) > 1e-5 * fill:
                fail(f"{name} step {step}: {stored_water[j]} kg of water stored, {entered} kg "
                     "entered")
            if abs(stored_solute[j] - inflow * dt) > 1e-5 * fill * CIN:
                fail(f"{name} step {step}: {stored_solute[j]} kg of solute stored, "
                     f"{inflow * dt} kg entered")
            if abs(entered) > 1e-3 * fill and abs(err) > 1e-3:
                fail(f"{name} step {step}: the fluid budget's error is {err} %")
        else:
            # The error column says what was not stored of what entered: the
            # error of the record's terms with the storage the column shows.
            r = fluid[j]
            active = 0.5 * (r[1] + r[2] + r[3] - r[4] - r[5] - r[6] + r[8] - r[9])
            if abs(entered) <= 1e-3 * fill:
                continue
            expected = (stored_water[j] / dt - r[10]) * 100.0 / active
            if abs(err - expected) > 1e-3 * max(1.0, abs(expected)):
                fail(f"{name} step {step}: error {err} %, the column's storage gives {expected} %")
    print(f"{name}: step 3 stored {fill:.6f} kg of water and {stored_solute[2]:.6e} kg of "
          f"solute; entered {fluid[2][10] * lengths[2]:.6f} kg and "
          f"{salt[2][2] * lengths[2]:.6e} kg; error {fluid[2][11]:.3e} %")
checks.finish()
