"""Conservative transport through the reaction module.

A strip 1 m long of 10 quadrilaterals carries a dilute sodium chloride water
(components water, H, O, charge, Cl and Na as mass fractions) with steady
flow; water with ten times the salt enters at x = 0.  Chemistry cannot change
conservative components: after five steps the concentrations of the coupled
run equal those of the same model run through the coupling that does nothing
(the program built for the uncoupled cases, beside this one) within 1e-10 of
each component's largest value, read from the restart files (13 digits);
H and O beyond the water, and the charge, which follow the dissociation of
water in each mixture, within 1e-10 kg per kg of solution.

With DRWDU 0 (data set 9A) the nodal densities follow the linear law of
data set 9 from the first step on: the restart file holds RHOW0, 1000
kg/m3, at every node, not the solution densities of the module (those of
waters this dilute at 20 C, near the 998.2 kg/m3 of pure water).

The script defines no solution 2: the set-up's look for it writes no
ERROR line into the module's files (Advect_f90.chem.txt, Advect_f90.log.txt).

Species that are not the module's components in its order (here Na before
Cl) end the run at the set-up: exit status 1, the input-error report of data
set TER with the components expected, and the module's files complete."""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
here = os.path.dirname(os.path.abspath(__file__))
coupled = os.path.abspath(checks.binary)
uncoupled = os.path.join(os.path.dirname(coupled), "tests", "terva_uncoupled")
database = os.path.join(os.path.dirname(coupled), "kestrim.dat")

GFW = {"Na": 22.99, "Cl": 35.45}  # g/mol, as the database gives them
POR, RHO, V = 0.25, 1000.0, 1.0e-5


# The two waters as the module holds them after speciation at 20 C, mass
# fractions of the components in the module's order (H and O beyond the
# water's are those of H+, OH- and the other species).  Water, Na and Cl
# agree with the mass fractions worked out by hand (mass_fractions) to 1e-6.
WATERS = {
    1.0: {"H2O": 9.999415618732740e-01, "H": 1.725434297896787e-10,
          "O": 1.369306712899340e-09, "Charge": -1.928050623565648e-20,
          "Cl": 3.544792836841735e-05, "Na": 2.298865650747247e-05},
    10.0: {"H2O": 9.994159396838694e-01, "H": 1.835633722114556e-10,
           "O": 1.456761107148353e-09, "Charge": -2.583734885409365e-15,
           "Cl": 3.542929510512267e-04, "Na": 2.297657247549215e-04},
}


def by_hand(mmol):
    """Water, Cl and Na of a sodium chloride water of `mmol` mmol per kg of
    water: the solution's mass is the water's plus the salt's."""
    total = 1.0 + mmol * 1.0e-6 * (GFW["Na"] + GFW["Cl"])
    return {"H2O": 1.0 / total, "Na": mmol * 1.0e-6 * GFW["Na"] / total,
            "Cl": mmol * 1.0e-6 * GFW["Cl"] / total}


def mass_fractions(mmol, names):
    return [WATERS[mmol][n] for n in names]


for mmol, water in WATERS.items():
    for name, value in by_hand(mmol).items():
        if abs(water[name] - value) > 1.0e-6 * value:
            failures.append(f"{mmol} mmol/kgw: {name} {water[name]}, by hand {value}")


def model(names):
    m = mk.Model("Sodium chloride water through a strip")
    xs = [0.1 * i for i in range(11)]
    m.box_2d(xs, [0.0, 0.1], 1.0, POR, lambda e, c: [1.0e-10, 1.0e-10, 0.0] + [0.01] * 4,
             order="yx")
    inlet = m.nodes_where(lambda x, y: x == 0.0)
    outlet = m.nodes_where(lambda x, y: x == 1.0)
    start, feed = mass_fractions(1.0, names), mass_fractions(10.0, names)
    m.species = [mk.Species(n, initial=start[k], critu=1.0e-14) for k, n in enumerate(names)]
    m.fluid_sources = [(n, RHO * POR * V * 0.1 / len(inlet), feed) for n in inlet]
    m.specified_pressures = [(n, 0.0, start) for n in outlet]
    m.pbcfac = 1.0e-2
    m.steady_flow = True
    m.maxstp, m.delt, m.nstore = 5, 1000.0, 5
    m.itrmax, m.critp = 1, 1.0e-3
    return m


def run(binary, m, name, files):
    folder = os.path.join(checks.scratch, name)
    m.write(folder, name, extra_list=f"RST 0 {name}.rst\n")
    for f in files:
        shutil.copy(f, folder)
    status, console = mk.run(binary, folder)
    return folder, status, console


names = ["H2O", "H", "O", "Charge", "Cl", "Na"]
m = model(names)
nn = len(m.nodes)
results = {}
for binary, name in [(coupled, "coupled"), (uncoupled, "uncoupled")]:
    folder, status, console = run(binary, m, name,
                                  [database, os.path.join(here, "advect.kri")])
    if status != 0 or "Normal Model Termination" not in console:
        failures.append(f"{name}: run failed ({status}):\n{console[-3000:]}")
        continue
    results[name] = mk.restart_species(os.path.join(folder, f"{name}.rst"), nn, len(names))
    densities = mk.restart_densities(os.path.join(folder, f"{name}.rst"), nn, len(names))
    if len(densities) != nn or any(d != RHO for d in densities):
        failures.append(f"{name}: restart densities {densities[:3]}, expected RHOW0 {RHO}")

if len(results) == 2:
    for k, species in enumerate(names):
        a, b = results["coupled"][k], results["uncoupled"][k]
        # H and O beyond the water and the charge follow the water's
        # dissociation in each mixture: held to 1e-10 of the solution's mass.
        scale = 1.0 if species in ("H", "O", "Charge") else max(abs(v) for v in b)
        worst = max(abs(x - y) for x, y in zip(a, b)) / scale
        if worst > 1.0e-10:
            failures.append(f"{species}: coupled and uncoupled differ by {worst:.2e} of {scale}")
    # The salt has moved in: the check compares a changing state.
    na = names.index("Na")
    if not results["uncoupled"][na][0] > 2.0 * mass_fractions(1.0, names)[na]:
        failures.append("no salt entered the strip")
    folder = os.path.join(checks.scratch, "coupled")
    log = open(os.path.join(folder, "Advect_f90.log.txt"), encoding="latin-1").read()
    for step in range(1, 6):
        if f"Step {step}: reacting the cells over 1000 s to time {1000 * step} s" not in log:
            failures.append(f"step {step} missing from the module's log:\n{log[-2000:]}")
    # The script defines no solution 2, which the set-up looks for: that is
    # no error, and neither of the module's files shows one.
    for name in ("Advect_f90.chem.txt", "Advect_f90.log.txt"):
        text = open(os.path.join(folder, name), encoding="latin-1").read()
        errors = [line for line in text.splitlines() if "ERROR" in line]
        if errors:
            failures.append(f"{name} of a run without error holds: {errors[:3]}")

# The module's components in another order than the species.
swapped = ["H2O", "H", "O", "Charge", "Na", "Cl"]
folder, status, console = run(coupled, model(swapped), "swapped",
                              [database, os.path.join(here, "advect.kri")])
if status != 1:
    failures.append(f"swapped species: exit status {status}, expected 1:\n{console[-3000:]}")
listing = open(os.path.join(folder, "swapped.lst.refused")).read()  # a refused start
message = ("Species do not match the components of the reaction module: expected 6 species, "
           "in this order: H2O, H, O, Charge, Cl, Na; the model has 6: H2O, H, O, Charge, Na, Cl")
for text in ["     Data Set TER", message, "     Abnormal Model Termination"]:
    if text not in listing:
        failures.append(f"swapped species: {text!r} not in the listing:\n{listing[-1500:]}")
if " Species do not match the components of the reaction modul" not in console:
    failures.append(f"swapped species: no report on the console:\n{console[-1500:]}")
if "Transported component 6: Na" not in open(os.path.join(folder, "Advect_f90.chem.txt.refused"),
                                              encoding="latin-1").read():
    failures.append("swapped species: the module's output file is not complete")

checks.finish()
