"""The tidal section of the one-pass remarks: its model, for the case's
check and for bench/one_pass_tide.py.  The reaction script is tide.kri
beside this file; ET_INP replaces the model kit's ET.INP."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "modelkit"))
import modelkit as mk  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tide.kri")
ET_INP = """# A tide of 0.5 m and 6 hours about a sea level of 3 m; sea water 0.035.
0.5 0.0 21600.0 0.0 3.0 0.0 0.035
0.05 1.0 2.0 0.05 1.0 2.0
0.0 0 0.0 2 0.0
0.0 0.0 0.0
"""
NAMES = ["H2O", "H", "O", "Charge", "Cl", "Na"]
GROUND = mk.salt_water(1.0, NAMES)
POR, RHOW = 0.25, 1000.0
LEVEL, T_GROUND, T_SEA = 3.0, 20.0, 15.0
# The density grows with chloride (1280 kg/m3 per mass fraction) and falls
# with the temperature (0.2 kg/m3 per C from 20 C).
LAW = {"Cl": (1280.0, 0.0), "ENERGY": (-0.2, T_GROUND)}
WELL = 1.0e-3  # kg/s of ground water injected at the foot of the inland side


def tide(name, itrmax, steps=48, dt=1800.0):
    """A section 20 m long and 4 m high (11 x 9 nodes), unsaturated above a
    water table at 3 m, its sea side under a tide, its inland side held at a
    fresh-water head of 3.2 m, a well injecting ground water; outer
    iterations to CRITP 1e-3 Pa where `itrmax` is above 1.  m.law lists the
    density law as (node-file column, DRWDU, URHOW0)."""
    m = mk.Model(name, kind="BOTH")
    m.cw, m.cs, m.rhos, m.sigmas, m.rhow0 = 4182.0, 900.0, 2650.0, 3.0, RHOW
    m.box_2d([2.0 * i for i in range(11)], [0.5 * j for j in range(9)], 1.0, POR,
             lambda e, c: [1.0e-11, 1.0e-11, 0.0, 0.5, 0.5, 0.05, 0.05])
    m.unsaturated, m.swcc, m.gravity = True, (0.05, 1.0, 2.0) * 2, (0.0, -9.8)
    m.species = [mk.Species(n, sigmaw=1.0e-9, initial=GROUND[k], critu=1.0e-9)
                 for k, n in enumerate(NAMES)]
    m.species.append(mk.Species("ENERGY", sigmaw=0.6, visc0=1.0, initial=T_GROUND, critu=1.0e-3))
    m.law = []
    for k, sp in enumerate(m.species):
        if sp.name in LAW:
            sp.drwdu, sp.urhow0 = LAW[sp.name]
            m.law.append((4 + k, sp.drwdu, sp.urhow0))
    m.initial_pressure = [RHOW * 9.8 * (LEVEL - y) for (x, y, z, p) in m.nodes]
    ground = list(GROUND) + [T_GROUND]
    inland = m.nodes_where(lambda x, y: x == 0.0 and y <= LEVEL + 0.2)
    sea = m.nodes_where(lambda x, y: x == 20.0)
    m.specified_pressures = ([(n, RHOW * 9.8 * (LEVEL + 0.2 - m.nodes[n - 1][1]), ground)
                              for n in inland] +
                             [(-n, 0.0, [0.0] * len(NAMES) + [T_SEA]) for n in sea])
    m.fluid_sources = [(m.node_at(2.0, 0.0), WELL, ground)]
    m.pbcfac = 1.0e-2
    m.maxstp, m.delt = steps, dt
    m.itrmax, m.critp = itrmax, 1.0e-3
    m.cbudg, m.node_columns = "Y", "N X Y P U S"
    return m


def passed(m, folder, durations):
    """What passed over the run (kg): the specified pressures' file, the
    sources' rates of the input and the fluid budget's reactions' column,
    net and what entered; None where the files hold not one record a step."""
    boundary = mk.table(os.path.join(folder, "NODEWISE_FLUID_MSSS.DAT"))
    fluid = mk.table(os.path.join(folder, "TOTAL_FLUID_MASS.DAT"))
    npbc = len(m.specified_pressures)
    if len(boundary) != npbc * len(durations) or len(fluid) != len(durations):
        return None
    net = entered = 0.0
    for j, dt in enumerate(durations):
        flows = [r[1] for r in boundary[j * npbc:(j + 1) * npbc]] + [q for _, q, _ in
                                                                    m.fluid_sources]
        net += dt * (sum(flows) + fluid[j][12])
        entered += dt * sum(q for q in flows if q > 0.0)
    return net, entered
