"""Helpers of the whole-program cases: run the program in a scratch folder
and compare its console and files with the texts expected by hand."""
import os
import re
import shutil
import subprocess
import sys

def time_limit(default):
    """Seconds a run may take: TERVA_CASE_TIMEOUT from the environment (the
    checked build runs several times slower), else the default."""
    return float(os.environ.get("TERVA_CASE_TIMEOUT", default))

FIXED_NAME_FILES = [
    "TOTAL_FLUID_MASS.DAT", "NODEWISE_FLUID_MSSS.DAT", "TOTAL_SOLUTE_MASS.DAT",
    "NODEWISE_SOLUTE_MASS.DAT", "NODE.DAT", "ELEMENT.DAT",
    "BOUNDARY_SALT_FLUX.DAT", "BOUNDARY_WATER_FLUX.DAT", "BOUNDARY_SALINITY.DAT",
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def prepare(case_dir, scratch, inputs):
    """Empties the scratch folder and copies the named input files into it."""
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    for name in inputs:
        shutil.copy(os.path.join(case_dir, name), scratch)


def run(binary, scratch, *args, limit=60):
    """Runs the program in the scratch folder; returns (exit status, console).
    `limit`: seconds the run may take unless TERVA_CASE_TIMEOUT says more."""
    done = subprocess.run([binary, *args], cwd=scratch, capture_output=True, text=True,
                          timeout=time_limit(limit))
    return done.returncode, done.stdout


def read(scratch, name):
    with open(os.path.join(scratch, name)) as f:
        return f.read()


def expect_lines_in_order(text, lines, what):
    """Every line must appear whole in the text, in the given order."""
    rows = text.split("\n")
    at = 0
    for line in lines:
        try:
            at = rows.index(line, at) + 1
        except ValueError:
            failures.append(f"{what}: line {line!r} missing (or out of order) in:\n{text}")
            return


def expect_run(binary, scratch, args, status, lines, what, limit=60):
    """Runs the program; checks its exit status and that the console holds
    the lines in order.  Returns the console text."""
    got, console = run(binary, scratch, *args, limit=limit)
    check(got == status, f"{what}: exit status {got}, expected {status}")
    expect_lines_in_order(console, lines, what)
    return console


def finish():
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


def number(text):
    """A number as the result files write it; exponents beyond 99 stand
    without their letter ("1.5-100")."""
    return float(re.sub(r"(\d)([+-]\d{3})$", r"\1E\2", text))


def result_blocks(text):
    """The numeric rows of a node or element result file, one list of rows
    per time step written (header lines begin with "##")."""
    blocks = []
    for line in text.split("\n"):
        if line.startswith("## TIME STEP"):
            blocks.append([])
        elif line.strip() and not line.startswith("##") and blocks:
            blocks[-1].append([number(v) for v in line.split()])
    return blocks


def step_numbers(text):
    """The step numbers of the blocks of a node or element result file."""
    return [int(line.split()[3]) for line in text.split("\n") if line.startswith("## TIME STEP")]


def step_times(text):
    """The times (seconds) of the blocks of a node or element result file."""
    return [number(line.split("Time:")[1].split()[0])
            for line in text.split("\n") if line.startswith("## TIME STEP")]


def console_without_solver_history(console):
    """The console without the iterative solvers' history lines."""
    return "\n".join(l for l in console.split("\n") if not l.lstrip().startswith("ITER"))
