"""Slow kinetic reactants react their rate times the time in every step,
whatever its length, with either integrator.

A strip of 10 quadrilaterals, water at rest; a potassium chloride water of
10 mmol/kgw in its left half and 1 mmol/kgw in its right half diffuses
(iterative solvers, so that every step needs solver iterations and adaptive
steps fall), and every cell holds a reactant that dissolves at a constant
rate, far less in a step than its tolerance of 1e-8 mol:
- a salt (NaCl) at 1e-9 mol/s per cell, in fixed steps of 9 s, 10 s and
  20 s (9e-9, 1e-8 and 2e-8 mol a step), and in adaptive steps that start
  at 400 s and fall to 10 s;
- a mineral (CaCO3) at 1e-12 mol/s per cell in steps of an hour (3.6e-9
  mol a step) over ten hours;
each with the Runge-Kutta integrator and with the stiff one (-cvode true).

By hand, a cell reacts r t mol over the time t the steps add up to: the
cells' reactants left (the cells dumped with the restart file at the last
step; a cell holds the script's moles per litre of its 0.25 L of pores)
are checked against it to 1 %.  Every element is kept: what the
nodes' water holds at the end (a cell's 0.25 L of pores standing for the
node's pore volume; the water of the steady flow's densities that the
restart keeps, which took the mass the reactants dissolved) is what their
reactants lost, to 1e-6 of it, for the
element of the reactant and the counter-ion (sodium and chloride of the
salt; calcium and carbon of the mineral), and potassium, which no reactant
holds, stays what the water held at the start."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
NAMES = ["H2O", "H", "O", "Charge", "C", "Ca", "Cl", "K", "Na"]
GFW = dict(mk.GFW, Ca=40.078e-3, C=12.011e-3)
POR = 0.25
CELL_PORES = 0.25e-3  # m3 of pores of a cell of the module (1 L at porosity 0.25)
# The module counts kinetic reactants per litre of pore water: a cell holds
# the script's moles times its 0.25 L of pores.
CELL_LITRES = 0.25

SCRIPT = """# A reactant that dissolves at a constant rate in every cell.
SOLUTION 1 dilute potassium chloride water
    units   mmol/kgw
    temp    20.0
    pH      7.0 charge
    K       1.0
    Cl      1.0
    Na      1e-6
    Ca      1e-6
    C       1e-6
END
RATES
Slow
    -start
    10 SAVE {rate} * TIME
    -end
KINETICS 1
Slow
    -formula {formula} 1
    -m      {moles}
{stiff}END
"""


def model(delt, steps):
    m = mk.Model("Slow kinetic reactants")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, POR,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    columns = list(zip(*[mk.salt_water(10.0 if x < 0.5 else 1.0, NAMES, ("K", "Cl"))
                         for (x, y, z, p) in m.nodes]))
    gmres = mk.Solver("GMRES", 500, 0, 1.0e-12)
    m.species = [mk.Species(n, sigmaw=1.0e-9, initial=list(columns[k]), solver=gmres)
                 for k, n in enumerate(NAMES)]
    m.psolver = mk.Solver("CG", 1000, 1, 1.0e-12)
    m.specified_pressures = [(1, 0.0, mk.salt_water(10.0, NAMES, ("K", "Cl")))]
    m.steady_flow = True
    m.maxstp, m.delt, m.timmax, m.nstore = steps, delt, 1.0e6, steps
    m.dtfact = 2.0  # the divisor of a shortened step
    return m, columns


# (name, formula, element and counter-ion, rate mol/s, moles, first step s,
# steps, adaptive-step file)
SALT = ("NaCl", ("Na", "Cl"), 1.0e-9, 1.0)
MINERAL = ("CaCO3", ("Ca", "C"), 1.0e-12, 0.25)
RUNS = [("salt9", SALT, 9.0, 60, None), ("salt10", SALT, 10.0, 60, None),
        ("salt20", SALT, 20.0, 30, None), ("salt_adaptive", SALT, 400.0, 12, "0 10.0 T\n"),
        ("mineral_hourly", MINERAL, 3600.0, 10, None)]

for stiff in (False, True):
    for name, (formula, elements, rate, moles), delt, count, ats in RUNS:
        name = f"{name}_{'stiff' if stiff else 'rk'}"
        script = os.path.join(checks.scratch, f"{name}.kri")
        os.makedirs(checks.scratch, exist_ok=True)
        with open(script, "w") as f:
            f.write(SCRIPT.format(rate=rate, formula=formula, moles=moles,
                                  stiff="    -cvode  true\n" if stiff else ""))
        m, start = model(delt, count)
        files = {f"{name}.ats": ats} if ats else None
        folder, console = checks.run_restarting(
            m, name, script, texts=files, extra_list=f"ATS 0 {name}.ats\n" if ats else "")
        m0 = moles * CELL_LITRES
        if "Normal Model Termination" not in console:
            continue
        blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
        elapsed = blocks[-1][1]
        if len(blocks) != count:
            checks.fail(f"{name}: {len(blocks)} steps in the node file, {count} expected")
        durations = mk.durations(os.path.join(folder, f"{name}.nod"))
        if ats and durations[-1] != 10.0:
            checks.fail(f"{name}: the adaptive steps did not fall to 10 s: {durations}")
        left = {cell: mk.raw_value(lines, "-m")
                for cell, lines in mk.raw_blocks(os.path.join(folder, f"{name}.rst.cells"),
                                                 "KINETICS_RAW").items()}
        nn = len(m.nodes)
        if sorted(left) != list(range(nn)):
            checks.fail(f"{name}: the cells' dump has the reactants of cells {sorted(left)}")
            continue
        by_hand = rate * elapsed
        for cell, m_left in left.items():
            if abs((m0 - m_left) - by_hand) > 0.01 * by_hand:
                checks.fail(f"{name}, cell {cell}: reacted {m0 - m_left} mol over {elapsed} s, "
                            f"by hand {by_hand}")
        restart = os.path.join(folder, f"{name}.rst")
        uvec = mk.restart_species(restart, nn, len(NAMES))
        # The steady flow's water, of RHOW0 at the start, with the mass the
        # reactants dissolved into it.
        rho = mk.restart_steady_densities(restart, nn)
        volumes = mk.node_volumes(m)
        for element in elements + ("K",):
            k = NAMES.index(element)
            held = sum(POR * v * (r * u - m.rhow0 * u0)
                       for r, v, u, u0 in zip(rho, volumes, uvec[k], start[k]))
            lost = 0.0 if element == "K" else sum(
                (m0 - left[i]) * GFW[element] * POR * volumes[i] / CELL_PORES
                for i in range(nn))
            scale = max(abs(lost), GFW[element] * by_hand * POR * sum(volumes) / CELL_PORES)
            if abs(held - lost) > 1.0e-6 * scale:
                checks.fail(f"{name} {element}: the water gained {held} kg, the reactants "
                            f"lost {lost} kg")
        print(f"{name}: {len(blocks)} steps to {elapsed:g} s, reacted "
              f"{m0 - left[0]:.6e} mol per cell, by hand {by_hand:.6e}")
checks.finish()
