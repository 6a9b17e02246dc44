#!/usr/bin/env python3
"""One line of counts for the summary of scripts/test.sh:
"N tests run: P passed, F failed, S skipped".

    test_counts.py ctest <JUnit file of ctest>
    test_counts.py gtest <console log of a GoogleTest program> <its exit status>

Of ctest's tests, those not run, disabled or skipped by the test itself
count as skipped.  A GoogleTest program that ended before its closing lines
(a sanitizer that halted it) is reported as such.
"""
import re
import sys
import xml.etree.ElementTree as ET


def line(run, failures, skipped):
    return f"{run} tests run: {run - failures - skipped} passed, {failures} failed, {skipped} skipped"


def ctest(path):
    run = failures = skipped = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        run += 1
        if case.get("status") == "fail":
            failures += 1
        elif case.get("status") in ("notrun", "disabled") or case.find("skipped") is not None:
            skipped += 1
    return line(run, failures, skipped)


def gtest(path, status):
    with open(path, errors="replace") as f:
        text = f.read()
    ran = re.search(r"^\[==========\] (\d+) tests? from .* ran\.", text, re.MULTILINE)
    if not ran:
        return f"ended with status {status} before its summary"

    def count(label):
        found = re.search(r"^\[ *" + label + r" *\] (\d+) tests?", text, re.MULTILINE)
        return int(found.group(1)) if found else 0

    return line(int(ran.group(1)), count("FAILED"), count("SKIPPED"))


if __name__ == "__main__":
    kind = sys.argv[1] if len(sys.argv) > 1 else ""
    if kind == "ctest" and len(sys.argv) == 3:
        print(ctest(sys.argv[2]))
    elif kind == "gtest" and len(sys.argv) == 4:
        print(gtest(sys.argv[2], sys.argv[3]))
    else:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
