"""Heat and solutes stored against what entered, in the combinations of
flow mode, species, time steps, iterations and viscosity a user makes, and
in the boundary conditions and restarts that change the flow.

A column 2 m long of 2 x 81 nodes (80 quadrilaterals of 0.025 m, 0.05 m
wide), porosity 0.25, permeability 1e-11 m2, dispersivity 0.02 m, grains of
2650 kg/m3 with 900 J/(kg C) and 3 W/(m C), water of 1000 kg/m3 with 4182
J/(kg C) and 0.6 W/(m C).  Water enters through fluid sources at the two
nodes of x = 0 at a Darcy flux q of 1e-5 m/s (water of 50 C into ground of
12 C; a sodium chloride water of 10 mmol/kgw into one of 1 mmol/kgw, the
species H2O, H, O, Charge, Cl, Na of the reaction module) and leaves at
x = 2 m, held at 0 Pa.  Before breakthrough the column holds what entered,
within 2 %:

  heat:    sum over the nodes of V (n rho_w c_w + (1 - n) rho_s c_s) (T - 12)
           = Q c_w (50 - 12) t
  solutes: sum over the nodes of V n S rho_w (U - U0) = Q (U_in - U0) t
           (sodium and chloride)

Q the mass rate of the sources; and the half-way point of each profile
lies within 1 % of the length (0.02 m) of that of the flux-inlet solution
of advection-dispersion (modelkit.flux_inlet, checked against its mass), with
the pore velocity v = q / n and D = alpha v + 1e-9 m2/s for the solutes,
and v_T = q rho_w c_w / (rho c), D_T = (lambda + n rho_w c_w alpha v) /
(rho c) for the heat, rho c and lambda the bulk heat capacity and
conductivity: thermal retardation 2.71.  The implicit steps add a numerical
dispersion of at most v^2 dt / 2, which moves the half-way points by less
than 4 mm.

The table: {steady, transient flow} x {heat alone, solutes alone, both} x
{ITRMAX 1 with steps of 500 s, ITRMAX 5, adaptive steps (an ATS file with
iterative solvers and a target of one solver iteration, so that steps are
cut and computed again: the row checks that some were), steps growing from
100 s by 1.7 every third step to 2000 s} x {viscosity law, constant}, to
20000 s.  The solutes' law is VISC + 4 Na (the feed's sodium, a mass
fraction of 2.3e-4, almost doubles the viscosity); with heat, the
temperature law of water (at 50 C 0.45 times the viscosity at 12 C).  Heat
alone always has the temperature law (data set 9A's VISC is its factor):
its constant column is left out.

Further rows, each checking the balance and, where the flux is known, the
fronts:
- specified-pressure inflow: 2000 Pa at x = 0 with the water that enters
  there, from P = 0, under steady and transient flow (heat and solutes with
  a constant viscosity, heat alone with its law), and under transient flow
  from the steady pressure.  What entered is the inflow of every step's
  fluid budget times the step;
- a block of the transient boundary-condition file that doubles the
  sources' rate at 10000 s (heat alone): steady flow is solved again, and
  its fluid budget records the new flow (the water over the steps, the
  outflow in the fluid and in the energy budget);
- sea-boundary outlets started at P = 0: the two nodes of x = 2 m are sea
  nodes (negative in data set 19) under a sea level half-way between them
  (gravity along -y, the initial pressure 0): the upper one, above the sea,
  is a seepage face, never held at the sea's suction, and no water enters
  at either (every step's budget); solutes;
- a vertical section whose seepage faces above the sea would take water in
  at the start: every step its budget's storage equals what entered; with
  ITRMAX 5 no seepage face takes water in;
- an unsaturated column whose outlet is held at -10000 Pa (steady flow with
  ITRMAX 50, transient flow), solutes; the steady one with ITRMAX 1 is
  refused at input, saying why; steady unsaturated flow whose boundaries
  change (a block that moves the outlet, a tide at sea-boundary outlets)
  is refused at set-up, and what is not refused runs and balances (a block
  of another water, a block after the end, steady transport, the moved
  outlet under transient flow);
- a density law (denser salt water, lighter warm water), steady and
  transient flow: the heat and solutes held in the water of the density
  the flow gives it;
- every change of a node's water, summed from the node files against what
  the budgets book every step (each beside its neighbour without the law):
  a steady flow solved again under a density law (a block doubling the
  sources, a compressible column; a tide at sea-boundary outlets, solved
  again every step), which keeps each node's water, and whose restart
  keeps it too: summed at the restart's densities (and its specific
  storage's water at the pressures the restart gives it), the restart
  holds what the sources and the outlet supplied, each read from its own
  file, to 1e-7; a warm start of a
  steady density-law run whose halite dissolves (halite.kri), whose
  reaction line books what the cells dissolved, and whose restart, summed
  at its densities, holds what the first part's restart held and what
  entered since, the halite among it; transient flow with outer
  iterations, which stores the change of the water a node holds (a column
  whose feed is denser, also compressible, a tidal section whose sea is
  denser); a column whose halite makes its water denser, whose water and
  sodium equal what the sources, the outlet and the reactions supplied,
  each read from its own file, with long and short steps and with steps
  that converge in their first iteration; in one pass a step the end of the
  run names the water stored a step late (also in a compressible column,
  whose specific storage's water changes density too); a compressible
  column at 2e7 Pa under steady flow, whose heat and solutes are held in
  the specific storage's water too, its front where transient flow on the
  same steady field puts it;
- a steady flow that does not converge (the
  unsaturated column with ITRMAX 2, the sea outlets with ITRMAX 1) ends the
  run with a message on the console and in the listing that names ITRMAX
  and what changed in the last iteration;
- outlet nodes that dry at high suction and rewet: a compressible column
  1 m long whose outlet a boundary block holds at -1e8 Pa from 1000 to
  3000 s (unsaturated, n 4 and no residual saturation: its nodes dry to S
  1e-12; saturated: at -1e6 Pa), solutes, and solutes with heat, ITRMAX 30:
  every step the water, sodium and heat the nodes hold (porosity S and Ss
  times the integral of S dP from 0 Pa, computed here from the curve, all
  of it with the node's U) change by what the budgets store and what
  entered, within 1e-6 of what the column holds;
- the warm continuation of each flow mode (heat and solutes with their
  laws, and with a density law under steady flow; the steady unsaturated
  column under UPWFAC 0.5, whose restart keeps the flow's upstream test
  functions): 10000 s, a restart, and 10000 s more end with the values of
  the straight run (1e-9 of each species' range); a continuation whose data set 19 raises the inlet's
  pressure keeps the restart's, and says so; a continuation of steps that
  solve the pressure or the transport alone (NUCYC 2, NPCYC 2) from a
  restart inside a period or at a step that solved both ends with the
  straight run's values and books its reactions, step by step;
- heat alone in a 2 x 2 m square with 1e-2 kg/s of water of 50 C at its
  centre and its edges held at 0 Pa, steps growing from 100 s by 1.7 every
  third step to 2000 s, ITRMAX 1, under steady and transient flow;
- a box of 5 x 5 x 5 nodes and a square of 5 x 5 whose water enters at one
  top corner and leaves at the opposite one: a uniform water stays uniform
  to round-off under both weightings, with short and long steps, and with a
  salt pool the outlet carries its node's water out, its chloride between
  the fresh water's and the pool's, and the chloride held is what entered
  less what left."""
import os
import re
import shutil
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(here, "advect.kri")

LENGTH, WIDTH, CELLS = 2.0, 0.05, 80
POR, PERM, ALPHA = 0.25, 1.0e-11, 0.02
RHOW, CW, SIGMAW = 1000.0, 4182.0, 0.6
RHOS, CS, SIGMAS = 2650.0, 900.0, 3.0
FLUX = 1.0e-5  # Darcy flux of the sources, m/s
T0, T1 = 12.0, 50.0
TEND = 20000.0
RHOC = POR * RHOW * CW + (1.0 - POR) * RHOS * CS
LAMBDA = POR * SIGMAW + (1.0 - POR) * SIGMAS
DIFFUSION = 1.0e-9

NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
GFW = mk.GFW  # kg/mol, the database's


START, FEED = mk.salt_water(1.0, NAMES), mk.salt_water(10.0, NAMES)
SOLUTES = ("Na", "Cl")

# Time steps: (ITRMAX, DELT, NDTCYC, DTFACT, DTMAX, ATS file text).
STEPS = {
    "itr1": (1, 500.0, 1000000, 1.0, 500.0, None),
    "itr5": (5, 500.0, 1000000, 1.0, 500.0, None),
    "adaptive": (1, 1000.0, 1, 2.0, 1000.0, "0 125.0 F\n100000\n"),
    "growing": (1, 100.0, 3, 1.7, 1000.0, None),
}


def column(kind, steady, steps, law, name):
    """The column with the species of `kind` ("heat", "solutes" or "both"),
    the flow mode, the time steps of STEPS[steps] and the viscosity law (or
    a constant viscosity)."""
    itrmax, delt, ndtcyc, dtfact, dtmax, ats = STEPS[steps]
    m = mk.Model(f"Transport balance: {name}", kind={"heat": "ENERGY", "solutes": "SOLUTE",
                                                     "both": "BOTH"}[kind])
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = CW, CS, RHOS, SIGMAS, RHOW
    m.box_2d([LENGTH * i / CELLS for i in range(CELLS + 1)], [0.0, WIDTH], 1.0, POR,
             lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
    m.pbcfac = 1.0e-3
    m.steady_flow = steady
    m.itrmax, m.critp = itrmax, 1.0
    m.maxstp, m.delt, m.timmax = 1000, delt, TEND
    m.ndtcyc, m.dtfact, m.dtmax = ndtcyc, dtfact, dtmax
    m.nprcyc, m.cbudg = 1, "Y"
    m.ncolpr = m.lcolpr = 1000
    solver = mk.Solver("GMRES", 500, 1, 1.0e-13, 10) if ats else mk.Solver()
    if ats:
        m.psolver = mk.Solver("CG", 500, 1, 1.0e-13, 10)
    species, inflow, standing = [], [], []
    if kind in ("solutes", "both"):
        species += [mk.Species(n, sigmaw=DIFFUSION, initial=START[k], critu=1.0e-9,
                               solver=solver) for k, n in enumerate(NAMES)]
        inflow += FEED
        standing += START
        if kind == "solutes" and law:
            species[NAMES.index("Na")].visc0 = 4.0
    if kind in ("heat", "both"):
        species.append(mk.Species("Temperature" if kind == "heat" else "ENERGY", sigmaw=SIGMAW,
                                  visc0=1.0 if law else 0.0, initial=T0, critu=1.0e-3,
                                  solver=solver))
        inflow.append(T1)
        standing.append(T0)
    m.species = species
    # Heat alone: VISC is the factor of the temperature law; otherwise the
    # base viscosity, 0 where the temperature law gives it all.
    m.visc = 1.0 if kind == "heat" else (0.0 if kind == "both" and law else 1.0e-3)
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    m.fluid_sources = [(n, RHOW * FLUX * WIDTH / len(inlet), inflow) for n in inlet]
    m.specified_pressures = [(n, 0.0, standing) for n in m.nodes_where(lambda x, y: x == LENGTH)]
    m.inflow = inflow  # for the checks
    m.ats = ats
    return m


def run(m, name, extra="", texts=None, script=True):
    """Runs the model (with the ATS file of its steps); returns the folder,
    or None when the run failed (a failure recorded)."""
    texts = dict(texts or {})
    if m.ats:
        extra += f"ATS 0 {name}.ats\n"
        texts[f"{name}.ats"] = m.ats
    needs_module = any(s.name == "Na" for s in m.species)
    return checks.run(m, name, SCRIPT if needs_module and script else None, extra, texts)


def last_block(folder, name):
    """Time and rows of the last block of the node file."""
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    step, time, rows = blocks[-1]
    return time, rows


def column_of(m, species):
    """Column of a species in the node file: N, X, Y, P, the species, then
    the saturation of an unsaturated run."""
    return 4 + [s.name for s in m.species].index(species)


def stored(m, rows, species):
    """What the column holds beyond its initial state: the heat (J) or the
    mass of a solute (kg)."""
    v = mk.node_volumes(m)
    k = column_of(m, species)
    saturation = (lambda r: r[-1]) if m.unsaturated else (lambda r: 1.0)
    density = getattr(m, "water_density", lambda r: RHOW)
    total = 0.0
    for row in rows:
        n = int(row[0])
        rho = density(row)
        if species in ("Temperature", "ENERGY"):
            total += v[n - 1] * (POR * saturation(row) * rho * CW + (1.0 - POR) * RHOS * CS) * (
                row[k] - T0)
        else:
            total += v[n - 1] * POR * saturation(row) * rho * (
                row[k] - START[NAMES.index(species)])
    return total


def inflow_value(m, species):
    k = [s.name for s in m.species].index(species)
    return m.inflow[k]


def entered(m, species, water):
    """What entered with `water` kg of the inflowing water."""
    if species in ("Temperature", "ENERGY"):
        return water * CW * (inflow_value(m, species) - T0)
    return water * (inflow_value(m, species) - START[NAMES.index(species)])


def heat_species(m):
    return [s.name for s in m.species if s.name in ("Temperature", "ENERGY")]


def checked_species(m):
    return heat_species(m) + [n for n in SOLUTES if any(s.name == n for s in m.species)]


def crossing(points, level):
    """The x where the profile (x, value), in order of x, first falls through
    the level."""
    for (x0, v0), (x1, v1) in zip(points, points[1:]):
        if (v0 - level) * (v1 - level) <= 0.0 and v0 != v1:
            return x0 + (level - v0) * (x1 - x0) / (v1 - v0)
    return None


def check_front(name, m, rows, species, time, flux):
    """The half-way point of the profile along y = 0 against that of the
    flux-inlet solution with the Darcy flux `flux`."""
    k = column_of(m, species)
    points = sorted((row[1], row[k]) for row in rows if row[2] == 0.0)
    if species in ("Temperature", "ENERGY"):
        v = flux * RHOW * CW / RHOC
        d = (LAMBDA + RHOW * CW * ALPHA * flux) / RHOC
        low, high = T0, inflow_value(m, species)
    else:
        v = flux / POR
        d = ALPHA * v + DIFFUSION
        low, high = START[NAMES.index(species)], inflow_value(m, species)
    got = crossing(points, 0.5 * (low + high))
    expected = mk.bisect(lambda x: mk.flux_inlet(x, time, v, d) - 0.5, 0.0, LENGTH)
    if got is None or abs(got - expected) > 0.01 * LENGTH:
        checks.fail(f"{name}: {species} front at {got} m, flux-inlet solution {expected:.4f} m")
    return got, expected


def check_balance(name, m, rows, water, time, flux=None, within=0.02):
    """Every species stored against what entered with `water` kg, to the
    fraction `within`; the fronts when the flux is known."""
    report = []
    for species in checked_species(m):
        ratio = stored(m, rows, species) / entered(m, species, water)
        report.append(f"{species} {ratio:.5f}")
        if abs(ratio - 1.0) > within:
            checks.fail(f"{name}: the column holds {ratio:.4f} of the {species} that entered "
                        f"by {time} s")
        if flux is not None:
            got, expected = check_front(name, m, rows, species, time, flux)
            report.append(f"front {got:.3f}/{expected:.3f} m")
    print(f"{name}: " + ", ".join(report))


def step_inflows(folder, m, name):
    """(end time, step length, inflow rate) of every step from its fluid
    budget (sources and specified pressures); under steady flow the rate of
    the steady flow, which step 0 and every step that solves it again
    record."""
    rows = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    times = [t for _, t, _ in blocks]
    if m.steady_flow:
        rates = [[r for r in rows if r[0] <= step][-1][8] for step, _, _ in blocks]
        return [(t1, t1 - t0, rate) for t0, t1, rate in zip([0.0] + times, times, rates)]
    steps = [r for r in rows if r[0] >= 1]
    if len(steps) != len(times):
        checks.fail(f"{name}: {len(steps)} budget records for {len(times)} steps")
    return [(t1, t1 - t0, r[8]) for r, t0, t1 in zip(steps, [0.0] + times, times)]


def reruns(folder, name):
    with open(os.path.join(folder, f"{name}.lst")) as f:
        return f.read().count("RERUNNING TIMESTEP")


def every_step(m):
    """Node file blocks every step: the budget's inflow needs each step's
    length."""
    m.ncolpr = 1


# --- The table ---------------------------------------------------------------
for steady in (True, False):
    for kind in ("heat", "solutes", "both"):
        for steps in STEPS:
            for law in ((True,) if kind == "heat" else (True, False)):
                name = (f"{'steady' if steady else 'transient'}_{kind}_{steps}_"
                        f"{'law' if law else 'constant'}")
                m = column(kind, steady, steps, law, name)
                folder = run(m, name)
                if not folder:
                    continue
                time, rows = last_block(folder, name)
                if abs(time - TEND) > 1.0e-6 * TEND:
                    checks.fail(f"{name}: the run ends at {time} s, not {TEND} s")
                water = RHOW * FLUX * WIDTH * time
                check_balance(name, m, rows, water, time, FLUX)
                if m.ats and reruns(folder, name) == 0:
                    checks.fail(f"{name}: no step was computed again")

# --- Specified-pressure inflow -----------------------------------------------
INLET_PRESSURE = 2000.0


def pressure_inlet(kind, steady, law, name, from_steady=False):
    """The column whose water enters through specified pressures of 2000 Pa
    at x = 0, from P = 0 or from the steady pressure of a constant
    viscosity."""
    m = column(kind, steady, "itr1", law, name)
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    m.fluid_sources = []
    m.specified_pressures = [(n, INLET_PRESSURE, m.inflow) for n in inlet] + m.specified_pressures
    if from_steady:
        m.initial_pressure = [INLET_PRESSURE * (1.0 - x / LENGTH) for x, y, z, p in m.nodes]
    every_step(m)
    return m


for steady, kind, law, from_steady in [(True, "both", False, False), (False, "both", False, False),
                                       (True, "heat", True, False), (False, "heat", True, False),
                                       (False, "both", False, True)]:
    name = (f"pressure_inlet_{'steady' if steady else 'transient'}_{kind}_"
            f"{'law' if law else 'constant'}{'_from_steady' if from_steady else ''}")
    m = pressure_inlet(kind, steady, law, name, from_steady)
    folder = run(m, name)
    if not folder:
        continue
    inflows = step_inflows(folder, m, name)
    # The flux is known where the viscosity does not change it.
    flux = inflows[-1][2] / (RHOW * WIDTH) if steady or not law else None
    # The first steps by themselves (a run from P = 0 took in heat that its
    # transport never saw), and the end.
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    water = 0.0
    for (step, time, rows), (_, length, rate) in zip(blocks, inflows):
        water += rate * length
        if step <= 2 or step == len(blocks):
            check_balance(f"{name}, step {step}", m, rows, water, time,
                          flux if step == len(blocks) else None)

# --- A block of the transient boundary-condition file ------------------------
# The fluid budget follows the flow: under steady flow step 0 and the step
# that solves the flow again (step 21, from 10000 s) write it.  The water
# its records give over the steps is the sources' (the rate doubled from
# 10000 s); the last page of the specified-pressure inflows gives the
# outflow at x = 2 m that a steady, incompressible column has, the sources'
# rate, and the energy budget's outflow there, the water times CW and the
# outlet's 12 C.
for steady in (True, False):
    name = f"boundary_block_{'steady' if steady else 'transient'}"
    m = column("heat", steady, "itr1", True, name)
    every_step(m)
    rate = m.fluid_sources[0][1]
    block = "10000.0\n0 0 1 0\n" + "".join(
        f"{n} {2.0 * rate:.15E} {T1}\n" for n, _, _ in m.fluid_sources) + "0\nEND\n"
    folder = run(m, name, f"TBC 0 {name}.tbc\n", {f"{name}.tbc": block})
    if not folder:
        continue
    time, rows = last_block(folder, name)
    water = RHOW * FLUX * WIDTH * (10000.0 + 2.0 * (time - 10000.0))
    check_balance(name, m, rows, water, time)
    budgeted = sum(length * r for _, length, r in step_inflows(folder, m, name))
    records = [int(r[0]) for r in mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))]
    outlet = len(m.specified_pressures)
    fluid = mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT"))[-outlet:]
    heat = mk.table(os.path.join(folder, "NODEWISE_SOLUTE_MASS.DAT"))[-outlet:]
    outflow = sum(r[1] for r in fluid)
    heat_water = sum(r[2] for r in heat) / (CW * T0)
    print(f"{name}: fluid budget steps {records[:3]}...{records[-2:]}, water "
          f"{budgeted:.6f} kg, outflow {outflow:.6e} kg/s, in the heat {heat_water:.6e} kg/s")
    if steady and records != [0, 21]:
        checks.fail(f"{name}: the fluid budget is written at steps {records}, not 0 and 21")
    if abs(budgeted - water) > 1.0e-6 * water:
        checks.fail(f"{name}: the fluid budget gives {budgeted} kg of water, {water} kg entered")
    for what, got in (("fluid", outflow), ("energy", heat_water)):
        if abs(got + 2.0 * rate * len(m.fluid_sources)) > 1.0e-6 * 2.0 * rate:
            checks.fail(f"{name}: the last {what} budget has {got} kg/s leaving at x = 2 m, "
                        f"not the sources' {2.0 * rate * len(m.fluid_sources)}")
    said = "the steady flow is solved again" in checks.console
    if said != steady:
        checks.fail(f"{name}: the console {'does not say' if steady else 'says'} that the "
                    f"steady flow is solved again:\n{checks.console[-2000:]}")

# --- Sea-boundary outlets started at P = 0 -------------------------------------
SEA_LEVEL = 0.5 * WIDTH
SEA_ET_INP = f"""# A sea at half the column's width, no tide; sea water of 0.035.
0.0 0.0 0.0 0.0 {SEA_LEVEL} 0.0 0.035
0.05 1.0 2.0 0.05 1.0 2.0
0.0 0 0.0 2 0.0
0.0 0.0 0.0
"""
for steady in (True, False):
    name = f"sea_outlet_{'steady' if steady else 'transient'}"
    m = column("solutes", steady, "itr5", False, name)
    m.gravity = (0.0, -9.8)
    outlet = m.nodes_where(lambda x, y: x == LENGTH)
    m.specified_pressures = [(-n, None, []) for n in outlet]
    folder = run(m, name, texts={"ET.INP": SEA_ET_INP})
    if not folder:
        continue
    time, rows = last_block(folder, name)
    check_balance(name, m, rows, RHOW * FLUX * WIDTH * time, time, FLUX)
    # The sea's hydrostatic pressure at the node above it is a suction.
    above = next(n for n in outlet if m.nodes[n - 1][1] > SEA_LEVEL)
    suction = (1000.0 + 714.2999877929688 * 0.035) * 9.800000190734863 * (SEA_LEVEL - WIDTH)
    pressure = next(row[3] for row in rows if int(row[0]) == above)
    if abs(pressure - suction) < 1.0:
        checks.fail(f"{name}: node {above} above the sea is held at the suction {pressure} Pa")
    inflows = [r for r in mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT"))
               if r[1] > 1.0e-3 * RHOW * FLUX * WIDTH]
    if inflows:
        checks.fail(f"{name}: water enters at the sea outlet: {inflows[:4]}")

# --- Seepage faces above the sea of a section ------------------------------------
# A vertical section 1 x 1 m (11 x 11 nodes), its water table at the top
# (hydrostatic pressure), its seaward side x = 1 m all sea-boundary nodes
# under a sea level of 0.3 m (sea water of 30 C, the ground of 12 C): the
# water seeps out above the sea and the sea enters below.  The upper nodes
# of the face, where the water table stands higher inland, would take water
# in at the start.  Every step, what the section stores (the storage terms
# of its budget: the change of the heat or the sodium held) equals what its
# budget says entered at the specified pressures, to 1e-6 of the water's
# throughput (the printed digits); with ITRMAX 5 no node above the sea takes
# water in, with ITRMAX 1 such water is counted alike by the transport and
# the budget.
SECTION_SEA = 0.3
SECTION_ET_INP = f"""# A sea at 0.3 m, no tide; sea water of 0.035.
0.0 0.0 0.0 0.0 {SECTION_SEA} 0.0 0.035
0.05 1.0 2.0 0.05 1.0 2.0
0.0 0 0.0 2 0.0
0.0 0.0 0.0
"""
SEA_T = 30.0


def energy_budgets(folder, name):
    """Per step of the listing's energy budget pages: (stored, entered), the
    sums of its storage lines ("NET RATE OF") and of its production, source,
    boundary and reaction lines ("NET ZERO-ORDER", "NET GAIN")."""
    with open(os.path.join(folder, f"{name}.lst")) as f:
        lines = f.read().split("\n")
    result = []
    for i, line in enumerate(lines):
        if "E N E R G Y   B U D G E T      AFTER TIME STEP" in line:
            stored = entered = 0.0
            for l in lines[i + 1:i + 20]:
                if "NET RATE OF" in l:
                    stored += mk.number(l.split()[0])
                elif "NET ZERO-ORDER" in l or "NET GAIN" in l:
                    entered += mk.number(l.split()[0])
            result.append((stored, entered))
    return result


def solute_budgets(folder, nsolutes, k):
    """Per step (stored, entered) of solute k (1-based among the solutes) in
    TOTAL_SOLUTE_MASS.DAT."""
    rows = mk.table(os.path.join(folder, "TOTAL_SOLUTE_MASS.DAT"))
    return [(r[1], r[2]) for r in rows[k - 1::nsolutes]]


for itrmax in (1, 5):
    name = f"seepage_section_itr{itrmax}"
    m = column("both", False, "itr1", False, name)
    grid = [0.1 * i for i in range(11)]
    m.box_2d(grid, grid, 1.0, POR, lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA])
    m.gravity = (0.0, -9.8)
    m.initial_pressure = [RHOW * 9.8 * (1.0 - y) for x, y, z, p in m.nodes]
    m.fluid_sources = []
    face = m.nodes_where(lambda x, y: x == 1.0)
    m.specified_pressures = [(-n, 0.0, START + [SEA_T]) for n in face]
    m.itrmax, m.critp = itrmax, 1.0
    m.maxstp, m.delt, m.timmax = 10, 100.0, 1.0e30
    m.nprcyc = 1
    folder = run(m, name, texts={"ET.INP": SECTION_ET_INP})
    if not folder:
        continue
    fluid = mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT"))
    flows = [{int(r[0]): r[1] for r in fluid[i:i + len(face)]}
             for i in range(0, len(fluid), len(face))]
    sea_na = 546.0e-3 * GFW["Na"] / (1.0 + 546.0e-3 * (GFW["Na"] + GFW["Cl"]))
    worst = {}
    for species, budgets, unit in (
            ("ENERGY", energy_budgets(folder, name), CW * SEA_T),
            ("Na", solute_budgets(folder, len(NAMES), NAMES.index("Na") + 1), sea_na)):
        if len(budgets) != len(flows) or len(budgets) != m.maxstp:
            checks.fail(f"{name}: {len(budgets)} {species} budgets, {len(flows)} fluid "
                        f"budgets for {m.maxstp} steps")
            continue
        for step, ((stored_rate, entered_rate), flow) in enumerate(zip(budgets, flows), 1):
            throughput = sum(abs(q) for q in flow.values()) * unit
            error = abs(stored_rate - entered_rate) / throughput
            worst[species] = max(worst.get(species, 0.0), error)
            if error > 1.0e-6:
                checks.fail(f"{name}, step {step}: the {species} stored "
                            f"{stored_rate:.7e} per second, entered {entered_rate:.7e}")
    taken_in = [(step, n) for step, flow in enumerate(flows, 1) for n, q in flow.items()
                if q > 0.0 and m.nodes[n - 1][1] > SECTION_SEA]
    if itrmax > 1 and taken_in:
        checks.fail(f"{name}: seepage nodes above the sea take water in (step, node): "
                    f"{taken_in[:6]}")
    print(f"{name}: stored against entered, of the throughput {worst}; seepage inflows "
          f"(step, node) {taken_in[:6]}")

# --- An unsaturated column -----------------------------------------------------
def unsaturated_column(steady, name, outlet=-10000.0):
    """The solutes' column, unsaturated from -10000 Pa, its outlet held at
    `outlet`, ITRMAX 50."""
    m = column("solutes", steady, "itr5", False, name)
    m.unsaturated = True
    m.itrmax, m.critp = 50, 1.0
    m.initial_pressure = -10000.0
    m.specified_pressures = [(n, outlet, START) for n, _, _ in m.specified_pressures]
    return m


for steady in (True, False):
    name = f"unsaturated_{'steady' if steady else 'transient'}"
    m = unsaturated_column(steady, name)
    folder = run(m, name)
    if not folder:
        continue
    time, rows = last_block(folder, name)
    check_balance(name, m, rows, RHOW * FLUX * WIDTH * time, time)
    driest = min(row[-1] for row in rows)
    if not driest < 0.9:
        checks.fail(f"{name}: the column is not unsaturated (saturation {driest} and above)")


# --- Outlet nodes that dry at high suction and rewet ------------------------
# A column 1 m long (2 x 21 nodes) whose water enters through sources at
# x = 0 and whose outlet at x = 1 m a boundary block holds at -1e8 Pa from
# 1000 to 3000 s (a saturated one at -1e6 Pa), at -5000 Pa before and
# after (1e4 Pa saturated); compressible (COMPMA 1e-8,
# COMPFL 4.47e-10: specific storage 7.6e-9 /Pa), ITRMAX 30.  Unsaturated
# (residual saturation 0, alpha 1 /m, n 4: the outlet nodes dry to S 1e-12
# and rewet), and saturated; solutes, and solutes with heat.  Every step, the
# water, the sodium and the heat the column holds changes by what its
# budgets store, and that is what entered, within 1e-6 of what it holds.
# What the nodes hold is taken from the node file: water rho V (porosity S
# + Ss times the integral of S dP from atmospheric pressure, here by
# adaptive Simpson on the curve with the parameters in single precision, as
# the program rounds them), all of it holding the node's U.
DRY_SWCC = (0.0, 1.0, 4.0)
COMPMA, COMPFL = 1.0e-8, 4.47e-10
SS = POR * COMPFL + (1.0 - POR) * COMPMA


def single(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


def curve_saturation(p):
    sr, n = single(DRY_SWCC[0]), single(DRY_SWCC[2])
    a = single(single(DRY_SWCC[1]) / single(9800.0))
    if p >= 0.0:
        return 1.0
    return (1.0 - sr) / (1.0 + (-a * p) ** n) ** ((n - 1.0) / n) + sr


def integral_of_saturation(p0, p1, saturation):
    """The integral of the saturation over the pressures from p0 to p1."""
    if p1 < p0:
        return -integral_of_saturation(p1, p0, saturation)
    if p1 <= 0.0 or p0 >= 0.0:
        def simpson(a, fa, b, fb, m, fm, whole, tol, depth):
            lm, rm = 0.5 * (a + m), 0.5 * (m + b)
            flm, frm = saturation(lm), saturation(rm)
            left = (m - a) / 6.0 * (fa + 4.0 * flm + fm)
            right = (b - m) / 6.0 * (fm + 4.0 * frm + fb)
            if depth > 60 or abs(left + right - whole) <= 15.0 * tol:
                return left + right + (left + right - whole) / 15.0
            return (simpson(a, fa, m, fm, lm, flm, left, 0.5 * tol, depth + 1)
                    + simpson(m, fm, b, fb, rm, frm, right, 0.5 * tol, depth + 1))
        if p0 == p1:
            return 0.0
        fa, fb, m = saturation(p0), saturation(p1), 0.5 * (p0 + p1)
        fm = saturation(m)
        whole = (p1 - p0) / 6.0 * (fa + 4.0 * fm + fb)
        return simpson(p0, fa, p1, fb, m, fm, whole, 1e-13 * (p1 - p0) * max(fa, fb), 0)
    return integral_of_saturation(p0, 0.0, saturation) + p1


def drying_outlet(kind, unsaturated, name):
    """The column of the drying outlet; its boundary blocks."""
    m = column(kind, False, "itr5", False, name)
    m.box_2d([0.05 * i for i in range(21)], [0.0, WIDTH], 1.0, POR,
             lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
    m.unsaturated = unsaturated
    m.swcc = DRY_SWCC * 2
    m.compma, m.compfl = COMPMA, COMPFL
    m.itrmax, m.critp = 30, 1.0
    for s in m.species:
        s.critu = 1.0e-12 if s.name not in ("Temperature", "ENERGY") else 1.0e-6
    m.maxstp, m.delt, m.timmax = 100, 250.0, 5000.0
    m.ncolpr = m.nprcyc = 1
    m.initial_pressure = -5000.0 if unsaturated else 1.0e4
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    m.fluid_sources = [(n, RHOW * 1.0e-6 * WIDTH / len(inlet), m.inflow) for n in inlet]
    outlet = m.nodes_where(lambda x, y: x == 1.0)
    standing = [s.initial for s in m.species]
    held = m.initial_pressure
    m.specified_pressures = [(n, held, standing) for n in outlet]
    values = " ".join(f"{u:.15E}" for u in standing)
    block = lambda t, p: f"{t}\n{len(outlet)} 0 0 0\n" + "".join(  # noqa: E731
        f"{n} {p:.15E} {values}\n" for n in outlet) + "0\n"
    # A saturated column cannot dry: a suction of 1e6 Pa only compresses it.
    tbc = block(1000.0, -1.0e8 if unsaturated else -1.0e6) + block(3000.0, held) + "END\n"
    return m, tbc


for unsaturated, kind in [(True, "solutes"), (True, "both"), (False, "solutes"), (False, "both")]:
    name = f"drying_outlet_{'unsaturated' if unsaturated else 'saturated'}_{kind}"
    m, tbc = drying_outlet(kind, unsaturated, name)
    folder = run(m, name, f"TBC 0 {name}.tbc\n", {f"{name}.tbc": tbc})
    if not folder:
        continue
    volumes = mk.node_volumes(m)
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    fluid = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
    names = [s.name for s in m.species]
    sodium = solute_budgets(folder, len(NAMES), NAMES.index("Na") + 1)
    energy = energy_budgets(folder, name) if kind == "both" else None
    na, tc = column_of(m, "Na"), (column_of(m, heat_species(m)[0]) if energy else None)
    saturation = (lambda row: row[-1]) if unsaturated else (lambda row: 1.0)
    curve = curve_saturation if unsaturated else (lambda p: 1.0)
    start = [(-5000.0 if unsaturated else 1.0e4, 1.0 if not unsaturated else
              curve_saturation(-5000.0), START[NAMES.index("Na")], T0)] * len(volumes)
    previous, t0, worst, driest = start, 0.0, {}, 1.0
    if len(fluid) != len(blocks) or len(sodium) != len(blocks):
        checks.fail(f"{name}: {len(fluid)} fluid and {len(sodium)} sodium budgets for "
                    f"{len(blocks)} steps")
        continue
    for j, (step, t1, rows) in enumerate(blocks):
        dt = t1 - t0
        now = [None] * len(volumes)
        water_held = na_held = heat_held = 0.0
        dwater = dna = dheat = 0.0
        for row in rows:
            i = int(row[0]) - 1
            p0, s0, u0, T_0 = previous[i]
            p1, s1, u1 = row[3], saturation(row), row[na]
            T_1 = row[tc] if energy else T0
            now[i] = (p1, s1, u1, T_1)
            w0, w1 = (RHOW * volumes[i] * (POR * s + SS * integral_of_saturation(0.0, p, curve))
                      for s, p in ((s0, p0), (s1, p1)))
            dwater += w1 - w0
            dna += w1 * u1 - w0 * u0
            dheat += CW * (w1 * T_1 - w0 * T_0) + volumes[i] * (1.0 - POR) * RHOS * CS * (T_1 - T_0)
            water_held += RHOW * volumes[i] * POR * s1
            na_held += RHOW * volumes[i] * POR * s1 * u1
            heat_held += volumes[i] * (RHOW * CW * POR * s1 + (1.0 - POR) * RHOS * CS) * T_1
            driest = min(driest, s1)
        checked = [("water", dwater, fluid[j][7] * dt, fluid[j][10] * dt, water_held),
                   ("Na", dna, sodium[j][0] * dt, sodium[j][1] * dt, na_held)]
        if energy:
            checked.append(("heat", dheat, energy[j][0] * dt, energy[j][1] * dt, heat_held))
        for what, held_change, booked_stored, booked_in, holds in checked:
            for label, value in (("stored", booked_stored), ("entered", booked_in)):
                error = abs(value - held_change) / holds
                worst[what] = max(worst.get(what, 0.0), error)
                if error > 1.0e-6:
                    checks.fail(f"{name}, step {step} ({t1} s): the nodes' {what} changed by "
                                f"{held_change:.7e}, the budget {label} {value:.7e}")
        previous, t0 = now, t1
    if unsaturated and not driest < 1.0e-10:
        checks.fail(f"{name}: the outlet nodes did not dry (saturation {driest} and above)")
    print(f"{name}: driest saturation {driest:.3e}; stored and entered against held, of what "
          f"the column holds: " + ", ".join(f"{k} {v:.2e}" for k, v in worst.items()))


# --- A density law ---------------------------------------------------------------
# The water that enters is denser (the solutes: DRWDU 22600 on Na and Cl,
# the feed 11.9 kg/m3 above the standing water) or lighter (heat alone:
# DRWDU -0.375 per C from URHOW0 12 C, the feed 14 kg/m3 below), ITRMAX 5.
# Under steady flow the water of every node keeps the density the steady
# flow was solved with, the law's at the initial state (the same at every
# node): what the column holds, the sum of V n rho_s (U - U0), equals what
# entered within 0.1 %.  Under transient flow a node's water has the law's
# density of its values, and the fluid that the denser water brings in
# stays: the sum of V n rho(U) (U - U0) equals what entered within 0.1 %
# (the flow's storage takes each step's own change of the density).
DENSITY_LAWS = {"solutes": (("Na", "Cl"), 22600.0, 0.0), "heat": (("Temperature",), -0.375, T0)}


def density_law(m, kind):
    """Gives the species of `kind` (DENSITY_LAWS) their law of the density,
    and the model the density of the water its nodes store (water_density):
    under steady flow the law's at the initial state, under transient flow
    the law's at a node's values."""
    changing, drwdu, urhow0 = DENSITY_LAWS[kind]
    law = []
    for s in m.species:
        if s.name in changing:
            s.drwdu, s.urhow0 = drwdu, urhow0
            law.append((column_of(m, s.name), s.initial))
    rho0 = RHOW + sum(drwdu * (u0 - urhow0) for _, u0 in law)
    if m.steady_flow:
        m.water_density = lambda row: rho0
    else:
        m.water_density = lambda row: RHOW + sum(drwdu * (row[k] - urhow0) for k, _ in law)


for steady in (True, False):
    for kind in DENSITY_LAWS:
        name = f"density_law_{'steady' if steady else 'transient'}_{kind}"
        m = column(kind, steady, "itr5", kind == "heat", name)
        density_law(m, kind)
        if kind == "heat":
            m.species[0].critu = 1.0e-6
        folder = run(m, name)
        if not folder:
            continue
        time, rows = last_block(folder, name)
        check_balance(name, m, rows, RHOW * FLUX * WIDTH * time, time,
                      within=0.001)

def expect_stop(m, name, listing_texts, console_texts=(), texts=None, extra_list="",
                refused=True):
    """Runs a model that must stop (exit status 1) with the texts in its
    listing and on its console: a start refused at set-up (its listing
    beside the listing's own name), or a run that failed."""
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name, extra_list=extra_list)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(checks.binary)), "kestrim.dat"),
                folder)
    shutil.copy(SCRIPT, os.path.join(folder, "advect.kri"))
    for target, text in (texts or {}).items():
        with open(os.path.join(folder, target), "w") as f:
            f.write(text)
    status, console = mk.run(checks.binary, folder)
    with open(os.path.join(folder, f"{name}.lst" + (".refused" if refused else ""))) as f:
        listing = f.read()
    for where, got, wanted in (("listing", listing, listing_texts),
                               ("console", console, console_texts)):
        for text in wanted:
            if status != 1 or text not in got:
                checks.fail(f"{name}: status {status}, {text!r} not in the {where}:\n"
                            f"{got[-1500:]}")


# One pass of steady unsaturated flow is refused, saying why.
m = column("solutes", True, "itr1", False, "unsaturated_steady_one_pass")
m.unsaturated = True
m.initial_pressure = -10000.0
expect_stop(m, "unsaturated_steady_one_pass",
            ["     Data Set  7A", "Error: steady unsaturated flow (data set 4) needs outer "
             "iterations", "so ITRMAX must be above 1", "     Abnormal Model Termination"])

# A steady flow over unsaturated nodes whose boundaries change is refused at
# set-up, naming what changes them and the way out: each new steady flow
# would change the water the nodes hold, and the solutes in it, with nothing
# entering for it.  The outlet of the unsaturated column held at -5000 Pa,
# then at -1500 Pa from 10000 s (a block of the transient boundary-condition
# file); sea-boundary outlets under a tide.  Not refused: a block that gives
# the outlet another water at the same pressure, one after the end time
# (TIMMAX), steady transport (one step, after which no flow is solved
# again), and the moved outlet under transient flow, which stores what
# enters (the solutes within 0.1 %, the water: its fluid budget's inflow
# over the steps against the water the nodes hold).
def outlet_block(m, time, pressure, water):
    return f"# the outlet moves\n{time}\n1 0 0 0\n" + "".join(
        f"{n} {pressure:.6E} " + " ".join(f"{u:.15E}" for u in water) + "\n"
        for n, _, _ in m.specified_pressures) + "0\nEND\n"


REFUSED_STEADY = ["     Data Set   4", "Error: STEADY flow with UNSATURATED flow (data set 4) is "
                  "solved again whenever its boundaries change",
                  "Give TRANSIENT flow in data set 4"]
m = unsaturated_column(True, "moved_outlet_steady", -5000.0)
outlet = [n for n, _, _ in m.specified_pressures]
expect_stop(m, "moved_outlet_steady", REFUSED_STEADY + [
    f"the block of time 10000.00 s (line 2 of moved_outlet_steady.tbc) changes the specified "
    f"pressure of node(s) {outlet[0]} and {outlet[1]}."], ["     Data Set   4"],
    {"moved_outlet_steady.tbc": outlet_block(m, 10000.0, -1500.0, START)},
    "TBC 0 moved_outlet_steady.tbc\n")
m = unsaturated_column(True, "tide_outlet_steady")
m.gravity = (0.0, -9.8)
m.specified_pressures = [(-n, None, []) for n in outlet]
tide = SEA_ET_INP.replace("0.0 0.0 0.0 0.0 ", "0.01 0.0 44712.0 0.0 ", 1)
expect_stop(m, "tide_outlet_steady", REFUSED_STEADY + [
    f"the tide of ET.INP moves the sea level at the sea-boundary node(s) {outlet[0]} and "
    f"{outlet[1]}."], texts={"ET.INP": tide})
m = unsaturated_column(True, "steady_transport_moved_outlet", -5000.0)
m.steady_transport = True
run(m, "steady_transport_moved_outlet", "TBC 0 steady_transport_moved_outlet.tbc\n",
    {"steady_transport_moved_outlet.tbc": outlet_block(m, 10000.0, -1500.0, START)})
for name, steady, block in (
        ("outlet_water_steady", True, lambda m: outlet_block(m, 10000.0, -5000.0, FEED)),
        ("late_outlet_block_steady", True, lambda m: outlet_block(m, 30000.0, -1500.0, START)),
        ("moved_outlet_transient", False, lambda m: outlet_block(m, 10000.0, -1500.0, START))):
    m = unsaturated_column(steady, name, -5000.0)
    every_step(m)
    folder = run(m, name, f"TBC 0 {name}.tbc\n", {f"{name}.tbc": block(m)})
    if not folder:
        continue
    time, rows = last_block(folder, name)
    check_balance(name, m, rows, RHOW * FLUX * WIDTH * time, time, within=0.001)
    again = "the steady flow is solved again" in checks.console
    if again:
        checks.fail(f"{name}: the steady flow is solved again:\n{checks.console[-1500:]}")
    if not steady:
        # The water the nodes gained from step 1 on against the net inflow
        # of the fluid budget over the later steps.
        v = mk.node_volumes(m)
        held = lambda rows: sum(v[int(r[0]) - 1] * POR * r[-1] * RHOW for r in rows)
        blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
        budget = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
        net = sum(r[10] * (t1 - t0) for r, (_, t0, _), (_, t1, _) in
                  zip(budget[1:], blocks, blocks[1:]))
        gained = held(blocks[-1][2]) - held(blocks[0][2])
        print(f"{name}: water gained {gained:.5f} kg, net inflow {net:.5f} kg")
        if abs(gained - net) > 0.01 * abs(net):
            checks.fail(f"{name}: the nodes gained {gained} kg of water, {net} kg entered")


# A steady flow that has not converged ends the run, naming ITRMAX and what
# changed in the last iteration: the pressure of an unsaturated column after
# two iterations; a seepage face above the sea that one pass gives an inflow.
STOPPED = ["Error: Simulation terminated due to non-convergent pressure solution",
           "Raise ITRMAX (data set 7A): the steady flow is found by iteration."]
m = column("solutes", True, "itr5", False, "unsaturated_steady_two_passes")
m.unsaturated = True
m.itrmax, m.critp = 2, 1.0e-6
m.initial_pressure = -10000.0
m.specified_pressures = [(n, -10000.0, START) for n, _, _ in m.specified_pressures]
said = ["The steady flow (time step 0) did not converge within ITRMAX = 2 outer iterations "
        "(data set 7A).", "Largest pressure change of the last iteration: "]
expect_stop(m, "unsaturated_steady_two_passes", said + STOPPED, said, refused=False)
m = column("solutes", True, "itr1", False, "sea_outlet_steady_one_pass")
m.gravity = (0.0, -9.8)
face = m.nodes_where(lambda x, y: x == LENGTH)
m.specified_pressures = [(-n, None, []) for n in face]
said = ["The steady flow (time step 0) did not converge within ITRMAX = 1 outer iterations "
        "(data set 7A).", f"Sea-boundary node(s) {max(face)} above the sea level: the pressure of "
        "the last iteration contradicts their state"]
expect_stop(m, "sea_outlet_steady_one_pass", said + STOPPED, said, {"ET.INP": SEA_ET_INP},
            refused=False)

# --- Warm continuation -----------------------------------------------------------
# A run to 10000 s with a restart, and its warm continuation to 20000 s, end
# with the values of the straight run (1e-9 of each species' range).  A
# warm start keeps the specified pressures of its restart file: the
# continuation of a run whose inlet was held at 2000 Pa, its data set 19
# giving 3000 Pa, goes on at 2000 Pa (the straight run's values) and says so
# on the console and in the listing, naming the inlet nodes and both
# pressures; under steady flow it goes on with the restart's flow, saying
# that its pressures are the restart's.  With data set 19 as in the first
# run there is no warning, and the steady flow is "solved with the same
# boundary values".
WARM_KEEPS = ("WARNING: the warm start keeps the specified pressures of its restart file, which "
              "differ from data set 19 at node(s) ")
SAME_FLOW = "Steady flow: the flow of the restart file, solved with the same boundary values"
KEPT_FLOW = ("Steady flow: the flow of the restart file, solved with its specified pressures, "
             "which the run keeps (not those of data set 19)")


def same_as_straight(label, species, straight, later):
    """Fails where a species of a continued run (later, by species) differs
    from the straight run's by more than 1e-9 of the straight run's largest
    value (of 1 for H, O and the charge)."""
    for k, s in enumerate(species):
        scale = max(abs(v) for v in straight[k]) if s.name not in ("H", "O", "Charge") else 1.0
        worst = max(abs(a - b) for a, b in zip(straight[k], later[k]))
        if worst > 1.0e-9 * scale:
            checks.fail(f"{label}: {s.name} of the continued run differs from the straight "
                        f"run's by {worst:.3e}")


def warm_continuation(base, model, continued=None, script=SCRIPT, split=0.5 * TEND, texts=None,
                      extra_list=""):
    """The straight run, its first part (to `split`) and the warm
    continuation of the model that model(name) builds (continued(m) edits
    the continuation's), with the reaction script `script` and the files of
    `extra_list` (lines of the file list) written from `texts`; checks the
    continuation against the straight run.  Returns the model, the folders
    by part and the continuation's console."""
    parts, console = {}, ""
    for part, start, timmax in (("straight", "COLD", TEND), ("first", "COLD", split),
                                ("continued", "WARM", TEND)):
        name = f"{base}_{part}"
        m = model(name)
        m.timmax, m.nstore, m.start = timmax, 1000, start
        files = None
        if part == "continued":
            restart = os.path.join(parts["first"], f"{base}_first.rst")
            files = {restart: "{name}.ics", restart + ".cells": "{name}.ics.cells"}
            if continued:
                continued(m)
        folder, console = checks.run_restarting(m, name, script, files, texts,
                                                extra_list=extra_list)
        parts[part] = folder
    nn, nspec = len(m.nodes), len(m.species)
    straight, later = (
        mk.restart_species(os.path.join(parts[part], f"{base}_{part}.rst"), nn, nspec)
        for part in ("straight", "continued"))
    same_as_straight(base, m.species, straight, later)
    return m, parts, console


def said(console, texts, base):
    """Each text shown on the console (True) or not (False)."""
    for text, shown in texts:
        if (text in console) != shown:
            checks.fail(f"{base}: {text!r} {'not ' if shown else ''}on the console:\n"
                        f"{console[-2000:]}")


for steady, dense in ((True, False), (False, False), (True, True), (False, True)):
    base = f"warm_{'steady' if steady else 'transient'}{'_density_law' if dense else ''}"

    def model(name, steady=steady, dense=dense):
        m = column("both", steady, "itr1", True, name)
        if dense:
            density_law(m, "solutes")
        return m

    m, parts, console = warm_continuation(base, model)
    said(console, [(SAME_FLOW, steady), ("WARNING", False)], base)
    time, rows = last_block(parts["continued"], f"{base}_continued")
    check_balance(base, m, rows, RHOW * FLUX * WIDTH * time, time, FLUX,
                  within=0.001 if dense else 0.02)

    if steady and not dense:
        steady_parts = (m, parts)

# A warm start of a steady unsaturated flow under upstream weighting (the
# unsaturated column, UPWFAC 0.5): the restart keeps the upstream test
# functions of the flow terms ('UPSTREAM TESTS'), whose water the transport
# carries, and the continuation ends with the straight run's values (a
# restart without them: 3e-6 of the range away).
base = "warm_steady_unsaturated_upwfac"


def upstream_unsaturated(name):
    m = unsaturated_column(True, name)
    m.upwfac = 0.5
    return m


_, parts, _ = warm_continuation(base, upstream_unsaturated)
with open(os.path.join(parts["first"], f"{base}_first.rst")) as f:
    if "'UPSTREAM TESTS'" not in f.read():
        checks.fail(f"{base}: the restart file holds no upstream test functions")

# A restart file ends with a line of its counts.  A steady-flow restart of
# the earlier layout, which ends after the flow at the Gauss points without
# the nodes' densities and without that line, still continues the run, with
# a warning: its water takes the densities of its state (one density here),
# and the continuation ends with the straight run's values.  A file cut
# inside a block, or whose end line gives other counts, is refused.
m, parts = steady_parts
nn = len(m.nodes)
with open(os.path.join(parts["first"], "warm_steady_first.rst")) as f:
    lines = f.read().rstrip("\n").split("\n")
end = f"'END OF RESTART' {nn} {len(m.species)} {len(m.specified_pressures)} 1"
if lines[-1] != end:
    checks.fail(f"the restart file ends with {lines[-1]!r}, not {end!r}")
cells = {os.path.join(parts["first"], "warm_steady_first.rst.cells"): "{name}.ics.cells"}
m.start = "WARM"
earlier_layout = lines[:-1 - (nn + 3) // 4]
for name, text_of_file, status, text in (
        ("warm_steady_earlier_layout", "\n".join(earlier_layout) + "\n", 0,
         "WARNING: the restart file ends without its line 'END OF RESTART'"),
        ("warm_steady_cut_restart", "\n".join(lines[:-3]) + "\n", 1,
         "Error specifying the steady flow"),
        ("warm_steady_cut_earlier_layout", "\n".join(earlier_layout)[:-4], 1,
         "the restart file ends inside a line"),
        # An end line of other counts is read first: the file is named as
        # that of another model, before its blocks are read by this one's.
        ("warm_steady_other_counts",
         "\n".join(lines[:-1] + [end.replace(f" {nn} ", f" {nn + 1} ")]) + "\n", 1,
         f"is of another model: it was written for {nn + 1} nodes")):
    edited = os.path.join(parts["first"], f"{name}.rst")
    with open(edited, "w") as f:
        f.write(text_of_file)
    folder, (got, console) = checks.run_restarting(m, name, SCRIPT, {edited: "{name}.ics", **cells},
                                                   failing=True)
    if got != status or text not in " ".join(console.split()):
        checks.fail(f"{name}: status {got}, console without {text!r}:\n{console[-1500:]}")
name = "warm_steady_earlier_layout"
folder = os.path.join(checks.scratch, name)
straight = mk.restart_species(os.path.join(parts["straight"], "warm_steady_straight.rst"), nn,
                              len(m.species))
later = mk.restart_species(os.path.join(folder, f"{name}.rst"), nn, len(m.species))
same_as_straight(name, m.species, straight, later)
# The restart that run writes, without densities as it read none, is read
# back whole.
again = "warm_steady_after_earlier_layout"
m.timmax = 1.5 * TEND
_, (got, console) = checks.run_restarting(
    m, again, SCRIPT, {os.path.join(folder, f"{name}.rst"): "{name}.ics",
                       os.path.join(folder, f"{name}.rst.cells"): "{name}.ics.cells"},
    failing=True)
if got != 0 or "WARNING: the restart file ends" in console:
    checks.fail(f"{again}: status {got}, console:\n{console[-1500:]}")
m.timmax = TEND

for steady in (True, False):
    base = f"warm_inlet_{'steady' if steady else 'transient'}"
    model = lambda name, steady=steady: pressure_inlet("both", steady, False, name)  # noqa: E731
    inlet = [n for n, p, _ in model("inlet").specified_pressures if p == INLET_PRESSURE]

    def raised(m):
        m.specified_pressures = [(n, 3000.0 if p == INLET_PRESSURE else p, u)
                                 for n, p, u in m.specified_pressures]

    m, parts, console = warm_continuation(base, model, raised)
    nodes = ", ".join(f"{n} (3000.000 Pa in data set 19, 2000.000 Pa in the restart)"
                      for n in inlet)
    said(console, [(WARM_KEEPS + nodes + "; a block", True), (KEPT_FLOW, steady),
                   (SAME_FLOW, False)], base)
    with open(os.path.join(parts["continued"], f"{base}_continued.lst")) as f:
        if WARM_KEEPS + nodes not in f.read():
            checks.fail(f"{base}: the listing does not name the kept pressures")
    # A block at the start time gives the inlet 3000 Pa: the water then
    # enters 1.5 times as fast as at 2000 Pa (a saturated column of one
    # viscosity, its outlet at 0 Pa).
    name = f"{base}_block"
    m = model(name)
    m.nstore, m.start = 1000, "WARM"
    raised(m)
    restart = os.path.join(parts["first"], f"{base}_first.rst")
    block = "10000.0\n1 0 0 0\n" + "".join(f"{n} 3000.0 " + " ".join(str(u) for u in m.inflow)
                                           + "\n" for n in inlet) + "0\nEND\n"
    folder, console = checks.run_restarting(
        m, name, SCRIPT, {restart: "{name}.ics", restart + ".cells": "{name}.ics.cells"},
        {"{name}.tbc": block}, extra_list=f"TBC 0 {name}.tbc\n")
    before = mk.table(os.path.join(parts["straight"], "TOTAL_FLUID_MASS.DAT"))[-1][8]
    after = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))[0][8]
    print(f"{name}: inflow {before:.7e} kg/s at 2000 Pa, {after:.7e} kg/s from the block")
    if abs(after - 1.5 * before) > 1.0e-6 * before:
        checks.fail(f"{name}: {after} kg/s enter from the block's 3000 Pa, {before} at 2000 Pa")

# --- Growing steps about a source in a square ------------------------------------
# Heat alone, 1e-2 kg/s of water of 50 C at the centre of a 2 x 2 m square
# (21 x 21 nodes) whose edges are held at 0 Pa; steps from 100 s growing by
# 1.7 every third step to 2000 s, ITRMAX 1.
for steady in (True, False):
    name = f"square_{'steady' if steady else 'transient'}"
    m = column("heat", steady, "growing", True, name)
    m.dtmax = 2000.0
    grid = [0.1 * i for i in range(21)]
    m.box_2d(grid, grid, 1.0, POR, lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA])
    centre = m.node_at(1.0, 1.0)
    m.fluid_sources = [(centre, 1.0e-2, [T1])]
    m.specified_pressures = [(n, 0.0, [T0]) for n in m.nodes_where(
        lambda x, y: min(x, y) == 0.0 or max(x, y) == 2.0)]
    folder = run(m, name)
    if not folder:
        continue
    time, rows = last_block(folder, name)
    check_balance(name, m, rows, 1.0e-2 * time, time)

# --- Every change of a node's water booked -----------------------------------
# What the nodes hold, summed from the node file (the heat V (n S rho c_w +
# (1 - n) rho_s c_s) T, a solute V n S rho U, the water V n S rho, rho the
# density of the water the nodes store), changes every step by
# what the budgets book for it: their net inflow (sources, boundaries,
# production and the reactions' lines) times the step, to 1e-6 of what the
# column holds (the node file's seven digits), and over the run to 1e-5 of
# what they book (or those digits).  Under TRANSIENT flow the node file has no block of step
# 0: the first step starts from the initial conditions.  Each row runs
# beside a neighbour that already held (no density law), so that a failure
# shows what the change of the water adds.
HALITE = os.path.join(here, "halite.kri")
HALITE_RATE = 1.0e-7  # mol/s in every cell of the module
CELL_PORES = 0.25e-3  # m3 of pores of a cell (1 L at porosity 0.25)


def initial_block(m):
    """The initial state as rows of the node file: N, X, Y, P, the species."""
    p0 = m.initial_pressure
    return [[n, x, y, p0 if isinstance(p0, float) else p0[n - 1]] + [s.initial for s in m.species]
            for n, (x, y, z, por) in enumerate(m.nodes, 1)]


def compressible(m):
    """Makes the saturated transient column compressible (specific storage
    SS) under 1e5 Pa, its outlet held there: its nodes hold water of SS
    times the pressure beside their pores' (m.ss)."""
    m.compma, m.compfl, m.ss = COMPMA, COMPFL, SS
    m.initial_pressure = 1.0e5
    m.specified_pressures = [(n, 1.0e5, u) for n, _, u in m.specified_pressures]


def stored_pressure(m, row):
    """The pressure at which a node's specific storage holds its water: its
    own, or under steady flow that of the first steady solution
    (m.held_pressures), which a flow solved again leaves."""
    held = getattr(m, "held_pressures", None)
    return held[int(row[0]) - 1] if held else row[3]


def water_held(m, rows):
    """The water the nodes hold, kg: of the pores, and of the specific
    storage (m.ss times the pressure, saturated flow)."""
    v = mk.node_volumes(m)
    density = getattr(m, "water_density", lambda r: RHOW)
    ss = getattr(m, "ss", 0.0)
    return sum(v[int(r[0]) - 1] * (POR + ss * stored_pressure(m, r)) * density(r) for r in rows)


def content(m, rows, species):
    """What the column holds of a species, counted from 0 (the heat from 0
    C): the water of a changing density carries the whole of it."""
    v = mk.node_volumes(m)
    k = column_of(m, species)
    density = getattr(m, "water_density", lambda r: RHOW)
    total = 0.0
    ss = getattr(m, "ss", 0.0)
    for row in rows:
        fluid = v[int(row[0]) - 1] * (POR + ss * stored_pressure(m, row)) * density(row)
        if species in ("Temperature", "ENERGY"):
            total += (fluid * CW + v[int(row[0]) - 1] * (1.0 - POR) * RHOS * CS) * row[k]
        else:
            total += fluid * row[k]
    return total


def check_node_books(label, folder, name, m, water=False):
    """Every step, the change of what the nodes hold of each checked species
    (and of the water, under transient flow) against what the budgets book;
    returns, per species, (held, booked) over the run."""
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    if m.steady_flow and getattr(m, "ss", 0.0):
        # The first block's pressures are the first steady solution's.
        m.held_pressures = [r[3] for r in sorted(blocks[0][2])]
    if blocks[0][0] != 0:
        blocks.insert(0, (0, m.tstart, initial_block(m)))
    names = [s.name for s in m.species]
    nsolutes = len([n for n in names if n not in ("Temperature", "ENERGY")])
    rates = {sp: [net for _, net in (energy_budgets(folder, name) if sp in ("Temperature",
                                                                              "ENERGY") else
                                     solute_budgets(folder, nsolutes, names.index(sp) + 1))]
             for sp in checked_species(m)}
    if water:
        fluid = {int(r[0]): r[10] for r in mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))}
        rates["water"] = [fluid.get(step) for step, _, _ in blocks[1:]]
    totals = {}
    for what, books in rates.items():
        if len(books) != len(blocks) - 1 or None in books:
            checks.fail(f"{label}: {what} booked at {len(books)} steps of {len(blocks) - 1}")
            continue
        held_total = booked_total = 0.0
        for ((_, t0, r0), (step, t1, r1)), rate in zip(zip(blocks, blocks[1:]), books):
            if what == "water":
                held, scale = water_held(m, r1) - water_held(m, r0), water_held(m, r1)
            else:
                held, scale = content(m, r1, what) - content(m, r0, what), content(m, r1, what)
            booked = rate * (t1 - t0)
            held_total += held
            booked_total += booked
            if abs(held - booked) > 1.0e-6 * scale:
                checks.fail(f"{label}, step {step}: the nodes' {what} changed by {held:.7e}, "
                            f"the budgets book {booked:.7e} (of {scale:.4e} held)")
        totals[what] = (held_total, booked_total)
        if abs(held_total - booked_total) > max(1.0e-5 * abs(booked_total), 1.0e-6 * scale):
            checks.fail(f"{label}: over the run the nodes' {what} changed by {held_total:.7e}, "
                        f"the budgets book {booked_total:.7e}")
    print(f"{label}: held/booked " + ", ".join(
        f"{w} {h / b:.7f}" if abs(b) > 1e-12 else f"{w} {h:.1e}/{b:.1e}"
        for w, (h, b) in totals.items()))
    return totals


def heat_law(m, drwdu=-0.5):
    """The heat species' law of the density: DRWDU per C from URHOW0 12 C."""
    for s in m.species:
        if s.name in ("Temperature", "ENERGY"):
            s.drwdu, s.urhow0 = drwdu, T0


def kept_density(m):
    """The water the nodes store under steady flow: the law's density at the
    initial state (that of the first steady solution), kept through every
    later one."""
    rho0 = RHOW + sum(s.drwdu * (s.initial - s.urhow0) for s in m.species)
    m.water_density = lambda row: rho0


def transient_density(m):
    """The water the nodes store under transient flow: the law's density of
    a node's values."""
    law = [(column_of(m, s.name), s.drwdu, s.urhow0) for s in m.species if s.drwdu]
    m.water_density = lambda row: RHOW + sum(d * (row[k] - u) for k, d, u in law)


# A steady flow solved again keeps each node's water: its first solution
# gave the nodes the law's density of the moment, and a flow solved again
# (its boundaries changed) moves other fluxes through them without a
# storage to change what they hold.  A saturated heat column whose water
# grows 0.5 kg/m3 lighter per C, compressible (specific storage 7.6e-9 /Pa:
# under steady flow the pressure of a new solution changes no water), its
# sources doubled by a block at 12000 s; heat and solutes with the salt's
# law too; heat and solutes under a tide at sea-boundary outlets, the flow
# solved again every step.  Each against its neighbour without a density
# law.
def supplied(folder, name, m, what, rate=None, reaction=0.0):
    """What entered the column over the steps of its node file, of `what`
    ("water", the heat in J from 0 C, or a solute in kg): with the sources'
    water (rate(t) kg/s at the end time t of a step, else their rates of the
    model), at the specified pressures (NODEWISE_FLUID_MSSS.DAT,
    NODEWISE_SOLUTE_MASS.DAT) and from the reactions (`reaction` per
    second).  None, a failure recorded, when those files hold other steps."""
    nod = os.path.join(folder, f"{name}.nod")
    blocks, lengths = mk.blocks(nod), mk.durations(nod)
    if blocks[0][0] == 0:
        blocks, lengths = blocks[1:], lengths[1:]
    if rate is None:
        rate = lambda t: sum(q for _, q, _ in m.fluid_sources)  # noqa: E731
    if what == "water":
        records, column, value = mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT")), 1, 1.0
    else:
        k = [s.name for s in m.species].index(what) + 1
        records = [r for r in mk.table(os.path.join(folder, "NODEWISE_SOLUTE_MASS.DAT"))
                   if int(r[0]) == k]
        column = 2
        value = inflow_value(m, what) * (CW if what in ("Temperature", "ENERGY") else 1.0)
    outlets = len(m.specified_pressures)
    if len(records) != outlets * len(lengths):
        checks.fail(f"{name}: {len(records)} specified-pressure records of {what} for "
                    f"{len(lengths)} steps")
        return None
    total = reaction * sum(lengths)
    for i, ((_, time, _), length) in enumerate(zip(blocks, lengths)):
        outlet = sum(r[column] for r in records[i * outlets:(i + 1) * outlets])
        total += (rate(time) * value + outlet) * length
    return total


def restart_holds(m, path, species):
    """What the nodes hold of a species (the heat from 0 C, J, that of the
    grains too; a solute, kg), as a restart file keeps it: its values, in
    the water of its densities, the pores' (its saturations) and that of
    the specific storage (m.ss) at its water's pressures."""
    nn, nspec = len(m.nodes), len(m.species)
    rho = mk.restart_densities(path, nn, nspec)
    sw = mk.restart_saturations(path, nn, nspec)
    pressures = mk.restart_water_pressures(path, nn)
    u = mk.restart_species(path, nn, nspec)[[s.name for s in m.species].index(species)]
    v = mk.node_volumes(m)
    ss = getattr(m, "ss", 0.0)
    heat = species in ("Temperature", "ENERGY")
    return sum(v[i] * ((POR * sw[i] + ss * pressures[i]) * rho[i] * (CW if heat else 1.0) +
                       ((1.0 - POR) * RHOS * CS if heat else 0.0)) * u[i] for i in range(nn))


def restart_against_supplied(label, m, folder, name, held_before, rate=None, reaction=None,
                             within=1.0e-7, heat=0.0):
    """What the run's restart file holds of each checked species, summed at
    its densities (restart_holds), beyond `held_before` (by species: what
    the nodes held at the start), against what entered (supplied; reaction
    by species, per second; `heat`, J, the heat that the mass the reactions
    gave the water brought), within `within` of it."""
    path = os.path.join(folder, f"{name}.rst")
    shares = {}
    for species in checked_species(m):
        entered = supplied(folder, name, m, species, rate, (reaction or {}).get(species, 0.0))
        if entered is None:
            return
        if species in ("Temperature", "ENERGY"):
            entered += heat
        shares[species] = (restart_holds(m, path, species) - held_before[species]) / entered
    print(f"{label}: the restart's nodes, at its densities, hold of what entered " +
          ", ".join(f"{k} {v:.10f}" for k, v in shares.items()))
    for species, share in shares.items():
        if abs(share - 1.0) > within:
            checks.fail(f"{label}: the restart's nodes hold {share:.10f} of the {species} that "
                        "entered, summed at its densities")


def initial_holds(m, folder, name):
    """What the nodes hold of each checked species at the start (the first
    block of the node file: the pressures of the first steady solution),
    in the water of the density they store."""
    rows = sorted(mk.blocks(os.path.join(folder, f"{name}.nod"))[0][2])
    v = mk.node_volumes(m)
    ss = getattr(m, "ss", 0.0)
    held = {}
    for species in checked_species(m):
        heat = species in ("Temperature", "ENERGY")
        u0 = next(s.initial for s in m.species if s.name == species)
        held[species] = sum(v[int(r[0]) - 1] * (
            (POR + ss * r[3]) * m.water_density(r) * (CW if heat else 1.0) +
            ((1.0 - POR) * RHOS * CS if heat else 0.0)) * u0 for r in rows)
    return held


def doubled_sources(m):
    """A transient boundary-condition file whose block doubles the rates of
    the model's sources at 12000 s."""
    return "12000.0\n0 0 1 0\n" + "".join(
        f"{n} {2.0 * q:.15E} " + " ".join(f"{u:.15E}" for u in m.inflow) + "\n"
        for n, q, _ in m.fluid_sources) + "0\nEND\n"


def resolved_steady(kind, law, name):
    m = column(kind, True, "itr5", False, name)
    every_step(m)
    if law:
        heat_law(m)
        if kind == "both":
            for s in m.species:
                if s.name in SOLUTES:
                    s.drwdu, s.urhow0 = 22600.0, 0.0
    kept_density(m)
    return m


for kind, law, tide in [("heat", True, False), ("heat", False, False), ("both", True, False),
                        ("both", True, True), ("both", False, True)]:
    name = (f"resolved_steady_{kind}_{'law' if law else 'constant'}"
            f"{'_tide' if tide else '_block'}")
    m = resolved_steady(kind, law, name)
    texts, extra = {}, ""
    if tide:
        m.gravity = (0.0, -9.8)
        # With heat a sea-boundary node's line is whole: its temperature is
        # that of the water entering there.
        m.specified_pressures = [(-n, 0.0, START + [T0])
                                 for n in m.nodes_where(lambda x, y: x == LENGTH)]
        texts["ET.INP"] = SEA_ET_INP.replace("0.0 0.0 0.0 0.0 ", "0.01 0.0 44712.0 0.0 ", 1)
        m.maxstp, m.timmax = 40, 1.0e30
    else:
        # Its specific storage holds water at the first steady pressure.
        m.compma, m.compfl, m.ss = COMPMA, COMPFL, SS
        extra = f"TBC 0 {name}.tbc\n"
        texts[f"{name}.tbc"] = doubled_sources(m)
    m.nstore = 100000
    folder = run(m, name, extra + f"RST 0 {name}.rst\n", texts)
    if not folder:
        continue
    again = checks.console.count("the steady flow is solved again")
    if again < (m.maxstp - 1 if tide else 1):
        checks.fail(f"{name}: the steady flow was solved again {again} times")
    check_node_books(name, folder, name, m)
    # The restart keeps the water the nodes hold: summed at its densities
    # (and its water's pressures), it holds what entered.
    sources = sum(q for _, q, _ in m.fluid_sources)
    restart_against_supplied(name, m, folder, name, initial_holds(m, folder, name),
                             None if tide else lambda t: sources * (2.0 if t > 12000.5 else 1.0))

# A warm start of a steady density-law run whose chemistry changes the
# density goes on as the straight run: halite dissolves at 1e-7 mol/s in
# every cell (halite.kri) of the column of heat and solutes whose salt
# makes the water denser, ITRMAX 5.  The cells react the water of the
# density the nodes store (the steady flow's, which the restart keeps): the
# continuation ends with the straight run's values, and every step its
# reaction line of sodium books what the cells dissolved (the rate and its
# weight in each cell, times the node's pores over the cell's, n V / 0.25e-3
# m3), to the eight digits printed.  Beside it transient flow, which went on
# exactly before.
for steady in (True, False):
    base = f"warm_halite_{'steady' if steady else 'transient'}"

    def model(name, steady=steady):
        m = column("both", steady, "itr5", False, name)
        density_law(m, "solutes")
        every_step(m)
        return m

    m, parts, console = warm_continuation(base, model, script=HALITE)
    dissolved = sum(mk.node_volumes(m)) * POR / CELL_PORES * HALITE_RATE * GFW["Na"]
    if steady:
        # The continuation's restart, summed at its densities, holds what
        # the first part's held and what entered since (the halite the
        # cells dissolved among it).
        # The halite's mass joins each node's water at the node's
        # temperature, which its water holds from then on.
        nod = os.path.join(parts["continued"], f"{base}_continued.nod")
        e, v = column_of(m, "ENERGY"), mk.node_volumes(m)
        salt = HALITE_RATE * POR / CELL_PORES * (GFW["Na"] + GFW["Cl"])  # kg/s per m3
        heat = sum(length * sum(v[int(r[0]) - 1] * salt * CW * r[e] for r in rows)
                   for (step, _, rows), length in zip(mk.blocks(nod), mk.durations(nod))
                   if step > 0)
        first = os.path.join(parts["first"], f"{base}_first.rst")
        restart_against_supplied(
            f"{base}_continued", m, parts["continued"], f"{base}_continued",
            {k: restart_holds(m, first, k) for k in checked_species(m)},
            reaction={k: dissolved / GFW["Na"] * GFW[k] for k in SOLUTES}, heat=heat)
    with open(os.path.join(parts["continued"], f"{base}_continued.lst")) as f:
        blocks = mk.budget_blocks(f.read(), mk.SOLUTE_BUDGET)
    sodium = [values.get(mk.SOLUTE_REACTIONS) for _, values in blocks[NAMES.index("Na")::6]]
    worst = max(abs(r - dissolved) / dissolved for r in sodium) if None not in sodium else 1.0
    print(f"{base}: {len(sodium)} steps, reaction line of sodium against what the cells "
          f"dissolved {worst:.2e} ({dissolved:.5e} kg/s)")
    if not sodium or worst > 1.0e-6:
        checks.fail(f"{base}: the continuation's reaction line of sodium {sodium[:3]}... kg/s, "
                    f"the cells dissolved {dissolved:.7e}")
    # The heat the dissolved mass brought into the water is the energy
    # budget's reactions line: every page closes.
    pages = energy_budgets(parts["continued"], f"{base}_continued")
    open_pages = [(st, en) for st, en in pages if abs(st - en) > 1.0e-6 * max(abs(st), abs(en))]
    if not pages or open_pages:
        checks.fail(f"{base}: energy budget pages that do not close (stored, entered): "
                    f"{open_pages[:3]}")

# A warm start after a steady flow solved again: the compressible column of
# heat and solutes with their laws, whose sources a block doubles at
# 12000 s, continued from its restart at 15000 s.  The restart keeps the
# pressures at which the nodes hold their specific storage's water, those
# of the first steady solution ('WATER PRESSURES'), and the continuation
# ends with the straight run's values (before, its water took the pressures
# of the later solution: 5e-6 of the temperature's range away).
base = "warm_resolved_compressible"


def resolved_compressible(name):
    m = resolved_steady("both", True, name)
    m.compma, m.compfl, m.ss = COMPMA, COMPFL, SS
    return m


_, parts, _ = warm_continuation(
    base, resolved_compressible, split=15000.0, extra_list="TBC 0 block.tbc\n",
    texts={"block.tbc": doubled_sources(resolved_compressible(base))})
with open(os.path.join(parts["first"], f"{base}_first.rst")) as f:
    if "'WATER PRESSURES'" not in f.read():
        checks.fail(f"{base}: the restart file holds no pressures of the nodes' water")

# Transient flow stores the change of the water a node holds: the water at
# the iterate less the water the last step's flow left it, whatever changed
# the law's density of its values since (a reaction step, the last
# iteration).  So the water, heat and solutes the nodes hold change by what
# the boundaries, sources and reactions supplied and by nothing else: no
# budget line makes water.  The node file's density is the law's, which the
# water held lags by the change of density of the last step's values.
#
# What the nodes hold at the end, from the node file (V n rho U with rho the
# law's density of a node's values), against what entered: the sources as
# given, the outlet from NODEWISE_FLUID_MSSS.DAT and NODEWISE_SOLUTE_MASS.DAT
# times each step's length, and the halite the cells dissolved (its rate and
# weight in each cell, times the node's pores over the cell's), whose mass
# the water takes.
def held_against_supplied(label, folder, name, m, within, restart_within=None):
    """Water and sodium held beyond the initial state against what the
    sources, the outlet and the reactions supplied: their departure, of the
    sodium supplied and of the water the sources gave (the water the column
    gains is the small difference of its inflow and outflow), within
    `within` (sodium, water); with `restart_within` (sodium, water) also
    the water the nodes hold, as the run's restart keeps it (its densities
    and values), against the same supply.  Returns the departures."""
    nod = os.path.join(folder, f"{name}.nod")
    blocks = mk.blocks(nod)
    first, last = initial_block(m), blocks[-1][2]
    time = blocks[-1][1] - m.tstart
    v = mk.node_volumes(m)
    na = column_of(m, "Na")

    def held(rows, k=None):
        return sum(v[int(r[0]) - 1] * POR * m.water_density(r) * (r[k] if k else 1.0)
                   for r in rows)

    sources = sum(q for _, q, _ in m.fluid_sources)
    halite = sum(v) * POR / CELL_PORES * HALITE_RATE  # mol/s, which the water takes
    entered = {"water": supplied(folder, name, m, "water",
                                 reaction=halite * (GFW["Na"] + GFW["Cl"])),
               "Na": supplied(folder, name, m, "Na", reaction=halite * GFW["Na"])}
    if None in entered.values():
        return None
    gained = {"water": held(last) - held(first), "Na": held(last, na) - held(first, na)}
    scale = {"water": sources * time, "Na": entered["Na"]}
    departed = {w: (gained[w] - entered[w]) / scale[w] for w in entered}
    print(f"{label}: held against supplied Na {gained['Na'] / entered['Na']:.7f}, water "
          f"{gained['water'] / entered['water']:.7f}; departed by Na {departed['Na']:.2e} of "
          f"its supply, water {departed['water']:.2e} of the sources'")
    for w, limit in zip(("Na", "water"), within):
        if abs(departed[w]) > limit:
            checks.fail(f"{label}: the nodes gained {gained[w]:.7e} of {w}, the boundaries, "
                        f"sources and reactions supplied {entered[w]:.7e}")
    if restart_within is None:
        return departed
    # The water held is the law's density of the values the last flow
    # solved with, before the last reaction step: the restart's densities.
    rst = os.path.join(folder, f"{name}.rst")
    nn, nspec = len(m.nodes), len(m.species)
    rho = mk.restart_densities(rst, nn, nspec)
    kept = {"water": sum(v[i] * POR * rho[i] for i in range(nn)) - held(first),
            "Na": restart_holds(m, rst, "Na") - held(first, na)}
    held_departed = {w: (kept[w] - entered[w]) / scale[w] for w in entered}
    print(f"{label}: at the water held, departed by Na {held_departed['Na']:.2e} of its "
          f"supply, water {held_departed['water']:.2e} of the sources'")
    for w, limit in zip(("Na", "water"), restart_within):
        if abs(held_departed[w]) > limit:
            checks.fail(f"{label}: the water the nodes hold gained {kept[w]:.7e} of {w}, the "
                        f"boundaries, sources and reactions supplied {entered[w]:.7e}")
    return departed


# A column of 41 x 2 nodes whose halite dissolves at 1e-7 mol/s in every
# cell, its sodium and chloride making the water denser (DRWDU 20000), two
# sources of 1.25e-4 kg/s, the outlet at a specified pressure, ITRMAX 20:
# the sodium it holds, summed from the node file at the law's density, is
# what was supplied to 3e-4 with steps of 500 s and to 5e-5 with steps of
# 25 s (2.5e-4 and 1.6e-5: the water held lags the law's density by the
# last step's change, first order in the step), the water to that change;
# at the water the nodes hold, the restart's densities, both to 1e-7
# (before, a budget line booked the water of the reaction step's change of
# density as if a source gave it: sodium 1.0059 at 500 s and 1.0021 at
# 25 s, the water 4.7e-2 of the sources').  Beside it steps that
# converge in their first iteration (ITRMAX 10, CRITU 1e-5): each stores the
# change of density it leaves in the step after; and one pass a step
# (ITRMAX 1), whose flow stores the water at the law's density of the
# values' projection, which the restart keeps (not the density of the values
# the last step started from: a warm start took that as its water).
def halite_column(name, delt, tend, itrmax=20, critu=None):
    m = column("solutes", False, "itr5", False, name)
    m.box_2d([LENGTH * i / 40 for i in range(41)], [0.0, WIDTH], 1.0, POR,
             lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
    m.fluid_sources = [(n, 1.25e-4, m.inflow) for n in m.nodes_where(lambda x, y: x == 0.0)]
    m.specified_pressures = [(n, 0.0, START)
                             for n in m.nodes_where(lambda x, y: x == LENGTH)]
    m.itrmax = itrmax
    m.delt, m.dtmax, m.timmax = delt, delt, tend
    for s in m.species:
        if s.name in SOLUTES:
            s.drwdu, s.urhow0 = 20000.0, 0.0
        if critu is not None:
            s.critu = critu
    transient_density(m)
    every_step(m)
    return m


for label, delt, tend, itrmax, critu, within in [
        ("500", 500.0, TEND, 20, None, (3.0e-4, 2.0e-3)),
        ("25", 25.0, 5000.0, 20, None, (5.0e-5, 3.0e-4)),
        ("first_iteration_250", 250.0, TEND, 10, 1.0e-5, (1.5e-4, 1.0e-3)),
        ("one_pass_500", 500.0, TEND, 1, None, (3.0e-4, 2.0e-3))]:
    name = f"halite_density_column_{label}"
    m = halite_column(name, delt, tend, itrmax, critu)
    m.nstore = 100000
    folder, _ = checks.run_restarting(m, name, HALITE)
    if folder:
        held_against_supplied(name, folder, name, m, within, (1.0e-7, 1.0e-7))

# --- The cell is the node ------------------------------------------------------
# A cell of the reaction module is a fixed volume of pores (1 L at porosity
# 0.25) with the minerals of that volume of its node's pores, and it reacts
# the water its node holds in them, the specific storage's included; what
# its minerals dissolve or precipitate is water the node gains or loses.
# What the nodes hold at the end, at the restart's state (the water V (n +
# Ss P) rho of the restart's densities, at its pressures, under steady flow
# at the first steady solution's, with its values U), against what the
# boundaries, the sources and the cells' minerals supplied, each read from
# its own file: the sources as given, the outlet's fluxes of
# NODEWISE_SOLUTE_MASS.DAT (and NODEWISE_FLUID_MSSS.DAT for the water) times
# the time each record covers (from the step that last wrote one: a step
# that solves the transport, or the pressure, alone covers the time since),
# and the halite the cells lost, their -m0 less -m in the restart's cells
# times the node's pores over the cell's.  A node's mass fractions (all
# but the charge) sum to 1.
def brick_volumes(m):
    """Volumes of the nodes of a brick of hexahedra: an eighth of every
    element at each corner."""
    volumes = [0.0] * len(m.nodes)
    for corners, _ in m.elements:
        size = 1.0
        for d in range(3):
            values = [m.nodes[c - 1][d] for c in corners]
            size *= max(values) - min(values)
        for c in corners:
            volumes[c - 1] += size / 8.0
    return volumes


def minerals_lost(path):
    """Halite each cell lost (mol), by cell: its -m0 less -m."""
    return {cell: mk.raw_value(lines, "-m0") - mk.raw_value(lines, "-m")
            for cell, lines in mk.raw_blocks(path, "KINETICS_RAW").items()}


def record_lengths(m, nod, every):
    """The time each record of a kind covers, written at step 1 and every
    `every`-th step (the steps that solve its equation), from the node
    file's times (a block every step)."""
    times = [t for step, t, _ in mk.blocks(nod) if step >= 1]
    steps = [1] + [s for s in range(2, len(times) + 1) if s % every == 0]
    ends = [times[s - 1] for s in steps]
    return [b - a for a, b in zip([m.tstart] + ends, ends)]


def held_against_minerals(label, folder, name, m, within, sums_within=1.0e-9):
    """Na, Cl, H2O and the water the nodes hold against what was supplied
    (the departures of each as a share of its supply, of the water of the
    sources' water), within `within`; the largest departure of a node's
    mass fractions from 1 within `sums_within`.  Returns the departures."""
    nod = os.path.join(folder, f"{name}.nod")
    rst = os.path.join(folder, f"{name}.rst")
    nn, nspec = len(m.nodes), len(m.species)
    v = brick_volumes(m) if m.dim == 3 else mk.node_volumes(m)
    ss = getattr(m, "ss", 0.0)
    pressures = mk.restart_numbers(rst)[1][:nn]
    if m.steady_flow:
        rho = mk.restart_steady_densities(rst, nn)
        first = sorted(mk.blocks(nod)[0][2])
        pressures = [r[m.dim + 1] for r in first]
    else:
        rho = mk.restart_densities(rst, nn, nspec)
    u = mk.restart_species(rst, nn, nspec)
    p0 = pressures if m.steady_flow else [m.initial_pressure] * nn
    rho0 = RHOW + sum(s.drwdu * (s.initial - s.urhow0) for s in m.species)
    water = [v[i] * (POR + ss * pressures[i]) * rho[i] for i in range(nn)]
    water0 = [v[i] * (POR + ss * p0[i]) * rho0 for i in range(nn)]
    solute_lengths = record_lengths(m, nod, m.nucyc)
    # Under steady flow the steady flow's record (step 0) covers the run.
    fluid_lengths = ([sum(solute_lengths)] if m.steady_flow else
                     record_lengths(m, nod, m.npcyc))
    outlets = len(m.specified_pressures)
    fluid = mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT"))
    solutes = mk.table(os.path.join(folder, "NODEWISE_SOLUTE_MASS.DAT"))
    time = sum(solute_lengths)
    lost = minerals_lost(rst + ".cells")
    halite = sum(v[i] * POR / CELL_PORES * lost[i] for i in range(nn))
    sources = sum(q for _, q, _ in m.fluid_sources)

    def crossed(rows, column, lengths):
        by_record = [sum(r[column] for r in rows[i:i + outlets])
                     for i in range(0, len(rows), outlets)]
        if len(by_record) != len(lengths):
            checks.fail(f"{label}: {len(by_record)} outlet records for {len(lengths)} periods")
        return sum(q * d for q, d in zip(by_record, lengths))

    departed = {}
    for what in ("Na", "Cl", "H2O", "water"):
        if what == "water":
            gained = sum(water) - sum(water0)
            supplied = (sources * time + crossed(fluid, 1, fluid_lengths) +
                        halite * (GFW["Na"] + GFW["Cl"]))
            scale = sources * time
        else:
            k = NAMES.index(what)
            gained = sum(water[i] * u[k][i] - water0[i] * START[k] for i in range(nn))
            rows = [r for r in solutes if int(r[0]) == k + 1]
            supplied = (sources * m.inflow[k] * time + crossed(rows, 2, solute_lengths) +
                        (halite * GFW[what] if what in GFW else 0.0))
            scale = abs(supplied) if what != "H2O" else sources * m.inflow[k] * time
        departed[what] = (gained - supplied) / scale
        if abs(departed[what]) > within:
            checks.fail(f"{label}: the nodes gained {gained:.8e} of {what}, the boundaries, "
                        f"sources and minerals supplied {supplied:.8e}")
    sums = max(abs(sum(u[k][i] for k in range(len(NAMES)) if NAMES[k] != "Charge") - 1.0)
               for i in range(nn))
    if sums > sums_within:
        checks.fail(f"{label}: a node's mass fractions sum to 1 + {sums:.3e}")
    print(f"{label}: held against supplied, departed by Na {departed['Na']:.2e}, Cl "
          f"{departed['Cl']:.2e}, H2O {departed['H2O']:.2e} of their supply, the water "
          f"{departed['water']:.2e} of the sources'; halite lost {halite:.5e} mol; mass "
          f"fractions sum to 1 within {sums:.1e}")
    return departed


def halite_script(rate):
    """halite.kri with halite dissolving at `rate` mol/s in every cell (a
    negative rate precipitates it), written to the scratch folder."""
    with open(HALITE) as f:
        text = f.read().replace("10 rate = 1e-7", f"10 rate = {rate!r}")
    path = os.path.join(checks.scratch, f"halite_{rate!r}.kri")
    with open(path, "w") as f:
        f.write(text)
    return path


def cell_column(name, pressure=0.0, steady=False, drwdu=0.0, delt=500.0, tend=TEND,
                itrmax=5, cycles=(1, 1), dim=2):
    """The halite column (41 x 2 nodes, or 21 x 2 x 2 in 3-D) with two
    sources of 1.25e-4 kg/s (0.5e-4 in 3-D), its outlet and its start at
    `pressure` (compressible, Ss 7.6e-9 /Pa, where it is not 0), the salt's
    density law DRWDU on Na and Cl, NPCYC and NUCYC `cycles`."""
    m = column("solutes", steady, "itr5", False, name)
    cells = 40 if dim == 2 else 20
    xs = [LENGTH * i / cells for i in range(cells + 1)]
    values = lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA]
    if dim == 3:
        m.box_3d(xs, [0.0, WIDTH], [0.0, WIDTH], POR,
                 lambda e, c: [PERM] * 3 + [0.0] * 3 + [ALPHA] * 6)
    else:
        m.box_2d(xs, [0.0, WIDTH], 1.0, POR, values, order="yx")
    inlet = m.nodes_where(lambda *x: x[0] == 0.0)
    m.fluid_sources = [(n, 2.5e-4 * WIDTH ** (dim - 2) / len(inlet), m.inflow) for n in inlet]
    m.specified_pressures = [(n, pressure, START) for n in m.nodes_where(lambda *x: x[0] == LENGTH)]
    if pressure:
        m.compma, m.compfl, m.ss = COMPMA, COMPFL, SS
    m.initial_pressure = pressure
    m.itrmax = itrmax
    m.delt, m.dtmax, m.timmax = delt, delt, tend
    m.npcyc, m.nucyc = cycles
    for s in m.species:
        if s.name in SOLUTES and drwdu:
            s.drwdu, s.urhow0 = drwdu, 0.0
    (kept_density if steady else transient_density)(m)
    every_step(m)
    m.nstore = 100000
    return m


# A column at 2e5 and at 2e7 Pa, compressible (at 2e7 Pa its specific
# storage holds 38 % of its water), halite dissolving at 1e-7 mol/s in
# every cell: the nodes hold what the outlet and the halite supplied within
# 1e-5 (before: the nodes gained 1.0061 and 1.609 of what the halite lost,
# the specific storage's water reacting the pores' minerals again), under
# steady flow at 2e7 Pa too.  Sodium chloride of DRWDU 700 (about its own
# density) dissolving at 1e-6 mol/s and precipitating at 1e-8 mol/s: the
# water holds what the halite dissolved (before: the mass fractions of a
# node summed to 1 + 4.7e-3, the water and its solutes apart).  A 3-D
# neighbour of hexahedra at 2e7 Pa dissolving under the law.
for label, pressure, steady, drwdu, rate, dim in [
        ("2e5", 2.0e5, False, 0.0, 1.0e-7, 2), ("2e7", 2.0e7, False, 0.0, 1.0e-7, 2),
        ("2e7_steady", 2.0e7, True, 0.0, 1.0e-7, 2),
        ("dissolving", 0.0, False, 700.0, 1.0e-6, 2),
        ("precipitating", 0.0, False, 700.0, -1.0e-8, 2),
        ("3d_2e7_dissolving", 2.0e7, False, 700.0, 1.0e-6, 3)]:
    name = f"cell_is_node_{label}"
    m = cell_column(name, pressure, steady, drwdu, tend=10000.0 if rate < 0 else TEND, dim=dim)
    folder, _ = checks.run_restarting(m, name, halite_script(rate))
    if folder:
        held_against_minerals(name, folder, name, m, 1.0e-5)

# The halite column closed (no sources, no outlet) and rigid, saturated:
# its water can go nowhere, so it cannot take the mass the halite
# dissolves (its pressure would diverge); the run says so and goes on, its
# nodes' sodium and chloride gaining what the halite lost, in the water of
# the law's density, whose mass fractions sum to 1 and what dissolved.
name = "cell_is_node_closed"
m = cell_column(name, tend=5000.0)
m.fluid_sources, m.specified_pressures = [], []
folder, console = checks.run_restarting(m, name, HALITE)
if folder:
    rst = os.path.join(folder, f"{name}.rst")
    nn, nspec = len(m.nodes), len(m.species)
    v, u = mk.node_volumes(m), mk.restart_species(rst, nn, nspec)
    lost = minerals_lost(rst + ".cells")
    said = "the water of this model can go nowhere" in console
    for what in SOLUTES:
        k = NAMES.index(what)
        gained = sum(v[i] * POR * RHOW * (u[k][i] - START[k]) for i in range(nn))
        dissolved = sum(v[i] * POR / CELL_PORES * lost[i] for i in range(nn)) * GFW[what]
        print(f"{name}: {what} gained against what the halite lost {gained / dissolved:.9f}")
        if not said or abs(gained / dissolved - 1.0) > 1.0e-7:
            checks.fail(f"{name}: {what} gained {gained:.8e} kg, the halite lost {dissolved:.8e} "
                        f"kg; the run said it keeps the mass in the water: {said}")

# Steps that solve the pressure or the transport alone (NUCYC 2, NPCYC 2)
# in the halite column of the salt's law (DRWDU 20000, ITRMAX 20): every
# step's reaction is booked, in the next budget of its kind (before, the
# reactions of the steps that solve the pressure alone were booked nowhere:
# the nodes' sodium was 1.73 of its booked lines), and the transport moves
# with the water that the pressures solved since it was last solved
# brought: the nodes hold what the outlet and the halite supplied within
# 1e-4 (before: sodium 0.99903 of what the halite gave, the H2O 0.902 of
# its supply with NUCYC 2, 0.9953 with NPCYC 2).
for label, cycles in [("nucyc2", (1, 2)), ("npcyc2", (2, 1))]:
    name = f"cell_is_node_{label}"
    m = cell_column(name, drwdu=20000.0, itrmax=20, cycles=cycles)
    folder, _ = checks.run_restarting(m, name, HALITE)
    if not folder:
        continue
    held_against_minerals(name, folder, name, m, 1.0e-4)
    # The booked lines (TOTAL_SOLUTE_MASS.DAT, net inflow times the time
    # each record covers) against the change of the sodium held.
    nod = os.path.join(folder, f"{name}.nod")
    lengths = record_lengths(m, nod, m.nucyc)
    k = NAMES.index("Na")
    records = mk.table(os.path.join(folder, "TOTAL_SOLUTE_MASS.DAT"))[k::len(NAMES)]
    booked = sum(r[2] * d for r, d in zip(records, lengths))
    v = mk.node_volumes(m)
    rst = os.path.join(folder, f"{name}.rst")
    rho = mk.restart_densities(rst, len(m.nodes), len(m.species))
    u = mk.restart_species(rst, len(m.nodes), len(m.species))[k]
    rho0 = RHOW + sum(s.drwdu * (s.initial - s.urhow0) for s in m.species)
    held = sum(v[i] * POR * (rho[i] * u[i] - rho0 * START[k]) for i in range(len(v)))
    print(f"{name}: sodium held against its booked lines {held / booked:.7f}")
    if len(records) != len(lengths) or abs(held / booked - 1.0) > 1.0e-4:
        checks.fail(f"{name}: the nodes' sodium changed by {held:.7e}, its {len(records)} "
                    f"booked lines give {booked:.7e}")

# A warm start goes on with the solution cycles of its restart: the
# restart keeps what the steps that solve the pressure or the transport
# alone carry to the next step ('SOLUTION CYCLE': the step reached in the
# cycles, the flow of the last pressure, the flow the transport has not
# moved with, the water it holds its solutes in, the reactions not yet
# booked).  The NUCYC 2 and NPCYC 2 columns above, continued from a
# restart inside a period (10500 s: a step of the pressure alone with
# NUCYC 2, of the transport alone with NPCYC 2) and at a step that solved
# both (10000 s with NPCYC 2, whose next step moves with the kept flow),
# end with the straight run's values, and every budget of the continuation
# books the reactions of the straight run's step (before, the continuation
# started new cycles with nothing carried: 2.2e-2 of the range away with
# NUCYC 2, 1.0e-4 with NPCYC 2).  A continuation whose data set 6 gives
# other cycles than a restart inside a period is refused, naming both, and
# so is a restart cut inside the block.
def reaction_books(folder, name, earlier_steps):
    """The reactions each budget of a run booked, by (what, step of the
    straight run): the solute budgets' lines of the listing, the fluid
    budget's reactions' water (TOTAL_FLUID_MASS.DAT)."""
    with open(os.path.join(folder, f"{name}.lst")) as f:
        blocks = mk.budget_blocks(f.read(), mk.SOLUTE_BUDGET)
    books = {}
    for what in SOLUTES:
        k = NAMES.index(what)
        for step, values in blocks[k::len(NAMES)]:
            books[what, step + earlier_steps] = values.get(mk.SOLUTE_REACTIONS)
    for row in mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT")):
        books["water", int(row[0]) + earlier_steps] = row[12]
    return books


for label, cycles, split in [("nucyc2", (1, 2), 10500.0), ("npcyc2", (2, 1), 10500.0),
                             ("npcyc2_closed", (2, 1), 10000.0)]:
    base = f"warm_cycles_{label}"

    def model(name, cycles=cycles):
        return cell_column(name, drwdu=20000.0, itrmax=20, cycles=cycles)

    m, parts, _ = warm_continuation(base, model, script=HALITE, split=split)
    earlier = round(split / m.delt)
    straight = reaction_books(parts["straight"], f"{base}_straight", 0)
    later = reaction_books(parts["continued"], f"{base}_continued", earlier)
    differ = [(key, value, straight.get(key)) for key, value in sorted(later.items())
              if value is None or straight.get(key) is None or
              abs(value - straight[key]) > 1.0e-6 * abs(straight[key])]
    print(f"{base}: {len(later)} reaction lines of the continuation, {len(differ)} differ from "
          "the straight run's")
    if not later or differ:
        checks.fail(f"{base}: reaction lines (what, step, continued, straight) {differ[:4]}")
    if label != "nucyc2":
        continue
    first = os.path.join(parts["first"], f"{base}_first.rst")
    with open(first) as f:
        lines = f.read().split("\n")
    cut = os.path.join(parts["first"], f"{base}_cut.rst")
    with open(cut, "w") as f:
        f.write("\n".join(lines[:lines.index("'SOLUTION CYCLE' 21 1 1 2") + 6]) + "\n")
    for name, restart, edit, text in [
            (f"{base}_other_cycles", first, lambda m: setattr(m, "nucyc", 1),
             "Error: the restart file was written at step 21 of a run that solved the pressure "
             "every 1 and the transport every 2 steps"),
            (f"{base}_cut", cut, lambda m: None, "Error specifying the solution cycle")]:
        m = model(name)
        m.start = "WARM"
        edit(m)
        _, (got, console) = checks.run_restarting(
            m, name, HALITE, {restart: "{name}.ics", first + ".cells": "{name}.ics.cells"},
            failing=True)
        if got == 0 or text not in " ".join(console.split()):
            checks.fail(f"{name}: status {got}, console without {text!r}:\n{console[-1500:]}")

# The same rule without a reaction: a column whose feed is denser by its
# salt, ITRMAX 5, and compressible under 1e5 Pa (its specific storage's
# water changes density too), beside it without the law; and a vertical
# section 1 x 1 m whose sea-boundary side x = 1 m has seepage faces above a
# sea at 0.3 m with a tide of 0.1 m, the sea 20 kg/m3 denser by its chloride
# and 30 C warm, ITRMAX 10, steps of 250 s to 20000 s, beside it without
# the law.  Every step the water, heat and solutes the nodes hold change by
# what the budgets book (the iterations converge far below the change of a
# step: the water held and the law's differ by round-off).
SEA_CL = 546.0e-3 * GFW["Cl"] / (1.0 + 546.0e-3 * (GFW["Na"] + GFW["Cl"]))


def tidal_section(law, itrmax, name):
    m = column("both", False, "itr1", False, name)
    grid = [0.1 * i for i in range(11)]
    m.box_2d(grid, grid, 1.0, POR, lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA])
    m.gravity = (0.0, -9.8)
    m.initial_pressure = [RHOW * 9.8 * (1.0 - y) for x, y, z, p in m.nodes]
    m.fluid_sources = []
    m.specified_pressures = [(-n, 0.0, START + [SEA_T])
                             for n in m.nodes_where(lambda x, y: x == 1.0)]
    m.itrmax, m.critp = itrmax, 1.0e-3
    m.delt, m.timmax = 250.0, TEND
    for s in m.species:
        s.critu = 1.0e-9 if s.name == "ENERGY" else 1.0e-14
        if s.name == "Cl" and law:
            cl0 = START[NAMES.index("Cl")]
            s.drwdu, s.urhow0 = 20.0 / (SEA_CL - cl0), cl0
    transient_density(m)
    return m


TIDAL_ET_INP = SECTION_ET_INP.replace("0.0 0.0 0.0 0.0 ", "0.1 0.0 44712.0 0.0 ", 1)
for what, law in [("column", True), ("column", False), ("compressible_column", True),
                  ("section", True), ("section", False)]:
    name = f"own_density_change_{what}_{'law' if law else 'constant'}"
    if what.endswith("column"):
        m = column("solutes", False, "itr5", False, name)
        m.delt, m.dtmax = 500.0, 500.0
        if what == "compressible_column":
            compressible(m)
        if law:
            density_law(m, "solutes")
        transient_density(m)
        every_step(m)
        folder = run(m, name)
    else:
        m = tidal_section(law, 10, name)
        every_step(m)
        folder = run(m, name, texts={"ET.INP": TIDAL_ET_INP})
    if folder:
        check_node_books(name, folder, name, m, water=True)


# Steady flow holds heat and solutes in the same water as transient flow,
# the specific storage's with the pores': a compressible column of heat and
# sodium (COMPMA 1e-8: Ss 7.6e-9 /Pa) at 2e7 Pa, whose specific storage
# holds 38 % of its water.  Under STEADY flow what the nodes hold (V (n +
# Ss P) rho U) changes every step by what the budgets book (before, 1.22 of
# the heat and 1.61 of the sodium booked), and its 30 C front lies where
# that of TRANSIENT flow on the same steady field lies (the steady run's
# pressures as its initial ones; before, 0.1687 m against 0.1345 m).
FRONT_T = 30.0
fronts = {}
for steady in (True, False):
    name = f"squeezed_steady_field_{'steady' if steady else 'transient'}"
    m = column("both", steady, "itr5", False, name)
    m.compma, m.compfl, m.ss = COMPMA, COMPFL, SS
    m.specified_pressures = [(n, 2.0e7, u) for n, _, u in m.specified_pressures]
    m.initial_pressure = 2.0e7 if steady else fronts["pressures"]
    m.timmax = 12000.0
    kept_density(m)
    every_step(m)
    folder = run(m, name)
    if not folder:
        break
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    if steady:
        check_node_books(name, folder, name, m)
        fronts["pressures"] = m.held_pressures
    t = column_of(m, "ENERGY")
    rows = sorted((r for r in blocks[-1][2] if r[2] == 0.0), key=lambda r: r[1])
    fronts[steady] = crossing([(r[1], r[t]) for r in rows], FRONT_T)
if True in fronts and False in fronts:
    print(f"30 C front after 12000 s: steady {fronts[True]:.5f} m, transient "
          f"{fronts[False]:.5f} m")
    if None in (fronts[True], fronts[False]) or abs(fronts[True] - fronts[False]) > 1.0e-3:
        checks.fail(f"the 30 C fronts of steady and transient flow on one steady field: "
                    f"{fronts[True]} and {fronts[False]} m")


# In one pass a step (ITRMAX 1) the flow stores a step's change of density
# in the step after: the end of the run names the largest departure of the
# nodes' water from the fluid budget in a step and the water over the run,
# which is what the node file's water gained beyond the fluid budget's net
# inflow (to 1e-3: about the change of density of the last step), and
# which halves with the step (500 and 250 s: between 0.4 and 0.6 of it).
# Beside the column, the same compressible (specific storage 7.6e-9 /Pa)
# under 1e5 Pa, its outlet held there: the change of density is stored in
# all the water of a node, the specific storage's too (before, 13 % of the
# departure went unbooked and unnamed, and did not fall with the step).
LAG_NOTE = re.compile(r"NOTE: TRANSIENT flow with a density law \(one pass a step, ITRMAX = 1\) "
                      r"stores the water a step's change of density brings in the step after: "
                      r"the water the nodes hold departed from the fluid budget by up to (\S+) % "
                      r"of a step's inflow \(step (\d+)\), by (\S+) kg over the run")
lag = {}
for squeezed, delt in [(c, d) for c in (False, True) for d in (500.0, 250.0)]:
    name = f"density_change_a_step_late_{int(delt)}{'_compressible' if squeezed else ''}"
    m = column("solutes", False, "itr1", False, name)
    m.delt, m.dtmax = delt, delt
    if squeezed:
        compressible(m)
    density_law(m, "solutes")
    transient_density(m)
    every_step(m)
    folder = checks.run(m, name, HALITE)
    if not folder:
        continue
    note = LAG_NOTE.search(" ".join(checks.console.split()))
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    net = sum(r[10] * d for r, d in zip(mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT")),
                                        mk.durations(os.path.join(folder, f"{name}.nod"))))
    departed = water_held(m, blocks[-1][2]) - water_held(m, initial_block(m)) - net
    said = mk.number(note.group(3)) if note else None
    print(f"{name}: departed {departed:.5e} kg, the end of the run says {said}")
    if said is None or abs(said - departed) > 1.0e-3 * abs(departed):
        checks.fail(f"{name}: the water departed by {departed} kg, the end of the run says "
                    f"{said}:\n{checks.console[-1500:]}")
    lag[squeezed, delt] = departed
for squeezed in (False, True):
    if (squeezed, 500.0) not in lag or (squeezed, 250.0) not in lag:
        continue
    ratio = lag[squeezed, 250.0] / lag[squeezed, 500.0]
    if not 0.4 < ratio < 0.6:
        checks.fail(f"the departure of 250 s steps is {ratio:.3f} of that of 500 s"
                    f"{' (compressible)' if squeezed else ''}")


# A point outlet keeps a uniform water and carries its node's water out, at
# every step length, mesh and weighting.  A box of 5 x 5 x 5 nodes, 0.2 m,
# porosity 0.372, permeability 9.77e-10 m2, dispersivities 1.2e-3 m and 1.2e-4
# m, gravity along -z, ITRMAX 1: 2e-3 kg/s of water enter at the node of one
# top corner and leave at the node of the opposite top corner, held at 0 Pa
# (the flow that converges on the outlet of a box of 17^3 nodes under 3.15e-5
# kg/s, the same relative to the cells beside the outlet); beside it a square
# of 5 x 5 nodes alike, 0.2 m thick, gravity along -y.  With the column's
# water everywhere (the start, the inflow and the outlet's), after 80 steps of
# 60 s and of 600 s under UPWFAC 0 and 1 every node holds it, water, chloride
# and sodium, to 1e-9 of their values (the restart's digits).  Before, the
# advection's couplings of the box's flow converging on the outlet had growing
# modes: under UPWFAC 0 steps of 60 s amplified the round-off 1.5 times a step
# until the reaction module failed at step 56, while steps of 600 s damped
# them; under UPWFAC 1 steps of 600 s failed at step 39 (the square kept its
# water before too).  And with a salt pool of 10 % sodium chloride (a mass
# fraction) in the nodes of z <= 0.05 m, 70 kg/m3 denser (a law on chloride),
# under UPWFAC 0 and 1 with steps of 60 s: the outlet's chloride stays between
# the fresh water's and the pool's at every step (before, under UPWFAC 0 the
# reaction module failed at step 78, and under UPWFAC 1 it fell to -0.016);
# every step the chloride the budget books leaving there is the water leaving
# times the outlet node's chloride (NODEWISE_SOLUTE_MASS.DAT,
# NODEWISE_FLUID_MSSS.DAT, the node file); and the chloride the nodes hold
# (the node file, at the law's density) gained what the inflow and the outlet
# supplied, to 1e-3 of the pool's chloride (one pass a step stores a step's
# change of density a step late).
BOX_SIDE, BOX_POR, BOX_PERM, BOX_ALPHA, BOX_INFLOW = 0.2, 0.372, 9.77e-10, 1.2e-3, 2.0e-3
POOL = mk.salt_water(1.0e3 * 0.1 / (0.9 * (GFW["Na"] + GFW["Cl"])), NAMES)
CL = NAMES.index("Cl")


def outlet_box(dim, upwfac, delt, name, pool=False):
    """The box (dim 3) or square (dim 2) of 5 nodes a side, its fresh water
    (START) entering and leaving; with `pool` the salt pool (POOL) below
    z = 0.05 m with its law of the density."""
    m = mk.Model(f"Outlet box: {name}")
    grid = [BOX_SIDE * i / 4 for i in range(5)]
    if dim == 3:
        m.box_3d(grid, grid, grid, BOX_POR, lambda e, c: [BOX_PERM] * 3 + [0.0] * 3 +
                 [BOX_ALPHA] * 3 + [0.1 * BOX_ALPHA] * 3)
    else:
        m.box_2d(grid, grid, BOX_SIDE, BOX_POR, lambda e, c: [BOX_PERM] * 2 + [0.0] +
                 [BOX_ALPHA] * 2 + [0.1 * BOX_ALPHA] * 2)
    m.gravity = (0.0,) * (dim - 1) + (-9.81,)
    m.initial_pressure = [RHOW * 9.81 * (BOX_SIDE - node[dim - 1]) for node in m.nodes]
    pooled = [pool and node[dim - 1] <= 0.05 + 1e-9 for node in m.nodes]
    m.species = [mk.Species(n, sigmaw=DIFFUSION, critu=1.0e-9,
                            initial=[POOL[k] if p else START[k] for p in pooled])
                 for k, n in enumerate(NAMES)]
    if pool:
        # 70 kg/m3 denser at the pool's chloride.
        m.species[CL].urhow0 = START[CL]
        m.species[CL].drwdu = 70.0 / (POOL[CL] - START[CL])
        m.water_density = lambda row: RHOW + m.species[CL].drwdu * (row[2 + dim + CL] -
                                                                    START[CL])
    m.upwfac, m.itrmax = upwfac, 1
    m.maxstp, m.delt, m.timmax = 80, delt, 80 * delt
    m.nstore, m.cbudg, m.ncolpr, m.lcolpr = -1, "Y", 1, 1000
    m.fluid_sources = [(m.node_at(*(0.0,) * (dim - 1), BOX_SIDE), BOX_INFLOW, START)]
    m.outlet = m.node_at(*(BOX_SIDE,) * dim)
    m.specified_pressures = [(m.outlet, 0.0, START)]
    m.inflow, m.ats = START, None
    return m


for dim, upwfac, delt in [(d, u, t) for d in (3, 2) for u in (0.0, 1.0) for t in (60.0, 600.0)]:
    name = f"uniform_water_{dim}d_upwfac{upwfac:g}_{delt:g}s"
    m = outlet_box(dim, upwfac, delt, name)
    folder = run(m, name, f"RST 0 {name}.rst\n")
    if not folder:
        continue
    u = mk.restart_species(os.path.join(folder, f"{name}.rst"), len(m.nodes), len(NAMES))
    # The module's water (its H and O are the speciated water's) at every
    # node; chloride and sodium as they entered.
    worst = max([(max(u[k]) - min(u[k])) / max(u[k]) for k in map(NAMES.index, ("H2O", "Cl", "Na"))] +
                [abs(v - START[k]) / START[k] for k in map(NAMES.index, ("Cl", "Na")) for v in u[k]])
    print(f"{name}: departed from the water by {worst:.2e} of its values")
    if not worst <= 1.0e-9:
        checks.fail(f"{name}: the nodes departed from the uniform water by {worst:.3e} of its "
                    "values")

for upwfac in (0.0, 1.0):
    name = f"salt_pool_outlet_upwfac{upwfac:g}"
    m = outlet_box(3, upwfac, 60.0, name, pool=True)
    folder = run(m, name)
    if not folder:
        continue
    nod = os.path.join(folder, f"{name}.nod")
    blocks, lengths = mk.blocks(nod), mk.durations(nod)
    fluid = mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT"))
    solute = [r for r in mk.table(os.path.join(folder, "NODEWISE_SOLUTE_MASS.DAT"))
              if int(r[0]) == CL + 1]
    if not len(blocks) == len(fluid) == len(solute) == m.maxstp:
        checks.fail(f"{name}: {len(blocks)} node blocks, {len(fluid)} and {len(solute)} outlet "
                    "records")
        continue
    column = 5 + CL  # N, X, Y, Z, P, the species
    outlet = [next(r[column] for r in rows if int(r[0]) == m.outlet) for _, _, rows in blocks]
    low = min(outlet)
    if low < START[CL] * (1.0 - 1.0e-6) or max(outlet) > POOL[CL]:
        checks.fail(f"{name}: the outlet's chloride ranged from {low:.6e} to {max(outlet):.6e}, "
                    f"outside the fresh water's {START[CL]:.6e} and the pool's {POOL[CL]:.6e}")
    for (step, _, _), water, load, cl in zip(blocks, fluid, solute, outlet):
        if abs(load[2] - water[1] * cl) > 1.0e-6 * abs(water[1] * cl):
            checks.fail(f"{name}, step {step}: {load[2]:.7e} kg/s of chloride left at the "
                        f"outlet, its water {water[1]:.7e} kg/s times its chloride {cl:.7e}")
            break
    v = brick_volumes(m)

    def held(rows):
        return sum(v[int(r[0]) - 1] * BOX_POR * m.water_density(r) * r[column] for r in rows)

    supplied = sum((BOX_INFLOW * START[CL] + load[2]) * length
                   for load, length in zip(solute, lengths))
    start = [[n, 0.0, 0.0, 0.0, 0.0] + [s.initial[n - 1] for s in m.species]
             for n in range(1, len(m.nodes) + 1)]
    gained = held(blocks[-1][2]) - held(start)
    pool_cl = held(start) - sum(v) * BOX_POR * RHOW * START[CL]
    print(f"{name}: outlet chloride {low:.6e} to {max(outlet):.6e}; held less supplied "
          f"{(gained - supplied) / pool_cl:.2e} of the pool's chloride")
    if abs(gained - supplied) > 1.0e-3 * pool_cl:
        checks.fail(f"{name}: the nodes gained {gained:.7e} kg of chloride, the inflow and the "
                    f"outlet supplied {supplied:.7e}")


checks.finish()
