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
not-a-number) or a field of asterisks."""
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
     "Error: TSTART [1.000000+308] must lie between -1.000000E+20 and 1.000000E+20 seconds"),
    ("start_minus_1e308", strip(start=-1.0e308), None, None, "ICS",
     "Error: TSTART [-1.000000+308] must lie between"),
    ("start_1e21", strip(start=1.0e21), None, None, "ICS",
     "Error: TSTART [1.000000E+21] must lie between"),
    ("start_unmoved_by_a_step", strip(start=1.0e20, delt=1.0, dtmax=1.0), None, None, "ICS",
     "Error: TSTART [1.000000E+20] is too far from 0 for the initial time step DELT [1.000000]"
     " to change it"),
    ("step_0", strip(delt=0.0), None, None, "  6",
     "Error: DELT [0.000000] must be above 0 (line 15 of file model.inp)"),
    ("step_below_0", strip(delt=-3600.0), None, None, "  6",
     "Error: DELT [-3600.000] must be above 0 (line 15 of file model.inp)"),
    ("step_1e21", strip(delt=1.0e21), None, None, "  6",
     "Error: DELT [1.000000E+21] must lie between"),
    ("multiplier_0", strip(dtfact=0.0), None, None, "  6",
     "Error: DTFACT [0.000000] must be above 0 (line 15 of file model.inp)"),
    ("print_time_1e308", strip(), {"model.otm": "90000.0\n1.0E308\nEND\n"}, None, "OTM",
     "Error: Print time [1.000000+308] must lie between"),
    ("boundary_time_minus_1e308", strip(), {"model.tbc": "-1.0E308\n0 0 0 0\nEND\n"}, None,
     "TBC", "Error: Transient boundary-condition time [-1.000000+308] must lie between"),
    ("smallest_adaptive_step_1e308", strip(), {"model.ats": "100 1.0E308 T\n"}, None, "ATS",
     "Error: dtmin [1.000000+308] must lie between"),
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

checks.finish()
