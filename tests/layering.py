#!/usr/bin/env python3
"""The program's folders depend one way: a folder includes headers of its own
floor and of the floors below it only.  Prints every include against that
order and exits 1 when there is one.

    layering.py <source folder>

A folder that does not exist, that holds no header or source file, or that
lacks one of the three towers (engine/, reactmod/ and its api/ folder) is an
error too (exit 2): a check that reads nothing must not pass.

Includes are read in both forms, "..." and <...>; an include in angle
brackets counts as one of the program's own when its first folder is a
folder of the source tree (<vector> and <sys/stat.h> are not).  Every file
stands in a folder of some floor: a file in a folder that sits on no floor,
or outside every folder, is against the order whatever it includes.

Three towers stand side by side:
  - the simulator: platform layers < model < input < fem < output < timeloop
    < driver; its areas reach the reaction module only through the call
    interface reactmod/api;
  - the engine (engine/...): base < classes < state < instance < the
    subsystems (input, setup, solver, basic, output, ode, kinetics: one
    floor) < drivers.  The engine includes nothing outside engine/, and ode/
    nothing but its own folder and engine/base;
  - the reaction module (reactmod/) stands on the whole engine and the
    platform layers; its call interface (reactmod/api) sees of the module
    only its public header reactmod/KestrimRM.h, besides engine/base and
    the platform layers.
"""
import pathlib
import re
import sys

# Simulator areas, lowest first; an area may include the areas before it.
# The platform layers stand on one floor.
PLATFORM = {"arrays", "runtime", "textio", "slap"}
FLOORS = [
    PLATFORM,
    {"model"},
    {"input"},
    {"fem"},
    {"output"},
    {"timeloop"},
    {"driver"},
]
# Engine folders, lowest first.
ENGINE_FLOORS = [
    {"base"},
    {"classes"},
    {"state"},
    {"instance"},
    {"input", "setup", "solver", "basic", "output", "ode", "kinetics"},
    {"drivers"},
]
# The folders the ODE solver may include: it reaches the engine only through
# its own coupling interface.
ODE_REACHES = {"base", "ode"}
# What the call interface may include of the reaction module.
MODULE_HEADER = "reactmod/KestrimRM.h"

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
# The folders each tower needs: without them the tree is not the program's.
TOWERS = ["engine", "reactmod", "reactmod/api"]


def floor_of(name, floors):
    for i, floor in enumerate(floors):
        if name in floor:
            return i
    return None


def room_of(parts):
    """The room of a path given as its parts below the source folder:
    ("engine", folder), ("reactmod", ""), ("api", ""), ("sim", area), or
    None for a file of no room (a top-level file)."""
    if len(parts) < 2:
        return None
    if parts[0] == "engine":
        return ("engine", parts[1]) if len(parts) > 2 else None
    if parts[0] == "reactmod":
        return ("api", "") if len(parts) > 2 and parts[1] == "api" else ("reactmod", "")
    return ("sim", parts[0])


def fault(source, target):
    """Why including target (an include path) from a file of room source is
    against the order, or None when it is allowed."""
    there = room_of(tuple(target.split("/")))
    if there is None:
        return None  # a system or generated header, or one of no room
    kind, name = source
    tkind, tname = there
    if kind == "engine":
        if tkind != "engine":
            return "the engine includes nothing outside engine/"
        if floor_of(tname, ENGINE_FLOORS) is None:
            return f"engine/{tname}/ is on no floor of the engine"
        if name == "ode" and tname not in ODE_REACHES:
            return "engine/ode/ includes only its own folder and engine/base/"
        if floor_of(tname, ENGINE_FLOORS) > floor_of(name, ENGINE_FLOORS):
            return f"includes engine/{tname}/ above it"
        return None
    if kind == "reactmod":
        if tkind in ("engine", "reactmod") or (tkind == "sim" and tname in PLATFORM):
            return None
        return "the reaction module includes only the engine, itself and the platform layers"
    if kind == "api":
        if tkind == "api" or target == MODULE_HEADER:
            return None
        if (tkind == "engine" and tname == "base") or (tkind == "sim" and tname in PLATFORM):
            return None
        return f"the call interface includes of the module only {MODULE_HEADER}"
    # A simulator area.
    here = floor_of(name, FLOORS)
    if tkind == "api":
        return None if name not in PLATFORM else "a platform layer includes the call interface"
    if tkind in ("engine", "reactmod"):
        return "the simulator reaches the reaction module only through reactmod/api/"
    there_floor = floor_of(tname, FLOORS)
    if there_floor is None:
        return f"{tname}/ is on no floor"
    if there_floor > here:
        return f"includes {tname}/ above it"
    return None


def misplaced(room):
    """Why a file of the room stands on no floor, or None."""
    if room is None:
        return "stands in no folder of a floor"
    kind, name = room
    if kind == "engine" and floor_of(name, ENGINE_FLOORS) is None:
        return f"engine/{name}/ is on no floor of the engine"
    if kind == "sim" and floor_of(name, FLOORS) is None:
        return f"{name}/ is on no floor"
    return None


def sources(src):
    """The headers and sources below src, in a fixed order."""
    return [p for p in sorted(src.rglob("*")) if p.suffix in (".h", ".cpp") and p.is_file()]


def includes(text, folders):
    """The program's own headers that a text includes: every include in
    quotation marks, and those in angle brackets whose first folder is one
    of the tree's folders."""
    found = []
    for quoted, angled in INCLUDE.findall(text):
        if quoted:
            found.append(quoted)
        elif "/" in angled and angled.split("/")[0] in folders:
            found.append(angled)
    return found


def check(src):
    faults = []
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    for path in sources(src):
        room = room_of(path.relative_to(src).parts)
        why = misplaced(room)
        if why is not None:
            faults.append(f"{path}: {why}")
            continue
        for target in includes(path.read_text(), folders):
            why = fault(room, target)
            if why is not None:
                faults.append(f"{path}: includes {target}: {why}")
    return faults


def main():
    if len(sys.argv) != 2:
        print("usage: layering.py <source folder>", file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    if not src.is_dir():
        print(f"layering: {src} is not a folder", file=sys.stderr)
        return 2
    if not sources(src):
        print(f"layering: {src} holds no header or source file", file=sys.stderr)
        return 2
    for tower in TOWERS:
        if not (src / tower).is_dir() or not sources(src / tower):
            print(f"layering: {src} holds no {tower}/ folder with sources", file=sys.stderr)
            return 2
    faults = check(src)
    for f in faults:
        print(f)
    print(f"layering: {len(faults)} includes against the order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
