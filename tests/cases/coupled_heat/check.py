"""Heat transport in the program with the reaction module.

The energy species is transported by the simulator; the reaction module's
components are the other species, before it, and its cells react at the
nodes' temperatures.  Properties as in the heat transport case: porosity
0.3, water of 1000 kg/m3 with CW 4182 J/(kg K) and conductivity 0.6
W/(m K), grains of 2650 kg/m3 with CS 840 J/(kg K) and 3.0 W/(m K); bulk
heat capacity (rho c) = 2.8128e6 J/(m3 K), the temperature travels at
  vT = porosity rho CW v / (rho c)
with the diffusivity (lambda + porosity rho CW alphaL v) / (rho c).

1. Heat alone along a strip 2 m long (100 quadrilaterals, direct solver,
   dispersivity 0.05 m): water of 20 C enters at x = 0 at a pore velocity of
   1e-5 m/s into ground at 10 C; steps of 1000 s to 1e5 s.  No chemistry:
   the run needs neither database nor script.  The front (the point half
   way between 10 and 20 C) is that of the Ogata-Banks solution with vT and
   the thermal diffusivity within 1 % of the column's length, and the
   profile within 0.2 C (implicit steps of 1000 s add a numerical
   dispersion vT^2 dt / 2 of 2 % of the diffusivity).
2. The same strip with a sodium chloride water beside the heat (species
   H2O, H, O, Charge, Cl, Na, then the energy species): water of 10 mmol/kgw
   enters water of 1 mmol/kgw.  Both fronts within 1 % of the column's
   length: the heat's as in 1, the sodium's that of Ogata-Banks with v and
   D = alphaL v + 1e-9 m2/s (numerical dispersion v^2 dt / 2 is 10 % of D,
   which moves the half-way point by far less).
3. A box at rest whose nodes keep 5 C and 45 C (no conduction, no flow); its
   cells dissolve a salt at 1e-11 mol/s per degree C: by hand, the sodium of
   a node at time t is 1e-11 T t mol in the cell's 0.25 L of water, a mass
   fraction of 1e-11 T t 22.99e-3 / 0.25.  The same box without the energy
   species reacts at 20 C."""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
here = os.path.dirname(os.path.abspath(__file__))
database = os.path.join(os.path.dirname(os.path.abspath(checks.binary)), "kestrim.dat")
POR, RHO, CW, SIGMAW = 0.3, 1000.0, 4182.0, 0.6
RHOS, CS, SIGMAS = 2650.0, 840.0, 3.0
RHOC = POR * RHO * CW + (1.0 - POR) * RHOS * CS
LAMBDA = POR * SIGMAW + (1.0 - POR) * SIGMAS
T0, T1 = 10.0, 20.0
V, ALPHA, LENGTH, WIDTH, DT, TEND = 1.0e-5, 0.05, 2.0, 0.05, 1000.0, 1.0e5
VT = POR * RHO * CW * V / RHOC
DTHERMAL = (LAMBDA + POR * RHO * CW * ALPHA * V) / RHOC
DSOLUTE = ALPHA * V + 1.0e-9
GFW = mk.GFW  # kg/mol, the database's


def run(m, name, script=None):
    """Runs the model, with the reaction script of this folder when named;
    returns the folder (None when the run failed) and the console."""
    folder = checks.run(m, name, os.path.join(here, script) if script else None)
    return folder, checks.console


def strip(title, kind):
    m = mk.Model(title, kind=kind)
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = CW, CS, RHOS, SIGMAS, RHO
    m.box_2d([LENGTH * i / 100 for i in range(101)], [0.0, WIDTH], 1.0, POR,
             lambda e, c: [1.0e-11, 1.0e-11, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
    m.pbcfac = 1.0e-3
    m.itrmax, m.critp = 20, 1.0e-6
    m.maxstp, m.delt, m.timmax = 200, DT, TEND
    m.ncolpr = m.lcolpr = m.nprcyc = 200
    return m


def crossing(points, level):
    """The x where the profile (x, value), in order of x, first falls
    through the level."""
    for (x0, v0), (x1, v1) in zip(points, points[1:]):
        if (v0 - level) * (v1 - level) <= 0.0 and v0 != v1:
            return x0 + (level - v0) * (x1 - x0) / (v1 - v0)
    return None


def check_front(what, points, v, d, low, high):
    """The half-way point of the profile against Ogata-Banks', within 1 % of
    the column's length; returns the largest difference of the profile as a
    fraction of the step high - low."""
    got = crossing(points, 0.5 * (low + high))
    expected = mk.bisect(lambda x: mk.ogata_banks(x, TEND, v, d) - 0.5, 0.0, LENGTH)
    if got is None or abs(got - expected) > 0.01 * LENGTH:
        failures.append(f"{what}: front at {got} m, Ogata-Banks {expected:.4f} m")
    worst = max(abs(u - (low + (high - low) * mk.ogata_banks(x, TEND, v, d)))
                for x, u in points) / (high - low)
    print(f"{what}: front at {got:.4f} m, Ogata-Banks {expected:.4f} m, "
          f"largest difference {worst:.4f} of the step")
    return worst


def last_profile(folder, name, column):
    """(x, value) of the nodes at y = 0 in the last block of the node file."""
    step, time, rows = mk.blocks(os.path.join(folder, f"{name}.nod"))[-1]
    if abs(time - TEND) > 1.0e-6 * TEND:
        failures.append(f"{name}: last block at {time} s, expected {TEND}")
    return [(row[1], row[column]) for row in rows if row[2] == 0.0]


# 1. Heat alone: no chemistry, no database or script needed.
m = strip("Heat along a strip, no chemistry", "ENERGY")
m.visc = 1.0  # the conversion factor of the temperature-dependent viscosity
m.species = [mk.Species("Temperature", sigmaw=SIGMAW, initial=T0, critu=1.0e-8)]
inlet = m.nodes_where(lambda x, y: x == 0.0)
m.fluid_sources = [(n, RHO * V * POR * WIDTH / len(inlet), [T1]) for n in inlet]
m.specified_pressures = [(n, 0.0, [T0]) for n in m.nodes_where(lambda x, y: x == LENGTH)]
m.species[0].specified = [(n, T1) for n in inlet]
folder, console = run(m, "heat")
if folder:
    if " Energy transport alone: no chemistry, the reaction module is not used" not in console:
        failures.append(f"heat: the console does not say there is no chemistry:\n{console[-2000:]}")
    if any(f.startswith("Advect_f90") for f in os.listdir(folder)):
        failures.append(f"heat: the reaction module wrote files: {sorted(os.listdir(folder))}")
    worst = check_front("heat alone", last_profile(folder, "heat", 4), VT, DTHERMAL, T0, T1)
    if worst * (T1 - T0) > 0.2:
        failures.append(f"heat alone: the profile differs by {worst * (T1 - T0):.3f} C")

# 2. A sodium chloride water beside the heat.
NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
start, feed = mk.salt_water(1.0, NAMES), mk.salt_water(10.0, NAMES)


def solute_and_heat(order):
    """The strip with the species in the given order of indices into NAMES
    and the energy species (index len(NAMES))."""
    m = strip("Heat and a sodium chloride water along a strip", "BOTH")
    m.visc = 0.0  # base viscosity: the temperature law alone
    species = [mk.Species(n, sigmaw=1.0e-9, initial=start[k], critu=1.0e-12)
               for k, n in enumerate(NAMES)]
    species.append(mk.Species("ENERGY", sigmaw=SIGMAW, visc0=1.0, initial=T0, critu=1.0e-8))
    m.species = [species[k] for k in order]
    inflow, standing = [(feed + [T1])[k] for k in order], [(start + [T0])[k] for k in order]
    m.fluid_sources = [(n, RHO * V * POR * WIDTH / len(inlet), inflow) for n in inlet]
    m.specified_pressures = [(n, 0.0, standing) for n in m.nodes_where(lambda x, y: x == LENGTH)]
    for k, one in enumerate(m.species):
        one.specified = [(n, inflow[k]) for n in inlet]
    return m


folder, console = run(solute_and_heat(range(len(NAMES) + 1)), "both", "column.kri")
if folder:
    na = 4 + NAMES.index("Na")
    check_front("heat beside the solute", last_profile(folder, "both", 4 + len(NAMES)), VT,
                DTHERMAL, T0, T1)
    check_front("sodium beside the heat", last_profile(folder, "both", na), V, DSOLUTE,
                start[NAMES.index("Na")], feed[NAMES.index("Na")])

# The energy species before the components is refused, saying where it goes.
m = solute_and_heat([len(NAMES)] + list(range(len(NAMES))))
folder = os.path.join(checks.scratch, "energy_first")
m.write(folder, "energy_first")
shutil.copy(database, folder)
shutil.copy(os.path.join(here, "column.kri"), os.path.join(folder, "advect.kri"))
status, console = mk.run(checks.binary, folder)
with open(os.path.join(folder, "energy_first.lst.refused")) as f:  # a refused start
    listing = f.read()
for text in ["     Data Set  3B", "Error: the energy species is species 1 of 7 in data set 3B; it "
             "must be the last, species 7, after the components of the reaction module (H2O, H, "
             "O, Charge, Cl, Na)", "     Abnormal Model Termination"]:
    if status != 1 or text not in listing:
        failures.append(f"energy species first: status {status}, {text!r} not in the listing:\n"
                        f"{listing[-1500:]}")

# 3. Cells at the nodes' temperatures: a box at rest, 5 C on the left, 45 C
#    on the right, no conduction; and the same box without an energy species.
BOX = ["H2O", "H", "O", "Charge", "Cl", "F", "K", "Na"]
water = mk.salt_water(1.0, BOX, ("K", "Cl"))
for name, kind in (("box_heat", "BOTH"), ("box_20C", "SOLUTE")):
    m = mk.Model("A salt dissolving by the temperature", kind=kind)
    m.box_2d([0.0, 0.1, 0.2, 0.3], [0.0, 0.1], 1.0, POR, lambda e, c: [1.0e-12] * 2 + [0.0] * 5,
             order="yx")
    m.cw, m.cs, m.rhos, m.sigmas = CW, CS, RHOS, 0.0
    m.species = [mk.Species(n, initial=water[k], critu=1.0e-12) for k, n in enumerate(BOX)]
    if kind == "BOTH":
        m.visc = 0.0
        temperatures = [5.0 if x < 0.15 else 45.0 for (x, y, z, p) in m.nodes]
        m.species.append(mk.Species("ENERGY", visc0=1.0, initial=temperatures, critu=1.0e-8))
    else:
        temperatures = [20.0] * len(m.nodes)
    m.specified_pressures = [(1, 0.0, water + ([temperatures[0]] if kind == "BOTH" else []))]
    m.steady_flow = True
    m.maxstp, m.delt = 4, 500.0
    folder, console = run(m, name, "box.kri")
    if not folder:
        continue
    na = 4 + BOX.index("Na")
    for step, time, rows in mk.blocks(os.path.join(folder, f"{name}.nod")):
        for row, temperature in zip(rows, temperatures):
            by_hand = 1.0e-11 * temperature * time * GFW["Na"] / 0.25
            if abs(row[na] - by_hand) > 1.0e-6 * by_hand:
                failures.append(f"{name}, node {row[0]:.0f} at {time} s: sodium {row[na]}, by "
                                f"hand {by_hand} (at {temperature} C)")
            if kind == "BOTH" and row[na + 1] != temperature:
                failures.append(f"{name}, node {row[0]:.0f} at {time} s: {row[na + 1]} C, "
                                f"expected {temperature} C")
    print(f"{name}: the cells reacted at their nodes' temperatures")

checks.finish()
