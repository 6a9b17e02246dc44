#!/usr/bin/env python3
"""A box whose water enters at one top corner and leaves at the opposite
one: does a uniform water stay uniform, and does the outlet carry its
node's water out?

A cube of 0.2 m (by default 17 x 17 x 17 nodes; --dim 2 a square of 0.2 m
of n x n nodes, --thickness thick, gravity along -y), porosity 0.372,
permeability 9.77e-10 m2, dispersivities 1.2e-3 m (longitudinal, --alpha)
and a tenth of it (transverse), diffusion 1e-9 m2/s; 3.15e-5 kg/s of water
(--inflow) enter at the node of the corner x = y = 0 at the top, and the
node of the opposite top corner is held at 0 Pa; gravity along -z, the
pressures hydrostatic at the start.  The waters are sodium chloride waters
of the reaction module (H2O, H, O, Charge, Cl, Na, reacted every step): a
fresh water of 1 mmol/kgw fills the box and enters, and the outlet's water
is the same.  With --salt F the nodes of the lowest 0.0625 m hold a salt
pool of a mass fraction F of sodium chloride, 700 F kg/m3 denser (a
density law on chloride).

  bench/outlet_box.py [--program build/terva] [--nodes 17] [--dim 3]
                      [--delt 60] [--steps 100] [--upwfac 0] [--salt 0]
                      [--alpha 1.2e-3] [--inflow 3.15e-5] [--thickness 0.2]
                      [--every 1] [--keep FOLDER]

prints every step's largest departure of chloride from the fresh water's
mass fraction over the nodes (without salt) or the smallest chloride of
the nodes and that of the outlet node (with salt), the step at which the
run failed (and why) if it did, the departures at the end at the
restart's digits, and the run's wall time.  It runs outside the test
command: the full box takes a minute or two.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE / "tests" / "cases" / "modelkit"))
import modelkit as mk  # noqa: E402

NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
SIDE, POR, PERM = 0.2, 0.372, 9.77e-10
DIFFUSION = 1.0e-9
INFLOW, RHOW, G = 3.15e-5, 1000.0, 9.81
FRESH_MMOL, POOL_DEPTH = 1.0, 0.0625
SCRIPT = """# Sodium chloride waters that only speciate: the module hands back the
# totals it received.
SOLUTION 1 fresh water
    units   mmol/kgw
    temp    20.0
    pH      7.0 charge
    Na      1.0
    Cl      1.0
END
KNOBS
    -convergence_tolerance 1e-12
RATES
Inert
    -start
    10 SAVE 0
    -end
KINETICS 1
Inert
    -formula NaCl 0
    -m 0
END
"""


def salt_mmol(fraction):
    """mmol of sodium chloride per kg of water of a mass fraction of salt."""
    return 1.0e3 * fraction / ((1.0 - fraction) * (mk.GFW["Na"] + mk.GFW["Cl"]))


def model(args):
    fresh = mk.salt_water(FRESH_MMOL, NAMES)
    pool = mk.salt_water(salt_mmol(args.salt), NAMES) if args.salt > 0.0 else fresh
    m = mk.Model("Outlet box", kind="SOLUTE")
    grid = [SIDE * i / (args.nodes - 1) for i in range(args.nodes)]
    if args.dim == 3:
        m.box_3d(grid, grid, grid, POR, lambda e, c: [PERM, PERM, PERM, 0.0, 0.0, 0.0] +
                 [args.alpha] * 3 + [0.1 * args.alpha] * 3)
        m.gravity = (0.0, 0.0, -G)
        top = lambda node: node[2]  # noqa: E731
    else:
        m.box_2d(grid, grid, args.thickness, POR,
                 lambda e, c: [PERM, PERM, 0.0] + [args.alpha] * 2 + [0.1 * args.alpha] * 2)
        m.gravity = (0.0, -G)
        top = lambda node: node[1]  # noqa: E731
    m.initial_pressure = [RHOW * G * (SIDE - top(n)) for n in m.nodes]
    in_pool = [top(n) <= POOL_DEPTH + 1e-9 for n in m.nodes]
    species = []
    for k, name in enumerate(NAMES):
        s = mk.Species(name, sigmaw=DIFFUSION, critu=1.0e-9,
                       initial=[pool[k] if p else fresh[k] for p in in_pool])
        if name == "Cl" and args.salt > 0.0:
            # 700 F kg/m3 denser for a mass fraction F of salt, of which
            # chloride is 0.607.
            s.urhow0, s.drwdu = fresh[k], 700.0 * args.salt / (pool[k] - fresh[k])
        species.append(s)
    m.species = species
    m.upwfac = args.upwfac
    m.nstore = -1  # the restart at the last step
    m.itrmax = 1
    m.maxstp, m.delt, m.timmax = args.steps, args.delt, args.delt * args.steps
    m.ncolpr, m.lcolpr, m.nprcyc = 1, 1000000, 1
    corner = (0.0,) * (args.dim - 1) + (SIDE,)
    opposite = (SIDE,) * args.dim
    m.fluid_sources = [(m.node_at(*corner), args.inflow, fresh)]
    m.outlet = m.node_at(*opposite)
    m.specified_pressures = [(m.outlet, 0.0, fresh)]
    m.fresh = fresh
    return m


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--program", default=str(HERE / "build" / "terva"))
    ap.add_argument("--nodes", type=int, default=17)
    ap.add_argument("--dim", type=int, choices=(2, 3), default=3)
    ap.add_argument("--delt", type=float, default=60.0)
    ap.add_argument("--steps", type=int, default=100)
    ap.add_argument("--upwfac", type=float, default=0.0)
    ap.add_argument("--alpha", type=float, default=1.2e-3,
                    help="longitudinal dispersivity (m); the transverse a tenth of it")
    ap.add_argument("--inflow", type=float, default=INFLOW, help="kg/s")
    ap.add_argument("--thickness", type=float, default=SIDE, help="of the square (m)")
    ap.add_argument("--salt", type=float, default=0.0, help="mass fraction of the pool's salt")
    ap.add_argument("--keep", help="run in this folder and keep it")
    ap.add_argument("--every", type=int, default=1, help="print every n-th step")
    args = ap.parse_args()
    m = model(args)
    folder = args.keep or tempfile.mkdtemp(prefix="outlet_box_")
    m.write(folder, "box", extra_list="RST 0 box.rst\n")
    shutil.copy(Path(args.program).resolve().parent / "kestrim.dat", folder)
    with open(os.path.join(folder, "advect.kri"), "w") as f:
        f.write(SCRIPT)
    start = time.perf_counter()
    with open(os.path.join(folder, "console.txt"), "w") as console:
        done = subprocess.run([os.path.abspath(args.program)], cwd=folder, stdout=console,
                              stderr=subprocess.STDOUT)
    wall = time.perf_counter() - start
    with open(os.path.join(folder, "console.txt"), errors="replace") as f:
        text = f.read()
    cl = 2 + args.dim + NAMES.index("Cl")  # N, coordinates, P, the species
    fresh_cl = m.fresh[NAMES.index("Cl")]
    printed = float(f"{fresh_cl:.6e}")  # the fresh water's chloride as the node file prints it
    print(f"# {args.nodes}^{args.dim} nodes, steps of {args.delt:g} s, UPWFAC {args.upwfac:g}, "
          f"salt pool {args.salt:g}; fresh water's Cl {fresh_cl:.6e}")
    last = 0
    nod = os.path.join(folder, "box.nod")
    for step, t, rows in mk.blocks(nod) if os.path.exists(nod) else []:
        last = step
        if step % args.every and step != args.steps:
            continue
        values = [r[cl] for r in rows]
        outlet = next(r[cl] for r in rows if int(r[0]) == m.outlet)
        if args.salt > 0.0:
            print(f"step {step:5d}  min Cl {min(values):.6e}  outlet Cl {outlet:.6e}")
        else:
            worst = max(abs(v - printed) for v in values)
            print(f"step {step:5d}  largest departure of Cl {worst:.3e}  "
                  f"outlet {outlet - printed:.3e}")
    ok = done.returncode == 0 and "Normal Model Termination" in text
    if ok:
        # The restart keeps every digit.
        nn = len(m.nodes)
        u = mk.restart_species(os.path.join(folder, "box.rst"), nn, len(NAMES))
        values = u[NAMES.index("Cl")]
        if args.salt > 0.0:
            print(f"# at the end (restart): min Cl {min(values):.10e}")
        else:
            # What the module made of the fresh water is every node's: the
            # spread of each species over the nodes, of its value.
            spread = max((max(u[k]) - min(u[k])) / max(u[k])
                         for k in (NAMES.index(n) for n in ("H2O", "Cl", "Na")))
            print(f"# at the end (restart): largest departure of Cl "
                  f"{max(abs(v - fresh_cl) for v in values):.3e}; largest spread of "
                  f"H2O, Cl or Na over the nodes, of its value, {spread:.3e}")
        print(f"# ran all {args.steps} steps in {wall:.1f} s")
    else:
        tail = [line for line in text.splitlines() if line.strip()][-6:]
        print(f"# failed at step {last + 1} (status {done.returncode}) after {wall:.1f} s:")
        print("\n".join("#   " + line for line in tail))
    if not args.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
