"""A warm start keeps the chemistry.

A strip of 10 quadrilaterals carries a water that dissolves calcite by a
rate law in every cell.  Run A makes 6 steps of 1000 s.  Run B makes the
first 3 and writes its restart file with the module's cells beside it
("<restart>.cells"); run C warm-starts from that pair and makes the other
3.  At the end C equals A: the concentrations to 1e-11 of each component's
largest value (H, O and charge, small differences of large amounts, to
1e-12 kg per kg of solution) from the restart files, and the calcite left
in every cell to 1e-10 relative, from the cells' dumps.  Without the cells
the warm start says that the chemistry starts afresh, and every cell's
calcite starts again from 1e-3 mol, which C must not show.

An inlet whose water data set 20 holds (C at 0) leaves a round-off below 0
at the held nodes, which the module does not react; the warm start takes
it as the run left it and goes on as the straight run, under steady and
transient flow, and a value below 0 at a reacted node is taken too (a
restart file holds what a run carried).

Cells that are cut short (600 bytes), lack a block, have one amount
changed, or lack the line that gives their count, their end line or both
(with and without their last kinetic block) are refused with an error that
names the file, before any of them is read; a whole ".old" file of the
restart's time is taken instead, with a note (runs G and H, which then
equal C).

A restart interrupted between its two files leaves the previous pair
readable: with the cells of a later time under the name and the matching
ones under ".old" (the state a run killed between the renames leaves), the
warm start takes the ".old" ones and says so.  A run killed at several
moments while it writes a restart every step leaves a restart file whose
time one of its cell files records."""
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


def run(m, name, ics=None, texts=None, failing=False):
    """Writes the model (its initial conditions from the files `ics`, a
    restart file and its cells, when given, and files of the given `texts`)
    and runs it; a run that is not `failing` must end normally."""
    return checks.run_restarting(m, name, os.path.join(here, "advect.kri"), ics, texts, failing)


def restart_values(path, nn):
    """Time and UVEC of a restart file."""
    return mk.restart_numbers(path)[0], mk.restart_species(path, nn, len(NAMES))


def calcite(path):
    """Cell number and calcite moles of the KINETICS_RAW blocks of a dump."""
    return {cell: mk.raw_value(lines, "-m")
            for cell, lines in mk.raw_blocks(path, "KINETICS_RAW").items()}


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
c, console_c = run(model(3, "WARM"), "C", {restart_b: "{name}.ics",
                                            restart_b + ".cells": "{name}.ics.cells"})
if "Warm start: the cells of the reaction module are read from" not in console_c:
    checks.fail(f"C: the warm start does not say it reads the cells:\n{console_c[-3000:]}")
def written(*paths):
    return all(os.path.exists(p) and os.path.getsize(p) > 0 for p in paths)


if written(os.path.join(a, "A.rst"), os.path.join(c, "C.rst")):
    ta, ua = restart_values(os.path.join(a, "A.rst"), nn)
    tc, uc = restart_values(os.path.join(c, "C.rst"), nn)
    if abs(ta - tc) > 1e-6 or abs(ta - 6000.0) > 1e-6:
        checks.fail(f"end times: A {ta}, C {tc}")
    for k, name in enumerate(NAMES):
        scale = 1.0e-1 if name in ("H", "O", "Charge") else max(abs(v) for v in ua[k])
        worst = max(abs(x - y) for x, y in zip(ua[k], uc[k]))
        if worst > 1.0e-11 * scale:
            checks.fail(f"{name}: A and C differ by {worst:.2e} (scale {scale:.2e})")
    ma, mc = calcite(os.path.join(a, "A.rst.cells")), calcite(os.path.join(c, "C.rst.cells"))
    if sorted(ma) != list(range(nn)) or sorted(mc) != sorted(ma):
        checks.fail(f"calcite cells: A {sorted(ma)}, C {sorted(mc)}")
    else:
        worst = max(abs(ma[i] - mc[i]) / ma[i] for i in ma)
        if worst > 1.0e-10:
            checks.fail(f"calcite of A and C differs by {worst:.2e} relative")
        if not max(ma.values()) < 1.0e-3 * (1.0 - 1.0e-6):
            checks.fail(f"no calcite dissolved: {ma}")

# An inlet whose water data set 20 holds (C at 0, UBCFAC 1e6; the water
# entering there carries no C): the module does not react the held cells,
# whose C the transport leaves a round-off below 0 in the restart file.  The
# warm start takes it as the run left it, and goes on as the straight run
# (HA, 6 steps; HB, 3 steps; HC, 3 more from HB's restart), under steady
# flow (whose warm start goes on with the restart's flow and reacts nothing
# before its first step) and under transient flow.  A value below 0 at a
# node the module reacts (edited into the restart), which a run leaves where
# the transport undershoots (the node carries it through its reaction
# steps), is taken too: the warm start reacts it at 0 and the node keeps it.
def held_inlet(steps, steady, start="COLD"):
    m = model(steps, start)
    m.steady_flow = steady
    k = NAMES.index("C")
    m.species[k].ubcfac = 1.0e6
    m.species[k].specified = [(1, 0.0), (2, 0.0)]
    acid = list(WATER)
    acid[k] = 0.0
    m.specified_pressures = [(n, p, acid if p > 0.0 else u) for n, p, u in m.specified_pressures]
    return m


for steady in (True, False):
    mode = "steady" if steady else "transient"
    ha, _ = run(held_inlet(6, steady), f"HA_{mode}")
    hb, _ = run(held_inlet(3, steady), f"HB_{mode}")
    restart_hb = os.path.join(hb, f"HB_{mode}.rst")
    if not written(restart_hb, os.path.join(ha, f"HA_{mode}.rst")):
        continue
    _, ub = restart_values(restart_hb, nn)
    c_held = ub[NAMES.index("C")][:2]
    if not min(c_held) < 0.0:
        checks.fail(f"HB_{mode}: the held nodes' C {c_held} is not below 0: the case shows "
                    "nothing")
    hc, _ = run(held_inlet(3, steady, "WARM"), f"HC_{mode}",
                {restart_hb: "{name}.ics", restart_hb + ".cells": "{name}.ics.cells"})
    if written(os.path.join(hc, f"HC_{mode}.rst")):
        _, ua = restart_values(os.path.join(ha, f"HA_{mode}.rst"), nn)
        _, uc = restart_values(os.path.join(hc, f"HC_{mode}.rst"), nn)
        for k, name in enumerate(NAMES):
            scale = 1.0e-1 if name in ("H", "O", "Charge") else max(abs(v) for v in ua[k])
            worst = max(abs(x - y) for x, y in zip(ua[k], uc[k]))
            if worst > 1.0e-11 * scale:
                checks.fail(f"held inlet, {mode}: {name} of HA and HC differ by {worst:.2e}")
    # Node 3, next to the held ones, is reacted: its C below 0 is taken.
    lines = open(restart_hb).read().split("\n")
    block = 2 + 1 + (nn + 3) // 4 + NAMES.index("C") * ((nn + 3) // 4)  # C's first line
    words = lines[block].split()
    words[2] = "-" + words[2]
    lines[block] = " " + "  ".join(words)
    _, (status, console) = run(held_inlet(3, steady, "WARM"), f"HD_{mode}",
                               {restart_hb + ".cells": "{name}.ics.cells"},
                               {"{name}.ics": "\n".join(lines)}, failing=True)
    if status != 0 or "] of species C at node 3 " in console:
        checks.fail(f"HD_{mode}: a negative C at a reacted node is refused:\n"
                    f"{console[-2000:]}")

# Without the cells: the chemistry starts afresh, and says so.
d, console_d = run(model(3, "WARM"), "D", {restart_b: "{name}.ics"})
if 'Warm start: no file "D.ics.cells" of the cells at time 3000 s: the chemistry starts ' \
   'afresh from solution 1 and kinetics 1 of "advect.kri"' not in console_d:
    checks.fail(f"D: no note of a fresh start:\n{console_d[-3000:]}")
if written(os.path.join(d, "D.rst.cells"), os.path.join(a, "A.rst.cells")):
    md, ma = calcite(os.path.join(d, "D.rst.cells")), calcite(os.path.join(a, "A.rst.cells"))
    if not all(md[i] > ma[i] * (1.0 + 1.0e-9) for i in ma):
        checks.fail("D: a fresh start of the chemistry did not show in the calcite")

# Cells cut short or changed are refused whole, naming the file: a cut at
# the end, the last kinetic block taken out, one amount changed.
cells_b = open(restart_b + ".cells").read()
end = cells_b.index("# End of the cells")
last = cells_b.rindex("\n", 0, cells_b.rindex("KINETICS_RAW", 0, end)) + 1
digit = re.search(r"\n +-m +\S*(\d)\n", cells_b).start(1)  # the last digit of an amount
# The seal lines: the count line before the cells, the end line after them.
count_line = cells_b[cells_b.index("# Cells of the reaction module"):]
count_line = count_line[:count_line.index("\n") + 1]
end_line = cells_b[end:]
no_count = cells_b.replace(count_line, "")
NO_COUNT = ('its second line is not the line "# Cells of the reaction module: <count>" '
            'before the cells')
DAMAGED = [
    ("cut", cells_b[:-600], "the end line of its cells is missing: they are cut short"),
    ("block", cells_b[:last] + cells_b[end:],
     'its end line gives "22 KINETICS_RAW", its cells "21 KINETICS_RAW"'),
    ("edited", cells_b[:digit] + str((int(cells_b[digit]) + 1) % 10) + cells_b[digit + 1:],
     'its end line gives "checksum '),
    # Without one or both seal lines, with and without the last kinetic block.
    ("no_end_line", cells_b[:end], "the end line of its cells is missing: they are cut short"),
    ("no_count_line", no_count, NO_COUNT),
    ("unsealed", no_count[:no_count.index("# End of the cells")], NO_COUNT),
    ("unsealed_block", no_count[:no_count.index("# End of the cells")].replace(
        cells_b[last:end], ""), NO_COUNT),
]
for label, text, reason in DAMAGED:
    name = f"damaged_{label}"
    _, (status, console) = run(model(3, "WARM"), name, {restart_b: "{name}.ics"},
                               {"{name}.ics.cells": text}, failing=True)
    said = f'Warm start: "{name}.ics.cells" is damaged: {reason}'
    if status != 1 or said not in console or "     Data Set TER" not in console:
        checks.fail(f"{name}: status {status}, no refusal naming the file:\n{console[-3000:]}")
    if "Abnormal Model Termination" not in console:
        checks.fail(f"{name}: the run went on with damaged cells:\n{console[-3000:]}")

# The ".old" cells are taken, and the run then equals C, after a restart
# interrupted between its files (the later cells under the name, the
# matching ones under ".old": the state a run killed between the renames
# leaves), and when the cells of the restart's time are cut short beside
# whole ".old" ones of that time.
later = os.path.join(a, "A.rst.cells")  # time 6000 s
for name, files, texts, notes in [
        ("E", {restart_b: "{name}.ics", later: "{name}.ics.cells",
               restart_b + ".cells": "{name}.ics.cells.old"}, {}, []),
        ("G", {restart_b: "{name}.ics", restart_b + ".cells": "{name}.ics.cells.old"},
         {"{name}.ics.cells": DAMAGED[0][1]}, ['Warm start: "G.ics.cells" is damaged']),
        ("H", {restart_b: "{name}.ics", restart_b + ".cells": "{name}.ics.cells.old"},
         {"{name}.ics.cells": DAMAGED[-1][1]}, ['Warm start: "H.ics.cells" is damaged'])]:
    folder, console = run(model(3, "WARM"), name, files, texts)
    notes.append(f'Warm start: the cells of the reaction module are read from "{name}.ics.cells.old"')
    missing = [note for note in notes if note not in console]
    if missing:
        checks.fail(f"{name}: the previous cells are not taken ({missing}):\n{console[-3000:]}")
    elif written(os.path.join(folder, f"{name}.rst"), os.path.join(c, "C.rst")):
        _, ux = restart_values(os.path.join(folder, f"{name}.rst"), nn)
        _, uc = restart_values(os.path.join(c, "C.rst"), nn)
        if ux != uc:
            checks.fail(f"{name}: the run from the previous cells differs from C")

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
