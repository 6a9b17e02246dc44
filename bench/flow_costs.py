#!/usr/bin/env python3
"""Counts the instructions of the flow's element and nodal terms: builds three
small models, runs each under callgrind with every build given, and reports
the instructions per run and per outer iteration, the iterations, and per
iteration the evaluations of the soil-water curve (all of them: calls of its
core, CurveAt, in src/model/soil_water.cpp; of these, those of the Gauss
points, SWCCVG) and the calls of the temperature viscosity.
Callgrind counts instructions, not time, so the figures do not depend on
the machine's load.

  unsaturated_heat  a 2-D column of 2 x 121 nodes (120 quadrilaterals),
                    unsaturated (-5000 Pa), warm water (40 C into 10 C)
                    held at -1000 Pa at one end, -5000 Pa at the other;
                    heat alone with the temperature law of viscosity;
                    transient flow, ITRMAX 10, 40 steps of 200 s
  compressible_unsaturated_heat
                    the same, compressible (COMPFL 4.47e-10, COMPMA 1e-8 /Pa):
                    specific storage takes the mean saturation over each
                    step's pressures
  heat_3d           a 3-D block of 10 x 10 x 6 nodes (405 hexahedra),
                    saturated, a source of warm water at its centre, the
                    sides held at 0 Pa; heat alone; transient flow,
                    ITRMAX 5, 20 steps of 500 s

--steps runs the models to that many steps instead, --cells makes the
columns of that many quadrilaterals (200: 402 nodes): the 360-step columns of
docs/developers.md.  --curve-n gives the columns' soil-water curves another
exponent n than 2 (the curve whose integral has a closed form).

Both builds' node files must agree to 1e-12 relative (--tolerance):
the instructions saved must not change an answer.

  bench/flow_costs.py --build new=build/terva --build old=/tmp/old/terva
  bench/flow_costs.py --build new=build/terva --model heat_3d --keep /tmp/costs
  bench/flow_costs.py --build new=build/terva --model compressible_unsaturated_heat --steps 360
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "cases", "modelkit"))
import modelkit as mk  # noqa: E402
from callgrind_profile import calls  # noqa: E402


def unsaturated_heat(cells=120):
    m = mk.Model("Unsaturated column with heat", kind="ENERGY")
    m.cw, m.cs, m.rhos, m.sigmas = 4182.0, 900.0, 2650.0, 3.0
    m.box_2d([2.0 * i / cells for i in range(cells + 1)], [0.0, 0.05], 1.0, 0.3,
             lambda e, c: [1.0e-11, 1.0e-11, 0.0, 0.02, 0.02, 0.02, 0.02], order="yx")
    m.unsaturated = True
    m.species = [mk.Species("Temperature", sigmaw=0.6, visc0=1.0, initial=10.0, critu=1.0e-3)]
    m.visc = 1.0
    m.initial_pressure = -5000.0
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    outlet = m.nodes_where(lambda x, y: x == 2.0)
    m.pbcfac = 1.0e-3
    m.specified_pressures = ([(n, -1000.0, [40.0]) for n in inlet] +
                             [(n, -5000.0, [10.0]) for n in outlet])
    m.itrmax, m.critp = 10, 1.0
    m.maxstp, m.delt = 40, 200.0
    m.nprcyc, m.ncolpr, m.lcolpr = 10, 10, 40
    return m


def heat_3d():
    m = mk.Model("Block with a warm source", kind="ENERGY")
    m.cw, m.cs, m.rhos, m.sigmas = 4182.0, 900.0, 2650.0, 3.0
    grid = [0.2 * i for i in range(10)]
    m.box_3d(grid, grid, [0.2 * i for i in range(6)], 0.25,
             lambda e, c: [1.0e-11] * 3 + [0.0] * 3 + [0.05] * 3 + [0.01] * 3)
    m.species = [mk.Species("Temperature", sigmaw=0.6, visc0=1.0, initial=10.0, critu=1.0e-3)]
    m.visc = 1.0
    centre = m.node_at(0.8, 0.8, 0.4)
    m.fluid_sources = [(centre, 1.0e-3, [50.0])]
    m.specified_pressures = [(n, 0.0, [10.0]) for n in m.nodes_where(
        lambda x, y, z: min(x, y) == 0.0 or max(x, y) > 1.79)]
    m.psolver = mk.Solver("CG", 1000, 0, 1.0e-10)
    m.species[0].solver = mk.Solver("GMRES", 500, 0, 1.0e-10)
    m.itrmax, m.critp = 5, 1.0e-2
    m.maxstp, m.delt = 20, 500.0
    m.nprcyc, m.ncolpr, m.lcolpr = 5, 5, 20
    return m


def compressible_unsaturated_heat(cells=120):
    m = unsaturated_heat(cells)
    m.title1 = "Compressible unsaturated column with heat"
    m.compfl, m.compma = 4.47e-10, 1.0e-8
    return m


MODELS = {"unsaturated_heat": unsaturated_heat, "heat_3d": heat_3d,
          "compressible_unsaturated_heat": compressible_unsaturated_heat}


def node_values(path):
    """All numbers of a node file, block after block."""
    values = []
    for step, time, rows in mk.blocks(path):
        values.append(time)
        for row in rows:
            values += row
    return values


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", action="append", required=True,
                    help="label=path of a terva program (repeat)")
    ap.add_argument("--model", action="append", choices=sorted(MODELS))
    ap.add_argument("--keep", help="folder for the runs (default: a temporary one, removed)")
    ap.add_argument("--tolerance", type=float, default=1.0e-12)
    ap.add_argument("--steps", type=int, help="time steps of every model (default: its own)")
    ap.add_argument("--cells", type=int,
                    help="quadrilaterals along the columns (default 120: 2 x 121 nodes)")
    ap.add_argument("--curve-n", type=float, help="exponent n of the columns' soil-water curves")
    args = ap.parse_args()
    builds = [b.split("=", 1) for b in args.build]
    root = args.keep or tempfile.mkdtemp(prefix="flow_costs_")
    status = 0
    print(f"{'model':30} {'build':10} {'instructions':>14} {'iterations':>10} "
          f"{'per iteration':>14} {'curve/it':>9} {'SWCCVG/it':>9} {'visc/it':>8}")
    for name in args.model or sorted(MODELS):
        model = MODELS[name](args.cells) if args.cells and "unsaturated" in name else MODELS[name]()
        if args.steps:
            model.maxstp = args.steps
        if args.curve_n:
            model.swcc = tuple(args.curve_n if k % 3 == 2 else v for k, v in enumerate(model.swcc))
        results = {}
        for label, program in builds:
            folder = os.path.join(root, name, label)
            model.write(folder, name)
            profile = os.path.join(folder, "callgrind.out")
            command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}",
                       os.path.abspath(program)]
            done = subprocess.run(command, cwd=folder, capture_output=True, text=True)
            if done.returncode != 0 or "Normal Model Termination" not in done.stdout:
                print(f"{name} {label}: the run failed ({done.returncode})\n{done.stdout[-2000:]}")
                status = 1
                continue
            total = int(re.search(r"Collected : (\d+)", done.stderr).group(1))
            iterations = len(re.findall(r"^ TIME STEP .*ITERATION", done.stdout, re.M))
            curve = "(anonymous namespace)::CurveAt"
            count = calls(profile, [curve, "SWCCVG", "TemperatureViscosity"])
            print(f"{name:30} {label:10} {total:14d} {iterations:10d} {total / iterations:14.0f} "
                  f"{count[curve] / iterations:9.1f} {count['SWCCVG'] / iterations:9.1f} "
                  f"{count['TemperatureViscosity'] / iterations:8.1f}")
            results[label] = node_values(os.path.join(folder, f"{name}.nod"))
        labels = list(results)
        for other in labels[1:]:
            a, b = results[labels[0]], results[other]
            if len(a) != len(b):
                print(f"{name}: {labels[0]} and {other} write node files of different sizes")
                status = 1
                continue
            worst = max((abs(x - y) / max(abs(x), abs(y)) for x, y in zip(a, b) if x != y),
                        default=0.0)
            print(f"{name}: node files of {labels[0]} and {other} differ by {worst:.2e} relative")
            if worst > args.tolerance:
                status = 1
    if not args.keep:
        shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
