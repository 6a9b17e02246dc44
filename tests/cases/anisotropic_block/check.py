"""Uniform flow through a block with a rotated anisotropic permeability.

A 3-D block of 4 x 4 x 4 distorted hexahedra (every node moved off its grid
point by up to 0.15 of the spacing) with principal permeabilities 5e-12,
2e-12 and 5e-13 m2 turned by the angles 30, 20 and 40 degrees (azimuth of
the first principal axis from x toward y, its elevation toward +z, roll of
the other two about it), gravity (0.5, -1.2, -9.7) m/s2, and the linear
pressure field p = p0 + G . x held at every boundary node.  A linear field
solves the flow equation of a uniform tensor, and trilinear elements hold it
exactly, so the interior pressures are the linear field and the velocity in
every element is
    v = -K (G - rho g) / (mu porosity),
with K built here from the principal axes.  The same for a 2-D section of
distorted quadrilaterals, thickness 2 m, permeabilities 4e-12 and 1e-12 m2
turned by 35 degrees from +x.

Tolerances: the interior pressures to 1e-6 of their value (the node file
keeps 7 digits; the solvers' relative tolerance is 1e-12), the element
velocities to 2e-6 of the speed (the element file keeps 8 digits, and the
2-D angle is converted to radians with 7 digits)."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
RHO, MU, POR = 1000.0, 1.0e-3, 0.3


def jiggle(n, d, amplitude):
    """A repeatable displacement of node n along axis d in [-amplitude, amplitude]."""
    return amplitude * math.sin(12.9898 * n + 78.233 * d + 0.5 * n * n)


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


def tensor_3d(kmax, kmid, kmin, a1, a2, a3):
    """K = sum of k_i e_i e_i^T over the principal axes: e1 at azimuth a1
    and elevation a2, e2 and e3 the horizontal and the upward normal to it,
    both turned by a3 about e1."""
    a1, a2, a3 = (math.radians(a) for a in (a1, a2, a3))
    e1 = [math.cos(a2) * math.cos(a1), math.cos(a2) * math.sin(a1), math.sin(a2)]
    h = [-math.sin(a1), math.cos(a1), 0.0]
    u = [e1[1] * h[2] - e1[2] * h[1], e1[2] * h[0] - e1[0] * h[2], e1[0] * h[1] - e1[1] * h[0]]
    e2 = [math.cos(a3) * h[i] + math.sin(a3) * u[i] for i in range(3)]
    e3 = [-math.sin(a3) * h[i] + math.cos(a3) * u[i] for i in range(3)]
    return [[sum(k * e[i] * e[j] for k, e in ((kmax, e1), (kmid, e2), (kmin, e3)))
             for j in range(3)] for i in range(3)]


def tensor_2d(kmax, kmin, angle):
    a = math.radians(angle)
    e1, e2 = [math.cos(a), math.sin(a)], [-math.sin(a), math.cos(a)]
    return [[kmax * e1[i] * e1[j] + kmin * e2[i] * e2[j] for j in range(2)] for i in range(2)]


def run_block(name, model, gradient, gravity, K, columns):
    """Holds the linear field at the boundary nodes, runs, and compares."""
    dim = model.dim
    p0 = 2.0e5
    field = lambda node: p0 + sum(gradient[d] * node[d] for d in range(dim))  # noqa: E731
    boundary = set()
    lows = [min(n[d] for n in model.nodes) for d in range(dim)]
    highs = [max(n[d] for n in model.nodes) for d in range(dim)]
    for n, node in enumerate(model.nodes, 1):
        index = [(n - 1) // math.prod(model.regular[:d]) % model.regular[d] for d in range(dim)]
        if any(i in (0, model.regular[d] - 1) for d, i in enumerate(index)):
            boundary.add(n)
    del lows, highs
    model.specified_pressures = [(n, field(model.nodes[n - 1]), [0.0]) for n in sorted(boundary)]
    model.gravity = gravity
    model.rhow0, model.visc = RHO, MU
    model.steady_flow, model.maxstp, model.cvel = True, 1, "Y"
    folder = checks.run(model, name)
    if not folder:
        return
    nodes = mk.blocks(os.path.join(folder, f"{name}.nod"))[-1][2]
    for row in nodes:
        n, p = int(row[0]), row[1 + dim]
        expected = field(model.nodes[n - 1])
        if abs(p - expected) > 1e-6 * abs(expected):
            failures.append(f"{name}: node {n} pressure {p}, linear field {expected}")
    drive = [gradient[d] - RHO * gravity[d] for d in range(dim)]
    v = [-sum(K[i][j] * drive[j] for j in range(dim)) / (MU * POR) for i in range(dim)]
    speed = math.sqrt(sum(c * c for c in v))
    elements = mk.blocks(os.path.join(folder, f"{name}.ele"))[-1][2]
    if len(elements) != len(model.elements):
        failures.append(f"{name}: {len(elements)} element rows")
    for row in elements:
        got = row[-dim:]
        if any(abs(got[i] - v[i]) > 2e-6 * speed for i in range(dim)):
            failures.append(f"{name}: element {row[0]:.0f} velocity {got}, expected {v}")
    print(f"{name}: velocity {v} m/s")


# 3-D block, iterative solvers.
K3 = tensor_3d(5.0e-12, 2.0e-12, 5.0e-13, 30.0, 20.0, 40.0)
m3 = mk.Model("Rotated anisotropic block")
grid = [[i * 1.0 for i in range(5)], [i * 0.75 for i in range(5)], [i * 0.5 for i in range(5)]]
m3.box_3d(*grid, POR, lambda e, c: [5.0e-12, 2.0e-12, 5.0e-13, 30.0, 20.0, 40.0] + [0.0] * 6)
m3.nodes = [tuple(node[d] + jiggle(n, d, 0.15 * (grid[d][1] - grid[d][0])) for d in range(3))
            + node[3:] for n, node in enumerate(m3.nodes, 1)]
m3.psolver = mk.Solver("GMRES", 500, 0, 1.0e-12)
m3.species[0].solver = mk.Solver("ORTHOMIN", 500, 0, 1.0e-12)
m3.pbcfac = 1.0e6
run_block("block3d", m3, (-2000.0, 1500.0, -12000.0), (0.5, -1.2, -9.7), K3, 3)

# 2-D section, direct solver.
K2 = tensor_2d(4.0e-12, 1.0e-12, 35.0)
m2 = mk.Model("Rotated anisotropic section")
grid = [[i * 1.0 for i in range(6)], [i * 0.5 for i in range(5)]]
m2.box_2d(*grid, 2.0, POR, lambda e, c: [4.0e-12, 1.0e-12, 35.0, 0.0, 0.0, 0.0, 0.0])
m2.nodes = [tuple(node[d] + jiggle(n, d, 0.15 * (grid[d][1] - grid[d][0])) for d in range(2))
            + node[2:] for n, node in enumerate(m2.nodes, 1)]
# Every boundary node held at the field, by a factor that the direct solver
# takes far above the rule of data set 5: the held pressures to round-off.
m2.pbcfac = 1.0e15
run_block("section2d", m2, (3000.0, -8000.0), (0.0, -9.81), K2, 2)

checks.finish()
