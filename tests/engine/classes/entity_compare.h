// Member-by-member comparison of entities of every kind, reals equal to 14
// significant digits: for the tests of dumps and re-reads.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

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
#include "engine/engine_test_support.h"

namespace kestrim::test {

// Compares two entities of one kind member by member and reports the differences as test failures.
// A test calls expect_same_entity, whose overload follows from the type of the entity; it checks
// the numbers and description through expect_same_number, flags, names and counts for exact
// equality, and reals through expect_same. Containers are checked for size before they are walked.
// A failed size check ends only the function it stands in, so a caller goes on with its next
// member. A member not named here is not compared, so a new one needs a line in its overload.
inline void expect_same(double a, double b, const char* what) {
  EXPECT_TRUE(same14(a, b)) << what << ": " << a << " vs " << b;
}

inline void expect_same(const std::vector<double>& a, const std::vector<double>& b,
                        const char* what) {
  // Unequal sizes end the function here, which keeps b[i] below in range. The elements are then
  // compared by position, so {1, 2} and {2, 1} differ twice.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) expect_same(a[i], b[i], what);
}

template <class Key>
void expect_same(const std::map<Key, double>& a, const std::map<Key, double>& b,
                 const char* what) {
  // Only the end of a is tested in the loop, so equal sizes are what stops ib from running past
  // the end of b.
  ASSERT_EQ(a.size(), b.size()) << what;
  // Both maps are sorted by key, so equal maps give equal keys at each step. With {A, B} against
  // {A, C} the second step reports the key and still compares the two values.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first) << what;
    // The arguments are plain doubles, so the compiler finds only overloads declared above this
    // template. The overload for two doubles therefore has to stay ahead of it.
    expect_same(ia->second, ib->second, what);
  }
}

inline void expect_same(const cxxNameCoef& a, const cxxNameCoef& b, const char* what) {
  // The kind is checked besides the entries, as two lists with the same names and numbers but
  // different kinds are not the same.
  EXPECT_EQ(a.kind, b.kind) << what;
  expect_same(a.entries(), b.entries(), what);
}

// Takes the base class by reference, so the overloads below can pass their entities as they are.
// It looks only at the range of user numbers and the description, which are compared exactly.
inline void expect_same_number(const cxxNumKeyword& a, const cxxNumKeyword& b) {
  EXPECT_EQ(a.n_user, b.n_user);
  EXPECT_EQ(a.n_user_end, b.n_user_end);
  EXPECT_EQ(a.description, b.description);
}

inline void expect_same_entity(const cxxMix& a, const cxxMix& b) {
  expect_same_number(a, b);
  expect_same(a.fractions, b.fractions, "fractions");
}

inline void expect_same_entity(const cxxTemperature& a, const cxxTemperature& b) {
  expect_same_number(a, b);
  expect_same(a.temps, b.temps, "temps");
  // The count is a member of its own and is not taken from the length of temps, so lists that
  // agree can still fail here. The same holds for the counts of pressures, reaction steps and
  // kinetics.
  EXPECT_EQ(a.count_temps, b.count_temps);
  EXPECT_EQ(a.equal_increments, b.equal_increments);
}

inline void expect_same_entity(const cxxPressure& a, const cxxPressure& b) {
  expect_same_number(a, b);
  expect_same(a.pressures, b.pressures, "pressures");
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.equal_increments, b.equal_increments);
}

inline void expect_same_entity(const cxxReaction& a, const cxxReaction& b) {
  expect_same_number(a, b);
  expect_same(a.reactant_list, b.reactant_list, "reactant_list");
  expect_same(a.element_list, b.element_list, "element_list");
  expect_same(a.steps, b.steps, "steps");
  EXPECT_EQ(a.count_steps, b.count_steps);
  EXPECT_EQ(a.equal_increments, b.equal_increments);
  EXPECT_EQ(a.units, b.units);
}

inline void expect_same_entity(const cxxSolution& a, const cxxSolution& b) {
  expect_same_number(a, b);
  // Only the first entry has to spell out std::tuple: it fixes the type of the whole list, and the
  // bare braces after it are converted to that type. A further real member needs just one more row
  // with both values and its name.
  for (auto [x, y, what] : {std::tuple{a.pressure, b.pressure, "pressure"},
                            {a.potential, b.potential, "potential"},
                            {a.tc, b.tc, "tc"},
                            {a.ph, b.ph, "ph"},
                            {a.pe, b.pe, "pe"},
                            {a.mu, b.mu, "mu"},
                            {a.ah2o, b.ah2o, "ah2o"},
                            {a.total_h, b.total_h, "total_h"},
                            {a.total_o, b.total_o, "total_o"},
                            {a.cb, b.cb, "cb"},
                            {a.mass_water, b.mass_water, "mass_water"},
                            {a.density, b.density, "density"},
                            {a.soln_vol, b.soln_vol, "soln_vol"},
                            {a.total_alkalinity, b.total_alkalinity, "total_alkalinity"}})
    expect_same(x, y, what);
  expect_same(a.totals, b.totals, "totals");
  expect_same(a.activities, b.activities, "activities");
  expect_same(a.gammas, b.gammas, "gammas");
  expect_same(a.species_map, b.species_map, "species_map");
  expect_same(a.log_gamma_map, b.log_gamma_map, "log_gamma_map");
  expect_same(a.log_molalities_map, b.log_molalities_map, "log_molalities_map");
  // Equal sizes together with the lookup of each name of a in b show that both hold the same
  // isotopes; either check alone would let an extra one in b or a renamed one pass.
  ASSERT_EQ(a.isotopes.size(), b.isotopes.size());
  for (const auto& [name, x] : a.isotopes) {
    // Has to come before at(), which throws std::out_of_range for a name that is absent. A failure
    // here leaves the whole function, so the isotopes after it are not compared.
    ASSERT_EQ(b.isotopes.count(name), 1u) << name;
    const auto& y = b.isotopes.at(name);
    EXPECT_EQ(x.isotope_name, y.isotope_name);
    EXPECT_EQ(x.elt_name, y.elt_name);
    EXPECT_EQ(x.ratio_uncertainty_defined, y.ratio_uncertainty_defined);
    expect_same(x.isotope_number, y.isotope_number, "isotope_number");
    expect_same(x.total, y.total, "isotope total");
    expect_same(x.ratio, y.ratio, "ratio");
    // An uncertainty that is not defined carries no meaning, so its value may differ: with the
    // flag off, 0 against 0.5 passes. If only one side has the flag set, the check of the flags
    // above has already failed.
    if (x.ratio_uncertainty_defined)
      expect_same(x.ratio_uncertainty, y.ratio_uncertainty, "ratio_uncertainty");
    expect_same(x.x_ratio_uncertainty, y.x_ratio_uncertainty, "x_ratio_uncertainty");
    expect_same(x.coef, y.coef, "coef");
  }
}


// Compares pairs of numbers given as {a, b, name}.
inline void expect_same_numbers(
    std::initializer_list<std::tuple<double, double, const char*>> numbers) {
  // The failure text holds the member's name and both values but not which component they belong
  // to. In the loops below, the checks of formula or name made just before help to tell components
  // apart.
  for (auto [x, y, what] : numbers) expect_same(x, y, what);
}

inline void expect_same_entity(const cxxExchange& a, const cxxExchange& b) {
  expect_same_number(a, b);
  EXPECT_EQ(a.pitzer_exchange_gammas, b.pitzer_exchange_gammas);
  EXPECT_EQ(a.new_def, b.new_def);
  EXPECT_EQ(a.solution_equilibria, b.solution_equilibria);
  EXPECT_EQ(a.n_solution, b.n_solution);
  expect_same(a.totals, b.totals, "totals");
  // Exchangers are matched by position, so the order is part of what must agree. The same two
  // components in swapped order fail on their formulas, even if nothing else changed.
  ASSERT_EQ(a.exchange_comps.size(), b.exchange_comps.size());
  for (std::size_t i = 0; i < a.exchange_comps.size(); ++i) {
    const cxxExchComp& x = a.exchange_comps[i];
    const cxxExchComp& y = b.exchange_comps[i];
    EXPECT_EQ(x.formula, y.formula);
    EXPECT_EQ(x.phase_name, y.phase_name);
    EXPECT_EQ(x.rate_name, y.rate_name);
    expect_same(x.totals, y.totals, "exchanger totals");
    expect_same_numbers({{x.la, y.la, "la"},
                         {x.charge_balance, y.charge_balance, "charge_balance"},
                         {x.phase_proportion, y.phase_proportion, "phase_proportion"},
                         {x.formula_z, y.formula_z, "formula_z"}});
  }
}

inline void expect_same_entity(const cxxPPassemblage& a, const cxxPPassemblage& b) {
  expect_same_number(a, b);
  EXPECT_EQ(a.new_def, b.new_def);
  expect_same(a.eltList, b.eltList, "eltList");
  expect_same(a.assemblage_totals, b.assemblage_totals, "assemblage_totals");
  ASSERT_EQ(a.pp_assemblage_comps.size(), b.pp_assemblage_comps.size());
  // Components are found by key, not by position. Each one also carries its own name, checked
  // separately because it could differ from the key it is stored under.
  for (const auto& [key, x] : a.pp_assemblage_comps) {
    ASSERT_EQ(b.pp_assemblage_comps.count(key), 1u) << key;
    const cxxPPassemblageComp& y = b.pp_assemblage_comps.at(key);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.add_formula, y.add_formula);
    EXPECT_EQ(x.force_equality, y.force_equality);
    EXPECT_EQ(x.dissolve_only, y.dissolve_only);
    EXPECT_EQ(x.precipitate_only, y.precipitate_only);
    expect_same(x.totals, y.totals, "phase totals");
    // The starting amount and the present one are compared apart, as are si and si_org, so a value
    // copied into the wrong member of a pair shows up unless the two happen to be equal.
    expect_same_numbers({{x.si, y.si, "si"},
                         {x.si_org, y.si_org, "si_org"},
                         {x.moles, y.moles, "moles"},
                         {x.delta, y.delta, "delta"},
                         {x.initial_moles, y.initial_moles, "initial_moles"}});
  }
}

inline void expect_same_entity(const cxxSurface& a, const cxxSurface& b) {
  expect_same_number(a, b);
  EXPECT_EQ(a.new_def, b.new_def);
  EXPECT_EQ(a.tidied, b.tidied);
  // The settings from here down to n_solution are compared exactly, as a different type or unit
  // gives the numbers that follow another meaning.
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.dl_type, b.dl_type);
  EXPECT_EQ(a.sites_units, b.sites_units);
  EXPECT_EQ(a.only_counter_ions, b.only_counter_ions);
  EXPECT_EQ(a.transport, b.transport);
  EXPECT_EQ(a.solution_equilibria, b.solution_equilibria);
  EXPECT_EQ(a.n_solution, b.n_solution);
  expect_same_numbers({{a.thickness, b.thickness, "thickness"},
                       {a.debye_lengths, b.debye_lengths, "debye_lengths"},
                       {a.DDL_viscosity, b.DDL_viscosity, "DDL_viscosity"},
                       {a.DDL_limit, b.DDL_limit, "DDL_limit"}});
  expect_same(a.totals, b.totals, "totals");
  // The sites and the charges are two separate vectors. If the sizes differ here, the function
  // ends and the charges further down are not looked at, so one failure can hide others.
  ASSERT_EQ(a.surface_comps.size(), b.surface_comps.size());
  for (std::size_t i = 0; i < a.surface_comps.size(); ++i) {
    const cxxSurfaceComp& x = a.surface_comps[i];
    const cxxSurfaceComp& y = b.surface_comps[i];
    EXPECT_EQ(x.formula, y.formula);
    EXPECT_EQ(x.charge_name, y.charge_name);
    EXPECT_EQ(x.phase_name, y.phase_name);
    EXPECT_EQ(x.rate_name, y.rate_name);
    EXPECT_EQ(x.master_element, y.master_element);
    expect_same(x.totals, y.totals, "site totals");
    expect_same_numbers({{x.formula_z, y.formula_z, "formula_z"},
                         {x.moles, y.moles, "moles"},
                         {x.la, y.la, "la"},
                         {x.charge_balance, y.charge_balance, "charge_balance"},
                         {x.phase_proportion, y.phase_proportion, "phase_proportion"},
                         {x.Dw, y.Dw, "Dw"}});
  }
  // This check guards the second walk by position. A site refers to its charge by charge_name,
  // compared above, while the charges themselves are compared by their place in the vector.
  ASSERT_EQ(a.surface_charges.size(), b.surface_charges.size());
  for (std::size_t i = 0; i < a.surface_charges.size(); ++i) {
    const cxxSurfaceCharge& x = a.surface_charges[i];
    const cxxSurfaceCharge& y = b.surface_charges[i];
    EXPECT_EQ(x.name, y.name);
    expect_same(x.diffuse_layer_totals, y.diffuse_layer_totals, "diffuse_layer_totals");
    expect_same(x.diffuse_layer_species, y.diffuse_layer_species, "diffuse_layer_species");
    expect_same_numbers({{x.specific_area, y.specific_area, "specific_area"},
                         {x.grams, y.grams, "grams"},
                         {x.charge_balance, y.charge_balance, "charge_balance"},
                         {x.mass_water, y.mass_water, "mass_water"},
                         {x.la_psi, y.la_psi, "la_psi"},
                         {x.capacitance0, y.capacitance0, "capacitance0"},
                         {x.capacitance1, y.capacitance1, "capacitance1"},
                         {x.sigma0, y.sigma0, "sigma0"},
                         {x.sigma1, y.sigma1, "sigma1"},
                         {x.sigma2, y.sigma2, "sigma2"},
                         {x.sigmaddl, y.sigmaddl, "sigmaddl"}});
    // Stands inside the loop over charges, so a difference in size ends the comparison for the
    // charges that follow as well.
    ASSERT_EQ(x.g_map.size(), y.g_map.size());
    // The two maps are walked in step, and the keys go through the 14-digit comparison like the
    // values. A lookup by key would need the charges to be equal to the last bit, and one that had
    // been written and read with fewer digits would be missed.
    for (auto ix = x.g_map.begin(), iy = y.g_map.begin(); ix != x.g_map.end(); ++ix, ++iy)
      expect_same_numbers({{ix->first, iy->first, "g_map charge"},
                           {ix->second.g, iy->second.g, "g"},
                           {ix->second.dg, iy->second.dg, "dg"},
                           {ix->second.z_factor, iy->second.z_factor, "z_factor"}});
  }
}

inline void expect_same_entity(const cxxGasPhase& a, const cxxGasPhase& b) {
  expect_same_number(a, b);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.new_def, b.new_def);
  EXPECT_EQ(a.solution_equilibria, b.solution_equilibria);
  EXPECT_EQ(a.n_solution, b.n_solution);
  EXPECT_EQ(a.pr_in, b.pr_in);
  // These belong to the gas phase as a whole. The pressure and moles of the single gases are
  // compared in the loop below, so a wrong total and a wrong component are reported separately.
  expect_same_numbers({{a.total_p, b.total_p, "total_p"},
                       {a.volume, b.volume, "volume"},
                       {a.temperature, b.temperature, "temperature"},
                       {a.total_moles, b.total_moles, "total_moles"},
                       {a.v_m, b.v_m, "v_m"}});
  expect_same(a.totals, b.totals, "totals");
  ASSERT_EQ(a.gas_comps.size(), b.gas_comps.size());
  // Gases are matched by position, and phase_name is checked first: if it differs, the numbers
  // reported after it come from two different gases.
  for (std::size_t i = 0; i < a.gas_comps.size(); ++i) {
    const cxxGasComp& x = a.gas_comps[i];
    const cxxGasComp& y = b.gas_comps[i];
    EXPECT_EQ(x.phase_name, y.phase_name);
    expect_same_numbers({{x.moles, y.moles, "moles"},
                         {x.p_read, y.p_read, "p_read"},
                         {x.initial_moles, y.initial_moles, "initial_moles"},
                         {x.p, y.p, "p"},
                         {x.phi, y.phi, "phi"},
                         {x.f, y.f, "f"}});
  }
}

inline void expect_same_entity(const cxxSSassemblage& a, const cxxSSassemblage& b) {
  expect_same_number(a, b);
  EXPECT_EQ(a.new_def, b.new_def);
  expect_same(a.totals, b.totals, "totals");
  ASSERT_EQ(a.ss_map.size(), b.ss_map.size());
  // Solid solutions are found by key, while the components inside each are compared by position
  // further down. A change in the order of components is therefore reported, but the map has no
  // order of its own to get wrong.
  for (const auto& [key, x] : a.ss_map) {
    ASSERT_EQ(b.ss_map.count(key), 1u) << key;
    const cxxSS& y = b.ss_map.at(key);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.miscibility, y.miscibility);
    EXPECT_EQ(x.spinodal, y.spinodal);
    EXPECT_EQ(x.ss_in, y.ss_in);
    EXPECT_EQ(x.input_case, y.input_case);
    // p is a list, so its length is compared too; if that fails, only the comparison of p stops
    // and the totals and numbers after it are still checked.
    expect_same(x.p, y.p, "p");
    expect_same(x.totals, y.totals, "solid solution totals");
    expect_same_numbers({{x.ag0, y.ag0, "ag0"},
                         {x.ag1, y.ag1, "ag1"},
                         {x.a0, y.a0, "a0"},
                         {x.a1, y.a1, "a1"},
                         {x.tk, y.tk, "tk"},
                         {x.xb1, y.xb1, "xb1"},
                         {x.xb2, y.xb2, "xb2"},
                         {x.total_moles, y.total_moles, "total_moles"},
                         {x.dn, y.dn, "dn"}});
    // Without equal sizes y.ss_comps[i] could be out of range. A failure leaves the function, so
    // the remaining solid solutions are skipped.
    ASSERT_EQ(x.ss_comps.size(), y.ss_comps.size());
    for (std::size_t i = 0; i < x.ss_comps.size(); ++i) {
      const cxxSScomp& c = x.ss_comps[i];
      const cxxSScomp& d = y.ss_comps[i];
      EXPECT_EQ(c.name, d.name);
      // initial_moles and init_moles are two different members, and both are compared. So are the
      // fraction and its logarithm, each read from where it is stored and not worked out from the
      // other.
      expect_same_numbers({{c.moles, d.moles, "moles"},
                           {c.initial_moles, d.initial_moles, "initial_moles"},
                           {c.init_moles, d.init_moles, "init_moles"},
                           {c.delta, d.delta, "delta"},
                           {c.fraction_x, d.fraction_x, "fraction_x"},
                           {c.log10_lambda, d.log10_lambda, "log10_lambda"},
                           {c.log10_fraction_x, d.log10_fraction_x, "log10_fraction_x"},
                           {c.dn, d.dn, "dn"},
                           {c.dnc, d.dnc, "dnc"},
                           {c.dnb, d.dnb, "dnb"}});
    }
  }
}

inline void expect_same_entity(const cxxKinetics& a, const cxxKinetics& b) {
  expect_same_number(a, b);
  // steps, like d_params below, is compared by position, so both the number of entries and their
  // order count.
  expect_same(a.steps, b.steps, "steps");
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.equal_increments, b.equal_increments);
  EXPECT_EQ(a.rk, b.rk);
  EXPECT_EQ(a.bad_step_max, b.bad_step_max);
  EXPECT_EQ(a.use_cvode, b.use_cvode);
  EXPECT_EQ(a.cvode_steps, b.cvode_steps);
  EXPECT_EQ(a.cvode_order, b.cvode_order);
  // From here on the solver settings are reals and get 14 digits, while the step and order limits
  // above have to be equal exactly.
  expect_same(a.step_divide, b.step_divide, "step_divide");
  expect_same(a.last_step, b.last_step, "last_step");
  expect_same(a.jacobian, b.jacobian, "jacobian");
  expect_same(a.fold_rates, b.fold_rates, "fold_rates");
  expect_same(a.totals, b.totals, "totals");
  ASSERT_EQ(a.kinetics_comps.size(), b.kinetics_comps.size());
  for (std::size_t i = 0; i < a.kinetics_comps.size(); ++i) {
    const cxxKineticsComp& x = a.kinetics_comps[i];
    const cxxKineticsComp& y = b.kinetics_comps[i];
    EXPECT_EQ(x.rate_name, y.rate_name);
    // namecoef and d_params are compared through overloads that return on their own failures, so
    // the numbers of this component are still checked when one of them differs.
    expect_same(x.namecoef, y.namecoef, "namecoef");
    expect_same(x.d_params, y.d_params, "d_params");
    expect_same_numbers({{x.tol, y.tol, "tol"},
                         {x.m, y.m, "m"},
                         {x.m0, y.m0, "m0"},
                         {x.moles, y.moles, "moles"},
                         {x.initial_moles, y.initial_moles, "initial_moles"}});
  }
}

}  // namespace kestrim::test
