#!/usr/bin/env python3
"""Counts the instructions of the reaction module's set-up of each
equilibrium: runs the bundled column example and the coastal example cut to
a number of steps under callgrind with every build given, and reports the
instructions of the run and of the module's reaction of the cells, with the
inclusive instructions of the set-up around each equilibrium (the model's
preparation, the step's totals, log K, the first guesses, saving the
results) and of the equilibrium's iterations, the models prepared and
built anew, and the Newton solves (those that carry on an equilibrium for
changed totals included). Callgrind counts instructions, not time, so the figures do not
depend on the machine's load (the module's three workers run one after the
other under it).

Beside them each run's outer iterations (the flow's iterations over its
steps, from its summary). Both builds' node files must agree to 1e-12
relative (--tolerance) in every column, and so must the cells the coastal
example writes for its restart: the instructions saved must not change an
answer.

With --tol-check T every build also runs the example (without callgrind)
with the tolerance of every kinetic reactant set to T (-tol in the
script), and the node file of its run is compared with that one: the
largest difference of each column over the blocks written, as a share of
the column's range, where the change of each reaction step is integrated
that much more finely.

With --ways label=PROGRAM the benchmark program bench_calcite_front of a
build (label names the build whose database it takes) runs the example,
and the engines' counts of how each kinetic cell-step was taken are
listed: the share of cell-steps of each way, their equilibria and Newton
solves (those that carry an equilibrium on for changed totals included)
per cell-step, and the Newton iterations per equilibrium.

  bench/chemistry_costs.py --build new=build/terva --build old=/tmp/old/terva
  bench/chemistry_costs.py --build new=build/terva --example coastal --steps 200
  bench/chemistry_costs.py --build new=build/terva --example coastal --tol-check 1e-10 \\
      --ways new=build/bench/bench_calcite_front

Each build's kestrim.dat is taken from the folder of its program.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
from callgrind_profile import calls  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(os.path.dirname(HERE), "examples")

# Inclusive instructions reported, by the start of the function's name.
PARTS = [
    ("module", "kestrim::KestrimRM::RunCells()"),
    ("iterations", "kestrim::Kestrim::solve_equilibrium("),
    ("prepare", "kestrim::Kestrim::prepare_model()"),
    ("totals", "kestrim::Kestrim::setup_step_totals("),
    ("log K", "kestrim::Kestrim::update_all_log_k("),
    ("guesses", "kestrim::Kestrim::set_initial_guesses("),
    ("save", "kestrim::Kestrim::save_calculation_results("),
]
COUNTED = ["kestrim::Kestrim::prepare_model()", "kestrim::Kestrim::assemble_model()",
           "kestrim::Kestrim::solve_equilibrium("]


def inclusive(profile):
    """Inclusive instructions of the functions of PARTS."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", profile],
                          capture_output=True, text=True).stdout
    found = {}
    for label, name in PARTS:
        for line in text.splitlines():
            if name in line:
                found[label] = int(line.split()[0].replace(",", ""))
                break
    return found


def numbers_by_column(path):
    """The numbers of a node file by column heading: its data lines, block
    after block."""
    columns, heads = {}, None
    with open(path) as f:
        for line in f:
            if line.startswith("##   Node"):
                heads = line[2:].split()
                continue
            if line.startswith("#") or heads is None:
                continue
            for head, word in zip(heads, line.split()):
                columns.setdefault(head, []).append(float(word))
    return columns


def numbers_by_entity(path):
    """The numbers of a raw dump of cells by entity and line name."""
    entities, key = {}, None
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            m = re.match(r"\s{4}([A-Z_]+_RAW)\s+(-?\d+)", line)
            if m:
                key = (m.group(1), int(m.group(2)))
                continue
            words = line.split()
            if key is None or len(words) < 2:
                continue
            values = []
            for word in words[1:]:
                try:
                    values.append(float(word))
                except ValueError:
                    pass
            entities.setdefault(key[0] + " " + words[0], {}).setdefault(key, []).extend(values)
    return entities


def largest_difference(a, b):
    if len(a) != len(b):
        return float("inf")
    return max((abs(x - y) / max(abs(x), abs(y)) for x, y in zip(a, b) if x != y), default=0.0)


def prepare(example, steps, program, folder, tol=None):
    """The example in folder with the database of program, cut to steps time
    steps, and with every kinetic reactant's -tol set to tol."""
    shutil.copytree(os.path.join(EXAMPLES, example), folder)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(program)), "kestrim.dat"), folder)
    if tol is not None:
        for name in os.listdir(folder):
            if not name.endswith(".kri"):
                continue
            path = os.path.join(folder, name)
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(re.sub(r"(?m)^(\s*-tol\s+)\S+", lambda m: m.group(1) + str(tol), text))
    if steps:
        path = os.path.join(folder, example + ".inp")
        with open(path) as f:
            lines = f.read().split("\n")
        at = next(i for i, line in enumerate(lines) if line.startswith("# Data set 6:"))
        at += next(i for i, line in enumerate(lines[at:]) if not line.startswith("#"))
        words = lines[at].split()
        lines[at] = " ".join([str(steps)] + words[1:])
        with open(path, "w") as f:
            f.write("\n".join(lines))


def outer_iterations(folder, example):
    """The outer iterations of a run, from its summary."""
    with open(os.path.join(folder, example + ".smy")) as f:
        return sum(1 for line in f if "ITERATION" in line)


def run_plain(example, steps, program, folder, tol):
    """The example run without callgrind, its kinetic tolerances set to tol."""
    prepare(example, steps, program, folder, tol)
    done = subprocess.run([os.path.abspath(program)], cwd=folder, capture_output=True, text=True)
    if done.returncode != 0 or "Normal Model Termination" not in done.stdout:
        raise RuntimeError(f"the run failed ({done.returncode})\n{done.stdout[-2000:]}")


def departures(a, b):
    """The largest difference of each column of node files a and b (by
    column, from numbers_by_column) as a share of the column's range in b."""
    result = {}
    for head, values in b.items():
        if head in ("Node", "X", "Y", "Z") or head not in a or len(a[head]) != len(values):
            continue
        span = max(values) - min(values)
        worst = max((abs(x - y) for x, y in zip(a[head], values)), default=0.0)
        result[head] = worst / span if span > 0 else (0.0 if worst == 0 else float("inf"))
    return result


def run_ways(program, folder):
    """The way counters of bench_calcite_front run on folder."""
    done = subprocess.run([os.path.abspath(program)], capture_output=True, text=True,
                          env=dict(os.environ, TERVA_FRONT_DIR=folder))
    counters = dict(re.findall(r"(way_\w+)=([-\d.e+kmMunG]+)", done.stdout))
    scale = {"k": 1e3, "M": 1e6, "G": 1e9, "m": 1e-3, "u": 1e-6, "n": 1e-9}

    def number(text):
        return float(text[:-1]) * scale[text[-1]] if text[-1] in scale else float(text)

    return {name: number(value) for name, value in counters.items()}


def run(example, steps, program, folder):
    prepare(example, steps, program, folder)
    profile = os.path.join(folder, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=no",
                           f"--callgrind-out-file={profile}", os.path.abspath(program)],
                          cwd=folder, capture_output=True, text=True)
    if done.returncode != 0 or "Normal Model Termination" not in done.stdout:
        raise RuntimeError(f"the run failed ({done.returncode})\n{done.stdout[-2000:]}")
    total = int(re.search(r"Collected : (\d+)", done.stderr).group(1))
    return total, inclusive(profile), calls(profile, COUNTED), outer_iterations(folder, example)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", action="append", required=True,
                    help="label=path of a terva program (repeat)")
    ap.add_argument("--example", action="append", choices=["column", "coastal"])
    ap.add_argument("--steps", type=int, default=40,
                    help="time steps of the coastal example (default 40; the column runs whole)")
    ap.add_argument("--keep", help="folder for the runs (default: a temporary one, removed)")
    ap.add_argument("--tolerance", type=float, default=1.0e-12)
    ap.add_argument("--tol-check", type=float,
                    help="compare each run with one whose kinetic -tol is this")
    ap.add_argument("--ways", action="append", default=[],
                    help="label=path of the bench_calcite_front of a build (repeat)")
    args = ap.parse_args()
    builds = [b.split("=", 1) for b in args.build]
    root = args.keep or tempfile.mkdtemp(prefix="chemistry_costs_")
    status = 0
    labels = [label for label, _ in PARTS]
    print(f"{'example':8} {'build':8} {'total':>14} " +
          " ".join(f"{label:>13}" for label in labels) +
          f" {'equilibria':>10} {'built':>6} {'solves':>7} {'outer':>6}")
    for example in args.example or ["column", "coastal"]:
        steps = args.steps if example == "coastal" else 0
        nodes, cells = {}, {}
        for label, program in builds:
            folder = os.path.join(root, example, label)
            try:
                total, parts, counts, outer = run(example, steps, program, folder)
            except (RuntimeError, OSError) as failure:
                print(f"{example} {label}: {failure}")
                status = 1
                continue
            print(f"{example:8} {label:8} {total:14d} " +
                  " ".join(f"{parts.get(part, 0):13d}" for part in labels) +
                  f" {counts[COUNTED[0]]:10d} {counts[COUNTED[1]]:6d} {counts[COUNTED[2]]:7d}"
                  f" {outer:6d}")
            nodes[label] = numbers_by_column(os.path.join(folder, example + ".nod"))
            if args.tol_check is not None:
                fine = os.path.join(root, example, label + "-tol")
                try:
                    run_plain(example, steps, program, fine, args.tol_check)
                except (RuntimeError, OSError) as failure:
                    print(f"{example} {label} at -tol {args.tol_check}: {failure}")
                    status = 1
                    continue
                shares = departures(nodes[label],
                                    numbers_by_column(os.path.join(fine, example + ".nod")))
                print(f"{example}: {label} against its run at -tol {args.tol_check:g}, largest "
                      "difference by column as a share of its range: " +
                      ", ".join(f"{head} {value:.1e}" for head, value in shares.items()))
            restart = os.path.join(folder, example + ".rst.cells")
            if os.path.exists(restart):
                cells[label] = numbers_by_entity(restart)
        done = list(nodes)
        for other in done[1:]:
            a, b = nodes[done[0]], nodes[other]
            worst = {head: largest_difference(a[head], b.get(head, [])) for head in a}
            print(f"{example}: node files of {done[0]} and {other}, largest relative difference "
                  "by column: " + ", ".join(f"{head} {value:.1e}" for head, value in worst.items()))
            if max(worst.values(), default=0.0) > args.tolerance:
                status = 1
            if done[0] in cells and other in cells:
                x, y = cells[done[0]], cells[other]
                worst_cell = 0.0
                for name in x:
                    for key, values in x[name].items():
                        worst_cell = max(worst_cell,
                                         largest_difference(values, y.get(name, {}).get(key, [])))
                print(f"{example}: cells of {done[0]} and {other} differ by {worst_cell:.1e} "
                      "relative at most")
                if worst_cell > args.tolerance:
                    status = 1
        for spec in args.ways:
            label, program = spec.split("=", 1)
            database = dict(builds).get(label)
            if database is None:
                print(f"--ways {spec}: no build labelled {label}")
                status = 1
                continue
            folder = os.path.join(root, example, label + "-ways")
            prepare(example, steps, database, folder)
            ways = run_ways(program, folder)
            names = sorted({key[4:].rsplit("_", 1)[0] for key in ways if key.endswith("_pct")},
                           key=lambda w: -ways.get(f"way_{w}_pct", 0.0))
            print(f"{example}: {label}'s cell-steps by way (share, equilibria and Newton solves "
                  "a cell-step, iterations an equilibrium): " +
                  "; ".join(f"{w} {ways[f'way_{w}_pct']:.2f} % {ways.get(f'way_{w}_eq', 0):.2f} "
                            f"{ways.get(f'way_{w}_solves', 0):.2f} "
                            f"{ways.get(f'way_{w}_it_per_eq', 0):.2f}"
                            for w in names if ways.get(f"way_{w}_pct", 0.0) > 0.0))
    if not args.keep:
        shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
