// Entities of every reactant kind with a value other than the default in
// every field of their raw forms, for the tests of dumps and re-reads.
#pragma once

#include <string>

#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/Kinetics.h"
#include "engine/classes/Mix.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Solution.h"
#include "engine/classes/Surface.h"
#include "engine/classes/Temperature.h"

namespace kestrim::test::full {

using Map = cxxNameCoef::map_type;

// Builds the solution in full. Values such as 12.345678901234 carry 14 significant digits, so a
// dump that writes fewer digits brings back a different number. Each builder here returns its
// entity by value, so a test can change its copy without touching another test's.
inline cxxSolution full_solution() {
  cxxSolution s;
  s.n_user = s.n_user_end = 7;
  // The comma and the spaces belong to the description: a reader that stops at the first word or
  // at a comma loses the rest.
  s.description = "sea water, sampled 3 m below";
  s.pressure = 3.7;
  s.potential = 0.125;
  s.tc = 12.345678901234;
  s.ph = 8.1234567890123;
  s.pe = -3.25;
  s.mu = 0.67123456789012;
  s.ah2o = 0.98123;
  s.total_h = 111.01234567891;
  s.total_o = 55.612345678901;
  s.cb = -1.5e-5;
  s.mass_water = 0.9876;
  s.density = 1.0234;
  s.soln_vol = 1.0123;
  s.total_alkalinity = 2.4e-3;
  // "Temp" spells an option of the block: as a total it must stay a total.
  s.totals = cxxNameCoef(Map{{"Ca", 0.0104},
                             {"Cl", 0.566},
                             {"Fe(2)", 1.2e-9},
                             {"Fe(3)", 3.4e-10},
                             {"Temp", 1e-6},
                             {std::string(30, 'X'), 2e-12}});
  // The second argument records the kind of the list. These are logarithms and may be negative,
  // unlike the amounts in the totals, so the kind has to go along with the values.
  s.activities = cxxNameCoef(Map{{"Ca", -2.9}, {"Cl", -0.38}, {"E", -3.25}, {"H(1)", -8.12}},
                             cxxNameCoef::kind_log_activities);
  s.gammas = cxxNameCoef(Map{{"Ca+2", 0.25}, {"Cl-", 0.63}}, cxxNameCoef::kind_gammas);
  cxxSolutionIsotope c13;
  c13.isotope_name = "13C";
  c13.elt_name = "C";
  c13.isotope_number = 13;
  c13.total = 2.1e-3;
  c13.ratio = -12.5;
  c13.ratio_uncertainty = 0.15;
  c13.ratio_uncertainty_defined = true;
  c13.x_ratio_uncertainty = 0.05;
  c13.coef = 1.25;
  // The second isotope starts as a copy of the first, so total, x_ratio_uncertainty and coef are
  // the same in both. Its ratio_uncertainty also stays at 0.15 while the flag that says it is
  // defined turns false, which keeps flag and number apart as two separate facts.
  cxxSolutionIsotope h2 = c13;
  h2.isotope_name = "2H";
  h2.elt_name = "H";
  h2.isotope_number = 2;
  h2.ratio = -55;
  h2.ratio_uncertainty_defined = false;
  // Each key repeats the isotope_name of its value; change both together.
  s.isotopes = {{"13C", c13}, {"2H", h2}};
  s.species_map = {{1, 0.0101}, {17, 3.3e-9}};
  s.log_gamma_map = {{1, -0.602}, {17, -0.11}};
  // The three species maps share the keys 1 and 17. These values are the base-10 logarithms of
  // species_map: 0.0101 gives -1.9957 and 3.3e-9 gives -8.48.
  s.log_molalities_map = {{1, -1.9957}, {17, -8.48}};
  return s;
}

// Element totals whose names spell options of the lists they stand in ("La"
// after an exchanger's "-la", "Si" after a phase's "-si") stay totals.
inline cxxExchange full_exchange() {
  cxxExchange e;
  e.n_user = e.n_user_end = 5;
  e.description = "clay";
  e.pitzer_exchange_gammas = false;
  e.n_solution = 3;
  cxxExchComp x;
  x.formula = "X";
  x.totals = cxxNameCoef(Map{{"Ca", 0.02}, {"La", 1e-4}, {"Na", 0.0112345678901}, {"X", 0.05}});
  x.la = -1.25;
  x.charge_balance = 1.5e-9;
  x.phase_name = "Calcite";
  x.phase_proportion = 0.125;
  x.formula_z = -1;
  // The copy keeps la, charge_balance, phase_proportion and formula_z. It swaps the phase name for
  // a rate name, so one component is tied to a phase and the other to a rate, and neither to both.
  cxxExchComp y = x;
  y.formula = "Y";
  y.totals = cxxNameCoef(Map{{"K", 0.003}, {"Y", 0.003}});
  y.phase_name.clear();
  y.rate_name = "Organic_C";
  e.exchange_comps = {x, y};
  // Set by hand, not summed from the components: Na, La, K and Y are left out, so totals
  // recomputed from the components would not equal these.
  e.totals = cxxNameCoef(Map{{"Ca", 0.02}, {"Charge", 1.5e-9}, {"X", 0.05}});
  return e;
}

inline cxxPPassemblage full_pp_assemblage() {
  cxxPPassemblage pp;
  pp.n_user = pp.n_user_end = 6;
  pp.description = "minerals";
  cxxPPassemblageComp calcite;
  calcite.name = "Calcite";
  calcite.si = 0.5;
  calcite.si_org = 0.25;
  calcite.moles = 3.3;
  calcite.delta = 1e-3;
  calcite.initial_moles = 2.2;
  calcite.force_equality = true;
  calcite.dissolve_only = true;
  // The totals follow from the moles: 3.3 mol of CaCO3 hold 3.3 C, 3.3 Ca and 3 * 3.3 = 9.9 O.
  calcite.totals = cxxNameCoef(Map{{"C", 3.3}, {"Ca", 3.3}, {"O", 9.9}});
  // Gypsum inherits dissolve_only from calcite, so it has to be cleared before precipitate_only
  // stands alone. Its totals are emptied to cover a component with an empty list.
  cxxPPassemblageComp gypsum = calcite;
  gypsum.name = "Gypsum";
  gypsum.add_formula = "CaSO4";
  gypsum.dissolve_only = false;
  gypsum.precipitate_only = true;
  gypsum.totals = cxxNameCoef();
  // Copied from calcite and not from gypsum, so it has no add_formula and is still dissolve_only.
  cxxPPassemblageComp quartz = calcite;
  quartz.name = "Quartz";
  quartz.force_equality = false;
  quartz.totals = cxxNameCoef(Map{{"O", 2}, {"Si", 1}});
  pp.pp_assemblage_comps = {{"Calcite", calcite}, {"Gypsum", gypsum}, {"Quartz", quartz}};
  pp.eltList = cxxNameCoef(Map{{"C", 1}, {"Ca", 2}, {"O", 7}, {"S", 1}, {"Si", 1}});
  pp.assemblage_totals = cxxNameCoef(Map{{"C", 3.3}, {"Si", 3.3}});
  return pp;
}

inline cxxSurface full_surface() {
  cxxSurface s;
  s.n_user = s.n_user_end = 8;
  s.description = "iron oxide";
  s.new_def = true;
  s.type = cxxSurface::type_cd_music;
  s.dl_type = cxxSurface::dl_integrated;
  s.sites_units = cxxSurface::units_density;
  s.only_counter_ions = true;
  s.thickness = 2.5e-8;
  s.debye_lengths = 1.5;
  s.DDL_viscosity = 1.25;
  s.DDL_limit = 0.9;
  s.transport = true;
  s.solution_equilibria = true;
  s.n_solution = 4;
  s.totals = cxxNameCoef(Map{{"Charge", -0.2}, {"Hfo_s", 0.005}});
  cxxSurfaceComp strong;
  strong.formula = "Hfo_sOH";
  strong.formula_z = 0.5;
  strong.moles = 0.005;
  strong.totals = cxxNameCoef(Map{{"H", 0.005}, {"Hfo_s", 0.005}, {"O", 0.005}});
  strong.la = -3.5;
  strong.charge_name = "Hfo";
  strong.charge_balance = 0.1;
  strong.phase_name = "Ferrihydrite";
  strong.phase_proportion = 0.005;
  strong.Dw = 1e-11;
  strong.master_element = "Hfo_s";
  // As with the exchanger, the copy trades the phase name for a rate name. Both components keep
  // charge_name "Hfo" and so share one charge plane.
  cxxSurfaceComp weak = strong;
  weak.formula = "Hfo_wOH";
  weak.phase_name.clear();
  weak.rate_name = "Ferrihydrite_k";
  weak.master_element = "Hfo_w";
  s.surface_comps = {strong, weak};
  cxxSurfaceCharge plane;
  plane.name = "Hfo";
  plane.specific_area = 600;
  plane.grams = 88;
  plane.charge_balance = -0.3;
  plane.mass_water = 0.01;
  plane.la_psi = 0.75;
  plane.capacitance0 = 1.1;
  plane.capacitance1 = 4.5;
  plane.diffuse_layer_totals = cxxNameCoef(Map{{"Ca", 1e-5}, {"Cl", 2e-5}});
  // The four sigmas cancel: 0.01 + 0.02 + 0.03 - 0.06 = 0.
  plane.sigma0 = 0.01;
  plane.sigma1 = 0.02;
  plane.sigma2 = 0.03;
  plane.sigmaddl = -0.06;
  // Keys and values are all exact in binary, so even short decimal output gives back the same keys
  // and the same three numbers under each.
  plane.g_map = {{-2.0, {0.5, 0.25, 0.125}}, {1.0, {1.5, 0.75, 3.25}}};
  plane.diffuse_layer_species = {{3, 0.1}, {12, 1e-3}};
  cxxSurfaceCharge other = plane;
  other.name = "Goe";
  other.g_map.clear();
  other.diffuse_layer_species.clear();
  // No component names "Goe", and it stands first. Code that paired components and planes by
  // position instead of by charge_name would pick the wrong plane. Its two cleared maps cover a
  // plane without diffuse layer data.
  s.surface_charges = {other, plane};
  return s;
}

inline cxxGasPhase full_gas_phase() {
  cxxGasPhase g;
  g.n_user = g.n_user_end = 9;
  g.description = "soil air";
  g.type = cxxGasPhase::fixed_volume;
  g.total_p = 2.5;
  g.volume = 3.5;
  g.new_def = true;
  g.solution_equilibria = true;
  g.n_solution = 2;
  g.temperature = 300.15;
  g.total_moles = 0.1;
  g.v_m = 24.5;
  g.pr_in = true;
  // The amounts agree with the gases below: 0.09 mol N2 give 0.18 N, 0.01 mol CO2 give 0.01 C and
  // 0.02 O, and the two gases add up to total_moles, 0.1.
  g.totals = cxxNameCoef(Map{{"C", 0.01}, {"N", 0.18}, {"O", 0.02}});
  cxxGasComp n2;  // gases keep their order
  n2.phase_name = "N2(g)";
  n2.moles = 0.09;
  n2.p_read = 0.78;
  n2.initial_moles = 0.08;
  n2.p = 0.79;
  n2.phi = 0.99;
  // The fugacity is p * phi: 0.79 * 0.99 = 0.7821.
  n2.f = 0.7821;
  cxxGasComp co2 = n2;
  co2.phase_name = "CO2(g)";
  co2.moles = 0.01;
  // Alphabetical order would put CO2(g) first, so sorting the gases on the way shows up as a
  // difference.
  g.gas_comps = {n2, co2};
  return g;
}

inline cxxSSassemblage full_ss_assemblage() {
  cxxSSassemblage a;
  a.n_user = a.n_user_end = 10;
  a.description = "carbonates";
  a.new_def = true;
  a.totals = cxxNameCoef(Map{{"C", 0.5}, {"Ca", 0.3}, {"Fe", 0.2}});
  cxxSS ss;
  ss.name = "Ca_Fe_carbonate";
  ss.ag0 = 1.5;
  ss.ag1 = -0.5;
  ss.a0 = 0.6;
  ss.a1 = -0.2;
  ss.miscibility = true;
  ss.spinodal = true;
  ss.tk = 310.15;
  ss.xb1 = 0.1;
  ss.xb2 = 0.9;
  ss.input_case = 3;
  ss.p = {0.1, 0.9, 0.25, -0.75};
  ss.total_moles = 0.5;
  ss.dn = 1e-6;
  ss.ss_in = true;
  ss.totals = cxxNameCoef(Map{{"C", 0.5}});
  cxxSScomp calcite;
  calcite.name = "Calcite";
  calcite.moles = 0.3;
  calcite.initial_moles = 0.29;
  calcite.init_moles = 0.28;
  calcite.delta = 0.01;
  calcite.fraction_x = 0.6;
  calcite.log10_lambda = -0.05;
  calcite.log10_fraction_x = -0.22;
  calcite.dn = 1e-3;
  calcite.dnc = 2e-3;
  calcite.dnb = 3e-3;
  cxxSScomp siderite = calcite;
  siderite.name = "Siderite";
  siderite.moles = 0.2;
  // Not in alphabetical order either. The moles add up to ss.total_moles: 0.2 + 0.3 = 0.5.
  ss.ss_comps = {siderite, calcite};
  // A copy with a single component and a negative input_case, so that the sign has to survive too.
  cxxSS second = ss;
  second.name = "Ba_Sr_sulfate";
  second.ss_comps = {calcite};
  second.input_case = -1;
  // The keys are taken from the names, so the two cannot drift apart.
  a.ss_map = {{ss.name, ss}, {second.name, second}};
  return a;
}

inline cxxKinetics full_kinetics() {
  cxxKinetics k;
  k.n_user = k.n_user_end = 12;
  k.description = "weathering";
  // Seven steps from 514.2857... to 3600. All but the last are sevenths with no exact decimal or
  // binary form, so they test the number of digits written.
  for (int i = 1; i <= 7; ++i) k.steps.push_back(i * 3600.0 / 7);
  k.count = 7;
  k.equal_increments = true;
  k.step_divide = 10;
  k.rk = 6;
  k.bad_step_max = 300;
  k.use_cvode = true;
  k.cvode_steps = 50;
  k.cvode_order = 4;
  k.last_step = 420.5;
  // Two reactants: the Jacobian of their rates, column by column.
  k.jacobian = {-0.125, 3.5e-7, 2.25e-3, -41.0 / 3.0};
  k.totals = cxxNameCoef(Map{{"C", 1e-5}, {"Ca", 1e-5}});
  cxxKineticsComp calcite;
  calcite.rate_name = "Calcite";
  // "Tol" is the name of a coefficient here, although it reads like the tol field set below; the
  // two must not be mixed up.
  calcite.namecoef = cxxNameCoef(Map{{"CaCO3", 1}, {"Tol", 0.5}}, cxxNameCoef::kind_pairs);
  calcite.tol = 1e-7;
  calcite.m = 2;
  calcite.m0 = 3;
  calcite.d_params = {1, 2.5, -3, 4e-5, 5, 6, 7.125};
  calcite.moles = 1e-4;
  calcite.initial_moles = 2e-4;
  // Pyrite keeps calcite's numbers but has no d_params, which covers an empty parameter list. It
  // goes first in kinetics_comps, out of alphabetical order.
  cxxKineticsComp pyrite = calcite;
  pyrite.rate_name = "Pyrite";
  pyrite.namecoef = cxxNameCoef(Map{{"FeS2", 1}}, cxxNameCoef::kind_pairs);
  pyrite.d_params.clear();
  k.kinetics_comps = {pyrite, calcite};
  return k;
}

inline cxxMix full_mix() {
  cxxMix mix;
  mix.n_user = mix.n_user_end = 4;
  mix.description = "blend";
  // A solution number may be negative, so a reader must not take the leading minus of "-2" for the
  // start of an option.
  mix.fractions = {{-2, 1e-5}, {1, 0.25}, {3, 0.75}};
  return mix;
}

inline cxxTemperature full_temperature() {
  cxxTemperature t;
  t.n_user = t.n_user_end = 3;
  t.description = "heating";
  t.temps = {15.5, 85.25};
  // With equal increments the two temps are the ends and count_temps the number of points: step 2
  // lies at 15.5 + 69.75 / 6 = 27.125.
  t.count_temps = 7;
  t.equal_increments = true;
  return t;
}

inline cxxPressure full_pressure() {
  cxxPressure p;
  p.n_user = p.n_user_end = 2;
  p.description = "loading";
  p.pressures = {1.5, 250.75};
  // The pressure schedule calls this field count, where the temperature schedule has count_temps.
  p.count = 5;
  p.equal_increments = true;
  return p;
}

inline cxxReaction full_reaction() {
  cxxReaction r;
  r.n_user = r.n_user_end = 11;
  r.description = "titration";
  r.reactant_list =
      cxxNameCoef(Map{{"Calcite", 1}, {"NaCl", 0.5}, {"Units", 2}}, cxxNameCoef::kind_pairs);
  // Reactants and elements are two lists of different kinds: above, formulas with their
  // coefficients, where "Units" must stay a reactant and not set the units; here, plain element
  // amounts.
  r.element_list = cxxNameCoef(Map{{"C", 1}, {"Ca", 1}, {"O", 3}});
  // Twelve steps spread over three rows of the raw form: write_raw puts five in the first row, six
  // in the second and the last one in the third.
  for (int i = 1; i <= 12; ++i) r.steps.push_back(i * 1.0e-4 / 3);
  // With equal_increments set, step_count() returns this 4 and not the length of steps.
  r.count_steps = 4;
  r.equal_increments = true;
  r.units = "mmol";
  return r;
}

}  // namespace kestrim::test::full
