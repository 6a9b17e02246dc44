"""Heat transport with the energy species against closed-form answers.

Porosity 0.3, water of density 1000 kg/m3, specific heat CW 4182 J/(kg K)
and conductivity 0.6 W/(m K); grains of density 2650 kg/m3, specific heat
CS 840 J/(kg K) and conductivity 3.0 W/(m K).  The bulk heat capacity is
  (rho c) = porosity rho CW + (1 - porosity) rhos CS = 2.8128e6 J/(m3 K),
the bulk conductivity lambda = porosity sigmaw + (1 - porosity) sigmas
(volumetric average) or sigmaw^porosity sigmas^(1 - porosity) (geometric
mean), and the temperature travels at the thermally retarded speed
  vT = porosity rho CW v / (rho c)
with the diffusivity (lambda + porosity rho CW alphaL v) / (rho c).

1. Conduction (2-D strip of 50 quadrilaterals, 1 m, no flow, direct
   solver): from 10 C, the end x = 0 held at 20 C, the far end closed; the
   Fourier series of a step response with the diffusivity lambda / (rho c),
   once with each conductivity law.  Steps of 1000 s; checked from 5e4 s to
   2e5 s.  Tolerance 0.05 C (0.5 % of the step): the implicit steps err by
   about dt / 2t of the front's height, the mesh by (dx / sqrt(kappa t))^2 / 12.
2. Advection and conduction (3-D column of 100 hexahedra, 2 m, iterative
   solvers): water of 20 C injected at x = 0 at a Darcy velocity of
   3e-6 m/s into ground at 10 C, dispersivity 0.01 m, transient flow with
   outer iterations (the viscosity follows the temperature).  The Ogata-Banks
   solution with vT and the thermal diffusivity, checked at 1e5 s for
   x <= 1.2 m (the far end then still at 10 C).  Tolerance 0.1 C: steps of
   500 s add a numerical dispersion vT^2 dt / 2 of 0.6 % of the diffusivity,
   the grid Peclet number is 0.1.  The element velocities are the injected
   Darcy velocity over the porosity, to 1e-3: they are computed on the first
   outer iteration of the step, from the pressure of the previous step with
   the viscosity of the projected temperature, and the temperature at the
   front changes by 0.04 C in a step (0.1 % of the viscosity).
3. A solute tracer and the energy species in one run (2-D strip, 2 m,
   direct solver, dispersivity 0.05 m, steps of 250 s): the tracer follows
   Ogata-Banks with v = 1e-5 m/s and D = alphaL v + 1e-9 m2/s, the
   temperature the thermally retarded solution of part 2.  Tolerance 2 % of
   each step: numerical dispersion v^2 dt / 2 is 2.5 % of the tracer's D.
4. Zero-order heat production in the water and in the grains of a closed
   box: the temperature rises at (porosity rho gf + (1 - porosity) rhos gs)
   / (rho c), exactly for implicit steps (to 1e-6)."""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

checks = mk.Checks(sys.argv)
failures = checks.failures
POR, RHO, CW, SIGMAW = 0.3, 1000.0, 4182.0, 0.6
RHOS, CS, SIGMAS = 2650.0, 840.0, 3.0
RHOC = POR * RHO * CW + (1.0 - POR) * RHOS * CS
T0, T1 = 10.0, 20.0


def energy_model(title):
    m = mk.Model(title, kind="ENERGY")
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = CW, CS, RHOS, SIGMAS, RHO
    m.visc = 1.0  # the conversion factor of the temperature-dependent viscosity
    m.species = [mk.Species("Temperature", sigmaw=SIGMAW, initial=T0, critu=1.0e-8)]
    return m


# 1. Conduction with the two conductivity laws.
laws = {"average": POR * SIGMAW + (1.0 - POR) * SIGMAS,
        "geometric": SIGMAW ** POR * SIGMAS ** (1.0 - POR)}
for law, conductivity in laws.items():
    m = energy_model(f"Heat conduction, {law} conductivity")
    m.box_2d([i / 50 for i in range(51)], [0.0, 0.05], 1.0, POR,
             lambda e, c: [1.0e-12, 1.0e-12, 0.0, 0.0, 0.0, 0.0, 0.0], order="yx")
    if law == "geometric":
        m.sigmas, m.conductivity_law = -SIGMAS, "GEOMETRIC"
    m.specified_pressures = [(1, 0.0, [T0])]
    m.steady_flow = True
    m.species[0].specified = [(n, T1) for n in m.nodes_where(lambda x, y: x == 0.0)]
    m.maxstp, m.delt, m.timmax = 200, 1000.0, 2.0e5
    m.ncolpr = m.lcolpr = m.nprcyc = 50
    folder = checks.run(m, f"conduction_{law}")
    if not folder:
        continue
    kappa = conductivity / RHOC
    worst = 0.0
    for step, time, rows in mk.blocks(os.path.join(folder, f"conduction_{law}.nod")):
        if time < 5.0e4:
            continue
        for n, x, y, p, t in rows:
            expected = T0 + (T1 - T0) * mk.step_response(x, time, 1.0, kappa)
            worst = max(worst, abs(t - expected))
            if abs(t - expected) > 0.05:
                failures.append(f"conduction ({law}), t = {time}, x = {x}: T = {t}, "
                                f"expected {expected}")
    print(f"conduction ({law}): largest difference {worst:.4f} C")

# 2. Advection and conduction along a 3-D column.
Q, ALPHA, WIDTH, LENGTH = 3.0e-6, 0.01, 0.05, 2.0
m = energy_model("Heat advection and conduction along a column")
m.box_3d([LENGTH * i / 100 for i in range(101)], [0.0, WIDTH], [0.0, WIDTH], POR,
         lambda e, c: [1.0e-11] * 3 + [0.0] * 3 + [ALPHA] * 6)
inlet = m.nodes_where(lambda x, y, z: x == 0.0)
m.fluid_sources = [(n, RHO * Q * WIDTH * WIDTH / len(inlet), [T1]) for n in inlet]
m.specified_pressures = [(n, 0.0, [T0]) for n in m.nodes_where(lambda x, y, z: x == LENGTH)]
m.pbcfac = 1.0e-3
m.species[0].specified = [(n, T1) for n in inlet]
m.species[0].solver = mk.Solver("GMRES", 500, 0, 1.0e-12)
m.psolver = mk.Solver("CG", 1000, 2, 1.0e-12)
m.itrmax, m.critp = 20, 1.0e-6
m.maxstp, m.delt, m.timmax = 200, 500.0, 1.0e5
m.ncolpr = m.lcolpr = m.nprcyc = 200
m.cvel = "Y"
folder = checks.run(m, "advection")
if folder:
    vt = POR * RHO * CW * (Q / POR) / RHOC
    dt = (laws["average"] + POR * RHO * CW * ALPHA * Q / POR) / RHOC
    step, time, rows = mk.blocks(os.path.join(folder, "advection.nod"))[-1]
    worst = 0.0
    for row in rows:
        x, t = row[1], row[5]
        if x > 1.2:
            continue
        expected = T0 + (T1 - T0) * mk.ogata_banks(x, time, vt, dt)
        worst = max(worst, abs(t - expected))
        if abs(t - expected) > 0.1:
            failures.append(f"advection, t = {time}, x = {x}: T = {t}, expected {expected}")
    print(f"advection: largest difference {worst:.4f} C at t = {time}")
    for row in mk.blocks(os.path.join(folder, "advection.ele"))[-1][2]:
        vx, vy, vz = row[4:7]
        if abs(vx - Q / POR) > 1e-3 * Q / POR or abs(vy) > 1e-6 * vx or abs(vz) > 1e-6 * vx:
            failures.append(f"advection, element {row[0]:.0f}: velocity {row[4:7]}, "
                            f"expected ({Q / POR}, 0, 0)")

# 3. Solute and heat together (a tracer and the energy species), 2-D strip,
#    direct solver: each species keeps its own storage, advection and
#    dispersion terms.
ALPHA3, DT3 = 0.05, 250.0
m = energy_model("A tracer and heat along a strip")
m.kind = "BOTH"
m.visc = 0.0  # base viscosity: the temperature law alone
m.species = [mk.Species("Tracer", sigmaw=1.0e-9, initial=0.0, critu=1.0e-8),
             mk.Species("ENERGY", sigmaw=SIGMAW, visc0=1.0, initial=T0, critu=1.0e-8)]
m.box_2d([LENGTH * i / 100 for i in range(101)], [0.0, WIDTH], 1.0, POR,
         lambda e, c: [1.0e-11, 1.0e-11, 0.0, ALPHA3, ALPHA3, ALPHA3, ALPHA3], order="yx")
inlet = m.nodes_where(lambda x, y: x == 0.0)
m.fluid_sources = [(n, RHO * Q * WIDTH / len(inlet), [1.0, T1]) for n in inlet]
m.specified_pressures = [(n, 0.0, [0.0, T0]) for n in m.nodes_where(lambda x, y: x == LENGTH)]
m.pbcfac = 1.0e-3
m.species[0].specified = [(n, 1.0) for n in inlet]
m.species[1].specified = [(n, T1) for n in inlet]
m.itrmax, m.critp = 20, 1.0e-6
m.maxstp, m.delt, m.timmax = 400, DT3, 1.0e5
m.ncolpr = m.lcolpr = m.nprcyc = 400
folder = checks.run(m, "both")
if folder:
    v = Q / POR
    vt = POR * RHO * CW * v / RHOC
    dt = (laws["average"] + POR * RHO * CW * ALPHA3 * v) / RHOC
    step, time, rows = mk.blocks(os.path.join(folder, "both.nod"))[-1]
    worst = [0.0, 0.0]
    for n, x, y, p, c, t in rows:
        if x > 1.5:
            continue
        expected = [mk.ogata_banks(x, time, v, ALPHA3 * v + 1.0e-9),
                    T0 + (T1 - T0) * mk.ogata_banks(x, time, vt, dt)]
        for k, (got, scale) in enumerate(((c, 1.0), (t, T1 - T0))):
            worst[k] = max(worst[k], abs(got - expected[k]) / scale)
            if abs(got - expected[k]) > 0.02 * scale:
                failures.append(f"tracer and heat, species {k + 1}, x = {x}: {got}, "
                                f"expected {expected[k]}")
    print(f"tracer and heat: largest differences {worst[0]:.4f} (tracer), "
          f"{worst[1] * (T1 - T0):.4f} C")

# 4. Heat produced in the water and in the grains of a closed box: the
#    temperature rises at (porosity rho gf + (1 - porosity) rhos gs) / (rho c).
GF, GS = 1.0e-3, 2.0e-4  # W per kg of water, W per kg of grains
m = energy_model("Heat production in a closed box")
m.box_2d([0.0, 0.5, 1.0], [0.0, 0.5], 1.0, POR, lambda e, c: [1.0e-12, 1.0e-12] + [0.0] * 5)
m.species[0].prod = (GF, GS, 0.0, 0.0)
m.specified_pressures = [(1, 0.0, [T0])]
m.steady_flow = True
m.maxstp, m.delt, m.timmax = 10, 1.0e4, 1.0e5
m.ncolpr = m.lcolpr = m.nprcyc = 5
folder = checks.run(m, "production")
if folder:
    rate = (POR * RHO * GF + (1.0 - POR) * RHOS * GS) / RHOC
    for step, time, rows in mk.blocks(os.path.join(folder, "production.nod")):
        for n, x, y, p, t in rows:
            if abs(t - (T0 + rate * time)) > 1e-6 * t:
                failures.append(f"production, t = {time}, node {n:.0f}: T = {t}, "
                                f"expected {T0 + rate * time}")
    print(f"production: {rate * 1.0e5:.6f} C in 1e5 s")

checks.finish()
