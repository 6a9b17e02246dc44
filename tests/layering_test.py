#!/usr/bin/env python3
"""The layering check itself: a small source tree with one file in each room,
each including what its floor allows, passes; the same tree with one include
planted against the order (in quotation marks or angle brackets), or with a
file in a folder on no floor, fails naming it; a tree without one of the
three towers is refused.

    layering_test.py <path of layering.py>
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

LAYERING = None

# One file per room and the includes its floor allows.
TREE = {
    "arrays/arrays.h": [],
    "runtime/runtime.h": [],
    "model/data.h": ["arrays/arrays.h"],
    "timeloop/coupling.cpp": ["model/data.h", "reactmod/api/RM_interface.h"],
    "engine/base/records.h": [],
    "engine/classes/Solution.h": ["engine/base/records.h"],
    "engine/state/settings.h": ["engine/classes/Solution.h"],
    "engine/instance/Kestrim.h": ["engine/state/settings.h"],
    "engine/solver/cl1.h": [],
    "engine/basic/KBasic.h": ["engine/solver/cl1.h"],
    "engine/solver/jacobian.cpp": ["engine/instance/Kestrim.h", "engine/basic/KBasic.h"],
    "engine/ode/ode_solver.h": ["engine/base/records.h"],
    "engine/kinetics/stiff.cpp": ["engine/ode/ode_solver.h", "engine/instance/Kestrim.h"],
    "engine/drivers/run_order.cpp": ["engine/kinetics/stiff.cpp", "engine/instance/Kestrim.h"],
    "reactmod/KestrimRM.h": ["engine/instance/Kestrim.h", "runtime/runtime.h"],
    "reactmod/module_internal.h": [],
    "reactmod/module.cpp": ["reactmod/KestrimRM.h", "engine/drivers/run_order.cpp"],
    "reactmod/api/RM_interface.h": [],
    "reactmod/api/RM_interface.cpp": ["reactmod/api/RM_interface.h", "reactmod/KestrimRM.h",
                                      "engine/base/records.h", "runtime/runtime.h"],
}

# Includes against the order: the file that gets it and what it includes,
# written as it stands after "#include" (in quotation marks or in angle
# brackets).  The check names the file and the include.
PLANTED = [
    ("engine/base/records.h", '"engine/instance/Kestrim.h"'),     # a floor below the instance
    ("engine/state/settings.h", '"engine/instance/Kestrim.h"'),   # state below the instance
    ("engine/instance/Kestrim.h", '"engine/solver/cl1.h"'),       # the instance below the solver
    ("engine/solver/jacobian.cpp", '"engine/drivers/run_order.cpp"'),  # subsystems below drivers
    ("engine/ode/ode_solver.h", '"engine/instance/Kestrim.h"'),   # ode reaches only engine/base
    ("engine/ode/ode_solver.h", '"engine/classes/Solution.h"'),
    ("engine/classes/Solution.h", '"runtime/runtime.h"'),         # the engine includes no simulator
    ("reactmod/module.cpp", '"reactmod/api/RM_interface.h"'),     # the module below its interface
    ("reactmod/module.cpp", '"model/data.h"'),                    # the module below the simulator
    ("reactmod/api/RM_interface.cpp", '"reactmod/module_internal.h"'),  # only the public header
    ("reactmod/api/RM_interface.cpp", '"engine/instance/Kestrim.h"'),
    ("timeloop/coupling.cpp", '"reactmod/KestrimRM.h"'),          # the simulator sees only the api
    ("timeloop/coupling.cpp", '"engine/base/records.h"'),
    ("runtime/runtime.h", '"reactmod/api/RM_interface.h"'),       # nor do the platform layers
    ("model/data.h", '"timeloop/coupling.cpp"'),                  # the simulator's own order
    ("model/data.h", '"widgets/extra.h"'),                        # a folder on no floor
    # The same includes in angle brackets: the source folder is on the
    # include path, so they compile as well.
    ("model/data.h", "<timeloop/coupling.cpp>"),
    ("engine/classes/Solution.h", "<runtime/runtime.h>"),
    ("timeloop/coupling.cpp", "<reactmod/KestrimRM.h>"),
]

# Files in folders that sit on no floor, or in no folder: each is a fault
# whatever it includes (here an include its neighbours may have).
MISPLACED = [
    ("engine/widgets/extra.h", '"engine/base/records.h"', "engine/widgets/ is on no floor"),
    ("widgets/extra.h", '"arrays/arrays.h"', "widgets/ is on no floor"),
    ("extra.h", '"arrays/arrays.h"', "stands in no folder of a floor"),
]

# Trees without one of the three towers: the check refuses them (exit 2).
MISSING = ["engine", "reactmod", "reactmod/api"]


def write_tree(root, planted=None):
    files = {name: [f'"{i}"' for i in includes] for name, includes in TREE.items()}
    if planted is not None:
        files.setdefault(planted[0], []).append(planted[1])
    for name, includes in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f"#include {i}\n" for i in includes) +
                        "#include <vector>\n#include <sys/stat.h>\n")


def run_layering(root):
    return subprocess.run([sys.executable, LAYERING, str(root)], capture_output=True, text=True)


class Layering(unittest.TestCase):
    def test_the_tree_in_order_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(pathlib.Path(tmp))
            result = run_layering(tmp)
            self.assertEqual(result.returncode, 0, result.stdout)

    def planted_fault(self, source, include):
        """Runs the check on the tree with the include planted in source;
        returns its one fault line."""
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(pathlib.Path(tmp), (source, include))
            result = run_layering(tmp)
            self.assertEqual(result.returncode, 1, result.stdout)
            faults = [line for line in result.stdout.splitlines() if not line.startswith("layering:")]
            self.assertEqual(len(faults), 1, result.stdout)
            return faults[0] if faults else ""

    def test_an_include_against_the_order_fails(self):
        for source, include in PLANTED:
            with self.subTest(source=source, include=include):
                fault = self.planted_fault(source, include)
                self.assertIn(f"{source}: includes {include[1:-1]}", fault)

    def test_a_file_on_no_floor_fails(self):
        for source, include, why in MISPLACED:
            with self.subTest(source=source):
                self.assertIn(f"{source}: {why}", self.planted_fault(source, include))

    def test_a_tree_without_a_tower_fails(self):
        for tower in MISSING:
            with self.subTest(tower=tower):
                with tempfile.TemporaryDirectory() as tmp:
                    root = pathlib.Path(tmp)
                    write_tree(root)
                    shutil.rmtree(root / tower)
                    result = run_layering(root)
                    self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                    self.assertIn(f"holds no {tower}/ folder", result.stderr)

    def test_a_folder_with_nothing_to_check_fails(self):
        # A wrong path must not pass as a tree without faults.
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "empty").mkdir()
            (root / "notes").mkdir()
            (root / "notes" / "readme.txt").write_text("no sources here\n")
            (root / "file.h").write_text("#include <vector>\n")
            for folder, why in [(root / "missing", "is not a folder"),
                                (root / "file.h", "is not a folder"),
                                (root / "empty", "holds no header or source file"),
                                (root / "notes", "holds no header or source file")]:
                with self.subTest(folder=folder.name):
                    result = run_layering(folder)
                    self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                    self.assertIn(why, result.stderr)


if __name__ == "__main__":
    LAYERING = sys.argv.pop(1)
    unittest.main()
