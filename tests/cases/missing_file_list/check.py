"""Without a file list the run reports the input error and fails: exit
status 1, the error block on the console (whole, with the system's reason,
and no pointer to a listing, as none is open), and nothing else: the
nine fixed-name files of an earlier run keep what they hold."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

binary, case_dir, scratch = sys.argv[1:4]
t.prepare(case_dir, scratch, [])
for name in t.FIXED_NAME_FILES:
    with open(os.path.join(scratch, name), "w") as f:
        f.write(f"{name} of an earlier run\n")

console = t.expect_run(binary, scratch, [], 1, [
    " Opening input files...",
    " Using AP Column Storage Routine",
    "",
    "",
    " *** Input Data Error ***",
    "     Data Set   0",
    "     Specific Error Information:",
    "     Error opening TERVA.FIL (No such file or directory)",
    "     Error is of type Cannot Open File [  2]",
    "     Abnormal Model Termination",
], "console")
# No listing was opened: the console does not send the user to one.
t.check("See listing file" not in console, "console points at a listing that does not exist")
for name in t.FIXED_NAME_FILES:
    t.check(t.read(scratch, name) == f"{name} of an earlier run\n", f"{name} changed")
t.check(sorted(os.listdir(scratch)) == sorted(t.FIXED_NAME_FILES),
        f"files made: {sorted(set(os.listdir(scratch)) - set(t.FIXED_NAME_FILES))}")

# A file list named with "-f" that does not exist is reported by its name.
t.expect_run(binary, scratch, ["-fcoast.fil"], 1, [
    ' Processing simulation "TERVA.FIL"... coast.fil',
    "     Error opening coast.fil (No such file or directory)",
    "     Abnormal Model Termination",
], "console with -f")
t.finish()
