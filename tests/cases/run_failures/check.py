"""Runs that fail as a user meets them: every failure ends with exit status
1 and a message on the console that points at the cause, and the results of
the steps completed before it stay in the files.

- Results never lost: a run under a file-size limit (a full disk as the
  program sees it, the limit's signal left at its default) ends with status
  1 and names the file that was refused, which is the one that reached the
  limit, also when that is the reaction module's file of cells.  A limit
  below the size of the set-up's listing cuts the listing: the console
  gives the whole report and says that the listing is incomplete.  A run
  killed while it steps keeps every complete step in the node file (whole
  blocks only) and the listing.
- A failure of the reaction module in a step (a rate program that fails in
  chemistry cell 6, the mesh's node 7, in step 4, at run time or with a
  syntax error) ends with status 1; the listing names step 4, node 7 (and
  the module's cell 6), the module's message and its cause, headed as the
  error of the rate in its line, once, and the node file keeps steps 1 to
  3.  The same error in every cell is given once (on the console too: no
  worker of the module repeats it), and the other cells that failed name
  the cell it was given with.
- A value of 1e308 that overflows in the transport ends the run naming the
  step, the node and the species, and no result file holds a value that is
  not a number.
- A table of mistakes, each with its exit status and the cause as the
  console and the listing name it: a misspelt element of the reaction
  script, blocks that no cell takes, the script's selected output and dump,
  which write nothing, and a name a rate program reads that nothing sets
  (a warning each, and the run goes on); a misspelt keyword of a block
  that changes no component (the word, the file and the line, named once)
  and one read as data of the block before it (named before the errors it
  causes); a phase the database does not have (named with the line of the
  script it stands on); a variable of a rate program named like a function, of an
  assignment and of DIM (said at set-up, as written, with the rate and the
  line); two values of SAVE written together (said at set-up, with the
  rate, the line and the word); a script error; a listed file that
  is missing; a file list
  without initial conditions; a step that does not converge; a tide
  amplitude of 1e8; a zone-file porosity above 1; a negative mass fraction
  in the initial conditions; an empty file of initial conditions and one
  that is missing before the listing is opened; a folder the run cannot
  write and a folder in the place of a file (the system's reason); a
  simulation mode and a solver keyword in lower case; a node count that
  does not match the mesh; a node line beyond NN; a run's folder without
  the database (where the program's database is); values the input
  reference calls wrong (a weighting outside 0 to 1, boundary factors, a
  compressibility, a diffusivity and a density below their ranges, a TIMMAX
  before the start time, nan after a law without coefficients), each named
  with its line; a gravity line left out, a data set 19 line without its
  inflow value and a comment among the node lines, named with the word
  read and what belongs there; a run that MAXSTP ends before TIMMAX,
  which ends normally saying so; and a pressure below a vacuum in
  saturated flow, named once in a warning with its likely causes, the run
  going on.
- A file list refused after a run (a file given to two keys; an input or an
  output listed under the name of a file the program writes itself, made
  already or not, or of one it writes after a refused start) writes nothing
  but its report: the run's results, the fixed-name ones included, stay
  byte for byte.  So does a start refused under a limit on open files,
  while it opens the files of its list or later in its set-up, at every
  limit below the one at which the run passes.
- A start refused in its set-up writes its listing beside the listing's
  name ("<listing>.refused"), which the console names; the listing's own
  name is not made.  After a run that wrote every result, a table of
  mistakes (a missing ET.INP, database or script, misspelt words of the
  script and of a data set, counts that do not match, a reserved word in a
  rate, a misspelt statement of a rate, of a calculated value that the rate
  reads, of a USER_PUNCH program and of a USER_PRINT branch that no run
  takes, a module log that cannot be written, a clockwise element, a
  mistyped later print time of the output-time file, a file-size limit
  below the set-up's listing) each leave every earlier file
  byte for byte beside the refused start's files; a step that does not
  converge, at the first step or a later one, leaves the restart file of
  the earlier run or of the failing run's last store, never of the step
  that failed.  Each mistake undone, the run ends normally again.
- The transient boundary-condition file is read whole at set-up: a value
  mistyped in its first or a later block (also under steady flow), a list
  shorter than its count, a value the rule of its kind refuses (a mass
  fraction below 0, a water without water), a node that data set 19 does
  not give (beyond the mesh; inside it, under steady flow), an empty file
  and a mistyped first print time refuse the start, named with the file,
  the line and the value, every earlier file byte for byte.  SIGINT and SIGTERM end a run at a safe point with the signal's
  status: at set-up as a refused start that changes no earlier file; after
  a step with its files whole and a report of the step and the last store;
  during the last step the run ends normally.  After SIGKILL the module's
  log holds the steps begun, and the next run removes the temporaries the
  killed run left, and nothing else.
- Under steady flow as under transient flow, with a boundary-condition
  block that makes the steady flow be solved again, a run that fails or is
  killed before its first store, or meets a file-size limit after its
  set-up, leaves the restart file and the cells of an earlier run byte for
  byte; the first store of a steady run is that of step NSTORE, with the
  steady flow.  Values that the time loop would meet first at step 0 or 1
  refuse the start after a run that ended normally, leaving its every file
  byte for byte, each named as written with its line and what it should
  be: a viscosity below 0 (of VISC, of the water entering at the inlet and
  of a node's initial water with the species' terms), a source's water
  without water, a held value below 0 and a held water without density, a
  restart file without water, in a run of heat alone a temperature at the
  viscosity law's pole and an inflow without density, a mass fraction and
  an inflow in mg/kg, a
  temperature in kelvin at the inlet and in the initial conditions, a
  misspelt word of data set 4, a negative number ending data set 15C, a
  clockwise element, a zone's second coefficient of 0 under a Freundlich
  isotherm and a misspelt keyword of a restart file; without a
  reaction module a tracer of 80.1 is taken.
- The run's files take their names with the first step written to them:
  SIGINT at step 1 of a run whose output-time file puts its first print
  at step 3 (an irregular mesh, no observations), SIGKILL at step 1 and a
  file-size limit that the set-up's listing passes and the first step's
  page meets each leave every file of an earlier run byte for byte (the
  listing and the module's files of the run beside them, ".refused",
  unless killed), the report saying so and whose the restart file is;
  SIGTERM at step 1 of such a run on a regular mesh, which writes the
  listing, the observations and the boundary salinity, leaves the earlier
  node, element and budget files byte for byte and names them; a run
  killed after its first step keeps it in the node file and the module's
  log."""
import os
import re
import resource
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


def limited(limit):
    # The signal of the limit keeps its default action (subprocess restores
    # it): the program itself turns it into a refused write.
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def refused_write(name, m, binary, extra_list="", limit=LIMIT):
    """Runs the model under the limit; returns the file the report names."""
    folder = prepare(m, name, extra_list=extra_list)
    done = subprocess.run([binary], cwd=folder, capture_output=True, text=True,
                          preexec_fn=limited(limit), timeout=mk.time_limit(120))
    named = re.search(r"Error writing (\S+) \(File too large\)", done.stdout)
    if done.returncode != 1 or "Abnormal Model Termination" not in done.stdout or not named:
        checks.fail(f"{name}: status {done.returncode}:\n{done.stdout[-2000:]}{done.stderr[-500:]}")
    if "Normal Model Termination" in done.stdout:
        checks.fail(f"{name}: the run reported a normal end")
    return folder, named.group(1) if named else None, done.stdout


folder, named, _ = refused_write("full", strip(200, coupled_species=False), uncoupled)
if named and os.path.getsize(os.path.join(folder, named)) < LIMIT - 100:
    checks.fail(f"file-size limit: {named} named, but it did not reach the limit")
# The cells of the module beside a restart file (43 kB for these 22 cells)
# reach the limit first: the module's write of them is refused and named,
# and no half-written file of cells is left.
m = strip(5)
m.nstore = 1
folder, named, _ = refused_write("full_cells", m, coupled, "RST 0 full_cells.rst\n")
if named != "full_cells.rst.cells.new" or os.path.exists(os.path.join(folder, named)):
    checks.fail(f"file-size limit of the cells: {named} named (or left behind)")
# A limit of 6 kB (as "ulimit -f 6"), below the size of the set-up's
# listing: the start is refused at the end of the set-up, which finds the
# refused write, and its listing (beside the listing's own name, which it
# leaves as it was) ends at the limit and holds no report.  The console
# gives the report, says (after its status line) that the listing is
# incomplete and points to no listing.
for limit in (6 * 1024, 20 * 1024):
    name = f"cut_listing_{limit // 1024}k"
    folder, named, console = refused_write(name, strip(2), coupled, limit=limit)
    listing = open(os.path.join(folder, f"{name}.lst.refused"), errors="replace").read()
    after = console.split("\n     Error is of type ")[-1].split("\n")[1:]
    note = " ".join(row[5:] for row in after[:after.index("     Abnormal Model Termination")]
                    if "     Abnormal Model Termination" in after)
    incomplete = (f"The listing file {name}.lst.refused is incomplete: a write to it was refused "
                  "(File too large); the report above is not in it")
    if (named != f"{name}.lst.refused" or os.path.getsize(os.path.join(folder, named)) != limit
            or "Input Data Error" in listing or note != incomplete
            or "See listing file" in console or os.path.exists(os.path.join(folder, f"{name}.lst"))
            or mk.reports(console) != [f"Error writing {name}.lst.refused (File too large); the "
                                       "file is incomplete"]):
        checks.fail(f"{name}: {named} named, listing of {len(listing)} bytes, console:\n"
                    f"{console[-2500:]}")

# --- a killed run ------------------------------------------------------------------

def killed_after(binary, folder, name, nn, count):
    """Runs the program in the folder and kills it once its node file holds
    `count` steps (or the run ended); returns the steps the node file keeps
    and whether every block of it has all its rows."""
    process = launch(binary, folder)
    node_file = os.path.join(folder, f"{name}.nod")
    deadline = time.time() + mk.time_limit(60)
    while time.time() < deadline and process.poll() is None:
        try:  # the last line may be cut while the run writes it
            if os.path.exists(node_file) and len(complete_blocks(node_file, nn)[0]) >= count:
                break
        except ValueError:
            pass
        time.sleep(0.005)
    process.kill()
    process.communicate()
    return complete_blocks(node_file, nn)


m = strip(100000, coupled_species=False)
m.cbudg = "Y"  # a budget in the listing every step
folder = prepare(m, "killed")
steps, whole = killed_after(uncoupled, folder, "killed", len(m.nodes), 4)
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
# listing and the console say which, not only that the cell failed, under
# the heading of a run-time error (not of an input error).
for name, script, cause in [
        ("trap", SCRIPT, "ERROR: Rate Trap: its program failed in line 110: Bad subscript\n"),
        ("trap_syntax", SCRIPT.replace("110 SAVE a(5)", '110 SAVE "a"'),
         "ERROR: Rate Trap: its program failed in line 110: Syntax_error : in SAVE command\n")]:
    folder = prepare(strip(6), name, script)
    process = launch(coupled, folder)
    console, errors = process.communicate(timeout=mk.time_limit(120))
    listing = open(os.path.join(folder, f"{name}.lst")).read()
    if process.returncode != 1:
        checks.fail(f"{name}: exit status {process.returncode}:\n{console[-2000:]}")
    for text in [" *** Run-Time Error ***\n     Data Set TER\n",
                 "     Reaction module failed in time step 4, node 7 "
                 "(the module's grid cell 6: it counts its cells from 0) (RM_RunCells, "
                 "status -7):\n", "     ERROR: Chemistry cell 6, grid cell(s) 6, failed:\n",
                 f"     {cause}", "     Abnormal Model Termination\n"]:
        if text not in listing:
            checks.fail(f"{name}: {text!r} not in the listing:\n{listing[-2500:]}")
    if listing.count(cause) != 1:
        checks.fail(f"{name}: the rate's error is not in the listing once:\n{listing[-2500:]}")
    if cause not in errors:
        checks.fail(f"{name}: {cause!r} not on the console:\n{errors[-2500:]}")
    steps, whole = complete_blocks(os.path.join(folder, f"{name}.nod"), 22)
    if steps != [1, 2, 3] or not whole:
        checks.fail(f"{name}: node file keeps steps {steps}, whole blocks {whole}")

# The same error of the rate program in every cell (every worker fails):
# the listing gives the program's error once, headed as the error of rate
# Trap in its line, and names every other cell that failed after it.
name = "trap_everywhere"
folder = prepare(strip(6), name, SCRIPT.replace("(CELL_NO = 6) AND ", ""))
process = launch(coupled, folder)
console, errors = process.communicate(timeout=mk.time_limit(120))
listing = open(os.path.join(folder, f"{name}.lst")).read()
cause = "ERROR: Rate Trap: its program failed in line 110: Bad subscript\n      110  SAVE a(5)\n"
others = re.findall(r"ERROR: Chemistry cell \d+, grid cell\(s\) \d+, failed with the error of "
                    r"chemistry cell (\d+), grid cell\(s\) \d+\.\n", listing)
first = re.search(r"ERROR: Chemistry cell (\d+), grid cell\(s\) \d+, failed:\n     " +
                  re.escape(cause), listing)
if (process.returncode != 1 or listing.count("Bad subscript") != 1 or not first
        or not others or any(cell != first.group(1) for cell in others)):
    checks.fail(f"{name}: status {process.returncode}, listing:\n{listing[-2500:]}")
# On the console too, once: no worker of the module repeats it.
if errors.count("Bad subscript") != 1 or "Stopping." in errors:
    checks.fail(f"{name}: the rate's error not once on the console:\n{errors[-2500:]}")

# --- values that are not finite ---------------------------------------------------------

# A value of 1e305 at node 1, in a density that follows it (7e307 kg/m3,
# finite: the set-up takes it): the transport overflows in the first step.
# The run stops naming the step, the node and the species (or the pressure)
# before anything of the step is written: no result is made, and the listing
# stands beside its name, as the console says.
m = strip(3, coupled_species=False)
m.species[0].initial = [1.0e305] + [0.0] * (len(m.nodes) - 1)
m.species[0].drwdu = 700.0
m.itrmax, m.critp, m.ncolpr = 5, 1.0e-3, 1
folder = prepare(m, "overflow")
status, console = mk.run(uncoupled, folder)
listing = open(os.path.join(folder, "overflow.lst.refused")).read()
said = re.search(r"\n     Time step 1, node \d+, (pressure|species Concentration): the value "
                 r"(nan|inf|-inf) .*is not a finite number; the step is not written", listing)
if (status != 1 or not said or "     Abnormal Model Termination" not in console
        or "See listing file overflow.lst.refused for error details" not in console):
    checks.fail(f"overflow: status {status}, listing:\n{listing[-2000:]}\n{console[-1000:]}")
for result in ["overflow.nod", "overflow.smy", "overflow.ele"]:
    if not os.path.exists(os.path.join(folder, result)):
        continue
    text = open(os.path.join(folder, result)).read().lower()
    if re.search(r"(?<![a-z])(nan|inf|infinity)(?![a-z])", text):
        checks.fail(f"overflow: {result} holds values that are not numbers")

# --- mistakes and what the console and the listing say ----------------------------------


def zone_file(porosity, species=1):
    return ("1 1\n"
            f"1 {porosity} 1.0E-8 2650.0\n0\n" +
            "".join(f"1 {k} 0 0 0 0 0 0\n" for k in range(1, species + 1)) + "0\n"
            "1 1.0E-10 1.0E-10 0.0 0.01 0.01 0.01 0.01 0.0\n0\n")


def misspelt(folder):
    path = os.path.join(folder, "advect.kri")
    text = open(path).read().replace("    Na      1.0\n", "    Na      1.0\n    Nq      1.0\n", 1)
    open(path, "w").write(text)


def untaken_blocks(folder):
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write("EQUILIBRIUM_PHASES 1\n    Halite -5.0 0.0\nGAS_PHASE 1\n    O2(g) 0.1\nEND\n")


def script_error(folder):
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write("EQUILIBRIUM_PHASES 1\n    Calcit 0.0 10.0\nEND\n")


def phase_for_ph(folder):
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write("SOLUTION 3\n    pH 7 w\nEND\n")


def reserved_name(folder):
    change(folder, "advect.kri", "    20 SAVE 0\n", "    20 sr = 0\n    25 SAVE 0\n")


# Line 20 of rate Trap, with the line of the script it is read from.
TRAP_20 = ("Rate Trap, line 20 (line "
           f"{next(i for i, l in enumerate(SCRIPT.split(chr(10)), 1) if l == '    20 SAVE 0')} "
           "of file advect.kri)")
RESERVED = (TRAP_20 + ": sr is a reserved name (a word of the interpreter); a variable "
            "cannot take it.")


def reserved_in_dim(folder):
    change(folder, "advect.kri", "    20 SAVE 0\n", "    20 DIM a(2), Time(3)\n    25 SAVE 0\n")


RESERVED_DIM = (TRAP_20 + ": Time is a reserved name (a word of the interpreter); a "
                "variable cannot take it.")


def misspelt_statement(folder):
    change(folder, "advect.kri", "    20 SAVE 0\n", "    20 SAVEE 0\n")


MISSPELT_STATEMENT = (TRAP_20 + ": missing = after SAVEE, before 0 (SAVEE is no statement "
                      "word: a misspelt statement?).")


def run_together(folder):
    change(folder, "advect.kri", "    20 SAVE 0\n", "    20 SAVE 2 1e-6 * TIME\n")


RUN_TOGETHER = (TRAP_20 + ': Extra information on line: 1e-6 after the end of the SAVE '
                'statement ("," separates its items).')


def unset_name(folder):
    change(folder, "advect.kri", "    20 SAVE 0\n", "    20 SAVE 1e-9 * EXPP(0) * TIME\n")


UNSET = ("WARNING: " + TRAP_20 + ": EXPP is read, but no statement of the program sets it (a "
         "misspelt function or variable?): it reads as 0.")


def output_blocks(folder):
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write("SELECTED_OUTPUT 1\n    -file so.txt\n    -totals Na\nUSER_PUNCH 1\n"
                "    -headings x\n    10 PUNCH 1\nDUMP\n    -file cells.dmp\n    -solution 1\n"
                "END\n")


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


def zone(folder, porosity=1.5, species=1):
    name = os.path.basename(folder)
    open(os.path.join(folder, f"{name}.zon"), "w").write(zone_file(porosity, species))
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


def change(folder, name, old, new):
    """Replaces the first `old` in the folder's file `name` by `new`."""
    path = os.path.join(folder, name)
    text = open(path).read()
    if old not in text:
        checks.fail(f"{folder}: {old!r} not in {name}: the mistake was not made")
    open(path, "w").write(text.replace(old, new, 1))


def main_input(folder):
    return f"{os.path.basename(folder)}.inp"


def misspelt_block(folder):
    # A second solution that no cell takes, under a misspelt keyword: the
    # run changes no component, and still fails on it.
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write("SOLUTON 2\n    Na      2.0\nEND\n")


def misspelt_in_block(folder):
    change(folder, "advect.kri", "KINETICS 1\n", "KINETIC 1\n")


def lower_case_mode(folder):
    change(folder, main_input(folder), "'SATURATED' 'TRANSIENT'", "'saturated' 'TRANSIENT'")


def lower_case_solver(folder):
    change(folder, main_input(folder), "# Data set 7B\nDIRECT\n", "# Data set 7B\ndirect\n")


def node_count(folder):
    change(folder, main_input(folder), "# Data set 3A\n22 ", "# Data set 3A\n20 ")


def extra_node_line(folder):
    change(folder, main_input(folder), "\n# Data set 15",
           "\n23 1 1.1 0.0 1.0 0.25\n# Data set 15")


def steady_unsaturated_one_pass(folder):
    m = strip(2, coupled_species=False)
    m.unsaturated, m.steady_flow, m.itrmax = True, True, 1
    m.write(folder, os.path.basename(folder))


def comment_in_node_data(folder):
    change(folder, main_input(folder), "\n2 1 ", "\n# the second node\n2 1 ")


def no_database(folder):
    os.remove(os.path.join(folder, "kestrim.dat"))


def observation_beyond_nn(folder):
    m = strip(2, coupled_species=False)
    m.observation_nodes = [5, 23]
    m.write(folder, os.path.basename(folder))


def ics_keyword(folder):
    change(folder, f"{os.path.basename(folder)}.ics", "'UNIFORM' 5\n", "'UNIFROM' 5\n")


def clockwise_element(folder):
    # Element 3's corners in the clockwise order: a negative area.
    path = os.path.join(folder, main_input(folder))
    lines = open(path).read().split("\n")
    at = lines.index("INCIDENCE") + 3
    words = lines[at].split()
    lines[at] = " ".join([words[0], words[1], words[4], words[3], words[2]])
    open(path, "w").write("\n".join(lines))


def misspelt_transport_solver(folder):
    change(folder, main_input(folder), "\n2 DIRECT\n", "\n2 CGG\n")


def unquoted_slash(folder):
    with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
        f.write("OBS 0 ./sub/../out.txt\n")


def energy_without_its_name(folder):
    change(folder, main_input(folder), "'TERVA SOLUTE TRANSPORT MULTISPECIES'",
           "'TERVA SOLUTE ENERGY TRANSPORT'")


def first_order_energy(folder):
    # Heat alone, with a first-order rate in the fluid that the program
    # sets to 0.
    m = mk.Model("Heat along the strip of the run-failure case", kind="ENERGY")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    m.species = [mk.Species("Temperature", initial=10.0, prodf1=1.0e-6)]
    m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, [10.0])
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
    m.visc, m.cw, m.cs, m.sigmas = 1.0, 4186.0, 840.0, 2.0
    m.maxstp, m.delt = 2, 1000.0
    m.write(folder, os.path.basename(folder))
    # Energy has no first-order production: no nodewise production either.
    change(folder, main_input(folder), "# Data set 14D: no nodewise values\n0\n", "")


def below_vacuum(folder):
    # Heat alone, saturated, with a well at node 11 that pumps far more than
    # the strip brings it: its pressure falls below a vacuum.
    m = mk.Model("A well in the strip of the run-failure case", kind="ENERGY")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    m.species = [mk.Species("Temperature", initial=10.0)]
    m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, [10.0])
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
    m.fluid_sources = [(11, -20.0, [10.0])]
    m.visc, m.cw, m.cs, m.sigmas = 1.0, 4186.0, 840.0, 2.0
    m.compfl, m.compma = 4.4e-10, 1.0e-8
    m.maxstp, m.delt = 3, 1000.0
    m.write(folder, os.path.basename(folder))


def fixed_file_folder(folder):
    os.mkdir(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))


def read_only(folder):
    os.chmod(folder, 0o555)


# Files that cannot be written bind the superuser only as another user.
AS_USER = []
if os.geteuid() == 0:
    AS_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    if shutil.which("setpriv") is None:
        AS_USER = None


def line_of(text, start):
    """The number of the script's line that begins with `start`."""
    return next(i for i, line in enumerate(text.split("\n"), 1) if line.startswith(start))


SCRIPT_LINES = len(SCRIPT.split("\n"))  # the appended block's first line (SCRIPT ends with "\n")
UNKNOWN = ("Unknown input, no keyword has been specified. The lines up to the next keyword are "
           "not read.")
SOLUTON = (f'Line {SCRIPT_LINES} of file advect.kri begins with "SOLUTON", which is no keyword '
           f"(perhaps SOLUTION). {UNKNOWN}")
KINETIC = (f'Line {line_of(SCRIPT, "KINETICS 1")} of file advect.kri begins with "KINETIC", which '
           "is no keyword (perhaps KINETICS): the RATES block above reads it as its own data.")
KEYWORDS = "DIRECT, CG, GMRES, ORTHOMIN"
DATABASE = os.path.realpath(database)


class Mistake:
    """A mistake, the exit status it gives and what names its cause.

    code and report: the data set and the message of the input-error report,
    which the console holds whole (in lines of 80 columns) and so does the
    listing, when one is open (a report ending in "*" is a beginning).  The
    console and the listing give one message, also where no report is
    given here.  console: lines the console shows, in this order (one
    starting with "!" must not be shown; one ending in "*" is a beginning).
    once: a message of the script that the console (its output and error
    streams together) shows once in full, besides the report's beginning
    of it; the listing lists it under the count of the script's messages.
    listed: lines the listing holds whole, in this order (warnings).
    ran: a run that failed after its set-up (status 1), whose listing has
    the listing's name; a start refused before writes its listing, when its
    files were open, beside that name ("<listing>.refused")."""

    def __init__(self, name, edit, status=1, code=None, report=None, console=(), once=None,
                 binary=coupled, runner=(), args=(), listed=(), ran=False):
        self.ran = ran or status == 0
        self.name, self.edit, self.status, self.code, self.report = name, edit, status, code, report
        self.console, self.once, self.binary, self.runner = list(console), once, binary, runner
        # Arguments of the program; lines the listing holds (a warning).
        self.args, self.listed = list(args), list(listed)


def script_fault(name, edit, message, block, text):
    """A fault of the script appended to it, found after its block was read:
    one error, reported with the line of the block it stands on."""
    return Mistake(name, edit, code="TER",
                   report=f'{message} (reaction script "advect.kri": 1 error(s), module status -7)',
                   console=[' Reaction script "advect.kri": 1 error(s), 0 warning(s)'],
                   once="ERROR: " + message,
                   listed=[f"    ERROR: In the {block} block, line {SCRIPT_LINES + 1} of file "
                           f"advect.kri: {text}"])


MISTAKES = [
    # An element the database does not know is a warning, and the run goes on.
    Mistake("misspelt_element", misspelt, status=0,
            console=[' Reaction script "advect.kri": 0 error(s), 1 warning(s)',
                     "     Normal Model Termination"],
            once="WARNING: Could not find element in database, Nq."),
    # Blocks the cells do not take (they take solution 1, exchange 1 and
    # kinetics 1): a warning names them, and the run goes on.
    Mistake("untaken_blocks", untaken_blocks, status=0,
            console=[' Reaction script "advect.kri": 0 error(s), 1 warning(s)',
                     "     Normal Model Termination"],
            once="WARNING: The cells take SOLUTION 1, EXCHANGE 1 and KINETICS 1 alone: "
                 "EQUILIBRIUM_PHASES 1 and GAS_PHASE 1 are given to no cell: only the input's own "
                 "calculations react them (a batch reaction, or a RUN_CELLS of their number, "
                 "which reacts every block of that number with the solution and saves the "
                 "solution), and a solution so saved keeps what they did. A block that serves "
                 "the input so can be deleted after its use, with DELETE."),
    # The script's selected output and dump write nothing in a coupled run:
    # a warning names them, and the run goes on.
    Mistake("output_blocks", output_blocks, status=0,
            console=[' Reaction script "advect.kri": 0 error(s), 1 warning(s)',
                     "     Normal Model Termination"],
            once="WARNING: SELECTED_OUTPUT 1, USER_PUNCH 1 and DUMP of the input write nothing: "
                 "the module's instances write no file of selected output or of a DUMP block."),
    # A name that a rate program reads and nothing sets (a misspelt
    # function) reads as 0: a warning names the rate, the name and the line.
    Mistake("unset_name", unset_name, status=0,
            console=[' Reaction script "advect.kri": 0 error(s), 1 warning(s)',
                     "     Normal Model Termination"],
            once=UNSET),
    Mistake("misspelt_keyword", misspelt_block, code="TER",
            report=SOLUTON + ' (reaction script "advect.kri": 1 error(s), module status -7)',
            console=[' Reaction script "advect.kri": 1 error(s), 0 warning(s)'],
            once="ERROR: " + SOLUTON),
    # Read as data of the block before it, a misspelt keyword is named
    # before the errors it causes there.
    Mistake("misspelt_keyword_in_a_block", misspelt_in_block, code="TER",
            report=KINETIC + ' (reaction script "advect.kri": *',
            console=[' Reaction script "advect.kri": *'], once="ERROR: " + KINETIC),
    # A variable of a rate program named like a function of the interpreter
    # is said at set-up, once, with the rate and the line.
    Mistake("reserved_name", reserved_name, code="TER",
            report=RESERVED + ' (reaction script "advect.kri": 1 error(s), module status -7)',
            console=[' Reaction script "advect.kri": 1 error(s), 0 warning(s)'],
            once="ERROR: " + RESERVED),
    # A reserved name as the variable of DIM, READ or INPUT, as that of an
    # assignment, is named as written, with the rate and the line.
    Mistake("reserved_in_dim", reserved_in_dim, code="TER",
            report=RESERVED_DIM + ' (reaction script "advect.kri": 1 error(s), module status -7)',
            console=[' Reaction script "advect.kri": 1 error(s), 0 warning(s)'],
            once="ERROR: " + RESERVED_DIM),
    # Two values of SAVE written together without a separator: said at
    # set-up, with the rate, the line and the word.
    Mistake("run_together", run_together, code="TER",
            report=RUN_TOGETHER + ' (reaction script "advect.kri": 1 error(s), module status -7)',
            console=[' Reaction script "advect.kri": 1 error(s), 0 warning(s)'],
            once="ERROR: " + RUN_TOGETHER),
    # Found after its block was read: the line it stands on follows, and
    # the count is of faults, not of the lines that name their places.
    script_fault("script_error", script_error, "Phase not found in database, Calcit.",
                 "EQUILIBRIUM_PHASES", "    Calcit 0.0 10.0"),
    # A fault whose reading stops the engine's set-up is one error too.
    script_fault("phase_for_ph", phase_for_ph,
                 "Expected a mineral name, w: no phase of that name sets H(1) of SOLUTION 3.",
                 "SOLUTION", "    pH 7 w"),
    Mistake("missing_file", missing_tbc, code="  0",
            report="Error opening model.tbc (file-list key TBC) (No such file or directory)"),
    Mistake("no_initial_conditions", no_ics, code="  0",
            report="Error: the file list names no initial-conditions file; list it under key "
                   "ICS (or K2)"),
    Mistake("not_converging", not_converging, binary=uncoupled, code="TER", ran=True,
            console=[" Time step 1 did not converge within ITRMAX = 2 outer iterations (data "
                     "set 7A).",
                     " Raise ITRMAX (data set 7A) or shorten the time step (DELT, DTMAX of data "
                     "set 6)."]),
    Mistake("tide", tide, code="  0",
            report="Error in tide parameters: amplitude TIDE(1) [1.0E8] must lie between "
                   "-1.0E+04 and 1.0E+04 (line 2 of file ET.INP)"),
    Mistake("zone_porosity", zone, code="ZN1",
            report="Error: porosity of nodal zone 1 [1.5] must be above 0 and at most 1 (line 2 "
                   "of file zone_porosity.zon)"),
    Mistake("negative_fraction", negative, code="ICS",
            report="Error: Species 5 [Cl] at every node of the initial conditions "
                   "[-3.544792836841735E-05] must be within 0 to 1 (a mass fraction: kg of the "
                   "component per kg of solution; 1 mg/kg is 1.0E-06) (line 13 of file "
                   "negative_fraction.ics)"),
    # Warm or cold, an empty file of initial conditions is named.
    Mistake("empty_restart", empty_restart, code="ICS",
            report="Error: the file empty_restart.ics is empty",
            console=["     Error is of type End of File      [ -1]"]),
    # Listed before the listing: the console is the only place of the
    # report, which it shows whole and without a pointer to a listing.
    Mistake("missing_initial_conditions", missing_ics, code="  0",
            report=f"Error opening {LONG_ICS} (file-list key ICS) (No such file or directory)"),
    # A folder the run cannot write: the first file it makes (the first
    # listed output) names the system's reason; so does a directory in the
    # place of a fixed-name file, made once the file list is read.  Both are
    # errors of the start-up.
    Mistake("read_only_folder", read_only, code="  0", runner=AS_USER,
            report="Error opening read_only_folder.smy (file-list key SMY) (Permission denied)"),
    Mistake("folder_for_a_file", fixed_file_folder, code="  0",
            report="Error opening TOTAL_FLUID_MASS.DAT (Is a directory)"),
    Mistake("lower_case_mode", lower_case_mode, code="  4",
            report="Error: unrecognized simulation mode [saturated] in text 1 (the saturation "
                   "mode) (line 19 of file lower_case_mode.inp), which takes \"UNSATURATED\" or "
                   '"SATURATED" (in capitals)'),
    Mistake("lower_case_solver", lower_case_solver, code=" 7C",
            report="Error: INVALID SOLVER SELECTION: the solver keyword [direct] of P (data set "
                   f"7B) is none of {KEYWORDS} (in capitals)"),
    Mistake("misspelt_transport_solver", misspelt_transport_solver, code=" 7C",
            report="Error: INVALID SOLVER SELECTION: the solver keyword [CGG] of U of species 2 "
                   f"[H] (data set 7C) is none of {KEYWORDS} (in capitals)"),
    Mistake("node_count", node_count, code=" 3A",
            report="Error: Number of NODES do not match rectangular dimensions(NN /= "
                   "NN1*NN2*NN3): NN [20], NN1*NN2*NN3 [2 x 11 x 1 = 22] (line 9 of file "
                   "node_count.inp)"),
    Mistake("node_line_beyond_nn", extra_node_line, code="14B",
            report="Error: Data Set 14B has more than NN [22] node lines: the line after them "
                   "begins with node number [23]"),
    Mistake("observation_node_beyond_nn", observation_beyond_nn, binary=uncoupled, code=" 8D",
            report="Error in observation node list: observation node 2 [23] is outside 1 to NN "
                   "[22] (line 29 of file observation_node_beyond_nn.inp)"),
    Mistake("ics_keyword", ics_keyword, code="ICS",
            report="Error: the block of species 5 [Cl] in line 12 of file ics_keyword.ics begins "
                   'with [UNIFROM], which must be "UNIFORM" or "NONUNIFORM" (in capitals) for a '
                   "cold start"),
    Mistake("clockwise_element", clockwise_element, code="EL2",
            report="ELEMN2: Some elements have incorrect geometry: element 3 (line 120) of file "
                   "clockwise_element.inp (a corner whose Jacobian determinant is 0 or below: "
                   "check the node coordinates and the corner order of data set 22)"),
    # Cut at the slash, the name would open "." (no listing is open yet).
    Mistake("unquoted_slash", unquoted_slash, code="  0",
            report="Error: the file name of the OBS line of the file list was cut at a slash [.]: "
                   "a name that holds a slash must be quoted ('./sub/../out.txt')"),
    Mistake("energy_without_its_name", energy_without_its_name, code=" 3B",
            report="Error: Energy and solute transport is specified but no energy species is "
                   "specified: the name of one species of data set 3B must contain the word ENERGY "
                   "in capitals (as ENERGY or ENERGY_HEAT), and that species must be the last, "
                   "species 6"),
    # Warnings: the run goes on.
    Mistake("first_order_energy", first_order_energy, binary=uncoupled, status=0,
            console=[" WARNING: data set 12 gives the energy species 1 [Temperature] first-order "
                     "production rates PRODF1 [1.000000E-06] and PRODS1 [0.000000]: energy is "
                     "produced or lost at zero order only, so both are set to 0",
                     "     Normal Model Termination"],
            listed=["           WARNING: data set 12 gives the energy species 1 [Temperature] "
                    "first-order production rates PRODF1 [1.000000E-06] and PRODS1 [0.000000]: "
                    "energy is produced or lost at zero order only, so both are set to 0"]),
    # A pressure below a vacuum in saturated flow: named once, with the
    # likely causes, and the run goes on.
    Mistake("below_vacuum", below_vacuum, binary=uncoupled, status=0,
            console=[" WARNING: time step 1, node 11: the pressure *",
                     "!WARNING: time step 2", "!WARNING: time step 3",
                     "     Normal Model Termination"],
            listed=["           WARNING: time step 1, node 11: the pressure *"]),
    Mistake("help_option", lambda folder: None, status=0, args=["-h"],
            console=[" Unknown command line option [-h]",
                     " Options: -f<file list> (default TERVA.FIL), -d (debug output to the "
                     "listing), -tri (triad matrix storage), -tecplotall (the whole Tecplot data "
                     "in every zone)",
                     "     Normal Model Termination"]),
    # Long messages, whole on the console.
    Mistake("steady_unsaturated_one_pass", steady_unsaturated_one_pass, binary=uncoupled,
            code=" 7A",
            report="Error: steady unsaturated flow (data set 4) needs outer iterations: its "
                   "saturations and relative permeabilities depend on the pressure sought, so "
                   "ITRMAX must be above 1, with a pressure criterion CRITP (one pass would take "
                   "the pressure of the initial saturations, which is not the steady flow)"),
    Mistake("comment_in_node_data", comment_in_node_data, code="14B"),
    Mistake("no_database", no_database, code="TER",
            report='The reaction module could not load the database "kestrim.dat", which is not '
                   "in the run's folder {folder}; copy the program's database " + DATABASE +
                   " into it*"),
]


# Values the input reference calls wrong, each in its line of the main
# input of the one-species strip (data set 5 on line 13, 6 on 15, 9A on 29,
# 10 on 31, 11 on 33), and messages that name the word read and what was
# expected there.
def edit_input(old, new):
    return lambda folder: change(folder, main_input(folder), old, new)


def at(name, line):
    return f"(line {line} of file {name}.inp)"


SHORT = "(a line of this list is read on its own: it does not go on to the next line)"
COMMENT = ('(a comment line, "#" in column 1, may stand only before a data set or before the '
           "first line of a list)")
VALUES = [
    ("upwfac_below_0", "  5", "# Data set 5\n0.000000E+00", "# Data set 5\n-1.0E308",
     "Error: UPWFAC [-1.0E308] must be within 0 to 1 " + at("upwfac_below_0", 13)),
    ("pbcfac_below_0", "  5", "0.000000E+00 1.000000E-02", "0.000000E+00 -1.0E308",
     "Error: PBCFAC [-1.0E308] must be above 0 " + at("pbcfac_below_0", 13)),
    ("ubcfac_below_0", "  5", "1.000000E-02 1.000000E+15\n", "1.000000E-02 -1.0E308\n",
     "Error: UBCFAC(1) of species Concentration [-1.0E308] must be above 0 "
     + at("ubcfac_below_0", 13)),
    ("timmax_below_start", "ICS", " 1.0000000000E+30 ", " -1.0E308 ",
     "Error: TIMMAX [-1.0E308] of data set 6 " + at("timmax_below_start", 15) +
     " is not after the start time TSTART [0.000000000000000E+00] of the initial conditions "
     "timmax_below_start.ics: TIMMAX is the time at which the run ends, not a duration"),
    ("compfl_below_0", " 9A", "# Data set 9A\n4.400000E-10", "# Data set 9A\n-1.0E308",
     "Error: COMPFL [-1.0E308] must be 0 or more " + at("compfl_below_0", 29)),
    ("sigmaw_below_0", " 9A", "1.000000E+00 0.000000E+00 1.000000E+03",
     "1.000000E+00 -1.0E308 1.000000E+03",
     "Error: SIGMAW [-1.0E308] must be 0 or more " + at("sigmaw_below_0", 29)),
    ("rhow0_below_0", " 9A", "1.000000E+00 0.000000E+00 1.000000E+03",
     "1.000000E+00 0.000000E+00 -1.0E308",
     "Error: RHOW0 [-1.0E308] must be above 0 " + at("rhow0_below_0", 29)),
    ("compma_below_0", " 10", "# Data set 10\n1.000000E-08", "# Data set 10\n-1.0E308",
     "Error: COMPMA [-1.0E308] must be 0 or more " + at("compma_below_0", 31)),
    ("rhos_below_0", " 10", "0.000000E+00 2.650000E+03", "0.000000E+00 -1.0E308",
     "Error: RHOS [-1.0E308] must be 0 or more " + at("rhos_below_0", 31)),
    # The coefficients of a law that takes none are read where they stand.
    ("nan_after_none", " 11", "NONE 0.0000000000E+00 0.0000000000E+00", "NONE nan inf",
     "Error specifying adsorption parameters for species 1: line 33 of file nan_after_none.inp "
     "holds [nan] where CHI1, a number, belongs"),
    # The gravity line left out: the read meets data set 14A.
    ("gravity_left_out", " 13", "# Data set 13\n0.0000000000E+00 0.0000000000E+00\n", "",
     "Error specifying gravity for 2D problem: line 37 of file gravity_left_out.inp holds "
     "[NODE] where GRAVX, a number, belongs"),
    # A line without its inflow value does not take the next line's node.
    ("pressure_line_without_its_value", " 19", "\n1 1.000000000000000E+03 0.000000000000000E+00\n",
     "\n1 1.000000000000000E+03\n",
     "Error specifying specified pressure data - error on line [1] of Data Set 19: line 75 of "
     "file pressure_line_without_its_value.inp ends where value 3, a number, belongs " + SHORT +
     "; its lines read node P U(1) ... U(NSPEC)"),
    ("comment_among_node_lines", "14B", "\n3 1 1.0", "\n# node 3\n3 1 1.0",
     "Error specifying node number - error on line [               3] of Data Set 14B: line 42 "
     "of file comment_among_node_lines.inp holds [#] where the node number, an integer, belongs "
     + COMMENT),
]
MISTAKES += [Mistake(name, edit_input(old, new), binary=uncoupled, code=code, report=report)
             for name, code, old, new, report in VALUES]
# MAXSTP ends the run before TIMMAX: the run ends normally and says so.
MAXSTP_NOTE = (" NOTE: MAXSTP = 2 time steps (data set 6) ended the run at 2000.000 s "
               "(33.3333 MIN), before TIMMAX = 2592000. s (30.0000 DAYS)")
MISTAKES.append(Mistake("maxstp_before_timmax",
                        edit_input(" 1.0000000000E+30 ", " 2.5920000000E+06 "), binary=uncoupled,
                        status=0, console=[MAXSTP_NOTE, "     Normal Model Termination"],
                        listed=[MAXSTP_NOTE]))


def found_in_order(rows, expected, what):
    at = 0
    for line in expected:
        if line.startswith("!"):  # a text that must not be shown
            if any(line[1:] in row for row in rows):
                checks.fail(f"{what}: {line[1:]!r} shown")
            continue
        if line.endswith("*"):
            hits = [i for i in range(at, len(rows)) if rows[i].startswith(line[:-1])]
        else:
            hits = [i for i in range(at, len(rows)) if rows[i] == line]
        if not hits:
            return line
        at = hits[0] + 1
    return None


for mistake in MISTAKES:
    name = mistake.name
    if mistake.runner is None:
        print(f"{name}: not run: file permissions do not bind the superuser, and setpriv is "
              "missing")
        continue
    m = strip(2, coupled_species=mistake.binary == coupled)
    folder = prepare(m, name)
    mistake.edit(folder)
    done = subprocess.run([*mistake.runner, os.path.abspath(mistake.binary), *mistake.args],
                          cwd=folder, capture_output=True, text=True, timeout=mk.time_limit(120))
    os.chmod(folder, 0o755)
    console, errors = done.stdout, done.stderr
    listing_path = os.path.join(folder, f"{name}.lst")
    if not mistake.ran:
        if os.path.exists(listing_path):
            checks.fail(f"{name}: a refused start made the listing {name}.lst")
        listing_path += ".refused"
    listing = open(listing_path).read() if os.path.exists(listing_path) else ""
    if done.returncode != mistake.status:
        checks.fail(f"{name}: exit status {done.returncode}, expected {mistake.status}:\n"
                    f"{console[-2500:]}{errors[-1000:]}")
        continue
    rows = console.split("\n")
    # The report: its data set, its message and the end of the run, in
    # this order.  The console holds the message whole, and so does the
    # listing when it holds the report.
    report_lines = []
    if mistake.code is not None:
        report_lines.append("     Data Set " + mistake.code)
    shown = mk.reports(console)
    listed = mk.reports(listing)
    if listed and listed != shown:
        checks.fail(f"{name}: the console reports {shown}, the listing {listed}")
    if mistake.report is not None:
        report = mistake.report.replace("{folder}", os.path.realpath(folder))
        beginning = report.endswith("*")
        report = report.rstrip("*")
        if len(shown) != 1 or not (shown[0].startswith(report) if beginning
                                   else shown[0] == report):
            checks.fail(f"{name}: the console does not report {report!r} whole:\n"
                        f"{console[-2500:]}")
        if not listed:
            report_lines.append("!See listing file")
    if mistake.status == 1:
        report_lines.append("     Abnormal Model Termination")
        if listed and not mistake.ran:
            report_lines.append(f"     See listing file {name}.lst.refused*")
    for expected in (mistake.console, report_lines):
        missing = found_in_order(rows, expected, name)
        if missing is not None:
            checks.fail(f"{name}: {missing!r} missing (or out of order) on the console:\n"
                        f"{console[-2500:]}")
    missing = found_in_order(listing.split("\n"), mistake.listed, name)
    if missing is not None:
        checks.fail(f"{name}: {missing!r} not in the listing:\n{listing[-2500:]}")
    if mistake.once is not None:
        shown = (console + errors).count(mistake.once)
        listed = listing.split("\n").count("    " + mistake.once)
        if shown != 1 or listed != 1:
            checks.fail(f"{name}: {mistake.once!r} shown {shown} time(s) on the console, listed "
                        f"{listed} time(s):\n{console[-2500:]}{errors[-2500:]}")

# --- runs that end before their first restart store -------------------------------

# The restart file is made at its first store (under a temporary name it
# then takes): a run that ends before it, killed or failed, leaves the
# restart file and the module's cells of an earlier run byte for byte, or
# none.  So does a run that never stores (NSTORE 0) with a restart file
# listed.  A run that ended normally made the earlier ones.
m = strip(2)
m.nstore = 1
earlier = prepare(m, "restart_earlier", extra_list="RST 0 r.rst\n")
status, console = mk.run(coupled, earlier)
RESTART = {f: open(os.path.join(earlier, f), "rb").read()
           for f in os.listdir(earlier) if f.startswith("r.rst")}
if status != 0 or sorted(RESTART) != ["r.rst", "r.rst.cells", "r.rst.cells.old"]:
    checks.fail(f"restart_earlier: status {status}, restart files {sorted(RESTART)}:\n"
                f"{console[-2000:]}")


def store_every(nstore, steps=100000):
    m = strip(steps)
    m.nstore = nstore
    return m


# Each: the model, a mistake made in its files, killed after this many
# steps (None: run to its end) and the exit status.  The rate program of
# the script fails in step 4, before the store of step 5.
CUT_SHORT = [
    ("killed", store_every(1000000), None, 2, None),
    ("failing_in_step_4", store_every(5, steps=6), None, None, 1),
    ("failing_at_set_up", store_every(1, steps=2), node_count, None, 1),
    ("never_storing", store_every(0, steps=2), None, None, 0),
]
for name, m, mistake, kill_after, expected in CUT_SHORT:
    for with_earlier in (True, False):
        case = f"restart_{name}" + ("_over_earlier" if with_earlier else "")
        folder = prepare(m, case, extra_list="RST 0 r.rst\n")
        if mistake is not None:
            mistake(folder)
        if with_earlier:
            for f, data in RESTART.items():
                open(os.path.join(folder, f), "wb").write(data)
        if kill_after is not None:
            steps, _ = killed_after(coupled, folder, case, len(m.nodes), kill_after)
            if len(steps) < kill_after:
                checks.fail(f"{case}: killed with steps {steps} in the node file")
        else:
            status, console = mk.run(coupled, folder)
            if status != expected:
                checks.fail(f"{case}: status {status}:\n{console[-2000:]}")
        left = {f: open(os.path.join(folder, f), "rb").read()
                for f in os.listdir(folder) if f.startswith("r.rst")}
        if left != (RESTART if with_earlier else {}):
            checks.fail(f"{case}: restart files left {sorted(left)}, changed "
                        f"{[f for f in left if RESTART.get(f) != left[f]]}")

# --- a file list that gives the main input to the node results ----------------

# Refused before any file is opened: the report is on the console alone,
# and no listing is made.
m = strip(2)
folder = prepare(m, "input_as_output")
inp = os.path.join(folder, "input_as_output.inp")
deck = open(inp, "rb").read()
with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
    f.write("NOD 0 './input_as_output.inp'\n")
status, console = mk.run(coupled, folder)
said = ('Error: file-list keys INP and NOD name one file ("input_as_output.inp" and '
        '"./input_as_output.inp"): give every key a file of its own')
if status != 1 or mk.reports(console) != [said] or "Normal Model Termination" in console:
    checks.fail(f"input_as_output: status {status}, console:\n{console[-2000:]}")
if os.path.exists(os.path.join(folder, "input_as_output.lst")):
    checks.fail("input_as_output: a listing was made")
if open(inp, "rb").read() != deck:
    checks.fail("input_as_output: the main input was changed")

# --- file lists refused after a run: every file stays ---------------------------

# A run ends normally, writing a restart file and the module's cells beside
# it; then each file list below is refused before any file is opened: exit
# status 1, the report on the console naming the keys (or the key and the
# program's fixed-name file, or the file the run names after the restart
# file or the initial conditions, and what it does with it; or a file that
# cannot be opened, with the system's reason; or the key to add), and every file
# of the folder but the file list as it was, byte for byte: the inputs, the
# listing, the results, the fixed-name ones included.  No file is made (the
# seepage-face trace, a fixed-name result not made yet, is refused all the
# same, and not made).  Each list is tried in a folder of its own, laid out
# as the run left it; an edit may add an input the list names (a copy of
# the main input, initial conditions or an output-time file under a name
# the run derives) or a link.
m = strip(2)
m.nstore = 1
base = prepare(m, "refused_lists", extra_list="RST 0 refused_lists.rst\n")
status, console = mk.run(coupled, base)
if status != 0 or not os.path.exists(os.path.join(base, "refused_lists.rst.cells")):
    checks.fail(f"refused_lists: the first run failed ({status}):\n{console[-2500:]}")
LISTED = open(os.path.join(base, "TERVA.FIL")).read()
OTM = "# print times\n1000.0\n"


def copy_of(source, target, text=None):
    """An input of the run under `target`: a copy of `source` in the folder,
    or `text`."""
    def make(folder):
        data = text if text is not None else open(os.path.join(folder, source)).read()
        open(os.path.join(folder, target), "w").write(data)
    return make


def link(target, name):
    def make(folder):
        os.symlink(target, os.path.join(folder, name))
    return make


DERIVED = "where the run keeps the reaction module's cells beside the restart file"
REFUSED_LISTS = [
    ("two_keys", LISTED + "NOD 0 './refused_lists.inp'\n", None,
     'keys INP and NOD name one file ("refused_lists.inp" and "./refused_lists.inp")'),
    ("ics_on_node_dat", LISTED.replace("ICS 0 refused_lists.ics", "ICS 0 NODE.DAT"), None,
     'key ICS names "NODE.DAT", a file the program writes itself ("NODE.DAT")'),
    ("output_on_module_log", LISTED + "OBS 0 Advect_f90.log.txt\n", None,
     'key OBS names "Advect_f90.log.txt", a file the program writes itself'),
    ("output_on_budget", LISTED + "TPE 0 './TOTAL_SOLUTE_MASS.DAT'\n", None,
     'key TPE names "TOTAL_SOLUTE_MASS.DAT", a file the program writes itself'),
    ("not_made_yet", LISTED + "TPN 0 SEEPAGE_FACE.DAT\n", None,
     'key TPN names "SEEPAGE_FACE.DAT", a file the program writes itself'),
    # The names of the module's files before the set-up has passed and after
    # a refused start, and the listing of a refused start.
    ("output_on_the_new_module_log", LISTED + "OBS 0 Advect_f90.new.log.txt\n", None,
     'key OBS names "Advect_f90.new.log.txt", a file the program writes itself'),
    ("input_on_the_refused_module_output", LISTED + "OTM 0 Advect_f90.chem.txt.refused\n",
     copy_of(None, "Advect_f90.chem.txt.refused", OTM),
     'key OTM names "Advect_f90.chem.txt.refused", a file the program writes itself'),
    ("node_file_on_the_refused_listing", LISTED + "NOD 0 refused_lists.lst.refused\n", None,
     'key NOD names "refused_lists.lst.refused", where a start refused on its way writes its '
     'listing, "refused_lists.lst" left as it was'),
    # An output-time file named as the cells beside the restart file.
    ("print_times_on_cells", LISTED.replace("RST 0 refused_lists.rst", "RST 0 r.rst") +
     "OTM 0 r.rst.cells\n", copy_of(None, "r.rst.cells", OTM),
     f'key OTM names "r.rst.cells", {DERIVED} "r.rst" (key RST)'),
    # The main input so named: the cells of a second restart would take it.
    ("main_input_on_cells", LISTED.replace("INP 0 refused_lists.inp", "INP 0 x.rst.cells")
     .replace("RST 0 refused_lists.rst", "RST 0 x.rst"),
     copy_of("refused_lists.inp", "x.rst.cells"),
     f'key INP names "x.rst.cells", {DERIVED} "x.rst" (key RST)'),
    # The node file on the cells a warm start reads beside its initial
    # conditions (here the previous run's cells, copied there).
    ("node_file_on_warm_cells", LISTED + "NOD 0 refused_lists.ics.cells\n",
     copy_of("refused_lists.rst.cells", "refused_lists.ics.cells"),
     'key NOD names "refused_lists.ics.cells", where a warm start reads the reaction module\'s '
     'cells beside the initial conditions "refused_lists.ics" (key ICS)'),
    ("element_file_on_old_cells", LISTED + "ELE 0 refused_lists.rst.cells.old\n", None,
     'key ELE names "refused_lists.rst.cells.old", where the run keeps the previous cells of '
     'the reaction module beside the restart file "refused_lists.rst" (key RST)'),
    ("tecplot_on_new_cells", LISTED + "TPN 0 'sub/../refused_lists.rst.cells.new'\n",
     lambda folder: os.mkdir(os.path.join(folder, "sub")),
     'key TPN names "sub/../refused_lists.rst.cells.new", which is '
     '"refused_lists.rst.cells.new", where the run writes the reaction module\'s cells'),
    # The restart file's temporary name, a link to the initial conditions.
    ("restart_temporary_a_link", LISTED, link("refused_lists.ics", "refused_lists.rst.new"),
     'key ICS names "refused_lists.ics", which is "refused_lists.rst.new", where the run writes '
     'the restart file before it takes the name "refused_lists.rst" (key RST)'),
    # A listing above the input it names, and one that is a link to an input.
    ("listing_above_its_input", "LST 0 refused_lists.ics\n" + LISTED, None,
     'keys LST and ICS name one file ("refused_lists.ics" and "refused_lists.ics")'),
    ("listing_a_link_to_the_tbc_file",
     "LST 0 tbc.lst\n" + LISTED.replace("LST 0 refused_lists.lst\n", "") +
     "TBC 0 refused_lists.tbc\n",
     lambda folder: (copy_of(None, "refused_lists.tbc", "# no blocks\n")(folder),
                     link("refused_lists.tbc", "tbc.lst")(folder)),
     'keys LST and TBC name one file ("tbc.lst" and "refused_lists.tbc")'),
    # Files that cannot be opened, each found before the listing above them
    # is opened; and a list without initial conditions.
    ("output_in_a_missing_folder", LISTED + "NOD 0 'nodir/column.nod'\n", None,
     "Error opening nodir/column.nod (file-list key NOD) (No such file or directory)"),
    ("output_through_a_missing_folder", LISTED + "OBS 0 'nodir/../x'\n", None,
     "Error opening nodir/../x (file-list key OBS) (No such file or directory)"),
    ("output_a_folder", LISTED + "TPE 0 sub\n",
     lambda folder: os.mkdir(os.path.join(folder, "sub")),
     "Error opening sub (file-list key TPE) (Is a directory)"),
    # The restart file is written at its first store only: its folder is
    # checked at the start all the same.
    ("restart_in_a_missing_folder",
     LISTED.replace("RST 0 refused_lists.rst", "RST 0 'nodir/r.rst'"), None,
     "Error opening nodir/r.rst (file-list key RST) (No such file or directory)"),
    ("missing_input", LISTED + "TBC 0 model.tbc\n", None,
     "Error opening model.tbc (file-list key TBC) (No such file or directory)"),
    ("fixed_name_file_a_folder", LISTED,
     lambda folder: (os.remove(os.path.join(folder, "BOUNDARY_SALINITY.DAT")),
                     os.mkdir(os.path.join(folder, "BOUNDARY_SALINITY.DAT"))),
     "Error opening BOUNDARY_SALINITY.DAT (Is a directory)"),
    ("no_initial_conditions", LISTED.replace("ICS 0 refused_lists.ics\n", ""), None,
     "Error: the file list names no initial-conditions file; list it under key ICS (or K2)"),
]
for name, file_list, edit, said in REFUSED_LISTS:
    folder = os.path.join(checks.scratch, "refused_lists_" + name)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(base, folder, symlinks=True)
    if edit is not None:
        edit(folder)
    with open(os.path.join(folder, "TERVA.FIL"), "w") as f:
        f.write(file_list)

    def contents():
        return {f: (os.readlink(p) if os.path.islink(p) else
                    None if os.path.isdir(p) else open(p, "rb").read())
                for f in os.listdir(folder) for p in [os.path.join(folder, f)]}
    kept = contents()
    status, console = mk.run(coupled, folder)
    reported = mk.reports(console)
    # A clash of the list is reported as such; the others say what they are.
    if not said.startswith("Error"):
        said = "Error: file-list " + said
    if (status != 1 or len(reported) != 1 or not reported[0].startswith(said)
            or "See listing file" in console):
        checks.fail(f"refused_lists, {name}: status {status}, {said!r} not reported:\n"
                    f"{console[-2000:]}")
    now = contents()
    if set(now) != set(kept):
        checks.fail(f"refused_lists, {name}: files made {sorted(set(now) - set(kept))}, "
                    f"gone {sorted(set(kept) - set(now))}")
    changed = [f for f in kept if f in now and now[f] != kept[f]]
    if changed:
        checks.fail(f"refused_lists, {name}: changed {changed}")

# --- a start refused when the process may open no more files ---------------------

# Under a limit on the files a process may hold open, the start fails at the
# file that passes it, one limit after the other: the listed files (the
# listing among them) and the fixed-name files, each reported on the console
# alone; past them, ET.INP and the reaction module's set-up, whose reports
# go to the refused start's listing beside the listing's name (and its own
# files beside theirs, once it opened them); every report names the cause,
# the limit on open files.  Every file of the earlier run,
# the listing and the results included, stays as it was, until a limit high
# enough for the whole run, which ends normally.
FAILED_AT, REFUSED_LATER = [], []
REFUSED_BESIDE = {"refused_lists.lst.refused", "Advect_f90.chem.txt.refused",
                  "Advect_f90.log.txt.refused"}
for limit in range(4, 100):
    folder = os.path.join(checks.scratch, f"open_files_{limit}")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(base, folder, symlinks=True)

    def snapshot():
        return {f: open(os.path.join(folder, f), "rb").read() for f in sorted(os.listdir(folder))}
    kept = snapshot()
    done = subprocess.run([coupled], cwd=folder, capture_output=True, text=True,
                          timeout=mk.time_limit(120),
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE,
                                                                (limit, limit)))
    if done.returncode == 0:
        break
    reported = mk.reports(done.stdout)
    opened = re.fullmatch(r"Error opening (\S+?),? .*\(Too many open files\)",
                          reported[0] if reported else "")
    if opened and opened.group(1) != "ET.INP" and not REFUSED_LATER:
        FAILED_AT.append(os.path.basename(opened.group(1)))
        if "See listing file" in done.stdout:
            checks.fail(f"open_files_{limit}: a listing named:\n{done.stdout[-2000:]}")
    else:
        REFUSED_LATER.append(limit)
        # The cause is named, also where the reaction module opens a file
        # that is there (its database).
        if ("See listing file refused_lists.lst.refused" not in done.stdout or len(reported) != 1
                or "(Too many open files)" not in reported[0]):
            checks.fail(f"open_files_{limit}: no report, or no listing of it named:\n"
                        f"{done.stdout[-2000:]}")
    now = snapshot()
    changed = sorted(f for f in kept if now.get(f) != kept[f])
    if done.returncode != 1 or changed or not set(now) - set(kept) <= REFUSED_BESIDE:
        checks.fail(f"open_files_{limit}: status {done.returncode}, changed {changed}, made "
                    f"{sorted(set(now) - set(kept))}:\n{done.stdout[-2000:]}")
else:
    checks.fail("open_files: no limit let the run end normally")
for at in ["refused_lists.lst", "refused_lists.nod", "TOTAL_FLUID_MASS.DAT",
           "BOUNDARY_SALINITY.DAT"]:
    if at not in FAILED_AT:
        checks.fail(f"open_files: no start failed at {at} (failed at {FAILED_AT})")
if not REFUSED_LATER:
    checks.fail(f"open_files: no start refused after the files were open (at {FAILED_AT})")
print(f"open files: refused while opening its files up to {len(FAILED_AT) + 3} files, after "
      f"them at {REFUSED_LATER[0] if REFUSED_LATER else '-'} to "
      f"{REFUSED_LATER[-1] if REFUSED_LATER else '-'}; the run ends normally at {limit}")

# --- refused starts and failed runs over the results of an earlier run --------------

# A run ends normally and writes every result: the listing, the summary, the
# node, element, observation and Tecplot files, the restart file with the
# module's cells, the budgets, the boundary and coordinate files and the
# module's output and log.  Then, in a copy of its folder, each mistake of
# the table below.  A start refused at set-up (a missing input, a misspelt
# word of the script or of a data set, counts that do not match, a rate
# variable named as a word of the interpreter, a misspelt statement of a
# rate, a module log that cannot be written, a clockwise element, a print time of the output-time file that
# the run would meet after its set-up, a file-size limit below the set-up's
# listing) ends with status 1 and its report, and leaves every file of the
# earlier run byte for byte: its own listing stands beside the listing's
# name ("<listing>.refused", named on the console, with the report), and the
# module's output and log, when its set-up got so far, beside theirs.  A run
# that fails after its set-up (a step that does not converge) keeps the
# restart file and its cells of its last store, or of the earlier run when
# it fails before its first: never the state of a step that failed.  After
# each, the mistake undone, the run in that folder ends normally, with the
# earlier run's node file byte for byte, and the files of the refused start
# are gone.
def unsaturated_strip():
    """The strip of three steps, unsaturated, with outer iterations, a
    restart every step and every result file."""
    m = strip(3)
    m.unsaturated, m.itrmax, m.critp = True, 2, 1.0e-3
    m.nstore, m.cbudg, m.cvel = 1, "Y", "Y"
    m.observation_nodes = [5, 12]
    return m


EARLIER_LIST = "RST 0 r.rst\nOBS 0 earlier.obs\nTPN 0 earlier.tpn\nTPE 0 earlier.tpe\n"
earlier = prepare(unsaturated_strip(), "earlier", extra_list=EARLIER_LIST)
status, console = mk.run(coupled, earlier)
EARLIER = {f: open(os.path.join(earlier, f), "rb").read() for f in os.listdir(earlier)
           if os.path.isfile(os.path.join(earlier, f))}
if status != 0 or not all(EARLIER.get(f) for f in [
        "earlier.lst", "earlier.smy", "earlier.nod", "earlier.ele", "earlier.obs", "earlier.tpn",
        "r.rst", "r.rst.cells", "NODE.DAT", "ELEMENT.DAT", "TOTAL_FLUID_MASS.DAT",
        "TOTAL_SOLUTE_MASS.DAT", "BOUNDARY_SALINITY.DAT", "RANDOM_NUMBER.DAT",
        "Advect_f90.chem.txt", "Advect_f90.log.txt"]):
    checks.fail(f"earlier run: status {status}, results {sorted(EARLIER)}:\n{console[-2000:]}")


def drying_outlet(time):
    """The outlet held at -1e5 Pa from `time` on (a block of the transient
    boundary-condition file): the step that meets it does not converge
    within ITRMAX = 2."""
    def edit(folder):
        m = unsaturated_strip()
        outlet = [n for n, p, _ in m.specified_pressures if p == 0.0]
        with open(os.path.join(folder, "earlier.tbc"), "w") as f:
            f.write(f"# the outlet dries\n{time}\n1 0 0 0\n" + "".join(
                f"{n} -1.0E5 " + " ".join(f"{u:.15E}" for u in WATER) + "\n" for n in outlet) +
                "0\nEND\n")
        with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
            f.write("TBC 0 earlier.tbc\n")
    return edit


def removed(name):
    return lambda folder: os.remove(os.path.join(folder, name))


def later_print_time(folder):
    """An output-time file whose third time is mistyped: the run would meet
    it at 2000 s, after its set-up."""
    with open(os.path.join(folder, "earlier.otm"), "w") as f:
        f.write("# print times\n1000.0\n2000.0\n3.0E3O\nEND\n")
    with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
        f.write("OTM 0 earlier.otm\n")


def folder_named(name):
    def edit(folder):
        os.remove(os.path.join(folder, name))
        os.mkdir(os.path.join(folder, name))
    return edit


def restart_of_step_2():
    """The restart file of the strip's step 2: a run of two steps."""
    m = unsaturated_strip()
    m.maxstp = 2
    folder = prepare(m, "two_steps", extra_list="RST 0 r.rst\n")
    status, console = mk.run(coupled, folder)
    if status != 0:
        checks.fail(f"two_steps: status {status}:\n{console[-2000:]}")
    return open(os.path.join(folder, "r.rst"), "rb").read()


def misspelt_calculated_value(folder):
    """A calculated value with a misspelt statement, which the rate reads:
    its program is read whole at set-up, not first when step 1 runs it."""
    change(folder, "advect.kri", "    20 SAVE 0\n", '    20 SAVE 0 * CALC_VALUE("ratio")\n')
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write('CALCULATE_VALUES\nratio\n    -start\n    10 SAVEE TOT("Na") / TOT("Cl")\n'
                "    -end\nEND\n")


def misspelt_punch(folder):
    """A USER_PUNCH program with a misspelt statement (the module's
    instances write no selected output: it would never run)."""
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write("USER_PUNCH 1\n    -headings na\n    10 PUNCHH TOT(\"Na\")\nEND\n")


def untaken_print_branch(folder):
    """A misspelt statement in the branch of USER_PRINT that no run takes."""
    with open(os.path.join(folder, "advect.kri"), "a") as f:
        f.write('USER_PRINT\n    10 IF TOT("Na") >= 0 THEN PRINT 1 ELSE PRINTT 2\nEND\n')


MISSPELT = " is no statement word: a misspelt statement?)."

# Each: the mistake, the report (its beginning), whether the start is
# refused (else the run fails after its set-up), whether the module's
# set-up got so far that it wrote its files, the restart file the run must
# leave (None: the earlier run's) and a limit on the size of a file.
REFUSED_LATE = [
    ("missing_et_inp", removed("ET.INP"), "Error opening ET.INP (No such file or directory)",
     True, False),
    ("missing_database", removed("kestrim.dat"),
     'The reaction module could not load the database "kestrim.dat"', True, True),
    ("missing_script", removed("advect.kri"), 'RunFile: Unable to open:"advect.kri".', True, True),
    ("misspelt_script_keyword", misspelt_block, SOLUTON, True, True),
    ("misspelt_mode", lambda folder: change(folder, "earlier.inp", "'UNSATURATED'",
                                            "'UNSATURATD'"),
     "Error: unrecognized simulation mode [UNSATURATD]", True, False),
    ("node_count", lambda folder: change(folder, "earlier.inp", "# Data set 3A\n22 ",
                                         "# Data set 3A\n20 "),
     "Error: Number of NODES do not match rectangular dimensions", True, False),
    ("reserved_name", reserved_name, RESERVED, True, True),
    ("misspelt_statement", misspelt_statement, MISSPELT_STATEMENT, True, True),
    # The programs of every block are read whole at set-up.
    ("misspelt_calculated_value", misspelt_calculated_value,
     f"CALCULATE_VALUES ratio, line 10 (line {SCRIPT_LINES + 3} of file advect.kri): missing = "
     "after SAVEE, before TOT (SAVEE" + MISSPELT, True, True),
    ("misspelt_punch", misspelt_punch,
     f"USER_PUNCH 1, line 10 (line {SCRIPT_LINES + 2} of file advect.kri): missing = after "
     "PUNCHH, before TOT (PUNCHH" + MISSPELT, True, True),
    ("untaken_print_branch", untaken_print_branch,
     f"USER_PRINT, line 10 (line {SCRIPT_LINES + 1} of file advect.kri): missing = after "
     "PRINTT, before 2 (PRINTT" + MISSPELT, True, True),
    ("module_log_a_folder", folder_named("Advect_f90.log.txt"),
     "Error opening Advect_f90.log.txt (Is a directory)", True, False),
    ("clockwise_element", clockwise_element, "ELEMN2: Some elements have incorrect geometry",
     True, False),
    ("later_print_time", later_print_time,
     "Error: Print time [3.0E3O], DPTIME, is no number, nor END or end (line 4 of file "
     "earlier.otm)", True, False),
    ("listing_at_a_size_limit", lambda folder: None,
     "Error writing earlier.lst.refused (File too large)", True, True),
    ("dry_from_the_start", drying_outlet(0.0),
     "Error: Simulation terminated due to non-convergent pressure solution", False, True),
    ("dry_from_step_3", drying_outlet(2000.0),
     "Error: Simulation terminated due to non-convergent pressure solution", False, True),
]
STEP_2 = restart_of_step_2()
for name, mistake, said, refused, module in REFUSED_LATE:
    # A folder of the earlier run's name: the mistakes find its main input.
    folder = os.path.join(checks.scratch, "over_" + name, "earlier")
    shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
    shutil.copytree(earlier, folder)
    mistake(folder)
    kept = {f: open(os.path.join(folder, f), "rb").read() for f in os.listdir(folder)
            if os.path.isfile(os.path.join(folder, f))}
    limit = 8 * 1024 if name == "listing_at_a_size_limit" else None
    done = subprocess.run([coupled], cwd=folder, capture_output=True, text=True,
                          timeout=mk.time_limit(120),
                          preexec_fn=limited(limit) if limit else None)
    console, reported = done.stdout, mk.reports(done.stdout)
    if done.returncode != 1 or len(reported) != 1 or not reported[0].startswith(said):
        checks.fail(f"{name}: status {done.returncode}, {said!r} not reported:\n"
                    f"{console[-2500:]}{done.stderr[-1000:]}")
        continue
    now = {f: open(os.path.join(folder, f), "rb").read() for f in os.listdir(folder)
           if os.path.isfile(os.path.join(folder, f))}
    restart = {f: now.get(f) for f in ("r.rst", "r.rst.cells", "r.rst.cells.old")}
    if refused:
        beside = {"earlier.lst.refused"} | ({"Advect_f90.chem.txt.refused",
                                             "Advect_f90.log.txt.refused"} if module else set())
        changed = sorted(f for f in kept if now.get(f) != kept[f])
        made = set(now) - set(kept)
        listing = now.get("earlier.lst.refused", b"").decode(errors="replace")
        if changed or made != beside:
            checks.fail(f"{name}: a refused start changed {changed}, made {sorted(made)} "
                        f"(expected {sorted(beside)})")
        if limit is None and (f"\n     {reported[0][:60]}" not in listing
                              or not listing.endswith("     Abnormal Model Termination\n")):
            checks.fail(f"{name}: the report is not in the refused start's listing:\n"
                        f"{listing[-2000:]}")
        if "     See listing file earlier.lst.refused" not in console and limit is None:
            checks.fail(f"{name}: the console does not name the listing:\n{console[-1500:]}")
    else:
        # The earlier run's restart, or the store of step 2 with its cells
        # (whose order of cells may differ from run to run).
        expected = EARLIER["r.rst"] if name == "dry_from_the_start" else STEP_2
        cells = (restart["r.rst.cells"] or b"").split(b"\n")[0]
        if restart["r.rst"] != expected or (
                name == "dry_from_the_start" and restart["r.rst.cells"] != EARLIER["r.rst.cells"]
                ) or (name == "dry_from_step_3" and cells != b"# TIME 2000"):
            checks.fail(f"{name}: the restart file holds another state than the last store "
                        f"(cells of {cells!r})")
        if b"LAST SOLUTION HAS BEEN STORED" in now.get("earlier.lst", b""):
            checks.fail(f"{name}: the listing says the failed step was stored")
    # The mistake undone: the run ends normally, the same as the earlier.
    for f in os.listdir(folder):
        path = os.path.join(folder, f)
        if f not in EARLIER or f.endswith(".refused"):
            continue
        if os.path.isdir(path):
            os.rmdir(path)
        open(path, "wb").write(EARLIER[f])
    if os.path.exists(os.path.join(folder, "earlier.tbc")):
        os.remove(os.path.join(folder, "earlier.tbc"))
    for f in EARLIER:
        if not os.path.exists(os.path.join(folder, f)):
            open(os.path.join(folder, f), "wb").write(EARLIER[f])
    status, console = mk.run(coupled, folder)
    left = [f for f in os.listdir(folder) if f.endswith(".refused")]
    if (status != 0 or left or
            open(os.path.join(folder, "earlier.nod"), "rb").read() != EARLIER["earlier.nod"]):
        checks.fail(f"{name}, undone: status {status}, left {left}:\n{console[-1500:]}")

# --- values the set-up takes, and the first store of either flow mode ---------------

# A run that fails or is killed before its first store leaves the restart
# file and the cells of an earlier run byte for byte, under steady flow as
# under transient flow (the steady flow of step 0 goes into the first store
# of a step), with a transient boundary-condition file whose block makes
# the steady flow be solved again; the node file keeps whole blocks.
def raised_inlet(folder):
    """A block at 2500 s that raises the pressure of inlet node 1."""
    name = os.path.basename(folder)
    with open(os.path.join(folder, f"{name}.tbc"), "w") as f:
        f.write("# the inlet raised\n2500.0\n1 0 0 0\n1 2.0E3 " +
                " ".join(f"{u:.15E}" for u in WATER) + "\n0\nEND\n")
    with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
        f.write(f"TBC 0 {name}.tbc\n")


for steady in (True, False):
    for kill_after in (None, 3):
        # The rate program fails in step 4 (5 with the cut to the block),
        # before the store of step 20.
        m = store_every(20, steps=6) if kill_after is None else store_every(1000000)
        m.steady_flow = steady
        case = ("steady" if steady else "transient") + ("_killed" if kill_after else "_failing")
        folder = prepare(m, case, extra_list="RST 0 r.rst\n")
        raised_inlet(folder)
        for f, data in RESTART.items():
            open(os.path.join(folder, f), "wb").write(data)
        if kill_after is not None:
            steps, whole = killed_after(coupled, folder, case, len(m.nodes), kill_after)
            said = len(steps) >= kill_after
        else:
            status, console = mk.run(coupled, folder)
            steps, whole = complete_blocks(os.path.join(folder, f"{case}.nod"), len(m.nodes))
            said = status == 1 and "Reaction module failed in time step" in console
        left = {f: open(os.path.join(folder, f), "rb").read()
                for f in os.listdir(folder) if f.startswith("r.rst")}
        if not said or not whole or left != RESTART:
            checks.fail(f"{case}: steps {steps} (whole {whole}), restart files changed "
                        f"{[f for f in RESTART if RESTART[f] != left.get(f)]}")

# The first store of a steady flow's run is that of step NSTORE, with the
# steady flow in it: no cells of an earlier store (of step 0) are kept.
m = store_every(2, steps=2)
m.steady_flow = True
folder = prepare(m, "steady_first_store", extra_list="RST 0 r.rst\n")
status, console = mk.run(coupled, folder)
stored = sorted(f for f in os.listdir(folder) if f.startswith("r.rst"))
restart = open(os.path.join(folder, "r.rst")).read() if "r.rst" in stored else ""
if (status != 0 or stored != ["r.rst", "r.rst.cells"] or "\n'STEADY FLOW'\n" not in restart
        or not restart.startswith("    0.2000000000E+04")):
    checks.fail(f"steady_first_store: status {status}, files {stored}:\n{restart[:200]}")

# A file-size limit that the set-up passes and the results meet (the
# module's cells of 44 kB among them): the run ends with status 1 naming
# the file refused, and the restart file of the earlier run stays.
m = store_every(20, steps=100)
m.steady_flow = True
folder = prepare(m, "limited_steady", SCRIPT.replace("TOTAL_TIME > 3000.5", "TOTAL_TIME > 1e30"),
                 extra_list="RST 0 r.rst\n")
for f, data in RESTART.items():
    open(os.path.join(folder, f), "wb").write(data)
done = subprocess.run([coupled], cwd=folder, capture_output=True, text=True,
                      preexec_fn=limited(LIMIT), timeout=mk.time_limit(120))
left = {f: open(os.path.join(folder, f), "rb").read()
        for f in os.listdir(folder) if f.startswith("r.rst")}
if (done.returncode != 1 or not re.search(r"Error writing \S+ \(File too large\)", done.stdout)
        or left != RESTART):
    checks.fail(f"limited_steady: status {done.returncode}, restart kept {left == RESTART}:\n"
                f"{done.stdout[-1500:]}")


# Values the time loop would meet only at step 0 or 1 refuse the start,
# each named as written with its line and what it should be, after a run
# that ended normally: every file of that run stays byte for byte, and the
# refused start leaves its listing (and the module's files, when its set-up
# got so far) beside them.
def heat_strip():
    """The strip with heat beside its solutes, at 20 C."""
    m = strip(2)
    m.kind, m.visc = "BOTH", 0.0
    m.cw, m.cs, m.rhos, m.sigmas = 4186.0, 840.0, 2650.0, 2.0
    m.species.append(mk.Species("ENERGY", sigmaw=0.6, visc0=1.0, initial=20.0, critu=1.0e-8))
    m.specified_pressures = [(n, p, list(u) + [20.0]) for n, p, u in m.specified_pressures]
    return m


def two_steps():
    return strip(2)


def heat_alone():
    """Heat alone along the strip, at 20 C, without a reaction module."""
    m = mk.Model("Heat along the strip of the run-failure case", kind="ENERGY")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    m.species = [mk.Species("Temperature", sigmaw=0.6, urhow0=20.0, drwdu=-0.5, initial=20.0)]
    m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, [20.0])
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
    m.visc, m.cw, m.cs, m.sigmas = 1.0, 4186.0, 840.0, 2.0
    m.maxstp, m.delt = 2, 1000.0
    return m


def with_source_and_held_value():
    """The strip with a source of its water at node 11 and the water of node
    12 held by data set 20 (its Cl)."""
    m = strip(2)
    m.fluid_sources = [(11, 1.0e-6, WATER)]
    m.species[4].specified = [(12, WATER[4])]
    return m


def restart_without_water(folder):
    """A warm start from the run's restart file whose first value of H2O, at
    node 1 (line 10), is 0."""
    name = os.path.basename(folder)
    lines = open(os.path.join(folder, "r.rst")).read().split("\n")
    words = lines[9].split()
    lines[9] = " ".join(["0.0"] + words[1:])
    open(os.path.join(folder, "warm.rst"), "w").write("\n".join(lines))
    change(folder, f"{name}.inp", "'COLD'", "'WARM'")
    change(folder, "TERVA.FIL", f"{name}.ics", "warm.rst")


def steady_strip():
    m = strip(2)
    m.steady_flow, m.nstore = True, 1
    return m


def zone_without_chi2(folder):
    """Zones whose second coefficients are 0, and a Freundlich isotherm of
    species 5 in data set 11."""
    zone(folder, 0.25, len(NAMES))
    change(folder, main_input(folder), "5 NONE 0.0000000000E+00 0.0000000000E+00",
           "5 FREUNDLICH 1.0E-3 1.0")


def misspelt_kind_word(folder):
    name = os.path.basename(folder)
    shutil.copy(os.path.join(folder, "r.rst"), os.path.join(folder, "warm.rst"))
    change(folder, "warm.rst", "'NONUNIFORM'\n 9", "'NONUNIFRM'\n 9")
    change(folder, f"{name}.inp", "'COLD'", "'WARM'")
    change(folder, "TERVA.FIL", f"{name}.ics", "warm.rst")


def in_file(suffix, old, new):
    return lambda folder: change(folder, os.path.basename(folder) + suffix, old, new)


INLET_HEAT = "2.298865650747247E-05 2.000000000000000E+01\n2 "
SET_UP_VALUES = [
    # (name, model, edit, data set, report with the line of the value; {f} the
    # folder's name)
    ("viscosity_below_0", two_steps, in_file(".inp", " 0.000000E+00 1.000000E-03\n",
                                         " 0.000000E+00 -1.0E-3\n"),
     " 9A", "Error: VISC [-1.0E-3] must be above 0 (line 43 of file {f}.inp)"),
    # The species' terms make the viscosity of the water entering at the
    # inlet negative (named as data set 19 is read), or, at a VISC0 the
    # inlet's water takes, that of the initial water alone.
    ("viscosity_of_an_inflow", two_steps,
     in_file(".inp", "5 0.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00",
             "5 0.000000E+00 0.000000E+00 0.000000E+00 -100.0"),
     " 19", "Error: the water entering at specified-pressure node 1 (line 111 of file {f}.inp): "
            "its viscosity, from VISC [1.000000E-03] (line 43 of file {f}.inp) and the VISC0 of "
            "data set 9B, is -2.544793E-03 kg/(m s): it must be above 0"),
    ("viscosity_of_a_water", two_steps,
     lambda folder: (in_file(".inp", "5 0.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00",
                             "5 0.000000E+00 0.000000E+00 0.000000E+00 -28.0")(folder),
                     in_file(".ics", "3.544792836841735E-05", "1.0E-04")(folder)),
     " 9A", "Error: the water at node 1 of the initial conditions {f}.ics: its viscosity, from "
            "VISC [1.000000E-03] (line 43 of file {f}.inp) and the VISC0 of data set 9B, is "
            "-1.800000E-03 kg/(m s): it must be above 0"),
    ("mass_fraction_in_mg_per_kg", two_steps, in_file(".ics", "3.544792836841735E-05", "80.1"),
     "ICS", "Error: Species 5 [Cl] at every node of the initial conditions [80.1] must be "
            "within 0 to 1 (a mass fraction: kg of the component per kg of solution; 1 mg/kg is "
            "1.0E-06) (line 13 of file {f}.ics)"),
    ("inflow_in_mg_per_kg", two_steps,
     in_file(".inp", "2.298865650747247E-05\n2 ", "22.98865650747247\n2 "),
     " 19", "Error: Species 6 [Na] entering at specified-pressure node 1 [22.98865650747247] "
            "must be within 0 to 1 (a mass fraction: kg of the component per kg of solution; 1 "
            "mg/kg is 1.0E-06) (line 111 of file {f}.inp)"),
    ("inflow_in_kelvin", heat_strip,
     in_file(".inp", INLET_HEAT, "2.298865650747247E-05 333.15\n2 "),
     " 19", "Error: Species 7 [Temperature] entering at specified-pressure node 1 [333.15] must "
            "be within 0 to 300 (a temperature in degrees C, not K, that the reaction module's "
            "data for water cover) (line 116 of file {f}.inp)"),
    ("initial_kelvin", heat_strip,
     in_file(".ics", "'UNIFORM' 7\n2.000000000000000E+01", "'UNIFORM' 7\n333.15"),
     "ICS", "Error: Species 7 [Temperature] at every node of the initial conditions [333.15] "
            "must be within 0 to 300 (a temperature in degrees C, not K, that the reaction "
            "module's data for water cover) (line 17 of file {f}.ics)"),
    # The same rule in every data set that gives a water: a source's water
    # without water, a held value below 0.
    ("source_without_water", with_source_and_held_value,
     in_file(".inp", "11 1.000000000000000E-06 9.999415618732740E-01",
             "11 1.000000000000000E-06 0.0"),
     " 17", "Error: Species 1 [H2O] entering at fluid source node 11 [0.0] must be above 0 and "
            "at most 1 (the mass fraction of the water itself, kg per kg of solution: a water "
            "without water is none) (line 111 of file {f}.inp)"),
    ("held_value_below_0", with_source_and_held_value,
     in_file(".inp", "5 12 3.544792836841735E-05", "5 12 -3.5E-05"),
     "BND", "Error: Species 5 [Cl] specified at node 12 [-3.5E-05] must be within 0 to 1 (a mass "
            "fraction: kg of the component per kg of solution; 1 mg/kg is 1.0E-06) (line 120 of "
            "file {f}.inp)"),
    # The water data set 20 holds at its node (the node's initial water with
    # the value held) by the density law of data set 9.
    ("held_water_without_density", with_source_and_held_value,
     lambda folder: (in_file(".inp", "5 0.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00",
                             "5 0.000000E+00 0.000000E+00 -1.0E+07 0.000000E+00")(folder),
                     in_file(".inp", "5 12 3.544792836841735E-05", "5 12 2.0E-04")(folder)),
     "BND", "Error: the water that data set 20 holds at node 12 (Cl 2.000000E-04, the other "
            "species as of the initial conditions {f}.ics): its density, from RHOW0 [1000.000] "
            "and the DRWDU and URHOW0 of data sets 9A and 9B, is -1000.000 kg/m3: it must be "
            "above 0"),
    # A restart file holds what a run carried, checked as such.
    ("restart_without_water", steady_strip, restart_without_water,
     "ICS", "Error: Species 1 [H2O] at node 1 of the restart file [0.0] must be above 0 (the mass "
            "fraction of the water itself: a water without water is none) (line 10 of file "
            "warm.rst)"),
    # Heat alone: the temperature law of the viscosity has its pole at
    # -133.15 C (the run stopped at step 0 with empty results before), and
    # the density law of the water entering may give no density.
    ("heat_alone_at_the_pole", heat_alone,
     in_file(".ics", "'UNIFORM'\n2.000000000000000E+01", "'UNIFORM'\n-133.15"),
     "ICS", "Error: Species 1 [Temperature] at every node of the initial conditions [-133.15] "
            "must be above -133.15 (a temperature in degrees C: the temperature law of the "
            "viscosity, data set 9A, has its pole there) (line 5 of file {f}.ics)"),
    ("heat_alone_without_density", heat_alone,
     in_file(".inp", "1 1.000000000000000E+03 2.000000000000000E+01",
             "1 1.000000000000000E+03 2.1E+03"),
     " 19", "Error: the water entering at specified-pressure node 1 (line 75 of file {f}.inp): "
            "its density, from RHOW0 [1000.000] and the DRWDU and URHOW0 of data sets 9A and 9B, "
            "is -40.00000 kg/m3: it must be above 0"),
    ("mode_word", two_steps, in_file(".inp", "'SATURATED' 'TRANSIENT'", "'SATURATED' 'TRANSEINT'"),
     "  4", "Error: unrecognized simulation mode [TRANSEINT] in text 2 (the flow mode) (line 19 "
            'of file {f}.inp), which takes "TRANSIENT" or "STEADY" (in capitals)'),
    ("multiplier_list_end", two_steps, in_file(".inp", "# Data set 15C\n0\n", "# Data set 15C\n-3\n"),
     "15C", "Error: the number [-3] that begins line 1 of data set 15C (line 109 of file {f}.inp) "
            "is below 0: a line whose number is 0 ends the list"),
    ("clockwise_element", two_steps, clockwise_element,
     "EL2", "ELEMN2: Some elements have incorrect geometry: element 3 (line 120) of file "
            "{f}.inp (a corner whose Jacobian determinant is 0 or below: check the node "
            "coordinates and the corner order of data set 22)"),
    ("zone_without_chi2", two_steps, zone_without_chi2,
     "ZN2", "Error: CHI2 of the FREUNDLICH isotherm of species 5 [Cl] in nodal zone 1 [0] must be "
            "above 0 (line 8 of file {f}.zon)"),
    ("restart_kind_word", steady_strip, misspelt_kind_word,
     "ICS", "Error: the block of the pressures in line 2 of file warm.rst begins with "
            '[NONUNIFRM], which must be "NONUNIFORM" for a warm start'),
]
for name, model, edit, code, report in SET_UP_VALUES:
    m = model()
    folder = prepare(m, name, extra_list="RST 0 r.rst\n")
    status, console = mk.run(coupled, folder)
    before = {f: open(os.path.join(folder, f), "rb").read() for f in os.listdir(folder)}
    if status != 0:
        checks.fail(f"{name}: the run before the mistake: status {status}:\n{console[-1500:]}")
        continue
    edit(folder)
    made = {f: open(os.path.join(folder, f), "rb").read() for f in os.listdir(folder)}
    status, console = mk.run(coupled, folder)
    after = {f: open(os.path.join(folder, f), "rb").read() for f in os.listdir(folder)}
    shown = mk.reports(console)
    expected = report.replace("{f}", name)
    changed = sorted(f for f in made if after.get(f) != made[f])
    new = set(after) - set(made) - {f"{name}.lst.refused", "Advect_f90.chem.txt.refused",
                                    "Advect_f90.log.txt.refused"}
    if (status != 1 or shown != [expected] or f"     Data Set {code}" not in console
            or changed or new):
        checks.fail(f"{name}: status {status}, changed {changed}, made {sorted(new)}, "
                    f"reported {shown}, expected {expected!r}")

# The neighbour without a reaction module: its values are no mass fractions,
# and 80.1 is taken.
m = strip(2, coupled_species=False)
m.species[0].initial = 80.1
folder = prepare(m, "tracer_of_80")
status, console = mk.run(uncoupled, folder)
if status != 0:
    checks.fail(f"tracer_of_80: status {status}:\n{console[-1500:]}")

# --- input without end, and a NUL byte inside a line -------------------------------

# Every input of a run given as a device that never ends a line (/dev/zero,
# all NUL bytes), and with a NUL byte put into one of its lines (where a
# reader that stops at the NUL would read "2\0 1000" as 2): each run ends
# with status 1 (within the runs' time limit, not a bound on their speed),
# naming the file and the line first in the report, on the console and in
# the listing, before what was being read.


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
        status, console = mk.run(coupled, folder, *args)
        # A refused start: its listing, when its files were open, stands
        # beside the listing's own name.
        listing = os.path.join(folder, f"{name}.lst.refused")
        report = console + (open(listing, errors="replace").read()
                            if os.path.exists(listing) else "")
        said = f"A NUL byte in line {line} of file {file}."
        # The simulator's own readers name the fault first; the reaction
        # module's load of the database names it after what failed.
        rows = report.split("\n")
        first = [rows[i + 1] for i, row in enumerate(rows[:-1])
                 if row == "     Specific Error Information:"]
        if what == "database":
            first = [report]
        if (status != 1 or not first or not all(said in row for row in first)
                or "Comment Line Read" in report):
            checks.fail(f"{name}: status {status}, {said!r} not said first:\n{report[-2500:]}")
        # One fault, one error: the module's status that follows it is none.
        if what == "reaction script" and kind == "nul" and "script \"advect.kri\": 1 error(s)" \
                not in report:
            checks.fail(f"{name}: the NUL byte not counted as one error:\n{report[-2500:]}")
# --- transient files read whole at set-up, and what a signal leaves ---------------

# Every block of the transient boundary-condition file and every time of the
# output-time file is read and checked at set-up: a value mistyped in the
# first block (1000 s) or in a later one (2000 s), a list one entry short of
# its count, the same under steady flow (whose look-ahead meets it first)
# and a mistyped first print time each refuse the start, naming the file,
# the line and the value as written (or the block, its count and the lines
# read), and leave every file of the earlier run byte for byte beside the
# refused start's listing.
OUTLET = [n for n, p, _ in unsaturated_strip().specified_pressures if p == 0.0]


def boundary_blocks(first="0.0", later="0.0", count=1, steady=False, later_water=None,
                    later_nodes=None):
    """The outlet held at 0 Pa again by blocks at 1000 s and 2000 s, the
    second block's count `count`, its entering water `later_water` (the
    earlier run's water unless given) and its nodes `later_nodes` (the
    outlet's unless given)."""
    def block(time, pressure, n, water=WATER, nodes=OUTLET):
        return f"{time}\n{n} 0 0 0\n" + "".join(
            f"{node} {pressure} " + " ".join(f"{u:.15E}" for u in water) + "\n"
            for node in nodes) + "0\n"

    def edit(folder):
        with open(os.path.join(folder, "earlier.tbc"), "w") as f:
            f.write("# the outlet\n" + block("1000.0", first, 1) +
                    block("2000.0", later, count, later_water or WATER, later_nodes or OUTLET) +
                    "END\n")
        with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
            f.write("TBC 0 earlier.tbc\n")
        if steady:
            change(folder, "earlier.inp", "'UNSATURATED' 'TRANSIENT'", "'UNSATURATED' 'STEADY'")
    return edit


def first_print_time(folder):
    with open(os.path.join(folder, "earlier.otm"), "w") as f:
        f.write("# print times\n1.0E3O\n2000.0\nEND\n")
    with open(os.path.join(folder, "TERVA.FIL"), "a") as f:
        f.write("OTM 0 earlier.otm\n")


def over_earlier(name):
    """A copy of the earlier run's folder, under the earlier run's name."""
    folder = os.path.join(checks.scratch, "over_" + name, "earlier")
    shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
    shutil.copytree(earlier, folder)
    return folder


def files_of(folder):
    return {f: open(os.path.join(folder, f), "rb").read() for f in os.listdir(folder)
            if os.path.isfile(os.path.join(folder, f))}


def left_as_they_were(name, folder, kept, made):
    """Every file kept byte for byte; `made` the files made beside them."""
    now = files_of(folder)
    changed = sorted(f for f in kept if now.get(f) != kept[f])
    if changed or set(now) - set(kept) != made:
        checks.fail(f"{name}: changed {changed}, made {sorted(set(now) - set(kept))} "
                    f"(expected {sorted(made)})")


PRESSURE_DATA = "Error specifying specified pressure boundary condition data: line "
TRANSIENT_READ_AHEAD = [
    ("tbc_first_block", boundary_blocks(first="-1.OE4"),
     PRESSURE_DATA + "4 of file earlier.tbc holds [-1.OE4] where PBC, a number, belongs"),
    ("tbc_later_block", boundary_blocks(later="-1.OE4"),
     PRESSURE_DATA + "9 of file earlier.tbc holds [-1.OE4] where PBC, a number, belongs"),
    ("tbc_later_block_steady_flow", boundary_blocks(later="-1.OE4", steady=True),
     PRESSURE_DATA + "9 of file earlier.tbc holds [-1.OE4] where PBC, a number, belongs"),
    ("tbc_short_block", boundary_blocks(count=3),
     "Error: the block of time 2000.000 gives NTPBC [3] (line 8 of file earlier.tbc), but its "
     "list holds 2 entries, lines 9 to 11 with the 0 that ends it"),
    # The water entering in a later block given in mg/kg: a mass fraction
    # above 1 that the reaction module cannot take.
    ("tbc_later_block_mg_per_kg",
     boundary_blocks(later_water=[WATER[0] * 1e6] + list(WATER[1:])),
     "Error: Species 1 ["),
    # The values of a block by the rule of their kind, as data set 19 takes
    # them: a mass fraction below 0, a water without water (which the
    # reaction module would fail on when the block came, naming no value).
    ("tbc_later_block_below_0",
     boundary_blocks(later_water=WATER[:4] + [-WATER[4]] + WATER[5:]),
     "Error: Species 5 [Cl] entering at specified-pressure node 21 [-3.544792836841735E-05] "
     "must be within 0 to 1 (a mass fraction: kg of the component per kg of solution; 1 mg/kg "
     "is 1.0E-06) (line 9 of file earlier.tbc)"),
    ("tbc_later_block_without_water", boundary_blocks(later_water=[-0.5] + WATER[1:]),
     "Error: Species 1 [H2O] entering at specified-pressure node 21 [-5.000000000000000E-01] "
     "must be above 0 and at most 1 (the mass fraction of the water itself, kg per kg of "
     "solution: a water without water is none) (line 9 of file earlier.tbc)"),
    # A node the block cannot apply, beyond the mesh or inside it, under
    # transient and steady flow.
    ("tbc_node_beyond_the_mesh", boundary_blocks(later_nodes=[99]),
     "Error: the block of time 2000.000 gives node 99 in its list of specified pressures (line "
     "9 of file earlier.tbc), where data set 19 gives no specified pressure: the mesh has NN "
     "[22] nodes; a block changes the values of the nodes that data sets 17 to 20 give, and no "
     "other"),
    ("tbc_node_not_given_steady_flow", boundary_blocks(later_nodes=[3], steady=True),
     "Error: the block of time 2000.000 gives node 3 in its list of specified pressures (line 9 "
     "of file earlier.tbc), where data set 19 gives no specified pressure; a block changes the "
     "values of the nodes that data sets 17 to 20 give, and no other"),
    ("tbc_empty", lambda folder: (open(os.path.join(folder, "earlier.tbc"), "w").close(),
                                  open(os.path.join(folder, "TERVA.FIL"), "a").write(
                                      "TBC 0 earlier.tbc\n")),
     "Error: the file earlier.tbc is empty"),
    ("otm_first_time", first_print_time,
     "Error: Print time [1.0E3O], DPTIME, is no number, nor END or end (line 2 of file "
     "earlier.otm)"),
]
for name, mistake, said in TRANSIENT_READ_AHEAD:
    folder = over_earlier(name)
    mistake(folder)
    kept = files_of(folder)
    status, console = mk.run(coupled, folder)
    reported = mk.reports(console)
    if status != 1 or len(reported) != 1 or not reported[0].startswith(said):
        checks.fail(f"{name}: status {status}, {said!r} not reported:\n{console[-2500:]}")
    left_as_they_were(name, folder, kept, {"earlier.lst.refused"})
# The blocks as they stand (the outlet held at the pressure it has): the run
# ends normally.
folder = over_earlier("tbc_valid")
boundary_blocks()(folder)
status, console = mk.run(coupled, folder)
if status != 0:
    checks.fail(f"tbc_valid: status {status}:\n{console[-2000:]}")

# SIGINT and SIGTERM end the run where its files are whole, with the status
# of the signal (128 + its number):
# - during the set-up (the initial conditions given through a pipe, which
#   the run reads after the signal): a refused start, every file of the
#   earlier run byte for byte beside the refused start's listing;
# - after a step: the report names the step, the node file holds steps 1 to
#   it, each whole, the module's log a line for each, the restart file the
#   state of the last store (named by its time), or none; no temporary of
#   the run is left;
# - during the last step: the run ends it and ends normally, its files whole.
# A run killed (SIGKILL) leaves what it could not remove: the next run in
# the folder removes the temporaries of the run's files that a process no
# longer running left (named on the console), and keeps every other file.
SCRATCH = re.compile(r"\.~\d+\.[a-z0-9]{6}$")


def blocked_reading(pid, path):
    """Whether the main thread of the process waits in a read of `path`."""
    calls = {"x86_64": "0", "aarch64": "63"}.get(os.uname().machine)
    try:
        words = open(f"/proc/{pid}/syscall").read().split()
        return (calls is not None and words and words[0] == calls and
                os.readlink(f"/proc/{pid}/fd/{int(words[1], 16)}") == path)
    except (OSError, ValueError, IndexError):
        return False


def wait_for(test, what):
    deadline = time.time() + mk.time_limit(60)
    while time.time() < deadline:
        if test():
            return True
        time.sleep(0.005)
    checks.fail(f"{what}: not reached")
    return False


def node_steps(path, nn):
    """The steps of a node file being written ([] while it is not there)."""
    try:
        return complete_blocks(path, nn)[0]
    except (OSError, ValueError):
        return []


def temporaries(folder):
    return sorted(f for f in os.listdir(folder) if SCRATCH.search(f) or f.endswith(".new")
                  or f.startswith("Advect_f90.new"))


def stopped(name, signal_number, report, folder, nn, store):
    """Checks a run stopped after a step: returns the step."""
    said = re.fullmatch(r"The run was stopped by (SIG\w+) after time step (\d+) \(time (.*?)\): "
                        r"the result files hold the steps written up to it, each whole\.(.*)",
                        report)
    if not said or said.group(1) != signal.Signals(signal_number).name:
        checks.fail(f"{name}: report {report!r}")
        return 0
    step = int(said.group(2))
    steps, whole = complete_blocks(os.path.join(folder, f"{name}.nod"), nn)
    log = open(os.path.join(folder, "Advect_f90.log.txt")).read()
    if steps != list(range(1, step + 1)) or not whole or log.count("reacting the cells") != step:
        checks.fail(f"{name}: stopped after step {step}, node file steps {steps} (whole "
                    f"{whole}), {log.count('reacting the cells')} steps in the module's log")
    stores = step - step % store
    restart = (f" The restart file r.rst holds the state of this run's last store, at time "
               if stores else " No restart file r.rst has been written.")
    if not said.group(4).startswith(restart) or (
            stores and float(open(os.path.join(folder, "r.rst")).read().split()[0]) != 1000.0 * stores):
        checks.fail(f"{name}: after step {step} with stores every {store}: {said.group(4)!r}")
    if temporaries(folder):
        checks.fail(f"{name}: left {temporaries(folder)}")
    return step


# During the set-up.
for signal_number in (signal.SIGINT, signal.SIGTERM):
    name = f"stopped_at_set_up_{signal.Signals(signal_number).name}"
    folder = over_earlier(name)
    ics = os.path.join(folder, "earlier.ics")
    data = open(ics, "rb").read()
    kept = files_of(folder)
    os.remove(ics)
    os.mkfifo(ics)
    process = launch(coupled, folder)
    with open(ics, "wb") as pipe:  # the run has opened it
        process.send_signal(signal_number)
        pipe.write(data)
    console, _ = process.communicate(timeout=mk.time_limit(120))
    reported = mk.reports(console)
    said = (f"The run was stopped by {signal.Signals(signal_number).name} during its set-up: the "
            "listing and the results of an earlier run are as they were.")
    if process.returncode != 128 + signal_number or reported != [said]:
        checks.fail(f"{name}: status {process.returncode}, console:\n{console[-2000:]}")
    os.remove(ics)
    open(ics, "wb").write(data)
    left_as_they_were(name, folder, kept, {"earlier.lst.refused"})

# After a step: SIGINT once the node file holds six steps, a store every
# five (the script's rate program does not fail); SIGTERM while step 2 waits
# for its sea level (read through a pipe), before the first store.
m = strip(100000)
m.nstore = 5
name = "stopped_mid_run"
folder = prepare(m, name, script=SCRIPT.replace("(CELL_NO = 6)", "(CELL_NO = -1)"),
                 extra_list="RST 0 r.rst\n")
process = launch(coupled, folder)
node_file = os.path.join(folder, f"{name}.nod")


if wait_for(lambda: len(node_steps(node_file, len(m.nodes))) >= 6, name):
    process.send_signal(signal.SIGINT)
console, _ = process.communicate(timeout=mk.time_limit(120))
reported = mk.reports(console)
if process.returncode != 130 or len(reported) != 1:
    checks.fail(f"{name}: status {process.returncode}:\n{console[-2000:]}")
else:
    stopped(name, signal.SIGINT, reported[0], folder, len(m.nodes), 5)


def paced(name, steps, nstore, before, signal_number):
    """A run whose sea level of each step is read through a pipe: the
    signal is sent while step `before` waits for its value."""
    m = strip(steps)
    m.nstore = nstore
    folder = prepare(m, name, extra_list="RST 0 r.rst\n")
    change(folder, "ET.INP", "0.0 0 0.0 2 0.0", "0.0 0 1.0 2 0.0")
    open(os.path.join(folder, "SALT.INP"), "w").write("0.0\n" * (steps + 1))
    tide = os.path.join(folder, "TIDE.INP")
    os.mkfifo(tide)
    process = launch(coupled, folder)
    with open(tide, "w") as pipe:
        pipe.write("0.0\n" * (before - 1))
        pipe.flush()
        if wait_for(lambda: node_steps(node_file_of(folder, name), len(m.nodes)) ==
                    list(range(1, before)) and blocked_reading(process.pid, tide), name):
            process.send_signal(signal_number)
        pipe.write("0.0\n" * (steps - before + 1))
    console, _ = process.communicate(timeout=mk.time_limit(120))
    return process.returncode, console, folder, len(m.nodes)


def node_file_of(folder, name):
    return os.path.join(folder, f"{name}.nod")


status, console, folder, nn = paced("stopped_paced", 100, 3, 2, signal.SIGTERM)
reported = mk.reports(console)
if status != 143 or len(reported) != 1 or stopped("stopped_paced", signal.SIGTERM, reported[0],
                                                  folder, nn, 3) != 2:
    checks.fail(f"stopped_paced: status {status}:\n{console[-2000:]}")

# During the last step (3, with its store): the run ends it, normally.
status, console, folder, nn = paced("stopped_at_the_last_step", 3, 3, 3, signal.SIGINT)
steps, whole = complete_blocks(node_file_of(folder, "stopped_at_the_last_step"), nn)
if (status != 0 or steps != [1, 2, 3] or not whole or temporaries(folder)
        or not os.path.exists(os.path.join(folder, "r.rst"))):
    checks.fail(f"stopped_at_the_last_step: status {status}, steps {steps}, whole {whole}, left "
                f"{temporaries(folder)}:\n{console[-2000:]}")

# Killed, then run again.
m = strip(100000)
name = "killed_then_run"
folder = prepare(m, name, script=SCRIPT.replace("(CELL_NO = 6)", "(CELL_NO = -1)"),
                 extra_list="RST 0 r.rst\n")
process = launch(coupled, folder)
node_file = os.path.join(folder, f"{name}.nod")
wait_for(lambda: len(node_steps(node_file, len(m.nodes))) >= 2, name)
process.kill()
process.communicate()
# The module's log holds a line for each step begun before the kill.
logged = open(os.path.join(folder, "Advect_f90.log.txt")).read().count("reacting the cells")
if logged < 2:
    checks.fail(f"{name}: the module's log holds {logged} steps after the kill")
# What a killed run may leave, and files that are none of it: another
# user's file of the same beginning, and a temporary of a process that runs.
dead, alive = process.pid, os.getpid()
LEFT = [f"{name}.nod.~{dead}.k3x9a2", f"{name}.lst.~{dead}.abc123", "r.rst.new",
        "r.rst.cells.new", "Advect_f90.new.log.txt", f"NODE.DAT.~{dead}.zz0000"]
OTHERS = [f"{name}.nod.backup", f"{name}.nod.~{alive}.k3x9a2", f"{name}.nod.~{dead}.K3X9A2",
          f"{name}.inp.~{dead}.k3x9a2"]
for f in LEFT + OTHERS:
    open(os.path.join(folder, f), "w").write("left\n")
short = os.path.join(checks.scratch, name + "_short")
strip(2).write(short, name)
shutil.copy(os.path.join(short, f"{name}.inp"), folder)
status, console = mk.run(coupled, folder)
gone = [f for f in LEFT + OTHERS if not os.path.exists(os.path.join(folder, f))]
said = {os.path.basename(f) for f in re.findall(r"Removed (\S+), left by a run that was killed",
                                                console)}
if status != 0 or sorted(gone) != sorted(LEFT) or not set(LEFT) <= said:
    checks.fail(f"{name}: status {status}, removed {sorted(gone)} (said {said}), expected "
                f"{sorted(LEFT)}:\n{console[-2000:]}")


# --- a run that ends before it writes a step ------------------------------------------

# The run's files take their names with the first step written to them: a
# run stopped, killed or refused a write before it leaves the listing and
# the results of an earlier run byte for byte (its listing and the module's
# files beside them, ".refused", where it could say why), and a result file
# that an output-time file leaves without a step keeps the earlier one, as
# the report says.  Each run goes over the files of an earlier one (the
# strip of 3 steps, a store every 2, budgets and observations); the
# signals come while a step waits for its sea level (read through a pipe),
# after step 1 (the kill, also before it), or at the first step's writes (a
# file-size limit between the set-up's listing and the first step's page).
STOP = "stop"
EARLIER_RESULTS = "RST 0 r.rst\nOBS 0 stop.obs\n"


def earlier_strip(folder):
    """The folder with the files of an earlier run of the strip; returns
    them."""
    m = strip(3)
    m.nstore, m.cbudg, m.observation_nodes = 2, "Y", [5, 12]
    m.write(folder, STOP, EARLIER_RESULTS)
    shutil.copy(database, folder)
    open(os.path.join(folder, "advect.kri"), "w").write(SCRIPT)
    status, console = mk.run(coupled, folder)
    if status != 0:
        checks.fail(f"{folder}: the earlier run failed ({status}):\n{console[-1500:]}")
    return files_of(folder)


def stop_model(folder, irregular, print_time):
    """The main input of a longer strip in the folder (irregular: no
    boundary records of rows, nor observations), with an output-time file
    whose first time is `print_time` (None: none)."""
    m = strip(100)
    m.nstore, m.cbudg, m.observation_nodes = 2, "Y", [5, 12]
    if irregular:
        m.regular, m.observation_nodes = None, []
        change(folder, "TERVA.FIL", f"OBS 0 {STOP}.obs\n", "")
    m.write(folder + "_model", STOP, EARLIER_RESULTS)
    shutil.copy(os.path.join(folder + "_model", f"{STOP}.inp"), folder)
    if print_time is not None:
        open(os.path.join(folder, f"{STOP}.otm"), "w").write(f"{print_time}\nEND\n")
        open(os.path.join(folder, "TERVA.FIL"), "a").write(f"OTM 0 {STOP}.otm\n")
    return m


def paced_stop(folder, before, act):
    """Runs the program with its sea levels read through a pipe; `act`
    (the process) is called while step `before` waits for its value."""
    change(folder, "ET.INP", "0.0 0 0.0 2 0.0", "0.0 0 1.0 2 0.0")
    open(os.path.join(folder, "SALT.INP"), "w").write("0.0\n" * 101)
    tide = os.path.join(folder, "TIDE.INP")
    os.mkfifo(tide)
    process = launch(coupled, folder)
    pipe = open(tide, "w")
    pipe.write("0.0\n" * (before - 1))
    pipe.flush()
    if wait_for(lambda: blocked_reading(process.pid, tide), folder):
        act(process)
    try:
        pipe.write("0.0\n" * (101 - before))
        pipe.close()
    except BrokenPipeError:  # killed
        pass
    console, _ = process.communicate(timeout=mk.time_limit(120))
    os.remove(tide)
    return process.returncode, console


EARLIER_RESTART = (" The restart file r.rst is an earlier run's, with its state at time "
                   "50.0000 MIN: this run stored none.")
MADE_ASIDE = {f"{STOP}.lst.refused", "Advect_f90.chem.txt.refused", "Advect_f90.log.txt.refused"}
NO_STEP_YET = {f"{STOP}.nod", f"{STOP}.ele", "NODE.DAT", "ELEMENT.DAT", "TOTAL_FLUID_MASS.DAT",
               "NODEWISE_FLUID_MSSS.DAT", "TOTAL_SOLUTE_MASS.DAT", "NODEWISE_SOLUTE_MASS.DAT",
               "BOUNDARY_SALT_FLUX.DAT", "BOUNDARY_WATER_FLUX.DAT"}
for name, irregular, print_time, signal_number in [
        ("stopped_before_a_step_SIGINT", True, 3000.0, signal.SIGINT),
        ("stopped_before_its_node_file_SIGTERM", False, 3000.0, signal.SIGTERM),
        ("killed_before_a_step", False, None, signal.SIGKILL)]:
    folder = os.path.join(checks.scratch, name)
    kept = earlier_strip(folder)
    stop_model(folder, irregular, print_time)
    kept.update(files_of(folder))
    status, console = paced_stop(folder, 1, lambda p: p.send_signal(signal_number))
    reported = mk.reports(console)
    stopped_by = (f"The run was stopped by {signal.Signals(signal_number).name} after time step "
                  "1 (time 16.6667 MIN)")
    inputs = {"ET.INP", "SALT.INP"}
    if signal_number == signal.SIGKILL:
        # Nothing of the run has a name: every earlier file stays, beside
        # what the next run removes.
        now = files_of(folder)
        changed = sorted(f for f in kept if f not in inputs and now.get(f) != kept[f])
        made = sorted(f for f in set(now) - set(kept) - inputs
                      if not (SCRATCH.search(f) or f.startswith("Advect_f90.new.")))
        if status != -signal.SIGKILL or changed or made:
            checks.fail(f"{name}: status {status}, changed {changed}, made {made}")
    elif irregular:
        said = (stopped_by + ", before it wrote the results of a step: the listing and the "
                "results of an earlier run are as they were." + EARLIER_RESTART)
        if status != 128 + signal_number or reported != [said]:
            checks.fail(f"{name}: status {status}, reports {reported}")
        now = files_of(folder)
        changed = sorted(f for f in kept if f not in inputs and now.get(f) != kept[f])
        if changed or set(now) - set(kept) - inputs != MADE_ASIDE:
            checks.fail(f"{name}: changed {changed}, made {sorted(set(now) - set(kept))}")
    else:
        # Step 1 wrote the listing, the observations and the boundary
        # salinity; the node and element files and the budgets wait for the
        # print time, and keep the earlier run's.
        said = re.fullmatch(re.escape(stopped_by + ": the result files hold the steps written up "
                                      "to it, each whole. ") + r"(.*) are an earlier run's, as "
                            r"they were: this run wrote no step to them\." +
                            re.escape(EARLIER_RESTART), reported[0] if reported else "")
        named = set(re.split(r", | and ", said.group(1))) if said else set()
        now = files_of(folder)
        changed = sorted(f for f in NO_STEP_YET if now.get(f) != kept[f])
        written = [f for f in (f"{STOP}.lst", f"{STOP}.obs", "BOUNDARY_SALINITY.DAT",
                               "Advect_f90.log.txt") if now.get(f) == kept[f]]
        if status != 128 + signal_number or named != NO_STEP_YET or changed or written:
            checks.fail(f"{name}: status {status}, named {sorted(named)}, changed {changed}, "
                        f"not written {written}: {reported}")

# Killed after the first step: the module's log and the node file hold it
# whole, under their names.
name = "killed_after_the_first_step"
folder = os.path.join(checks.scratch, name)
earlier_strip(folder)
m = stop_model(folder, False, None)
status, _ = paced_stop(folder, 2, lambda p: p.kill())
log = open(os.path.join(folder, "Advect_f90.log.txt")).read()
steps, whole = complete_blocks(os.path.join(folder, f"{STOP}.nod"), len(m.nodes))
if steps != [1] or not whole or log.count("reacting the cells") != 1:
    checks.fail(f"{name}: node file steps {steps} (whole {whole}), module's log {log!r}")

# A file-size limit that the set-up's listing passes and the first step's
# page of it meets (the earlier run again, whose listing shows where).
name = "limited_at_the_first_step"
folder = os.path.join(checks.scratch, name)
kept = earlier_strip(folder)
limit = kept[f"{STOP}.lst"].index(b"S O L U T E   B U D G E T      AFTER TIME STEP     1")
done = subprocess.run([coupled], cwd=folder, capture_output=True, text=True,
                      preexec_fn=limited(limit), timeout=mk.time_limit(120))
now = files_of(folder)
changed = sorted(f for f in kept if now.get(f) != kept[f])
if (done.returncode != 1 or mk.reports(done.stdout) != [
        f"Error writing {STOP}.lst.refused (File too large); the file is incomplete"]
        or "Beginning Time Steps" not in done.stdout or changed
        or set(now) - set(kept) != MADE_ASIDE):
    checks.fail(f"{name}: status {done.returncode}, changed {changed}, made "
                f"{sorted(set(now) - set(kept))}:\n{done.stdout[-1500:]}")

checks.finish()
