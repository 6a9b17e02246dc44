"""Upstream weighting of the transport equation: steady advection and
dispersion between two held concentrations, where the discrete answer is
known exactly.

A strip (2-D) or a bar (3-D) 1 m long of 50 elements (h = 0.02 m), uniform
flow along it at v = 1e-4 m/s, dispersivity 0.005 m (D = 5e-7 m2/s, grid
Peclet number v h / D = 4), concentration 1 held at x = 0 and 0 at x = 1 m,
steady transport.  The asymmetric weighting functions with the upstream
factor a add to each element the dispersion a v h / 2, so the nodal
equations are the central-difference equations of
    D' = D + a v h / 2,
whose solution is C_i = 1 - (r^i - 1) / (r^50 - 1), r = (1 + P/2) / (1 - P/2)
with P = v h / D'.  With a = 0 (Galerkin weighting, P = 4, r = -3) the
solution oscillates near the outlet; with a = 1 (P = 4/3, r = 5) it does
not.  Both are exact for the element integrals (the quadratic weighting
times constant gradients is integrated exactly by two Gauss points), so the
nodal concentrations must match to the 7 digits of the node file.

A tide turning the flow at a beach face: a vertical section 10 x 3 m (11 x 7
nodes), porosity 0.3, permeability 1e-11 m2, dispersivity 0.1 m,
unsaturated above its water table (residual saturation 0.05, alpha 1 /m, n
2); fresh water held inland (x = 0, below 2.2 m) at 12 C, its seaward face
(x = 10 m) sea-boundary nodes under a sea of mean level 2 m and a tide of
0.5 m and 44712 s, whose water enters at 30 C; heat alone, steps of 900 s,
80 steps (almost two tidal reversals), outer iterations to 5 Pa and 1e-3 C.
With the upstream test functions of the flow terms (unsaturated elements
under upstream weighting) the water they move between an element's nodes
carries its heat: every step, the heat the nodes hold (from the node file:
V (n S rho_w c_w + (1 - n) rho_s c_s) T) changes by what the energy budget
says entered and left, within 0.6 % of the step's throughput at the
specified pressures (the sum of the listing's lines: within 0.1 %), as with
Galerkin weighting (UPWFAC 0, the neighbour that held before), also with
a density law (warm water lighter by 0.375 kg/m3 per C, the water of a
node of the density of its temperature); no end remark says a budget does
not balance; and the flow turns (some face nodes' heat flux changes
sign).  UPWFAC 1 does not converge here: its outer
iterations cycle between two pressures where the flow turns
(docs/input.md, data set 5)."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
POR, RHO, V, ALPHA, H, NEL = 0.25, 1000.0, 1.0e-4, 0.005, 0.02, 50
WIDTH = 0.1


def discrete(i, upwfac):
    d = ALPHA * V + upwfac * V * H / 2.0
    p = V * H / d
    r = (1.0 + p / 2.0) / (1.0 - p / 2.0)
    return 1.0 - (r ** i - 1.0) / (r ** NEL - 1.0)


for dim in (2, 3):
    for upwfac in (0.0, 1.0):
        name = f"bar{dim}d_{'upstream' if upwfac else 'galerkin'}"
        m = mk.Model(f"Steady advection-dispersion, {dim}-D, UPWFAC {upwfac}")
        xs = [H * i for i in range(NEL + 1)]
        if dim == 2:
            m.box_2d(xs, [0.0, WIDTH], 1.0, POR,
                     lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [ALPHA] * 4, order="yx")
            ends = lambda x: m.nodes_where(lambda px, py: px == x)  # noqa: E731
            area = WIDTH
        else:
            m.box_3d(xs, [0.0, WIDTH], [0.0, WIDTH], POR,
                     lambda e, c: [1.0e-10] * 3 + [0.0] * 3 + [ALPHA] * 6)
            ends = lambda x: m.nodes_where(lambda px, py, pz: px == x)  # noqa: E731
            area = WIDTH * WIDTH
            m.psolver = mk.Solver("CG", 2000, 2, 1.0e-12)
            m.species[0].solver = mk.Solver("ORTHOMIN", 2000, 2, 1.0e-12)
        inlet, outlet = ends(0.0), ends(xs[-1])
        m.fluid_sources = [(n, RHO * POR * V * area / len(inlet), [1.0]) for n in inlet]
        m.specified_pressures = [(n, 0.0, [0.0]) for n in outlet]
        m.pbcfac = 1.0e-2
        m.species[0].specified = [(n, 1.0) for n in inlet] + [(n, 0.0) for n in outlet]
        m.upwfac = upwfac
        m.steady_flow = m.steady_transport = True
        folder = checks.run(m, name)
        if not folder:
            continue
        worst = 0.0
        for row in mk.blocks(os.path.join(folder, f"{name}.nod"))[-1][2]:
            i = round(row[1] / H)
            expected = discrete(i, upwfac)
            worst = max(worst, abs(row[-1] - expected))
            if abs(row[-1] - expected) > 1e-6 * max(1.0, abs(expected)):
                failures.append(f"{name}: node {row[0]:.0f} at x = {row[1]}: C = {row[-1]}, "
                                f"expected {expected}")
        print(f"{name}: largest difference {worst:.2e}")


# --- A tide turning the flow at a beach face --------------------------------
SL, SH = 10.0, 3.0
SPOR, SPERM, SALPHA = 0.3, 1.0e-11, 0.1
SCW, SRHOS, SCS, SSIGMAS = 4182.0, 2650.0, 900.0, 3.0
SEA, AMP, PERIOD = 2.0, 0.5, 44712.0
T_GROUND, T_SEA = 12.0, 30.0
DRWDU = -0.375  # the density law's row: warm water lighter, per C from 12 C
TIDE_ET_INP = f"""# A tide of 0.5 m about a sea level of 2 m; fresh sea water.
{AMP} 0.0 {PERIOD} 0.0 {SEA} 0.0 0.0
0.05 1.0 2.0 0.05 1.0 2.0
0.0 0 0.0 2 0.0
0.0 0.0 0.0
"""


def tidal_section(upwfac, name):
    m = mk.Model(f"Tide at a beach face, UPWFAC {upwfac}", kind="ENERGY")
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = SCW, SCS, SRHOS, SSIGMAS, RHO
    m.box_2d([SL * i / 10 for i in range(11)], [SH * j / 6 for j in range(7)], 1.0, SPOR,
             lambda e, c: [SPERM, SPERM, 0.0] + [SALPHA] * 4)
    m.gravity = (0.0, -9.8)
    m.unsaturated = True
    m.upwfac, m.pbcfac = upwfac, 1.0e-2
    m.species = [mk.Species("Temperature", sigmaw=0.6, visc0=1.0, initial=T_GROUND,
                            critu=1.0e-3)]
    m.visc = 1.0
    m.initial_pressure = [RHO * 9.8 * (SEA - y) for x, y, z, p in m.nodes]
    land = m.nodes_where(lambda x, y: x == 0.0 and y <= SEA + 0.2)
    face = m.nodes_where(lambda x, y: x == SL)
    m.specified_pressures = (
        [(n, RHO * 9.8 * (SEA + 0.2 - m.nodes[n - 1][1]), [T_GROUND]) for n in land]
        + [(-n, 0.0, [T_SEA]) for n in face])
    m.itrmax, m.critp = 60, 5.0
    m.maxstp, m.delt, m.timmax = 80, 900.0, 1.0e30
    m.nprcyc, m.cbudg = 1, "Y"
    m.ncolpr = m.lcolpr = 1
    return m


def energy_budgets(folder, name):
    """Per step of the listing's energy budgets: (stored, entered), the sums
    of its storage lines and of its production, source and boundary lines."""
    with open(os.path.join(folder, f"{name}.lst")) as f:
        lines = f.read().split("\n")
    result = []
    for i, line in enumerate(lines):
        if "E N E R G Y   B U D G E T      AFTER TIME STEP" in line:
            values = [mk.number(w.split()[0]) for w in lines[i + 1:i + 16]
                      if w.strip() and w.split()[0][0] in "-0123456789"]
            result.append((sum(values[:3]), sum(values[3:9])))
    return result


for upwfac, drwdu in ((0.0, 0.0), (0.5, 0.0), (0.5, DRWDU)):
    name = f"tide_upwfac_{upwfac}" + ("_density_law" if drwdu else "")
    m = tidal_section(upwfac, name)
    m.species[0].drwdu, m.species[0].urhow0 = drwdu, T_GROUND
    folder = checks.run(m, name, texts={"ET.INP": TIDE_ET_INP})
    if not folder:
        continue
    if "does not balance" in checks.console:
        checks.fail(f"{name}: the run ends with a budget remark:\n{checks.console[-1500:]}")
    volumes = mk.node_volumes(m)
    blocks = mk.blocks(os.path.join(folder, f"{name}.nod"))
    budgets = energy_budgets(folder, name)
    fluxes = mk.table(os.path.join(folder, "NODEWISE_SOLUTE_MASS.DAT"))
    per_step = len(m.specified_pressures)
    if not (len(blocks) == len(budgets) == m.maxstp and len(fluxes) == per_step * m.maxstp):
        checks.fail(f"{name}: {len(blocks)} node blocks, {len(budgets)} budgets, {len(fluxes)} "
                    f"boundary fluxes for {m.maxstp} steps")
        continue

    def heat(rows, drwdu=drwdu):
        return sum(volumes[int(r[0]) - 1] * (SPOR * r[-1] * (RHO + drwdu * (r[4] - T_GROUND)) * SCW
                                             + (1.0 - SPOR) * SRHOS * SCS) * r[4] for r in rows)

    previous, t0 = heat(blocks[0][2]), blocks[0][1]
    worst_held = worst_listed = 0.0
    signs = {}
    for j, (step, t1, rows) in enumerate(blocks):
        records = fluxes[j * per_step:(j + 1) * per_step]
        for r in records:
            if abs(r[2]) > 1.0:
                signs.setdefault(int(r[1]), set()).add(r[2] > 0.0)
        if j == 0:
            continue
        held = heat(rows)
        throughput = sum(abs(r[2]) for r in records)
        stored, entered = budgets[j]
        held_error = abs((held - previous) / (t1 - t0) - entered) / throughput
        listed_error = abs(stored - entered) / throughput
        worst_held, worst_listed = max(worst_held, held_error), max(worst_listed, listed_error)
        if held_error > 6.0e-3 or listed_error > 1.0e-3:
            checks.fail(f"{name}, step {step}: the nodes' heat changed by "
                        f"{(held - previous) / (t1 - t0):.6e} J/s, the budget stored "
                        f"{stored:.6e}, entered {entered:.6e} (throughput {throughput:.4e})")
        previous, t0 = held, t1
    turned = sorted(n for n, s in signs.items() if len(s) == 2)
    if not turned:
        checks.fail(f"{name}: the flow at the face never turned")
    print(f"{name}: held against entered {worst_held:.2e}, listing {worst_listed:.2e} of the "
          f"throughput; the flow turned at nodes {turned}")

checks.finish()
