"""Reacting cells keep every element: cells held by data set 20 and cells
that dry out are left out of the reactions, and the budgets count what the
reactions dissolve.

The waters are those of the case's script (listed by a first run at set-up,
in the module's components H2O, H, O, Charge, C, Ca, Cl, Na): solution 1, a
column water in equilibrium with calcite and soil CO2, and solution 2, a
sodium chloride water without carbonate.  Every cell holds calcite that
dissolves at 1e-8 (1 - SR) mol/s.

1. Held inlet.  A saturated strip of 10 quadrilaterals, 1 m, steady flow of
   solution 2 from fluid sources at the inlet, where data set 20 holds every
   component at solution 2, to a specified pressure at the outlet; 20 steps
   of 500 s.  At every step the inlet nodes hold solution 2 (to the node
   file's seven digits), their cells keep the calcite they started with (1e-3 mol per
   litre of the cells' 0.25 L of pores, by hand) while the next ones
   dissolve theirs, and every solute budget record closes (the storage of the
   reacted water is the transport's fluxes plus the reactions, 1e-6 of the
   largest term).  Each element balances over the run: what the water and
   the calcite of the nodes gained (the water from the initial conditions
   and the restart file, the calcite from the cells beside it, a cell's
   moles counting for the node's water over the cell's, 4000 porosity V)
   is what entered and left through the inlet and the outlet by the
   budgets, to 1e-6 of the calcium that entered the water (the water at
   the densities of the steady flow's water that the restart keeps, which
   took the mass the calcite dissolved).
2. Cells that dry out and wet again.  An unsaturated strip at -500 Pa
   (van Genuchten with residual saturation 0, alpha 10 /m, n 5: saturation
   0.973 by hand), water of solution 1 everywhere; boundary blocks lower the
   outlet pressure to -1e5 Pa at 1000 s (saturation 7.7e-9 by hand, below
   the module's 1e-6) and raise it again to -500 Pa at 3000 s, letting in
   solution 1.  Two runs: water moving (permeability 1e-11 m2), and no water
   moving (1e-25 m2): the water is the same everywhere and in equilibrium
   with the calcite, so every node keeps it, the dry ones too, at every
   step (to the node file's seven digits, 6e-7 of each value; 1e-10 of the
   water for H, O and charge), and every solute budget record closes.  A dry cell that
   came back divided by its dry water held 1e6 times its solutes."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
fail = checks.fail
here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "advect.kri")
NAMES = ["H2O", "H", "O", "Charge", "C", "Ca", "Cl", "Na"]
POR = 0.25
CELL_PORES = 0.25  # litres of pores of a cell of the module (1 L at porosity 0.25)
M0 = 1.0e-3 * CELL_PORES  # calcite of a cell at the start, mol


def strip(title, permeability):
    m = mk.Model(title)
    m.box_2d([i / 10 for i in range(11)], [0.0, 0.1], 1.0, POR,
             lambda e, c: [permeability, permeability, 0.0, 0.01, 0.01, 0.001, 0.001],
             order="yx")
    return m


def species(m, initial):
    m.species = [mk.Species(n, sigmaw=1.0e-9, initial=initial[k], critu=1.0e-14)
                 for k, n in enumerate(NAMES)]


# The waters of the script.
probe = strip("The script's waters", 1.0e-11)
species(probe, [1.0] + [0.0] * (len(NAMES) - 1))
probe.specified_pressures = [(n, 0.0, [1.0] + [0.0] * 7) for n in (1, 2)]
probe.steady_flow, probe.maxstp = True, 0
column_water, inlet_water, _ = checks.script_waters(probe, script, len(NAMES))

# 1. Held inlet of a reacting column.
STEPS, DT = 20, 500.0
m = strip("Held inlet of a reacting column", 1.0e-11)
species(m, column_water)
inlet = m.nodes_where(lambda x, y: x == 0.0)
outlet = m.nodes_where(lambda x, y: abs(x - 1.0) < 1e-9)
Q = 1000.0 * 1.0e-5 * POR * 0.1 / len(inlet)  # kg/s per inlet node: pore velocity 1e-5 m/s
m.fluid_sources = [(n, Q, inlet_water) for n in inlet]
m.specified_pressures = [(n, 0.0, column_water) for n in outlet]
m.pbcfac = 1.0e-2
for k, s in enumerate(m.species):
    # Stiff enough to hold the nodes to 1e-9 of their values, not so stiff
    # that the fluxes of the budgets drown in round-off.
    s.specified, s.ubcfac = [(n, inlet_water[k]) for n in inlet], 1.0e5
m.steady_flow = True
m.maxstp, m.delt, m.nstore = STEPS, DT, STEPS
m.nprcyc, m.cbudg, m.ncolpr = 1, "Y", 1
folder, console = checks.run_restarting(m, "held", script)
if "Normal Model Termination" in console:
    nn = len(m.nodes)
    for step, time, rows in mk.blocks(os.path.join(folder, "held.nod")):
        for row in rows:
            if int(row[0]) not in inlet:
                continue
            for k, held in enumerate(inlet_water):
                if abs(row[4 + k] - held) > 1e-7 * max(abs(held), 1e-3 * inlet_water[0]):
                    fail(f"held step {step}, node {row[0]:.0f}: {NAMES[k]} {row[4 + k]}, "
                         f"held at {held}")
    calcite = {cell: mk.raw_value(lines, "-m")
               for cell, lines in mk.raw_blocks(os.path.join(folder, "held.rst.cells"),
                                                "KINETICS_RAW").items()}
    if sorted(calcite) != list(range(nn)):
        fail(f"held: the cells' dump has the calcite of cells {sorted(calcite)}")
    for cell, moles in calcite.items():
        node = cell + 1
        if node in inlet and moles != M0:
            fail(f"held: the held node {node} reacted: {moles} mol of calcite, {M0} at the start")
        if node in (3, 4) and not moles < M0 - 1e-9:
            fail(f"held: node {node}, next to the inlet, dissolved no calcite ({moles} mol)")
    with open(os.path.join(folder, "held.lst")) as f:
        blocks = mk.budget_blocks(f.read(), mk.SOLUTE_BUDGET)
    checks.budgets_close(folder, "held", blocks)
    # Each element: the water and calcite gained, against the fluxes of the
    # budgets.  The budget blocks come step by step, one per species.
    gfw = mk.component_weights(folder)
    uvec = mk.restart_species(os.path.join(folder, "held.rst"), nn, len(NAMES))
    rho = mk.restart_densities(os.path.join(folder, "held.rst"), nn, len(NAMES))
    volumes = mk.node_volumes(m)
    # The steady flow's water, of 1000 kg/m3 at the start, with the mass
    # the calcite dissolved into it: the water the restart's densities hold.
    held = mk.restart_steady_densities(os.path.join(folder, "held.rst"), nn)
    if any(abs(r - h) > 1e-9 * h for r, h in zip(rho, held)):
        fail(f"held: the restart's densities {rho} are not those of its steady flow {held}")
    for element, in_calcite in (("Ca", 1), ("C", 1), ("Cl", 0), ("Na", 0)):
        k = NAMES.index(element)
        water = sum(POR * v * (r * u - 1000.0 * column_water[k])
                    for v, u, r in zip(volumes, uvec[k], held))
        solid = sum(in_calcite * (calcite[i] - M0) * gfw[element] * 4000.0 * POR * volumes[i]
                    for i in range(nn) if i in calcite)
        fluxes = [values for _, values in blocks[k::len(NAMES)]]
        entered = sum(sum(v[line] for line in mk.SOLUTE_BOUNDARIES) * DT for v in fluxes)
        reactions = sum(v.get(mk.SOLUTE_REACTIONS, math.nan) * DT for v in fluxes)
        if element == "Ca":
            scale = abs(water)
        if abs(water + solid - entered) > 1e-6 * scale:
            fail(f"held {element}: the nodes gained {water} kg in the water and {solid} kg in "
                 f"the calcite, {entered} kg entered")
        if abs(reactions + solid) > 1e-6 * scale:
            fail(f"held {element}: the budgets' reactions {reactions} kg, the calcite "
                 f"{-solid} kg")
        print(f"held {element}: water {water:.6e} kg, calcite {solid:.6e} kg, "
              f"entered {entered:.6e} kg, reactions {reactions:.6e} kg")

# 2. Cells that dry out and wet again.
P0, PDRY = -500.0, -1.0e5


def saturation(p):
    """Van Genuchten, residual saturation 0, alpha 10 /m, n 5."""
    return 1.0 if p >= 0.0 else (1.0 + (-10.0 / 9800.0 * p) ** 5) ** -0.8


for name, permeability in (("drying", 1.0e-11), ("still", 1.0e-25)):
    m = strip(f"Cells that dry out and wet again, permeability {permeability}", permeability)
    species(m, column_water)
    m.unsaturated, m.swcc = True, (0.0, 10.0, 5.0, 0.0, 10.0, 5.0)
    m.initial_pressure = P0
    outlet = m.nodes_where(lambda x, y: abs(x - 1.0) < 1e-9)
    m.specified_pressures = [(n, P0, column_water) for n in outlet]
    m.pbcfac = 1.0e-2  # a thousand times the elements' conductance of 1e-5 kg/(s Pa)
    m.itrmax, m.critp = 20, 1.0e-3
    m.maxstp, m.delt = 20, 250.0
    m.nprcyc, m.cbudg, m.ncolpr = 1, "Y", 1

    def block(time, pressure):
        lines = "".join(f"{n} {pressure:.6E} " + " ".join(f"{u:.15E}" for u in column_water) + "\n"
                        for n in outlet)
        return f"{time}\n{len(outlet)} 0 0 0\n{lines}0\n"

    tbc = block(1000.0, PDRY) + block(3000.0, P0) + "END\n"
    folder = checks.run(m, name, script, extra_list=f"TBC 0 {name}.tbc\n",
                        texts={f"{name}.tbc": tbc})
    if not folder:
        continue
    dry = 0
    for step, time, rows in mk.blocks(os.path.join(folder, f"{name}.nod")):
        for row in rows:
            node, p = int(row[0]), row[3]
            if node in outlet:
                s = saturation(p)
                if 1000.0 < time <= 3000.0 and not s < 1e-6:
                    fail(f"{name} step {step}: outlet node {node} at saturation {s}, not dry")
                dry += 1000.0 < time <= 3000.0
                if time > 3000.0 and not s > 0.9:
                    fail(f"{name} step {step}: outlet node {node} at saturation {s}, not wet")
            for k, u in enumerate(column_water):
                tolerance = 1e-10 * column_water[0] if k in (1, 2, 3) else 6e-7 * abs(u)
                if abs(row[4 + k] - u) > tolerance:
                    fail(f"{name} step {step}, node {node}: {NAMES[k]} {row[4 + k]}, "
                         f"the water holds {u}")
    if dry == 0:
        fail(f"{name}: no step with dry outlet nodes")
    with open(os.path.join(folder, f"{name}.lst")) as f:
        checks.budgets_close(folder, name, mk.budget_blocks(f.read(), mk.SOLUTE_BUDGET))
checks.finish()
