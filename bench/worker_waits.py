#!/usr/bin/env python3
"""Times two builds of terva side by side on a bundled example, alternately.

The waits of the reaction module's workers matter most where the machine
has more work than cores: this script can add that work itself (busy
processes pinned to the same processors as the runs). Each round runs
command A, then command B, on the same processors; the report gives every
round, the medians of wall and processor seconds, the median of the ratios
A/B taken pair by pair, and the machine's load average before and after.
Both commands' node files must be the same, byte for byte: the waits change
when the cells are reacted, never what they give.

  bench/worker_waits.py --a build/terva --b /tmp/old/terva --example coastal \\
      --cpus 4-7 --busy 8 --rounds 7
  bench/worker_waits.py --a build/terva --b build/terva --b-env OMP_WAIT_POLICY=passive ...

--cpus pins the runs (and the busy processes) to those processors (taskset
notation: 0-3 or 0,2,4); --busy N starts N processes that spin until the
end. A command's database is the kestrim.dat beside its program.
"""

import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent.parent


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def busy_loop(cpus):
    if cpus:
        os.sched_setaffinity(0, cpus)
    while True:
        pass


@contextlib.contextmanager
def busy_processes(count, cpus):
    """count processes that spin on the processors cpus (any when empty)
    until the block ends."""
    busy = []
    try:
        for _ in range(count):
            pid = os.fork()
            if pid == 0:
                busy_loop(cpus)
            busy.append(pid)
        yield
    finally:
        for pid in busy:
            os.kill(pid, 9)
            os.waitpid(pid, 0)


def timed(argv, cwd, env, cpus):
    """Runs argv on the processors cpus (any when empty), its output
    discarded; returns its wall and processor seconds, or exits when it
    fails."""
    start = time.monotonic()
    child = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL,
                             preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{' '.join(map(str, argv))} in {cwd} ended with status {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def environment(pairs):
    """The process's environment with KEY=VALUE pairs set."""
    env = dict(os.environ)
    for pair in pairs:
        key, _, value = pair.partition("=")
        env[key] = value
    return env


class Side:
    def __init__(self, name, program, env, example, scratch):
        self.name = name
        self.program = Path(program).resolve()
        self.env = environment(env)
        self.folder = Path(scratch) / name
        shutil.copytree(HERE / "examples" / example, self.folder)
        shutil.copy(self.program.parent / "kestrim.dat", self.folder)
        self.wall, self.cpu = [], []

    def run(self, cpus):
        wall, cpu = timed([str(self.program)], self.folder, self.env, cpus)
        self.wall.append(wall)
        self.cpu.append(cpu)
        return wall, cpu

    def node_file(self):
        return next(self.folder.glob("*.nod")).read_bytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--a", required=True, help="program A")
    parser.add_argument("--a-env", action="append", default=[], help="KEY=VALUE for A")
    parser.add_argument("--b", required=True, help="program B")
    parser.add_argument("--b-env", action="append", default=[], help="KEY=VALUE for B")
    parser.add_argument("--example", default="coastal", help="column or coastal")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpus", default="", help="processors of the runs, e.g. 4-7")
    parser.add_argument("--busy", type=int, default=0, help="busy processes on those processors")
    args = parser.parse_args()
    cpus = cpu_list(args.cpus) if args.cpus else set()

    with tempfile.TemporaryDirectory() as scratch:
        a = Side("A", args.a, args.a_env, args.example, scratch)
        b = Side("B", args.b, args.b_env, args.example, scratch)
        print(f"A: {a.program} {' '.join(args.a_env)}")
        print(f"B: {b.program} {' '.join(args.b_env)}")
        print(f"example {args.example}, processors {args.cpus or 'any'}, "
              f"{args.busy} busy processes, {args.rounds} rounds A B")
        print(f"load average before: {load()}")
        ratios = []
        with busy_processes(args.busy, cpus):
            for r in range(1, args.rounds + 1):
                wa, ca = a.run(cpus)
                wb, cb = b.run(cpus)
                ratios.append(wa / wb)
                print(f"round {r}: A {wa:7.2f} s wall {ca:7.2f} s cpu | "
                      f"B {wb:7.2f} s wall {cb:7.2f} s cpu | A/B {wa / wb:.3f}", flush=True)
        print(f"load average after: {load()}")
        print(f"median wall: A {statistics.median(a.wall):.2f} s, B {statistics.median(b.wall):.2f} s")
        print(f"median cpu:  A {statistics.median(a.cpu):.2f} s, B {statistics.median(b.cpu):.2f} s")
        print(f"median of the ratios A/B: {statistics.median(ratios):.3f} "
              f"(range {min(ratios):.3f} to {max(ratios):.3f})")
        same = a.node_file() == b.node_file()
        print("node files: " + ("the same" if same else "DIFFER"))
        if not same:
            sys.exit(1)


if __name__ == "__main__":
    main()
