"""Sorption, production and decay of solutes against closed-form answers.

1. Column (2-D strip of 100 quadrilaterals, 1 m, direct solver): steady flow
   at pore velocity v = 1e-4 m/s, dispersivity 0.005 m, concentration 1 held
   at the inlet.  Two species with linear sorption giving the retardation
   R = 1 + (1 - porosity) rhos chi1 rho0 / (porosity rho) = 2: species 1
   without decay and with its dispersivities doubled by the multiplier of
   data set 15C, species 2 with first-order decay of 3e-4 /s in the fluid
   and 1e-4 /s in the sorbed phase.  Dividing by R, both follow the
   Ogata-Banks solution with v/R, D/R and the decay rate
   (3e-4 + (R - 1) 1e-4) / R = 2e-4 /s.  Checked at 8000 s.
   Tolerance 0.015 in C/C0: steps of 4 s add a numerical dispersion
   (v/R)^2 dt / 2 of 2 % of D/R, and the grid Peclet number is 2.
2. Batch (3-D, 2 x 2 x 2 hexahedra, no flow, iterative solvers), three
   species from 1e-3: Freundlich sorption (Cs = chi1 (rho0 C)^(1/chi2)) with
   fluid decay, Langmuir sorption (Cs = chi1 rho0 C / (1 + chi2 rho0 C))
   with fluid decay, and linear sorption with zero-order production in the
   fluid and the solid.  Integrating
     (porosity rho + (1 - porosity) rhos dCs/dC) dC/dt = -porosity rho lambda C
   gives ln(C/C0) + eps/(porosity rho) integral of dCs/dC / C dC = -lambda t
   in closed form for both isotherms (solved here by bisection); the
   production gives C = (porosity rho gf + eps gs) t / (porosity rho + eps Kd rho0)
   exactly.  A fourth species, not sorbing, decays at the same rate in the
   fluid and (for want of a sorbed phase, nowhere) in the solid: its implicit
   steps give C0 (1 + lambda dt)^-n exactly (to 1e-6).  The solute budgets close (rate of storage equal to the rate of
   production or decay, to 1e-6).  Tolerance: the implicit steps of 50 s (lambda dt = 0.005) err
   by about lambda dt / 2 of the decayed fraction, under 0.3 % of C;
   0.5 % is allowed; the production to 1e-6.
3. Steady batch (2-D, direct solver): zero-order production gf in the fluid
   and first-order decay ls of the sorbed phase balance when
   Cs = porosity rho gf / (eps ls); the concentration then follows from the
   isotherm, C = (Cs / chi1)^chi2 / rho0 (Freundlich) and
   C = Cs / (rho0 (chi1 - chi2 Cs)) (Langmuir).  The outer iterations solve
   the non-linear isotherms.  A third species, fed by a solute source of
   1e-9 kg/s at every node and decaying at 1e-4 /s in the fluid, settles at
   C = rate / (lambda porosity rho V) with the node's volume V.  Tolerance
   1e-6 of C."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
POR, RHO0, RHOS = 0.25, 1000.0, 2650.0
EPS = (1.0 - POR) * RHOS  # solid mass per bulk volume
PR = POR * RHO0  # fluid mass per bulk volume


# 1. Column with linear sorption and decay.
V, ALPHA, R = 1.0e-4, 0.005, 2.0
KD = (R - 1.0) * PR / (EPS * RHO0)
LF, LS = 3.0e-4, 1.0e-4
column = mk.Model("Retardation and decay along a column")
column.box_2d([i / 100 for i in range(101)], [0.0, 0.1], 1.0, POR,
              lambda e, c: [1.0e-10, 1.0e-10, 0.0, ALPHA, ALPHA, ALPHA, ALPHA], order="yx")
column.species = [mk.Species("Retarded", sorption="LINEAR", chi1=KD, dispmult=2.0),
                  mk.Species("Decaying", sorption="LINEAR", chi1=KD, prodf1=-LF, prods1=-LS)]
inflow = PR * V * 0.1 * 1.0 / 2  # kg/s per inlet node
inlet = column.nodes_where(lambda x, y: x == 0.0)
column.fluid_sources = [(n, inflow, [1.0, 1.0]) for n in inlet]
column.specified_pressures = [(n, 0.0, [0.0, 0.0]) for n in column.nodes_where(lambda x, y: x == 1.0)]
column.pbcfac = 1.0
for s in column.species:
    s.specified = [(n, 1.0) for n in inlet]
column.steady_flow = True
column.maxstp, column.delt, column.timmax = 2000, 4.0, 8000.0
column.ncolpr = column.lcolpr = column.nprcyc = 2000
folder = checks.run(column, "column")
if folder:
    step, time, rows = mk.blocks(os.path.join(folder, "column.nod"))[-1]
    D = ALPHA * V
    decay = (LF + (R - 1.0) * LS) / R
    for k, rate, mult in ((1, 0.0, 2.0), (2, decay, 1.0)):
        worst = 0.0
        for row in rows:
            x, c = row[1], row[3 + k]
            expected = mk.ogata_banks(x, time, V / R, mult * D / R, rate)
            worst = max(worst, abs(c - expected))
            if abs(c - expected) > 0.015:
                failures.append(f"column species {k}, x = {x}: C = {c}, expected {expected}")
        print(f"column species {k}: largest difference {worst:.4f} at t = {time}")

# 2. Transient batch with non-linear isotherms, decay and production.
C0, LAMBDA, DT = 1.0e-3, 1.0e-4, 50.0
F1, F2 = 2.0e-4, 1.5  # Freundlich
L1, L2 = 5.0e-4, 1.0  # Langmuir
KD3, GF, GS = 2.0e-4, 1.0e-7, 2.0e-8  # linear, zero-order production
batch = mk.Model("Batch with non-linear sorption")
batch.box_3d([0.0, 0.5, 1.0], [0.0, 0.5, 1.0], [0.0, 0.5, 1.0], POR,
             lambda e, c: [1.0e-12] * 3 + [0.0] * 9)
iterative = dict(solver=mk.Solver("ORTHOMIN", 200, 0, 1.0e-12), critu=1.0e-15)
batch.species = [
    mk.Species("Freundlich", sorption="FREUNDLICH", chi1=F1, chi2=F2, prodf1=-LAMBDA,
               initial=C0, **iterative),
    mk.Species("Langmuir", sorption="LANGMUIR", chi1=L1, chi2=L2, prodf1=-LAMBDA, initial=C0,
               **iterative),
    mk.Species("Linear", sorption="LINEAR", chi1=KD3, prodf0=GF, prods0=GS, **iterative),
    mk.Species("Nonsorbing", prodf1=-LAMBDA, prods1=-LAMBDA, initial=C0, **iterative)]
batch.species[1].solver = mk.Solver("GMRES", 200, 0, 1.0e-12)
batch.psolver = mk.Solver("CG", 200, 1, 1.0e-12)
batch.specified_pressures = [(1, 0.0, [0.0, 0.0, 0.0, 0.0])]
batch.steady_flow = True
batch.itrmax, batch.critp = 30, 1.0
batch.maxstp, batch.delt, batch.timmax = 200, DT, 1.0e4
batch.ncolpr = batch.lcolpr = batch.nprcyc = 50
batch.cbudg = "Y"
folder = checks.run(batch, "batch")


def freundlich(t):
    p = 1.0 / F2
    a = EPS / PR * F1 * RHO0 ** p * p / (p - 1.0)
    return mk.bisect(lambda c: math.log(c / C0) + a * (c ** (p - 1.0) - C0 ** (p - 1.0))
                     + LAMBDA * t, 1e-12, C0)


def langmuir(t):
    a, b = EPS / PR * L1 * RHO0, L2 * RHO0
    g = lambda c: math.log(c / (1.0 + b * c)) + 1.0 / (1.0 + b * c)  # noqa: E731
    return mk.bisect(lambda c: math.log(c / C0) + a * (g(c) - g(C0)) + LAMBDA * t, 1e-12, C0)


if folder:
    blocks = mk.blocks(os.path.join(folder, "batch.nod"))
    for step, time, rows in blocks:
        expected = [freundlich(time), langmuir(time),
                    (PR * GF + EPS * GS) * time / (PR + EPS * KD3 * RHO0),
                    C0 * (1.0 + LAMBDA * DT) ** (-step)]
        tolerance = [0.005 * expected[0], 0.005 * expected[1], 1e-6 * expected[2],
                     1e-6 * expected[3]]
        for row in rows:
            for k in range(4):
                if abs(row[5 + k] - expected[k]) > tolerance[k]:
                    failures.append(f"batch t = {time}, node {row[0]:.0f}, species {k + 1}: "
                                    f"C = {row[5 + k]}, expected {expected[k]}")
        print(f"batch t = {time}: {[row for row in rows[0][5:]]} expected {expected}")
    if [b[0] for b in blocks] != [1, 50, 100, 150, 200]:
        failures.append(f"batch steps written {[b[0] for b in blocks]}")
    # Solute budgets, three species per listed step: the rate of change of
    # the dissolved and sorbed mass equals the production or decay.
    budget = mk.table(os.path.join(folder, "TOTAL_SOLUTE_MASS.DAT"))
    if len(budget) != 20:
        failures.append(f"batch: {len(budget)} solute budget records")
    for step, storage, sources in budget:
        if abs(storage - sources) > 1e-6 * abs(sources):
            failures.append(f"batch step {step:.0f}: solute storage rate {storage}, "
                            f"production {sources}")

# 3. Steady batch: production balancing sorbed-phase decay.
GF3, LS3 = 4.0e-7, 2.0e-4  # sorbed 2.5e-4, half the Langmuir capacity chi1 / chi2
steady = mk.Model("Steady batch with non-linear sorption")
steady.box_2d([0.0, 1.0, 2.0], [0.0, 1.0], 1.0, POR,
              lambda e, c: [1.0e-12, 1.0e-12, 0.0, 0.0, 0.0, 0.0, 0.0])
RATE, L3 = 1.0e-9, 1.0e-4  # solute source at every node, fluid decay of species 3
steady.species = [
    mk.Species("Freundlich", sorption="FREUNDLICH", chi1=F1, chi2=F2, prodf0=GF3, prods1=-LS3,
               critu=1.0e-16),
    mk.Species("Langmuir", sorption="LANGMUIR", chi1=L1, chi2=L2, prodf0=GF3, prods1=-LS3,
               critu=1.0e-16),
    mk.Species("Sourced", prodf1=-L3, critu=1.0e-16)]
steady.species[2].sources = [(n, RATE) for n in range(1, len(steady.nodes) + 1)]
steady.specified_pressures = [(1, 0.0, [0.0, 0.0, 0.0])]
steady.steady_flow = steady.steady_transport = True
steady.itrmax, steady.critp = 80, 1.0
folder = checks.run(steady, "steady")
if folder:
    cs = PR * GF3 / (EPS * LS3)
    expected = [(cs / F1) ** F2 / RHO0, cs / (RHO0 * (L1 - L2 * cs))]
    rows = mk.blocks(os.path.join(folder, "steady.nod"))[-1][2]
    for row in rows:
        volume = 0.5 if row[1] == 1.0 else 0.25  # the middle nodes share two elements
        for k, c in enumerate(expected + [RATE / (L3 * PR * volume)]):
            if abs(row[4 + k] - c) > 1e-6 * c:
                failures.append(f"steady node {row[0]:.0f}, species {k + 1}: C = {row[4 + k]}, "
                                f"expected {c}")
    print(f"steady: {rows[0][4:]} expected {expected}")

checks.finish()
