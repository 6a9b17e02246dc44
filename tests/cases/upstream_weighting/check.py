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
nodal concentrations must match to the 7 digits of the node file."""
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

checks.finish()
