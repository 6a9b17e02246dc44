"""A component that sorbs (data set 11) and reacts in the cells keeps its
mass: the change a cell makes to a node's water is shared between the water
and the sorbed phase, which the isotherm ties to it.

The waters are those of the case's script (listed by a first run at set-up,
in the module's components H2O, H, O, Charge, C, Ca, Cl, Na): solution 1, a
sodium water (10 mmol/kgw Na) that every cell starts with, and solution 2, a
calcium water without sodium.  Every cell holds an exchanger of sodium
alone (10 mmol of sites per litre of the cells' 0.25 L of pores: the first
water holds no other cation that exchanges, so the set-up's reaction leaves
it as it is) and calcite (1e-3 mol per litre of pores) that dissolves at
1e-8 (1 - SR) mol/s.  Where the calcium water meets it the exchanger gives
sodium to the water and takes calcium.

A strip of 10 quadrilaterals, 1 m by 0.1 m, porosity 0.25, grains of
2650 kg/m3, water of 1000 kg/m3.  Each element's amount in a node is, in kg:

  water      porosity rho V U
  sorbed     (1 - porosity) rhos V Cs(U), Cs the isotherm by hand
  exchanger  and calcite: the cell's moles times the element's weight, a
             cell's moles counting for the node's water over the cell's
             (1000 porosity V / 0.25)

U and rho (the water the nodes hold, which takes what the cells dissolve)
from the restart file written at the end, the exchangers and calcite from
the cells' dump beside it; at the start, the initial conditions, the sodium
exchanger and the calcite by hand.

1. Closed strip: the calcium water in the left half, the sodium water in the
   right half, no water moving (one specified pressure, no gravity), the
   solutes diffusing between the halves; 20 steps.  Every element's water +
   sorbed + exchanger + calcite is at the end what it was at the start, to
   1e-6 of it, for sodium sorbing by a linear isotherm (the same with steady
   flow, whose step 0 reacts the cells too, and with adaptive steps whose
   failed attempts are computed again), a concave and a convex Freundlich
   isotherm, a Langmuir isotherm, sodium and calcium sorbing together, and
   none.  A cell that handed back its reacted water alone left the sorbed
   phase to gain (R - 1) times what the exchanger gave: 10 % more sodium
   after 20 steps of the linear isotherm.
2. Flow: the sodium water enters through fluid sources at x = 0 (pore
   velocity 1e-5 m/s) into the calcium water and leaves at x = 1 m, held
   at 0 Pa; with the inlet nodes held at the sodium water by data set 20
   too, or with the sources alone (and adaptive steps that grow); sodium
   sorbing linearly, or by a Langmuir isotherm, or not at all.  Every
   element's water + sorbed + exchanger + calcite gained over the run is
   what entered less what left (the boundary lines of the solute budgets
   times the step lengths), to 1e-6 of the largest of the amounts gained,
   entered and reacted.
In every run of both, every solute budget record closes, and the budgets'
reaction line summed over the steps is what the exchangers and the
calcite gave the water (1e-6 of the element's largest amount): what the
cells reacted, no more.  Flow is transient in these runs (no step 0, whose
exchange has no budget), steady only where said."""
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
ELEMENTS = ["C", "Ca", "Cl", "Na"]
CALCITE = {"C": 1, "Ca": 1}  # moles of the element in a mole of calcite
POR, RHO0, RHOS = 0.25, 1000.0, 2650.0
CELL_PORES = 0.25  # litres of pores of a cell of the module (1 L at porosity 0.25)
SITES = 0.010 * CELL_PORES  # mol of sodium on a cell's exchanger at the start
M0 = 1.0e-3 * CELL_PORES  # calcite of a cell at the start, mol


def isotherm(model, chi1, chi2):
    """The sorbed concentration (kg per kg of solid) of a fluid value U, as
    docs/input.md writes the isotherms."""
    if model == "LINEAR":
        return lambda u: chi1 * RHO0 * u
    if model == "FREUNDLICH":
        return lambda u: chi1 * (RHO0 * u) ** (1.0 / chi2) if u > 0.0 else 0.0
    if model == "LANGMUIR":
        return lambda u: chi1 * RHO0 * u / (1.0 + chi2 * RHO0 * u)
    return lambda u: 0.0


def strip(title, waters, sorbing, adaptive=None):
    """The strip with the water of every node (x: water) and the sorbing
    species (name: model, chi1, chi2); adaptive: the text of an ATS file,
    with iterative solvers."""
    m = mk.Model(title)
    m.box_2d([i / 10 for i in range(11)], [0.0, 0.1], 1.0, POR,
             lambda e, c: [1.0e-11, 1.0e-11, 0.0, 0.01, 0.01, 0.001, 0.001], order="yx")
    columns = list(zip(*[waters(x) for (x, y, z, p) in m.nodes]))
    solver = mk.Solver("GMRES", 500, 0, 1.0e-13) if adaptive else None
    m.species = [mk.Species(n, sigmaw=1.0e-8, initial=list(columns[k]), critu=1.0e-14,
                            solver=solver)
                 for k, n in enumerate(NAMES)]
    for name, (model, chi1, chi2) in sorbing.items():
        s = m.species[NAMES.index(name)]
        s.sorption, s.chi1, s.chi2 = model, chi1, chi2
    if adaptive:
        m.psolver = mk.Solver("CG", 1000, 1, 1.0e-13)
    # Non-linear isotherms take the chord of the step in outer iterations.
    m.itrmax, m.critp = 30, 1.0
    m.maxstp, m.delt, m.nstore = 20, 500.0, 20
    m.dtfact = 2.0  # the divisor of a shortened step and the factor of a grown one
    m.nprcyc, m.cbudg, m.ncolpr = 1, "Y", 1
    return m


def amounts(m, uvec, rho, exchangers, calcite):
    """Each element's kg in the water, sorbed, on the exchangers and in the
    calcite of the nodes; exchangers and calcite by cell (0-based), in
    moles."""
    volumes = mk.node_volumes(m)
    result = {}
    for element in ELEMENTS:
        k = NAMES.index(element)
        s = m.species[k]
        sorbed = isotherm(s.sorption, s.chi1, s.chi2)
        # The node's water over the cell's, in kg.
        cells = [POR * r * v / (CELL_PORES * r / 1000.0) for v, r in zip(volumes, rho)]
        result[element] = (
            sum(POR * r * v * u for v, r, u in zip(volumes, rho, uvec[k])),
            sum((1.0 - POR) * RHOS * v * sorbed(u) for v, u in zip(volumes, uvec[k])),
            sum(exchangers[i].get(element, 0.0) * gfw[element] * c for i, c in enumerate(cells)),
            sum(CALCITE.get(element, 0) * calcite[i] * gfw[element] * c
                for i, c in enumerate(cells)))
    return result


def at_start(m):
    nn = len(m.nodes)
    return amounts(m, [s.initial for s in m.species], [RHO0] * nn, [{"Na": SITES}] * nn,
                   [M0] * nn)


def at_end(m, folder, name):
    nn = len(m.nodes)
    restart = os.path.join(folder, f"{name}.rst")
    uvec = mk.restart_species(restart, nn, len(NAMES))
    # The water the nodes hold, with the mass the cells dissolved into it:
    # under steady flow at the densities of the steady flow's water.
    rho = (mk.restart_steady_densities(restart, nn) if m.steady_flow else
           mk.restart_densities(restart, nn, len(NAMES)))
    cells = restart + ".cells"
    exchangers = {c: mk.raw_totals(lines)
                  for c, lines in mk.raw_blocks(cells, "EXCHANGE_RAW").items()}
    calcite = {c: mk.raw_value(lines, "-m")
               for c, lines in mk.raw_blocks(cells, "KINETICS_RAW").items()}
    if sorted(exchangers) != list(range(nn)) or sorted(calcite) != list(range(nn)):
        fail(f"{name}: the cells' dump has exchangers of {sorted(exchangers)} and calcite of "
             f"{sorted(calcite)}")
        return None
    return amounts(m, uvec, rho, exchangers, calcite)


def balance(m, name, closed, schedule, extra_list="", texts=None):
    """Runs the model and checks its step lengths (the schedule), each
    element's balance (closed: constant) and the budgets' reactions."""
    folder, console = checks.run_restarting(m, name, script, texts=texts, extra_list=extra_list)
    if "Normal Model Termination" not in console:
        return
    end = at_end(m, folder, name)
    if end is None:
        return
    start = at_start(m)
    times = [time for _, time, _ in mk.blocks(os.path.join(folder, f"{name}.nod"))]
    lengths = [b - a for a, b in zip([m.tstart] + times, times)]
    if lengths != schedule:
        fail(f"{name}: steps of {lengths} s, expected {schedule}")
    with open(os.path.join(folder, f"{name}.lst")) as f:
        blocks = mk.budget_blocks(f.read(), mk.SOLUTE_BUDGET)
    checks.budgets_close(folder, name, blocks)
    steps = [step for step, _ in blocks[::len(NAMES)]]
    if steps != list(range(1, len(lengths) + 1)):
        fail(f"{name}: budgets of steps {steps}, {len(lengths)} steps in the node file")
        return
    for element in ELEMENTS:
        k = NAMES.index(element)
        fluxes = [values for _, values in blocks[k::len(NAMES)]]
        entered = sum(sum(v[line] for line in mk.SOLUTE_BOUNDARIES) * dt
                      for v, dt in zip(fluxes, lengths))
        booked = sum(v.get(mk.SOLUTE_REACTIONS, float("nan")) * dt
                     for v, dt in zip(fluxes, lengths))
        before, after = start[element], end[element]
        total = sum(after) - sum(before)
        reacted = -(after[2] - before[2] + after[3] - before[3])
        if closed:
            scale = sum(before)
        else:
            scale = max(abs(total), abs(entered), abs(reacted), abs(after[0] - before[0]))
        if abs(total - entered) > 1e-6 * scale:
            fail(f"{name} {element}: water + sorbed + exchanger + calcite {sum(before)} kg at "
                 f"the start, {sum(after)} kg at the end; {entered} kg entered (water, "
                 f"sorbed, exchanger, calcite at the end {after})")
        if not m.steady_flow and abs(booked - reacted) > 1e-6 * max(scale, *map(abs, after)):
            fail(f"{name} {element}: the budgets booked {booked} kg gained through the "
                 f"reactions, the exchangers and calcite gave {reacted} kg")
        print(f"{name} {element}: start {sum(before):.9e} kg, gained {total:.3e} kg "
              f"(sorbed {after[1] - before[1]:.3e}), entered {entered:.3e} kg, reacted "
              f"{reacted:.3e} kg, booked {booked:.3e} kg; off by "
              f"{abs(total - entered) / scale:.1e}, {abs(booked - reacted) / scale:.1e}")


# The waters of the script.
probe = strip("The script's waters", lambda x: [1.0] + [0.0] * (len(NAMES) - 1), {})
probe.specified_pressures = [(n, 0.0, [1.0] + [0.0] * 7) for n in (1, 2)]
probe.steady_flow, probe.maxstp, probe.cbudg = True, 0, "N"
sodium_water, calcium_water, folder = checks.script_waters(probe, script, len(NAMES))
gfw = mk.component_weights(folder)

# 1. Closed strip.
LINEAR = {"Na": ("LINEAR", 1.0e-4, 0.0)}  # R = 1.795
FIXED = [500.0] * 20
CLOSED = [
    ("linear", LINEAR, False, None),
    ("linear_steady", LINEAR, True, None),
    # Steps of 1600 s cut to 400 s and 100 s, computed again each time.
    ("linear_adaptive", LINEAR, False, "0 100.0 F\n100000\n"),
    ("concave", {"Na": ("FREUNDLICH", 5.0e-5, 2.0)}, False, None),
    ("convex", {"Na": ("FREUNDLICH", 5.0e-4, 0.5)}, False, None),
    ("langmuir", {"Na": ("LANGMUIR", 2.0e-4, 4.0)}, False, None),
    ("two", {"Na": ("LINEAR", 1.0e-4, 0.0), "Ca": ("LANGMUIR", 1.0e-3, 10.0)}, False, None),
    ("none", {}, False, None),
]
for name, sorbing, steady, ats in CLOSED:
    m = strip(f"Closed strip, {name}", lambda x: calcium_water if x < 0.45 else sodium_water,
              sorbing, adaptive=ats)
    m.specified_pressures = [(1, 0.0, calcium_water)]
    m.steady_flow = steady
    if ats:
        m.delt = 1600.0
    balance(m, name, True, [100.0] * 20 if ats else FIXED, f"ATS 0 {name}.ats\n" if ats else "",
            {f"{name}.ats": ats} if ats else None)

# 2. Flow.
FLOW = [
    ("held", LINEAR, True, None),
    ("sources", LINEAR, False, None),
    # Steps of 100 s that grow by 2 every step to 1600 s (a target of 1000
    # solver iterations, never reached).
    ("sources_langmuir", {"Na": ("LANGMUIR", 2.0e-4, 4.0)}, False, "1000 100.0 T\n"),
    ("sources_none", {}, False, None),
]
for name, sorbing, held, ats in FLOW:
    m = strip(f"Flow, {name}", lambda x: calcium_water, sorbing, adaptive=ats)
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    outlet = m.nodes_where(lambda x, y: abs(x - 1.0) < 1e-9)
    Q = 1000.0 * 1.0e-5 * POR * 0.1 / len(inlet)  # kg/s per inlet node
    m.fluid_sources = [(n, Q, sodium_water) for n in inlet]
    m.specified_pressures = [(n, 0.0, calcium_water) for n in outlet]
    m.pbcfac = 1.0e-2
    if held:
        for k, s in enumerate(m.species):
            s.specified, s.ubcfac = [(n, sodium_water[k]) for n in inlet], 1.0e5
    if ats:
        m.delt, m.ndtcyc, m.dtmax = 100.0, 1, 1600.0
    grown = [100.0, 200.0, 400.0, 800.0] + [1600.0] * 16
    balance(m, name, False, grown if ats else FIXED, f"ATS 0 {name}.ats\n" if ats else "",
            {f"{name}.ats": ats} if ats else None)
checks.finish()
