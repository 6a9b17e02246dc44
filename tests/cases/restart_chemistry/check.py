"""The module's cells beside the restart file.

A strip of 10 quadrilaterals carries a water that dissolves calcite by a
rate law in every cell.  Run A makes 6 steps of 1000 s, run B the first 3;
each writes its restart file with the module's cells beside it
("<restart>.cells": the time, then the cells' raw entities, the calcite
left among them, which has dissolved).  A warm start from B's restart
without the cells says that the chemistry starts afresh, and its calcite,
started again from solution 1 and kinetics 1, ends above A's.  A run killed
at several moments while it writes a restart every step leaves a restart
file whose time one of its cell files records."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
database = os.path.join(os.path.dirname(os.path.abspath(checks.binary)), "kestrim.dat")
NAMES = ["H2O", "H", "O", "Charge", "C", "Cl", "Na"]


def model(steps, start="COLD"):
    m = mk.Model("Calcite dissolving along a strip")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    # The initial water is the module's solution 1; its values in the
    # species come from the set-up's list (run "water" below).
    m.species = [mk.Species(n, initial=WATER[k], critu=1.0e-14) for k, n in enumerate(NAMES)]
    m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, WATER)
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
    m.pbcfac = 1.0e-2
    m.steady_flow = True
    m.maxstp, m.delt, m.nstore = steps, 1000.0, 3
    m.start = start
    return m


def run(m, name, ics=None):
    """Writes the model (its initial conditions from the files `ics`, a
    restart file and its cells, when given) and runs it."""
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name, extra_list=f"RST 0 {name}.rst\n")
    shutil.copy(database, folder)
    shutil.copy(os.path.join(here, "advect.kri"), folder)
    for source, target in (ics or {}).items():
        shutil.copy(source, os.path.join(folder, target.format(name=name)))
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: run failed ({status}):\n{console[-3000:]}")
    return folder, console


def restart_values(path, nn):
    """Time and UVEC of a restart file."""
    with open(path) as f:
        lines = f.read().split("\n")
    t = mk.number(lines[0].split()[0])
    values = []
    for line in lines[1:]:
        if not line.strip().startswith("'"):
            values += [mk.number(v) for v in line.split()]
    return t, [values[nn * (1 + k):nn * (2 + k)] for k in range(len(NAMES))]


def calcite(path):
    """Cell number and calcite moles of the KINETICS_RAW blocks of a dump."""
    moles, cell = {}, None
    with open(path) as f:
        for line in f:
            words = line.split()
            if words[:1] == ["KINETICS_RAW"]:
                cell = int(words[1])
            elif cell is not None and words[:1] == ["-m"]:
                moles[cell] = float(words[1])
                cell = None
    return moles


def cells_time(path):
    with open(path) as f:
        first = f.readline()
    return float(first.split()[2]) if first.startswith("# TIME ") else None


# The initial water in the species, as the set-up lists it.
WATER = [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]
folder, console = run(model(0), "water")
rows = console.split("\n")
at = [i for i, r in enumerate(rows) if r.startswith(" Solution 1 of")]
if at:
    WATER = [float(r.split()[1]) for r in rows[at[0] + 1:at[0] + 1 + len(NAMES)]]
else:
    checks.fail(f"solution 1 not listed:\n{console[-2000:]}")

nn = 22
a, _ = run(model(6), "A")
b, _ = run(model(3), "B")
restart_b = os.path.join(b, "B.rst")


def written(*paths):
    return all(os.path.exists(p) and os.path.getsize(p) > 0 for p in paths)


# The cells of A's last restart: its time, every cell's calcite, dissolved.
if written(os.path.join(a, "A.rst.cells")):
    t = cells_time(os.path.join(a, "A.rst.cells"))
    ma = calcite(os.path.join(a, "A.rst.cells"))
    if t != 6000.0 or sorted(ma) != list(range(nn)):
        checks.fail(f"A's cells: time {t}, calcite of the cells {sorted(ma)}")
    elif not max(ma.values()) < min(calcite(os.path.join(b, "B.rst.cells")).values()):
        checks.fail("A's cells: no calcite dissolved after B's restart")
else:
    checks.fail("A wrote no cells beside its restart file")

# Without the cells: the chemistry starts afresh, and says so.
d, console_d = run(model(3, "WARM"), "D", {restart_b: "{name}.ics"})
if 'Warm start: no file "D.ics.cells" of the cells at time 3000 s: the chemistry starts ' \
   'afresh from solution 1 and kinetics 1 of "advect.kri"' not in console_d:
    checks.fail(f"D: no note of a fresh start:\n{console_d[-3000:]}")
if written(os.path.join(d, "D.rst.cells"), os.path.join(a, "A.rst.cells")):
    md, ma = calcite(os.path.join(d, "D.rst.cells")), calcite(os.path.join(a, "A.rst.cells"))
    if not all(md[i] > ma[i] * (1.0 + 1.0e-9) for i in ma):
        checks.fail("D: a fresh start of the chemistry did not show in the calcite")

# Runs killed while they write a restart every step.
for delay in (0.3, 0.6, 0.9):
    m = model(100000)
    m.nstore = 1
    folder = os.path.join(checks.scratch, f"killed_{delay}")
    m.write(folder, "K", extra_list="RST 0 K.rst\n")
    shutil.copy(database, folder)
    shutil.copy(os.path.join(here, "advect.kri"), folder)
    process = subprocess.Popen([os.path.abspath(checks.binary)], cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Wait for the first restart, then let the run go on for the delay.
    deadline = time.time() + mk.time_limit(60)
    while not os.path.exists(os.path.join(folder, "K.rst.cells")) and time.time() < deadline:
        time.sleep(0.01)
    time.sleep(delay)
    process.send_signal(signal.SIGKILL)
    process.wait()
    try:
        t, u = restart_values(os.path.join(folder, "K.rst"), nn)
        times = [cells_time(os.path.join(folder, f)) for f in ("K.rst.cells", "K.rst.cells.old")
                 if os.path.exists(os.path.join(folder, f))]
        if not any(x is not None and abs(x - t) <= 1e-9 * t for x in times):
            checks.fail(f"killed after {delay} s: restart time {t}, cell files of {times}")
        if len(u[-1]) != nn:
            checks.fail(f"killed after {delay} s: restart file cut short")
    except (OSError, ValueError, IndexError) as fault:
        checks.fail(f"killed after {delay} s: restart pair not readable: {fault}")
checks.finish()
