#!/usr/bin/env python3
"""The waits of the reaction module's workers on machines of every size: one
table, in markdown, of a new build against an old one.

Shapes: the column example; the coastal example cut to --coastal-steps steps
(a copy of its input, made in a temporary folder); the fast calcite strip of
bench_calcite_strip (three workers, 400 steps unless --strip-steps says
otherwise). Each shape runs pinned to 1, 2, 3, 4 and all of the processors
this script may use (the last ones of its affinity mask), once on
processors otherwise quiet and once with twice as many busy processes as
processors given, pinned to the same processors. Each round runs the new
build, then the old one, then (under load) the old one with
OMP_WAIT_POLICY=passive; the table gives medians over the rounds of the
wall seconds, the processor seconds and the processor over the wall time of
each run, and the medians of the ratios of the new build's wall time to
the old one's, taken round by round.

A shape meets its targets when the new build takes at most 1.1 times the
old one's wall time (under load: at most 1.1 times the better of the old
one's default and passive waits) and, on two quiet processors, uses no more
processor time over wall time than the old one.

The new build's node files must be the same in every run, byte for byte:
the waits change when the cells are reacted, never what they give; with
--same-as they must also equal those of that build (run once, all
processors, quiet). The strip writes no node file.

A build is a build folder: terva and kestrim.dat in it, bench_calcite_strip
in its bench folder.

  bench/worker_table.py --new build --old /path/to/old/build > table.md
  bench/worker_table.py --new build --old ... --shapes column --cores 2 --rounds 3
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from worker_waits import HERE, busy_processes, environment, load, timed  # noqa: E402

STRIP_FILTER = "--benchmark_filter=^BM_CalciteStrip/stiff:1/fast:1/"


def cut_coastal(folder, steps):
    """Cuts the coastal example's input in folder to steps steps of its time
    step (data set 6: MAXSTP DELT TIMMAX ...)."""
    path = folder / "coastal.inp"
    lines = path.read_text().splitlines(keepends=True)
    at = next((i for i, line in enumerate(lines) if line.startswith("# Data set 6:")), None)
    if at is None:
        sys.exit(f"{path}: no data set 6")
    at += 1
    while lines[at].startswith("#"):
        at += 1
    fields = lines[at].split()
    fields[0] = str(steps)
    fields[2] = repr(steps * float(fields[1]))
    lines[at] = " ".join(fields) + "\n"
    path.write_text("".join(lines))


class Build:
    """One build, with an environment of its own, and its folder per shape."""

    def __init__(self, label, folder, env):
        self.label = label
        self.folder = Path(folder).resolve()
        self.env = environment(env)
        self.require(self.folder / "terva", self.folder / "kestrim.dat")

    def require(self, *paths):
        for path in paths:
            if not path.exists():
                sys.exit(f"{self.label}: {path} is missing")

    def prepare(self, shape, scratch, args):
        """The folder and the command of shape for this build."""
        work = Path(scratch) / f"{self.label}-{shape}"
        if shape == "strip":
            strip = self.folder / "bench" / "bench_calcite_strip"
            self.require(strip)
            work.mkdir()
            env = dict(self.env)
            if args.strip_steps:
                env["TERVA_STRIP_STEPS"] = str(args.strip_steps)
            return work, [str(strip), STRIP_FILTER], env
        shutil.copytree(HERE / "examples" / shape, work)
        shutil.copy(self.folder / "kestrim.dat", work)
        if shape == "coastal":
            cut_coastal(work, args.coastal_steps)
        return work, [str(self.folder / "terva")], self.env


def node_file(folder):
    files = sorted(folder.glob("*.nod"))
    return files[0].read_bytes() if files else None


def processor_sets(counts):
    """The last n processors of the affinity mask, for each count n ('all':
    every one), smallest first, each set once."""
    mine = sorted(os.sched_getaffinity(0))
    sets = {}
    for count in counts:
        n = len(mine) if count == "all" else int(count)
        if 0 < n <= len(mine):
            sets[n] = set(mine[-n:])
    return [sets[n] for n in sorted(sets)]


def cpu_text(cpus):
    cpus = sorted(cpus)
    if cpus == list(range(cpus[0], cpus[-1] + 1)):
        return f"{cpus[0]}-{cpus[-1]}" if len(cpus) > 1 else str(cpus[0])
    return ",".join(map(str, cpus))


def median_ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--new", required=True, help="the new build's folder")
    parser.add_argument("--old", required=True, help="the old build's folder")
    parser.add_argument("--same-as", default="",
                        help="a build folder whose node files the new build's must equal")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--shapes", default="column,coastal,strip")
    parser.add_argument("--cores", default="1,2,3,4,all")
    parser.add_argument("--loads", default="quiet,busy")
    parser.add_argument("--coastal-steps", type=int, default=200)
    parser.add_argument("--strip-steps", type=int, default=0, help="0: the strip's own 400")
    args = parser.parse_args()
    shapes = args.shapes.split(",")
    for shape in shapes:
        if shape not in ("column", "coastal", "strip"):
            sys.exit(f"unknown shape {shape}")
    loads = args.loads.split(",")
    sets = processor_sets(args.cores.split(","))

    new = Build("new", args.new, [])
    old = Build("old", args.old, [])
    passive = Build("old-passive", args.old, ["OMP_WAIT_POLICY=passive"])
    started = time.monotonic()
    load_before = load()
    rows = []
    faults = []
    same_nodes = {}
    with tempfile.TemporaryDirectory() as scratch:
        if args.same_as:
            same = Build("same-as", args.same_as, [])
            for shape in shapes:
                if shape != "strip":
                    folder, argv, env = same.prepare(shape, scratch, args)
                    timed(argv, folder, env, set())
                    same_nodes[shape] = node_file(folder)
        for shape in shapes:
            prepared = {b.label: b.prepare(shape, scratch, args) for b in (new, old, passive)}
            first_nodes = None
            for cpus in sets:
                for kind in loads:
                    busy = 2 * len(cpus) if kind == "busy" else 0
                    builds = [new, old] + ([passive] if busy else [])
                    times = {b.label: ([], []) for b in builds}
                    print(f"{shape}, processors {cpu_text(cpus)}, {busy} busy: ",
                          end="", file=sys.stderr, flush=True)
                    with busy_processes(busy, cpus):
                        for _ in range(args.rounds):
                            for b in builds:
                                folder, argv, env = prepared[b.label]
                                wall, cpu = timed(argv, folder, env, cpus)
                                times[b.label][0].append(wall)
                                times[b.label][1].append(cpu)
                                if b is new and shape != "strip":
                                    nodes = node_file(folder)
                                    if first_nodes is None:
                                        first_nodes = nodes
                                        if args.same_as and nodes != same_nodes[shape]:
                                            faults.append(f"{shape}: node file differs from "
                                                          f"{args.same_as}'s")
                                    elif nodes != first_nodes:
                                        faults.append(f"{shape}, processors {cpu_text(cpus)}, "
                                                      f"{busy} busy: node file differs")
                            print(".", end="", file=sys.stderr, flush=True)
                    print(f" load average {load()}", file=sys.stderr, flush=True)
                    rows.append((shape, len(cpus), busy, times))

    def stats(times):
        wall, cpu = times
        return (statistics.median(wall), statistics.median(cpu),
                statistics.median(c / w for w, c in zip(wall, cpu)))

    print(f"Workers' waits: {args.rounds} rounds per row (medians); new build {new.folder}, "
          f"old build {old.folder}; coastal example cut to {args.coastal_steps} steps, "
          f"the fast strip {args.strip_steps or 400} steps; processors of the runs: the last "
          f"ones of {cpu_text(os.sched_getaffinity(0))}; load average before {load_before}, "
          f"after {load()}; {time.monotonic() - started:.0f} s in all.")
    print()
    print("| shape | cores | busy | new wall s | new cpu s | new cpu/wall | old wall s | "
          "old cpu/wall | old passive wall s | old passive cpu/wall | new/old | "
          "new/old passive | meets |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    missed = 0
    for shape, cores, busy, times in rows:
        nw, nc, nr = stats(times["new"])
        ow, _, orr = stats(times["old"])
        r_old = median_ratio(times["new"][0], times["old"][0])
        cells = [shape, str(cores), str(busy), f"{nw:.2f}", f"{nc:.2f}", f"{nr:.2f}",
                 f"{ow:.2f}", f"{orr:.2f}"]
        best = r_old
        if "old-passive" in times:
            pw, _, pr = stats(times["old-passive"])
            r_passive = median_ratio(times["new"][0], times["old-passive"][0])
            best = min(best, r_passive)
            cells += [f"{pw:.2f}", f"{pr:.2f}", f"{r_old:.3f}", f"{r_passive:.3f}"]
        else:
            cells += ["", "", f"{r_old:.3f}", ""]
        meets = best <= 1.1 and not (cores == 2 and busy == 0 and nr > orr)
        missed += not meets
        cells.append("yes" if meets else "NO")
        print("| " + " | ".join(cells) + " |")
    print()
    print(f"{len(rows) - missed} of {len(rows)} rows meet their targets.")
    for fault in faults:
        print(f"FAULT: {fault}")
    if faults:
        sys.exit(1)


if __name__ == "__main__":
    main()
