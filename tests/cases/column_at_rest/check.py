"""A vertical column of saturated sand, 1 m wide and 10 m high, with zero
pressure at the top and no flow anywhere else: at rest the pressure is the
hydrostatic rho g depth at every node and the water does not move."""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import casetools as t  # noqa: E402

RHO, G, HEIGHT = 1000.0, 9.81, 10.0

binary, case_dir, scratch = sys.argv[1:4]
t.prepare(case_dir, scratch, ["TERVA.FIL", "ET.INP", "column.inp", "column.ics"])
t.expect_run(binary, scratch, [], 0, [
    " S I M U L A T I O N   E N D E D",
    "     Normal Model Termination",
], "console")

nodes = t.result_blocks(t.read(scratch, "column.nod"))
t.check(len(nodes) == 1 and len(nodes[0]) == 22, f"expected one block of 22 nodes: {nodes}")
for node, x, y, p, c in nodes[-1]:
    expected = RHO * G * (HEIGHT - y)
    t.check(abs(p - expected) <= 1e-9 * RHO * G * HEIGHT,
            f"node {node:.0f} at y = {y}: pressure {p}, hydrostatic {expected}")
    t.check(c == 0.0, f"node {node:.0f}: concentration {c}")

elements = t.result_blocks(t.read(scratch, "column.ele"))
for element, x, y, vx, vy in elements[-1]:
    # Darcy velocity scale of the column: k rho g / (mu porosity) = 3.3e-4 m/s.
    t.check(abs(vx) < 1e-15 and abs(vy) < 1e-15,
            f"element {element:.0f}: velocity ({vx}, {vy}) at rest")

listing = t.read(scratch, "column.lst")
t.check("TERVA SIMULATION TERMINATED AT COMPLETION OF TIME STEPS" in listing,
        "closing lines missing from the listing")
t.finish()
