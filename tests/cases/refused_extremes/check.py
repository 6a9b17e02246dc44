"""Numbers that read well but cannot be right end the run before it starts.

The model is a strip of three quadrilaterals (1 m each) between two specified
pressures, with steps of 3600 s.  Run as given from a start time of 86400 s
it ends normally, and its step times are the start time plus whole steps,
worked out by hand: 90000, 93600, 97200 and 100800 s.

Each variant changes one number of the model to one a run cannot use: a start
time of plus or minus 1e308 s or beyond 1e20 s, or one so far from 0 that a
step of 1 s leaves it unchanged; an initial step of 0, below 0 or beyond
1e20 s; a step multiplier of 0; a print time, a boundary-condition time or a
smallest adaptive step of 1e308 s; a node count at the integer limit.  Each
must end with exit status 1, the data set and the message in the listing, and
leave no result file with a number that is not finite (an infinity or
not-a-number) or a field of asterisks.

A table of counts, cycles and values outside the ranges of the input
reference, each written into one line of a file: the run ends with status 1
under an input-error heading naming the data set, and the message names the
value as it was written (1.0000001 is not printed as 1.000000, inside a
range "at most 1") and the line of the file, found here by its place in the
file.  Beside each, the nearest valid values (MAXSTP 0 with steady flow, a
cycle of 1, a largest step equal to the first, a porosity or sea-water
concentration of 1, ...) still run to a normal end; MAXSTP 0 with
observation nodes lists no negative count of observation steps.  Also an
"-f" without its name, and the restart file of another model at a warm
start, which is named as such with both models' counts.

Failures of the run itself are headed as run-time errors: a step that does
not converge (whose changes stay far above the criterion from the first
iteration on: the message says that the input may be wrong; a neighbour
whose last change comes near the criterion does not), and a write the
system refuses (a file-size limit)."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
INPUTS = {"model.inp", "model.ics", "ET.INP", "TERVA.FIL", "model.otm", "model.tbc", "model.ats"}
RESULT_ENDINGS = (".nod", ".ele", ".obs", ".rst", ".DAT")


def strip(start=86400.0, delt=3600.0, dtfact=1.0, dtmax=None):
    m = mk.Model("Strip between two pressures")
    m.box_2d([0.0, 1.0, 2.0, 3.0], [0.0, 1.0], 1.0, 0.3,
             lambda e, c: [1.0e-12, 1.0e-12, 0.0, 0.1, 0.1, 0.01, 0.01])
    m.regular = None  # irregular: the node count alone sizes the mesh
    m.maxstp, m.delt, m.timmax, m.dtfact, m.dtmax = 4, delt, 1.0e30, dtfact, dtmax
    m.ndtcyc = 1
    m.compfl, m.compma = 4.4e-10, 1.0e-8
    m.specified_pressures = [(n, 1.0e4 if x == 0.0 else 0.0, [0.0])
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 3.0)]
    m.start_time = start
    return m


def write(m, folder, extra_files=None, edit=None):
    """Writes the model, its start time and the extra listed files."""
    extra_files = extra_files or {}
    keys = {".otm": "OTM", ".tbc": "TBC", ".ats": "ATS"}
    listed = "".join(f"{keys[os.path.splitext(f)[1]]} 0 {f}\n" for f in extra_files)
    m.write(folder, "model", listed)
    ics = os.path.join(folder, "model.ics")
    with open(ics) as f:
        lines = f.read().split("\n")
    lines[0] = repr(m.start_time)
    with open(ics, "w") as f:
        f.write("\n".join(lines))
    for name, text in extra_files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    if edit:
        path = os.path.join(folder, "model.inp")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(edit(text))


def scan_results(folder, name):
    """No number of any file the run wrote is infinite or not-a-number, and
    no field of a result file is a row of asterisks."""
    for file in sorted(os.listdir(folder)):
        if file in INPUTS:
            continue
        with open(os.path.join(folder, file), errors="replace") as f:
            text = f.read()
        for token in text.split():
            token = token.strip(",;()[]\"'")
            if file.endswith(RESULT_ENDINGS) and len(token) > 1 and set(token) == {"*"}:
                checks.fail(f"{name}: field of asterisks in {file}")
                break
            try:
                value = float(token)
            except ValueError:
                continue
            if not math.isfinite(value):
                checks.fail(f"{name}: {token} in {file}")
                break


# --- the model as given runs ---------------------------------------------------

folder = os.path.join(checks.scratch, "as_given")
model = strip()
write(model, folder)
status, console = mk.run(checks.binary, folder)
if status != 0 or "Normal Model Termination" not in console:
    checks.fail(f"as_given: run failed:\n{console[-3000:]}")
else:
    times = [time for _, time, _ in mk.blocks(os.path.join(folder, "model.nod"))]
    if times != [90000.0, 93600.0, 97200.0, 100800.0]:
        checks.fail(f"as_given: step times {times}")
    scan_results(folder, "as_given")

# --- numbers a run cannot use ------------------------------------------------

INT_MAX = 2147483647
variants = [
    # name, model, extra files, edit of the main input, data set, message start
    ("start_1e308", strip(start=1.0e308), None, None, "ICS",
     "Error: TSTART [1e+308] must lie between -1.000000E+20 and 1.000000E+20 seconds (line 1 of "
     "file model.ics)"),
    ("start_minus_1e308", strip(start=-1.0e308), None, None, "ICS",
     "Error: TSTART [-1e+308] must lie between"),
    ("start_1e21", strip(start=1.0e21), None, None, "ICS",
     "Error: TSTART [1e+21] must lie between"),
    ("start_unmoved_by_a_step", strip(start=1.0e20, delt=1.0, dtmax=1.0), None, None, "ICS",
     "Error: TSTART [1e+20] (line 1 of file model.ics) is too far from 0 for the initial time "
     "step DELT [1.000000] to change it"),
    ("step_0", strip(delt=0.0), None, None, "  6",
     "Error: DELT [0.0000000000E+00] must be above 0 (line 15 of file model.inp)"),
    ("step_below_0", strip(delt=-3600.0), None, None, "  6",
     "Error: DELT [-3.6000000000E+03] must be above 0 (line 15 of file model.inp)"),
    ("step_1e21", strip(delt=1.0e21), None, None, "  6",
     "Error: DELT [1.0000000000E+21] must lie between"),
    ("multiplier_0", strip(dtfact=0.0), None, None, "  6",
     "Error: DTFACT [0.0] must be above 0 (line 15 of file model.inp)"),
    ("print_time_1e308", strip(), {"model.otm": "90000.0\n1.0E308\nEND\n"}, None, "OTM",
     "Error: Print time [1.0E308] must lie between"),
    ("boundary_time_minus_1e308", strip(), {"model.tbc": "-1.0E308\n0 0 0 0\nEND\n"}, None,
     "TBC", "Error: Transient boundary-condition time [-1.0E308] must lie between"),
    ("smallest_adaptive_step_1e308", strip(), {"model.ats": "100 1.0E308 T\n"}, None, "ATS",
     "Error: dtmin [1.0E308] must lie between"),
    ("nodes_at_the_integer_limit", strip(), None,
     lambda text: text.replace("# Data set 3A\n8 3 ", f"# Data set 3A\n{INT_MAX} 3 "), " 3A",
     "TervaZoneModule::RdZoneData could not allocate arrays for hydraulic zones ["),
]
for name, m, extra, edit, code, message in variants:
    folder = os.path.join(checks.scratch, name)
    write(m, folder, extra, edit)
    status, console = mk.run(checks.binary, folder)
    if status != 1 or "     Abnormal Model Termination" not in console:
        checks.fail(f"{name}: exit status {status}:\n{console[-2000:]}")
        continue
    # A start refused at set-up writes its listing beside the listing's own
    # name (a print time is read when its time comes).
    refused = os.path.join(folder, "model.lst.refused")
    with open(refused if os.path.exists(refused) else os.path.join(folder, "model.lst")) as f:
        listing = f.read()
    report = listing[listing.find("*** Input Data Error ***"):]
    if f"     Data Set {code}\n" not in report or f"\n     {message}" not in report:
        checks.fail(f"{name}: expected data set {code!r} and {message!r} in:\n{report}")
    scan_results(folder, name)

# --- counts, cycles and values outside their ranges ----------------------------------

ZONES = ("1 1\n"
         "1 {porosity} 1.0E-8 2650.0\n0\n"
         "1 1 0.0 0.0 0.0 0.0 0.0 0.0\n0\n"
         "1 {kmax} 1.0E-12 0.0 0.1 0.1 0.01 0.01 0.0\n0\n")
ET_INP = mk.ET_INP.format(swcc="0.05 1.0 2.0 0.05 1.0 2.0")


def zoned(porosity="0.3", kmax="1.0E-12"):
    m = strip()
    m.zone_file = ZONES.format(porosity=porosity, kmax=kmax)
    m.node_zones, m.element_zones = [1] * len(m.nodes), [1] * len(m.elements)
    return m


def observed(nobcyc, nodes=(2, 3), maxstp=4, steady=False):
    m = strip()
    m.observation_nodes, m.nobcyc, m.maxstp, m.steady_flow = list(nodes), nobcyc, maxstp, steady
    return m


def sorbing(law, chi2):
    m = strip()
    m.species[0].sorption, m.species[0].chi1, m.species[0].chi2 = law, 1.0e-3, chi2
    return m


class Line:
    """One line of a file of the model put in the place of another: the line
    `after` lines below the first line that begins with `marker` (1: the
    line after it), or the line `at` of the file."""

    def __init__(self, text, marker=None, after=1, file="model.inp", at=None):
        self.text, self.marker, self.after, self.file, self.at = text, marker, after, file, at

    def apply(self, folder):
        """Writes the line; returns its number in the file."""
        path = os.path.join(folder, self.file)
        with open(path) as f:
            lines = f.read().split("\n")
        number = self.at or next(i for i, row in enumerate(lines, 1)
                                 if row.startswith(self.marker)) + self.after
        lines[number - 1] = self.text
        with open(path, "w") as f:
            f.write("\n".join(lines))
        return number


DS6 = "# Data set 6"
RANGES = [
    # name, model, line put in, data set, message ("{at}": the line and file),
    # and the nearest valid line (None: the model as given is that one).
    ("maxstp_below_0", strip(), Line("-5 3600.0 1.0E30 1 1.0 3600.0 1 1", DS6), "  6",
     "Error: MAXSTP [-5] must be 0 or more and below 2147483647{at}",
     Line("0 3600.0 1.0E30 1 1.0 3600.0 1 1", DS6)),
    ("npcyc_0", strip(), Line("4 3600.0 1.0E30 1 1.0 3600.0 0 1", DS6), "  6",
     "Error: NPCYC [0] must be 1 or more{at}", Line("4 3600.0 1.0E30 1 1.0 3600.0 1 1", DS6)),
    ("nucyc_below_0", strip(), Line("4 3600.0 1.0E30 1 1.0 3600.0 1 -2", DS6), "  6",
     "Error: NUCYC [-2] must be 1 or more{at}", Line("4 3600.0 1.0E30 1 1.0 3600.0 1 2", DS6)),
    ("no_cycle_of_1", strip(), Line("4 3600.0 1.0E30 1 1.0 3600.0 2 3", DS6), "  6",
     "Error: NPCYC [2] or NUCYC [3] must be 1: the pressure or the transport is solved every "
     "step{at}", Line("4 3600.0 1.0E30 1 1.0 3600.0 2 1", DS6)),
    ("dtmax_below_delt", strip(), Line("4 3600.0 1.0E30 1 1.0 3599.9 1 1", DS6), "  6",
     "Error: DTMAX [3599.9] must be at least DELT [3600.0]{at}",
     Line("4 3600.0 1.0E30 1 1.0 3600.0 1 1", DS6)),
    ("upwfac_just_above_1", strip(), Line("1.0000001 1.0E15 1.0E15", "# Data set 5"), "  5",
     "Error: UPWFAC [1.0000001] must be within 0 to 1{at}",
     Line("1.0 1.0E15 1.0E15", "# Data set 5")),
    ("npbc_below_0", strip(), Line("8 3 -1 0 0 0 0", "# Data set 3A"), " 3A",
     "Error: NPBC [-1] must be 0 or more{at}", None),
    # A first value of data set 8A that is no integer is data set 8A's
    # fault, named with its line, not that of a look-ahead to 8D.
    ("nprcyc_not_an_integer", strip(), Line("1.0000001 N N N N N", "# Data set 8A"), " 8A",
     "Error specifying output controls and options: line {line} of file model.inp holds "
     "[1.0000001] where NPRCYC, an integer, belongs", None),
    ("nprcyc_0", strip(), Line("0 N N N N N", "# Data set 8A"), " 8A",
     "Error: NPRCYC [0] must be 1 or more{at}", Line("1 N N N N N", "# Data set 8A")),
    ("cnodal_lower_case", strip(), Line("1 y N N N N", "# Data set 8A"), " 8A",
     'Error: CNODAL [y] must be "Y" or "N"{at}', Line("1 Y N N N N", "# Data set 8A")),
    ("ncolpr_below_0", strip(), Line("-1 N X Y P U -", "# Data set 8B"), " 8B",
     "Error: NCOLPR [-1] must be 0 or more{at}", Line("0 N X Y P U -", "# Data set 8B")),
    ("lcolpr_below_0", strip(), Line("-2 E X Y VX VY -", "# Data set 8C"), " 8C",
     "Error: LCOLPR [-2] must be 0 or more{at}", Line("0 E X Y VX VY -", "# Data set 8C")),
    ("nobcyc_0", observed(1), Line("0 2 3 0", "# Data set 8D"), " 8D",
     "Error: NOBCYC [0] must be 1 or more{at}", None),
    ("observation_node_beyond_nn", observed(1), Line("1 2 9 0", "# Data set 8D"), " 8D",
     "Error in observation node list: observation node 2 [9] is outside 1 to NN [8]{at}",
     Line("1 2 8 0", "# Data set 8D")),
    ("freundlich_chi2_0", sorbing("FREUNDLICH", 0.0), None, " 11",
     "Error: CHI2 of the FREUNDLICH isotherm of species 1 Concentration [0.0000000000E+00] must "
     "be above 0 (line {line} of file model.inp)", None),
    ("incidence_node_0", strip(), Line("1 1 2 6 0", "INCIDENCE"), " 22",
     "Error: node number [0] of element 1 (corner 4) is outside 1 to NN [8]{at}", None),
    # A node's porosity and an element's dispersivity named as written, with
    # the line of the file, and a factor of data set 15A that made one
    # wrong with what it gave.
    ("porosity_just_above_1", strip(), Line("3 1 2.0 0.0 1.0 1.0000001", "NODE", after=3),
     "14B", "Error: porosity [1.0000001] of node 3 must be above 0 and at most 1{at}",
     Line("3 1 2.0 0.0 1.0 1.0", "NODE", after=3)),
    ("dispersivity_factor_below_0", strip(), Line("ELEMENT 1.0 1.0 1.0 1.0 1.0 -1.0 1.0",
                                                  "ELEMENT", after=0), "15B",
     "Error: transverse dispersivity atmax [1.000000000000000E-02] of element 1, times its factor "
     "of data set 15A [-1.0], is -1.000000E-02, must be 0 or more (line {line} of file "
     "model.inp)",
     None),
    ("zone_porosity_just_above_1", zoned(porosity="1.0000001"), None, "ZN1",
     "Error: porosity of nodal zone 1 [1.0000001] must be above 0 and at most 1 (line 2 of file "
     "model.zon)", Line("1 1.0 1.0E-8 2650.0", file="model.zon", at=2)),
    ("zone_permeability_below_0", zoned(kmax="-1.0E-12"), None, "ZE1",
     "Error: maximum permeability of element zone 1 [-1.0E-12] must be 0 or more (line 6 of "
     "file model.zon)", None),
    ("sea_water_just_above_1", strip(), Line("0.0 0.0 0.0 0.0 0.0 0.0 1.0000001", file="ET.INP",
                                             at=2), "  0",
     "Error: sea-water concentration TIDE(7) [1.0000001] must be within 0 to 1 (line 2 of file "
     "ET.INP)", Line("0.0 0.0 0.0 0.0 0.0 0.0 1.0", file="ET.INP", at=2)),
    ("soil_water_n_of_1", strip(), Line("0.05 1.0 1.00000001 0.05 1.0 2.0", file="ET.INP", at=4),
     "  0", "Error: SWCC(3), the n of the soil-water curve of region 1 [1.00000001] must be "
     "above 1 (in single precision) (line 4 of file ET.INP)",
     Line("0.05 1.0 1.0001 0.05 1.0 2.0", file="ET.INP", at=4)),
]


def report_of(console, code, message, heading="Input Data Error", what=""):
    """The console holds one report, under the heading, of the data set and
    the message."""
    if (f" *** {heading} ***\n     Data Set {code}\n" not in console
            or mk.reports(console) != [message]):
        checks.fail(f"{what}: not reported under {heading!r}, data set {code!r}: {message!r}:\n"
                    f"{console[-2500:]}")


for name, m, line, code, message, neighbour in RANGES:
    folder = os.path.join(checks.scratch, name)
    write(m, folder)
    at = line.apply(folder) if line else 0
    if "{line}" in message and name == "freundlich_chi2_0":  # the data set 11 line
        with open(os.path.join(folder, "model.inp")) as f:
            at = f.read().split("\n").index("# Data set 11") + 2
    elif "{line}" in message and line.marker == "ELEMENT":  # element 1, after the factors
        at += 1
    said = message.format(at=f" (line {at} of file model.inp)", line=at)
    status, console = mk.run(checks.binary, folder)
    if status != 1:
        checks.fail(f"{name}: exit status {status}:\n{console[-2000:]}")
        continue
    report_of(console, code, said, what=name)
    if neighbour is None:
        continue
    folder = os.path.join(checks.scratch, name + "_neighbour")
    write(m, folder)
    neighbour.apply(folder)
    status, console = mk.run(checks.binary, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: the valid neighbour: status {status}:\n{console[-2000:]}")

# MAXSTP 0 with steady flow solves the steady pressure alone: no observation
# step, and the listing counts none.
folder = os.path.join(checks.scratch, "maxstp_0_observed")
write(observed(1, maxstp=0, steady=True), folder)
status, console = mk.run(checks.binary, folder)
listing = open(os.path.join(folder, "model.lst")).read() if status == 0 else ""
if status != 0 or "FOR A TOTAL OF     0 TIME STEPS." not in listing:
    checks.fail(f"maxstp_0_observed: status {status}, listing counts "
                f"{[l for l in listing.split(chr(10)) if 'TOTAL OF' in l]}")

# "-f" with its name written apart: the name is not taken, and the run says
# so rather than naming a file of no name.
folder = os.path.join(checks.scratch, "option_f_apart")
write(strip(), folder)
status, console = mk.run(checks.binary, folder, "-f", "TERVA.FIL")
if status != 1:
    checks.fail(f"option_f_apart: exit status {status}")
report_of(console, "  0", 'Error: the option -f names no file list: write the name joined to '
          'it, as -fmodel.fil (the argument after it, "TERVA.FIL", is not taken as the name)',
          what="option_f_apart")

# A warm start from the restart file of another model (four columns of
# nodes, not five).
folder = os.path.join(checks.scratch, "restart_of_four_columns")
m = strip()
m.nstore = 1
m.write(folder, "model", "RST 0 model.rst\n")
status, console = mk.run(checks.binary, folder)
restart = open(os.path.join(folder, "model.rst")).read() if status == 0 else ""
wider = mk.Model("Wider strip")
wider.box_2d([0.0, 1.0, 2.0, 3.0, 4.0], [0.0, 1.0], 1.0, 0.3,
             lambda e, c: [1.0e-12, 1.0e-12, 0.0, 0.1, 0.1, 0.01, 0.01])
wider.regular = None
wider.start, wider.maxstp, wider.delt = "WARM", 4, 3600.0
wider.compfl, wider.compma = 4.4e-10, 1.0e-8
wider.specified_pressures = [(n, 1.0e4 if x == 0.0 else 0.0, [0.0])
                             for n, (x, y, z, p) in enumerate(wider.nodes, 1) if x in (0.0, 4.0)]
folder = os.path.join(checks.scratch, "warm_from_another_model")
wider.write(folder, "model")
with open(os.path.join(folder, "model.ics"), "w") as f:
    f.write(restart)
status, console = mk.run(checks.binary, folder)
if status != 1:
    checks.fail(f"warm_from_another_model: exit status {status}:\n{console[-2000:]}")
report_of(console, "ICS", "Error: the restart file model.ics is of another model: it was written "
          "for 8 nodes, 1 species and 4 specified-pressure nodes, where this model has NN [10], "
          "NSPEC [1] and NPBC [4] (data set 3A); give the warm start a restart file of this "
          "model, or start it cold", what="warm_from_another_model")

# --- failures of the run itself --------------------------------------------------------

def unsaturated(itrmax, critp):
    """The strip unsaturated, from a suction of 1e4 Pa, its ends held at
    -5000 and -10000 Pa: the saturations change the pressures of each outer
    iteration (by 5000, 132, 2.6, 0.05 Pa ... in its first step)."""
    m = strip()
    m.unsaturated, m.initial_pressure, m.itrmax, m.critp = True, -1.0e4, itrmax, critp
    m.specified_pressures = [(n, -5.0e3 if x == 0.0 else -1.0e4, [0.0])
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 3.0)]
    return m


HINT = "The largest pressure change stayed more than four orders of magnitude above CRITP"
RAISE = "Raise ITRMAX (data set 7A) or shorten the time step (DELT, DTMAX of data set 6)."
for name, m, hint in [("far_from_its_criterion", unsaturated(3, 1.0e-30), True),
                      ("near_its_criterion", unsaturated(3, 1.0e-3), False)]:
    folder = os.path.join(checks.scratch, name)
    write(m, folder)
    status, console = mk.run(checks.binary, folder)
    if status != 1:
        checks.fail(f"{name}: exit status {status}:\n{console[-2000:]}")
        continue
    report_of(console, "TER", "Error: Simulation terminated due to non-convergent pressure "
              "solution", "Run-Time Error", name)
    rows = [row.strip() for row in console.split("\n")]
    if any(row.startswith(HINT) for row in rows) != hint or RAISE not in rows:
        checks.fail(f"{name}: the input is{'' if hint else ' not'} to be named as a likely "
                    f"cause:\n{console[-2500:]}")
folder = os.path.join(checks.scratch, "converging")
write(unsaturated(30, 1.0), folder)
status, console = mk.run(checks.binary, folder)
if status != 0:
    checks.fail(f"converging: exit status {status}:\n{console[-2000:]}")

# A write the system refuses (a file-size limit of 64 kB, its signal
# ignored as the program does, reached by the node file) is no input error.
import resource  # noqa: E402
import signal  # noqa: E402
import subprocess  # noqa: E402


def limited():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))


folder = os.path.join(checks.scratch, "file_size_limit")
m = strip()
m.maxstp = 100000
write(m, folder)
done = subprocess.run([os.path.abspath(checks.binary)], cwd=folder, capture_output=True,
                      text=True, timeout=mk.time_limit(120), preexec_fn=limited)
shown = mk.reports(done.stdout)
if (done.returncode != 1 or len(shown) != 1 or not shown[0].startswith("Error writing ")
        or " *** Run-Time Error ***\n     Data Set TER\n" not in done.stdout):
    checks.fail(f"file_size_limit: status {done.returncode}, reports {shown}:\n"
                f"{done.stdout[-2000:]}")

checks.finish()
