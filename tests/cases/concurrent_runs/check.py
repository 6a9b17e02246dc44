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
  results, the other is refused naming it.
- A lock file that the run's user may not write (left in a shared folder by
  another user; as the superuser, the runs are made another user's): two
  runs started together, and three with a restart file and the reaction
  module's cells beside it, are all refused, naming the lock file, its
  owner and what to do, and every file of the folder stays byte for byte.
  Made writable, as the message says, of two (three) runs started together
  one goes on, to a whole restart file and cells, and the others are
  refused naming it.  A lock file a run makes in a folder that others may
  write in can be written by them.
- The same result file reached through a hard link from another folder (a
  listed file, a fixed-name file), or through a symbolic link, is refused
  while the run that writes it goes on; a copy of it proceeds."""
import fcntl
import os
import pwd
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

# --- a lock file the run may not write ------------------------------------------------

here = os.path.dirname(os.path.abspath(__file__))
coupled = os.path.join(os.path.dirname(os.path.dirname(binary)), "terva")
database = os.path.join(os.path.dirname(coupled), "kestrim.dat")
# The module's components and 1 mmol/kgw NaCl in them (mass fractions).
NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
WATER = [9.999415618732740e-01, 1.725434297896787e-10, 1.369306712899340e-09,
         -1.928050623565648e-20, 3.544792836841735e-05, 2.298865650747247e-05]

# Another user's runs: as the superuser, whom file permissions do not bind,
# the runs are made user 65534's; otherwise they are the test's own, and
# the lock file is made read-only (which binds its owner too).
if os.geteuid() == 0:
    OTHER = (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
             if shutil.which("setpriv") else None)
else:
    OTHER = []


def with_restart(name, steps):
    """The strip with the module's components, a restart file at every step
    and the cells of the module beside it, in a folder of its own."""
    m = strip(steps)
    m.species = [mk.Species(n, initial=WATER[k], critu=1.0e-14) for k, n in enumerate(NAMES)]
    m.specified_pressures = [(n, p, WATER) for n, p, _ in m.specified_pressures]
    m.nstore = 1
    folder = os.path.realpath(os.path.join(checks.scratch, name))
    m.write(folder, name, f"RST 0 {name}.rst\n")
    shutil.copy(database, folder)
    shutil.copy(os.path.join(here, "advect.kri"), folder)
    return folder


def shared_by_another(folder):
    """Opens the folder, after a first run of the test's user, to the other
    user; its lock file stays as that run left it (the folder was not open
    to others then), or is made read-only."""
    lock = os.path.join(folder, "TERVA.LOCK")
    if OTHER:
        os.chmod(folder, 0o777)
        for name in os.listdir(folder):
            if name != "TERVA.LOCK":
                os.chmod(os.path.join(folder, name), 0o666)
    else:
        os.chmod(lock, 0o444)
    return lock


def together(program, folder, count):
    """Starts `count` runs of the program in the folder as the other user at
    once; returns (pid, exit status, console) of each."""
    runs = [subprocess.Popen([*OTHER, program], cwd=folder, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for _ in range(count)]
    return [(p.pid, p.returncode, console)
            for p in runs for console, _ in [p.communicate(timeout=mk.time_limit(120))]]


def read_only_lock(folder, lock):
    owner = pwd.getpwuid(os.stat(lock).st_uid).pw_name
    return (f"Error: the lock file {lock}, which keeps two runs off the same files, may not be "
            f"written by this run (Permission denied; it belongs to {owner}): without its locks "
            f"this run could empty the results of another run in {folder}. Make it writable for "
            f"every user who runs there (chmod a+w {lock}), or remove it while no run works "
            "there, or give this run a folder of its own")


LOCK_CASES = [
    # name, program, folder maker, runs started together
    ("unwritable_lock", binary, lambda name: folder_of(name, strip(2000, node_cycle=100)), 2),
    ("unwritable_lock_restart", coupled, lambda name: with_restart(name, 60), 3),
]
if OTHER is None:
    print("lock files of another user: not run: file permissions do not bind the superuser, "
          "and setpriv is missing")
    LOCK_CASES = []
for name, program, make, count in LOCK_CASES:
    folder = make(name)
    status, console = mk.run(program, folder)
    if status != 0 or "Normal Model Termination" not in console:
        checks.fail(f"{name}: the first run: status {status}:\n{console[-2000:]}")
        continue
    lock = shared_by_another(folder)
    said = read_only_lock(folder, lock)
    before = contents(folder)
    for pid, status, console in together(program, folder, count):
        if status != 1 or mk.reports(console) != [said]:
            checks.fail(f"{name}: run {pid}: status {status}, not reported {said!r}:\n"
                        f"{console[-2000:]}")
    after = contents(folder)
    changed = sorted(f for f in set(before) | set(after) if before.get(f) != after.get(f))
    if changed:
        checks.fail(f"{name}: changed {changed}")
    # Made writable as the message says: one run goes on, the others are
    # refused naming it.
    os.chmod(lock, 0o666)
    outcomes = together(program, folder, count)
    ended = [o for o in outcomes if o[1] == 0]
    refusals = [o for o in outcomes if o[1] == 1]
    if len(ended) != 1 or len(refusals) != count - 1:
        checks.fail(f"{name}, made writable: statuses {[o[1] for o in outcomes]}")
        continue
    for pid, _, console in refusals:
        if mk.reports(console) != [in_folder(ended[0][0], folder)]:
            checks.fail(f"{name}, made writable: run {pid} does not name {ended[0][0]}:\n"
                        f"{console[-2000:]}")
    files = sorted(os.listdir(folder))
    if program == coupled:
        restart = open(os.path.join(folder, f"{name}.rst")).read()
        cells = open(os.path.join(folder, f"{name}.rst.cells")).read()
        leftovers = [f for f in files if f.endswith(".new")]
        if ("'END OF RESTART' 22 6 4 0" not in restart or "# End of the cells" not in cells
                or leftovers):
            checks.fail(f"{name}, made writable: restart or cells not whole, left {leftovers}")
    steps, whole = steps_of(os.path.join(folder, f"{name}.nod"))
    if not steps or not whole:
        checks.fail(f"{name}, made writable: node file steps {steps[:5]}, whole {whole}")

# A lock file made in a folder that others may write in can be written by
# them: a run of another user there takes its locks.
folder = folder_of("open_folder", strip(2))
os.chmod(folder, 0o777)
proceeds("open folder: the first run", folder)
mode = os.stat(os.path.join(folder, "TERVA.LOCK")).st_mode & 0o777
if mode & 0o066 != 0o066:
    checks.fail(f"open folder: the lock file made there has mode {mode:o}")
if OTHER:
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o666)
    outcomes = together(binary, folder, 1)
    if outcomes[0][1] != 0:
        checks.fail(f"open folder: another user's run: status {outcomes[0][1]}:\n"
                    f"{outcomes[0][2][-2000:]}")

# --- the same file through a link --------------------------------------------------

origin = folder_of("origin", strip(10 ** 7))
linked = folder_of("linked", strip(2), "b.nod")
fixed_link = folder_of("fixed_link", strip(2))
symbolic = folder_of("symbolic", strip(2), "c.nod")
copied = folder_of("copied", strip(2), "d.nod")
process = held_running(origin, os.path.join(origin, "origin.nod"))
try:
    os.link(os.path.join(origin, "origin.nod"), os.path.join(linked, "b.nod"))
    os.link(os.path.join(origin, "NODE.DAT"), os.path.join(fixed_link, "NODE.DAT"))
    os.symlink("../origin/origin.nod", os.path.join(symbolic, "c.nod"))
    shutil.copy(os.path.join(origin, "origin.nod"), os.path.join(copied, "d.nod"))

    def by_identity(name, what, path):
        return (f'Error: another run (process {process.pid}, working in {origin}) writes "{name}"'
                f'{what}, which is "{path}", under another name (the same file, through a hard '
                "link or another path): this run would empty it under that run; wait for it to "
                "end, or give this run files of its own")

    LINKED = [
        ("a hard link to its node file", linked,
         by_identity("b.nod", " (key NOD)", os.path.join(linked, "b.nod"))),
        ("a hard link to its fixed-name file", fixed_link,
         by_identity("NODE.DAT", "", os.path.join(fixed_link, "NODE.DAT"))),
        ("a symbolic link to its node file", symbolic,
         of_file(process.pid, origin, "c.nod", "NOD", os.path.join(origin, "origin.nod"))),
    ]
    for what, folder, said in LINKED:
        # The refused run makes no file but its folder's lock file.
        made = set(os.listdir(folder)) | {"TERVA.LOCK"}
        refused(what, folder, said, [origin, folder])
        if not set(os.listdir(folder)) <= made:
            checks.fail(f"{what}: files made {sorted(set(os.listdir(folder)) - made)}")
    proceeds("a copy of its node file", copied)
finally:
    process.kill()
    process.communicate()
checks.finish()
