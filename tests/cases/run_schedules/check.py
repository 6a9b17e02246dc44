"""The run schedule files change what a run writes.  The model is the strip
of the advection-dispersion case (a step input of concentration 1 advancing
at 1e-4 m/s with D = 5e-7 m2/s; steps of 5 s; node file at the first and the
last step).

- Output-time file (1000.5 s, 3000 s, END): steps are cut to end at the print
  times, the node file is written at the print times and at the last step
  only, and its profile at 1000.5 s follows the analytical solution.
- Transient boundary-condition file (inflow turns fresh at 2502.5 s): a step
  is cut to end at 2502.5 s, the block is read after it, and at 5000 s the
  profile is the pulse C(x, t) - C(x, t - 2502.5) of the analytical solution.
- Adaptive time-step file (target of 0 solver iterations, smallest step
  2.5 s) with iterative solvers: step 1 is reported, shortened to 2.5 s and
  run again from the initial state, so that its results equal those of a run
  that starts with steps of 2.5 s.
- A print time inside the first step (3.75 s of a first step of 5 s), with
  and without the adaptive re-run of step 1 that ends it at 2.5 s: the
  first step, or the step after its re-run, is cut to end there, and the
  node file holds exactly the print times of the file and the last step;
  its profile at 1000.5 s follows the analytical solution."""
import math
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

V, D = 1.0e-4, 5.0e-7


def ogata_banks(x, time):
    if time <= 0.0:
        return 0.0
    s = 2.0 * math.sqrt(D * time)
    return 0.5 * (math.erfc((x - V * time) / s) + math.exp(V * x / D) * math.erfc((x + V * time) / s))


binary, case_dir, scratch = sys.argv[1:4]
base = t.read(os.path.join(os.path.dirname(case_dir), "advection_dispersion"), "strip.inp")


def strip_run(name, extra_files, listed, model=base, texts=None):
    """Runs the strip in its own folder with the extra files (and files of
    the given texts, name: text) listed; returns (console, node file text,
    listing)."""
    folder = os.path.join(scratch, name)
    t.prepare(case_dir, folder, ["../advection_dispersion/model.ics", "../advection_dispersion/ET.INP"]
              + extra_files)
    for file, text in (texts or {}).items():
        with open(os.path.join(folder, file), "w") as f:
            f.write(text)
    with open(os.path.join(folder, "strip.inp"), "w") as f:
        f.write(model)
    with open(os.path.join(folder, "TERVA.FIL"), "w") as f:
        f.write("SMY 0 strip.smy\nINP 0 strip.inp\nICS 0 model.ics\nLST 0 strip.lst\n"
                "NOD 0 strip.nod\n" + "".join(f"{key} 0 {file}\n" for key, file in listed))
    console = t.expect_run(binary, folder, [], 0, ["     Normal Model Termination"], name)
    return (t.console_without_solver_history(console), t.read(folder, "strip.nod"),
            t.read(folder, "strip.lst"))


def profile(nodes):
    return [(x, c) for _, x, c in t.result_blocks(nodes)[-1]]


# Output times.
longer = base.replace("\n1000 5.0 5000.0 ", "\n2000 5.0 5000.0 ")
console, nodes, listing = strip_run("output_times", ["strip.otm"], [("OTM", "strip.otm")], longer)
t.check(t.step_times(nodes) == [1000.5, 3000.0, 5000.0], f"node file times {t.step_times(nodes)}")
t.check(t.step_numbers(nodes)[0] == 201, f"steps written {t.step_numbers(nodes)}")
t.check(listing.count("*** NEXT PRINT TIME :") == 2, "print times not echoed")
first = [(x, c) for _, x, c in t.result_blocks(nodes)[0]]
worst = max(abs(c - ogata_banks(x, 1000.5)) for x, c in first)
t.check(worst < 0.03, f"profile at 1000.5 s differs from the analytical one by {worst}")

# Transient boundary conditions.
console, nodes, listing = strip_run(
    "transient_bc", ["strip.tbc"], [("TBC", "strip.tbc")], longer)
t.expect_lines_in_order(console, [" Reading transient BC data...",
                                  " READING TRANSIENT B.C.s BEGINNING AT TIME 41.7083 MIN"],
                        "console of the transient run")
t.check(t.step_times(nodes)[-1] == 5000.0, f"node file times {t.step_times(nodes)}")
t.check("NODES AT WHICH U CONCENTRATIONS ARE SPECIFIED" in listing, "block not echoed")
worst = max(abs(c - (ogata_banks(x, 5000.0) - ogata_banks(x, 5000.0 - 2502.5)))
            for x, c in profile(nodes))
t.check(worst < 0.02, f"pulse at 5000 s differs from the analytical one by {worst}")

# Adaptive re-run of step 1, with iterative solvers (the direct solver never
# counts iterations).
iterative = base.replace("DIRECT\nDIRECT\n", "GMRES 500 0 1.0E-10 10\nGMRES 500 0 1.0E-10 10\n")
adaptive = iterative.replace("\n1000 5.0 5000.0 1000 1.0 ", "\n4000 5.0 5000.0 1000 2.0 ")
console, nodes, listing = strip_run("adaptive", ["strip.ats"], [("ATS", "strip.ats")], adaptive)
stars = " " + "*" * 57
t.expect_lines_in_order(re.sub(r"maxiter: +\d+", "maxiter: (iterations)", console), [
    stars, " FAILED USER-DEFINED CONVERGENCE CRITERIA ON TIMESTEP     1",
    " current total time: 5.0000 SEC", "  previous timestep: 5.0000 SEC",
    "       new timestep: 2.5000 SEC", "            maxiter: (iterations)",
    "         imaxtarget:     0", stars, stars, " RERUNNING TIMESTEP     1", "         NMaxCount:     1",
], "console of the adaptive run")
t.check(console.count("RERUNNING TIMESTEP") == 1, "only step 1 is run again")
t.check(t.step_times(nodes) == [2.5, 2500.0, 5000.0] and t.step_numbers(nodes)[-1] == 2000,
        f"node file times {t.step_times(nodes)}, steps {t.step_numbers(nodes)}")
short = iterative.replace("\n1000 5.0 5000.0 1000 1.0 5.0", "\n4000 2.5 5000.0 1000 1.0 2.5")
_, reference, _ = strip_run("short_steps", [], [], short)
rerun = t.result_blocks(nodes)[0]
fresh = t.result_blocks(reference)[0]
t.check(len(rerun) == len(fresh) and all(abs(a[2] - b[2]) < 1e-9 for a, b in zip(rerun, fresh)),
        "step 1 run again differs from a run with steps of 2.5 s")

# A print time inside the first step, plain and with the re-run of step 1.
early = {"early.otm": "# a print time inside the first step\n3.75\n1000.5\nEND\n"}
for name, model, listed in [
        ("early_print", longer, [("OTM", "early.otm")]),
        ("early_print_rerun", adaptive, [("OTM", "early.otm"), ("ATS", "strip.ats")])]:
    console, nodes, listing = strip_run(name, ["strip.ats"], listed, model, early)
    t.check(t.step_times(nodes) == [3.75, 1000.5, 5000.0],
            f"{name}: node file times {t.step_times(nodes)}")
    t.check(listing.count("*** NEXT PRINT TIME :") == 2, f"{name}: print times not echoed")
    at = [(x, c) for _, x, c in t.result_blocks(nodes)[1]]
    worst = max(abs(c - ogata_banks(x, 1000.5)) for x, c in at)
    t.check(worst < 0.03, f"{name}: profile at 1000.5 s differs from the analytical one by {worst}")
t.check("RERUNNING TIMESTEP     1" in console, "early_print_rerun: step 1 not run again")
t.finish()
