#!/usr/bin/env python3
"""What one pass a step costs, outside the test command.

  tide       the tidal section of case water_changes (20 x 4 m, 11 x 9
             nodes, unsaturated above the water table, a tide of 0.5 m and
             6 hours, density on chloride and temperature), 48 steps of
             1800 s, with ITRMAX 1 and with ITRMAX 30 (CRITP 1e-3 Pa): the
             change of the water the nodes hold (from the node file: the
             curve's saturation at its pressure, at the law's density of
             its values), what passed (the specified pressures' file, the
             well's rate, the reactions' column), the sum of the fluid
             budget's error column (its stored change less its net inflow,
             times the step), its largest error (%), and the run-end
             remarks' figures: the fluid warning's largest share and the
             note's departure.
  salt_pool  a box of 0.2 m a side (9 x 9 x 9 nodes, 0.025 m apart),
             porosity 0.372, permeability 9.77e-10 m2, fresh water entering
             at 3.15e-5 kg/s at one top corner node, a pressure of 0 held at
             the opposite top corner; the nodes below 0.1 m hold water of
             mass fraction 0.1 (density 1000 + 700 C kg/m3), at rest in its
             hydrostatic pressure; UPWFAC 1; ITRMAX 1, to 6000 s with steps
             of 600 and of 60 s: the mean mass fraction of each layer of
             nodes at the end, and the remarks.

  bench/one_pass_tide.py --terva build/terva --uncoupled build/tests/terva_uncoupled
  bench/one_pass_tide.py --terva /tmp/old/terva --only tide --keep /tmp/tide
"""
import argparse
import math
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cases", "modelkit"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cases", "water_changes"))
import modelkit as mk  # noqa: E402
import tidal_section as ts  # noqa: E402


def remarks(console):
    return [line.strip() for line in console.split("\n")
            if line.strip().startswith(("NOTE", "WARNING"))]


def saturation(p):
    """The section's curve (residual 0.05, alpha 1 /m, n 2) at p."""
    if p >= 0.0:
        return 1.0
    a = 1.0 / 9800.0
    return 0.05 + 0.95 / math.sqrt(1.0 + (a * p) ** 2)


def water(m, volumes, n, p, values):
    rho = ts.RHOW + sum(d * (values[c - 4] - u) for c, d, u in m.law)
    return rho * volumes[n - 1] * ts.POR * saturation(p)


def tide(binary, root):
    print("tide: ITRMAX, nodes' water change, passed, entered, error column sum (kg), largest "
          "error (%), warning's largest share, note's departure (kg)")
    for label, itrmax in (("one_pass", 1), ("iterated", 30)):
        m = ts.tide(label, itrmax)
        folder = os.path.join(root, label)
        m.write(folder, label)
        with open(os.path.join(folder, "ET.INP"), "w") as f:
            f.write(ts.ET_INP)
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(binary)), "kestrim.dat"), folder)
        shutil.copy(ts.SCRIPT, os.path.join(folder, "advect.kri"))
        status, console = mk.run(binary, folder)
        if status != 0:
            print(f"  {label}: exit status {status}")
            continue
        volumes = mk.node_volumes(m)
        durations = mk.durations(os.path.join(folder, f"{label}.nod"))
        last = mk.blocks(os.path.join(folder, f"{label}.nod"))[-1][2]
        start = sum(water(m, volumes, n, m.initial_pressure[n - 1],
                          [sp.initial for sp in m.species]) for n in range(1, len(m.nodes) + 1))
        end = sum(water(m, volumes, int(r[0]), r[3], r[4:]) for r in last)
        net, entered = ts.passed(m, folder, durations)
        fluid = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
        error = sum((r[7] - r[10]) * dt for r, dt in zip(fluid, durations))
        largest = max(abs(r[11]) for r in fluid)
        text = " ".join(console.split())
        warning = re.search(r"the fluid budget does not balance: .*? by at most (\S+ %)", text)
        note = re.search(r"by (\S+) kg over the run", text)
        print(f"  {itrmax:3d} {end - start:12.5e} {net:12.5e} {entered:12.5e} {error:12.5e} "
              f"{largest:9.3g} {warning.group(1) if warning else '-':>8} "
              f"{note.group(1) if note else '-':>14}")
        for line in remarks(console):
            if "fluid" in line or "density law" in line:
                print("     " + line)


def pool(binary, folder, dt, n=9):
    side, salt, drwdu = 0.2, 0.1, 700.0
    m = mk.Model("salt pool")
    grid = [side * i / (n - 1) for i in range(n)]
    m.box_3d(grid, grid, grid, 0.372, lambda e, c: [9.77e-10] * 3 + [0.0] * 3 + [1.0e-3] * 6)
    below = side / 2.0 - 1.0e-9
    m.species = [mk.Species("C", sigmaw=1.0e-9, drwdu=drwdu,
                            initial=[salt if z < below else 0.0 for (x, y, z, p) in m.nodes])]
    m.gravity, m.upwfac = (0.0, 0.0, -9.81), 1.0
    m.fluid_sources = [(m.node_at(0.0, 0.0, side), 3.15e-5, [0.0])]
    m.specified_pressures = [(m.node_at(side, side, side), 0.0, [0.0])]

    def hydrostatic(z):
        if z >= side / 2.0:
            return 1000.0 * 9.81 * (side - z)
        return 1000.0 * 9.81 * side / 2.0 + (1000.0 + drwdu * salt) * 9.81 * (side / 2.0 - z)
    m.initial_pressure = [hydrostatic(z) for (x, y, z, p) in m.nodes]
    m.maxstp, m.delt, m.timmax = 100000, dt, 6000.0
    m.nprcyc, m.ncolpr, m.lcolpr = 100000, int(round(6000.0 / dt)), 100000
    m.write(folder, "pool")
    status, console = mk.run(binary, folder)
    if status != 0:
        return None, console
    rows = mk.blocks(os.path.join(folder, "pool.nod"))[-1][2]
    layers = {}
    for r in rows:
        layers.setdefault(m.nodes[int(r[0]) - 1][2], []).append(r[-1])
    return [(z, sum(v) / len(v)) for z, v in sorted(layers.items())], console


def salt_pool(binary, root):
    print("salt pool (9 x 9 x 9 nodes, UPWFAC 1, ITRMAX 1): mean mass fraction of each layer "
          "at 6000 s, bottom to top")
    for dt in (600.0, 60.0):
        layers, console = pool(binary, os.path.join(root, f"pool_{dt:g}"), dt)
        if layers is None:
            print(f"  steps of {dt:g} s: the run failed\n{console[-2000:]}")
            continue
        print(f"  steps of {dt:4g} s: " + " ".join(f"{c:.4f}" for _, c in layers))
        for line in remarks(console):
            print("     " + line)
        if "Normal Model Termination" in console:
            print("     Normal Model Termination")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--terva", default="build/terva", help="the program (with kestrim.dat beside)")
    ap.add_argument("--uncoupled", default="build/tests/terva_uncoupled",
                    help="the program without chemistry, for the salt pool")
    ap.add_argument("--only", choices=("tide", "salt_pool"))
    ap.add_argument("--keep", help="run in this folder and keep it")
    args = ap.parse_args()
    root = args.keep or tempfile.mkdtemp(prefix="one_pass_tide.")
    try:
        if args.only in (None, "tide"):
            tide(args.terva, root)
        if args.only in (None, "salt_pool"):
            salt_pool(args.uncoupled, root)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
