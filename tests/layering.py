#!/usr/bin/env python3
"""The simulator's folders depend one way: an area includes headers of its
own folder and of the areas below it only.  Prints every include against
that order and exits 1 when there is one.

    layering.py <source folder>
"""
import pathlib
import re
import sys

# Lowest first; an area may include the areas before it.  The platform
# layers stand on one floor; folders not listed (the engine, the reaction
# module) are not checked here.
FLOORS = [
    {"arrays", "runtime", "textio", "slap"},
    {"model"},
    {"input"},
    {"fem"},
    {"output"},
    {"timeloop"},
    {"driver"},
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/', re.MULTILINE)


def floor_of(area):
    for i, floor in enumerate(FLOORS):
        if area in floor:
            return i
    return None


def main():
    src = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        area = path.relative_to(src).parts[0]
        here = floor_of(area)
        if here is None:
            continue
        for target in INCLUDE.findall(path.read_text()):
            there = floor_of(target)
            if there is not None and there > here:
                faults.append(f"{path}: includes {target}/ above it")
    for f in faults:
        print(f)
    print(f"layering: {len(faults)} includes against the order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
