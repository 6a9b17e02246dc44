"""Runs that fail as a user meets them: every failure ends with exit status
1 and a message on the console that points at the cause, and the results of
the steps completed before it stay in the files.

- Results never lost: a run under a file-size limit (a full disk as the
  program sees it, the limit's signal left at its default) ends with status
  1 and names the file that was refused, which is the one that reached the
  limit, also when that is the reaction module's file of cells; a run
  killed while it steps keeps every complete step in the node file (whole
  blocks only) and the listing.
- A failure of the reaction module in a step (a rate program that fails in
  chemistry cell 6, the mesh's node 7, in step 4, at run time or with a
  syntax error) ends with status 1; the listing names step 4, node 7 (and
  the module's cell 6), the module's message and its cause, and the node
  file keeps steps 1 to 3.
- A value of 1e308 that overflows in the transport ends the run naming the
  step, the node and the species, and no result file holds a value that is
  not a number.
- A table of mistakes, each with the text the console shows: a misspelt
  keyword of the reaction script (the warning, and the run goes on), a
  script error, a listed file that is missing, a file list without initial
  conditions, a step that does not converge, a tide amplitude of 1e8, a
  zone-file porosity above 1, a negative mass fraction in the initial
  conditions, an empty file of initial conditions and one that is missing
  before the listing is opened."""
import os
import re
import resource
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
here = os.path.dirname(os.path.abspath(__file__))
coupled = os.path.abspath(checks.binary)
uncoupled = os.path.join(os.path.dirname(coupled), "tests", "terva_uncoupled")
database = os.path.join(os.path.dirname(coupled), "kestrim.dat")
with open(os.path.join(here, "advect.kri")) as f:
    SCRIPT = f.read()

NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
# 1 mmol/kgw NaCl as the module holds it (mass fractions).
WATER = [9.999415618732740e-01, 1.725434297896787e-10, 1.369306712899340e-09,
         -1.928050623565648e-20, 3.544792836841735e-05, 2.298865650747247e-05]


def strip(steps, coupled_species=True):
    """A strip of 10 quadrilaterals between two pressures, 22 nodes, steps
    of 1000 s; node results every step."""
    m = mk.Model("Strip of the run-failure case")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    if coupled_species:
        m.species = [mk.Species(n, initial=WATER[k], critu=1.0e-14) for k, n in enumerate(NAMES)]
    inflow = WATER if coupled_species else [0.0]
    m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, inflow)
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
    m.pbcfac = 1.0e-2
    m.compfl, m.compma = 4.4e-10, 1.0e-8
    m.maxstp, m.delt = steps, 1000.0
    return m


def prepare(m, name, script=SCRIPT, extra_list=""):
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name, extra_list)
    shutil.copy(database, folder)
    with open(os.path.join(folder, "advect.kri"), "w") as f:
        f.write(script)
    return folder


def launch(binary, folder, **kwargs):
    return subprocess.Popen([binary], cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **kwargs)


def complete_blocks(path, nn):
    """The steps of the node file and whether every block has all its rows."""
    blocks = mk.blocks(path)
    return [step for step, _, _ in blocks], all(len(rows) == nn for _, _, rows in blocks)


# --- a file-size limit ----------------------------------------------------------

LIMIT = 40000  # bytes: the start-up's listing fits, the results do not


def limited():
    # The signal of the limit keeps its default action (subprocess restores
    # it): the program itself turns it into a refused write.
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def refused_write(name, m, binary, extra_list=""):
    """Runs the model under the limit; returns the file the report names."""
    folder = prepare(m, name, extra_list=extra_list)
    done = subprocess.run([binary], cwd=folder, capture_output=True, text=True,
                          preexec_fn=limited, timeout=mk.time_limit(120))
    named = re.search(r"Error writing (\S+) \(File too large\)", done.stdout)
    if done.returncode != 1 or "Abnormal Model Termination" not in done.stdout or not named:
        checks.fail(f"{name}: status {done.returncode}:\n{done.stdout[-2000:]}{done.stderr[-500:]}")
    if "Normal Model Termination" in done.stdout:
        checks.fail(f"{name}: the run reported a normal end")
    return folder, named.group(1) if named else None


folder, named = refused_write("full", strip(200, coupled_species=False), uncoupled)
if named and os.path.getsize(os.path.join(folder, named)) < LIMIT - 100:
    checks.fail(f"file-size limit: {named} named, but it did not reach the limit")
# The cells of the module beside a restart file (43 kB for these 22 cells)
# reach the limit first: the module's write of them is refused and named,
# and no half-written file of cells is left.
m = strip(5)
m.nstore = 1
folder, named = refused_write("full_cells", m, coupled, "RST 0 full_cells.rst\n")
if named != "full_cells.rst.cells.new" or os.path.exists(os.path.join(folder, named)):
    checks.fail(f"file-size limit of the cells: {named} named (or left behind)")

# --- a killed run ------------------------------------------------------------------

m = strip(100000, coupled_species=False)
m.cbudg = "Y"  # a budget in the listing every step
folder = prepare(m, "killed")
process = launch(uncoupled, folder)
node_file = os.path.join(folder, "killed.nod")
deadline = time.time() + mk.time_limit(60)
steps = []
while time.time() < deadline and process.poll() is None:
    if os.path.exists(node_file):
        steps, _ = complete_blocks(node_file, len(m.nodes))
        if len(steps) >= 4:
            break
    time.sleep(0.005)
process.kill()
process.communicate()
steps, whole = complete_blocks(node_file, len(m.nodes))
if len(steps) < 4 or steps != list(range(1, len(steps) + 1)) or not whole:
    checks.fail(f"killed run: node file keeps steps {steps[:10]}..., whole blocks {whole}")
else:
    listing = open(os.path.join(folder, "killed.lst")).read()
    # Every step the node file holds but perhaps the last (the files of a
    # step are flushed one after the other) has its page in the listing.
    for step in steps[:-1]:
        if not re.search(rf"TIME STEP\s+{step}\b", listing):
            checks.fail(f"killed run: step {step} of the node file not in the listing")
            break

# --- a failure of the module in step 4 ----------------------------------------------

# The rate program's error at run time, and a syntax error of it: the
# listing and the console say which, not only that the cell failed.
for name, script, cause in [
        ("trap", SCRIPT, "ERROR: Bad subscript"),
        ("trap_syntax", SCRIPT.replace("110 SAVE a(5)", '110 SAVE "a"'),
         "ERROR: Syntax_error : in SAVE command")]:
    folder = prepare(strip(6), name, script)
    process = launch(coupled, folder)
    console, errors = process.communicate(timeout=mk.time_limit(120))
    listing = open(os.path.join(folder, f"{name}.lst")).read()
    if process.returncode != 1:
        checks.fail(f"{name}: exit status {process.returncode}:\n{console[-2000:]}")
    for text in ["     Data Set TER\n", "     Reaction module failed in time step 4, node 7 "
                 "(the module's grid cell 6: it counts its cells from 0) (RM_RunCells, "
                 "status -7):\n", "     ERROR: Chemistry cell 6, grid cell(s) 6, failed:\n",
                 f"     {cause}", "     Abnormal Model Termination\n"]:
        if text not in listing:
            checks.fail(f"{name}: {text!r} not in the listing:\n{listing[-2500:]}")
    if cause not in errors:
        checks.fail(f"{name}: {cause!r} not on the console:\n{errors[-2500:]}")
    steps, whole = complete_blocks(os.path.join(folder, f"{name}.nod"), 22)
    if steps != [1, 2, 3] or not whole:
        checks.fail(f"{name}: node file keeps steps {steps}, whole blocks {whole}")

# --- values that are not finite ---------------------------------------------------------

# A value of 1e308 at node 1, in a density that follows it: the transport
# overflows in the first step.  The run stops naming the step, the node and
# the species (or the pressure) before anything of the step is written.
m = strip(3, coupled_species=False)
m.species[0].initial = [1.0e308] + [0.0] * (len(m.nodes) - 1)
m.species[0].drwdu = 700.0
m.itrmax, m.critp, m.ncolpr = 5, 1.0e-3, 1
folder = prepare(m, "overflow")
status, console = mk.run(uncoupled, folder)
listing = open(os.path.join(folder, "overflow.lst")).read()
said = re.search(r"\n     Time step 1, node \d+, (pressure|species Concentration): the value "
                 r"(nan|inf|-inf) .*is not a finite number; the step is not written", listing)
if status != 1 or not said or "     Abnormal Model Termination" not in console:
    checks.fail(f"overflow: status {status}, listing:\n{listing[-2000:]}")
for result in ["overflow.nod", "overflow.smy", "overflow.ele"]:
    text = open(os.path.join(folder, result)).read().lower()
    if re.search(r"(?<![a-z])(nan|inf|infinity)(?![a-z])", text):
        checks.fail(f"overflow: {result} holds values that are not numbers")

# --- mistakes and what the console says ------------------------------------------------


def zone_file(porosity):
    return ("1 1\n"
            f"1 {porosity} 1.0E-8 2650.0\n0\n"
            "1 1 0 0 0 0 0 0\n0\n"
            "1 1.0E-10 1.0E-10 0.0 0.01 0.01 0.01 0.01 0.0\n0\n")


def case(name, edit, binary=coupled, status=1):
    """Writes the model (a coupled strip of two steps), lets `edit(folder)`
    make the mistake, runs it and returns the console."""
    coupled_run = binary == coupled
    m = strip(2, coupled_species=coupled_run)
    return name, m, edit, binary, status


def misspelt(folder):
    path = os.path.join(folder, "advect.kri")
    text = open(path).read().replace("    Na      1.0\n", "    Na      1.0\n    Nq      1.0\n", 1)
    open(path, "w").write(text)


def script_error(folder):
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write("EQUILIBRIUM_PHASES 1\n    Calcit 0.0 10.0\nEND\n")


def missing_tbc(folder):
    with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
        f.write("TBC 0 model.tbc\n")


def no_ics(folder):
    path = os.path.join(folder, "TERVA.FIL")
    lines = [l for l in open(path).read().split("\n") if not l.startswith("ICS")]
    open(path, "w").write("\n".join(lines))


def not_converging(folder):
    # Two outer iterations against criteria no solution meets: the density
    # follows the concentration, which the inflow at x = 0 raises.
    m = strip(2, coupled_species=False)
    m.itrmax, m.critp = 2, 1.0e-30
    m.species[0].critu, m.species[0].drwdu = 1.0e-30, 700.0
    m.specified_pressures = [(n, p, [0.035]) for n, p, _ in m.specified_pressures]
    m.write(folder, os.path.basename(folder))


def tide(folder):
    path = os.path.join(folder, "ET.INP")
    text = open(path).read().replace("0.0 0.0 0.0 0.0 0.0 0.0 0.0", "1.0E8 0.0 44712.0 0.0 10.0 0.0 0.0")
    open(path, "w").write(text)


def zone(folder):
    name = os.path.basename(folder)
    open(os.path.join(folder, f"{name}.zon"), "w").write(zone_file(1.5))
    with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
        f.write(f"ZON 0 {name}.zon\n")
    path = os.path.join(folder, f"{name}.inp")
    text = open(path).read()
    # Data sets 14B and 15B with zones: node and element numbers and zone 1.
    out, section = [], None
    for line in text.split("\n"):
        if line.startswith("# Data set 14"):
            section = "14"
        elif line.startswith("# Data set 15"):
            section = "15"
        elif line.startswith("#"):
            section = None
        words = line.split()
        if section == "14" and words and words[0].isdigit():
            line = " ".join(words[:5])
        elif section == "15" and words and words[0].isdigit():
            line = " ".join(words[:2])
        out.append(line)
    open(path, "w").write("\n".join(out))


def empty_restart(folder):
    name = os.path.basename(folder)
    open(os.path.join(folder, f"{name}.ics"), "w").close()


LONG_ICS = "initial_conditions_of_the_strip_of_the_run_failure_case.ics"


def missing_ics(folder):
    path = os.path.join(folder, "TERVA.FIL")
    name = os.path.basename(folder)
    text = open(path).read().replace(f"{name}.ics", LONG_ICS)
    open(path, "w").write(text)


def negative(folder):
    name = os.path.basename(folder)
    path = os.path.join(folder, f"{name}.ics")
    text = open(path).read()
    cl = f"{WATER[4]:.15E}"
    open(path, "w").write(text.replace(cl, f"{-WATER[4]:.15E}", 1))


MISTAKES = [
    # name, the mistake, program, exit status, console lines in order
    ("misspelt_keyword", misspelt, coupled, 0,
     [' Reaction script "advect.kri": 0 error(s), 1 warning(s)',
      "    WARNING: Could not find element in database, Nq.",
      "     Normal Model Termination"]),
    ("script_error", script_error, coupled, 1,
     [' Reaction script "advect.kri": 1 error(s), 0 warning(s)',
      "    ERROR: Phase not found in database, Calcit.",
      "     Data Set TER",
      '     Reaction script "advect.kri": Phase not found in database, C . . . ']),
    ("missing_file", missing_tbc, coupled, 1,
     ["     Data Set   0", "     Error opening model.tbc (file-list key TBC) . . . "]),
    ("no_initial_conditions", no_ics, coupled, 1,
     ["     Error: the file list names no initial-conditions file; list  . . . "]),
    ("not_converging", not_converging, uncoupled, 1,
     [" Time step 1 did not converge within ITRMAX = 2 outer iterations (data set 7A).",
      " Raise ITRMAX (data set 7A) or shorten the time step (DELT, DTMAX of data set 6).",
      "     Data Set TER"]),
    ("tide", tide, coupled, 1,
     ["     Error in tide parameters: amplitude TIDE(1) [1.000000E+08] m . . . "]),
    ("zone_porosity", zone, coupled, 1,
     ["     Data Set ZN1",
      "     Error: porosity [1.500000] of nodal zone [1] must be above 0 . . . "]),
    ("negative_fraction", negative, coupled, 1,
     ["     Data Set ICS",
      "     Error: mass fraction [-3.544793E-05] of species Cl at node 1 . . . "]),
    # Warm or cold, an empty file of initial conditions is named.
    ("empty_restart", empty_restart, coupled, 1,
     ["     Data Set ICS", "     Comment Line Read from empty_restart.ics . . . ",
      "     Error is of type End of File      [ -1]"]),
    # Listed before the listing: the console is the only place of the
    # report, which it shows whole and without a pointer to a listing.
    ("missing_initial_conditions", missing_ics, coupled, 1,
     ["     Data Set   0", f"     Error opening {LONG_ICS} (file-list key ICS) . . . ",
      "     Abnormal Model Termination", "!See listing file for error details"]),
]

for name, edit, binary, status, lines in MISTAKES:
    m = strip(2, coupled_species=binary == coupled)
    folder = prepare(m, name)
    edit(folder)
    got, console = mk.run(binary, folder)
    if got != status:
        checks.fail(f"{name}: exit status {got}, expected {status}:\n{console[-2500:]}")
    rows = console.split("\n")
    at = 0
    for line in lines:
        if line.startswith("!"):  # a text the console must not show
            if line[1:] in console:
                checks.fail(f"{name}: {line[1:]!r} on the console:\n{console[-2500:]}")
            continue
        try:
            at = rows.index(line, at) + 1
        except ValueError:
            checks.fail(f"{name}: {line!r} missing (or out of order) on the console:\n"
                        f"{console[-2500:]}")
            break
# --- a file list that gives the main input to the node results ----------------

m = strip(2)
folder = prepare(m, "input_as_output")
inp = os.path.join(folder, "input_as_output.inp")
deck = open(inp, "rb").read()
with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
    f.write("NOD 0 './input_as_output.inp'\n")
status, console = mk.run(coupled, folder)
listing = open(os.path.join(folder, "input_as_output.lst")).read()
said = ('     Error: file-list keys INP and NOD name one file ("input_as_output.inp" and '
        '"./input_as_output.inp"): give every key a file of its own\n')
if status != 1 or said not in listing or "Normal Model Termination" in console:
    checks.fail(f"input_as_output: status {status}, listing:\n{listing[-2000:]}")
if open(inp, "rb").read() != deck:
    checks.fail("input_as_output: the main input was changed")

# --- input without end, and a NUL byte inside a line -------------------------------

# Every input of a run given as a device that never ends a line (/dev/zero,
# all NUL bytes), and with a NUL byte put into one of its lines (where a
# reader that stops at the NUL would read "2\0 1000" as 2): each run ends
# with status 1 well within a second, naming the file and the line, on the
# console or (where the console shows the message cut) in the listing.


def give(folder, key, target):
    """Lists `target` under `key` in the file list, in place of a listed
    file of that key."""
    path = os.path.join(folder, "TERVA.FIL")
    lines = [l for l in open(path).read().split("\n") if l and not l.startswith(key + " ")]
    open(path, "w").write("\n".join(lines + [f"{key} 0 '{target}'"]) + "\n")


def listed_device(key):
    """/dev/zero listed under the key: no arguments, the file named."""
    def endless(folder, name):
        give(folder, key, "/dev/zero")
        return [], "/dev/zero"
    return endless


def linked_device(file):
    """A fixed-name file that is a link to /dev/zero."""
    def endless(folder, name):
        os.remove(os.path.join(folder, file))
        os.symlink("/dev/zero", os.path.join(folder, file))
        return [], file
    return endless


def nul_in(file, after):
    """A NUL byte put into the file after the first `after`: the file and
    the number of its line."""
    def nul(folder, name):
        path = os.path.join(folder, file.format(n=name))
        data = open(path, "rb").read()
        at = data.index(after.encode()) + len(after)
        open(path, "wb").write(data[:at] + b"\0" + data[at:])
        return file.format(n=name), data[:at].count(b"\n") + 1
    return nul


def nul_listed(key):
    """A file of its own listed under the key, with a NUL byte in its first
    line."""
    def nul(folder, name):
        file = f"{name}.{key.lower()}"
        open(os.path.join(folder, file), "wb").write(b"1\0 2\n")
        give(folder, key, file)
        return file, 1
    return nul


# Each input: how to give /dev/zero, and how to put a NUL byte into it.
INPUTS = {
    "file list": (lambda folder, name: (["-f/dev/zero"], "/dev/zero"),
                  nul_in("TERVA.FIL", "LST 0 ")),
    "main input": (listed_device("INP"), nul_in("{n}.inp", "# Data set 6\n2")),
    "initial conditions": (listed_device("ICS"), nul_in("{n}.ics", "'UNIFORM'\n0.0")),
    "coastal parameters": (linked_device("ET.INP"), nul_in("ET.INP", "\n0.0 0.0 0")),
    "reaction script": (linked_device("advect.kri"), nul_in("advect.kri", "    Na      1")),
    "database": (linked_device("kestrim.dat"), nul_in("kestrim.dat", "\n    -gamma")),
    **{f"{key} file": (listed_device(key), nul_listed(key))
       for key in ("TBC", "OTM", "ATS", "ZON", "SOB")},
}

for what, (endless, nul) in INPUTS.items():
    for kind in ("endless", "nul"):
        name = f"{kind}_{what.replace(' ', '_')}"
        folder = prepare(strip(2), name)
        if kind == "endless":
            (args, file), line = endless(folder, name), 1
        else:
            args, (file, line) = [], nul(folder, name)
        started = time.monotonic()
        status, console = mk.run(coupled, folder, *args)
        took = time.monotonic() - started
        listing = os.path.join(folder, f"{name}.lst")
        report = console + (open(listing, errors="replace").read()
                            if os.path.exists(listing) else "")
        said = f"A NUL byte in line {line} of file {file}."
        if status != 1 or said not in report or took > mk.time_limit(1.0):
            checks.fail(f"{name}: status {status} after {took:.2f} s, {said!r} not said:\n"
                        f"{report[-2500:]}")
checks.finish()
