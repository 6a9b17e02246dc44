#!/usr/bin/env python3
"""The fast calcite front inside a coupled run: the chemistry of the fast
calcite strip of bench_calcite_strip.cpp in a column that terva transports
and reacts.

A column of 100 quadrilaterals, 1 m long and 0.01 m wide (202 nodes, each a
chemistry cell), saturated, steady flow at a pore velocity of 5e-6 m/s (half
an element in a step of 1000 s, as the strip's waters move half a cell a
step), dispersivity 0.005 m.  The column's water is a dilute sodium chloride
water at equilibrium with calcite at a soil's CO2 pressure (solution 1); the
same water with 0.1 atm CO2 and no calcium (solution 2) enters at x = 0.
Every cell holds 6 mmol of calcite per kg of water, which dissolves and grows
at 1e-3 (1 - SR) mol per kg of water and second (2.5e-4 mol/s in a cell's
0.25 kg of water) under the stiff integrator, with a tolerance of 1e-7 mol
per kg of water: the strip's numbers per kg of water.

  bench/calcite_front.py write FOLDER [--steps N] [--solver gmres|direct]
      writes the model into FOLDER (a probe run of terva lists the waters'
      mass fractions; --program names terva, default build/terva);
  bench/calcite_front.py time FOLDER --program P [--cpus 0-1] [--rounds 5]
      runs terva P in copies of FOLDER, pinned to the processors given,
      and reports wall and processor seconds per cell-step (medians);
      with --program-b, alternating with a second program, and the
      node files of the two compared.

The equilibria per cell-step of such a run are counted by
bench_calcite_front (TERVA_FRONT_DIR=FOLDER).
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE / "tests" / "cases" / "modelkit"))
import modelkit as mk  # noqa: E402

NAMES = ["H2O", "H", "O", "Charge", "C", "Ca", "Cl", "Na"]
POR = 0.25
CELLS_X = 100
SCRIPT = """# The fast calcite strip's chemistry, per kg of water: a cell holds 0.25 kg.
SOLUTION 1
 units mmol/kgw
 temp 20
 pH 7 charge
 Na 1
 Cl 1
EQUILIBRIUM_PHASES 1
 Calcite 0 10
 CO2(g) -2.5 10
SAVE solution 1
END
SOLUTION 2
 units mmol/kgw
 temp 20
 pH 5 charge
 Na 1
 Cl 1
EQUILIBRIUM_PHASES 2
 CO2(g) -1.0 10
SAVE solution 2
END
DELETE
 -equilibrium_phases 1-2
RATES
Calcite
 -start
 10 rate = 0
 20 x = SI("Calcite")
 30 IF (M > 0 OR x > 0) THEN rate = 2.5e-4 * (1 - 10^x)
 40 SAVE rate * TIME
 -end
KINETICS 1
Calcite
 -m 0.006
 -tol 2.5e-8
 -cvode true
END
"""


def column(steps, solver, initial=None, inflow=None, dispersivity=0.005, upwind=0.0):
    m = mk.Model("The fast calcite front")
    m.box_2d([0.01 * i for i in range(CELLS_X + 1)], [0.0, 0.01], 1.0, POR,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0, dispersivity, dispersivity,
                           0.1 * dispersivity, 0.1 * dispersivity], order="yx")
    m.upwfac = upwind
    initial = initial or [1.0] + [0.0] * (len(NAMES) - 1)
    inflow = inflow or initial
    chosen = mk.Solver("GMRES", 500, 0, 1.0e-12) if solver == "gmres" else mk.Solver()
    m.species = [mk.Species(n, sigmaw=1.0e-9, initial=initial[k], solver=chosen)
                 for k, n in enumerate(NAMES)]
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    outlet = m.nodes_where(lambda x, y: abs(x - 1.0) < 1e-9)
    q = 1000.0 * 5.0e-6 * POR * 0.01 / len(inlet)  # kg/s per inlet node
    m.fluid_sources = [(n, q, inflow) for n in inlet]
    m.specified_pressures = [(n, 0.0, initial) for n in outlet]
    m.psolver = mk.Solver("CG", 1000, 1, 1.0e-12) if solver == "gmres" else mk.Solver()
    m.steady_flow = True
    m.maxstp, m.delt, m.timmax = steps, 1000.0, 1.0e30
    m.nprcyc, m.ncolpr, m.lcolpr = max(steps, 1), max(steps, 1), max(steps, 1)
    return m


def waters(program, folder):
    """Solutions 1 and 2 of the script as the set-up lists them."""
    probe = column(0, "direct")
    probe.maxstp = 0
    write(probe, folder, "probe", program)
    done = subprocess.run([os.path.abspath(program)], cwd=folder, capture_output=True, text=True)
    rows = done.stdout.split("\n")
    found = {}
    for number in (1, 2):
        at = [i for i, r in enumerate(rows)
              if f'Solution {number} of "advect.kri", as mass fractions' in r]
        if at:
            found[number] = [float(r.split()[1]) for r in rows[at[0] + 1:at[0] + 1 + len(NAMES)]]
    if sorted(found) != [1, 2]:
        sys.exit(f"the set-up lists no solutions 1 and 2:\n{done.stdout[-3000:]}")
    return found[1], found[2]


def write(m, folder, name, program):
    m.write(folder, name)
    shutil.copy(Path(program).resolve().parent / "kestrim.dat", folder)
    Path(folder, "advect.kri").write_text(SCRIPT)


def run_once(program, folder):
    """Wall and processor seconds of one run of the program in a copy of
    folder, and the copy."""
    work = tempfile.mkdtemp(prefix="calcite-front-")
    shutil.copytree(folder, work, dirs_exist_ok=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run([os.path.abspath(program)], cwd=work, capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0 or "Normal Model Termination" not in done.stdout:
        sys.exit(f"{program} failed in {work}:\n{done.stdout[-2000:]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, work


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["write", "time"])
    parser.add_argument("folder")
    parser.add_argument("--program", default=str(HERE / "build" / "terva"))
    parser.add_argument("--program-b")
    parser.add_argument("--steps", type=int, default=100)
    parser.add_argument("--solver", choices=["gmres", "direct"], default="gmres")
    parser.add_argument("--dispersivity", type=float, default=0.005)
    parser.add_argument("--upwind", type=float, default=0.0)
    parser.add_argument("--cpus")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if args.what == "write":
        os.makedirs(args.folder, exist_ok=True)
        initial, inflow = waters(args.program, args.folder)
        for f in os.listdir(args.folder):
            os.remove(os.path.join(args.folder, f))
        write(column(args.steps, args.solver, initial, inflow, args.dispersivity, args.upwind),
              args.folder, "front", args.program)
        print(f"wrote the column of {args.steps} steps into {args.folder}")
        return
    if args.cpus:
        cpus = set()
        for part in args.cpus.split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
        os.sched_setaffinity(0, cpus)
    programs = [args.program] + ([args.program_b] if args.program_b else [])
    cell_steps = 2 * (CELLS_X + 1) * int(next(
        line.split()[0] for line in Path(args.folder, "front.inp").read_text().split("\n")
        if line and line[0].isdigit() and "E+" in line and len(line.split()) == 8))
    results = {p: [] for p in programs}
    nodes = {}
    print(f"load before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    for r in range(args.rounds):
        for p in programs:
            wall, cpu, work = run_once(p, args.folder)
            results[p].append((wall, cpu))
            nodes[p] = Path(work, "front.nod").read_text()
            shutil.rmtree(work)
            print(f"round {r + 1} {p}: wall {wall:.3f} s, processor {cpu:.3f} s")
    print(f"load after: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    for p in programs:
        wall = statistics.median(w for w, _ in results[p])
        cpu = statistics.median(c for _, c in results[p])
        print(f"{p}: median wall {wall:.3f} s, processor {cpu:.3f} s; per cell-step "
              f"{1e6 * wall / cell_steps:.1f} us wall, {1e6 * cpu / cell_steps:.1f} us processor")
    if len(programs) == 2:
        print("node files the same" if nodes[programs[0]] == nodes[programs[1]]
              else "node files differ")


if __name__ == "__main__":
    main()
