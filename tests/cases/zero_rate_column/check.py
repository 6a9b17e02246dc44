"""A freshening column whose cells' kinetic rates are exactly zero.

A strip 1 m long of 24 quadrilaterals (50 nodes, porosity 0.25) holds sea
water (Na, K, Mg, Ca and chloride) in a sediment with a cation exchanger of
10 mmol of sites per kg of pore water, equilibrated with the sea water
(EXCHANGE 1 -equilibrate 1); a fresh water of 2 mmol/kgw CaCl2 flows in at
x = 0 with steady flow, half a cell a step, for 4 pore volumes.  Every
cell also takes KINETICS 1, a reactant whose rate is exactly 0 (the cells
are kept at their first equilibrium without an integration).

Checked against theory, at the outlet node (x = 1 m):
- chloride, which nothing holds back, has fallen half way from the sea water
  to the fresh water at 1 pore volume (within 0.05 of the drop);
- the calcium front (the fresh water's calcium passing half its inflow
  value) arrives at 1 + (CEC - 2 CaX2(0)) / (2 Ca_in) pore volumes
  (within 0.1): the inflowing calcium fills the sites that sodium,
  potassium and magnesium held.  CaX2(0), the calcium held at the start, is
  worked out here from the sea water with the exchange constants of the
  database (Gaines-Thomas, after Bruggenwert and Kamphorst 1982) and the
  extended Debye-Hueckel activity coefficients (ion sizes and b of Truesdell
  and Jones 1974) with A and B of water at 20 C from its density and
  dielectric constant (Malmberg and Maryott 1956).
And the run is repeated with the rate 1e-20 * TIME, which the integrator
integrates (the reactant has no moles to react): every node value of every
step equals that of the run with zero rates, to 1e-6 of each species'
largest value (the node file carries 7 digits); H and O beyond the water's
own and the charge, small differences of large amounts, to 1e-10 kg per kg
of solution.  Before a zero-rate cell kept its exchanger's new state, the
exchanger held its first loading for ever and the column kept releasing
sodium: no calcium front."""
import math
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
database = os.path.join(os.path.dirname(os.path.abspath(checks.binary)), "kestrim.dat")
NAMES = ["H2O", "H", "O", "Charge", "Ca", "Cl", "K", "Mg", "Na"]
POR, RHO, L, W = 0.25, 1000.0, 1.0, 0.1
NX = 24                      # elements along the column
V = L / NX / 2.0 / 1000.0    # pore velocity: half a cell in a step of 1000 s
STEPS = 192                  # 4 pore volumes
CEC, CA_IN = 10.0, 2.0       # mmol/kgw
SCRIPT = open(os.path.join(here, "advect.kri")).read()


def exchanger_calcium():
    """CaX2 of the exchanger equilibrated with the sea water, mmol/kgw."""
    t = 20.0
    tk = t + 273.15
    eps = 87.740 - 0.40008 * t + 9.398e-4 * t ** 2 - 1.410e-6 * t ** 3
    rho = 0.998207  # g/cm3 at 20 C
    a_dh = 1.82483e6 * math.sqrt(rho) / (eps * tk) ** 1.5
    b_dh = 50.2916 * math.sqrt(rho) / math.sqrt(eps * tk)
    # mmol/kgw, charge, ion size (Angstrom), b; log K of the exchange species.
    ions = {"Na": (486.2, 1, 4.0, 0.075, 0.0), "K": (10.6, 1, 3.5, 0.015, 0.699),
            "Mg": (54.7, 2, 5.5, 0.200, 0.602), "Ca": (10.7, 2, 5.0, 0.165, 0.796)}
    chloride = sum(m * z for m, z, _, _, _ in ions.values())  # the charge balance
    mu = 0.5e-3 * (sum(m * z * z for m, z, _, _, _ in ions.values()) + chloride)

    def activity(m, z, a, b):
        return 1e-3 * m * 10.0 ** (-a_dh * z * z * math.sqrt(mu) / (1.0 + b_dh * a * math.sqrt(mu))
                                   + b * mu)

    # Equivalent fractions K a(ion) a(X-)^z add up to 1.
    def fractions(ax):
        return {k: 10.0 ** lk * activity(m, z, a, b) * ax ** z
                for k, (m, z, a, b, lk) in ions.items()}
    ax = mk.bisect(lambda x: sum(fractions(10.0 ** x).values()) - 1.0, -6.0, 6.0)
    return fractions(10.0 ** ax)["Ca"] * CEC / 2.0


def model(water, fresh, steps):
    m = mk.Model("Fresh water flushing sea water from an exchanger")
    m.box_2d([L * i / NX for i in range(NX + 1)], [0.0, W], 1.0, POR,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0, 0.02, 0.02, 0.002, 0.002], order="yx")
    m.species = [mk.Species(n, initial=water[k], critu=1.0e-14) for k, n in enumerate(NAMES)]
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    m.fluid_sources = [(n, POR * RHO * V * W / len(inlet), fresh) for n in inlet]
    m.specified_pressures = [(n, 0.0, water) for n in m.nodes_where(lambda x, y: x == L)]
    m.pbcfac = 1.0e-2
    m.steady_flow = True
    m.maxstp, m.delt = steps, 1000.0
    m.ncolpr = m.nprcyc = 1
    return m


def run(m, name, script):
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name)
    shutil.copy(database, folder)
    with open(os.path.join(folder, "advect.kri"), "w") as f:
        f.write(script)
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: run failed ({status}):\n{console[-3000:]}")
        return None, console
    return folder, console


def listed(console, title):
    rows = console.split("\n")
    at = [i for i, r in enumerate(rows) if r.startswith(title)]
    if not at:
        checks.fail(f"{title!r} not listed:\n{console[-2000:]}")
        return [0.0] * len(NAMES)
    return [float(r.split()[1]) for r in rows[at[0] + 1:at[0] + 1 + len(NAMES)]]


# The two waters in the species, as the set-up lists solution 1: the
# script as it is, and with the fresh water as solution 1.
placeholder = [1.0] + [0.0] * (len(NAMES) - 1)
_, console = run(model(placeholder, placeholder, 0), "sea", SCRIPT)
SEA = listed(console, " Solution 1 of")
swapped = SCRIPT.replace("SOLUTION 1 sea", "SOLUTION 3 sea").replace("SOLUTION 2 fresh",
                                                                     "SOLUTION 1 fresh")
_, console = run(model(placeholder, placeholder, 0), "fresh", swapped)
FRESH = listed(console, " Solution 1 of")
gfw = {"Ca": 40.078, "Cl": 35.45}
salt = 1.0 + 1e-6 * (CA_IN * gfw["Ca"] + 2.0 * CA_IN * gfw["Cl"])  # kg per kg of water
for name, mmol in (("Ca", CA_IN), ("Cl", 2.0 * CA_IN)):
    by_hand = 1e-6 * mmol * gfw[name] / salt
    if abs(FRESH[NAMES.index(name)] - by_hand) > 1e-4 * by_hand:
        checks.fail(f"fresh water {name}: {FRESH[NAMES.index(name)]}, by hand {by_hand}")

results = {}
for name, script in (("zero", SCRIPT), ("tiny", SCRIPT.replace("SAVE 0", "SAVE 1e-20 * TIME"))):
    folder, _ = run(model(SEA, FRESH, STEPS), name, script)
    if folder:
        results[name] = mk.blocks(os.path.join(folder, f"{name}.nod"))

if "zero" in results:
    # The outlet node at y = 0 (columns N X Y P and the species).
    times, cl, ca = [], [], []
    for step, time, rows in results["zero"]:
        row = [r for r in rows if r[1] == L and r[2] == 0.0][0]
        times.append(V * time / L)
        cl.append(row[4 + NAMES.index("Cl")])
        ca.append(row[4 + NAMES.index("Ca")])

    def crossing(values, level, after=0.0):
        """Pore volumes at which values first reach level (rising or
        falling) after the given pore volumes."""
        for k in range(1, len(values)):
            if times[k - 1] < after:
                continue
            a, b = values[k - 1] - level, values[k] - level
            if a == 0.0 or a * b < 0.0:
                return times[k - 1] + (times[k] - times[k - 1]) * a / (a - b)
        return None

    sea_cl, fresh_cl = SEA[NAMES.index("Cl")], FRESH[NAMES.index("Cl")]
    half = crossing(cl, 0.5 * (sea_cl + fresh_cl))
    if half is None or abs(half - 1.0) > 0.05:
        checks.fail(f"chloride half way at {half} pore volumes, expected 1 within 0.05")
    expected = 1.0 + (CEC - 2.0 * exchanger_calcium()) / (2.0 * CA_IN)
    # The sea water's calcium has left the outlet after 1.5 pore volumes.
    front = crossing(ca, 0.5 * FRESH[NAMES.index("Ca")], after=1.5)
    if front is None or abs(front - expected) > 0.1:
        checks.fail(f"calcium front at {front} pore volumes, expected {expected:.3f} within 0.1")

if len(results) == 2:
    zero, tiny = results["zero"], results["tiny"]
    if len(zero) != len(tiny) or len(zero) < STEPS:
        checks.fail(f"node blocks: {len(zero)} and {len(tiny)}")
    else:
        for k, name in enumerate(NAMES):
            column = 4 + k
            scale = 1e-4 if name in ("H", "O", "Charge") else max(
                abs(r[column]) for _, _, rows in zero for r in rows)
            worst = max(abs(a[column] - b[column])
                        for (_, _, ra), (_, _, rb) in zip(zero, tiny) for a, b in zip(ra, rb))
            if worst > 1e-6 * scale:
                checks.fail(f"{name}: zero and tiny rates differ by {worst:.2e} (scale {scale:.2e})")
checks.finish()
