"""Two runs that would write the same files: the second is refused before it
opens any file, with exit status 1 and a report that names the process
holding them and the folder that process works in; every file of the first
stays as it was, byte for byte, and the first ends normally with whole
results.  Once the first has ended, normally or killed (-9), a new run
proceeds.

- A run goes on (held stopped while the others try): a second run in its
  folder, with the same file list or with a list of its own naming results
  of other names (the folder's fixed-name results are the first's), is
  refused; so is a run in another folder whose list names a result of the
  first there; one that names a result of its own there proceeds.
- The lock held by the test itself, as the program takes it (byte 0 of the
  lock file of the run's folder, under a POSIX record lock): the run is
  refused naming the test's process.
- Two runs started together in one folder, several times: one ends
  normally with every step of its node file whole and no NUL byte in its
  results, the other is refused naming it."""
import fcntl
import os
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
binary = os.path.abspath(checks.binary)
NN = 22


def strip(steps, node_cycle=1):
    """A strip of 10 quadrilaterals between two pressures, 22 nodes, steps
    of 1000 s; node results every `node_cycle` steps."""
    m = mk.Model("Strip of the concurrent-run case")
    m.box_2d([0.1 * i for i in range(11)], [0.0, 0.1], 1.0, 0.25,
             lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4, order="yx")
    m.specified_pressures = [(n, 1.0e3 if x == 0.0 else 0.0, [1.0 if x == 0.0 else 0.0])
                             for n, (x, y, z, p) in enumerate(m.nodes, 1) if x in (0.0, 1.0)]
    m.pbcfac = 1.0e-2
    m.compfl, m.compma = 4.4e-10, 1.0e-8
    m.maxstp, m.delt = steps, 1000.0
    m.ncolpr = m.nprcyc = node_cycle
    return m


def folder_of(name, m, node_file=None):
    """Writes the model into a folder of its own; `node_file` is the node
    file its list names in place of "<name>.nod"."""
    folder = os.path.realpath(os.path.join(checks.scratch, name))
    m.write(folder, name)
    if node_file is not None:
        path = os.path.join(folder, "TERVA.FIL")
        text = open(path).read().replace(f"NOD 0 {name}.nod", f"NOD 0 '{node_file}'")
        open(path, "w").write(text)
    return folder


def launch(folder, *args):
    return subprocess.Popen([binary, *args], cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def contents(*folders):
    """Every file of the folders, byte for byte, but the lock files: a
    process that closes a file loses its record locks on it, so the test
    that holds one must not read it."""
    return {os.path.join(f, name): open(os.path.join(f, name), "rb").read()
            for f in folders for name in sorted(os.listdir(f))
            if os.path.isfile(os.path.join(f, name)) and name != "TERVA.LOCK"}


def steps_of(node_file):
    blocks = mk.blocks(node_file) if os.path.exists(node_file) else []
    return [step for step, _, _ in blocks], all(len(rows) == NN for _, _, rows in blocks)


def steps_written(node_file):
    """The steps of a node file that a run is writing (its last line may be
    cut)."""
    try:
        return steps_of(node_file)[0]
    except ValueError:
        return []


def held_running(folder, node_file, count=2):
    """Starts the run of the folder and stops it (SIGSTOP) once its node file
    holds `count` steps: it holds its files, unchanged, while others try."""
    process = launch(folder)
    deadline = time.time() + mk.time_limit(60)
    reached = False
    while not reached and time.time() < deadline and process.poll() is None:
        reached = len(steps_written(node_file)) >= count
        time.sleep(0.005)
    process.send_signal(signal.SIGSTOP)
    if process.poll() is not None or not reached:
        checks.fail(f"{folder}: the first run did not get to step {count}")
    return process


def refused(what, folder, said, kept, *args):
    """Runs the program in the folder: it must be refused, reporting `said`,
    and leave the files of `kept` (folder: contents) byte for byte.  A run
    that is refused ends at once: one that goes on is stopped."""
    before = contents(*kept)
    process = launch(folder, *args)
    try:
        console, _ = process.communicate(timeout=mk.time_limit(20))
        status = process.returncode
    except subprocess.TimeoutExpired:
        process.kill()
        console, status = process.communicate()[0], "still running"
    if status != 1 or mk.reports(console) != [said] or "See listing file" in console:
        checks.fail(f"{what}: status {status}, not reported {said!r}:\n{console[-2000:]}")
    after = contents(*kept)
    changed = sorted(f for f in set(before) | set(after) if before.get(f) != after.get(f))
    if changed:
        checks.fail(f"{what}: changed {changed}")


def proceeds(what, folder, *args):
    status, console = mk.run(binary, folder, *args)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{what}: status {status}:\n{console[-2000:]}")


def in_folder(pid, folder, working=None):
    """The report of a run refused in the folder, held by process `pid`
    working in `working` (the folder itself when not given)."""
    return (f"Error: another run (process {pid}, working in {working or folder}) writes its "
            f"results in this folder ({folder}): a second run here would empty them under it; "
            "wait for it to end, or start this run in a folder of its own")


def of_file(pid, folder, name, key, path):
    return (f'Error: another run (process {pid}, working in {folder}) writes "{name}" (key {key}), '
            f'which is "{path}": this run would empty it under that run; wait for it to end, or '
            "give this run files of its own")


# --- a run that goes on -------------------------------------------------------------

first = folder_of("first", strip(10 ** 7))
shared = os.path.join(checks.scratch, "shared")
shutil.rmtree(shared, ignore_errors=True)
os.makedirs(shared)
elsewhere = folder_of("elsewhere", strip(10 ** 7), "../shared/a.nod")
# A second file list in the first's folder, naming results of other names
# and a model of two steps.
short = folder_of("short", strip(2))
for suffix in ("inp", "ics"):
    shutil.copy(os.path.join(short, f"short.{suffix}"), first)
with open(os.path.join(first, "other.fil"), "w") as f:
    f.write("SMY 0 other.smy\nINP 0 short.inp\nICS 0 short.ics\nLST 0 other.lst\n"
            "NOD 0 other.nod\n")
# A run in a third folder naming the result of the run elsewhere, and one
# naming a result of its own beside it.
third = folder_of("third", strip(2), "../shared/a.nod")
fourth = folder_of("fourth", strip(2), "../shared/b.nod")

process = held_running(first, os.path.join(first, "first.nod"))
other = held_running(elsewhere, os.path.join(shared, "a.nod"))
try:
    SECOND_RUNS = [
        ("the same file list", first, [], in_folder(process.pid, first)),
        ("another file list in the folder", first, ["-fother.fil"],
         in_folder(process.pid, first)),
        ("a result of a run elsewhere", third, [],
         of_file(other.pid, elsewhere, "../shared/a.nod", "NOD", os.path.join(shared, "a.nod"))),
    ]
    for what, folder, args, said in SECOND_RUNS:
        refused(what, folder, said, [first, shared, elsewhere], *args)
        if os.path.exists(os.path.join(folder, "other.nod")):
            checks.fail(f"{what}: a file of the refused run was made")
    proceeds("a result of its own beside a run elsewhere", fourth)
finally:
    # Killed (-9): its locks go with it.
    for p in (process, other):
        p.kill()
        p.communicate()
proceeds("a run after one killed", first, "-fother.fil")
proceeds("a run after one killed elsewhere", third)

# --- the lock held by the test itself ------------------------------------------------

# After a run in the folder, the test takes byte 0 of its lock file, as a
# run holds its folder.
held = folder_of("held", strip(2))
proceeds("held: the first run", held)
lock = os.open(os.path.join(held, "TERVA.LOCK"), os.O_RDWR | os.O_CREAT)
fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0, os.SEEK_SET)
refused("held by the test", held, in_folder(os.getpid(), held, os.path.realpath(os.getcwd())),
        [held])
os.close(lock)
proceeds("held: released", held)

# --- two runs started together --------------------------------------------------------

together = folder_of("together", strip(10000, node_cycle=500))
for trial in range(5):
    runs = [launch(together), launch(together)]
    outcomes = [(p.pid, p.returncode, console)
                for p in runs for console, _ in [p.communicate(timeout=mk.time_limit(120))]]
    ended = [o for o in outcomes if o[1] == 0]
    refusals = [o for o in outcomes if o[1] == 1]
    if len(ended) != 1 or len(refusals) != 1:
        checks.fail(f"together, trial {trial}: statuses {[o[1] for o in outcomes]}")
        continue
    if mk.reports(refusals[0][2]) != [in_folder(ended[0][0], together)]:
        checks.fail(f"together, trial {trial}: the refusal does not name {ended[0][0]}:\n"
                    f"{refusals[0][2][-2000:]}")
    steps, whole = steps_of(os.path.join(together, "together.nod"))
    if steps != [1] + list(range(500, 10001, 500)) or not whole:
        checks.fail(f"together, trial {trial}: node file steps {steps[:5]}...{steps[-5:]}, "
                    f"whole blocks {whole}")
    for result in ["together.nod", "together.smy", "together.lst", "BOUNDARY_SALINITY.DAT"]:
        if b"\0" in open(os.path.join(together, result), "rb").read():
            checks.fail(f"together, trial {trial}: a NUL byte in {result}")
checks.finish()
