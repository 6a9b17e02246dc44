"""A step whose solution diverges ends the run before anything of it is
reacted or written.

The rewetting column: 1 m long (2 x 21 nodes, 0.05 m wide), porosity 0.25,
permeability 1e-11 m2, compressible (COMPMA 1e-8, COMPFL 4.47e-10), water
entering through sources at x = 0 (1e-6 m/s; 50 C into ground of 12 C, a
sodium chloride water of 10 mmol/kgw into one of 1 mmol/kgw), its outlet
at x = 1 m held at -5000 Pa and, by a boundary block, at -1e8 Pa from 1000
to 3000 s; unsaturated (residual saturation 0, alpha 1 /m, n 4), steps of
250 s to 5000 s.  Solved in one pass (ITRMAX 1) the drying outlet's step
diverges: the pressures reach some 1e15 Pa, where the boundaries, the
initial pressures, gravity and the sources give at most 0 Pa above (the
sources' pressure across an element is some 1e-3 Pa) and -1e8 Pa below.

Rows, each with heat alone and with solutes and heat (the reaction module):
- ITRMAX 1: the run stops (exit status 1) at the first step beyond the
  bounds, each sign on its own: 1e3 times the largest of 1e5 Pa and the
  highest pressure the model can make (1e8 Pa), and 1e3 times the lowest
  (-1e11 Pa): the suction held at the outlet does not widen the bound of
  the pressures above 0.  The report is a run-time error's (not an input
  error's), naming the step, a node, its pressure (beyond 1e8 Pa), the
  bound (1e8 Pa, worked out here from the rule) and ITRMAX as the way out.
  The step is not written: the node file ends with the step before it,
  whose pressures lie within the bounds; and the module never sees it (no
  module error, where without the rule the module stops at the pressure it
  is given).
- ITRMAX 30 (the neighbour that holds): the run ends normally, every
  pressure within the rule's bounds and every temperature within the
  model's 12 to 50 C.
- Valid runs of every case and example pass the rule (the whole suite).

The temperature bound (heat alone, no module), 12 to 50 C given, so 38 C
below and above them:
- a strip 1 m long of 50 elements (0.02 m), steady flow at a pore velocity
  of 1e-4 m/s, water of 50 C entering at x = 0, whose temperature is held
  there and, at 12 C, at x = 1 m, no conduction, dispersivity 1e-4 m (an
  element Peclet number of 200), steps of 1e5 s: under Galerkin weighting
  (UPWFAC 0) its temperatures swing beyond 88 C, and the run stops at the
  first step beyond the bound, naming the step, a node, its temperature,
  the range and the bound, ITRMAX and UPWFAC; the node file ends with the
  step before, within the bound.  Beside it UPWFAC 1, which ends normally
  within 12 to 50 C.
- the column of heat alone of ITRMAX 30 with an energy source of 20 W at
  x = 0.5 m that a boundary block ends at 2000 s: the heat it made stays
  above 88 C after it, and the run ends normally (before, the step after
  the block stopped as diverged)."""
import math
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "advect.kri")
POR, PERM, ALPHA, WIDTH = 0.25, 1.0e-11, 0.02, 0.05
RHOW, CW, RHOS, CS, SIGMAW, SIGMAS = 1000.0, 4182.0, 2650.0, 900.0, 0.6, 3.0
T0, T1 = 12.0, 50.0
NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
START, FEED = mk.salt_water(1.0, NAMES), mk.salt_water(10.0, NAMES)
HELD, DRY = -5000.0, -1.0e8
# The rule, each sign on its own: 1e3 times the largest of 1e5 Pa and the
# highest pressure the model can make, the highest of 0 and the initial and
# specified pressures plus twice RHOW0 |g| times the extent (no gravity
# here) and the sources' pressure across an element (1e-8 kg/s of water
# through the 1 m thickness of 1e-11 m2: some 1e-3 Pa); below, 1e3 times the
# lowest likewise.
BOUND = 1.0e3 * max(1.0e5, 0.0)
LOW_BOUND = -1.0e3 * max(1.0e5, abs(DRY))


def column(kind, itrmax, name):
    m = mk.Model(f"Diverging steps: {name}", kind="ENERGY" if kind == "heat" else "BOTH")
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = CW, CS, RHOS, SIGMAS, RHOW
    m.box_2d([0.05 * i for i in range(21)], [0.0, WIDTH], 1.0, POR,
             lambda e, c: [PERM, PERM, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
    m.unsaturated = True
    m.swcc = (0.0, 1.0, 4.0) * 2
    m.compma, m.compfl = 1.0e-8, 4.47e-10
    species, inflow, standing = [], [], []
    if kind == "both":
        species += [mk.Species(n, sigmaw=1.0e-9, initial=START[k], critu=1.0e-12)
                    for k, n in enumerate(NAMES)]
        inflow += FEED
        standing += START
    species.append(mk.Species("Temperature" if kind == "heat" else "ENERGY", sigmaw=SIGMAW,
                              visc0=0.0 if kind == "both" else 1.0, initial=T0, critu=1.0e-6))
    inflow.append(T1)
    standing.append(T0)
    m.species = species
    m.visc = 1.0 if kind == "heat" else 1.0e-3
    m.itrmax, m.critp = itrmax, 1.0
    m.maxstp, m.delt, m.timmax = 100, 250.0, 5000.0
    m.nprcyc = m.ncolpr = m.lcolpr = 1
    m.pbcfac = 1.0e-3
    m.initial_pressure = HELD
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    outlet = m.nodes_where(lambda x, y: x == 1.0)
    m.fluid_sources = [(n, RHOW * 1.0e-6 * WIDTH / len(inlet), inflow) for n in inlet]
    m.specified_pressures = [(n, HELD, standing) for n in outlet]
    values = " ".join(f"{u:.15E}" for u in standing)
    block = lambda t, p: f"{t}\n{len(outlet)} 0 0 0\n" + "".join(  # noqa: E731
        f"{n} {p:.15E} {values}\n" for n in outlet) + "0\n"
    tbc = block(1000.0, DRY) + block(3000.0, HELD) + "END\n"
    return m, tbc


def write(m, name, tbc):
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name, extra_list=f"TBC 0 {name}.tbc\n")
    with open(os.path.join(folder, f"{name}.tbc"), "w") as f:
        f.write(tbc)
    if any(s.name == "Na" for s in m.species):
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(checks.binary)), "kestrim.dat"),
                    folder)
        shutil.copy(SCRIPT, os.path.join(folder, "advect.kri"))
    return folder


def stop_report(text, *marks):
    """The step, the node and the number after each of `marks` that the
    report of a stopped step gives ("Time step N, node M: ..."), or None."""
    try:
        message = text[text.index("Time step "):]
        return (int(message.split()[2].rstrip(",")),
                int(message.split("node ")[1].split(":")[0]),
                *[mk.number(message.split(mark)[1].split()[0].rstrip(",")) for mark in marks])
    except (ValueError, IndexError):
        return None


for kind in ("heat", "both"):
    # One pass: the drying outlet's step diverges and stops the run.
    name = f"one_pass_{kind}"
    m, tbc = column(kind, 1, name)
    folder = write(m, name, tbc)
    status, console = mk.run(checks.binary, folder)
    text = " ".join(console.split())
    said = [w for w in ("diverged", "ITRMAX", "neither reacted nor written") if w not in text]
    # A failure of the run itself, headed as such.
    if (status != 1 or said or "Normal Model Termination" in console
            or " *** Run-Time Error ***\n     Data Set TER\n" not in console):
        checks.fail(f"{name}: exit status {status}, missing {said}:\n{console[-2500:]}")
        continue
    if "SetPressure" in console or "Reaction module failed" in console:
        checks.fail(f"{name}: the module took the diverged step:\n{console[-2500:]}")
    report = stop_report(text, "the pressure ", "lies beyond ")
    if report is None:
        checks.fail(f"{name}: no step, node, pressure and bound in:\n{console[-2500:]}")
        continue
    step, node, pressure, bound = report
    if abs(bound - BOUND) > 1e-6 * BOUND or not abs(pressure) > BOUND:
        checks.fail(f"{name}: pressure {pressure} against the bound {bound}, not beyond "
                    f"{BOUND}")
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    written = [b[0] for b in blocks]
    if written != list(range(1, step)):
        checks.fail(f"{name}: the node file holds steps {written}, stopped at step {step}")
    elif any(not LOW_BOUND <= r[3] <= BOUND for b in blocks for r in b[2]):
        checks.fail(f"{name}: a written step holds a pressure beyond {LOW_BOUND} to {BOUND}")
    if not 1 <= node <= len(m.nodes):
        checks.fail(f"{name}: node {node} named")
    print(f"{name}: stopped at step {step}, node {node}, {pressure:.3e} Pa beyond {bound:.1e}")

    # Outer iterations: the same column runs to its end within the bounds.
    name = f"iterated_{kind}"
    m, tbc = column(kind, 30, name)
    folder = write(m, name, tbc)
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: run failed ({status}):\n{console[-2500:]}")
        continue
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    tc = 4 + len(m.species) - 1
    p = max(r[3] for b in blocks for r in b[2])
    low = min(r[3] for b in blocks for r in b[2])
    t = [r[tc] for b in blocks for r in b[2]]
    if len(blocks) != 20 or p > BOUND or low < LOW_BOUND or min(t) < T0 - 0.5 or \
            max(t) > T1 + 0.5:
        checks.fail(f"{name}: {len(blocks)} steps, P {low} to {p}, temperatures {min(t)} to "
                    f"{max(t)}")
    print(f"{name}: {len(blocks)} steps, P {low:.3e} to {p:.3e} Pa, T {min(t):.2f} to "
          f"{max(t):.2f}")

# --- The temperature bound --------------------------------------------------
TEMPERATURE_BOUND = (T0 - (T1 - T0), T1 + (T1 - T0))


def strip(upwfac, name):
    """The strip between held temperatures (heat alone)."""
    m = mk.Model(f"Diverging steps: {name}", kind="ENERGY")
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = CW, CS, RHOS, 0.0, RHOW
    xs = [0.02 * i for i in range(51)]
    m.box_2d(xs, [0.0, 0.1], 1.0, POR, lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [1.0e-4] * 4,
             order="yx")
    inlet, outlet = m.nodes_where(lambda x, y: x == 0.0), m.nodes_where(lambda x, y: x == 1.0)
    m.species = [mk.Species("Temperature", sigmaw=0.0, initial=T0, critu=1.0e-3)]
    m.species[0].specified = [(n, T1) for n in inlet] + [(n, T0) for n in outlet]
    m.visc = 1.0e-3
    m.fluid_sources = [(n, RHOW * POR * 1.0e-4 * 0.1 / len(inlet), [T1]) for n in inlet]
    m.specified_pressures = [(n, 0.0, [T0]) for n in outlet]
    m.upwfac, m.steady_flow = upwfac, True
    m.maxstp, m.delt = 3, 1.0e5
    m.nprcyc = m.ncolpr = m.lcolpr = 1
    return m


for upwfac in (0.0, 1.0):
    name = f"strip_upwfac_{upwfac:g}"
    m = strip(upwfac, name)
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name)
    status, console = mk.run(checks.binary, folder)
    text = " ".join(console.split())
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    temperatures = [r[4] for b in blocks for r in b[2]]
    low, high = (min(temperatures), max(temperatures)) if temperatures else (None, None)
    if upwfac == 1.0:
        if status != 0 or len(blocks) != m.maxstp or low < T0 - 1e-3 or high > T1 + 1e-3:
            checks.fail(f"{name}: status {status}, {len(blocks)} steps, T {low} to {high}:\n"
                        f"{console[-1500:]}")
        print(f"{name}: {len(blocks)} steps, T {low:.3f} to {high:.3f}")
        continue
    said = [w for w in ("the temperature", "12.00000 to 50.00000", "allows 38.00000",
                        "ITRMAX", "UPWFAC", "neither reacted nor written") if w not in text]
    report = stop_report(text, "the temperature ")
    if report is None:
        checks.fail(f"{name}: no step, node and temperature in:\n{console[-2500:]}")
        continue
    step, node, temperature = report
    if status != 1 or said or "Normal Model Termination" in console:
        checks.fail(f"{name}: exit status {status}, missing {said}:\n{console[-2500:]}")
    if TEMPERATURE_BOUND[0] <= temperature <= TEMPERATURE_BOUND[1]:
        checks.fail(f"{name}: the temperature {temperature} named lies within the bound")
    if [b[0] for b in blocks] != list(range(1, step)):
        checks.fail(f"{name}: the node file holds steps {[b[0] for b in blocks]}, stopped at "
                    f"step {step}")
    elif temperatures and not TEMPERATURE_BOUND[0] <= low <= high <= TEMPERATURE_BOUND[1]:
        checks.fail(f"{name}: a written step holds temperatures {low} to {high}")
    print(f"{name}: stopped at step {step}, node {node}, {temperature:.2f} C beyond "
          f"{TEMPERATURE_BOUND}; steps written up to {high} C")

# An energy source that a boundary block ends leaves its heat: no bound
# after it.
HEAT_SOURCE = 400.0  # W
name = "ended_heat_source"
m, _ = column("heat", 30, name)
middle = m.node_at(0.5, 0.0)
m.species[0].sources = [(middle, HEAT_SOURCE)]
folder = write(m, name, f"2000.0\n0 0 0 1\n{middle} 0.0\n0\nEND\n")
status, console = mk.run(checks.binary, folder)
blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
after = [max(r[4] for r in rows) for _, t, rows in blocks if t > 2000.0]
if status != 0 or "Normal Model Termination" not in console or len(blocks) != 20:
    checks.fail(f"{name}: status {status}, {len(blocks)} steps:\n{console[-2500:]}")
elif not after or after[0] <= TEMPERATURE_BOUND[1]:
    checks.fail(f"{name}: after the source ended the column holds at most {after[:1]} C, within "
                f"the bound {TEMPERATURE_BOUND}: no test of it")
else:
    print(f"{name}: {len(blocks)} steps, {after[0]:.2f} C after the source ended")

# --- A pumping well that dries ------------------------------------------------
# An aquifer heat store in a radial section (x the radius, the thickness 2 pi
# r): 13 m of aquifer (2.6e-12 m2, porosity 0.25, COMPMA 1e-9) under 1 m of
# caprock (1e-17 m2) from the well radius of 0.1 m to 200 m, the first ring
# 5 cm wide, its outer edge held at the hydrostatic pressure of 1.9e5 Pa at
# the aquifer's top; UNSATURATED (residual
# saturation 0.1, alpha 1 /m, n 2), gravity, ITRMAX 20.  The 14 well nodes
# inject 5 kg/s of 60 C water into ground of 12 C for 90 days; a boundary
# block then makes them pump 5 kg/s.
DAY = 86400.0
WELL_RATE, LAYERS, RW, RADIUS, RINGS, HEIGHT = 5.0, 13, 0.1, 200.0, 30, 13.0
STORE_PERM, CAPROCK, STORE_POR, TOP, HOT = 2.6e-12, 1.0e-17, 0.25, 1.9e5, 60.0
STORE_SS = 4.47e-10 * STORE_POR + (1.0 - STORE_POR) * 1.0e-9


def heat_store(name, step, ats=None):
    """The store with steps of `step` s (and the adaptive time-step file
    `ats`, the step growing by 2 each step up to `step`)."""
    m = mk.Model(f"Diverging steps: {name}", kind="ENERGY")
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = CW, CS, RHOS, 2.5, RHOW
    radii = [RW] + [RW + 0.05 * ((RADIUS - RW) / 0.05) ** (i / RINGS) for i in range(RINGS + 1)]
    zs = [HEIGHT * j / LAYERS for j in range(LAYERS + 1)] + [HEIGHT + 1.0]
    m.dim, m.regular = 2, None
    m.nodes = [(r, z, 2.0 * math.pi * r, STORE_POR) for r in radii for z in zs]
    node = lambda i, j: 1 + j + len(zs) * i  # noqa: E731  ring i, layer j
    m.elements = [([node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)],
                   [STORE_PERM if j < LAYERS else CAPROCK] * 2 + [0.0, 1.0, 1.0, 0.1, 0.1])
                  for i in range(len(radii) - 1) for j in range(len(zs) - 1)]
    m.unsaturated = True
    m.swcc = (0.1, 1.0, 2.0) * 2
    m.compma, m.compfl = 1.0e-9, 4.47e-10
    m.gravity = (0.0, -9.81)
    m.species = [mk.Species("Temperature", sigmaw=SIGMAW, initial=T0, critu=1.0e-2)]
    m.visc = 1.0  # the temperature law's viscosity
    m.itrmax, m.critp = 20, 10.0
    m.maxstp, m.delt, m.timmax = 100000, step, 180.0 * DAY
    if ats is not None:
        m.ndtcyc, m.dtfact, m.dtmax = 1, 2.0, step
    m.nprcyc = m.ncolpr = m.lcolpr = 1
    m.cbudg = "Y"
    m.pbcfac = 1.0e-3
    hydrostatic = lambda z: TOP + RHOW * 9.81 * (HEIGHT - z)  # noqa: E731
    m.initial_pressure = [hydrostatic(y) for (x, y, z, p) in m.nodes]
    m.well = [node(0, j) for j in range(LAYERS + 1)]
    share = [WELL_RATE / LAYERS * (0.5 if j in (0, LAYERS) else 1.0) for j in range(LAYERS + 1)]
    m.fluid_sources = [(n, q, [HOT]) for n, q in zip(m.well, share)]
    m.specified_pressures = [(node(len(radii) - 1, j), hydrostatic(z), [T0])
                             for j, z in enumerate(zs)]
    tbc = f"{90.0 * DAY}\n0 0 {len(m.well)} 0\n" + "".join(
        f"{n} {-q:.15E}\n" for n, q in zip(m.well, share)) + "0\nEND\n"
    folder = write(m, name, tbc) if ats is None else None
    if ats is not None:
        folder = os.path.join(checks.scratch, name)
        m.write(folder, name, extra_list=f"TBC 0 {name}.tbc\nATS 0 {name}.ats\n")
        for ext, text in (("tbc", tbc), ("ats", ats)):
            with open(os.path.join(folder, f"{name}.{ext}"), "w") as f:
                f.write(text)
    return m, folder


def store_volumes(m):
    """The nodes' volumes of the radial section: each rectangle's share of
    each corner, its thickness (2 pi r) taken along the element as the
    elements take it (linear in r)."""
    volumes = [0.0] * len(m.nodes)
    for corners, _ in m.elements:
        for c in corners:
            r, z, b, _ = m.nodes[c - 1]
            other = [m.nodes[d - 1] for d in corners if m.nodes[d - 1][1] == z and d != c][0]
            heights = [m.nodes[d - 1][1] for d in corners]
            dr, dz = abs(other[0] - r), max(heights) - min(heights)
            volumes[c - 1] += dz / 2.0 * dr * (2.0 * b + other[2]) / 6.0
    return volumes


# One-day steps: the first pumping step that takes more water than reaches
# the well draws a well node's water below zero, and the run stops there
# (before, its well went to -1e13 Pa and on to -9e14 Pa by day 180 and the
# run ended normally: the caprock's permeability set the pressure bound
# near 1e18 Pa).
name = "store_1_day"
m, folder = heat_store(name, DAY)
status, console = mk.run(checks.binary, folder)
text = " ".join(console.split())
said = [w for w in ("the water it holds fell below zero", "its fluid sink takes",
                    "shorten the time steps", "smaller rate", "neither reacted nor written")
        if w not in text]
step, node, water = stop_report(text, "below zero (") or (None, None, None)
blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
if (status != 1 or said or step is None or "Normal Model Termination" in console
        or " *** Run-Time Error ***\n     Data Set TER\n" not in console):
    checks.fail(f"{name}: exit status {status}, missing {said}:\n{console[-2500:]}")
elif node not in m.well or not water < 0.0 or step <= 90 or \
        [b[0] for b in blocks] != list(range(1, step)):
    checks.fail(f"{name}: step {step}, node {node} (well {m.well}), water {water}; the node file "
                f"holds steps {[b[0] for b in blocks][-3:]}")
else:
    print(f"{name}: stopped at step {step}, well node {node}, {water:.4g} kg of water")

# Six-hour steps (the neighbour that runs): every pressure of the well above
# 0, and the water the section holds against what the well and the outer
# edge gave, each from its own file: the well's rates as given, the edge's
# flows from NODEWISE_FLUID_MSSS.DAT, every step.
name = "store_6_hours"
m, folder = heat_store(name, DAY / 4.0)
status, console = mk.run(checks.binary, folder)
blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
if status != 0 or "Normal Model Termination" not in console or len(blocks) != 720:
    checks.fail(f"{name}: status {status}, {len(blocks)} steps:\n{console[-2500:]}")
else:
    volumes = store_volumes(m)
    held = lambda rows: sum(volumes[int(r[0]) - 1] * (STORE_POR + STORE_SS * r[3]) * RHOW  # noqa
                            for r in rows)
    start = [[n, 0.0, 0.0, p] for n, p in enumerate(m.initial_pressure, 1)]
    edge = sum(r[1] for r in mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT"))
               if int(r[0]) in {n for n, _, _ in m.specified_pressures}) * m.delt
    well = WELL_RATE * 90.0 * DAY - WELL_RATE * 90.0 * DAY
    stored = held(blocks[-1][2]) - held(start)
    throughput = 2.0 * WELL_RATE * 90.0 * DAY
    lowest = min(r[3] for _, _, rows in blocks for r in rows if int(r[0]) in m.well)
    if abs(stored - (well + edge)) > 1.0e-5 * throughput or not lowest > 0.0:
        checks.fail(f"{name}: stored {stored} kg against {well + edge} kg from the well and the "
                    f"edge; the lowest pressure at the well {lowest} Pa")
    print(f"{name}: {len(blocks)} steps, stored {stored:.6e} kg against {well + edge:.6e} kg "
          f"({(stored - well - edge) / throughput:.1e} of the throughput), well above "
          f"{lowest:.0f} Pa")

# One-day steps with an adaptive time-step file (dtmin 6 h, DTFACT 2 up to a
# day): the step where a well node's water runs out is shortened and computed
# again, and the run ends normally.
name = "store_adaptive"
m, folder = heat_store(name, DAY, ats=f"100 {DAY / 4.0} F\n100\n")
status, console = mk.run(checks.binary, folder)
blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
shortened = console.count("WATER OF A NODE RUNS OUT ON TIMESTEP")
lowest = min((r[3] for _, _, rows in blocks for r in rows if int(r[0]) in m.well), default=None)
if status != 0 or "Normal Model Termination" not in console or not shortened or \
        not blocks or blocks[-1][1] != 180.0 * DAY or not lowest > 0.0:
    checks.fail(f"{name}: status {status}, {shortened} steps shortened, the well above {lowest} "
                f"Pa:\n{console[-2500:]}")
else:
    print(f"{name}: {len(blocks)} steps, {shortened} shortened where a well node's water ran "
          f"out, the well above {lowest:.0f} Pa")
checks.finish()
