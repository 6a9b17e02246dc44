"""A valid file list whose run stops at the first start-up step that needs
a file this folder does not have, "ET.INP": an input-error report on the
console and in the listing of this refused start, which stands beside the
listing's name ("run output.lst.refused", named on the console); no output
is made, and the stale content of a fixed-name file stays."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

binary, case_dir, scratch = sys.argv[1:4]
t.prepare(case_dir, scratch, ["TERVA.FIL", "model.inp", "model.ics", "model.tbc"])
with open(os.path.join(scratch, "BOUNDARY_SALINITY.DAT"), "w") as f:
    f.write("salinity of an earlier run\n" * 100)

t.expect_run(binary, scratch, ["-tecplotal"], 1, [
    " Opening input files...",
    " Using AP Column Storage Routine",
    " Unknown command line option [-t]",
    " Reading parameters from ET.INP...",
    " *** Input Data Error ***",
    "     Error opening ET.INP (No such file or directory)",
    "     Error is of type Cannot Open File [  2]",
    "     Abnormal Model Termination",
    "     See listing file run output.lst.refused for error details: a refused start",
    "     leaves the listing and the results of an earlier run as they were",
], "console")

listing = t.read(scratch, "run output.lst.refused")
t.check(listing.endswith("     Abnormal Model Termination\n"),
        f"listing does not end with the abnormal termination:\n{listing}")
t.expect_lines_in_order(listing, [
    " *** Input Data Error ***",
    "     Error opening ET.INP (No such file or directory)",
    "     Error is of type Cannot Open File [  2]",
], "listing")
for name in ["run output.lst", "run.nod", "TERVA.SMY", "NODE.DAT", "RANDOM_NUMBER.DAT"]:
    t.check(not os.path.exists(os.path.join(scratch, name)), f"{name} made by a refused start")
t.check(t.read(scratch, "BOUNDARY_SALINITY.DAT") == "salinity of an earlier run\n" * 100,
        "BOUNDARY_SALINITY.DAT changed by a refused start")

# A listed input file that is missing ends the run with its name and key
# before any file is opened: the report is on the console alone, and every
# file of the run above stays as it was, its listing included.
os.remove(os.path.join(scratch, "model.tbc"))


def contents():
    return {name: open(os.path.join(scratch, name), "rb").read()
            for name in sorted(os.listdir(scratch))}


kept = contents()
console = t.expect_run(binary, scratch, [], 1, [
    "     Data Set   0",
    "     Error opening model.tbc (file-list key TBC) (No such file or directory)",
    "     Abnormal Model Termination",
], "console with a missing input file")
t.check("See listing file" not in console, f"a refused start points to a listing:\n{console}")
t.check(contents() == kept, "a refused start changed "
        f"{[name for name, data in contents().items() if kept.get(name) != data]}")
t.finish()
