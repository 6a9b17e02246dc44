"""The result files of a run hold every step they are asked for, with finite
numbers only, and headers that name the steps they hold.

The model: a strip 1 m long and 0.1 m high (10 quadrilaterals along x,
vertical, gravity 9.81 m/s2 down y), permeability 1e-11 m2, porosity 0.25,
viscosity 1e-3 kg/(m s), density 1000 kg/m3.  Hydrostatic specified
pressures P = 1000 (1 - x) + 9810 (0.1 - y) Pa at both ends, the same
pressures as initial conditions: the water flows along x at the pore
velocity k / (mu porosity) 1000 Pa/m = 4e-5 m/s from the first step on, and
the total head P / (1000 x 9.81) + y is 0.1 + (1 - x) 1000 / 9810 m.  A
tracer of value 1 enters at x = 0.  Steps of 100 s.

A table of runs, each with its own schedule; the steps expected in each
file are worked out by hand from the step rules (a step is cut to end at
the next print time, observation time, boundary-condition time or TIMMAX;
a length cut for a print or observation time comes back after the step, one
cut for a boundary-condition time does not):

- print times 250 s and 520 s (output-time file), observation cycle 1,
  MAXSTP 10: steps end at 100, 200, 250, 300, 400, 500, 520, 600, 700 and
  800 s; the node, element and Tecplot files hold steps 3, 7 and 10, the
  observation file every step;
- cycles 3 (node file), 2 (element file), 4 (observations), MAXSTP 10 and
  TIMMAX 950 s: node file steps 1, 3, 6, 9, 10, element file 1, 2, 4, 6,
  8, 10, observations 1, 4, 8, 10 (the planned times 100, 400, 800 s and
  TIMMAX);
- steady flow, MAXSTP 4, node cycle 2, element cycle 1: node file steps
  1, 2, 4, element file step 1 only (the velocities never change); the
  Tecplot files have a zone of the steady step 0 besides those of the
  steps;
- steady flow and MAXSTP 0: only the steady step 0, which the node,
  element and observation files do not list (those left from an earlier
  run are emptied) and the Tecplot files hold as their one zone;
- a transient boundary block at 333 s, observation cycle 1, node cycle 5,
  MAXSTP 8: steps end at 100, 200, 300, 333, 366, 399, 400 (observation
  time) and 433 s (the 33 s of the cut step stay);
- adaptive steps (iterative solvers, a target of no iterations, smallest
  step 25 s): step 1 is run again at 25 s, then every step is 25 s long,
  MAXSTP 6: node file steps 1 and 6 (25 and 150 s), observations 1 to 6;
- a 3-D block (5 x 2 x 2 nodes, gravity along -z) with the Tecplot total
  head and node velocities;
- a horizontal model (gravity 0) asking for the total head is refused with
  an input error of data set 13; without the head it runs;
- steady flow from a pressure of 0 along a sloping strip whose inner nodes
  are off the grid (2-D and 3-D): the step-0 zones of the Tecplot node and
  element files hold the velocities of the steady pressure (those of step
  1, and the Darcy velocity by hand, 1e-6 relative), not those of the
  initial pressure.

In every run: no file holds a number that is not finite; each file's
header counts its blocks and lists their steps and times; each block of
the node file gives its step's own length (where the observations show
every step); "NODE.DAT" and
"ELEMENT.DAT" hold one line per node and element when their files have a
block; the element velocities are 4e-5 m/s along x (1e-6 relative) in every
block (the adaptive run starts from a pressure of 0); the Tecplot files have
the zones of the schedule, and the total head of each zone is the one above
(1e-6 m, the digits of the file).  The print-time run starts from water at
rest: its element velocities at the print times are those of the step, not
the zero of step 1."""
import math
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
fail = checks.fail
K, MU, POR, RHO, G = 1.0e-11, 1.0e-3, 0.25, 1000.0, 9.81
V = K / MU * 1000.0 / POR  # pore velocity, m/s


def pressure(x, height, top):
    return 1000.0 * (1.0 - x) + RHO * G * (top - height)


def strip(title, dim=2):
    m = mk.Model(title)
    values2 = [K, K, 0.0, 0.01, 0.01, 0.001, 0.001]
    values3 = [K, K, K, 0.0, 0.0, 0.0, 0.01, 0.01, 0.01, 0.001, 0.001, 0.001]
    xs = [i / 10 for i in range(11)]
    if dim == 2:
        m.box_2d(xs, [0.0, 0.1], 1.0, POR, lambda e, c: values2)
        m.gravity = (0.0, -G)
        height = lambda n: m.nodes[n - 1][1]  # noqa: E731
    else:
        m.box_3d([i / 4 for i in range(5)], [0.0, 0.1], [0.0, 0.1], POR, lambda e, c: values3)
        m.gravity = (0.0, 0.0, -G)
        height = lambda n: m.nodes[n - 1][2]  # noqa: E731
    m.visc, m.rhow0 = MU, RHO
    # Stiff enough to hold the pressures to 1e-7 of their drop, soft enough
    # to keep the boundary fluxes of the budgets clear of round-off.
    m.pbcfac = 10.0
    m.initial_pressure = [pressure(node[0], height(n), 0.1) for n, node in enumerate(m.nodes, 1)]
    ends = m.nodes_where(lambda *p: p[0] == 0.0 or abs(p[0] - 1.0) < 1e-9)
    m.specified_pressures = [(n, pressure(m.nodes[n - 1][0], height(n), 0.1),
                              [1.0 if m.nodes[n - 1][0] == 0.0 else 0.0]) for n in ends]
    m.species[0].critu = 1.0
    m.maxstp, m.delt, m.timmax = 10, 100.0, 1.0e30
    m.cvel, m.cbudg, m.nprcyc = "Y", "Y", 1000
    m.ncolpr = m.lcolpr = 1000
    m.observation_nodes, m.nobcyc = [5, 16], 1
    axes = "X Y Z" if dim == 3 else "X Y"
    m.node_columns = f"N {axes} P U H V"
    return m


# Each row: the model, extra listed files (key: (file name, text)), files
# left from an earlier run, and what the files must hold.  Steps are
# (step, time) pairs; None where the file is not listed.
def steps(pairs):
    return [(s, float(t)) for s, t in pairs]


rows = []

m = strip("Print times")
# From water at rest: step 1 has no velocity, the later steps 4e-5 m/s.
m.initial_pressure = [RHO * G * (0.1 - node[1]) for node in m.nodes]
rows.append(dict(
    name="print_times", model=m,
    files={"OTM": ("m.otm", "# print times\n250\n520\nEND\n")},
    node=steps([(3, 250), (7, 520), (10, 800)]),
    elem=steps([(3, 250), (7, 520), (10, 800)]),
    obs=steps(zip(range(1, 11), [100, 200, 250, 300, 400, 500, 520, 600, 700, 800])),
    tecplot=(3, 3)))

m = strip("Cycles")
m.ncolpr, m.lcolpr, m.nobcyc, m.timmax = 3, 2, 4, 950.0
rows.append(dict(
    name="cycles", model=m, files={},
    node=steps([(1, 100), (3, 300), (6, 600), (9, 900), (10, 950)]),
    elem=steps([(1, 100), (2, 200), (4, 400), (6, 600), (8, 800), (10, 950)]),
    obs=steps([(1, 100), (4, 400), (8, 800), (10, 950)]),
    tecplot=(5, 6)))

m = strip("Steady flow")
m.steady_flow, m.maxstp, m.ncolpr, m.lcolpr = True, 4, 2, 1
rows.append(dict(
    name="steady_flow", model=m, files={},
    node=steps([(1, 100), (2, 200), (4, 400)]),
    elem=steps([(1, 100)]),
    obs=steps([(1, 100), (2, 200), (3, 300), (4, 400)]),
    tecplot=(4, 5)))

m = strip("Steady flow without steps")
m.steady_flow, m.maxstp = True, 0
rows.append(dict(
    name="no_steps", model=m, files={},
    stale=["m.nod", "m.ele", "m.obs"],
    node=[], elem=[], obs=[], tecplot=(1, 1)))

m = strip("Transient boundary block")
m.maxstp, m.ncolpr = 8, 5
rows.append(dict(
    name="boundary_block", model=m,
    files={"TBC": ("m.tbc", "333\n0 0 0 0\nEND\n")},
    node=steps([(1, 100), (5, 366), (8, 433)]),
    elem=steps([(1, 100), (8, 433)]),
    obs=steps(zip(range(1, 9), [100, 200, 300, 333, 366, 399, 400, 433])),
    tecplot=(3, 2)))

m = strip("Adaptive steps")
m.maxstp, m.dtfact, m.ndtcyc = 6, 2.0, 1000000
# From a pressure of 0 the first pressure solution iterates.
m.initial_pressure = 0.0
m.psolver = mk.Solver("GMRES", 500, 0, 1.0e-10, 10)
m.species[0].solver = mk.Solver("GMRES", 500, 0, 1.0e-10, 10)
rows.append(dict(
    name="adaptive", model=m,
    files={"ATS": ("m.ats", "0 25.0 F\n3\n")},
    node=steps([(1, 25), (6, 150)]),
    elem=steps([(1, 25), (6, 150)]),
    obs=steps(zip(range(1, 7), [25 * n for n in range(1, 7)])),
    tecplot=(2, 2), velocity=False))

m = strip("Block in 3-D", dim=3)
m.maxstp, m.ncolpr, m.lcolpr = 3, 2, 2
rows.append(dict(
    name="block_3d", model=m, files={},
    node=steps([(1, 100), (2, 200), (3, 300)]),
    elem=steps([(1, 100), (2, 200), (3, 300)]),
    obs=steps([(1, 100), (2, 200), (3, 300)]),
    tecplot=(3, 3)))

m = strip("Horizontal, no total head")
m.gravity = (0.0, 0.0)
m.initial_pressure = [1000.0 * (1.0 - node[0]) for node in m.nodes]
m.specified_pressures = [(n, 1000.0 * (1.0 - m.nodes[n - 1][0]), u)
                         for n, _, u in m.specified_pressures]
m.maxstp = 2
m.node_columns = "N X Y P U V"
rows.append(dict(
    name="horizontal", model=m, files={},
    node=steps([(1, 100), (2, 200)]), elem=steps([(1, 100), (2, 200)]),
    obs=steps([(1, 100), (2, 200)]), tecplot=(2, 2), head=False))


NON_FINITE = re.compile(r"(?i)(?<![A-Za-z])[-+]?(nan|inf|infinity)(?![A-Za-z])")
INPUTS = {"TERVA.FIL", "ET.INP", "m.inp", "m.ics", "m.otm", "m.tbc", "m.ats"}


def header_list(path):
    """The count of the header and its list of (step, time)."""
    count, listed = None, []
    with open(path) as f:
        for line in f:
            if "Time steps printed" in line:
                count = int(line.split()[-4])
            elif count is not None and re.match(r"## +\d+ +[-+.\dE]+ ", line):
                words = line.split()
                listed.append((int(words[1]), mk.number(words[2])))
            elif line.startswith("## TIME STEP") or (line.strip() and not line.startswith("##")):
                break
    return count, listed


def same_steps(got, expected, relative=1e-6):
    return len(got) == len(expected) and all(
        a == b and abs(s - t) <= relative * abs(t) for (a, s), (b, t) in zip(got, expected))


def observation_lines(path):
    with open(path) as f:
        return [(int(l.split()[0]), mk.number(l.split()[1]))
                for l in f if l.strip() and not l.startswith("##")]


def check_steps(name, path, got, expected):
    """A result file's steps (step, time) as expected, its header counting
    and listing them, and no text in it without a step."""
    file = os.path.basename(path)
    if not same_steps(got, expected):
        fail(f"{name}: {file} holds the steps {got}, expected {expected}")
    header, listed = header_list(path)
    if got and (header != len(got) or not same_steps(listed, got)):
        fail(f"{name}: {file} header counts {header} and lists {listed}; steps {got}")
    if not got and os.path.getsize(path) != 0:
        fail(f"{name}: {file} holds text without any step")


def tecplot_zones(path, nn):
    """The zones of a Tecplot file: per zone a dict of variable blocks."""
    with open(path) as f:
        text = f.read()
    names = re.search(r'VARIABLES = (.*)', text).group(1)
    names = re.findall(r'"([^"]*)"', names)
    zones = []
    for part in re.split(r"\n(?=ZONE )", text)[1:]:
        lines = part.split("\n")
        values = []
        for line in lines[1:]:
            if not line.strip():
                break
            values += [mk.number(v) for v in line.split()]
        shared = "D=(" in lines[0]
        own = names[(3 if "BRICK" in lines[0] or "D=(1,2,3" in lines[0] else 2):] if shared \
            else names
        if "VE_" in lines[0]:
            own = [n for n in names if n.startswith("V")] if shared else names
        count = len(values) // len(own) if own else 0
        zones.append({n: values[i * count:(i + 1) * count] for i, n in enumerate(own)})
    return zones


for row in rows:
    name, m = row["name"], row["model"]
    folder = os.path.join(checks.scratch, name)
    extra = "OBS 0 m.obs\nTPN 0 m.tpn\nTPE 0 m.tpe\n" + "".join(
        f"{key} 0 {file}\n" for key, (file, _) in row["files"].items())
    m.write(folder, "m", extra_list=extra)
    for file, text in row["files"].values():
        with open(os.path.join(folder, file), "w") as f:
            f.write(text)
    for file in row.get("stale", []):
        with open(os.path.join(folder, file), "w") as f:
            f.write("## TIME STEP      7         Duration:  1.0000E+02 sec      "
                    "Time:  7.0000E+02 sec\n        1    1.0E+00    2.0E+00\n")
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        fail(f"{name}: run failed ({status}):\n{console[-2000:]}")
        continue

    # The run makes exactly the steps of its schedule (steady flow with
    # MAXSTP 0: only the steady step 0).
    with open(os.path.join(folder, "m.smy")) as f:
        made = [int(n) for n in re.findall(r"TIME STEP +(\d+) OF", f.read())]
    last = row["obs"][-1][0] if row["obs"] else 0
    if not made or max(made) != last:
        fail(f"{name}: the summary shows steps up to {max(made, default=None)}, expected {last}")

    # No number that is not finite, in any file the run wrote.
    for file in sorted(os.listdir(folder)):
        if file in INPUTS:
            continue
        with open(os.path.join(folder, file), errors="replace") as f:
            for number, line in enumerate(f, 1):
                if NON_FINITE.search(line):
                    fail(f"{name}: {file} line {number} holds a number that is not finite: "
                         f"{line.strip()[:100]}")
                    break

    nn, ne = len(m.nodes), len(m.elements)
    for key, file, fixed, count in (("node", "m.nod", "NODE.DAT", nn),
                                    ("elem", "m.ele", "ELEMENT.DAT", ne)):
        path = os.path.join(folder, file)
        blocks = mk.blocks(path)
        check_steps(name, path, [(s, t) for s, t, _ in blocks], row[key])
        lines = len(mk.table(os.path.join(folder, fixed)))
        if lines != (count if blocks else 0):
            fail(f"{name}: {fixed} holds {lines} lines")
        if key == "elem" and row.get("velocity", True):
            for step, _, rows_ in blocks:
                vx = [r[-2 if m.dim == 2 else -3] for r in rows_]
                if any(abs(v - V) > 1e-6 * V for v in vx):
                    fail(f"{name}: element velocities of step {step}: {vx[:3]}, expected {V}")

    path = os.path.join(folder, "m.obs")
    lines = observation_lines(path)
    # Where the observations hold every step, each block of the node file
    # gives the step's own length.
    if [s for s, _ in lines] == list(range(1, len(lines) + 1)):
        ends = [0.0] + [t for _, t in lines]
        nod = os.path.join(folder, "m.nod")
        for (step, _, _), length in zip(mk.blocks(nod), mk.durations(nod)):
            if abs(length - (ends[step] - ends[step - 1])) > 1e-4 * length:
                fail(f"{name}: step {step} of m.nod lasts {length} s, "
                     f"not {ends[step] - ends[step - 1]} s")
    check_steps(name, path, lines, row["obs"])

    node_zones = tecplot_zones(os.path.join(folder, "m.tpn"), nn) \
        if os.path.getsize(os.path.join(folder, "m.tpn")) else []
    elem_zones = tecplot_zones(os.path.join(folder, "m.tpe"), ne) \
        if os.path.getsize(os.path.join(folder, "m.tpe")) else []
    if (len(node_zones), len(elem_zones)) != row["tecplot"]:
        fail(f"{name}: Tecplot zones {len(node_zones)}, {len(elem_zones)}, "
             f"expected {row['tecplot']}")
    if row.get("head", True):
        for z, zone in enumerate(node_zones, 1):
            head = zone.get("TotalHead", [])
            expected = [0.1 + (1.0 - node[0]) * 1000.0 / (RHO * G) for node in m.nodes]
            if len(head) != nn or any(abs(a - b) > 1e-6 for a, b in zip(head, expected)):
                fail(f"{name}: total head of Tecplot zone {z}: {head[:4]}, expected "
                     f"{expected[:4]}")

# The steady step 0 from a pressure of 0: its Tecplot zones hold the
# velocities of the steady pressure they hold (the step-1 zones' too), not
# those of the initial pressure.  A strip 1 m long and 0.1 m across (2-D: 3
# rows of nodes; 3-D: 3 x 3 nodes in a section) rises by 10 degrees along
# its length, its inner nodes moved off the grid; the pressures at its two
# ends follow P = -1000 s - rho g y (s along the strip, y up), whose flow
# runs along the strip at k / (mu porosity) 1000 Pa/m = 4e-5 m/s, parallel to
# its closed sides, on any mesh (bilinear elements hold a linear pressure
# exactly).  Element velocities (CVEL) and the node velocities of the Tecplot
# node file are asked for.
SLOPE = math.radians(10.0)


def sloping_strip(dim):
    m = mk.Model(f"Sloping strip, {dim}-D")
    across = [0.0, 0.05, 0.1]
    along = [i / 10 for i in range(11)]
    if dim == 2:
        m.box_2d(along, across, 1.0, POR, lambda e, c: [K, K, 0.0, 0.01, 0.01, 0.001, 0.001])
    else:
        m.box_3d(along, across, across, POR,
                 lambda e, c: [K, K, K, 0.0, 0.0, 0.0, 0.01, 0.01, 0.01, 0.001, 0.001, 0.001])
    up = dim - 1  # the vertical coordinate: y in 2-D, z in 3-D
    moved = []
    for n, node in enumerate(m.nodes, 1):
        p = list(node[:dim])
        s, h = p[0], p[up]
        inner = 0.0 < s < 1.0 and all(0.0 < p[d] < 0.1 for d in range(1, dim))
        if inner:  # off the grid, alternately
            s += 0.02 * (-1) ** n
            h += 0.01 * (-1) ** (n // 3)
        p[0], p[up] = s * math.cos(SLOPE) - h * math.sin(SLOPE), s * math.sin(SLOPE) + h * math.cos(SLOPE)
        moved.append(tuple(p) + tuple(node[dim:]))
    m.nodes = moved
    m.gravity = (0.0, -G) if dim == 2 else (0.0, 0.0, -G)
    m.visc, m.rhow0 = MU, RHO
    m.pbcfac = 10.0
    m.steady_flow = True
    along_strip = lambda p: p[0] * math.cos(SLOPE) + p[up] * math.sin(SLOPE)  # noqa: E731
    ends = [n for n, p in enumerate(m.nodes, 1) if abs(along_strip(p)) < 1e-9
            or abs(along_strip(p) - 1.0) < 1e-9]
    m.specified_pressures = [(n, 2000.0 - 1000.0 * along_strip(m.nodes[n - 1]) -
                              RHO * G * m.nodes[n - 1][up], [0.0]) for n in ends]
    m.initial_pressure = 0.0
    m.maxstp, m.delt = 1, 100.0
    m.cvel, m.nprcyc, m.ncolpr, m.lcolpr = "Y", 1, 1, 1
    axes = "X Y Z" if dim == 3 else "X Y"
    m.node_columns = f"N {axes} P U V"
    return m


for dim in (2, 3):
    m = sloping_strip(dim)
    name = f"sloping_{dim}d"
    folder = os.path.join(checks.scratch, name)
    m.write(folder, "m", extra_list="TPN 0 m.tpn\nTPE 0 m.tpe\n")
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        fail(f"{name}: run failed ({status}):\n{console[-2000:]}")
        continue
    nodes = tecplot_zones(os.path.join(folder, "m.tpn"), len(m.nodes))
    elements = tecplot_zones(os.path.join(folder, "m.tpe"), len(m.elements))
    if len(nodes) != 2 or len(elements) != 2:
        fail(f"{name}: Tecplot zones {len(nodes)}, {len(elements)}, expected 2 and 2 "
             "(steps 0 and 1)")
        continue
    components = ["VX", "VY", "VZ"][:dim]
    expected = [V * math.cos(SLOPE)] + [0.0] * (dim - 2) + [V * math.sin(SLOPE)]
    for kind, zones in (("node", nodes), ("element", elements)):
        for z, zone in enumerate(zones):
            for c, value in zip(components, expected):
                got = zone.get(c, [])
                worst = max((abs(v - value) for v in got), default=math.inf)
                if not got or worst > 1.0e-6 * V:
                    fail(f"{name}: {c} of the {kind} zone of step {z}: {got[:3]}, "
                         f"expected {value} (off by {worst})")

# A horizontal model has no total head: asking for it is an input error.
m = strip("Horizontal with total head")
m.gravity = (0.0, 0.0)
folder = os.path.join(checks.scratch, "horizontal_head")
m.write(folder, "m", extra_list="TPN 0 m.tpn\n")
status, console = mk.run(checks.binary, folder)
with open(os.path.join(folder, "m.lst.refused")) as f:  # a refused start
    listing = f.read()
if status != 1 or "Data Set  13" not in console or (
        "Error: the total head (H of data set 8B) of the Tecplot node file needs gravity along "
        "the vertical axis, but GRAVY is 0") not in listing:
    fail(f"horizontal_head: not refused at data set 13 ({status}):\n{console[-1500:]}")

checks.finish()
