"""A column of water whose salinity, and so density, grows with depth is at
rest under hydrostatic pressure.

A vertical column 10 m high, 1 m wide, in 12 layers of unequal thickness
(2-D quadrilaterals with the direct solver; 3-D hexahedra, 1 m x 1 m, with
the iterative solvers), the concentration falling linearly from 0.0357 at
the base to 0 at the top, density 1000 + 700 C kg/m3, zero pressure held at
the top, closed elsewhere, gravity 9.81 m/s2 downward; steady flow, no
diffusion or dispersion.  The pressure is the weight of the water above,
    p(y) = g integral from y to H of rho dy
(exact for the density varying linearly within each layer), to 1e-7 of the
pressure at the base (the node file keeps 7 digits), the element velocities
vanish (the density-gravity term of each element balances its pressure
gradient; below 1e-15 m/s against 3.4e-6 m/s for the density contrast), and
the concentrations stay as they were."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
H, CB, G, DRWDU = 10.0, 0.0357, 9.81, 700.0
LEVELS = [0.0, 0.5, 1.5, 2.0, 3.5, 4.0, 5.0, 6.5, 7.0, 8.0, 8.5, 9.5, 10.0]


def concentration(y):
    return CB * (1.0 - y / H)


def pressure(y):
    """g times the integral of 1000 + 700 C from y to H."""
    return G * (1000.0 * (H - y) + DRWDU * CB * (H - y) ** 2 / (2.0 * H))


for dim in (2, 3):
    name = f"column{dim}d"
    m = mk.Model(f"Stratified column at rest ({dim}-D)")
    values = lambda e, c: [1.0e-11] * dim + [0.0] * (5 if dim == 2 else 9)  # noqa: E731
    if dim == 2:
        m.box_2d([0.0, 1.0], LEVELS, 1.0, 0.3, lambda e, c: values(e, c)[:2] + [0.0] * 5)
        m.gravity = (0.0, -G)
    else:
        m.box_3d([0.0, 1.0], [0.0, 1.0], LEVELS, 0.3, values)
        m.gravity = (0.0, 0.0, -G)
        m.psolver = mk.Solver("CG", 1000, 2, 1.0e-12)
        m.species[0].solver = mk.Solver("GMRES", 1000, 0, 1.0e-12)
    height = lambda n: m.nodes[n - 1][dim - 1]  # noqa: E731
    m.species[0].drwdu = DRWDU
    m.species[0].initial = [concentration(height(n)) for n in range(1, len(m.nodes) + 1)]
    m.specified_pressures = [(n, 0.0, [0.0]) for n in range(1, len(m.nodes) + 1)
                             if height(n) == H]
    m.steady_flow, m.maxstp, m.cvel = True, 1, "Y"
    folder = checks.run(m, name)
    if not folder:
        continue
    for row in mk.blocks(os.path.join(folder, f"{name}.nod"))[-1][2]:
        n, y, p, c = int(row[0]), row[dim], row[dim + 1], row[dim + 2]
        if abs(p - pressure(y)) > 1e-7 * pressure(0.0):
            failures.append(f"{name}: node {n} at {y} m: p = {p}, hydrostatic {pressure(y)}")
        if abs(c - concentration(y)) > 1e-9:
            failures.append(f"{name}: node {n} at {y} m: C = {c}, initial {concentration(y)}")
    for row in mk.blocks(os.path.join(folder, f"{name}.ele"))[-1][2]:
        if max(abs(v) for v in row[-dim:]) > 1e-15:
            failures.append(f"{name}: element {row[0]:.0f}: velocity {row[-dim:]}")
    print(f"{name}: pressure at the base {pressure(0.0):.4f} Pa")

checks.finish()
